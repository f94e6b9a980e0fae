# Sourced by the test scripts. require_commands NAME... ends the test at once, naming every
# command that is missing and where it comes from, so a missing tool is never reported as a
# fault of the program under test.
require_commands() {
  local missing=() name
  for name in "$@"; do
    command -v "$name" >/dev/null 2>&1 || missing+=("$name")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "FAIL: ${missing[*]}: not found — run tools/install-deps.sh" >&2
  exit 1
}
