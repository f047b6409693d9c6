#!/usr/bin/env python3
"""port_free.py PORT: exit 0 when nothing listens on 127.0.0.1:PORT, 1 when
something does (or the port cannot be had for another reason).

A server that has just ended leaves its connections in TIME-WAIT on the port
for up to a minute; a server binds past them (SO_REUSEADDR), so they do not
make the port taken. Only a socket listening there does, and the bind below
with the same option fails just then."""
import socket
import sys

if len(sys.argv) != 2:
    print("usage: port_free.py PORT", file=sys.stderr)
    sys.exit(2)
port = int(sys.argv[1])
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", port))
    s.listen(1)
except OSError:
    sys.exit(1)
finally:
    s.close()
sys.exit(0)
