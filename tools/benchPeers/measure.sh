#!/usr/bin/env bash
# The measuring part of tools/bench-peers, run inside one tools/wine-session.
# Writes one line per figure into $BENCH_RESULTS:
#   <payload> <figure> <seconds>       (figures: <kind>-install and
#   <kind>-uninstall of each kind: setup, nsis-solid, nsis-files,
#   inno-solid, inno-files; setup-boxes, the part of setup-uninstall that
#   its two boxes took, and its parts setup-uninstall-ask (up to the
#   question), -removal (from the Yes to the end box), -exit (from the OK to
#   the end); xz-limit, tar-limit (where the payload has a solid
#   archive), cp, wine-start; load, the machine's load average over the
#   last minute when a round of the payload starts, and load-<kind>, the
#   same when that program's install starts)
#   <payload> order <round> <steps...>  (the steps of a round in their order)
#   <payload> check <kind> <ok|text of the fault>
#   <payload> fault <text>             (a program that failed or overran)
#   <payload> leftover <what>          (what an uninstaller left behind)
# No step waits for ever: every program has $BENCH_LIMIT seconds (default
# 300). One that is still running then is a fault: what the screen shows
# (the windows, a message box's text) goes into the results, a screenshot
# into $BENCH_WORK/shots, and the program is stopped; the run goes on.
# Each install of this setup starts from a machine where its product is not
# installed: after its uninstall, what is left of the product (its folder,
# its product key, its uninstall entry) is reported and removed.
set -u
root=$BENCH_ROOT
work=$BENCH_WORK
results=$BENCH_RESULTS
driver=$BENCH_DRIVER
limit=${BENCH_LIMIT:-300}
drive="$WINEPREFIX/drive_c"
scratch=$(mktemp -d "$work/native.XXXXXX")
shots="$work/shots"
trap 'rm -rf "$scratch"' EXIT

now() { echo "$EPOCHREALTIME"; }
elapsed() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }
record() { echo "$*" >>"$results"; }
say() { echo "bench-peers: $*" >&2; }

# What the screen shows now: the windows with their texts (a message box's
# text among them) from the UI driver, one line, and a screenshot in FILE.
# The driver describes the screen when a step fails: it is asked for a
# window that never exists.
describe_screen() { # screenshot file
  local steps="$scratch/describe.steps"
  mkdir -p "$(dirname "$1")"
  printf '%s\n' 'wait-window caption="bench-peers: no such window" timeout=0.5' >"$steps"
  timeout 60 wine "$driver" --failure-shot "$1" "$steps" 2>&1 |
    sed -n '/windows on screen/,$p' | sed -e 's/^ *//' | grep -v -e '^$' -e '^saved ' -e '^screenshot of the failure' |
    head -n 12 | tr '\n' ' '
}

# Runs a program with the time limit; the exit code comes back. A program
# still running at the limit is described (screen and screenshot), stopped,
# and reported as a fault of the figure; its exit code is then 124.
guarded() { # payload, figure, command...
  local p=$1 figure=$2 pid watch
  shift 2
  rm -f "$scratch/overran"
  "$@" >"$scratch/last.log" 2>&1 &
  pid=$!
  (
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$limit" &
    sleeper=$!
    wait "$sleeper"
    kill -0 "$pid" 2>/dev/null || exit 0
    touch "$scratch/overran"
    local shot
    shot="$shots/$p-$figure-$(date +%H%M%S).png"
    local scene
    scene=$(describe_screen "$shot")
    echo "$p fault $figure still ran after $limit s and was stopped; on screen: ${scene:-nothing}; screenshot ${shot#"$root"/}" >>"$results"
    echo "bench-peers: $p $figure still ran after $limit s: stopped (screenshot $shot)" >&2
    kill -TERM "$pid" 2>/dev/null
    sleep 5
    kill -KILL "$pid" 2>/dev/null
  ) &
  watch=$!
  wait "$pid"
  local rc=$?
  kill -TERM "$watch" 2>/dev/null
  wait "$watch" 2>/dev/null
  [ -e "$scratch/overran" ] && rc=124
  return $rc
}

