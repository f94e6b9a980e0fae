#!/usr/bin/env bash
# The page in headless Chromium, Firefox and WebKit (tests/web/web_test.mjs): builds the page,
# then checks it against tessaly-capture of the release build (which tools/test.sh builds
# first); then leaves it running for 2 minutes in Chromium (tests/web/soak_web.mjs, the short
# form of tools/soak.sh --web).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== web page in headless Chromium, Firefox and WebKit"
capture=${TESSALY_BUILD_DIR:-build/release}/tessaly-capture
if [ ! -x "$capture" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target tessaly-capture -j "$(nproc)"
  capture=build/release/tessaly-capture
fi
tools/build-web.sh

# Firefox plays sound only through a sound server: a private PulseAudio with a null sink.
work=$(mktemp -d)
. tests/support/pulse_sink.sh
trap 'pulse_sink_stop; rm -rf "$work"' EXIT
pulse_sink_start "$work" || echo "web: PulseAudio did not start" >&2
status=0
node tests/web/web_test.mjs build/web "$capture" || status=1
echo "== web page left running for 2 minutes in Chromium"
node tests/web/soak_web.mjs build/web 2 chromium || status=1
exit $status
