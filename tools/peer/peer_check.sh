#!/usr/bin/env bash
# Peer check: renders each module with tessaly-xm, libxmp and libopenmpt (44100 Hz, mono,
# 16-bit) and reports how closely each pair agrees (the correlation of tessaly-peer compare).
#   tools/peer/peer_check.sh BUILD_DIR [--linear] [--profile NAME] [--ft2 PATH] [SECONDS]
#                            [FILE.xm ...]
# --linear renders with linear interpolation (default: nearest neighbour); --profile is passed
# to tessaly-xm render. Without files it checks every song in ../shared/xm-corpus/music/ and
# every module in ../shared/xm-corpus/effects/ (or TESSALY_XM_CORPUS=DIR).
# One line per module: ours~xmp, ours~mpt, xmp~mpt, then "ok" when both of ours are at least
# xmp~mpt - 0.02, else "below". A module a renderer cannot load says so instead.
# --ft2 PATH (or FT2RENDER=PATH) adds FastTracker 2's replayer as a yardstick: ft2render, built
# from ft2-clone (see ../shared/ft2-reference), renders the same length with the same
# interpolation (without volume ramping while tessaly-xm render has none). Then the columns
# ours~ft2, xmp~ft2 and mpt~ft2 follow, and the verdict asks ours~ft2 to be at least the
# closer peer's less 0.02; for modules OpenMPT wrote it asks ours~mpt to be at least the
# closer of xmp~mpt and ft2~mpt less 0.02 instead. Without it one line says the column is
# skipped.
set -euo pipefail
build=${1:?usage: peer_check.sh BUILD_DIR [--linear] [--profile NAME] [SECONDS] [FILE.xm ...]}
shift
linear=()
ours_options=()
ft2render=${FT2RENDER:-}
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --linear) linear=(--linear) ;;
    --profile) ours_options+=(--profile "${2:?--profile needs a name}"); shift ;;
    --ft2) ft2render=${2:?--ft2 needs the path of ft2render}; shift ;;
    *) echo "peer_check.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
seconds=${1:-30}
[[ $# -gt 0 ]] && shift
root=$(cd "$(dirname "$0")/../.." && pwd)
files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  corpus=${TESSALY_XM_CORPUS:-$root/../shared/xm-corpus}
  files=("$corpus"/music/*.xm "$corpus"/effects/*.xm)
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
ft2_options=(--mono --no-dither)
if [[ -n $ft2render ]]; then
  [[ -x $ft2render ]] || { echo "peer_check.sh: $ft2render is not an executable" >&2; exit 2; }
  if [[ ${#linear[@]} -gt 0 ]]; then ft2_options+=(--interp linear); else ft2_options+=(--interp none); fi
  "$xm" render --help 2>&1 | grep -q -- '--ramping' || ft2_options+=(--no-ramp)
else
  echo "FastTracker 2 column skipped: no ft2render (--ft2 PATH or FT2RENDER=PATH)"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
correlation() { "$peer" compare "$1" "$2" | awk '{print $2}'; }

# The tracker name in the header tells modules OpenMPT wrote.
written_by_openmpt() { [[ $(head -c 58 "$1" | tail -c 20 | tr -d '\0') == OpenMPT* ]]; }

if [[ -n $ft2render ]]; then
  printf '%-36s %9s %9s %9s %9s %9s %9s\n' module ours~xmp ours~mpt xmp~mpt ours~ft2 xmp~ft2 mpt~ft2
else
  printf '%-36s %9s %9s %9s\n' module ours~xmp ours~mpt xmp~mpt
fi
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
  if [[ -z $ft2render ]]; then
    verdict=$(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { print (a >= c - 0.02 && b >= c - 0.02) ? "ok" : "below" }')
    printf '%-36s %9s %9s %9s  %s\n' "$name" "$a" "$b" "$c" "$verdict"
    continue
  fi
  if ! "$ft2render" "$f" "$work/ft2.wav" "$seconds" "${ft2_options[@]}" >"$work/err" 2>&1; then
    printf '%-36s %9s %9s %9s  ft2render: %s\n' "$name" "$a" "$b" "$c" "$(head -c 200 "$work/err")"
    continue
  fi
  d=$(correlation "$work/ours.wav" "$work/ft2.wav")
  e=$(correlation "$work/xmp.wav" "$work/ft2.wav")
  g=$(correlation "$work/mpt.wav" "$work/ft2.wav")
  if written_by_openmpt "$f"; then
    verdict=$(awk -v b="$b" -v c="$c" -v g="$g" 'BEGIN { m = c > g ? c : g; print (b >= m - 0.02) ? "ok(mpt)" : "below(mpt)" }')
  else
    verdict=$(awk -v d="$d" -v e="$e" -v g="$g" 'BEGIN { m = e > g ? e : g; print (d >= m - 0.02) ? "ok" : "below" }')
  fi
  printf '%-36s %9s %9s %9s %9s %9s %9s  %s\n' "$name" "$a" "$b" "$c" "$d" "$e" "$g" "$verdict"
done
