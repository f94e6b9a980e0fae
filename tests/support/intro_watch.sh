# Sourced by the end-to-end scripts: helpers that watch a running intro. Expects $work (a
# scratch folder holding the intro's stderr, and stdout when there is one) and $intro_pid.

fail() {
  echo "FAIL: $1"
  if [ -f "$work/stdout" ]; then echo "--- intro stdout:"; cat "$work/stdout"; fi
  echo "--- intro stderr:"
  cat "$work/stderr"
  exit 1
}

wait_for() {  # pattern in the intro's stderr, seconds
  for _ in $(seq $(($2 * 10))); do
    grep -q "$1" "$work/stderr" && return 0
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "$1" "$work/stderr"
}

wait_for_exit() {  # seconds; sets $code
  for _ in $(seq $(($1 * 10))); do kill -0 "$intro_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$intro_pid" 2>/dev/null; then return 1; fi
  wait "$intro_pid"
  code=$?
  intro_pid=
}
