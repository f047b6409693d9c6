#!/usr/bin/python3
"""stock-prosody-config.py SHIPPED OUT DIR PORT: writes OUT, a copy of
Debian's prosody.cfg.lua (SHIPPED) with the few lines changed that a private
loopback server in DIR needs (see start-stock-prosody.sh for the list and
why). Works on the text, so every comment and every other setting stays as
shipped; exits 1 naming the spot when the shipped file no longer looks as
expected, rather than guessing."""
import re
import sys


def fail(why):
    sys.stderr.write("stock-prosody-config.py: " + why + "\n")
    sys.exit(1)


def lua_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def replace_once(text, pattern, replacement, what):
    new, count = re.subn(pattern, lambda _: replacement, text, count=1, flags=re.M)
    if count != 1:
        fail("cannot find " + what)
    return new


def main():
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__ + "\n")
        return 2
    shipped, out, folder, port = sys.argv[1:]
    if not port.isdigit():
        fail("PORT must be a number")
    with open(shipped, encoding="utf-8") as f:
        text = f.read()

    # mod_posix refuses to run as root, and CI is root.
    text = replace_once(text, r"^modules_disabled = \{\n",
                        'modules_disabled = {\n\t"posix"; -- test set-up: runs as root, in the foreground\n',
                        "modules_disabled = {")
    text = replace_once(text, r'^pidfile = "[^"\n]*";?[ \t]*$',
                        "pidfile = " + lua_string(folder + "/prosody.pid") + ";\n"
                        "-- test set-up: a private server on loopback, all its files in one folder\n"
                        "data_path = " + lua_string(folder + "/data") + "\n"
                        "interfaces = { \"127.0.0.1\" }\n"
                        "c2s_ports = { " + port + " }\n"
                        "s2s_ports = { }",
                        "the pidfile line")
    text = replace_once(text, r'^\s*info = "[^"\n]*";',
                        "\tinfo = " + lua_string(folder + "/prosody.log") + ";",
                        "the info log file")
    text = replace_once(text, r'^\s*error = "[^"\n]*";',
                        "\terror = " + lua_string(folder + "/prosody.err") + ";",
                        "the error log file")
    # Every log of a private server stays in its folder.
    text = replace_once(text, r'^\s*(\{ levels = \{ "error" \}; to = "syslog";\s*\};)',
                        "\t-- test set-up: errors go to the file above, not the system log\n\t-- { levels = { \"error\" }; to = \"syslog\"; };",
                        "the syslog sink")
    text = replace_once(text, r'^certificates = "[^"\n]*"',
                        "certificates = " + lua_string(folder + "/certs"),
                        "the certificates folder")
    # Relative Includes resolve beside the config file; keep the shipped ones.
    text = replace_once(text, r'^Include "conf\.d/\*\.cfg\.lua"',
                        'Include "/etc/prosody/conf.d/*.cfg.lua"',
                        'Include "conf.d/*.cfg.lua"')
    if '\nVirtualHost "localhost"' not in text:
        fail('no VirtualHost "localhost"')

    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
