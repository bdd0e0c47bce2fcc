# Sourced by the Ardour tests. Ardour's Lua tool itself sometimes aborts in
# the C library's heap checks while it tears a session down on a loaded
# machine (seen with other LV2 instruments too, not only Orbisyn), after the
# script's work. A run that ends that way (SIGABRT, status 134) counts as
# done where its log already holds the line that ARDOUR_DONE matches (the
# script printed its result before closing the session); otherwise it is made
# again, at most three times. Any other failure is the test's.
#
# ardour_lua LOG FRESH_DIR SCRIPT ARGS...: runs SCRIPT with ARGS, its output
# in LOG; FRESH_DIR, unless "-", is removed before each try (a session the
# script makes anew).
ardour_lua()
{
  local log=$1 fresh=$2 attempt status
  shift 2
  for attempt in 1 2 3; do
    [[ $fresh != - ]] && rm -rf "$fresh"
    status=0
    timeout 120 "$lua" "$@" >"$log" 2>&1 || status=$?
    [[ $status -eq 134 ]] || return $status
    if [[ -n ${ARDOUR_DONE:-} ]] && grep -qE "$ARDOUR_DONE" "$log"; then
      echo "note: Ardour aborted on closing the session, after the script's result"
      return 0
    fi
    echo "note: Ardour aborted on try $attempt: $(grep -m1 -E 'free|corrupt|abort' "$log" || true)"
  done
  return 134
}
