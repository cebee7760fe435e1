"""A caller on a real board: telnet to it, log on, start the door and try it.

    boardtry.py BOARD --port N --home DIR --door PATH --report FILE
                [--user NAME:PASSWORD]... [--only CHECK,...]

BOARD is synchronet, wwiv or enigma; its logon and the keys that start the
door are in LOGONS below. The checks, in order: the main menu, browsing, a
listing added with a ZMODEM upload (sz) of an ad holding every byte value,
stored byte for byte in SCREENS, a hang-up that ends the door, and two nodes
at once in the same home. Each check appends a PASS or FAIL line to the
report. The telnet client and screen come from the end-to-end tests.
"""

import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import harness  # noqa: E402
from harness import IAC, SB, SE, WILL, DO, WONT, TTYPE, NAWS, Timeout, wait_until  # noqa: E402

MENU = b"ENTER YOUR CHOICE!"
BOARD_TIMEOUT = 30      # a board's prompts; a busy machine is slow
DOOR_TIMEOUT = 60       # the door's terminal detection takes a few seconds
END_TIMEOUT = 30        # a door that saw its caller go ends within a second or so
# An ad holding every byte value: the door keeps a screen up to its Ctrl-Z
# (the DOS end of file, before a SAUCE record), so 0x1A comes last.
AD_BODY = (bytes(b for b in range(256) if b != 0x1A) + b"\r\n\r\0\xff\xff\r") * 64
AD = AD_BODY + b"\x1aSAUCE00 every byte value"
ANSI = re.compile(rb"\x1b\[[\d;?]*[ -/]*[@-~]")


class BoardCaller(harness.TelnetCaller):
    """The tests' telnet client, also telling the board its terminal type
    ("ANSI") and window size (80x25), as BBS terminals do, and offering to
    send binary (a board may otherwise take the byte after a CR as the CR's
    NVT partner and drop it)."""

    ACCEPTS = {WILL: harness.TelnetCaller.ACCEPTS[WILL],
               DO: harness.TelnetCaller.ACCEPTS[DO] | {TTYPE, NAWS}}
    TERM = b"ANSI"

    def __init__(self, port, binary=True):
        self._sb = bytearray()
        super().__init__(port)
        if binary:
            self.send_raw(bytes([IAC, WILL, harness.BINARY]))

    def _decode(self, data):
        # Subnegotiations are collected here to answer TTYPE SEND; the rest
        # is the tests' decoder.
        for b in data:
            if self._mode == "sb":
                self._sb.append(b) if b != IAC else None
            if self._mode == "sbiac" and b == SE:
                if bytes(self._sb[:2]) == bytes([TTYPE, 1]):
                    self.send_raw(bytes([IAC, SB, TTYPE, 0]) + self.TERM + bytes([IAC, SE]))
                self._sb.clear()
            out = super()._decode(bytes([b]))
            if out:
                self._plain = getattr(self, "_plain", bytearray()) + out
        plain = bytes(getattr(self, "_plain", b""))
        self._plain = bytearray()
        return plain

    def _answer(self, verb, option):
        first = (verb, option) not in self.agreed
        super()._answer(verb, option)
        if verb == DO and option == NAWS and first:
            self.send_raw(bytes([IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]))

    def plain(self, since=0):
        """What came after since, without ANSI control sequences."""
        with self.lock:
            return ANSI.sub(b"", bytes(self.data[since:]))

    def expect(self, pattern, since, timeout=BOARD_TIMEOUT):
        """Wait for a regular expression (bytes) in what came after since,
        ANSI control sequences taken out."""
        rx = re.compile(pattern)

        def seen():
            return rx.search(self.plain(since))
        try:
            return wait_until(seen, timeout, what=f"{pattern!r}")
        except Timeout:
            with self.lock:
                tail = bytes(self.data[since:])[-600:]
            raise Timeout(f"no {pattern!r} after {timeout}s; last bytes: {tail!r}") from None

    def step(self, keys, pattern, timeout=BOARD_TIMEOUT, settle=0.3):
        mark = self.mark() if keys else 0
        if keys:
            self.send(keys)
        found = self.expect(pattern, mark, timeout)
        time.sleep(settle)
        return found


# ---------------------------------------------------------------------------
# Logons: from the connection to the door's main menu.

def pick(caller, since, name, pattern=rb"(\d+)[:\s\xb3|]+%s"):
    """The number a board's list gives the entry called name."""
    found = caller.expect(pattern % re.escape(name.encode()), since)
    return found.group(1).decode()


