# shellcheck shell=bash
# The demo product's sessions as a person plays them, for tools/main and the
# install-remove runs. Sourced after tools/wine-harness.sh, not run.
#   install_demo NAME SETUP FOLDER SHOTS [desktop] [sendto]
#       the whole wizard: the setup-mode box, welcome, information, licence
#       accepted, the folder (FOLDER typed in when not empty; the box that
#       the folder does not hold the game yet answered Yes), DirectX, the
#       progress to its end and the result dialog (the desktop and Send To
#       shortcuts chosen when asked); screenshots into SHOTS when not empty.
#       With demo_variant=shipped (the shipped setup, build/windows/demo)
#       there is no setup-mode box and no folder question; the test products
#       (demo-test, demo-v1) have both, and demo_folder_question=0 leaves the
#       question out where the folder holds the game already.
#   uninstall_demo NAME ANSWER
#       the uninstaller as Programs and Features starts it (the
#       UninstallString as written): Yes to the question, then the end box
#       (ANSWER Yes or No to deleting the user data, OK when none is left)
#   demo_left_on_purpose
#       the entries an install and uninstall leave on purpose, with reasons
#   check_shortcuts FOLDER
#       every shortcut the uninstall log in FOLDER names leads to a file
#   demo_files_unlike STAGE FOLDER
#       the installed files that are not the staged product's, byte for byte
#   run_setup STEPS
#       one session of $dist/setup.exe started in its folder ($dist, the
#       setup's folder as a person downloads it)
#   rollback_session NAME BOX BUTTON
#       the wizard up to the copy, the error box BOX answered with BUTTON,
#       the result box of the rollback confirmed
#   refused_session NAME BOX
#       a setup refused before the wizard: BOX answered, then the result box
#   refused_at_copy_session NAME BOX
#       the wizard up to the copy, a setup refused there (a damaged part,
#       checked while the pages came): BOX answered, no other box
demo_app="Lantern Hollow"
demo_caption="Lantern Hollow Setup"
demo_default_folder='C:\Program Files\Brackenridge Games\Lantern Hollow'
demo_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lantern Hollow'

# Step lines up to a page of the wizard; $1 names the last page to reach
# (welcome, info, licence, folder, directx, progress, result), $2 the folder.
wizard_lines() {
  local until=$1 folder=$2 shots=$3
  shot() { [ -n "$shots" ] && echo "screenshot file=$shots/$1.png window"; }
  local test=1
  [ "${demo_variant:-test}" = shipped ] && test=0
  [ $test = 1 ] && echo 'answer-box button=OK expect="Setup mode: *" timeout=60'
  echo "wait-window caption=\"$demo_caption\" timeout=60"
  echo 'expect-text id=1036 "Install for all users of this computer"'
  shot welcome
  [ "$until" = welcome ] && return
  echo 'press id=12324'
  # shellcheck disable=SC2028 # the driver reads \r\n itself, as the text's line breaks
  echo 'expect-text id=1051 "Lantern Hollow\r\n\r\nA small game about*"'
  shot info
  [ "$until" = info ] && return
  echo 'press id=12324'
  # shellcheck disable=SC2028 # the driver reads \r\n itself, as the text's line breaks
  echo 'expect-text id=1049 "LANTERN HOLLOW - LICENCE AGREEMENT\r\n*"'
  echo 'expect-disabled id=12324'
  echo 'check id=1047'
  echo 'expect-enabled id=12324'
  shot licence
  [ "$until" = licence ] && return
  echo 'press id=12324'
  echo "expect-text id=1011 \"${demo_default_folder//\\/\\\\}\""
  if [ -n "$folder" ]; then
    echo "set-text id=1011 \"${folder//\\/\\\\}\""
  fi
  shot folder
  [ "$until" = folder ] && return
  echo 'press id=12324'
  [ $test = 1 ] && [ "${demo_folder_question:-1}" = 1 ] &&
    echo 'answer-box button=Yes expect="This folder does not hold Lantern Hollow yet. Install into it anyway?"'
  echo 'expect-visible id=1003'
  shot directx
  [ "$until" = directx ] && return
  echo 'press id=12324'
  echo "expect-text \"$demo_caption - Installing\""
  echo 'expect-text id=1009 " *" timeout=30'
  shot progress
}

