#!/usr/bin/env bash
# Prepares a session of setup.exe with a payload module (setupSession.sh
# --before) whose module has been spoilt after the build:
#   moduleBefore.sh WORK
# The case is the end of WORK's name:
#   -directory  the directory of the module's raw-data resources says it
#               names 65535 entries (it names a few): the module cannot be
#               read as a setup's module.
set -u
work=$1
case $work in
  *-directory) ;;
  *) echo "moduleBefore: no case in the name of $work" >&2; exit 2 ;;
esac
python3 - "$work/dist/patch.dll" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional = struct.unpack_from("<H", data, pe + 20)[0]
magic = struct.unpack_from("<H", data, pe + 24)[0]
directories = pe + 24 + (96 if magic == 0x10B else 112)
rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
table = pe + 24 + optional
base = None
for i in range(sections):
    at = table + 40 * i
    size, rva, _, raw = struct.unpack_from("<IIII", data, at + 8)
    if rva <= rsrc_rva < rva + max(size, 1):
        base = raw + (rsrc_rva - rva)
if base is None:
    sys.exit("moduleBefore: no resource section in " + path)
# The root names the types by number; the raw-data type's own directory
# names its resources.
named, numbered = struct.unpack_from("<HH", data, base + 12)
for i in range(named + numbered):
    ident, offset = struct.unpack_from("<II", data, base + 16 + 8 * i)
    if ident == 10 and offset & 0x80000000:
        struct.pack_into("<H", data, base + (offset & 0x7FFFFFFF) + 12, 0xFFFF)
        open(path, "wb").write(data)
        sys.exit(0)
sys.exit("moduleBefore: no raw-data resources in " + path)
PY