def synchronet_logon(caller, user, password):
    caller.step(None, rb"Login: ")
    caller.step(user + "\r", rb"Password: ")
    caller.send(password + "\r")
    # Past the logon screens (each waits for a key) to the main menu's prompt;
    # a user made without a netmail address is asked for one.
    table = [(rb"Network mail address \(Example: user@domain\)\s*\n\s*:\s*$",
              user.split()[0].lower() + "@example.com\r"),
             (rb"(?i)\] [^\n]*location[^\n]*:\s*$", "Springfield, OH\r"),
             (rb"(?i)\] [^\n]*phone[^\n]*:\s*$", "937-555-0100\r"),
             (rb"(?i)\] [^\n]*birth[^\n]*$", "01011970\r"),
             (rb"(?i)\] [^\n]*(gender|sex)[^\n]*:\s*$", "M"),
             (rb"(?i)\] [^\n]*(zip|postal)[^\n]*:\s*$", "45501\r"),
             (rb"(?i)\] [^\n]*address[^\n]*:\s*$", "1 Main St\r"),
             (rb"(?i)\] [^\n]*(real name|handle)[^\n]*:\s*$", user + "\r"),
             (rb"(?i)\[Hit a key\]\s*$|Continue\?|\?\s*\[?Yes\]?\s*No\s*$", "\r")]
    answer_prompts(caller, table, "\u25a0 Main \u25a0".encode("cp437"), timeout=BOARD_TIMEOUT * 2,
                   what="Synchronet's logon", idle="\r")
    time.sleep(0.5)
    mark = caller.mark()
    caller.send("X")
    caller.expect(rb"Quit", mark)
    time.sleep(0.5)
    if b"Section" in caller.plain(mark):
        section = pick(caller, mark, "Main")
        mark = caller.mark()
        caller.send(section + "\r" if len(section) > 1 else section)
        caller.expect(rb"Which or Quit", mark)
        time.sleep(0.3)
    caller.send(pick(caller, mark, "Marqueline") + "\r")


def answer_prompts(caller, table, until, timeout=None, what="the board", idle=None):
    """Answer the board's prompts from a table of (regex, keys) until the
    regex until shows; each prompt is matched in what came after the last
    answer, so a prompt is answered once each time it is asked."""
    timeout = timeout or float(os.environ.get("BOARDTRY_PROMPTS_TIMEOUT", 120))
    mark, deadline = caller.mark(), time.monotonic() + timeout
    done = re.compile(until)
    quiet = 0
    while time.monotonic() < deadline:
        time.sleep(0.7)
        text = caller.plain(mark)
        if done.search(text):
            return
        quiet += 1
        if idle and quiet >= 4:     # nothing asked for a while: a pause, say
            mark, quiet = caller.mark(), 0
            caller.send(idle)
            continue
        for pattern, keys in table:
            if re.search(pattern, text[-300:]):
                mark, quiet = caller.mark(), 0
                caller.send(keys)
                if os.environ.get("BOARDTRY_DEBUG"):
                    print(f"  {pattern!r} -> {keys!r}", file=sys.stderr)
                break
    raise Timeout(f"{what}: no {until!r} in {timeout}s; last text: {caller.plain(mark)[-500:]!r}")


# WWIV's new-user questions, as bbs/newuser.cpp asks them.
def wwiv_newuser_table(user, password):
    return [
        (rb"More\? \[Y/n/c\]\s*$", "Y"),
        (rb"(?i)hit any key|press any key|\[PAUSE\]", "\r"),
        (rb"New User Password: ", "\r"),
        (rb"(?i)Create a new user account on .*\?", "Y"),
        (rb"How wide is your screen : [^\n]*$", "\r"),
        (rb"How tall is your screen : [^\n]*$", "\r"),
        (rb"Item to change or \[Q\] to Quit :\s*$", "Q"),
        (rb"Do you want a different password \(Y/N\)\?\s*$", "Y"),
        (rb"\[---=----=----=[-=\]]*\s*$", "Hello\r/S\r"),
        (rb"Copy this mail to others\?\s*$", "N"),
        (rb"Attach a file to this message\?\s*$", "N"),
        (rb"(?i)Screen size of .* detected\.\s+Use it\?", "Y"),
        (rb"(?i)ANSI graphics support detected\.\s+Use it\?", "Y"),
        (rb"(?i)Is the above line colored", "Y"),
        (rb"(?i)Do you want color\?", "Y"),
        (rb"Name \(alias or real\)\s*: \s*$", user + "\r"),
        (rb"Real Name\s*: \s*$", user + "\r"),
        (rb"Birth Date \(MM/DD/YYYY\) : \s*$", "01/01/1970\r"),
        (rb"Sex \(Gender\)\s*: \s*$", "M"),
        (rb"Country\s*: \s*$", "USA\r"),
        (rb"ZIP or Postal Code\s*: \s*$", "45501\r"),
        (rb"Street Address\s*: \s*$", "1 Main St\r"),
        (rb"City\s*: \s*$", "Springfield\r"),
        (rb"State\s*: \s*$", "OH\r"),
        (rb"Internet Mail Address\s*: \s*$", user.split()[0].lower() + "@example.com\r"),
        (rb"Voice Phone\s*: \s*$", "937-555-0100\r"),
        (rb"Data Phone\s*: \s*$", "\r"),
        (rb"Callsign\s*: \s*$", "\r"),
        (rb"computer type, or the closest[^\n]*\n[^\n]*: \s*$", "1\r"),
        (rb"(?i)USA\? \(y/N\): \s*$", "Y"),
        (rb"(?i)Please enter a new password, 3-8 chars\.\s*\n?.*$", password + "\r"),
        (rb"(?i)Are you currently a WWIV SysOp\?", "N"),
        (rb"(?i)(PW|Password)\s*:\s*$", password + "\r"),
        (rb"(?i)\(Q=Quit\)|Which \(|Correct\?|Is this correct|\[Y/n\]\s*$", "Y"),
        (rb"\?\s*$", "N"),     # any other question
    ]


