#!/usr/bin/env bash
# tools/shortcutTarget.py on a link as the setup makes it under wine
# (data/play.lnk), and on bad input: every cut of it and each byte of its
# header and ID list changed (in one process, --self-test), a file that is
# no link, an empty one, one that is not there. Each gives the target or a
# clear error of its own, never a traceback.
#   shortcutTargetTest.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
tool="$here/../shortcutTarget.py"
link="$here/data/play.lnk"
work=$(mktemp -d "${TMPDIR:-/tmp}/shortcut-target.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
status=0

got=$(python3 "$tool" "$link") || { echo "WRONG: the link could not be read"; status=1; }
want='C:\Program Files\Brackenridge Games\Lantern Hollow\LanternHollow.exe'
[ "$got" = "$want" ] || { echo "WRONG: the link's target read as $got"; status=1; }

timeout 120 python3 "$tool" --self-test "$link" || { echo "WRONG: a damaged link was not refused cleanly"; status=1; }

refused() { # file, what it is: exit code 1 with the tool's own message
  local rc=0
  python3 "$tool" "$1" >/dev/null 2>"$work/err" || rc=$?
  if [ "$rc" != 1 ] || ! grep -q '^shortcutTarget\.py: ' "$work/err" || grep -q Traceback "$work/err"; then
    echo "WRONG: $2 was not refused with a message (code $rc): $(head -c 300 "$work/err")"
    status=1
  fi
}
head -c 100 "$link" >"$work/cut.lnk"
refused "$work/cut.lnk" "a link cut inside its ID list"
: >"$work/empty.lnk"
refused "$work/empty.lnk" "an empty file"
printf 'not a link at all, just text\n' >"$work/text.lnk"
refused "$work/text.lnk" "a text file"
refused "$work/missing.lnk" "a file that is not there"
[ $status = 0 ] && echo "shortcut target: read from the link; every cut, changed byte and file that is no link gives a clear error"
exit $status
