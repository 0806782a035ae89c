// APU: the five channels, the frame counter with its IRQ, $4015 and the
// controller shift registers behind $4016/$4017.
//
// Index
//   [SECTION] Tables
//   [SECTION] Envelopes, sweeps and the linear counter (audio output only)
//   [SECTION] Length counters and the frame counter
//   [SECTION] DMC output unit
//   [SECTION] apu_step and the IRQ line
//   [SECTION] Lazy clock
//   [SECTION] Registers and ports
//   [SECTION] Channel timers and outputs

#include "runner/cyc/machine/apu.h"

#include <algorithm>
#include <cstring>

#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine_state.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Tables
//-----------------------------------------------------------------------------

enum { PULSE1 = 0, PULSE2 = 1, TRIANGLE = 2, NOISE = 3 };

// The pulse is high while bit (7 - step) of its duty byte is set.
constexpr uint8_t duty_bytes[4] = {0x40, 0x60, 0x78, 0x9F};

// Indexed by region (0 NTSC, 1 PAL), then by the register's low nibble; in CPU cycles.
constexpr uint16_t dmc_rates[2][16] = {
    {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54},
    {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50}};
constexpr uint16_t noise_periods[2][16] = {
    {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068},
    {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778}};

// Frame-counter counts, in CPU cycles after a restart, at which the sequencer acts.
struct frame_sequence {
    uint16_t quarter1, half2, quarter3;       // both modes
    uint16_t irq_flag, irq_raise, four_end;   // four-step mode: flag, flag + line + clocks, wrap
    uint16_t five_clock, five_end;            // five-step mode: last clocks, wrap
};
constexpr frame_sequence frame_sequences[2] = {
    {7457, 14913, 22371, 29828, 29829, 29830, 37281, 37282},
    {8313, 16627, 24939, 33252, 33253, 33254, 41565, 41566}};

constexpr uint16_t SWEEP_MUTE_PERIOD = 2048;  // a sweep target at or above this silences the pulse
constexpr uint16_t PULSE_MIN_PERIOD = 8;      // shorter periods silence the pulse

int region_index() { return region.pal ? 1 : 0; }

// The two pulse channels keep the same fields under different names; this
// gathers one channel's fields so the logic is written once.
struct pulse_ref {
    uint16_t& period;
    uint16_t& timer;
    uint8_t& step;
    uint8_t& env_start;
    uint8_t& env_div;
    uint8_t& env_vol;
    uint8_t& sweep_div;
    uint8_t& sweep_reload;
    const uint8_t* reg;  // its four registers in apu.reg
    int channel;
};

inline pulse_ref pulse1() {
    return {apu.pulse1_period,   apu.pulse1_timer,    apu.pulse1_step,      apu.pulse1_env_start,
            apu.pulse1_env_div,  apu.pulse1_env_vol,  apu.pulse1_sweep_div, apu.pulse1_sweep_reload,
            apu.reg + 0,         PULSE1};
}

inline pulse_ref pulse2() {
    return {apu.pulse2_period,   apu.pulse2_timer,    apu.pulse2_step,      apu.pulse2_env_start,
            apu.pulse2_env_div,  apu.pulse2_env_vol,  apu.pulse2_sweep_div, apu.pulse2_sweep_reload,
            apu.reg + 4,         PULSE2};
}

// Pulse 1 negates in ones' complement, pulse 2 in two's complement: the one
// difference between the two sweep units.
inline uint16_t sweep_target(const pulse_ref& p) {
    const uint8_t r = p.reg[1];
    const int change = p.period >> (r & 7);
    if (r & 0x08) {
        const int target = p.period - change - (p.channel == PULSE1 ? 1 : 0);
        return uint16_t(target > 0 ? target : 0);
    }
    return uint16_t(p.period + change);
}

//-----------------------------------------------------------------------------
// [SECTION] Envelopes, sweeps and the linear counter (audio output only)
//-----------------------------------------------------------------------------

void envelope_clock(uint8_t& start, uint8_t& divider, uint8_t& volume, uint8_t reg) {
    if (start) {
        start = 0;
        volume = 15;
        divider = reg & 0x0F;
        return;
    }
    if (divider) {
        --divider;
        return;
    }
    divider = reg & 0x0F;
    if (volume)
        --volume;
    else if (reg & 0x20)
        volume = 15;
}

