#!/usr/bin/env bash
# What only the running Windows executable shows, under Wine, on a private Xvfb server with a
# private PulseAudio null sink and a fresh Wine prefix (Wine's virtual desktop, GDI renderer):
#   imports   only Windows system DLLs, and the icon resource 200;
#   help      -h shows the help box "TESSALY iNTRO LOADER"; closing it ends with 0;
#   show      the screen is taken at 320x240 and a sound stream opens; the picture held by PAUSE
#             equals one of the frames tessaly-capture renders, twice, and the frames between
#             the two ran at about 60 per second; ESC fades out over seconds (512 frames) and
#             ends with 27;
#   sound     the sound recorded from a second after it began to half a second before ESC plays
#             tessaly-capture's WAV of the same run throughout, in step and as loud
#             (tests/windows/sound_match.py; up to four more runs, sound only, when underruns
#             under load spoiled the recording);
#   nosound   -nos opens no sound stream; Alt+F4 ends at once.
# Each TEST.exe given (GoogleTest programs) also runs under Wine first (tests/windows/
# gtest_wine.sh); tools/test-windows.sh runs them through `ctest --preset windows-tests`.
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
work=$(mktemp -d)
. "$here/../support/xvfb_session.sh"
. "$here/../support/pulse_sink.sh"
. "$here/pe_checks.sh"

parec_pid=
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME="$work"
trap 'kill $intro_pid $parec_pid 2>/dev/null; [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
      pulse_sink_stop; kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
touch "$work/stderr"

# --- helpers ---------------------------------------------------------------------------------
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
  local colours
  for _ in $(seq $(($1 * 5))); do
    colours=0
    shoot && colours=$("$screencmp" colours "$work/screen.xwd" 320 240)
    [ "$colours" -gt 1 ] && return 0
    kill -0 "$intro_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# Until the intro has a sound stream open on the private server; fails when the server does not
# answer (naming that), the intro ends, or no stream comes within the seconds given.
wait_for_stream() {  # seconds
  local streams
  for _ in $(seq $(($1 * 5))); do
    streams=$(pulse_streams) || { echo "pactl did not answer: no count of sound streams"; return 1; }
    [ "$streams" -ge 1 ] && return 0
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "no sound stream was opened within $1 seconds"
  return 1
}

hold() {  # PAUSE, and when it was pressed
  xdotool key Pause
  held_at=$(now_ms)
}

