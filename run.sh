#!/usr/bin/env bash
# Sets up the machine (first run), builds, and runs the renderer on its own Xvfb display and
# Wine prefix. Without a /TESTINGMODE= switch it renders /TESTINGMODE=3,4,2: three JPEG shots,
# after 4 and then every 2 seconds of scene time. Other switches are passed through.
# Shots and log stay in a folder under build/run/; the exit code is the renderer's.
#   ./run.sh                       # the default testing run
#   ./run.sh /TESTINGMODE=1,10,0   # one shot after 10 seconds
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build.sh

switches=("$@")
case " $* " in
  *" /TESTINGMODE="*) ;;
  *) switches=(/TESTINGMODE=3,4,2 "${switches[@]}") ;;
esac

renderer="$PWD/build/app/renderer/Lirabelle 3D Screensaver.exe"
out="$PWD/build/run/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start "$PWD/build/run-wine"

# The log goes to the run's folder (the session has usage analytics off).
winepath_out=$("$WINE_BIN" winepath -w "$out" 2>/dev/null)
"$WINE_BIN" reg add 'HKLM\Software\Quillbyte' /v LogsRootDir /t REG_SZ /d "$winepath_out" /f >/dev/null 2>&1

echo "run.sh: Lirabelle 3D Screensaver.exe ${switches[*]}"
set +e
(cd "$out" && "$WINE_BIN" "$renderer" "${switches[@]}")
code=$?
set -e

echo "run.sh: exit code $code"
echo "run.sh: log   $out/Lirabelle.log"
for shot in "$out"/*.jpg; do
  [ -e "$shot" ] && echo "run.sh: shot  $shot"
done
exit $code
