#!/usr/bin/env bash
# Runs tessaly-intro on a private Xvfb server with SDL's disk audio driver:
#   tune     the file holds, after the silence of the paused device, exactly what tessaly-xm
#            renders of the embedded module; ESC ends the show through the fades and the exit
#            sequence (exit code 27), closing the audio device first;
#   nosound  with -nos no audio device is ever opened and nothing is written.
set -u
intro=$1
xm=$2
case_name=$3
work=$(mktemp -d)
. "$(dirname "$0")/../support/xvfb_session.sh"
require_commands cmp

# Index (0-based, counted from byte $2) of the first nonzero byte of $1 from byte $2 on, or
# empty when there is none.
first_nonzero() {
  cmp -i "$2:0" "$1" /dev/zero 2>/dev/null | awk '/differ/ { sub(",", "", $5); print $5 - 1 }'
}

raw="$work/played.raw"
bytes_per_second=88200  # 44100 Hz, 16-bit mono

# Waits until the device has played $1 seconds past its first sound; gives up after $2 seconds
# or when the intro ends.
wait_for_sound() {
  local start
  for _ in $(seq $(($2 * 10))); do
    if [ -e "$raw" ]; then
      start=$(first_nonzero "$raw" 0)
      [ -n "$start" ] && [ $(($(stat -c %s "$raw") - start)) -ge $(($1 * bytes_per_second)) ] &&
        return 0
    fi
    kill -0 "$intro_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
arguments=()
[ "$case_name" = nosound ] && arguments=(-nos)
TESSALY_TRACE=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" "$intro" "${arguments[@]}" \
  2>"$work/stderr" &
intro_pid=$!

wait_for "tessaly: active" 15 || fail "the window never became active"

if [ "$case_name" = nosound ]; then
  sleep 3  # time enough to open a device, were one to be opened
  xdotool key --clearmodifiers alt+F4
  wait_for_exit 10 || fail "Alt+F4 did not end the intro"
  [ "$code" -eq 96 ] || fail "exit code $code, expected 96"
  grep -q "audio device" "$work/stderr" && fail "an audio device was opened with -nos"
  [ -e "$raw" ] && fail "the disk audio driver wrote $raw with -nos"
  echo "ok: nosound: no audio device"
  exit 0
fi

# Six seconds of sound before ESC, and the fade's 512 frames after it: well past the 10 seconds
# compared below, however slowly a loaded machine runs the frames.
wait_for_sound 6 60 || fail "the device did not play 6 seconds of sound within 60 seconds"
grep -q "audio device open: driver disk, 44100 Hz, 1 channel(s), 16-bit" "$work/stderr" ||
  fail "no 44100 Hz 16-bit mono audio device on the disk driver"
xdotool key --clearmodifiers Escape
wait_for_exit 30 || fail "ESC did not end the intro within 30 seconds"
[ "$code" -eq 27 ] || fail "exit code $code, expected 27"
closed=$(grep -n "audio device closed" "$work/stderr" | cut -d: -f1)
exited=$(grep -n "exit code" "$work/stderr" | cut -d: -f1)
[ -n "$closed" ] && [ -n "$exited" ] && [ "$closed" -lt "$exited" ] ||
  fail "the audio device was not closed before the exit"

"$xm" dump-embedded "$work/tune.xm" || fail "tessaly-xm dump-embedded failed"
"$xm" render "$work/tune.xm" "$work/render.wav" --seconds 60 --profile intro || fail "tessaly-xm render failed"
data=$(grep -obUa "data" "$work/render.wav" | head -1 | cut -d: -f1)
render_start=$((data + 8))
played=$(first_nonzero "$raw" 0)
[ -n "$played" ] || fail "the intro played nothing but silence"
rendered=$(first_nonzero "$work/render.wav" "$render_start")
# Align the two at their first sound; what precedes it in the file is the paused device.
skip=$((played - rendered))
length=$(($(stat -c %s "$raw") - skip))
[ "$length" -ge $((bytes_per_second * 10)) ] || fail "only $length bytes were played"
cmp -n "$length" -i "$skip:$render_start" "$raw" "$work/render.wav" ||
  fail "what the device played differs from the render of the embedded module"
echo "ok: tune: $((length / bytes_per_second)) seconds as rendered; $(grep 'exit code' "$work/stderr")"
