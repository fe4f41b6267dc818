#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine (run as root) and cross-builds
# the third-party libraries into a cached prefix outside the work tree.
# Prints the prefix path as its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
          wine64 xvfb xauth cmake ninja-build dpkg-dev make protobuf-compiler googletest
          libboost-dev nlohmann-json3-dev python3 python3-pil python3-protobuf fonts-dejavu-core
          openssl python3-numpy vorbis-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
          python3-aiosmtpd ccache)

log() { echo "setup: $*" >&2; }

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

enable_deb_src() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ] && ! grep -q '^Types:.*deb-src' "$f"; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    return 0
  fi
  if [ ! -f "$f" ] && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >> /etc/apt/sources.list
    return 0
  fi
  return 1
}

install_packages() {
  local need updated=0
  if enable_deb_src; then apt-get -o DPkg::Lock::Timeout=600 update -qq >&2; updated=1; fi
  need=$(missing_packages)
  [ -z "$need" ] && return 0
  [ $updated = 1 ] || apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  log "installing: $need"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $need >&2
}

[ "$(id -u)" = 0 ] && install_packages || { [ -z "$(missing_packages)" ] || { log "run as root to install: $(missing_packages)"; exit 1; }; }

exec "$here/deps/build-deps.sh"
