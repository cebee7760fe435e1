"""A caller sends their board's screen with a real protocol.

The door runs the project's GSZ.EXE on its COM1 line (a pseudo-terminal);
the caller's side runs lrzsz's senders (sz, sx) on the master of that line.
"""

import os
import select
import shutil
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

import harness
from harness import END_TIMEOUT, read_listings, wait_until

MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15
TRANSFER_TIMEOUT = 60
OWNER = "Dana Whitfield"   # owns the second seed listing

GSZ = harness.BUILD / "gsz"

pytestmark = pytest.mark.skipif(
    not GSZ.exists() or shutil.which("sz") is None or shutil.which("sx") is None,
    reason="needs the gsz adapter built and lrzsz's senders installed",
)


class TransferCaller(harness.Caller):
    """A caller whose terminal can hand the line to a sender program.

    While paused, the terminal reads nothing from the line; the transfer
    relay below has it to itself.
    """

    def __init__(self, kind="ansi"):
        self._want_pause = threading.Event()
        self._gate = threading.Lock()
        super().__init__(kind)

    def _read_ready(self):
        if self._want_pause.is_set():
            time.sleep(0.01)
            return
        with self._gate:
            if not self._want_pause.is_set():
                super()._read_ready()

    def pause(self):
        self._want_pause.set()
        with self._gate:
            pass

    def resume(self):
        self._want_pause.clear()

    def read_until(self, marker, buf=b"", timeout=MENU_TIMEOUT):
        """While paused: read the line until marker shows; returns all read."""
        deadline = time.monotonic() + timeout
        while marker not in buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise harness.Timeout(f"{marker!r} not on the line; got {buf[-200:]!r}")
            ready, _, _ = select.select([self.master], [], [], min(left, 0.1))
            if ready:
                buf += os.read(self.master, 65536)
        return buf


def press_and_send(caller, key, sender, cwd, until=None):
    """Press the protocol key and, once the start box is up, run the sender
    on the line. Returns the sender's exit code; the terminal reads again
    afterwards.

    The terminal stops reading before the key goes, so not a byte of the
    driver's is lost: what the door sends up to the start box's text goes to
    the screen, everything after it to the sender (the rest of the box is
    noise a sender skips).
    """
    caller.pause()
    try:
        caller.send(key)
        buf = caller.read_until(b"upload now!")
        split = buf.index(b"upload now!") + len(b"upload now!")
        caller.feed(buf[:split])
        return relay(caller, sender, cwd, buf[split:], until)
    finally:
        caller.resume()


