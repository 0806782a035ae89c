/*
 * Fake board and bus that the APU and DMA tests link against. Board hooks answer from the global
 * fake world, bus reads come from its 64 KiB memory, and each bus read and DMA write is logged in
 * order with a write flag. fake_power_on clears that world and the machine globals before powering
 * the APU. fake_cycle and fake_read_cycle then advance hw.cycles one CPU cycle at a time, stepping
 * the APU after each increment.
 */
#include "tests/machine/apu_fakes.h"

#include <cstring>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/dma.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/trace.h"

fake_world fake;
uint8_t trace_on;

void fake_power_on(bool audio, bool pal) {
    fake.board_irq = false;
    fake.famicom_default = false;
    fake.board_audio = 0.0;
    std::memset(fake.memory, 0, sizeof fake.memory);
    fake.accesses.clear();
    fake.dma_marks.clear();
    trace_on = 0;
    std::memset(&hw, 0, sizeof hw);
    region = {};
    region.pal = pal ? 1 : 0;
    extra_lines = {};
    audio_out = {};
    sample_ring.read = sample_ring.write = 0;
    apu_power_on();
    audio_output_configure(audio, audio ? AUDIO_DEFAULT_RATE : 0);
    apu_step();
}

void fake_cycle() {
    apu_update_irq_line();
    hw.cycles += 1;
    apu_step();
}

void fake_cycles(int count) {
    for (int i = 0; i < count; ++i) fake_cycle();
}

int fake_read_cycle(uint16_t address) {
    hw.cpu_addr = address;
    hw.cpu_reading = 1;
    int stolen = 0;
    apu_update_irq_line();
    // Each pass is a whole cycle given to the DMA, with its own APU step and IRQ update, so a DMC
    // fetch that delays the read shows up in the count returned.
    while (dma_wants_bus()) {
        dma_run();
        dma_clear_implicit_abort();
        hw.cycles += 1;
        apu_step();
        apu_update_irq_line();
        ++stolen;
    }
    // The CPU's own read happens only once the DMA lets go of the bus, and is logged like any
    // other read.
    bus_read(address);
    dma_clear_implicit_abort();
    hw.cycles += 1;
    apu_step();
    hw.cpu_reading = 0;
    return stolen;
}

bool cart_irq_line() { return fake.board_irq; }
bool cart_default_output_stage() { return fake.famicom_default; }
double cart_audio_sample() { return fake.board_audio; }
bool cart_has_audio() { return true; }
bool cart_audio_history() { return false; }
uint32_t cart_audio_clock() { return 0; }
// The starting clock is ignored; every requested level is the current fake board level.
void cart_audio_levels(uint32_t, uint32_t n, double* out) {
    for (uint32_t i = 0; i < n; ++i) out[i] = fake.board_audio;
}

uint8_t bus_read(uint16_t address) {
    const uint8_t v = fake.memory[address];
    fake.accesses.push_back({address, v, false});
    return v;
}

void bus_write_dma(uint16_t address, uint8_t value) { fake.accesses.push_back({address, value, true}); }

void trace_mark_dma(uint8_t kind) { fake.dma_marks.push_back(kind); }
