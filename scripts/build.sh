# Sourced by test.sh and run.sh: set-up (packages and the cached dependency prefix), then
# configure and build into build/.
deps_prefix=$(scripts/setup.sh | tail -n 1)
mkdir -p build
cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DLIRABELLE_DEPS="$deps_prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/configure.log 2>&1 \
  || { cat build/configure.log >&2; exit 1; }
cmake --build build -j "$(nproc)"
