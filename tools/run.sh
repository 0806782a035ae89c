#!/usr/bin/env bash
# Sets up, builds (Release) and runs tarvoline with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLINE_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target tarvoline
exec "$root/build/release/tarvoline" "$@"
