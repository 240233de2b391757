#!/usr/bin/env bash
# Whole runs of the uninstaller under wine, in a wine session of their own
# (a throwaway prefix and home, so that changing TEMP or removing files
# touches nothing else): each run's message boxes are answered by the UI
# driver, and the files and the registry are checked from outside.
#   uninstallRuns.sh UnInstall.exe UnInstallEarlier.exe GameuxInstallHelper.dll
set -u
program=$1
earlier=$2
gameux=$3
here=$(cd "$(dirname "$0")" && pwd)
# The runs' folder (steps, logs, screenshots, a failed run's prefix) is
# runs/ in the current folder.
export HARNESS_OUT=${HARNESS_OUT:-$(pwd)} HARNESS_LANG=en_US.UTF-8
# shellcheck source=tools/wine-harness.sh
. "$here/../../../../tools/wine-harness.sh"
harness_start runs

desktop="C:\\users\\$user\\Desktop"
# Wine links the user's Desktop to the home folder; here it links to a
# folder of its own that stays empty, as a fresh home would be, so that
# removing the empty Desktop would reach through the link.
desktopTarget="$run_dir/desktop-home"
mkdir -p "$desktopTarget"
rm -rf "$drive/users/$user/Desktop"
ln -s "$desktopTarget" "$drive/users/$user/Desktop"

expect_gone() { for p in "$@"; do [ -e "$(unixpath "$p")" ] && fail "still there: $p"; done; }
expect_kept() { for p in "$@"; do [ -e "$(unixpath "$p")" ] || fail "removed: $p"; done; }
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
value_exists() { wine reg query "$1" /v "$2" >/dev/null 2>&1; }
# A key counts as gone only where reg query reads its hive: a reg that
# cannot run at all must not pass for a clean registry.
expect_key_gone() {
  local k
  for k in "$@"; do
    if key_exists "$k"; then
      fail "key still there: $k"
    elif ! key_exists "${k%%\\*}"; then
      fail "reg query cannot read ${k%%\\*}, so $k cannot be shown gone"
    fi
  done
}
expect_key_kept() { for k in "$@"; do key_exists "$k" || fail "key removed: $k"; done; }
# A value counts as gone only where reg query reads its key.
expect_value_gone() { # key, value name
  if value_exists "$1" "$2"; then
    fail "value still there: $1 $2"
  elif ! key_exists "$1"; then
    fail "reg query cannot read $1, so its value $2 cannot be shown gone"
  fi
}
# Waits (up to 60 s) until the file is gone, then until stage 2 (the
# temporary copy, which runs on after stage 1) has ended.
wait_gone() {
  local tries=0
  while [ -e "$(unixpath "$1")" ] && [ $tries -lt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
  wait_programs_gone 'STP.*\.tmp'
}

# The temporary copy's private folder (in the Windows folder's Temp) and
# its record went when the copy ended; what a running program cannot delete
# of itself (its own file, then its folder) is marked for deletion at the
# next restart. Nothing of it is ever in the user's TEMP.
windowsTemp="$drive/windows/temp"
expect_copy_gone() { # what ran
  local pending entry file left
  # An empty listing of a folder that is not there would prove nothing.
  [ -d "$windowsTemp" ] || fail "$1: the Windows folder's Temp ($windowsTemp) is not there to be looked into"
  pending=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null | tr -d '\r')
  for entry in "$windowsTemp"/[Ss][Tt][Pp]*; do
    [ -e "$entry" ] || continue
    for file in "$entry" "$entry"/*; do
      [ -e "$file" ] || continue
      left=${file#"$windowsTemp"/}
      left=${left//\//\\}
      grep -q -i -F "\\temp\\$left" <<<"$pending" ||
        fail "$1: the temporary copy left $left in the Windows folder's Temp, not marked for deletion at restart"
    done
  done
  for entry in "$drive/Temp With Blank"/[Ss][Tt][Pp]*; do
    [ -e "$entry" ] && fail "$1: the temporary copy went into the user's TEMP: ${entry##*/}"
  done
  # The record of the copy's private folder.
  expect_key_gone 'HKLM\SOFTWARE\Installer Engine Private Folders'
}

