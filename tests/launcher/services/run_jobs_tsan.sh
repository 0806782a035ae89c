#!/bin/sh
# Builds the launcher job tests with ThreadSanitizer in their own build folder
# and runs them; any reported race fails the run.
# usage: run_jobs_tsan.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOLINE_TSAN=ON \
  -DTARVOLINE_WERROR=ON >"$build.configure.log"
cmake --build "$build" -j 4 --target launcher_jobs_test >"$build.build.log"
cd "$build/tests/launcher/services"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./launcher_jobs_test
