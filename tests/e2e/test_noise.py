"""Line noise: the caller's side sends random bytes.

At every prompt a burst of 1 MB arrives; the door must keep taking it (or
end in good order when the noise holds a key that leaves), and afterwards it
must not have crashed, must settle to waiting without using the
processor, and the sysop's F9 must end it with exit code 0 and the terminal
restored.
A trickle of random keys at about modem speed walks the door through its
screens, adding, editing and deleting as it goes; the listing file must stay
whole.
"""

import os
import random
import select
import threading
import time
from pathlib import Path

import harness
import faultkit as fk

BURST = 1 << 20
# A door that takes no byte of the burst for this long has stopped reading.
STALL_TIMEOUT = 60.0
# A door that does not settle to an idle second within this long spins.
IDLE_TIMEOUT = 60.0
IDLE_CPU = 0.1          # processor seconds an idle door may use in a second
CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of a running process; None once it is gone."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except FileNotFoundError:
        return None
    if fields[0] == "Z":
        return None
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def send_all(caller, data, chunk):
    """Write data to the line from a thread, as fast as the line takes it;
    returns the thread, a list holding the bytes sent so far and an event
    that stops it."""
    sent = [0]
    stop = threading.Event()

    def run():
        while sent[0] < len(data) and not stop.is_set():
            # Never blocked in a write: a door that has ended reads no more.
            if not select.select([], [caller.master], [], 0.1)[1]:
                continue
            try:
                sent[0] += os.write(caller.master, data[sent[0] : sent[0] + chunk])
            except BlockingIOError:
                continue
            except OSError:
                return

    os.set_blocking(caller.master, False)
    writer = threading.Thread(target=run, daemon=True)
    writer.start()
    return writer, sent, stop


def wait_taken(door, writer, sent, stop, total):
    """Wait while the door takes the writer's bytes, all of them unless it
    ends first; it may be slow on a busy machine, but it must not stop."""
    last, moved = -1, time.monotonic()
    try:
        while writer.is_alive() and door.exit_code() is None:
            writer.join(0.5)
            if sent[0] != last:
                last, moved = sent[0], time.monotonic()
            elif time.monotonic() - moved > STALL_TIMEOUT:
                raise harness.Timeout(f"the door stopped taking the caller's bytes: {sent[0]} of {total} "
                                      f"taken, none in {STALL_TIMEOUT:.0f}s")
    finally:
        stop.set()
        writer.join()
    assert sent[0] >= total or door.exit_code() is not None, \
        f"the line took only {sent[0]} of {total} bytes"


def wait_idle(pid):
    """Wait for a second in which the door uses (almost) no processor time;
    True once it has, False when it ended first."""
    deadline = time.monotonic() + IDLE_TIMEOUT
    used = None
    while time.monotonic() < deadline:
        before = cpu_seconds(pid)
        time.sleep(1.0)
        after = cpu_seconds(pid)
        if before is None or after is None:
            return False
        used = after - before
        if used < IDLE_CPU:
            return True
    raise AssertionError(f"the door never settled to waiting: it used {used:.2f}s of CPU "
                         f"in its last second of {IDLE_TIMEOUT:.0f}s")


def assert_listing_file_whole(home):
    data = (home / "MARQLIN.DAT").read_bytes()
    assert len(data) == fk.TABLE_SIZE, f"MARQLIN.DAT is {len(data)} bytes"
    assert fk.temp_files(home) == [], fk.temp_files(home)
    for slot in range(1, harness.SLOTS + 1):
        for name, (off, width) in fk.FIELDS.items():
            assert data[(slot - 1) * harness.SLOT_SIZE + off] <= width, (slot, name)


def end_with_f9(door, pid):
    """The door still running and idle: F9 ends it. Or the noise ended it
    (a Q at the menu, say): that must have been an orderly end. Returns how
    it ended."""
    how = "by itself"
    if wait_idle(pid):
        door.send_keys("F9")
        door.wait_exit(timeout=harness.END_TIMEOUT)
        how = "by F9"
    rc = door.wait_exit(timeout=harness.END_TIMEOUT)
    assert rc == 0, f"exit code {rc}\n{door.screen_text()}"
    assert door.modes_restored(), "sysop terminal modes not restored"
    return how


def test_a_burst_of_random_bytes_at_every_prompt(tmp_path):
    seed = int(os.environ.get("MARQ_FAULT_SEED", time.time_ns() % 100000))

    def check(name, case):
        try:
            with fk.door_at_prompt(tmp_path, name, case) as (home, caller, door):
                data = random.Random(f"{seed}:{name}").randbytes(BURST)
                wait_taken(door, *send_all(caller, data, 4096), BURST)
                time.sleep(0.3)
                how = end_with_f9(door, door.pid)
                assert_listing_file_whole(home)
                return how
        except AssertionError as err:
            raise AssertionError(f"seed {seed}: {err}") from None

    ended = fk.run_cases(fk.PROMPTS, check)
    print(f"seed {seed}: ended by F9 at {sum(h == 'by F9' for h in ended.values())} prompts; "
          f"by itself at {sorted(n for n, h in ended.items() if h != 'by F9')}")


def test_a_trickle_of_random_keys_walks_the_door_through_its_screens(tmp_path):
    seed = int(os.environ.get("MARQ_FAULT_SEED", time.time_ns() % 100000))
    # About modem speed (a faster stream keeps a prompt busy throwing keys
    # away). Keys that leave a screen are rare, so the walk goes deep before
    # a Q at the menu ends it.
    weights = [0.05 if b in b"qQ\x1b" else 1 for b in range(256)]
    cases = {f"{who} {n}": who for n in range(3) for who in (fk.OWNER, fk.NEWCOMER)}

    def check(name, who):
        rng = random.Random(f"{seed}:{name}")
        home = fk.prompt_home(tmp_path, name.replace(" ", "_"))
        try:
            with fk.remote_on_tmux(home, "ansi", who) as (caller, door):
                fk.go_to_prompt(caller, [])
                start = (home / "MARQLIN.DAT").read_bytes()
                for _ in range(4000):
                    if door.exit_code() is not None:
                        break
                    caller.send(bytes(rng.choices(range(256), weights=weights, k=8)))
                    time.sleep(0.003)
                time.sleep(0.5)
                how = end_with_f9(door, door.pid)
                assert_listing_file_whole(home)
                changed = (home / "MARQLIN.DAT").read_bytes() != start
                return f"{how}, {len(harness.read_listings(home))} listings, file {'saved' if changed else 'untouched'}"
        except AssertionError as err:
            raise AssertionError(f"seed {seed}: {err}") from None

    ended = fk.run_cases(cases, check)
    print(f"seed {seed}: {ended}")
