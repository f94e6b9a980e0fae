#!/usr/bin/env bash
# Runs tessaly-intro on a private Xvfb server (800x600, so that the picture is drawn quickly
# even on a busy machine: 2x at 80,60) and checks what a viewer of the screen gets:
#   hz144     on a display said to refresh at 144 Hz the trace names that cadence, and the info
#             overlay's rate digits read 058 to 062 (60 frames a second, vsync'd or on the clock);
#   display   TESSALY_DISPLAY naming no display falls back to the pointer's, with one line; a
#             click on the picture reaches the intro (it fades out and ends with 0, the wParam
#             of the button's release);
#   altenter  Alt+Enter shows the picture in a 2x window and back at full screen; the intro
#             stays active throughout.
# The other cases end with Alt+F4 (exit code 96).
set -u
intro=$1
screencmp=$2
overlay_text=$3
case_name=$4
work=$(mktemp -d)
xvfb_screen=800x600x24
. "$(dirname "$0")/../support/xvfb_session.sh"
require_commands xwd

case "$case_name" in
  hz144) export TESSALY_DISPLAY_HZ=144 ;;
  display) export TESSALY_DISPLAY=7 ;;
esac
TESSALY_TRACE=1 SDL_AUDIODRIVER=dummy "$intro" -nos 2>"$work/stderr" &
intro_pid=$!

wait_for "display mode 320x240x8" 15 || fail "no 320x240x8 display mode"
wait_for "tessaly: active" 10 || fail "the window never became active"

# The picture's place on the screen from the latest trace line "picture 320x240 scaled Nx at
# X,Y in WxH": sets $left, $top, $scale.
placement() {
  read -r scale left top < <(grep -o 'picture 320x240 scaled [0-9]*x at [0-9-]*,[0-9-]*' \
    "$work/stderr" | tail -1 | sed 's/.*scaled \([0-9]*\)x at \([0-9-]*\),\([0-9-]*\)/\1 \2 \3/')
}

case "$case_name" in
  hz144)
    grep -q "pacing: vsync at 144 Hz, each frame for 2 or 3 refreshes\|pacing: 60 Hz clock (display refreshes at 144 Hz, the renderer offers no vsync)" \
      "$work/stderr" || fail "no 144 Hz cadence in the trace"
    xdotool key space
    placement
    # The overlay slides in, then shows the rate measured once a second; wait for a reading in
    # range (a busy machine may take a while to reach 60 frames a second).
    digits=
    screens=0
    for _ in $(seq 60); do
      sleep 0.5
      xwd -root -silent >"$work/screen.xwd" 2>"$work/xwd.err" || continue
      screens=$((screens + 1))
      "$screencmp" png "$work/screen.xwd" "$work/screen.png" >/dev/null || continue
      line=$("$overlay_text" "$work/screen.png" "$left" "$top" "$scale" | head -1) || continue
      digits=$(echo "$line" | grep -o '[0-9][0-9][0-9] FPS' | cut -c1-3)
      [ -n "$digits" ] && [ "$((10#$digits))" -ge 58 ] && [ "$((10#$digits))" -le 62 ] && break
    done
    [ "$screens" -gt 0 ] || fail "xwd never read the screen: $(head -c 300 "$work/xwd.err")"
    [ -n "$digits" ] || fail "no status line with a frame rate on the screen"
    [ "$((10#$digits))" -ge 58 ] && [ "$((10#$digits))" -le 62 ] ||
      fail "the overlay shows $digits FPS, expected 058 to 062 (last line read: $line)"
    report="overlay shows $digits FPS ($line)"
    ;;
  display)
    grep -q "^tessaly-intro: TESSALY_DISPLAY=7 names no display (there is 1 display, numbered from 0): taking display 0, which holds the mouse pointer$" \
      "$work/stderr" || fail "no fallback line for TESSALY_DISPLAY=7"
    [ "$(grep -c "TESSALY_DISPLAY" "$work/stderr")" -eq 1 ] || fail "more than one line about it"
    report="fell back to display 0"
    ;;
  altenter)
    placement
    [ "$scale $left $top" = "2 80 60" ] || fail "full screen at $scale""x $left,$top"
    xdotool key --clearmodifiers alt+Return
    wait_for "tessaly: window" 10 || fail "Alt+Enter did not switch to a window"
    wait_for "picture 320x240 scaled 2x at 0,0 in 640x480" 10 || fail "the window is not 2x"
    xdotool key --clearmodifiers alt+Return
    wait_for "tessaly: full screen" 10 || fail "Alt+Enter did not switch back to full screen"
    for _ in $(seq 100); do
      placement
      [ "$scale $left $top" = "2 80 60" ] && break
      sleep 0.1
    done
    [ "$scale $left $top" = "2 80 60" ] || fail "back at full screen at $scale""x $left,$top"
    sleep 1
    ! grep -q "tessaly: inactive" "$work/stderr" || fail "the intro went inactive"
    report="window and back"
    ;;
esac

if [ "$case_name" = display ]; then
  placement
  xdotool mousemove $((left + 160 * scale)) $((top + 120 * scale)) click 1
  wait_for_exit 30 || fail "a click did not end the intro"
  [ "$code" -eq 0 ] || fail "exit code $code after a click, expected 0"
else
  xdotool key --clearmodifiers alt+F4
  wait_for_exit 10 || fail "Alt+F4 did not end the intro"
  [ "$code" -eq 96 ] || fail "exit code $code, expected 96"
fi
echo "ok: $case_name: $report; $(grep 'pacing:' "$work/stderr" | tr '\n' ';')"
