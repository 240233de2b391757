#!/usr/bin/env bash
# User-data folders deleted under wine over a link planted from Linux:
#   userDataLinks.sh <winerun> <uninstallcore_tests.exe>
# A save folder holds a symbolic link to a non-empty folder outside it; the
# WineUserDataLinks test deletes the save folders inside wine; then the
# outside files, the link and the folder holding it must still be there,
# and everything else in the save folders gone.
set -eu
winerun=$1
tests=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/local/Orrin Saves/slots" "$scratch/docs/Orrin Profiles" "$scratch/outside/inner"
echo s > "$scratch/local/Orrin Saves/slots/slot1.sav"
echo p > "$scratch/docs/Orrin Profiles/player.cfg"
echo n > "$scratch/docs/notes.txt"
echo keep > "$scratch/outside/keep.txt"
echo keep > "$scratch/outside/inner/keep2.txt"
ln -s "$scratch/outside" "$scratch/local/Orrin Saves/cloud"

# Z: is the root of the Linux file system in a wine prefix.
USERDATA_LINK_ROOT="Z:${scratch//\//\\}"
export USERDATA_LINK_ROOT
"$winerun" "$tests" --gtest_filter='WineUserDataLinks.*'

fail=0
for f in outside/keep.txt outside/inner/keep2.txt docs/notes.txt; do
  [ -f "$scratch/$f" ] || { echo "gone: $f"; fail=1; }
done
[ -L "$scratch/local/Orrin Saves/cloud" ] || { echo "the link in the save folder is gone"; fail=1; }
[ ! -e "$scratch/local/Orrin Saves/slots" ] || { echo "slots was not deleted"; fail=1; }
[ ! -e "$scratch/docs/Orrin Profiles" ] || { echo "the profiles folder was not deleted"; fail=1; }
exit $fail
