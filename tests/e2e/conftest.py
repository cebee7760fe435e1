import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

import harness  # noqa: E402


@pytest.fixture
def home(tmp_path):
    return harness.make_home(tmp_path)


@pytest.fixture
def closers():
    """Things to close when the test ends, last opened first."""
    items = []
    yield items
    for item in reversed(items):
        item.close()


@pytest.fixture
def local_door(home, closers):
    """Start the door for a local logon on a tmux terminal in home."""

    def start(*args, **kwargs):
        term = harness.start_local(home, *args, **kwargs)
        closers.append(term)
        return term

    return start


@pytest.fixture
def remote_door(home, closers):
    """Start a caller of the given kind and a door serving them on COM1."""

    def start(kind="ansi", sysop="headless", **door_sys):
        caller = harness.Caller(kind)
        closers.append(caller)
        door = harness.start_remote(home, caller, sysop=sysop, **door_sys)
        closers.append(door)
        return caller, door

    return start
