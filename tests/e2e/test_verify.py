"""marqadmin verify against fake boards on 127.0.0.1: each outcome and
first screen recorded, the table and exit code, two runs at once; the card
and the web page show what was found; three nodes editing while verify runs
lose nothing."""

import re
import subprocess
import threading
import time
from datetime import date
from pathlib import Path

import pytest

from fakeboards import WELCOME, FakeBoard, read_side_file, set_address
from harness import BUILD, Timeout, read_listings, start_local, wait_until
from test_admin import Dom, chromium, expect_door_cells, tmux_cells, write_table

ADMIN = BUILD / "marqadmin"

BOARDS = [
    dict(bbsName=b"TELNET BOARD", sysopName=b"Tess", city=b"DAYTON", state=b"OH", areaCode=b"937",
         phoneNumber=b"555-0101", description=b"Answers", ansiScreen=b"", ripScreen=b""),
    dict(bbsName=b"SILENT BOARD", sysopName=b"Sid", city=b"X", state=b"OH", areaCode=b"937",
         phoneNumber=b"555-0102", description=b"", ansiScreen=b"", ripScreen=b""),
    dict(bbsName=b"GONE BOARD", sysopName=b"Gus", city=b"X", state=b"OH", areaCode=b"937",
         phoneNumber=b"555-0103", description=b"", ansiScreen=b"", ripScreen=b""),
    dict(bbsName=b"FLOOD BOARD", sysopName=b"Flo", city=b"X", state=b"OH", areaCode=b"937",
         phoneNumber=b"555-0104", description=b"", ansiScreen=b"", ripScreen=b""),
    dict(bbsName=b"RLOGIN BOARD", sysopName=b"Rita", city=b"X", state=b"OH", areaCode=b"937",
         phoneNumber=b"555-0105", description=b"", ansiScreen=b"", ripScreen=b""),
    dict(bbsName=b"SSH BOARD", sysopName=b"Sam", city=b"X", state=b"OH", areaCode=b"937",
         phoneNumber=b"555-0106", description=b"", ansiScreen=b"", ripScreen=b""),
    dict(bbsName=b"CLOSER BOARD", sysopName=b"Cleo", city=b"X", state=b"OH", areaCode=b"937",
         phoneNumber=b"555-0107", description=b"", ansiScreen=b"", ripScreen=b""),
    dict(bbsName=b"NO ADDRESS", sysopName=b"Nora", city=b"X", state=b"OH", areaCode=b"937",
         phoneNumber=b"555-0108", description=b"", ansiScreen=b"", ripScreen=b""),
]


def admin(home, *args, check=True, timeout=120):
    r = subprocess.run([str(ADMIN), "-d", str(home), *args], capture_output=True, timeout=timeout)
    if check:
        assert r.returncode == 0, (args, r.returncode, r.stdout, r.stderr)
    return r




def records(home):
    """MARQLIN.CHK as {board name: [tried, answered, failing since, outcome, protocol, screen]}."""
    found = read_side_file(Path(home) / "MARQLIN.CHK", b"MARQCHK\x1a")
    return {key[1:1 + key[0]].decode(): value.decode().split("\t") for key, value in found.items()}


def table_rows(out):
    lines = out.decode().splitlines()
    assert lines[0].split()[:4] == ["Slot", "Board", "Address", "Outcome"]
    return {int(l.split()[0]): l for l in lines[1:] if l[:1].isdigit()}


@pytest.fixture
def boards(closers):
    made = {}
    for kind in ("telnet", "silent", "refuse", "flood", "rlogin", "ssh", "closer"):
        made[kind] = FakeBoard(kind)
        closers.append(made[kind])
    return made


@pytest.fixture
def verified_home(home, boards):
    write_table(home, BOARDS)
    for slot, kind in enumerate(("telnet", "silent", "refuse", "flood", "rlogin", "ssh", "closer"), 1):
        set_address(home, slot, boards[kind].address)
    return home


def checked_screens(home):
    d = Path(home) / "CHECKED"
    return {p.name: p.read_bytes() for p in d.iterdir()} if d.exists() else {}


