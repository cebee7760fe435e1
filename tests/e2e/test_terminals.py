"""Callers on the terminals people use today: keys that come as escape
sequences, DEL for Backspace, CR LF for Enter, UTF-8 screens, screens wider
than 80 columns or without auto-wrap.

The caller is a pyte screen on the master of COM1's pseudo-terminal; where
the sysop's picture matters, the door runs under tmux.
"""

import threading
import time

import harness
from harness import read_listings, wait_until

MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15
OWNER = "Dana Whitfield"  # owns the second seed listing, KILOWATT TERMINAL


def start(home, closers, kind="ansi", sysop="headless", cols=80, utf8=False, wrap=True,
          name="Pat Caller"):
    caller = harness.Caller(kind, cols=cols, utf8=utf8, wrap=wrap)
    closers.append(caller)
    door = harness.start_remote(home, caller, sysop=sysop, name=name)
    closers.append(door)
    if kind != "rip":
        caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    return caller, door


def leave(caller, door):
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=10) == 0


def test_cursor_keys_and_reports_are_no_escape_at_the_menu_and_in_browse(home, closers):
    caller, door = start(home, closers)
    # Each would have ended the door: its ESC was taken as a key.
    for key in (b"\x1b[A", b"\x1bOB", b"\x1b[5~", b"\x1b[11~", b"\x1b[12;40R", b"\x1b[?1;2c"):
        caller.send(key)
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    assert door.exit_code() is None

    # Up was "A" (the ANSI screen), Down was "B" (the last listing).
    mark = caller.mark()
    caller.send(b"\x1b[A\x1b[B\x1bOA\x1bOB")
    caller.send("Q")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    after = caller.output()[mark:]
    assert b"PRESS <ENTER> TO CONTINUE!" not in after
    assert b"Record 2 OF 2 Total" not in after

    # A lone ESC is still ESC: it leaves the menu.
    caller.send(b"\x1b")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=10) == 0


def test_edit_with_del_and_arrows_then_delete_needs_y(home, closers):
    caller, door = start(home, closers, name=OWNER)
    queries = len(caller.queries)

    # DEL erases in a field.
    caller.send("3")
    caller.wait_text("Which field do you wish to change 1 - 8:")
    caller.send("1")
    caller.wait_text(" EDIT ")
    caller.type("NEWX")
    caller.wait_text("NEWX")
    caller.send(b"\x7f")
    caller.type("Y")
    caller.wait_text("NEWY")
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert read_listings(home)[1]["bbsName"].rstrip(b"\0") == b"NEWY"

    # An arrow in the editor neither ends it nor lands in the text.
    caller.send("3")
    caller.wait_text("Which field do you wish to change 1 - 8:")
    caller.send("6")
    caller.wait_text("to exit and save your Decription", row=1)
    caller.type("Hi")
    caller.wait_text("Hi", col=1, row=3)
    caller.send(b"\x1b[D\x1b[A\x1bOC")
    caller.type(" there")
    caller.wait_text("Hi there", col=1, row=3)
    caller.send(b"\x1b")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert read_listings(home)[1]["description"] == b"Hi there"

    # Enter, N, ESC and an arrow keep the listing; only Y deletes.
    for key in (b"\r", b"n", b"\x1b", b"\x1b[B"):
        caller.send("4")
        caller.wait_text("Are you Sure You wish to Delete your Listing Y/N", row=11)
        caller.send(key)
        if key == b"\x1b[B":
            caller.send("x")  # the arrow was no key; this one answers
        caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
        assert len(read_listings(home)) == 2, key
    caller.send("4")
    caller.wait_text("Are you Sure You wish to Delete your Listing Y/N", row=11)
    caller.send("Y")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert len(read_listings(home)) == 1

    # Reloads after the edits and the deletes asked the terminal nothing.
    assert len(caller.queries) == queries
    leave(caller, door)


def test_cr_lf_and_cr_nul_are_one_enter(home, closers):
    caller, door = start(home, closers)
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    mark = caller.mark()
    for enter in (b"\r\n", b"\r\0"):
        caller.send("S")
        caller.wait_text("ENTER YOUR CHOICE!", timeout=MENU_TIMEOUT)
        caller.send("B")
        caller.wait_text("BBS to search for :")
        caller.send(b"zzz" + enter)
        caller.wait_text("PRESS ANY KEY TO CONTINUE!", col=29, row=14)
        # The second byte of that Enter did not close the box: this Enter does.
        caller.send(enter)
        caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert b"Record 2 OF 2 Total" not in caller.output()[mark:]
    leave(caller, door)


def rows(screen, count=23):
    return [screen.row(n).rstrip() for n in range(1, count + 1)]


