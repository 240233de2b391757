#!/usr/bin/env bash
# The demo's install-remove runs on the real setup.exe and UnInstall.exe
# under wine, each in a fresh prefix of its own (tools/wine-harness.sh): the
# machine must be as before, apart from what the programs leave on purpose
# (printed with the reason).
#   cycle.sh RUN
# RUN: install-uninstall, user-data, upgrade, upgrade-elsewhere, upgrade-refused, upgrade-cancel, paths, tamper, tamper-files, cancel-welcome,
# cancel-info, cancel-licence, cancel-folder, cancel-directx, cancel-copy,
# elsewhere, kill-copy, german, fault-part, fault-crc, fault-xz, partial-link, fault-gameux, temp-link
# Exit code 0 passed, 1 failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/wine-harness.sh
. "$here/../../tools/wine-harness.sh"
# shellcheck source=demo/tests/demoSteps.sh
. "$here/demoSteps.sh"
run=${1:?usage: cycle.sh RUN}
# DEMO_DIST, DEMO_DIST_V1 and DEMO_STAGE name other builds of the demo.
# The runs take the test products, whose script has the setup-mode box and
# the target marker.
dist_build=${DEMO_DIST:-$root/build/windows/demo-test}
dist_v1=${DEMO_DIST_V1:-$root/build/windows/demo-v1}
[ -f "$dist_build/setup.exe" ] || { echo "no demo setup in $dist_build"; exit 1; }

# The German run's whole session is German, from the prefix's first
# program on: wine writes the number format of a program's locale into the
# user's settings whenever a program starts with another locale than the
# last one, and the session's idle program (started in the background as
# the session opens) can start seconds late on a loaded machine: in the C
# locale it wrote the decimal point back between the setup's start and its
# folder page.
[ "$run" = german ] && export HARNESS_LANG=de_DE.UTF-8
harness_start "$run"
demo_left_on_purpose

# The setup's folder, as a person downloads it: a copy inside the prefix,
# the setup started from there (its start folder gets the installed-files
# list).
dist="$drive/Downloads/Lantern Hollow Setup"
copy_dist() { # [source folder]
  rm -rf "$dist"
  mkdir -p "$(dirname "$dist")"
  cp -a "${1:-$dist_build}" "$dist"
}
copy_dist

# Flips one bit of the byte at an offset of a file.
flip_byte() { # file, offset
  python3 -c 'import sys; f=open(sys.argv[1],"r+b"); f.seek(int(sys.argv[2])); b=f.read(1); f.seek(int(sys.argv[2])); f.write(bytes([b[0]^0x20]))' "$1" "$2"
}

installed() { [ -n "$(uninstall_command)" ]; }

