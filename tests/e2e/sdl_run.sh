#!/usr/bin/env bash
# Runs tessaly-intro on a private Xvfb server and checks what its SDL backend reports:
#   altf4     takes the screen at 320x240, becomes active, runs frames, Alt+F4 ends it
#             through the exit sequence (exit code 115, the wParam of the F4 key message);
#   fallback  with 320x240 refused it takes 640x480 and still runs.
set -u
intro=$1
case_name=$2
work=$(mktemp -d)
trap 'kill "$intro_pid" "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
intro_pid=
xvfb_pid=

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

expected_mode=320x240x8
if [ "$case_name" = fallback ]; then
  export TESSALY_REFUSE_MODE=320x240
  expected_mode=640x480x8
fi
TESSALY_TRACE=1 SDL_AUDIODRIVER=dummy "$intro" -nos 2>"$work/stderr" &
intro_pid=$!

wait_for() {  # pattern, seconds
  for _ in $(seq $(($2 * 10))); do
    grep -q "$1" "$work/stderr" && return 0
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "$1" "$work/stderr"
}

fail() { echo "FAIL: $1"; echo "--- intro stderr:"; cat "$work/stderr"; exit 1; }

wait_for "display mode $expected_mode" 15 || fail "no $expected_mode display mode"
wait_for "tessaly: active" 10 || fail "the window never became active"
sleep 2
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do kill -0 "$intro_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$intro_pid" 2>/dev/null; then fail "Alt+F4 did not end the intro"; fi
wait "$intro_pid"
code=$?
intro_pid=
[ "$code" -eq 115 ] || fail "exit code $code, expected 115"
line=$(grep -o 'exit code 115 after [0-9]* frames' "$work/stderr") || fail "no exit report"
frames=$(echo "$line" | awk '{print $5}')
[ "$frames" -ge 60 ] || fail "only $frames frames in two seconds"
echo "ok: $case_name: $(grep 'exit code' "$work/stderr")"
