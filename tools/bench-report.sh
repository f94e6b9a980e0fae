#!/usr/bin/env bash
# Builds (release) and runs every benchmark of bench/ (the page's too, tools/bench-web.sh),
# then prints one table: each figure with its baseline measured in the same run, the ratio,
# the goal and PASS/FAIL. Exit status 0 when every goal is met. The JSON output of each
# benchmark stays in BUILD/bench-report/.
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
for bench in "${benches[@]}"; do
  exe=$(find "$build/bench" -type f -name "$bench" -perm -u+x | head -n 1)
  [ -n "$exe" ] || { echo "== $bench: not found" >&2; continue; }
  echo "== running $bench" >&2
  if ! "$exe" --benchmark_out="$out/$bench.json" --benchmark_out_format=json \
      >"$out/$bench.log" 2>&1; then
    echo "== $bench failed (log in $out/$bench.log); its figures are missing" >&2
    rm -f "$out/$bench.json"
  fi
done
echo "== running the page's benchmark (tools/bench-web.sh)" >&2
tools/bench-web.sh "$out/bench_web.json" >"$out/bench_web.log" 2>&1 ||
  { echo "== the page's benchmark failed (log in $out/bench_web.log)" >&2; rm -f "$out/bench_web.json"; }
shopt -s nullglob
reports=("$out"/*.json)
[ ${#reports[@]} -gt 0 ] || { echo "bench-report: no benchmark ran" >&2; exit 1; }
"$build/tessaly-bench-report" "${reports[@]}"
