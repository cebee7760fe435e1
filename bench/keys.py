#!/usr/bin/env python3
"""Key figures: key to echo on a pty and on a loopback socket, a C client
(echo_client.c) typing at the door's search field and at a C echo loop
(echo_loop.c) in the same run, the two interleaved round by round; and the
door's CPU per typed key (every thread, with the sysop's screen painted, so
the door writes two terminals) against the echo loop's on the same kind of
pty. Medians of the rounds.

usage: bench/keys.py [--build build] [--rounds 10] [--keys 50]"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))
import run  # noqa: E402
from run import PtyLine, Wire, harness  # noqa: E402


def cpu_ns(pid):
    """CPU time so far, every thread of pid (schedstat: ns on the CPU)."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def build_helpers(tmp):
    out = {}
    for name in ("echo_client", "echo_loop"):
        target = str(Path(tmp) / name)
        subprocess.run(["cc", "-O2", "-o", target, str(BENCH / f"{name}.c")], check=True)
        out[name] = target
    return out


class KeyDoor:
    """A door with its caller on a pty or a loopback socket, at the search
    field; with sysop, its local screen on a pty of its own (TERM xterm)."""

    def __init__(self, door_bin, tmp, kind, sysop):
        home = run.fresh_home(tmp)
        self.sysop = None
        env = dict(os.environ, TERM="xterm")
        if sysop:
            self.sysop = PtyLine()
            io = dict(stdin=self.sysop.slave, stdout=self.sysop.slave, stderr=subprocess.DEVNULL)
        else:
            io = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if kind == "pty":
            self.line = PtyLine()
            self.wire = self.line.wire
            self.proc = run.start_pty_door(door_bin, home, self.line, io=io, env=env)
            self.fd = self.line.master
        else:
            board, caller = run.socket_pair_over_loopback()
            self.sock = caller
            self.wire = Wire(caller.fileno(), sock=caller, telnet=True)
            self.proc = run.start_telnet_door(door_bin, home, board, io=io, env=env)
            self.fd = caller.fileno()
        self.kind = kind
        self.drain_sysop()
        self.wire.read_until(run.MENU_TEXT.encode(), timeout=30)
        self.settle()
        for key, needle in ((b"2", b"Record 1 OF"), (b"S", b"ENTER YOUR CHOICE!"), (b"B", b"BBS to search for :")):
            self.wire.send(key)
            deadline = time.monotonic() + 10
            while True:
                self.drain_sysop()
                try:
                    self.wire.read_until(needle, timeout=0.2)
                    break
                except RuntimeError:
                    if time.monotonic() > deadline:
                        raise
        self.settle()

    def drain_sysop(self):
        if self.sysop:
            self.sysop.wire.drain(0.01)

    def settle(self):
        end = time.monotonic() + 0.3
        while time.monotonic() < end:
            self.drain_sysop()
            self.wire.drain(0.02)

    def close(self):
        run.stop_on_line(self)
        if self.sysop:
            self.sysop.close()


class EchoLoop:
    def __init__(self, echo_bin, kind):
        self.kind = kind
        if kind == "pty":
            self.line = PtyLine()
            self.proc = subprocess.Popen([echo_bin], stdin=self.line.slave, stdout=self.line.slave)
            self.fd = self.line.master
        else:
            board, caller = run.socket_pair_over_loopback()
            self.sock = caller
            self.proc = subprocess.Popen([echo_bin], stdin=board, stdout=board)
            board.close()
            self.fd = caller.fileno()

    def close(self):
        run.stop_on_line(self)


def type_keys(client, fd, sysop_fd, keys, door):
    """The client's times (us) for keys typed on fd."""
    out = subprocess.run([client, str(fd), str(sysop_fd), str(keys), "1" if door else "0"],
                         pass_fds=[f for f in (fd, sysop_fd) if f >= 0], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"echo client failed ({out.returncode})")
    return [float(v) for v in out.stdout.split()]


def measure(door_bin, tmp, helpers, kind, sysop, rounds, keys):
    """Interleaved rounds: (door times, loop times, door ns/key, loop ns/key)."""
    door = KeyDoor(door_bin, tmp, kind, sysop)
    loop = EchoLoop(helpers["echo_loop"], kind)
    d_times, l_times, d_cpu, l_cpu = [], [], [], []
    try:
        sysop_fd = door.sysop.master if door.sysop else -1
        for _ in range(rounds):
            before = cpu_ns(loop.proc.pid)
            l_times += type_keys(helpers["echo_client"], loop.fd, -1, keys, False)
            l_cpu.append((cpu_ns(loop.proc.pid) - before) / keys)
            before = cpu_ns(door.proc.pid)
            d_times += type_keys(helpers["echo_client"], door.fd, sysop_fd, keys, True)
            d_cpu.append((cpu_ns(door.proc.pid) - before) / keys)
    finally:
        door.close()
        loop.close()
    return d_times, l_times, statistics.median(d_cpu), statistics.median(l_cpu)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(BENCH.parent / "build"))
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--keys", type=int, default=50)
    opts = parser.parse_args()
    door_bin = Path(opts.build).resolve() / "marqueline"
    harness.DOOR = door_bin
    os.environ["MARQ_BUILD"] = str(door_bin.parent)
    rows = []
    with tempfile.TemporaryDirectory(prefix="marqkeys") as tmp:
        helpers = build_helpers(tmp)
        for kind in ("pty", "telnet"):
            line = "pty" if kind == "pty" else "loopback socket"
            d, l, _, _ = measure(door_bin, tmp, helpers, kind, False, opts.rounds, opts.keys)
            dm, lm = statistics.median(d), statistics.median(l)
            rows.append((f"key to echo, {line}, median of {len(d)}", f"{dm:.0f} us", f"C echo loop: {lm:.0f} us",
                         f"{dm / lm:.2f}", "<= 1.1"))
        for sysop in (True, False):
            _, _, dc, lc = measure(door_bin, tmp, helpers, "pty", sysop, opts.rounds, opts.keys)
            what = "with the sysop's screen painted" if sysop else "headless"
            rows.append((f"CPU per typed key at the search field, pty, {what}, all threads",
                         f"{dc / 1000:.1f} us", f"C echo loop: {lc / 1000:.1f} us", f"{dc / lc:.2f}",
                         "<= 2" if sysop else ""))
    run.print_ratios(rows)


if __name__ == "__main__":
    main()
