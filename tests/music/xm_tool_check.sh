#!/bin/sh
# Checks of tessaly-xm on songs of the shared corpus.
#   xm_tool_check.sh TOOL CORPUS CHECK [WORK_DIR]     (CMAKE: the cmake to run wav_check.cmake)
# Without the corpus it says why and skips (exit 77); under CI (CI=true) that is a failure.
set -u
tool=$1
corpus=$2
check=$3
work=${4:-.}

if [ ! -d "$corpus" ]; then
  echo "corpus tests skipped: $corpus not found (tessaly_xm.$check)"
  if [ "${CI:-}" = true ]; then
    echo "CI=true: the corpus is required"
    exit 1
  fi
  exit 77
fi

fail() {
  echo "FAIL: $*"
  exit 1
}

# Runs `tessaly-xm info FILE` into $out; fails unless it exits 0 and prints the summary lines.
info_ok() {
  out=$("$tool" info "$1" 2>&1)
  code=$?
  [ "$code" -eq 0 ] || fail "info $1 exited $code: $out"
  for field in name channels patterns 'song length' restart speed BPM instruments samples \
               profile; do
    printf '%s\n' "$out" | grep -q "^$field: " || fail "info $1 printed no '$field:' line: $out"
  done
}

case $check in
  refused_file_exits_2)
    out=$("$tool" info "$corpus/malformed/load_xm_orders_mismatch.xm" 2>&1)
    code=$?
    [ "$code" -eq 2 ] || fail "exit code $code, expected 2"
    printf '%s\n' "$out" | grep -q 'order 2 names pattern' || fail "no reason given: $out"
    ;;
  info_lists_f_only_for_bpm_or_f00)
    # F below 32 plays alike in both profiles (GlobalVolume uses F01 and F02); F7D does not.
    info_ok "$corpus/music/roadblas.xm"
    printf '%s\n' "$out" | grep -q '^intro: *F: played differently$' ||
      fail "roadblas.xm: no 'intro: F:' line: $out"
    info_ok "$corpus/effects/GlobalVolume.xm"
    printf '%s\n' "$out" | grep -q '^intro: *EC: ignored' ||
      fail "GlobalVolume.xm: the intro lines are missing: $out"
    if printf '%s\n' "$out" | grep -q '^intro: *F:'; then
      fail "GlobalVolume.xm: F listed although it only sets the speed: $out"
    fi
    ;;
  renders_a_song)
    wav=$work/roadblas.wav
    rm -f "$wav"
    "$tool" render "$corpus/music/roadblas.xm" "$wav" --seconds 2 --stereo ||
      fail "render exited $?"
    "${CMAKE:-cmake}" -DWAV="$wav" -DFRAMES=88200 -DCHANNELS=2 -P "$(dirname "$0")/wav_check.cmake" ||
      fail "the WAV file is not 2 s of 16-bit stereo sound"
    ;;
  *)
    fail "unknown check $check"
    ;;
esac
echo "ok"