# Prints the number of the captured frame that the held picture equals; one more screenshot a
# second later when the first matches none.
held_frame() {
  local result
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

# Records the null sink into $work/sound.raw from now on; recording_from is when it began.
start_recording() {
  parec --device=tessaly.monitor --format=s16le --rate=44100 --channels=1 --raw \
    >"$work/sound.raw" &
  parec_pid=$!
  recording_from=$(now_ms)
}

stop_recording() {
  kill "$parec_pid" 2>/dev/null
  wait "$parec_pid" 2>/dev/null
  parec_pid=
  recorded_until=$(now_ms)
}

# ESC, then the fade: sets escaped (when ESC was pressed) and fade (how long the exit took).
escape() {  # what the run is, for the messages
  xdotool key Escape
  escaped=$(now_ms)
  wait_for_exit 60 || fail "$1: ESC did not end the intro within 60 seconds"
  fade=$(($(now_ms) - escaped))
}

# --- the checks ------------------------------------------------------------------------------
check_imports() {
  local objdump=x86_64-w64-mingw32-objdump dlls other
  dlls=$(pe_dlls $objdump "$exe") || fail "objdump found no DLL imports in $exe"
  other=$(only_system_dlls "$dlls") || fail "imports $other, which is not a Windows system DLL"
  pe_has_icon_200 $objdump "$exe" || fail "the executable has no icon resource 200"
  echo "ok: imports: $(echo $dlls); icon resource 200"
}

start_servers() {  # the private sound server and the Wine prefix
  pulse_sink_start "$work" || fail "PulseAudio did not start"
  wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot failed"; }
  wineserver -p
}

run_unit_tests() {  # each is counted on its own
  local test failed=0
  for test in "${unit_tests[@]}"; do
    if "$here/gtest_wine.sh" "$test" >"$work/unit.log" 2>&1; then
      echo "ok: $(basename "$test") under Wine: $(grep -o 'PASSED.*' "$work/unit.log" | tail -1)"
    else
      cat "$work/unit.log"
      echo "FAIL: $(basename "$test") under Wine"
      failed=1
    fi
  done
  return $failed
}

# Before the virtual desktop, so that the box is an X window of its own.
check_help() {
  local box=
  start_intro -h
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
}

# Exclusive 8-bit modes need Wine's virtual desktop; the GDI renderer shows the palette exactly.
use_virtual_desktop() {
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
}

# The picture, the pace and ESC, while the sound is recorded for check_sound.
check_show() {
  local first second resumed ran rate peak problem
  start_recording
  start_intro
  wait_for_picture 90 || fail "no picture within 90 seconds"
  xwininfo -root -tree | grep -i "wine desktop" | grep -q ' 320x240+0+0 ' ||
    fail "the screen was not set to 320x240: $(xwininfo -root -tree | grep -i 'wine desktop')"
  problem=$(wait_for_stream 30) || fail "$problem"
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
  echo "ok: show: 320x240, a sound stream, held pictures equal frames $first and $second, $rate frames per second"
  xdotool key Pause
  sleep 0.3
  escape show
  [ "$code" -eq 27 ] || fail "ESC ended with $code, expected 27"
  # 512 frames at 60 per second: about 8.5 seconds, clearly more than a couple.
  [ "$fade" -ge 4000 ] || fail "ESC's fade took only $fade ms"
  stop_recording
  peak=$(od -An -v -td2 -w2 "$work/sound.raw" |
         awk '{ v = $1 < 0 ? -$1 : $1; if (v > peak) peak = v } END { print peak + 0 }')
  [ "$peak" -ge 1000 ] || fail "the recorded sound is silent (peak $peak)"
  echo "ok: show: ESC faded out over $fade ms and ended with 27; sound peak $peak"
}

# Sets match to sound_match.py's verdict on the latest recording against the tune as the
# deterministic run renders it, as long as the run up to ESC: from a second into the sound to
# half a second before ESC.
sound_matches() {
  local from
  "$capture" --frames $(((escaped - recording_from) * 60 / 1000 + 60)) \
    --wav "$work/capture.wav" >/dev/null || fail "tessaly-capture --wav failed"
  # parec may begin late on a loaded machine: its first sample came as long before its end as the
  # recording lasts (88.2 bytes a millisecond).
  from=$((recorded_until - $(stat -c %s "$work/sound.raw") * 10 / 882))
  [ "$from" -gt "$recording_from" ] || from=$recording_from
  match=$(/usr/bin/python3 "$here/sound_match.py" "$work/sound.raw" "$work/capture.wav" 1 \
          "$(awk -v ms=$((escaped - from - 500)) 'BEGIN { print ms / 1000 }')")
}

# Wine's stream can underrun on a loaded machine and leave gaps: up to four more runs, sound only,
# until one recording passes. A fault of the intro's own fails every one of them.
check_sound() {
  local run=1
  until sound_matches; do
    [ "$run" -lt 5 ] || fail "the recorded sound is not the tune: ${match:-no match}"
    run=$((run + 1))
    echo "retry: the recorded sound did not match (${match:-no match}); recording run $run"
    start_recording
    start_intro
    wait_for_picture 90 || fail "run $run: no picture within 90 seconds"
    sleep 8
    escape "run $run"
    stop_recording
  done
  echo "ok: sound: the recorded sound is the tune: $match"
}

check_nosound() {
  local streams altf4
  start_intro -nos
  wait_for_picture 90 || fail "-nos: no picture within 90 seconds"
  sleep 1
  streams=$(pulse_streams) || fail "-nos: pactl did not answer: no count of sound streams"
  [ "$streams" -eq 0 ] || fail "-nos opened a sound stream"
  xdotool key alt+F4
  altf4=$(now_ms)
  wait_for_exit 10 || fail "Alt+F4 did not end the intro"
  # Wine's default handling posts WM_SYSCOMMAND SC_CLOSE (0xF060) for Alt+F4, so that is the
  # last message the loop read: the exit code is its wParam, of which the process status keeps
  # 0x60.
  [ "$code" -eq 96 ] || fail "Alt+F4 ended with $code, expected 96 (SC_CLOSE)"
  echo "ok: nosound: no sound stream; Alt+F4 ended it after $(($(now_ms) - altf4)) ms"
}

# --- the run ---------------------------------------------------------------------------------
check_imports
start_servers
unit_status=0
run_unit_tests || unit_status=1
check_help
use_virtual_desktop
# What the screen must show: the frames of the deterministic headless run.
"$capture" --frames 1500 --png 1-1500 --out "$work/frames" -- -nos >/dev/null ||
  fail "tessaly-capture failed"
check_show
check_sound
check_nosound
exit $unit_status