def wwiv_newuser(caller, user, password):
    caller.step(None, rb"NN: ")
    caller.send("NEW\r")
    answer_prompts(caller, wwiv_newuser_table(user, password), rb"(?i)main menu|\[Main\]",
                   what="WWIV's new-user questions")


def wwiv_logon(caller, user, password):
    caller.step(None, rb"NN: ")
    caller.step(user + "\r", rb"PW: ")
    caller.send(password + "\r")
    table = [(p, k) for p, k in wwiv_newuser_table(user, password)
             if b"PW|Password" not in p]
    answer_prompts(caller, table, rb"WWIV Main Menu[\s\S]*\]:\s*$", what="WWIV's logon")
    mark = caller.mark()
    caller.send(".")
    caller.expect(rb"Marqueline", mark)
    time.sleep(1)
    number = pick(caller, mark, "Marqueline", rb"(\d+)\W+%s")
    # With fewer than ten chains the number is a key of its own; an Enter
    # after it would answer the question below.
    chains = re.search(rb"Which Chain \(1-(\d+)", caller.plain(mark))
    mark = caller.mark()
    caller.send(number if chains and int(chains.group(1)) < 10 else number + "\r")
    # A second caller is asked whether to join the one already in the door.
    try:
        caller.expect(rb"Care to join in\?", mark, timeout=4)
        caller.send("Y")
    except Timeout:
        pass


# ENiGMA½'s default theme: a lightbar of lOGIN / apply / log off, the new
# user application form (TAB between fields), and logon screens.
ENIGMA_LOGON_TABLE = [
    # A new user must leave the sysop feedback: the full-screen editor, ESC
    # for its menu, Enter on "save".
    (rb"required to leave\s+feedback[\s\S]*smash your keyboard", " "),
    (rb"ESC : menu\s*$", "Hello sysop\r\x1b"),
    (rb"save  help\s*$", "\r"),
    (rb"smash your keyboard", " "),
    (rb"yeah! / nAH", "\r"),                        # add a oneliner? (the form follows)
    (rb"NEW ONELINER[\s\S]*add / cancel", "\x1b"),
    (rb"(?i)Perform global newscan\?[\s\S]*yes / no", "n"),
]


def enigma_newuser(caller, user, password):
    caller.step(None, rb"log off", timeout=BOARD_TIMEOUT)
    time.sleep(2)
    caller.send("\x1b[B")
    time.sleep(1)
    caller.step("\r", rb"smash your keyboard")
    caller.step(" ", rb"NEW USER APPLICATION")
    for field in [user.replace(" ", "").lower(), user, "19700101", "M", "Springfield", "none",
                  user.split()[0].lower() + "@example.com", "", password, password]:
        caller.send(field + "\t")
        time.sleep(0.5)
    caller.send("\r")
    answer_prompts(caller, ENIGMA_LOGON_TABLE, rb"MAIN MENU[\s\S]*cmd:", what="ENiGMA's new user",
                   idle=" ")