table='LANGUAGE,English
UNINSTALL_APP_NAME,%0 Uninstall
UNINSTALL_FAIL_NOTFOUND,"The log %s of %0 was not found."
UNINSTALL_QUESTION,Remove %0 and all of its parts?
UNINSTALL_END,"%0 is removed. Delete the saved games too?%s"
UNINSTALL_END_OK,%0 has been removed.
'

# A product as the setup leaves it: program, table and log, files, a
# foreign file of the user's, registry keys and values.
install_product() { # folder name, uninstaller program, tag of its file types
  local dir="$drive/Games/$1" tag=$3
  mkdir -p "$dir/data" "$dir/saves"
  cp "$2" "$dir/UnInstall.exe"
  printf '%s' "$table" >"$dir/UnInstall.csv"
  log_of "$1" "$tag" >"$dir/UnInstall.log"
  for f in data/a.pbo data/old.pbo kept.pbo readme.txt; do echo payload >"$dir/$f"; done
  cp "$gameux" "$dir/GameuxInstallHelper.dll"
  echo "the user's own" >"$dir/saves/mine.sav"
  mkdir -p "$(unixpath "$desktop")"
  echo lnk >"$(unixpath "$desktop")/$1.lnk"
  reg_add "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" /v UninstallString /d "\"C:\\Games\\$1\\UnInstall.exe\""
  reg_add "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" /v InstallerEngineLog /d "C:\\Games\\$1\\UnInstall.log"
  reg_add "HKLM\\Software\\Velmora Test\\$1" /v MAIN /d "C:\\Games\\$1"
  reg_add "HKLM\\Software\\Velmora Test\\$1\\expansions\\Winter" /v MAIN /d "C:\\Games\\$1"
  reg_add "HKLM\\Software\\Velmora Test\\$1 Plain" /v MAIN /d "C:\\Games\\$1"
  reg_add "HKCR\\.vxt${tag}x" /ve /d "VexaTest.Save"
  # A shared file type as its registration leaves it: the extension carries
  # the owner's version.
  reg_add "HKCR\\.vxe${tag}x" /ve /d "VexaTest.Edit"
  reg_add "HKCR\\.vxe${tag}x" /v fileVersion /t REG_DWORD /d 2
  reg_add "HKCR\\.vxe${tag}x\\AppsTable\\Vexa Editor" /ve /d "C:\\Games\\$1\\ed.exe"
  reg_add "HKCU\\Software\\Velmora Test\\$1" /v Volume /d 7
  reg_add "HKCU\\Software\\Velmora Test\\$1" /v Player /d Mira
}

log_of() { # folder name, tag of its file types
  local p="C:\\Games\\$1" tag=$2
  printf '%s\r\n' "$1" \
    "D:C:\\Games" "D:$p" "D:$p\\data" "F:$p\\data\\a.pbo" \
    "E:!data\\new.pbo:$p\\data\\old.pbo" "E:data\\absent.pbo:$p\\kept.pbo" "e::$p\\readme.txt" \
    "W:$p\\vexa.exe" \
    "K:Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" \
    "K:Software\\Velmora Test\\$1" "k:Software\\Velmora Test\\$1 Plain" \
    "C:.vxt${tag}x" "A:.vxe${tag}x:Vexa Editor" \
    "U:Software\\Velmora Test\\$1:Volume" \
    "G:{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:$p\\GameuxInstallHelper.dll" \
    "G:{11111111-2222-3333-4444-555555555555}:C:\\Elsewhere\\GameuxInstallHelper.dll" \
    "G:{11111111-2222-3333-4444-555555555555}:C:\\Games\\GameuxInstallHelper.dll" \
    "G:{11111111-2222-3333-4444-555555555555}:$p\\data\\..\\..\\..\\Elsewhere\\GameuxInstallHelper.dll" \
    "P:A:$1" \
    "F:$p\\UnInstall.exe" "F:$p\\UnInstall.csv" "F:$p\\UnInstall.log" \
    "D:$desktop" "F:$desktop\\$1.lnk"
}

