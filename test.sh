#!/usr/bin/env bash
# Sets up the machine (first run), builds everything and runs every test under Wine.
# Extra arguments go to ctest, e.g. ./test.sh -R Log
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start "$PWD/build/wine"
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
