#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a release build with all tests
# (the SDL binary under Xvfb included), an AddressSanitizer + UndefinedBehaviorSanitizer build
# with all headless tests, a ThreadSanitizer build with the threaded sound tests, and a
# 90-second libFuzzer run of the music player (tools/fuzz.sh SECONDS runs it longer). After the
# release tests it builds the Debian package and checks its contents (tools/package.sh --check).
# With --release it stops after the release build and its tests (what tools/test-fresh.sh runs).
set -euo pipefail
cd "$(dirname "$0")/.."
release_only=no
case "${1:-}" in
  "") ;;
  --release) release_only=yes ;;
  *) echo "usage: tools/test.sh [--release]" >&2; exit 2 ;;
esac
tools/install-deps.sh
jobs=$(nproc)

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
# The end-to-end tests are left out of a build where Xvfb or xdotool is missing: none may be.
e2e_listed=$(ctest --preset release -N -L e2e)
for test in e2e_sdl_altf4 e2e_sdl_fallback e2e_sdl_vsync e2e_sdl_nodisplay e2e_sdl_never-active \
            e2e_sound_tune e2e_sound_nosound e2e_install e2e_screen_hz144 e2e_screen_display \
            e2e_screen_altenter; do
  grep -q ": $test\$" <<<"$e2e_listed" ||
    { echo "FAIL: the end-to-end test $test is missing from the release build" >&2; exit 1; }
done
ctest --preset release -j "$jobs" --timeout 600
if [ "$release_only" = yes ]; then
  echo "== release build and tests passed"
  exit 0
fi
tools/test-web.sh  # the page (build/web) in headless Chromium against tessaly-capture

echo "== Debian package: build and content check"
tools/package.sh --check

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" -LE e2e --timeout 900

echo "== ThreadSanitizer (threaded sound tests, tessaly-xm's workers)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target test_platform test_music_sound_output \
  tessaly-xm test_music_xm_batch
ctest --preset tsan -j "$jobs" -L threads --timeout 900 --no-tests=error

tools/test-windows.sh  # the Windows executable under Wine

echo "== release: every deliverable into dist/ (reusing the builds above), then its check"
tools/release.sh
tools/release.sh --check

echo "== libFuzzer: the music player's loader and render loop (bounded run)"
tools/fuzz.sh 90

echo "== all tests passed"
