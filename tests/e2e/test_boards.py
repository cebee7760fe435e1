"""The door as today's Linux boards start it: no sysop terminal, the caller on
the door's standard I/O or on a socket."""

import shlex
import socket
import time

import pytest

import faultkit as fk
import harness

SQUARE = "\u25a0"  # code page 437 byte 0xFE as the terminal shows it
MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15


def door32(handle, comm_type=2):
    return (f"{comm_type}\r\n{handle}\r\n38400\r\nTest Board\r\n1\r\nSam Caller\r\nsam\r\n"
            "100\r\n60\r\n1\r\n1\r\n")


D32_HANDLE_0 = door32(0)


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


def test_fd_door_started_from_a_small_terminal_serves_its_caller(home, closers):
    """The caller is on the socket: a 70x20 terminal where the board started
    the door is no reason to stop, the door runs without a local screen."""
    harness.write_security(home, 10)
    (home / "door32.sys").write_bytes(door32(3).encode())
    config = harness.write_config(home, "DOOR32", drop_dir=home)
    listener = socket.create_server(("127.0.0.1", 0))
    closers.append(listener)
    port = listener.getsockname()[1]
    command = f"exec 3<>/dev/tcp/127.0.0.1/{port}; exec {harness.door_command(config)}"
    term = harness.TmuxTerminal("bash -c " + shlex.quote(command), cwd=home, cols=70, rows=20)
    closers.append(term)
    listener.settimeout(harness.DEFAULT_TIMEOUT)
    conn, _ = listener.accept()
    caller = harness.TelnetCaller(None, sock=conn)
    closers.append(caller)

    harness.telnet_menu_and_back(caller, MENU_TIMEOUT)
    assert term.wait_exit() == 0
    assert "needs a terminal" not in term.screen_text()
    assert term.modes_restored()


def test_raw_fd_passes_0xff_both_ways_untouched(home, closers):
    """A TCP socket of plain bytes (the board did the telnet work)."""
    (home / "MARQLIN.DAT").write_bytes(
        fk.make_table([dict(fk.board(1), description=b"Files \xff doors"), fk.board(2)]))
    harness.write_security(home, 10)
    listener = socket.create_server(("127.0.0.1", 0))
    closers.append(listener)
    board_end = socket.create_connection(listener.getsockname())
    caller_end, _ = listener.accept()
    listener.close()
    fd = board_end.fileno()
    (home / "door32.sys").write_bytes(door32(fd).encode())
    harness.write_ports(home, COM1=f"raw:fd:{fd}")
    config = harness.write_config(home, "DOOR32", drop_dir=home)
    door = harness.HeadlessDoor(home, config, pass_fds=(fd,))
    closers.append(door)
    board_end.close()
    caller = harness.TelnetCaller(None, telnet=False, sock=caller_end)
    closers.append(caller)

    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert b"\xff" not in caller.wire_bytes(), "telnet options went to the caller"
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    # Out: the listing's 0xFF byte goes out once.
    caller.wait_text("Files \u00a0 doors", col=7, row=16)
    assert b"\x1b[16;13H\xff\x1b[16;14H " in caller.wire_bytes()
    # In: 0xFF is a key (browse ignores it), not a command that swallows the
    # Enter after it.
    caller.send(b"\xff\r")
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)
    caller.close()
    assert door.wait_exit(timeout=5) == 0
