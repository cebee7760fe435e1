#!/usr/bin/python3
"""Measure the door and print one table.

    bench/run.py [--build DIR] [--runs N] [--idle SECONDS]

The door runs for a local logon in a temporary copy of demo/, on a
pseudo-terminal of 80x25 that this script holds (the sysop's terminal), or,
for the caller figures, headless with COM1 bound to a second pseudo-terminal.
The repaint figure comes from the chat unit test that counts a repaint's
bytes. Not a test: it prints figures and their targets and never fails on
them.
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

import pyte

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import faultkit  # noqa: E402
import harness  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
MENU_TEXT = "ENTER YOUR CHOICE"
SCREEN_FILE_SIZE = 1 << 20


def io_counters(pid):
    """write(2)-family calls and bytes written so far, all threads."""
    fields = dict(line.split(": ") for line in Path(f"/proc/{pid}/io").read_text().splitlines())
    return int(fields["syscw"]), int(fields["wchar"])


def peak_rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return None


class PtyDoor:
    """The door with a pseudo-terminal of its own as the sysop's terminal."""

    def __init__(self, door, home, args):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="screen", LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            [str(door), *args], cwd=home, stdin=slave, stdout=slave, stderr=slave,
            env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
        )
        os.close(slave)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return False
            self.stream.feed(data)
        return True

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            if any(text in line for line in self.screen.display):
                return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise RuntimeError(f"no {text!r} on the door's screen")
            self.pump(min(left, 0.05))

    def wait_gone(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while any(text in line for line in self.screen.display):
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"{text!r} stays on the door's screen")
            self.pump(min(left, 0.05))

    def send(self, data):
        os.write(self.master, data)

    def cpu_seconds(self):
        fields = Path(f"/proc/{self.proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK   # utime + stime

    def peak_rss_kib(self):
        return peak_rss_kib(self.proc.pid)

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        os.close(self.master)


def logon(door, name=b"BENCH SYSOP\r"):
    """Start to main menu in ms, the name typed on the terminal at once (the
    door reads it when it gets there)."""
    door.send(name)
    return (door.wait_for(MENU_TEXT) - door.started) * 1000.0


def fresh_home(tmp):
    home = Path(tempfile.mkdtemp(dir=tmp))
    shutil.rmtree(home)
    shutil.copytree(harness.DEMO, home)
    return home


def bench_local(door_bin, tmp, runs, idle_seconds):
    starts, rss, keys = [], [], []
    idle = None
    for i in range(runs):
        door = PtyDoor(door_bin, fresh_home(tmp), [harness.DEMO_CONFIG, "/L"])
        try:
            starts.append(logon(door))
            if i == 0:
                # Let the first draw settle, then watch the waiting door.
                time.sleep(0.5)
                before = door.cpu_seconds()
                t0 = time.monotonic()
                end = t0 + idle_seconds
                while time.monotonic() < end:
                    door.pump(end - time.monotonic())
                idle = (door.cpu_seconds() - before) / (time.monotonic() - t0) * 100.0
            # Key to screen: "2" at the menu until the browse card is drawn.
            for _ in range(3):
                t = time.monotonic()
                door.send(b"2")
                keys.append((door.wait_for("Record 1 OF") - t) * 1000.0)
                door.send(b"Q")
                door.wait_for(MENU_TEXT)
                door.wait_gone("Record 1 OF")
            rss.append(door.peak_rss_kib())
            door.send(b"Q")
            door.proc.wait(5)
        finally:
            door.close()
    return starts, idle, rss, keys


def screen_file(size):
    """An ANSI screen of about size bytes: coloured lines of shade blocks."""
    lines, total, i = [], 0, 0
    while total < size:
        line = f"\x1b[0;1;3{i % 8}mLine {i:6d} ".encode() + b"\xb0\xb1\xb2\xdb" * 16
        lines.append(line)
        total += len(line) + 2
        i += 1
    return b"\r\n".join(lines) + b"\r\n"


def wait_bytes(caller, needle, since, timeout):
    """Wait for needle in the caller's output after since, scanning only what
    is new each time (copying a megabyte per poll would slow the reader)."""
    deadline = time.monotonic() + timeout
    scanned = since
    while True:
        with caller.lock:
            end = len(caller.raw)
            found = caller.raw.find(needle, max(since, scanned - len(needle)), end)
        if found >= 0:
            return time.monotonic()
        scanned = end
        if time.monotonic() >= deadline:
            raise RuntimeError(f"no {needle!r} from the door")
        time.sleep(0.0005)


def bench_caller(tmp, rounds=20):
    """Caller key to echo in the search's board-name field, and the screen
    file of the first listing shown with A in browse: its rate, and the
    door's write calls while it went out.

    Returns (echo latencies in ms, bytes per second, bytes per write call,
    peak RSS in KiB) from one ANSI caller on a pty bound as COM1.
    """
    home = fresh_home(tmp)
    (home / "SCREENS" / "MARQLIN.ANS").write_bytes(screen_file(SCREEN_FILE_SIZE))
    caller = harness.Caller("ansi", emulate=False)
    door = harness.start_remote(home, caller)
    echoes, rate, per_write, rss = [], None, None, None
    try:
        caller.wait_output("ENTER YOUR CHOICE", timeout=15)
        # Bulk: the first listing's ANSI screen, from the key to its prompt.
        caller.press("2", "Record 1 OF", timeout=5)
        time.sleep(0.2)
        calls0, _ = io_counters(door.pid)
        mark = caller.mark()
        t = time.monotonic()
        caller.send("A")
        took = wait_bytes(caller, b"PRESS <ENTER> TO CONTINUE!", mark, 60) - t
        sent = caller.mark() - mark
        calls = io_counters(door.pid)[0] - calls0
        rate = sent / took if took > 0 else None
        per_write = sent / calls if calls else None
        caller.press("\r", "Record 1 OF", timeout=5)
        # Echo: characters typed into the search's board-name field.
        caller.press("S", "ENTER YOUR CHOICE!", timeout=5)
        time.sleep(0.1)
        caller.press("B", "BBS to search for :", timeout=5)
        time.sleep(0.2)
        for i in range(rounds):
            ch = "abcdefghijklmnopqrstuvwxyz"[i % 26]
            mark = caller.mark()
            t = time.monotonic()
            caller.send(ch)
            echoes.append((wait_bytes(caller, ch.encode(), mark, 5) - t) * 1000.0)
            time.sleep(0.01)
        rss = peak_rss_kib(door.pid)
    finally:
        door.close()
        caller.close()
    return echoes, rate, per_write, rss


def bench_repaint(build):
    """(bytes sent, lower bound) of a chat repaint, from the chat unit test."""
    test = Path(build) / "test_chat"
    if not test.exists():
        return None
    out = subprocess.run(
        [str(test), "--gtest_filter=Chat.RepaintSendsAColourSequenceOnlyWhereTheAttributeChanges"],
        capture_output=True, text=True, timeout=60).stdout
    m = re.search(r"repaint bytes: (\d+) sent, (\d+) lower bound", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


# ---------------------------------------------------------------------------
# Figures beside their baselines: each is measured against the simplest
# program doing the same work in the same run, and the ratio printed.

BENCH = Path(__file__).resolve().parent
PROMPT = b"PRESS <ENTER> TO CONTINUE!"
IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251


def compile_helpers(build, tmp):
    """The C baselines; a helper that cannot be built is left out (None)."""
    out = {}
    for name, cmd in [
        ("echo", ["cc", "-O2", "-o", "{out}", str(BENCH / "echo_loop.c")]),
        ("lock", ["cc", "-O2", "-o", "{out}", str(BENCH / "lock_baseline.c")]),
    ]:
        target = str(Path(tmp) / f"bench_{name}")
        try:
            subprocess.run([a.replace("{out}", target) for a in cmd], check=True,
                           capture_output=True, timeout=120)
            out[name] = target
        except (subprocess.SubprocessError, OSError) as err:
            print(f"{name} helper not built: {err}", file=sys.stderr)
            out[name] = None
    return out


def wakeups(pids):
    """Voluntary context switches so far, every thread of every pid."""
    total = 0
    for pid in pids:
        for task in Path(f"/proc/{pid}/task").iterdir():
            try:
                for line in (task / "status").read_text().splitlines():
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
            except OSError:
                pass
    return total


def wakeups_per_second(pids, seconds):
    before = wakeups(pids)
    t0 = time.monotonic()
    time.sleep(seconds)
    return (wakeups(pids) - before) / (time.monotonic() - t0)


class Wire:
    """The caller's end of a line (a pty master or a socket), read in the
    bench's own thread so a figure never waits on a reader thread: bytes are
    counted and searched, not kept. Answers the cursor query; on a telnet
    socket takes the door's offers of echo, go-ahead suppression and binary."""

    def __init__(self, fd, sock=None, telnet=False):
        self.fd, self.sock, self.telnet = fd, sock, telnet
        self.buf = bytearray(1 << 20)
        self.view = memoryview(self.buf)
        self.total = 0
        self.tail = b""
        self.qtail = b""
        self.answer_queries = True

    def send(self, data):
        if self.sock:
            self.sock.sendall(data)
        else:
            os.write(self.fd, data)

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return 0
        try:
            if self.sock:
                n = self.sock.recv_into(self.buf)
            else:
                n = os.readv(self.fd, [self.buf])
        except OSError:
            return -1
        if n <= 0:
            return -1
        self.total += n
        return n

    def _look(self, n):
        if self.answer_queries:
            edge = self.qtail + bytes(self.buf[:min(n, 3)])
            if edge.find(b"\x1b[6n") >= 0 or self.buf.find(b"\x1b[6n", 0, n) >= 0:
                self.send(b"\x1b[1;1R")
            self.qtail = bytes(self.buf[max(0, n - 3):n])
        if self.telnet and self.buf.find(bytes([IAC]), 0, n) >= 0:
            data = self.buf[:n]
            for i in range(len(data) - 2):
                if data[i] == IAC and data[i + 1] in (WILL, DO):
                    opt = data[i + 2]
                    if data[i + 1] == WILL:
                        self.send(bytes([IAC, DO if opt in (0, 1, 3) else DONT, opt]))
                    else:
                        self.send(bytes([IAC, WILL if opt == 0 else WONT, opt]))

    def read_until(self, needle, timeout=30.0, count=None):
        """Read until needle has come (or count bytes have, from now); returns
        the moment it did."""
        deadline = time.monotonic() + timeout
        start = self.total
        keep = len(needle) - 1 if needle else 0
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no {needle!r} from the line")
            n = self._read(min(left, 0.5))
            if n < 0:
                raise RuntimeError("the line closed")
            if n == 0:
                continue
            self._look(n)
            if needle:
                edge = self.tail + bytes(self.buf[:min(n, keep)])
                if edge.find(needle) >= 0 or self.buf.find(needle, 0, n) >= 0:
                    return time.monotonic()
                self.tail = bytes(self.buf[max(0, n - keep):n])
            if count is not None and self.total - start >= count:
                return time.monotonic()

    def drain(self, quiet=0.2):
        while self._read(quiet) > 0:
            pass


class PtyLine:
    """A caller's pseudo-terminal: the door or a baseline gets the raw slave."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty_raw(self.slave)
        self.name = os.ttyname(self.slave)
        self.wire = Wire(self.master)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def tty_raw(fd):
    import tty
    tty.setraw(fd)


def socket_pair_over_loopback():
    """(the board's accepted socket, the caller's socket) on 127.0.0.1."""
    import socket
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    board, _ = listener.accept()
    listener.close()
    return board, caller


def remote_home(tmp, screen_bytes=None):
    home = fresh_home(tmp)
    if screen_bytes is not None:
        (home / "SCREENS" / "MARQLIN.ANS").write_bytes(screen_bytes)
    return home


def door_io(home, io):
    """The door's standard streams: io (a sysop's terminal) or its log."""
    if io is not None:
        return io
    log = open(home / "door.out", "wb")
    return dict(stdin=subprocess.DEVNULL, stdout=log, stderr=log)


def start_pty_door(door_bin, home, line, charset=None, io=None, env=None):
    config = harness.write_config(home, "GAP", drop_dir=home)
    if charset:
        with open(home / config, "ab") as f:
            f.write(f"CHARSET={charset}\r\n".encode())
    harness.write_security(home, 10)
    harness.write_door_sys(home)
    harness.write_ports(home, COM1=line.name)
    return subprocess.Popen([str(door_bin), config], cwd=home, env=env,
                            start_new_session=True, **door_io(home, io))


def start_telnet_door(door_bin, home, board_sock, io=None, env=None):
    fd = board_sock.fileno()
    (home / "door32.sys").write_bytes(("\r\n".join([
        "2", str(fd), "38400", "Bench Board", "17", "Tel Caller", "tel", "100", "60", "1", "1",
    ]) + "\r\n").encode())
    config = harness.write_config(home, "DOOR32", drop_dir=home)
    harness.write_security(home, 10)
    proc = subprocess.Popen([str(door_bin), config], cwd=home, env=env, pass_fds=(fd,),
                            start_new_session=True, **door_io(home, io))
    board_sock.close()
    return proc


def stop(proc):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            proc.kill()
    proc.wait()


def stop_on_line(obj):
    """Stops obj.proc and closes the caller's end: obj.line (pty) or obj.sock."""
    stop(obj.proc)
    if obj.kind == "pty":
        obj.line.close()
    else:
        obj.sock.close()


class RemoteDoor:
    """A headless door with a caller on a pty or a telnet socket."""

    def __init__(self, door_bin, home, kind, charset=None):
        self.kind = kind
        if kind == "pty":
            self.line = PtyLine()
            self.wire = self.line.wire
            self.proc = start_pty_door(door_bin, home, self.line, charset)
        else:
            board, caller = socket_pair_over_loopback()
            self.sock = caller
            self.wire = Wire(caller.fileno(), sock=caller, telnet=True)
            self.proc = start_telnet_door(door_bin, home, board)

    def to_menu(self):
        self.wire.read_until(MENU_TEXT.encode(), timeout=30)
        time.sleep(0.3)
        self.wire.drain(0.1)

    def to_browse(self):
        self.wire.send(b"2")
        self.wire.read_until(b"Record 1 OF", timeout=10)
        time.sleep(0.2)
        self.wire.drain(0.1)

    def close(self):
        stop_on_line(self)


def bench_wakeups(door_bin, tmp, seconds, many):
    """Wake-ups a second at the main menu: local, pty, telnet, many pty doors;
    and cat waiting for input on a pty."""
    result = {}
    line = PtyLine()
    cat = subprocess.Popen(["cat"], stdin=line.slave, stdout=subprocess.DEVNULL)
    try:
        time.sleep(0.2)
        result["cat"] = wakeups_per_second([cat.pid], seconds)
    finally:
        stop(cat)
        line.close()

    door = PtyDoor(door_bin, fresh_home(tmp), [harness.DEMO_CONFIG, "/L"])
    try:
        logon(door)
        time.sleep(0.5)
        end = time.monotonic() + 0.2
        while time.monotonic() < end:
            door.pump(0.05)
        # The local screen is read by a thread-less pump: poll it only at the end.
        result["local"] = wakeups_per_second([door.proc.pid], seconds)
    finally:
        door.close()

    for kind in ("pty", "telnet"):
        remote = RemoteDoor(door_bin, remote_home(tmp), kind)
        try:
            remote.to_menu()
            result[kind] = wakeups_per_second([remote.proc.pid], seconds)
        finally:
            remote.close()

    doors = []
    try:
        for _ in range(many):
            doors.append(RemoteDoor(door_bin, remote_home(tmp), "pty"))
        deadline = time.monotonic() + 60
        waiting = {d.wire.fd: d for d in doors}
        found = set()
        while len(found) < len(doors) and time.monotonic() < deadline:
            ready, _, _ = select.select(list(waiting), [], [], 0.5)
            for fd in ready:
                d = waiting[fd]
                n = d.wire._read(0)
                if n > 0:
                    d.wire._look(n)
                    if d.wire.buf.find(MENU_TEXT.encode(), 0, n) >= 0 or MENU_TEXT.encode() in \
                            d.wire.tail + bytes(d.wire.buf[:n]):
                        found.add(fd)
                    d.wire.tail = bytes(d.wire.buf[max(0, n - 32):n])
        if len(found) < len(doors):
            raise RuntimeError(f"only {len(found)} of {many} doors reached the menu")
        time.sleep(0.5)
        result["many"] = wakeups_per_second([d.proc.pid for d in doors], seconds)
    finally:
        for d in doors:
            d.close()
    return result


def waiting_on_read(pid, timeout=10.0):
    """Until pid sits in read(2) of its standard input (x86-64's read is
    system call 0); elsewhere, until it sleeps."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            call = Path(f"/proc/{pid}/syscall").read_text().split()
            if call[:2] == ["0", "0x0"]:
                return
            if call[0] == "running" or not call[0].isdigit():
                state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
                if state == "S" and os.uname().machine != "x86_64":
                    return
        except (OSError, IndexError):
            pass
        time.sleep(0.0005)
    raise RuntimeError("cat did not start")


def timed_cat(path, out_fd, wire, size):
    """Seconds for cat to copy path into out_fd, read to its last byte by
    wire. cat is started first and waits on an empty pipe (`cat - path`);
    the clock starts when the pipe closes, so starting cat is not timed,
    as starting the door is not."""
    gate_r, gate_w = os.pipe()
    proc = subprocess.Popen(["cat", "-", str(path)], stdin=gate_r, stdout=out_fd)
    os.close(gate_r)
    try:
        waiting_on_read(proc.pid)
        t = time.monotonic()
        os.close(gate_w)
        gate_w = -1
        done = wire.read_until(None, timeout=120, count=size)
    finally:
        if gate_w >= 0:
            os.close(gate_w)
        proc.wait()
    return done - t


def screen_repeats(size):
    """Sends of one size in a figure: a single send of a few MiB lasts some
    milliseconds, where the machine's noise is as large as the figure."""
    return 7 if size <= 8 << 20 else 1


class CatLine:
    """cat of a file into a line of the kind, read by the same reader as the
    door's caller: one pty for every send, or a fresh loopback socket each."""

    def __init__(self, kind):
        self.pty = PtyLine() if kind == "pty" else None

    def seconds(self, path):
        n = path.stat().st_size
        if self.pty:
            return timed_cat(path, self.pty.slave, self.pty.wire, n)
        board, caller = socket_pair_over_loopback()
        try:
            return timed_cat(path, board.fileno(), Wire(caller.fileno(), sock=caller), n)
        finally:
            board.close()
            caller.close()

    def close(self):
        if self.pty:
            self.pty.close()


def bench_screen_vs_cat(door_bin, tmp, kind, sizes):
    """For each size: seconds for cat of the file into the line, and for the
    door's browse A of it, from the key to the prompt after it (medians; cat
    goes just before each of the door's sends and once after the last, so
    the two meet the machine at the same speed: it drifts from second to
    second); bytes the door sent."""
    rows = []
    files = {}
    for size in sizes:
        path = Path(tmp) / f"screen_{size}.ans"
        path.write_bytes(screen_file(size))
        files[size] = path
    cat = CatLine(kind)
    home = remote_home(tmp, b"x\r\n")
    door = RemoteDoor(door_bin, home, kind)
    cats = {size: [] for size in sizes}
    doors = {size: [] for size in sizes}
    sent = {}
    try:
        door.to_menu()
        door.to_browse()
        for size in sizes:
            shutil.copyfile(files[size], home / "SCREENS" / "MARQLIN.ANS")
            for _ in range(screen_repeats(size)):
                cats[size].append(cat.seconds(files[size]))
                door.wire.answer_queries = False
                before = door.wire.total
                t = time.monotonic()
                door.wire.send(b"A")
                doors[size].append(door.wire.read_until(PROMPT, timeout=600) - t)
                sent[size] = door.wire.total - before
                door.wire.answer_queries = True
                door.wire.send(b"\r")
                door.wire.read_until(b"Record 1 OF", timeout=10)
                time.sleep(0.1)
                door.wire.drain(0.1)
            cats[size].append(cat.seconds(files[size]))
    finally:
        door.close()
        cat.close()
    for size in sizes:
        rows.append((size, statistics.median(cats[size]), statistics.median(doors[size]), sent[size]))
    return rows


def bench_utf8_vs_cp437(door_bin, tmp, size):
    """Median seconds of browse A of one screen file to a UTF-8 caller and to
    a CP437 caller on ptys, the two doors' sends taken by turns."""
    doors = {}
    times = {"UTF8": [], "CP437": []}
    try:
        for charset in times:
            home = remote_home(tmp, b"x\r\n")
            (home / "SCREENS" / "MARQLIN.ANS").write_bytes(screen_file(size))
            door = RemoteDoor(door_bin, home, "pty", charset)
            doors[charset] = door
            door.to_menu()
            door.to_browse()
        for _ in range(screen_repeats(size)):
            for charset, door in doors.items():
                door.wire.answer_queries = False
                t = time.monotonic()
                door.wire.send(b"A")
                times[charset].append(door.wire.read_until(PROMPT, timeout=600) - t)
                door.wire.answer_queries = True
                door.wire.send(b"\r")
                door.wire.read_until(b"Record 1 OF", timeout=10)
                time.sleep(0.1)
                door.wire.drain(0.1)
    finally:
        for door in doors.values():
            door.close()
    return statistics.median(times["UTF8"]), statistics.median(times["CP437"])


def echo_times(wire, keys, door=True):
    """ms from each key to the first byte of its echo: a letter and Backspace
    by turns (the field never fills; the door rubs the letter out)."""
    out = []
    for i in range(keys):
        key = b"a" if i % 2 == 0 else b"\b"
        echo = b"\b \b" if door and key == b"\b" else key
        before = wire.total
        t = time.perf_counter()
        wire.send(key)
        while wire.total == before:
            if wire._read(5.0) <= 0:
                raise RuntimeError("no echo")
        out.append((time.perf_counter() - t) * 1000.0)
        if wire.total - before < len(echo):
            wire.read_until(None, timeout=5, count=len(echo) - (wire.total - before))
        time.sleep(0.002)
    return out


def bench_echo(door_bin, tmp, kind, echo_bin, keys):
    """(door echo times, C echo loop times) in ms on one kind of line."""
    base = []
    if echo_bin:
        if kind == "pty":
            line = PtyLine()
            proc = subprocess.Popen([echo_bin], stdin=line.slave, stdout=line.slave)
            try:
                base = echo_times(line.wire, keys, door=False)
            finally:
                stop(proc)
                line.close()
        else:
            board, caller = socket_pair_over_loopback()
            proc = subprocess.Popen([echo_bin], stdin=board, stdout=board)
            board.close()
            try:
                base = echo_times(Wire(caller.fileno(), sock=caller), keys, door=False)
            finally:
                stop(proc)
                caller.close()
    door = RemoteDoor(door_bin, remote_home(tmp), kind)
    try:
        door.to_menu()
        door.to_browse()
        door.wire.send(b"S")
        door.wire.read_until(b"ENTER YOUR CHOICE!", timeout=10)
        time.sleep(0.1)
        door.wire.send(b"B")
        door.wire.read_until(b"BBS to search for :", timeout=10)
        time.sleep(0.2)
        door.wire.drain(0.1)
        times = echo_times(door.wire, keys)
    finally:
        door.close()
    return times, base


def lock_storm(helper, home, nodes):
    """Seconds from releasing nodes baseline processes at once until the
    last ended."""
    go_r, go_w = os.pipe()
    ready_r, ready_w = os.pipe()
    procs = []
    for _ in range(nodes):
        procs.append(subprocess.Popen(
            [helper, str(go_r), str(ready_w)], cwd=home, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(go_r, ready_w)))
    os.close(go_r)
    os.close(ready_w)
    got = 0
    while got < nodes:
        part = os.read(ready_r, nodes - got)
        if not part:
            break   # a helper ended before it was ready
        got += len(part)
    t = time.monotonic()
    os.write(go_w, b"g" * nodes)
    codes = [p.wait() for p in procs]
    took = time.monotonic() - t
    os.close(go_w)
    os.close(ready_r)
    if any(codes):
        raise RuntimeError(f"a save helper failed: {codes}")
    return took


def node_owner(n):
    return f"Node {n:02d} Sysop"


class SaveNode:
    """One whole door for the owner of listing n, in the shared home, with
    its caller on a loopback telnet socket (its own DOOR32.SYS and
    configuration, no PORTS.CFG)."""

    def __init__(self, door_bin, home, n):
        drop = home / f"node{n}"
        drop.mkdir()
        board, caller = socket_pair_over_loopback()
        fd = board.fileno()
        (drop / "door32.sys").write_bytes(("\r\n".join([
            "2", str(fd), "38400", "Bench Board", "17", node_owner(n), "node", "100", "60", "1", str(n),
        ]) + "\r\n").encode())
        config = harness.write_config(home, "DOOR32", drop_dir=drop, name=f"NODE{n}.CFG")
        self.sock = caller
        self.wire = Wire(caller.fileno(), sock=caller, telnet=True)
        log = open(drop / "door.out", "wb")
        self.proc = subprocess.Popen([str(door_bin), config], cwd=home, pass_fds=(fd,),
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                     start_new_session=True)
        board.close()

    def close(self):
        stop(self.proc)
        self.sock.close()


def wait_all(nodes, needle, timeout=60.0):
    """Reads every node's line at once until needle has come on each;
    returns the moment each one's came."""
    deadline = time.monotonic() + timeout
    by_fd = {node.wire.fd: node for node in nodes}
    tails = {fd: b"" for fd in by_fd}
    seen = {}
    while len(seen) < len(nodes):
        left = deadline - time.monotonic()
        if left <= 0:
            raise RuntimeError(f"{len(seen)} of {len(nodes)} nodes showed {needle!r}")
        ready, _, _ = select.select([fd for fd in by_fd if fd not in seen], [], [], min(left, 0.5))
        now = time.monotonic()
        for fd in ready:
            wire = by_fd[fd].wire
            n = wire._read(0)
            if n < 0:
                raise RuntimeError("a node's line closed")
            if n == 0:
                continue
            wire._look(n)
            if needle in tails[fd] + bytes(wire.buf[:n]):
                seen[fd] = now
            tails[fd] = bytes(wire.buf[max(0, n - len(needle)):n])
    return [seen[node.wire.fd] for node in nodes]


def door_save_storm(nodes, run):
    """Seconds from the Enter that ends each node's edit of its own
    listing's city (sent to every node at once) until the last node has
    saved and drawn its main menu again."""
    for keys, needle in ((b"3", b"Which field do you wish to change"), (b"2", b" EDIT ")):
        for node in nodes:
            node.wire.send(keys)
        wait_all(nodes, needle)
    time.sleep(0.1)
    letter = b"KW"[run % 2:run % 2 + 1]
    for node in nodes:
        node.wire.send(letter)
    wait_all(nodes, letter)
    time.sleep(0.1)
    t = time.monotonic()
    for node in nodes:
        node.wire.send(b"\r")
    took = max(wait_all(nodes, MENU_TEXT.encode())) - t
    time.sleep(0.2)
    return took


def bench_saves(door_bin, helpers, tmp, counts, runs):
    """Rows of (nodes, door ms, baseline ms), medians: whole doors saving
    their own listings in one home at once, against the lock baseline in
    the same home while the doors wait at their menus, the two by turns."""
    rows = []
    if not helpers.get("lock"):
        return rows
    for count in counts:
        home = fresh_home(tmp)
        (home / "PORTS.CFG").unlink(missing_ok=True)
        harness.write_security(home, 10)
        (home / "MARQLIN.DAT").write_bytes(faultkit.make_table(
            [faultkit.board(n, sysop=node_owner(n)) for n in range(1, count + 1)]))
        nodes, doors, bases = [], [], []
        try:
            for n in range(1, count + 1):
                nodes.append(SaveNode(door_bin, home, n))
            wait_all(nodes, MENU_TEXT.encode())
            time.sleep(0.3)
            # By turns, so both meet the machine (and its disk) at one speed.
            for run in range(runs):
                doors.append(door_save_storm(nodes, run))
                bases.append(lock_storm(helpers["lock"], home, count))
        finally:
            for node in nodes:
                node.close()
        door, base = statistics.median(doors), statistics.median(bases)
        saved = harness.read_listings(home)
        if len(saved) != count or any(l["sysopName"] != node_owner(i + 1).encode() for i, l in enumerate(saved)):
            raise RuntimeError("the saves lost a listing")
        rows.append((count, door * 1000.0, base * 1000.0))
    return rows


RIP_MENU_END = b"<> Quit to BBS<>Q|#|#|#"
OWNER = "Dana Whitfield"   # owns the second seed listing


def cat_bytes(tmp, data):
    """Seconds for cat to put data through a pty, read at its other end."""
    path = Path(tmp) / "baseline.bin"
    path.write_bytes(data)
    line = PtyLine()
    try:
        return timed_cat(path, line.slave, line.wire, len(data))
    finally:
        line.close()


def bench_rip_start(tmp, runs):
    """A RIP terminal that answers at once: from the door's first query to
    the last line of the RIP main menu, and what it received meanwhile.
    Returns (seconds per run, the bytes of the last run)."""
    times, received = [], b""
    for run in range(runs):
        home = fresh_home(tmp)
        caller = harness.Caller("rip", emulate=False)
        door = harness.start_remote(home, caller)
        try:
            caller.wait_output(RIP_MENU_END, timeout=30)
            end = time.monotonic()
            first = caller.queries[0][1]
            times.append(end - first)
            out = caller.output()
            received = out[out.find(b"\x1b[6n"):]
        finally:
            door.close()
            caller.close()
    return times, received


def bench_connect(tmp, runs, kind):
    """The door started for a caller on a pty, to its main menu: kind "ansi"
    answers the cursor query only (each at once, from a fixed place), "rip"
    the RIP query too. Returns seconds per run."""
    times = []
    end_text = MENU_TEXT.encode() if kind == "ansi" else RIP_MENU_END
    for run in range(runs):
        home = fresh_home(tmp)
        caller = harness.Caller(kind, emulate=False)
        t = time.monotonic()
        door = harness.start_remote(home, caller)
        try:
            caller.wait_output(end_text, timeout=30)
            times.append(time.monotonic() - t)
        finally:
            door.close()
            caller.close()
    return times


def pty_round_trip(echo_bin, keys=50):
    """Median ms for a byte to go to a C echo loop on a pty and come back."""
    if not echo_bin:
        return None
    line = PtyLine()
    proc = subprocess.Popen([echo_bin], stdin=line.slave, stdout=line.slave)
    try:
        return statistics.median(echo_times(line.wire, keys, door=False))
    finally:
        stop(proc)
        line.close()


def bench_edit_to_menu(tmp, runs):
    """An ANSI caller changes their board's name: from the field's Enter to
    the main menu drawn again (the table saved and loaded), and what the
    caller received meanwhile. Returns (seconds per run, last run's bytes)."""
    home = fresh_home(tmp)
    caller = harness.Caller("ansi", emulate=False)
    door = harness.start_remote(home, caller, name=OWNER)
    times, received = [], b""
    try:
        caller.wait_output("ENTER YOUR CHOICE", timeout=30)
        for run in range(runs):
            caller.press("3", "Which field do you wish to change", timeout=10)
            caller.press("1", " EDIT ", timeout=10)
            time.sleep(0.1)
            caller.send("K" if run % 2 else "W")
            time.sleep(0.1)
            mark = caller.mark()
            t = time.monotonic()
            caller.send("\r")
            wait_bytes(caller, b"ENTER YOUR CHOICE", mark, 30)
            times.append(time.monotonic() - t)
            time.sleep(0.2)
            received = caller.output()[mark:]
    finally:
        door.close()
        caller.close()
    return times, received


def fmt(value, unit, digits=1):
    return "n/a" if value is None else f"{value:.{digits}f} {unit}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--keys", type=int, default=500, help="keys per echo figure")
    parser.add_argument("--doors", type=int, default=64, help="idle doors at once")
    parser.add_argument("--only", default="",
                        help="comma list: base,wake,screen,echo,save,start")
    opts = parser.parse_args()
    door_bin = Path(opts.build).resolve() / "marqueline"
    if not door_bin.exists():
        sys.exit(f"{door_bin} not built (scripts/test.sh or cmake --build build)")

    only = set(filter(None, opts.only.split(",")))
    if only and only != {"base"}:
        with tempfile.TemporaryDirectory(prefix="marqbench") as tmp:
            os.environ["MARQ_BUILD"] = str(door_bin.parent)
            harness.DOOR = door_bin
            print_ratios(compare(door_bin, tmp, opts, only))
        return
    with tempfile.TemporaryDirectory(prefix="marqbench") as tmp:
        starts, idle, rss, keys = bench_local(door_bin, tmp, opts.runs, opts.idle)
        os.environ["MARQ_BUILD"] = str(door_bin.parent)
        harness.DOOR = door_bin
        try:
            echoes, rate, per_write, caller_rss = bench_caller(tmp)
            rss.append(caller_rss)
        except (AssertionError, RuntimeError, OSError) as err:
            print(f"caller figures not taken: {err}", file=sys.stderr)
            echoes, rate, per_write = [], None, None
    repaint = bench_repaint(door_bin.parent)
    rss = [r for r in rss if r]

    def median(values):
        return statistics.median(values) if values else None

    rows = [
        ("start to main menu, local logon, name typed ahead (median of %d)" % len(starts),
         fmt(median(starts), "ms"), "< 50 ms"),
        ("  fastest / slowest", f"{min(starts):.1f} / {max(starts):.1f} ms" if starts else "n/a", ""),
        ("idle CPU at the main menu over %.0f s" % opts.idle, fmt(idle, "% of a core", 2), "< 1 %"),
        ("peak RSS, VmHWM (largest run, 1 MiB screen file included)",
         fmt(max(rss) / 1024.0 if rss else None, "MiB"), "< 10 MiB"),
        ("menu key to browse card drawn, local (median of %d)" % len(keys),
         fmt(median(keys), "ms"), ""),
        ("caller key to echo in the search field, pty (median of %d)" % len(echoes),
         fmt(median(echoes), "ms", 2), "< 2 ms"),
        ("  slowest echo", fmt(max(echoes) if echoes else None, "ms", 2), ""),
        ("1 MiB screen file (browse A) to a caller's pty",
         fmt(rate / 1e6 if rate else None, "MB/s"), ">= 5 MB/s"),
        ("  bytes per write call while it went out", fmt(per_write, "B", 0), ">= 512 B"),
        ("chat repaint: bytes sent / lower bound (+ fixed frame)",
         f"{repaint[0]} / {repaint[1]} B (+{repaint[0] - repaint[1]})" if repaint else "n/a",
         "bound + frame"),
    ]
    w1 = max(len(r[0]) for r in rows)
    w2 = max(len(r[1]) for r in rows)
    w3 = max(len(r[2]) for r in rows + [("", "", "target")])
    print(f"| {'measure':<{w1}} | {'result':<{w2}} | {'target':<{w3}} |")
    print(f"|{'-' * (w1 + 2)}|{'-' * (w2 + 2)}|{'-' * (w3 + 2)}|")
    for name, value, target in rows:
        print(f"| {name:<{w1}} | {value:<{w2}} | {target:<{w3}} |")
    if not only:
        print()
        with tempfile.TemporaryDirectory(prefix="marqbench") as tmp:
            print_ratios(compare(door_bin, tmp, opts, {"wake", "screen", "echo", "save", "start"}))


