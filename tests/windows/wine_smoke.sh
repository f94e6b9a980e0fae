#!/usr/bin/env bash
# The Windows executable under Wine, on a private Xvfb server with a private PulseAudio null
# sink and a fresh Wine prefix (Wine's virtual desktop, GDI renderer):
#   imports   only Windows system DLLs, and the icon resource 200;
#   then each TEST.exe given (GoogleTest programs) passes under Wine, skipping nothing (the
#             corpus tests may skip, loudly, where the XM corpus is missing and CI is not set);
#   help      -h shows the help box "TESSALY iNTRO LOADER"; closing it ends with 0;
#   show      the screen is taken at 320x240; the picture held by PAUSE equals one of the frames
#             tessaly-capture renders, twice, and the frames between the two ran at about 60
#             per second; a 2-second window of the recorded sound, once aligned, correlates
#             at least 0.95 with tessaly-capture's WAV (tests/windows/sound_match.py; one more
#             run, sound only, when an underrun spoiled the recording); ESC fades out over
#             seconds (512 frames) and ends with 27;
#   nosound   -nos opens no sound stream; Alt+F4 ends at once.
# Prints "ok: ..." for each check passed and "FAIL: ..." for each failed.
# Usage: wine_smoke.sh TESSALY-INTRO.EXE DIR [TEST.exe...] (DIR: a release build with
# tessaly-capture and tessaly-screencmp). Waits for what it checks; the only time figures are
# the loose pace and fade checks.
set -uo pipefail
exe=$(realpath "$1")
capture=$(realpath "$2")/tessaly-capture
screencmp=$(realpath "$2")/tessaly-screencmp
shift 2
unit_tests=("$@")
here=$(dirname "$0")
corpus=$(realpath -m "$here/../../../shared/xm-corpus")
work=$(mktemp -d)
. "$here/../support/xvfb_session.sh"
. "$here/pe_checks.sh"

pulse_pid=
parec_pid=
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME="$work"
export XDG_RUNTIME_DIR="$work/run" PULSE_SERVER="unix:$work/pulse.sock"
trap 'kill $intro_pid $parec_pid 2>/dev/null; [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
      kill $pulse_pid $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
touch "$work/stderr"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

start_intro() {  # arguments for the intro
  wine "$exe" "$@" 2>"$work/stderr" &
  intro_pid=$!
}

# A screenshot; X refuses one while Wine's desktop window is being remade (a mode change).
shoot() {
  xwd -root -silent >"$work/screen.xwd" 2>/dev/null ||
    { sleep 0.2; xwd -root -silent >"$work/screen.xwd"; }
}

