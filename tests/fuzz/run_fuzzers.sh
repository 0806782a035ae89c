#!/bin/sh
# Builds every fuzz target with clang (libFuzzer, ASan, UBSan) in one build
# folder of their own, or runs one of them there for a bounded time from its
# seeds in a fresh corpus. A crash or any sanitizer report fails the run.
# usage: run_fuzzers.sh build SOURCE_DIR BUILD_DIR JOBS TARGET...
#        run_fuzzers.sh run SOURCE_DIR BUILD_DIR TARGET SECONDS [LIBFUZZER_OPTION...]
#        (TARGET relative to BUILD_DIR for run, a target name for build)
set -eu
case $1 in
build)
  src=$2 build=$3 jobs=$4
  shift 4
  # -O1 with line tables: a fifth less build time than -O2 -g, and the reports
  # still name file and line.
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOLINE_SANITIZE=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=$src/tests/fuzz/coverage_ignore.txt" \
    -DTARVOLINE_FUZZERS=ON >"$build.configure.log"
  cmake --build "$build" -j "$jobs" --target "$@" >"$build.build.log"
  ;;
run)
  src=$2 build=$3 target=$4 seconds=$5
  shift 5
  name=$(basename "$target")
  work="$build/runs/$name"  # the target's scratch files, corpus and crash reproducers
  rm -rf "$work" && mkdir -p "$work/corpus"
  cd "$work"
  # Seeds of the targets that do not write their own from LLVMFuzzerInitialize.
  case $name in
  launcher_patch_fuzzer)
    "$build/tests/launcher/launcher_patch_seeds" corpus
    ;;
  launcher_netplay_settings_fuzzer)
    printf 'lobby_url=https://lobby.test\npreferred_ip=10.0.0.5\npreferred_port=7777\n' >corpus/seed
    ;;
  launcher_binding_fuzzer)
    cp "$src"/tests/launcher/services/golden/* corpus/
    printf '[input.p1]\nkey.Up = 26\npad.Up = axis:1:-\n[mapping.ab]\nname = x\ndeadzone = 9\n[KeyMap]\nTurbo=none\n' \
      >corpus/seed_mixed
    ;;
  launcher_emoji_fuzzer)
    printf 'hi \360\237\221\215\360\237\217\275 \360\237\207\257\360\237\207\265 1\357\270\217\342\203\243' \
      >corpus/seed_clusters
    printf '\360\237\221\250\342\200\215\360\237\221\251\342\200\215\360\237\221\247\342\200\215' >corpus/seed_family
    ;;
  launcher_font_fuzzer)
    for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/lato/Lato-Regular.ttf; do
      if [ -f "$f" ]; then head -c 65536 "$f" >"corpus/$(basename "$f")"; fi
    done
    printf '\000\001\000\000\000\001\000\000\000\000\000\000cmap\000\000\000\000\000\000\000\034\000\000\000\010' \
      >corpus/seed_directory
    ;;
  ws_state_fuzzer)
    printf '\001\000\000\005\000\000\000' >corpus/seed_world
    printf '\000\000\000\005\000\000\000\000\000\000\000\003\001' >corpus/seed_actors
    ;;
  ctl_request_fuzzer)
    printf '{"cmd":"r","id":"0x10","path":"a\\"b\\\\c\\n","name":"abcdef","open":true}\n' >corpus/seed_members
    printf 'ping\r\n{"cmd":"nope"}\n\nGET / HTTP/1.1\r\nHost: x\r\n' >corpus/seed_lines
    ;;
  esac
  # Each target reads only its own variables.
  FUZZ_SEED_DIR=corpus STATE_FUZZ_SEED_DIR=corpus ARCHIVE_FUZZ_SEED_DIR=corpus MOD_FUZZ_SEED_DIR=corpus \
    ARCHIVE_FUZZ_SCRATCH="$work/scratch" MOD_FUZZ_SCRATCH="$work/scratch" \
    "$build/$target" -max_total_time="$seconds" -print_final_stats=1 "$@" corpus
  rm -rf scratch
  ;;
*)
  echo "usage: run_fuzzers.sh build SOURCE_DIR BUILD_DIR JOBS TARGET... | run SOURCE_DIR BUILD_DIR TARGET SECONDS [OPTION...]" >&2
  exit 2
  ;;
esac
