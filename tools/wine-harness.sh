# shellcheck shell=bash
# The harness of the shell tests that run the real programs under wine and
# check from outside what they did: the demo's install-remove runs
# (demo/tests/cycle.sh), tools/main, the setup's program sessions
# (Setup/Setup/uitest/program/setupSession.sh) and the uninstaller's runs
# (Setup/UnInstall/program/tests/uninstallRuns.sh); the registration test
# (Setup/Setup/testing/registrationWine.sh) takes its list of wine's own
# registry keys. Sourced, not run; on tools/wine-common.sh.
#
# A run has a folder of its own (run_dir): its steps files, the UI driver's
# logs and codes (steps/), screenshots (shots/), snapshots, and the wine
# prefix and home of its session (wine/), which stay after a failure only.
#
#   harness_start NAME            a fresh run folder $HARNESS_OUT/NAME and a
#                                 new session in it
#   harness_open DIR              the session of the run folder DIR, whose
#                                 prefix (DIR/wine) is made when missing and
#                                 kept (a second session on the same prefix)
#   harness_stop                  ends the session; the prefix stays
#   harness_end                   the verdict: exit 1 after any failure (the
#                                 prefix kept), else exit 0 (the prefix gone)
#   fail TEXT                     counts a failure; one counted in a subshell,
#                                 a command substitution or a pipeline counts
#                                 as well (each is written to a file)
#   failure_count                 prints how many failures the run counted
#   snapshot LABEL                the registry (HKLM, HKCU, HKCR and the
#                                 default user's HKEY_USERS\.Default as
#                                 regedit exports them) and the file trees of
#                                 the whole prefix (the Windows folder's
#                                 included) and the home folder, into LABEL/
#   allow REGEX REASON            a line of compare that may differ, and why
#   compare LABEL1 LABEL2         0 when nothing else differs between two
#                                 snapshots (prints every difference)
#   unchanged FILE1 FILE2 WHAT    fails, with the start of the diff, when two
#                                 files differ
#   wine_noise_drop FORM          leaves wine's own registry keys out of a
#                                 listing (see wine_registry_noise)
#   steps NAME LINE...            writes steps/NAME.steps, prints its path
#   ui [--exit CODE] [--dir DIR] STEPS PROGRAM [ARGS...]
#                                 one session of the program under the UI
#                                 driver, started in DIR (default the current
#                                 folder); with --exit the program's exit code
#                                 is checked too
#   wait_programs_gone REGEX      waits until no program of the prefix whose
#                                 command line matches runs
#   unixpath PATH                 a C:\ path of the prefix as a Unix path
#   reg_add KEY ARGS...           wine reg add (the value replaced); fails
#                                 when it does not take
# Set by the harness: root (the checkout), run_dir, drive (the prefix's
# drive_c), user (the prefix's user), failures (this shell's count; failure_count
# counts those of its subshells too). The environment:
# HARNESS_OUT (default build/windows/demo-runs) holds the run folders of
# harness_start; HARNESS_LANG (default C.UTF-8) is the session's locale;
# HARNESS_DRIVER (or driver=, set after sourcing) the UI driver;
# HARNESS_UI_SESSION the session runner (default tools/ui-session).
set -u
harness_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$harness_tools/.." && pwd)
driver=${HARNESS_DRIVER:-$root/build/windows/tools/uiDriver/uiDriver.exe}
HARNESS_OUT=${HARNESS_OUT:-$root/build/windows/demo-runs}
# shellcheck source=tools/wine-common.sh
. "$harness_tools/wine-common.sh"

ui_session=${HARNESS_UI_SESSION:-$root/tools/ui-session}

failures=0
allowed=()
reasons=()
run_dir=""
# Every failure is written into a file as well as counted: a failure counted
# in a subshell (a session inside "( ... )", a command substitution, a
# pipeline) would otherwise be lost with the subshell's copy of the counter.
# Until there is a run folder, the file is named after this shell, whose
# number its subshells share ($$); then it moves into the run folder.
failure_log="${TMPDIR:-/tmp}/harness-failures.$$"
rm -f "$failure_log"

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
  printf '%s\n' "$*" >>"$failure_log"
}

