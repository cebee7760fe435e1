#!/usr/bin/python3
"""Measure calls out and board checks, each beside the simplest program doing
the same work in the same run, and print one table.

    bench/calls.py [--build DIR] [--keys N] [--runs N] [--limit SECONDS]

- key to echo through a call: a caller on a pty calls an echo board on
  127.0.0.1 from the card; against socat relaying the same pty to the same
  board (ratio: door over socat, target at most 1.2);
- an 8 MiB screen from the board to the caller's pty through the call,
  against socat between the same two ends (ratio: socat's time over the
  door's, target at least 0.5);
- marqadmin verify of 110 listings, 16 at once, against fake boards (a
  third answering with a screen, a third silent, a third refused); target
  at most seven times the time limit.
Not a test: it never fails on a figure.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
import run  # noqa: E402
from fakeboards import FakeBoard, set_address  # noqa: E402

END_MARK = b"END OF THE BOARD SCREEN\r\n"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def socat_board(port, *what):
    """A board served by socat on 127.0.0.1:port: a fork per connection."""
    proc = subprocess.Popen(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork", *what],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            time.sleep(0.1)
            return proc
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("socat board did not start")


def call_home(tmp, admin_bin, port):
    home = run.fresh_home(tmp)
    listing = dict(bbsName=b"BENCH BOARD", sysopName=b"Bench Sysop", city=b"X", state=b"OH", areaCode=b"937",
                   phoneNumber=b"555-0100", description=b"", ansiScreen=b"", ripScreen=b"")
    from test_admin import write_table
    write_table(home, [listing])
    set_address(home, 1, f"telnet://127.0.0.1:{port}")
    return home



def start_call(door_bin, home, expect):
    """A headless door on a pty, in browse, C pressed: returns the line,
    the process and the moment C went."""
    line = run.PtyLine()
    config = harness.write_config(home, "GAP", drop_dir=home)
    with open(home / config, "ab") as f:
        f.write(b"INTERNET=ON\r\nCONNECT=ON\r\nCONNECTALLOW=127.0.0.1\r\n")
    harness.write_security(home, 10)
    harness.write_door_sys(home)
    harness.write_ports(home, COM1=line.name)
    log = open(home / "door.out", "wb")
    proc = subprocess.Popen([str(door_bin), config], cwd=home, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=log, start_new_session=True)
    line.wire.read_until(run.MENU_TEXT.encode(), timeout=30)
    time.sleep(0.3)
    line.wire.drain(0.1)
    line.wire.send(b"2")
    line.wire.read_until(b"Record 1 OF", timeout=10)
    time.sleep(0.2)
    line.wire.drain(0.1)
    line.wire.answer_queries = False
    t = time.monotonic()
    line.wire.send(b"C")
    line.wire.read_until(expect, timeout=600)
    return line, proc, t


def bench_echo(door_bin, admin_bin, tmp, keys):
    port = free_port()
    board = socat_board(port, "PIPE")
    try:
        # socat between the caller's pty and the board.
        line = run.PtyLine()
        relay = subprocess.Popen(["socat", f"FD:{line.slave},rawer", f"TCP:127.0.0.1:{port}"],
                                 pass_fds=(line.slave,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        try:
            base = run.echo_times(line.wire, keys, door=False)
        finally:
            run.stop(relay)
            line.close()
        home = call_home(tmp, admin_bin, port)
        line, proc, _ = start_call(door_bin, home, b"twice to come back.")
        try:
            time.sleep(0.3)
            line.wire.drain(0.1)
            door = run.echo_times(line.wire, keys, door=False)
        finally:
            run.stop(proc)
            line.close()
    finally:
        run.stop(board)
    return door, base


def bench_screen(door_bin, admin_bin, tmp, runs):
    path = Path(tmp) / "board_screen.ans"
    data = run.screen_file(8 << 20) + END_MARK
    path.write_bytes(data)
    port = free_port()
    board = socat_board(port, f"SYSTEM:cat {path},nofork")
    socats, doors = [], []
    try:
        for _ in range(runs):
            line = run.PtyLine()
            t = time.monotonic()
            relay = subprocess.Popen(["socat", "-u", f"TCP:127.0.0.1:{port}", f"FD:{line.slave},rawer"],
                                     pass_fds=(line.slave,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            line.wire.read_until(END_MARK, timeout=600)
            socats.append(time.monotonic() - t)
            run.stop(relay)
            line.close()

            home = call_home(tmp, admin_bin, port)
            line, proc, t = start_call(door_bin, home, END_MARK)
            doors.append(time.monotonic() - t)
            run.stop(proc)
            line.close()
    finally:
        run.stop(board)
    return statistics.median(doors), statistics.median(socats), len(data)


def bench_verify(admin_bin, tmp, limit):
    kinds = ["telnet", "silent", "refuse"]
    boards = {k: FakeBoard(k) for k in kinds}
    home = run.fresh_home(tmp)
    from test_admin import write_table
    listings = []
    for n in range(110):
        listings.append(dict(bbsName=b"BOARD %03d" % n, sysopName=b"Sysop %03d" % n, city=b"X", state=b"OH",
                             areaCode=b"937", phoneNumber=b"555-%04d" % n, description=b"", ansiScreen=b"",
                             ripScreen=b""))
    write_table(home, listings)
    for n in range(110):
        set_address(home, n + 1, boards[kinds[n % 3]].address)
    try:
        t = time.monotonic()
        subprocess.run([str(admin_bin), "-d", str(home), "verify", "-j", "16", "-t", str(limit)],
                       capture_output=True, timeout=60 * limit)
        mixed = time.monotonic() - t
    finally:
        for b in boards.values():
            b.close()
    return mixed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--keys", type=int, default=500)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--limit", type=int, default=10, help="verify's -t")
    opts = parser.parse_args()
    build = Path(opts.build)
    door_bin, admin_bin = build / "marqueline", build / "marqadmin"
    if not shutil.which("socat"):
        sys.exit("socat is needed (apt-get install socat)")
    tmp = tempfile.mkdtemp(prefix="marq-calls-")
    try:
        door, base = bench_echo(door_bin, admin_bin, tmp, opts.keys)
        d_med, b_med = statistics.median(door), statistics.median(base)
        screen_door, screen_socat, size = bench_screen(door_bin, admin_bin, tmp, opts.runs)
        mixed = bench_verify(admin_bin, tmp, opts.limit)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    rows = [
        ("key to echo through a call, pty, median of %d" % opts.keys, f"{d_med:.3f} ms",
         f"socat: {b_med:.3f} ms", f"{d_med / b_med:.2f}", "<= 1.2"),
        ("key to echo through a call, pty, p99", f"{run.p99(door):.3f} ms", f"socat: {run.p99(base):.3f} ms",
         f"{run.p99(door) / run.p99(base):.2f}", ""),
        ("%.0f MiB screen from the board, pty, median of %d" % (size / (1 << 20), opts.runs),
         f"{screen_door * 1000:.0f} ms, {size / screen_door / 1e6:.1f} MB/s",
         f"socat: {screen_socat * 1000:.0f} ms", f"{screen_socat / screen_door:.2f}", ">= 0.5"),
        ("verify of 110 listings, 16 at once, -t %d (1/3 silent)" % opts.limit, f"{mixed:.1f} s",
         f"time limit: {opts.limit} s", f"{mixed / opts.limit:.2f}", "<= 7"),
    ]
    run.print_ratios(rows)


if __name__ == "__main__":
    main()
