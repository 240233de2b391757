#!/usr/bin/env bash
# Prepares a session of setup.exe with a payload module (setupSession.sh
# --before) whose module has been spoilt after the build:
#   moduleBefore.sh WORK
# The case is the end of WORK's name:
#   -directory  the directory of the module's raw-data resources says it
#               names 65535 entries (it names a few): the module cannot be
#               read as a setup's module;
#   -loose      the module's script and signature (its resources SETUP.DAT
#               and SETUP.DAT.QZSIGN) are laid beside the plain setup.exe
#               as setup.dat and setup.dat.qzsign, and the module goes: a
#               loose script signed for a payload (the session starts
#               setup.exe without an argument: setupSession.sh --no-argument).
set -u
work=$1
case $work in
  *-directory) spoil=directory ;;
  *-loose) spoil=loose ;;
  *) echo "moduleBefore: no case in the name of $work" >&2; exit 2 ;;
esac
python3 - "$work/dist/patch.dll" "$spoil" <<'PY' || exit 1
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
def entries(directory):
    named, numbered = struct.unpack_from("<HH", data, directory + 12)
    return [struct.unpack_from("<II", data, directory + 16 + 8 * i) for i in range(named + numbered)]


def file_offset(rva):
    for i in range(sections):
        size, start, _, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        if start <= rva < start + max(size, 1):
            return raw + rva - start
    sys.exit("moduleBefore: no section holds %x" % rva)


# The root names the types by number; the raw-data type's own directory
# names its resources, each with one language.
for ident, offset in entries(base):
    if ident != 10 or not offset & 0x80000000:
        continue
    types = base + (offset & 0x7FFFFFFF)
    if sys.argv[2] == "directory":
        struct.pack_into("<H", data, types + 12, 0xFFFF)
        open(path, "wb").write(data)
        sys.exit(0)
    folder = path.rsplit("/", 1)[0]
    wanted = {"SETUP.DAT": "setup.dat", "SETUP.DAT.QZSIGN": "setup.dat.qzsign"}
    for name, language in entries(types):
        at = base + (name & 0x7FFFFFFF)
        length = struct.unpack_from("<H", data, at)[0]
        text = bytes(data[at + 2:at + 2 + 2 * length]).decode("utf-16-le")
        if text not in wanted:
            continue
        first = base + (entries(base + (language & 0x7FFFFFFF))[0][1] & 0x7FFFFFFF)
        rva, size = struct.unpack_from("<II", data, first)
        with open(folder + "/" + wanted.pop(text), "wb") as out:
            out.write(data[file_offset(rva):file_offset(rva) + size])
    if wanted:
        sys.exit("moduleBefore: %s not in %s" % (", ".join(wanted), path))
    sys.exit(0)
sys.exit("moduleBefore: no raw-data resources in " + path)
PY
[ "$spoil" = loose ] && rm -f "$work/dist/patch.dll"
exit 0