# A library of the same name outside every product folder, and one in the
# folder above the products': never loaded.
mkdir -p "$drive/Elsewhere" "$drive/Games"
cp "$gameux" "$drive/Elsewhere/GameuxInstallHelper.dll"
cp "$gameux" "$drive/Games/GameuxInstallHelper.dll"
expect_gameux() { # folder name: the product's own library was called, and only with its GUID
  local calls="$drive/Games/$1/gameux-calls.txt"
  local want='RemoveFromGameExplorer {00ABCDEF-0012-BEEF-0A00-FF01109C0005}
RemoveTasks {00ABCDEF-0012-BEEF-0A00-FF01109C0005}'
  local got
  got=$(tr -d "\r" <"$calls" 2>/dev/null)
  [ "$got" = "$want" ] || fail "the Game Explorer calls of $1 were: $got"
  [ -e "$drive/Elsewhere/gameux-calls.txt" ] && fail "a library outside the product folder was loaded"
  [ -e "$drive/Games/gameux-calls.txt" ] && fail "a library in the folder above the product's was loaded"
}

# A temporary folder with a blank in its name (stage 1 copies itself there).
mkdir -p "$drive/Temp With Blank"
reg_add 'HKCU\Environment' /v TEMP /d 'C:\Temp With Blank'
reg_add 'HKCU\Environment' /v TMP /d 'C:\Temp With Blank'

echo "=== the log is missing"
mkdir -p "$drive/Games/No Log"
cp "$program" "$drive/Games/No Log/UnInstall.exe"
printf '%s' "$table" >"$drive/Games/No Log/UnInstall.csv"
# Each outcome has its own exit code: 1 the log is missing, 2 No.
ui --exit 1 "$(steps notfound 'answer-box button=OK caption="Unknown Application Uninstall" expect="The log C:\\Games\\No Log\\UnInstall.log of Unknown Application was not found."')" \
  "$drive/Games/No Log/UnInstall.exe"

echo "=== No to the question removes nothing"
install_product "Vexa No" "$program" no
ui --exit 2 "$(steps no 'answer-box button=No caption="Vexa No Uninstall" expect="Remove Vexa No and all of its parts?"')" \
  "$drive/Games/Vexa No/UnInstall.exe"
expect_kept 'C:\Games\Vexa No\data\a.pbo' 'C:\Games\Vexa No\UnInstall.log' 'C:\Games\Vexa No\readme.txt' "$desktop\\Vexa No.lnk"
expect_key_kept 'HKLM\Software\Velmora Test\Vexa No' 'HKCR\.vxtnox'
# Stage 1 copies itself into the Windows folder's Temp (never the user's
# TEMP, which stays empty): neither may hold a copy, and a folder that
# cannot be listed proves nothing.
for folder in "$windowsTemp" "$drive/Temp With Blank"; do
  pattern='^STP'
  [ "$folder" = "$windowsTemp" ] || pattern=.
  if ! listed=$(ls -A "$folder" 2>&1); then
    fail "$folder could not be listed to show that stage 1 made no copy: $listed"
  elif grep -q -i -- "$pattern" <<<"$listed"; then
    fail "stage 1 copied itself although the answer was No: $(tr '\n' ' ' <<<"$listed")"
  fi
done
[ -e "$drive/Games/Vexa No/gameux-calls.txt" ] && fail "the Game Explorer entry went although the answer was No"
rm -f "$desktopTarget/Vexa No.lnk" # the Desktop is empty again for the runs below

echo "=== stage 1 to stage 2 through the temporary copy: everything the log names goes"
install_product "Vexa Test" "$program" cur
ui --exit 0 "$(steps full 'answer-box button=Yes caption="Vexa Test Uninstall" expect="Remove Vexa Test and all of its parts?"' \
  'answer-box button=OK caption="Vexa Test Uninstall" expect="Vexa Test has been removed." timeout=60')" \
  "$drive/Games/Vexa Test/UnInstall.exe"
