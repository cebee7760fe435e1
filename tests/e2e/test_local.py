"""The sysop logs on locally and uses the door from the BBS computer's keyboard."""

import os
import signal

import pytest

import harness
from harness import END_TIMEOUT, local_logon, wait_until

SQUARE = "\u25a0"  # code page 437 byte 0xFE as the terminal shows it

MENU_ITEMS = [
    (11, "1. Enter Your BBS       "),
    (12, "2. View BBS list        "),
    (13, "3. Edit your listing    "),
    (14, "4. Delete your Listing  "),
]


def test_local_logon_shows_the_main_menu_and_status_line(local_door):
    term = local_door()
    term.wait_text(SQUARE + " Local Logon")
    term.wait_text(SQUARE + " Please enter your name: ")
    term.type_text("Sam")
    term.send_keys("Enter")
    term.wait_text(" ENTER YOUR CHOICE! ", col=31, row=17)

    assert term.text_at(36, 9, 11) == " Main Menu "
    for row, text in MENU_ITEMS:
        assert term.text_at(29, row, 24) == text, f"menu row {row}"
    assert term.text_at(29, 16, 24) == "[ESC] or [Q]uit to Exit!"
    # Frame of the menu box: style 2 sides at columns 10 and 71.
    assert term.text_at(10, 9, 1) == "\u2552"
    assert term.text_at(71, 9, 1) == "\u2555"
    assert term.text_at(10, 12, 1) == "\u2502"

    assert term.text_at(2, 24, 4) == "Sam "
    assert "MARQUELINE V1.3 RIP" in term.row(24)
    assert term.text_at(66, 24, 14) == "Time On  :   0"
    assert term.text_at(2, 25, 17) == "Security Level: 0"
    assert term.text_at(33, 25, 15) == "[HOME] For Help"
    assert term.text_at(52, 25, 7) == "(LOCAL)"
    assert term.text_at(66, 25, 14) == "Time Left : 60"
    assert term.exit_code() is None


def test_empty_name_asks_again(local_door):
    term = local_door()
    term.wait_text(SQUARE + " Please enter your name: ")
    term.send_keys("Enter")
    wait_until(
        lambda: term.screen_text().count("Please enter your name:") >= 2,
        what="the name prompt a second time",
    )
    term.type_text("X")
    term.send_keys("Enter")
    term.wait_text("ENTER YOUR CHOICE")


def test_home_toggles_the_status_help_view(local_door):
    term = local_door()
    local_logon(term)
    term.send_keys("Home")
    term.wait_text("[F6] Take 5 Minutes", col=2, row=24)
    assert term.text_at(30, 24, 21) == "[ALT]+[D] Drop To DOS"
    assert term.text_at(65, 24, 14) == "[F9] Quit Door"
    assert term.text_at(2, 25, 19) == "[F7] Give 5 Minutes"
    assert term.text_at(30, 25, 15) == "[F10] Chat Mode"
    assert "[HOME] For Help" not in term.row(25)
    # The menu above is untouched.
    assert term.text_at(36, 9, 11) == " Main Menu "

    term.send_keys("Home")
    term.wait_text("[HOME] For Help", col=33, row=25)
    assert "[F6]" not in term.row(24)
    assert "[F7]" not in term.row(25)


def test_f7_and_f6_change_the_time_left(local_door):
    term = local_door()
    local_logon(term)
    term.send_keys("F7")
    term.wait_text("Time Left : 65", col=66, row=25)
    term.send_keys("F6", "F6")
    term.wait_text("Time Left : 55", col=66, row=25)


@pytest.mark.parametrize("key", ["q", "Q", "Escape"])
def test_quit_returns_to_bbs(local_door, key):
    term = local_door()
    local_logon(term)
    term.send_keys(key)
    term.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert term.wait_exit(timeout=END_TIMEOUT) == 0
    assert term.modes_restored()
    # The last picture stays; the status rows are cleared.
    assert term.text_at(32, 10, 17) == "RETURNING TO BBS!"
    assert term.row(24).strip() == ""
    assert term.row(25).strip() == ""


