#!/usr/bin/env bash
# Runs tessaly-intro on a private Xvfb server and checks what its SDL backend reports:
#   altf4     takes the screen at 320x240, becomes active, runs frames, Alt+F4 ends it
#             through the exit sequence (exit code 115, the wParam of the F4 key message);
#   fallback  with 320x240 refused it takes 640x480 and still runs.
set -u
intro=$1
case_name=$2
work=$(mktemp -d)
. "$(dirname "$0")/../support/xvfb_session.sh"

expected_mode=320x240x8
if [ "$case_name" = fallback ]; then
  export TESSALY_REFUSE_MODE=320x240
  expected_mode=640x480x8
fi
TESSALY_TRACE=1 SDL_AUDIODRIVER=dummy "$intro" -nos 2>"$work/stderr" &
intro_pid=$!

wait_for "display mode $expected_mode" 15 || fail "no $expected_mode display mode"
wait_for "tessaly: active" 10 || fail "the window never became active"
sleep 2
xdotool key --clearmodifiers alt+F4
wait_for_exit 10 || fail "Alt+F4 did not end the intro"
[ "$code" -eq 115 ] || fail "exit code $code, expected 115"
line=$(grep -o 'exit code 115 after [0-9]* frames' "$work/stderr") || fail "no exit report"
frames=$(echo "$line" | awk '{print $5}')
# Frames ran (a sanity floor, not a speed check: the machine may be busy).
[ "$frames" -ge 10 ] || fail "only $frames frames in two seconds"
echo "ok: $case_name: $(grep 'exit code' "$work/stderr")"
