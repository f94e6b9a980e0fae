#!/usr/bin/env bash
# Builds the Windows executables with mingw-w64 (posix threads): build/windows/tessaly-intro.exe
# (64-bit, preset windows) and build/windows32/tessaly-intro.exe (32-bit, preset windows32),
# installing with apt-get whatever the cross builds need and is missing. Each build's compiler
# output is kept in build/PRESET/build-output.log; with --clean each is built from clean, so that
# its log holds every warning.
set -euo pipefail
cd "$(dirname "$0")/.."
clean=()
case "${1:-}" in
  "") ;;
  --clean) clean=(--clean-first) ;;
  *) echo "usage: tools/build-windows.sh [--clean]" >&2; exit 2 ;;
esac
tools/install-deps.sh cmake ninja-build g++ g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
for preset in windows windows32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "${clean[@]}" -j "${TESSALY_JOBS:-$(nproc)}" 2>&1 |
    tee "build/$preset/build-output.log"
done
echo "Windows executable: build/windows/tessaly-intro.exe"
echo "32-bit Windows executable: build/windows32/tessaly-intro.exe"
