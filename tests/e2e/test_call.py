"""A caller on a pty calls a listed board from its card (CONNECT=ON): the
door connects, relays both ways, and the call ends when the board hangs up,
the caller types Ctrl+] twice, the caller hangs up, the sysop presses F9 or
the caller's time runs out. Internal addresses need CONNECTALLOW."""

import subprocess
import time
from pathlib import Path

import pytest

from fakeboards import FakeBoard, set_address
from harness import BUILD, END_TIMEOUT, Caller, start_remote, wait_until, write_config
from test_admin import write_table

ADMIN = BUILD / "marqadmin"
ESCAPE = b"\x1d"

BOARD = dict(bbsName=b"ECHO BOARD", sysopName=b"Echo Sysop", city=b"DAYTON", state=b"OH",
             areaCode=b"937", phoneNumber=b"555-0100", description=b"Echoes", ansiScreen=b"",
             ripScreen=b"")
PLAIN = dict(BOARD, bbsName=b"PLAIN BOARD", sysopName=b"Plain", phoneNumber=b"555-0200")


def connect_config(home, allow="127.0.0.1"):
    name = write_config(home, "GAP", drop_dir=home)
    extra = "INTERNET=ON\r\nCONNECT=ON\r\n" + (f"CONNECTALLOW={allow}\r\n" if allow is not None else "")
    with open(Path(home) / name, "ab") as f:
        f.write(extra.encode())
    return name




@pytest.fixture
def board(closers):
    b = FakeBoard("echo")
    closers.append(b)
    return b


def start_call(home, closers, board, allow="127.0.0.1", sysop="tmux", minutes=60, kind="echo"):
    write_table(home, [BOARD, PLAIN])
    set_address(home, 1, board.address)
    caller = Caller("ansi")
    closers.append(caller)
    door = start_remote(home, caller, sysop=sysop, config=connect_config(home, allow), minutes=minutes)
    closers.append(door)
    caller.wait_text("ENTER YOUR CHOICE", timeout=20)
    caller.send("2")
    caller.wait_text("ECHO BOARD")
    assert caller.text_at(46, 1, 4) == "Call"
    return caller, door


def connect_log(home):
    path = Path(home) / "CONNECT.LOG"
    return path.read_text().splitlines() if path.exists() else []


def test_caller_calls_types_and_comes_back_to_the_card(home, closers, board):
    caller, door = start_call(home, closers, board)
    left_before = door.text_at(66, 25, 14)
    mark = caller.mark()
    caller.send("c")
    caller.wait_output("Connecting to ECHO BOARD...", since=mark)
    caller.wait_text("Welcome to Fake Telnet BBS")
    door.wait_text("Welcome to Fake Telnet BBS")          # the sysop sees it too
    mark = caller.mark()
    caller.send(b"hello \xff")
    caller.wait_output(b"hello \xff", since=mark)
    wait_until(lambda: b"hello \xff\xff" in board.received, what="0xFF doubled to the board")
    caller.send(ESCAPE + b"x")                            # one Ctrl+] goes on to the board
    wait_until(lambda: ESCAPE + b"x" in board.received, what="a lone escape passed")
    caller.send(ESCAPE + ESCAPE)
    caller.wait_text("You left ECHO BOARD.")
    caller.send("\r")
    caller.wait_text("ECHO BOARD", col=23, row=6)
    assert door.text_at(66, 25, 14) == left_before or door.text_at(66, 25, 14) < left_before
    log = connect_log(home)
    assert len(log) == 1
    fields = log[0].split("\t")
    assert fields[1:4] == ["TEST CALLER", "ECHO BOARD", board.address] and fields[5] == "caller left"
    # The plain board has no address: no Call, and C does nothing.
    caller.send("\r")
    caller.wait_text("PLAIN BOARD")
    assert caller.text_at(46, 1, 4) != "Call"
    caller.send("c\r")
    caller.wait_text("ECHO BOARD")
    caller.send("q")
    caller.wait_text("ENTER YOUR CHOICE")


def test_the_board_hanging_up_brings_the_card_back(home, closers, board):
    caller, door = start_call(home, closers, board, sysop="headless")
    caller.send("c")
    caller.wait_text("Welcome to Fake Telnet BBS")
    caller.send("q")
    caller.wait_text("ECHO BOARD hung up.")
    caller.send("\r")
    caller.wait_text("ECHO BOARD", col=23, row=6)
    assert connect_log(home)[0].endswith("\tboard hung up")


