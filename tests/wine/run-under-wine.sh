#!/usr/bin/env bash
# Runs this project's Windows programs under 32-bit Wine the way CI does, so
# that a developer can repeat any CI step by hand.
#
#   tests/wine/run-under-wine.sh stage DIR FILE...
#       Makes DIR afresh, readable by everyone, copies the FILEs into it and
#       creates the Wine prefix DIR/prefix, owned by the Wine user, with the
#       settings of tests/wine/prefix-settings.sh.
#   tests/wine/run-under-wine.sh run DIR [-l LOCALE] [-t SECONDS] PROGRAM.exe [ARG...]
#       Runs DIR/PROGRAM.exe with DIR as current directory, as the Wine user,
#       in a virtual X display, and waits for every Windows process of the
#       prefix to end. Exits with the program's status (124: timed out).
#   tests/wine/run-under-wine.sh scenarios DIR [-l LOCALE] [-t SECONDS] [GTEST_ARG...]
#       Runs the native scenario binary DIR/scenario_tests against
#       DIR/quorvane.exe and DIR/vorex.exe; the harness itself switches to the
#       Wine user for each run of the program, so this must be started as root.
#       One Wine session serves every run (see below).
#
# LOCALE (default ja_JP.UTF-8) becomes LC_ALL: ja_JP.UTF-8 gives the programs
# code page 932, C gives 1252. SECONDS bounds the whole run (default 1200).
#
# Wine runs as an ordinary user because, run as root, it copies over
# read-only files, which Windows refuses to do. The user is QV_WINE_USER
# (default qvtest); when called as that user or any other non-root user, the
# script runs Wine as the caller, who must own DIR/prefix.
#
# A cold start of Wine costs half a minute where i386 code is emulated; a
# start inside a running session a few seconds. So the scenarios share one
# session: one X display (QV_WINE_DISPLAY for the harness), a persistent
# wineserver, and an idle Windows program that keeps Wine's own processes
# (services, the desktop) up between the runs. The harness then waits for
# the processes a run started by itself, not with `wineserver -w`, which
# would wait for the whole session.
#
# Example, after `cmake --build --preset win32` and as root:
#   tests/wine/run-under-wine.sh stage /tmp/qv-wine build/win32/tests/unit_tests.exe
#   tests/wine/run-under-wine.sh run /tmp/qv-wine -l C unit_tests.exe --gtest_filter='String*'
set -euo pipefail

WINE_USER=${QV_WINE_USER:-qvtest}
# No Mono or Gecko installers at prefix creation, no menu entries.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# Runs a command as the Wine user (or as the caller when not root), with a
# clean environment that keeps only what Wine and the tests need.
as_wine_user() {
  local home
  if [ "$(id -u)" -eq 0 ]; then
    home=$(getent passwd "$WINE_USER" | cut -d: -f6)
    runuser -u "$WINE_USER" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$WINE_USER" \
      "$@"
  else
    env -i PATH="$PATH" HOME="$HOME" USER="$(id -un)" "$@"
  fi
}

wine_env() {
  echo "WINEPREFIX=$1/prefix" WINEDEBUG=-all "WINEDLLOVERRIDES=$WINEDLLOVERRIDES" "LC_ALL=$2"
}

cmd_stage() {
  [ $# -ge 1 ] || usage
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 755 "$dir"
  local f
  for f in "$@"; do
    cp "$f" "$dir/"
  done
  chmod -R a+rX "$dir"
  mkdir "$dir/prefix"
  [ "$(id -u)" -ne 0 ] || chown "$WINE_USER" "$dir/prefix"
  # Creating a prefix takes a while (much longer where i386 code runs
  # through an emulator): do it once, here, and time it. It is made under the
  # target systems' Japanese locale, so that Wine's own captions and message
  # boxes get a font with Japanese glyphs, as on a catalog PC.
  local start=$SECONDS
  # shellcheck disable=SC2046
  as_wine_user env $(wine_env "$dir" ja_JP.UTF-8) sh -c 'wineboot -i >/dev/null 2>&1; wineserver -w'
  # shellcheck disable=SC2046
  as_wine_user env $(wine_env "$dir" ja_JP.UTF-8) bash -s <"$(dirname "${BASH_SOURCE[0]}")/prefix-settings.sh" ||
    echo "the settings of the wine prefix could not be applied" >&2
  echo "wine prefix $dir/prefix ready in $((SECONDS - start)) s"
}

# Reads -l and -t; sets LOCALE, LIMIT and ARGS_LEFT (the number of options read).
parse_opts() {
  LOCALE=ja_JP.UTF-8
  LIMIT=1200
  ARGS_LEFT=0
  while [ $# -gt 0 ]; do
    case "$1" in
      -l) LOCALE=$2; shift 2; ARGS_LEFT=$((ARGS_LEFT + 2)) ;;
      -t) LIMIT=$2; shift 2; ARGS_LEFT=$((ARGS_LEFT + 2)) ;;
      *) break ;;
    esac
  done
}