failure_count() {
  local n
  n=$(wc -l <"$failure_log" 2>/dev/null) || n=0
  # A failure whose line could not be written still counts.
  [ "$failures" -gt "$n" ] && n=$failures
  echo "$n"
}

# What wine itself changes in the registry while programs run, whatever they
# do: one key a line (the key and everything below it), and why.
wine_registry_noise() {
  cat <<'EOF'
HKLM\Software\Microsoft\Windows\CurrentVersion\MMDevices|wine's audio devices, registered when a program first plays a sound
HKLM\Software\Wine|wine's own settings
HKCU\Software\Wine|wine's own settings of the session (audio driver, mouse)
HKLM\System\CurrentControlSet\Control\ServiceCurrent|wine's count of started services
HKLM\System\CurrentControlSet\Control\DeviceClasses|wine's device interfaces of the session (input devices, display, monitors)
HKLM\Hardware\DEVICEMAP\VIDEO|wine's display adapters and monitors, listed again by each session that opens a window
HKLM\System\CurrentControlSet\Hardware Profiles\Current|wine's display adapters and monitors, listed again by each session that opens a window
HKLM\System\CurrentControlSet\Control\Video|wine's display adapters and monitors, listed again by each session that opens a window
HKLM\System\CurrentControlSet\Control\Class\{4D36E968-E325-11CE-BFC1-08002BE10318}|wine's display adapters, listed again by each session that opens a window
HKLM\System\CurrentControlSet\Control\Class\{4D36E96E-E325-11CE-BFC1-08002BE10318}|wine's monitors, listed again by each session that opens a window
HKLM\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards|wine's network adapters, listed when a program first asks for them
HKLM\System\CurrentControlSet\Enum\HID|wine's input devices (the session's mouse and keyboard), listed again when a session sets them up
HKLM\System\CurrentControlSet\Control\Class\{745a17a0-74d3-11d0-b6fe-00a0c90f57da}|wine's input devices (the session's mouse and keyboard), listed again when a session sets them up
EOF
}

# A noise key as an extended regular expression: a line that starts with
# the key or one below it, the hive named in full (as regedit and reg query
# name it) or short (HKLM), or such a "[key]" line.
wine_noise_regex() {
  local hive=${1%%\\*} rest
  rest=$(printf '%s' "${1#*\\}" | sed 's/[][\\.^$*+?(){}|]/\\&/g')
  case $hive in
    HKLM) hive="(HKEY_LOCAL_MACHINE|HKLM)" ;;
    HKCU) hive="(HKEY_CURRENT_USER|HKCU)" ;;
  esac
  printf '^[[]?%s\\\\%s(\\\\|[]]|$| :: )\n' "$hive" "$rest"
}

wine_noise_regexes() {
  local key reason
  while IFS='|' read -r key reason; do wine_noise_regex "$key"; done < <(wine_registry_noise)
}

