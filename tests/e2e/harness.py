"""Helpers for end-to-end tests of the door.

Two ends of the door can be driven:

- the sysop's side: the door runs in a detached tmux session of 80x25 whose
  pane is its local terminal; keys go in with send-keys, the screen comes
  back with capture-pane;
- the caller's side: COM1 is bound in PORTS.CFG to the slave of a
  pseudo-terminal whose master the test holds; what the door sends is fed to
  a pyte screen, and the queries the door sends are answered the way a real
  ANSI or RIP terminal answers them.

A remote door may run with tmux as its sysop terminal or headless (standard
input and output not a terminal).
"""

import codecs
import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import tty
from pathlib import Path

import pyte

SOURCE = Path(os.environ.get("MARQ_SOURCE", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("MARQ_BUILD", SOURCE / "build"))
DOOR = BUILD / "marqueline"
DEMO = SOURCE / "demo"

# Config file shipped in demo/ for a local logon; found at import so a rename
# there only needs the one place below.
DEMO_CONFIG = "MARQ.CFG"

DEFAULT_TIMEOUT = 10.0

# A door told to end (the line dropped, a signal, the sysop's F9) ends within
# a second or so; one still running after this long never acted on it. Long
# enough that a busy two-core machine running the tests in parallel never
# reaches it.
END_TIMEOUT = 30.0


class Timeout(AssertionError):
    pass


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.02, what="condition"):
    """Poll predicate until it returns something true; return that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            if callable(what):
                what = what()
            raise Timeout(f"timed out after {timeout:.1f}s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------------------
# The door's home directory


def make_home(tmp_path, name="home"):
    """A fresh copy of demo/ to run the door in."""
    home = Path(tmp_path) / name
    shutil.copytree(DEMO, home)
    return home


def write_config(home, bbs_type="GAP", drop_dir=None, locked_baud=0, name="E2E.CFG"):
    """Write a five-line configuration file (CR LF line ends); returns its name."""
    drop = str(drop_dir if drop_dir is not None else home)
    lines = [bbs_type, drop, "", "", str(locked_baud)]
    (Path(home) / name).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp437"))
    return name


def write_security(home, level):
    (Path(home) / "MARQLIN.SEC").write_text(f"{level}\r\n")


def write_ports(home, **bindings):
    """PORTS.CFG, e.g. write_ports(home, COM1="/dev/pts/7")."""
    text = "".join(f"{port}={target}\n" for port, target in bindings.items())
    (Path(home) / "PORTS.CFG").write_text(text)


def door_sys_lines(
    name="TEST CALLER",
    port="COM1:",
    baud=19200,
    node=1,
    city="SPRINGFIELD, IL",
    phone="217-555-0100",
    security=100,
    minutes=60,
    graphics="GR",
    alias="TESTER",
    error_correcting="Y",
):
    """The 52 lines of a DOOR.SYS as a board writes it for one caller."""
    return [
        port,                    # 1  COM port
        str(baud),               # 2  connect speed
        "8",                     # 3  data bits
        str(node),               # 4  node number
        "N",                     # 5  DTE rate locked
        "Y",                     # 6  screen display
        "Y",                     # 7  printer toggle
        "Y",                     # 8  page bell
        "Y",                     # 9  caller alarm
        name,                    # 10 user full name
        city,                    # 11 calling from
        phone,                   # 12 home phone
        "217-555-0101",          # 13 work phone
        "SECRET",                # 14 password
        str(security),           # 15 security level
        "12",                    # 16 times on
        "03/07/94",              # 17 last date called
        str(minutes * 60),       # 18 seconds remaining
        str(minutes),            # 19 minutes remaining
        graphics,                # 20 graphics mode
        "23",                    # 21 page length
        "N",                     # 22 expert mode
        "ABCDEFG",               # 23 conferences registered
        "1",                     # 24 conference exited to door from
        "12/31/99",              # 25 expiration date
        "42",                    # 26 user record number
        "Z",                     # 27 default protocol
        "3",                     # 28 total uploads
        "7",                     # 29 total downloads
        "0",                     # 30 daily download K
        "9999",                  # 31 max daily download K
        "01/01/70",              # 32 birthdate
        "C:\\BBS\\",             # 33 main directory
        "C:\\BBS\\GEN\\",        # 34 gen directory
        "THE SYSOP",             # 35 sysop name
        alias,                   # 36 alias
        "00:00",                 # 37 event time
        error_correcting,        # 38 error-correcting connection
        "N",                     # 39 ANSI supported and in NG mode
        "Y",                     # 40 record locking
        "7",                     # 41 default colour
        "0",                     # 42 time credits
        "03/07/94",              # 43 last new files scan
        "12:00",                 # 44 time of this call
        "11:00",                 # 45 time of last call
        "9999",                  # 46 max daily files
        "0",                     # 47 files downloaded today
        "10",                    # 48 K uploaded
        "20",                    # 49 K downloaded
        "",                      # 50 comment
        "1",                     # 51 doors opened
        "0",                     # 52 messages left
    ]


def write_door_sys(home, **fields):
    lines = door_sys_lines(**fields)
    (Path(home) / "DOOR.SYS").write_bytes(("\r\n".join(lines) + "\r\n").encode("cp437"))


def read_rc(path):
    try:
        text = Path(path).read_text().strip()
    except FileNotFoundError:
        return None
    return int(text) if text else None


# ---------------------------------------------------------------------------
# The sysop's side under tmux


class ScreenView:
    """Reading a screen: the rows of a pyte screen (self.screen, under
    self.lock) unless a subclass gives lines() of its own, each row padded
    to the full width; SCREEN says whose screen it is."""

    SCREEN = "the caller's screen"

    def lines(self):
        with self.lock:
            return list(self.screen.display)

    def row(self, n):
        """Screen row n, 1-based, padded to the full width."""
        return self.lines()[n - 1]

    def text_at(self, col, row, length):
        return self.row(row)[col - 1 : col - 1 + length]

    def screen_text(self):
        return "\n".join(self.lines())

    def wait_text(self, text, col=None, row=None, timeout=DEFAULT_TIMEOUT):
        """Wait until text shows, anywhere or starting at (col, row)."""
        return wait_until(
            lambda: screen_has(self.lines(), text, col, row),
            timeout,
            what=lambda: f"{text!r} at {(col, row)} on {self.SCREEN}\n--- screen ---\n{self.screen_text()}",
        )


class TmuxTerminal(ScreenView):
    """A detached tmux session of cols x rows running one command.

    The command runs under sh, which records the terminal modes before and
    after it and its exit code, then stays (sleeping) so the last picture
    can still be captured.
    """

    SCREEN = "the tmux terminal"

    def __init__(self, command, cwd, cols=80, rows=25, env=None):
        self.dir = Path(tempfile.mkdtemp(prefix="mqtmux"))
        self.socket = str(self.dir / "sock")
        self.rc_file = self.dir / "rc"
        self.stty_before = self.dir / "stty.before"
        self.stty_after = self.dir / "stty.after"
        self.pid_file = self.dir / "pid"
        self.cols, self.rows = cols, rows
        conf = self.dir / "tmux.conf"
        conf.write_text(
            "set -g status off\n"
            "set -g default-terminal screen\n"
            "set -g escape-time 0\n"
            "set -g history-limit 0\n"
        )
        script = (
            f"stty -g > {shlex.quote(str(self.stty_before))}; "
            f"sh -c {shlex.quote('echo $$ > ' + shlex.quote(str(self.pid_file)) + '; exec ' + command)}; "
            f"echo $? > {shlex.quote(str(self.rc_file))}.tmp; "
            f"stty -g > {shlex.quote(str(self.stty_after))}; "
            f"mv {shlex.quote(str(self.rc_file))}.tmp {shlex.quote(str(self.rc_file))}; "
            "exec sleep 86400"
        )
        full_env = dict(os.environ)
        full_env.pop("TMUX", None)
        full_env.pop("LC_ALL", None)
        full_env["LANG"] = "C.UTF-8"
        if env:
            full_env.update(env)
        self._tmux(
            "-f", str(conf), "new-session", "-d", "-s", "door",
            "-x", str(cols), "-y", str(rows), "-c", str(cwd),
            "sh", "-c", script,
            env=full_env,
        )

    @property
    def pid(self):
        """Process id of the command (it is exec'd in place of a shell)."""
        wait_until(lambda: self.pid_file.exists() and self.pid_file.read_text().strip(),
                   what="the command's pid")
        return int(self.pid_file.read_text())

    def _tmux(self, *args, env=None, check=True):
        return subprocess.run(
            ["tmux", "-u", "-S", self.socket, *args],
            env=env, check=check, capture_output=True, text=True,
        )

    # keys -------------------------------------------------------------

    def send_keys(self, *keys):
        """tmux key names: 'F9', 'Home', 'Enter', 'Escape', 'q' ..."""
        self._tmux("send-keys", "-t", "door", *keys)

    def type_text(self, text):
        self._tmux("send-keys", "-t", "door", "-l", text)

    # screen -----------------------------------------------------------

    def lines(self, colours=False):
        args = ["capture-pane", "-p", "-t", "door"]
        if colours:
            args.append("-e")
        out = self._tmux(*args).stdout
        rows = out.split("\n")[: self.rows]
        rows += [""] * (self.rows - len(rows))
        return [r.ljust(self.cols) if not colours else r for r in rows]

    def wait_gone(self, text, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: text not in self.screen_text(), timeout, what=f"{text!r} to go")

    # process ----------------------------------------------------------

    def exit_code(self):
        return read_rc(self.rc_file)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: self.rc_file.exists(), timeout, what="the door to end")
        return read_rc(self.rc_file)

    def modes_restored(self):
        return self.stty_before.read_text() == self.stty_after.read_text()

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)


