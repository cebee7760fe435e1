"""Helpers for the fault tests: a door on a pseudo-terminal of its own (faster
to drive than tmux when a test starts the door hundreds of times), listing
tables built and read byte for byte, and the prompts a caller can stand at.
"""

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


def board(n, sysop=None, description=None):
    return dict(
        bbsName=f"BOARD {n}", sysopName=sysop or f"Sysop {n}", city="RIVERTON",
        state="WY", areaCode="307", phoneNumber=f"555-{n:04d}",
        description=description if description is not None else f"Board number {n}.",
        ansiScreen="", ripScreen="",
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
                      "MARQLIN.DAT", "MARQLIN.SEC", "MARQLIN.LCK"))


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
