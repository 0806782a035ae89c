#!/usr/bin/env bash
# The benchmark scenes with the machine of two commits side by side.
# cyc_scene_bench is built here and at BASE (this tree's bench sources laid
# over a copy of BASE's tree, in build/ab), both pinned to one core and run
# interleaved, scene by scene and mode by mode; each keeps its best of ROUNDS
# runs by CPU time. The last column is this tree's frames/s over BASE's.
# A last row gives the game window's CPU share per second of paced play.
# Then, as the load-independent figures, host instructions per frame under
# callgrind (audio on, INSTR_FRAMES after the warm-up) for every scene and for
# AccuracyCoin's headless run when ../shared/testroms has it (the frames
# between two runs of different lengths), split into the PPU, the APU with the
# audio output, and the rest (interpreter, bus, dispatch, frame loop); see
# tools/bench/callgrind_split.py. INSTR=0 leaves them out, INSTR=only runs
# nothing else.
#
#   tools/bench_ab.sh BASE [CPU] [ROUNDS]      (FRAMES=1200, INSTR_FRAMES=300 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:?usage: tools/bench_ab.sh BASE [CPU] [ROUNDS]}
cpu=${2:-2}
rounds=${3:-5}
frames=${FRAMES:-1200}
window_frames=${WINDOW_FRAMES:-300}
instr=${INSTR:-1}
instr_frames=${INSTR_FRAMES:-300}
testroms=${TESTROMS:-$root/../shared/testroms}
work=$root/build/ab
scenes=(ppu_split ppu_sprites ppu_bench_raster ppu_bench_mask ppu_bench_data ppu_bench_poll
        ppu_bench_lines ppu_bench_lines_ram ppu_bench_polls ppu_bench_polls_ram)

bash "$root/tools/deps.sh" --test
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$root/build/bench" -j4 --target cyc_scene_bench tarvoline "${scenes[@]}" >/dev/null

rev=$(git -C "$root" rev-parse "$base^{commit}")
src=$work/base-src
if [ "$(cat "$src/.rev" 2>/dev/null)" != "$rev" ]; then
    rm -rf "$src" "$work/base-build"
    mkdir -p "$src"
    git -C "$root" archive "$rev" | tar -x -C "$src"
    echo "$rev" > "$src/.rev"
fi
# Copied only when changed, so that a second run does not relink BASE's
# program under the first.
for f in bench_scenes.h bench_scenes.cpp scene_bench_main.cpp; do
    cmp -s "$root/tools/bench/$f" "$src/tools/bench/$f" || cp "$root/tools/bench/$f" "$src/tools/bench/"
done
grep -q cyc_scene_bench "$src/tools/bench/CMakeLists.txt" ||
    printf '\nadd_executable(cyc_scene_bench scene_bench_main.cpp bench_scenes.cpp)\ntarget_link_libraries(cyc_scene_bench PRIVATE cyc_runner)\n' \
        >> "$src/tools/bench/CMakeLists.txt"
cmake -S "$src" -B "$work/base-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLINE_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$work/base-build" -j4 --target cyc_scene_bench tarvoline >/dev/null

a_bench=$work/base-build/tools/bench/cyc_scene_bench
b_bench=$root/build/bench/tools/bench/cyc_scene_bench
roms=$root/build/bench/tests/machine

a_prog=$work/base-build/tarvoline
b_prog=$root/build/bench/tarvoline

best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }

