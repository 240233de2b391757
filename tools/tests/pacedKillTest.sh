#!/usr/bin/env bash
# tools/pacedKill.py on a stand-in for the setup: a native process named
# setup.exe that writes two files of 6 MB in chunks of 256 KB, each summed
# and written as the setup's copy does but far faster (a millisecond or two
# a file, less than any poll would see). The
# paced kill must stop it in the middle of one of them, every time; a kill
# that can only come too late, a program that ends first and a bad list of
# sizes each fail with their reason. Runs without wine.
#   pacedKillTest.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
pacer="$here/../pacedKill.py"
work=$(mktemp -d "${TMPDIR:-/tmp}/paced-kill.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
status=0
wrong() {
  echo "WRONG: $*"
  status=1
}

# The stand-in: MODE write (make the folder, then the files), whole (the
# files are there whole already; it waits to be killed) or quit (ends). It
# starts once the file GO is there: once the pacer has found it.
cat >"$work/writer.py" <<'EOF'
import ctypes, os, sys, time, zlib
ctypes.CDLL(None).prctl(15, b"setup.exe", 0, 0, 0)
mode, folder, go = sys.argv[1], sys.argv[2], sys.argv[3]
while not os.path.exists(go):
    time.sleep(0.01)
if mode == "quit":
    sys.exit(0)
if mode == "write":
    os.makedirs(folder)
    for name in ("small.txt", "data/world01.pak", "data/world02.pak"):
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        crc = 0
        for i in range(1 if name == "small.txt" else 24):
            chunk = bytes([i]) * 262144
            crc = zlib.crc32(chunk, crc)
            os.write(fd, chunk)
        os.close(fd)
time.sleep(60)
EOF
printf '%s\n' '6291456 data/world01.pak' '6291456 data/world02.pak' >"$work/sizes.txt"

# One case: the stand-in in MODE, the pacer on it; prints the pacer's output
# and its reason, returns its exit code.
run_case() { # mode, folder, sizes file
  rm -f "$work/go"
  : >"$work/err.txt"
  WINEPREFIX="$work/prefix" python3 "$work/writer.py" "$1" "$2" "$work/go" &
  local writer=$! code=0 pacing tries=0
  python3 "$pacer" "$work/prefix" setup.exe "$2" "$3" 60 >"$work/out.txt" 2>"$work/err.txt" &
  pacing=$!
  until grep -q '^pacedKill: pacing ' "$work/err.txt" || [ $tries -ge 600 ] || ! kill -0 $pacing 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
  done
  touch "$work/go"
  wait $pacing || code=$?
  { kill -KILL "$writer" && wait "$writer"; } 2>/dev/null
  return $code
}

for round in 1 2 3; do
  folder="$work/install$round"
  code=0
  run_case write "$folder" "$work/sizes.txt" || code=$?
  killed=$(cat "$work/out.txt")
  if [ $code != 0 ]; then
    wrong "round $round: the writer was not killed during the copy (code $code): $(cat "$work/err.txt")"
    continue
  fi
  size=$(stat -c %s "$folder/$killed" 2>/dev/null || echo missing)
  case $size in
    missing | 0 | 6291456) wrong "round $round: killed while writing $killed, which is $size bytes, not part written" ;;
  esac
done

# Too late: the files are whole when the folder is there.
mkdir -p "$work/done/data"
head -c 6291456 /dev/zero >"$work/done/data/world01.pak"
head -c 6291456 /dev/zero >"$work/done/data/world02.pak"
code=0
run_case whole "$work/done" "$work/sizes.txt" || code=$?
if [ $code != 1 ] || ! grep -q 'whole before the kill (too late)' "$work/err.txt"; then
  wrong "files whole before the kill: code $code, $(cat "$work/err.txt")"
fi

# The program ends before it makes the folder.
code=0
run_case quit "$work/never" "$work/sizes.txt" || code=$?
if [ $code != 1 ] || ! grep -q 'ended before any large file was seen part written' "$work/err.txt"; then
  wrong "a program that ends first: code $code, $(cat "$work/err.txt")"
fi

# A bad list of sizes: refused with its reason before anything runs.
while IFS='|' read -r what text; do
  printf '%b' "$text" >"$work/bad.txt"
  code=0
  python3 "$pacer" "$work/prefix" setup.exe "$work/none" "$work/bad.txt" 5 >/dev/null 2>"$work/err.txt" || code=$?
  if [ $code != 2 ] || ! grep -q 'pacedKill: ' "$work/err.txt"; then wrong "$what: code $code, $(cat "$work/err.txt")"; fi
done <<'EOF'
an empty list|
no size|data/world01.pak\n
a size that is no number|3M data/world01.pak\n
a size of 0|0 data/world01.pak\n
bytes that are not text|\xff\xfe\x00 a\n
EOF
code=0
python3 "$pacer" "$work/prefix" setup.exe "$work/none" "$work/missing.txt" 5 >/dev/null 2>"$work/err.txt" || code=$?
[ $code = 2 ] || wrong "a missing list of sizes: code $code"

[ $status = 0 ] && echo "paced kill: the fast writer was killed in the middle of a file each round; a late kill, an early end and bad lists failed"
exit $status
