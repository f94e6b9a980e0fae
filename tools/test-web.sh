#!/usr/bin/env bash
# The page in headless Chromium (tests/web/web_test.mjs): builds the page, then checks it
# against tessaly-capture of the release build (which tools/test.sh builds before this).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== web page in headless Chromium"
capture=${TESSALY_BUILD_DIR:-build/release}/tessaly-capture
if [ ! -x "$capture" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target tessaly-capture -j "$(nproc)"
  capture=build/release/tessaly-capture
fi
tools/build-web.sh
node tests/web/web_test.mjs build/web "$capture"
