#!/bin/sh
# Builds the binding-file, emoji-text and font-check fuzzers with clang (libFuzzer, ASan, UBSan) in its own
# build folder and runs each for a bounded time from a few seed files.
# usage: run_binding_fuzzer.sh SOURCE_DIR BUILD_DIR SECONDS
set -eu
src=$1 build=$2 seconds=$3
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOLINE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTARVOLINE_BINDING_FUZZER=ON >"$build.configure.log"
cmake --build "$build" -j 4 --target launcher_binding_fuzzer launcher_emoji_fuzzer launcher_font_fuzzer >"$build.build.log"
corpus="$build/binding_fuzz_corpus"
mkdir -p "$corpus"
cp "$src"/tests/launcher/services/golden/* "$corpus/"
printf '[input.p1]\nkey.Up = 26\npad.Up = axis:1:-\n[mapping.ab]\nname = x\ndeadzone = 9\n[KeyMap]\nTurbo=none\n' >"$corpus/seed_mixed"
cd "$build"
"$build/tests/launcher/services/launcher_binding_fuzzer" -max_total_time="$seconds" -max_len=4096 -close_fd_mask=1 \
  -print_final_stats=1 "$corpus"
emoji_corpus="$build/emoji_fuzz_corpus"
mkdir -p "$emoji_corpus"
printf 'hi \360\237\221\215\360\237\217\275 \360\237\207\257\360\237\207\265 1\357\270\217\342\203\243' >"$emoji_corpus/seed_clusters"
printf '\360\237\221\250\342\200\215\360\237\221\251\342\200\215\360\237\221\247\342\200\215' >"$emoji_corpus/seed_family"
"$build/tests/launcher/services/launcher_emoji_fuzzer" -max_total_time="$seconds" -max_len=1024 \
  -print_final_stats=1 "$emoji_corpus"
font_corpus="$build/font_fuzz_corpus"
mkdir -p "$font_corpus"
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/lato/Lato-Regular.ttf; do
  if [ -f "$f" ]; then head -c 65536 "$f" >"$font_corpus/$(basename "$f")"; fi
done
printf '\000\001\000\000\000\001\000\000\000\000\000\000cmap\000\000\000\000\000\000\000\034\000\000\000\010' >"$font_corpus/seed_directory"
"$build/tests/launcher/services/launcher_font_fuzzer" -max_total_time=$((seconds / 4 + 1)) -max_len=65536 \
  -print_final_stats=1 "$font_corpus"