def screen_has(lines, text, col=None, row=None):
    if row is None:
        return any(text in line for line in lines) if col is None else any(
            line[col - 1 : col - 1 + len(text)] == text for line in lines
        )
    line = lines[row - 1] if 0 < row <= len(lines) else ""
    if col is None:
        return text in line
    return line[col - 1 : col - 1 + len(text)] == text


def door_command(*args):
    return " ".join(shlex.quote(a) for a in [str(DOOR), *args])


def start_local(home, config=DEMO_CONFIG, extra_args=("/L",), cols=80, rows=25, env=None):
    """The door on a tmux terminal in home, for a local logon by default."""
    return TmuxTerminal(door_command(config, *extra_args), cwd=home, cols=cols, rows=rows, env=env)


def local_logon(term, name="SYSOP TESTER", timeout=DEFAULT_TIMEOUT):
    """Answer the name prompt and wait for the main menu."""
    term.wait_text("\xfe Please enter your name: ".replace("\xfe", "\u25a0"), timeout=timeout)
    term.type_text(name)
    term.send_keys("Enter")
    term.wait_text("ENTER YOUR CHOICE", timeout=timeout)


# ---------------------------------------------------------------------------
# The caller's side on a pseudo-terminal


class CallerScreen(pyte.Screen):
    """A pyte screen that answers the cursor-position query on the line. A
    full clear leaves the cursor where it is, as on xterm and tmux."""

    def __init__(self, caller, cols, rows):
        super().__init__(cols, rows)
        self.caller = caller

    def write_process_input(self, data):
        if self.caller.answers_ansi:
            self.caller.send(data.encode("ascii"))


