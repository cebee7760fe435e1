#!/usr/bin/python3
"""Measure the door and print one table.

    bench/run.py [--build DIR] [--runs N] [--idle SECONDS]

The door runs for a local logon in a temporary copy of demo/, on a
pseudo-terminal of 80x25 that this script holds (the sysop's terminal), or,
for the caller figures, headless with COM1 bound to a second pseudo-terminal.
The repaint figure comes from the chat unit test that counts a repaint's
bytes. Not a test: it prints figures and their targets and never fails on
them.
"""

import argparse
import fcntl
import os
import re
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
SCREEN_FILE_SIZE = 1 << 20


def io_counters(pid):
    """write(2)-family calls and bytes written so far, all threads."""
    fields = dict(line.split(": ") for line in Path(f"/proc/{pid}/io").read_text().splitlines())
    return int(fields["syscw"]), int(fields["wchar"])


def peak_rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return None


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
        return peak_rss_kib(self.proc.pid)

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        os.close(self.master)


def logon(door, name=b"BENCH SYSOP\r"):
    """Start to main menu in ms, the name typed on the terminal at once (the
    door reads it when it gets there)."""
    door.send(name)
    return (door.wait_for(MENU_TEXT) - door.started) * 1000.0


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


def screen_file(size):
    """An ANSI screen of about size bytes: coloured lines of shade blocks."""
    lines, total, i = [], 0, 0
    while total < size:
        line = f"\x1b[0;1;3{i % 8}mLine {i:6d} ".encode() + b"\xb0\xb1\xb2\xdb" * 16
        lines.append(line)
        total += len(line) + 2
        i += 1
    return b"\r\n".join(lines) + b"\r\n"


def wait_bytes(caller, needle, since, timeout):
    """Wait for needle in the caller's output after since, scanning only what
    is new each time (copying a megabyte per poll would slow the reader)."""
    deadline = time.monotonic() + timeout
    scanned = since
    while True:
        with caller.lock:
            end = len(caller.raw)
            found = caller.raw.find(needle, max(since, scanned - len(needle)), end)
        if found >= 0:
            return time.monotonic()
        scanned = end
        if time.monotonic() >= deadline:
            raise RuntimeError(f"no {needle!r} from the door")
        time.sleep(0.0005)


def bench_caller(tmp, rounds=20):
    """Caller key to echo in the search's board-name field, and the screen
    file of the first listing shown with A in browse: its rate, and the
    door's write calls while it went out.

    Returns (echo latencies in ms, bytes per second, bytes per write call,
    peak RSS in KiB) from one ANSI caller on a pty bound as COM1.
    """
    home = fresh_home(tmp)
    (home / "SCREENS" / "MARQLIN.ANS").write_bytes(screen_file(SCREEN_FILE_SIZE))
    caller = harness.Caller("ansi", emulate=False)
    door = harness.start_remote(home, caller)
    echoes, rate, per_write, rss = [], None, None, None
    try:
        caller.wait_output("ENTER YOUR CHOICE", timeout=15)
        # Bulk: the first listing's ANSI screen, from the key to its prompt.
        mark = caller.mark()
        caller.send("2")
        caller.wait_output("Record 1 OF", since=mark, timeout=5)
        time.sleep(0.2)
        calls0, _ = io_counters(door.pid)
        mark = caller.mark()
        t = time.monotonic()
        caller.send("A")
        took = wait_bytes(caller, b"PRESS <ENTER> TO CONTINUE!", mark, 60) - t
        sent = caller.mark() - mark
        calls = io_counters(door.pid)[0] - calls0
        rate = sent / took if took > 0 else None
        per_write = sent / calls if calls else None
        mark = caller.mark()
        caller.send("\r")
        caller.wait_output("Record 1 OF", since=mark, timeout=5)
        # Echo: characters typed into the search's board-name field.
        mark = caller.mark()
        caller.send("S")
        caller.wait_output("ENTER YOUR CHOICE!", since=mark, timeout=5)
        time.sleep(0.1)
        mark = caller.mark()
        caller.send("B")
        caller.wait_output("BBS to search for :", since=mark, timeout=5)
        time.sleep(0.2)
        for i in range(rounds):
            ch = "abcdefghijklmnopqrstuvwxyz"[i % 26]
            mark = caller.mark()
            t = time.monotonic()
            caller.send(ch)
            echoes.append((wait_bytes(caller, ch.encode(), mark, 5) - t) * 1000.0)
            time.sleep(0.01)
        rss = peak_rss_kib(door.pid)
    finally:
        door.close()
        caller.close()
    return echoes, rate, per_write, rss


def bench_repaint(build):
    """(bytes sent, lower bound) of a chat repaint, from the chat unit test."""
    test = Path(build) / "test_chat"
    if not test.exists():
        return None
    out = subprocess.run(
        [str(test), "--gtest_filter=Chat.RepaintSendsAColourSequenceOnlyWhereTheAttributeChanges"],
        capture_output=True, text=True, timeout=60).stdout
    m = re.search(r"repaint bytes: (\d+) sent, (\d+) lower bound", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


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
            echoes, rate, per_write, caller_rss = bench_caller(tmp)
            rss.append(caller_rss)
        except (AssertionError, RuntimeError, OSError) as err:
            print(f"caller figures not taken: {err}", file=sys.stderr)
            echoes, rate, per_write = [], None, None
    repaint = bench_repaint(door_bin.parent)
    rss = [r for r in rss if r]

    def median(values):
        return statistics.median(values) if values else None

    rows = [
        ("start to main menu, local logon, name typed ahead (median of %d)" % len(starts),
         fmt(median(starts), "ms"), "< 50 ms"),
        ("  fastest / slowest", f"{min(starts):.1f} / {max(starts):.1f} ms" if starts else "n/a", ""),
        ("idle CPU at the main menu over %.0f s" % opts.idle, fmt(idle, "% of a core", 2), "< 1 %"),
        ("peak RSS, VmHWM (largest run, 1 MiB screen file included)",
         fmt(max(rss) / 1024.0 if rss else None, "MiB"), "< 10 MiB"),
        ("menu key to browse card drawn, local (median of %d)" % len(keys),
         fmt(median(keys), "ms"), ""),
        ("caller key to echo in the search field, pty (median of %d)" % len(echoes),
         fmt(median(echoes), "ms", 2), "< 2 ms"),
        ("  slowest echo", fmt(max(echoes) if echoes else None, "ms", 2), ""),
        ("1 MiB screen file (browse A) to a caller's pty",
         fmt(rate / 1e6 if rate else None, "MB/s"), ">= 5 MB/s"),
        ("  bytes per write call while it went out", fmt(per_write, "B", 0), ">= 512 B"),
        ("chat repaint: bytes sent / lower bound (+ fixed frame)",
         f"{repaint[0]} / {repaint[1]} B (+{repaint[0] - repaint[1]})" if repaint else "n/a",
         "bound + frame"),
    ]
    w1 = max(len(r[0]) for r in rows)
    w2 = max(len(r[1]) for r in rows)
    w3 = max(len(r[2]) for r in rows + [("", "", "target")])
    print(f"| {'measure':<{w1}} | {'result':<{w2}} | {'target':<{w3}} |")
    print(f"|{'-' * (w1 + 2)}|{'-' * (w2 + 2)}|{'-' * (w3 + 2)}|")
    for name, value, target in rows:
        print(f"| {name:<{w1}} | {value:<{w2}} | {target:<{w3}} |")


if __name__ == "__main__":
    main()
