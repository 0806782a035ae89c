#!/usr/bin/env bash
# The benchmark scenes with the machine of two commits side by side.
# cyc_scene_bench is built here and at BASE (this tree's bench sources laid
# over a copy of BASE's tree, in build/ab), both pinned to one core and run
# interleaved, scene by scene and mode by mode; each keeps its best of ROUNDS
# runs by CPU time. The last column is this tree's frames/s over BASE's.
# A last row gives the game window's CPU share per second of paced play.
#
#   tools/bench_ab.sh BASE [CPU] [ROUNDS]      (FRAMES=1200 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:?usage: tools/bench_ab.sh BASE [CPU] [ROUNDS]}
cpu=${2:-2}
rounds=${3:-5}
frames=${FRAMES:-1200}
window_frames=${WINDOW_FRAMES:-300}
work=$root/build/ab
scenes=(ppu_split ppu_sprites ppu_bench_raster ppu_bench_mask ppu_bench_data ppu_bench_poll)

bash "$root/tools/deps.sh" --test
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/bench" --target cyc_scene_bench tarvoline "${scenes[@]}" >/dev/null

rev=$(git -C "$root" rev-parse "$base^{commit}")
src=$work/base-src
if [ "$(cat "$src/.rev" 2>/dev/null)" != "$rev" ]; then
    rm -rf "$src" "$work/base-build"
    mkdir -p "$src"
    git -C "$root" archive "$rev" | tar -x -C "$src"
    echo "$rev" > "$src/.rev"
fi
cp "$root"/tools/bench/bench_scenes.h "$root"/tools/bench/bench_scenes.cpp "$root"/tools/bench/scene_bench_main.cpp \
    "$src/tools/bench/"
grep -q cyc_scene_bench "$src/tools/bench/CMakeLists.txt" ||
    printf '\nadd_executable(cyc_scene_bench scene_bench_main.cpp bench_scenes.cpp)\ntarget_link_libraries(cyc_scene_bench PRIVATE cyc_runner)\n' \
        >> "$src/tools/bench/CMakeLists.txt"
cmake -S "$src" -B "$work/base-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLINE_TESTS=OFF >/dev/null
cmake --build "$work/base-build" --target cyc_scene_bench tarvoline >/dev/null

a_bench=$work/base-build/tools/bench/cyc_scene_bench
b_bench=$root/build/bench/tools/bench/cyc_scene_bench
roms=$root/build/bench/tests/machine

best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }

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
