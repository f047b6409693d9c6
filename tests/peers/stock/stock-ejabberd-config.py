#!/usr/bin/python3
"""stock-ejabberd-config.py SHIPPED OUT PORT CERTFILE: writes OUT, a copy of
Debian's ejabberd.yml (SHIPPED) with the few lines changed that a private
loopback server needs (see start-stock-ejabberd.sh for the list and why).
Works on the text, so every comment and every other setting stays as
shipped; exits 1 naming the spot when the shipped file no longer looks as
expected, rather than guessing."""
import re
import sys


def fail(why):
    sys.stderr.write("stock-ejabberd-config.py: " + why + "\n")
    sys.exit(1)


def top_level_block(lines, key):
    """(start, end) of the top-level mapping KEY: its own line up to the
    next line that begins a new top-level key or a column-0 comment."""
    start = next((i for i, l in enumerate(lines) if l.rstrip() == key + ":"), None)
    if start is None:
        fail("no top-level '%s:'" % key)
    end = start + 1
    while end < len(lines) and not re.match(r"[A-Za-z_#]", lines[end]):
        end += 1
    return start, end


def replace_list(lines, key, items):
    start, end = top_level_block(lines, key)
    kept = [l for l in lines[start + 1:end] if not l.startswith("  - ")]
    if len(kept) == end - start - 1:
        fail("'%s:' has no list items" % key)
    lines[start + 1:end] = ["  - " + item + "\n" for item in items] + kept


def main():
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__ + "\n")
        return 2
    shipped, out, port, certfile = sys.argv[1:]
    if not port.isdigit():
        fail("PORT must be a number")
    with open(shipped, encoding="utf-8") as f:
        lines = f.readlines()

    replace_list(lines, "hosts", ["localhost"])
    replace_list(lines, "certfiles", ['"%s"' % certfile])

    # listen: only the STARTTLS client listener stays, moved to loopback.
    start, end = top_level_block(lines, "listen")
    entries, current = [], None
    for line in lines[start + 1:end]:
        if line.rstrip() == "  -":
            current = [line]
            entries.append(current)
        elif current is not None:
            current.append(line)
    c2s = [e for e in entries
           if any(l.strip() == "module: ejabberd_c2s" for l in e)
           and any(l.strip() == "starttls_required: true" for l in e)]
    if len(c2s) != 1:
        fail("expected one ejabberd_c2s listener with starttls_required, found %d" % len(c2s))
    entry = []
    for line in c2s[0]:
        if re.match(r"    port: \d+\s*$", line):
            line = "    port: %s\n" % port
        elif re.match(r'    ip: "[^"]*"\s*$', line):
            line = '    ip: "127.0.0.1"\n'
        entry.append(line)
    if "    port: %s\n" % port not in entry or '    ip: "127.0.0.1"\n' not in entry:
        fail("the c2s listener has no 'port:' or 'ip:' line to change")
    lines[start + 1:end] = entry + ["\n"]

    # In-band registration: the shipped, commented-out mod_register block
    # (loopback only through its own trusted_network rule), switched on.
    text = "".join(lines)
    commented = "  ## mod_register:\n"
    rule = "  ##   ip_access: trusted_network\n"
    at = text.find(commented)
    rule_at = text.find(rule, at)
    if at < 0 or rule_at < 0:
        fail("no commented-out mod_register block with ip_access: trusted_network")
    text = (text[:at] + "  mod_register:\n" + text[at + len(commented):rule_at]
            + "    ip_access: trusted_network\n" + text[rule_at + len(rule):])
    # One registration per address every 600 s by default: the tests make
    # many accounts from 127.0.0.1.
    if "\nregistration_timeout:" in text:
        fail("the shipped file already sets registration_timeout")
    modules = text.find("\nmodules:\n")
    if modules < 0:
        fail("no top-level 'modules:'")
    text = text[:modules] + "\nregistration_timeout: infinity\n" + text[modules:]

    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
