"""Several nodes run the door in one directory at once: no listing is lost.

Each node is a local logon on its own tmux terminal, all in one home. Node A
adds a listing, node B edits its own and node C deletes its own; the saves
are let go in every order, at once or with pauses, and afterwards
MARQLIN.DAT holds exactly the listings expected, each with its own fields.
"""

import fcntl
import itertools
import os
import random
import threading
import time
from pathlib import Path

from harness import LISTING_FIELDS, SLOT_SIZE, SLOTS, read_listings, start_local, wait_until

MENU = "ENTER YOUR CHOICE"
SQUARE = "\u25a0"
LATER = "You may edit you listing at a later time"
RUNS = int(os.environ.get("MARQ_NODES_RUNS", "102"))  # every order of the saves 17 times


def pack_listing(**fields):
    """One 420-byte slot; fields not given are empty."""
    rec = bytearray(SLOT_SIZE)
    for name, off, width in LISTING_FIELDS:
        value = fields.get(name, b"")
        assert len(value) <= width
        rec[off] = len(value)
        rec[off + 1 : off + 1 + len(value)] = value
    return bytes(rec)


def board(name, sysop, ansi=b"", rip=b""):
    return dict(
        bbsName=name, sysopName=sysop, city=b"CITY OF " + name[:22], state=b"OH",
        areaCode=b"937", phoneNumber=b"555-0100", description=b"About " + name,
        ansiScreen=ansi, ripScreen=rip,
    )


FIRST = board(b"FIRST BOARD", b"Sysop One", ansi=b"ONE.ANS")
# B's stored name differs in case from the logon: the edit card finds it.
NODE_B = board(b"BOARD OF B", b"Node B", ansi=b"B.ANS", rip=b"B.RIP")
OTHER_ONE = board(b"OTHER ONE", b"Other One", ansi=b"SHARED.ANS")
NODE_C = board(b"BOARD OF C", b"NODE C", ansi=b"SHARED.ANS", rip=b"C.RIP")
OTHER_TWO = board(b"OTHER TWO", b"Other Two", ansi=b"B.ANS")
INITIAL = [FIRST, NODE_B, OTHER_ONE, NODE_C, OTHER_TWO]
SCREENS = [b"ONE.ANS", b"B.ANS", b"B.RIP", b"SHARED.ANS", b"C.RIP"]


def listing_key(fields):
    """The text that ties a MARQLIN.ADR record to its listing."""
    return b"".join(bytes([len(fields.get(name, b""))]) + fields.get(name, b"") for name, _, _ in LISTING_FIELDS)


def address_of(sysop):
    return b"telnet://" + sysop.lower().replace(b" ", b"-") + b".example.org:2323"


def write_addresses(home, listings):
    """MARQLIN.ADR with each listing's own address (from its sysop's name)."""
    records = sorted((listing_key(l), bytes([len(address_of(l["sysopName"]))]) + address_of(l["sysopName"]) + b"\0")
                     for l in listings)
    data = b"MARQADR\x1a" + b"".join(len(k).to_bytes(2, "little") + k + len(v).to_bytes(2, "little") + v
                                     for k, v in records)
    (Path(home) / "MARQLIN.ADR").write_bytes(data)


def read_addresses(home):
    """Key -> address of every record in MARQLIN.ADR."""
    data = (Path(home) / "MARQLIN.ADR").read_bytes()
    assert data[:8] == b"MARQADR\x1a"
    at, out = 8, {}
    while at < len(data):
        n = int.from_bytes(data[at : at + 2], "little")
        key = data[at + 2 : at + 2 + n]
        at += 2 + n
        m = int.from_bytes(data[at : at + 2], "little")
        value = data[at + 2 : at + 2 + m]
        at += 2 + m
        out[key] = value[1 : 1 + value[0]]
    return out


def write_table(home, listings, addresses=False):
    data = b"".join(pack_listing(**l) for l in listings)
    (Path(home) / "MARQLIN.DAT").write_bytes(data + bytes(SLOTS * SLOT_SIZE - len(data)))
    if addresses:
        write_addresses(home, listings)
    else:
        (Path(home) / "MARQLIN.ADR").unlink(missing_ok=True)
    screens = Path(home) / "SCREENS"
    for f in screens.iterdir():
        f.unlink()
    for name in SCREENS:
        (screens / name.decode()).write_bytes(name)


# ---------------------------------------------------------------------------
# Driving one node


def cursor(term):
    """The cursor of the door's terminal, 1-based (column, row)."""
    out = term._tmux("display-message", "-p", "-t", "door", "#{cursor_x} #{cursor_y}").stdout
    x, y = out.split()
    return int(x) + 1, int(y) + 1