class StrictStream(pyte.Stream):
    """pyte's stream with a VT parser's control sequences where pyte is
    lenient: a sequence with intermediate bytes (ESC [ ! ...) stays open
    until its final byte and is then dropped; C0 controls inside a sequence
    act at once; ESC inside one starts a new one; CAN and SUB cancel it;
    other characters inside one are lost."""

    def __init__(self, screen):
        super().__init__(screen)
        self._vt_state = "ground"
        self._vt_seq = ""
        self._vt_intermediate = False

    def feed(self, data):
        out = []
        for ch in data:
            state = self._vt_state
            if state == "ground":
                if ch == "\x1b":
                    self._vt_state, self._vt_seq = "esc", ch
                else:
                    out.append(ch)
            elif state == "esc":
                if ch == "[":
                    self._vt_state, self._vt_seq, self._vt_intermediate = "csi", "\x1b[", False
                elif ch == "\x1b":
                    pass
                else:
                    out.append("\x1b" + ch)
                    self._vt_state = "ground"
            else:
                code = ord(ch)
                if ch == "\x1b":
                    self._vt_state, self._vt_seq = "esc", ch
                elif ch in "\x18\x1a":
                    self._vt_state = "ground"
                elif code < 0x20:
                    out.append(ch)
                elif 0x20 <= code <= 0x2F:
                    self._vt_intermediate = True
                elif 0x30 <= code <= 0x3F:
                    self._vt_seq += ch
                elif 0x40 <= code <= 0x7E:
                    if not self._vt_intermediate:
                        out.append(self._vt_seq + ch)
                    self._vt_state = "ground"
        if out:
            super().feed("".join(out))


