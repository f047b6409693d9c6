#!/usr/bin/python3
"""webserver.py FOLDER [CERT KEY]: Python's standard http.server serving
FOLDER on 127.0.0.1 on a free port, over TLS with CERT and KEY when given.
Prints "port N" once it listens, then serves until it is stopped. A GET of
/go-to/ADDRESS (escaped) is answered with a 302 to ADDRESS."""
import functools
import http.server
import ssl
import sys
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/go-to/"):
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path[len("/go-to/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()


def main():
    if len(sys.argv) not in (2, 4):
        sys.stderr.write(__doc__)
        return 2
    handler = functools.partial(Handler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if len(sys.argv) == 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