def relay(caller, sender, cwd, pending, until=None):
    """Carry the line between the door and the sender until the sender ends.
    With until given, the sender is stopped once the door sends those bytes
    (a transfer the door cut short), and what the door sent from there on
    goes to the caller's screen."""
    ours, theirs = socket.socketpair()
    seen = b""
    proc = subprocess.Popen(
        sender, cwd=cwd, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL
    )
    theirs.close()
    try:
        if pending:
            ours.sendall(pending)
        deadline = time.monotonic() + TRANSFER_TIMEOUT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([caller.master, ours], [], [], 0.2)
            if caller.master in ready:
                try:
                    data = os.read(caller.master, 65536)
                except OSError:
                    data = b""
                if data and until is not None:
                    seen += data
                    at = seen.find(until)
                    if at >= 0:
                        caller.feed(seen[max(0, seen.rfind(b"\x1b[2J", 0, at)):])
                        proc.kill()
                        break
                    seen = seen[-4096:]
                if data:
                    try:
                        ours.sendall(data)
                    except OSError:
                        pass
            if ours in ready:
                try:
                    data = ours.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    break   # the sender is done
                os.write(caller.master, data)
        return proc.wait(timeout=END_TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        ours.close()


@pytest.fixture
def upload_door(home, closers):
    """The owner of a listing on COM1, GSZ.EXE in the door's home."""
    os.symlink(GSZ, Path(home) / "GSZ.EXE")

    def start(name=OWNER, sysop="headless"):
        caller = TransferCaller("ansi")
        closers.append(caller)
        door = harness.start_remote(home, caller, sysop=sysop, name=name)
        closers.append(door)
        caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
        return caller, door

    return start


@pytest.fixture
def outbox(tmp_path):
    """The caller's own directory, where their screen files are."""
    d = Path(tmp_path) / "caller"
    d.mkdir()
    return d


def to_protocol_menu(caller, name, field="8"):
    """From the main menu: edit the listing's screen field, ask for an upload."""
    caller.send("3")
    caller.wait_text("RIP Screen :")
    caller.send(field)
    question = "RIP Screen Y/N?" if field == "8" else "ANSI Screen Y/N?"
    caller.wait_text("Do you Wish to upload a " + question, row=11)
    caller.send("y")
    caller.wait_text("file for your screen :", row=11)
    caller.type(name)
    caller.wait_text(name, row=11)
    caller.send("\r")
    caller.wait_text("Xmodem      Ymodem      Zmodem", col=26, row=11)


def upload_screen(caller, home, outbox, key, sender, stored, name="MYBBS.ANS", field="7"):
    """From the main menu: the screen field's upload under name, the sender
    run in outbox. Back at the menu, SCREENS holds stored under that name
    and nothing is left in DOWNLOAD."""
    to_protocol_menu(caller, name, field=field)
    assert press_and_send(caller, key, sender, outbox) == 0
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert (Path(home) / "SCREENS" / name).read_bytes() == stored
    assert downloads(home) == []


def name_without_upload(caller, typed):
    """From the main menu: edit the listing's ANSI screen field and type a
    name without an upload."""
    caller.send("3")
    caller.wait_text("RIP Screen :")
    caller.send("7")
    caller.wait_text("Do you Wish to upload a ANSI Screen Y/N?", row=11)
    caller.send("n")
    caller.wait_text("file for your screen :", row=11)
    caller.type(typed)


def downloads(home):
    d = Path(home) / "DOWNLOAD"
    return sorted(p.name for p in d.iterdir()) if d.exists() else None


def test_zmodem_upload_takes_the_listings_name(home, upload_door, outbox):
    caller, door = upload_door(sysop="tmux")
    art = b"!|1K|*|c0F|@0101Cool board\r\n" * 40
    (outbox / "ADVERT.RIP").write_bytes(art)

    upload_screen(caller, home, outbox, "z", ["sz", "ADVERT.RIP"], art, name="MYBBS.RIP", field="8")
    assert not (Path(home) / "SCREENS" / "ADVERT.RIP").exists()
    assert read_listings(home)[1]["ripScreen"] == b"MYBBS.RIP"
    assert b"Bad upload using" not in caller.output()
    # The sysop's screen is the door's again, status line and all.
    door.wait_text(" Main Menu ", col=36, row=9)
    door.wait_text("[HOME] For Help", col=33, row=25)
    assert "GSZ:" not in door.screen_text()

    # The menus work on: browse to the listing and back.
    caller.send("2")
    caller.wait_text("Record 1 OF 2 Total", col=31, row=4)
    caller.send("Q")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    caller.send("Q")
    caller.wait_text("RETURNING TO BBS!", col=32, row=10)
    assert door.wait_exit(timeout=END_TIMEOUT) == 0
    assert door.modes_restored()


def test_xmodem_upload_is_received_under_the_listings_name(home, upload_door, outbox):
    caller, door = upload_door()
    # Not a multiple of the 128-byte block: the padding must not be stored.
    art = bytes(range(32, 127)) * 21
    (outbox / "board.ans").write_bytes(art)

    upload_screen(caller, home, outbox, "x", ["sx", "board.ans"], art, name="MY BBS.ANS")
    assert read_listings(home)[1]["ansiScreen"] == b"MY BBS.ANS"


def test_ymodem_batch_upload(home, upload_door, outbox):
    caller, door = upload_door()
    art = b"\x1b[2J\x1b[1;36mBoard\r\n" * 100
    (outbox / "ADVERT.ANS").write_bytes(art)

    upload_screen(caller, home, outbox, "y", ["sb", "ADVERT.ANS"], art)


def test_screen_is_stored_up_to_its_ctrl_z(home, upload_door, outbox):
    caller, door = upload_door()
    (outbox / "ADVERT.ANS").write_bytes(b"\x1b[1;33mCool\x1aSAUCE00 trailer")

    upload_screen(caller, home, outbox, "z", ["sz", "ADVERT.ANS"], b"\x1b[1;33mCool")


def test_aborted_upload_is_bad_and_a_second_one_is_not(home, upload_door, outbox):
    caller, door = upload_door()
    (outbox / "ADVERT.RIP").write_bytes(b"!|1K|#|#|#\r\n")

    # The caller's terminal cancels as soon as the receiver calls for the file.
    to_protocol_menu(caller, "MYBBS.RIP")
    caller.pause()
    try:
        caller.send("z")
        caller.read_until(b"**\x18B01")
        caller.send(b"\x18" * 10 + b"\x08" * 10)
    finally:
        caller.resume()
    caller.wait_text("Bad upload using ZMODEM", timeout=TRANSFER_TIMEOUT)
    assert caller.screen_text().count("Bad upload using") == 1
    assert downloads(home) == []
    assert not (Path(home) / "SCREENS" / "MYBBS.RIP").exists()
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)

    mark = caller.mark()
    to_protocol_menu(caller, "MYBBS.RIP")
    assert press_and_send(caller, "z", ["sz", "ADVERT.RIP"], outbox) == 0
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert b"Bad upload using" not in caller.output()[mark:]
    assert (Path(home) / "SCREENS" / "MYBBS.RIP").read_bytes() == b"!|1K|#|#|#\r\n"