def test_f9_ends_the_door_at_once(local_door):
    term = local_door()
    local_logon(term)
    term.send_keys("F9")
    assert term.wait_exit(timeout=END_TIMEOUT) == 0
    assert term.modes_restored()
    assert "RETURNING TO BBS!" not in term.screen_text()
    assert term.row(24).strip() == "" and term.row(25).strip() == ""


def test_invalid_menu_keys_are_ignored(local_door):
    term = local_door()
    local_logon(term)
    term.type_text("5A")
    term.send_keys("Enter")
    term.send_keys("2")
    term.wait_text("Record 1 OF 2 Total", col=31, row=4)
    assert term.exit_code() is None


START_ERRORS = [
    # arguments, files written first, message on the local screen
    ((), {}, SQUARE + " ERROR: Config file name not specified on command line!"),
    (("NOPE.CFG",), {}, SQUARE + " ERROR: Unable to open file 'NOPE.CFG'!"),
    (("BAD.CFG",), {"BAD.CFG": "GAP \r\n.\r\n\r\n\r\n0\r\n"},
     SQUARE + " Error in configuration--invalid BBS type 'GAP '!"),
    (("BAD.CFG",), {"BAD.CFG": "GAP\r\n.\r\n\r\n\r\nfast\r\n"},
     SQUARE + " Error in configuration file 'BAD.CFG'!"),
    (("DROP.CFG",), {"DROP.CFG": "gap\r\nnodes\\one\r\n\r\n\r\n0\r\n"},
     SQUARE + " ERROR: NODES\\ONE\\DOOR.SYS not found!"),
    (("DROP.CFG", "16"), {"DROP.CFG": "GAP\r\n.\r\n\r\n\r\n0\r\n", "DOOR.SYS": "COM0:\r\n"},
     SQUARE + " ERROR: Invalid Nonstandard IRQ!"),
]


@pytest.mark.parametrize("args, files, message", START_ERRORS)
def test_start_up_errors_end_with_a_message_and_code_0(home, closers, args, files, message):
    for name, text in files.items():
        (home / name).write_bytes(text.encode("cp437"))
    term = harness.TmuxTerminal(harness.door_command(*args), cwd=home)
    closers.append(term)
    assert term.wait_exit() == 0
    assert message in term.screen_text()
    assert term.modes_restored()


def test_a_sysop_terminal_smaller_than_the_screen_stops_the_door(home, closers):
    term = harness.TmuxTerminal(harness.door_command("MARQ.CFG", "/L"), cwd=home, rows=24)
    closers.append(term)
    assert term.wait_exit() == 0
    assert "needs a terminal of at least 80x25 characters; this one is 80x24" in term.screen_text()
    assert "Please enter your name" not in term.screen_text()
    assert term.modes_restored()


def test_without_access_file_the_door_ends_at_once(home, local_door):
    (home / "MARQLIN.SEC").unlink()
    term = local_door()
    term.wait_text(SQUARE + " Please enter your name: ")
    term.type_text("Sam")
    term.send_keys("Enter")
    assert term.wait_exit() == 0
    assert "Main Menu" not in term.screen_text()
    assert (home / "MARQLIN.DAT").stat().st_size == 46200
    assert not (home / "ERROR.LOG").exists()
    assert term.modes_restored()


def test_time_taken_away_ends_the_door(local_door):
    term = local_door()
    local_logon(term)
    term.send_keys(*["F6"] * 12)
    term.wait_text("Sorry, your time has expired!")
    assert term.wait_exit(timeout=END_TIMEOUT) == 0
    assert term.modes_restored()


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_signal_restores_the_terminal(local_door, sig):
    term = local_door()
    local_logon(term)
    os.kill(term.pid, sig)
    term.wait_exit()
    assert term.modes_restored()
