#!/usr/bin/env bash
# Sets up the machine (first run), builds everything and runs every test under Wine.
# Extra arguments go to ctest, e.g. ./test.sh -R Log
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start "$PWD/build/wine"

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

log=build/ctest.log
if ctest --test-dir build --output-on-failure --timeout "$test_timeout_seconds" -j "$(nproc)" "$@" 2>&1 | tee "$log"; then
  exit 0
fi
signalled=$(signalled_tests "$log")
if [ -z "$signalled" ] || [ "$(echo "$signalled" | wc -l)" -ne "$(failed_count "$log")" ]; then
  exit 1
fi
echo "test.sh: the emulator died by a signal in: $(echo $signalled); running them once more"
ctest --test-dir build --output-on-failure --timeout "$test_timeout_seconds" -R "^($(echo $signalled | sed 's/ /|/g; s/\./\\./g'))\$"
