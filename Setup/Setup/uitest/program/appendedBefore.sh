#!/usr/bin/env bash
# Prepares a session of setup.exe whose appended bank has one byte changed
# after the build (setupSession.sh --before):
#   appendedBefore.sh WORK
# The bank index at the end of WORK/dist/setup.exe ("BANK", a zero, the
# count, each bank's size, then the size of all that) says where the banks
# start; the byte in the middle of the first bank is changed.
set -u
work=$1
python3 - "$work/dist/setup.exe" <<'PY' || exit 1
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
index = struct.unpack_from("<I", data, len(data) - 4)[0]
at = len(data) - 4 - index
if index < 13 or at < 0 or data[at:at + 5] != b"BANK\0":
    sys.exit("appendedBefore: no bank index at the end of " + path)
count = struct.unpack_from("<I", data, at + 5)[0]
if count < 1 or index != 9 + 4 * count:
    sys.exit("appendedBefore: the bank index of %s names %d banks in %d bytes" % (path, count, index))
sizes = struct.unpack_from("<%dI" % count, data, at + 9)
first = at - sum(sizes)
middle = first + sizes[0] // 2
data[middle] ^= 0x55
open(path, "wb").write(data)
print("appendedBefore: byte %d of the first bank (%d bytes at %d) changed" % (sizes[0] // 2, sizes[0], first))
PY
