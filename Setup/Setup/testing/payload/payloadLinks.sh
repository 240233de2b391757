#!/usr/bin/env bash
# The temporary payload folder under wine over a link planted from Linux:
#   payloadLinks.sh <winerun> <setuppayload_tests.exe>
# Plants, in a scratch temporary folder, a symbolic link named like the
# payload folder that points at a non-empty folder; runs the unpacking
# inside wine; then checks from Linux that the folder behind the link is
# unchanged and the link is still there.
set -eu
winerun=$1
tests=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/temp" "$scratch/outside/inner"
echo keep > "$scratch/outside/licence.txt"
echo keep > "$scratch/outside/inner/keep.txt"
ln -s "$scratch/outside" "$scratch/temp/Demo  Gold - Installer"
before=$(cd "$scratch/outside" && find . -type f -exec md5sum {} + | sort)

export SETUP_PAYLOAD_TEMP="Z:$(echo "$scratch/temp" | sed 's|/|\\|g')"
"$winerun" "$tests" --gtest_filter=WinePayloadTest.PlantedLinkRedirectsNoWrite

after=$(cd "$scratch/outside" && find . -type f -exec md5sum {} + | sort)
fail=0
[ "$before" = "$after" ] || { echo "the folder behind the link changed"; fail=1; }
[ -L "$scratch/temp/Demo  Gold - Installer" ] || { echo "the link is gone"; fail=1; }
[ -z "$(ls "$scratch/temp" | grep -v 'Demo  Gold - Installer' | grep -v '^payloadModule')" ] || { echo "stray files: $(ls "$scratch/temp")"; fail=1; }
exit $fail
