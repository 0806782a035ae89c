#!/bin/sh
# Builds the mod-state fuzzer with clang (libFuzzer, ASan, UBSan) in its own
# build folder and runs it for a bounded time.
# usage: run_ws_state_fuzzer.sh SOURCE_DIR BUILD_DIR SECONDS
set -eu
src=$1 build=$2 seconds=$3
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOLINE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTARVOLINE_WS_FUZZER=ON >"$build.configure.log"
cmake --build "$build" --parallel 4 --target ws_state_fuzzer >"$build.build.log"
corpus="$build/ws_fuzz_corpus"
mkdir -p "$corpus"
printf '\001\000\000\005\000\000\000' >"$corpus/seed_world"
printf '\000\000\000\005\000\000\000\000\000\000\000\003\001' >"$corpus/seed_actors"
"$build/tests/game_enhancement/ws_state_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$corpus"