# Leaves wine's own keys out of a registry listing (standard input to
# standard output). FORM: lines (a line per key and per value, each starting
# with its key, as regFlat.py writes them), paragraphs (reg query /s: a key,
# its values, a blank line) or sections (a "[key]" line, then its values).
wine_noise_drop() {
  # The expressions go through the environment: awk would read escapes in -v.
  WINE_NOISE_REGEXES=$(wine_noise_regexes) awk -v form="$1" '
    function noise(key,  i) { for (i = 1; i <= n; i++) if (key ~ re[i]) return 1; return 0 }
    BEGIN {
      n = split(ENVIRON["WINE_NOISE_REGEXES"], re, "\n")
      if (form == "paragraphs") { RS = ""; ORS = "\n\n" }
    }
    form == "lines" { if (!noise($0)) print; next }
    form == "paragraphs" { split($0, first, "\n"); if (!noise(first[1])) print; next }
    /^\[/ { skip = noise($0) }
    !skip'
}

# The noise as allowed lines of compare, and the file-tree noise of wine's
# sound server and registry saves.
harness_allow_wine_noise() {
  local key reason regex
  while IFS='|' read -r key reason; do
    regex=$(wine_noise_regex "$key")
    allow "^[<>] [A-Z_]+: ${regex#^}" "$reason"
  done < <(wine_registry_noise)
  allow '^[<>] home: \.config/(pulse/.*)?$' "the sound server's runtime link of this session (wine's audio)"
  allow '^> prefix: reg[0-9a-f]*\.tmp ' "wine's registry file being saved at the moment of the snapshot"
}

# The session of a run folder: its prefix and home in DIR/wine, its own
# wineserver and Xvfb; stopped on exit.
# The host's locales that the sessions speak (de_DE.UTF-8 for the German
# runs, en_US.UTF-8 for the uninstaller's): when one is missing, both are
# made with localedef into build/locales (once; runs side by side each make
# theirs under a name of their own and move it in) and LOCPATH points there.
harness_locales() {
  local dir="$root/build/locales" name missing=0
  for name in de_DE en_US; do
    locale -a 2>/dev/null | grep -qix "$name\.utf-\{0,1\}8" || missing=1
  done
  [ "$missing" = 1 ] || return 0
  mkdir -p "$dir"
  for name in de_DE en_US; do
    [ -d "$dir/$name.UTF-8" ] && continue
    if localedef -i "$name" -f UTF-8 "$dir/.$name.$$" >/dev/null 2>&1; then
      mv -T "$dir/.$name.$$" "$dir/$name.UTF-8" 2>/dev/null || rm -rf "$dir/.$name.$$"
    else
      echo "harness: localedef could not make $name.UTF-8: its runs speak the C locale" >&2
    fi
  done
  export LOCPATH="$dir"
}

harness_open() {
  run_dir=$(mkdir -p "$1" && cd "$1" && pwd) || exit 70
  mkdir -p "$run_dir/steps" "$run_dir/shots"
  # This run's failures, those counted before the run folder was known too.
  if [ "$failure_log" != "$run_dir/failures.txt" ]; then
    cat "$failure_log" >"$run_dir/failures.txt" 2>/dev/null || : >"$run_dir/failures.txt"
    rm -f "$failure_log"
    failure_log="$run_dir/failures.txt"
  fi
  unset DISPLAY
  export LANG=${HARNESS_LANG:-C.UTF-8} LC_ALL=${HARNESS_LANG:-C.UTF-8}
  harness_locales
  export WINE_SESSION_KEEP="$run_dir/wine"
  wine_session_traps
  wine_session_start || exit 70
  export WINERUN_SHARED=1
  drive="$WINEPREFIX/drive_c"
  # shellcheck disable=SC2034 # for the scripts that source this
  user=$(wine_session_user)
  harness_allow_wine_noise
}

harness_start() {
  rm -rf "${HARNESS_OUT:?}/$1"
  harness_open "$HARNESS_OUT/$1"
}

harness_stop() {
  wine_session_stop
  trap - EXIT
}

# The end of a run: the verdict; the prefix stays only after a failure.
harness_end() {
  harness_stop
  local count
  count=$(failure_count)
  [ "$failure_log" = "$run_dir/failures.txt" ] || rm -f "$failure_log"
  if [ "$count" -ne 0 ]; then
    echo "$count check(s) failed; the prefix and home are kept in $run_dir/wine"
    echo "the snapshots, steps and screenshots are in $run_dir"
    exit 1
  fi
  rm -rf "$run_dir/wine"
  echo "every check passed"
  exit 0
}

reg_add() { wine reg add "$@" /f >/dev/null 2>&1 || fail "reg add $*"; }

unixpath() { # a C:\ path of the prefix as a Unix path
  local p=${1#[Cc]:\\}
  echo "$drive/${p//\\//}"
}

# A file tree as sorted lines: path, type, and for files size,
# modification time (a rewritten file differs) and mode (a file made
# read-only differs), for links their target. A file that goes while the
# tree is read (wine's registry save) is left out; any other failure of the
# walk or the sort is the function's status.
tree_lines() {
  (set -o pipefail
   cd "$1" && find . -ignore_readdir_race -mindepth 1 \( -type d -printf '%P/\n' \) -o \( -type l -printf '%P -> %l\n' \) \
     -o \( -printf '%P %s %T@ %M\n' \) | LC_ALL=C sort)
}

# The registry parts of a snapshot and the key regedit exports for each:
# the three hives and the settings of the default user, which the hives do
# not reach (wine keeps them in userdef.reg, which the file tree leaves to
# the exports).
snapshot_registry_parts() {
  printf '%s\n' "HKEY_LOCAL_MACHINE HKEY_LOCAL_MACHINE" "HKEY_CURRENT_USER HKEY_CURRENT_USER" \
    "HKEY_CLASSES_ROOT HKEY_CLASSES_ROOT" "HKEY_USERS_DEFAULT HKEY_USERS\\.Default"
}

# Every part of a snapshot.
snapshot_parts() {
  snapshot_registry_parts | cut -d' ' -f1
  printf '%s\n' prefix home
}

# The fewest lines a part of a snapshot has in any wine prefix (its own
# keys and files); a part with fewer was not taken whole. The home folder
# of a session may be empty.
snapshot_floor() { # part
  case $1 in
    HKEY_LOCAL_MACHINE | HKEY_CLASSES_ROOT | prefix) echo 100 ;;
    HKEY_CURRENT_USER) echo 50 ;;
    HKEY_USERS_DEFAULT) echo 20 ;;
    *) echo 0 ;;
  esac
}