cpu_time_ratios() {
    printf '%-18s %-6s %10s %10s %7s   (frames/s by CPU time, best of %d, core %d, base %.10s)\n' \
        scene mode base this ratio "$rounds" "$cpu" "$rev"
    for scene in "${scenes[@]}"; do
        for mode in off audio rgb; do
            a=0 b=0
            for ((r = 0; r < rounds; r++)); do
                a=$(best "$a" "$(taskset -c "$cpu" "$a_bench" "$mode" "$frames" "$roms/$scene.nes")")
                b=$(best "$b" "$(taskset -c "$cpu" "$b_bench" "$mode" "$frames" "$roms/$scene.nes")")
            done
            awk -v s="$scene" -v m="$mode" -v a="$a" -v b="$b" \
                'BEGIN { printf "%-18s %-6s %10.1f %10.1f %6.2fx\n", s, m, a, b, b / a }'
        done
    done

    # The window at its own pace (dummy video and audio drivers): CPU seconds per
    # second of play, from two runs of different lengths so that start-up and
    # shut-down cancel out; lowest of the rounds.
    run_window() {
        local TIMEFORMAT='%R %U %S'
        { time SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy taskset -c "$cpu" "$1" "$roms/ppu_bench_poll.nes" \
            --exit-after "$2" --tcp -1 >/dev/null 2>&1; } 2>&1
    }
    window_share() {
        local short long
        short=$(run_window "$1" 60)
        long=$(run_window "$1" $((60 + window_frames)))
        awk -v s="$short" -v l="$long" 'BEGIN { split(s, a, " "); split(l, b, " ");
            printf "%.4f", (b[2] + b[3] - a[2] - a[3]) / (b[1] - a[1]) }'
    }
    low() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }
    a=1e9 b=1e9
    for ((r = 0; r < rounds; r++)); do
        a=$(low "$a" "$(window_share "$work/base-build/tarvoline")")
        b=$(low "$b" "$(window_share "$root/build/bench/tarvoline")")
    done
    awk -v a="$a" -v b="$b" -v f="$window_frames" \
        'BEGIN { printf "%-18s %-6s %9.1f%% %9.1f%% %6.2fx   (CPU share of one core while playing, %d paced frames)\n", "window", "paced", 100 * a, 100 * b, a / b, f }'
}

# [SECTION] Instructions per frame
split=$root/tools/bench/callgrind_split.py
profiles=$work/profiles
callgrind() { valgrind --tool=callgrind --callgrind-out-file="$1" "${@:2}" >/dev/null 2>&1; }

# One scene at both commits, the two runs side by side.
scene_profiles() {
    local scene=$1
    callgrind "$profiles/a-$scene" --instr-atstart=no "$a_bench" audio "$instr_frames" "$roms/$scene.nes" &
    callgrind "$profiles/b-$scene" --instr-atstart=no "$b_bench" audio "$instr_frames" "$roms/$scene.nes" &
    wait
}

# AccuracyCoin's headless run (its test run started by --acccoin, audio on):
# 60 frames and 60 + INSTR_FRAMES, at both commits.
acccoin_profiles() {
    local side prog
    for side in a b; do
        prog=$a_prog
        [ "$side" = b ] && prog=$b_prog
        callgrind "$profiles/$side-acccoin-short" "$prog" "$testroms/accuracycoin/AccuracyCoin.nes" --headless --acccoin \
            --frames 60 --wav-out "$profiles/$side-short.wav" &
        callgrind "$profiles/$side-acccoin" "$prog" "$testroms/accuracycoin/AccuracyCoin.nes" --headless --acccoin \
            --frames $((60 + instr_frames)) --wav-out "$profiles/$side.wav" &
    done
    wait
}

instruction_ratios() {
    mkdir -p "$profiles"
    local names=("${scenes[@]}")
    [ -r "$testroms/accuracycoin/AccuracyCoin.nes" ] && names+=(acccoin)
    printf '\n%-20s %8s %8s %6s | %-15s %-15s %-17s %-9s %-15s   (host instructions per frame, callgrind, audio on, %d frames; base %.10s)\n' \
        scene base this ratio "PPU M" "APU+audio M" "PPU per tile" "6502 ins" "rest per ins" "$instr_frames" "$rev"
    for name in "${names[@]}"; do
        local a b
        if [ "$name" = acccoin ]; then
            acccoin_profiles
            a=$(python3 "$split" "$profiles/a-acccoin" "$instr_frames" 0 "$profiles/a-acccoin-short")
            b=$(python3 "$split" "$profiles/b-acccoin" "$instr_frames" 0 "$profiles/b-acccoin-short")
        else
            scene_profiles "$name"
            a=$(python3 "$split" "$profiles/a-$name" "$instr_frames")
            b=$(python3 "$split" "$profiles/b-$name" "$instr_frames")
        fi
        awk -v s="$name" -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " ");
            printf "%-20s %7.2fM %7.2fM %5.2fx | %5.2f -> %-6.2f %5.2f -> %-6.2f %6.1f -> %-7.1f %-9.0f %6.1f -> %-6.1f\n",
                s, x[1] / 1e6, y[1] / 1e6, x[1] / y[1], x[2] / 1e6, y[2] / 1e6, x[3] / 1e6, y[3] / 1e6, x[6], y[6], y[5], x[7], y[7] }'
    done
    echo "(ratio: base over this; the top functions of a profile: python3 $split PROFILE FRAMES 15, profiles in $profiles)"
}

[ "$instr" = only ] || cpu_time_ratios
[ "$instr" = 0 ] || instruction_ratios
