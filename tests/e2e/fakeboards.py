"""Fake boards on 127.0.0.1 for the board checks and calls: each is a
listening socket served by a thread, one kind of board behaviour each."""

import socket
import struct
import threading
import time
from pathlib import Path

from harness import LISTING_FIELDS

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31

WELCOME = b"\x1b[2J\x1b[1;33mWelcome to Fake Telnet BBS\x1b[0m\r\n\x1b[1;36mLogin:\x1b[0m "


def strip_commands(data):
    """The data bytes of what a telnet client sent (its answers dropped)."""
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b != IAC:
            out.append(b)
            i += 1
        elif i + 1 < len(data) and data[i + 1] == IAC:
            out.append(IAC)
            i += 2
        elif i + 1 < len(data) and data[i + 1] == SB:
            end = data.find(bytes([IAC, SE]), i)
            i = len(data) if end < 0 else end + 2
        else:
            i += 3
    return bytes(out)


class FakeBoard:
    """A board on a free port of 127.0.0.1. kind: telnet, echo, silent,
    refuse, flood, rlogin, ssh, closer. connections counts accepts;
    received keeps what the last connection sent."""

    def __init__(self, kind, screen=WELCOME, flood_bytes=64 << 20, echo_after=None):
        self.kind = kind
        self.screen = screen
        self.flood_bytes = flood_bytes
        self.connections = 0
        self.received = b""
        self.peers = []
        self.stopping = False
        self.resetting = False
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        if kind == "refuse":
            self.sock.close()  # nothing listens on the port now
            return
        self.sock.listen(64)
        if kind == "silent":
            return  # the kernel accepts; nobody ever speaks
        self.sock.settimeout(0.2)
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    @property
    def address(self):
        scheme = {"rlogin": "rlogin://", "ssh": "ssh://"}.get(self.kind, "telnet://")
        return f"{scheme}127.0.0.1:{self.port}"

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            self.peers.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _read(self, conn, seconds):
        conn.settimeout(0.05)
        end = time.monotonic() + seconds
        got = b""
        while time.monotonic() < end:
            try:
                data = conn.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            got += data
            self.received += data
        return got

    def _serve(self, conn):
        try:
            getattr(self, "_" + self.kind)(conn)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def _closer(self, conn):
        pass

    def _telnet(self, conn):
        conn.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, DO, NAWS]))
        self._read(conn, 0.3)
        conn.sendall(bytes([IAC, SB, TTYPE, 1, IAC, SE]))
        self._read(conn, 0.3)
        conn.sendall(self.screen)
        self._read(conn, 30)

    def _echo(self, conn):
        """Negotiates, shows its screen, then echoes every byte; q hangs up."""
        conn.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
        conn.sendall(self.screen)
        conn.settimeout(None)
        while not self.stopping:
            data = conn.recv(4096)
            if not data:
                return
            self.received += data
            data = strip_commands(data)
            if b"q" in data:
                conn.sendall(b"\r\nGoodbye!\r\n")
                return
            out = data.replace(b"\r\x00", b"\r")
            conn.sendall(out.replace(bytes([IAC]), bytes([IAC, IAC])))

    def _flood(self, conn):
        block = (b"\x1b[1;3%dmFLOOD " % 1) * 4096
        sent = 0
        conn.settimeout(0.05)
        view = memoryview(block)
        while sent < self.flood_bytes and not self.stopping:
            if self.resetting:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                return
            try:
                sent += conn.send(view[sent % len(block):])
            except socket.timeout:
                continue

    def _rlogin(self, conn):
        got = self._read(conn, 0.5)
        if not got.startswith(b"\0") or got.count(b"\0") < 4:
            return
        conn.sendall(b"\0" + self.screen)
        self._read(conn, 30)

    def _ssh(self, conn):
        conn.sendall(b"SSH-2.0-FakeSSH_0.1\r\n")
        self._read(conn, 10)

    def hang_up(self):
        for conn in self.peers:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def reset(self):
        """A flood board drops its connections with a reset: nothing in
        flight is sent."""
        self.resetting = True

    def close(self):
        """Hangs up and stops listening: a call after this is refused."""
        self.stopping = True
        self.hang_up()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        if getattr(self, "thread", None):
            self.thread.join(2)
        try:
            self.sock.close()
        except OSError:
            pass


ADDRESS_MAGIC = b"MARQADR\x1a"


def listing_key(rec):
    """The key side files tie a record to a listing by: each field's stored
    bytes behind its length."""
    key = b""
    for _, off, width in LISTING_FIELDS:
        n = min(rec[off], width)
        key += bytes([n]) + rec[off + 1: off + 1 + n]
    return key


def read_side_file(path, magic):
    data = path.read_bytes() if path.exists() else magic
    assert data[:8] == magic
    records, i = {}, 8
    while i < len(data):
        klen = int.from_bytes(data[i:i + 2], "little")
        key = data[i + 2:i + 2 + klen]
        i += 2 + klen
        vlen = int.from_bytes(data[i:i + 2], "little")
        records[key] = data[i + 2:i + 2 + vlen]
        i += 2 + vlen
    return records


def set_address(home, slot, address, web=""):
    """The listing's address in MARQLIN.ADR, as the door stores it."""
    home = Path(home)
    rec = (home / "MARQLIN.DAT").read_bytes()[(slot - 1) * 420: slot * 420]
    path = home / "MARQLIN.ADR"
    records = read_side_file(path, ADDRESS_MAGIC)
    a, w = address.encode(), web.encode()
    records[listing_key(rec)] = bytes([len(a)]) + a + bytes([len(w)]) + w
    out = ADDRESS_MAGIC
    for key in sorted(records):
        out += len(key).to_bytes(2, "little") + key + len(records[key]).to_bytes(2, "little") + records[key]
    path.write_bytes(out)
