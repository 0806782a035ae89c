#!/usr/bin/env bash
# Sets up, builds (Release) and runs tarvoline with the given arguments.
# The package check and the configure run once (again when tools/deps.sh
# changes or the build files are gone); later starts only ask the build,
# which re-runs CMake itself when a CMakeLists.txt changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
stamp="$build/.packages-checked"
if [ ! -f "$stamp" ] || [ "$root/tools/deps.sh" -nt "$stamp" ]; then
  bash "$root/tools/deps.sh"
  mkdir -p "$build"
  : > "$stamp"
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLINE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target tarvoline
exec "$build/tarvoline" "$@"
