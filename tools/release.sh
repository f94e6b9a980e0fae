#!/usr/bin/env bash
# Builds every deliverable of a release into dist/ (works from a fresh clone, as root on
# Debian 12: the build scripts install what they need). VERSION is the CMake project version.
#   tessaly-intro_VERSION_amd64.deb         the Debian package (tools/package.sh)
#   libtessaly-xm1_VERSION_amd64.deb        the C library, and its development files
#   libtessaly-xm-dev_VERSION_amd64.deb     (header, pkg-config, CMake package; tools/package.sh)
#   tessaly-intro-VERSION-windows-x64.zip   tessaly-intro.exe (tools/build-windows.sh), README.txt
#                                           and LICENSE
#   tessaly-intro-VERSION-windows-x86.zip   the same for the 32-bit build, where it was built
#                                           (build/windows32/tessaly-intro.exe)
#   tessaly-intro-VERSION-web.zip           the static page (tools/build-web.sh) and LICENSE
#   tessaly-intro-VERSION.mp4               a whole run, fade-in to the end, for a party's big
#                                           screen: 1920x1080, 60 fps, H.264 + AAC, 8 Mbit/s
#   SHA256SUMS
# The zips are the same bytes from the same commit: every entry is dated at the commit's time
# (SOURCE_DATE_EPOCH), with fixed permissions and in sorted order.
#
#   tools/release.sh          builds (incrementally: what is built already is reused), writes dist/
#   tools/release.sh --check  checks dist/: lists every archive's contents, compares the zipped
#                             programs and page with the builds byte for byte, checks the
#                             packages' versions, the video's format and SHA256SUMS
set -euo pipefail
cd "$(dirname "$0")/.."