wait_gone 'C:\Games\Vexa Test\UnInstall.log'
wait_programs_gone 'STP.*\.tmp'
expect_copy_gone "the current build"
expect_gone 'C:\Games\Vexa Test\data' 'C:\Games\Vexa Test\readme.txt' 'C:\Games\Vexa Test\UnInstall.exe' \
  'C:\Games\Vexa Test\UnInstall.csv' 'C:\Games\Vexa Test\UnInstall.log' "$desktop\\Vexa Test.lnk"
expect_kept 'C:\Games\Vexa Test\saves\mine.sav' 'C:\Games\Vexa Test\kept.pbo' 'C:\Games' "$desktop"
if [ ! -d "$desktopTarget" ] || [ ! -L "$drive/users/$user/Desktop" ]; then fail "the Desktop or the folder it links to went"; fi
expect_key_gone 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexa Test' \
  'HKLM\Software\Velmora Test\Vexa Test' 'HKLM\Software\Velmora Test\Vexa Test Plain' 'HKCR\.vxtcurx' \
  'HKCR\.vxecurx'
expect_value_gone 'HKCU\Software\Velmora Test\Vexa Test' Volume
value_exists 'HKCU\Software\Velmora Test\Vexa Test' Player || fail "the other HKCU value went too"
expect_gameux "Vexa Test"

echo "=== the upgrade call leaves the registry, asks nothing and shows no box"
install_product "Vexa Up" "$program" up
# As the setup calls it: from the product folder, the log named relative to it.
pushd "$drive/Games/Vexa Up" >/dev/null || exit 70
ui --exit 0 "$(steps upgrade 'wait-exit name=UnInstall.exe timeout=60')" \
  "$drive/Games/Vexa Up/UnInstall.exe" '#@#uninstall.log' -upgrade
popd >/dev/null || exit 70
expect_gone 'C:\Games\Vexa Up\data' 'C:\Games\Vexa Up\UnInstall.log' 'C:\Games\Vexa Up\readme.txt'
expect_key_kept 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexa Up' \
  'HKLM\Software\Velmora Test\Vexa Up\expansions\Winter' 'HKLM\Software\Velmora Test\Vexa Up Plain' 'HKCR\.vxtupx'
value_exists 'HKCU\Software\Velmora Test\Vexa Up' Volume || fail "the upgrade call removed an HKCU value"
expect_key_gone 'HKCR\.vxeupx\AppsTable\Vexa Editor'
expect_gameux "Vexa Up"

echo "=== the earlier build on a log with every letter"
install_product "Vexa Old" "$earlier" old
ui --exit 0 "$(steps earlier 'answer-box button=Yes caption="Vexa Old Uninstall" expect="Remove Vexa Old and all of its parts?"' \
  'answer-box button=OK caption="Vexa Old Uninstall" expect="Vexa Old has been removed." timeout=60')" \
  "$drive/Games/Vexa Old/UnInstall.exe"
wait_gone 'C:\Games\Vexa Old\UnInstall.log'
expect_gone 'C:\Games\Vexa Old\data\a.pbo' 'C:\Games\Vexa Old\UnInstall.log' "$desktop\\Vexa Old.lnk"
# A and E lines are not carried out; a key with subkeys stays.
expect_kept 'C:\Games\Vexa Old\data\old.pbo' 'C:\Games\Vexa Old\readme.txt' "$desktop"
if [ ! -d "$desktopTarget" ] || [ ! -L "$drive/users/$user/Desktop" ]; then fail "the earlier build removed the Desktop"; fi
expect_key_kept 'HKCR\.vxeoldx\AppsTable\Vexa Editor' 'HKLM\Software\Velmora Test\Vexa Old\expansions\Winter'
expect_key_gone 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexa Old' \
  'HKLM\Software\Velmora Test\Vexa Old Plain' 'HKCR\.vxtoldx'