# Every file of the payload is there with the same bytes; the installers'
# own files (uninstallers, their data and logs) are left out.
check_tree() { # payload, installer, folder (Unix)
  local payload=$1 who=$2 dir=$3 report
  report=$(diff -rq -x uninst.exe -x 'unins000.*' -x 'UnInstall.*' "$work/payloads/$payload" "$dir" 2>&1 | head -n 3)
  # Paths as the table shows them: none of this machine's.
  report=${report//"$drive"/C:}
  report=${report//"$work"\//}
  if [ -z "$report" ]; then record "$payload check $who ok"; else record "$payload check $who ${report//$'\n'/; }"; fi
}
# Waits until the path is gone (at most the limit); the uninstallers of
# NSIS and Inno may still run after the process that was started has ended.
wait_gone() { # path; false when it is still there
  local tries=0 most=$((limit * 20))
  while [ -e "$1" ] && [ $tries -lt $most ]; do sleep 0.05; tries=$((tries + 1)); done
  [ ! -e "$1" ]
}
# What an uninstaller left: the folder and a count of what is still in it
# (NSIS's uninstaller, run in place with _?=, leaves itself by design).
left_over() { # payload, installer, folder (Unix)
  if [ -e "$3" ]; then
    local n
    n=$(find "$3" -type f ! -path "$3/uninst.exe" | wc -l)
    [ "$n" -gt 0 ] && record "$1 leftover $2 $n files"
    rm -rf "$3"
  fi
}
# What is left of this setup's product in the registry (its product key and
# its uninstall entry) is reported and removed, so that the next install
# never finds the product installed (it would ask before installing).
left_over_keys() { # payload
  local p=$1 key
  for key in "HKLM\\Software\\Bench Peers\\${p^^}" "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BenchPeers${p^^}"; do
    if timeout 60 wine reg query "$key" >/dev/null 2>&1; then
      record "$p leftover setup key $key"
      timeout 60 wine reg delete "$key" /f >/dev/null 2>&1
    fi
  done
}

# The time wine takes to start and end a program that does nothing.
wine_start() {
  local t0 t1
  t0=$(now)
  timeout "$limit" wine cmd /c exit 0 >/dev/null 2>&1
  t1=$(now)
  elapsed "$t0" "$t1"
}

# Native limit: the files written from their compressed forms by xz -d (the
# incompressible ones by cp), and a plain cp of the payload. Where the
# payload has one solid archive of its files (solid.tar.xz), the same bytes
# unpacked from it by tar and one xz decoder are the limit (tar-limit): a
# decoder set up once, as the solid peers have it; the per-file xz -d then
# stands beside it.
native_limit() { # payload
  local p=$1 t0 t1 target="$scratch/limit"
  rm -rf "$target"
  mkdir -p "$target"
  # The compressed forms are put in place first (not timed), then
  # decompressed in place; the stored files are copied.
  (cd "$work/$p/xz" && find . -name '*.xz' -print0 | xargs -0 cp --parents -t "$target")
  t0=$(now)
  (cd "$target" && find . -name '*.xz' -print0 | xargs -0 -n 2000 xz -d -T1)
  (cd "$work/$p/xz" && find . -type f ! -name '*.xz' -print0 | xargs -0 -r cp --parents -t "$target")
  t1=$(now)
  record "$p xz-limit $(elapsed "$t0" "$t1")"
  rm -rf "$target"
  if [ -f "$work/$p/solid.tar.xz" ]; then
    mkdir -p "$target"
    t0=$(now)
    tar -x -I 'xz -T1' -f "$work/$p/solid.tar.xz" -C "$target"
    t1=$(now)
    record "$p tar-limit $(elapsed "$t0" "$t1")"
    diff -rq "$work/payloads/$p" "$target" >/dev/null || record "$p fault tar-limit the unpacked files differ from the payload"
    rm -rf "$target"
  fi
  t0=$(now)
  cp -r "$work/payloads/$p" "$target"
  t1=$(now)
  record "$p cp $(elapsed "$t0" "$t1")"
  rm -rf "$target"
}

# A figure of a program's run; not recorded when the program overran.
timed() { # payload, figure, command...
  local p=$1 figure=$2 t0 t1 rc
  shift 2
  case $figure in *-install) record "$p load-${figure%-install} $(cut -d' ' -f1 /proc/loadavg)" ;; esac
  t0=$(now)
  guarded "$p" "$figure" "$@"
  rc=$?
  t1=$(now)
  [ $rc -eq 124 ] && return 1
  [ $rc -eq 0 ] || record "$p fault $figure exit code $rc"
  record "$p $figure $(elapsed "$t0" "$t1")"
}

# This uninstaller, timed as the peers' are, from its start to its end:
# stage 1 reads the log and asks, a copy of it (stage 2) removes what the
# log names and shows the end box. The driver starts first and looks for
# the question every few milliseconds (at-once), answers each box as soon
# as it has found it, and waits for the last UnInstall.exe to end; the
# uninstall ends with the driver's last line. What the boxes took (from
# being found to closed, each) is recorded as setup-boxes.
setup_uninstall() { # payload
  local p=$1 dir="$drive/bench/setup-$1" steps="$scratch/uninstall.steps" log="$scratch/uninstall.log" shot
  local driverPid tries=0 t0 end boxes
  shot="$shots/$p-setup-uninstall-$(date +%H%M%S).png"
  printf '%s\n' 'answer-box button=Yes at-once timeout=60' "answer-box button=OK at-once timeout=$limit" \
    'wait-exit name=UnInstall.exe at-once timeout=60' >"$steps"
  : >"$log"
  # Each line of the driver's output with the moment it arrived.
  timeout $((limit + 120)) wine "$driver" --failure-shot "$shot" "$steps" 2>&1 |
    while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$log" &
  driverPid=$!
  while ! grep -q ' line 1: ' "$log" && kill -0 "$driverPid" 2>/dev/null && [ $tries -lt $((limit * 20)) ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  t0=$(now)
  guarded "$p" setup-uninstall wine "$dir/UnInstall.exe"
  local rc=$?
  wait "$driverPid"
  end=$(awk '/ all [0-9]+ steps passed/ {print $1; exit}' "$log")
  boxes=$(sed -n 's/.* answered: the box closed \([0-9.]*\) ms .*/\1/p' "$log" | awk '{ms += $1} END {printf "%.3f", ms / 1000}')
  if [ $rc -eq 0 ] && [ -n "$end" ]; then
    record "$p setup-uninstall $(elapsed "$t0" "$end")"
    record "$p setup-boxes $boxes"
    # Its parts: up to the question, from the Yes to the end box (stage 2's
    # start and the log's lines), from the OK to the end.
    local found answered
    found=$(awk '/^[0-9.]+   box / {printf "%s ", $1}' "$log")
    answered=$(awk '/^[0-9.]+   answered: / {printf "%s ", $1}' "$log")
    read -r -a found <<<"$found"
    read -r -a answered <<<"$answered"
    if [ ${#found[@]} -eq 2 ] && [ ${#answered[@]} -eq 2 ]; then
      record "$p setup-uninstall-ask $(elapsed "$t0" "${found[0]}")"
      record "$p setup-uninstall-removal $(elapsed "${answered[0]}" "${found[1]}")"
      record "$p setup-uninstall-exit $(elapsed "${answered[1]}" "$end")"
    fi
  else
    [ $rc -eq 0 ] || [ $rc -eq 124 ] || record "$p fault setup-uninstall exit code $rc"
    record "$p fault setup-uninstall $(tail -n 12 "$log" | cut -d' ' -f2- | tr '\n' ' ') (screenshot ${shot#"$root"/})"
  fi
  # Stage 2 removes the program beside the log before its end box.
  wait_gone "$dir/UnInstall.exe" || record "$p fault setup-uninstall UnInstall.exe still there after $limit s"
}

# One program of a round: its install, the check of what it installed, its
# uninstall and what that left.
peer_nsis() { # payload, kind (nsis-solid, nsis-files)
  local p=$1 kind=$2 dir="$drive/bench/$2-$1"
  timed "$p" "$kind-install" wine "$work/$p/$kind-$p.exe" /S "/D=C:\\bench\\$kind-$p"
  check_tree "$p" "$kind" "$dir"
  timed "$p" "$kind-uninstall" wine "$dir/uninst.exe" /S "_?=C:\\bench\\$kind-$p"
  left_over "$p" "$kind" "$dir"
}

peer_inno() { # payload, kind (inno-solid, inno-files)
  local p=$1 kind=$2 dir="$drive/bench/$2-$1" t0 t1
  timed "$p" "$kind-install" wine "$work/$p/$kind-$p.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART "/DIR=C:\\bench\\$kind-$p"
  check_tree "$p" "$kind" "$dir"
  # Its uninstaller goes on in a copy of itself: timed until it has
  # removed itself.
  t0=$(now)
  if guarded "$p" "$kind-uninstall" wine "$dir/unins000.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART; then
    if wait_gone "$dir/unins000.exe"; then
      t1=$(now)
      record "$p $kind-uninstall $(elapsed "$t0" "$t1")"
    else
      record "$p fault $kind-uninstall unins000.exe still there after $limit s"
    fi
  fi
  left_over "$p" "$kind" "$dir"
}

this_setup() { # payload
  local p=$1 dir="$drive/bench/setup-$1"
  # From its own folder, as a double click starts it (the list of the
  # installed files goes beside it).
  (cd "$work/$p/setup" && timed "$p" setup-install wine setup.exe)
  check_tree "$p" setup "$dir"
  [ -e "$dir/UnInstall.exe" ] && setup_uninstall "$p"
  left_over "$p" setup "$dir"
  left_over_keys "$p"
}

limits() { # payload
  record "$1 wine-start $(wine_start)"
  native_limit "$1"
}

# Every round runs the same steps, each round starting one step later in
# this list (and going round), so that each program takes each place in
# turn (the first of a round runs right after the last of the one before).
order=(setup nsis-solid nsis-files inno-solid inno-files limits)
for run in $(seq 1 "$BENCH_RUNS"); do
  for p in $BENCH_ONLY; do
    steps=()
    for i in "${!order[@]}"; do steps+=("${order[$(((i + run - 1) % ${#order[@]}))]}"); done
    say "run $run, payload $p: ${steps[*]}"
    record "$p load $(cut -d' ' -f1 /proc/loadavg)"
    record "$p order $run ${steps[*]}"
    for step in "${steps[@]}"; do
      case $step in
        setup) this_setup "$p" ;;
        nsis-*) peer_nsis "$p" "$step" ;;
        inno-*) peer_inno "$p" "$step" ;;
        limits) limits "$p" ;;
      esac
    done
  done
done
exit 0
