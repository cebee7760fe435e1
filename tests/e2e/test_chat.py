"""The sysop chats with a caller and drops to a shell while the caller waits.

The door runs under tmux as the sysop's terminal; COM1 is a pseudo-terminal
whose other end is the caller's screen.
"""

import os
from pathlib import Path

import harness
from harness import END_TIMEOUT, wait_until

MENU_TIMEOUT = 15  # detection waits up to 3 s per query at 19200 bps
CHAT_TITLE = " Chat Mode "


def at_menu(caller, door):
    caller.wait_text(" ENTER YOUR CHOICE! ", col=31, row=17, timeout=MENU_TIMEOUT)
    door.wait_text("ENTER YOUR CHOICE", timeout=MENU_TIMEOUT)


def caller_picture(caller):
    """Rows 1 to 23 of the caller's screen as text and colours, and the cursor."""
    with caller.lock:
        screen = caller.screen
        rows = []
        for y in range(23):
            width = 78 if y == 22 else 80  # the repaint stops row 23 at column 78
            line = screen.buffer[y]
            rows.append([shown(line[x]) for x in range(width)])
        return rows, (screen.cursor.x, screen.cursor.y)


def shown(char):
    """A cell as the caller sees it: a blank shows only its background, and
    the terminal's default background is black."""
    bg = "black" if char.bg == "default" else char.bg
    if char.data == " ":
        return (" ", bg)
    return (char.data, char.fg, bg, char.bold)


def colour_at(caller, col, row):
    with caller.lock:
        char = caller.screen.buffer[row - 1][col - 1]
        return char.fg, char.bold


def door_pid(door):
    """The door's process: a descendant of the tmux pane running the binary."""
    pane = int(door._tmux("display-message", "-p", "-t", "door", "#{pane_pid}").stdout.strip())
    todo = [pane]
    while todo:
        pid = todo.pop()
        try:
            if Path(f"/proc/{pid}/exe").resolve() == harness.DOOR.resolve():
                return pid
        except OSError:
            pass
        for task in Path(f"/proc/{pid}/task").glob("*/children"):
            todo += [int(p) for p in task.read_text().split()]
    raise AssertionError("door process not found")


def test_split_screen_chat_and_the_screen_comes_back(remote_door):
    caller, door = remote_door("ansi", sysop="tmux")
    at_menu(caller, door)
    before, cursor = caller_picture(caller)

    door.send_keys("F10")
    caller.wait_text(CHAT_TITLE, col=34, row=11)
    door.wait_text(CHAT_TITLE, col=34, row=11)
    assert caller.row(11)[:32] == "\u2550" * 32
    assert "ENTER YOUR CHOICE" not in caller.screen_text()

    door.type_text("Hello caller")
    caller.wait_text("Hello caller", col=1, row=1)
    assert colour_at(caller, 1, 1) == ("white", True)
    caller.type("Hi sysop")
    caller.wait_text("Hi sysop", col=1, row=12)
    door.wait_text("Hi sysop", col=1, row=12)
    assert colour_at(caller, 1, 12) == ("cyan", True)

    # The caller's ESC is typed like any key; the chat goes on.
    caller.send("\x1b")
    caller.type(" and on")
    door.wait_text("and on", col=11, row=12)

    # Ten more sysop lines: the eleventh leaves the last four in rows 1 to 4.
    for n in range(2, 12):
        door.send_keys("Enter")
        door.type_text(f"line {n}")
    for side in (caller, door):
        side.wait_text("line 11", col=1, row=5)
        assert [side.text_at(1, r, 7) for r in (1, 2, 3, 4)] == ["line 7 ", "line 8 ", "line 9 ", "line 10"]
        assert side.text_at(1, 6, 10) == " " * 10
        assert side.text_at(34, 11, 11) == CHAT_TITLE
        assert side.text_at(1, 12, 8) == "Hi sysop"

    door.send_keys("Escape")
    caller.wait_text(" ENTER YOUR CHOICE! ", col=31, row=17)
    wait_until(lambda: caller_picture(caller) == (before, cursor),
               what="the caller's rows 1-23 and cursor as before the chat")
    door.wait_text("ENTER YOUR CHOICE")
    assert door.text_at(33, 25, 15) == "[HOME] For Help"

    # The door goes on as before.
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!")
    assert door.wait_exit(timeout=END_TIMEOUT) == 0


