#!/usr/bin/env bash
# The measuring part of tools/bench-peers, run inside one tools/wine-session.
# Writes one line per figure into $BENCH_RESULTS:
#   <payload> <figure> <seconds>       (figures: setup-install, nsis-install,
#   inno-install, setup-uninstall, nsis-uninstall, inno-uninstall, xz-limit,
#   cp, wine-start)
#   <payload> check <installer> <ok|text of the fault>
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
# incompressible ones by cp), and a plain cp of the payload.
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
  t0=$(now)
  guarded "$p" "$figure" "$@"
  rc=$?
  t1=$(now)
  [ $rc -eq 124 ] && return 1
  [ $rc -eq 0 ] || record "$p fault $figure exit code $rc"
  record "$p $figure $(elapsed "$t0" "$t1")"
}

setup_uninstall() { # payload
  local p=$1 dir="$drive/bench/setup-$1" steps="$scratch/uninstall.steps" shot
  shot="$shots/$p-setup-uninstall-$(date +%H%M%S).png"
  printf '%s\n' 'answer-box button=Yes timeout=60' "answer-box button=OK timeout=$limit" >"$steps"
  # Each line of the driver's output with the moment it arrived: the second
  # step starts right after the Yes, and names the end box when it has
  # found it. A failing step describes the screen and saves a screenshot.
  timeout $((limit + 120)) "$root/tools/ui-session" --shared --driver "$driver" --driver-limit $((limit + 60)) --exit-wait 60 --failure-shot "$shot" \
    "$steps" "$dir/UnInstall.exe" 2>&1 | while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$scratch/uninstall.log"
  local yes end
  yes=$(awk '/line 2: answer-box/ {print $1; exit}' "$scratch/uninstall.log")
  end=$(awk 'seen && /  box / {print $1; exit} /line 2: answer-box/ {seen=1}' "$scratch/uninstall.log")
  if [ -n "$yes" ] && [ -n "$end" ]; then
    record "$p setup-uninstall $(elapsed "$yes" "$end")"
  else
    record "$p fault setup-uninstall $(tail -n 12 "$scratch/uninstall.log" | cut -d' ' -f2- | tr '\n' ' ') (screenshot ${shot#"$root"/})"
  fi
  # Stage 2 ends once the box is answered.
  wait_gone "$dir/UnInstall.exe" || record "$p fault setup-uninstall UnInstall.exe still there after $limit s"
}

for run in $(seq 1 "$BENCH_RUNS"); do
  for p in $BENCH_ONLY; do
    say "run $run, payload $p"
    out="$work/$p"
    record "$p wine-start $(wine_start)"
    native_limit "$p"

    timed "$p" nsis-install wine "$out/nsis-$p.exe" /S "/D=C:\\bench\\nsis-$p"
    check_tree "$p" nsis "$drive/bench/nsis-$p"
    timed "$p" nsis-uninstall wine "$drive/bench/nsis-$p/uninst.exe" /S "_?=C:\\bench\\nsis-$p"
    left_over "$p" nsis "$drive/bench/nsis-$p"

    timed "$p" inno-install wine "$out/inno-$p.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART "/DIR=C:\\bench\\inno-$p"
    check_tree "$p" inno "$drive/bench/inno-$p"
    # Its uninstaller goes on in a copy of itself: timed until it has
    # removed itself.
    t0=$(now)
    if guarded "$p" inno-uninstall wine "$drive/bench/inno-$p/unins000.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART; then
      if wait_gone "$drive/bench/inno-$p/unins000.exe"; then
        t1=$(now)
        record "$p inno-uninstall $(elapsed "$t0" "$t1")"
      else
        record "$p fault inno-uninstall unins000.exe still there after $limit s"
      fi
    fi
    left_over "$p" inno "$drive/bench/inno-$p"

    # From its own folder, as a double click starts it (the list of the
    # installed files goes beside it).
    (cd "$out/setup" && timed "$p" setup-install wine setup.exe)
    check_tree "$p" setup "$drive/bench/setup-$p"
    [ -e "$drive/bench/setup-$p/UnInstall.exe" ] && setup_uninstall "$p"
    left_over "$p" setup "$drive/bench/setup-$p"
    left_over_keys "$p"
  done
done
exit 0
