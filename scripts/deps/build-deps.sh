#!/usr/bin/env bash
# Cross-builds the third-party libraries from Debian's source packages into a prefix
# keyed by the recipe, the source versions and the toolchain. A finished prefix is reused.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
SOURCES=(luajit protobuf curl libogg libvorbis tinyxml pugixml)
CACHE_ROOT=${LIRABELLE_DEPS_CACHE:-/var/cache/lirabelle-deps}
JOBS=$(nproc)

log() { echo "deps: $*" >&2; }

source_version() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

cache_key() {
  {
    cat "$here"/*.sh "$here"/*.cmake
    for s in "${SOURCES[@]}"; do echo "$s $(source_version "$s")"; done
    dpkg-query -W g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-common googletest \
      protobuf-compiler libboost-dev nlohmann-json3-dev
  } | sha256sum | cut -c1-16
}

key=$(cache_key)
PREFIX="$CACHE_ROOT/$key"
if [ -f "$PREFIX/.complete" ]; then echo "$PREFIX"; exit 0; fi

mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then echo "$PREFIX"; exit 0; fi

rm -rf "$PREFIX"
mkdir -p "$PREFIX/include" "$PREFIX/lib"
WORK=$(mktemp -d "$CACHE_ROOT/build.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export PREFIX WORK JOBS
export CROSS=x86_64-w64-mingw32
export CC=$CROSS-gcc-posix CXX=$CROSS-g++-posix AR=$CROSS-ar RANLIB=$CROSS-ranlib
export TOOLCHAIN="$here/toolchain-deps.cmake"

cd "$WORK"
log "fetching sources: ${SOURCES[*]}"
apt-get source -qq "${SOURCES[@]}" >/dev/null 2>"$WORK/apt-source.log" || { cat "$WORK/apt-source.log" >&2; exit 1; }

for s in "${SOURCES[@]}" googletest headers; do
  log "building $s"
  start=$SECONDS
  ( cd "$WORK" && bash "$here/recipes.sh" "$s" ) >"$WORK/$s.log" 2>&1 || { tail -n 40 "$WORK/$s.log" >&2; log "$s failed"; exit 1; }
  log "built $s in $((SECONDS - start)) s"
done

touch "$PREFIX/.complete"
echo "$PREFIX"
