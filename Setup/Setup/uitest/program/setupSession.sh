#!/usr/bin/env bash
# One person's session with the real setup.exe: builds a setup of the test
# product with the payload builder, runs it and the UI driver with a step
# script in one wine session of its own, and compares what the run left.
#
#   setupSession.sh [options] SCRIPT STEPS WORK
# Options (the build's paths are required):
#   --builder EXE   the native payload builder
#   --key PEM       the key pair that the program's built-in key belongs to
#   --program EXE   setup.exe as built
#   --driver EXE    uiDriver.exe
#   --expect WHAT   installed: the install folder holds the product's files
#                   (and the uninstall log), nothing else, and the rest of
#                   the prefix (its files, the Windows folder's among them,
#                   and the whole registry) is as it was but for the
#                   product's key and its uninstall entry; nothing: the whole
#                   prefix and the home folder are as they were before the
#                   run; stopped: the copy ended early (some of the product's
#                   files are not installed) and nothing outside the install
#                   folder changed. What wine itself changes is allowed with
#                   its reason (tools/wine-harness.sh). Every run leaves no
#                   temporary payload folder
#   --many N        adds N small files (data/shore/) to the product, so that
#                   the copy takes a while
#   --seed          marks the product as installed before the run (its
#                   registry key, with MAIN naming the install folder)
#   --exit N        the program's expected exit code (default 0)
#   --before CMD    runs CMD WORK once the setup is built, before the wine
#                   session starts (it may make the prefix WORK/wine/prefix
#                   itself, for instance to map a drive, and start what
#                   should happen while the session runs)
#   --also DIR      the files of DIR belong to the product too (the content
#                   of another disc): installed, or (stopped) among those
#                   that may be missing
#   --disc LABEL    the files of --also are the later disc LABEL as it
#                   ships: the builder signs their digests (--disc)
#   --other-key     signs the script with a key pair made for this session
#                   instead of --key, so that its signature does not match
#                   the program's built-in key
#   --plant DLL     puts DLL (a library named like a system library, which
#                   records each process that loads it) beside the setup,
#                   with a sound for the wizard in the payload (data/setup.wav),
#                   and has wine take a library of that name from the
#                   program's folder before its own (WINEDLLOVERRIDES
#                   <name>=n,b): the run fails when the setup loaded it
#   --module NAME   the payload goes into the resource-only module NAME
#                   beside setup.exe, which is started as "setup.exe NAME"
#                   (the module named relative to the folder it starts in)
#   --no-argument   setup.exe is started without the module's name (what
#                   --before left beside it is all it has)
# SCRIPT is an install script with @SIZE@ for the product's size in bytes;
# STEPS the UI driver's script; WORK a folder of this session (made anew):
# the built setup in WORK/dist, the prefix in WORK/wine (removed when the
# session passes), the snapshots beside them, the driver's log in
# WORK/steps and its failure screenshot in WORK/shots.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/wine-harness.sh
. "$here/../../../../tools/wine-harness.sh"

builder="" key="" program="" driver="" expect="" seed=0 exitCode=0 many=0 before="" also="" otherKey=0
plant=""
module=""
noArgument=0
disc=""
while [ $# -gt 0 ]; do
  case $1 in
    --builder) builder=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    --expect) expect=$2; shift 2 ;;
    --seed) seed=1; shift ;;
    --many) many=$2; shift 2 ;;
    --exit) exitCode=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --also) also=$2; shift 2 ;;
    --other-key) otherKey=1; shift ;;
    --plant) plant=$2; shift 2 ;;
    --module) module=$2; shift 2 ;;
    --no-argument) noArgument=1; shift ;;
    --disc) disc=$2; shift 2 ;;
    *) break ;;
  esac
done

productFolder='Program Files/Velmora Interactive/Harbor Lights'
productKey='HKLM\Software\Velmora Interactive\Harbor Lights'
# The product folder as a line of the prefix's file tree starts.
productFolderRegex="drive_c/$productFolder"

absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }

