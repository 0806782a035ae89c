// apu.h - the APU as the bus sees it: one step per CPU cycle, the IRQ line,
// $4000-$4017 and the controller ports.
//
// Everything the CPU can observe (length counters, frame counter and its IRQ,
// the DMC's fetch requests, the controllers) runs on every step. The channel
// timers, envelopes, sweeps and the mix run only while audio output is on
// (audio_out.h), so a run without sound does not pay for them.
#pragma once

#include <cstddef>
#include <cstdint>

// Length counter loaded by a length write, by the written value >> 3; the
// MMC5's pulses use the same table.
inline constexpr uint8_t apu_length_table[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                                 12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

void apu_power_on();
void apu_step();                                   // once per CPU cycle at tick 0
void apu_update_irq_line();                        // hw.irq_line = board | DMC | frame IRQ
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