@pytest.mark.parametrize("how", ["caller hangs up", "F9", "time up"])
def test_the_door_ends_during_a_call(home, closers, board, how):
    caller, door = start_call(home, closers, board, minutes=4 if how == "time up" else 60)
    caller.send("c")
    caller.wait_text("Welcome to Fake Telnet BBS")
    start = time.monotonic()
    if how == "caller hangs up":
        caller.hang_up()
    elif how == "F9":
        door.send_keys("F9")
    else:
        door.send_keys("F6")        # five minutes less: none left
        caller.wait_text("Sorry, your time has expired!")
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
    assert time.monotonic() - start < 5
    wait_until(lambda: board.connections and not _board_connected(board), what="the board's line dropped")
    assert connect_log(home)[0].endswith("\tended with the door")


def _board_connected(board):
    peer = board.peers[-1]
    try:
        peer.setblocking(False)
        return peer.recv(1, 2) != b""   # MSG_PEEK: b"" once the door closed
    except BlockingIOError:
        return True
    except OSError:
        return False


def test_a_private_address_is_refused_without_the_allow_setting(home, closers, board):
    caller, door = start_call(home, closers, board, allow=None, sysop="headless")
    caller.send("c")
    caller.wait_text("This board's address may not be called from here.")
    assert board.connections == 0
    assert connect_log(home)[0].endswith("\tnot allowed")
    caller.send("\r")
    caller.wait_text("ECHO BOARD", col=23, row=6)


def test_a_caller_holding_output_still_sees_the_board_hang_up(home, closers):
    flood = FakeBoard("flood", flood_bytes=1 << 30)
    closers.append(flood)
    caller, door = start_call(home, closers, flood, sysop="headless")
    mark = caller.mark()
    caller.send("c")
    caller.wait_output(b"FLOOD", since=mark)
    caller.send(b"\x13")                     # XOFF: the caller holds output
    time.sleep(0.5)
    start = time.monotonic()
    flood.reset()   # a hang-up with data in flight: FIN would wait behind it
    wait_until(lambda: connect_log(home), timeout=10, what="the call's log line")
    assert time.monotonic() - start < 3
    assert connect_log(home)[0].endswith("\tboard hung up")
    caller.send(b"\x11")                     # XON
    caller.wait_text("ECHO BOARD hung up.")


def test_a_rip_caller_gets_a_call_button(home, closers, board):
    write_table(home, [BOARD, PLAIN])
    set_address(home, 1, board.address)
    caller = Caller("rip")
    closers.append(caller)
    door = start_remote(home, caller, sysop="headless", config=connect_config(home))
    closers.append(door)
    caller.wait_output(b"<> Quit to BBS<>Q|#|#|#", timeout=20)
    mark = caller.mark()
    caller.send("2")
    caller.wait_output(b"<>Quit<>Q|1UGJ18HR1L1V00<>Call<>C|c00\r\n", since=mark)
    mark = caller.mark()
    caller.send("\r")                         # the plain board: no button
    caller.wait_output(b"<>Quit<>Q|c00\r\n", since=mark)
    mark = caller.mark()
    caller.send("\r")
    caller.wait_output(b"<>Call<>C|c00\r\n", since=mark)
    caller.wait_output(b"ECHO BOARD", since=mark)
    time.sleep(0.3)
    mark = caller.mark()
    caller.send("C")
    caller.wait_output(b"Connecting to ECHO BOARD...", since=mark)


def test_the_sysop_chats_during_a_call_and_the_call_goes_on(home, closers, board):
    from test_chat import CHAT_TITLE
    caller, door = start_call(home, closers, board)
    caller.send("c")
    caller.wait_text("Welcome to Fake Telnet BBS")
    door.send_keys("F10")
    caller.wait_text(CHAT_TITLE, col=34, row=11)
    door.type_text("Hello caller")
    caller.wait_text("Hello caller", col=1, row=1)
    before = len(board.received)
    door.send_keys("Escape")
    caller.wait_text("Welcome to Fake Telnet BBS")   # the call's screen back
    assert len(board.received) == before             # the chat's keys went nowhere
    mark = caller.mark()
    caller.send(b"still here")
    caller.wait_output(b"still here", since=mark)
    caller.send(ESCAPE + ESCAPE)
    caller.wait_text("You left ECHO BOARD.")
