#!/usr/bin/env bash
# Installs what is missing, builds, and runs the intro (arguments go to the intro, e.g. -nos).
# With no display to open a window on, it renders a capture instead and says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessaly-intro tessaly-capture tessaly-xm
display_ok=no
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  display_ok=yes
elif [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  display_ok=yes
fi
if [ "$display_ok" = yes ]; then
  exec build/release/src/tessaly-intro "$@"
fi
echo "No display is reachable (DISPLAY is unset or its X server does not answer), so instead of opening a window the intro is rendered into capture/."
build/release/tessaly-capture --frames 900 --input 330:space,600:esc --png 1,120,253,400,600,700,780,900 \
  --sheet capture/sheet.png --wav capture/intro.wav --out capture -- "$@"
echo "Capture written: capture/sheet.png (contact sheet), capture/frame-*.png (frames), capture/intro.wav (sound)."
