# Sourced by the Windows checks and tools/release.sh --check: what a PE executable declares,
# read with mingw-w64's objdump.
# Each but pe_kind takes the objdump of the executable's target and the executable.

# The imported DLLs, lower case, sorted, one a line; fails when objdump fails or finds none.
pe_dlls() {
  local header
  header=$("$1" -p "$2") || return 1
  echo "$header" | awk '/DLL Name:/ { print tolower($3) }' | sort -u | grep .
}

# The optional header's magic and the COFF machine, in hex: "010b 014c" for PE32 on the Intel
# 80386, "020b 8664" for PE32+ on x86-64. Takes only the executable.
pe_kind() {
  local pe signature
  pe=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ') && [ -n "$pe" ] || return 1
  signature=$(od -An -t x1 -j "$pe" -N 4 "$1" | tr -d ' ')
  [ "$signature" = 50450000 ] || return 1
  echo "$(od -An -t x2 -j $((pe + 24)) -N 2 "$1" | tr -d ' ') $(od -An -t x2 -j $((pe + 4)) -N 2 "$1" | tr -d ' ')"
}

# Succeeds when the executable holds an icon group (resource type 14) numbered 200 (0xc8).
pe_has_icon_200() {
  "$1" -p "$2" | awk '/Entry: ID: 0x00000e/ { group = 1; next }
    group && /Entry: ID:/ { found = /ID: 0x0000c8/; exit } END { exit !found }'
}

# Only Windows system DLLs: prints the first other one and fails.
only_system_dlls() {  # the list of pe_dlls
  local dll
  for dll in $1; do
    case "$dll" in
      kernel32.dll | user32.dll | gdi32.dll | ddraw.dll | dsound.dll | winmm.dll | msvcrt.dll) ;;
      *) echo "$dll"; return 1 ;;
    esac
  done
}
