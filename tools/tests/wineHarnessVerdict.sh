#!/usr/bin/env bash
# The harness's verdict through every way the shell tests call a session:
# a session that fails must fail the run, whether it was called directly,
# through the demo's run_setup, refused_session and install_demo, as the
# setup's program sessions call it, inside "( ... )", a pipeline or a
# command substitution; and the same run passes when its session passes.
# The same for the snapshots and their comparison: a registry export that
# cannot be read or holds almost nothing fails the snapshot, and a
# comparison with a side that was never taken, or with empty parts, fails
# the run, and so does a difference no allowed pattern matches or an
# allowed pattern that cannot be read, and an export of the uninstall entries that fails or
# cannot be read, which must not read as "the product has no entry", and a
# reg that cannot read what is marked for deletion at restart, which must
# not read as "nothing is marked".
# Runs without wine: a stand-in takes the place of tools/ui-session and of
# wine's regedit, and the wine session's start and stop do nothing.
#   wineHarnessVerdict.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/harness-verdict.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The stand-in session: STANDIN_RESULT=pass, fail (a step failed), stopped
# (every step passed, but the program did not end and was stopped) or
# other-exit (every step passed, the program ended with 3 where the
# session expects its own code); its exit code and the codes file as
# tools/ui-session gives them.
cat >"$work/session" <<'EOF'
#!/usr/bin/env bash
codes="" expect=0
while [ $# -gt 0 ]; do
  case $1 in
    --codes) codes=$2; shift 2 ;;
    --expect-exit) expect=$2; shift 2 ;;
    --shared) shift ;;
    --*) shift 2 ;;
    *) break ;;
  esac
done
case $STANDIN_RESULT in
  pass)
    [ -n "$codes" ] && echo "driver=0 program=$expect stopped=0" >"$codes"
    echo "ui-session: program exit code $expect (expected $expect)"
    exit 0 ;;
  stopped)
    [ -n "$codes" ] && echo "driver=0 program=143 stopped=1" >"$codes"
    echo "ui-session: program still ran after the steps and was stopped (exit code 143)"
    exit 3 ;;
  other-exit)
    [ -n "$codes" ] && echo "driver=0 program=$((expect + 3)) stopped=0" >"$codes"
    echo "ui-session: program exit code $((expect + 3)) (expected $expect)"
    exit 3 ;;
esac
[ -n "$codes" ] && echo "driver=1 program=0 stopped=0" >"$codes"
echo "stand-in: the step did not pass"
exit 1
EOF
chmod +x "$work/session"

