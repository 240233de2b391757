#!/usr/bin/env bash
# Prepares a two-disc session of setup.exe (setupSession.sh --before): the
# second disc HARBOR2 with the files of disc2/ and its marker harbor2.id.
#   discBefore.sh WORK
# The case is the end of WORK's name:
#   -drive   the disc is drive E:, mapped with its label before the session
#            starts (wine reads a drive's label from .windows-label in its
#            root once, when the session starts; a drive letter added later
#            has no label); its marker arrives while the disc dialog asks;
#   -folder  the disc's content lies in the folder HARBOR2 beside the setup;
#            its marker arrives the same way;
#   -cancel  the disc is drive E: without its marker, which never comes;
#   -damaged the disc lies in the folder HARBOR2 beside the setup, marker
#            and all, with one byte of maps\north.map changed.
# The sign that the dialog asks is the steps' screenshot shots/disc-asked.png
# beside the setup.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
work=$1
case $work in
  *-drive) mode=drive ;;
  *-folder) mode=folder ;;
  *-cancel) mode=cancel ;;
  *-damaged) mode=damaged ;;
  *) echo "discBefore: no case in the name of $work" >&2; exit 2 ;;
esac

# The setup as the payload builder made it keeps running from swap when
# started from a removable disc.
python3 "$root/tools/peFlags/pe-flags" --check 0x0400 "$work/dist/setup.exe" || exit 1

# The prefix first, so that the drive is there when the session starts.
WINE_SESSION_KEEP="$work/wine" env -u DISPLAY -u WINERUN_SHARED -u WINEPREFIX "$root/tools/wine-session" true ||
  exit 1
disc=$work/disc2
case $mode in folder | damaged) disc=$work/dist/HARBOR2 ;; esac
mkdir -p "$disc"
cp -a "$here/disc2/." "$disc/"
if [ "$mode" = damaged ]; then
  touch "$disc/harbor2.id"
  python3 -c 'import sys; f=open(sys.argv[1],"r+b"); b=f.read(1); f.seek(0); f.write(bytes([b[0]^0x20]))' "$disc/maps/north.map"
  exit 0
fi
if [ "$mode" != folder ]; then
  echo HARBOR2 >"$disc/.windows-label"
  ln -s "$disc" "$work/wine/prefix/dosdevices/e:" || exit 1
fi
[ "$mode" = cancel ] && exit 0

# The marker comes once the dialog asks (given up after 3 minutes).
(
  tenths=0
  while [ ! -s "$work/dist/shots/disc-asked.png" ] && [ $tenths -lt 1800 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  touch "$disc/harbor2.id"
) </dev/null >/dev/null 2>&1 &
exit 0
