// cyc_bench - the speed figures of the machine and the runner.
//
// CPU: runs nestest's automated path from $C000 to its final RTS over and
// over, powering the machine on again before each pass, for at least two
// CPU seconds; the figure covers the CPU, the bus, the master clock and every
// device it steps, which is what a frame costs minus the frame runner.
// Then the PPU (rendering on and off), the scenes of our own with audio off,
// on and with RGB conversion, the APU (audio output off and on) and
// the headless runner (AccuracyCoin and a busy program) print their own lines,
// then the translated builds and the widescreen enhancement.
//
//   cyc_bench [path/to/nestest.nes]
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
#include "tools/bench/bench_apu.h"
#include "tools/bench/bench_native.h"
#include "tools/bench/bench_ppu.h"
#include "tools/bench/bench_runner.h"
#include "tools/bench/bench_scenes.h"
#include "tools/bench/bench_widescreen.h"

namespace {

constexpr uint16_t kAutomatedStart = 0xC000;
constexpr uint16_t kFinalRts = 0xC66E;          // last instruction of the automated run
constexpr uint64_t kStepLimit = 100000;         // the run is ~9000 instructions; a hang stops here
constexpr double kMinSeconds = 2.0;

// One pass; returns the emulated cycles, or 0 when the run did not end.
uint64_t run_pass() {
    machine_power_on(0);
    cpu_power_on();
    cpu_reset();
    cpu.pc = kAutomatedStart;
    const uint64_t start = machine_cycles();
    for (uint64_t n = 0; n < kStepLimit; ++n) {
        const bool last = cpu.pc == kFinalRts;
        cpu_step();
        if (last) return machine_cycles() - start;
    }
    return 0;
}

}  // namespace

static int bench_cpu(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : std::string(TARVOLINE_TESTROMS) + "/nestest/nestest.nes";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (rom.empty()) {
        if (argc > 1) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        std::printf("cpu nestest skipped: cannot read %s (TARVOLINE_TESTROMS)\n", path.c_str());
        return 0;
    }
    if (!machine_load_cartridge(rom.data(), rom.size())) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 2;
    }

    uint64_t cycles = 0, passes = 0;
    const double begin = platform_cpu_seconds();
    double seconds = 0;
    do {
        const uint64_t pass = run_pass();
        if (pass == 0) {
            std::fprintf(stderr, "nestest did not reach $%04X\n", kFinalRts);
            return 1;
        }
        cycles += pass;
        ++passes;
        seconds = platform_cpu_seconds() - begin;
    } while (seconds < kMinSeconds);

    const double per_second = double(cycles) / seconds;
    std::printf("passes            %llu\n", (unsigned long long)passes);
    std::printf("emulated cycles   %llu\n", (unsigned long long)cycles);
    std::printf("CPU seconds       %.3f\n", seconds);
    std::printf("cycles per second %.0f\n", per_second);
    std::printf("real-time factor  %.2f (NTSC CPU clock %.0f Hz)\n", per_second / machine_cpu_clock_hz(),
                machine_cpu_clock_hz());
    return 0;
}

int main(int argc, char** argv) {
    const int rc = bench_cpu(argc, argv);
    if (rc != 0) return rc;
    bench_ppu(TARVOLINE_CYC_ASM_DIR);
    bench_scenes(TARVOLINE_CYC_ASM_DIR);
    bench_apu(TARVOLINE_CYC_ASM_DIR);
    bench_runner(TARVOLINE_RUNNER_ASM_DIR);
    bench_native(TARVOLINE_NATIVE_BIN_DIR);
    bench_widescreen(TARVOLINE_WS_BIN_DIR);
    return 0;
}
