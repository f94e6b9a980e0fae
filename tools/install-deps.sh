#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the release tests (ctest, the end-to-end tests
# included) and the tools need and is missing. The later steps of tools/test.sh (web, Windows,
# package, release) install their own with package names as arguments: then only those of them
# that are missing are installed.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config git
          libsdl2-dev libpng-dev libsndfile1-dev libcli11-dev libxmp-dev libopenmpt-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev
          libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
          xvfb xauth xdotool x11-utils x11-apps clang libclang-rt-14-dev
          nlohmann-json3-dev desktop-file-utils appstream dpkg-dev libebur128-dev libncurses-dev tmux)
[ $# -eq 0 ] || packages=("$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi
