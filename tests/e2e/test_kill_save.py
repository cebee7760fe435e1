"""The door killed (SIGKILL) at random moments while it saves MARQLIN.DAT.

The sysop logs on locally and rewrites the description of their listing over
and over (card key 6: one save before the editor, one after it), and the door
is killed at a random moment. After every kill the file must be whole, 46200
bytes, and hold either the table before a save or the table after it; the
door started again on the same directory must work from it. A save cut short
may leave its temporary file behind, but such files must not pile up.
Half the workers' listings have internet addresses (MARQLIN.ADR): after every
kill each listing on disk still has its own address and no other's.
"""

import os
import random
import signal
import threading
import time
from pathlib import Path

import harness
import faultkit as fk
from test_nodes import address_of, listing_key, read_addresses, write_addresses

NAME = "KILL TESTER"
WORKERS = 4
RUNS_PER_WORKER = 55          # 220 kills in all
SLOT = 3                      # the sysop's own listing


def temp_state(home):
    """Name, inode and change time of each temporary file: a new entry means
    a kill landed inside a save."""
    out = set()
    for name in fk.temp_files(home):
        try:
            st = (Path(home) / name).stat()
        except FileNotFoundError:
            continue
        out.add((name, st.st_ino, st.st_mtime_ns))
    return out


def one_cycle(door, text):
    """Card, key 6, a description ended by four Enters (which saves), menu."""
    door.clear()
    door.send("3")
    door.wait_text("Which field do you wish to change")
    door.clear()
    door.send("6")
    door.wait_text("to exit and save your Decription")
    door.clear()
    door.send(text + "\r\r\r\r")


def run_worker(tmp, worker, rng, results):
    home = harness.make_home(tmp, f"home{worker}")
    base = fk.make_table([fk.board(1), fk.board(2), fk.board(SLOT, sysop=NAME, description="first")])
    (home / "MARQLIN.DAT").write_bytes(base)
    with_addresses = worker % 2 == 1
    if with_addresses:
        write_addresses(home, harness.read_listings(home))
    rest = fk.without_field(base, SLOT, "description")
    allowed = {b"first"}
    hits = cycles = 0
    for run in range(RUNS_PER_WORKER):
        before = temp_state(home)
        door = fk.PtyDoor(home, [harness.DEMO_CONFIG, "/L"])
        try:
            fk.pty_logon(door, NAME)
            # The listing the last kill left must be the one the door finds.
            door.clear()
            door.send("3")
            door.wait_text("<1> BOARD 3")
            door.send("\x1b")
            door.wait_text("ENTER YOUR CHOICE")
            targeted = run % 2 == 1
            timer = None
            if not targeted:
                # Anywhere in the first few cycles.
                timer = threading.Timer(rng.uniform(0, 0.25), os.kill, (door.pid, signal.SIGKILL))
                timer.start()
            last = rng.randrange(4)
            n = 0
            try:
                while True:
                    text = f"w{worker}r{run}c{n}"
                    allowed.add((text + "\n\r" * 4).encode())
                    one_cycle(door, text)
                    if targeted and n == last:
                        # The save follows the last Enter at once.
                        end = time.monotonic() + rng.uniform(0, 0.004)
                        while time.monotonic() < end:
                            pass
                        os.kill(door.pid, signal.SIGKILL)
                        break
                    door.wait_text("ENTER YOUR CHOICE")
                    n += 1
            except harness.Timeout:
                # The kill closes the line before the process is reaped.
                if not door.eof and door.proc.poll() is None:
                    raise
            if timer:
                timer.join()
            assert door.proc.wait(harness.END_TIMEOUT) == -signal.SIGKILL
            cycles += n
        finally:
            door.close()

        data = (home / "MARQLIN.DAT").read_bytes()
        where = f"worker {worker} run {run}"
        assert len(data) == fk.TABLE_SIZE, f"{where}: MARQLIN.DAT is {len(data)} bytes"
        assert fk.without_field(data, SLOT, "description") == rest, f"{where}: table torn"
        got = fk.field(data, SLOT, "description")
        assert got in allowed, f"{where}: description {got!r} was never saved"
        if with_addresses:
            addresses = read_addresses(home)
            listings = harness.read_listings(home)
            for l in listings:
                assert addresses.get(listing_key(l)) == address_of(l["sysopName"]), \
                    f"{where}: {l['sysopName']!r} lost its address"
            # Records beyond the listings' own: at most the one a cut save
            # left for the text slot 3 had before; it names slot 3's address.
            extra = set(addresses) - {listing_key(l) for l in listings}
            assert len(extra) <= 1 and all(addresses[k] == address_of(NAME.encode()) for k in extra), \
                f"{where}: records for no listing {extra}"
        after = temp_state(home)
        if after - before:
            hits += 1
        # At most one cut save's file for each file a save replaces.
        kinds = [n.split(".")[1] for n, _, _ in after]
        assert len(kinds) == len(set(kinds)), f"{where}: temporary files pile up: {sorted(n for n, _, _ in after)}"
    results[worker] = (hits, cycles)


def test_kill_during_saves_leaves_the_old_or_the_new_table(tmp_path):
    results, errors = {}, []
    seed = int(os.environ.get("MARQ_FAULT_SEED", time.time_ns() % 100000))

    def work(w):
        try:
            run_worker(tmp_path, w, random.Random(seed * 10 + w), results)
        except BaseException as err:   # reported from the main thread
            errors.append((w, err))

    threads = [threading.Thread(target=work, args=(w,)) for w in range(WORKERS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        w, err = errors[0]
        raise AssertionError(f"seed {seed}, worker {w}: {err}") from err
    hits = sum(h for h, _ in results.values())
    print(f"seed {seed}: {WORKERS * RUNS_PER_WORKER} kills, {hits} inside a save, "
          f"{sum(c for _, c in results.values())} cycles saved whole")
    # The test only means something if some kills cut a save short.
    assert hits >= 1, f"seed {seed}: no kill landed inside a save"
