"""marqadmin, the sysop's tool, on a copied demo home: the listing table's
bytes after list, show, set, remove and import; a removal while a door on
another node adds a listing; the exported page in headless Chromium against
the door's own local screen."""

import html.parser
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path

import pytest

from harness import BUILD, LISTING_FIELDS, SLOT_SIZE, SLOTS, read_listings, start_local, wait_until
from test_nodes import NODE_B, Node, add_steps, edit_steps, pack_listing

ADMIN = BUILD / "marqadmin"
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"

SEED = [
    dict(bbsName=b"FIRST BOARD", sysopName=b"Sysop One", city=b"DAYTON", state=b"OH",
         areaCode=b"937", phoneNumber=b"555-0100", description=b"First line\r\nSecond line",
         ansiScreen=b"MARQLIN.ANS", ripScreen=b"MARQLIN.RIP"),
    dict(bbsName=b"KILOWATT", sysopName=b"Dana", city=b"RIVERTON", state=b"WY",
         areaCode=b"307", phoneNumber=b"555-0187", description=b"Files", ansiScreen=b"KWT.ANS",
         ripScreen=b"KWT.RIP"),
    dict(bbsName=b"THIRD", sysopName=b"Third Sysop", city=b"X", state=b"IL", areaCode=b"217",
         phoneNumber=b"555-0300", description=b"", ansiScreen=b"KWT.ANS", ripScreen=b""),
]
# Every field hostile: markup, escape sequences, a screen name with a path.
HOSTILE = dict(
    bbsName=b"<b>EVIL</b>\x1b[2J&amp;", sysopName=b"x\x1b]0;pwn\x07<i>", city=b"'\"<>",
    state=b"\x1b[5m", areaCode=b"<a>", phoneNumber=b"\x9b31m\x00", description=b"<script>alert(1)</script>\r\n\x1b[31mred",
    ansiScreen=b"../x.ans", ripScreen=b"..",
)


def write_table(home, listings, extra=b""):
    data = b"".join(pack_listing(**l) for l in listings)
    (Path(home) / "MARQLIN.DAT").write_bytes(data + bytes(SLOTS * SLOT_SIZE - len(data)) + extra)


def admin(home, *args, check=True, cwd=None):
    r = subprocess.run([str(ADMIN), "-d", str(home), *args], capture_output=True, cwd=cwd,
                       timeout=60)
    if check:
        assert r.returncode == 0, (args, r.returncode, r.stderr)
    return r


def raw_bytes(text):
    """No byte a terminal would act on, apart from line ends."""
    return [c for c in text if c < 0x20 and c not in (0x0A, 0x0D) or c == 0x7F]


@pytest.fixture
def table_home(home):
    write_table(home, SEED)
    return home


def test_list_and_show_give_the_fields(table_home):
    out = admin(table_home, "list").stdout.decode()
    lines = out.splitlines()
    assert lines[0].split() == ["Slot", "Board", "Sysop", "City", "State", "Area", "Phone", "Address", "ANSI",
                                "RIP"]
    assert lines[1].split()[:2] == ["1", "FIRST"] and "MARQLIN.ANS" in lines[1]
    assert "-" in lines[3].split()[-1]   # no RIP screen
    rows = json.loads(admin(table_home, "list", "--json").stdout)
    assert [r["slot"] for r in rows] == [1, 2, 3]
    assert rows[0]["description"] == "First line\r\nSecond line"
    assert rows[1]["ansiScreenPresent"] is True
    csv = admin(table_home, "list", "--csv").stdout.decode()
    assert csv.startswith("slot,bbsName,sysopName,city,state,areaCode,phoneNumber,description,")
    assert '1,FIRST BOARD,Sysop One,DAYTON,OH,937,555-0100,"First line\r\nSecond line",' in csv

    show = admin(table_home, "show", "1").stdout.decode()
    assert "bbsName:     FIRST BOARD" in show
    assert show.endswith("description:\n  First line\n  Second line\n")

    (Path(table_home) / "SCREENS" / "KWT.ANS").unlink()
    assert "KWT.ANS (missing)" in admin(table_home, "show", "2").stdout.decode()


