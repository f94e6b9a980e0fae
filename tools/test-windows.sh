#!/usr/bin/env bash
# The Windows builds: builds both executables (tools/build-windows.sh) and the unit tests
# cross-built for Windows (preset windows-tests) from clean, each without a compiler or linker
# warning; checks the 32-bit program statically (tests/windows/static_32bit.sh: these machines
# cannot run 32-bit programs); installs what Wine, the private sound server and the screenshots
# need; runs the unit tests under Wine (`ctest --preset windows-tests`), the sound check's own
# test (tests/windows/sound_match_test.py) and the smoke test of the 64-bit program
# (tests/windows/wine_smoke.sh) against the release build's tessaly-capture.
# Ends with "windows: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
echo "== Windows builds, the 32-bit program's static checks, unit and smoke tests under Wine"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0
failed=0

finish() {
  echo "windows: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] && exit 0
  exit 1
}

# Runs a command, counting its "ok: " and "FAIL: " lines; a command that fails without a FAIL line
# counts as one failure. Fails when the command did.
counted() {
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]} ok bad
  ok=$(grep -c '^ok: ' "$log")
  bad=$(grep -c '^FAIL: ' "$log")
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    echo "FAIL: $* ended with $status"
    bad=1
  fi
  passed=$((passed + ok))
  failed=$((failed + bad))
  return "$status"
}

# A build's output, from clean, holds no warning from the compiler, linker or resource compiler.
no_warnings() {  # preset
  local output=build/$1/build-output.log warnings
  # A log of a build that compiled nothing would show no warning whatever the sources hold.
  grep -q 'Building CXX object' "$output" ||
    { echo "FAIL: the $1 build's log shows no compilation: $output"; return 1; }
  warnings=$(grep -E '(^|: )warning:' "$output")
  if [ -n "$warnings" ]; then
    echo "$warnings"
    echo "FAIL: the $1 build has $(echo "$warnings" | wc -l) warnings"
    return 1
  fi
  echo "ok: the $1 build has no warnings"
}

# Returns 2 when a build failed, 1 when the builds only warned.
build() {
  tools/build-windows.sh --clean || { echo "FAIL: tools/build-windows.sh"; return 2; }
  tools/install-deps.sh wine wine64 pulseaudio pulseaudio-utils xvfb xauth xdotool x11-apps \
    x11-utils python3 python3-numpy googletest || { echo "FAIL: tools/install-deps.sh"; return 2; }
  cmake --preset windows-tests >/dev/null &&
    cmake --build --preset windows-tests --clean-first -j "$(nproc)" 2>&1 |
      tee build/windows-tests/build-output.log || { echo "FAIL: the windows-tests build"; return 2; }
  cmake --preset release >/dev/null &&
    cmake --build --preset release -j "$(nproc)" --target tessaly-capture tessaly-screencmp ||
    { echo "FAIL: the release build of tessaly-capture and tessaly-screencmp"; return 2; }
  local status=0
  for preset in windows windows32 windows-tests; do no_warnings "$preset" || status=1; done
  return $status
}

# The cross-built suites under Wine through ctest: a line for each suite, and fails when ctest
# ran none.
unit_tests() {
  local output status
  output=$(ctest --preset windows-tests 2>&1)
  status=$?
  echo "$output"
  echo "$output" | sed -nE 's/.*Test +#[0-9]+: ([^ ]+) \.+ *Passed.*/ok: \1 under Wine/p
                             s/.*Test +#[0-9]+: ([^ ]+) \.+.*(Failed|Not Run|Skipped|Timeout|Exception).*/FAIL: \1 under Wine/p'
  echo "$output" | grep -q 'tests passed' || { echo "FAIL: ctest --preset windows-tests ran no test"; return 1; }
  local tests=build/windows-tests/Testing/Temporary/LastTest.log corpus
  corpus=$(grep -c 'skipped: corpus not found at' "$tests")
  [ "$corpus" -eq 0 ] ||
    echo "skipped: $corpus corpus tests under Wine, $(grep -o -m1 'corpus not found at .*' "$tests")"
  return $status
}

counted build
[ $? -le 1 ] || finish
counted tests/windows/static_32bit.sh build/windows32/tessaly-intro.exe \
  build/windows/tessaly-intro.exe
counted unit_tests
counted /usr/bin/python3 tests/windows/sound_match_test.py
counted tests/windows/wine_smoke.sh build/windows/tessaly-intro.exe build/release
finish
