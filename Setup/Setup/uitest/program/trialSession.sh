#!/usr/bin/env bash
# The trial a studio runs before it ships (tools/try-setup), on Harbor Lights
# as two discs with its uninstaller: the payload builder makes the setup from
# the script of the two-disc sessions with the uninstaller's lines added, and
# tools/try-setup installs it walking the wizard (the second disc comes in
# as drive or as folder when the dialog asks), uninstalls it and finds
# nothing left.
#
#   trialSession.sh --builder EXE --key PEM --program setup.exe --uninstaller UnInstall.exe --driver EXE
#                   drive|folder WORK
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
builder="" key="" program="" uninstaller="" driver=""
while [ $# -gt 2 ]; do
  case $1 in
    --builder) builder=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --uninstaller) uninstaller=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    *) echo "trialSession: unknown option $1" >&2; exit 2 ;;
  esac
done
as=${1:?drive or folder} work=${2:?work folder}
rm -rf "$work"
mkdir -p "$work/product" "$work/dist"
work=$(cd "$work" && pwd)
cp -a "$here/product/." "$work/product/"
cp "$uninstaller" "$work/product/UnInstall.exe"
cp "$root/demo/product/UnInstall.csv" "$work/product/UnInstall.csv"
# The second disc as it ships: its files and its marker.
mkdir -p "$work/disc2"
cp -a "$here/disc2/." "$work/disc2/"
: >"$work/disc2/harbor2.id"
# A shipped product's order: the uninstall log first, then the A line, so
# that the registration goes into the log.
sed -e '/^A:/d' -e 's/^\(U:D:UnInstall.exe:.*\)$/\1\nA:Harbor Lights\nF:UnInstall.exe:UnInstall.exe\nF:UnInstall.csv:UnInstall.csv/' \
  -e 's/$/\r/' "$here/twodiscs.dat" >"$work/setup.dat"
if ! ASAN_OPTIONS=detect_leaks=0 "$builder" --program "$program" --script "$work/setup.dat" --strings "$here/SETUP.CSV" \
    --key "$key" --product "$work/product" --data "$here/wizard" --out "$work/dist" --allow-test-product \
    --disc "HARBOR2=$work/disc2" >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "trial: WRONG: the payload builder refused the product"
  exit 1
fi
"$root/tools/try-setup" --install "$here/trial.steps" --disc "HARBOR2=$work/disc2" --disc-as "$as" \
  --driver "$driver" --work "$work/run" "$work/dist" | tee "$work/trial.log"
code=${PIPESTATUS[0]}
[ "$code" = 0 ] || { echo "trial: WRONG: tools/try-setup ended with $code"; exit 1; }
for want in 'the setup asked for the disc HARBOR2: it is in place' 'C:/Program Files/Velmora Interactive/Harbor Lights/music/deep/tide.ogg' \
    'no other difference' "disc-HARBOR2.png"; do
  grep -q -F -- "$want" "$work/trial.log" || { echo "trial: WRONG: the trial did not print: $want"; exit 1; }
done
echo "trial ($as) passed"
