#!/usr/bin/env bash
# User-data folders of a user whose name the ANSI code page cannot hold, in
# a wine prefix of its own made for that user (wine names the profile
# folder after USER):
#   userDataProfile.sh <winerun> <uninstallcore_tests.exe>
# The WineUserDataProfile test makes the game's folders in the user's real
# local application-data and documents folders, and the uninstaller's code
# must offer them (by their short forms) and delete them.
set -eu
winerun=$1
tests=$2
# Never the enclosing session's prefix: that one was made for another user.
exec env -u WINERUN_SHARED -u WINEPREFIX USER=$'\xd0\xa2\xd0\xb5\xd1\x81\xd1\x82\xd0\xb5\xd1\x80' \
  LOGNAME=$'\xd0\xa2\xd0\xb5\xd1\x81\xd1\x82\xd0\xb5\xd1\x80' USERDATA_PROFILE_TEST=1 \
  "$winerun" "$tests" --gtest_filter='WineUserDataProfile.*'
