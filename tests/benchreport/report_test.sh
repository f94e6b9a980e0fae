#!/usr/bin/env bash
# tessaly-bench-report on a fixture of Google Benchmark JSON: bare NaN and +-Infinity, an
# errored run with escapes in its message, an aggregate, run options after the name, a figure
# no row names; a file that is not JSON alone and beside good ones; failed benchmarks. Blanks are squeezed, so column widths don't matter.
#   report_test.sh REPORT FIXTURE
set -u
report=$1
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; cat "$work/out"; exit 1; }

"$report" "$fixture" >"$work/out" 2>&1
code=$?
[ "$code" -eq 1 ] || fail "exit code $code, expected 1 (goals missed)"
tr -s ' ' <"$work/out" >"$work/squeezed"
while IFS= read -r line; do
  grep -qxF -- "$line" "$work/squeezed" || fail "no line: $line"
done <<'LINES'
Benchmark report: 2026-12-13T12:00:00+00:00, 2 CPUs at 2500 MHz, load average 3.50
Frame composition (SceneFrame) 12.00 us 4.00 us (memcpy 76,800 B) 3.00x <= 3x PASS
MixVoice variant 5 (stereo interpolate) 150.0 M frames/s 0.0 M frames/s (generic loop) infx -
RenderFrames x nan M frames/s nan M frames/s (bare MixVoice calls) -infx -
Embedded tune render vs libxmp (mono, nearest) 500x real time 111x real time (libxmp) 4.50x >= 3x PASS
FillHalf vs real time error: no "device" A real time >= 3000x MISSING
other: BM_Other/strange \ name 2.25 s -
LINES

echo '{"benchmarks": [1,' >"$work/broken.json"
"$report" "$work/broken.json" >"$work/out" 2>&1
code=$?
[ "$code" -eq 2 ] || fail "exit code $code for a broken file, expected 2"
grep -q "broken.json: .*parse error" "$work/out" || fail "the broken file is not named"

# Beside the fixture, an empty file (a benchmark that registered nothing), a broken one and a
# benchmark that ended without writing: the fixture's figures are still printed and each
# failure is named under the table.
: >"$work/bench_empty.json"
"$report" --failed "bench_gone (log in x.log)" "$work/bench_empty.json" "$fixture" \
  "$work/broken.json" >"$work/out" 2>/dev/null
code=$?
[ "$code" -eq 1 ] || fail "exit code $code with failed benchmarks, expected 1"
tr -s ' ' <"$work/out" >"$work/squeezed"
grep -qxF "Frame composition (SceneFrame) 12.00 us 4.00 us (memcpy 76,800 B) 3.00x <= 3x PASS" \
  "$work/squeezed" || fail "the fixture's figures are missing beside failed benchmarks"
grep -qxF "failed: bench_gone (log in x.log): ended without its figures" "$work/squeezed" ||
  fail "the benchmark that ended without figures is not named"
grep -qxF "failed: $work/bench_empty.json: empty: the benchmark wrote no figures" \
  "$work/squeezed" || fail "the empty file is not named"
grep -q "^failed: $work/broken.json: .*parse error" "$work/squeezed" ||
  fail "the broken file is not named under the table"
echo "ok: the fixture's figures, a broken file, failed benchmarks beside good ones"
