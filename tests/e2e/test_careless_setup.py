"""A careless set-up: devices, FIFOs and links where the door expects its
files, and a drop file that names the wrong descriptor.

The door must neither hang, spin nor show what it should not: a file that is
not a regular file counts as missing, a link in SCREENS or as HELP.DAT is not
followed, and a bad DOOR32.SYS handle is a start-up error with its reason.
"""

import os

import pytest

import harness
from harness import local_logon

SQUARE = "\u25a0"
MENU = "ENTER YOUR CHOICE"
CARD = "Record 1 OF 2 Total"
PRESS_ENTER = "PRESS <ENTER> TO CONTINUE!"
# Deadlines only a hang can miss.
END_TIMEOUT = 10


def plant(path, kind):
    """Put a device (a link to /dev/zero) or a FIFO where a file is expected."""
    if path.exists() or path.is_symlink():
        path.unlink()
    if kind == "zero":
        os.symlink("/dev/zero", path)
    else:
        os.mkfifo(path)


def browse_help(term):
    term.type_text("2")
    term.wait_text(CARD)
    term.type_text("H")
    term.wait_text(PRESS_ENTER)


@pytest.mark.parametrize("kind", ["zero", "fifo"])
@pytest.mark.parametrize("name", ["config", "PORTS.CFG", "HELP.DAT"])
def test_a_device_or_fifo_is_not_read_as_a_file(home, closers, name, kind):
    if name == "config":
        plant(home / "E2E.CFG", kind)
        term = harness.TmuxTerminal(harness.door_command("E2E.CFG", "/L"), cwd=home)
        closers.append(term)
        assert term.wait_exit(timeout=END_TIMEOUT) == 0
        assert SQUARE + " ERROR: Unable to open file 'E2E.CFG'!" in term.screen_text()
        assert term.modes_restored()
        return

    plant(home / name, kind)
    term = harness.start_local(home)
    closers.append(term)
    local_logon(term)
    if name == "HELP.DAT":
        # Shown as a missing help file: nothing but the prompt.
        browse_help(term)
        assert term.screen_text().strip().startswith(PRESS_ENTER), term.screen_text()
        term.send_keys("Enter")
        term.wait_text(CARD)
    # The door still answers the sysop at once.
    term.send_keys("F9")
    assert term.wait_exit(timeout=END_TIMEOUT) == 0
    assert term.modes_restored()


def test_links_in_screens_and_help_are_not_followed(home, closers, tmp_path):
    secret = tmp_path / "secret.txt"
    secret.write_bytes(b"TOP SECRET LINE\r\n")
    secret.chmod(0o600)
    screens = home / "SCREENS"
    (screens / "MARQLIN.ANS").unlink()
    os.symlink(secret, screens / "MARQLIN.ANS")
    (home / "HELP.DAT").unlink()
    os.symlink(secret, home / "HELP.DAT")

    term = harness.start_local(home)
    closers.append(term)
    local_logon(term)
    term.type_text("2")
    term.wait_text(CARD)
    # Only the RIP screen is there for the first listing.
    term.wait_text(">>>>> RIP screen available! <<<<<", row=14)
    term.type_text("A")
    term.type_text("H")
    term.wait_text(PRESS_ENTER)
    assert "TOP SECRET" not in term.screen_text()
    term.send_keys("Enter")
    term.wait_text(CARD)
    assert "TOP SECRET" not in term.screen_text()
    term.send_keys("F9")
    assert term.wait_exit(timeout=END_TIMEOUT) == 0


def test_a_screen_cut_inside_an_escape_sequence_leaves_the_sysops_screen_sane(home, closers):
    (home / "SCREENS" / "MARQLIN.ANS").write_bytes(b"\x1b[1;33mCUT SHORT\r\n\x1b[1;3")
    term = harness.start_local(home)
    closers.append(term)
    local_logon(term)
    term.type_text("2")
    term.wait_text(CARD)
    term.type_text("A")
    term.wait_text("CUT SHORT")
    term.wait_text(PRESS_ENTER, col=27, row=23)
    # Nothing of the door's own colour and cursor sequences shows as text.
    assert "[" not in "\n".join(term.lines()[:23]), term.screen_text()
    term.send_keys("Enter")
    term.wait_text(CARD)
    assert "[" not in "\n".join(term.lines()[:8]), term.screen_text()


def door32_sys(handle):
    lines = ["2", str(handle), "38400", "My Board", "1", "Sam Caller", "sam", "100", "60",
             "1", "1"]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


# handle, sysop terminal, what the start-up error says
DOOR32_HANDLES = [
    (4, "headless", "DOOR32.SYS handle 4 is not an open socket or terminal!"),
    (4, "tmux", "DOOR32.SYS handle 4 is not an open socket or terminal!"),
    (1, "headless", "DOOR32.SYS handle 1 is not an open socket or terminal!"),
    (1, "tmux", "DOOR32.SYS handle 1 is the sysop's terminal, not the caller's line!"),
]


@pytest.mark.parametrize("handle, sysop, message", DOOR32_HANDLES)
def test_a_door32_handle_that_is_no_callers_line_is_refused(home, closers, handle, sysop,
                                                           message):
    harness.write_security(home, 10)
    (home / "door32.sys").write_bytes(door32_sys(handle))
    config = harness.write_config(home, "DOOR32", drop_dir=home)
    if sysop == "tmux":
        term = harness.TmuxTerminal(harness.door_command(config), cwd=home)
        closers.append(term)
        assert term.wait_exit(timeout=END_TIMEOUT) == 0
        assert SQUARE + " ERROR: " + message in term.screen_text(), term.screen_text()
        assert term.modes_restored()
    else:
        door = harness.HeadlessDoor(home, config)
        closers.append(door)
        assert door.wait_exit(timeout=END_TIMEOUT) == 0
        assert ("\u25a0 ERROR: " + message).encode() in door.output(), door.output()