def test_hostile_table_is_shown_safely(home, tmp_path):
    # Length bytes above every width, a gap, and a file too long.
    rec = bytearray(pack_listing(**HOSTILE))
    for _, off, _ in LISTING_FIELDS:
        rec[off] = 255
    data = bytes(rec) + bytes(SLOT_SIZE) + pack_listing(**SEED[0])
    (Path(home) / "MARQLIN.DAT").write_bytes(data + os.urandom(SLOTS * SLOT_SIZE) + b"\x1b[2J")
    for args in (["list"], ["list", "--csv"], ["show", "1"], ["show", "3"], ["check"]):
        r = admin(home, *args, check=False)
        assert r.returncode in (0, 1) and not raw_bytes(r.stdout), (args, r.stdout)
    assert "\\u001b" in admin(home, "list", "--json").stdout.decode()
    check = admin(home, "check", check=False)
    assert check.returncode == 1
    out = check.stdout.decode()
    assert "bytes, not 46200" in out and "length byte 255 above the field's width 30" in out
    assert "slot 2: free slot before the last used one" in out
    assert 'ansiScreen "../x.ans" is not a file name inside SCREENS' in out

    # Random bytes of any size never crash the readers.
    for size in (0, 1, 419, 46199, 46201, 100000):
        (Path(home) / "MARQLIN.DAT").write_bytes(os.urandom(size))
        for args in (["list"], ["list", "--json"], ["check"], ["export", "html", str(tmp_path / "o")]):
            r = admin(home, *args, check=False)
            assert r.returncode in (0, 1), (size, args, r.stderr)
            assert not raw_bytes(r.stdout), (size, args)


def test_set_and_remove_change_only_their_listing(table_home):
    before = (Path(table_home) / "MARQLIN.DAT").read_bytes()
    admin(table_home, "set", "2", "bbsName=new name", "phoneNumber=555-1234",
          "description=one\ntwo")
    after = (Path(table_home) / "MARQLIN.DAT").read_bytes()
    assert len(after) == SLOTS * SLOT_SIZE
    assert after[:SLOT_SIZE] == before[:SLOT_SIZE] and after[2 * SLOT_SIZE:] == before[2 * SLOT_SIZE:]
    got = read_listings(table_home)[1]
    assert got["bbsName"] == b"NEW NAME" and got["phoneNumber"] == b"555-1234"
    assert got["description"] == b"one\r\ntwo" and got["sysopName"] == b"Dana"

    # Refused: nothing written, a clear message, a non-zero code.
    for args, message in [
        (["set", "2", "state=OHIO"], b"state: too long"),
        (["set", "2", "colour=red"], b"unknown field colour"),
        (["set", "2", "phoneNumber=5551234"], b"NNN-NNNN"),
        (["set", "2", "bbsName=ok", "city=<b>"], b"cannot be typed"),
        (["set", "4", "city=X"], b"slot 4 is empty"),
        (["set", "111", "city=X"], b"no slot 111"),
        (["remove", "0"], b"no slot 0"),
        (["remove", "9"], b"slot 9 is empty"),
        (["frobnicate"], b"unknown command"),
    ]:
        r = admin(table_home, *args, check=False)
        assert r.returncode != 0 and message in r.stderr, (args, r.stderr)
        assert (Path(table_home) / "MARQLIN.DAT").read_bytes() == after, args

    # KWT.ANS is still named by slot 3: only KWT.RIP goes with slot 2.
    out = admin(table_home, "remove", "2").stdout.decode()
    assert "removed slot 2: NEW NAME (Dana)" in out
    assert [l["bbsName"] for l in read_listings(table_home)] == [b"FIRST BOARD", b"THIRD"]
    screens = sorted(p.name for p in (Path(table_home) / "SCREENS").iterdir())
    assert screens == ["KWT.ANS", "MARQLIN.ANS", "MARQLIN.RIP"]
    data = (Path(table_home) / "MARQLIN.DAT").read_bytes()
    assert data[2 * SLOT_SIZE:] == bytes(len(data) - 2 * SLOT_SIZE)
    assert not [p for p in Path(table_home).iterdir() if p.name.startswith("MARQLIN.DAT.")]


