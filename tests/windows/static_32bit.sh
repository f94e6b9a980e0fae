#!/usr/bin/env bash
# The 32-bit Windows program, checked without running it (these machines cannot run 32-bit
# programs, not even under Wine): a PE32 executable for the Intel 80386 that imports the same
# system DLLs as the 64-bit program and holds the icon group 200.
# Usage: static_32bit.sh TESSALY-INTRO-32.EXE TESSALY-INTRO-64.EXE
# Prints "ok: ..." for each check passed and "FAIL: ..." for each failed.
set -uo pipefail
exe32=$1
exe64=$2
. "$(dirname "$0")/pe_checks.sh"
objdump32=i686-w64-mingw32-objdump
failed=0
check() {  # message, command...
  local message=$1
  shift
  if "$@"; then echo "ok: 32-bit: $message"; else echo "FAIL: 32-bit: not $message"; failed=1; fi
}

kind=$(pe_kind "$exe32")
check "PE32 for the Intel 80386 (magic and machine $kind)" [ "$kind" = "010b 014c" ]
dlls32=$(pe_dlls $objdump32 "$exe32")
dlls64=$(pe_dlls x86_64-w64-mingw32-objdump "$exe64")
same_dlls() { [ -n "$dlls64" ] && [ "$dlls32" = "$dlls64" ]; }
check "importing the 64-bit program's system DLLs ($(echo $dlls32))" same_dlls
check "holding the icon group 200" pe_has_icon_200 $objdump32 "$exe32"
exit $failed
