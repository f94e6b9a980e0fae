#!/usr/bin/env bash
# The soak run (not part of CI; its --web form is, for 2 minutes), in two parts:
#  1. headless: the whole intro with music on the headless backend for FRAMES vertical blanks
#     of virtual time (default 108000 = 30 minutes), the overlay opened and closed, pauses, a
#     spell in the background, then ESC (tessaly-soak): heap and resident set flat, no late
#     fill and no stale half, a clean exit;
#  2. SDL: the real binary under Xvfb with SDL's disk audio driver for SECONDS of real time
#     (default 600) while two busy loops keep both cores loaded, SPACE every 30 s, then ESC:
#     the recording is scanned for halves that played stale (late fills; goal: none), the
#     resident set must stay flat and the exit must be clean.
#
#   tools/soak.sh [FRAMES [SECONDS]]   e.g. tools/soak.sh 14400 60 for a short run
#   tools/soak.sh --short              the same short run
# The build folder is build/release (TESSALY_BUILD_DIR overrides it).
#
#   tools/soak.sh --web MINUTES [chromium|firefox]...
# instead builds the page (tools/build-web.sh) and leaves it running for MINUTES in each
# browser (Chromium by default), the info overlay toggled every minute
# (tests/web/soak_web.mjs): JS heap and resident memory flat after the first minute, 60 steps
# a second, no sound gaps, ESC still ends the run with 27.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" = "--web" ]; then
  [[ ${2:-} =~ ^[0-9]+$ && ${2:-0} -ge 2 ]] ||
    { echo "usage: tools/soak.sh --web MINUTES(>=2) [chromium|firefox]..." >&2; exit 2; }
  minutes=$2
  shift 2
  tools/build-web.sh >/dev/null
  # The browsers play through a sound server of the soak's own: a PulseAudio with a null sink.
  work=$(mktemp -d)
  . tests/support/pulse_sink.sh
  trap 'pulse_sink_stop; rm -rf "$work"' EXIT
  pulse_sink_start "$work" || { echo "soak: PulseAudio did not start" >&2; exit 1; }
  node tests/web/soak_web.mjs build/web "$minutes" "$@"
  exit
fi
frames=108000
seconds=600
if [ "${1:-}" = "--short" ]; then
  frames=14400
  seconds=60
else
  frames=${1:-$frames}
  seconds=${2:-$seconds}
fi
[[ $frames =~ ^[0-9]+$ && $seconds =~ ^[0-9]+$ && $seconds -ge 10 ]] ||
  { echo "usage: tools/soak.sh [FRAMES [SECONDS]] | --short" >&2; exit 2; }
build=${TESSALY_BUILD_DIR:-$root/build/release}

echo "== soak: building tessaly-soak and tessaly-intro in $build"
if [ ! -f "$build/build.ninja" ]; then
  if [ "$build" = "$root/build/release" ]; then
    cmake --preset release >/dev/null
  else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
fi
ninja -C "$build" -j2 tessaly-soak tessaly-intro >/dev/null

status=0
echo "== soak 1/2: headless, $frames vertical blanks ($((frames / 3600)) min of virtual time)"
"$build/tessaly-soak" --frames "$frames" || status=1

echo "== soak 2/2: SDL binary under Xvfb, disk audio, ${seconds} s with both cores busy"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is missing" >&2; exit 1; }
done
work=$root/build/soak
rm -rf "$work"
mkdir -p "$work"
intro_pid=
xvfb_pid=
hog_pids=()
cleanup() {
  for pid in "${hog_pids[@]}" $intro_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "soak: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

for _ in 1 2; do
  (while :; do :; done) &
  hog_pids+=($!)
done

TESSALY_TRACE=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  "$build/src/tessaly-intro" 2>"$work/stderr" &
intro_pid=$!
for _ in $(seq 150); do
  grep -q "tessaly: active" "$work/stderr" && break
  kill -0 "$intro_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "tessaly: active" "$work/stderr"; then
  echo "soak: the intro never became active" >&2
  cat "$work/stderr" >&2
  exit 1
fi
grep -q "audio device open: driver disk" "$work/stderr" ||
  { echo "soak: no disk audio device" >&2; cat "$work/stderr" >&2; exit 1; }

resident_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$intro_pid/status" 2>/dev/null || echo 0; }
started=$(date +%s)
baseline_kb=
peak_growth_kb=0
alive=1
for ((elapsed = 30; elapsed <= seconds; elapsed += 30)); do
  sleep $((started + elapsed - $(date +%s) > 0 ? started + elapsed - $(date +%s) : 0))
  kill -0 "$intro_pid" 2>/dev/null || { alive=0; break; }
  kb=$(resident_kb)
  # The first minute settles the caches; the resident set after it is the baseline.
  if [ $elapsed -eq 60 ]; then baseline_kb=$kb; fi
  if [ -n "$baseline_kb" ] && [ $((kb - baseline_kb)) -gt $peak_growth_kb ]; then
    peak_growth_kb=$((kb - baseline_kb))
  fi
  echo "  ${elapsed} s: resident $((kb / 1024)) MB"
  xdotool key space
done
remaining=$((started + seconds - $(date +%s)))
[ $remaining -gt 0 ] && [ $alive -eq 1 ] && sleep $remaining

if [ $alive -eq 1 ] && kill -0 "$intro_pid" 2>/dev/null; then
  xdotool key Escape
  for _ in $(seq 300); do kill -0 "$intro_pid" 2>/dev/null || break; sleep 0.1; done
fi
code=0
if kill -0 "$intro_pid" 2>/dev/null; then
  echo "FAIL  exit through ESC: still running 30 s after ESC"
  status=1
else
  wait "$intro_pid" || code=$?
  intro_pid=
  if [ $alive -eq 1 ] && [ $code -eq 27 ]; then
    echo "PASS  exit through ESC: $(grep 'exit code' "$work/stderr" | sed 's/^tessaly: //')"
  else
    echo "FAIL  exit through ESC: exit code $code$([ $alive -eq 1 ] || echo ', ended on its own')"
    status=1
  fi
fi
for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
hog_pids=()

if [ -z "$baseline_kb" ]; then
  echo "SKIP  resident set flat: run shorter than 90 s"
elif [ $peak_growth_kb -le 4096 ]; then
  echo "PASS  resident set flat: +${peak_growth_kb} kB after the first minute (limit 4096)"
else
  echo "FAIL  resident set flat: +${peak_growth_kb} kB after the first minute (limit 4096)"
  status=1
fi
if "$build/tessaly-soak" stale "$work/audio.raw" >"$work/stale.txt"; then
  echo "PASS  no late fill: $(paste -sd';' "$work/stale.txt")"
else
  echo "FAIL  late fills: $(paste -sd';' "$work/stale.txt" | cut -c1-400)"
  status=1
fi
rm -f "$work/audio.raw"
[ $status -eq 0 ] && echo "soak: all checks passed" || echo "soak: FAILED (logs in $work)"
exit $status
