// cyc_scene_bench - one benchmark scene in one mode, for tools/bench_ab.sh,
// which runs this program built at two commits side by side:
//
//   cyc_scene_bench off|audio|rgb FRAMES ROM
//
// prints the frames per CPU second.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/bench/bench_scenes.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: cyc_scene_bench off|audio|rgb FRAMES ROM\n");
        return 2;
    }
    bench_scene_mode mode;
    if (!std::strcmp(argv[1], "off"))
        mode = BENCH_AUDIO_OFF;
    else if (!std::strcmp(argv[1], "audio"))
        mode = BENCH_AUDIO_ON;
    else if (!std::strcmp(argv[1], "rgb"))
        mode = BENCH_RGB;
    else {
        std::fprintf(stderr, "cyc_scene_bench: mode is off, audio or rgb\n");
        return 2;
    }
    const long frames = std::atol(argv[2]);
    if (frames <= 0) {
        std::fprintf(stderr, "cyc_scene_bench: FRAMES must be positive\n");
        return 2;
    }
    const double fps = bench_scene_fps(argv[3], mode, frames);
    if (fps < 0) {
        std::fprintf(stderr, "cyc_scene_bench: cannot load %s\n", argv[3]);
        return 1;
    }
    std::printf("%.1f\n", fps);
    return 0;
}
