#!/usr/bin/env bash
# One session of the disc dialog under wine:
#   discSession.sh CASE TOOLS-FOLDER DRIVER PROGRAM
# CASE drive:  disc LUMEN2 is mapped as drive E: with its label before wine
#              starts (wine reads a drive's label from .windows-label in its
#              root once, at the start of the session); its marker file
#              arrives while the dialog asks; the dialog finds it on E:.
# CASE folder: the disc's content arrives as a folder named like the label
#              beside the program while the dialog asks.
# CASE cancel: the disc never comes; Cancel gives "not supplied".
# The steps take a screenshot once the dialog is up; its file is the sign
# that the disc may come.
set -u
mode=$1 tools=$2 driver=$3 program=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(pwd)/session-$mode
rm -rf "$work"
mkdir -p "$work/run/shots" "$work/disc"
echo LUMEN2 >"$work/disc/.windows-label"

# A prefix of its own, made first, so that drive E: is there when the
# session of the test starts.
WINE_SESSION_KEEP="$work/wine" env -u DISPLAY -u WINERUN_SHARED -u WINEPREFIX "$tools/wine-session" true || exit 70
ln -s "$work/disc" "$work/wine/prefix/dosdevices/e:"

steps=$here/asked.steps
expect=0
[ "$mode" = cancel ] && steps=$here/cancel.steps && expect=2

bring_disc() {
  local tenths=0
  while [ ! -s "$work/run/shots/disc-asked.png" ] && [ $tenths -lt 900 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  case $mode in
    drive) touch "$work/disc/lumen2.id" ;;
    folder) mkdir -p "$work/run/LUMEN2" && touch "$work/run/LUMEN2/lumen2.id" ;;
  esac
}
[ "$mode" != cancel ] && bring_disc &
bringer=$!

cd "$work/run" || exit 2
"$tools/ui-session" --prefix "$work/wine" --driver "$driver" --expect-exit $expect \
  --failure-shot "shots/$mode-failure.png" "$steps" "$program" LUMEN2 lumen2.id >"$work/output.txt" 2>&1
code=$?
[ "$mode" != cancel ] && kill "$bringer" 2>/dev/null
cat "$work/output.txt"
[ $code -eq 0 ] || exit $code

case $mode in
  drive) want='^found: E:\\ (copy on the hard disk: none)' ;;
  folder) want='^found: .*\\run\\LUMEN2\\ (copy on the hard disk: .*\\run\\LUMEN2\\)' ;;
  cancel) want='^not supplied' ;;
esac
if ! tr -d '\r' <"$work/output.txt" | grep -q "$want"; then
  echo "WRONG: the program did not report: $want"
  exit 1
fi
rm -rf "$work/wine"
echo "disc session $mode passed"
