# Sourced by test.sh and run.sh: a private Wine prefix, an Xvfb display, a null ALSA
# device and a persistent wineserver for the programs and tests of one run.
# wine_session_start sets the environment; wine_session_stop ends everything it started.

WINE_BIN=${WINE_BIN:-/usr/lib/wine/wine64}
WINESERVER_BIN=${WINESERVER_BIN:-/usr/lib/wine/wineserver}
WINE_TEMPLATE_ROOT=${LIRABELLE_WINE_CACHE:-/var/cache/lirabelle-wine}

_wine_template() {
  local version template
  version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || echo unknown)
  template="$WINE_TEMPLATE_ROOT/prefix-$version"
  if [ ! -f "$template/.complete" ]; then
    mkdir -p "$WINE_TEMPLATE_ROOT"
    (
      flock 8
      if [ ! -f "$template/.complete" ]; then
        rm -rf "$template"
        WINEPREFIX="$template" "$WINE_BIN" wineboot -i </dev/null >/dev/null 2>&1
        WINEPREFIX="$template" "$WINESERVER_BIN" -w
        touch "$template/.complete"
      fi
    ) 8>"$WINE_TEMPLATE_ROOT/.lock"
  fi
  echo "$template"
}

wine_session_start() { # run folder
  local run=$1 template displayfile
  mkdir -p "$run"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  template=$(_wine_template)
  rm -rf "$run/prefix"
  cp -a "$template" "$run/prefix"
  export WINEPREFIX="$run/prefix"

  cat >"$run/asound.conf" <<CONF
</usr/share/alsa/alsa.conf>
pcm.!default { type null }
CONF
  export ALSA_CONFIG_PATH="$run/asound.conf"

  displayfile="$run/display"
  rm -f "$displayfile"
  Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp 7>"$displayfile" </dev/null >"$run/xvfb.log" 2>&1 &
  WINE_SESSION_XVFB_PID=$!
  local i
  for i in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  [ -s "$displayfile" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$displayfile")"

  "$WINESERVER_BIN" -p </dev/null >/dev/null 2>&1
  "$WINE_BIN" wineboot </dev/null >/dev/null 2>&1
  _wine_unmanaged_programs "$run"
  _wine_url_recorder "$run"
  # Programs run here never report to the real analytics service; the analytics tests point a
  # client of their own at a local server.
  "$WINE_BIN" reg add 'HKLM\Software\Quillbyte' /v DisableAnalytics /t REG_SZ /d 1 /f </dev/null >/dev/null 2>&1
  export WINE_BIN
}

# Xvfb has no window manager, and Wine waits two seconds for one whenever a window it hands to
# the window manager (a full-screen popup, as the renderer's) is hidden. The renderer and the
# programs that start the framework in their own process, and the shell stand-in, run unmanaged.
_wine_unmanaged_programs() { # run folder
  local program
  {
    echo "REGEDIT4"
    for program in "Lirabelle 3D Screensaver.exe" FrameworkTestApp.exe ApplicationTests.exe FrameworkBench.exe \
                 RendererAnalyticsTests.exe ReadBackTests.exe ShellStandIn.exe DeviceSetupTests.exe DeviceSetupTestApp.exe; do
      echo
      echo "[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$program\\X11 Driver]"
      echo '"Managed"="N"'
    done
  } >"$1/unmanaged.reg"
  "$WINE_BIN" regedit /S "$(WINEPREFIX=$WINEPREFIX "$WINE_BIN" winepath -w "$1/unmanaged.reg" 2>/dev/null)" \
    </dev/null >/dev/null 2>&1
}

# Addresses a program opens (a web site from a button) go to the build's recorder, never to
# the host's browser: Wine asks the host only when HKLM\Software\Classes names no program.
_wine_url_recorder() { # run folder
  local recorder scheme
  recorder="Z:$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/tests/Support/UrlRecorder.exe"
  recorder=${recorder//\//\\\\}
  {
    echo "REGEDIT4"
    for scheme in http https; do
      echo
      echo "[HKEY_LOCAL_MACHINE\\Software\\Classes\\$scheme\\shell\\open\\command]"
      echo "@=\"\\\"$recorder\\\" \\\"%1\\\"\""
    done
  } >"$1/url-recorder.reg"
  "$WINE_BIN" regedit /S "$(WINEPREFIX=$WINEPREFIX "$WINE_BIN" winepath -w "$1/url-recorder.reg" 2>/dev/null)" \
    </dev/null >/dev/null 2>&1
}

wine_session_stop() {
  [ -n "${WINEPREFIX:-}" ] && "$WINESERVER_BIN" -k >/dev/null 2>&1 || true
  if [ -n "${WINE_SESSION_XVFB_PID:-}" ]; then
    kill "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
    wait "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
    WINE_SESSION_XVFB_PID=
  fi
}
