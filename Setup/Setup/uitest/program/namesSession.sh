#!/bin/bash
# A product whose file names hold letters of code page 1252, blanks and a
# typographic apostrophe, kept in UTF-8 on Linux, with a script with LF line
# ends and an empty byte count (names.dat): the payload builder makes the
# setup (one name in a resource, one in a bank part, one plain), the
# click-free setup installs it under wine, and every file arrives with its
# name and its bytes.
#
#   namesSession.sh --builder EXE --key PEM --program setup.exe --uninstaller UnInstall.exe WORK
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
builder="" key="" program="" uninstaller=""
while [ $# -gt 1 ]; do
  case $1 in
    --builder) builder=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --uninstaller) uninstaller=$2; shift 2 ;;
    *) echo "namesSession: unknown option $1" >&2; exit 2 ;;
  esac
done
work=${1:?work folder}
rm -rf "$work"
mkdir -p "$work/product/docs" "$work/dist"
work=$(cd "$work" && pwd)
cp -a "$here/product/." "$work/product/"
cp "$uninstaller" "$work/product/UnInstall.exe"
printf 'Credits: Velmora Interactive\r\n' >"$work/product/Crédits du jeu.txt"
printf 'castle data\r\n' >"$work/product/Château.dat"
printf 'summer notes\r\n' >"$work/product/docs/Notes de l’été.txt"

if ! ASAN_OPTIONS=detect_leaks=0 "$builder" --program "$program" --script "$here/names.dat" --strings "$here/SETUP.CSV" \
    --key "$key" --product "$work/product" --out "$work/dist" --place 'Cr*=resource' --place 'docs/*=plain' \
    --allow-test-product \
    >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "names: WRONG: the payload builder refused the product"
  exit 1
fi
printf 'wait-exit name=setup.exe timeout=120\n' >"$work/wait.steps"
# Started in its own folder (its source folder), in this shell, so that
# its code is this run's.
pushd "$work/dist" >/dev/null || exit 1
code=0
"$root/tools/ui-session" --expect-exit 0 --prefix "$work/prefix" "$work/wait.steps" \
  "$work/dist/setup.exe" >"$work/session.log" 2>&1 || code=$?
popd >/dev/null || exit 1
installed="$work/prefix/prefix/drive_c/Program Files/Velmora Interactive/Harbor Lights"
status=0
if [ "$code" != 0 ]; then
  cat "$work/session.log"
  echo "names: WRONG: the session ended with $code"
  status=1
fi
compared=0
while IFS= read -r -d '' file; do
  name=${file#"$work/product/"}
  compared=$((compared + 1))
  if ! cmp -s "$file" "$installed/$name"; then
    echo "names: WRONG: $name is not installed as it is in the product"
    status=1
  fi
done < <(find "$work/product" -type f -print0)
# A product that could not be listed compared nothing.
if [ "$compared" = 0 ]; then
  echo "names: WRONG: no file of the product could be compared"
  status=1
fi
[ "$status" = 0 ] && echo "names: every file installed under its name"
exit $status
