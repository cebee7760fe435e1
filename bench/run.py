#!/usr/bin/python3
"""Measure the door and print one table.

    bench/run.py [--build DIR] [--runs N] [--idle SECONDS]

The door runs for a local logon in a temporary copy of demo/, on a
pseudo-terminal of 80x25 that this script holds (the sysop's terminal), or,
for the caller figures, with COM1 bound to a second pseudo-terminal. Not a
test: it prints figures and their targets and never fails on them.
"""

import argparse
import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

import pyte

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
MENU_TEXT = "ENTER YOUR CHOICE"


class PtyDoor:
    """The door with a pseudo-terminal of its own as the sysop's terminal."""

    def __init__(self, door, home, args):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="screen", LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            [str(door), *args], cwd=home, stdin=slave, stdout=slave, stderr=slave,
            env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
        )
        os.close(slave)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return False
            self.stream.feed(data)
        return True

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            if any(text in line for line in self.screen.display):
                return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise RuntimeError(f"no {text!r} on the door's screen")
            self.pump(min(left, 0.05))

    def wait_gone(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while any(text in line for line in self.screen.display):
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"{text!r} stays on the door's screen")
            self.pump(min(left, 0.05))

    def send(self, data):
        os.write(self.master, data)

    def cpu_seconds(self):
        fields = Path(f"/proc/{self.proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK   # utime + stime

    def peak_rss_kib(self):
        for line in Path(f"/proc/{self.proc.pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
        return None

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        os.close(self.master)


def logon(door, name=b"BENCH SYSOP\r"):
    """Start to main menu in ms: up to the prompt, plus name typed to menu drawn."""
    t_prompt = door.wait_for("Please enter your name:")
    door.send(name)
    t_sent = time.monotonic()
    t_menu = door.wait_for(MENU_TEXT)
    return ((t_prompt - door.started) + (t_menu - t_sent)) * 1000.0


def fresh_home(tmp):
    home = Path(tempfile.mkdtemp(dir=tmp))
    shutil.rmtree(home)
    shutil.copytree(harness.DEMO, home)
    return home


def bench_local(door_bin, tmp, runs, idle_seconds):
    starts, rss, keys = [], [], []
    idle = None
    for i in range(runs):
        door = PtyDoor(door_bin, fresh_home(tmp), [harness.DEMO_CONFIG, "/L"])
        try:
            starts.append(logon(door))
            if i == 0:
                # Let the first draw settle, then watch the waiting door.
                time.sleep(0.5)
                before = door.cpu_seconds()
                t0 = time.monotonic()
                end = t0 + idle_seconds
                while time.monotonic() < end:
                    door.pump(end - time.monotonic())
                idle = (door.cpu_seconds() - before) / (time.monotonic() - t0) * 100.0
            # Key to screen: "2" at the menu until the browse card is drawn.
            for _ in range(3):
                t = time.monotonic()
                door.send(b"2")
                keys.append((door.wait_for("Record 1 OF") - t) * 1000.0)
                door.send(b"Q")
                door.wait_for(MENU_TEXT)
                door.wait_gone("Record 1 OF")
            rss.append(door.peak_rss_kib())
            door.send(b"Q")
            door.proc.wait(5)
        finally:
            door.close()
    return starts, idle, rss, keys


def bench_caller(tmp, rounds=5):
    """Caller key to echo in the add form, and the rate of a screen file sent.

    Returns (echo latencies in ms, bytes per second) from one ANSI caller on
    a pty bound as COM1.
    """
    home = fresh_home(tmp)
    # A large screen file for the first listing, so the rate is not all latency.
    lines = [f"\x1b[0;1;3{i % 8}mLine {i:5d} ".encode() + b"\xb0\xb1\xb2\xdb" * 16
             for i in range(1000)]
    (home / "SCREENS" / "MARQLIN.ANS").write_bytes(b"\r\n".join(lines) + b"\r\n")
    caller = harness.Caller("ansi", emulate=False)
    door = harness.start_remote(home, caller)
    echoes, rate = [], None
    try:
        caller.wait_output("ENTER YOUR CHOICE", timeout=15)
        # Bulk: the first listing's ANSI screen, from the key to its prompt.
        mark = caller.mark()
        caller.send("2")
        caller.wait_output("Record 1 OF", since=mark, timeout=5)
        mark = caller.mark()
        t = time.monotonic()
        caller.send("A")
        harness.wait_until(lambda: b"PRESS <ENTER> TO CONTINUE!" in caller.output()[mark:],
                           timeout=30, interval=0.001, what="the end of the screen file")
        took = time.monotonic() - t
        rate = (caller.mark() - mark) / took if took > 0 else None
        mark = caller.mark()
        caller.send("\r")
        caller.wait_output("Record 1 OF", since=mark, timeout=5)
        mark = caller.mark()
        caller.send("Q")
        caller.wait_output("ENTER YOUR CHOICE", since=mark, timeout=5)
        # Echo: characters typed into the board-name field of the add form.
        mark = caller.mark()
        caller.send("1")
        caller.wait_output("Your BBS Name :", since=mark, timeout=5)
        time.sleep(0.2)
        for ch in "ABCDE"[:rounds]:
            mark = caller.mark()
            t = time.monotonic()
            caller.send(ch.lower())
            wait = lambda: ch.encode() in caller.output()[mark:] or ch.lower().encode() in caller.output()[mark:]  # noqa: E731
            harness.wait_until(wait, timeout=5, interval=0.0005, what="the echo")
            echoes.append((time.monotonic() - t) * 1000.0)
    finally:
        door.close()
        caller.close()
    return echoes, rate


def fmt(value, unit, digits=1):
    return "n/a" if value is None else f"{value:.{digits}f} {unit}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=10.0)
    opts = parser.parse_args()
    door_bin = Path(opts.build).resolve() / "marqueline"
    if not door_bin.exists():
        sys.exit(f"{door_bin} not built (scripts/test.sh or cmake --build build)")

    with tempfile.TemporaryDirectory(prefix="marqbench") as tmp:
        starts, idle, rss, keys = bench_local(door_bin, tmp, opts.runs, opts.idle)
        os.environ["MARQ_BUILD"] = str(door_bin.parent)
        harness.DOOR = door_bin
        try:
            echoes, rate = bench_caller(tmp)
        except (AssertionError, RuntimeError, OSError) as err:
            print(f"caller figures not taken: {err}", file=sys.stderr)
            echoes, rate = [], None

    rows = [
        ("start to main menu, local logon (median of %d)" % len(starts),
         fmt(statistics.median(starts), "ms"), "< 50 ms"),
        ("  fastest / slowest", f"{min(starts):.1f} / {max(starts):.1f} ms", ""),
        ("idle CPU at the main menu over %.0f s" % opts.idle, fmt(idle, "% of a core", 2), "< 1 %"),
        ("peak RSS (largest run)", fmt(max(rss) / 1024.0, "MiB"), "< 10 MiB"),
        ("menu key to browse card drawn (median of %d)" % len(keys),
         fmt(statistics.median(keys), "ms"), ""),
        ("caller key to echo in a field, pty (median of %d)" % len(echoes),
         fmt(statistics.median(echoes) if echoes else None, "ms"), ""),
        ("screen file sent to a caller's pty", fmt(rate / 1024.0 if rate else None, "KiB/s"), ""),
    ]
    w1 = max(len(r[0]) for r in rows)
    w2 = max(len(r[1]) for r in rows)
    print(f"| {'measure':<{w1}} | {'result':<{w2}} | target   |")
    print(f"|{'-' * (w1 + 2)}|{'-' * (w2 + 2)}|----------|")
    for name, value, target in rows:
        print(f"| {name:<{w1}} | {value:<{w2}} | {target:<8} |")


if __name__ == "__main__":
    main()
