#!/usr/bin/env bash
# Builds the Debian packages from the release build into build/release/package/:
# tessaly-intro_VERSION_ARCH.deb, which installs on Debian 12 with
#   apt install ./build/release/package/tessaly-intro_*.deb
# (apt pulls in the runtime libraries named in its Depends, worked out by dpkg-shlibdeps), and
# the C library's libtessaly-xm1_VERSION_ARCH.deb (the shared library) and
# libtessaly-xm-dev_VERSION_ARCH.deb (header, static library, pkg-config file, CMake package,
# man page). With --check it then checks each package's fields and contents with dpkg-deb, runs
# lintian (no errors or warnings), appstreamcli and desktop-file-validate on what it installs,
# and runs the packed tessaly-intro -h without a display.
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
rm -f "$out"/tessaly-intro_*.deb "$out"/libtessaly-xm1_*.deb "$out"/libtessaly-xm-dev_*.deb
(cd build/release && cpack -B "$PWD/package" >/dev/null)
for package in tessaly-intro libtessaly-xm1 libtessaly-xm-dev; do
  debs=("$out/${package}"_*.deb)
  [ -f "${debs[0]}" ] || { echo "cpack wrote no ${package}_*.deb into $out" >&2; exit 1; }
  echo "Package written: ${debs[0]}"
done
debs=("$out"/tessaly-intro_*.deb)
deb=${debs[0]}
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
grep -q 'libtessaly-xm' "$out/contents.txt" && fail "the library's files are in tessaly-intro"
lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
echo "ok: $deb: ${#expected[@]} files checked; Depends: $depends"

# The library's packages: the runtime one by its SONAME, the development one beside it.
runtime=("$out"/libtessaly-xm1_*.deb)
dev=("$out"/libtessaly-xm-dev_*.deb)
runtime=${runtime[0]}
dev=${dev[0]}
for deb in "$runtime" "$dev"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "Version $(dpkg-deb -f "$deb" Version) is not the project's $version"
done
deb=$runtime
[[ "$(dpkg-deb -f "$deb" Depends)" == *libstdc++6* ]] ||
  fail "Depends does not name libstdc++6: $(dpkg-deb -f "$deb" Depends)"
deb=$dev
[[ "$(dpkg-deb -f "$deb" Depends)" == *"libtessaly-xm1 (= $version)"* ]] ||
  fail "Depends does not name libtessaly-xm1 (= $version): $(dpkg-deb -f "$deb" Depends)"
lib_files() { dpkg-deb -c "$1" | awk '{print $6}'; }
library_version=$(sed -n 's/^CMAKE_PROJECT_VERSION_MAJOR:STATIC=//p' build/release/CMakeCache.txt)
library_version=$library_version.$(sed -n 's/^CMAKE_PROJECT_VERSION_MINOR:STATIC=//p' build/release/CMakeCache.txt)
patch=$(sed -n 's/^CMAKE_PROJECT_VERSION_PATCH:STATIC=//p' build/release/CMakeCache.txt)
library_version=$library_version.${patch:-0}
libdir=./usr/lib/$(gcc -print-multiarch)
for path in "$libdir/libtessaly-xm.so.1" "$libdir/libtessaly-xm.so.$library_version" \
            ./usr/share/doc/libtessaly-xm1/copyright; do
  lib_files "$runtime" | grep -qx -- "$path" || fail "$path is not in $runtime"
done
for path in ./usr/include/tessaly/xm.h "$libdir/libtessaly-xm.so" "$libdir/libtessaly-xm.a" \
            "$libdir/pkgconfig/tessaly-xm.pc" "$libdir/cmake/TessalyXm/TessalyXmConfig.cmake" \
            "$libdir/cmake/TessalyXm/TessalyXmConfigVersion.cmake" \
            ./usr/share/man/man3/tessaly-xm.3.gz ./usr/share/doc/libtessaly-xm-dev/copyright; do
  lib_files "$dev" | grep -qx -- "$path" || fail "$path is not in $dev"
done
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs | grep -q "^libtessaly-xm 1 libtessaly-xm1" ||
  fail "$runtime has no shlibs entry for libtessaly-xm.so.1"
library=$(mktemp -d)
trap 'rm -rf "$unpacked" "$library"' EXIT
dpkg-deb -x "$runtime" "$library"
[ "$(objdump -p "$library/$libdir/libtessaly-xm.so.$library_version" | awk '/SONAME/ {print $2}')" = \
  libtessaly-xm.so.1 ] || fail "the library's SONAME is not libtessaly-xm.so.1"
exports=$(nm -D --defined-only "$library/$libdir/libtessaly-xm.so.$library_version" |
  awk '{print $3}') || fail "nm could not read the library's exports"
grep -qx tessaly_xm_version <<<"$exports" || fail "the library does not export tessaly_xm_version"
hidden=$(grep -v '^tessaly_xm_' <<<"$exports" || true)
[ -z "$hidden" ] || fail "the library exports more than its API: $hidden"
dpkg-deb -x "$dev" "$library"
pc=$(PKG_CONFIG_SYSROOT_DIR= pkg-config --variable=prefix "$library/$libdir/pkgconfig/tessaly-xm.pc")
[ "$pc" = /usr ] || fail "tessaly-xm.pc names the prefix $pc, not /usr"
zcat "$library/usr/share/man/man3/tessaly-xm.3.gz" | head -1 | grep -q "\"Tessaly Intro $version\"" ||
  fail "the API's man page does not name version $version"
lintian --fail-on error,warning "$runtime" "$dev" || fail "lintian found errors or warnings"
echo "ok: $runtime, $dev: SONAME libtessaly-xm.so.1, only the API exported"