# Fails unless FILE is there with at least the floor of its part in lines.
snapshot_part_whole() { # file, part, what the file is
  local lines
  if [ ! -f "$1" ]; then
    fail "$3 is missing ($1)"
    return 1
  fi
  lines=$(wc -l <"$1") || lines=0
  if [ "$lines" -lt "$(snapshot_floor "$2")" ]; then
    fail "$3 holds $lines lines, fewer than any wine prefix has ($1)"
    return 1
  fi
}

snapshot() {
  local dir="$run_dir/${1:?snapshot needs a label}" part key
  rm -rf "$dir"
  mkdir -p "$dir" || { fail "the snapshot folder $dir could not be made"; return 1; }
  # The server writes the registry files when asked; the exports read the
  # live registry.
  while read -r part key; do
    if ! wine regedit /E "$dir/$part.reg" "$key" >/dev/null 2>&1; then
      fail "regedit could not export $key"
    elif python3 "$harness_tools/regFlat.py" "$dir/$part.reg" >"$dir/$part.txt"; then
      rm -f "$dir/$part.reg"
    else
      fail "the export of $key in the snapshot $1 could not be read"
      rm -f "$dir/$part.txt"
    fi
  done < <(snapshot_registry_parts)
  # The registry files of the prefix are compared through the exports.
  tree_lines "$WINEPREFIX" >"$dir/prefix.all" || fail "the file tree of the prefix could not be listed"
  grep -v -E '^(system|user|userdef)\.reg ' "$dir/prefix.all" >"$dir/prefix.txt" || [ $? = 1 ] ||
    fail "the file tree of the prefix could not be filtered"
  rm -f "$dir/prefix.all"
  tree_lines "$HOME" >"$dir/home.txt" || fail "the file tree of the home folder could not be listed"
  for part in $(snapshot_parts); do
    snapshot_part_whole "$dir/$part.txt" "$part" "the part $part of the snapshot $1"
  done
}

allow() {
  allowed+=("$1")
  reasons+=("$2")
}

