"""The board recipes of README.md, taken from the README itself and run as
written in a copy of the demo home, with a caller reaching the main menu,
browsing and going back to it, and leaving.

A recipe is the fenced block after a `<!-- recipe: NAME -->` line. Only the
paths the README names as placeholders are put in the test's place (the
home, the door, the board's directory, the port). Lines that start a caller
(`telnet ...`, `socat -,...`) are played by the test's own caller instead.
Board configuration (a menu entry, an SCFG screen) is read for the fields
the board would start the door with.
"""

import json
import os
import re
import shlex
import signal
import socket
import subprocess
from pathlib import Path

import pytest

import harness
from harness import wait_until

MENU = " ENTER YOUR CHOICE! "
MENU_TIMEOUT = 15
README = harness.SOURCE / "README.md"
RECIPE = re.compile(r"<!-- recipe: ([\w-]+) -->\n```(\w*)\n(.*?)\n```", re.S)
CALLER_LINE = re.compile(r"^(telnet|socat -,\S*) .*$", re.M)


def recipes():
    found = {}
    for name, lang, body in RECIPE.findall(README.read_text()):
        assert name not in found, f"recipe {name} twice in README.md"
        found[name] = (lang, body)
    return found


def recipe(name):
    all_recipes = recipes()
    assert name in all_recipes, f"README.md has no recipe {name}"
    return all_recipes[name]


class Site:
    """Where the placeholders of the README point in this test."""

    def __init__(self, tmp_path, home):
        self.home = home
        self.board = Path(tmp_path) / "board"
        self.board.mkdir()
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        self.procs = []

    def fill(self, text):
        for placeholder, value in [
            ("/usr/local/bin/marqueline", harness.DOOR), ("/srv/marq", self.home),
            ("/opt/enigma-bbs", self.board), ("/sbbs", self.board), ("/wwiv", self.board),
            ("/mystic", self.board),
            ("2323", self.port),
        ]:
            text = text.replace(placeholder, str(value))
        return text

    def run(self, name):
        """Start a shell recipe, its caller lines taken out: (those lines, the process)."""
        lang, body = recipe(name)
        assert lang == "sh", f"recipe {name} is not a shell recipe"
        script = self.fill(body)
        callers = [m.group(0) for m in CALLER_LINE.finditer(script)]
        script = CALLER_LINE.sub("", script)
        log = open(self.home / f"{name}.log", "wb")
        proc = subprocess.Popen(["bash", "-e", "-c", script], cwd=self.board, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, start_new_session=True)
        self.procs.append((proc, log))
        return callers, proc

    def run_to_end(self, name):
        _, proc = self.run(name)
        assert proc.wait(timeout=30) == 0, (self.home / f"{name}.log").read_text()

    def close(self):
        for proc, log in self.procs:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            proc.wait()
            log.close()


@pytest.fixture
def site(tmp_path, home, closers):
    s = Site(tmp_path, home)
    closers.append(s)
    return s


def menu_and_back(caller):
    """Main menu, browse, back to the menu, quit to the board."""
    harness.telnet_menu_and_back(caller, MENU_TIMEOUT)


def connect(site, telnet=True):
    def attempt():
        try:
            return harness.TelnetCaller(site.port, telnet=telnet)
        except ConnectionRefusedError:
            return None
    return wait_until(attempt, what=f"the board listening on port {site.port}")


def listening_on(port):
    """The local addresses a TCP listener on port is bound to (hex, as in /proc)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for row in Path(table).read_text().splitlines()[1:]:
            local, _, state = row.split()[1:4]
            address, hex_port = local.split(":")
            if state == "0A" and int(hex_port, 16) == port:   # LISTEN
                found.append(address)
    return found


def door32(comm_type, handle, node, name="Sam Caller", board="Test Board", time_left=60):
    return "\r\n".join([str(comm_type), str(handle), "38400", board, "1", name,
                        name.split()[0].lower(), "100", str(time_left), "1", str(node)]) + "\r\n"


def socket_pair():
    """A TCP connection on loopback: (the board's end, the caller's end)."""
    listener = socket.create_server(("127.0.0.1", 0))
    board_end = socket.create_connection(listener.getsockname())
    caller_end, _ = listener.accept()
    listener.close()
    return board_end, caller_end


def test_door_home_is_ready_for_uploads(tmp_path):
    lang, body = recipe("door-home")
    home = tmp_path / "srv" / "marq"
    script = body.replace("build/", f"{harness.BUILD}/").replace("/srv/marq", str(home))
    subprocess.run(["bash", "-e", "-c", script], cwd=harness.SOURCE, check=True, timeout=30)
    for name in ("MARQ.CFG", "MARQLIN.SEC", "HELP.DAT", "SCREENS"):
        assert (home / name).exists(), name
    driver = home / "GSZ.EXE"
    assert driver.read_bytes() == (harness.BUILD / "gsz").read_bytes()
    assert os.access(driver, os.X_OK)


def start_on_pty(argv, cwd, closers):
    """The door as a board starts it on the caller's pseudo-terminal."""
    caller = harness.Caller("ansi", raw=False)
    closers.append(caller)
    log = open(Path(cwd) / f"door-{caller.slave}.out", "wb")
    proc = subprocess.Popen(argv, cwd=cwd, stdin=caller.slave, stdout=caller.slave, stderr=log,
                            start_new_session=True)
    closers.append(Stopper(proc, log))
    return caller, proc


