#!/bin/sh
# Builds the launcher's fuzzers with clang (libFuzzer, ASan, UBSan) in their
# own build folder and runs each for a bounded time from generated seeds.
# usage: run_launcher_fuzzers.sh SOURCE_DIR BUILD_DIR SECONDS
set -eu
src=$1 build=$2 seconds=$3
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOLINE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTARVOLINE_LAUNCHER_FUZZERS=ON >"$build.configure.log"
cmake --build "$build" --target launcher_patch_fuzzer launcher_patch_seeds \
  launcher_netplay_settings_fuzzer >"$build.build.log"
corpus="$build/launcher_patch_fuzzer.corpus"
mkdir -p "$corpus"
"$build/tests/launcher/launcher_patch_seeds" "$corpus"
"$build/tests/launcher/launcher_patch_fuzzer" -max_total_time="$seconds" -max_len=65536 \
  -rss_limit_mb=4096 -print_final_stats=1 "$corpus"

# The network settings reader, from one well-formed file.
corpus="$build/launcher_netplay_settings_fuzzer.corpus"
mkdir -p "$corpus"
printf 'lobby_url=https://lobby.test\npreferred_ip=10.0.0.5\npreferred_port=7777\n' >"$corpus/seed"
"$build/tests/launcher/netplay/launcher_netplay_settings_fuzzer" -max_total_time="$seconds" -max_len=4096 \
  -rss_limit_mb=4096 -print_final_stats=1 "$corpus"
