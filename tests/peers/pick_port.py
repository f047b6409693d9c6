#!/usr/bin/env python3
"""pick_port.py: print a loopback port for a test server that nothing listens
on, taken below the kernel's ephemeral range.

A port the kernel hands out for bind(0) is free only until the kernel hands
it out again: the scripted servers of the tests running alongside listen on
ports of that range, and every outgoing connection takes one. A server
started a little later on such a port can find it taken. Below the range
only servers that choose their port themselves can collide, and these all
come through here, picking at random."""
import random
import socket
import sys

FLOOR = 10000


def ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def listenable(port):
    s = socket.socket()
    # As the servers bind: past connections left in TIME-WAIT.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        s.listen(1)
        return True
    except OSError:
        return False
    finally:
        s.close()


def main():
    top = ephemeral_low() - 1
    low = FLOOR if top - FLOOR >= 1000 else 1024
    for _ in range(200):
        port = random.randint(low, top)
        if listenable(port):
            print(port)
            return 0
    print("pick_port.py: no free port below %d" % (top + 1), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