class Caller(ScreenView):
    """The caller's terminal: the master of a pty whose slave is the door's COM1.

    kind is "ansi" (answers the cursor query), "rip" (answers the cursor and
    the RIP query) or "dumb" (answers nothing). With emulate False no screen
    is kept (only the raw bytes), for measuring the line at full speed.
    """

    RIP_ANSWER = b"RIPSCRIP015400"

    def __init__(self, kind="ansi", cols=80, rows=25, emulate=True, raw=True, utf8=False,
                 wrap=True):
        self.kind = kind
        self.emulate = emulate
        self.answers_ansi = kind in ("ansi", "rip")
        self.answers_rip = kind == "rip"
        self.master, self.slave = os.openpty()
        if raw:
            tty.setraw(self.slave)
        self.slave_name = os.ttyname(self.slave)
        self.screen = CallerScreen(self, cols, rows)
        if not wrap:
            self.screen.reset_mode(pyte.modes.DECAWM)
        # A classic terminal shows each byte as its code page 437 glyph; a
        # UTF-8 terminal decodes (a cut character waits for its rest).
        self.utf8 = utf8
        self.decode = (codecs.getincrementaldecoder("utf-8")("replace").decode if utf8
                       else lambda data: data.decode("cp437"))
        self.stream = StrictStream(self.screen)
        self.raw = bytearray()
        self.lock = threading.Lock()
        self.closed = False
        self.hung_up = False
        self._scan = 0
        self.queries = []  # (kind, monotonic time) of each query seen
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

    def _read_loop(self):
        while not self.closed:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
            except (OSError, ValueError):
                return
            if ready:
                self._read_ready()

    def _read_ready(self):
        """Read what the line has for us (select said it is ready)."""
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        if data:
            self.feed(data)
        else:
            time.sleep(0.02)

    def feed(self, data):
        """Bytes from the door, to the raw output and the screen. The screen
        takes them up to the end of each query in turn, so every query is
        answered in order, as a terminal answers them."""
        with self.lock:
            first = len(self.raw)
            self.raw += data
            fed = first
            while True:
                i_ansi = self.raw.find(b"\x1b[6n", self._scan)
                i_rip = self.raw.find(b"\x1b[!", self._scan)
                hits = [i for i in (i_ansi, i_rip) if i >= 0]
                if not hits:
                    # Keep the tail: a query may be split across reads.
                    self._scan = max(self._scan, len(self.raw) - 3)
                    break
                hit = min(hits)
                end = hit + (4 if hit == i_ansi else 3)
                self._feed_screen(self.raw[fed:end])
                fed = max(fed, end)
                self._scan = end
                if hit == i_ansi:
                    # pyte answers from its real cursor as it takes the query.
                    self.queries.append(("ansi", time.monotonic()))
                    if self.answers_ansi and not self.emulate:
                        self.send(b"\x1b[1;1R")
                else:
                    self.queries.append(("rip", time.monotonic()))
                    if self.answers_rip:
                        self.send(self.RIP_ANSWER)
            self._feed_screen(self.raw[fed:])

    def _feed_screen(self, data):
        if self.emulate and data:
            self.stream.feed(self.decode(bytes(data)))

    # typing -------------------------------------------------------------

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        if not self.closed:
            os.write(self.master, data)

    def type(self, text, delay=0.0):
        for ch in text:
            self.send(ch)
            if delay:
                time.sleep(delay)

    # screen ---------------------------------------------------------------

    def output(self):
        with self.lock:
            return bytes(self.raw)

    def mark(self):
        """Position in the raw output, for waiting on what comes after it."""
        with self.lock:
            return len(self.raw)

    def wait_output(self, data, since=0, timeout=DEFAULT_TIMEOUT):
        if isinstance(data, str):
            data = data.encode("cp437")
        return wait_until(
            lambda: data in self.output()[since:],
            timeout, what=f"{data!r} in the caller's output",
        )

    def press(self, keys, expect, timeout=DEFAULT_TIMEOUT):
        """Send keys and wait for expect in what the door sends after them."""
        mark = self.mark()
        self.send(keys)
        return self.wait_output(expect, since=mark, timeout=timeout)

    def hang_up(self):
        """Drop the line: close the master, as a modem losing carrier."""
        self.hung_up = True
        self.closed = True
        self._reader.join(timeout=1)
        os.close(self.master)

    def close(self):
        if not self.hung_up:
            self.closed = True
            self._reader.join(timeout=1)
            try:
                os.close(self.master)
            except OSError:
                pass
        try:
            os.close(self.slave)
        except OSError:
            pass


