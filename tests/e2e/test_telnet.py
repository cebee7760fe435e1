"""A telnet caller on a board that hands the door its socket through DOOR32.SYS.

The test board listens on a loopback port, accepts the caller's connection,
writes door32.sys with the accepted socket's descriptor number and starts the
door with that descriptor inherited. The caller speaks telnet: it negotiates,
sends Enter as CR NUL or CR LF, escapes 0xFF and decodes what the door sends.
"""

import fcntl
import os
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import termios
import time
from pathlib import Path

import pytest

import harness
import faultkit as fk
from harness import END_TIMEOUT

MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15

IAC, DONT, DO, WONT, WILL, SB, SE = harness.IAC, harness.DONT, harness.DO, harness.WONT, harness.WILL, harness.SB, harness.SE
BINARY, ECHO, SGA, TTYPE, NAWS = harness.BINARY, harness.ECHO, harness.SGA, harness.TTYPE, harness.NAWS
TelnetCaller = harness.TelnetCaller


def door32_sys(handle, comm_type=2, emulation=1, name="Tel Caller"):
    return "\r\n".join([
        str(comm_type), str(handle), "38400", "Test Board", "17", name, "tel",
        "100", "60", str(emulation), "1",
    ]) + "\r\n"


class LoopbackBoard:
    """Listens on 127.0.0.1; start_door() accepts one caller and runs the door
    on the accepted socket, which the door inherits under its own number."""

    def __init__(self, home):
        self.home = Path(home)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.proc = None

    def start_door(self, name="Tel Caller"):
        conn, _ = self.listener.accept()
        fd = conn.fileno()
        # A board on a case-sensitive system writes the name in small letters.
        (self.home / "door32.sys").write_bytes(door32_sys(fd, name=name).encode("cp437"))
        config = harness.write_config(self.home, "DOOR32", drop_dir=self.home)
        self.log = open(self.home / "door.out", "wb")
        self.proc = subprocess.Popen(
            [str(harness.DOOR), config], cwd=self.home, pass_fds=(fd,),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
        conn.close()   # the door has the caller now

    def wait_exit(self, timeout):
        return self.proc.wait(timeout)

    def close(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()
        self.listener.close()


# A board that runs doors on the caller's pseudo-terminal writes handle 0.
# The terminal is the caller's, not the sysop's, even though the door could
# only learn that from the drop file.
# Its size is no matter: a caller's 80x24 window still gets the door.
@pytest.mark.parametrize("rows", [25, 24])
def test_door32_on_standard_io_is_the_callers_line(home, closers, rows):
    caller = harness.Caller("ansi", raw=False)
    closers.append(caller)
    fcntl.ioctl(caller.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
    modes = termios.tcgetattr(caller.slave)
    harness.write_security(home, 10)
    (home / "door32.sys").write_bytes(door32_sys(0).encode("cp437"))
    config = harness.write_config(home, "DOOR32", drop_dir=home)
    door = harness.HeadlessDoor(home, config, stdio=caller.slave)
    closers.append(door)

    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert b"[HOME] For Help" not in caller.output(), "the status line went to the caller"
    assert caller.text_at(36, 9, 11) == " Main Menu "
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
    assert termios.tcgetattr(caller.slave) == modes, "line modes put back"


GLYPH_BOARD = dict(fk.board(1), description=b"Files \xff doors")


def test_telnet_caller_browses_and_searches(home, closers):
    (home / "MARQLIN.DAT").write_bytes(fk.make_table([GLYPH_BOARD, fk.board(2)]))
    harness.write_security(home, 10)
    board = LoopbackBoard(home)
    closers.append(board)
    caller = TelnetCaller(board.port)
    closers.append(caller)
    board.start_door()

    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert caller.commands[:4] == [("WILL", ECHO), ("WILL", SGA), ("WILL", BINARY), ("DO", BINARY)]

    # The listing's 0xFF glyph arrives as IAC IAC and shows as itself.
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    caller.wait_text("Files \u00a0 doors", col=7, row=16)
    assert b"\x1b[16;13H\xff\xff\x1b[16;14H " in caller.wire_bytes()

    # A subnegotiation holding a Q, an escaped 0xFF key and Enter as CR LF:
    # only the Enter reaches the browse loop, which shows the next listing.
    caller.send_raw(bytes([IAC, SB, TTYPE, 0]) + b"Q" + bytes([IAC, SE]))
    caller.send(b"\xff\r\n")
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)

    # Search with Enter as CR NUL: the NUL is no key for the one match's card.
    caller.send("S")
    caller.wait_text("ENTER YOUR CHOICE!", col=31, row=11)
    caller.send("B")
    caller.wait_text("BBS to search for :", col=5, row=11)
    caller.type("board 1")
    caller.wait_text("board 1", col=25, row=11)
    caller.send(b"\r\0")
    caller.wait_text("Record 1 of 1 Total", row=4)
    time.sleep(0.5)
    assert caller.text_at(13, 6, 17) == "BBS Name :BOARD 1"
    assert "Record 1 of 1 Total" in caller.screen_text(), "a stray key went on past the match"
    caller.send("Q")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)

    # Negotiation settled at once: the door's offers (the window size taken)
    # and its one refusal.
    assert sorted(caller.commands) == sorted([
        ("WILL", ECHO), ("WILL", SGA), ("WILL", BINARY), ("DO", BINARY),
        ("DO", NAWS), ("DONT", TTYPE)])

    # The caller drops the connection: the door ends.
    caller.close()
    assert board.wait_exit(timeout=END_TIMEOUT) == 0
    assert (home / "MARQLIN.DAT").stat().st_size == fk.TABLE_SIZE


def vm_kib(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


# The door's memory bound for a caller who never reads: 4 KiB of answers
# waiting, then the door stops reading the line. Its peak may rise once as
# the flood starts (a sanitizer build's allocator takes some 15 MiB), then
# stays: the second half of the flood adds less than the second limit.
FLOOD_GROWTH_LIMIT_KIB = 32 * 1024
FLOOD_LATE_GROWTH_LIMIT_KIB = 4 * 1024


def test_caller_who_floods_refused_requests_and_reads_nothing(home, closers):
    harness.write_security(home, 10)
    board = LoopbackBoard(home)
    closers.append(board)
    sock = socket.socket()
    closers.append(sock)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.connect(("127.0.0.1", board.port))
    board.start_door()
    pid = board.proc.pid
    time.sleep(1)   # started and waiting
    before = vm_kib(pid, "VmHWM")
    sock.setblocking(False)
    flood = bytes([IAC, WILL, 5]) * 20000   # each one refused with DONT 5
    sent, middle = 0, None
    start = time.monotonic()
    while time.monotonic() < start + 8:
        if middle is None and time.monotonic() >= start + 4:
            middle = vm_kib(pid, "VmHWM")
        try:
            sent += sock.send(flood)
        except BlockingIOError:
            time.sleep(0.01)
    assert board.proc.poll() is None
    after = vm_kib(pid, "VmHWM")
    assert after - before < FLOOD_GROWTH_LIMIT_KIB, (before, middle, after, sent)
    assert after - middle < FLOOD_LATE_GROWTH_LIMIT_KIB, (before, middle, after, sent)
    # Hanging up still ends it at once.
    sock.close()
    assert board.wait_exit(END_TIMEOUT) == 0


# The protocol driver through the door's relay: the caller's sz talks ZMODEM
# over telnet, every 0xFF of the file doubled on the wire, CR LF and CR NUL
# in it kept as they are (binary mode).
@pytest.mark.skipif(shutil.which("sz") is None or not (harness.BUILD / "gsz").exists(),
                    reason="needs the gsz adapter built and lrzsz's sz")
def test_zmodem_upload_over_telnet(tmp_path, closers):
    home = fk.prompt_home(tmp_path, "home", gsz=True)
    harness.write_security(home, 10)
    outbox = Path(tmp_path) / "caller"
    outbox.mkdir()
    art = (bytes(b for b in range(256) if b != 0x1A) + b"\r\n\r\0\xff\xff\r") * 64
    (outbox / "ADVERT.ANS").write_bytes(art)

    board = LoopbackBoard(home)
    closers.append(board)
    caller = TelnetCaller(board.port)
    closers.append(caller)
    board.start_door(name=fk.OWNER)
    fk.go_to_prompt(caller, fk.PROMPTS["edit: upload protocol menu"][1])

    ours, theirs = socket.socketpair()
    sender = subprocess.Popen(["sz", "ADVERT.ANS"], cwd=outbox, stdin=theirs, stdout=theirs,
                              stderr=subprocess.DEVNULL)
    theirs.close()
    caller.tap = ours.sendall   # from here the door's bytes are the sender's
    try:
        caller.send("z")
        while True:
            data = ours.recv(65536)
            if not data:
                break
            caller.send(data)
        assert sender.wait(timeout=60) == 0
    finally:
        caller.tap = None
        if sender.poll() is None:
            sender.kill()
            sender.wait()
        ours.close()

    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert (home / "SCREENS" / "NEW.ANS").read_bytes() == art
    assert fk.field((home / "MARQLIN.DAT").read_bytes(), 3, "ansiScreen") == b"NEW.ANS"
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert board.wait_exit(timeout=END_TIMEOUT) == 0


def flood_until_full(sock, seconds=15):
    """Refused requests as fast as the door takes them, until the socket has
    taken nothing for a second and a half (or seconds have passed)."""
    flood = bytes([IAC, WILL, 5]) * 20000
    sent, stuck_since = 0, None
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            sent += sock.send(flood, socket.MSG_DONTWAIT)
            stuck_since = None
        except BlockingIOError:
            stuck_since = stuck_since or time.monotonic()
            if time.monotonic() - stuck_since > 1.5:
                break
            time.sleep(0.01)
    return sent


def alive(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(")")[-1].split()[0] != "Z"
    except FileNotFoundError:
        return False


# Every end during a ZMODEM upload over telnet whose caller stops reading and
# floods refused requests: the door ends in a few seconds (the relay never
# waits on the caller). The door runs on a sysop terminal for F9; the time
# case starts with one minute left.
@pytest.mark.skipif(shutil.which("rz") is None or not (harness.BUILD / "gsz").exists(),
                    reason="needs the gsz adapter built and lrzsz's rz")
@pytest.mark.parametrize("end", ["SIGTERM", "SIGHUP", "F9", "hang-up", "time"])
def test_every_end_wins_over_a_relay_the_caller_does_not_read(tmp_path, closers, end):
    home = fk.prompt_home(tmp_path, "home", gsz=True)
    harness.write_security(home, 10)
    listener = socket.socket()
    closers.append(listener)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    minutes = 2 if end == "time" else 60   # two minutes: out 60 to 120 s after the start
    (home / "door32.sys").write_bytes("\r\n".join([
        "2", "3", "38400", "Test Board", "17", fk.OWNER, "tel", "100", str(minutes), "1", "1"]).encode() + b"\r\n")
    config = harness.write_config(home, "DOOR32", drop_dir=home)
    # The door on a sysop terminal, the caller's connection as descriptor 3.
    wrapper = ("import os, socket, sys; s = socket.create_connection(('127.0.0.1', int(sys.argv[1]))); "
               "os.dup2(s.fileno(), 3); os.set_inheritable(3, True); os.execv(sys.argv[2], sys.argv[2:])")
    term = harness.TmuxTerminal(shlex.join(["/usr/bin/python3", "-c", wrapper, str(listener.getsockname()[1]),
                                            str(harness.DOOR), config]), cwd=home)
    closers.append(term)
    listener.settimeout(MENU_TIMEOUT)
    conn, _ = listener.accept()
    conn.settimeout(None)
    caller = TelnetCaller(None, sock=conn)
    closers.append(caller)
    started = time.monotonic()
    fk.go_to_prompt(caller, fk.PROMPTS["edit: upload protocol menu"][1])
    mark = caller.mark()
    caller.send("z")
    caller.wait_output(b"**\x18B0", since=mark, timeout=MENU_TIMEOUT)   # rz's ZRINIT: the relay runs
    pid = int(term.pid_file.read_text())
    caller.reading.clear()
    sent = flood_until_full(caller.sock)
    assert alive(pid), "the door ended before its end came"

    ended_at = time.monotonic()
    if end in ("SIGTERM", "SIGHUP"):
        os.kill(pid, getattr(signal, end))
    elif end == "F9":
        term.send_keys("F9")
    elif end == "hang-up":
        caller.sock.close()
    else:
        ended_at = max(ended_at, started + 120)   # the latest the time can run out
    while alive(pid) and time.monotonic() < ended_at + 60:
        time.sleep(0.05)
    took = time.monotonic() - ended_at
    assert not alive(pid), f"the door is still there {took:.1f} s after {end} ({sent} bytes flooded)"
    print(f"{end}: the door ended {took:.2f} s after it")
    assert took < 10, f"{end} took {took:.1f} s"
    assert term.wait_exit() == 0
