#!/usr/bin/python3
"""slixpeer.py JID PASSWORD PORT [CAFILE]: another Jabber client for the
tests, built on Debian's python3-slixmpp (run it with /usr/bin/python3). It
signs in to 127.0.0.1:PORT as any careful client does: STARTTLS (required),
the server's certificate checked for the JID's domain, then SASL. With
CAFILE (default: $TLM_CA_FILE, as every test has it) the certificate must
come from that authority alone, else from the system's store. It sends its
presence, accepts every subscription and then:

  reads commands, one JSON object a line, from stdin:
    {"send": {"to": JID, "body": TEXT, "type": "chat", "subject": TEXT}}
        ("type" defaults to chat, "subject" is optional)
    {"raw": XML}       writes the XML text to the stream as it stands
    {"oob": {"to": JID, "url": URL, "desc": TEXT}}
        a chat message with body "TEXT URL" and the link as out-of-band
        data (XEP-0066, slixmpp's plugin)
    {"presence": {"to": JID, "type": TYPE}}   both fields optional
    {"burst": {"to": JID, "prefix": TEXT, "count": N, "gap_ms": MS}}
        N chat messages "TEXT 0" .. "TEXT N-1", MS milliseconds apart;
        "sent" follows the last of them
    {"quit": true}     signs off and ends (so does the end of stdin)
  prints, one JSON object a line, on stdout (flushed at once):
    {"event": "online"}                          signed in, presence sent
    {"event": "failed", "why": TEXT}             could not sign in (login
                                                 refused, certificate refused,
                                                 no STARTTLS, stream ended); ends
    {"event": "message", "from", "to", "type", "id", "body", "subject",
     "children": [{"tag", "ns"}...], "xml"}      every message stanza
    {"event": "presence" | "iq", "from", "to", "type", "id", "xml"}
                                                 every other stanza
    {"event": "sent", "n": N}                    the Nth command was handled
    {"event": "closed"}                          the stream ended

It only ever connects to 127.0.0.1.
"""
import asyncio
import json
import os
import ssl
import sys
from pathlib import Path

import slixmpp
from slixmpp.xmlstream import ET


def emit(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def split_tag(tag):
    if tag.startswith("{"):
        ns, _, name = tag[1:].partition("}")
        return name, ns
    return tag, ""


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, cafile):
        super().__init__(jid, password)
        if cafile:
            # The test authority alone: slixmpp's own context would also
            # take the system's store.
            self.ssl_context = ssl.create_default_context(cafile=cafile)
            self.ca_certs = Path(cafile)
        self.register_plugin("xep_0066")
        self.auto_authorize = True
        self.auto_subscribe = True
        self.commands = 0
        self.online = False
        self.failed = False
        self.add_filter("in", self.report)
        self.add_event_handler("session_start", self.started)
        self.add_event_handler("failed_auth", lambda _: self.fail("authentication failed"))
        self.add_event_handler("ssl_invalid_chain", lambda e: self.fail("certificate refused: %s" % e))
        self.add_event_handler("disconnected", self.closed)

    def fail(self, why):
        if not self.failed:
            self.failed = True
            emit({"event": "failed", "why": why})
        self.disconnect()

    def closed(self, _):
        if not self.online and not self.failed:
            # No STARTTLS offered, a refused handshake, a server that hung up.
            self.failed = True
            emit({"event": "failed", "why": "the stream ended before sign-in"})
        emit({"event": "closed"})

    def report(self, stanza):
        xml = stanza.xml
        name, _ = split_tag(xml.tag)
        if name not in ("message", "presence", "iq"):
            return stanza
        out = {
            "event": name,
            "from": xml.get("from", ""),
            "to": xml.get("to", ""),
            "type": xml.get("type", ""),
            "id": xml.get("id", ""),
            "xml": str(stanza),
        }
        if name == "message":
            children = []
            body = subject = None
            for child in xml:
                tag, ns = split_tag(child.tag)
                children.append({"tag": tag, "ns": ns})
                if tag == "body" and body is None:
                    body = child.text or ""
                elif tag == "subject" and subject is None:
                    subject = child.text or ""
            out["body"] = body
            out["subject"] = subject
            out["children"] = children
        emit(out)
        return stanza

    async def started(self, _):
        self.send_presence()
        try:
            await self.get_roster(timeout=10)
        except Exception:  # an empty or slow roster is no reason to stop
            pass
        self.online = True
        emit({"event": "online"})
        asyncio.ensure_future(self.read_commands())

    async def read_commands(self):
        loop = asyncio.get_event_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line:
                break
            line = line.strip()
            if not line:
                continue
            try:
                command = json.loads(line)
            except ValueError:
                emit({"event": "error", "why": "not JSON: " + line})
                continue
            if command.get("quit"):
                break
            if "burst" in command:
                await self.burst(command["burst"])
            else:
                self.run(command)
            self.commands += 1
            emit({"event": "sent", "n": self.commands})
        self.disconnect()

    async def burst(self, burst):
        for i in range(int(burst["count"])):
            if i:
                await asyncio.sleep(int(burst.get("gap_ms", 0)) / 1000.0)
            self.send_message(mto=burst["to"], mbody="%s %d" % (burst["prefix"], i), mtype="chat")

    def run(self, command):
        if "send" in command:
            send = command["send"]
            self.send_message(mto=send["to"], mbody=send.get("body", ""),
                              msubject=send.get("subject"), mtype=send.get("type", "chat"))
        elif "oob" in command:
            oob = command["oob"]
            message = self.make_message(mto=oob["to"], mbody="%s %s" % (oob["desc"], oob["url"]),
                                        mtype="chat")
            message["oob"]["url"] = oob["url"]
            message["oob"]["desc"] = oob["desc"]
            message.send()
        elif "raw" in command:
            self.send_raw(command["raw"])
        elif "presence" in command:
            presence = command["presence"]
            self.send_presence(pto=presence.get("to"), ptype=presence.get("type"))


def main():
    if len(sys.argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    jid, password, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    cafile = sys.argv[4] if len(sys.argv) == 5 else os.environ.get("TLM_CA_FILE", "")
    peer = Peer(jid, password, cafile)
    peer.connect(address=("127.0.0.1", port), use_ssl=False, force_starttls=True,
                 disable_starttls=False)
    # Ends when the stream is closed (quit, end of stdin or a failed login).
    peer.loop.run_until_complete(peer.disconnected)
    return 0


if __name__ == "__main__":
    sys.exit(main())
