#!/usr/bin/env bash
# The locales the harness's sessions speak: German and US English are there
# for every session, made into the build folder when the host lacks them.
# Runs without wine.
#   wineHarnessLocales.sh
set -u
# shellcheck source=tools/wine-harness.sh
. "$(dirname "$0")/../wine-harness.sh"

status=0
wrong() {
  echo "WRONG: $*"
  status=1
}

# A checkout of its own, so that a made locale lands in a scratch folder.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
unset LOCPATH
harness_locales
for case in 'de_DE.UTF-8|Samstag' 'en_US.UTF-8|Saturday'; do
  name=${case%%|*} day=${case#*|}
  got=$(LANG=$name LC_ALL=$name date -u -d 2026-12-19 +%A 2>&1)
  [ "$got" = "$day" ] || wrong "$name: 19 December 2026 is \"$got\", not $day"
  charmap=$(LANG=$name LC_ALL=$name locale charmap 2>&1)
  [ "$charmap" = UTF-8 ] || wrong "$name: the character map is \"$charmap\""
done
# Made once: a second call keeps what is there.
harness_locales
[ "$status" = 0 ] && echo "the sessions' locales are there"
exit "$status"
