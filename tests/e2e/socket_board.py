"""A board for one telnet caller, run as the sysop's terminal's command:

    socket_board.py PORTFILE [door arguments...]

Listens on a loopback port (written to PORTFILE), accepts one connection,
writes door32.sys in the current directory with the socket's descriptor and
runs the door on it, this terminal being the sysop's. The time of the
accept is written to PORTFILE.accepted.
"""

import os
import socket
import sys
import time

port_file = sys.argv[1]
door_args = sys.argv[2:]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
conn, _ = listener.accept()
with open(port_file + ".accepted", "w") as f:
    f.write(repr(time.monotonic()))
listener.close()
fd = conn.detach()
os.set_inheritable(fd, True)
with open("door32.sys", "wb") as f:
    f.write(("\r\n".join(["2", str(fd), "38400", "Test Board", "17", "Tel Caller", "tel",
                          "100", "60", "1", "1"]) + "\r\n").encode("cp437"))
os.execv(door_args[0], door_args)
