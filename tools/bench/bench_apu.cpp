// bench_apu - what audio output costs: the same program run with the mixer,
// filters and sample ring off and on, each with the lazy APU clock and with
// the reference step for the ratio between the two.
#include "tools/bench/bench_apu.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform_time.h"
#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"

namespace {

constexpr double CYCLES_PER_FRAME = 29780.5;  // NTSC CPU cycles in one video frame
constexpr int FRAMES = 600;                    // 10 emulated seconds
// Each way runs this often, alternating, and keeps its best round: other work
// on a shared host only ever slows a round down.
constexpr int ROUNDS = 3;

// Runs FRAMES frames, draining the ring each frame as a host would; returns CPU seconds.
double run_frames(bool audio, bool reference) {
    apu_reference_step = reference ? 1 : 0;
    machine_power_on(0);
    cpu_power_on();
    cpu_reset();
    audio_output_configure(audio, audio ? AUDIO_DEFAULT_RATE : 0);
    static int16_t drain[AUDIO_RING_SIZE];
    const double begin = platform_cpu_seconds();
    const uint64_t start = hw.cycles;
    for (int frame = 1; frame <= FRAMES; ++frame) {
        const uint64_t end = start + uint64_t(frame * CYCLES_PER_FRAME);
        while (hw.cycles < end) cpu_step();
        if (audio) audio_ring_pop(drain, AUDIO_RING_SIZE);
    }
    const double seconds = platform_cpu_seconds() - begin;
    audio_output_configure(false, 0);
    apu_reference_step = 0;
    return seconds;
}

}  // namespace

void bench_apu(const char* asm_bin_dir) {
    const std::string path = std::string(asm_bin_dir) + "/apu_tone_all.nes";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (rom.empty() || !machine_load_cartridge(rom.data(), rom.size())) {
        std::fprintf(stderr, "bench_apu: cannot load %s\n", path.c_str());
        return;
    }
    for (bool audio : {false, true}) {
        double lazy = 1e9, reference = 1e9;
        for (int round = 0; round < ROUNDS; ++round) {
            lazy = std::min(lazy, run_frames(audio, false));
            reference = std::min(reference, run_frames(audio, true));
        }
        std::printf("apu audio %-3s  %8.1f frames/s  %6.2f M CPU cycles/s  reference step %8.1f frames/s  ratio %.2f\n",
                    audio ? "on" : "off", FRAMES / lazy, FRAMES * CYCLES_PER_FRAME / lazy / 1e6, FRAMES / reference,
                    reference / lazy);
    }
}
