#!/usr/bin/env bash
# Sets up, builds and runs every test twice: a Release build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh" --test
jobs=$(nproc)
# Where the time goes: each stage's wall time and the CPU time of what it ran.
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
children_cpu() {  # sets cpu_now: CPU seconds of the finished children so far
  times > "$cpu_file"  # in this shell: a subshell would count only its own children
  cpu_now=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
                 printf "%d", t }' "$cpu_file")
}
stage() {  # name, command...
  local name=$1 start=$SECONDS cpu
  shift
  children_cpu
  cpu=$cpu_now
  "$@"
  children_cpu
  echo "test.sh: $name: $((SECONDS - start)) s wall, $((cpu_now - cpu)) CPU-s"
}
run() {  # name, extra cmake args... (the ctest args in the array ctest_args)
  local name=$1 dir="$root/build/$1"; shift
  stage "$name configure" cmake -S "$root" -B "$dir" -G Ninja -DTARVOLINE_WERROR=ON "$@"
  stage "$name build" cmake --build "$dir" -j "$jobs"
  stage "$name ctest" ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${ctest_args[@]}"
}
# The test programs link without LTO (the libraries carry both forms); the
# program and the launcher still get their LTO link with the warnings as
# errors, and the program's end-to-end tests run that build.
ctest_args=()
run test-release -DCMAKE_BUILD_TYPE=Release -DTARVOLINE_LTO_TESTS=OFF
# The fuzz targets' clang build in a folder of its own does not depend on the
# outer build: once is enough. Line tables (-g1) are all the sanitizers'
# reports need. The tests that drive a window under Xvfb (label ui) run in the
# Release build only: what they add is the window's behaviour, and the code
# they reach is run under the sanitizers by the in-process tests of the
# launcher, the pages and the window, and through the program by the control
# port's and the runner's end-to-end tests. Of a test run at every alignment
# and PAL phase (its cases are named .../alignN and .../pal_phaseN) only /align0 and
# /pal_phase0 run there: the others take the same paths through the code, and
# the Release build runs them all for what they compare.
ctest_args=(-LE ui -E '/(align|pal_phase)[1-9]( |$)')  # ctest's name may go on after a space
run test-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOLINE_SANITIZE=ON -DTARVOLINE_NESTED_BUILD_TESTS=OFF \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
