#!/usr/bin/env bash
# tools/test-all's summary of skipped tests on a ctest run's output and log
# as ctest writes them: every skipped test is named with its reason; one on
# the list of expected skips of its preset passes, and any other (another
# preset's, a longer name, a disabled test, one of no list at all) fails the
# run. Runs without building anything.
#   testAllSkips.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/test-skips.sh
. "$here/../test-skips.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/test-skips.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
status=0
wrong() {
  echo "WRONG: $*"
  status=1
}

# One test of the log: name, then its output lines.
log_entry() {
  local name=$1
  shift
  printf '%s\n' "----------------------------------------------------------" "3/9 Testing: $name" "3/9 Test: $name" \
    "Command: \"/bin/true\"" "Directory: /build" "\"$name\" start time: Dec 19 21:34 UTC" "Output:" \
    "----------------------------------------------------------" "$@" "<end of output>" "Test time =   0.01 sec"
}
{
  log_entry setupcore.SetupCopyTest.DiscFilesAndTheirPartFiles '[ RUN      ] SetupCopyTest.DiscFilesAndTheirPartFiles' \
    '/src/setupCopyTest.cpp:560: Skipped' 'the disc is a folder named D: natively' '' '[  SKIPPED ] 1 test'
  log_entry setupcore.SetupCopyTest.DiscFilesAndTheirPartFilesToo '/src/setupCopyTest.cpp:580: Skipped' 'a longer name'
  log_entry demo_disc_drive 'looking for a drive' 'no disc drive on this machine'
  log_entry quiet_skip
} >"$work/LastTest.log"
cat >"$work/output.txt" <<'EOF'
9/9 Test #9: quiet_skip ...........***Skipped   0.00 sec

The following tests did not run:
	  3 - setupcore.SetupCopyTest.DiscFilesAndTheirPartFiles (Skipped)
	  4 - setupcore.SetupCopyTest.DiscFilesAndTheirPartFilesToo (Skipped)
	  5 - demo_disc_drive (Skipped)
	  6 - switched_off (Disabled)
	  9 - quiet_skip (Skipped)

The following tests FAILED:
	  7 - broken (Failed)
EOF

# preset|the line its summary must have
cases='windows|    skipped: setupcore.SetupCopyTest.DiscFilesAndTheirPartFiles: the disc is a folder named D: natively (expected: *)
windows|    SKIPPED, NOT EXPECTED: setupcore.SetupCopyTest.DiscFilesAndTheirPartFilesToo: a longer name
windows|    SKIPPED, NOT EXPECTED: demo_disc_drive: no disc drive on this machine
windows|    SKIPPED, NOT EXPECTED: switched_off: disabled (its DISABLED property)
windows|    SKIPPED, NOT EXPECTED: quiet_skip: (no reason printed)
native|    SKIPPED, NOT EXPECTED: setupcore.SetupCopyTest.DiscFilesAndTheirPartFiles: the disc is a folder named D: natively'
for preset in windows native; do
  summary=()
  result=0
  report_skips "$preset" "$work/output.txt" "$work/LastTest.log" || result=$?
  [ "$result" = 1 ] || wrong "$preset: a run with unexpected skips passed"
  [ ${#summary[@]} = 5 ] || wrong "$preset: ${#summary[@]} lines for the 5 tests that did not run: $(printf '[%s] ' "${summary[@]}")"
  while IFS='|' read -r want line; do
    [ "$want" = "$preset" ] || continue
    found=0
    for got in "${summary[@]}"; do
      # shellcheck disable=SC2053 # the expected line may hold a * pattern
      [[ $got == $line ]] && found=1
    done
    [ $found = 1 ] || wrong "$preset: no line \"$line\" in: $(printf '[%s] ' "${summary[@]}")"
  done <<<"$cases"
done

# Only expected skips: the run passes, each skip named.
grep -v -E 'Too|demo_disc|switched_off|quiet_skip' "$work/output.txt" >"$work/expected.txt"
summary=()
report_skips windows "$work/expected.txt" "$work/LastTest.log" || wrong "a run with only expected skips failed: ${summary[*]}"
[ ${#summary[@]} = 1 ] || wrong "the expected skip is not named once: ${summary[*]}"

[ $status = 0 ] && echo "skip summary: each skip named with its reason; only the list's own skips of their preset pass"
exit $status
