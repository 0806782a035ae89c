#!/bin/sh
# Builds the state-loader fuzzer with clang (libFuzzer, ASan, UBSan) in its own
# build folder and runs it for a bounded time from a real save state.
# usage: run_state_fuzzer.sh SOURCE_DIR BUILD_DIR SECONDS
set -eu
src=$1 build=$2 seconds=$3
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOLINE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTARVOLINE_STATE_FUZZER=ON >"$build.configure.log"
cmake --build "$build" --target state_load_fuzzer >"$build.build.log"
corpus="$build/state_fuzz_corpus"
mkdir -p "$corpus"
STATE_FUZZ_SEED_DIR="$corpus" "$build/tests/runner/state/state_load_fuzzer" -max_total_time="$seconds" \
  -max_len=1048576 -rss_limit_mb=4096 -print_final_stats=1 "$corpus"
