// PPU benchmark: whole frames (CPU, bus, PPU, APU) per CPU second, with
// rendering on (a raster split, a sprite scene, AccuracyCoin's menu) and with
// rendering off, and again with the PPU's reference step for the ratio
// between the two.
#include "tools/bench/bench_ppu.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform_time.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"

namespace {

// Each way runs kRounds times, alternating, and keeps its best round: other
// work on a shared host only ever slows a round down.
constexpr double kMinSeconds = 0.7;
constexpr int kRounds = 3;
constexpr int kWarmupFrames = 10;
constexpr int kFramesPerCheck = 60;
constexpr double kNtscFramesPerSecond = 60.0988;

// The fast way runs as the frame runner does: the PPU behind, the bus in
// quiet runs; the reference keeps the PPU in lockstep and every cycle whole.
void run_frame_interpreted() {
    const bool fast = !ppu_reference_step;
    ppu_run_behind(fast);
    if (fast) bus_quiet_allow(true);
    // A frame is under 30,000 CPU cycles; the bound only stops a runaway.
    for (int i = 0; i < 100000 && !run_ctl.frame_done; i++) cpu_step();
    bus_quiet_allow(false);
    ppu_run_behind(false);
    run_ctl.frame_done = 0;
    run_ctl.cpu_stop = 0;
}

// Frames per CPU second of the loaded cartridge from power-on, with the PPU's
// steady path and catch-up allowed or with the reference step in lockstep.
double scene_fps(bool reference) {
    ppu_reference_step = reference ? 1 : 0;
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
    ppu_reference_step = 0;
    return double(frames) / seconds;
}

void bench_scene(const std::string& path, const char* label) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (rom.empty() || !machine_load_cartridge(rom.data(), rom.size())) {
        std::fprintf(stderr, "bench_ppu: cannot load %s\n", path.c_str());
        return;
    }
    double fps = 0, reference = 0;
    for (int round = 0; round < kRounds; round++) {
        fps = std::max(fps, scene_fps(false));
        reference = std::max(reference, scene_fps(true));
    }
    std::printf("ppu %-14s %8.1f frames/s  %6.2fx real time  reference step %8.1f frames/s  ratio %.2f\n", label,
                fps, fps / kNtscFramesPerSecond, reference, fps / reference);
}

}  // namespace

void bench_ppu(const char* asm_bin_dir) {
    const std::string dir = asm_bin_dir ? asm_bin_dir : ".";
    bench_scene(dir + "/ppu_split.nes", "rendering on");
    bench_scene(dir + "/ppu_sprites.nes", "sprites");
    bench_scene(dir + "/ppu_bench_off.nes", "rendering off");
    bench_scene(std::string(TARVOLINE_TESTROMS) + "/accuracycoin/AccuracyCoin.nes", "accuracycoin");
}
