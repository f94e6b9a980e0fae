#!/usr/bin/env bash
# Every test, in order, after installing what is missing (tools/install-deps.sh):
#   1. the release build and its whole ctest suite, having first checked that none of the
#      end-to-end tests (SDL under Xvfb, sound, install, screen) was left out of the build;
#   2. the page in headless Chromium, Firefox and WebKit (tools/test-web.sh);
#   3. the Debian package built and its contents checked (tools/package.sh --check);
#   4. an AddressSanitizer + UndefinedBehaviorSanitizer build with every test but the
#      end-to-end ones;
#   5. a ThreadSanitizer build with the threaded tests (label threads: platform, sound output,
#      players of one module on many threads, the C API's calls from other threads,
#      tessaly-xm's workers);
#   6. the Windows builds and their tests under Wine (tools/test-windows.sh);
#   7. every release deliverable written to dist/ and checked (tools/release.sh, --check);
#   8. a 90-second libFuzzer run of the music player (tools/fuzz.sh SECONDS runs it longer).
# Options: --release stops after step 1 (what tools/test-fresh.sh runs). Exits non-zero at the
# first step that fails.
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

echo "== ThreadSanitizer (threaded tests: sound output, players on many threads, the C API, tessaly-xm's workers)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target test_platform test_music_sound_output \
  test_music_players test_xm_api tessaly-xm test_music_xm_batch
ctest --preset tsan -j "$jobs" -L threads --timeout 900 --no-tests=error

tools/test-windows.sh  # the Windows executable under Wine

echo "== release: every deliverable into dist/ (reusing the builds above), then its check"
tools/release.sh
tools/release.sh --check

echo "== libFuzzer: the music player's loader and render loop (bounded run)"
tools/fuzz.sh 90

echo "== all tests passed"