class Stopper:
    def __init__(self, proc, log=None):
        self.proc, self.log = proc, log

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        if self.log:
            self.log.close()


def hjson_fields(text):
    """key: value lines of a small HJSON block; arrays as JSON."""
    fields = {}
    for key, value in re.findall(r"^\s*(\w+): (.+?)\s*$", text, re.M):
        fields[key] = json.loads(value) if value.startswith("[") else value
    return fields


def test_enigma_two_nodes_in_one_home(site, closers):
    site.run_to_end("enigma-nodes")
    for n in range(1, 9):
        assert (site.home / f"NODE{n}.CFG").read_bytes() == \
            f"DOOR32\r\n{site.board}/drop/node{n}\r\n\r\n\r\n0\r\n".encode()

    lang, menu = recipe("enigma-menu")
    entry = hjson_fields(site.fill(menu))
    assert (entry["module"], entry["dropFileType"], entry["io"], entry["encoding"]) == \
        ("abracadabra", "DOOR32", "stdio", "cp437")
    # The doors menu's key runs the entry above.
    lang, key = recipe("enigma-key")
    assert menu.split(":")[0].strip() == hjson_fields(key)["action"].removeprefix("@menu:")

    # The board writes DOOR32.SYS into drop/node<N>/ and starts cmd with args
    # in cwd on a pseudo-terminal of its own.
    doors = []
    for node, name in [(1, "Ann Lee"), (2, "Bob Ray")]:
        drop = site.board / "drop" / f"node{node}"
        drop.mkdir(parents=True)
        (drop / "DOOR32.SYS").write_bytes(door32(2, -1, node, name).encode())
        argv = [entry["cmd"]] + [a.replace("{node}", str(node)) for a in entry["args"]]
        doors.append(start_on_pty(argv, entry["cwd"], closers))
    for caller, _ in doors:
        caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    for caller, proc in doors:
        menu_and_back(caller)
        assert proc.wait(timeout=10) == 0
        assert b"[HOME] For Help" not in caller.output(), "the status line went to the caller"


def scfg_fields(text):
    return dict(re.split(r"\s{2,}", line.strip(), maxsplit=1) for line in text.splitlines()
                if line.strip())


# The board's key reader as it is (core/client.js): a one-byte chunk above
# 127 is changed in the buffer the door's line then gets.
ENIGMA_KEY_READER = """    this.on('data', function clientData(data) {
        //  create a uniform format that can be parsed below
        if (data[0] > 127 && undefined === data[1]) {
            data[0] -= 128;
            data = '\\u001b' + data.toString('utf-8');
        } else {
            data = data.toString('utf-8');
        }
"""


def test_enigma_client_patch_reads_the_key_without_changing_the_bytes(site):
    core = site.board / "core"
    core.mkdir()
    (core / "client.js").write_text(ENIGMA_KEY_READER)
    site.run_to_end("enigma-client-patch")
    assert (core / "client.js").read_text() == ENIGMA_KEY_READER.replace(
        "data[0] -= 128;\n            data = '\\u001b' + data.toString('utf-8');",
        "data = '\\u001b' + String.fromCharCode(data[0] - 128);")
    # A key reader the recipe does not know is not passed over quietly.
    (core / "client.js").write_text(ENIGMA_KEY_READER.replace("-= 128", "-= 0x80"))
    _, proc = site.run("enigma-client-patch")
    assert proc.wait(timeout=30) != 0


