#!/usr/bin/env bash
# Registration and rollback in a fresh wine prefix:
#   registrationWine.sh <winerun> <setup_registration_program.exe> <expected folder>
# Runs the program in a prefix of its own (never a shared one), then
# compares its registry dumps as text: after rollback the registry is the
# one before; what registration added (and nothing it changed or removed)
# and the uninstall log's lines are exactly the expected ones.
set -eu
# shellcheck source=tools/wine-harness.sh
. "$(dirname "$0")/../../../tools/wine-harness.sh"
winerun=$1
program=$2
expected=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Z: is the root of the Linux file system in a wine prefix.
env -u WINERUN_SHARED -u WINEPREFIX "$winerun" "$program" "Z:${scratch//\//\\}"

# Wine's own keys (its network cards, say, which a service of its own fills
# in now and then only after the first dump) are never the registration's.
for dump in before registered rolledback; do
  if ! wine_noise_drop sections <"$scratch/$dump.txt" >"$scratch/$dump.kept" || [ ! -s "$scratch/$dump.kept" ]; then
    echo "the registry dump $dump is missing or empty"
    exit 1
  fi
  mv "$scratch/$dump.kept" "$scratch/$dump.txt"
done

fail=0
if ! diff -u "$scratch/before.txt" "$scratch/rolledback.txt"; then
  echo "the registry after rollback differs from the one before"
  fail=1
fi
diff "$scratch/before.txt" "$scratch/registered.txt" | grep '^[<>]' > "$scratch/added.txt" || true
if ! diff -u "$expected/registrationAdded.txt" "$scratch/added.txt"; then
  echo "registration did not write exactly the expected keys and values"
  fail=1
fi
if ! diff -u "$expected/registrationLog.txt" "$scratch/log.txt"; then
  echo "the uninstall log's lines are not the expected ones"
  fail=1
fi
exit $fail
