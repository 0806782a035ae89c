// PPU benchmark: whole frames (CPU, bus, PPU, APU) per CPU second, with
// rendering on (a raster split, a sprite scene) and with rendering off, each
// for at least two CPU seconds.
#include "tools/bench/bench_ppu.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform_time.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"

namespace {

constexpr double kMinSeconds = 2.0;
constexpr int kWarmupFrames = 10;
constexpr int kFramesPerCheck = 60;
constexpr double kNtscFramesPerSecond = 60.0988;

void run_frame_interpreted() {
    // A frame is under 30,000 CPU cycles; the bound only stops a runaway.
    for (int i = 0; i < 100000 && !run_ctl.frame_done; i++) cpu_step();
    run_ctl.frame_done = 0;
    run_ctl.cpu_stop = 0;
}

void bench_scene(const std::string& path, const char* label) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (rom.empty() || !machine_load_cartridge(rom.data(), rom.size())) {
        std::fprintf(stderr, "bench_ppu: cannot load %s\n", path.c_str());
        return;
    }
    machine_power_on(0);
    cpu_power_on();
    cpu_reset();
    for (int i = 0; i < kWarmupFrames; i++) run_frame_interpreted();

    const double begin = platform_cpu_seconds();
    long frames = 0;
    double seconds = 0;
    do {
        for (int i = 0; i < kFramesPerCheck; i++) run_frame_interpreted();
        frames += kFramesPerCheck;
        seconds = platform_cpu_seconds() - begin;
    } while (seconds < kMinSeconds);

    const double fps = double(frames) / seconds;
    std::printf("ppu %-14s %8.1f frames/s  %6.2fx real time  (%ld frames in %.3f CPU s)\n", label, fps,
                fps / kNtscFramesPerSecond, frames, seconds);
}

}  // namespace

void bench_ppu(const char* asm_bin_dir) {
    const std::string dir = asm_bin_dir ? asm_bin_dir : ".";
    bench_scene(dir + "/ppu_split.nes", "rendering on");
    bench_scene(dir + "/ppu_sprites.nes", "sprites");
    bench_scene(dir + "/ppu_bench_off.nes", "rendering off");
}
