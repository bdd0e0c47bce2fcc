# Runs Windows programs under wine on a private Xvfb server, for the tests of
# the editor's window. Sourced by the test scripts; needs xvfb.sh's functions.
#
# Wine's desktop process keeps the display of the session's first program, so
# these tests use a prefix of their own (made once, then reused) whose session
# starts on this test's server and is stopped before the server goes. Tests
# sharing the prefix must not run at the same time (a resource lock).

# start_wine_display WINE_SH PREFIX: starts Xvfb and the prefix's session on it.
start_wine_display()
{
  wine_sh=$1
  wine_prefix=$2
  start_xvfb
  export ORBISYN_WINE_DISPLAY=$DISPLAY
  trap stop_wine_display EXIT
  bash "$wine_sh" "$wine_prefix" --start || { echo "FAIL: wine does not start"; exit 1; }
}

stop_wine_display()
{
  bash "$wine_sh" "$wine_prefix" --stop >/dev/null 2>&1
  stop_xvfb
}

# run_wine PROGRAM ARGS...: runs a program in the session, passing its exit code on.
run_wine()
{
  bash "$wine_sh" "$wine_prefix" "$@"
}
