#!/usr/bin/env bash
# The Windows executable under Wine, on a private Xvfb server with a private PulseAudio null
# sink and a fresh Wine prefix (Wine's virtual desktop, GDI renderer):
#   imports   only Windows system DLLs, and the icon resource 200;
#   help      -h shows the help box "TESSALY iNTRO LOADER"; closing it ends with 0;
#   show      the screen is taken at 320x240; the picture held by PAUSE equals one of the frames
#             tessaly-capture renders, twice, and the frames between the two ran at about 60
#             per second; the recorded sound is not silent; ESC fades out over seconds (512
#             frames) and ends with 27;
#   nosound   -nos opens no sound stream; Alt+F4 ends at once;
#   then each TEST.exe given (GoogleTest programs) passes under Wine.
# Usage: wine_smoke.sh TESSALY-INTRO.EXE DIR [TEST.exe...] (DIR: a release build with
# tessaly-capture and tessaly-screencmp). Waits for what it checks; the only time figures are
# the loose pace and fade checks.
set -u
exe=$(realpath "$1")
capture=$(realpath "$2")/tessaly-capture
screencmp=$(realpath "$2")/tessaly-screencmp
shift 2
unit_tests=("$@")
work=$(mktemp -d)
. "$(dirname "$0")/../support/xvfb_session.sh"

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

sink_inputs() { pactl list short sink-inputs | wc -l; }

# --- imports -------------------------------------------------------------------------------
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }')
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | gdi32.dll | ddraw.dll | dsound.dll | winmm.dll | msvcrt.dll) ;;
    *) fail "imports $dll, which is not a Windows system DLL" ;;
  esac
done
# Icon 200: an icon group (resource type 14) with the number 200 (0xc8).
x86_64-w64-mingw32-objdump -p "$exe" | awk '/Entry: ID: 0x00000e/ { group = 1; next }
  group && /Entry: ID:/ { found = /ID: 0x0000c8/; exit } END { exit !found }' ||
  fail "the executable has no icon resource 200"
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
start_intro
wait_for_picture 90 || fail "no picture within 90 seconds"
xwininfo -root -tree | grep -i "wine desktop" | grep -q ' 320x240+0+0 ' ||
  fail "the screen was not set to 320x240: $(xwininfo -root -tree | grep -i 'wine desktop')"
[ "$(sink_inputs)" -ge 1 ] || fail "no sound stream was opened"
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

# --- nosound: no stream; Alt+F4 ends at once ------------------------------------------------
start_intro -nos
wait_for_picture 90 || fail "-nos: no picture within 90 seconds"
sleep 1
[ "$(sink_inputs)" -eq 0 ] || fail "-nos opened a sound stream"
xdotool key alt+F4
altf4=$(now_ms)
wait_for_exit 10 || fail "Alt+F4 did not end the intro"
# Wine's default handling posts WM_SYSCOMMAND SC_CLOSE (0xF060) for Alt+F4, so that is the last
# message the loop read: the exit code is its wParam, of which the process status keeps 0x60.
[ "$code" -eq 96 ] || fail "Alt+F4 ended with $code, expected 96 (SC_CLOSE)"
echo "ok: nosound: no sound stream; Alt+F4 ended it after $(($(now_ms) - altf4)) ms"

# --- the unit tests cross-built for Windows -------------------------------------------------
for test in "${unit_tests[@]}"; do
  wine "$test" --gtest_brief=1 >"$work/unit.log" 2>&1 ||
    { cat "$work/unit.log"; fail "$(basename "$test") failed under Wine"; }
  echo "ok: $(basename "$test") under Wine: $(grep -o 'PASSED.*' "$work/unit.log" | tail -1)"
done
