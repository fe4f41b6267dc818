#!/usr/bin/env bash
# One recipe per library; run by build-deps.sh inside the folder holding the unpacked sources.
set -euo pipefail

cmake_install() { # source dir, extra cmake arguments...
  local src=$1; shift
  cmake -S "$src" -B "build-$(basename "$src")" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
  cmake --build "build-$(basename "$src")" -j "$JOBS"
  cmake --install "build-$(basename "$src")"
}

src_dir() { ls -d "$1"-*/ | head -n 1; }

case "$1" in
luajit)
  cd "$(src_dir luajit)"
  make -j "$JOBS" HOST_CC=gcc CC=gcc-posix CROSS="$CROSS-" TARGET_SYS=Windows BUILDMODE=static
  cp src/lua.h src/lualib.h src/lauxlib.h src/luaconf.h src/lua.hpp src/luajit.h "$PREFIX/include/"
  cp src/libluajit.a "$PREFIX/lib/"
  ;;
protobuf)
  cmake_install "$(src_dir protobuf)" -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
    -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_BUILD_EXAMPLES=OFF \
    -Dprotobuf_MSVC_STATIC_RUNTIME=OFF
  ;;
curl)
  cd "$(src_dir curl)"
  disabled=""
  for p in DICT FILE FTP GOPHER IMAP LDAP LDAPS MQTT POP3 RTSP SMB TELNET TFTP; do
    disabled="$disabled -DCURL_DISABLE_$p"
  done
  mkdir -p "lib/$CROSS"
  # TLS through Windows' own Schannel (STARTTLS for the crash report mail).
  CFG=-schannel-sspi CFLAGS="-O2 -DCURL_STATICLIB $disabled" make -C lib -f Makefile.mk -j "$JOBS" libcurl.a
  mkdir -p "$PREFIX/include/curl"
  cp include/curl/*.h "$PREFIX/include/curl/"
  cp lib/libcurl.a "$PREFIX/lib/"
  ;;
libogg)
  cmake_install "$(src_dir libogg)" -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF
  ;;
libvorbis)
  cmake_install "$(src_dir libvorbis)" -DBUILD_TESTING=OFF -DCMAKE_PREFIX_PATH="$PREFIX"
  ;;
tinyxml)
  cd "$(src_dir tinyxml)"
  for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    "$CXX" -O2 -DTIXML_USE_STL -c "$f.cpp" -o "$f.o"
  done
  "$AR" rcs "$PREFIX/lib/libtinyxml.a" tinyxml.o tinystr.o tinyxmlerror.o tinyxmlparser.o
  cp tinyxml.h tinystr.h "$PREFIX/include/"
  ;;
pugixml)
  cmake_install "$(src_dir pugixml)" -DPUGIXML_BUILD_TESTS=OFF
  ;;
googletest)
  cmake_install /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  ;;
headers)
  ln -sfn /usr/include/boost "$PREFIX/include/boost"
  ln -sfn /usr/include/nlohmann "$PREFIX/include/nlohmann"
  ;;
*) echo "unknown recipe $1" >&2; exit 1 ;;
esac
