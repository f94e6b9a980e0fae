#!/usr/bin/env bash
# Runs tessaly-intro where nothing can show it:
#   nodisplay     no DISPLAY, no WAYLAND_DISPLAY, no SDL_VIDEODRIVER: SDL can only fall back to
#                 a driver that shows nothing, so the start fails like a DirectDraw that cannot
#                 be created: the fatal text on the terminal, the reason, exit code 1; and -h
#                 prints the help on the terminal with exit code 0;
#   never-active  SDL_VIDEODRIVER=offscreen asked for the invisible driver: the intro starts,
#                 its window is never activated, and it says why on stderr, once; SIGTERM ends
#                 it with exit code 0.
# Exit code 77 (skipped) where a console display (/dev/dri) could really show the intro; under CI
# (CI=true) that is a failure instead, so that the check cannot vanish from a CI run.
set -u
intro=$1
case_name=$2
work=$(mktemp -d)
intro_pid=
trap 'kill "$intro_pid" 2>/dev/null; rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy

. "$(dirname "$0")/../support/intro_watch.sh"

case "$case_name" in
  nodisplay)
    if [ -e /dev/dri ]; then
      if [ "${CI:-}" = true ]; then
        echo "FAIL: /dev/dri exists: under CI the machine must have no console display"
        exit 1
      fi
      echo "skipped: /dev/dri exists, SDL may show the intro on the console"
      exit 77
    fi
    "$intro" -nos >"$work/stdout" 2>"$work/stderr" &
    intro_pid=$!
    wait_for_exit 30 || fail "the intro did not end without a display"
    [ "$code" -eq 1 ] || fail "exit code $code, expected 1"
    grep -qx '\*\* TESSALY LOADER ERROR\*\*' "$work/stderr" || fail "no fatal caption"
    grep -qx 'FATAL: UNABLE TO CREATE DiRECTDRAW OBJECT.' "$work/stderr" || fail "no fatal text"
    grep -q 'no display is reachable' "$work/stderr" || fail "no reason given"

    "$intro" -h >"$work/stdout" 2>"$work/stderr" &
    intro_pid=$!
    wait_for_exit 30 || fail "the help did not end without a display"
    [ "$code" -eq 0 ] || fail "help exit code $code, expected 0"
    grep -q '^-nos     Disable sound$' "$work/stdout" || fail "no help text on stdout"
    echo "ok: nodisplay: the fatal text and the reason on stderr, exit code 1; help on stdout"
    ;;
  never-active)
    SDL_VIDEODRIVER=offscreen TESSALY_TRACE=1 "$intro" -nos >"$work/stdout" 2>"$work/stderr" &
    intro_pid=$!
    wait_for "has not been activated" 30 || fail "no word about the inactive window"
    grep -q "shows nothing" "$work/stderr" || fail "the reason does not name the driver"
    ! grep -q "tessaly: active" "$work/stderr" || fail "the offscreen window became active"
    # SDL turns SIGTERM into a quit event; the intro closes its window and ends.
    kill -TERM "$intro_pid"
    wait_for_exit 30 || fail "SIGTERM did not end the inactive intro"
    # The quit closes the window like WM_CLOSE, whose message carries 0; 143 would be the signal.
    [ "$code" -eq 0 ] || fail "SIGTERM ended the intro with $code, expected 0"
    count=$(grep -c "has not been activated" "$work/stderr")
    [ "$count" -eq 1 ] || fail "the inactive window was reported $count times"
    echo "ok: never-active: reported once, exit code $code after SIGTERM"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
