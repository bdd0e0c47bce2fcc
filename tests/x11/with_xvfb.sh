#!/bin/bash
# Runs one command against a private Xvfb server: with_xvfb.sh PROGRAM [ARGS...]
set -u
. "$(dirname "$0")/xvfb.sh"
start_xvfb
"$@"