def test_utf8_caller_sees_the_sysops_glyphs(home, closers):
    caller, door = start(home, closers, sysop="tmux", utf8=True)
    door.wait_text("ENTER YOUR CHOICE", timeout=MENU_TIMEOUT)

    def same_picture():
        wait_until(lambda: rows(caller) == rows(door), what=lambda: (
            "caller:\n" + "\n".join(rows(caller)) + "\nsysop:\n" + "\n".join(rows(door))))

    same_picture()
    assert "\u2554" in caller.screen_text() or "\u2550" in caller.screen_text()
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    same_picture()
    caller.send("\r")
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)
    caller.send("A")  # KWT.ANS: blocks and shades
    caller.wait_text("PRESS <ENTER> TO CONTINUE!", col=27, row=23)
    same_picture()
    assert "\u2588" in caller.screen_text()
    caller.send("\r")
    caller.wait_text("Record 2 OF 2 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    leave(caller, door)


def test_cp437_and_rip_callers_get_code_page_437(home, closers):
    caller, door = start(home, closers)
    out = caller.output()
    assert b"\xcd" in out  # the menu's double lines, one byte each
    assert b"\xe2\x95" not in out
    leave(caller, door)


def test_rip_caller_is_not_asked_about_utf8(home, closers):
    caller, door = start(home, closers, kind="rip")
    caller.wait_output(b"<> Quit to BBS<>Q|#|#|#", timeout=MENU_TIMEOUT)
    # The cursor query after the RIP one is answered after it: still RIP.
    assert [k for k, _ in caller.queries] == ["ansi", "rip", "ansi"]
    assert b"\xc3\xa9" not in caller.output()
    caller.send("Q")
    assert door.wait_exit(timeout=10) == 0


def picture(caller):
    with caller.lock:
        screen = caller.screen
        cells = []
        for y in range(23):
            line = screen.buffer[y]
            # The repaint leaves row 23's last two columns alone.
            width = 78 if y == 22 else screen.columns
            # A blank shows only its background; the default one is black.
            cells.append([(" ", "black" if line[x].bg == "default" else line[x].bg)
                          if line[x].data == " " else (line[x].data, line[x].fg, line[x].bg, line[x].bold)
                          for x in range(width)])
        return cells


def test_chat_gives_a_wide_and_a_no_wrap_caller_their_screen_back(home, closers):
    for cols, wrap in ((100, True), (80, False)):
        caller, door = start(home, closers, sysop="tmux", cols=cols, wrap=wrap)
        door.wait_text("ENTER YOUR CHOICE", timeout=MENU_TIMEOUT)
        before = picture(caller)
        door.send_keys("F10")
        caller.wait_text(" Chat Mode ", col=34, row=11)
        door.type_text("Hello")
        caller.wait_text("Hello", col=1, row=1)
        door.send_keys("Escape")
        def differences():
            now = picture(caller)
            return [(x + 1, y + 1, before[y][x], now[y][x]) for y in range(23)
                    for x in range(len(now[y])) if now[y][x] != before[y][x]][:10]

        wait_until(lambda: picture(caller) == before,
                   what=lambda: f"{cols} columns, wrap {wrap}: {differences()}\n{caller.screen_text()}")
        leave(caller, door)


# ---------------------------------------------------------------------------
# The sysop's terminal


def sysop_terminal(home, closers, term_type=None, lang="C.UTF-8"):
    command = harness.door_command("MARQ.CFG", "/L")
    if term_type:
        command = f"env TERM={term_type} {command}"
    term = harness.TmuxTerminal(command, cwd=home, env={"LANG": lang})
    closers.append(term)
    # The square before the prompt is no glyph of an ASCII terminal's.
    term.wait_text("Please enter your name: ")
    term.type_text("SYSOP TESTER")
    term.send_keys("Enter")
    term.wait_text(" Main Menu ", col=36, row=9)
    return term


def test_sysop_terminal_without_utf8_and_colours(home, closers):
    term = sysop_terminal(home, closers, term_type="vt100", lang="C")
    text = term.screen_text()
    coloured = term.lines(colours=True)
    # Line drawing from the terminal's own set (tmux shows its cells as the
    # set's letters between SO and SI), no UTF-8 bytes shown as letters.
    assert any("\x0elqqq" in row for row in coloured), "\n".join(coloured)
    assert not any(ch in text for ch in "\u00e2\u00c3\u00a2\ufffd")
    # The box's black shadow is no glyph without colours; the status line
    # is in reverse video.
    assert term.row(17).strip().startswith("m")
    assert term.row(18).strip() == ""
    assert "\x1b[7m" in term.lines(colours=True)[23]
    term.send_keys("Escape")
    assert term.wait_exit(timeout=harness.END_TIMEOUT) == 0


def test_sysop_terminal_made_small_gets_a_notice_then_the_screen(home, closers):
    term = sysop_terminal(home, closers)
    term._tmux("resize-window", "-t", "door", "-x", "70", "-y", "20")
    term.wait_text("Marqueline needs 80x25; this terminal is 70x20.")
    assert "Main Menu" not in term.screen_text()
    term._tmux("resize-window", "-t", "door", "-x", "80", "-y", "25")
    term.wait_text(" Main Menu ", col=36, row=9)
    term.send_keys("Escape")
    assert term.wait_exit(timeout=harness.END_TIMEOUT) == 0


def test_dribbled_answer_holds_the_start_up_briefly_and_f9_works(home, closers):
    """A terminal that answers the cursor query a byte every half second."""
    for press_f9 in (False, True):
        caller = harness.Caller("dumb")
        closers.append(caller)
        door = harness.start_remote(home, caller, sysop="tmux")
        closers.append(door)
        wait_until(lambda: caller.queries, what="the cursor query")
        stop = threading.Event()

        def dribble():
            caller.send(b"\x1b")
            while not stop.wait(0.5):
                caller.send(b"5")  # no key at the menu

        sender = threading.Thread(target=dribble, daemon=True)
        sender.start()
        try:
            if press_f9:
                time.sleep(1.0)  # inside the answer's swallow
                door.send_keys("F9")
                assert door.wait_exit(timeout=harness.END_TIMEOUT) == 0
            else:
                # The RIP query and its wait follow; then the menu, while the
                # dribble goes on.
                caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
        finally:
            stop.set()
            sender.join()
        door.close()
