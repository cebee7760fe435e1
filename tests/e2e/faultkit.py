"""Helpers for the fault tests: a door on a pseudo-terminal of its own (faster
to drive than tmux when a test starts the door hundreds of times), listing
tables built and read byte for byte, and the prompts a caller can stand at.
"""

import contextlib
import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time
from pathlib import Path

import pyte

import harness
from harness import SLOT_SIZE, SLOTS, Timeout

TABLE_SIZE = SLOT_SIZE * SLOTS  # 46200

FIELDS = dict((name, (off, width)) for name, off, width in harness.LISTING_FIELDS)


# ---------------------------------------------------------------------------
# Listing tables


def make_slot(**values):
    """One 420-byte slot; values are str or bytes, missing fields empty."""
    rec = bytearray(SLOT_SIZE)
    for name, value in values.items():
        off, width = FIELDS[name]
        if isinstance(value, str):
            value = value.encode("cp437")
        assert len(value) <= width, name
        rec[off] = len(value)
        rec[off + 1 : off + 1 + len(value)] = value
    return bytes(rec)


def make_table(listings):
    """A whole MARQLIN.DAT image from a list of dicts of field values."""
    data = b"".join(make_slot(**l) for l in listings)
    return data + bytes(TABLE_SIZE - len(data))


def board(n, sysop=None, description=None, ansi=""):
    return dict(
        bbsName=f"BOARD {n}", sysopName=sysop or f"Sysop {n}", city="RIVERTON",
        state="WY", areaCode="307", phoneNumber=f"555-{n:04d}",
        description=description if description is not None else f"Board number {n}.",
        ansiScreen=ansi, ripScreen="",
    )


def field(data, slot, name):
    """Field of slot (1-based) in a table image, length byte applied."""
    off, width = FIELDS[name]
    base = (slot - 1) * SLOT_SIZE + off
    n = min(data[base], width)
    return bytes(data[base + 1 : base + 1 + n])


def without_field(data, slot, name):
    """The image with one field's bytes (length byte and text) blanked, for
    comparing everything else."""
    off, width = FIELDS[name]
    base = (slot - 1) * SLOT_SIZE + off
    out = bytearray(data)
    out[base : base + 1 + width] = bytes(1 + width)
    return bytes(out)


def temp_files(home):
    """Files beside MARQLIN.DAT that a save leaves while it writes."""
    return sorted(p.name for p in Path(home).iterdir()
                  if p.name.upper().startswith("MARQLIN.") and p.name.upper() not in (
                      "MARQLIN.DAT", "MARQLIN.SEC", "MARQLIN.LCK", "MARQLIN.ADR", "MARQLIN.CHK"))


# ---------------------------------------------------------------------------
# The door with a pseudo-terminal of its own as the sysop's terminal