# ---------------------------------------------------------------------------
# The caller's side on a TCP connection

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
NAMES = {DONT: "DONT", DO: "DO", WONT: "WONT", WILL: "WILL"}


def shut_socket(sock):
    """Shuts the socket down both ways and closes it: a thread held in its
    recv returns."""
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def cmd(verb, option):
    return bytes([IAC, verb, option])


class TelnetCaller(ScreenView):
    """A telnet client with an ANSI screen: it takes echo, go-ahead
    suppression and binary from the door, and offers window size and terminal
    type as clients do (the door may refuse them).

    With telnet False it is a plain TCP client: no offers, no decoding, 0xFF
    sent as it is (a raw client such as socat's)."""

    ACCEPTS = {WILL: {ECHO, SGA, BINARY}, DO: {BINARY}}
    OFFERS = (NAWS, TTYPE)

    def __init__(self, port, host="127.0.0.1", telnet=True, sock=None):
        self.sock = sock or socket.create_connection((host, port))
        self.telnet = telnet
        self.eof = False             # the door's side closed the connection
        self.kind = "ansi"
        self.answers_ansi = True
        self.screen = CallerScreen(self, 80, 25)
        self.stream = StrictStream(self.screen)
        self.lock = threading.Lock()
        self.wire = bytearray()      # what came over the connection
        self.data = bytearray()      # the door's own bytes, decoded
        self.tap = None              # while set, gets the door's bytes instead of the screen
        self.commands = []           # (verb, option) the door sent
        self.agreed = set()
        self._mode, self._verb = "data", 0
        self.closed = False
        self.reading = threading.Event()   # cleared: the caller stops reading
        self.reading.set()
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()
        if telnet:
            self.send_raw(b"".join(cmd(WILL, option) for option in self.OFFERS))

    def _read_loop(self):
        while True:
            self.reading.wait()
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                self.eof = True
                return
            with self.lock:
                self.wire += data
                plain = self._decode(data) if self.telnet else bytes(data)
                self.data += plain
                if self.tap:
                    self.tap(plain)
                else:
                    self.stream.feed(plain.decode("cp437"))

    def _decode(self, data):
        out = bytearray()
        for b in data:
            if self._mode == "data":
                if b == IAC:
                    self._mode = "iac"
                else:
                    out.append(b)
            elif self._mode == "iac":
                if b == IAC:
                    out.append(b)
                    self._mode = "data"
                elif b in NAMES:
                    self._verb, self._mode = b, "option"
                elif b == SB:
                    self._mode = "sb"
                else:
                    self._mode = "data"
            elif self._mode == "option":
                self._answer(self._verb, b)
                self._mode = "data"
            elif self._mode == "sb":
                self._mode = "sbiac" if b == IAC else "sb"
            else:
                self._mode = "data" if b == SE else "sb"
        return bytes(out)

    def _answer(self, verb, option):
        self.commands.append((NAMES[verb], option))
        if verb == DO and option in self.OFFERS and self.telnet:
            return  # the answer to its own offer
        if verb in (WILL, DO) and (verb, option) not in self.agreed:
            self.agreed.add((verb, option))
            yes = option in self.ACCEPTS[verb]
            reply = {WILL: DO if yes else DONT, DO: WILL if yes else WONT}[verb]
            self.send_raw(cmd(reply, option))

    # sending -----------------------------------------------------------

    def send_raw(self, data):
        if not self.closed:
            self.sock.sendall(data)

    def send(self, data):
        """Keys as the caller types them: 0xFF escaped; Enter as given."""
        if isinstance(data, str):
            data = data.encode("cp437")
        self.send_raw(data.replace(b"\xff", b"\xff\xff") if self.telnet else data)

    def type(self, text):
        self.send(text)

    # screen ------------------------------------------------------------

    def wire_bytes(self):
        with self.lock:
            return bytes(self.wire)

    def mark(self):
        with self.lock:
            return len(self.data)

    def wait_output(self, data, since=0, timeout=DEFAULT_TIMEOUT):
        def seen():
            with self.lock:
                return data in self.data[since:]
        return wait_until(seen, timeout, what=f"{data!r} from the door")

    def close(self):
        if not self.closed:
            self.closed = True
            shut_socket(self.sock)
        self._reader.join(timeout=1)


