#!/bin/bash
# The Win32 editor at the system's DPI under wine: in a prefix of its own whose
# DPI is 192, a DPI-aware host sees the editor report and open at twice its
# size, 1792 x 896.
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
echo "PASS"
