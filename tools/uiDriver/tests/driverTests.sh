#!/usr/bin/env bash
# The UI driver against its test program, inside one wine session (run it
# through tools/wine-session): a whole session that uses every step kind,
# then runs that must fail, each with the message a person needs to see.
#   driverTests.sh UIDRIVER.exe UITARGET.exe OUTPUT-FOLDER
set -u
driver=$1
target=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
session="$here/../../ui-session"
rm -rf "$out"
mkdir -p "$out"
cd "$out" || exit 1
failures=0

problem() {
  echo "--- $1"
  failures=$((failures + 1))
}

# run NAME EXPECTED-CODE PROGRAM-EXIT STEPS-FILE [MESSAGE [PROGRAM-ARGS...]]
# MESSAGE (when not empty) is a line part that the output must hold.
run() {
  local name=$1 want=$2 programExit=$3 steps=$4 message=${5:-}
  shift 5 2>/dev/null || shift $#
  echo "=== $name"
  "$session" --shared --driver "$driver" --expect-exit "$programExit" --exit-wait 10 \
    --failure-shot "$name-failure.png" "$steps" "$target" "$@" 2>&1 | tee "$name.log"
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq "$want" ] || problem "$name: ui-session ended with $rc, expected $want"
  if [ -n "$message" ] && ! grep -qF -- "$message" "$name.log"; then
    problem "$name: the output does not say: $message"
  fi
}

# steps NAME: the step lines on standard input become NAME.steps
steps() {
  cat >"$1.steps"
}

run session 0 17 "$here/session.steps" "all 33 steps passed"
grep -q 'id=1011 .*msctls_progress32 .*visible enabled at 40 of 0..100' session.log || problem "session: list shows no progress"
for shot in "shots/pad.png --min 200x100" "shots/screen.png --size 1024x768"; do
  # shellcheck disable=SC2086
  python3 "$here/checkPng.py" $shot || problem "screenshot $shot"
done

run wizard 0 20 "$here/wizard.steps" "all 24 steps passed" wizard
python3 "$here/checkPng.py" shots/wizard2.png --min 200x100 || problem "screenshot shots/wizard2.png"

steps wizard-cancel <<'S'
wait-window class=#32770 text="Step one" timeout=30
press text=Cancel
answer-box button=Yes expect="Stop the wizard?"
wait-close
S
run wizard-cancel 0 21 wizard-cancel.steps "" wizard

steps closed <<'S'
wait-window class=#32770 text="Send &reports" process=UITARGET.exe timeout=30
close
wait-close
S
run closed 0 3 closed.steps

steps wrong-text <<'S'
wait-window caption="Driver Test Pad" timeout=30
expect-text id=1001 "Busy" timeout=1
S
run wrong-text 1 0 wrong-text.steps 'the control id=1001 shows "Ready", expected "Busy"'
python3 "$here/checkPng.py" wrong-text-failure.png --size 1024x768 || problem "failure screenshot"

steps bar-elsewhere <<'S'
wait-window caption="Driver Test Pad" timeout=30
expect-bar id=1011 at=100 timeout=1
S
run bar-elsewhere 1 0 bar-elsewhere.steps 'the control id=1011 "" stands at 40, not at 100, after 1 s'

steps not-a-bar <<'S'
wait-window caption="Driver Test Pad" timeout=30
expect-bar id=1001 at=40 timeout=1
S
run not-a-bar 1 0 not-a-bar.steps 'the control id=1001 is not a progress bar'

steps disabled <<'S'
wait-window caption="Driver Test Pad" timeout=30
press id=1007 timeout=1
S
run disabled 1 0 disabled.steps 'the control id=1007 "Loc&ked" is disabled'

steps hidden <<'S'
wait-window caption="Driver Test Pad" timeout=30
press text=Secret timeout=1
S
run hidden 1 0 hidden.steps 'the control text="Secret" is hidden'

steps missing <<'S'
wait-window caption="Driver Test Pad" timeout=30
press id=4242 timeout=0.5
S
run missing 1 0 missing.steps 'no control id=4242 in the window "Driver Test Pad" within 0.5 s'

