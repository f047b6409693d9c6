#!/usr/bin/python3
"""register.py PORT CAFILE JID PASSWORD [JID PASSWORD ...]: makes accounts on
the server at 127.0.0.1:PORT by in-band registration, as any client would:
STARTTLS first (the certificate checked against CAFILE alone, for the JID's
domain), then jabber:iq:register, then a SASL login with the new account to
prove it works. Run with Debian's /usr/bin/python3 (python3-slixmpp).
Exit 0 when every account was made and logged in; else 1, with the reason
for each failure on stderr. An account that exists already is a failure.
Only ever connects to 127.0.0.1."""
import asyncio
import logging
import ssl
import sys
from pathlib import Path

# Quiet from the start: slixmpp warns on import about its pure-Python
# stringprep, which is only noise on stderr here.
logging.basicConfig(level=logging.CRITICAL)
import slixmpp  # noqa: E402
from slixmpp.exceptions import IqError, IqTimeout  # noqa: E402

TIMEOUT_S = 20


class Registrar(slixmpp.ClientXMPP):
    def __init__(self, jid, password, cafile):
        super().__init__(jid, password)
        # Trust the test authority and nothing else.
        self.ssl_context = ssl.create_default_context(cafile=cafile)
        self.ca_certs = Path(cafile)
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0004")
        self.register_plugin("xep_0066")
        self.register_plugin("xep_0077")
        # Registration happens before there is a session, when slixmpp
        # would hold back every stanza that is not part of the login.
        self._always_send_everything = True
        self.done = asyncio.get_event_loop().create_future()
        self.add_event_handler("register", self.on_register)
        self.add_event_handler("session_start", self.on_session)
        self.add_event_handler("failed_auth", lambda _: self.finish("the new account could not log in"))
        self.add_event_handler("ssl_invalid_chain", lambda e: self.finish("certificate refused: %s" % e))
        self.add_event_handler("disconnected", lambda _: self.finish("the stream ended early"))
        self.registered = False

    def finish(self, why):
        if not self.done.done():
            self.done.set_result(why)
        self.disconnect()

    async def on_register(self, _form):
        iq = self.Iq()
        iq["type"] = "set"
        iq["register"]["username"] = self.boundjid.user
        iq["register"]["password"] = self.password
        try:
            await iq.send(timeout=TIMEOUT_S)
            self.registered = True
        except IqError as e:
            self.finish("registration refused: %s %s" % (e.iq["error"]["condition"], e.iq["error"]["text"]))
        except IqTimeout:
            self.finish("no answer to the registration")

    def on_session(self, _):
        self.finish(None if self.registered else "logged in without registering")


async def register(jid, password, port, cafile):
    client = Registrar(jid, password, cafile)
    client.connect(address=("127.0.0.1", port), force_starttls=True)
    try:
        why = await asyncio.wait_for(client.done, TIMEOUT_S)
    except asyncio.TimeoutError:
        why = "timed out"
        client.disconnect()
    if why:
        sys.stderr.write("register.py: %s: %s\n" % (jid, why))
    return why is None


def main():
    args = sys.argv[1:]
    if len(args) < 4 or len(args) % 2:
        sys.stderr.write(__doc__ + "\n")
        return 2
    port, cafile, pairs = int(args[0]), args[1], args[2:]
    loop = asyncio.get_event_loop()
    jobs = [register(pairs[i], pairs[i + 1], port, cafile) for i in range(0, len(pairs), 2)]
    results = loop.run_until_complete(asyncio.gather(*jobs))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
