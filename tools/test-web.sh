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
mkdir -p "$work/run"
export XDG_RUNTIME_DIR="$work/run" PULSE_SERVER="unix:$work/pulse.sock"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock" \
  --load="module-null-sink sink_name=tessaly" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
trap 'kill $pulse_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.2; done
pactl info >/dev/null 2>&1 || { cat "$work/pulse.log"; echo "web: PulseAudio did not start" >&2; }
status=0
node tests/web/web_test.mjs build/web "$capture" || status=1
echo "== web page left running for 2 minutes in Chromium"
node tests/web/soak_web.mjs build/web 2 chromium || status=1
exit $status
