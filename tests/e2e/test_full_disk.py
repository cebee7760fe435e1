"""Saving MARQLIN.DAT on a disk that takes no more: a file-size limit set on
the running door (its writes then fail with EFBIG), or a full tmpfs.

Wherever a save fails the old file stays whole and no temporary file is left;
a plain save logs its ERROR.LOG line and the door goes on; the description
editor's save stops the door with a run-time error, its terminal restored.
"""

import os
import resource
import shutil
import subprocess
import uuid

import pytest

import harness
import faultkit as fk
from harness import END_TIMEOUT, local_logon

OWNER = "DISK TESTER"
LOG_TEXT = b" ERROR ocurred upon writting MARQLIN.DAT "
LIMIT = 20000    # below the 46200 bytes of a table


def owner_table():
    return fk.make_table([fk.board(1), fk.board(2), fk.board(3, sysop=OWNER)])


def log_lines(home):
    path = home / "ERROR.LOG"
    return path.read_bytes().split(b"\r\n")[:-1] if path.exists() else []


def limit_writes(term):
    resource.prlimit(term.pid, resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def edit_name(term):
    term.send_keys("3")
    term.wait_text("Which field do you wish to change")
    term.send_keys("1")
    term.wait_text(" EDIT ")
    fk.type_field(term, "NEWNAME", 17, 11)


def delete_own(term):
    term.send_keys("4")
    term.wait_text("Are you Sure You wish to Delete your Listing Y/N")
    term.send_keys("y")


def assert_failed_save(home, table, lines_before=0):
    assert (home / "MARQLIN.DAT").read_bytes() == table
    assert fk.temp_files(home) == []
    lines = log_lines(home)
    assert len(lines) == lines_before + 1, lines
    assert lines[-1].endswith(LOG_TEXT + OWNER.encode())


def quit_door(term):
    term.send_keys("q")
    assert term.wait_exit(timeout=END_TIMEOUT) == 0
    assert term.modes_restored()


@pytest.mark.parametrize("action", [edit_name, delete_own], ids=["edit-name", "delete"])
def test_a_plain_save_past_the_limit_logs_and_goes_on(home, local_door, action):
    table = owner_table()
    (home / "MARQLIN.DAT").write_bytes(table)
    term = local_door()
    local_logon(term, OWNER)
    limit_writes(term)
    action(term)
    term.wait_text("ENTER YOUR CHOICE")
    assert_failed_save(home, table)
    # The reload took the old file: the listing is there as it was.
    term.send_keys("3")
    term.wait_text("<1> BOARD 3")
    term.send_keys("Escape")
    term.wait_text("ENTER YOUR CHOICE")
    quit_door(term)


def test_the_editors_save_past_the_limit_stops_the_door(home, local_door):
    table = owner_table()
    (home / "MARQLIN.DAT").write_bytes(table)
    term = local_door()
    local_logon(term, OWNER)
    limit_writes(term)
    term.send_keys("3")
    term.wait_text("Which field do you wish to change")
    term.send_keys("6")
    term.wait_text("to exit and save your Decription")
    # The card's own save before the editor failed and was logged.
    assert_failed_save(home, table)
    term.type_text("lost words")
    term.wait_text("lost words")
    term.send_keys("Escape")
    assert term.wait_exit(timeout=END_TIMEOUT) == 101
    assert term.modes_restored()
    assert "Runtime error 101" in term.screen_text()
    assert_failed_save(home, table)   # nothing more logged


def test_the_add_forms_screen_name_save_past_the_limit(home, local_door):
    table = fk.make_table([fk.board(1), fk.board(2)])
    (home / "MARQLIN.DAT").write_bytes(table)
    term = local_door()
    local_logon(term, OWNER)
    term.send_keys("1")
    term.wait_text("Your BBS Name :")
    fk.type_field(term, "x", 22, 8)
    fk.type_field(term, "y", 13, 12)
    fk.type_field(term, "OH", 56, 12, enter=False)
    fk.type_field(term, "937", 18, 14, enter=False)
    fk.type_field(term, "555", 40, 14, enter=False)
    fk.type_field(term, "1234", 44, 14, enter=False)
    fk.type_field(term, "", 16, 16)  # the demo's INTERNET=ON: no address,
    fk.type_field(term, "", 16, 18)  # no web address
    term.wait_text("PRESS ENTER TO CONTINUE!")
    term.send_keys("Enter")
    term.wait_text("to exit and save your Decription")
    term.send_keys("Escape")
    term.wait_text("Do you Wish to Upload a ANSI File? [Y/N]")
    saved = (home / "MARQLIN.DAT").read_bytes()
    assert fk.field(saved, 3, "sysopName") == OWNER.encode()
    limit_writes(term)
    term.send_keys("y")
    term.wait_text("Name of ANSI file that you will Upload :")
    fk.type_field(term, "AD.ANS", 47, 11)
    term.wait_text("Do you Wish to Upload a RIP File? [Y/N]")
    assert_failed_save(home, saved)
    term.send_keys("n")
    term.wait_text("You may edit you listing at a later time")
    term.send_keys("Enter")
    term.wait_text("ENTER YOUR CHOICE")
    quit_door(term)


# ---------------------------------------------------------------------------
# A full disk: a small tmpfs holding the door's home


@pytest.fixture
def small_disk(tmp_path):
    mnt = tmp_path / f"disk-{uuid.uuid4().hex[:6]}"
    mnt.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", str(mnt)],
                          capture_output=True)
    if done.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs: {done.stderr.decode().strip()}")
    yield mnt
    subprocess.run(["umount", "-l", str(mnt)], capture_output=True)


def fill(disk):
    """Take every free block of the disk."""
    fd = os.open(disk / "FILLER", os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        chunk = b"\0" * 4096
        while True:
            try:
                if os.write(fd, chunk) <= 0:
                    break
            except OSError:
                break
    finally:
        os.close(fd)


def test_full_disk_keeps_the_old_file_and_logs_where_the_log_has_room(small_disk, closers):
    home = small_disk / "home"
    shutil.copytree(harness.DEMO, home)
    table = owner_table()
    (home / "MARQLIN.DAT").write_bytes(table)
    # A log that already holds a line has room in its last block for another.
    (home / "ERROR.LOG").write_bytes(b"Monday 3/7/1994 earlier line\r\n")
    term = harness.start_local(home)
    closers.append(term)
    local_logon(term, OWNER)
    fill(small_disk)
    edit_name(term)
    term.wait_text("ENTER YOUR CHOICE")
    assert_failed_save(home, table, lines_before=1)
    quit_door(term)


def test_full_disk_without_room_for_the_log_stops_the_door(small_disk, closers):
    home = small_disk / "home"
    shutil.copytree(harness.DEMO, home)
    table = owner_table()
    (home / "MARQLIN.DAT").write_bytes(table)
    term = harness.start_local(home)
    closers.append(term)
    local_logon(term, OWNER)
    fill(small_disk)
    edit_name(term)
    # The line cannot be written: a run-time error on ERROR.LOG.
    assert term.wait_exit(timeout=END_TIMEOUT) == 101
    assert term.modes_restored()
    assert "Runtime error 101" in term.screen_text()
    assert (home / "MARQLIN.DAT").read_bytes() == table
    assert fk.temp_files(home) == []
