#!/usr/bin/env bash
# Builds, then runs the benchmarks under Wine:
#  - the 70 MiB test scene pack loaded through the storage stream against an in-memory
#    parse of the same bytes (time and peak memory);
#  - the device state cache: calls that reach the device, and a cached set's cost against
#    a direct device call;
#  - the Ogg Vorbis reader decoding the shipped music track, CPU time per audio second,
#    against Debian's oggdec on the same file (user + system time, median of runs);
#  - the renderer framework: start to the first presented frame against a bare program with
#    the same window and device, and the main loop's rate and processor time at its limit;
#  - the vertex-cache optimiser on the product's meshes: average cache miss ratios before and
#    after, and its time;
#  - the scene's frame on the product's scene pack: load time, processor time per frame of the
#    update, queue sort and submission without the device's work, draw calls and state
#    changes per frame;
#  - the read-back wallpaper output at 1024x768 and 1920x1080: a frame copied to system memory
#    and locked, and its YUV packing on the processor and after the overlay shader;
#  - the screensaver with the monitor switched off by the power plan: processor time over 30 s;
#  - a scene load with the loading screen against the same load with an empty handler;
#  - the product on its real scene: start to the first frame with its parts, and per frame the
#    main thread's processor time of the product's scene step and of the whole frame.
#  - the shipped effect library: the effect manager's index time, first use of every effect by
#    a material, and a second material of each kind served from the manager (0 shaders made).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/build.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start "$root/build/wine-bench"
(cd build/tests/Scene && "$root/scripts/wine-exec.sh" "$root/build/bench/ScenePackBench.exe" scenes/large-70mib.qpk)
"$root/scripts/wine-exec.sh" "$root/build/bench/DeviceStateBenchmark.exe"
"$root/scripts/wine-exec.sh" "$root/build/bench/FrameworkBench.exe"
"$root/scripts/wine-exec.sh" "$root/build/bench/MonitorOffBench.exe" 30
"$root/scripts/wine-exec.sh" "$root/build/bench/MeshOptimizerBench.exe"
(cd build/bench && "$root/scripts/wine-exec.sh" "$root/build/bench/SceneFrameBench.exe" 300)
"$root/scripts/wine-exec.sh" "$root/build/bench/ReadBackBench.exe"
"$root/scripts/wine-exec.sh" "$root/build/bench/OggDecodeBench.exe" 7
/usr/bin/python3 - "$root/build/resources/music01.ogg" <<'PY'
import resource, statistics, subprocess, sys, wave
track = sys.argv[1]
subprocess.run(["oggdec", "-Q", "-o", "/tmp/oggdec-bench.wav", track], check=True)
with wave.open("/tmp/oggdec-bench.wav") as w:
    seconds = w.getnframes() / w.getframerate()
runs = []
for _ in range(7):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["oggdec", "-Q", "-o", "/dev/null", track], check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    runs.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000 / seconds)
print("oggdec median: %.3f ms CPU per audio second (%s)" % (statistics.median(runs), " ".join("%.3f" % r for r in runs)))
PY
"$root/scripts/wine-exec.sh" "$root/build/bench/LoadingScreenBench.exe"
(cd build/bench && "$root/scripts/wine-exec.sh" "$root/build/bench/ProductBench.exe" 500)
"$root/scripts/wine-exec.sh" "$root/build/bench/EffectLibraryBench.exe"
