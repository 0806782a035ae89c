#!/usr/bin/env bash
# Sets up, builds and runs every test twice: a Release build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh" --test
jobs=$(nproc)
run() {  # name, extra cmake args...
  local dir="$root/build/$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja -DTARVOLINE_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}
# The test programs link without LTO (the libraries carry both forms); the
# program, the launcher and the benchmark still get their LTO link with the
# warnings as errors, and the program's end-to-end tests run that build.
run test-release -DCMAKE_BUILD_TYPE=Release -DTARVOLINE_LTO_TESTS=OFF
# The fuzz targets' clang build in a folder of its own does not depend on the
# outer build: once is enough. Line tables (-g1) are all the sanitizers'
# reports need.
run test-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOLINE_SANITIZE=ON -DTARVOLINE_NESTED_BUILD_TESTS=OFF \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
