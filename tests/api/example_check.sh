#!/bin/sh
# Builds examples/ outside the build tree against the library installed into a temporary
# prefix, found by pkg-config or by find_package, and checks that its raw and WAV output hold
# the same samples as tessaly-xm render of the same song (the embedded tune).
#   example_check.sh BUILD_DIR EXAMPLES_DIR TESSALY_XM pkg-config|find_package WORK_DIR
set -eu
build=$1
examples=$2
tool=$3
way=$4
work=$5
cmake=${CMAKE:-cmake}

fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
for component in libtessaly-xm libtessaly-xm-dev; do
  "$cmake" --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
[ -f "$prefix/include/tessaly/xm.h" ] || fail "the header was not installed"
pc=$(find "$prefix" -name tessaly-xm.pc)
[ -n "$pc" ] || fail "tessaly-xm.pc was not installed"

case "$way" in
  pkg-config)
    PKG_CONFIG_PATH=$(dirname "$pc") "$cmake" -S "$examples" -B "$work/example" \
      -DTESSALY_XM_WITH_PKG_CONFIG=ON >"$work/configure.log" 2>&1 ||
      fail "configuring the example with pkg-config failed: $(cat "$work/configure.log")" ;;
  find_package)
    "$cmake" -S "$examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
      >"$work/configure.log" 2>&1 ||
      fail "configuring the example with find_package failed: $(cat "$work/configure.log")" ;;
  *) fail "unknown way $way" ;;
esac
"$cmake" --build "$work/example" >"$work/build.log" 2>&1 ||
  fail "building the example failed: $(cat "$work/build.log")"
example=$work/example/render
ldd "$example" | grep -q "$prefix/.*libtessaly-xm.so.1" ||
  fail "the example does not use the installed library: $(ldd "$example")"

"$tool" dump-embedded "$work/tune.xm"
"$tool" render "$work/tune.xm" - >"$work/expected.raw" 2>/dev/null
"$example" "$work/tune.xm" >"$work/example.raw" || fail "the example failed on the tune"
cmp "$work/expected.raw" "$work/example.raw" ||
  fail "the example's raw output differs from tessaly-xm render"
"$example" "$work/tune.xm" --wav >"$work/example.wav" || fail "the example failed with --wav"
[ "$(head -c 4 "$work/example.wav")" = RIFF ] || fail "the example's WAV lacks its RIFF header"
tail -c +45 "$work/example.wav" | cmp - "$work/expected.raw" ||
  fail "the example's WAV samples differ from tessaly-xm render"
if "$example" "$work/missing.xm" >/dev/null 2>"$work/error.txt"; then
  fail "the example succeeded on a missing file"
fi
grep -q "missing.xm" "$work/error.txt" || fail "the example's error names no file: $(cat "$work/error.txt")"
if [ "$way" = pkg-config ]; then
  # The static library, linked as pkg-config --static says, from the header as strict C99.
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(dirname "$pc")
  libdir=$(pkg-config --variable=libdir tessaly-xm)
  private=$(pkg-config --static --libs tessaly-xm | sed 's/-ltessaly-xm//; s/-L[^ ]*//')
  # shellcheck disable=SC2046,SC2086
  cc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags tessaly-xm) \
    "$examples/render.c" "$libdir/libtessaly-xm.a" $private -o "$work/render-static" ||
    fail "linking the example with the static library failed"
  "$work/render-static" "$work/tune.xm" | cmp - "$work/expected.raw" ||
    fail "the statically linked example's output differs from tessaly-xm render"
fi
echo "ok: the example ($way) renders the tune as tessaly-xm does ($(wc -c <"$work/example.raw") bytes)"
