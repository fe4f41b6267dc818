#!/usr/bin/env bash
# Sets up the machine (first run), builds everything and runs every test under Wine.
# Extra arguments go to ctest, e.g. ./test.sh -R Log
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT

# Every test runs under a time limit and a memory limit, far above what any test needs on a
# loaded machine and far below what would hurt the machine, so a runaway test is stopped early.
# Past the time limit ctest kills it ("Timeout"); past the memory limit (the process's data
# size, which Wine's reserved address space does not count) its allocations fail inside the
# program. Either way it is a failure of the program, never rerun below. A test that truly needs
# longer sets its own TIMEOUT property.
test_timeout_seconds=180
test_memory_limit_kib=$((2 * 1024 * 1024))
ulimit -d "$test_memory_limit_kib"

# A crash of the program under test ends it through Wine with an exit code, which ctest reports
# as "Failed". Only the emulator itself dies by a signal (seen rarely when a process exits while
# the software renderer's threads are busy); such a test is run once more, and said so.
signalled_tests() {
  sed -n '/The following tests FAILED:/,$p' "$1" |
    sed -n -E 's/^[[:space:]]+[0-9]+ - ([^ ]+) \((SEGFAULT|ILLEGAL|BUS_ERROR|OTHER_FAULT|Subprocess killed|Subprocess aborted|Child aborted)\)$/\1/p'
}
failed_count() {
  sed -n '/The following tests FAILED:/,$p' "$1" | grep -c -E '^[[:space:]]+[0-9]+ - ' || true
}

# Runs the selected tests (ctest arguments) in one Wine session, and once more those whose
# emulator died by a signal. Returns ctest's verdict.
run_tests() { # session folder, log, ctest arguments...
  local session=$1 log=$2 signalled
  shift 2
  wine_session_start "$session"
  if ctest --test-dir build --output-on-failure --timeout "$test_timeout_seconds" -j "$(nproc)" "$@" 2>&1 | tee "$log"; then
    wine_session_stop
    return 0
  fi
  signalled=$(signalled_tests "$log")
  if [ -z "$signalled" ] || [ "$(echo "$signalled" | wc -l)" -ne "$(failed_count "$log")" ]; then
    wine_session_stop
    return 1
  fi
  echo "test.sh: the emulator died by a signal in: $(echo $signalled); running them once more"
  local verdict=0
  ctest --test-dir build --output-on-failure --timeout "$test_timeout_seconds" \
    -R "^($(echo $signalled | sed 's/ /|/g; s/\./\\./g'))\$" || verdict=1
  wine_session_stop
  return $verdict
}

# Wine keeps one display record per session, and a Wine desktop of a chosen size rewrites it
# for every later program (its size, its modes). The tests that work in desktops of their own
# (label "own_desktops") run in a session of their own, after the others.
verdict=0
run_tests "$PWD/build/wine" build/ctest.log -LE own_desktops "$@" || verdict=1
run_tests "$PWD/build/wine-desktops" build/ctest-desktops.log -L own_desktops "$@" || verdict=1
exit $verdict