cmd_run() {
  [ $# -ge 2 ] || usage
  local dir=$1
  shift
  parse_opts "$@"
  shift "$ARGS_LEFT"
  [ $# -ge 1 ] || usage
  local program=$1
  shift
  [ -f "$dir/$program" ] || { echo "no $dir/$program" >&2; exit 2; }
  # The program's status is kept; wineserver -w then waits for whatever
  # it started (the catalog stand-in, say), inside the same display.
  # shellcheck disable=SC2016,SC2046
  as_wine_user env $(wine_env "$dir" "$LOCALE") \
    timeout -k 10 "$LIMIT" xvfb-run -a -s '-screen 0 1024x768x24' \
    sh -c 'cd "$1" && shift && wine "$@"; status=$?; wineserver -w; exit $status' \
    sh "$dir" "./$program" "$@"
}

# Starts the session for DIR with LOCALE: sets SESSION_DISPLAY (":N").
# Xvfb runs as the caller, without access control, on the first free
# display from 90 up; it only listens on its local socket.
session_start() {
  local dir=$1 locale=$2 n
  for ((n = 90; n < 190; n++)); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    # A minute for the server to listen: on a busy machine it may take a while.
    local i
    for ((i = 0; i < 600; i++)); do
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
      SESSION_DISPLAY=:$n
      break
    fi
    kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null || true
  done
  [ -n "${SESSION_DISPLAY-}" ] || { echo "no free X display" >&2; return 1; }
  local start=$SECONDS
  # The server outlives this script: it must not hold the caller's output open.
  # shellcheck disable=SC2046
  as_wine_user env $(wine_env "$dir" "$locale") wineserver -p >/dev/null 2>&1
  # The idle program: a window of Wine's notepad, which needs the desktop
  # and the services up before it shows; once it shows, the session is warm.
  # shellcheck disable=SC2046
  as_wine_user env $(wine_env "$dir" "$locale") DISPLAY="$SESSION_DISPLAY" \
    wine notepad.exe >/dev/null 2>&1 &
  IDLE_PID=$!
  for ((n = 0; n < 600; n++)); do
    as_wine_user env DISPLAY="$SESSION_DISPLAY" xdotool search --classname notepad.exe >/dev/null 2>&1 && break
    kill -0 "$IDLE_PID" 2>/dev/null || break
    sleep 0.5
  done
  echo "wine session on $SESSION_DISPLAY ready in $((SECONDS - start)) s"
}

session_stop() {
  as_wine_user env WINEPREFIX="$SESSION_DIR/prefix" wineserver -k 2>/dev/null || true
  wait "$IDLE_PID" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
}

cmd_scenarios() {
  [ $# -ge 1 ] || usage
  local dir=$1
  shift
  parse_opts "$@"
  shift "$ARGS_LEFT"
  [ "$(id -u)" -eq 0 ] || { echo "scenarios under Wine must be started as root" >&2; exit 2; }
  local status=0
  SESSION_DISPLAY=
  SESSION_DIR=$dir
  trap session_stop EXIT
  session_start "$dir" "$LOCALE"
  QV_RUNNER=wine QV_PROGRAM="$dir/quorvane.exe" QV_VOREX="$dir/vorex.exe" \
    QV_WINEPREFIX="$dir/prefix" QV_WINE_USER="$WINE_USER" QV_WINE_DISPLAY="$SESSION_DISPLAY" \
    LC_ALL="$LOCALE" timeout -k 10 "$LIMIT" "$dir/scenario_tests" "$@" || status=$?
  return "$status"
}

[ $# -ge 1 ] || usage
mode=$1
shift
case "$mode" in
  stage) cmd_stage "$@" ;;
  run) cmd_run "$@" ;;
  scenarios) cmd_scenarios "$@" ;;
  *) usage ;;
esac