def at(term, col, row, timeout=10):
    """Wait until the door stands at (col, row): a field waiting for its key.

    The local screen is painted only while the door waits for a key, after
    a field has dropped local type-ahead, so a key sent now is taken."""
    wait_until(lambda: cursor(term) == (col, row), timeout, interval=0.005,
               what=lambda: f"cursor at {(col, row)}, is {cursor(term)}\n{term.screen_text()}")


def shows(term, text, timeout=10, gone=None):
    def ready():
        screen = term.screen_text()
        return text in screen and (gone is None or gone not in screen)
    wait_until(ready, timeout, interval=0.005,
               what=lambda: f"{text!r} on the screen\n{term.screen_text()}")


def field(term, text, col, row):
    """Type into a field one key at a time, each after the door took the last."""
    at(term, col, row)
    for i, ch in enumerate(text):
        term.type_text(ch)
        at(term, col + i + 1, row)


def logon(term, name):
    shows(term, SQUARE + " Please enter your name: ")
    term.type_text(name)
    term.send_keys("Enter")
    shows(term, MENU)


class Node(threading.Thread):
    """One node's door driven to its save; the save waits for go()."""

    def __init__(self, home, name, steps):
        super().__init__(daemon=True)
        self.home, self.name, self.steps = home, name, steps
        self.ready = threading.Event()
        self.released = threading.Event()
        self.pause = 0.0
        self.error = None
        self.term = None

    def go(self, pause):
        self.pause = pause
        self.released.set()

    def trigger(self):
        """Called by the steps right before the key that saves."""
        self.ready.set()
        self.released.wait(30)
        if self.pause:
            time.sleep(self.pause)

    def run(self):
        try:
            self.term = start_local(self.home)
            logon(self.term, self.name)
            self.steps(self, self.term)
            shows(self.term, MENU)
        except BaseException as e:  # reported by the test's thread
            self.error = e
            self.ready.set()

    def close(self):
        if self.term:
            self.term.close()


def add_steps(screen_name, address=None):
    """Node A adds its board; screen_name given answers the ANSI question,
    address the address field (with the demo's INTERNET=ON)."""

    def steps(node, t):
        t.type_text("1")
        shows(t, "Your BBS Name :")
        field(t, "aq", 22, 8)
        t.send_keys("Enter")
        for col, row in [(13, 12), (56, 12), (18, 14), (40, 14), (44, 14)]:
            at(t, col, row)
            t.send_keys("Enter")
        if "Address :" in t.screen_text():  # INTERNET=ON
            field(t, address or "", 16, 16)
            t.send_keys("Enter")
            at(t, 16, 18)
            t.send_keys("Enter")
        shows(t, "PRESS ENTER TO CONTINUE!")
        t.send_keys("Enter")
        shows(t, "to exit and save your Decription")
        t.type_text("node a words")
        shows(t, "node a words")
        node.trigger()
        t.send_keys("Escape")
        shows(t, "Do you Wish to Upload a ANSI File? [Y/N]")
        if screen_name:
            t.type_text("y")
            shows(t, "Name of ANSI file that you will Upload :")
            field(t, screen_name, 47, 11)
            t.send_keys("Enter")
        else:
            t.type_text("n")
            shows(t, LATER, gone="ANSI File")
            t.send_keys("Enter")
        shows(t, "Do you Wish to Upload a RIP File? [Y/N]")
        t.type_text("n")
        shows(t, LATER, gone="RIP File")
        t.send_keys("Enter")

    return steps


def edit_steps(choice):
    """Node B changes its board's name (1), description (6) or ANSI screen (7)."""

    def steps(node, t):
        t.type_text("3")
        shows(t, "Which field do you wish to change ")
        t.type_text(choice)
        if choice == "1":
            shows(t, " EDIT ")
            field(t, "bn", 17, 11)
            node.trigger()
            t.send_keys("Enter")
        elif choice == "6":
            shows(t, "to exit and save your Decription")
            t.type_text("edited by b")
            shows(t, "edited by b")
            node.trigger()
            t.send_keys("Escape")
        else:
            shows(t, "Name of ANSI file for your screen :")
            field(t, "BN.ANS", 41, 11)
            node.trigger()
            t.send_keys("Enter")
        # The reload after the change brings the menu back.

    return steps


def delete_steps(node, t):
    t.type_text("4")
    shows(t, "Are you Sure You wish to Delete your Listing Y/N")
    node.trigger()
    t.type_text("y")


# ---------------------------------------------------------------------------


def expected_table(b_choice, a_screen):
    b = dict(NODE_B)
    if b_choice == "1":
        b["bbsName"] = b"BN"
    elif b_choice == "6":
        b["description"] = b"edited by b"
    else:
        b["ansiScreen"] = b"BN.ANS"
    a = dict(
        bbsName=b"AQ" + b"\0" * 28, sysopName=b"NODE A", city=b"\0" * 30, state=b"\0" * 2,
        areaCode=b"\0" * 3, phoneNumber=b"", description=b"node a words",
        ansiScreen=a_screen.encode() if a_screen else b"", ripScreen=b"",
    )
    return [FIRST, b, OTHER_ONE, OTHER_TWO, a]


