#!/usr/bin/env python3
"""How the test servers get their port: pick_port.py hands out a free port
below the kernel's ephemeral range, where no scripted server of a test or
outgoing connection can take it first; wait_port.py gives up at once when the
server's log says another program had the port, even if that program
answers like a Jabber server."""
import os
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
PICK = os.path.join(HERE, "pick_port.py")
WAIT = os.path.join(HERE, "prosody", "wait_port.py")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def ephemeral_low():
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        return int(f.read().split()[0])


def picked_ports_are_free_and_below_the_range():
    low = ephemeral_low()
    for _ in range(20):
        out = subprocess.run([sys.executable, PICK], capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            fail("pick_port.py failed: " + out.stderr)
        port = int(out.stdout)
        if not 1024 <= port < low:
            fail(f"port {port} is not below the ephemeral range starting at {low}")
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            s.listen(1)
        except OSError as e:
            fail(f"port {port} was handed out but cannot be listened on: {e}")
        finally:
            s.close()


def stream_answerer():
    """Another program on the port that answers a stream header as a
    server would."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            try:
                conn.settimeout(5)
                conn.recv(4096)
                conn.sendall(b"<stream:stream xmlns:stream='http://etherx.jabber.org/streams' id='x'>")
            except OSError:
                pass
            conn.close()

    threading.Thread(target=serve, daemon=True).start()
    return listener


def wait(port, log):
    return subprocess.run([sys.executable, WAIT, str(port), "20", "localhost", log],
                          capture_output=True, timeout=60).returncode


def a_refused_port_is_not_waited_on():
    listener = stream_answerer()
    port = listener.getsockname()[1]
    try:
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "server.log")
            with open(log, "w") as f:
                f.write("startup info\tHello\n")
            # Without the line the answer counts: this is what the check
            # below would otherwise take for the server.
            if wait(port, log) != 0:
                fail("wait_port.py did not take a stream header for an answer")
            with open(log, "a") as f:
                f.write(f"portmanager error\tFailed to open server port {port} on 127.0.0.1, "
                        "this port is in use by another application\n")
            if wait(port, log) != 1:
                fail("wait_port.py took another program on the port for the server")
    finally:
        listener.close()


picked_ports_are_free_and_below_the_range()
a_refused_port_is_not_waited_on()
print("ok")
