#!/usr/bin/env bash
# Builds the Debian package from the release build into build/release/package/:
# tessaly-intro_VERSION_ARCH.deb, which installs on Debian 12 with
#   apt install ./build/release/package/tessaly-intro_*.deb
# (apt pulls in the runtime libraries named in its Depends, worked out by dpkg-shlibdeps).
# With --check it then checks the package's fields and contents with dpkg-deb, runs lintian
# (no errors or warnings), appstreamcli and desktop-file-validate on what it installs, and runs
# the packed tessaly-intro -h without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
check=no
case "${1:-}" in
  --check) check=yes ;;
  "") ;;
  *) echo "usage: tools/package.sh [--check]" >&2; exit 2 ;;
esac
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
out=build/release/package
mkdir -p "$out"
rm -f "$out"/tessaly-intro_*.deb
(cd build/release && cpack -B "$PWD/package" >/dev/null)
debs=("$out"/tessaly-intro_*.deb)
[ -f "${debs[0]}" ] || { echo "cpack wrote no tessaly-intro_*.deb into $out" >&2; exit 1; }
deb=${debs[0]}
echo "Package written: $deb"
[ "$check" = yes ] || exit 0

fail() { echo "FAIL: $deb: $1" >&2; exit 1; }
tools/install-deps.sh lintian appstream desktop-file-utils
[ "$(dpkg-deb -f "$deb" Package)" = tessaly-intro ] || fail "wrong package name"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "Version $(dpkg-deb -f "$deb" Version) is not the project's $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16 libsndfile1; do
  [[ "$depends" == *"$library"* ]] || fail "Depends does not name $library: $depends"
done
dpkg-deb -c "$deb" | awk '{print $6}' >"$out/contents.txt"
expected=(./usr/bin/tessaly-intro ./usr/bin/tessaly-xm ./usr/bin/tessaly-capture
          ./usr/share/applications/tessaly-intro.desktop
          ./usr/share/man/man1/tessaly-intro.1.gz ./usr/share/man/man1/tessaly-xm.1.gz
          ./usr/share/man/man1/tessaly-capture.1.gz
          ./usr/share/metainfo/io.github.tessaly.intro.metainfo.xml
          ./usr/share/doc/tessaly-intro/copyright ./usr/share/doc/tessaly-intro/changelog.Debian.gz
          ./usr/share/lintian/overrides/tessaly-intro)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/tessaly-intro.png")
done
for path in "${expected[@]}"; do
  grep -qx -- "$path" "$out/contents.txt" || fail "$path is not in the package"
done
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy "$unpacked/usr/bin/tessaly-intro" -h |
  grep -q '^-nos     Disable sound' || fail "the packed tessaly-intro -h printed no help"
for page in tessaly-intro tessaly-xm tessaly-capture; do
  zcat "$unpacked/usr/share/man/man1/$page.1.gz" | head -1 | grep -q "\"Tessaly Intro $version\"" ||
    fail "the man page of $page does not name version $version"
done
zcat "$unpacked/usr/share/doc/tessaly-intro/changelog.Debian.gz" | head -1 |
  grep -q "^tessaly-intro ($version) " || fail "the changelog does not start with $version"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/io.github.tessaly.intro.metainfo.xml" ||
  fail "appstreamcli refused the metainfo"
grep -q "<release version=\"$version\"" "$unpacked/usr/share/metainfo/io.github.tessaly.intro.metainfo.xml" ||
  fail "the metainfo names no release $version"
desktop-file-validate "$unpacked/usr/share/applications/tessaly-intro.desktop" ||
  fail "desktop-file-validate refused the desktop entry"
lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
echo "ok: $deb: ${#expected[@]} files checked; Depends: $depends"
