#!/usr/bin/env bash
# Peer check: renders each module with tessaly-xm, libxmp and libopenmpt (44100 Hz, mono,
# 16-bit) and reports how closely each pair agrees (the correlation of tessaly-peer compare).
#   tools/peer/peer_check.sh BUILD_DIR [--linear] [--profile NAME] [SECONDS] [FILE.xm ...]
# --linear renders with linear interpolation (default: nearest neighbour); --profile is passed
# to tessaly-xm render. Without files it checks every song in ../shared/xm-corpus/music/ and
# every module in ../shared/xm-corpus/effects/.
# One line per module: ours~xmp, ours~mpt, xmp~mpt, then "ok" when both of ours are at least
# xmp~mpt - 0.02, else "below". A module a renderer cannot load says so instead.
set -euo pipefail
build=${1:?usage: peer_check.sh BUILD_DIR [--linear] [--profile NAME] [SECONDS] [FILE.xm ...]}
shift
linear=()
ours_options=()
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --linear) linear=(--linear) ;;
    --profile) ours_options+=(--profile "${2:?--profile needs a name}"); shift ;;
    *) echo "peer_check.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
seconds=${1:-30}
[[ $# -gt 0 ]] && shift
root=$(cd "$(dirname "$0")/../.." && pwd)
files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  files=("$root"/../shared/xm-corpus/music/*.xm "$root"/../shared/xm-corpus/effects/*.xm)
fi
xm="$build/tools/xm/tessaly-xm"
peer="$build/tools/peer/tessaly-peer"
for tool in "$xm" "$peer"; do
  [[ -x $tool ]] || { echo "peer_check.sh: $tool is not built" >&2; exit 2; }
done
# tessaly-xm's interpolation switch, when its render has one (nearest when it knows it).
if [[ ${#linear[@]} -gt 0 ]] && "$xm" render --help 2>&1 | grep -q -- '--interpolation'; then
  ours_options+=(--interpolation linear)
elif [[ ${#linear[@]} -eq 0 ]] && "$xm" render --help 2>&1 | grep -q -- 'nearest'; then
  ours_options+=(--interpolation nearest)
fi
# Ours in mono like the peers, and played on for the whole time as they wrap for ever, where
# its render has these switches (it stops at the song's end and renders stereo by default).
if "$xm" render --help 2>&1 | grep -q -- '--loops'; then
  ours_options+=(--mono --loops 1000)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
correlation() { "$peer" compare "$1" "$2" | awk '{print $2}'; }

printf '%-36s %9s %9s %9s\n' module ours~xmp ours~mpt xmp~mpt
for f in "${files[@]}"; do
  name=$(basename "$f")
  if ! "$xm" render "${ours_options[@]}" "$f" "$work/ours.wav" --seconds "$seconds" \
       2>"$work/err"; then
    printf '%-36s refused: %s\n' "$name" "$(head -c 200 "$work/err")"
    continue
  fi
  if ! "$peer" render "${linear[@]}" "$f" "$work/xmp.wav" "$seconds" 2>"$work/err" ||
     ! "$peer" render --openmpt "${linear[@]}" "$f" "$work/mpt.wav" "$seconds" 2>>"$work/err"; then
    printf '%-36s peer: %s\n' "$name" "$(head -c 200 "$work/err")"
    continue
  fi
  a=$(correlation "$work/ours.wav" "$work/xmp.wav")
  b=$(correlation "$work/ours.wav" "$work/mpt.wav")
  c=$(correlation "$work/xmp.wav" "$work/mpt.wav")
  verdict=$(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { print (a >= c - 0.02 && b >= c - 0.02) ? "ok" : "below" }')
  printf '%-36s %9s %9s %9s  %s\n' "$name" "$a" "$b" "$c" "$verdict"
done
