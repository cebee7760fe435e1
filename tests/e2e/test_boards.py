"""The door as today's Linux boards start it: no sysop terminal, the caller on
the door's standard I/O or on a socket."""

import shlex
import shutil
import socket
import subprocess
import time

import pytest

import faultkit as fk
import harness

SQUARE = "\u25a0"  # code page 437 byte 0xFE as the terminal shows it
MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15


def door32(handle, comm_type=2, board="Test Board", time_left=60):
    return (f"{comm_type}\r\n{handle}\r\n38400\r\n{board}\r\n1\r\nSam Caller\r\nsam\r\n"
            f"100\r\n{time_left}\r\n1\r\n1\r\n")


def socket_pair():
    """A TCP connection on loopback: (the board's end, the caller's end)."""
    listener = socket.create_server(("127.0.0.1", 0))
    board_end = socket.create_connection(listener.getsockname())
    caller_end, _ = listener.accept()
    listener.close()
    return board_end, caller_end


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
    # A local logon with no terminal and no PORTS.CFG line: nobody could use it.
    (("D32.CFG",), {"D32.CFG": "DOOR32\r\n.\r\n\r\n\r\n0\r\n", "door32.sys": door32(0, comm_type=0)},
     "ERROR: The drop file says local logon, but there is no terminal and PORTS.CFG binds no COM1!",
     "Sam Caller", False),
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


def test_ports_cfg_descriptor_the_board_did_not_hand_over(home, closers):
    """The board hands over its socket as descriptor 3 but PORTS.CFG names 4
    (a board whose descriptor numbers differ from the recipe's): 4 is then
    the first one the door opens itself, before main, and must never be taken
    for the caller's line. The door stops at once and says why."""
    harness.write_security(home, 10)
    harness.write_door_sys(home)
    config = harness.write_config(home, "GAP")
    harness.write_ports(home, COM1="fd:4")
    listener = socket.create_server(("127.0.0.1", 0))
    closers.append(listener)
    port = listener.getsockname()[1]
    command = f"exec 3<>/dev/tcp/127.0.0.1/{port}; exec {harness.door_command(config)}"
    log = open(home / "door.out", "wb")
    closers.append(log)
    door = subprocess.Popen(["bash", "-c", command], cwd=home, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=log, start_new_session=True)
    listener.settimeout(harness.DEFAULT_TIMEOUT)
    conn, _ = listener.accept()
    closers.append(conn)
    assert door.wait(timeout=harness.END_TIMEOUT) == 0
    message = "ERROR: Unable to open COM1 line 'fd:4': not a descriptor the door was started with"
    assert (SQUARE + " " + message).encode() in (home / "door.out").read_bytes()
    assert [line for line in error_log_lines(home) if message in line]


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


# Boards that write a local DOOR32.SYS for every caller: Synchronet's
# Standard I/O (handle -1, the caller on a pty), WWIV's socket chain (the
# caller's telnet socket as descriptor N, time left in seconds).
@pytest.mark.parametrize("board", ["stdio", "fd"])
def test_local_door32_is_served_on_the_ports_cfg_line(home, closers, board):
    harness.write_security(home, 10)
    config = harness.write_config(home, "DOOR32", drop_dir=home)
    if board == "stdio":
        caller = harness.Caller("ansi", raw=False)
        closers.append(caller)
        (home / "door32.sys").write_bytes(door32(-1, comm_type=0).encode())
        harness.write_ports(home, COM1="stdio")
        door = harness.HeadlessDoor(home, config, stdio=caller.slave)
    else:
        board_end, caller_end = socket_pair()
        fd = board_end.fileno()
        (home / "door32.sys").write_bytes(door32(fd, comm_type=0, board="WWIV 5.9.0.3", time_left=3600).encode())
        harness.write_ports(home, COM1=f"fd:{fd}")
        door = harness.HeadlessDoor(home, config, pass_fds=(fd,))
        board_end.close()
        caller = harness.TelnetCaller(None, sock=caller_end)
        closers.append(caller)
    closers.append(door)
    harness.telnet_menu_and_back(caller, MENU_TIMEOUT)
    assert door.wait_exit() == 0
    assert b"ERROR" not in door.output()


@pytest.mark.parametrize("target", ["raw:fd:{fd}", "raw:dropfile"])
def test_raw_fd_passes_0xff_both_ways_untouched(home, closers, target):
    """A TCP socket of plain bytes (the board did the telnet work), by its
    number or as the drop file names it."""
    (home / "MARQLIN.DAT").write_bytes(
        fk.make_table([dict(fk.board(1), description=b"Files \xff doors"), fk.board(2)]))
    harness.write_security(home, 10)
    board_end, caller_end = socket_pair()
    fd = board_end.fileno()
    (home / "door32.sys").write_bytes(door32(fd).encode())
    harness.write_ports(home, COM1=target.format(fd=fd))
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


# Synchronet's Socket I/O: a socket whose telnet the board has removed, while
# DOOR32.SYS says telnet. Every byte value of an ad arrives as it is.
@pytest.mark.skipif(shutil.which("sz") is None or not (harness.BUILD / "gsz").exists(),
                    reason="needs the gsz adapter built and lrzsz's sz")
def test_zmodem_upload_on_the_drop_files_plain_socket(tmp_path, closers):
    home = fk.prompt_home(tmp_path, "home", gsz=True)
    harness.write_security(home, 10)
    outbox = tmp_path / "caller"
    outbox.mkdir()
    art = (bytes(b for b in range(256) if b != 0x1A) + b"\r\n\r\0\xff\xff\r") * 64
    (outbox / "ADVERT.ANS").write_bytes(art)
    board_end, caller_end = socket_pair()
    fd = board_end.fileno()
    (home / "door32.sys").write_bytes(door32(fd).replace("Sam Caller", fk.OWNER).encode())
    harness.write_ports(home, COM1="raw:dropfile")
    config = harness.write_config(home, "DOOR32", drop_dir=home)
    door = harness.HeadlessDoor(home, config, pass_fds=(fd,))
    closers.append(door)
    board_end.close()
    caller = harness.TelnetCaller(None, telnet=False, sock=caller_end)
    closers.append(caller)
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
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit() == 0
