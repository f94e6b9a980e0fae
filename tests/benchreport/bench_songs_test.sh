#!/usr/bin/env bash
# A song benchmark on a machine without the XM corpus (TESSALY_XM_CORPUS empty) still has
# songs to render: the embedded tune and the songs it writes itself.
#   bench_songs_test.sh BENCH_EXE NAME...   each NAME must be among its benchmarks
set -u
exe=$1
shift
listed=$(TESSALY_XM_CORPUS= "$exe" --benchmark_list_tests 2>&1) || {
  echo "FAIL: $exe --benchmark_list_tests failed: $listed"
  exit 1
}
for name in "$@"; do
  grep -q "^$name" <<<"$listed" || { echo "FAIL: no $name among: $listed"; exit 1; }
done
echo "ok: $(basename "$exe") without the corpus: $*"
