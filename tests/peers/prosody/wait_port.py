#!/usr/bin/env python3
"""wait_port.py PORT [TIMEOUT_S [DOMAIN [LOG]]]: wait until 127.0.0.1:PORT
accepts TCP and answers a version-less stream header with a stream header of
its own; print the seconds waited. Exit 1 on timeout, and at once when the
server's LOG says it could not have the port (Prosody goes on without it)."""
import socket, sys, time
port = int(sys.argv[1]); limit = float(sys.argv[2]) if len(sys.argv) > 2 else 30
domain = sys.argv[3] if len(sys.argv) > 3 else "localhost"
log = sys.argv[4] if len(sys.argv) > 4 else None


def port_refused():
    try:
        with open(log, "rb") as f:
            return b"Failed to open server port" in f.read()
    except OSError:
        return False


t0 = time.time()
while time.time() - t0 < limit:
    if log and port_refused():
        print(f"wait_port.py: the server could not have port {port}", file=sys.stderr)
        sys.exit(1)
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=1)
        s.sendall(b'<stream:stream to="' + domain.encode() + b'" xmlns="jabber:client" '
                  b'xmlns:stream="http://etherx.jabber.org/streams">\n')
        s.settimeout(2)
        data = s.recv(4096)
        s.close()
        if b"stream:stream" in data or b"<stream" in data:
            print(f"{time.time() - t0:.2f}")
            sys.exit(0)
    except OSError:
        pass
    time.sleep(0.05)
sys.exit(1)