def test_errors_without_a_home_or_a_table(tmp_path):
    r = subprocess.run([str(ADMIN), "-d", str(tmp_path / "none"), "list"], capture_output=True)
    assert r.returncode != 0 and b"no door home" in r.stderr
    r = subprocess.run([str(ADMIN), "-d", str(tmp_path), "remove", "1"], capture_output=True)
    assert r.returncode != 0 and b"no MARQLIN.DAT" in r.stderr
    assert list(tmp_path.iterdir()) == []   # not even a lock file
    for cmd in ("list", "show", "remove", "set", "check", "export", "import"):
        r = subprocess.run([str(ADMIN), cmd, "--help"], capture_output=True)
        assert r.returncode == 0 and r.stdout.startswith(b"usage: marqadmin [-d DIR] " + cmd.encode())


def test_import_adds_new_boards_and_refuses_known_ones(table_home, tmp_path):
    rows = json.loads(admin(table_home, "list", "--json").stdout)
    new = dict(rows[0], bbsName="Fresh Board", sysopName="New Sysop", phoneNumber="555-0999")
    known_name = dict(new, bbsName="first board ", phoneNumber="555-0998")
    known_phone = dict(new, bbsName="OTHER", phoneNumber="555-0187", areaCode="307")
    f = tmp_path / "in.json"
    f.write_text(json.dumps([new, known_name, known_phone]))
    r = admin(table_home, "import", str(f), check=False)
    assert r.returncode == 1
    assert b"added slot 4: FRESH BOARD" in r.stdout
    assert b"refused FIRST BOARD : board name already listed in slot 1" in r.stderr
    assert b"refused OTHER: telephone number already listed in slot 2" in r.stderr
    got = read_listings(table_home)
    assert [l["bbsName"] for l in got] == [b"FIRST BOARD", b"KILOWATT", b"THIRD", b"FRESH BOARD"]
    assert got[3]["description"] == b"First line\r\nSecond line"

    # A table too full for the file takes what fits and counts the rest.
    many = [dict(new, bbsName=f"BOARD {i}", sysopName=f"Sysop {i}", phoneNumber=f"{600 + i}-0000")
            for i in range(107)]
    f.write_text(json.dumps(many))
    r = admin(table_home, "import", str(f), check=False)
    assert r.returncode == 1 and b"the table is full: 1 listing left out" in r.stderr
    assert len(read_listings(table_home)) == 110
    # A value against the rules or a malformed file: nothing written.
    before = (Path(table_home) / "MARQLIN.DAT").read_bytes()
    f.write_text(json.dumps([dict(new, bbsName="x" * 31)]))
    r = admin(table_home, "import", str(f), check=False)
    assert r.returncode == 1 and b"bbsName: too long" in r.stderr
    f.write_text("[{")
    assert admin(table_home, "import", str(f), check=False).returncode == 1
    assert (Path(table_home) / "MARQLIN.DAT").read_bytes() == before