wait_for_picture() {  # seconds: until the top-left 320x240 shows more than one colour
  for _ in $(seq $(($1 * 5))); do
    colours=0
    shoot && colours=$("$screencmp" colours "$work/screen.xwd" 320 240)
    [ "$colours" -gt 1 ] && return 0
    kill -0 "$intro_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

hold() {  # PAUSE, and when it was pressed
  xdotool key Pause
  held_at=$(now_ms)
}

# Prints the number of the captured frame that the held picture equals; one more screenshot a
# second later when the first matches none.
held_frame() {
  sleep 0.5
  for attempt in 1 2; do
    shoot
    if result=$("$screencmp" match "$work/screen.xwd" "$work"/frames/frame-*.png); then
      echo "$result" | sed 's/.*frame-0*\([0-9]*\)\.png/\1/'
      return 0
    fi
    [ $attempt -eq 1 ] && sleep 1
  done
  echo "$result" >&2
  return 1
}

# The number of sound streams open on the private server; fails when the server does not answer.
sink_inputs() {
  local list
  list=$(pactl list short sink-inputs) || return 1
  if [ -z "$list" ]; then echo 0; else echo "$list" | wc -l; fi
}

# --- imports -------------------------------------------------------------------------------
objdump=x86_64-w64-mingw32-objdump
dlls=$(pe_dlls $objdump "$exe") || fail "objdump found no DLL imports in $exe"
other=$(only_system_dlls "$dlls") || fail "imports $other, which is not a Windows system DLL"
pe_has_icon_200 $objdump "$exe" || fail "the executable has no icon resource 200"
echo "ok: imports: $(echo $dlls); icon resource 200"

# --- the private sound server and the prefix ------------------------------------------------
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock" \
  --load="module-null-sink sink_name=tessaly" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.2; done
pactl info >/dev/null 2>&1 || { cat "$work/pulse.log"; fail "PulseAudio did not start"; }
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot failed"; }
wineserver -p

# --- the unit tests cross-built for Windows -------------------------------------------------
# Each is counted on its own; a skipped test is a failure, but for the corpus tests where the
# corpus is missing outside CI.
unit_failed=0
for test in "${unit_tests[@]}"; do
  name=$(basename "$test")
  if ! wine "$test" >"$work/unit.log" 2>&1; then
    cat "$work/unit.log"
    echo "FAIL: $name failed under Wine"
    unit_failed=1
    continue
  fi
  # The skipped tests, each with "corpus" when its reason names the corpus.
  skipped=$(awk '/^\[ RUN      \]/ { corpus = 0 } /corpus/ { corpus = 1 }
    /^\[  SKIPPED \] [^ ]+ \(/ { print $4 (corpus ? " corpus" : "") }' "$work/unit.log")
  if [ -n "$skipped" ]; then
    others=$(echo "$skipped" | grep -v ' corpus$')
    if [ -z "$others" ] && [ ! -d "$corpus" ] && [ "${CI:-}" != true ]; then
      echo "skipped: $name: $(echo "$skipped" | wc -l) corpus tests, for there is no XM corpus at $corpus"
    else
      grep -B3 '^\[  SKIPPED \] [^ ]* (' "$work/unit.log"
      echo "FAIL: $name skipped $(echo "$skipped" | cut -d' ' -f1 | tr '\n' ' ')"
      unit_failed=1
      continue
    fi
  fi
  echo "ok: $name under Wine: $(grep -o 'PASSED.*' "$work/unit.log" | tail -1)"
done

# --- help: before the virtual desktop, so that the box is an X window of its own -------------
start_intro -h
box=
for _ in $(seq 300); do
  box=$(xdotool search --name '^TESSALY iNTRO LOADER$' 2>/dev/null | head -1)
  [ -n "$box" ] && break
  kill -0 "$intro_pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$box" ] || fail "-h showed no box captioned TESSALY iNTRO LOADER"
sleep 0.5
xdotool key Return
wait_for_exit 20 || fail "the help box did not end the program when closed"
[ "$code" -eq 0 ] || fail "-h ended with $code, expected 0"
echo "ok: help: the box, then exit code 0"

# Exclusive 8-bit modes need Wine's virtual desktop; the GDI renderer shows the palette exactly.
cat >"$work/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Direct3D]
"renderer"="gdi"

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="640x480"
REG
wine regedit /S "$work/settings.reg" || fail "the Wine settings were refused"
wineserver -k
wineserver -w
wineserver -p

# What the screen must show: the frames of the deterministic headless run.
"$capture" --frames 1500 --png 1-1500 --out "$work/frames" -- -nos >/dev/null ||
  fail "tessaly-capture failed"

# --- show: picture, pace, sound, ESC --------------------------------------------------------
parec --device=tessaly.monitor --format=s16le --rate=44100 --channels=1 --raw >"$work/sound.raw" &
parec_pid=$!
recording_from=$(now_ms)
start_intro
wait_for_picture 90 || fail "no picture within 90 seconds"
xwininfo -root -tree | grep -i "wine desktop" | grep -q ' 320x240+0+0 ' ||
  fail "the screen was not set to 320x240: $(xwininfo -root -tree | grep -i 'wine desktop')"
streams=$(sink_inputs) || fail "pactl did not answer: no count of sound streams"
[ "$streams" -ge 1 ] || fail "no sound stream was opened"
sleep 2
hold
first=$(held_frame) || fail "the held picture equals none of the captured frames"
xdotool key Pause
resumed=$(now_ms)
sleep 4
hold
second=$(held_frame) || fail "the second held picture equals none of the captured frames"
ran=$((held_at - resumed))
rate=$(((second - first) * 1000 / ran))
# Loose: a pace that runs away goes far beyond 60; a busy machine may fall somewhat short.
[ "$rate" -le 80 ] || fail "frames $first to $second in $ran ms: $rate per second"
[ "$rate" -ge 20 ] || fail "frames $first to $second in $ran ms: $rate per second"
echo "ok: show: 320x240, held pictures equal frames $first and $second, $rate frames per second"
xdotool key Pause
sleep 0.3
xdotool key Escape
escaped=$(now_ms)
run_frames=$(((escaped - recording_from) * 60 / 1000 + 60))
wait_for_exit 60 || fail "ESC did not end the intro within 60 seconds"
fade=$(($(now_ms) - escaped))
[ "$code" -eq 27 ] || fail "ESC ended with $code, expected 27"
# 512 frames at 60 per second: about 8.5 seconds, clearly more than a couple.
[ "$fade" -ge 4000 ] || fail "ESC's fade took only $fade ms"
kill "$parec_pid" 2>/dev/null
wait "$parec_pid" 2>/dev/null
parec_pid=
peak=$(od -An -v -td2 -w2 "$work/sound.raw" |
       awk '{ v = $1 < 0 ? -$1 : $1; if (v > peak) peak = v } END { print peak + 0 }')
[ "$peak" -ge 1000 ] || fail "the recorded sound is silent (peak $peak)"
echo "ok: show: ESC faded out over $fade ms and ended with 27; sound peak $peak"
# The tune as the deterministic run renders it, as long as the run up to ESC; the window is
# taken a second into the sound and ends half a second before ESC's fade began.
sound_matches() {
  "$capture" --frames "$run_frames" --wav "$work/capture.wav" >/dev/null ||
    fail "tessaly-capture --wav failed"
  match=$(/usr/bin/python3 "$here/sound_match.py" "$work/sound.raw" "$work/capture.wav" 1 \
          "$(awk -v ms=$((escaped - recording_from - 500)) 'BEGIN { print ms / 1000 }')")
}
if ! sound_matches; then
  # Wine's stream can underrun on a loaded machine and leave gaps: one more run, sound only.
  echo "retry: the recorded sound did not match (${match:-no match}); recording another run"
  parec --device=tessaly.monitor --format=s16le --rate=44100 --channels=1 --raw \
    >"$work/sound.raw" &
  parec_pid=$!
  recording_from=$(now_ms)
  start_intro
  wait_for_picture 90 || fail "retry: no picture within 90 seconds"
  sleep 8
  xdotool key Escape
  escaped=$(now_ms)
  run_frames=$(((escaped - recording_from) * 60 / 1000 + 60))
  wait_for_exit 60 || fail "retry: ESC did not end the intro within 60 seconds"
  kill "$parec_pid" 2>/dev/null
  wait "$parec_pid" 2>/dev/null
  parec_pid=
  sound_matches || fail "the recorded sound is not the tune: ${match:-no match}"
fi
echo "ok: show: the recorded sound is the tune: $match"

# --- nosound: no stream; Alt+F4 ends at once ------------------------------------------------
start_intro -nos
wait_for_picture 90 || fail "-nos: no picture within 90 seconds"
sleep 1
streams=$(sink_inputs) || fail "-nos: pactl did not answer: no count of sound streams"
[ "$streams" -eq 0 ] || fail "-nos opened a sound stream"
xdotool key alt+F4
altf4=$(now_ms)
wait_for_exit 10 || fail "Alt+F4 did not end the intro"
# Wine's default handling posts WM_SYSCOMMAND SC_CLOSE (0xF060) for Alt+F4, so that is the last
# message the loop read: the exit code is its wParam, of which the process status keeps 0x60.
[ "$code" -eq 96 ] || fail "Alt+F4 ended with $code, expected 96 (SC_CLOSE)"
echo "ok: nosound: no sound stream; Alt+F4 ended it after $(($(now_ms) - altf4)) ms"

[ "$unit_failed" -eq 0 ] || exit 1