def compare(door_bin, tmp, opts, parts):
    """Rows of (figure, door, baseline, ratio, target) for the parts asked."""
    rows = []
    helpers = compile_helpers(door_bin.parent, tmp)

    def ratio(a, b, digits=2):
        return "-" if a is None or not b else f"{a / b:.{digits}f}"

    def add(name, door, base, r, target):
        rows.append((name, door, base, r, target))

    if "wake" in parts:
        w = bench_wakeups(door_bin, tmp, opts.idle, opts.doors)
        per = lambda v: f"{v:.2f}/s ({v * 60:.1f}/min)"
        for key, name in [("local", "wake-ups at the menu, local door"),
                          ("pty", "wake-ups at the menu, pty caller"),
                          ("telnet", "wake-ups at the menu, telnet caller"),
                          ("many", f"wake-ups at the menu, {opts.doors} idle pty doors")]:
            add(name, per(w[key]), f"cat waiting: {w['cat']:.2f}/s", "-",
                "< 1/min" if key != "many" else "")
    if "screen" in parts:
        for kind, sizes in (("pty", [1 << 20, 8 << 20, 64 << 20]), ("telnet", [8 << 20])):
            line = "pty" if kind == "pty" else "loopback socket"
            for size, cat, door, sent in bench_screen_vs_cat(door_bin, tmp, kind, sizes):
                mib = size >> 20
                n = len(screen_file(size))
                reps = screen_repeats(size)
                add(f"{mib} MiB screen (browse A), {line}: door vs cat" + (f", median of {reps}" if reps > 1 else ""),
                    f"{door * 1000:.0f} ms, {sent / door / 1e6:.1f} MB/s",
                    f"{cat * 1000:.0f} ms, {n / cat / 1e6:.1f} MB/s",
                    ratio(cat, door), (">= 0.7" if kind == "pty" else ">= 0.4") if mib == 8 else "linear")
        utf8, cp437 = bench_utf8_vs_cp437(door_bin, tmp, 8 << 20)
        add(f"8 MiB screen (browse A), pty: UTF-8 caller vs CP437 caller, median of {screen_repeats(8 << 20)}",
            f"{utf8 * 1000:.0f} ms", f"CP437 caller: {cp437 * 1000:.0f} ms", ratio(cp437, utf8), ">= 0.4")
    if "echo" in parts:
        for kind in ("pty", "telnet"):
            line = "pty" if kind == "pty" else "loopback socket"
            door, base = bench_echo(door_bin, tmp, kind, helpers.get("echo"), opts.keys)
            for label, pick in (("median", statistics.median), ("p99", p99)):
                d = pick(door)
                b = pick(base) if base else None
                add(f"key to echo, {line}, {label} of {len(door)}", f"{d:.3f} ms",
                    "n/a" if b is None else f"C echo loop: {b:.3f} ms", ratio(d, b),
                    "<= 1.3" if label == "median" else "")
    if "start" in parts:
        trip = pty_round_trip(helpers.get("echo"))
        for kind, what in (("ansi", "connection to main menu, terminal answering the cursor query only"),
                           ("rip", "connection to RIP main menu, RIP terminal")):
            med = statistics.median(bench_connect(tmp, max(1, opts.runs), kind))
            add(f"{what}, pty, median of {max(1, opts.runs)}", f"{med * 1000:.0f} ms",
                "n/a" if trip is None else f"bare round trip: {trip:.3f} ms",
                ratio(med * 1000, trip, 0), "< 300 ms" if kind == "ansi" else "")
        for what, bench in (("RIP caller, first query to RIP menu", bench_rip_start),
                            ("edit's Enter to main menu, ANSI caller", bench_edit_to_menu)):
            times, received = bench(tmp, max(1, opts.runs))
            base = cat_bytes(tmp, received)
            med = statistics.median(times)
            add(f"{what}, median of {len(times)}",
                f"{med * 1000:.0f} ms", f"cat of its {len(received)} B: {base * 1000:.1f} ms",
                ratio(med, base, 1), "< 500 ms")
    if "save" in parts:
        for n, door, base in bench_saves(door_bin, helpers, tmp, [1, 4, 16, 64], max(3, opts.runs)):
            add(f"{n} whole doors saving MARQLIN.DAT at once, median of {max(3, opts.runs)}", f"{door:.1f} ms",
                f"blocking lock: {base:.1f} ms", ratio(door, base), "<= 2" if n >= 16 else "")
    return rows


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def print_ratios(rows):
    head = ("figure", "door", "baseline (same run)", "ratio", "target")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(5)]
    print("| " + " | ".join(f"{h:<{w}}" for h, w in zip(head, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(f"{str(c):<{w}}" for c, w in zip(r, widths)) + " |")


if __name__ == "__main__":
    main()
