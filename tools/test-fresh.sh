#!/usr/bin/env bash
# Proves the README's commands on a fresh Debian 12 machine: makes a minimal root with
# debootstrap (from the package source this machine's apt uses), clones the commit at HEAD into
# it and runs there, in private mount and PID namespaces, with nothing installed beforehand:
#   (default)  tools/test.sh --release: tools/install-deps.sh, the release build and the whole
#              ctest suite, the end-to-end tests included;
#   --full     tools/run.sh, then tools/test.sh (every step: web, Windows, release).
# It prints how long each part took and how much it downloaded. Nothing is kept between runs:
# the root (under TMPDIR, default /var/tmp) is removed at the end, also after a failure or
# Ctrl-C. The shared XM corpus, where this machine has it (../shared/xm-corpus beside the clone,
# or TESSALY_XM_CORPUS_DIR), is bound into the root read-only; CI, when set, is passed in.
# Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

mode=reduced
case "${1:-}" in
  "") ;;
  --full) mode=full ;;
  *) echo "usage: tools/test-fresh.sh [--full]" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "tools/test-fresh.sh: needs root (debootstrap, chroot and mount namespaces); run it as root or with sudo" >&2
  exit 1
fi
tools/install-deps.sh debootstrap debian-archive-keyring git

# The Debian archive and the bookworm suites this machine's apt reads (updates and security
# included): "URI SUITE" per line.
sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
  awk '$2 ~ /^bookworm(-updates|-security)?$/' | sort -u)
mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$sources")
[ -n "$mirror" ] || {
  echo "tools/test-fresh.sh: this machine's apt reads no bookworm archive (apt-get indextargets lists none)" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/var/tmp}/tessaly-fresh.XXXXXX")
root=$work/root
ns_pid=
cleanup() {
  local status=$?
  set +e
  trap - EXIT INT TERM HUP
  # Everything mounted inside the root lives in the namespaces and ends with them: unshare,
  # which ignores SIGTERM and SIGINT while it waits, takes them along when it is killed.
  if [ -n "$ns_pid" ]; then
    kill -KILL "$ns_pid" 2>/dev/null
    wait "$ns_pid" 2>/dev/null
  fi
  if grep -qF " $work/" /proc/self/mountinfo; then
    echo "tools/test-fresh.sh: something is still mounted under $work; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

megabytes() { awk '{ s += $1 } END { printf "%.0f MB", s / 1e6 }'; }

# Runs "$@" in new mount and PID namespaces: whatever it starts and mounts ends with it, or
# when cleanup kills it.
in_namespace() {
  unshare --mount --pid --fork --kill-child --propagation private "$@" &
  ns_pid=$!
  local status=0
  wait "$ns_pid" || status=$?
  ns_pid=
  return "$status"
}

started=$SECONDS
echo "== fresh root: debootstrap --variant=minbase bookworm from $mirror into $root"
in_namespace debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log"; echo "FAIL: debootstrap (log above)" >&2; exit 1; }
bootstrap_download=$(find "$root/var/cache/apt/archives" -name '*.deb' -printf '%s\n' | megabytes)
bootstrap_seconds=$((SECONDS - started))
echo "== fresh root: made in ${bootstrap_seconds}s ($(du -sm "$root" | cut -f1) MB, $bootstrap_download of packages)"

# apt reads every suite this machine reads, and fetches as it fetches (a proxy, ...).
awk '{ print "deb " $1 " " $2 " main" }' <<<"$sources" >"$root/etc/apt/sources.list"
apt-config dump Acquire >"$root/etc/apt/apt.conf.d/99host-acquire"
project=/work/tessaly
mkdir -p "$root/work"
git clone --quiet --depth 1 "file://$top" "$root$project"
corpus=${TESSALY_XM_CORPUS_DIR:-$top/../shared/xm-corpus}
[ -d "$corpus" ] || corpus=

case "$mode" in
  reduced) commands='tools/test.sh --release' ;;
  full) commands='tools/run.sh && tools/test.sh' ;;
esac
# Runs as PID 1 of the new namespaces: mounts what the tests need into the root, then runs the
# commands there with a clean environment, keeping a log for the download count.
setup='
  set -e
  root=$1 project=$2 corpus=$3 commands=$4
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t sysfs -o ro sysfs "$root/sys"
  if [ -n "$corpus" ]; then
    mkdir -p "$root/work/shared/xm-corpus"
    mount --bind -o ro "$corpus" "$root/work/shared/xm-corpus"
  fi
  exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CI:+CI=$CI} \
    /bin/bash -c "cd $project && set -o pipefail && { $commands; } 2>&1 | tee /root/fresh.log"
'
started=$SECONDS
echo "== fresh root: $commands"
status=0
in_namespace --mount-proc="$root/proc" \
  /bin/bash -c "$setup" setup "$root" "$project" "$corpus" "$commands" || status=$?
run_seconds=$((SECONDS - started))
run_download=$(grep -ao 'Fetched [0-9.,]* [kMG]B' "$root/root/fresh.log" 2>/dev/null |
  awk '{ gsub(",", "", $2); f = $3 == "kB" ? 1e3 : $3 == "MB" ? 1e6 : 1e9; print $2 * f }' | megabytes)
echo "== fresh root: $commands took ${run_seconds}s and downloaded $run_download with apt" \
  "(debootstrap: ${bootstrap_seconds}s, $bootstrap_download)"
if [ "$status" -ne 0 ]; then
  echo "FAIL: $commands failed in the fresh root (exit code $status)" >&2
  exit "$status"
fi
echo "ok: $commands passed in a fresh Debian 12 root"
