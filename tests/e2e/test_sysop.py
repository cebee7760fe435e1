"""The sysop at the BBS computer chats with the caller and drops to a shell."""

MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15


def test_split_screen_chat_on_both_sides(remote_door):
    caller, sysop = remote_door("ansi", sysop="tmux")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    sysop.wait_text(MENU, col=31, row=17)

    sysop.send_keys("F10")
    for side in (caller, sysop):
        side.wait_text("[ Chat Mode ]", col=33, row=11)
    sysop.type_text("Hello caller")
    caller.wait_text("Hello caller", col=1, row=1)
    caller.type("Hi sysop")
    sysop.wait_text("Hi sysop", col=1, row=12)
    caller.wait_text("Hi sysop", col=1, row=12)

    # The caller's ESC is just a character; the chat goes on.
    caller.send("\x1b")
    caller.type("!")
    sysop.wait_text("Hi sysop", col=1, row=12)
    assert sysop.text_at(33, 11, 13) == "[ Chat Mode ]"

    sysop.send_keys("Escape")
    for side in (caller, sysop):
        side.wait_text(" Main Menu ", col=36, row=9)
        side.wait_text("1. Enter Your BBS       ", col=29, row=11)
    assert "Chat Mode" not in caller.screen_text()
    assert sysop.text_at(33, 25, 15) == "[HOME] For Help"

    # The door reads the menu again as before.
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert sysop.wait_exit(timeout=5) == 0
    assert sysop.modes_restored()


def test_drop_to_shell_and_back(home, remote_door):
    caller, sysop = remote_door("ansi", sysop="tmux", env={"COMSPEC": "/bin/sh"})
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    sysop.wait_text(MENU, col=31, row=17)

    sysop.send_keys("M-d")
    caller.wait_text("Your sysop has dropped to DOS.....")
    sysop.wait_text("Type EXIT to return to the door.....")
    # The shell gets the terminal in the modes the door found it in.
    sysop.type_text("stty -g > shell.modes; cd /; exit")
    sysop.send_keys("Enter")

    for side in (caller, sysop):
        side.wait_text(" Main Menu ", col=36, row=9)
        side.wait_text("[ESC] or [Q]uit to Exit!", col=29, row=16)
    assert (home / "shell.modes").read_text() == sysop.stty_before.read_text()
    assert "dropped to DOS" not in caller.screen_text()

    # Back in the door's own directory: the listing file is still found.
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text(MENU, col=31, row=17)
    caller.send("Q")
    assert sysop.wait_exit(timeout=5) == 0
    assert sysop.modes_restored()