def check_home(home, expected, label, own_addresses=False):
    got = read_listings(home)
    names = [l["bbsName"] for l in got]
    assert names == [l["bbsName"] for l in expected], f"{label}: listings {names}"
    for g, e in zip(got, expected):
        for name, _, _ in LISTING_FIELDS:
            assert g[name] == e[name], f"{label}: {e['bbsName']!r} field {name}: {g[name]!r}"
    data = (Path(home) / "MARQLIN.DAT").read_bytes()
    assert len(data) == SLOTS * SLOT_SIZE, label
    assert data[len(expected) * SLOT_SIZE :] == bytes(len(data) - len(expected) * SLOT_SIZE), label
    screens = sorted(p.name for p in (Path(home) / "SCREENS").iterdir())
    # C's RIP screen went with its listing; the screens others name stay.
    assert screens == sorted(n.decode() for n in SCREENS if n != b"C.RIP"), f"{label}: {screens}"
    assert not (Path(home) / "ERROR.LOG").exists(), f"{label}: {(Path(home) / 'ERROR.LOG').read_bytes()}"
    leftovers = [p.name for p in Path(home).iterdir() if p.name.startswith(("MARQLIN.DAT.", "MARQLIN.ADR."))]
    assert not leftovers, f"{label}: {leftovers}"
    if not own_addresses:
        return
    # Every listing with its own address and no record for another.
    addresses = read_addresses(home)
    for g in got:
        assert addresses.get(listing_key(g)) == address_of(g["sysopName"]), f"{label}: {g['sysopName']!r} address"
    assert len(addresses) == len(got), f"{label}: {len(addresses)} address records for {len(got)} listings"


def test_three_nodes_add_edit_and_delete_in_every_order(home):
    rng = random.Random(int(os.environ.get("MARQ_NODES_SEED", "10")))
    orders = list(itertools.permutations("ABC"))
    for run in range(RUNS):
        order = orders[run % len(orders)]
        b_choice = "167"[run % 3]
        a_screen = "A.ANS" if run % 4 == 1 else None
        # Most runs hold the saves back and let them go in this run's order,
        # at once or with pauses; the others run free with random starts.
        forced = run % 3 != 2
        gaps = [rng.choice([0, 0, rng.uniform(0, 0.015), rng.uniform(0, 0.06)]) for _ in range(2)]
        label = f"run {run}: order {''.join(order)}, B {b_choice}, gaps {gaps}, forced {forced}"

        write_table(home, INITIAL, addresses=True)
        nodes = {
            "A": Node(home, "NODE A", add_steps(a_screen, address_of(b"node a").decode())),
            "B": Node(home, "NODE B", edit_steps(b_choice)),
            "C": Node(home, "NODE C", delete_steps),
        }
        try:
            for key in "ABC":
                if not forced:
                    time.sleep(rng.uniform(0, 0.05))
                nodes[key].start()
            if forced:
                for n in nodes.values():
                    assert n.ready.wait(20), label
                pause = 0.0
                for i, key in enumerate(order):
                    if i:
                        pause += gaps[i - 1]
                    nodes[key].go(pause)
            else:
                for key in "ABC":
                    nodes[key].go(rng.uniform(0, 0.04))
            for n in nodes.values():
                n.join(30)
                assert not n.is_alive(), f"{label}: {n.name} still running"
                if n.error:
                    raise AssertionError(f"{label}: {n.name}: {n.error}") from n.error
            check_home(home, expected_table(b_choice, a_screen), label, own_addresses=True)
        finally:
            for n in nodes.values():
                n.close()


NOT_SAVED = "Your change could not be saved, please try again!"


def voluntary_switches(pid):
    """Times the door's main thread gave up the processor."""
    for line in Path(f"/proc/{pid}/task/{pid}/status").read_text().splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            return int(line.split()[1])
    raise AssertionError("no context switch count")


def replace_file(path, data):
    """What another node's save does: a new file renamed over the old."""
    temp = path.with_name(path.name + ".other")
    temp.write_bytes(data)
    os.rename(temp, path)


def log_line(home):
    log = (Path(home) / "ERROR.LOG").read_bytes()
    lines = log.split(b"\r\n")
    assert lines[-1] == b"" and len(lines) == 2, log
    day, date, rest = lines[0].split(b" ", 2)
    assert day.endswith(b"day") and date.count(b"/") == 2, log
    return rest


