#!/usr/bin/env bash
# Wine as the emulator of the unit tests cross-built for Windows (CMAKE_CROSSCOMPILING_EMULATOR of
# preset windows-tests, so that `ctest --preset windows-tests` runs them): runs a GoogleTest
# program under Wine and fails when it fails or skips a test, but for the corpus tests' skips
# where the XM corpus is missing (under CI=true those tests fail by themselves).
# Usage: gtest_wine.sh TEST.exe [ARGUMENTS...]. Runs in $WINEPREFIX, by default a prefix of its
# own beside TEST.exe, made on first use.
set -uo pipefail
exe=$(realpath "$1")
shift
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

wine "$exe" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"
# The skipped tests whose reason is not the missing corpus.
skipped=$(awk '/^\[ RUN      \]/ { corpus = 0 } /corpus not found at/ { corpus = 1 }
  /^\[  SKIPPED \] [^ ]+ \(/ && !corpus { print $4 }' "$log")
if [ -n "$skipped" ]; then
  echo "$(basename "$exe") skipped, for no missing corpus: $(echo $skipped)"
  exit 1
fi