# Compares two snapshots. Every differing line is printed with < (only
# before) or > (only after); those that an allow pattern matches are printed
# with their reason and do not count. A part missing or too small on either
# side, or one that diff cannot read, fails the comparison.
compare() {
  local a="$run_dir/$1" b="$run_dir/$2" part rest=0 line i matched rc whole=1
  local out="$run_dir/diff-$1-$2.txt" raw="$run_dir/diff-$1-$2.raw"
  : >"$out"
  for part in $(snapshot_parts); do
    if ! snapshot_part_whole "$a/$part.txt" "$part" "the part $part of the snapshot $1" ||
      ! snapshot_part_whole "$b/$part.txt" "$part" "the part $part of the snapshot $2"; then
      whole=0
      continue
    fi
    rc=0
    diff "$a/$part.txt" "$b/$part.txt" >"$raw" 2>&1 || rc=$?
    if [ "$rc" -gt 1 ]; then
      fail "diff could not compare the part $part of $1 and $2: $(head -n 1 "$raw")"
      whole=0
      continue
    fi
    grep -E '^[<>] ' "$raw" | sed "s|^\\([<>]\\) |\\1 $part: |" >>"$out"
  done
  rm -f "$raw"
  # Each allowed pattern is looked for once over the whole list (a grep per
  # line and pattern took minutes over a few thousand installed files); a
  # line takes the reason of the first pattern that matches it.
  local -A reasonOf=()
  local hits="$run_dir/diff-$1-$2.hits" n
  for i in "${!allowed[@]}"; do
    rc=0
    grep -n -E -- "${allowed[$i]}" "$out" >"$hits" 2>&1 || rc=$?
    if [ "$rc" -gt 1 ]; then
      fail "the allowed pattern ${allowed[$i]} could not be matched: $(head -n 1 "$hits")"
      whole=0
      continue
    fi
    while IFS=: read -r n _; do
      [ -n "${reasonOf[$n]+set}" ] || reasonOf[$n]=${reasons[$i]}
    done <"$hits"
  done
  rm -f "$hits"
  echo "--- differences between $1 and $2"
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    matched=${reasonOf[$n]-}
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
  if [ "$whole" = 0 ]; then
    echo "  the snapshots are not whole: the comparison proves nothing"
    return 1
  fi
  echo "  no other difference"
  return 0
}

unchanged() { # file before, file after, what they list
  cmp -s "$1" "$2" && return 0
  fail "$3 changed:"
  diff "$1" "$2" | head -n 40
  return 1
}

steps() { # name, lines...
  local f="$run_dir/steps/$1.steps"
  shift
  printf '%s\n' "$@" >"$f"
  echo "$f"
}

# One session: the program and the UI driver with a steps file. The program
# must end by itself with the exit code that --exit names (0 without it): a
# program that had to be stopped after the steps, or that ended with another
# outcome than the session stands for, fails the session. With --dir the
# program starts in that folder; the verdict is counted here, in the
# caller's shell, so call ui itself, not inside "( ... )".
ui() {
  local expect=0 dir=.
  while [ $# -gt 0 ]; do
    case $1 in
      --exit) expect=$2; shift 2 ;;
      --dir) dir=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local s=$1 name
  name=$(basename "$1" .steps)
  shift
  rm -f "$run_dir/steps/$name.codes"
  # The driver's steps wait at most about 400 s in all; on a slow machine
  # the whole run may take that long, not longer.
  (cd "$dir" && exec "$ui_session" --shared --driver "$driver" --driver-limit 540 --exit-wait 60 --expect-exit "$expect" \
    --codes "$run_dir/steps/$name.codes" --failure-shot "$run_dir/shots/$name-failure.png" "$s" "$@") \
    >"$run_dir/steps/$name.log" 2>&1
  local rc=$?
  sed 's/^/    /' "$run_dir/steps/$name.log"
  [ $rc = 0 ] && return 0
  fail "the session $name did not go as its steps say (code $rc; the program was to end with $expect: $(cat "$run_dir/steps/$name.codes" 2>/dev/null))"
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