dist=dist
version=$(sed -n 's/^project(tessaly_intro VERSION \([0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no project version in CMakeLists.txt" >&2; exit 1; }
name=tessaly-intro-$version
deb=tessaly-intro_${version}_amd64.deb
video=$name.mp4
built_deb=build/release/package/$deb
library_debs=(libtessaly-xm1_${version}_amd64.deb libtessaly-xm-dev_${version}_amd64.deb)
built_web=build/web
declare -A built_exe=([x64]=build/windows/tessaly-intro.exe [x86]=build/windows32/tessaly-intro.exe)
# The party video: ESC after 30 seconds of the show, then the fade to white and black.
video_options=(--frames 100000 --input 1800:esc --video-size 1920x1080 --video-bitrate 8M)
min_video_bit_rate=6000000

# The architectures whose Windows build exists, in a fixed order.
windows_builds() {
  local arch
  for arch in x64 x86; do
    [ -f "${built_exe[$arch]}" ] && echo "$arch"
  done
  return 0
}

# make_zip ZIP FOLDER: the files under FOLDER, as FOLDER's name/..., sorted, each dated at
# SOURCE_DATE_EPOCH (as UTC: zip stores local times), with no owners or extra fields.
make_zip() {
  local zip=$1 folder=$2
  find "$folder" -type d -exec chmod 755 {} +
  find "$folder" -type f -exec chmod 644 {} +
  find "$folder" -type f -name '*.exe' -exec chmod 755 {} +
  find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$zip"
  (cd "$(dirname "$folder")" && find "$(basename "$folder")" -type f | LC_ALL=C sort |
     TZ=UTC zip -X -D -9 -q "$zip" -@)
}

stage=""  # the zips' folders while they are made

release() {
  tools/install-deps.sh zip git
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "release.sh: needs a git checkout (the archives are dated at its commit)" >&2; exit 1; }
  export SOURCE_DATE_EPOCH
  [ -z "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] ||
    echo "release.sh: note: the tree has changes not committed; the release is not the commit's"

  echo "== release $version: builds"
  tools/package.sh
  tools/build-windows.sh
  tools/build-web.sh

  echo "== release $version: dist/"
  rm -rf "$dist"
  mkdir -p "$dist"
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  local out
  out=$(realpath "$dist")

  cp "$built_deb" "$dist/$deb"
  local library_deb
  for library_deb in "${library_debs[@]}"; do
    cp "build/release/package/$library_deb" "$dist/$library_deb"
  done

  local arch folder
  for arch in $(windows_builds); do
    folder=$stage/$name-windows-$arch
    mkdir -p "$folder"
    cp "${built_exe[$arch]}" "$folder/tessaly-intro.exe"
    cp LICENSE "$folder/LICENSE"
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" \
        -e "/@WHERE@/{r packaging/release/where-$arch.txt" -e "d}" \
        packaging/release/README-windows.txt | sed 's/$/\r/' >"$folder/README.txt"
    make_zip "$out/$name-windows-$arch.zip" "$folder"
  done

  folder=$stage/$name-web
  mkdir -p "$folder"
  cp -r "$built_web/." "$folder/"
  cp LICENSE "$folder/LICENSE"
  make_zip "$out/$name-web.zip" "$folder"

  echo "== release $version: the party video (a whole run at 1920x1080)"
  # The capture ends with the intro's own exit code: 27 after ESC.
  local run status=0
  build/release/tessaly-capture "${video_options[@]}" --video "$dist/$video" >"$stage/run.txt" ||
    status=$?
  run=$(head -n 1 "$stage/run.txt")
  [ "$status" -eq 27 ] && [[ "$run" == *" exit=27" ]] ||
    { echo "release.sh: the run did not end by ESC (exit code $status): $run" >&2; exit 1; }
  echo "$video: $run"

  local files
  files=$(cd "$dist" && ls | LC_ALL=C sort)
  (cd "$dist" && sha256sum $files >SHA256SUMS.part && mv SHA256SUMS.part SHA256SUMS)
  echo "Release $version written to $dist/:"
  (cd "$dist" && ls -l)
}

# --check: each piece reads dist/ and fails with "FAIL: dist/..." at the first fault.
fail() { echo "FAIL: $dist/$1" >&2; exit 1; }

# The files every release holds, one a line, sorted.
expected_files() {
  local arch
  {
    printf '%s\n' "$deb" "${library_debs[@]}" "$name-web.zip" "$video" SHA256SUMS
    for arch in $(windows_builds); do echo "$name-windows-$arch.zip"; done
  } | LC_ALL=C sort
}

check_listing() {
  local actual
  actual=$(cd "$dist" && ls | LC_ALL=C sort)
  [ "$(expected_files)" = "$actual" ] ||
    fail ": holds $(echo $actual), expected $(echo $(expected_files))"
}

check_sums() {
  echo "== $dist/SHA256SUMS"
  [ "$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)" = \
    "$(expected_files | grep -vx SHA256SUMS)" ] ||
    fail "SHA256SUMS does not list exactly the other files"
  (cd "$dist" && sha256sum --check --strict SHA256SUMS) || fail "SHA256SUMS does not match"
}

check_deb() {
  local package
  for package in "$deb" "${library_debs[@]}"; do
    echo "== $dist/$package"
    dpkg-deb -c "$dist/$package" | awk '{print "  " $6}'
    [ "$(dpkg-deb -f "$dist/$package" Version)" = "$version" ] ||
      fail "$package: version is not $version"
    cmp -s "$dist/$package" "build/release/package/$package" ||
      fail "$package differs from build/release/package/$package"
  done
}

# check_zip ZIP FOLDER NAME=PATH... : the zip holds exactly FOLDER/NAME for each NAME, in sorted
# order, each the file PATH byte for byte (no comparison for an empty PATH), and every entry is
# dated at the commit.
check_zip() {
  local zip=$1 folder=$2
  shift 2
  echo "== $dist/$zip"
  unzip -Z1 "$dist/$zip" | sed 's/^/  /'
  unzip -tqq "$dist/$zip" || fail "$zip is damaged"
  local entries wanted pair
  entries=$(unzip -Z1 "$dist/$zip")
  wanted=$(for pair in "$@"; do echo "$folder/${pair%%=*}"; done | LC_ALL=C sort)
  [ "$entries" = "$wanted" ] || fail "$zip: entries not exactly, or not in order: $(echo $wanted)"
  for pair in "$@"; do
    [ -n "${pair#*=}" ] || continue
    unzip -p "$dist/$zip" "$folder/${pair%%=*}" | cmp -s - "${pair#*=}" ||
      fail "$zip: $folder/${pair%%=*} is not ${pair#*=}"
  done
  local stamp
  stamp=$(TZ=UTC date -d "@$(git log -1 --format=%ct)" +%Y%m%d.%H%M)
  zipinfo -T "$dist/$zip" | awk -v want="$stamp" \
    '$1 ~ /^-/ && substr($7, 1, 13) != want { bad = bad " " $8 } END { if (bad) { print bad; exit 1 } }' ||
    fail "$zip: entries not dated at the commit ($stamp)"
}

check_web_zip() {
  local web_files=() file
  while IFS= read -r file; do web_files+=("$file=$built_web/$file"); done \
    < <(cd "$built_web" && find . -type f | sed 's|^\./||')
  web_files+=("LICENSE=LICENSE")
  check_zip "$name-web.zip" "$name-web" "${web_files[@]}"
}

# The zip of one Windows build: its files, the README's contents, and the program's kind and
# imports (tests/windows/pe_checks.sh).
check_windows_zip() {  # arch
  local arch=$1 zip=$name-windows-$1.zip exe=${built_exe[$1]} readme kind want dlls other
  check_zip "$zip" "$name-windows-$arch" "tessaly-intro.exe=$exe" "LICENSE=LICENSE" "README.txt="
  readme=$(unzip -p "$dist/$zip" "$name-windows-$arch/README.txt")
  [[ "$readme" == *"Tessaly Intro $version for Windows ($arch)"* && "$readme" == *ESC* &&
     "$readme" == *-nos* ]] || fail "$zip: README.txt lacks the version, keys or options"
  kind=$(pe_kind "$exe") || fail "$zip: tessaly-intro.exe is not a PE executable"
  want=$([ "$arch" = x64 ] && echo "020b 8664" || echo "010b 014c")
  [ "$kind" = "$want" ] || fail "$zip: tessaly-intro.exe is PE \"$kind\", not \"$want\""
  dlls=$(pe_dlls x86_64-w64-mingw32-objdump "$exe") ||
    fail "$zip: objdump found no DLL imports in tessaly-intro.exe"
  other=$(only_system_dlls "$dlls") ||
    fail "$zip: tessaly-intro.exe imports $other, not a Windows system DLL"
  echo "  imports: $(echo $dlls)"
}

check_video() {
  echo "== $dist/$video"
  local probe field bit_rate
  probe=$(ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,bit_rate:format=duration \
            -of default=noprint_wrappers=1 "$dist/$video")
  echo "$probe" | sed 's/^/  /'
  for field in codec_type=video codec_name=h264 width=1920 height=1080 r_frame_rate=60/1 \
               codec_type=audio codec_name=aac; do
    grep -qx "$field" <<<"$probe" || fail "$video: ffprobe does not report $field"
  done
  bit_rate=$(sed -n 's/^bit_rate=//p' <<<"$probe" | head -1)
  [ "${bit_rate:-0}" -ge "$min_video_bit_rate" ] ||
    fail "$video: the picture's bit rate $bit_rate is under $min_video_bit_rate"
  # A whole run: it starts and ends black (the fade-in from black, the fade-out to it).
  local ends largest="signalstats,metadata=print:key=lavfi.signalstats.YMAX:file=/dev/stdout"
  ends=$(ffmpeg -nostats -v error -i "$dist/$video" -frames:v 1 -vf "$largest" -f null - &&
         ffmpeg -nostats -v error -sseof -0.1 -i "$dist/$video" -vf "$largest" -f null -)
  echo "$ends" | grep -q YMAX || fail "$video: its first and last pictures could not be read"
  echo "$ends" | sed -n 's/.*YMAX=//p' | awk '$1 > 16 { exit 1 }' ||
    fail "$video: does not start and end black: a whole run fades in from and out to black"
}

check() {
  tools/install-deps.sh unzip ffmpeg dpkg-dev git binutils-mingw-w64-x86-64
  [ -d "$dist" ] || { echo "FAIL: no $dist/ (run tools/release.sh first)" >&2; exit 1; }
  . tests/windows/pe_checks.sh
  check_listing
  check_sums
  check_deb
  check_web_zip
  local arch
  for arch in $(windows_builds); do check_windows_zip "$arch"; done
  check_video
  echo "ok: $dist/ holds release $version: $(expected_files | wc -l) files, their contents and SHA256SUMS checked"
}

case "${1:-}" in
  "") release ;;
  --check) check ;;
  *) echo "usage: tools/release.sh [--check]" >&2; exit 2 ;;
esac
