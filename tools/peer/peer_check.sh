#!/usr/bin/env bash
# Peer check: renders each module with tessaly-xm and with libxmp (44100 Hz, mono, 16-bit,
# nearest neighbour) and reports how closely the two agree.
#   tools/peer/peer_check.sh BUILD_DIR [SECONDS] [FILE.xm ...]
# Without files it checks every song in ../shared/xm-corpus/music/.
set -euo pipefail
build=${1:?usage: peer_check.sh BUILD_DIR [SECONDS] [FILE.xm ...]}
shift
seconds=${1:-30}
[[ $# -gt 0 ]] && shift
root=$(cd "$(dirname "$0")/../.." && pwd)
files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then files=("$root"/../shared/xm-corpus/music/*.xm); fi
xm="$build/tools/xm/tessaly-xm"
peer="$build/tools/peer/tessaly-peer"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "${files[@]}"; do
  name=$(basename "$f")
  if ! "$xm" render "$f" "$work/ours.wav" --seconds "$seconds" 2>"$work/err"; then
    printf '%-36s refused: %s\n' "$name" "$(cat "$work/err")"
    continue
  fi
  if ! "$peer" render "$f" "$work/xmp.wav" "$seconds" 2>"$work/err"; then
    printf '%-36s libxmp: %s\n' "$name" "$(cat "$work/err")"
    continue
  fi
  printf '%-36s %s\n' "$name" "$("$peer" compare "$work/ours.wav" "$work/xmp.wav")"
done
