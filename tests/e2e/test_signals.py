"""A board ends the door with a signal: SIGHUP when the caller hangs up,
SIGTERM when it stops the node.

The door runs on a pseudo-terminal as its standard I/O (COM1=stdio), as a
board runs native doors. Each time it must end with exit code 0 (it takes
about a second), give the line its modes back, leave MARQLIN.DAT whole with no
temporary file beside it, and leave no program it started running.
"""

import os
import shutil
import signal
import termios
import time
from pathlib import Path

import pytest

import harness
import faultkit as fk

SIGNALS = [signal.SIGHUP, signal.SIGTERM]


def descendants(pid):
    """Processes below pid that are still running (zombies do not count)."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        state, ppid = stat[stat.rindex(")") + 2 :].split()[:2]
        if state != "Z":
            parents.setdefault(int(ppid), []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def still_running(pids):
    alive = []
    for pid in pids:
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        if stat[stat.rindex(")") + 2] != "Z":
            alive.append(pid)
    return alive


def start_on_pty(home, closers, name=fk.OWNER):
    caller = harness.Caller("ansi", raw=False)
    closers.append(caller)
    modes = termios.tcgetattr(caller.slave)
    config = harness.write_config(home, "GAP", drop_dir=home)
    harness.write_security(home, 10)
    harness.write_door_sys(home, name=name)
    harness.write_ports(home, COM1="stdio")
    door = harness.HeadlessDoor(home, config, stdio=caller.slave)
    closers.append(door)
    return caller, door, modes


def end_with(door, sig):
    os.kill(door.pid, sig)
    return door.wait_exit(timeout=harness.END_TIMEOUT)


def assert_left_clean(home, caller, modes, before):
    assert termios.tcgetattr(caller.slave) == modes, "line modes put back"
    assert (home / "MARQLIN.DAT").read_bytes() == before, "MARQLIN.DAT changed"
    assert fk.temp_files(home) == [], fk.temp_files(home)


@pytest.mark.parametrize("sig", SIGNALS, ids=lambda s: s.name)
def test_signal_at_the_menu(tmp_path, closers, sig):
    home = fk.prompt_home(tmp_path, "menu")
    caller, door, modes = start_on_pty(home, closers)
    fk.go_to_prompt(caller, [])
    before = (home / "MARQLIN.DAT").read_bytes()
    rc = end_with(door, sig)
    assert rc == 0
    assert_left_clean(home, caller, modes, before)


@pytest.mark.skipif(shutil.which("rz") is None, reason="needs lrzsz's rz")
@pytest.mark.parametrize("sig", SIGNALS, ids=lambda s: s.name)
def test_signal_during_an_upload_ends_the_driver_too(tmp_path, closers, sig):
    home = fk.prompt_home(tmp_path, "upload", gsz=True)
    caller, door, modes = start_on_pty(home, closers)
    fk.go_to_prompt(caller, fk.PROMPTS["edit: upload protocol menu"][1])
    before = (home / "MARQLIN.DAT").read_bytes()
    mark = caller.mark()
    caller.send("z")
    caller.wait_output(b"**\x18B01", since=mark)   # the receiver waits for the caller's file
    driver = harness.wait_until(lambda: len(descendants(door.pid)) >= 2 and descendants(door.pid),
                                what="GSZ.EXE and its receiver")
    rc = end_with(door, sig)
    assert rc == 0
    harness.wait_until(lambda: not still_running(driver),
                       what=lambda: f"programs left running: {still_running(driver)}")
    assert_left_clean(home, caller, modes, before)
    assert list((home / "DOWNLOAD").iterdir()) == [], "the transfer's directory stayed"


# A save in the description editor with the signal close behind it: the save
# runs to its end before the door acts on the signal, so MARQLIN.DAT is the
# old table or the new one and no temporary file stays.
@pytest.mark.parametrize("sig", SIGNALS, ids=lambda s: s.name)
def test_signal_around_a_save(tmp_path, sig):
    def check(name, delay):
        home = fk.prompt_home(tmp_path, f"save{name}")
        closers = []
        try:
            caller, door, modes = start_on_pty(home, closers)
            fk.go_to_prompt(caller, fk.PROMPTS["edit: description editor"][1])
            old = (home / "MARQLIN.DAT").read_bytes()
            caller.send("New words")
            time.sleep(0.2)
            caller.send("\x1b")   # ends the editor: the table is saved
            time.sleep(delay)
            rc = end_with(door, sig)
            assert rc == 0
            data = (home / "MARQLIN.DAT").read_bytes()
            assert len(data) == fk.TABLE_SIZE
            assert fk.field(data, 3, "description") in (fk.field(old, 3, "description"), b"New words")
            assert fk.without_field(data, 3, "description") == fk.without_field(old, 3, "description")
            assert fk.temp_files(home) == [], fk.temp_files(home)
            assert termios.tcgetattr(caller.slave) == modes
        finally:
            for item in reversed(closers):
                item.close()

    fk.run_cases({f"{d * 1000:g}ms": d for d in (0, 0.001, 0.003, 0.006, 0.01, 0.03)}, check)