def test_a_lock_held_past_the_time_out_saves_nothing(home, local_door):
    write_table(home, INITIAL)
    term = local_door()
    logon(term, "NODE C")
    term.type_text("4")
    shows(term, "Are you Sure You wish to Delete your Listing Y/N")

    # Another node holds the lock for longer than the door waits, and saves
    # its own change meanwhile.
    dat = Path(home) / "MARQLIN.DAT"
    late = INITIAL + [board(b"LATE BOARD", b"Late Sysop")]
    theirs = b"".join(pack_listing(**l) for l in late)
    theirs += bytes(SLOTS * SLOT_SIZE - len(theirs))
    lock = open(Path(home) / "MARQLIN.LCK", "a+")
    fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        pressed = time.monotonic()
        term.type_text("y")
        time.sleep(1)
        switches = voluntary_switches(term.pid)
        replace_file(dat, theirs)
        time.sleep(6)
        # Waiting for the lock is a wait in the kernel, not a poll.
        woken = voluntary_switches(term.pid) - switches
        shows(term, NOT_SAVED, timeout=60)
        waited = time.monotonic() - pressed
    finally:
        lock.close()
    assert woken < 20, f"the waiting door woke {woken} times in 6 s"
    # It gives up on the lock after ten seconds; the slack above that is for
    # a busy machine, not a second timer.
    assert 9.9 <= waited < 30, f"the save waited {waited:.2f}s"
    assert dat.read_bytes() == theirs, "the door wrote without the lock"
    assert log_line(home) == b"ERROR ocurred while waiting to lock MARQLIN.DAT NODE C"
    assert (Path(home) / "SCREENS" / "C.RIP").exists(), "a screen went without the save"

    # The table in memory is the file's again: the other node's listing is
    # there and so is the one that was not deleted.
    term.send_keys("Enter")
    shows(term, MENU)
    term.type_text("2")
    shows(term, "Record 1 OF 6 Total")


def test_a_linked_lock_file_is_an_error_and_saves_nothing(home, local_door, tmp_path):
    write_table(home, INITIAL)
    before = (Path(home) / "MARQLIN.DAT").read_bytes()
    planted = Path(tmp_path) / "planted"
    os.symlink(planted, Path(home) / "MARQLIN.LCK")
    term = local_door()
    logon(term, "NODE C")
    term.type_text("4")
    shows(term, "Are you Sure You wish to Delete your Listing Y/N")
    term.type_text("y")
    shows(term, NOT_SAVED)
    assert not planted.exists() and not planted.is_symlink()
    assert (Path(home) / "MARQLIN.DAT").read_bytes() == before
    assert log_line(home) == b"ERROR ocurred upon opening MARQLIN.LCK NODE C"
    term.send_keys("Enter")
    shows(term, MENU)


def test_the_lock_file_is_made_for_the_group_only(home, local_door):
    term = local_door()
    logon(term, "NODE C")
    mode = (Path(home) / "MARQLIN.LCK").stat().st_mode & 0o777
    assert mode & 0o007 == 0, oct(mode)


def to_description(t, name):
    """The add form filled with a board name alone, up to the description."""
    t.type_text("1")
    shows(t, "Your BBS Name :")
    field(t, name, 22, 8)
    t.send_keys("Enter")
    for col, row in [(13, 12), (56, 12), (18, 14), (40, 14), (44, 14), (16, 16), (16, 18)]:
        at(t, col, row)
        t.send_keys("Enter")
    shows(t, "PRESS ENTER TO CONTINUE!")
    t.send_keys("Enter")
    shows(t, "to exit and save your Decription")


def test_a_board_another_node_saved_while_the_description_was_written_is_refused(home):
    # Both forms pass the check before either node saves; the second save
    # of the board finds the first and stores nothing.
    write_table(home, INITIAL)
    first, second = start_local(home), start_local(home)
    try:
        logon(first, "NODE D")
        logon(second, "NODE E")
        to_description(first, "twin")
        to_description(second, "Twin")
        second.type_text("second node")
        shows(second, "second node")
        second.send_keys("Escape")
        for kind in ("ANSI", "RIP"):
            shows(second, f"Do you Wish to Upload a {kind} File? [Y/N]")
            second.type_text("n")
            shows(second, LATER, gone=f"{kind} File")
            second.send_keys("Enter")
        shows(second, MENU)

        first.type_text("first node")
        shows(first, "first node")
        first.send_keys("Escape")
        shows(first, "This BBS is already listed (same board name)!")
        shows(first, "Record 6: TWIN")
        first.send_keys("Enter")
        shows(first, MENU)
        got = read_listings(home)
        assert [l["sysopName"] for l in got] == [l["sysopName"] for l in INITIAL] + [b"NODE E"]
        assert got[-1]["description"] == b"second node"
        assert not (Path(home) / "ERROR.LOG").exists()
    finally:
        first.close()
        second.close()
