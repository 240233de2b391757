# Shared by tools/winerun and tools/wine-session: start and stop one wine
# session (throwaway prefix and home, a persistent wineserver, Xvfb when no
# display is set). Sourced, not run.

WINE_SESSION_DIR=""
WINE_SESSION_XVFB_PID=""

wine_session_start() {
  WINE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/winerun.XXXXXX") || return 1
  export HOME="$WINE_SESSION_DIR/home"
  export WINEPREFIX="$WINE_SESSION_DIR/prefix"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$HOME" "$WINEPREFIX"
  export WINEDLLOVERRIDES="winemenubuilder.exe=d"
  export WINEDEBUG="${WINEDEBUG_OVERRIDE:--all}"
  export WINEARCH=win32

  if [ -z "${DISPLAY:-}" ]; then
    local n=90
    while [ $n -lt 190 ]; do
      if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        WINE_SESSION_XVFB_PID=$!
        local tries=0
        while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $tries -lt 50 ]; do
          if ! kill -0 "$WINE_SESSION_XVFB_PID" 2>/dev/null; then break; fi
          sleep 0.1
          tries=$((tries + 1))
        done
        if [ -e "/tmp/.X11-unix/X$n" ]; then
          export DISPLAY=":$n"
          break
        fi
        kill "$WINE_SESSION_XVFB_PID" 2>/dev/null
        wait "$WINE_SESSION_XVFB_PID" 2>/dev/null
        WINE_SESSION_XVFB_PID=""
      fi
      n=$((n + 1))
    done
    if [ -z "${DISPLAY:-}" ]; then
      echo "winerun: could not start Xvfb" >&2
      wine_session_stop
      return 1
    fi
  fi

  # One persistent server for the whole session, then an initialised prefix.
  if ! wineserver -p; then
    echo "winerun: could not start wineserver" >&2
    wine_session_stop
    return 1
  fi
  wineboot -i >/dev/null 2>&1
  return 0
}

wine_session_stop() {
  if [ -n "$WINE_SESSION_DIR" ] && [ -n "${WINEPREFIX:-}" ]; then
    # -k talks to the server of this prefix only.
    wineserver -k 2>/dev/null
    timeout 30 wineserver -w 2>/dev/null
  fi
  if [ -n "$WINE_SESSION_XVFB_PID" ]; then
    kill "$WINE_SESSION_XVFB_PID" 2>/dev/null
    wait "$WINE_SESSION_XVFB_PID" 2>/dev/null
    WINE_SESSION_XVFB_PID=""
  fi
  if [ -n "$WINE_SESSION_DIR" ]; then
    rm -rf "$WINE_SESSION_DIR"
    WINE_SESSION_DIR=""
  fi
}