# One run: the harness sourced, the wine session stood in for, one calling
# form, the verdict.
cat >"$work/run.sh" <<'EOF'
#!/usr/bin/env bash
set -u
form=$1
. "$HARNESS_ROOT/tools/wine-harness.sh"
wine_session_traps() { :; }
wine_session_start() {
  export WINEPREFIX="$WINE_SESSION_KEEP/prefix" HOME="$WINE_SESSION_KEEP/home"
  mkdir -p "$WINEPREFIX/drive_c" "$HOME"
}
wine_session_stop() { :; }
wine_session_user() { echo player; }
# regedit's export: UTF-16 with its mark and 200 keys, one key only
# (STANDIN_EXPORT=small), or bytes that are not UTF-16 (broken).
# reg query: the restart's key without the value of the operations marked
# for it (nothing marked), or a reg that cannot run (STANDIN_REG=fails).
wine() {
  if [ "$1" = reg ]; then
    [ "${STANDIN_REG:-}" = fails ] && return 1
    [ "$2 $#" = "query 3" ]
    return
  fi
  [ "$1 $2" = "regedit /E" ] || return 1
  local keys=200 i
  case ${STANDIN_EXPORT:-whole} in
    broken) printf '\xff\xfeW\x00i' >"$3"; return 0 ;;
    fails) return 1 ;;
    small) keys=1 ;;
  esac
  { printf 'Windows Registry Editor Version 5.00\r\n'
    for i in $(seq 1 $keys); do printf '\r\n[%s\\Key%d]\r\n"v"="%d"\r\n' "$4" "$i" "$i"; done
  } | iconv -f UTF-8 -t UTF-16 >"$3"
}
harness_start "$form"
# A prefix with as many files as a small wine prefix has.
mkdir -p "$WINEPREFIX/drive_c/windows"
for i in $(seq 1 120); do : >"$WINEPREFIX/drive_c/windows/file$i.dll"; done
# The snapshot and compare forms break their snapshots when the result is fail.
broken=whole
[ "$STANDIN_RESULT" != pass ] && broken=$form
. "$HARNESS_ROOT/demo/tests/demoSteps.sh"
dist="$drive/Downloads/Setup"
mkdir -p "$dist"
case $form in
  direct) ui "$(steps s 'wait 1')" "$dist/setup.exe" ;;
  exit) ui --exit 0 "$(steps s 'wait 1')" "$dist/setup.exe" ;;
  run_setup) run_setup "$(steps s 'wait 1')" ;;
  refused_session) refused_session s "The file * is damaged." ;;
  install_demo) install_demo s "$dist/setup.exe" "" "" ;;
  program_session)
    ui --dir "$dist" --exit 0 "$(steps s 'wait 1')" setup.exe
    harness_stop
    [ "$(failure_count)" = 0 ] || harness_end
    ;;
  # A session started from its own folder in this shell, where its count
  # is kept; a count that stays in a subshell is the pipeline's,
  # substitution's and background job's case below.
  chdir)
    cd "$dist" || exit 2
    ui "$(steps s 'wait 1')" setup.exe
    cd - >/dev/null || exit 2
    ;;
  pipeline) ui "$(steps s 'wait 1')" "$dist/setup.exe" | sed 's/^/  /' ;;
  substitution) said=$(ui "$(steps s 'wait 1')" "$dist/setup.exe"); echo "$said" ;;
  background) ui "$(steps s 'wait 1')" "$dist/setup.exe" & wait $! ;;
  # A snapshot whose export cannot be read, or holds almost nothing.
  snapshot-broken | snapshot-small) STANDIN_EXPORT=${broken#snapshot-} snapshot s ;;
  # The uninstall entries read from an export that fails or cannot be read:
  # that is no proof that the product has no entry.
  uninstall-entry-broken | uninstall-entry-fails)
    [ "$broken" != whole ] && export STANDIN_EXPORT=${broken#uninstall-entry-}
    [ -n "$(uninstall_command)" ] && fail "the stand-in's export names the product"
    ;;
  # What is marked for deletion at restart, read by a reg that cannot run:
  # that is no proof that nothing is marked.
  restart-unreadable)
    [ "$broken" != whole ] && export STANDIN_REG=fails
    restart_after_uninstall
    ;;
  # A comparison with one side never taken, or with a part empty on both.
  compare-missing | compare-empty)
    snapshot before
    [ "$broken" = compare-missing ] || snapshot after
    if [ "$broken" = compare-empty ]; then
      : >"$run_dir/before/HKEY_CURRENT_USER.txt"
      : >"$run_dir/after/HKEY_CURRENT_USER.txt"
    fi
    compare before after
    ;;
  # Differences that are allowed, with one that is not, or with a pattern
  # grep cannot read: either fails the comparison.
  compare-allowed | compare-badpattern)
    snapshot before
    mkdir -p "$drive/Installed"
    for i in 1 2 3; do : >"$drive/Installed/file$i.txt"; done
    [ "$broken" = compare-allowed ] && : >"$drive/stray.txt"
    allow '^> prefix: drive_c/Installed/' "what the stand-in installed"
    [ "$broken" = compare-badpattern ] && allow '^> prefix: (' "a pattern grep cannot read"
    snapshot after
    compare before after
    ;;
  *) echo "unknown form $form"; exit 2 ;;
esac
harness_end
EOF
chmod +x "$work/run.sh"

status=0
for form in direct exit run_setup refused_session install_demo program_session chdir pipeline substitution background \
  snapshot-broken snapshot-small compare-missing compare-empty compare-allowed compare-badpattern uninstall-entry-broken uninstall-entry-fails \
  restart-unreadable; do
  results="fail pass"
  case $form in snapshot-* | compare-* | uninstall-entry-* | restart-*) ;; *) results="fail stopped other-exit pass" ;; esac
  for result in $results; do
    want=1
    [ "$result" = pass ] && want=0
    HARNESS_ROOT=$root HARNESS_OUT="$work/out" HARNESS_UI_SESSION="$work/session" STANDIN_RESULT=$result \
      "$work/run.sh" "$form" >"$work/$form-$result.log" 2>&1
    got=$?
    if [ "$got" != "$want" ]; then
      echo "WRONG: $form with a session that does $result: the run ended with $got, not $want"
      sed 's/^/    /' "$work/$form-$result.log"
      status=1
    fi
  done
done
[ $status = 0 ] && echo "harness verdict: every calling form fails the run on a failed session, on a program that had to be stopped" \
  "and on one that ended with another code than its session expects, and passes on a passed one;" \
  "a snapshot not taken whole, a comparison with a missing or empty side and unreadable restart marks fail it"
exit $status
