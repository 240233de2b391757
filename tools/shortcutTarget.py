#!/usr/bin/env python3
"""Prints the target path of a shell link (.lnk) file, as its ID list names it.

  shortcutTarget.py FILE

The ID list is read: the drive item ("C:\\") and then one item per folder and
file, each carrying its name. Exit code 1 with a message on a file that is
not such a link.
"""
import struct
import sys

LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def target(data):
    if len(data) < 78 or struct.unpack_from("<I", data, 0)[0] != 0x4C or data[4:20] != LINK_CLSID:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    if not flags & 1:
        raise ValueError("the link has no ID list")
    size = struct.unpack_from("<H", data, 76)[0]
    pos, end = 78, 78 + size
    if end > len(data):
        raise ValueError("the ID list runs past the end of the file")
    parts = []
    while True:
        if pos + 2 > end:
            raise ValueError("the ID list has no end mark")
        item = struct.unpack_from("<H", data, pos)[0]
        if item == 0:
            break
        if item < 3 or pos + item > end:
            raise ValueError("an item of the ID list has a wrong size")
        body = data[pos + 2:pos + item]
        kind = body[0] & 0x70
        if kind == 0x20:  # a drive: "C:\"
            parts.append(body[1:].split(b"\0", 1)[0].decode("cp1252").rstrip("\\"))
        elif kind == 0x30:  # a folder or a file: its name after 12 bytes
            if len(body) < 13 or b"\0" not in body[12:]:
                raise ValueError("a file item of the ID list has no name")
            parts.append(body[12:].split(b"\0", 1)[0].decode("cp1252"))
        pos += item
    if not parts or not parts[0].endswith(":"):
        raise ValueError("the ID list names no drive")
    return "\\".join(parts)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--self-test":
        sys.exit(self_test(sys.argv[2]))
    if len(sys.argv) != 2:
        sys.exit("usage: shortcutTarget.py FILE")
    try:
        with open(sys.argv[1], "rb") as f:
            print(target(f.read()))
    except (OSError, ValueError, UnicodeDecodeError) as e:
        sys.exit("shortcutTarget.py: %s: %s" % (sys.argv[1], e))


def self_test(path):
    """Every cut of the link at PATH and each byte of its header and ID list
    changed: the target, or a ValueError; anything else is wrong."""
    with open(path, "rb") as f:
        whole = f.read()
    want = target(whole)
    wrong = 0
    cases = [("cut after %d bytes" % n, whole[:n]) for n in range(len(whole))]
    for pos in range(78 + struct.unpack_from("<H", whole, 76)[0]):
        for bits in (0x01, 0x80, 0xFF):
            changed = bytearray(whole)
            changed[pos] ^= bits
            cases.append(("byte %d changed by %02x" % (pos, bits), bytes(changed)))
    for what, data in cases:
        try:
            got = target(data)
            if not isinstance(got, str) or not got:
                print("WRONG: the link %s read as %r" % (what, got))
                wrong += 1
        except ValueError:
            pass
        except Exception as e:  # noqa: BLE001 (any other error is the fault looked for)
            print("WRONG: the link %s: %s: %s" % (what, type(e).__name__, e))
            wrong += 1
    print("%d damaged links read, %d wrong; the whole link names %s" % (len(cases), wrong, want))
    return 1 if wrong else 0


main()
