# shellcheck shell=bash
# Shared by tools/winerun and tools/wine-session: start and stop one wine
# session (throwaway prefix and home, a persistent wineserver, Xvfb when no
# display is set) and run one command inside it. Sourced, not run.
#
#   wine_session_traps          stop the session on exit; INT, TERM and HUP
#                               also stop the running command and end the
#                               script with 128 + the signal number
#   wine_session_start          returns non-zero (after cleaning up) on failure
#   wine_session_run cmd...     runs the command, returns its exit code
#   wine_session_user           prints the name of the prefix's user
#
# With WINE_SESSION_KEEP=DIR the prefix and home are DIR/prefix and DIR/home,
# made when missing and kept after the session for inspection.

WINE_SESSION_DIR=""
WINE_SESSION_XVFB_PID=""
WINE_SESSION_CHILD_PID=""
WINE_SESSION_KEEP_SLEEP_PID=""
WINE_SESSION_KEEP_WINE_PID=""

# Waits at most SECONDS for a child process to end, then kills it, and
# returns its exit code; a wine program that hangs in its end, or an X
# server that does not take its TERM, never holds the script (and the test
# that runs it) for good.
#   wine_wait_bounded PID SECONDS
wine_wait_bounded() {
  local pid=$1 tenths=0 limit=$(($2 * 10))
  while [ $tenths -lt $limit ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# Every session keeps one idle program (cmd.exe reading a pipe that never
# writes) running from start to end: without it, wine's desktop process ends
# a moment after the last program, and on a loaded machine the next program
# then waits about 20 s for a new one. It is ended, and waited for, before
# the server is stopped, so that no wine start is left to start a new server.
wine_session_keepalive_start() {
  local fifo="$WINE_SESSION_DIR/keepalive"
  mkfifo "$fifo" || return 0
  # shellcheck disable=SC2217 # sleep only holds the fifo open; no input at all
  sleep 1000000 >"$fifo" 2>/dev/null </dev/null &
  WINE_SESSION_KEEP_SLEEP_PID=$!
  wine cmd.exe <"$fifo" >/dev/null 2>&1 &
  WINE_SESSION_KEEP_WINE_PID=$!
}

wine_session_keepalive_stop() {
  if [ -n "$WINE_SESSION_KEEP_SLEEP_PID" ]; then
    kill "$WINE_SESSION_KEEP_SLEEP_PID" 2>/dev/null
    wine_wait_bounded "$WINE_SESSION_KEEP_SLEEP_PID" 5
    WINE_SESSION_KEEP_SLEEP_PID=""
  fi
  if [ -n "$WINE_SESSION_KEEP_WINE_PID" ]; then
    wine_wait_bounded "$WINE_SESSION_KEEP_WINE_PID" 10
    WINE_SESSION_KEEP_WINE_PID=""
  fi
}

wine_session_start() {
  WINE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/winerun.XXXXXX") || return 1
  local base="$WINE_SESSION_DIR"
  if [ -n "${WINE_SESSION_KEEP:-}" ]; then
    mkdir -p "$WINE_SESSION_KEEP" && base=$(cd "$WINE_SESSION_KEEP" && pwd) || return 1
  fi
  export HOME="$base/home"
  export WINEPREFIX="$base/prefix"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$HOME" "$WINEPREFIX"
  export WINEDLLOVERRIDES="winemenubuilder.exe=d"
  export WINEDEBUG="${WINEDEBUG_OVERRIDE:--all}"
  export WINEARCH=win32

  local ownDisplay=0
  if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and writes its number once it accepts
    # connections, so runs that start at the same moment never share one.
    local numberFile="$WINE_SESSION_DIR/display" number="" tries=0
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
    WINE_SESSION_XVFB_PID=$!
    while [ $tries -lt 100 ] && kill -0 "$WINE_SESSION_XVFB_PID" 2>/dev/null; do
      number=$(sed -n '/^[0-9][0-9]*$/p' "$numberFile" 2>/dev/null)
      [ -n "$number" ] && break
      sleep 0.1
      tries=$((tries + 1))
    done
    if [ -z "$number" ] || ! kill -0 "$WINE_SESSION_XVFB_PID" 2>/dev/null; then
      echo "winerun: could not start Xvfb" >&2
      wine_session_stop
      return 1
    fi
    export DISPLAY=":$number"
    ownDisplay=1
  fi

  # One persistent server for the whole session, then an initialised prefix.
  if ! wineserver -p; then
    echo "winerun: could not start wineserver" >&2
    wine_session_stop
    return 1
  fi
  local bootLog="$WINE_SESSION_DIR/wineboot.log"
  if ! timeout 300 wineboot -i >"$bootLog" 2>&1 </dev/null; then
    echo "winerun: wineboot could not prepare the prefix:" >&2
    tail -n 20 "$bootLog" >&2
    wine_session_stop
    return 1
  fi
  if [ "$ownDisplay" = 1 ]; then
    # With no window manager on the display, wine draws the windows' frames
    # and captions itself (so screenshots show them) and does not wait for a
    # manager to confirm that a window was hidden.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # Wine draws the caption buttons with its own symbol font, which a new
    # prefix does not list; without it they show letters.
    local font
    for font in /usr/share/wine/fonts/marlett.ttf /usr/lib/wine/fonts/marlett.ttf; do
      if [ -f "$font" ]; then
        mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" && cp -n "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
        break
      fi
    done
  fi
  wine_session_keepalive_start
  return 0
}

wine_session_stop() {
  wine_session_keepalive_stop
  if [ -n "$WINE_SESSION_DIR" ] && [ -n "${WINEPREFIX:-}" ]; then
    # -k talks to the server of this prefix only; it ends the server's
    # programs with it.
    timeout 30 wineserver -k 2>/dev/null
    timeout 30 wineserver -w 2>/dev/null
  fi
  if [ -n "$WINE_SESSION_XVFB_PID" ]; then
    kill "$WINE_SESSION_XVFB_PID" 2>/dev/null
    wine_wait_bounded "$WINE_SESSION_XVFB_PID" 10
    WINE_SESSION_XVFB_PID=""
  fi
  if [ -n "$WINE_SESSION_DIR" ]; then
    rm -rf "$WINE_SESSION_DIR"
    WINE_SESSION_DIR=""
  fi
}

wine_session_on_signal() {
  trap '' INT TERM HUP
  if [ -n "$WINE_SESSION_CHILD_PID" ]; then
    kill -TERM "$WINE_SESSION_CHILD_PID" 2>/dev/null
  fi
  wine_session_stop
  exit "$1"
}

wine_session_traps() {
  trap 'wine_session_stop' EXIT
  trap 'wine_session_on_signal 129' HUP
  trap 'wine_session_on_signal 130' INT
  trap 'wine_session_on_signal 143' TERM
}

# The command runs in the background (keeping this script's standard input),
# so that a signal to the script is handled at once rather than when the
# command ends.
wine_session_run() {
  "$@" <&0 &
  WINE_SESSION_CHILD_PID=$!
  local rc=0
  wait "$WINE_SESSION_CHILD_PID" || rc=$?
  WINE_SESSION_CHILD_PID=""
  return $rc
}

# The prefix's user: the first entry under drive_c/users other than Public.
wine_session_user() {
  local entry
  for entry in "$WINEPREFIX/drive_c/users"/*; do
    [ -e "$entry" ] || continue
    case ${entry##*/} in [Pp][Uu][Bb][Ll][Ii][Cc]) continue ;; esac
    echo "${entry##*/}"
    return 0
  done
}
