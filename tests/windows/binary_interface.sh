#!/usr/bin/env bash
# Checks what a Windows binary needs and offers at load time:
#   binary_interface.sh OBJDUMP BINARY [EXPORT ...]
# It may import only Windows' own DLLs (a compiler runtime, zlib or libpng
# beside it would have to be shipped too), and export exactly the names given
# (none for a program). main, when exported, is VSTPluginMain's address.
set -euo pipefail
objdump=$1 binary=$2
shift 2
expected=$(printf '%s\n' "$@" | sed '/^$/d' | sort)

headers=$("$objdump" -p "$binary")
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
echo "$(basename "$binary") imports:" $imports

status=0
while read -r dll; do
  [[ -z "$dll" ]] && continue
  case "${dll,,}" in
  kernel32.dll | user32.dll | gdi32.dll | msvcrt.dll | msimg32.dll | advapi32.dll | shell32.dll | ole32.dll | \
    comctl32.dll | comdlg32.dll | ws2_32.dll | winmm.dll | ntdll.dll | api-ms-win-*.dll) ;;
  *)
    echo "FAIL: imports $dll, which is not part of Windows" >&2
    status=1
    ;;
  esac
done <<<"$imports"

# Export Address Table lines "[ n] +base[ m] RVA Export RVA", name lines "[ n] NAME".
exports=$(awk '
  /^Export Address Table -- Ordinal Base/ { part = "addresses"; next }
  /^\[Ordinal\/Name Pointer\] Table/      { part = "names"; next }
  /^[[:space:]]*$/                        { part = "" }
  part == "addresses" && match($0, /\[ *[0-9]+\]/) { n = substr($0, RSTART + 1, RLENGTH - 2) + 0; rva[n] = $(NF - 2) }
  part == "names" && match($0, /\[ *[0-9]+\]/)     { n = substr($0, RSTART + 1, RLENGTH - 2) + 0; print $NF, rva[n] }
' <<<"$headers" | sort)
echo "$(basename "$binary") exports:" $(cut -d' ' -f1 <<<"$exports")

if [[ "$(cut -d' ' -f1 <<<"$exports" | sed '/^$/d')" != "$expected" ]]; then
  echo "FAIL: exports [$(cut -d' ' -f1 <<<"$exports" | xargs)], expected [$(xargs <<<"$expected")]" >&2
  status=1
fi
main=$(awk '$1 == "main" { print $2 }' <<<"$exports")
entry=$(awk '$1 == "VSTPluginMain" { print $2 }' <<<"$exports")
if [[ -n "$main" && "$main" != "$entry" ]]; then
  echo "FAIL: main is at $main, VSTPluginMain at ${entry:-nowhere}" >&2
  status=1
fi
exit $status
