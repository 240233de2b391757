#!/usr/bin/env bash
# The harness's list of wine's own registry keys, applied to each listing
# form it filters: a key of the list and every key below it goes, with its
# values; a key that only starts with the same letters, a parent, and every
# other key stay. Runs without wine.
#   wineHarnessNoise.sh
set -u
# shellcheck source=tools/wine-harness.sh
. "$(dirname "$0")/../wine-harness.sh"

status=0
wrong() {
  echo "WRONG: $*"
  status=1
}

# form|kept or dropped|the line as the form writes it (values in lines form
# follow the key after " :: ")
cases='lines|dropped|HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards
lines|dropped|HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\2 :: "Description"="eth0"
lines|kept|HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\NetworkCardsOld
lines|kept|HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion
lines|dropped|HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4D36E968-E325-11CE-BFC1-08002BE10318}\0000 :: "DriverDesc"="wine"
lines|kept|HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4D36E965-E325-11CE-BFC1-08002BE10318}
lines|dropped|HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\ServiceCurrent :: @=dword:00000007
lines|dropped|HKEY_CURRENT_USER\Software\Wine\Drivers :: "Audio"="pulse"
lines|kept|HKEY_CURRENT_USER\Software\Winery
lines|kept|HKEY_CURRENT_USER\Software\Velmora Interactive\Harbor Lights :: "MAIN"="C:\\Games"
lines|kept|HKEY_CLASSES_ROOT\.vxsave
sections|dropped|[HKLM\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\2]
sections|dropped|[HKLM\Software\Microsoft\Windows\CurrentVersion\MMDevices]
sections|kept|[HKLM\Software\Classes\.vxmap]
sections|kept|[HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexa 2]
paragraphs|dropped|HKEY_LOCAL_MACHINE\Software\Wine\Ports
paragraphs|dropped|HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards
paragraphs|kept|HKEY_LOCAL_MACHINE\Software\Velmora Interactive\Harbor Lights
paragraphs|kept|HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\NetworkCardsOld'

while IFS='|' read -r form want line; do
  case $form in
    lines) input=$line$'\n' ;;
    sections) input=$line$'\n''  "name"=sz:value'$'\n' ;;
    paragraphs) input=$line$'\n''    name    REG_SZ    value'$'\n\n' ;;
  esac
  got=$(printf '%s' "$input" | wine_noise_drop "$form")
  if [ "$want" = kept ] && [ "$got" != "$(printf '%s' "$input")" ]; then
    wrong "$form: dropped, or changed, what is not wine's: $line (got: $got)"
  elif [ "$want" = dropped ] && [ -n "$got" ]; then
    wrong "$form: kept wine's own: $line (got: $got)"
  fi
done <<<"$cases"

# The same keys are allowed lines of the snapshot comparison, with a reason.
harness_allow_wine_noise
for line in '> HKEY_LOCAL_MACHINE: HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Video\{6573320b-f67d-4742-bf40-748c9e8a835a}\0000' \
  '< HKEY_CURRENT_USER: HKEY_CURRENT_USER\Software\Wine\Drivers :: "Audio"="pulse"' \
  '> HKEY_LOCAL_MACHINE: HKEY_LOCAL_MACHINE\Software\Brackenridge Games\Lantern Hollow' \
  '> prefix: drive_c/Program Files/Wine/readme.txt 6 1.0'; do
  reason=""
  for i in "${!allowed[@]}"; do
    if printf '%s\n' "$line" | grep -q -E -- "${allowed[$i]}"; then reason=${reasons[$i]}; break; fi
  done
  case $line in
    *Brackenridge* | *prefix:*) [ -z "$reason" ] || wrong "allowed as wine's: $line ($reason)" ;;
    *) [ -n "$reason" ] || wrong "not allowed as wine's: $line" ;;
  esac
done

[ "$status" = 0 ] && echo "wine's own keys go, every other key stays"
exit $status
