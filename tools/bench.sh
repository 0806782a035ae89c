#!/usr/bin/env bash
# Builds (Release, with the test programs the benchmark runs) and runs the
# benchmark; arguments go to cyc_bench (e.g. another nestest.nes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh" --test
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench" --target cyc_bench
exec "$root/build/bench/tools/bench/cyc_bench" "$@"