def test_sysop_drops_to_a_shell_while_the_caller_waits(home, remote_door):
    env = {"COMSPEC": "/bin/sh", "SHELL": "/bin/sh", "PS1": "shell> "}
    caller, door = remote_door("ansi", sysop="tmux", env=env)
    at_menu(caller, door)
    pid = door_pid(door)

    door.send_keys("M-d")
    caller.wait_text("Your sysop has dropped to DOS.....")
    door.wait_text("Type EXIT to return to the door.....", col=1, row=1)
    door.wait_text("shell> ", col=1, row=2)
    # The caller's key waits in the receive ring until the door is back.
    caller.send("2")
    door.type_text("cd / && pwd")
    door.send_keys("Enter")
    door.wait_text("/", col=1, row=3)
    door.type_text("exit")
    door.send_keys("Enter")

    door.wait_text("Record 1 OF 2 Total", timeout=MENU_TIMEOUT)
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    assert os.readlink(f"/proc/{pid}/cwd") == str(home)
    # Before the caller's key took effect the menu was repainted.
    out = caller.output()
    seg = out[out.index(b"Your sysop has dropped to DOS....."):out.index(b"Record 1 OF 2 Total")]
    assert b"ENTER YOUR CHOICE" in seg[seg.index(b"\x1b[2J"):]
    assert door.text_at(33, 25, 15) == "[HOME] For Help"

    caller.send("Q")
    caller.wait_text("ENTER YOUR CHOICE", timeout=MENU_TIMEOUT)
    caller.send("Q")
    assert door.wait_exit(timeout=10) == 0
    assert door.modes_restored()


def test_line_chat_at_the_ansi_gate(remote_door):
    caller, door = remote_door("dumb", sysop="tmux", graphics="NG")
    caller.wait_text("Press enter to continue!")
    door.wait_text("Press enter to continue!")

    door.send_keys("F10")
    # The terminal does not answer the cursor query: line chat after the wait.
    caller.wait_text("Chat mode entered..........", timeout=MENU_TIMEOUT)
    door.wait_text("Chat mode entered..........")
    caller.type("hello\r")
    caller.send("\x1b")
    caller.wait_output(b"hello\r\n\r\n\x1b")
    door.type_text("hi there")
    caller.wait_output(b"hello\r\n\r\n\x1bhi there")
    door.wait_text("hi there")

    mark = caller.mark()
    door.send_keys("Escape")
    caller.wait_output(b"\r\nChat mode ended..........\r\n", since=mark)
    caller.wait_output(b"Press enter to continue!", since=mark)
    out = caller.output()[mark:]
    repaint = out[out.index(b"\x0c"):]
    assert b"\x1b" not in repaint, "no colour for a terminal without ANSI"
    assert b"You must have ANSI Loaded to use this Program!" in repaint
    door.wait_gone("Chat mode entered")
    door.wait_text("Press enter to continue!")

    caller.send("\r")
    assert door.wait_exit(timeout=END_TIMEOUT) == 0


def test_shell_ended_by_a_signal_gives_the_terminal_back(remote_door):
    caller, door = remote_door("ansi", sysop="tmux", env={"COMSPEC": "/bin/sh", "PS1": "shell> "})
    at_menu(caller, door)
    door.send_keys("M-d")
    door.wait_text("shell> ", col=1, row=2)
    # An interactive shell takes the terminal's foreground for its own group.
    door.type_text("kill -9 $$")
    door.send_keys("Enter")
    for side in (caller, door):
        side.wait_text(" Main Menu ", col=36, row=9)
    door.send_keys("q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
    assert door.modes_restored()
