"""Real terminal emulators as the caller, not a model of one: Debian's
telnet in tmux (UTF-8, and Latin-1 through luit) against the door on a
loopback socket, and picocom in tmux on a pseudo-terminal line. The sysop's
screen is a tmux terminal too, and the caller's rows must equal its rows.
"""

import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

import harness
from harness import END_TIMEOUT, TmuxTerminal, wait_until

MENU = " ENTER YOUR CHOICE! "
TIMEOUT = 20
# The RIP query's wait at 38400 bps; a terminal that answers the cursor
# query and not the RIP one must reach the menu well before it runs out.
RIP_WAIT = 3.0

needs_telnet = pytest.mark.skipif(shutil.which("telnet") is None, reason="needs inetutils-telnet")


def rows(term, count=23):
    return [term.row(n).rstrip() for n in range(1, count + 1)]


def same_picture(caller, sysop, what):
    def differences():
        c, s = rows(caller), rows(sysop)
        diff = [f"{n + 1:2}| caller {c[n]!r}\n  | sysop  {s[n]!r}" for n in range(23) if c[n] != s[n]]
        return f"{what}: rows differ\n" + "\n".join(diff[:8])

    wait_until(lambda: rows(caller) == rows(sysop), timeout=TIMEOUT, what=differences)


class TelnetCall:
    """The sysop's tmux running a board that hands the door a telnet socket,
    and a caller's tmux running telnet (under luit with encoding) against it."""

    def __init__(self, home, tmp, closers, cols=80, caller_rows=24, encoding=None, name="Tel Caller"):
        harness.write_security(home, 10)
        config = harness.write_config(home, "DOOR32", drop_dir=home)
        port_file = Path(tmp) / "port"
        board = harness.SOURCE / "tests" / "e2e" / "socket_board.py"
        self.sysop = TmuxTerminal(f"/usr/bin/python3 {board} {port_file} {harness.DOOR} {config}", cwd=home)
        closers.append(self.sysop)
        wait_until(lambda: port_file.exists(), what="the board's port")
        command = f"telnet 127.0.0.1 {port_file.read_text()}"
        if encoding:
            command = f"luit -encoding {encoding} -- {command}"
        self.caller = TmuxTerminal(command, cwd=tmp, cols=cols, rows=caller_rows)
        closers.append(self.caller)
        self.accepted_file = Path(str(port_file) + ".accepted")

    def accepted(self):
        wait_until(self.accepted_file.exists, what="the connection")
        return float(self.accepted_file.read_text())

    def key(self, text):
        self.caller.type_text(text)

    def enter(self):
        self.caller.send_keys("Enter")


@needs_telnet
def test_telnet_in_tmux_shows_the_sysops_picture(home, tmp_path, closers):
    call = TelnetCall(home, tmp_path, closers)
    caller, sysop = call.caller, call.sysop
    caller.wait_text(MENU, col=31, row=17, timeout=TIMEOUT)
    # No RIP wait: the cursor report after the RIP query settled it.
    assert time.monotonic() - call.accepted() < RIP_WAIT
    # UTF-8 found: the boxes are the sysop's glyphs.
    same_picture(caller, sysop, "main menu")
    assert "\u2550" in caller.screen_text()

    call.key("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    same_picture(caller, sysop, "card")
    call.enter()
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)
    call.key("A")  # KWT.ANS: a full-screen picture after a clear
    caller.wait_text("PRESS <ENTER> TO CONTINUE!", col=27, row=23, timeout=TIMEOUT)
    same_picture(caller, sysop, "ANSI screen")
    # Its resets are light grey on black, not the terminal's own colours.
    coloured = caller.lines(colours=True)[:22]
    assert not any("\x1b[49m" in row or "\x1b[39m" in row for row in coloured), "\n".join(coloured)
    call.enter()
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)
    call.key("Q")
    caller.wait_text(MENU, col=31, row=17, timeout=TIMEOUT)

    call.key("1")
    caller.wait_text("Your BBS Name :")
    same_picture(caller, sysop, "add form")
    for text in ("Cool board\r", "Dayton\r", "oh", "937", "555", "1234"):
        call.key(text.rstrip("\r"))
        if text.endswith("\r"):
            call.enter()
    caller.wait_text("PRESS ENTER TO CONTINUE!", col=28, row=23)
    same_picture(caller, sysop, "add form filled")
    call.enter()
    caller.wait_text("to exit and save your Decription", row=1)
    same_picture(caller, sysop, "description editor")
    call.key("Files and doors")
    caller.wait_text("Files and doors", col=1, row=3)
    same_picture(caller, sysop, "description typed")