@pytest.mark.parametrize("drop_type, keyword, drop_name, drop_text", [
    ("DOOR.SYS (31 lines)", "GAP", "door.sys", "\r\n".join(harness.door_sys_lines(node=1)[:31]) + "\r\n"),
    ("DOOR.SYS (52 lines)", "GAP", "door.sys", "\r\n".join(harness.door_sys_lines(node=1)) + "\r\n"),
    # With Standard I/O Synchronet writes a local logon: comm type 0, handle -1.
    ("DOOR32.SYS", "DOOR32", "door32.sys", door32(0, -1, 1)),
])
def test_synchronet_native_door_on_standard_io(site, closers, drop_type, keyword, drop_name,
                                               drop_text):
    lang, scfg = recipe("synchronet-door")
    door = scfg_fields(site.fill(scfg))
    assert (door["Native Executable"], door["I/O Method"], door["Place Drop File In"]) == \
        ("Yes", "Standard, Untranslated", "Node Directory")
    assert door["BBS Drop File Type"] == "DOOR.SYS (31 lines)"
    assert list(door).index("Native Executable") < list(door).index("I/O Method")

    # The same entry as xtrn.ini holds it.
    lang, ini = recipe("synchronet-xtrn")
    ini = site.fill(ini)
    prog = dict(line.strip().split("=", 1) for line in ini.splitlines()[1:])
    settings = int(prog["settings"], 16)
    multiuser, stdio, untranslated, native = 1 << 0, 1 << 2, 1 << 11, 1 << 14
    assert settings == multiuser | stdio | untranslated | native
    assert (prog["type"], prog["cmd"], prog["startup_dir"]) == \
        ("8", door["Command Line"], door["Start-up Directory"])

    # For another drop file type the README says what to write for GAP.
    lang, body = recipe("synchronet-nodes")
    assert "'GAP\\r\\n" in body
    script = site.fill(body).replace("'GAP\\r\\n", f"'{keyword}\\r\\n")
    subprocess.run(["bash", "-e", "-c", script], check=True, timeout=30)

    node_dir = site.board / "node1"
    node_dir.mkdir()
    (node_dir / drop_name).write_bytes(drop_text.encode())
    argv = shlex.split(door["Command Line"].replace("%#", "1"))
    caller, proc = start_on_pty(argv, door["Start-up Directory"], closers)
    menu_and_back(caller)
    assert proc.wait(timeout=10) == 0