class HeadlessDoor:
    """The door with no sysop terminal: standard input and output are not a tty.

    With stdio given (a file descriptor), the door's standard input and output
    are that descriptor instead, as a board starts a door on the caller's line.
    pass_fds are inherited, as a board hands over the caller's socket.
    """

    def __init__(self, home, *args, stdio=None, pass_fds=()):
        self.home = Path(home)
        self.log = open(self.home / "door.out", "wb")
        self.proc = subprocess.Popen(
            [str(DOOR), *args], cwd=home,
            stdin=subprocess.DEVNULL if stdio is None else stdio,
            stdout=self.log if stdio is None else stdio,
            stderr=self.log, start_new_session=True, pass_fds=pass_fds,
        )
        self.pid = self.proc.pid

    def exit_code(self):
        return self.proc.poll()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"door still running after {timeout:.1f}s")

    def output(self):
        """What the door wrote to its log (standard error, and standard
        output when that is not the line)."""
        return (self.home / "door.out").read_bytes()

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.log.close()


def start_remote(home, caller, sysop="headless", config=None, required_level=10, env=None,
                 **door_sys):
    """A caller's door: DOOR.SYS and PORTS.CFG in home, COM1 on the caller's pty.

    sysop is "headless" or "tmux" (the door then shows the local screen in a
    tmux pane). Returns the door object (HeadlessDoor or TmuxTerminal).
    """
    config = config or write_config(home, "GAP", drop_dir=home)
    if required_level is not None:
        write_security(home, required_level)
    write_door_sys(home, **door_sys)
    write_ports(home, COM1=caller.slave_name)
    if sysop == "tmux":
        return TmuxTerminal(door_command(config), cwd=home, env=env)
    return HeadlessDoor(home, config)


# ---------------------------------------------------------------------------
# The listing file

LISTING_FIELDS = [  # name, offset, width (characters) of each field of a slot
    ("bbsName", 0, 30), ("sysopName", 31, 30), ("city", 62, 30), ("state", 93, 30),
    ("areaCode", 124, 3), ("phoneNumber", 128, 8), ("description", 137, 254),
    ("ansiScreen", 392, 13), ("ripScreen", 406, 13),
]
SLOT_SIZE = 420
SLOTS = 110


def read_listings(home):
    """The used slots of MARQLIN.DAT, from slot 1 up to the first free one,
    each a dict of field name to bytes (length-prefixed texts unpacked)."""
    data = (Path(home) / "MARQLIN.DAT").read_bytes()
    listings = []
    for slot in range(SLOTS):
        rec = data[slot * SLOT_SIZE : (slot + 1) * SLOT_SIZE]
        if len(rec) < SLOT_SIZE:
            break
        fields = {}
        for name, off, width in LISTING_FIELDS:
            n = min(rec[off], width)
            fields[name] = rec[off + 1 : off + 1 + n]
        if not fields["sysopName"]:
            break
        listings.append(fields)
    return listings


def telnet_menu_and_back(caller, menu_timeout=15):
    """A telnet caller at the main menu: browse, back to the menu, quit to the board."""
    menu = " ENTER YOUR CHOICE! "
    caller.wait_text(menu, col=31, row=17, timeout=menu_timeout)
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text(menu, col=31, row=17)
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
