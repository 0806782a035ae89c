// apu.h - the APU as the bus sees it: one step per CPU cycle, the IRQ line,
// $4000-$4017 and the controller ports.
//
// Everything the CPU can observe (length counters, frame counter and its IRQ,
// the DMC's fetch requests, the controllers) runs on every step. The channel
// timers, envelopes, sweeps and the mix run only while audio output is on
// (audio_out.h), so a run without sound does not pay for them.
//
// The bus clocks the APU lazily: a cycle only counts one step owed, and the
// owed steps run together once the count reaches the horizon, the first step
// that can change anything outside the block (a frame-counter clock or IRQ,
// the DMC's output cycle, any pending delay, DMA or strobe). The steps before
// it only count, so they run as one span: with audio on the channel timers
// jump from one output change to the next, the mixer adds each held level
// once and pushes the samples whose points the span passes (the ring is
// drained through audio_ring_pop, which syncs first). A board with its own
// sound changes its level in step with the bus: one that keeps the levels of
// its last steps (cart_audio_history) is read back by step count at the
// horizon; for the others the clock still enters apu_run_owed every cycle
// while audio is on, which only records the board's level until the horizon.
// Whoever reads or writes the block outside apu_step calls apu_sync first;
// the register ports here do it themselves.
#pragma once

#include <cstddef>
#include <cstdint>

// Length counter loaded by a length write, by the written value >> 3; the
// MMC5's pulses use the same table.
inline constexpr uint8_t apu_length_table[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                                 12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

struct apu_lazy_clock {
    uint32_t owed;        // steps the bus has clocked that have not run yet
    uint32_t horizon;     // owed count at which the steps must run; 1 = every step
    uint32_t board_until; // with board sound: the real horizon while horizon is 1; 0 otherwise
    uint32_t board_mark;  // with board history: the board's step count at the last step run
    uint8_t board_history; // owed steps read the board's levels from its history
};
extern apu_lazy_clock apu_lazy;

// 1: every clock runs apu_step as it comes and every cycle samples the IRQ
// line (the reference the lazy clock is held to by tests and the benchmark).
// 0 at load.
extern uint8_t apu_reference_step;

void apu_power_on();
void apu_step();                                   // one step now (the reference step)
void apu_run_owed();                               // runs the owed steps, the last one as apu_step
void apu_sync();                                   // brings the block up to the bus before outside access

// The bus's tick-0 clock.
inline void apu_clock() {
    if (++apu_lazy.owed >= apu_lazy.horizon) apu_run_owed();
}

void apu_update_irq_line();                        // hw.irq_line = board | DMC | frame IRQ
bool apu_irq_line_stands();                        // an update now would change nothing and leave the mark clear

// Set wherever an input of the IRQ line may have changed (the board's IRQ,
// the DMC and frame IRQ flags, the inhibit) and wherever the NMI line's may
// (the bus's PPU catch-ups and register accesses): the bus's quiet cycle
// samples both lines only while it is set, since otherwise the samples would
// repeat the last ones. apu_update_irq_line clears it after an update that
// changed nothing, so the frame IRQ's one-cycle delay still takes its two
// updates; the bus keeps it while the NMI line moved.
extern uint8_t apu_irq_dirty;
uint8_t apu_read_status();                         // $4015; also sets hw.internal_bus
uint8_t apu_read_controller(int port);             // next serial bit in bit 0, clocking the register
void apu_write_register(uint16_t address, uint8_t value);  // $4000-$4017

struct apu_state;
apu_state* apu_state_get(size_t* size);            // the block save states copy whole

// Channel timers and outputs for one step, handed to the mixer. Called by
// apu_step only while audio output is on.
void apu_mix();

// Channel output levels as the mixer sees them now: pulse 1, pulse 2,
// triangle, noise (0-15) and DMC (0-127).
struct apu_levels {
    uint8_t pulse1, pulse2, triangle, noise, dmc;
};
apu_levels apu_channel_levels();
