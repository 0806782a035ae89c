#!/bin/sh
# Builds the control-port request fuzzer with clang (libFuzzer, ASan, UBSan)
# in its own build folder and runs it for a bounded time from a few requests.
# usage: run_ctl_fuzzer.sh SOURCE_DIR BUILD_DIR SECONDS
set -eu
src=$1 build=$2 seconds=$3
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOLINE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTARVOLINE_CTL_FUZZER=ON >"$build.configure.log"
cmake --build "$build" --target ctl_request_fuzzer >"$build.build.log"
corpus="$build/ctl_fuzz_corpus"
mkdir -p "$corpus"
printf '{"cmd":"r","id":"0x10","path":"a\\"b\\\\c\\n","name":"abcdef","open":true}\n' >"$corpus/seed_members"
printf 'ping\r\n{"cmd":"nope"}\n\nGET / HTTP/1.1\r\nHost: x\r\n' >"$corpus/seed_lines"
"$build/tests/window/ctl_request_fuzzer" -max_total_time="$seconds" -max_len=20000 -print_final_stats=1 "$corpus"