expect_value_gone 'HKCU\Software\Velmora Test\Vexa Old' Volume
expect_gameux "Vexa Old"
# Its first stage does not tell its copy so; the copy knows itself by the
# recorded private folder it runs from.
expect_copy_gone "the earlier build"
# After a restart nothing of either copy is left.
wine wineboot -r >/dev/null 2>&1 || fail "the restart of the prefix (wineboot -r) failed"
[ -d "$windowsTemp" ] || fail "after the restart the Windows folder's Temp ($windowsTemp) is not there to be looked into"
for entry in "$windowsTemp"/[Ss][Tt][Pp]*; do
  [ -e "$entry" ] && fail "after the restart the Windows folder's Temp still holds ${entry##*/}"
done

echo "=== a log of the person's own given to the installed program: refused, nothing removed or loaded"
# Started as a second stage, the installed program works only on the log
# that its first stage hands over or on the log beside the registered
# uninstaller; a log in TEMP naming a system file, a machine key and a
# library beside it is refused with the not-found box.
install_product "Vexa Guard" "$program" guard
evil="$drive/Temp With Blank/evil"
mkdir -p "$evil"
cp "$gameux" "$evil/GameuxInstallHelper.dll"
echo "the system's own" >"$drive/windows/guard-victim.txt"
reg_add 'HKLM\Software\Velmora Test\Guard Victim' /v Kept /d yes
printf '%s\r\n' "Vexa Guard" 'F:C:\windows\guard-victim.txt' 'K:Software\Velmora Test\Guard Victim' \
  'G:{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:C:\Temp With Blank\evil\GameuxInstallHelper.dll' >"$evil/UnInstall.log"
ui --exit 5 "$(steps refused 'answer-box button=OK caption="Vexa Guard Uninstall" expect="The log C:\\Temp With Blank\\evil\\UnInstall.log of Vexa Guard was not found." timeout=60')" \
  "$drive/Games/Vexa Guard/UnInstall.exe" '#@#C:\Temp With Blank\evil\UnInstall.log' -temporaryCopy
expect_kept 'C:\windows\guard-victim.txt' 'C:\Games\Vexa Guard\UnInstall.exe' 'C:\Games\Vexa Guard\UnInstall.log' \
  'C:\Games\Vexa Guard\data\a.pbo'
expect_key_kept 'HKLM\Software\Velmora Test\Guard Victim' 'HKLM\Software\Velmora Test\Vexa Guard'
[ -e "$evil/gameux-calls.txt" ] && fail "the library beside the refused log was loaded"

echo "=== a log planted in another installer's registered folder that users can write: refused"
# The entry is another installer's (no value of this engine's names the
# log): started as the setup's upgrade call starts it, from that folder,
# the installed program removes nothing and loads nothing.
other="$drive/ProgramData/Orvel Tools"
mkdir -p "$other"
cp "$gameux" "$other/GameuxInstallHelper.dll"
reg_add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvel Tools' /v UninstallString /d '"C:\ProgramData\Orvel Tools\uninst.exe"'
printf '%s\r\n' "Orvel Tools" 'F:C:\windows\guard-victim.txt' 'K:Software\Velmora Test\Guard Victim' \
  'G:{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:C:\ProgramData\Orvel Tools\GameuxInstallHelper.dll' >"$other/UnInstall.log"
pushd "$other" >/dev/null || exit 70
# The setup reports the refusal from the exit code: the upgrade call shows
# no box of its own.
ui --exit 5 "$(steps other-entry 'wait-exit name=UnInstall.exe timeout=60')" \
  "$drive/Games/Vexa Guard/UnInstall.exe" '#@#UnInstall.log' -upgrade
popd >/dev/null || exit 70
expect_kept 'C:\windows\guard-victim.txt' 'C:\ProgramData\Orvel Tools\UnInstall.log'
expect_key_kept 'HKLM\Software\Velmora Test\Guard Victim'
[ -e "$other/gameux-calls.txt" ] && fail "the library beside the log in another installer's folder was loaded"