def test_check_repair_gives_a_table_the_door_reads(home):
    rec = bytearray(pack_listing(**SEED[1]))
    rec[62] = 99   # city length above its width
    write_table(home, [SEED[0]])
    data = bytearray((Path(home) / "MARQLIN.DAT").read_bytes())
    data[5 * SLOT_SIZE:6 * SLOT_SIZE] = rec
    (Path(home) / "MARQLIN.DAT").write_bytes(bytes(data[:46000]))
    r = admin(home, "check", "--repair", check=False)
    out = r.stdout.decode()
    assert "repaired:" in out and "slot 6: moved to slot 2" in out, out
    assert "slot 6: lengths clipped to the fields" in out
    got = read_listings(home)
    assert [l["bbsName"] for l in got] == [b"FIRST BOARD", b"KILOWATT"]
    assert got[1]["city"] == pack_listing(**SEED[1])[63:93]
    assert len((Path(home) / "MARQLIN.DAT").read_bytes()) == SLOTS * SLOT_SIZE
    # What is left is only reported: KWT.RIP is named, the other screens are not missing.
    assert admin(home, "check", check=False).returncode == r.returncode


def test_removal_while_another_node_adds_keeps_both(table_home):
    node = Node(table_home, "NODE A", add_steps(None))
    node.start()
    try:
        assert node.ready.wait(60) and node.error is None, node.error
        # The door has its form filled and waits to save; the sysop removes slot 1.
        admin(table_home, "remove", "1")
        node.go(0)
        node.join(60)
        assert node.error is None, node.error
    finally:
        node.close()
    names = [l["bbsName"] for l in read_listings(table_home)]
    assert names == [b"KILOWATT", b"THIRD", b"AQ" + b"\0" * 28]
    assert not (Path(table_home) / "SCREENS" / "MARQLIN.ANS").exists()


# The sysop's set while the owner is at the edit card: the owner's save
# writes only the field they changed, so the sysop's change stays too.
@pytest.mark.parametrize("choice", ["1", "6"])
def test_set_during_an_owners_edit_keeps_both_changes(home, choice):
    write_table(home, [SEED[0], NODE_B])
    node = Node(home, "Node B", edit_steps(choice))
    node.start()
    try:
        assert node.ready.wait(60) and node.error is None, node.error
        assert b"slot 2 changed" in admin(home, "set", "2", "city=BOSTON", "areaCode=617").stdout
        node.go(0)
        node.join(60)
        assert node.error is None, node.error
    finally:
        node.close()
    got = read_listings(home)[1]
    assert (got["city"], got["areaCode"]) == (b"BOSTON", b"617")
    if choice == "1":
        assert got["bbsName"] == b"BN"
    else:
        assert got["description"] == b"edited by b"


def test_export_writes_only_inside_its_directory(table_home, tmp_path):
    write_table(table_home, [HOSTILE, SEED[0]])
    out = tmp_path / "site"
    out.mkdir()
    outside = tmp_path / "outside.txt"
    outside.write_text("keep")
    (out / "index.html").symlink_to(outside)
    (out / "slot-002.rip").symlink_to(outside)
    admin(table_home, "export", "html", str(out))
    assert outside.read_text() == "keep"
    assert not (out / "index.html").is_symlink() and not (out / "slot-002.rip").is_symlink()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["home", "outside.txt", "site"]
    # Slot 1's RIP screen ".." is no file of SCREENS: nothing is copied for it.
    assert sorted(p.name for p in out.iterdir()) == ["index.html", "slot-002.rip"]
    assert (out / "slot-002.rip").read_bytes() == (table_home / "SCREENS" / "MARQLIN.RIP").read_bytes()


# ---------------------------------------------------------------------------
# The page


class Dom(html.parser.HTMLParser):
    """Texts by class, and the cells of every screen: (glyph, classes)."""

    def __init__(self):
        super().__init__()
        self.stack = []
        self.texts = {}
        self.screens = []
        self.scripts = 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "script":
            self.scripts += 1
        if "screen" in classes:
            self.screens.append([])
        if "line" in classes and self.in_class("screen"):
            self.screens[-1].append([])
        self.stack.append((tag, classes))

    def handle_endtag(self, tag):
        while self.stack:
            t, _ = self.stack.pop()
            if t == tag:
                break

    def in_class(self, name):
        return any(name in c for _, c in self.stack)

    def handle_data(self, data):
        for _, classes in self.stack:
            for c in classes:
                self.texts.setdefault(c, []).append(data)
        if self.stack and self.in_class("screen") and self.stack[-1][0] == "span":
            classes = self.stack[-1][1]
            self.screens[-1][-1].extend((ch, classes) for ch in data)