[ $# -eq 3 ] || { sed -n '2,/^set -u/p' "$0" | sed -e '/^set -u/d' -e 's/^# \{0,1\}//' >&2; exit 2; }
script=$1 steps=$2 work=$3
for f in "$builder" "$key" "$program" "$driver" "$script" "$steps"; do
  [ -f "$f" ] || { echo "setupSession: no such file: $f" >&2; exit 2; }
done
builder=$(absolute "$builder") key=$(absolute "$key") program=$(absolute "$program")
driver=$(absolute "$driver") script=$(absolute "$script") steps=$(absolute "$steps")
[ -n "$before" ] && before=$(absolute "$before")
[ -n "$also" ] && also=$(cd "$also" && pwd)
if [ -n "$plant" ]; then
  [ -f "$plant" ] || { echo "setupSession: no such file: $plant" >&2; exit 2; }
  plant=$(absolute "$plant")
fi
case $expect in installed|nothing|stopped) ;; *) echo "setupSession: --expect installed, nothing or stopped" >&2; exit 2 ;; esac

rm -rf "$work"
mkdir -p "$work/product" "$work/dist"
work=$(cd "$work" && pwd)
cp -a "$here/product/." "$work/product/"
if [ "$many" -gt 0 ]; then
  mkdir -p "$work/product/data/shore"
  for i in $(seq -w 1 "$many"); do printf 'shore stone %s\n' "$i" >"$work/product/data/shore/stone$i.pak"; done
fi
size=$(find "$work/product" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
# The script is read with CR LF line ends.
sed -e "s/@SIZE@/$size/" -e 's/$/\r/' "$script" >"$work/setup.dat"
anyKey=""
if [ "$otherKey" = 1 ]; then
  # The builder refuses a key the program does not carry unless told.
  anyKey="--any-key"
  key="$work/other-key.pem"
  if ! openssl genrsa -out "$key" 1024 >"$work/key.log" 2>&1; then
    cat "$work/key.log"
    echo "setupSession: no key pair could be made"
    exit 1
  fi
fi
moduleArgs=()
[ -n "$module" ] && moduleArgs=(--module "$module")
# The files of --also are then the later disc of that label, as it ships.
[ -n "$disc" ] && moduleArgs+=(--disc "$disc=$also")
wizard="$here/wizard"
if [ -n "$plant" ]; then
  # A short silent sound in the payload's data: the wizard's progress page
  # plays it, so the sound library is loaded.
  wizard="$work/wizard"
  rm -rf "$wizard" && cp -r "$here/wizard" "$wizard"
  python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000)
w.writeframes(bytes([128]) * 800); w.close()' "$wizard/data/setup.wav"
fi
if ! "$builder" --program "$program" --script "$work/setup.dat" --strings "$here/SETUP.CSV" --key "$key" \
    --product "$work/product" --data "$wizard" --out "$work/dist" --allow-test-product $anyKey "${moduleArgs[@]}" \
    >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "setupSession: the payload builder failed"
  exit 1
fi

if [ -n "$plant" ]; then
  cp "$plant" "$work/dist/"
fi

if [ -n "$before" ] && ! "$before" "$work"; then
  echo "session FAILED: $before could not prepare the session"
  exit 1
fi

# Before, the pair, after: snapshots of the whole prefix and home folder.
harness_open "$work"
if [ "$seed" = 1 ]; then
  # shellcheck disable=SC1003 # tr's '\\' is one backslash
  reg_add "$productKey" /v MAIN /d "C:\\$(echo "$productFolder" | tr / '\\')"
fi
snapshot before
if [ -n "$plant" ]; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$(basename "$plant" .dll)=n,b"
  export WINEDLLOVERRIDES
fi
argument=$module
[ "$noArgument" = 1 ] && argument=""
ui --dir "$work/dist" --exit "$exitCode" "$steps" setup.exe ${argument:+"$argument"}
snapshot after
harness_stop
# The steps or the program's exit went wrong: the run says nothing more.
[ "$(failure_count)" = 0 ] || harness_end