void quarter_clock() {
    envelope_clock(apu.pulse1_env_start, apu.pulse1_env_div, apu.pulse1_env_vol, apu.reg[0x0]);
    envelope_clock(apu.pulse2_env_start, apu.pulse2_env_div, apu.pulse2_env_vol, apu.reg[0x4]);
    envelope_clock(apu.noise_env_start, apu.noise_env_div, apu.noise_env_vol, apu.reg[0xC]);
    if (apu.tri_linear_reload)
        apu.tri_linear = apu.reg[0x8] & 0x7F;
    else if (apu.tri_linear)
        --apu.tri_linear;
    if (!(apu.reg[0x8] & 0x80)) apu.tri_linear_reload = 0;
}

void sweep_clock(const pulse_ref& p) {
    const uint8_t r = p.reg[1];
    const uint8_t reload = (r >> 4) & 7;
    if (p.sweep_div == 0) {
        const uint16_t target = sweep_target(p);
        if ((r & 0x07) && (r & 0x80) && p.period >= PULSE_MIN_PERIOD && target < SWEEP_MUTE_PERIOD)
            p.period = target;
        p.sweep_reload = 0;
        p.sweep_div = reload;
    } else if (p.sweep_reload) {
        p.sweep_reload = 0;
        p.sweep_div = reload;
    } else {
        --p.sweep_div;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Length counters and the frame counter
//-----------------------------------------------------------------------------

// A reload written in the very cycle of a half clock loses against a running
// counter, and a fresh reload is not counted down in that clock.
void length_step(bool half_clock) {
    for (uint8_t* c : apu.len) {
        if (half_clock) {
            if (c[APU_LEN_RELOAD_PENDING]) {
                if (c[APU_LEN_COUNTER])
                    c[APU_LEN_RELOAD_PENDING] = 0;
                else
                    c[APU_LEN_COUNTER] = c[APU_LEN_RELOAD_VALUE];
            }
            if (!c[APU_LEN_ENABLED]) c[APU_LEN_COUNTER] = 0;
            if (c[APU_LEN_COUNTER] && !c[APU_LEN_HALT] && !c[APU_LEN_RELOAD_PENDING]) --c[APU_LEN_COUNTER];
        } else if (c[APU_LEN_RELOAD_PENDING]) {
            c[APU_LEN_COUNTER] = c[APU_LEN_RELOAD_VALUE];
            c[APU_LEN_RELOAD_PENDING] = 0;
        }
    }
}

// Advances the count and reports the clocks the sequencer gives this step.
void frame_counter_step(bool& quarter, bool& half) {
    uint16_t n = uint16_t(apu.counter + 1);
    if (apu.reset_delay >= 0) {
        apu.reset_delay = int8_t(apu.reset_delay - 1);
        if (apu.reset_delay < 0) n = 1;
    }
    apu.counter = n;

    const frame_sequence& fs = frame_sequences[region_index()];
    quarter = half = false;
    if (n == fs.quarter1 || n == fs.quarter3) {
        quarter = true;
    } else if (n == fs.half2) {
        quarter = half = true;
    } else if (!apu.five_step) {
        if (n == fs.irq_flag) {
            apu.frame_irq = 1;
        } else if (n == fs.irq_raise) {
            apu.frame_irq = 1;
            if (!apu.irq_inhibit) apu.frame_irq_out = 1;
            quarter = half = true;
        } else if (n == fs.four_end) {
            apu.frame_irq = apu.irq_inhibit ? 0 : 1;
            if (!apu.irq_inhibit) apu.frame_irq_out = 1;
            apu.counter = 0;
        }
    } else if (n == fs.five_clock) {
        quarter = half = true;
    } else if (n == fs.five_end) {
        apu.counter = 0;
    }
    // A $4017 write with bit 7 leaves its clocks pending for this step.
    quarter = quarter || apu.quarter;
    half = half || apu.half;
}

// Halt bits take effect one step after their write.
void refresh_halt_flags() {
    apu.len[PULSE1][APU_LEN_HALT] = (apu.reg[0x0] >> 5) & 1;
    apu.len[PULSE2][APU_LEN_HALT] = (apu.reg[0x4] >> 5) & 1;
    apu.len[TRIANGLE][APU_LEN_HALT] = (apu.reg[0x8] >> 7) & 1;
    apu.len[NOISE][APU_LEN_HALT] = (apu.reg[0xC] >> 5) & 1;
}

//-----------------------------------------------------------------------------
// [SECTION] DMC output unit
//-----------------------------------------------------------------------------

// Runs on the APU's clock steps (put = 0); the timer counts CPU cycles.
void dmc_output_step() {
    const bool just_fetched = apu.dmc_dma_cooldown == 2;
    apu.dmc_timer = uint16_t(apu.dmc_timer - 2);
    if (apu.dmc_timer == 0) {
        apu.dmc_timer = apu.dmc_rate;
        if (!apu.dmc_out_silent) {
            if (apu.dmc_shifter & 1) {
                if (apu.dmc_level <= 125) apu.dmc_level += 2;
            } else if (apu.dmc_level >= 2) {
                apu.dmc_level -= 2;
            }
        }
        apu.dmc_shifter >>= 1;
        if (--apu.dmc_bits == 0) {
            apu.dmc_bits = 8;
            apu.dmc_out_silent = apu.dmc_have_buffer ? 0 : 1;
            if (apu.dmc_have_buffer) {
                apu.dmc_shifter = apu.dmc_buffer;
                apu.dmc_have_buffer = 0;
            }
            if (apu.dmc_bytes || apu.implicit_abort_armed) {
                if (!apu.dmc_dma && !just_fetched) apu.dmc_dma = apu.dmc_dma_halt = 1;
                apu.implicit_abort = apu.implicit_abort_armed;
                apu.implicit_abort_armed = 0;
                apu.dmc_silent = 0;
            } else {
                apu.dmc_silent = 1;
            }
        }
    }
    if (apu.dmc_dma_cooldown) apu.dmc_dma_cooldown -= 2;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] apu_step and the IRQ line
//-----------------------------------------------------------------------------

apu_lazy_clock apu_lazy = {0, 1, 0, 0, 0};
uint8_t apu_reference_step;
uint8_t apu_irq_dirty = 1;

void apu_power_on() {
    std::memset(&apu, 0, sizeof apu);
    apu_lazy = {0, 1, 0, 0, 0};
    apu_irq_dirty = 1;
    apu.put = 1;
    apu.reset_delay = -1;
    apu.dmc_rate = dmc_rates[region_index()][0];
    apu.dmc_timer = 1022;
    apu.dmc_addr = apu.dmc_sample_addr = 0xC000;
    apu.dmc_sample_len = 1;
    apu.dmc_bits = 8;
    apu.dmc_silent = 1;
    apu.dmc_out_silent = 1;
    apu.noise_lfsr = 1;
    apu.noise_period = 4;
    apu.tri_out = 15;
}

void apu_step() {
    // A read clocks its controller two steps later; a held strobe keeps
    // reloading instead.
    if (apu.shift_delay[0] | apu.shift_delay[1] | apu.strobe) {
        if (apu.strobe) {
            apu.shift_delay[0] = apu.shift_delay[1] = 0;
        } else {
            for (int p = 0; p < 2; ++p)
                if (apu.shift_delay[p] && --apu.shift_delay[p] == 0) apu.shift[p] = uint8_t(apu.shift[p] << 1 | 1);
        }
    }

    if (apu.put) {
        if (apu.frame_irq_clear) {
            apu.frame_irq_clear = 0;
            apu.frame_irq_out = 0;
            apu.frame_irq = 0;
        }
        if (apu.dmc_start_delay && --apu.dmc_start_delay == 0 && !apu.dmc_dma) {
            apu.dmc_dma = apu.dmc_dma_halt = 1;
            apu.dmc_silent = 0;
        }
    } else {
        if (!apu.strobe) {
            apu.strobed = 0;
        } else if (!apu.strobed) {
            apu.shift[0] = apu.buttons[0];
            apu.shift[1] = apu.buttons[1];
            apu.strobed = 1;
        }
        dmc_output_step();
    }

    if (apu.dmc_enable_delay && --apu.dmc_enable_delay == 0) {
        apu.dmc_playing = apu.dmc_enable;
        if (!apu.dmc_playing) apu.dmc_bytes = 0;
    }

    bool quarter, half;
    frame_counter_step(quarter, half);
    const bool audio = audio_out.audio_on != 0;
    if (quarter) {
        apu.quarter = 0;
        if (audio) quarter_clock();
    }
    if (half && audio) {
        sweep_clock(pulse1());
        sweep_clock(pulse2());
    }
    if (half || (apu.len[0][APU_LEN_RELOAD_PENDING] | apu.len[1][APU_LEN_RELOAD_PENDING] |
                 apu.len[2][APU_LEN_RELOAD_PENDING] | apu.len[3][APU_LEN_RELOAD_PENDING]))
        length_step(half);

    apu.half = 0;
    refresh_halt_flags();

    if (audio) apu_mix();
    apu.put ^= 1;
}

apu_state* apu_state_get(size_t* size) {
    apu_sync();
    *size = sizeof apu;
    return &apu;
}

namespace {

// What the IRQ line and the frame IRQ's output would be after an update now.
struct irq_update {
    uint8_t line;
    uint8_t frame_out;
};

irq_update irq_line_update() {
    const uint8_t line = (cart_irq_line() || apu.dmc_irq || apu.frame_irq_out) ? 1 : 0;
    // The frame IRQ reaches the line one cycle after its flag.
    const uint8_t out = (apu.frame_irq && !apu.irq_inhibit) ? 1 : apu.frame_irq_out;
    return {line, out};
}

}  // namespace

void apu_update_irq_line() {
    const irq_update u = irq_line_update();
    // The reference step samples every cycle, whatever was marked.
    apu_irq_dirty = (u.line != hw.irq_line || u.frame_out != apu.frame_irq_out || apu_reference_step) ? 1 : 0;
    hw.irq_line = u.line;
    apu.frame_irq_out = u.frame_out;
}

bool apu_irq_line_stands() {
    if (apu_reference_step) return false;
    const irq_update u = irq_line_update();
    return u.line == hw.irq_line && u.frame_out == apu.frame_irq_out;
}

//-----------------------------------------------------------------------------
// [SECTION] Lazy clock
//-----------------------------------------------------------------------------

namespace {

// True when a step changes nothing but the frame count, the DMC timer, the
// parity, the halt flags and strobed (and with audio on the channel timers
// and the mixer's sums), as long as the count meets no sequencer action, the
// DMC timer does not expire and no sample is pushed: no delay counts down,
// no clock or reload is pending, no DMA can take the bus.
bool steps_are_quiet() {
    if (apu_reference_step) return false;
    if (apu.shift_delay[0] | apu.shift_delay[1] | apu.strobe) return false;
    if (apu.frame_irq_clear | apu.dmc_start_delay | apu.dmc_enable_delay | apu.dmc_dma_cooldown) return false;
    if (apu.reset_delay >= 0 || (apu.quarter | apu.half)) return false;
    for (const uint8_t* c : apu.len)
        if (c[APU_LEN_RELOAD_PENDING]) return false;
    // A request the stopped DMC can no longer serve waits without taking the
    // bus. The OAM DMA reads only the parity, which counts the owed steps.
    return !(apu.dmc_dma && (apu.dmc_playing || apu.implicit_abort));
}

// Steps until the frame count reaches n (the count wraps at 16 bits).
uint32_t steps_to_count(uint16_t n) {
    const uint16_t d = uint16_t(n - apu.counter);
    return d ? d : 0x10000u;
}

// The first step, counted from 1, that must run as apu_step.
uint32_t next_horizon() {
    if (!steps_are_quiet()) return 1;
    const frame_sequence& fs = frame_sequences[region_index()];
    uint32_t h = std::min({steps_to_count(fs.quarter1), steps_to_count(fs.half2), steps_to_count(fs.quarter3)});
    if (apu.five_step)
        h = std::min({h, steps_to_count(fs.five_clock), steps_to_count(fs.five_end)});
    else
        h = std::min({h, steps_to_count(fs.irq_flag), steps_to_count(fs.irq_raise), steps_to_count(fs.four_end)});
    // The timer drops by 2 on parity-0 steps; an odd one never reaches 0.
    if (!(apu.dmc_timer & 1)) {
        const uint32_t clocks = apu.dmc_timer ? apu.dmc_timer / 2u : 0x8000u;
        h = std::min(h, apu.put ? 2 * clocks : 2 * clocks - 1);
    }
    // Quiet steps push their samples as they pass the sample points, which
    // needs a clock that can run ahead.
    if (audio_out.audio_on && audio_output_cycles_to_sample() == 0) return 1;
    return h;
}

void run_quiet_audio(uint32_t n, const double* board);

// Board levels recorded for owed steps; bounds how far the clock may run
// ahead of the mixer while the board has sound.
constexpr uint32_t BOARD_LEVELS = 256;
double board_levels[BOARD_LEVELS];

// Between two APU clocks the bus clocks the board once, except while extra
// lines run (the APU stands still): then the levels are recorded as they come.
void set_horizon(uint32_t h) {
    apu_lazy.board_history = 0;
    if (h > 1 && audio_out.audio_on && cart_has_audio() && cart_audio_history() && !extra_lines.scanlines) {
        apu_lazy.board_until = 0;
        apu_lazy.board_history = 1;
        apu_lazy.board_mark = cart_audio_clock();
        apu_lazy.horizon = std::min(h, BOARD_LEVELS);
    } else if (h > 1 && audio_out.audio_on && cart_has_audio()) {
        apu_lazy.board_until = std::min(h, BOARD_LEVELS);
        apu_lazy.horizon = 1;
    } else {
        apu_lazy.board_until = 0;
        apu_lazy.horizon = h;
    }
}

// Runs n quiet steps at once: exactly what n apu_steps do before the horizon.
void run_quiet_steps(uint32_t n, const double* board) {
    if (n == 0) return;
    if (audio_out.audio_on) run_quiet_audio(n, board);
    const uint32_t clock_steps = apu.put ? n / 2 : (n + 1) / 2;
    apu.counter = uint16_t(apu.counter + n);
    apu.dmc_timer = uint16_t(apu.dmc_timer - 2 * clock_steps);
    if (clock_steps) apu.strobed = 0;
    refresh_halt_flags();
    apu.put = uint8_t(apu.put ^ (n & 1));
}

// The board's level for each of n owed steps, or null without board sound.
const double* owed_board_levels(uint32_t n) {
    if (apu_lazy.board_history) {
        if (n) cart_audio_levels(apu_lazy.board_mark + 1, n, board_levels);
        return board_levels;
    }
    return apu_lazy.board_until ? board_levels : nullptr;
}

}  // namespace

void apu_run_owed() {
    if (apu_lazy.owed < apu_lazy.board_until) {
        board_levels[apu_lazy.owed - 1] = cart_audio_sample();
        return;
    }
    run_quiet_steps(apu_lazy.owed - 1, owed_board_levels(apu_lazy.owed - 1));
    apu_lazy.owed = 0;
    apu_step();
    apu_irq_dirty = 1;
    set_horizon(next_horizon());
}

void apu_sync() {
    run_quiet_steps(apu_lazy.owed, owed_board_levels(apu_lazy.owed));
    apu_lazy.owed = 0;
    // The caller may change the block (or load a machine): the next step runs
    // in full and looks again, and the IRQ line is sampled again.
    apu_irq_dirty = 1;
    apu_lazy.horizon = 1;
    apu_lazy.board_until = 0;
    apu_lazy.board_history = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Registers and ports
//-----------------------------------------------------------------------------

namespace {

void length_load(int channel, uint8_t value) {
    uint8_t* c = apu.len[channel];
    if (!c[APU_LEN_ENABLED]) return;
    c[APU_LEN_RELOAD_PENDING] = 1;
    c[APU_LEN_RELOAD_VALUE] = apu_length_table[value >> 3];
}

void pulse_write(const pulse_ref& p, unsigned r, uint8_t value) {
    switch (r) {
    case 1: p.sweep_reload = 1; break;
    case 2: p.period = uint16_t((p.period & 0x700) | value); break;
    case 3:
        length_load(p.channel, value);
        p.period = uint16_t((p.period & 0xFF) | (value & 7) << 8);
        p.step = 0;
        p.env_start = 1;
        break;
    default: break;
    }
}

void status_write(uint8_t value) {
    const uint8_t dmc_on = (value >> 4) & 1;
    apu.dmc_enable = dmc_on;
    for (int c = 0; c < 4; ++c) {
        apu.len[c][APU_LEN_ENABLED] = (value >> c) & 1;
        if (!apu.len[c][APU_LEN_ENABLED]) apu.len[c][APU_LEN_COUNTER] = 0;
    }
    apu.dmc_enable_delay = apu.put ? 3 : 4;
    if (dmc_on && apu.dmc_bytes == 0) {
        apu.dmc_addr = apu.dmc_sample_addr;
        apu.dmc_bytes = apu.dmc_sample_len;
        if (apu.dmc_silent) apu.dmc_start_delay = 2;
    }
    apu.dmc_irq = 0;
    // An enable or disable that lands right on the output unit's fetch
    // request shifts what the DMA sees (the implicit abort and the late stop).
    if (dmc_on) {
        if ((apu.dmc_timer == 10 && !apu.put) || (apu.dmc_timer == 8 && apu.put)) apu.implicit_abort_armed = 1;
    } else if (apu.dmc_timer == 2 && !apu.put) {
        apu.dmc_enable_delay = 6;
    } else if (apu.dmc_timer == apu.dmc_rate && apu.put) {
        apu.dmc_enable_delay = 5;
    }
}

}  // namespace

void apu_write_register(uint16_t address, uint8_t value) {
    apu_sync();
    const unsigned r = address & 0x1F;
    if (r < 0x10) apu.reg[r] = value;
    switch (r) {
    case 0x00: case 0x01: case 0x02: case 0x03: pulse_write(pulse1(), r, value); break;
    case 0x04: case 0x05: case 0x06: case 0x07: pulse_write(pulse2(), r - 4, value); break;
    case 0x0A: apu.tri_period = uint16_t((apu.tri_period & 0x700) | value); break;
    case 0x0B:
        length_load(TRIANGLE, value);
        apu.tri_linear_reload = 1;
        apu.tri_period = uint16_t((apu.tri_period & 0xFF) | (value & 7) << 8);
        break;
    case 0x0E: apu.noise_period = noise_periods[region_index()][value & 0x0F]; break;
    case 0x0F:
        length_load(NOISE, value);
        apu.noise_env_start = 1;
        break;
    case 0x10:
        apu.dmc_loop = (value >> 6) & 1;
        apu.dmc_irq_enable = (value >> 7) & 1;
        apu.dmc_rate = dmc_rates[region_index()][value & 0x0F];
        if (!apu.dmc_irq_enable) apu.dmc_irq = 0;
        break;
    case 0x11: apu.dmc_level = value & 0x7F; break;
    case 0x12: apu.dmc_sample_addr = uint16_t(0xC000 + value * 64); break;
    case 0x13: apu.dmc_sample_len = uint16_t(value * 16 + 1); break;
    case 0x14:
        apu.oam_dma = 1;
        apu.oam_dma_first = 1;
        apu.oam_dma_index = 0;
        apu.oam_dma_page = value;
        break;
    case 0x15: status_write(value); break;
    case 0x16:
        apu.strobe = value & 1;
        if (!apu.strobe) apu.strobed = 0;
        break;
    case 0x17:
        apu.five_step = (value >> 7) & 1;
        apu.irq_inhibit = (value >> 6) & 1;
        if (apu.five_step) apu.quarter = apu.half = 1;
        if (apu.irq_inhibit) apu.frame_irq = apu.frame_irq_out = 0;
        apu.reset_delay = apu.put ? 3 : 4;
        break;
    default: break;
    }
}

uint8_t apu_read_status() {
    apu_sync();
    uint8_t v = uint8_t(apu.dmc_irq << 7 | apu.frame_irq << 6 | (hw.internal_bus & 0x20));
    if (apu.dmc_bytes && apu.dmc_enable) v |= 0x10;
    for (int c = 0; c < 4; ++c)
        if (apu.len[c][APU_LEN_COUNTER]) v |= uint8_t(1 << c);
    apu.frame_irq_clear = 1;
    hw.internal_bus = v;
    return v;
}

uint8_t apu_read_controller(int port) {
    apu_sync();
    port &= 1;
    apu.shift_delay[port] = 2;
    apu.strobed = 0;
    return apu.shift[port] >> 7;
}

//-----------------------------------------------------------------------------
// [SECTION] Channel timers and outputs
//-----------------------------------------------------------------------------

namespace {

inline void pulse_timer_step(const pulse_ref& p) {
    if (p.timer == 0) {
        p.timer = p.period;
        p.step = (p.step + 1) & 7;
    } else {
        --p.timer;
    }
}

inline uint8_t pulse_level(const pulse_ref& p) {
    const uint8_t r0 = p.reg[0];
    if (!((duty_bytes[r0 >> 6] >> (7 - p.step)) & 1)) return 0;
    if (!apu.len[p.channel][APU_LEN_COUNTER] || p.period < PULSE_MIN_PERIOD) return 0;
    if (sweep_target(p) >= SWEEP_MUTE_PERIOD) return 0;
    return (r0 & 0x10) ? (r0 & 0x0F) : p.env_vol;
}

inline apu_levels current_levels() {
    apu_levels l;
    l.pulse1 = pulse_level(pulse1());
    l.pulse2 = pulse_level(pulse2());
    l.triangle = apu.tri_out;
    const uint8_t r = apu.reg[0xC];
    l.noise = (!apu.len[NOISE][APU_LEN_COUNTER] || (apu.noise_lfsr & 1)) ? 0
              : (r & 0x10)                                                ? (r & 0x0F)
                                                                          : apu.noise_env_vol;
    l.dmc = apu.dmc_level;
    return l;
}

}  // namespace

apu_levels apu_channel_levels() {
    apu_sync();
    return current_levels();
}

void apu_mix() {
    if (!apu.put) {
        pulse_timer_step(pulse1());
        pulse_timer_step(pulse2());
    }

    if (apu.noise_timer == 0) {
        apu.noise_timer = uint16_t(apu.noise_period - 1);
        const unsigned tap = (apu.reg[0xE] & 0x80) ? 6 : 1;
        const unsigned feedback = (apu.noise_lfsr ^ (apu.noise_lfsr >> tap)) & 1;
        apu.noise_lfsr = uint16_t(apu.noise_lfsr >> 1 | feedback << 14);
    } else {
        --apu.noise_timer;
    }

    if (apu.tri_timer == 0) {
        apu.tri_timer = apu.tri_period;
        if (apu.len[TRIANGLE][APU_LEN_COUNTER] && apu.tri_linear) apu.tri_step = (apu.tri_step + 1) & 31;
    } else {
        --apu.tri_timer;
    }
    // Periods 0 and 1 are ultrasonic; the output holds instead of buzzing.
    if (apu.tri_period > 1) apu.tri_out = apu.tri_step < 16 ? 15 - apu.tri_step : apu.tri_step - 16;

    const apu_levels l = current_levels();
    audio_output_mix(l.pulse1, l.pulse2, l.triangle, l.noise, l.dmc);
}

//-----------------------------------------------------------------------------
// [SECTION] Channel timers over quiet steps
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t NEVER = 0xFFFFFFFFu;

// Counts a timer that reloads from period at 0 down n times; returns the
// reloads (the moments its channel steps).
inline uint32_t count_down(uint16_t& timer, uint32_t period, uint32_t n) {
    if (n <= timer) {
        timer = uint16_t(timer - n);
        return 0;
    }
    n -= timer + 1u;
    timer = uint16_t(period - n % (period + 1));
    return 1 + n / (period + 1);
}

// Parity-0 steps among n steps that start at parity put.
inline uint32_t clock_steps(uint32_t n, uint8_t put) { return put ? n / 2 : (n + 1) / 2; }

// Steps, counted from 1, to the first one whose timer reload can change the
// channel's level; NEVER while the level cannot change before the horizon.
uint32_t pulse_change(const pulse_ref& p, uint8_t put) {
    const uint8_t r0 = p.reg[0];
    const uint8_t volume = (r0 & 0x10) ? (r0 & 0x0F) : p.env_vol;
    if (!volume || !apu.len[p.channel][APU_LEN_COUNTER] || p.period < PULSE_MIN_PERIOD ||
        sweep_target(p) >= SWEEP_MUTE_PERIOD)
        return NEVER;
    const uint32_t clocks = p.timer + 1u;
    return put ? 2 * clocks : 2 * clocks - 1;
}

uint32_t triangle_change() {
    if (apu.tri_period <= 1 || !apu.len[TRIANGLE][APU_LEN_COUNTER] || !apu.tri_linear) return NEVER;
    return apu.tri_timer + 1u;
}

uint32_t noise_change() {
    const uint8_t r = apu.reg[0xC];
    const uint8_t volume = (r & 0x10) ? (r & 0x0F) : apu.noise_env_vol;
    if (!volume || !apu.len[NOISE][APU_LEN_COUNTER]) return NEVER;
    return apu.noise_timer + 1u;
}

// n steps of the channel timers as apu_mix runs them, starting at parity put.
void advance_channels(uint32_t n, uint8_t put) {
    const uint32_t clocks = clock_steps(n, put);
    apu.pulse1_step = uint8_t((apu.pulse1_step + count_down(apu.pulse1_timer, apu.pulse1_period, clocks)) & 7);
    apu.pulse2_step = uint8_t((apu.pulse2_step + count_down(apu.pulse2_timer, apu.pulse2_period, clocks)) & 7);

    uint32_t noise_steps = count_down(apu.noise_timer, uint16_t(apu.noise_period - 1), n);
    // The register shifts right and takes bit 0 ^ bit tap in at bit 14: the
    // first 15 - tap new bits come from bits that are all still the old
    // ones, so that many shifts are one.
    const unsigned tap = (apu.reg[0xE] & 0x80) ? 6 : 1;
    // A bit 15 a loaded block may hold lands where the first new bit goes and
    // is ORed into it, as the single shift ORs it into bit 14.
    unsigned lfsr = apu.noise_lfsr;
    while (noise_steps) {
        const unsigned k = std::min(noise_steps, 15u - tap);
        const unsigned fresh = (lfsr ^ (lfsr >> tap)) & ((1u << k) - 1);
        lfsr = lfsr >> k | fresh << (15 - k);
        noise_steps -= k;
    }
    apu.noise_lfsr = uint16_t(lfsr);

    const uint32_t tri_steps = count_down(apu.tri_timer, apu.tri_period, n);
    if (apu.len[TRIANGLE][APU_LEN_COUNTER] && apu.tri_linear) apu.tri_step = uint8_t((apu.tri_step + tri_steps) & 31);
    if (apu.tri_period > 1) apu.tri_out = apu.tri_step < 16 ? 15 - apu.tri_step : apu.tri_step - 16;
}

inline void hold_current_levels(uint32_t n, const double* board) {
    const apu_levels l = current_levels();
    audio_output_hold(audio_output_level(l.pulse1, l.pulse2, l.triangle, l.noise, l.dmc), n, board);
}

// The channel timers and the mixer over n quiet steps: runs of steps where
// no level changes are added at once, and each step that can change one runs
// on its own. Nothing else moves in a quiet step (envelopes, sweeps, length
// and linear counters and the DMC level change only at the horizon).
void run_quiet_audio(uint32_t n, const double* board) {
    uint8_t put = apu.put;
    while (n) {
        // The triangle's output follows its step from the first step on.
        if (apu.tri_period > 1) apu.tri_out = apu.tri_step < 16 ? 15 - apu.tri_step : apu.tri_step - 16;
        const uint32_t change =
            std::min({pulse_change(pulse1(), put), pulse_change(pulse2(), put), triangle_change(), noise_change()});
        const uint32_t held = std::min(n, change - 1);
        if (held) {
            hold_current_levels(held, board);
            advance_channels(held, put);
            put = uint8_t(put ^ (held & 1));
            n -= held;
            if (board) board += held;
        }
        if (n) {
            advance_channels(1, put);
            hold_current_levels(1, board);
            put ^= 1;
            n -= 1;
            if (board) board += 1;
        }
    }
}

}  // namespace
