#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install` and runs what landed there:
# the three programs in bin/, the desktop entry, the icons in the hicolor sizes, the man pages;
# tessaly-intro -h without a display prints its help, tessaly-xm reads the embedded tune back,
# tessaly-capture renders a few frames.
#   install_run.sh CMAKE BUILD_DIR VERSION
set -u
cmake=$1
build=$2
version=$3
. "$(dirname "$0")/../support/require_commands.sh"
require_commands desktop-file-validate appstreamcli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL: $1"; [ -f "$work/out" ] && { echo "--- output:"; cat "$work/out"; }; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/out" 2>&1 || fail "cmake --install failed"

for program in tessaly-intro tessaly-xm tessaly-capture; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing"
  gzip -t "$prefix/share/man/man1/$program.1.gz" 2>/dev/null || fail "no man page for $program"
done
desktop=$prefix/share/applications/tessaly-intro.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=tessaly-intro' "$desktop" || fail "the desktop entry does not start tessaly-intro"
grep -qx 'Icon=tessaly-intro' "$desktop" || fail "the desktop entry names no icon"
desktop-file-validate "$desktop" >"$work/out" 2>&1 || fail "desktop-file-validate refused it"
metainfo=$prefix/share/metainfo/io.github.tessaly.intro.metainfo.xml
[ -f "$metainfo" ] || fail "no AppStream metainfo"
appstreamcli validate --no-net "$metainfo" >"$work/out" 2>&1 || fail "appstreamcli refused it"
for size in 16 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tessaly-intro.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # PNG signature, then the IHDR chunk's width and height as 32-bit big-endian numbers.
  header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
  [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "${size}x${size} icon is not a PNG"
  [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] ||
    fail "${size}x${size} icon is $((16#${header:32:8}))x$((16#${header:40:8}))"
done

# No display: the help goes to the terminal. Where a console display could show a box
# instead, SDL is told to use its driver that shows nothing.
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
[ -e /dev/dri ] && export SDL_VIDEODRIVER=dummy
export SDL_AUDIODRIVER=dummy
timeout 60 "$prefix/bin/tessaly-intro" -h >"$work/out" 2>&1 || fail "tessaly-intro -h failed"
grep -q '^-nos     Disable sound' "$work/out" || fail "tessaly-intro -h printed no help"

timeout 60 "$prefix/bin/tessaly-xm" dump-embedded "$work/tune.xm" >"$work/out" 2>&1 ||
  fail "tessaly-xm dump-embedded failed"
timeout 60 "$prefix/bin/tessaly-xm" info "$work/tune.xm" >"$work/out" 2>&1 ||
  fail "tessaly-xm info failed"
grep -qi 'channels' "$work/out" || fail "tessaly-xm info showed no channels"

timeout 120 "$prefix/bin/tessaly-capture" --frames 30 --png 30 --out "$work/capture" -- -nos \
  >"$work/out" 2>&1 || fail "tessaly-capture failed"
grep -q '^frames=30 exit=0$' "$work/out" || fail "tessaly-capture did not run 30 frames"
[ -s "$work/capture/frame-000030.png" ] || fail "tessaly-capture wrote no frame"

for program in tessaly-xm tessaly-capture; do
  "$prefix/bin/$program" --version >"$work/out" 2>&1 || fail "$program --version failed"
  grep -qxF "$program $version" "$work/out" || fail "$program --version does not say $version"
done
echo "ok: installed into a temporary prefix; the programs, desktop entry, icons and man pages work"
