#!/usr/bin/env python3
"""The free-port check run.sh makes before it starts its server: a port with
only an ended connection in TIME-WAIT on it is free, one with a listener on it
(with or without SO_REUSEADDR, as servers bind) is taken."""
import errno
import os
import socket
import subprocess
import sys

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "port_free.py")


def check(port):
    return subprocess.run([sys.executable, CHECK, str(port)], timeout=30).returncode


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def time_wait_port():
    """A port whose server side closed a connection first and then stopped
    listening: the server's end of that connection stays in TIME-WAIT. The
    server binds as the one run.sh starts does, with SO_REUSEADDR."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    client = socket.create_connection(("127.0.0.1", port), timeout=10)
    accepted, _ = listener.accept()
    accepted.close()
    client.settimeout(10)
    if client.recv(1) != b"":
        fail("the client read data where the server's close was due")
    client.close()
    listener.close()
    return port


def main():
    port = time_wait_port()
    # Without this the case below would prove nothing.
    plain = socket.socket()
    try:
        plain.bind(("127.0.0.1", port))
        fail(f"port {port}: no TIME-WAIT connection held it (a plain bind succeeded)")
    except OSError as e:
        if e.errno != errno.EADDRINUSE:
            raise
    finally:
        plain.close()
    if check(port) != 0:
        fail(f"port {port} with only a TIME-WAIT connection on it was called taken")

    for reuse in (False, True):
        listener = socket.socket()
        if reuse:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        try:
            if check(port) != 1:
                fail(f"port {port} with a listener on it (SO_REUSEADDR {reuse}) was called free")
        finally:
            listener.close()
        if check(port) != 0:
            fail(f"port {port} was called taken after its listener closed")
    print("ok")


main()
