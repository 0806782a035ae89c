#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in their own
# build folder, or runs one of them there for a bounded time from the seeds it
# writes into a fresh corpus. A crash or any sanitizer report fails the run.
# usage: run_fuzzers.sh build SOURCE_DIR BUILD_DIR
#        run_fuzzers.sh run BUILD_DIR TARGET SECONDS   (TARGET relative to BUILD_DIR)
set -eu
case $1 in
build)
  src=$2 build=$3
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOLINE_SANITIZE=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=$src/tests/fuzz/coverage_ignore.txt" \
    -DTARVOLINE_FUZZERS=ON >"$build.configure.log"
  cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" --target state_load_fuzzer image_fuzzer \
    bios_fuzzer disk_save_fuzzer ips_fuzzer script_fuzzer seed_log_fuzzer >"$build.build.log"
  ;;
run)
  build=$2 target=$3 seconds=$4
  name=$(basename "$target")
  work="$build/runs/$name"  # the target's scratch files, corpus and crash reproducers
  rm -rf "$work" && mkdir -p "$work/corpus"
  cd "$work"
  # Readers print their refusals: only libFuzzer's and the sanitizers' lines are kept.
  FUZZ_SEED_DIR=corpus STATE_FUZZ_SEED_DIR=corpus "$build/$target" -max_total_time="$seconds" \
    -max_len=1048576 -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 corpus
  ;;
*)
  echo "usage: run_fuzzers.sh build SOURCE_DIR BUILD_DIR | run BUILD_DIR TARGET SECONDS" >&2
  exit 2
  ;;
esac