install_demo() {
  local name=$1 setup=$2 folder=$3 shots=$4 want
  shift 4
  local lines
  lines=$(wizard_lines progress "$folder" "$shots")
  lines+=$'\n'"wait-close timeout=120"
  lines+=$'\n'"wait-window caption=\"$demo_caption\" text=\"Play Lantern Hollow now\" timeout=120"
  lines+=$'\n''expect-text id=1033 "Lantern Hollow has been installed. What would you like to do now?"'
  lines+=$'\n''expect-unchecked id=1023'
  for want in "$@"; do
    case $want in
      desktop) lines+=$'\n''check id=1026' ;;
      sendto) lines+=$'\n''check id=1027' ;;
    esac
  done
  [ -n "$shots" ] && lines+=$'\n'"screenshot file=$shots/result.png window"
  lines+=$'\n''press id=1'
  lines+=$'\n''wait-close'
  local file
  file=$(steps "$name" "$lines")
  # Started from its own folder, as a person starts it from the folder it
  # was downloaded to: that folder is the setup's source folder.
  ui --dir "$(dirname "$setup")" "$file" "$setup"
}

run_setup() { # [--exit CODE] steps file; the setup's exit code, 0 without --exit
  local exitArgs=()
  [ "$1" = --exit ] && { exitArgs=(--exit "$2"); shift 2; }
  # shellcheck disable=SC2154 # dist is the caller's
  ui "${exitArgs[@]}" --dir "$dist" "$1" "$dist/setup.exe"
}

# A whole session that ends in a rollback: the wizard up to the copy, the
# error box answered, the result box confirmed.
rollback_session() { # name, expected error box text, button
  local file
  file=$(steps "$1" "$(wizard_lines directx "" "")" 'press id=12324' \
    "answer-box button=$3 expect=\"$2\" timeout=120" \
    'answer-box button=OK expect="The setup of Lantern Hollow failed. Everything it had done has been undone." timeout=60')
  run_setup --exit 3 "$file"
}

# A setup whose part file is damaged: the wizard comes while the part is
# checked, and the copy's start is refused with the box naming it; no other
# box follows.
refused_at_copy_session() { # name, expected box text
  run_setup --exit 1 "$(steps "$1" "$(wizard_lines directx "" "")" 'press id=12324' \
    "answer-box button=OK expect=\"$2\" timeout=120" 'wait-exit name=setup.exe timeout=60')"
}

# A setup refused before the wizard: its one box, naming the damaged or
# missing file, answered; no other box follows.
refused_session() { # name, expected box text
  run_setup --exit 1 "$(steps "$1" "answer-box button=OK expect=\"$2\" timeout=60" 'wait-exit name=setup.exe timeout=60')"
}

# The uninstaller as Programs and Features starts it: the command line is the
# UninstallString exactly as the setup wrote it; nothing when the product has
# no entry. The key of all the entries is read, which every Windows has, so
# that an export that fails fails the run instead of reading as "not
# installed".
uninstall_command() {
  # An export of the key (UTF-16), read as text: the console's output of reg
  # query is in the OEM code page.
  # shellcheck disable=SC2154 # run_dir is the harness's, sourced first
  local export="$run_dir/uninstall-keys.reg" parent=${demo_key%\\*}
  rm -f "$export"
  if ! wine regedit /E "$export" "HKEY_LOCAL_MACHINE${parent#HKLM}" >/dev/null 2>&1 || [ ! -s "$export" ]; then
    fail "the uninstall entries ($parent) could not be exported"
    return 1
  fi
  python3 - "$export" "HKEY_LOCAL_MACHINE${demo_key#HKLM}" <<'PY' || { fail "the uninstall entries ($parent) could not be read"; return 1; }
import sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
if not text.startswith("Windows Registry Editor Version 5.00"):
    sys.exit("not a registry export")
key = "[" + sys.argv[2].lower() + "]"
inside = False
for line in text.splitlines():
    if line.startswith("["):
        inside = line.lower() == key
    elif inside and line.startswith('"UninstallString"="'):
        value = line[len('"UninstallString"="'):-1]
        print(value.replace('\\"', '"').replace("\\\\", "\\"))
PY
}

