#!/usr/bin/env bash
# Builds the intro's page: installs what is missing (emscripten, Node.js and npm, Chromium's
# headless shell, Firefox ESR, WebKitGTK's WebDriver with Xvfb and PulseAudio for the browser
# test, its npm packages), then
# writes build/web/ (index.html, page.js, tessaly.js, tessaly.wasm, audio_worklet.js,
# service_worker.js, manifest.webmanifest, icon-192.png, icon-512.png), a static folder that
# any file server can host.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v em++ >/dev/null || need+=(emscripten)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v c++ >/dev/null || need+=(g++)
command -v python3 >/dev/null || need+=(python3)
[ -x /usr/bin/chromium-headless-shell ] || [ -x /usr/bin/chromium ] || need+=(chromium-headless-shell)
# The browser test's second browser, and the sound server that lets it play (a null sink).
[ -x /usr/bin/firefox-esr ] || [ -x /usr/bin/firefox ] || need+=(firefox-esr)
command -v pulseaudio >/dev/null || need+=(pulseaudio)
# The third: WebKitGTK's MiniBrowser (in libwebkit2gtk) driven by WebKitWebDriver, on Xvfb.
command -v WebKitWebDriver >/dev/null || need+=(webkit2gtk-driver)
command -v Xvfb >/dev/null || need+=(xvfb)
command -v pactl >/dev/null || need+=(pulseaudio-utils)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q -o DPkg::Lock::Timeout=600 "${need[@]}"
fi

# The browser test's driver; it uses the system's Chromium and Firefox, never a download.
if [ ! -f tests/web/node_modules/.package-lock.json ] ||
   [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then
  (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi

# em++ finds its JavaScript tools (acorn) only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"
echo "The page is in build/web/ (tools/serve-web.sh serves it on 127.0.0.1)."
