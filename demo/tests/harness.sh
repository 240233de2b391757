# shellcheck shell=bash
# The shared harness of the demo's install-remove runs under wine. Sourced,
# not run. One run: a fresh wine prefix and home of its own (with its own
# wineserver and Xvfb), a snapshot of the registry (HKLM, HKCU and HKCR as
# exported by regedit) and of the file trees of the prefix and the home
# folder (the user's Desktop and Documents link there), one or more sessions
# of the real programs driven by the UI driver, a second snapshot, and a diff
# of the two that is printed in full when it is not empty. Entries that the
# programs leave on purpose are named with their reason (allow), printed, and
# not counted.
#
#   . demo/tests/harness.sh
#   harness_start NAME            fresh prefix and home under $HARNESS_OUT/NAME
#   snapshot LABEL                registry and file trees into LABEL
#   allow REGEX REASON            an entry that may differ, and why
#   compare LABEL1 LABEL2         0 when nothing else differs (prints the rest)
#   ui STEPS PROGRAM [ARGS...]    one session of a program under the UI driver
#   steps NAME LINE...            writes a steps file, prints its path
#   winpath / unixpath            C:\ paths and the prefix's Unix paths
#   fail TEXT, harness_end        count failures; end with the verdict
# HARNESS_OUT (default build/windows/demo-runs) holds each run's snapshots,
# steps and screenshots; the prefix of a failed run is kept there too.
set -u
harness_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$harness_here/../.." && pwd)
driver="$root/build/windows/tools/uiDriver/uiDriver.exe"
HARNESS_OUT=${HARNESS_OUT:-$root/build/windows/demo-runs}
# shellcheck source=tools/wine-common.sh
. "$root/tools/wine-common.sh"

failures=0
allowed=()
reasons=()

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

harness_start() {
  run_name=$1
  run_dir="$HARNESS_OUT/$run_name"
  rm -rf "$run_dir"
  mkdir -p "$run_dir/steps" "$run_dir/shots"
  unset DISPLAY
  export LANG=${HARNESS_LANG:-C.UTF-8} LC_ALL=${HARNESS_LANG:-C.UTF-8}
  export WINE_SESSION_KEEP="$run_dir/wine"
  wine_session_traps
  wine_session_start || exit 70
  export WINERUN_SHARED=1
  drive="$WINEPREFIX/drive_c"
  # shellcheck disable=SC2034 # for the runs that source this
  user=$(wine_session_user)
  allow_wine_noise
}

# What wine itself changes while programs run, whatever they do.
# shellcheck disable=SC1003 # the backslashes are the patterns' own, literally
allow_wine_noise() {
  allow 'HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices' \
    "wine's audio devices, registered when a program first plays a sound"
  allow 'HKEY_CURRENT_USER\\Software\\Wine\\' "wine's own settings of the session (audio driver, mouse)"
  allow '^[<>] home: \.config/(pulse/.*)?$' "the sound server's runtime link of this session (wine's audio)"
  allow 'HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ServiceCurrent :: ' "wine's count of started services"
  allow 'HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\(DeviceClasses\\|Video$)' \
    "wine's device interfaces of the session (input devices, display, monitors)"
  allow 'HKEY_LOCAL_MACHINE\\(Hardware\\DEVICEMAP\\VIDEO|System\\CurrentControlSet\\(Hardware Profiles\\Current|Control\\Video|Control\\Class\\\{4D36E96[8E]-))' \
    "wine's display adapters and monitors, listed again by each session that opens a window"
  allow 'HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\' \
    "wine's network adapters, listed when a program first asks for them"
  allow '^> prefix: reg[0-9a-f]*\.tmp ' "wine's registry file being saved at the moment of the snapshot"
}

# The end of a run: the verdict; the prefix stays only after a failure.
harness_end() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the prefix and home are kept in $run_dir/wine"
    echo "the snapshots, steps and screenshots are in $run_dir"
    exit 1
  fi
  wine_session_stop
  trap - EXIT
  rm -rf "$run_dir/wine"
  echo "every check passed"
  exit 0
}