def test_synchronet_socket_io(site, closers):
    """Socket I/O: a socket of plain bytes whose number DOOR32.SYS names,
    though the file says telnet."""
    site.run_to_end("synchronet-socket-nodes")
    assert (site.home / "PORTS.CFG").read_bytes() == b"COM1=raw:dropfile\r\n"
    lang, scfg = recipe("synchronet-door")
    door = scfg_fields(site.fill(scfg))
    board_end, caller_end = socket_pair()
    fd = board_end.fileno()
    node_dir = site.board / "node2"
    node_dir.mkdir()
    (node_dir / "door32.sys").write_bytes(door32(2, fd, 2).encode())
    argv = shlex.split(door["Command Line"].replace("%#", "2"))
    proc = subprocess.Popen(argv, cwd=door["Start-up Directory"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(fd,),
                            start_new_session=True)
    closers.append(Stopper(proc))
    board_end.close()
    caller = harness.TelnetCaller(None, telnet=False, sock=caller_end)
    closers.append(caller)
    menu_and_back(caller)
    assert b"\xff" not in caller.wire_bytes(), "telnet options on a socket of plain bytes"
    assert proc.wait(timeout=10) == 0


def chain_fields(text):
    return dict(re.split(r"\s{2,}", line.strip(), maxsplit=1) for line in text.splitlines()
                if line.strip())


# WWIV's "DOOR32 (Socket)" chain: bbs has the caller's telnet socket as the
# descriptor wwivd got for it (4 on one board, 6 on another) and runs the
# chain's line with /bin/sh in its own directory; its DOOR32.SYS names the
# descriptor, says comm type 0 and gives the seconds left.
@pytest.mark.parametrize("handle", [4, 6])
def test_wwiv_door32_socket_chain(site, closers, handle):
    lang, chain = recipe("wwiv-chain")
    fields = chain_fields(site.fill(chain))
    assert fields["Exec Mode"] == "DOOR32 (Socket)"
    (site.home / "PORTS.CFG").write_bytes(b"COM1=fd:4\r\n")   # left from an older recipe
    site.run_to_end("wwiv-nodes")
    assert not (site.home / "PORTS.CFG").exists()

    temp = site.board / "e" / "1" / "temp"
    temp.mkdir(parents=True)
    (temp / "door32.sys").write_bytes(
        door32(0, handle, 1, board="WWIV 5.9.0.3", time_left=3600).encode())
    board_end, caller_end = socket_pair()
    fd = board_end.fileno()
    dup = fd == handle
    if dup:
        fd = os.dup(fd)
    command = fields["Filename"].replace("%N", "1")
    as_bbs = f"exec {handle}<&{fd} {fd}<&-; exec /bin/sh -c {shlex.quote(command)}"
    proc = subprocess.Popen(["bash", "-c", as_bbs], cwd=site.board,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, pass_fds=(fd,), start_new_session=True)
    closers.append(Stopper(proc))
    board_end.close()
    if dup:
        os.close(fd)
    caller = harness.TelnetCaller(None, sock=caller_end)
    closers.append(caller)
    menu_and_back(caller)
    assert proc.wait(timeout=10) == 0


@pytest.mark.parametrize("line", ["pty", "socket"])
def test_mystic_door32_handle_0(site, closers, line):
    site.run_to_end("mystic-nodes")
    temp = site.board / "temp3"
    temp.mkdir()
    (temp / "DOOR32.SYS").write_bytes(door32(2, 0, 3).encode())
    lang, command = recipe("mystic-command")
    command = site.fill(command).replace("%N", "3")
    argv = ["/bin/sh", "-c", command]
    if line == "pty":
        caller, proc = start_on_pty(argv, site.board, closers)
    else:
        # The accepted connection itself as standard I/O: the door speaks telnet.
        listener = socket.create_server(("127.0.0.1", 0))
        caller = harness.TelnetCaller(listener.getsockname()[1])
        closers.append(caller)
        conn, _ = listener.accept()
        listener.close()
        proc = subprocess.Popen(argv, cwd=site.board, stdin=conn, stdout=conn,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        conn.close()
        closers.append(Stopper(proc))
    menu_and_back(caller)
    assert proc.wait(timeout=10) == 0


@pytest.mark.parametrize("name", ["socket-board", "door-sys-board"])
def test_socat_board_and_telnet_caller(site, closers, name):
    callers, board = site.run(name)
    assert callers == [f"telnet 127.0.0.1 {site.port}"]
    caller = connect(site)
    closers.append(caller)
    assert listening_on(site.port) == ["0100007F"], "the board listens on loopback only"
    menu_and_back(caller)
    # The door speaks telnet: it takes over echo, so telnet leaves line mode.
    assert ("WILL", harness.ECHO) in caller.commands
    # The door ends and the board drops the connection.
    wait_until(lambda: caller.eof, what="the connection closed after the door ended")


def test_socat_pty_line_watched_by_the_sysop(site, closers):
    callers, board = site.run("pty-board")
    assert callers == [f"socat -,rawer,escape=0x1d TCP:127.0.0.1:{site.port}"]
    caller = connect(site, telnet=False)
    closers.append(caller)
    # One caller only: socat stops listening once it has taken the call.
    wait_until(lambda: listening_on(site.port) == [], what="socat to stop listening after its one caller")
    wait_until(lambda: (site.home / "com1.pty").exists(), what="socat's pseudo-terminal")

    lang, door = recipe("pty-door")
    sysop = harness.TmuxTerminal("sh -c " + shlex.quote(site.fill(door)), cwd=site.board)
    closers.append(sysop)
    caller.wait_text(MENU, col=31, row=17, timeout=MENU_TIMEOUT)
    sysop.wait_text("ENTER YOUR CHOICE")
    assert "(38400)" in sysop.row(25)
    menu_and_back(caller)
    assert sysop.wait_exit() == 0
    # socat lets the caller go once the door has closed the line.
    wait_until(lambda: caller.eof, what="the connection closed after the door ended")


def test_demo_points_to_sections_that_exist():
    headings = re.findall(r"^#+ (.+)$", README.read_text(), re.M)
    for path in (harness.DEMO / "WELCOME.TXT", harness.SOURCE / "scripts" / "run-demo.sh"):
        named = re.findall(r'README\.md, \\?"([^"\\]+)\\?"', path.read_text())
        assert named and all(name in headings for name in named), (path, named)


def test_every_shell_block_of_the_board_section_is_a_recipe():
    text = README.read_text()
    start = text.index("## Setting the door up on a Linux board")
    end = text.index("\n## ", start + 1)
    section = text[start:end]
    blocks = re.findall(r"(<!-- recipe: [\w-]+ -->\n)?```sh\n", section)
    assert blocks and all(blocks), "a shell block in the board section without a recipe mark"