def enigma_logon(caller, user, password):
    caller.step(None, rb"log off", timeout=BOARD_TIMEOUT)
    time.sleep(2)
    caller.send("\r")
    time.sleep(2)
    caller.send(user.replace(" ", "").lower() + "\r")
    time.sleep(1)
    caller.send(password + "\r")
    answer_prompts(caller, ENIGMA_LOGON_TABLE, rb"MAIN MENU[\s\S]*cmd:", what="ENiGMA's logon",
                   idle=" ")
    time.sleep(0.5)
    caller.step("d\r", rb"Doors Menu", settle=1)
    caller.send("MQ\r")


LOGONS = {"synchronet": synchronet_logon, "wwiv": wwiv_logon, "enigma": enigma_logon}
NEWUSERS = {"wwiv": wwiv_newuser, "enigma": enigma_newuser}


# ---------------------------------------------------------------------------

class Trial:
    def __init__(self, args):
        self.args = args
        self.home = Path(args.home)
        self.door = os.path.realpath(args.door)
        self.users = [u.split(":", 1) for u in args.user]
        self.report = open(args.report, "a")
        self.callers = []
        self.logon = LOGONS[args.board]

    def note(self, verdict, what, detail=""):
        if self.args.label:
            what = f"[{self.args.label}] {what}"
        line = f"{verdict:<4} {what}" + (f" -- {detail}" if detail else "")
        print(line, flush=True)
        self.report.write(line + "\n")
        self.report.flush()

    def doors(self):
        """The pids of the door's processes now running."""
        found = set()
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink(f"/proc/{entry}/exe") == self.door:
                        found.add(int(entry))
                except OSError:
                    pass
        return found

    def connect(self, n=0):
        for _ in range(10):
            caller = BoardCaller(self.args.port)
            self.callers.append(caller)
            time.sleep(3)
            if not re.search(rb"(?i)nodes are in use|try again later", caller.plain()):
                break
            caller.close()     # the board has not freed the last caller's node yet
        user, password = self.users[n]
        self.logon(caller, user, password)
        return caller

    def at_menu(self, caller, since=0):
        caller.expect(MENU, since, DOOR_TIMEOUT)
        time.sleep(0.5)

    # checks ------------------------------------------------------------

    def check_menu_and_browse(self, caller):
        self.at_menu(caller)
        self.note("PASS", "logon and main menu", f"door pids {sorted(self.doors())}")
        found = caller.step("2", rb"Record 1 OF (\d+) Total")
        caller.step("Q", MENU)
        self.note("PASS", "browse", f"card 1 of {found.group(1).decode()}, back to the menu")

    def check_upload(self, caller, name, art, what, stored_as):
        target = self.home / "SCREENS" / name
        if target.exists():
            target.unlink()
        try:
            caller.step("1", rb"Your BBS Name :", timeout=8)
            adding = True
        except Timeout:
            adding = False      # this caller has a listing: change its ANSI screen
        if not adding:
            caller.step("3", rb"Which field do you wish to change 1 - 8:")
            caller.step("7", rb"Do you Wish to upload a ANSI Screen Y/N\?")
            caller.step("y", rb"Name of ANSI file for your screen :")
        else:
            for keys in ["Trial Board\r", "Springfield\r", "OH", "937", "555", "1234"]:
                caller.send(keys)
                time.sleep(0.3)
            caller.step(None, rb"PRESS ENTER TO CONTINUE!")
            caller.step("\r", rb"to exit and save your Decription")
            caller.step("\x1b", rb"Do you Wish to Upload a ANSI File\? \[Y/N\]")
            caller.step("y", rb"Name of ANSI file that you will Upload :")
        caller.step(name + "\r", rb" Protocol ")
        outbox = Path(tempfile.mkdtemp(prefix="boardtry-"))
        (outbox / name).write_bytes(art)
        ours, theirs = socket.socketpair()
        sender = subprocess.Popen(["sz", name], cwd=outbox, stdin=theirs, stdout=theirs,
                                  stderr=subprocess.DEVNULL)
        theirs.close()
        caller.tap = ours.sendall    # from here the door's bytes go to sz
        started = time.monotonic()
        ours.settimeout(1)
        mark, error = caller.mark(), None
        try:
            caller.send("z")
            while time.monotonic() - started < 120:
                try:
                    data = ours.recv(65536)
                except socket.timeout:
                    if sender.poll() is not None:
                        break
                    continue
                if not data:
                    break
                caller.send(data)
            rc = sender.wait(timeout=30)
        except Exception as e:     # the board closed the connection, say
            rc, error = None, e
        finally:
            caller.tap = None
            if sender.poll() is None:
                sender.kill()
                sender.wait()
            ours.close()
        seconds = time.monotonic() - started
        try:
            if error is not None:
                raise Timeout
            self.at_menu(caller, mark)
            back = "back at the menu"
        except Timeout:
            back = "not back at the menu" if error is None else \
                f"the caller's connection ended ({type(error).__name__})"
        stored = target.read_bytes() if target.exists() else None
        if stored == stored_as:
            self.note("PASS", what, f"sz rc {rc}, sent {len(art)} bytes, the {len(stored)} before "
                      f"the Ctrl-Z stored byte-identical in SCREENS/{name} in {seconds:.1f} s, {back}")
            return True
        if stored is None:
            detail = "nothing stored"
        else:
            first = next((i for i, (a, b) in enumerate(zip(stored, stored_as)) if a != b),
                         min(len(stored), len(stored_as)))
            detail = f"stored {len(stored)} bytes, first difference at {first}"
        said = [t.strip() for t in re.findall(rb"[ -~]{6,}", caller.plain()[-4000:])][-6:]
        self.note("FAIL", what, f"sz rc {rc}, {detail}, {back}; door said {said!r}")
        return False

    def check_hangup(self, caller):
        self.at_menu(caller)
        before = self.doors()
        if not before:
            self.note("FAIL", "hang-up ends the door", "no door running before the close")
            return
        caller.close()
        started = time.monotonic()
        try:
            wait_until(lambda: not (before & self.doors()), END_TIMEOUT, 0.005, "the door to end")
            self.note("PASS", "hang-up ends the door",
                      f"pids {sorted(before)} gone {time.monotonic() - started:.2f} s after the close")
        except Timeout:
            self.note("FAIL", "hang-up ends the door", f"{sorted(before & self.doors())} still "
                      f"running {END_TIMEOUT} s after the close")

    def check_two_nodes(self):
        a = self.connect(0)
        b = self.connect(1)
        self.at_menu(a)
        self.at_menu(b)
        running = self.doors()
        counts = []
        for c in (a, b):
            counts.append(c.step("2", rb"Record 1 OF (\d+) Total").group(1).decode())
            c.step("Q", MENU)
        verdict = "PASS" if len(running) >= 2 else "FAIL"
        self.note(verdict, "two nodes at once", f"{len(running)} doors running, both browsed "
                  f"(cards: {', '.join(counts)})")
        for c in (a, b):
            mark = c.mark()
            c.send("Q")
            c.expect(rb"RETURNING TO BBS!", mark)
        try:
            wait_until(lambda: not (running & self.doors()), END_TIMEOUT, 0.05, "the doors to end")
            self.note("PASS", "quit to the board", "both doors ended with Q")
        except Timeout:
            self.note("FAIL", "quit to the board", f"{sorted(running & self.doors())} still running")

    def run(self):
        checks = self.args.only.split(",") if self.args.only else \
            ["menu", "upload", "hangup", "nodes"]
        caller = None
        for check in checks:
            try:
                if check in ("menu", "upload", "upload-no-ff", "hangup") and caller is None:
                    caller = self.connect(0)
                if check == "menu":
                    self.check_menu_and_browse(caller)
                elif check == "upload":
                    if not self.check_upload(caller, "AD.ANS", AD, "ZMODEM upload, every byte value",
                                             AD_BODY):
                        caller.close()      # the next check calls again
                        caller = None
                elif check == "upload-no-ff":
                    art = AD_BODY.replace(b"\xff", b"")
                    if not self.check_upload(caller, "ADNOFF.ANS", art, "ZMODEM upload, no 0xFF", art):
                        caller.close()
                        caller = None
                elif check == "hangup":
                    self.check_hangup(caller)
                    caller = None
                elif check == "nodes":
                    self.check_two_nodes()
            except Exception as e:   # one failed check does not stop the rest
                self.note("FAIL", check, f"{type(e).__name__}: {e}")
                traceback.print_exc()
                if caller is not None:
                    caller.close()
                caller = None
        for c in self.callers:
            c.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("board", choices=sorted(LOGONS))
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--home", required=True)
    p.add_argument("--door", required=True)
    p.add_argument("--report", required=True)
    p.add_argument("--user", action="append", required=True)
    p.add_argument("--only")
    p.add_argument("--label", help="put before each check's name in the report")
    p.add_argument("--new-users", action="store_true", help="make the users on the board and stop")
    args = p.parse_args()
    if args.new_users:
        for u in args.user:
            caller = BoardCaller(args.port)
            NEWUSERS[args.board](caller, *u.split(":", 1))
            caller.close()
            print(f"new user {u.split(':')[0]} made")
        return
    Trial(args).run()


if __name__ == "__main__":
    main()
