"""The door as today's Linux boards start it: no sysop terminal, the caller on
the door's standard I/O or on a socket."""

import time

import pytest

import harness

SQUARE = "\u25a0"  # code page 437 byte 0xFE as the terminal shows it
D32_HANDLE_0 = "2\r\n0\r\n38400\r\nTest Board\r\n1\r\nSam Caller\r\nsam\r\n100\r\n60\r\n1\r\n1\r\n"


def error_log_lines(home):
    path = home / "ERROR.LOG"
    return path.read_bytes().decode("cp437").splitlines() if path.exists() else []


# A start-up error nobody sees on a local screen: the board's log (standard
# error) and ERROR.LOG get it; a caller on standard I/O sees it for a while.
# (arguments, files written first, the message, the caller's name known by
# then, whether the caller is on standard I/O)
HEADLESS_ERRORS = [
    (("NODE2.CFG",), {}, "ERROR: Unable to open file 'NODE2.CFG'!", "", False),
    (("NODE2.CFG",), {"PORTS.CFG": "COM1=stdio\n"}, "ERROR: Unable to open file 'NODE2.CFG'!", "",
     True),
    # Only the drop file says that standard I/O is the caller's line.
    (("D32.CFG", "16"), {"D32.CFG": "DOOR32\r\n.\r\n\r\n\r\n0\r\n", "door32.sys": D32_HANDLE_0},
     "ERROR: Invalid Nonstandard IRQ!", "Sam Caller", True),
]


@pytest.mark.parametrize("args, files, message, name, on_stdio", HEADLESS_ERRORS)
def test_start_up_error_without_sysop_terminal(home, closers, args, files, message, name,
                                               on_stdio):
    for file_name, text in files.items():
        (home / file_name).write_bytes(text.encode("cp437"))
    caller = None
    if on_stdio:
        caller = harness.Caller("dumb", raw=False)
        closers.append(caller)
    door = harness.HeadlessDoor(home, *args, stdio=caller.slave if caller else None)
    closers.append(door)

    if caller:
        caller.wait_text(SQUARE + " " + message)
        shown = time.monotonic()
        # It stays there for a while before the board gets the line back.
        time.sleep(1.5)
        assert door.exit_code() is None, "the door ended with its message just shown"
    assert door.wait_exit() == 0
    if caller:
        assert time.monotonic() - shown >= 2.0

    assert (SQUARE + " " + message).encode() in door.output(), "standard error"
    lines = error_log_lines(home)
    assert len(lines) == 1 and lines[0].endswith(" " + message + " " + name), lines