def chromium(args, tmp_path):
    profile = tempfile.mkdtemp(dir=tmp_path, prefix="chromium-profile")
    cmd = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           f"--user-data-dir={profile}", *args]
    if os.geteuid() == 0:
        cmd.insert(1, "--no-sandbox")
    return subprocess.run(cmd, capture_output=True, timeout=120)


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def tmux_cells(line, state):
    """One row of tmux capture-pane -e as (glyph, fg, bg, blink) cells; the
    attributes carry over from row to row in state."""
    cells = []
    fg, bg, bold, blink = state
    pos = 0
    for m in list(SGR.finditer(line)) + [None]:
        end = m.start() if m else len(line)
        for ch in line[pos:end]:
            cells.append((ch, fg + (8 if bold and fg < 8 else 0), bg, blink))
        if not m:
            break
        pos = m.end()
        codes = [int(c) if c else 0 for c in m.group(1).split(";")] or [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                fg, bg, bold, blink = 7, 0, False, False
            elif c == 1:
                bold = True
            elif c == 22:
                bold = False
            elif c == 5:
                blink = True
            elif c == 25:
                blink = False
            elif 30 <= c <= 37:
                fg = c - 30
            elif c == 39:
                fg = 7
            elif 40 <= c <= 47:
                bg = c - 40
            elif c == 49:
                bg = 0
            elif 90 <= c <= 97:
                fg = c - 90 + 8
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                if c == 38:
                    fg = codes[i + 2]
                else:
                    bg = codes[i + 2]
                i += 2
            i += 1
    state[:] = [fg, bg, bold, blink]
    # tmux leaves out the blank cells at the end of a row.
    return cells + [(" ", 7, 0, False)] * (80 - len(cells))


# ANSI colour order of tmux's numbers to the PC's.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


# A screen with what the first one lacks: blink, bright on a background,
# moves, save and restore, markup, and bytes after Ctrl-Z that never show.
SYNTHETIC_AD = (
    b"\x1b[2J\x1b[0;1;44;33m BRIGHT ON BLUE \x1b[0m\r\n"
    b"\x1b[5;31mBLINK RED\x1b[0m \x1b[1;5;32mBRIGHT BLINK\x1b[0m\r\n"
    b"\x1b[10;20H\x1b[36m\xc9\xcd\xcd\xbb\r\n\x1b[19C\xc8\xcd\xcd\xbc\x1b[s"
    b"\x1b[3;1HX\x1b[uY\r\n<b>&amp;</b> \x1b[47;30m\xb0\xb1\xb2\xdb\r\n"
    b"\x1a\x1b[2JJUNK AFTER THE END"
)


def door_screens_of_first_ads(home, closers):
    """The door's local screen showing the ANSI screens of listings 1 and 2."""
    term = start_local(home)
    closers.append(term)
    term.wait_text("Please enter your name:")
    term.type_text("SYSOP TESTER")
    term.send_keys("Enter")
    term.wait_text("ENTER YOUR CHOICE")
    term.type_text("2")
    screens = []
    for board in ("FIRST BOARD", "KILOWATT"):
        term.wait_text(board)
        wait_until(lambda: "PRESS <ENTER> TO CONTINUE!" not in term.screen_text(),
                   what="the card")
        term.type_text("a")
        term.wait_text("PRESS <ENTER> TO CONTINUE!")
        state = [7, 0, False, False]
        screens.append([tmux_cells(l, state) for l in term.lines(colours=True)])
        term.send_keys("Enter")          # back to the card
        term.wait_text(board)
        wait_until(lambda: "PRESS <ENTER> TO CONTINUE!" not in term.screen_text(),
                   what="the card again")
        term.send_keys("Enter")          # the next listing
    return screens


def expect_door_cells(screen, door):
    """Every cell of a screen on the page as the door's local screen has it."""
    # Below the page's last row the door's window is blank too.
    for row in door[len(screen):22]:
        assert all(c[0] == " " and c[2] == 0 for c in row)
    for row, cells in enumerate(screen):
        assert len(cells) == 80, row
        for col, (glyph, classes) in enumerate(cells):
            fg = int(next(c for c in classes if c.startswith("f"))[1:])
            bg = int(next(c for c in classes if c.startswith("b") and c != "blink")[1:])
            d_glyph, d_fg, d_bg, d_blink = door[row][col]
            d_fg = ANSI_TO_PC[d_fg & 7] + (d_fg & 8)
            d_bg = ANSI_TO_PC[d_bg & 7]
            where = f"row {row + 1} col {col + 1}"
            assert glyph == d_glyph or (glyph in " \u00a0" and d_glyph == " "), where
            assert bg == d_bg, where
            assert ("blink" in classes) == d_blink, where
            if glyph.strip():
                assert fg == d_fg, where


def test_page_shows_cards_and_the_doors_own_screen(table_home, tmp_path, closers):
    write_table(table_home, SEED + [HOSTILE])
    (table_home / "SCREENS" / "KWT.ANS").write_bytes(SYNTHETIC_AD)
    out = tmp_path / "site"
    r = admin(table_home, "export", "html", str(out))
    written = sorted(p.name for p in out.iterdir())
    assert written == ["index.html", "slot-001.rip", "slot-002.rip"], written
    assert (out / "slot-001.rip").read_bytes() == (table_home / "SCREENS" / "MARQLIN.RIP").read_bytes()
    page = (out / "index.html").read_text()
    assert "<script" not in page and "\x1b" not in page and "http" not in page.replace("http-equiv", "")

    dump = chromium(["--dump-dom", (out / "index.html").as_uri()], tmp_path)
    assert dump.returncode == 0, dump.stderr[-2000:]
    dom = Dom()
    dom.feed(dump.stdout.decode())
    assert dom.scripts == 0
    assert dom.texts["bbsName"] == ["FIRST BOARD", "KILOWATT", "THIRD", "<b>EVIL</b>\u2190[2J&amp;"]
    assert dom.texts["sysopName"][3] == "x\u2190]0;pwn\u2022<i>"
    assert dom.texts["phoneNumber"][:3] == ["555-0100", "555-0187", "555-0300"]
    assert "".join(dom.texts["description"]).startswith("First lineSecond line")
    assert "<script>alert(1)</script>" in "".join(dom.texts["description"])
    assert "../x.ans" in "".join(dom.texts["missing"])

    shot = tmp_path / "page.png"
    r = chromium([f"--screenshot={shot}", "--window-size=1000,1400", (out / "index.html").as_uri()],
                 tmp_path)
    assert r.returncode == 0 and shot.stat().st_size > 0

    # Every cell of two boards' screens as the door's local screen has it.
    first, second = door_screens_of_first_ads(table_home, closers)
    assert 15 <= len(dom.screens[0]) <= 22
    expect_door_cells(dom.screens[0], first)
    assert len(dom.screens[1]) == 12
    expect_door_cells(dom.screens[1], second)
    page_text = "".join(g for row in dom.screens[1] for g, _ in row)
    assert "JUNK" not in page_text and "<b>&amp;</b>" in page_text
    assert any("blink" in c for row in dom.screens[1] for _, c in row)


# ---------------------------------------------------------------------------
# Careless sysops and hostile files


def test_import_takes_only_a_regular_file_of_sane_size(table_home, tmp_path):
    before = (Path(table_home) / "MARQLIN.DAT").read_bytes()
    fifo = tmp_path / "in.fifo"
    os.mkfifo(fifo)
    r = admin(table_home, "import", str(fifo), check=False)   # at once, not blocked on the FIFO
    assert r.returncode == 1 and b"is a FIFO, not a file" in r.stderr, r.stderr
    r = admin(table_home, "import", str(tmp_path), check=False)
    assert r.returncode == 1 and b"is a directory, not a file" in r.stderr, r.stderr
    big = tmp_path / "big.json"
    with open(big, "wb") as f:
        f.truncate((64 << 20) + 1)
    r = admin(table_home, "import", str(big), check=False)
    assert r.returncode == 1 and b"too large" in r.stderr, r.stderr

    rows = json.loads(admin(table_home, "list", "--json").stdout)
    new = dict(rows[0], bbsName="FRESH", sysopName="New One", phoneNumber="555-0999")
    f = tmp_path / "in.json"
    for listing, message in [
        (dict(new, sysopName="   "), b"only blanks"),
        (dict(new, city=7), b"city: a string expected"),
    ]:
        f.write_text(json.dumps([listing]))
        r = admin(table_home, "import", str(f), check=False)
        assert r.returncode == 1 and message in r.stderr, r.stderr
    f.write_text(json.dumps([new])[:-2] + ', "n": -}]')
    r = admin(table_home, "import", str(f), check=False)
    assert r.returncode == 1 and b"a value expected" in r.stderr, r.stderr
    assert (Path(table_home) / "MARQLIN.DAT").read_bytes() == before
    # A key that is no field warns; its listing is added.
    f.write_text(json.dumps([dict(new, colour=["red"])]))
    r = admin(table_home, "import", str(f))
    assert b"colour is no field: its value is ignored" in r.stderr and b"added slot 4: FRESH" in r.stdout


def test_one_owner_one_listing(table_home, tmp_path):
    rows = json.loads(admin(table_home, "list", "--json").stdout)
    before = (Path(table_home) / "MARQLIN.DAT").read_bytes()
    f = tmp_path / "in.json"
    f.write_text(json.dumps([dict(rows[0], bbsName="TAKEOVER", phoneNumber="555-0777", sysopName="DANA")]))
    r = admin(table_home, "import", str(f), check=False)
    assert r.returncode == 1 and b"refused TAKEOVER: sysop name already listed in slot 2" in r.stderr
    two = [dict(rows[0], bbsName=n, phoneNumber=p, sysopName=s)
           for n, p, s in (("ONE", "555-0701", "Twin"), ("TWO", "555-0702", "twin"))]
    f.write_text(json.dumps(two))
    r = admin(table_home, "import", str(f), check=False)
    assert r.returncode == 1 and b"refused TWO: sysop name twice in the file" in r.stderr
    assert read_listings(table_home)[3]["sysopName"] == b"Twin"
    (Path(table_home) / "MARQLIN.DAT").write_bytes(before)
    r = admin(table_home, "set", "3", "sysopName=dana", check=False)
    assert r.returncode == 1 and b"already owns slot 2" in r.stderr, r.stderr
    assert (Path(table_home) / "MARQLIN.DAT").read_bytes() == before
    admin(table_home, "set", "2", "sysopName=DANA")   # its own name in another case
    # A table that already has two is reported.
    write_table(table_home, [SEED[0], dict(SEED[2], sysopName=b"SYSOP ONE")])
    r = admin(table_home, "check", check=False)
    assert r.returncode == 1 and b"slot 2: sysopName SYSOP ONE also owns slot 1" in r.stdout, r.stdout


def test_what_stands_at_marqlin_dat_is_named(home, tmp_path):
    dat = Path(home) / "MARQLIN.DAT"
    if dat.exists():
        dat.unlink()
    # A home whose last listing went: no listings, and import makes the file.
    assert b"(no listings)" in admin(home, "list").stdout
    assert json.loads(admin(home, "list", "--json").stdout) == []
    r = admin(home, "remove", "1", check=False)
    assert r.returncode == 1 and b"slot 1 is empty" in r.stderr
    f = tmp_path / "in.json"
    f.write_text(json.dumps([{"bbsName": "NEW", "sysopName": "Me"}]))
    assert b"added slot 1: NEW" in admin(home, "import", str(f)).stdout
    assert [l["bbsName"] for l in read_listings(home)] == [b"NEW"]

    dat.unlink()
    dat.mkdir()
    for args in (["list"], ["set", "1", "city=X"], ["import", str(f)]):
        r = admin(home, *args, check=False)
        assert r.returncode == 1 and b"MARQLIN.DAT in " in r.stderr and b"is a directory" in r.stderr, r.stderr
    dat.rmdir()
    os.mkfifo(dat)
    r = admin(home, "list", check=False)
    assert r.returncode == 1 and b"is a FIFO" in r.stderr, r.stderr
    dat.unlink()
    dat.symlink_to(tmp_path / "nowhere")
    r = admin(home, "import", str(f), check=False)
    assert r.returncode == 1 and b"is a link to nothing" in r.stderr, r.stderr


def test_lock_troubles_name_marqlin_lck(table_home, tmp_path):
    lck = Path(table_home) / "MARQLIN.LCK"
    if lck.exists():
        lck.unlink()
    lck.symlink_to(tmp_path / "planted")
    r = admin(table_home, "set", "1", "city=X", check=False)
    assert r.returncode == 1 and b"MARQLIN.LCK is a link or not a regular file" in r.stderr, r.stderr
    assert not (tmp_path / "planted").exists()
    lck.unlink()
    holder = subprocess.Popen(["flock", str(lck), "sleep", "30"])
    try:
        wait_until(lambda: subprocess.run(["flock", "-n", str(lck), "true"]).returncode != 0, 10)
        r = admin(table_home, "set", "1", "city=X", check=False)
        assert r.returncode == 1 and b"MARQLIN.LCK: another program held the lock" in r.stderr, r.stderr
    finally:
        holder.kill()
        holder.wait()


def test_nothing_is_counted_or_published_that_the_door_would_not_show(table_home, tmp_path):
    screens = Path(table_home) / "SCREENS"
    private = tmp_path / "private"
    private.mkdir()
    secret = private / "secret.txt"
    secret.write_text("the sysop's private notes")
    secret.chmod(0o600)
    (screens / "KWT.RIP").unlink()
    (screens / "KWT.RIP").symlink_to(secret)
    (screens / "KWT.ANS").unlink()
    (screens / "KWT.ANS").symlink_to(secret)
    site = tmp_path / "site"
    site.mkdir()
    (site / ".index.html.AbC123").write_text("left by a killed export")
    admin(table_home, "export", "html", str(site))
    assert sorted(p.name for p in site.iterdir()) == ["index.html", "slot-001.rip"]
    assert "private notes" not in (site / "index.html").read_text()
    rows = {r["slot"]: r for r in json.loads(admin(table_home, "list", "--json").stdout)}
    assert rows[2]["ansiScreenPresent"] is False and rows[2]["ripScreenPresent"] is False
    assert rows[1]["ansiScreenPresent"] is True
    assert "KWT.ANS (missing)" in admin(table_home, "show", "2").stdout.decode()
    check = admin(table_home, "check", check=False).stdout.decode()
    assert 'slot 2: ripScreen "KWT.RIP" is missing from SCREENS' in check, check

    # SCREENS itself a link: nothing in it is shown, nothing published.
    shutil.move(str(screens), str(private / "screens"))
    screens.symlink_to(private / "screens")
    shutil.rmtree(site)
    admin(table_home, "export", "html", str(site))
    assert sorted(p.name for p in site.iterdir()) == ["index.html"]
    page = (site / "index.html").read_text()
    assert "ANSI screen MARQLIN.ANS is missing" in page and "private notes" not in page
    rows = json.loads(admin(table_home, "list", "--json").stdout)
    assert not any(r["ansiScreenPresent"] or r["ripScreenPresent"] for r in rows)
