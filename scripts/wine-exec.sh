#!/usr/bin/env bash
# Runs a Windows program in the Wine session that test.sh or run.sh started.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "wine-exec: no Wine session; run the tests through ./test.sh" >&2
  exit 125
fi
exec "${WINE_BIN:-/usr/lib/wine/wine64}" "$@"
