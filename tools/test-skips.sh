# shellcheck shell=bash
# The skipped tests of a ctest run, for tools/test-all's summary. Sourced,
# not run.
#   expected_skips                the list of skips a run may have
#   report_skips PRESET OUT LOG   appends a line to the array summary for
#                                 each test that the ctest output OUT says
#                                 was skipped, with the reason its log LOG
#                                 gives; returns 1 when one is not on the
#                                 list

# The tests that may be skipped on a machine like the one the project is
# built on, one a line: the preset, the test's whole name (an extended
# regular expression without "|") and why it is skipped there. The summary
# names every skipped test with the reason its output gives; a skip that
# this list does not name fails the run, so that a test that stopped
# running is seen. Natively no test skips.
expected_skips() {
  cat <<'EOF'
windows|setupcommon\.WineTreeLinks\..*|needs the links that tools/wine-links plants; its setupcommon_tree_links entry runs it on them
windows|setupcore\.WinePayloadTest\.PlantedLinkRedirectsNoWrite|needs the links that tools/wine-links plants; its setupcore_payload_links entry runs it on them
windows|setupcore\.WinePayloadTest\.InstalledFilesListReplacesAPlantedLink|needs the links that tools/wine-links plants; its setupcore_payload_links entry runs it on them
windows|uninstallcore\.WineUserDataLinks\..*|needs the links that tools/wine-links plants; its uninstallcore_userdata_links entry runs it on them
windows|uninstallcore\.WineUserDataProfile\..*|needs a prefix made for a user named in Cyrillic; its uninstallcore_userdata_profile entry makes one
windows|setupcore\.SetupCopyTest\.DiscFilesAndTheirPartFiles|its fake disc is a folder named "D:", which Windows cannot have; the native entry runs it
EOF
}

# Prints the reason a skipped test gives in a ctest log: the line after
# googletest's "Skipped" line, or else the last line of its output.
skip_reason() { # log, test name
  awk -v name="$2" '
    !inside && /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == name); next }
    inside && $0 == "<end of output>" { exit }
    inside && after && NF { reason = $0; exit }
    inside && /: Skipped$/ { after = 1; next }
    inside && NF && !/^-+$/ && !/^Output:$/ && !/^\[/ && !/^(Command|Directory): / && !/ start time: / { last = $0 }
    END { if (reason == "") reason = last; if (reason == "") reason = "(no reason printed)"; print reason }' "$1" 2>/dev/null
}

# Names each test that ctest skipped in a run (its output in FILE, its log
# in LOG) with its reason; returns 1 when one is not on the list of
# expected skips.
report_skips() { # preset, ctest output, ctest log
  local preset=$1 name kind reason pattern why entryPreset entryWhy result=0
  while IFS='|' read -r name kind; do
    if [ "$kind" = Disabled ]; then
      reason="disabled (its DISABLED property)"
    else
      reason=$(skip_reason "$3" "$name")
    fi
    why=""
    while IFS='|' read -r entryPreset pattern entryWhy; do
      [ "$entryPreset" = "$preset" ] || continue
      if [[ $name =~ ^($pattern)$ ]]; then
        why=$entryWhy
        break
      fi
    done < <(expected_skips)
    if [ -n "$why" ]; then
      summary+=("    skipped: $name: $reason (expected: $why)")
    else
      summary+=("    SKIPPED, NOT EXPECTED: $name: $reason")
      result=1
    fi
  done < <(sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (\(Skipped\|Disabled\))$/\1|\2/p' "$2")
  return $result
}