def test_verify_records_each_outcome_and_screen(verified_home, boards):
    home = verified_home
    start = time.monotonic()
    r = admin(home, "verify", "-t", "3")
    took = time.monotonic() - start
    assert took < 3 * 2, took   # all at once, each within its limit
    rows = table_rows(r.stdout)
    expect = {1: "answered", 2: "timed out", 3: "refused", 4: "answered", 5: "answered", 6: "answered",
              7: "closed at once"}
    for slot, outcome in expect.items():
        assert outcome in rows[slot], rows[slot]
    assert 8 not in rows                     # no address: not checked
    assert "SSH-2.0-FakeSSH_0.1" in rows[6]
    assert "65536 bytes" in rows[4]
    today = date.today()
    assert f"{today.month}/{today.day}/{today.year}" in rows[1]
    assert "never" in rows[2]

    screens = checked_screens(home)
    by_size = sorted(len(v) for v in screens.values())
    assert by_size == sorted([len(WELCOME), 65536, len(WELCOME)]), by_size
    assert WELCOME in screens.values()      # telnet's and rlogin's, commands taken out
    found = records(home)
    assert len(found) == 7
    assert found["SILENT BOARD"][1:4] == ["0", found["SILENT BOARD"][0], "timed out"]
    assert found["TELNET BOARD"][3:5] == ["answered", "telnet"]
    assert screens[found["TELNET BOARD"][5]] == WELCOME
    assert found["SSH BOARD"][4:] == ["ssh", ""]

    # The boards come and go: a failure keeps the last screen and the date it
    # last answered; the one that never answered says since when.
    boards["telnet"].close()
    r = admin(home, "verify", "-t", "2", "1", "2")
    rows = table_rows(r.stdout)
    assert set(rows) == {1, 2}
    assert "refused" in rows[1] and f"{today.month}/{today.day}/{today.year}" in rows[1]
    assert len(checked_screens(home)) == 3
    again = records(home)
    assert again["TELNET BOARD"][3] == "refused" and again["TELNET BOARD"][1] == found["TELNET BOARD"][1]
    assert again["TELNET BOARD"][5] == found["TELNET BOARD"][5]      # the last screen it showed
    assert again["SILENT BOARD"][2] == found["SILENT BOARD"][2]      # failing since the first try


def test_a_second_verify_waits_for_the_first(home, boards):
    write_table(home, BOARDS[:2])
    set_address(home, 1, boards["silent"].address)
    results = {}

    def run(name):
        results[name] = admin(home, "verify", "-t", "2", check=False)

    first = threading.Thread(target=run, args=("first",))
    first.start()
    time.sleep(0.5)
    second = threading.Thread(target=run, args=("second",))
    second.start()
    first.join(30)
    second.join(30)
    assert results["first"].returncode == 0 and results["second"].returncode == 0
    assert b"another verify is running" in results["second"].stderr
    assert "timed out" in table_rows(results["second"].stdout)[1]

    r = admin(home, "verify", "9", check=False)
    assert r.returncode == 0 and b"slot 9 is free" in r.stderr


def door_card(home, closers, board_name):
    term = start_local(home)
    closers.append(term)
    term.wait_text("Please enter your name:")
    term.type_text("SYSOP TESTER")
    term.send_keys("Enter")
    term.wait_text("ENTER YOUR CHOICE")
    term.type_text("2")
    term.wait_text("BBS Name :")
    for _ in range(len(BOARDS) + 1):
        if board_name in settled_screen(term):
            return term
        next_card(term)
    raise AssertionError(f"{board_name} not found")


def record_number(term):
    found = re.search(r"Record (\d+) OF", term.screen_text())
    return int(found.group(1)) if found else None


def settled_screen(term, quiet=0.3):
    """The screen once it has not changed for a moment."""
    last, since = term.screen_text(), time.monotonic()
    deadline = since + 10
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = term.screen_text()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            break
    return last


def next_card(term):
    """Enter to the next card. The card drops type-ahead as it is drawn, so
    an Enter that went unseen is typed again."""
    before = record_number(term)
    for _ in range(5):
        term.send_keys("Enter")
        try:
            wait_until(lambda: record_number(term) not in (None, before), timeout=3, what="the next card")
            return
        except Timeout:
            continue
    raise AssertionError(f"the card after record {before} never came")


