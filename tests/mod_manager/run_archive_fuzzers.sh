#!/bin/sh
# Builds the fuzzers of the archive reader, the DEFLATE decoder, the HD pack's
# IPS patcher and the manifest and state.toml readers with clang (libFuzzer,
# ASan, UBSan) in their own build folder and runs each for a bounded time from
# seeds the targets write.
# usage: run_archive_fuzzers.sh SOURCE_DIR BUILD_DIR SECONDS
set -eu
src=$1 build=$2 seconds=$3
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOLINE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTARVOLINE_ARCHIVE_FUZZERS=ON >"$build.configure.log"
cmake --build "$build" --target mod_zip_fuzzer mod_inflate_fuzzer mod_ips_fuzzer mod_text_fuzzer >"$build.build.log"
for target in mod_zip_fuzzer mod_inflate_fuzzer mod_ips_fuzzer mod_text_fuzzer; do
  corpus="$build/$target.corpus"
  mkdir -p "$corpus"
  ARCHIVE_FUZZ_SEED_DIR="$corpus" ARCHIVE_FUZZ_SCRATCH="$build/$target.scratch" \
    MOD_FUZZ_SEED_DIR="$corpus" MOD_FUZZ_SCRATCH="$build/$target.scratch" \
    "$build/tests/mod_manager/$target" -max_total_time="$seconds" -max_len=262144 \
    -rss_limit_mb=4096 -print_final_stats=1 "$corpus"
  rm -rf "$build/$target.scratch"
done