def test_escape_at_the_protocol_menu_starts_nothing(home, upload_door):
    caller, door = upload_door()
    to_protocol_menu(caller, "MYBBS.RIP")
    mark = caller.mark()
    caller.send("\x1b")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert downloads(home) is None   # never created
    out = caller.output()[mark:]
    assert b"upload now!" not in out and b"**\x18B" not in out
    assert read_listings(home)[1]["ripScreen"] == b"MYBBS.RIP"


def test_a_name_already_in_screens_is_refused(home, upload_door, outbox):
    caller, door = upload_door()
    (Path(home) / "SCREENS" / "ADVERT.RIP").write_bytes(b"someone else's")
    (outbox / "ADVERT.RIP").write_bytes(b"mine")

    to_protocol_menu(caller, "MYBBS.RIP")
    assert press_and_send(caller, "z", ["sz", "ADVERT.RIP"], outbox) == 0
    caller.wait_text("This File Already Exist Please Change the Name of your file!", row=11,
                     timeout=MENU_TIMEOUT)
    caller.wait_text(" Press Enter to Continue or ESC to cancel upload ", row=12)
    assert (Path(home) / "SCREENS" / "ADVERT.RIP").read_bytes() == b"someone else's"
    assert not (Path(home) / "SCREENS" / "MYBBS.RIP").exists()
    assert downloads(home) == []
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert b"Bad upload using" not in caller.output()


def test_hang_up_during_the_transfer_ends_the_door(home, upload_door):
    caller, door = upload_door()
    to_protocol_menu(caller, "MYBBS.RIP")
    caller.pause()
    caller.send("z")
    caller.read_until(b"**\x18B01")
    caller.hang_up()
    assert door.wait_exit(timeout=10) == 0
    assert not (Path(home) / "SCREENS" / "MYBBS.RIP").exists()
    assert downloads(home) == [], "the transfer's directory stayed"



def staged_files(home):
    return [p for d in (Path(home) / "DOWNLOAD").iterdir() if d.is_dir() for p in d.iterdir()]


# A board ends the door when its caller goes (SIGHUP) or the node is stopped
# (SIGTERM), here once the receiver has opened the caller's file: the part
# it has, often nothing at all, is no screen.
@pytest.mark.parametrize("sig", [signal.SIGHUP, signal.SIGTERM], ids=lambda s: s.name)
def test_a_signal_mid_file_stores_nothing(home, upload_door, outbox, sig):
    caller, door = upload_door()
    to_protocol_menu(caller, "MYBBS.ANS", field="7")
    before = screens(home)
    (outbox / "ADVERT.ANS").write_bytes(b"\x1b[1;33mCool " * 10000)
    caller.pause()
    caller.send("z")
    pending = caller.read_until(b"**\x18B01")
    ours, theirs = socket.socketpair()
    proc = subprocess.Popen(["sz", "ADVERT.ANS"], cwd=outbox, stdin=theirs, stdout=theirs,
                            stderr=subprocess.DEVNULL)
    theirs.close()
    try:
        ours.sendall(pending[pending.index(b"**\x18B01"):])
        # The line is carried until the receiver has the file open, then the
        # sender is held there.
        deadline = time.monotonic() + TRANSFER_TIMEOUT
        while not staged_files(home):
            assert time.monotonic() < deadline, "the receiver never opened the file"
            ready, _, _ = select.select([caller.master, ours], [], [], 0.05)
            if caller.master in ready:
                ours.sendall(os.read(caller.master, 65536))
            if ours in ready and not staged_files(home):
                os.write(caller.master, ours.recv(1024))
        os.kill(door.pid, sig)
        assert door.wait_exit(timeout=END_TIMEOUT) == 0
    finally:
        proc.kill()
        proc.wait()
        ours.close()
    assert screens(home) == before
    assert downloads(home) == []