echo "=== the genuine program copied into a folder of the person's, a hand-over planted beside it: refused"
# The hand-over counts only beside a copy in a private folder that an
# elevated stage 1 made and recorded; this folder has the name of one,
# right in TEMP, but no stage 1 made it.
copyDir="$drive/Temp With Blank/STP00000000deadbeef.tmp"
mkdir -p "$copyDir"
cp "$program" "$copyDir/UnInstall.exe"
printf '%s' "$table" >"$copyDir/UnInstall.csv"
printf '%s' 'C:\Temp With Blank\evil\UnInstall.log' >"$copyDir/UnInstall.handover"
ui --exit 5 "$(steps planted-handover 'answer-box button=OK caption="Vexa Guard Uninstall" expect="The log C:\\Temp With Blank\\evil\\UnInstall.log of Vexa Guard was not found." timeout=60')" \
  "$copyDir/UnInstall.exe" '#@#C:\Temp With Blank\evil\UnInstall.log' -temporaryCopy
expect_kept 'C:\windows\guard-victim.txt' 'C:\Temp With Blank\STP00000000deadbeef.tmp\UnInstall.exe' \
  'C:\Temp With Blank\STP00000000deadbeef.tmp\UnInstall.csv' 'C:\Temp With Blank\STP00000000deadbeef.tmp\UnInstall.handover'
expect_key_kept 'HKLM\Software\Velmora Test\Guard Victim'
[ -e "$evil/gameux-calls.txt" ] && fail "the library beside the refused log was loaded"
rm -rf "$copyDir"

echo "=== the user-data folders: listed in the end question, No keeps them, Yes deletes exactly those"
# The shell folders of the prefix (their names differ between wine versions).
udir="$drive/users/$user"
if [ -d "$udir/AppData/Local" ]; then localRel="AppData/Local"; else localRel="Local Settings/Application Data"; fi
if [ -d "$udir/Documents" ]; then docsRel="Documents"; else docsRel="My Documents"; fi
for answer in No Yes; do
  name="Vexa Data $answer"
  install_product "$name" "$program" "ud$answer"
  dir="$drive/Games/$name"
  # The configuration in the product folder names one good documents folder
  # and one that climbs out of it; the log's P records point to it.
  printf 'saves="%s Saves";escape="..\\%s Outside";missing="";\r\n' "$name" "$name" >"$dir/vexa.cfg"
  # shellcheck disable=SC1003 # the backslashes are the log's own, literally
  log_of "$name" "ud$answer" | tr -d '\r' | sed '/^P:A:/a P:P:vexa.cfg\nP:M:C:\\Games\\'"$name"'\nP:E:missing\nP:E:escape\nP:E:saves' |
    sed 's/$/\r/' >"$dir/UnInstall.log"
  mkdir -p "$udir/$localRel/$name/profiles" "$udir/$docsRel/$name Saves/slots" "$udir/$name Outside"
  echo s >"$udir/$localRel/$name/profiles/p.cfg"
  echo s >"$udir/$docsRel/$name Saves/slots/slot1.sav"
  echo keep >"$udir/$docsRel/letter-$answer.txt"
  echo keep >"$udir/$name Outside/keep.txt"
  ui --exit 0 "$(steps "data$answer" "answer-box button=Yes caption=\"$name Uninstall\" expect=\"Remove $name and all of its parts?\"" \
    "answer-box button=$answer caption=\"$name Uninstall\" expect=\"$name is removed. Delete the saved games too?\\n*\\\\$name\\n*\\\\$name Saves\\n\" timeout=60")" \
    "$dir/UnInstall.exe"
  wait_gone "C:\\Games\\$name\\UnInstall.log"
  for d in "$localRel/$name" "$docsRel/$name Saves"; do
    if [ "$answer" = Yes ]; then
      [ -e "$udir/$d" ] && fail "the user-data folder $d is still there after Yes"
    else
      [ -e "$udir/$d" ] || fail "the user-data folder $d went after No"
    fi
  done
  [ -f "$udir/$docsRel/letter-$answer.txt" ] || fail "a file of the documents folder went"
  [ -f "$udir/$name Outside/keep.txt" ] || fail "a folder outside the documents folder went"
done

harness_end
