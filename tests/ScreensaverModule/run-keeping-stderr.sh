#!/usr/bin/env bash
# Runs a test program in the Wine session with its standard error also kept in a file, whose
# Unix path LIRABELLE_STDERR_LOG gives the program; the text is passed on when it ends.
log=$(mktemp)
export LIRABELLE_STDERR_LOG=$log
"$(dirname "$0")/../../scripts/wine-exec.sh" "$@" 2>"$log"
status=$?
cat "$log" >&2
rm -f "$log"
exit $status