def test_card_shows_when_the_board_last_answered(verified_home, closers):
    home = verified_home
    admin(home, "verify", "-t", "2")
    today = date.today()
    day = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"][today.weekday()]
    when = f"{day} {today.month}/{today.day}/{today.year}"
    term = door_card(home, closers, "TELNET BOARD")
    term.wait_text("Last Answered :" + when, col=13, row=5)
    next_card(term)
    term.wait_text("SILENT BOARD")
    term.wait_text("No Answer Since :" + when, col=13, row=5)
    for _ in range(6):
        settled_screen(term)
        next_card(term)
    term.wait_text("NO ADDRESS")
    wait_until(lambda: "Answer" not in term.screen_text(), what="no check row")


def test_page_shows_the_date_and_the_first_screen_as_the_door_draws_it(verified_home, tmp_path, closers):
    home = verified_home
    admin(home, "verify", "-t", "2", "1")
    out = tmp_path / "site"
    admin(home, "export", "html", str(out))
    page = (out / "index.html").read_text()
    assert "\x1b" not in page
    dump = chromium(["--dump-dom", (out / "index.html").as_uri()], tmp_path)
    assert dump.returncode == 0, dump.stderr[-2000:]
    dom = Dom()
    dom.feed(dump.stdout.decode())
    assert dom.scripts == 0
    assert any(t.startswith("Last answered ") for t in dom.texts["checked"])
    assert len(dom.texts["checked"]) == 1
    preview = dom.screens[0]
    # The same bytes as an advertisement on the door's local screen.
    shown = (home / "CHECKED")
    name = next(shown.iterdir()).name
    (home / "SCREENS" / "FIRST.ANS").write_bytes((shown / name).read_bytes())
    admin(home, "set", "1", "ansiScreen=FIRST.ANS")
    term = door_card(home, closers, "TELNET BOARD")
    term.type_text("a")
    term.wait_text("PRESS <ENTER> TO CONTINUE!")
    state = [7, 0, False, False]
    door = [tmux_cells(l, state) for l in term.lines(colours=True)]
    expect_door_cells(preview, door)
    assert "Welcome to Fake Telnet BBS" in "".join(g for row in preview for g, _ in row)


def test_nodes_editing_while_verify_runs_lose_nothing(home, boards):
    from test_nodes import INITIAL, Node, add_steps, check_home, delete_steps, edit_steps, expected_table
    from test_nodes import write_table as write_node_table

    stop = threading.Event()
    runs = []

    def verify_loop():
        while not stop.is_set():
            runs.append(admin(home, "verify", "-t", "1", check=False))

    for run, order in enumerate(["ABC", "CBA", "BAC"]):
        write_node_table(home, INITIAL)
        set_address(home, 1, boards["telnet"].address)   # FIRST BOARD
        set_address(home, 3, boards["rlogin"].address)   # OTHER ONE
        stop.clear()
        checker = threading.Thread(target=verify_loop)
        checker.start()
        nodes = {"A": Node(home, "NODE A", add_steps(None)), "B": Node(home, "NODE B", edit_steps("6")),
                 "C": Node(home, "NODE C", delete_steps)}
        try:
            for n in nodes.values():
                n.start()
            for n in nodes.values():
                assert n.ready.wait(30)
            for i, key in enumerate(order):
                nodes[key].go(0.02 * i)
            for n in nodes.values():
                n.join(30)
                assert not n.is_alive() and not n.error, (n.name, n.error)
        finally:
            stop.set()
            checker.join(60)
            for n in nodes.values():
                n.close()
        check_home(home, expected_table("6", None), f"run {run}")
        addresses = {k[1:1 + k[0]]: v for k, v in
                     read_side_file(Path(home) / "MARQLIN.ADR", b"MARQADR\x1a").items()}
        assert addresses[b"FIRST BOARD"][1:].startswith(boards["telnet"].address.encode())
        assert addresses[b"OTHER ONE"][1:].startswith(boards["rlogin"].address.encode())
        r = admin(home, "verify", "-t", "2")
        rows = table_rows(r.stdout)
        assert "answered" in rows[1] and "answered" in rows[3], rows
        assert sorted(records(home)) == ["FIRST BOARD", "OTHER ONE"]
    assert all(r.returncode == 0 for r in runs), [r.stderr for r in runs if r.returncode]
