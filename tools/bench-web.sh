#!/usr/bin/env bash
# The page's benchmark (bench/web/bench_web.mjs): builds the page, then writes its figures as
# Google Benchmark JSON to OUT (tools/bench-report.sh reports them with the others).
#   tools/bench-web.sh OUT.json
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: tools/bench-web.sh OUT.json" >&2; exit 2; }
tools/build-web.sh >/dev/null
node bench/web/bench_web.mjs build/web "$1"