unixpath() { # a C:\ path of the prefix as a Unix path
  local p=${1#[Cc]:\\}
  echo "$drive/${p//\\//}"
}

# A file tree as sorted lines: path, type, and for files size and
# modification time (a rewritten file differs), for links their target.
tree_lines() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o \( -type l -printf '%P -> %l\n' \) \
    -o \( -printf '%P %s %T@\n' \) | LC_ALL=C sort)
}

snapshot() {
  local dir="$run_dir/$1" key
  mkdir -p "$dir"
  # The server writes the registry files when asked; the exports read the
  # live registry.
  for key in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER HKEY_CLASSES_ROOT; do
    wine regedit /E "$dir/$key.reg" "$key" >/dev/null 2>&1 || fail "regedit could not export $key"
    python3 "$harness_here/regFlat.py" "$dir/$key.reg" >"$dir/$key.txt" && rm -f "$dir/$key.reg"
  done
  # The registry files of the prefix are compared through the exports.
  tree_lines "$WINEPREFIX" | grep -v -E '^(system|user|userdef)\.reg ' >"$dir/prefix.txt"
  tree_lines "$HOME" >"$dir/home.txt"
}

allow() {
  allowed+=("$1")
  reasons+=("$2")
}

# Compares two snapshots. Every differing line is printed with < (only
# before) or > (only after); those that an allow pattern matches are printed
# with their reason and do not count.
compare() {
  local a="$run_dir/$1" b="$run_dir/$2" part rest=0 line i matched
  local out="$run_dir/diff-$1-$2.txt"
  : >"$out"
  for part in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER HKEY_CLASSES_ROOT prefix home; do
    diff "$a/$part.txt" "$b/$part.txt" | grep -E '^[<>] ' | sed "s|^\\([<>]\\) |\\1 $part: |" >>"$out"
  done
  echo "--- differences between $1 and $2"
  while IFS= read -r line; do
    matched=""
    for i in "${!allowed[@]}"; do
      if printf '%s\n' "$line" | grep -q -E -- "${allowed[$i]}"; then
        matched=${reasons[$i]}
        break
      fi
    done
    if [ -n "$matched" ]; then
      echo "  left on purpose: $line  ($matched)"
    else
      echo "  DIFFERS: $line"
      rest=$((rest + 1))
    fi
  done <"$out"
  if [ "$rest" -ne 0 ]; then
    fail "$rest difference(s) between $1 and $2 (full list in $out)"
    return 1
  fi
  echo "  no other difference"
  return 0
}

steps() { # name, lines...
  local f="$run_dir/steps/$1.steps"
  shift
  printf '%s\n' "$@" >"$f"
  echo "$f"
}

# One session: the program and the UI driver with a steps file; the
# program's exit code is not checked (the setup ends with its own codes).
ui() {
  local s=$1 codes
  codes="$run_dir/steps/$(basename "$1" .steps).codes"
  shift
  # The driver's steps wait at most about 400 s in all; on a slow machine
  # the whole run may take that long, not longer.
  "$root/tools/ui-session" --shared --driver "$driver" --driver-limit 540 --exit-wait 60 --codes "$codes" \
    --failure-shot "$run_dir/shots/$(basename "$s" .steps)-failure.png" "$s" "$@" >"$run_dir/steps/$(basename "$s" .steps).log" 2>&1
  local rc=$?
  sed 's/^/    /' "$run_dir/steps/$(basename "$s" .steps).log"
  if grep -q '^driver=0 ' "$codes" 2>/dev/null; then return 0; fi
  fail "the session $(basename "$s" .steps) did not go as its steps say (code $rc)"
  return 1
}

# Waits (up to 60 s) until no program of this prefix whose command line
# matches the pattern runs any more (the uninstaller's second stage runs on
# after the first one has ended).
wait_programs_gone() {
  local tries=0 pid busy
  while [ $tries -lt 600 ]; do
    busy=0
    for pid in $(pgrep -f -- "$1"); do
      if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -q -x -F "WINEPREFIX=$WINEPREFIX"; then busy=1; fi
    done
    [ $busy = 0 ] && return 0
    sleep 0.1
    tries=$((tries + 1))
  done
  fail "a program matching $1 still runs after 60 s"
}