installDir="$drive/$productFolder"
case $expect in
  installed)
    # The product's files as installed (packed names lose their ending)
    # and the uninstall log; nothing else.
    expected=$( (cd "$work/product" && find . -type f;
                 [ -n "$also" ] && (cd "$also" && find . -type f);
                 echo ./UnInstall.log) | LC_ALL=C sort)
    found=$( (cd "$installDir" 2>/dev/null && find . -type f) | LC_ALL=C sort)
    if [ "$expected" != "$found" ]; then
      fail "the install folder holds other files than the product's:"
      diff <(echo "$expected") <(echo "$found")
    fi
    while read -r f; do
      [ "$f" = ./UnInstall.log ] && continue
      if [ -f "$work/product/$f" ]; then
        cmp -s "$work/product/$f" "$installDir/$f" || fail "$f is not the product's file"
      elif [ -n "$also" ] && [ -f "$also/$f" ]; then
        cmp -s "$also/$f" "$installDir/$f" || fail "$f is not the file of $also"
      fi
    done <<<"$found"
    # The list of installed files, beside the setup, names each with its size.
    listed=$(tr -d '\r' <"$work/dist/checkFileList.lst" 2>/dev/null | LC_ALL=C sort)
    wanted=$( (cd "$installDir" 2>/dev/null && find . -type f ! -name UnInstall.log -printf '%P?%s\n') |
              sed -e 's|/|\\|g' -e 's|^|C:\\Program Files\\Velmora Interactive\\Harbor Lights\\|' | LC_ALL=C sort)
    if [ "$listed" != "$wanted" ]; then
      fail "the list of installed files is not the installed files:"
      diff <(echo "$wanted") <(echo "$listed")
    fi
    grep -q '^F:C:\\Program Files\\Velmora Interactive\\Harbor Lights\\readme.txt' "$installDir/UnInstall.log" 2>/dev/null ||
      fail "the uninstall log does not name the readme"
    # Beyond its folder the install leaves its key and its uninstall entry.
    allow "^> prefix: ${productFolderRegex%/*}/(${productFolderRegex##*/}/.*)?\$" "the installed product's folder"
    allow "^[<>] HKEY_LOCAL_MACHINE: HKEY_LOCAL_MACHINE\\\\Software\\\\Velmora Interactive(\\\\Harbor Lights)?( :: .*)?\$" \
      "the installed product's key"
    allow "^> HKEY_LOCAL_MACHINE: HKEY_LOCAL_MACHINE\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Harbor Lights( :: .*)?\$" \
      "the installed product's uninstall entry"
    compare before after
    ;;
  nothing)
    [ -e "$installDir" ] && fail "the install folder is there: $(cd "$installDir" && find . | tr '\n' ' ')"
    compare before after
    ;;
  stopped)
    missing=$( (cd "$work/product" && find . -type f; [ -n "$also" ] && (cd "$also" && find . -type f)) |
               while read -r f; do [ -f "$installDir/$f" ] || echo "$f"; done)
    [ -n "$missing" ] || fail "the copy went to its end"
    allow "^> prefix: ${productFolderRegex%/*}/(${productFolderRegex##*/}/.*)?\$" "what the stopped copy left in the install folder"
    compare before after
    ;;
esac
if [ -n "$plant" ] && [ -e "$work/dist/planted-library-loaded.txt" ]; then
  fail "the library planted beside the setup was loaded by: $(tr '\n' ' ' <"$work/dist/planted-library-loaded.txt")"
fi
# Every run removes the temporary payload folder it made; a look that
# could not be made proves nothing.
if ! leftover=$(find "$drive" -ignore_readdir_race -iname '*Harbor Lights - Installer*' 2>&1); then
  fail "drive C: could not be searched for the temporary payload folder: $leftover"
elif [ -n "$leftover" ]; then
  fail "the temporary payload folder is left: $leftover"
fi
# A passed session's prefix (some 600 MB) goes; a failed one's stays for
# inspection.
harness_end
