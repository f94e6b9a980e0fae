#!/usr/bin/env bash
# The Windows build under Wine: builds build/windows/tessaly-intro.exe (tools/build-windows.sh)
# and the unit tests cross-built for Windows (preset windows-tests), installs what Wine, the
# private sound server and the screenshots need, and runs the smoke test
# (tests/windows/wine_smoke.sh) against frames rendered by the release build's tessaly-capture,
# then the unit tests in the same Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== Windows build, smoke test under Wine"
tools/build-windows.sh
tools/install-deps.sh wine wine64 pulseaudio pulseaudio-utils xvfb xauth xdotool x11-apps \
  x11-utils binutils-mingw-w64-x86-64 googletest
cmake --preset windows-tests >/dev/null
cmake --build --preset windows-tests -j "$(nproc)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tessaly-capture tessaly-screencmp
tests/windows/wine_smoke.sh build/windows/tessaly-intro.exe build/release \
  build/windows-tests/test_*.exe
