#!/usr/bin/env bash
# Runs a Windows program in the Wine session that test.sh or run.sh started.
# With LIRABELLE_CHECK_FINISHED set (every test program of the build), the program must also
# say that it got to the end of its tests: one that dies on the way with exit code 0, as Wine
# lets a stack overflow end it, fails.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "wine-exec: no Wine session; run the tests through ./test.sh" >&2
  exit 125
fi
wine=${WINE_BIN:-/usr/lib/wine/wine64}
if [ -z "${LIRABELLE_CHECK_FINISHED:-}" ]; then
  exec "$wine" "$@"
fi
marker=$(mktemp)
rm -f "$marker"
# The program's output reaches ctest through two relays of this script. A program the test
# started and that hangs in the emulator's exit keeps its inherited output open, and ctest
# would wait for that to its time limit although the test had ended: once the program under
# test has ended, the relays get a short grace and are then cut off, which the output says.
relay=$(mktemp -d)
mkfifo "$relay/out" "$relay/err"
cat <"$relay/out" &
relay_out=$!
cat <"$relay/err" >&2 &
relay_err=$!
LIRABELLE_TESTS_FINISHED="Z:${marker//\//\\}" "$wine" "$@" >"$relay/out" 2>"$relay/err" &
pid=$!
# A program that got to the end of its tests but whose process does not end within a minute
# hangs in the emulator's exit (seen rarely on a loaded machine): it is killed, and the signal
# below makes test.sh run it once more, as for any other death of the emulator.
exit_grace_ticks=300 # of 0.2 s
while kill -0 "$pid" 2>/dev/null; do
  if [ -e "$marker" ]; then
    exit_grace_ticks=$((exit_grace_ticks - 1))
    [ "$exit_grace_ticks" -gt 0 ] || { echo "wine-exec: $(basename "$1") finished its tests but did not end" >&2; kill -KILL "$pid"; }
  fi
  sleep 0.2
done
wait "$pid"
status=$?
relay_grace_ticks=50 # of 0.2 s
while { kill -0 "$relay_out" || kill -0 "$relay_err"; } 2>/dev/null && [ "$relay_grace_ticks" -gt 0 ]; do
  relay_grace_ticks=$((relay_grace_ticks - 1))
  sleep 0.2
done
if { kill -0 "$relay_out" || kill -0 "$relay_err"; } 2>/dev/null; then
  echo "wine-exec: a program started by $(basename "$1") still held its output after it ended; cut off" >&2
  kill "$relay_out" "$relay_err" 2>/dev/null
fi
wait "$relay_out" "$relay_err" 2>/dev/null
rm -rf "$relay"
if [ "$status" -eq 0 ] && [ ! -e "$marker" ]; then
  echo "wine-exec: $(basename "$1") ended with exit code 0 before it finished its tests" >&2
  status=1
fi
rm -f "$marker"
[ "$status" -eq 0 ] || echo "wine-exec: $(basename "$1") ended with exit status $status" >&2
# Wine itself killed by a signal (bash reports 128 + the signal): die by the same signal, so
# that ctest sees a signal and test.sh runs the test once more, as for any death of the emulator.
# Only the signals that end a process count: a program's own crash ends Wine with the low byte
# of the exception code, and 0xC0000094 (integer division by zero) gives the same 148 as a
# stop signal would.
case "$status" in
  132 | 134 | 135 | 136 | 137 | 139 | 143) # SIGILL SIGABRT SIGBUS SIGFPE SIGKILL SIGSEGV SIGTERM
    trap - "$((status - 128))" 2>/dev/null
    kill -s "$((status - 128))" $$
    ;;
esac
exit "$status"
