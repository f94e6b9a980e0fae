#!/usr/bin/env bash
# Builds (release) and runs every benchmark of bench/ (the page's too, tools/bench-web.sh),
# then prints one table: each figure with its baseline measured in the same run, the ratio,
# the goal and PASS/FAIL, and under it each benchmark that failed. Exit status 0 when every goal
# is met and every benchmark ran. The JSON output and log of each benchmark stay in
# BUILD/bench-report/. Without the XM corpus (TESSALY_XM_CORPUS=DIR names it; empty hides it)
# the song benchmarks render the embedded tune and songs they write themselves.
#
#   tools/bench-report.sh             the build folder is build/release
#   TESSALY_BUILD_DIR=DIR tools/bench-report.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TESSALY_BUILD_DIR:-$root/build/release}

if [ ! -f "$build/build.ninja" ]; then
  if [ "$build" = "$root/build/release" ]; then
    cmake --preset release >/dev/null
  else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
fi
mapfile -t benches < <(ninja -C "$build" -t targets all | sed -n 's/^\(bench_[a-z0-9_]*\): .*/\1/p' | sort -u)
[ ${#benches[@]} -gt 0 ] || { echo "bench-report: no benchmarks in $build" >&2; exit 2; }
echo "== building ${benches[*]}" >&2
ninja -C "$build" -j2 "${benches[@]}" tessaly-bench-report >/dev/null

out=$build/bench-report
rm -rf "$out"
mkdir -p "$out"
failed=()
# A benchmark failed when it exits with an error or leaves no figures in its JSON file.
check() {
  local name=$1 json=$2 log=$3 status=$4
  if [ "$status" -ne 0 ] || [ ! -s "$json" ]; then
    echo "== $name failed (log in $log); its figures are missing" >&2
    rm -f "$json"
    failed+=(--failed "$name (log in $log)")
  fi
}
for bench in "${benches[@]}"; do
  exe=$(find "$build/bench" -type f -name "$bench" -perm -u+x | head -n 1)
  [ -n "$exe" ] || { echo "== $bench: not found" >&2; failed+=(--failed "$bench (not built)"); continue; }
  echo "== running $bench" >&2
  status=0
  "$exe" --benchmark_out="$out/$bench.json" --benchmark_out_format=json \
    >"$out/$bench.log" 2>&1 || status=$?
  check "$bench" "$out/$bench.json" "$out/$bench.log" "$status"
done
echo "== running the page's benchmark (tools/bench-web.sh)" >&2
status=0
tools/bench-web.sh "$out/bench_web.json" >"$out/bench_web.log" 2>&1 || status=$?
check "the page's benchmark (tools/bench-web.sh)" "$out/bench_web.json" "$out/bench_web.log" "$status"
shopt -s nullglob
reports=("$out"/*.json)
if [ ${#reports[@]} -eq 0 ]; then
  echo "bench-report: no benchmark gave figures" >&2
  exit 1
fi
"$build/tessaly-bench-report" "${failed[@]}" "${reports[@]}"
