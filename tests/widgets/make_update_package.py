#!/usr/bin/env python3
"""Writes an update package for the self-update tests.

    make_update_package.py OUT KIND [ARG]

KIND is one of
  good      Update.exe is a shell script that writes "started" to the file
            named by $TLM_TEST_UPDATE_MARKER; a readme beside it
  other     the good updater beside another readme: a sound package that
            is not the good one
  dotdot    the good updater and a member "../ARG"
  absolute  the good updater and a member with the absolute name ARG
  symlink   Update.exe is a symbolic link to the path ARG
  nostart   Update.exe is a script whose interpreter does not exist
zipfile writes member names as given, so names that leave the folder can be
made on purpose.
"""
import stat
import sys
import zipfile

UPDATER = '#!/bin/sh\necho started > "$TLM_TEST_UPDATE_MARKER"\n'


def member(archive, name, data, mode=0o644):
    info = zipfile.ZipInfo(name)
    info.create_system = 3  # Unix, so that the mode bits count
    info.external_attr = mode << 16
    archive.writestr(info, data)


def main():
    out, kind = sys.argv[1], sys.argv[2]
    arg = sys.argv[3] if len(sys.argv) > 3 else ''
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
        if kind == 'symlink':
            member(archive, 'Update.exe', arg, stat.S_IFLNK | 0o777)
            return
        if kind == 'nostart':
            member(archive, 'Update.exe', '#!/nonexistent/interpreter\n', stat.S_IFREG | 0o755)
            return
        # Stored without the execute bit: the client sets it.
        member(archive, 'Update.exe', UPDATER, stat.S_IFREG | 0o644)
        member(archive, 'readme.txt', 'Another version.\n' if kind == 'other' else 'The new version.\n')
        if kind == 'dotdot':
            member(archive, '../' + arg, UPDATER)
        elif kind == 'absolute':
            member(archive, arg, UPDATER)
        elif kind not in ('good', 'other'):
            sys.exit('unknown kind ' + kind)


if __name__ == '__main__':
    main()
