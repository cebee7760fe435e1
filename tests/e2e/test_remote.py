"""A caller on COM1 uses the door from their own terminal."""

import termios
import time

import harness
from harness import END_TIMEOUT, wait_until

RIP_MENU = [
    b"$COFF$",
    b"\x0c",
    b"!|1K|*|w0010271610|S010B|F4T450F|S0103|B2X0WFK2O|B5A3KD28G",
    b"!|1B00000200MW030B030F080700000F07000000|Y00000200",
    b"!|1U2R0TF52A0000<>Marqueline V1.3 RIP<>|1U503CCI810000<><>",
    b"!|1B0000020PIO030E000F080100000F07000000|Y00000100|1U6V3LB0400000<>Main Menu<>",
    b"!|1B0A05030QPO030B000F080600060F0700000A|1U6O4O00001X00<> Enter Your BBS<>1",
    b"!|1U6O5C00002E00<> View Listings<>2|1U6O6000001W00<> Edit Listing<>3",
    b"!|1U6O6O00002A00<> Remove Listing<>4|1U6O7C00002920<> Quit to BBS<>Q|#|#|#",
]

MENU_TIMEOUT = 15  # detection waits up to 3 s per query at 19200 bps


def assert_ansi_menu(screen):
    assert screen.text_at(36, 9, 11) == " Main Menu "
    assert screen.text_at(29, 11, 24) == "1. Enter Your BBS       "
    assert screen.text_at(29, 14, 24) == "4. Delete your Listing  "
    assert screen.text_at(29, 16, 24) == "[ESC] or [Q]uit to Exit!"


def test_ansi_caller_browses_and_leaves(remote_door):
    caller, door = remote_door("ansi")
    caller.wait_text(" ENTER YOUR CHOICE! ", col=31, row=17, timeout=MENU_TIMEOUT)
    assert_ansi_menu(caller)
    kinds = [k for k, _ in caller.queries]
    assert kinds[:2] == ["ansi", "rip"]
    # The status line is the sysop's alone.
    assert b"[HOME] For Help" not in caller.output()

    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    assert caller.text_at(13, 6, 29) == "BBS Name :Marqueline V1.3 RIP"
    assert caller.text_at(13, 8, 7) == "Sysop :"
    caller.send("\r")
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text("ENTER YOUR CHOICE", timeout=MENU_TIMEOUT)

    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=END_TIMEOUT) == 0


def test_rip_caller_gets_the_rip_menu_and_sysop_sees_text(remote_door):
    caller, door = remote_door("rip", sysop="tmux", name="Ann Lee")
    caller.wait_output(RIP_MENU[-1], timeout=MENU_TIMEOUT)
    # Each line whole and in order; colour resets may stand between them.
    out = caller.output()
    at = 0
    for line in RIP_MENU:
        found = out.find(line + b"\r\n", at)
        assert found >= 0, f"RIP line {line!r} after offset {at}"
        between = out[at:found]
        assert at == 0 or between.replace(b"\x1b[0;37;40m", b"") == b"", between
        at = found + len(line) + 2

    # The sysop sees the text menu of the local box layout: digits one column right.
    door.wait_text(" Main Menu ", col=36, row=9)
    door.wait_text("1. Enter Your BBS", col=30, row=11)
    assert door.text_at(33, 25, 15) == "[HOME] For Help"
    assert door.text_at(52, 25, 7) == "(19200)"
    assert door.text_at(2, 24, 8) == "Ann Lee "
    assert door.text_at(2, 25, 19) == "Security Level: 100"

    caller.send("Q")
    caller.wait_output(b"RETURNING TO BBS!")
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
    assert door.modes_restored()


def test_silent_caller_is_taken_as_ansi_after_the_waits(remote_door):
    caller, door = remote_door("dumb")
    caller.wait_text("ENTER YOUR CHOICE", timeout=MENU_TIMEOUT)
    assert_ansi_menu(caller)
    (k1, t1), (k2, t2) = caller.queries[:2]
    assert (k1, k2) == ("ansi", "rip")
    assert 2.5 <= t2 - t1 <= 4.5, f"ANSI query waited {t2 - t1:.2f}s"
    assert b"$COFF$" not in caller.output()


def test_caller_without_access_goes_straight_to_browsing(remote_door):
    caller, door = remote_door("ansi", security=5)
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4, timeout=MENU_TIMEOUT)
    assert b"Main Menu" not in caller.output()
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=END_TIMEOUT) == 0


def test_hang_up_at_the_menu_ends_the_door(remote_door):
    caller, door = remote_door("ansi")
    caller.wait_text("ENTER YOUR CHOICE", timeout=MENU_TIMEOUT)
    time.sleep(0.2)
    caller.hang_up()
    assert door.wait_exit(timeout=END_TIMEOUT) == 0


def test_hang_up_with_sysop_terminal_restores_it(remote_door):
    caller, door = remote_door("ansi", sysop="tmux")
    caller.wait_text("ENTER YOUR CHOICE", timeout=MENU_TIMEOUT)
    caller.hang_up()
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
    assert door.modes_restored()
    wait_until(lambda: door.row(24).strip() == "", what="status rows cleared")


def door_on_stdio(home, caller, closers):
    """The door started on the caller's line as its standard I/O, COM1
    bound to it in PORTS.CFG."""
    config = harness.write_config(home, "GAP", drop_dir=home)
    harness.write_security(home, 10)
    harness.write_door_sys(home)
    harness.write_ports(home, COM1="stdio")
    door = harness.HeadlessDoor(home, config, stdio=caller.slave)
    closers.append(door)
    return door


def test_caller_on_the_doors_standard_io(home, closers):
    """A board that runs the door on the caller's line as its standard I/O."""
    caller = harness.Caller("ansi", raw=False)
    closers.append(caller)
    modes = termios.tcgetattr(caller.slave)
    door = door_on_stdio(home, caller, closers)

    caller.wait_text(" ENTER YOUR CHOICE! ", col=31, row=17, timeout=MENU_TIMEOUT)
    assert_ansi_menu(caller)
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text(" ENTER YOUR CHOICE! ", col=31, row=17)
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
    assert termios.tcgetattr(caller.slave) == modes, "line modes put back"
    assert b"[HOME] For Help" not in caller.output()


def test_hang_up_on_standard_io_ends_the_door(home, closers):
    caller = harness.Caller("ansi", raw=False)
    closers.append(caller)
    door = door_on_stdio(home, caller, closers)
    caller.wait_text(" ENTER YOUR CHOICE! ", timeout=MENU_TIMEOUT)
    caller.hang_up()
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