class PtyDoor:
    """The door on a pty of 80x25 that this object holds; its screen is a
    pyte screen fed from the master. Keys are written to the master."""

    def __init__(self, home, args, env=None, preexec=None, door=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        full_env = dict(os.environ, TERM="screen", LANG="C.UTF-8")
        full_env.pop("LC_ALL", None)
        if env:
            full_env.update(env)

        def child_setup():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if preexec:
                preexec()

        self.proc = subprocess.Popen(
            [str(door or harness.DOOR), *args], cwd=home, stdin=slave, stdout=slave,
            stderr=slave, env=full_env, start_new_session=True, preexec_fn=child_setup,
        )
        os.close(slave)
        self.pid = self.proc.pid
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.eof = False

    def pump(self, timeout):
        if self.eof:
            time.sleep(min(timeout, 0.01))
            return
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            if not data:
                self.eof = True
                return
            self.stream.feed(data)

    def screen_text(self):
        return "\n".join(self.screen.display)

    def has(self, text):
        return any(text in line for line in self.screen.display)

    def wait_text(self, text, timeout=harness.DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not self.has(text):
            if self.eof or time.monotonic() >= deadline:
                raise Timeout(f"no {text!r} on the door's screen\n{self.screen_text()}")
            self.pump(min(0.05, max(0.0, deadline - time.monotonic())))

    def clear(self):
        self.screen.reset()

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        try:
            os.write(self.master, data)
        except OSError:
            pass

    def wait_exit(self, timeout=harness.DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() >= deadline:
                raise Timeout(f"door still running after {timeout:.1f}s\n{self.screen_text()}")
            self.pump(0.02)
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait()
        try:
            os.close(self.master)
        except OSError:
            pass


def pty_logon(door, name, timeout=harness.DEFAULT_TIMEOUT):
    door.wait_text("Please enter your name:", timeout)
    door.send(name + "\r")
    door.wait_text("ENTER YOUR CHOICE", timeout)


# ---------------------------------------------------------------------------
# Typing on the sysop's keyboard under tmux. A field throws away local keys
# typed ahead, so each key waits for the one before it to show.


def cursor(term):
    """The cursor of a TmuxTerminal as (column, row), 1-based."""
    out = term._tmux("display-message", "-p", "-t", "door", "#{cursor_x} #{cursor_y}").stdout
    x, y = out.split()
    return int(x) + 1, int(y) + 1


def wait_cursor(term, col, row, timeout=harness.DEFAULT_TIMEOUT):
    harness.wait_until(lambda: cursor(term) == (col, row), timeout,
                       what=lambda: f"cursor at {(col, row)}, not {cursor(term)}\n{term.screen_text()}")


def type_field(term, text, col, row, enter=True):
    """Type text into the field that starts at (col, row), key by key; then
    Enter unless the field ends by itself."""
    wait_cursor(term, col, row)
    for i, ch in enumerate(text):
        term.type_text(ch)
        if enter or i + 1 < len(text):
            wait_cursor(term, col + i + 1, row)
    if enter:
        term.send_keys("Enter")


# ---------------------------------------------------------------------------
# The prompts a caller can stand at, and how an ANSI caller gets there from
# the main menu: (keys sent, bytes awaited in what the door sends after them).
# None awaits nothing: the keys go on into a field that takes them as typed.

OWNER = "HANG TESTER"      # owns slot 3
NEWCOMER = "NEW CALLER"    # owns nothing: may add

MENU = b"ENTER YOUR CHOICE"
_BROWSE = ("2", b"Record 1 OF 3 Total")
_SEARCH = [_BROWSE, ("S", b"ENTER YOUR CHOICE!")]
_HELP = [_BROWSE, ("H", b"<S>top, <N>onstop, <ENTER> to continue")]
_ADD = [("1", b"Your BBS Name :")]
_ADD_FORM = _ADD + [("x\r", None), ("y\r", None), ("OH", None), ("937", None), ("555", None),
                    ("1234", b"PRESS ENTER TO CONTINUE!")]
_ADD_EDITOR = _ADD_FORM + [("\r", b"to exit and save your Decription")]
_ADD_ANSI = _ADD_EDITOR + [("\x1b", b"Do you Wish to Upload a ANSI File? [Y/N]")]
_CARD = [("3", b"Which field do you wish to change 1 - 8:")]
_CARD_ANSI = _CARD + [("7", b"Do you Wish to upload a ANSI Screen Y/N?")]

# name: (who calls, steps)
PROMPTS = {
    "main menu": (OWNER, []),
    "browse card": (OWNER, [_BROWSE]),
    "browse ANSI screen": (OWNER, [_BROWSE, ("A", b"PRESS <ENTER> TO CONTINUE!")]),
    "help page": (OWNER, _HELP),
    "help end": (OWNER, _HELP + [("\r", b"PRESS <ENTER> TO CONTINUE!")]),
    "search menu": (OWNER, _SEARCH),
    "search BBS name": (OWNER, _SEARCH + [("B", b"BBS to search for :")]),
    "search sysop": (OWNER, _SEARCH + [("Y", b"Sysop to search for :")]),
    "search city": (OWNER, _SEARCH + [("C", b"City to search for :")]),
    "search state": (OWNER, _SEARCH + [("S", b"State to search for :")]),
    "search area code": (OWNER, _SEARCH + [("A", b"Area Code to search for :")]),
    "search phone, first part": (OWNER, _SEARCH + [("P", b"Phone Number to search for :")]),
    "search phone, second part": (OWNER, _SEARCH + [("P", b"Phone Number to search for :"),
                                                    ("555", None)]),
    "search result": (OWNER, _SEARCH + [("B", b"BBS to search for :"),
                                        ("board\r", b"Record 1 of 3 Total")]),
    "search not found": (OWNER, _SEARCH + [("B", b"BBS to search for :"),
                                           ("zzz\r", b"PRESS ANY KEY TO CONTINUE!")]),
    "add: board name": (NEWCOMER, _ADD),
    "add: city": (NEWCOMER, _ADD + [("x\r", None)]),
    "add: state": (NEWCOMER, _ADD + [("x\r", None), ("y\r", None)]),
    "add: area code": (NEWCOMER, _ADD + [("x\r", None), ("y\r", None), ("OH", None)]),
    "add: phone, first part": (NEWCOMER, _ADD + [("x\r", None), ("y\r", None), ("OH", None),
                                                 ("937", None)]),
    "add: phone, second part": (NEWCOMER, _ADD + [("x\r", None), ("y\r", None), ("OH", None),
                                                  ("937", None), ("555", None)]),
    "add: press enter": (NEWCOMER, _ADD_FORM),
    "add: description editor": (NEWCOMER, _ADD_EDITOR),
    "add: ANSI question": (NEWCOMER, _ADD_ANSI),
    "add: ANSI file name": (NEWCOMER, _ADD_ANSI + [("y", b"Name of ANSI file that you will Upload :")]),
    "add: file exists": (NEWCOMER, _ADD_ANSI + [("y", b"Name of ANSI file that you will Upload :"),
                                                ("MARQLIN.ANS\r", b"This File Already Exist")]),
    "add: later-edit box": (NEWCOMER, _ADD_ANSI + [("n", b"You may edit you listing at a later time")]),
    "add: upload protocol menu": (NEWCOMER, _ADD_ANSI + [
        ("y", b"Name of ANSI file that you will Upload :"), ("AD.ANS\r", b" Protocol ")]),
    "edit card": (OWNER, _CARD),
    "edit: board name": (OWNER, _CARD + [("1", b" EDIT ")]),
    "edit: city": (OWNER, _CARD + [("2", b" EDIT ")]),
    "edit: state": (OWNER, _CARD + [("3", b" EDIT ")]),
    "edit: area code": (OWNER, _CARD + [("4", b" EDIT ")]),
    "edit: phone, first part": (OWNER, _CARD + [("5", b" EDIT ")]),
    "edit: phone, second part": (OWNER, _CARD + [("5", b" EDIT "), ("555", None)]),
    "edit: description editor": (OWNER, _CARD + [("6", b"to exit and save your Decription")]),
    "edit: ANSI question": (OWNER, _CARD_ANSI),
    "edit: ANSI file name": (OWNER, _CARD_ANSI + [("n", b"Name of ANSI file for your screen :")]),
    "edit: RIP question": (OWNER, _CARD + [("8", b"Do you Wish to upload a RIP Screen Y/N?")]),
    "edit: upload protocol menu": (OWNER, _CARD_ANSI + [
        ("y", b"Name of ANSI file for your screen :"), ("NEW.ANS\r", b" Protocol ")]),
    "delete question": (OWNER, [("4", b"Are you Sure You wish to Delete your Listing Y/N")]),
}

# A RIP caller gets button scripts instead of the ANSI menus and bars.
RIP_MENU = b"<> Quit to BBS<>Q|#|#|#"
_RIP_CONTINUE = b"<>Continue<>^M"
_RIP_BROWSE = ("2", b"Record 1 OF 3 Total")
_RIP_SEARCH = [_RIP_BROWSE, ("S", b"<>>>>>>>>>>>> Quit <<<<<<<<<<<>Q")]
for name, steps in {
    "main menu": [],
    "browse card": [_RIP_BROWSE],
    "browse ANSI screen": [_RIP_BROWSE, ("A", _RIP_CONTINUE)],
    "browse RIP screen": [_RIP_BROWSE, ("R", _RIP_CONTINUE)],
    "search menu": _RIP_SEARCH,
    "search BBS name": _RIP_SEARCH + [("B", b"BBS to search for :")],
    "search result": _RIP_SEARCH + [("B", b"BBS to search for :"),
                                    ("board\r", b"Record 1 of 3 Total")],
}.items():
    PROMPTS[f"RIP {name}"] = (OWNER, steps)

UPLOAD_PROMPTS = {name for name in PROMPTS if "upload" in name}


def caller_kind(name):
    return "rip" if name.startswith("RIP ") else "ansi"

CALLER_TIMEOUT = 60   # the terminal detection at the start takes about 4 s; a busy machine more


def prompt_home(tmp, name, gsz=False):
    """A home for one prompt case: three listings, the third the owner's."""
    home = harness.make_home(tmp, name)
    (home / "MARQLIN.DAT").write_bytes(make_table([board(1, ansi="MARQLIN.ANS"), board(2), board(3, sysop=OWNER)]))
    if gsz:
        target = home / "GSZ.EXE"
        target.write_bytes((harness.BUILD / "gsz").read_bytes())
        target.chmod(0o755)
    return home


def go_to_prompt(caller, steps, settle=0.15):
    """From the main menu through the steps; each awaited text must come
    after its keys. A short pause lets the door reach its read."""
    caller.wait_output(RIP_MENU if caller.kind == "rip" else MENU, timeout=CALLER_TIMEOUT)
    time.sleep(settle)
    for keys, expect in steps:
        mark = caller.mark()
        caller.send(keys)
        if expect is not None:
            caller.wait_output(expect, since=mark, timeout=CALLER_TIMEOUT)
        time.sleep(settle)


@contextlib.contextmanager
def remote_on_tmux(home, kind, who):
    """A caller of the kind (no emulated screen) and a door serving them
    under the name who, the sysop's terminal in tmux; both closed after.
    Yields (caller, door)."""
    caller = harness.Caller(kind, emulate=False)
    door = None
    try:
        door = harness.start_remote(home, caller, sysop="tmux", name=who)
        yield caller, door
    finally:
        if door:
            door.close()
        caller.close()


@contextlib.contextmanager
def door_at_prompt(tmp, name, case):
    """The door of the PROMPTS case on a home of its own, its caller taken
    through the case's steps. Yields (home, caller, door)."""
    who, steps = case
    home = prompt_home(tmp, name.replace(" ", "_").replace(":", "").replace(",", ""), gsz=name in UPLOAD_PROMPTS)
    with remote_on_tmux(home, caller_kind(name), who) as (caller, door):
        go_to_prompt(caller, steps)
        yield home, caller, door


def run_cases(cases, check, workers=8):
    """check(name, case) for every case, several at once (each runs its own
    door); one failure report naming every case that failed. Returns what
    each check returned, by name."""
    import concurrent.futures
    import traceback

    failures, results = [], {}
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        futures = {pool.submit(check, name, case): name for name, case in cases.items()}
        for future in concurrent.futures.as_completed(futures):
            err = future.exception()
            if err is not None:
                text = "".join(traceback.format_exception_only(type(err), err)).strip()
                failures.append(f"[{futures[future]}] {text}")
            else:
                results[futures[future]] = future.result()
    if failures:
        raise AssertionError(f"{len(failures)} of {len(cases)} failed:\n" + "\n".join(sorted(failures)))
    return results
