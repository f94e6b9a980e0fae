#!/usr/bin/env bash
# Runs tessaly-intro on a private Xvfb server and checks what its SDL backend reports:
#   altf4     takes the screen at 320x240, says how it paces the frames, becomes active without
#             a word about activation, runs frames, Alt+F4 ends it through the exit sequence
#             (exit code 96: the default handling posts SC_CLOSE, 0xF060, the last message read);
#   fallback  with 320x240 refused it takes 640x480 and still runs;
#   vsync     on a display that says it refreshes at 60 Hz the frames are paced by the
#             renderer's vsync (or by the clock when the renderer has none) and still run.
set -u
intro=$1
case_name=$2
work=$(mktemp -d)
. "$(dirname "$0")/../support/xvfb_session.sh"

expected_mode=320x240x8
expected_pacing="pacing: "
case "$case_name" in
  fallback)
    export TESSALY_REFUSE_MODE=320x240
    expected_mode=640x480x8
    ;;
  vsync)
    export TESSALY_DISPLAY_HZ=60
    expected_pacing="pacing: vsync\|renderer offers no vsync"
    ;;
esac
TESSALY_TRACE=1 SDL_AUDIODRIVER=dummy "$intro" -nos 2>"$work/stderr" &
intro_pid=$!

wait_for "display mode $expected_mode" 15 || fail "no $expected_mode display mode"
grep -q "$expected_pacing" "$work/stderr" || fail "no pacing report matching '$expected_pacing'"
wait_for "tessaly: active" 10 || fail "the window never became active"
sleep 2
xdotool key --clearmodifiers alt+F4
wait_for_exit 10 || fail "Alt+F4 did not end the intro"
[ "$code" -eq 96 ] || fail "exit code $code, expected 96"
line=$(grep -o 'exit code 96 after [0-9]* frames' "$work/stderr") || fail "no exit report"
frames=$(echo "$line" | awk '{print $5}')
# Frames ran (a sanity floor, not a speed check: the machine may be busy).
[ "$frames" -ge 10 ] || fail "only $frames frames in two seconds"
! grep -q "has not been activated" "$work/stderr" || fail "an activated window was reported"
echo "ok: $case_name: $(grep 'pacing:' "$work/stderr" | tail -1); $(grep 'exit code' "$work/stderr")"
