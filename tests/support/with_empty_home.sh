#!/bin/sh
# Runs a test program with a home folder of its own, new and empty, and the
# XDG folders inside it, so that no test sees or leaves anything in the home
# of whoever runs the tests:
#   with_empty_home.sh HOMES PROGRAM ARGS...
# HOMES is the folder the homes are made in; the test_homes fixture empties it
# before every test run.
homes=$1
shift
mkdir -p "$homes" && home=$(mktemp -d "$homes/home.XXXXXX") || exit 1
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
exec "$@"
