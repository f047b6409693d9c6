#!/usr/bin/python3
"""A stand-in for a user's home, to prove that the tests leave it alone.

  sentinel.py plant FOLDER   makes FOLDER (named sentinel-home) anew with what
                             a real user of the client keeps in a home, and
                             records it in FOLDER.manifest
  sentinel.py run COMMAND... runs the command with HOME set to
                             $TLM_SENTINEL_HOME and no XDG or data folder of
                             its own, so that whatever ignores the per-test
                             home lands in the sentinel; without
                             $TLM_SENTINEL_HOME the command runs as it is
  sentinel.py check          compares $TLM_SENTINEL_HOME with its manifest and
                             fails naming every path added, removed or
                             changed; skipped (exit 77) without a sentinel

test.sh plants the sentinel and runs ctest through "run"; the check is the
CTest test that runs after all others (tests/home/CMakeLists.txt).
"""

import hashlib
import json
import os
import shutil
import stat
import sys
import zipfile

SKIPPED = 77
# Every planted path gets this modification time, so that a test touching
# one shows even when it writes the same bytes back.
PLANTED_MTIME = 1700000000

FOLDER_VARIABLES = ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TLM_DATA_DIR")


def manifest_path(home):
    return home.rstrip("/") + ".manifest"


def write(home, relative, data):
    path = os.path.join(home, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def plant(home):
    home = os.path.realpath(home)
    # The folder is wiped first: never anything but a sentinel.
    if os.path.basename(home) != "sentinel-home":
        sys.exit("sentinel: refusing to plant into %s (not a folder named sentinel-home)" % home)
    if os.path.lexists(home):
        shutil.rmtree(home)
    os.makedirs(home)

    data = ".local/share/tlm"
    photos = write(home, data + "/Downloads/holiday-photos.zip", b"")
    with zipfile.ZipFile(photos, "w") as archive:
        for day in range(1, 4):
            archive.writestr("beach-%02d.jpg" % day, bytes(range(256)) * (16 * day))
    write(home, data + "/Downloads/minutes.txt", b"Minutes of the meeting, kept from a file transfer.\n")
    write(home, data + "/profiles/alice/user.dat",
          b'<?xml version="1.0" encoding="UTF-8"?>\n<profile><jid>alice@tessaline.net</jid>'
          b"<server>tessaline.net</server><port>5222</port></profile>\n")
    write(home, data + "/profiles/alice/users.dat", b"<users><user jid=\"bob@tessaline.net\"/></users>\n")
    write(home, data + "/profiles/alice/history/bob@tessaline.net.txt",
          b"[12:00] bob: the photos are on their way\n")
    write(home, data + "/config.dat", b"<config><lastprofile>alice</lastprofile></config>\n")
    write(home, data + "/badwords.txt", b"darn\n")
    write(home, ".config/autostart/TessalineMessenger.desktop",
          b"[Desktop Entry]\nType=Application\nName=TessalineMessenger\nExec=/usr/bin/tlm\n")
    write(home, ".config/QtProject.conf", b"[FileDialog]\nlastVisited=file:///home/alice/Pictures\n")
    write(home, ".cache/tlm/banners/welcome.png", b"\x89PNG\r\n\x1a\n" + b"\0" * 64)
    write(home, ".cache/fontconfig/CACHEDIR.TAG", b"Signature: 8a477f597d28d172789f06886806bc55\n")
    write(home, "Documents/letter.txt", b"Dear Bob,\n")
    write(home, ".bashrc", b"export EDITOR=vi\n")

    # Bottom-up, so that a folder's time is set after its entries are.
    for folder, folders, files in os.walk(home, topdown=False):
        for name in files:
            os.utime(os.path.join(folder, name), (PLANTED_MTIME, PLANTED_MTIME))
        os.utime(folder, (PLANTED_MTIME, PLANTED_MTIME))

    manifest = {"home": home, "entries": scan(home)}
    with open(manifest_path(home), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
    print("sentinel: planted %d paths in %s" % (len(manifest["entries"]), home))


def describe(path):
    info = os.lstat(path)
    entry = {"mode": stat.S_IMODE(info.st_mode), "mtime_ns": info.st_mtime_ns}
    if stat.S_ISLNK(info.st_mode):
        entry["type"] = "link"
        entry["target"] = os.readlink(path)
    elif stat.S_ISDIR(info.st_mode):
        entry["type"] = "folder"
    elif stat.S_ISREG(info.st_mode):
        entry["type"] = "file"
        entry["size"] = info.st_size
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 16), b""):
                digest.update(block)
        entry["sha256"] = digest.hexdigest()
    else:
        entry["type"] = "other"
    return entry


def scan(home):
    entries = {}
    for folder, folders, files in os.walk(home):
        for name in folders + files:
            path = os.path.join(folder, name)
            entries[os.path.relpath(path, home)] = describe(path)
    if os.path.isdir(home):
        entries["."] = describe(home)
    return entries


def check():
    home = os.environ.get("TLM_SENTINEL_HOME")
    if not home:
        print("sentinel: no sentinel home (TLM_SENTINEL_HOME is unset; test.sh plants one): nothing checked")
        return SKIPPED
    home = os.path.realpath(home)
    try:
        with open(manifest_path(home)) as f:
            manifest = json.load(f)
    except OSError as error:
        print("sentinel: the manifest of %s cannot be read: %s" % (home, error))
        return 1
    problems = []
    outer = os.environ.get("HOME", "")
    if os.path.realpath(outer) != home:
        problems.append("ctest ran with HOME=%s, not the sentinel %s: the tests were not watched" % (outer, home))
    for name in FOLDER_VARIABLES:
        if name in os.environ:
            problems.append("ctest ran with %s=%s: a test ignoring its own home would have missed the sentinel"
                            % (name, os.environ[name]))

    before = manifest["entries"]
    after = scan(home)
    for path in sorted(set(before) | set(after)):
        was, now = before.get(path), after.get(path)
        if was == now:
            continue
        if now is None:
            problems.append("removed: %s" % path)
        elif was is None:
            problems.append("added: %s (%s)" % (path, now["type"]))
        else:
            changes = ["%s %s -> %s" % (key, was.get(key), now.get(key))
                       for key in sorted(set(was) | set(now)) if was.get(key) != now.get(key)]
            problems.append("changed: %s (%s)" % (path, ", ".join(changes)))
    if problems:
        print("sentinel: the home ctest was started with is not as planted (%s):" % home)
        for problem in problems:
            print("  " + problem)
        return 1
    print("sentinel: %s is as planted (%d paths)" % (home, len(before)))
    return 0


def run(command):
    if not command:
        sys.exit("usage: sentinel.py run COMMAND...")
    env = dict(os.environ)
    home = env.get("TLM_SENTINEL_HOME")
    if home:
        env["HOME"] = os.path.realpath(home)
        for name in FOLDER_VARIABLES:
            env.pop(name, None)
    os.execvpe(command[0], command, env)


def main(args):
    if len(args) == 2 and args[0] == "plant":
        plant(args[1])
        return 0
    if args and args[0] == "run":
        run(args[1:])
    if args == ["check"]:
        return check()
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
