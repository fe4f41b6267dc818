#!/usr/bin/env bash
# Builds, then runs the benchmarks under Wine:
#  - the 70 MiB test scene pack loaded through the storage stream against an in-memory
#    parse of the same bytes (time and peak memory);
#  - the device state cache: calls that reach the device, and a cached set's cost against
#    a direct device call.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/build.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start "$root/build/wine-bench"
(cd build/tests/Scene && "$root/scripts/wine-exec.sh" "$root/build/bench/ScenePackBench.exe" scenes/large-70mib.qpk)
"$root/scripts/wine-exec.sh" "$root/build/bench/DeviceStateBenchmark.exe"
