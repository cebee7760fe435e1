"""The sysop's shell gets the terminal as the sysop left it before the door."""

from harness import END_TIMEOUT

MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15


def test_shell_gets_the_terminal_in_its_own_modes(home, remote_door):
    caller, sysop = remote_door("ansi", sysop="tmux", env={"COMSPEC": "/bin/sh"})
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    sysop.wait_text(MENU, col=31, row=17)

    sysop.send_keys("M-d")
    sysop.wait_text("Type EXIT to return to the door.....")
    sysop.type_text("stty -g > shell.modes; exit")
    sysop.send_keys("Enter")

    for side in (caller, sysop):
        side.wait_text(" Main Menu ", col=36, row=9)
    assert (home / "shell.modes").read_text() == sysop.stty_before.read_text()

    # The door has the sysop's keyboard raw again: one key acts without Enter.
    sysop.send_keys("q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert sysop.wait_exit(timeout=END_TIMEOUT) == 0
    assert sysop.modes_restored()
