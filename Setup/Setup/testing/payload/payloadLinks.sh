#!/usr/bin/env bash
# Links planted from Linux where the elevated setup writes, under wine:
#   payloadLinks.sh <winerun> <setuppayload_tests.exe>
# 1. In a scratch temporary folder, a symbolic link named like the payload
#    folder of old that points at a non-empty folder: the unpacking goes
#    into a folder of its own; the folder behind the link is unchanged, the
#    link is still there, and the run's own folder is gone at its end.
# 2. In a scratch start folder, a symbolic link named like the
#    installed-files list that points at a file outside: the list replaces
#    the link; the file behind it is unchanged.
set -eu
winerun=$1
tests=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
winpath() { echo "Z:${1//\//\\}"; }
mkdir -p "$scratch/temp" "$scratch/outside/inner" "$scratch/start"
echo keep > "$scratch/outside/licence.txt"
echo keep > "$scratch/outside/inner/keep.txt"
echo "system settings" > "$scratch/outside/system.ini"
ln -s "$scratch/outside" "$scratch/temp/Demo  Gold - Installer"
ln -s "$scratch/outside/system.ini" "$scratch/start/checkFileList.lst"
before=$(cd "$scratch/outside" && find . -type f -exec md5sum {} + | sort)

SETUP_PAYLOAD_TEMP=$(winpath "$scratch/temp")
SETUP_LIST_FOLDER=$(winpath "$scratch/start")
export SETUP_PAYLOAD_TEMP SETUP_LIST_FOLDER
"$winerun" "$tests" --gtest_filter='WinePayloadTest.PlantedLinkRedirectsNoWrite:WinePayloadTest.InstalledFilesListReplacesAPlantedLink'

after=$(cd "$scratch/outside" && find . -type f -exec md5sum {} + | sort)
fail=0
[ "$before" = "$after" ] || { echo "a file behind a link changed"; fail=1; }
[ -L "$scratch/temp/Demo  Gold - Installer" ] || { echo "the link is gone"; fail=1; }
for entry in "$scratch/temp"/*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  case ${entry##*/} in
    'Demo  Gold - Installer' | payloadModule*) ;;
    *) echo "stray files: $(ls "$scratch/temp")"; fail=1; break ;;
  esac
done
if [ ! -f "$scratch/start/checkFileList.lst" ] || [ -L "$scratch/start/checkFileList.lst" ]; then
  echo "the installed-files list is not a file of its own"; fail=1
fi
[ "$(ls "$scratch/start")" = "checkFileList.lst" ] || { echo "stray files in the start folder: $(ls "$scratch/start")"; fail=1; }
exit $fail
