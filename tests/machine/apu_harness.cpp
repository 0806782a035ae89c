/*
 * Runs whole test programs on the emulated machine. apu_machine_start loads a cartridge image and
 * powers on with audio off. The run helpers then step the CPU instruction by instruction until a
 * cycle budget, a program counter or a byte pattern is reached, stopping early when the CPU jams.
 * apu_parity and apu_arm_dmc_fetch first sync the lazily clocked APU so they read or set its state
 * as of the current bus cycle. apu_machine_record turns audio on and runs frame-sized chunks,
 * draining the sample ring after each one.
 */
#include "tests/machine/apu_harness.h"

#include <fstream>
#include <iterator>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"

namespace {

constexpr uint64_t CYCLES_PER_FRAME = 29781;  // NTSC, about one video frame

std::vector<int16_t> drain_ring() {
    // Asking for the ring's full size and shrinking to the count popped empties the ring in one
    // call.
    std::vector<int16_t> out(AUDIO_RING_SIZE);
    out.resize(audio_ring_pop(out.data(), uint32_t(out.size())));
    return out;
}

}  // namespace

std::string apu_program_path(const char* name) { return std::string(TARVOLINE_TEST_BIN) + "/" + name + ".nes"; }

bool apu_machine_start(const std::string& image_path) {
    std::ifstream file(image_path, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An unreadable file gives an empty image, which is refused here before the loader sees it.
    if (image.empty() || !machine_load_cartridge(image.data(), image.size())) return false;
    audio_output_configure(false, 0);
    machine_power_on(0);
    cpu_power_on();
    cpu_reset();
    return true;
}

void apu_machine_run(uint64_t cycles) {
    // Only whole instructions run, so the run can end a few cycles past end.
    const uint64_t end = hw.cycles + cycles;
    while (hw.cycles < end && !cpu.jammed) cpu_step();
}

bool apu_machine_run_to(uint16_t address, uint64_t max_cycles) {
    const uint64_t end = hw.cycles + max_cycles;
    while (cpu.pc != address) {
        if (hw.cycles >= end || cpu.jammed) return false;
        cpu_step();
    }
    return true;
}

bool apu_machine_run_to_code(const std::vector<uint8_t>& bytes, uint64_t max_cycles) {
    const uint64_t end = hw.cycles + max_cycles;
    for (;;) {
        bool match = true;
        for (size_t i = 0; i < bytes.size() && match; ++i) {
            uint8_t b = 0;
            // A byte that cannot be peeked counts as a mismatch; pc + i wraps at 16 bits.
            match = machine_peek(uint16_t(cpu.pc + i), &b) && b == bytes[i];
        }
        if (match) return true;
        if (hw.cycles >= end || cpu.jammed) return false;
        cpu_step();
    }
}

int apu_parity() {
    apu_sync();
    return apu.put;
}

void apu_arm_dmc_fetch(int step) {
    apu_sync();
    apu.dmc_playing = apu.dmc_enable = 1;
    apu.dmc_enable_delay = 0;
    apu.dmc_bytes = 16;
    apu.dmc_addr = 0xC000;
    apu.dmc_dma = apu.dmc_dma_halt = 0;
    apu.dmc_dma_cooldown = 0;
    apu.implicit_abort = apu.implicit_abort_armed = 0;
    // Step n (from 1) sees put = put0 for odd n, the other value for even n.
    const int put0 = apu.put;
    // Example: put0 = 1 and step 3 give put_at_step = 1; steps 1 and 3 share that parity, so
    // same_parity_steps is 2 and becomes the start delay.
    const int put_at_step = put0 ^ ((step - 1) & 1);
    int same_parity_steps = 0;
    for (int n = 1; n <= step; ++n) same_parity_steps += (put0 ^ ((n - 1) & 1)) == put_at_step;
    if (put_at_step == 0) {
        // Example: put0 = 1 and step 2 give put_at_step = 0 with one such step, so the timer is 2;
        // with one bit left, that expiry ends the byte and raises the fetch.
        apu.dmc_timer = uint16_t(2 * same_parity_steps);  // output unit runs on put = 0 steps
        apu.dmc_bits = 1;
        apu.dmc_start_delay = 0;
    } else {
        // A full-length timer keeps the output unit from requesting first, leaving the start delay
        // to raise the request.
        apu.dmc_timer = 428;
        apu.dmc_start_delay = uint8_t(same_parity_steps);  // counts on put = 1 steps
    }
}

std::vector<int16_t> apu_machine_record(double seconds, double settle, int32_t stage) {
    audio_output_set_stage(stage);
    audio_output_configure(true, AUDIO_DEFAULT_RATE);
    drain_ring();
    const double clock = machine_cpu_clock_hz();
    // Both lengths go through the machine's own CPU clock, so the seconds hold for either region.
    const uint64_t settle_cycles = uint64_t(settle * clock);
    const uint64_t total_cycles = uint64_t((settle + seconds) * clock);
    std::vector<int16_t> kept;
    uint64_t ran = 0;
    while (ran < total_cycles) {
        const uint64_t start = hw.cycles;
        apu_machine_run(CYCLES_PER_FRAME);
        ran += hw.cycles - start;
        const std::vector<int16_t> chunk = drain_ring();
        // The chunk that crosses the settle point is kept whole, so up to one frame of settle
        // audio can lead the result.
        if (ran > settle_cycles) kept.insert(kept.end(), chunk.begin(), chunk.end());
    }
    // Audio is switched off again so later runs on the same machine start without the mixer.
    audio_output_configure(false, 0);
    return kept;
}
