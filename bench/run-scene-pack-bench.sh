#!/usr/bin/env bash
# Builds, then times the 70 MiB test scene pack's load through the storage stream against
# an in-memory parse of the same bytes, under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/build.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start "$root/build/wine-bench"
cd build/tests/Storage
"$root/scripts/wine-exec.sh" "$root/build/bench/ScenePackBench.exe" scenes/large-70mib.qpk