# The adapter alone, with stand-in receivers that record how they were run.

FAKE_RECEIVER = """#!/bin/sh
printf '%s\\n' "$0" "$@" > "$GSZ_TEST_LOG"
exit 3
"""


@pytest.fixture
def fake_lrzsz(tmp_path):
    bin_dir = Path(tmp_path) / "bin"
    bin_dir.mkdir()
    for name in ("rx", "rb", "rz"):
        (bin_dir / name).write_text(FAKE_RECEIVER)
        (bin_dir / name).chmod(0o755)
    log = Path(tmp_path) / "receiver.log"
    work = Path(tmp_path) / "work"
    work.mkdir()

    def run(*args):
        if log.exists():
            log.unlink()
        env = dict(os.environ, PATH=str(bin_dir), GSZ_TEST_LOG=str(log))
        # The line stays open: at its end the adapter would stop the receiver.
        proc = subprocess.Popen([str(GSZ), *args], cwd=work, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            proc.wait(timeout=10)
        finally:
            proc.stdin.close()
        argv = log.read_text().splitlines() if log.exists() else None
        if argv:
            argv[0] = os.path.basename(argv[0])
        return proc.returncode, argv

    return run


def test_adapter_maps_the_command_lines(fake_lrzsz):
    common = ["--restricted", "--junk-path", "--protect", "--keep-uppercase", "--binary",
              "--quiet"]
    cases = [
        (["z", "pr1", "port", "1", "rx", "MY BBS.ANS"],
         ["rx", "--xmodem", *common, "--with-crc", "--", "MY BBS.ANS"]),
        (["z", "pr1", "port", "2", "rx", "-rf"],
         ["rx", "--xmodem", *common, "--with-crc", "--", "-rf"]),
        (["port", "1", "rb"], ["rb", "--ymodem", *common]),
        (["port", "4", "rz", "-m"], ["rz", "--zmodem", *common]),
    ]
    for args, argv in cases:
        # The receiver's status is the adapter's.
        assert fake_lrzsz(*args) == (3, argv), args


def test_adapter_refuses_what_it_cannot_do_safely(fake_lrzsz):
    for args in (
        ["port", "1", "rx", "../MARQLIN.DAT"],
        ["port", "1", "rx", "/etc/passwd"],
        ["port", "1", "rx", ".profile"],
        ["port", "1", "rx"],
        ["port", "1", "rx", "A.ANS", "B.ANS"],
        ["port", "1", "sz", "MARQLIN.DAT"],
        ["port", "x", "rz"],
        ["port", "1"],
    ):
        assert fake_lrzsz(*args) == (2, None), args


# A ZMODEM receiver that chats on standard error, answers the end of the
# session with its ZFIN, then waits long for a closing "OO" that never comes.
WAITING_RECEIVER = """#!/bin/sh
echo "rz: ready to receive" >&2
printf '**\\030B0800000000022d\\r\\n'
sleep 60
"""


def test_adapter_keeps_the_receivers_words_off_the_screen_and_waits_briefly_for_oo(tmp_path):
    bin_dir = Path(tmp_path) / "bin"
    bin_dir.mkdir()
    (bin_dir / "rz").write_text(WAITING_RECEIVER)
    (bin_dir / "rz").chmod(0o755)
    ours, theirs = socket.socketpair()
    start = time.monotonic()
    proc = subprocess.Popen([str(GSZ), "port", "1", "rz", "-m"], cwd=tmp_path,
                            env=dict(os.environ, PATH=f"{bin_dir}:/usr/bin:/bin"), stdin=theirs, stdout=theirs,
                            stderr=subprocess.PIPE)
    theirs.close()
    try:
        _, errors = proc.communicate(timeout=END_TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
        ours.close()
    # The files are in once the receiver sent ZFIN: a short wait, well under
    # the receiver's own, and a transfer that counts as done.
    assert time.monotonic() - start < 60 / 4
    assert proc.returncode == 0
    assert b"rz:" not in errors


# ---------------------------------------------------------------------------
# Hostile uploads: batches, two nodes at once, the size limit, a killed door


def screens(home):
    return sorted(p.name for p in (Path(home) / "SCREENS").iterdir())


@pytest.mark.parametrize("key, sender", [
    ("z", ["sz", "ADVERT.ANS", "1PLANT.ANS"]),
    ("y", ["sb", "ADVERT.ANS", "1PLANT.ANS"]),
], ids=["zmodem", "ymodem"])
def test_a_batch_of_two_files_is_a_failed_upload(home, upload_door, outbox, key, sender):
    caller, door = upload_door()
    (outbox / "ADVERT.ANS").write_bytes(b"first file")
    (outbox / "1PLANT.ANS").write_bytes(b"planted screen")

    to_protocol_menu(caller, "MYBBS.ANS", field="7")
    before = screens(home)
    press_and_send(caller, key, sender, outbox, until=b"Bad upload using")
    protocol = "ZMODEM" if key == "z" else "YMODEM"
    caller.wait_text("Bad upload using " + protocol, timeout=TRANSFER_TIMEOUT)
    assert screens(home) == before
    assert downloads(home) == []
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)

    # The next upload takes its own file, not one the batch left.
    (outbox / "MINE.ANS").write_bytes(b"my own screen")
    upload_screen(caller, home, outbox, "z", ["sz", "MINE.ANS"], b"my own screen")


def test_two_nodes_uploading_at_once_keep_their_own_files(home, closers, outbox):
    import faultkit as fk
    os.symlink(GSZ, Path(home) / "GSZ.EXE")
    owners = ["NODE ONE", "NODE TWO"]
    (Path(home) / "MARQLIN.DAT").write_bytes(
        fk.make_table([fk.board(1, sysop=owners[0]), fk.board(2, sysop=owners[1])]))
    harness.write_security(home, 10)
    callers = []
    for n, owner in enumerate(owners, 1):
        caller = TransferCaller("ansi")
        closers.append(caller)
        callers.append(caller)
        drop = Path(home) / f"node{n}"
        drop.mkdir()
        harness.write_door_sys(drop, name=owner, port=f"COM{n}:", node=n)
        harness.write_config(home, "GAP", drop_dir=drop, name=f"NODE{n}.CFG")
    harness.write_ports(home, COM1=callers[0].slave_name, COM2=callers[1].slave_name)
    for n in (1, 2):
        door = harness.HeadlessDoor(home, f"NODE{n}.CFG")
        closers.append(door)
    # Both send a file of the same name, big enough for the transfers to overlap.
    arts = [bytes([65 + n]) * 200_000 for n in range(2)]
    for n, caller in enumerate(callers):
        sender_dir = outbox / f"n{n}"
        sender_dir.mkdir()
        (sender_dir / "ADVERT.ANS").write_bytes(arts[n])
        caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
        to_protocol_menu(caller, f"NODE{n + 1}.ANS", field="7")

    results = [None, None]

    def send(n):
        results[n] = press_and_send(callers[n], "z", ["sz", "ADVERT.ANS"], outbox / f"n{n}")

    threads = [threading.Thread(target=send, args=(n,)) for n in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(TRANSFER_TIMEOUT + 10)
    assert results == [0, 0]
    for n, caller in enumerate(callers):
        caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
        assert (Path(home) / "SCREENS" / f"NODE{n + 1}.ANS").read_bytes() == arts[n]
        assert b"Bad upload using" not in caller.output()
    assert downloads(home) == []


# limit in the sysop's file (KiB), protocol, bytes sent, stored?
SIZE_CASES = [
    ("4", "z", 4096, True),
    ("4", "z", 5000, False),
    ("4", "x", 5000, False),
    (None, "z", 256 * 1024 + 1, False),
]


@pytest.mark.parametrize("limit, key, size, stored", SIZE_CASES,
                         ids=["at the limit", "zmodem over", "xmodem over", "default over"])
def test_an_upload_over_the_size_limit_fails_and_leaves_nothing(home, upload_door, outbox,
                                                                limit, key, size, stored):
    if limit is not None:
        (Path(home) / "MARQLIN.UPL").write_text(limit + "\r\n")
    caller, door = upload_door()
    art = b"0123456789ABCDEF" * (size // 16) + b"x" * (size % 16)
    (outbox / "ADVERT.ANS").write_bytes(art)

    to_protocol_menu(caller, "MYBBS.ANS", field="7")
    before = screens(home)
    sender = ["sz", "ADVERT.ANS"] if key == "z" else ["sx", "ADVERT.ANS"]
    press_and_send(caller, key, sender, outbox, until=None if stored else b"Bad upload using")
    if stored:
        caller.wait_text(MENU, col=31, row=17, timeout=TRANSFER_TIMEOUT)
        assert (Path(home) / "SCREENS" / "MYBBS.ANS").read_bytes() == art
    else:
        protocol = "ZMODEM" if key == "z" else "XMODEM"
        caller.wait_text("Bad upload using " + protocol, timeout=TRANSFER_TIMEOUT)
        assert screens(home) == before
    assert downloads(home) == []


def processes_in(directory):
    """Processes whose current directory is inside directory."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cwd = os.readlink(entry / "cwd")
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        if stat[stat.rindex(")") + 2] != "Z" and (cwd + "/").startswith(str(directory) + "/"):
            found.append(int(entry.name))
    return found


def test_a_killed_door_leaves_no_driver_and_the_next_start_cleans_up(home, upload_door, outbox):
    caller, door = upload_door()
    to_protocol_menu(caller, "MYBBS.ANS", field="7")
    caller.pause()
    caller.send("z")
    caller.read_until(b"**\x18B01")
    staging = Path(home) / "DOWNLOAD"
    wait_until(lambda: len(processes_in(staging)) >= 2, what="GSZ.EXE and its receiver")
    os.kill(door.pid, 9)
    door.wait_exit(timeout=5)
    wait_until(lambda: not processes_in(staging), timeout=1,
               what=lambda: f"programs left running: {processes_in(staging)}")
    assert downloads(home) != [], "the killed door left its transfer directory"
    caller.close()

    # The next start on this home removes what the killed door left.
    caller, door = upload_door()
    assert downloads(home) == []


def test_a_name_claiming_a_file_no_listing_names_is_refused(home, upload_door):
    sysop_file = Path(home) / "SCREENS" / "SYSOP.ANS"
    sysop_file.write_bytes(b"the sysop's own screen")
    caller, door = upload_door()
    before = read_listings(home)[1]

    # Typed without an upload at the edit card.
    name_without_upload(caller, "sysop.ans\r")
    caller.wait_text("This File Already Exist Please Change the Name of your file!", row=11)
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert read_listings(home)[1] == before

    # Changing the name afterwards deletes nothing that is not the listing's.
    name_without_upload(caller, "OTHER.ANS\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    assert read_listings(home)[1]["ansiScreen"] == b"OTHER.ANS"
    assert sysop_file.read_bytes() == b"the sysop's own screen"


def test_the_add_form_does_not_record_a_file_that_is_not_the_callers(home, upload_door):
    sysop_file = Path(home) / "SCREENS" / "SYSOP.ANS"
    sysop_file.write_bytes(b"the sysop's own screen")
    caller, door = upload_door(name="NEW CALLER")
    caller.send("1")
    caller.wait_text("Your BBS Name :")
    for keys in ("x\r", "y\r", "OH", "937", "555", "1234"):
        caller.send(keys)
    caller.wait_text("PRESS ENTER TO CONTINUE!")
    caller.send("\r")
    caller.wait_text("to exit and save your Decription")
    caller.send("\x1b")
    caller.wait_text("Do you Wish to Upload a ANSI File? [Y/N]")
    caller.send("y")
    caller.wait_text("Name of ANSI file that you will Upload :")
    caller.type("SYSOP.ANS\r")
    caller.wait_text("This File Already Exist Please Change the Name of your file!", row=11)
    caller.send("\x1b")   # cancels: the name is not recorded
    caller.wait_text("Do you Wish to Upload a RIP File? [Y/N]")
    caller.send("n")
    caller.wait_text("You may edit you listing at a later time")
    caller.send("\r")
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    mine = [l for l in read_listings(home) if l["sysopName"] == b"NEW CALLER"]
    assert len(mine) == 1 and mine[0]["ansiScreen"] == b""
    assert sysop_file.read_bytes() == b"the sysop's own screen"
