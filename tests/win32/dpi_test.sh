#!/bin/bash
# The Win32 editor at the system's DPI under wine: in a prefix of its own whose
# DPI is 192, a DPI-aware host sees the editor report and open at twice its
# size, 1792 x 896. A DPI change sent to the open editor resizes it at the
# host's next idle call and asks the host's window to follow, until the host
# sets a scale of its own, which the DPI no longer overrides.
#
# dpi_test.sh WINE_SH PREFIX DPI_TEST_HOST_EXE PLUGIN_DLL
set -u
wine_sh=$1
prefix=$2
host=$3
plugin=$4
here=$(dirname "$0")
. "$here/../x11/xvfb.sh"
. "$here/wine_display.sh"
skip_without_xvfb

fail()
{
  echo "FAIL: $*"
  exit 1
}

mkdir -p "$prefix"
start_wine_display "$wine_sh" "$prefix"
# The DPI is read when the session starts: set, then the session started again.
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  run_wine reg add "$key" /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1 || fail "cannot set the DPI"
done
bash "$wine_sh" "$prefix" --stop >/dev/null 2>&1
bash "$wine_sh" "$prefix" --start || fail "wine does not start again"

windows_path()
{
  printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'
}

out=$(run_wine "$host" "$(windows_path "$plugin")" 2>&1) || fail "the host failed: $out"
echo "$out"
grep -q '^rect 1792 896' <<<"$out" || fail "the editor does not report 1792 x 896"
grep -q '^window 1792 896' <<<"$out" || fail "the editor does not open at 1792 x 896"
expected=(
  "dpi 96 window 896 448 asked 896 448"
  "dpi 288 window 2688 1344 asked 2688 1344"
  "dpi 192 window 1792 896 asked 1792 896"
  "dpi 96 window 1344 672 asked 0 0"
  "dpi 288 window 1344 672 asked 0 0"
)
diff <(printf '%s\n' "${expected[@]}") <(tr -d '\r' <<<"$out" | grep '^dpi ') ||
  fail "the editor does not follow the DPI changes as expected"
echo "PASS"
