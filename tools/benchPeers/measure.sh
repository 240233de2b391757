#!/usr/bin/env bash
# The measuring part of tools/bench-peers, run inside one tools/wine-session.
# Writes one line per figure into $BENCH_RESULTS:
#   <payload> <figure> <seconds>       (figures: setup-install, nsis-install,
#   inno-install, setup-uninstall, nsis-uninstall, inno-uninstall, xz-limit,
#   cp, wine-start)
#   <payload> check <installer> <ok|text of the fault>
set -u
root=$BENCH_ROOT
work=$BENCH_WORK
results=$BENCH_RESULTS
driver=$BENCH_DRIVER
drive="$WINEPREFIX/drive_c"
scratch=$(mktemp -d "$work/native.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

now() { echo "$EPOCHREALTIME"; }
elapsed() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }
record() { echo "$*" >>"$results"; }

# Every file of the payload is there with the same bytes; the installers'
# own files (uninstallers, their data and logs) are left out.
check_tree() { # payload, installer, folder (Unix)
  local payload=$1 who=$2 dir=$3 report
  report=$(diff -rq -x uninst.exe -x 'unins000.*' -x 'UnInstall.*' "$work/payloads/$payload" "$dir" 2>&1 | head -n 3)
  if [ -z "$report" ]; then record "$payload check $who ok"; else record "$payload check $who ${report//$'\n'/; }"; fi
}
# Waits until the path is gone (at most 600 s); the uninstallers of NSIS
# and Inno may still run after the process that was started has ended.
wait_gone() {
  local tries=0
  while [ -e "$1" ] && [ $tries -lt 6000 ]; do sleep 0.05; tries=$((tries + 1)); done
}
# What an uninstaller left: the folder and a count of what is still in it.
left_over() { # payload, installer, folder (Unix)
  if [ -e "$3" ]; then
    local n
    n=$(find "$3" -type f | wc -l)
    record "$1 leftover $2 $n"
    rm -rf "$3"
  fi
}

# The time wine takes to start and end a program that does nothing.
wine_start() {
  local t0 t1
  t0=$(now)
  wine cmd /c exit 0 >/dev/null 2>&1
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

timed() { # payload, figure, command...
  local p=$1 figure=$2 t0 t1
  shift 2
  t0=$(now)
  "$@" >"$scratch/last.log" 2>&1
  local rc=$?
  t1=$(now)
  [ $rc -eq 0 ] || record "$p fault $figure exit code $rc"
  record "$p $figure $(elapsed "$t0" "$t1")"
}

setup_uninstall() { # payload
  local p=$1 dir="$drive/bench/setup-$1" steps="$scratch/uninstall.steps"
  printf '%s\n' 'answer-box button=Yes timeout=60' 'answer-box button=OK timeout=600' >"$steps"
  # Each line of the driver's output with the moment it arrived: the second
  # step starts right after the Yes, and names the end box when it has
  # found it.
  "$root/tools/ui-session" --shared --driver "$driver" --exit-wait 60 --failure-shot "$scratch/failure.png" \
    "$steps" "$dir/UnInstall.exe" 2>&1 | while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$scratch/uninstall.log"
  local yes end
  yes=$(awk '/line 2: answer-box/ {print $1; exit}' "$scratch/uninstall.log")
  end=$(awk 'seen && /  box / {print $1; exit} /line 2: answer-box/ {seen=1}' "$scratch/uninstall.log")
  if [ -n "$yes" ] && [ -n "$end" ]; then
    record "$p setup-uninstall $(elapsed "$yes" "$end")"
  else
    record "$p fault setup-uninstall $(tail -n 5 "$scratch/uninstall.log" | tr '\n' ' ')"
  fi
  # Stage 2 ends once the box is answered.
  wait_gone "$dir/UnInstall.exe"
}

for run in $(seq 1 "$BENCH_RUNS"); do
  for p in $BENCH_ONLY; do
    echo "bench-peers: run $run, payload $p" >&2
    out="$work/$p"
    record "$p wine-start $(wine_start)"
    native_limit "$p"

    timed "$p" nsis-install wine "$out/nsis-$p.exe" /S "/D=C:\\bench\\nsis-$p"
    check_tree "$p" nsis "$drive/bench/nsis-$p"
    timed "$p" nsis-uninstall wine "$drive/bench/nsis-$p/uninst.exe" /S "_?=C:\\bench\\nsis-$p"
    left_over "$p" nsis "$drive/bench/nsis-$p"

    timed "$p" inno-install wine "$out/inno-$p.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART "/DIR=C:\\bench\\inno-$p"
    check_tree "$p" inno "$drive/bench/inno-$p"
    t0=$(now)
    wine "$drive/bench/inno-$p/unins000.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART >/dev/null 2>&1
    wait_gone "$drive/bench/inno-$p/unins000.exe"
    t1=$(now)
    record "$p inno-uninstall $(elapsed "$t0" "$t1")"
    left_over "$p" inno "$drive/bench/inno-$p"

    # From its own folder, as a double click starts it (the list of the
    # installed files goes beside it).
    (cd "$out/setup" && timed "$p" setup-install wine setup.exe)
    check_tree "$p" setup "$drive/bench/setup-$p"
    setup_uninstall "$p"
    left_over "$p" setup "$drive/bench/setup-$p"
  done
done
exit 0
