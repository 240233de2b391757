#!/usr/bin/env python3
"""Turns a registry export of regedit (UTF-16 .reg text) into sorted lines
that a plain diff compares: one line per key ("HKEY_...\\key") and one per
value ("HKEY_...\\key :: name = data"), continuation lines joined.

  regFlat.py EXPORT.reg > FLAT.txt
"""
import sys


def flatten(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8", "replace")
    lines = []
    pending = ""
    for line in text.splitlines():
        if pending:
            line = pending + line.lstrip()
            pending = ""
        if line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        lines.append(line)
    out = []
    key = None
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1]
            out.append(key)
        elif key and line and not line.startswith(";") and "=" in line:
            out.append("%s :: %s" % (key, line))
    return sorted(set(out))


if __name__ == "__main__":
    sys.stdout.write("".join(line + "\n" for line in flatten(sys.argv[1])))
