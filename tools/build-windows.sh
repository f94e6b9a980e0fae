#!/usr/bin/env bash
# Builds the Windows executable build/windows/tessaly-intro.exe with mingw-w64 (64-bit, posix
# threads), installing with apt-get whatever the cross build needs and is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh cmake ninja-build g++ g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${TESSALY_JOBS:-$(nproc)}"
echo "Windows executable: build/windows/tessaly-intro.exe"