case $run in
  install-uninstall)
    snapshot before
    install_demo install "$dist/setup.exe" "" "$run_dir/shots" desktop sendto
    snapshot installed
    installed || fail "no uninstall entry after the install"
    [ -f "$(unixpath "$demo_default_folder")/LanternHollow.exe" ] || fail "the game is not installed"
    check_logged_paths "$demo_default_folder"
    check_shortcuts "$demo_default_folder"
    # Every installed file is the product's, byte for byte.
    unlike=$(demo_files_unlike "${DEMO_STAGE:-$root/build/windows/demoBuild/stage-test}/product" \
      "$(unixpath "$demo_default_folder")") || fail "no installed file could be compared with the product's"
    while read -r f; do
      [ -n "$f" ] && fail "$f is installed with other contents than the product's"
    done <<<"$unlike"
    uninstall_demo uninstall OK
    snapshot after
    compare before after
    ;;
  user-data)
    snapshot before
    install_demo install "$dist/setup.exe" "" ""
    # The game's first start makes its profile and a saved game.
    ui "$(steps play 'wait-window caption="Lantern Hollow" timeout=30' 'close' 'wait-close')" \
      "$(unixpath "$demo_default_folder")/LanternHollow.exe"
    uninstall_demo uninstall-no No
    snapshot after-no
    # No keeps exactly the two user-data folders.
    allow '^> (prefix: drive_c/users/[^/]*/AppData/Local/Lantern Hollow/|home: Lantern Hollow Saves/)' \
      "user data kept: the answer was No"
    compare before after-no
    allowed=("${allowed[@]:0:${#allowed[@]}-1}")
    reasons=("${reasons[@]:0:${#reasons[@]}-1}")
    [ -f "$HOME/Lantern Hollow Saves/slot1.sav" ] || fail "the saved game went although the answer was No"
    install_demo reinstall "$dist/setup.exe" "" ""
    uninstall_demo uninstall-yes Yes
    snapshot after-yes
    compare before after-yes
    ;;
  upgrade)
    copy_dist "$dist_v1"
    allow '^[<>] prefix: drive_c/Downloads/Lantern Hollow Setup/' "the setup's own folder: version 2 replaced version 1 there"
    snapshot before
    install_demo install-v1 "$dist/setup.exe" "" ""
    [ -f "$(unixpath "$demo_default_folder")/version1.txt" ] || fail "version 1 is not installed"
    # The player plays version 1: its first start makes a profile and a
    # saved game.
    ui "$(steps play 'wait-window caption="Lantern Hollow" timeout=30' 'close' 'wait-close')" \
      "$(unixpath "$demo_default_folder")/LanternHollow.exe"
    [ -f "$HOME/Lantern Hollow Saves/slot1.sav" ] || fail "playing version 1 made no saved game"
    copy_dist
    # The upgrade question, then the wizard (the upgrade road has no
    # setup-mode box, and the folder still holds version 1, so the folder
    # question does not come). When the copy starts the old uninstaller runs
    # with -upgrade: it asks nothing and shows no box (one would hold the
    # setup until answered).
    lines=$(demo_folder_question=0 wizard_lines directx "" "")
    file=$(steps install-v2 \
      'answer-box button=Yes expect="An earlier version of Lantern Hollow is installed. Remove it and install this version?" timeout=60' \
      "${lines#*$'\n'}" 'press id=12324' \
      'wait-close timeout=120' \
      "wait-window caption=\"$demo_caption\" text=\"Play Lantern Hollow now\" timeout=120" 'press id=1' 'wait-close')
    run_setup "$file"
    [ -f "$(unixpath "$demo_default_folder")/version2.txt" ] || fail "version 2 is not installed"
    [ -e "$(unixpath "$demo_default_folder")/version1.txt" ] && fail "the upgrade left version 1's file"
    [ -f "$HOME/Lantern Hollow Saves/slot1.sav" ] || fail "the upgrade deleted the player's saved game"
    uninstall_demo uninstall Yes
    snapshot after
    compare before after
    ;;
  upgrade-elsewhere)
    # Version 2 moved to another folder on the folder page: version 1 goes
    # from its own folder, which is then gone, and one Programs and
    # Features entry names version 2's uninstaller.
    copy_dist "$dist_v1"
    allow '^[<>] prefix: drive_c/Downloads/Lantern Hollow Setup/' "the setup's own folder: version 2 replaced version 1 there"
    snapshot before
    install_demo install-v1 "$dist/setup.exe" "" ""
    [ -f "$(unixpath "$demo_default_folder")/version1.txt" ] || fail "version 1 is not installed"
    copy_dist
    folder='C:\Games\Lantern Hollow'
    lines=$(wizard_lines directx "$folder" "")
    run_setup "$(steps install-v2 \
      'answer-box button=Yes expect="An earlier version of Lantern Hollow is installed. Remove it and install this version?" timeout=60' \
      "${lines#*$'\n'}" 'press id=12324' 'wait-close timeout=120' \
      "wait-window caption=\"$demo_caption\" text=\"Play Lantern Hollow now\" timeout=120" 'press id=1' 'wait-close')"
    [ -f "$(unixpath "$folder")/version2.txt" ] || fail "version 2 is not in $folder"
    old=$(unixpath "$demo_default_folder")
    [ -e "$old" ] && fail "version 1's folder is still there: $(ls -A "$old")"
    [ -e "$(dirname "$old")" ] && fail "version 1's maker folder is still there"
    command=$(uninstall_command)
    case $command in
      *'C:\Games\Lantern Hollow\UnInstall.exe'*) ;;
      *) fail "the Programs and Features entry does not name version 2's uninstaller: $command" ;;
    esac
    uninstall_demo uninstall OK
    snapshot after
    compare before after
    ;;
  upgrade-refused)
    # Version 1's uninstaller refuses the upgrade's log (its registration
    # names another folder for it) without a box of its own: the run ends
    # before the copy with the setup's box and exit code 7, and version 1
    # is as it was.
    copy_dist "$dist_v1"
    install_demo install-v1 "$dist/setup.exe" "" ""
    [ -f "$(unixpath "$demo_default_folder")/version1.txt" ] || fail "version 1 is not installed"
    wine reg add "$demo_key" /v UninstallString /d '"C:\Elsewhere\UnInstall.exe"' /f >/dev/null 2>&1 ||
      fail "the uninstall entry could not be changed"
    copy_dist
    snapshot refused-before
    lines=$(demo_folder_question=0 wizard_lines directx "" "")
    ui --exit 7 --dir "$dist" "$(steps refused \
      'answer-box button=Yes expect="An earlier version of Lantern Hollow is installed. Remove it and install this version?" timeout=60' \
      "${lines#*$'\n'}" 'press id=12324' \
      "wait-window caption=\"$demo_caption\" text=\"The earlier version of Lantern Hollow could not be removed: its uninstaller ended with the code 5. The setup stops here; nothing of this version has been installed.\" timeout=60" \
      'press id=1' 'wait-exit name=setup.exe timeout=60')" "$dist/setup.exe"
    snapshot refused-after
    compare refused-before refused-after
    [ -f "$(unixpath "$demo_default_folder")/version1.txt" ] || fail "the refused upgrade removed version 1"
    ;;
  upgrade-cancel)
    # Version 2 over version 1, Yes to the upgrade question, then a cancel.
    # On the welcome page version 1 stays as it was: the earlier version is
    # removed only when the copy starts. On the progress page, once it has
    # been removed, the cancel leaves neither version and no registration,
    # and the box says that the earlier version is gone.
    copy_dist "$dist_v1"
    allow '^[<>] prefix: drive_c/Downloads/Lantern Hollow Setup/' "the setup's own folder: version 2 replaced version 1 there"
    snapshot before
    install_demo install-v1 "$dist/setup.exe" "" ""
    installDir=$(unixpath "$demo_default_folder")
    [ -f "$installDir/version1.txt" ] || fail "version 1 is not installed"
    snapshot after-v1
    copy_dist
    question='answer-box button=Yes expect="An earlier version of Lantern Hollow is installed. Remove it and install this version?" timeout=60'
    lines=$(wizard_lines welcome "" "")
    run_setup --exit 2 "$(steps cancel-welcome "$question" "${lines#*$'\n'}" 'press id=2' \
      'answer-box button=OK expect="The setup of Lantern Hollow was cancelled. Nothing has been changed." timeout=60')"
    snapshot after-welcome
    compare after-v1 after-welcome
    [ -f "$installDir/version1.txt" ] || fail "the upgrade cancelled on the welcome page removed version 1"
    installed || fail "the upgrade cancelled on the welcome page removed version 1's registration"
    # Up to the progress page: there version 1's uninstaller runs, then the
    # copy of version 2 starts (a path shows) and is cancelled.
    lines=$(demo_folder_question=0 wizard_lines directx "" "")
    run_setup --exit 2 "$(steps cancel-progress "$question" "${lines#*$'\n'}" 'press id=12324' \
      'expect-text id=1009 " *\\*" timeout=60' 'press id=2' \
      'answer-box button=Yes expect="Do you really want to cancel the setup of Lantern Hollow?"' \
      'wait-window caption="Lantern Hollow Setup" text="The setup of Lantern Hollow was cancelled. The earlier version of Lantern Hollow had already been removed: Lantern Hollow is no longer installed." timeout=60' \
      "screenshot file=$run_dir/shots/box-upgrade-cancelled.png window" 'press id=1' 'wait-close')"
    installed && fail "the cancelled upgrade left a Programs and Features entry"
    restart_after_uninstall
    snapshot after
    compare before after
    # Cancel + Yes as soon as the progress page shows, while version 1 is
    # being removed: the page says so, waits for the removal's end and
    # removes what it left (its uninstaller, its folders); after a restart
    # the machine is clean.
    copy_dist "$dist_v1"
    install_demo install-v1-again "$dist/setup.exe" "" ""
    [ -f "$installDir/version1.txt" ] || fail "version 1 is not installed again"
    copy_dist
    run_setup --exit 2 "$(steps cancel-removal "$question" "${lines#*$'\n'}" 'press id=12324' \
      'expect-text id=1052 "Removing the earlier version of Lantern Hollow ..." timeout=30' \
      "screenshot file=$run_dir/shots/progress-removing.png window" 'press id=2' \
      'answer-box button=Yes expect="Do you really want to cancel the setup of Lantern Hollow?"' \
      'wait-window caption="Lantern Hollow Setup" text="The setup of Lantern Hollow was cancelled. The earlier version of Lantern Hollow had already been removed: Lantern Hollow is no longer installed." timeout=60' \
      'press id=1' 'wait-exit name=setup.exe timeout=60')"
    installed && fail "the upgrade cancelled during the removal left a Programs and Features entry"
    [ -e "$installDir" ] && fail "the upgrade cancelled during the removal left version 1's folder: $(ls -A "$installDir")"
    restart_after_uninstall
    snapshot after-removal
    compare before after-removal
    ;;
  paths)
    # TEMP with blanks and letters of code page 1252, an install folder too.
    temp='C:\Temp Ordner éüß'
    mkdir -p "$(unixpath "$temp")"
    reg_add 'HKCU\Environment' /v TEMP /d "$temp"
    reg_add 'HKCU\Environment' /v TMP /d "$temp"
    folder='C:\Spiele\Laterne Höhle éüß'
    snapshot before
    install_demo install "$dist/setup.exe" "$folder" ""
    [ -f "$(unixpath "$folder")/LanternHollow.exe" ] || fail "the game is not in $folder"
    check_logged_paths "$folder"
    uninstall_demo uninstall OK
    snapshot after
    compare before after
    ;;
  tamper)
    # One byte of the signed script changed, at positions spread over it.
    script=${DEMO_STAGE:-$root/build/windows/demoBuild/stage-test}/setup.dat
    offset=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); s=open(sys.argv[2],"rb").read(); print(d.find(s))' \
      "$dist_build/setup.exe" "$script")
    size=$(stat -c %s "$script")
    [ "$offset" -gt 0 ] || { fail "the script is not in setup.exe"; harness_end; }
    snapshot before
    for i in 0 1 2 3 4 5 6 7 8 9 10 11; do
      pos=$((i * (size - 1) / 11))
      copy_dist
      flip_byte "$dist/setup.exe" $((offset + pos))
      echo "  byte $pos of $size changed"
      run_setup --exit 5 "$(steps "tamper-$pos" 'answer-box button=OK caption="setup.exe" expect="*\\setup.exe (setup.dat) does not carry its publisher'"'"'s signature: *" timeout=60' \
        'wait-exit name=setup.exe timeout=60')"
    done
    copy_dist
    snapshot after
    compare before after
    ;;
  cancel-welcome | cancel-info | cancel-licence | cancel-folder | cancel-directx)
    page=${run#cancel-}
    snapshot before
    # Before the copy a cancel needs no confirmation.
    run_setup --exit 2 "$(steps "$run" "$(wizard_lines "$page" "" "")" 'press id=2' \
      'answer-box button=OK expect="The setup of Lantern Hollow was cancelled. Nothing has been changed." timeout=60')"
    installed && fail "the cancelled setup registered the product"
    snapshot after
    compare before after
    ;;
  cancel-copy)
    snapshot before
    # Once the install folder appears the setup is slowed from outside
    # (tools/pacedKill.py --slow), so that the press of Cancel comes during
    # the copy on a fast machine too.
    python3 "$harness_tools/pacedKill.py" --slow "$WINEPREFIX" setup.exe "$(unixpath "$demo_default_folder")" 300 \
      2>"$run_dir/pace.log" &
    pacer=$!
    run_setup --exit 2 "$(steps "$run" "$(wizard_lines progress "" "")" 'press id=2' \
      'answer-box button=Yes expect="Do you really want to cancel the setup of Lantern Hollow?"' \
      'answer-box button=OK expect="The setup of Lantern Hollow was cancelled. Nothing has been changed." timeout=60')"
    wait "$pacer" || fail "the setup could not be slowed: $(cat "$run_dir/pace.log")"
    installed && fail "the cancelled setup registered the product"
    snapshot after
    compare before after
    ;;
  fault-part)
    # A missing part file: the setup is refused before the wizard.
    rm -f "$dist/setup02.bin"
    snapshot before
    refused_session "$run" "The part file *setup02.bin of Lantern Hollow is missing."
    snapshot after
    compare before after
    ;;
  fault-crc)
    # The CRC list names a wrong sum for one file: the list no longer has
    # the digest the signed script gives it.
    sed -i 's/^\(data\\world02\.pak\) [0-9a-fA-F]*/\1 12345678/' "$dist/setup.crc"
    grep -q '^data\\world02.pak 12345678' "$dist/setup.crc" || fail "setup.crc has no entry to change"
    snapshot before
    refused_session "$run" "The file *setup.crc is damaged (its checksum is wrong)."
    snapshot after
    compare before after
    ;;
  fault-xz)
    # Damaged ".xz" data of a plain file: refused before it is decoded.
    python3 -c 'import sys; f=open(sys.argv[1],"r+b"); f.seek(200000); f.write(b"\x55" * 4096)' "$dist/data/music.ogg.xz"
    snapshot before
    refused_session "$run" "The file *music.ogg.xz is damaged (its checksum is wrong)."
    snapshot after
    compare before after
    ;;
  tamper-files)
    # One byte changed in a part file, a plain file and setup.crc, each in
    # turn: the files beside setup.exe are tied to its signed script.
    manual=
    for f in "$dist_build"/manual*.txt; do [ -e "$f" ] && { manual=${f##*/}; break; }; done
    [ -n "$manual" ] || { fail "the demo has no plain manual"; harness_end; }
    snapshot before
    for file in setup01.bin "$manual" setup.crc; do
      copy_dist
      size=$(stat -c %s "$dist/$file")
      flip_byte "$dist/$file" $((size / 2))
      echo "  byte $((size / 2)) of $file ($size bytes) changed"
      # A part file is checked while the wizard's pages come.
      if [ "$file" = setup01.bin ]; then
        refused_at_copy_session "tamper-$file" "The file *$file is damaged (its checksum is wrong)."
      else
        refused_session "tamper-$file" "The file *$file is damaged (its checksum is wrong)."
      fi
    done
    copy_dist
    snapshot after
    compare before after
    ;;
  partial-link)
    # world03.pak is there from before, so the setup writes its new copy
    # under the partial name until it is whole; a link to a file of the
    # system folder is planted under that name (the install folder may be
    # one the person can write). The setup never opens what lies there: its
    # own partial file replaces the link, and the file behind it is left as
    # it was.
    target="$(unixpath "$demo_default_folder")/data/world03.pak"
    victim="$drive/windows/lantern-victim.ini"
    mkdir -p "$(dirname "$target")"
    echo "world03 from before" >"$target"
    echo "the system's own settings" >"$victim"
    # First a folder under the partial name: the file cannot be made, and
    # Abort rolls the install back.
    mkdir "$target.setup-part"
    snapshot before-folder
    rollback_session "$run-folder" "The file *world03.pak cannot be created." Abort
    snapshot after-folder
    # The file from before was not replaced: it is not the setup's, and the
    # rollback leaves it as it was.
    [ "$(cat "$target")" = "world03 from before" ] || fail "the rollback did not leave world03.pak from before as it was"
    compare before-folder after-folder
    rmdir "$target.setup-part"
    echo "world03 from before" >"$target"
    ln -s "$victim" "$target.setup-part"
    snapshot before
    install_demo install "$dist/setup.exe" "" ""
    [ "$(cat "$victim")" = "the system's own settings" ] || fail "the file behind the planted link was written"
    if [ -L "$target" ] || [ ! -f "$target" ] || [ "$(stat -c %s "$target")" -le 100 ]; then
      fail "world03.pak is not the installed file"
    fi
    if [ -e "$target.setup-part" ] || [ -L "$target.setup-part" ]; then fail "the partial name is still taken"; fi
    uninstall_demo uninstall OK
    snapshot after
    allow '^< prefix: drive_c/Program Files/Brackenridge Games/(Lantern Hollow/(data/(world03\.pak\.setup-part -> .*lantern-victim\.ini|world03\.pak [0-9]+ [0-9.]+ [-a-zA-Z]+)?)?)?$' \
      "the planted link was replaced by the installed file, which the uninstaller removed with the folders it made"
    compare before after
    ;;
  german)
    # A German system: the user locale is German before the setup starts
    # (the prefix's setting, and the environment from which wine takes each
    # program's user locale). Every page and box speaks German, the German
    # variants of the files are installed, the free space is written with a
    # decimal comma, and the German uninstaller removes it all.
    reg_add 'HKCU\Control Panel\International' /v Locale /d 00000407
    reg_add 'HKCU\Control Panel\International' /v LocaleName /d de-DE
    # The number format of a German system (the prefix keeps the one it was
    # made with).
    reg_add 'HKCU\Control Panel\International' /v sDecimal /d ,
    reg_add 'HKCU\Control Panel\International' /v sThousand /d .
    allow '^[<>] HKEY_CURRENT_USER: HKEY_CURRENT_USER\\Control Panel\\International :: "s(Decimal|Thousand)"=' \
      "wine writes the number format of its own locale back when a program starts without the German environment"
    german() { LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 "$@"; }
    snapshot before
    shots="$run_dir/shots"
    shot() { echo "screenshot file=$shots/demo-de-$1.png window"; }
    caption="$demo_app Installation"
    file=$(steps install-de \
      'answer-box button=OK expect="Setup mode: *" timeout=60' \
      "wait-window caption=\"$caption\" timeout=60" \
      'expect-text id=1036 "Für alle Benutzer dieses Computers installieren"' \
      "$(shot welcome)" 'press id=12324' \
      "expect-text \"$caption - Informationen\"" \
      'expect-text id=1051 "Lantern Hollow\r\n\r\nEin kleines Spiel über die letzte Laterne*"' \
      "$(shot info)" 'press id=12324' \
      "expect-text \"$caption - Lizenz\"" \
      'expect-text id=1049 "LANTERN HOLLOW - LIZENZVERTRAG\r\n*"' \
      'expect-text id=1047 "Ich nehme den Lizenzvertrag an"' \
      'expect-text id=1048 "Ich lehne den Lizenzvertrag ab"' \
      'check id=1047' "$(shot licence)" 'press id=12324' \
      "expect-text \"$caption - Ordner\"" \
      'expect-text id=1050 "Freier Speicher: *,* GB, benötigt: *,* GB"' \
      'expect-text id=1006 "Ändern..."' \
      "$(shot folder)" 'press id=12324' \
      'answer-box button=Yes expect="Dieser Ordner enthält Lantern Hollow noch nicht. Trotzdem hierhin installieren?"' \
      "expect-text \"$caption - DirectX\"" \
      'expect-text id=1004 "DirectX installieren"' \
      "$(shot directx)" 'press id=12324' \
      "expect-text \"$caption - Kopieren\"" \
      'expect-text id=1009 " *" timeout=30' \
      "$(shot progress)" \
      'wait-close timeout=120' \
      "wait-window caption=\"$caption\" text=\"Lantern Hollow jetzt spielen\" timeout=120" \
      'expect-text id=1033 "Lantern Hollow wurde installiert. Was möchten Sie jetzt tun?"' \
      'expect-text id=1024 "Handbuch lesen"' \
      'check id=1026' "$(shot result)" 'press id=1' 'wait-close')
    german run_setup "$file"
    installDir=$(unixpath "$demo_default_folder")
    cmp -s "$installDir/manual.txt" "$dist/manual.lng_ge.txt" || fail "the manual installed is not the German one"
    [ -f "$drive/users/Public/Desktop/Lantern Hollow spielen.lnk" ] || [ -f "$HOME/Desktop/Lantern Hollow spielen.lnk" ] ||
      find "$drive/users" "$HOME" -name 'Lantern Hollow spielen.lnk' | grep -q . ||
      fail "no German shortcut \"Lantern Hollow spielen\""
    command=$(uninstall_command)
    program=${command#\"}
    program=${program%%\"*}
    german ui "$(steps uninstall-de \
      "answer-box button=Yes caption=\"$demo_app Deinstallation\" expect=\"$demo_app und alle zugehörigen Teile entfernen?\" timeout=60" \
      "answer-box button=OK caption=\"$demo_app Deinstallation\" expect=\"$demo_app wurde entfernt.\" timeout=60")" \
      "$(unixpath "$program")"
    wait_programs_gone 'STP.*\.tmp'
    restart_after_uninstall
    snapshot after
    compare before after
    ;;
  elsewhere)
    # Started from another folder than its own (a launcher, a shortcut with
    # another working folder): the current folder is the source, as a
    # disc's autorun needs, so the setup's own setup.crc is missing there.
    # The first box says where the setup looked and where its files are;
    # nothing is installed.
    snapshot before
    file=$(steps "$run" \
      'answer-box button=OK expect="The file C:\\Downloads\\setup.crc was not found.\n\nThe setup looked for its files in C:\\Downloads\\, the folder it was started from. Its files are in C:\\Downloads\\Lantern Hollow Setup\\: start the setup from that folder." timeout=60' \
      'wait-exit name=setup.exe timeout=60')
    ui --exit 1 --dir "$(dirname "$dist")" "$file" "$dist/setup.exe"
    installed && fail "the refused setup registered the product"
    snapshot after
    compare before after
    ;;
  kill-copy)
    # The setup is killed (the task manager, a crash) in the middle of a
    # file: from the moment the install folder appears the setup runs in
    # short slices paced from here (tools/pacedKill.py), and in the
    # pause in which a large file of the product shows shorter than it is,
    # its process is killed outright. A slice writes far less than a large
    # file, so the kill comes in the middle of one on a fast machine and on a
    # slow one alike. No file under a real name may be half written: each
    # must be the product's file (a new file is written under its own name,
    # marked for removal until it is whole, so the system removes it with
    # the killed process). A second install then completes the product, and
    # its uninstall leaves nothing.
    stage=${DEMO_STAGE:-$root/build/windows/demoBuild/stage-test}/product
    installDir=$(unixpath "$demo_default_folder")
    snapshot before
    # The product's large plain files and their sizes.
    (cd "$stage" && find . -type f -size +1M ! -name '*.xz' ! -name '*.gz' -printf '%s %P\n') >"$run_dir/large-files.txt" ||
      fail "the product's large files could not be listed"
    grep -q . "$run_dir/large-files.txt" || fail "the product has no large plain file"
    file=$(steps "$run" "$(wizard_lines progress "" "")" 'wait-close timeout=300')
    # The driver's steps end with the window, however far they got. The
    # session starts in the setup's folder (its source folder) as a job of
    # this shell, and its code is taken when it has ended.
    pushd "$dist" >/dev/null || exit 70
    "$root/tools/ui-session" --shared --driver "$driver" --exit-wait 1 \
      --failure-shot "$run_dir/shots/$run-failure.png" --codes "$run_dir/steps/$run.codes" "$file" \
      "$dist/setup.exe" >"$run_dir/steps/$run.log" 2>&1 &
    session=$!
    popd >/dev/null || exit 70
    killed=$(python3 "$harness_tools/pacedKill.py" "$WINEPREFIX" setup.exe "$installDir" "$run_dir/large-files.txt" 300 2>"$run_dir/kill.log") ||
      fail "the setup was not killed during the copy: $(cat "$run_dir/kill.log")"
    sessionCode=0
    wait "$session" || sessionCode=$?
    # The killed setup's window went before its steps ended: that is the
    # run, not a failure of it; a session that could not start is.
    [ "$sessionCode" = 70 ] && fail "the wine session of the setup to kill did not start"
    sed -e 's/^FAILED line/stopped with the killed setup at line/' -e 's/^/    /' "$run_dir/steps/$run.log"
    [ -n "$killed" ] && echo "  killed while $killed was being written"
    # Every file under a real name is the product's file, whole. The file
    # being written when the process was killed is marked for removal: the
    # system removes it once it has closed the killed process's handles,
    # which under load comes a moment after the kill, so the check is made
    # again for a while before a file counts as left half written.
    # (The killed setup may have put no file in place yet.)
    half_written() { demo_files_unlike "$stage" "$installDir" || :; }
    left=$(half_written)
    for _ in $(seq 1 100); do
      [ -z "$left" ] && break
      sleep 0.1
      left=$(half_written)
    done
    [ -n "$left" ] && echo "  the file being written when the process was killed stayed under its name for 10 s"
    while read -r f; do
      [ -n "$f" ] && fail "the killed setup left $f half written"
    done <<<"$left"
    # The game itself may have been copied whole before the kill: then the
    # second install finds it, and the folder question does not come.
    question=1
    [ -f "$installDir/LanternHollow.exe" ] && question=0
    # The killed setup's private payload folder stays behind it, and the
    # next run of the setup removes it as it starts.
    leftover=$(find "$drive/windows/temp" -maxdepth 1 -type d -name 'Lantern Hollow - Installer *')
    [ -n "$leftover" ] || fail "the killed setup left no payload folder to sweep (the check proves nothing)"
    demo_folder_question=$question install_demo install-again "$dist/setup.exe" "" ""
    if ! partial=$(find "$installDir" -name '*.setup-part' 2>&1); then
      fail "the install folder could not be searched for partial files: $partial"
    elif [ -n "$partial" ]; then
      fail "the second install left a partial file: $partial"
    fi
    while read -r f; do
      [ -n "$f" ] && [ -e "$f" ] && fail "the next run did not remove the killed setup's payload folder ${f#"$WINEPREFIX"/}"
    done <<<"$leftover"
    uninstall_demo uninstall OK
    snapshot after
    compare before after
    ;;
  temp-link)
    # TEMP is the user's: here it leads through a link of the user's that a
    # helper re-points all the time between a folder of the user's and one
    # with files that are not the setup's (named as the setup's folders
    # are). The payload folder, the side installers started from it, the
    # end of the run's clean-up and the uninstaller's copy all lie in the
    # Windows folder's Temp: nothing behind the link is written, started or
    # deleted, and both runs end as usual.
    mine="$drive/users/Public/mine"
    victim="$drive/victim"
    mkdir -p "$mine" "$victim/Lantern Hollow - Installer 0123456789abcdef/DirectX" "$victim/STP0123456789abcdef.tmp"
    echo "the user's" >"$mine/notes.txt"
    echo "not the setup's" >"$victim/Lantern Hollow - Installer 0123456789abcdef/DirectX/DXSETUP.exe"
    echo "not the setup's" >"$victim/STP0123456789abcdef.tmp/UnInstall.exe"
    echo "not the setup's" >"$victim/keep.txt"
    ln -sfn "$mine" "$drive/TempLink"
    reg_add 'HKCU\Environment' /v TEMP /d 'C:\TempLink'
    reg_add 'HKCU\Environment' /v TMP /d 'C:\TempLink'
    # What lies behind the link, read whole or not at all: a listing that
    # fails is no proof that nothing changed.
    kept() (
      set -o pipefail
      { cd "$mine" && find . -type f -exec md5sum {} + && cd "$victim" && find .; } | sort
    )
    kept_before=$(kept) || fail "the folders behind the user's TEMP link could not be read"
    snapshot before
    (
      trap 'exit 0' TERM
      while :; do
        for to in "$victim" "$mine"; do
          ln -sfn "$to" "$drive/TempLink.next" && mv -T "$drive/TempLink.next" "$drive/TempLink"
          sleep 0.05
        done
      done
    ) &
    flipper=$!
    install_demo install "$dist/setup.exe" "" ""
    installed || fail "no uninstall entry after the install"
    uninstall_demo uninstall OK
    kill "$flipper"
    wait "$flipper" 2>/dev/null
    # The helper may have been stopped between making its next link and
    # moving it into place.
    rm -f "$drive/TempLink.next"
    ln -sfn "$mine" "$drive/TempLink"
    kept_after=$(kept) || fail "the folders behind the user's TEMP link could not be read after the runs"
    [ "$kept_after" = "$kept_before" ] || fail "something behind the user's TEMP link changed"
    [ "$(cat "$victim/Lantern Hollow - Installer 0123456789abcdef/DirectX/DXSETUP.exe")" = "not the setup's" ] ||
      fail "a file behind the user's TEMP link was written"
    snapshot after
    compare before after
    ;;
  fault-gameux)
    # The Game Explorer helper refuses the game: the setup ends with an
    # error after the registration and rolls back.
    snapshot before
    export SETUP_GAMEUX_RESULT=80004005
    run_setup --exit 3 "$(steps "$run" "$(wizard_lines progress "" "")" \
      'answer-box button=OK expect="The setup of Lantern Hollow failed. Everything it had done has been undone." timeout=120')"
    unset SETUP_GAMEUX_RESULT
    installed && fail "the product is still registered after the rollback"
    snapshot after
    compare before after
    ;;
  *)
    echo "cycle.sh: unknown run $run" >&2
    exit 2
    ;;
esac
harness_end