uninstall_demo() {
  local name=$1 answer=$2 command end
  command=$(uninstall_command)
  if [ -n "$command" ]; then
    echo "  UninstallString: $command"
  else
    fail "no UninstallString under $demo_key"
    return 1
  fi
  if [ "$answer" = OK ]; then
    end="answer-box button=OK caption=\"$demo_app Uninstall\" expect=\"$demo_app has been removed.\" timeout=60"
  else
    end="answer-box button=$answer caption=\"$demo_app Uninstall\" expect=\"$demo_app has been removed. Your profile and saved games are still there:\\n*Delete them too?\" timeout=60"
  fi
  local file
  file=$(steps "$name" \
    "answer-box button=Yes caption=\"$demo_app Uninstall\" expect=\"Remove $demo_app and all of its parts?\" timeout=60" \
    "$end")
  # The command line as written: the program path, quoted or not.
  local program=${command#\"}
  program=${program%%\"*}
  ui "$file" "$(unixpath "$program")"
  wait_programs_gone 'STP.*\.tmp'
  restart_after_uninstall
}

# The uninstaller's temporary copy removes its string table when it ends;
# its own running file Windows does not let it delete, so it marks that and
# its private folder for deletion at the next restart. The machine restarts (wine's restart of the
# prefix carries out what was marked), so that the runs prove that nothing
# stays for good; anything else marked is a fault.
restart_after_uninstall() {
  local pending key='HKLM\System\CurrentControlSet\Control\Session Manager' listed
  # No value means nothing is marked, but only where reg query reads the
  # key: a reg that cannot run must not pass for "nothing to restart for".
  if ! listed=$(wine reg query "$key" /v PendingFileRenameOperations 2>/dev/null); then
    wine reg query "$key" >/dev/null 2>&1 ||
      fail "reg query cannot read $key, so what is marked for deletion at restart is unknown"
    return 0
  fi
  pending=$(printf '%s\n' "$listed" | tr -d '\r' | sed -n 's/.*REG_MULTI_SZ *//p')
  [ -n "$pending" ] || return 0
  local entry
  while IFS= read -r entry; do
    [ -z "$entry" ] && continue
    grep -q -i -E '\\STP[0-9A-F]*\.tmp(\\[^\\]+\.(exe|csv))?$' <<<"$entry" ||
      fail "something else than the uninstaller's temporary copy is marked for deletion at restart: $entry"
  done <<<"${pending//\\0/$'\n'}"
  echo "  marked for deletion at restart: $pending; the machine restarts"
  wine wineboot -r >/dev/null 2>&1 || fail "the restart of the prefix (wineboot -r) failed"
}

# Every file and folder that the uninstall log in FOLDER names (F and D
# lines) must exist after the install; prints how many were checked.
check_logged_paths() {
  local log
  log="$(unixpath "$1")/UnInstall.log"
  if [ ! -f "$log" ]; then
    fail "no uninstall log in $1"
    return
  fi
  local line path count=0
  while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in
      [FD]:*) path=${line#?:} ;;
      *) continue ;;
    esac
    count=$((count + 1))
    [ -e "$(unixpath "$path")" ] || fail "the log names $path, which the install did not make"
  done < <(tail -n +2 "$log")
  [ "$count" -gt 0 ] || fail "the uninstall log in $1 names no file or folder"
  echo "  the uninstall log names $count files and folders; every one is there"
}

# Every shortcut that the uninstall log in FOLDER names (its F lines of
# .lnk files) leads to a file that is there (tools/shortcutTarget.py reads
# the link); a log that names no shortcut fails.
check_shortcuts() { # install folder
  local log line path target count=0 bad=0
  log="$(unixpath "$1")/UnInstall.log"
  if [ ! -f "$log" ]; then
    fail "no uninstall log in $1"
    return
  fi
  while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in
      F:*.[Ll][Nn][Kk]) path=${line#F:} ;;
      *) continue ;;
    esac
    count=$((count + 1))
    # shellcheck disable=SC2154 # harness_tools is the harness's, sourced first
    if ! target=$(python3 "$harness_tools/shortcutTarget.py" "$(unixpath "$path")"); then
      fail "the shortcut $path cannot be read"
      bad=$((bad + 1))
    elif [ ! -f "$(unixpath "$target")" ]; then
      fail "the shortcut $path leads to $target, which is not there"
      bad=$((bad + 1))
    fi
  done < <(tail -n +2 "$log")
  if [ "$count" = 0 ]; then
    fail "the uninstall log in $1 names no shortcut"
  elif [ "$bad" = 0 ]; then
    echo "  the uninstall log names $count shortcuts; each leads to a file that is there"
  fi
}

# The files of an install folder that are not the product's as staged
# (under their own name, or packed as .xz or .gz), one a line; files the
# stage does not have (the uninstall log, a variant's other name) are not
# compared. Its status is 1 when it compared no file at all: a wrong folder
# must not read as "every file is whole".
demo_files_unlike() { # stage product folder, install folder (Unix paths)
  local f compared=0
  while read -r f; do
    f=${f#./}
    if [ -f "$1/$f" ]; then
      cmp -s "$1/$f" "$2/$f" || echo "$f"
    elif [ -f "$1/$f.xz" ]; then
      cmp -s <(xz -dc "$1/$f.xz") "$2/$f" || echo "$f"
    elif [ -f "$1/$f.gz" ]; then
      cmp -s <(gzip -dc "$1/$f.gz") "$2/$f" || echo "$f"
    else
      continue
    fi
    compared=$((compared + 1))
  done < <(cd "$2" && find . -type f ! -name '*.setup-part')
  [ "$compared" -gt 0 ]
}

demo_left_on_purpose() {
  allow '^[<>] prefix: drive_c/Downloads/Lantern Hollow Setup/lanternFiles\.lst ' "the installed-files list stays in the setup's start folder"
}
