# Sourced by test.sh and run.sh: set-up (packages and the cached dependency prefix), then
# configure and build into build/.
deps_prefix=$(scripts/setup.sh | tail -n 1)
mkdir -p build
# Compiles go through ccache; paths below the checkout are hashed relative to it, so a second
# checkout of the same code reuses the first one's objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DLIRABELLE_DEPS="$deps_prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/configure.log 2>&1 \
  || { cat build/configure.log >&2; exit 1; }
cmake --build build -j "$(nproc)"
