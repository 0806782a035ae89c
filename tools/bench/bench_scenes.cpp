// bench_scenes - the PPU register scenes of our own (a raster split, $2001
// toggles, $2007 writes, $2002 polling with music) and the static ones, each
// with audio output off, on, and on with RGB conversion. The same functions
// run in cyc_scene_bench, the child program tools/bench_ab.sh builds at two
// commits and runs side by side; they use only entry points both keep.
#include "tools/bench/bench_scenes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "platform/platform_time.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/palette.h"
#include "runner/cyc/native/frame_runner.h"

namespace {

constexpr int kWarmupFrames = 10;
constexpr long kFrames = 1200;
constexpr int kRounds = 3;
constexpr double kNtscFramesPerSecond = 60.0988;

struct scene {
    const char* file;
    const char* label;
};

constexpr scene kScenes[] = {
    {"ppu_split.nes", "static split"},    {"ppu_sprites.nes", "sprites"},     {"ppu_bench_raster.nes", "raster split"},
    {"ppu_bench_mask.nes", "$2001 toggles"}, {"ppu_bench_data.nes", "$2007 writes"}, {"ppu_bench_poll.nes", "$2002 polls"},
    {"ppu_bench_lines.nes", "writes every line"}, {"ppu_bench_lines_ram.nes", "same, to RAM"},
    {"ppu_bench_polls.nes", "4000 polls"}, {"ppu_bench_polls_ram.nes", "same, of RAM"},
};

constexpr const char* kModeNames[] = {"audio off", "audio on", "audio on + RGB"};

}  // namespace

double bench_scene_fps(const char* rom_path, bench_scene_mode mode, long frames) {
    std::ifstream in(rom_path, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (rom.empty() || !machine_load_cartridge(rom.data(), rom.size())) return -1;
    machine_power_on(0);
    dispatch_power_on();
    const bool audio = mode != BENCH_AUDIO_OFF;
    audio_output_configure(audio, audio ? AUDIO_DEFAULT_RATE : 0);
    static int16_t drain[AUDIO_RING_SIZE];
    uint32_t sink = 0;
    auto frame = [&] {
        run_frame();
        if (audio) audio_ring_pop(drain, AUDIO_RING_SIZE);
        if (mode == BENCH_RGB) sink += machine_render_rgb()->pixels[frames & 0xFFFF];
    };
    for (int i = 0; i < kWarmupFrames; i++) frame();
    // Under callgrind started with --instr-atstart=no only the timed frames
    // are counted; elsewhere these do nothing.
    CALLGRIND_START_INSTRUMENTATION;
    const double begin = platform_cpu_seconds();
    for (long i = 0; i < frames; i++) frame();
    const double seconds = platform_cpu_seconds() - begin;
    CALLGRIND_STOP_INSTRUMENTATION;
    audio_output_configure(false, 0);
    // Keeps the conversion from being optimised away.
    if (sink == 0xFFFFFFFFu) std::puts("");
    return seconds > 0 ? double(frames) / seconds : 0;
}

void bench_scenes(const char* asm_bin_dir) {
    for (const scene& s : kScenes) {
        const std::string path = std::string(asm_bin_dir) + "/" + s.file;
        for (int m = BENCH_AUDIO_OFF; m <= BENCH_RGB; m++) {
            double best = 0;
            for (int round = 0; round < kRounds; round++)
                best = std::max(best, bench_scene_fps(path.c_str(), bench_scene_mode(m), kFrames));
            if (best < 0) {
                std::fprintf(stderr, "bench_scenes: cannot load %s\n", path.c_str());
                break;
            }
            std::printf("scene %-14s %-15s %8.1f frames/s  %6.2fx real time  (frame runner, interpreted)\n", s.label,
                        kModeNames[m], best, best / kNtscFramesPerSecond);
        }
    }
}