steps no-window <<'S'
wait-window caption="No Such Pad" timeout=1
S
run no-window 1 0 no-window.steps 'no window with caption="No Such Pad" within 1 s'

steps other-process <<'S'
wait-window caption="Driver Test Pad" timeout=30
wait-window caption="Driver Test Pad" process=other.exe timeout=0.5
S
run other-process 1 0 other-process.steps 'no window with caption="Driver Test Pad" process=other.exe within 0.5 s'

steps read-only <<'S'
wait-window caption="Driver Test Pad" timeout=30
set-text id=1010 "changed"
S
run read-only 1 0 read-only.steps 'the control id=1010 is read-only'

steps box-text <<'S'
wait-window caption="Driver Test Pad" timeout=30
press id=1009
answer-box button=No expect="Delete everything?"
S
run box-text 1 0 box-text.steps 'the message box says "Keep the changes?\nThey stay until the pad closes.", expected "Delete everything?"'

steps box-button <<'S'
wait-window caption="Driver Test Pad" timeout=30
press id=1009
answer-box button=OK
S
run box-button 1 0 box-button.steps 'the message box has no OK button'

steps behind-box <<'S'
wait-window caption="Driver Test Pad" timeout=30
press id=1009
press id=1006 timeout=1
S
run behind-box 1 0 behind-box.steps 'the window "Driver Test Pad" is disabled: a message box or dialog is above it'

steps close-behind-box <<'S'
wait-window caption="Driver Test Pad" timeout=30
press id=1009
answer-box button=No
press id=1009
close
S
run close-behind-box 1 0 close-behind-box.steps 'FAILED line 5: close'

steps no-box <<'S'
wait-window caption="Driver Test Pad" timeout=30
answer-box button=Yes timeout=1
S
run no-box 1 0 no-box.steps 'no message box within 1 s'

steps not-a-checkbox <<'S'
wait-window caption="Driver Test Pad" timeout=30
check id=1006
S
run not-a-checkbox 1 0 not-a-checkbox.steps 'is not a check box or radio button'

steps press-checkbox <<'S'
wait-window caption="Driver Test Pad" timeout=30
press id=1002
S
run press-checkbox 1 0 press-checkbox.steps 'is a check box or radio button: use check or uncheck'

steps type-into-label <<'S'
wait-window caption="Driver Test Pad" timeout=30
set-text id=1001 "typed"
S
run type-into-label 1 0 type-into-label.steps 'the control id=1001 is a Static, not an edit control'

# A timed run's steps: the box answered at once, with how long it stayed.
steps at-once <<'S'
wait-window caption="Driver Test Pad" timeout=30
press id=1009
answer-box button=No at-once expect="Keep the changes?*"
press text=Cancel
wait-exit name=uiTarget.exe at-once
S
run at-once 0 3 at-once.steps 'answered: the box closed'

# The steps pass, but the program ends with another code (Cancel gives 3).
steps other-exit <<'S'
wait-window caption="Driver Test Pad" timeout=30
press text=Cancel
wait-exit name=uiTarget.exe
S
run other-exit 3 0 other-exit.steps 'program exit code 3 (expected 0)'

# The steps pass and the program stays open: it is stopped.
steps left-open <<'S'
wait-window caption="Driver Test Pad" timeout=30
S
"$session" --shared --driver "$driver" --exit-wait 1 left-open.steps "$target" >left-open.log 2>&1
rc=$?
cat left-open.log
if [ "$rc" -ne 3 ] || ! grep -q "was stopped" left-open.log; then problem "left-open: ended with $rc"; fi

# A script with an error runs no step at all.
steps bad-script <<'S'
wait-window caption="Driver Test Pad" timeout=30
press idd=1006
S
run bad-script 2 0 bad-script.steps 'bad-script.steps: line 2: press takes no "idd" (it takes: id, text, class, timeout)'

if [ "$failures" -ne 0 ]; then
  echo "driverTests: $failures problems"
  exit 1
fi
echo "driverTests: all passed"
