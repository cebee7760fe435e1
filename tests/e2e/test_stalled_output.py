"""Output a caller does not take, and the ends that must win over a long one.

A caller who holds XOFF, or a telnet caller who stops reading, leaves the
door waiting to send; the caller's time limit still ends the door. A
hang-up, SIGTERM or the sysop's F9 in the middle of a large screen file end
the door long before the file is through.
"""

import os
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

import harness
from harness import wait_until
from test_telnet import LoopbackBoard, door32_sys

MENU = " ENTER YOUR CHOICE! "
CARD = "Record 1 OF"
SCREEN_SIZE = 64 << 20
# The door's time limit is one minute: it ends about then, whatever it waits on.
TIME_LIMIT_DEADLINE = 60 + 45


def big_screen(home, size=SCREEN_SIZE):
    """The first listing's ANSI screen: coloured lines of shade blocks."""
    line = b"\x1b[0;1;36mMarqueline " + b"\xb0\xb1\xb2\xdb" * 16 + b"\r\n"
    data = line * (size // len(line) + 1)
    (Path(home) / "SCREENS" / "MARQLIN.ANS").write_bytes(data)
    return len(data)


def read_chars(pid):
    """Bytes the process has read so far (0 once it is gone)."""
    try:
        for line in Path(f"/proc/{pid}/io").read_text().splitlines():
            if line.startswith("rchar:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


class OneMinuteBoard(LoopbackBoard):
    """The loopback board, with one minute left for its caller."""

    def start_door(self, name="Tel Caller"):
        conn, _ = self.listener.accept()
        fd = conn.fileno()
        drop = door32_sys(fd, name=name).split("\r\n")
        drop[8] = "1"   # minutes left
        (self.home / "door32.sys").write_bytes("\r\n".join(drop).encode("cp437"))
        config = harness.write_config(self.home, "DOOR32", drop_dir=self.home)
        self.log = open(self.home / "door.out", "wb")
        self.proc = subprocess.Popen(
            [str(harness.DOOR), config], cwd=self.home, pass_fds=(fd,),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
        conn.close()


class ReadingStopper:
    """A TCP caller that answers the cursor query and reads until told not to."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.reading = threading.Event()
        self.reading.set()
        self.closed = False
        self.count = 0
        self.seen = b""
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.closed:
            if not self.reading.wait(0.1):
                continue
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.count += len(data)
            self.seen = (self.seen + data)[-4096:]
            if b"\x1b[6n" in data:
                self.send(b"\x1b[1;1R")

    def send(self, data):
        self.sock.sendall(data)

    def wait_for(self, text):
        wait_until(lambda: text in self.seen, timeout=15, what=repr(text))

    def close(self):
        self.closed = True
        self.reading.set()
        harness.shut_socket(self.sock)
        self.thread.join(timeout=1)


def test_a_caller_who_takes_no_output_is_ended_by_the_time_limit(tmp_path):
    """XOFF held on a pty, and a telnet caller who stops reading: both are in
    the middle of a large screen when the minute runs out. They run side by
    side, as each waits for the same minute."""

    results = {}

    def xoff_held():
        home = harness.make_home(tmp_path, "xoff")
        big_screen(home)
        caller = harness.Caller("ansi", emulate=False)
        door = harness.start_remote(home, caller, minutes=1)
        try:
            started = time.monotonic()
            caller.wait_output(MENU, timeout=15)
            caller.send("2")
            caller.wait_output(CARD, timeout=10)
            mark = caller.mark()
            caller.send("A")
            wait_until(lambda: caller.mark() - mark > 4096, what="the screen under way")
            caller.send(b"\x13")
            door.wait_exit(TIME_LIMIT_DEADLINE - (time.monotonic() - started))
            results["xoff"] = (door.exit_code(), b"Sorry, your time has expired!" in caller.output()[mark:])
        finally:
            door.close()
            caller.close()

    def stops_reading():
        home = harness.make_home(tmp_path, "tcp")
        big_screen(home)
        harness.write_security(home, 10)
        board = OneMinuteBoard(home)
        caller = ReadingStopper(board.port)
        board.start_door()
        try:
            started = time.monotonic()
            caller.wait_for(b"ENTER YOUR CHOICE")
            caller.send(b"2")
            caller.wait_for(b"Record 1 OF")
            caller.reading.clear()   # from now on nothing more is read
            got = caller.count
            caller.send(b"A")
            board.wait_exit(TIME_LIMIT_DEADLINE - (time.monotonic() - started))
            results["tcp"] = (board.proc.returncode, caller.count - got < SCREEN_SIZE // 2)
        finally:
            caller.close()
            board.close()

    jobs = [threading.Thread(target=job) for job in (xoff_held, stops_reading)]
    for job in jobs:
        job.start()
    for job in jobs:
        job.join()
    assert results.get("xoff") == (0, True), "XOFF held: ended with the time message"
    assert results.get("tcp") == (0, True), "a caller who stops reading: ended by the time limit"


@pytest.mark.parametrize("how", ["hang-up", "SIGTERM", "F9"])
def test_a_large_screen_file_ends_with_the_door(home, closers, how):
    size = big_screen(home)
    caller = harness.Caller("ansi", emulate=False)
    closers.append(caller)
    door = harness.start_remote(home, caller, sysop="tmux")
    closers.append(door)
    caller.wait_output(MENU, timeout=15)
    pid = door.pid
    caller.send("2")
    caller.wait_output(CARD, timeout=10)
    mark = caller.mark()
    caller.send("A")
    wait_until(lambda: caller.mark() - mark > (1 << 20), what="a MiB of the screen")
    if how == "hang-up":
        caller.hang_up()
    elif how == "SIGTERM":
        os.kill(pid, signal.SIGTERM)
    else:
        door.send_keys("F9")
    most_read = 0
    deadline = time.monotonic() + 20
    while alive(pid) and time.monotonic() < deadline:
        most_read = max(most_read, read_chars(pid))
        time.sleep(0.01)
    assert not alive(pid), f"the door still runs after {how}"
    assert door.wait_exit(10) == 0
    assert most_read < size // 2, "the door stopped reading the screen file"
    if how != "hang-up":
        assert caller.mark() - mark < size // 2, "far fewer bytes than the file went out"
