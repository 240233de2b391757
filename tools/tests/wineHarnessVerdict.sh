#!/usr/bin/env bash
# The harness's verdict through every way the shell tests call a session:
# a session that fails must fail the run, whether it was called directly,
# through the demo's run_setup, refused_session and install_demo, as the
# setup's program sessions call it, inside "( ... )", a pipeline or a
# command substitution; and the same run passes when its session passes.
# Runs without wine: a stand-in takes the place of tools/ui-session, and the
# wine session's start and stop do nothing.
#   wineHarnessVerdict.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/harness-verdict.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The stand-in session: STANDIN_RESULT=pass or fail, the codes file written
# as tools/ui-session writes it.
cat >"$work/session" <<'EOF'
#!/usr/bin/env bash
codes=""
while [ $# -gt 0 ]; do
  case $1 in
    --codes) codes=$2; shift 2 ;;
    --shared) shift ;;
    --*) shift 2 ;;
    *) break ;;
  esac
done
if [ "$STANDIN_RESULT" = pass ]; then
  [ -n "$codes" ] && echo "driver=0 program=0" >"$codes"
  echo "ui-session: program exit code 0"
  exit 0
fi
[ -n "$codes" ] && echo "driver=1 program=0" >"$codes"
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
harness_start "$form"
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
  # A session in a subshell, its status carried out as the project's
  # scripts must; a count that stays in a subshell is the pipeline's,
  # substitution's and background job's case below.
  subshell) (cd "$dist" && ui "$(steps s 'wait 1')" setup.exe) || fail "the session in a subshell failed" ;;
  pipeline) ui "$(steps s 'wait 1')" "$dist/setup.exe" | sed 's/^/  /' ;;
  substitution) said=$(ui "$(steps s 'wait 1')" "$dist/setup.exe"); echo "$said" ;;
  background) ui "$(steps s 'wait 1')" "$dist/setup.exe" & wait $! ;;
  *) echo "unknown form $form"; exit 2 ;;
esac
harness_end
EOF
chmod +x "$work/run.sh"

status=0
for form in direct exit run_setup refused_session install_demo program_session subshell pipeline substitution background; do
  for result in fail pass; do
    want=1
    [ $result = pass ] && want=0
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
[ $status = 0 ] && echo "harness verdict: every calling form fails the run on a failed session and passes on a passed one"
exit $status