@needs_telnet
@pytest.mark.skipif(shutil.which("luit") is None, reason="needs luit")
def test_latin1_terminal_is_sent_code_page_437(home, tmp_path, closers):
    call = TelnetCall(home, tmp_path, closers, encoding="ISO8859-1")
    caller = call.caller
    caller.wait_text(MENU, col=31, row=17, timeout=TIMEOUT)
    # Each code page 437 byte is one Latin-1 character in its place: the
    # sysop's picture read back as Latin-1 (the box's double line 0xCD shows
    # as "\u00cd", never as UTF-8's "\u00e2").
    def as_latin1(row):
        return row.encode("cp437", "replace").decode("latin-1")

    sysop = call.sysop
    sysop.wait_text(" Main Menu ", col=36, row=9)
    wait_until(lambda: rows(caller) == [as_latin1(r) for r in rows(sysop)], timeout=TIMEOUT,
               what=lambda: "caller:\n" + "\n".join(rows(caller)))
    assert caller.text_at(10, 9, 4) == "\u00d5\u00cd\u00cd\u00cd"


@needs_telnet
def test_narrow_telnet_caller_gets_the_size_line(home, tmp_path, closers):
    call = TelnetCall(home, tmp_path, closers, cols=40)
    caller = call.caller
    caller.wait_text("Marqueline needs 80x24; yours is 40x24.", timeout=TIMEOUT)
    call.key("x")
    # The door goes on; the caller may widen the window.
    call.sysop.wait_text(" Main Menu ", col=36, row=9, timeout=TIMEOUT)


class PicocomCall:
    """The door on a pseudo-terminal line (socat joins two), picocom on the
    other end in the caller's tmux, the sysop's tmux running the door."""

    def __init__(self, home, tmp, closers, cols=80):
        tmp = Path(tmp)
        door_end, caller_end = tmp / "door-tty", tmp / "caller-tty"
        self.socat = subprocess.Popen(
            ["socat", f"PTY,link={door_end},rawer", f"PTY,link={caller_end},rawer"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        closers.append(self)
        wait_until(lambda: door_end.exists() and caller_end.exists(), what="the pty pair")
        harness.write_security(home, 10)
        harness.write_ports(home, COM1=str(door_end))
        harness.write_door_sys(home, name="Pico Caller", baud=38400)
        config = harness.write_config(home, "GAP")
        self.caller = TmuxTerminal(f"picocom -q -b 38400 {caller_end}", cwd=tmp, cols=cols, rows=24)
        closers.append(self.caller)
        time.sleep(0.5)  # picocom holds its end before the door asks anything
        self.sysop = TmuxTerminal(harness.door_command(config), cwd=home)
        closers.append(self.sysop)

    def close(self):
        if self.socat.poll() is None:
            self.socat.terminate()
            self.socat.wait()


picocom_needed = pytest.mark.skipif(shutil.which("picocom") is None or shutil.which("socat") is None,
                                    reason="needs picocom and socat")


@picocom_needed
def test_picocom_in_tmux_shows_the_sysops_picture(home, tmp_path, closers):
    call = PicocomCall(home, tmp_path, closers)
    caller, sysop = call.caller, call.sysop
    caller.wait_text(MENU, col=31, row=17, timeout=TIMEOUT)
    same_picture(caller, sysop, "main menu")
    assert "\u2550" in caller.screen_text()
    caller.type_text("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    same_picture(caller, sysop, "card")
    caller.send_keys("Enter")
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)
    caller.type_text("A")
    caller.wait_text("PRESS <ENTER> TO CONTINUE!", col=27, row=23, timeout=TIMEOUT)
    same_picture(caller, sysop, "ANSI screen")
    caller.send_keys("Enter")
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)
    caller.type_text("Q")
    caller.wait_text(MENU, col=31, row=17, timeout=TIMEOUT)

    caller.type_text("1")
    caller.wait_text("Your BBS Name :")
    same_picture(caller, sysop, "add form")
    for text, enter in (("Pico board", True), ("Dayton", True), ("oh", False), ("937", False),
                        ("555", False), ("1234", False)):
        caller.type_text(text)
        if enter:
            caller.send_keys("Enter")
    caller.wait_text("PRESS ENTER TO CONTINUE!", col=28, row=23)
    same_picture(caller, sysop, "add form filled")
    caller.send_keys("Enter")
    caller.wait_text("to exit and save your Decription", row=1)
    same_picture(caller, sysop, "description editor")


@picocom_needed
def test_narrow_picocom_caller_gets_the_size_line(home, tmp_path, closers):
    # No telnet here: the size comes from the terminal's own cursor report.
    call = PicocomCall(home, tmp_path, closers, cols=40)
    call.caller.wait_text("Marqueline needs 80x24; yours is 40x24.", timeout=TIMEOUT)
    call.caller.type_text("x")
    call.sysop.wait_text(" Main Menu ", col=36, row=9, timeout=TIMEOUT)
