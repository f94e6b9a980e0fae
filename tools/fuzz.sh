#!/usr/bin/env bash
# Fuzzes the music player's loader and render loop with libFuzzer for SECONDS (default 90):
# builds tests/fuzz in its own clang configuration (build/fuzz, AddressSanitizer and
# UndefinedBehaviorSanitizer), seeds it with the shared XM corpus (read in place), the
# hand-built modules of fuzz_seeds and the intro's own tune, and fails on the first crash,
# leak, sanitizer report or time-out. Without the corpus (a user's clone has none) it says so
# and goes on with the other seeds; under CI (CI=true) a missing corpus fails the run. New inputs
# collect in build/fuzz/corpus, so longer runs go on where the last one stopped; a crashing
# input is left in build/fuzz/crashes/.
#
#   tools/fuzz.sh [SECONDS]            e.g. tools/fuzz.sh 3600 for an hour
#   tools/fuzz.sh --replay FILE...     runs the given inputs once each (to reproduce a crash)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/fuzz
corpus_root=$(realpath -m "$root/../shared/xm-corpus")

replay=()
seconds=90
if [ "${1:-}" = "--replay" ]; then
  shift
  replay=("$@")
  [ ${#replay[@]} -gt 0 ] || { echo "usage: tools/fuzz.sh --replay FILE..." >&2; exit 2; }
elif [ $# -gt 0 ]; then
  seconds=$1
  [[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: tools/fuzz.sh [SECONDS]" >&2; exit 2; }
fi

echo "== fuzz: configuring and building build/fuzz (clang)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALY_SANITIZE=address,undefined,fuzzer-no-link -DTESSALY_FUZZ=ON \
  -DTESSALY_BUILD_BENCH=OFF "-DTESSALY_ONLY_DIRS=fuzz;tunegen" >/dev/null
ninja -C "$build" -j2 fuzz_player fuzz_seeds tessaly_tune >"$build/build.log" 2>&1 || {
  cat "$build/build.log" >&2
  echo "fuzz: the build failed" >&2
  exit 1
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fuzzer=$build/tests/fuzz/fuzz_player
if [ ${#replay[@]} -gt 0 ]; then
  exec "$fuzzer" "${replay[@]}"
fi

mkdir -p "$build/corpus" "$build/seeds" "$build/crashes"
"$build/tests/fuzz/fuzz_seeds" "$build/seeds"
cp "$build/src/assets/tune/tessaly.xm" "$build/seeds/tessaly.xm"
seed_dirs=("$build/seeds")
missing=()
for folder in music effects malformed; do
  if [ -d "$corpus_root/$folder" ]; then seed_dirs+=("$corpus_root/$folder"); else missing+=("$folder"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: skipping the corpus seeds: ${missing[*]/#/$corpus_root/} not found" >&2
  if [ "${CI:-}" = true ]; then
    echo "fuzz: FAILED: under CI the XM corpus must be present" >&2
    exit 1
  fi
fi

echo "== fuzz: running fuzz_player for ${seconds} s"
# New inputs go to the first folder only; the seed folders are read, never written.
status=0
"$fuzzer" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
  -print_final_stats=1 -artifact_prefix="$build/crashes/" \
  "$build/corpus" "${seed_dirs[@]}" 2>"$build/fuzz.log" || status=$?
grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz.log" || true
if [ $status -ne 0 ]; then
  tail -n 60 "$build/fuzz.log" >&2
  echo "fuzz: FAILED (exit $status); inputs in $build/crashes/, log in $build/fuzz.log" >&2
  echo "reproduce with: tools/fuzz.sh --replay $build/crashes/<file>" >&2
  exit 1
fi
echo "fuzz: no fault in ${seconds} s ($(ls "$build/corpus" | wc -l) inputs in build/fuzz/corpus)"
