// APU unit tests: the frame counter and its IRQ, length counters, envelopes,
// sweeps, channel timers, the DMC output unit, $4015 and the controllers,
// driven through apu_step and the register ports with a fake board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/apu_fakes.h"

namespace {

void write(uint16_t address, uint8_t value) { apu_write_register(address, value); }

// Writes $4017 and runs until the frame counter has restarted (count 1).
// Returns the number of steps that took.
int write_4017_and_restart(uint8_t value) {
    write(0x4017, value);
    for (int steps = 1; steps < 10; ++steps) {
        fake_cycle();
        if (apu.reset_delay < 0 && apu.counter == 1) return steps;
    }
    return -1;
}

// Runs until the frame counter shows count n (n >= current count).
void run_to_count(uint16_t n) {
    while (apu.counter != n) fake_cycle();
}

//-----------------------------------------------------------------------------
// Frame counter
//-----------------------------------------------------------------------------

TEST(ApuFrameCounter, RestartsThreeOrFourCyclesAfterA4017Write) {
    for (uint8_t put : {1, 0}) {
        fake_power_on(false);
        if (apu.put != put) fake_cycle();
        ASSERT_EQ(apu.put, put);
        EXPECT_EQ(write_4017_and_restart(0x00), put ? 4 : 5) << "put " << int(put);
    }
}

struct clock_case {
    bool pal;
    uint8_t mode;  // $4017 value
    std::vector<int> quarters, halves;
};

// Counts at which the sequencer clocks, seen through the linear counter
// (quarter clocks) and the triangle's length counter (half clocks).
TEST(ApuFrameCounter, ClocksAtTheSequenceCounts) {
    const clock_case cases[] = {
        {false, 0x00, {7457, 14913, 22371, 29829}, {14913, 29829}},
        {false, 0x80, {7457, 14913, 22371, 37281}, {14913, 37281}},
        {true, 0x00, {8313, 16627, 24939, 33253}, {16627, 33253}},
        {true, 0x80, {8313, 16627, 24939, 41565}, {16627, 41565}},
    };
    for (const clock_case& c : cases) {
        fake_power_on(true, c.pal);
        write(0x4015, 0x04);
        write(0x4008, 0x7F);  // control clear: the linear counter counts down from 127
        write(0x400B, 0x08);  // length 254
        ASSERT_GT(write_4017_and_restart(c.mode), 0);
        std::vector<int> quarters, halves;
        uint8_t linear = apu.tri_linear, length = apu.len[2][APU_LEN_COUNTER];
        for (int i = 0; i < 45000 && (quarters.size() < 4 || halves.size() < 2); ++i) {
            fake_cycle();
            const int n = apu.counter;
            if (apu.tri_linear != linear) quarters.push_back(n);
            if (apu.len[2][APU_LEN_COUNTER] != length) halves.push_back(n);
            linear = apu.tri_linear;
            length = apu.len[2][APU_LEN_COUNTER];
        }
        EXPECT_EQ(quarters, c.quarters) << "pal " << c.pal << " mode " << int(c.mode);
        EXPECT_EQ(halves, c.halves) << "pal " << c.pal << " mode " << int(c.mode);
    }
}

TEST(ApuFrameCounter, Write4017WithBit7ClocksAtTheNextStep) {
    fake_power_on(true);
    write(0x4015, 0x01);
    write(0x4000, 0x00);  // envelope period 0, no halt
    write(0x4003, 0x00);  // length 10, envelope start
    fake_cycle();         // the reload lands
    ASSERT_EQ(apu.len[0][APU_LEN_COUNTER], 10);
    write(0x4017, 0x80);
    fake_cycle();
    EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], 9);  // half clock
    EXPECT_EQ(apu.pulse1_env_vol, 15);          // quarter clock consumed the start flag
    EXPECT_EQ(apu.pulse1_env_start, 0);

    write(0x4017, 0x00);  // bit 7 clear: no immediate clock
    fake_cycle();
    EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], 9);
    EXPECT_EQ(apu.pulse1_env_vol, 15);
}

struct irq_row {
    int count;
    uint8_t flag, line;
};

TEST(ApuFrameCounter, IrqFlagAndLineTiming) {
    // The flag rises at 29828; the line follows one cycle later, at 29829,
    // and stays up through the wrap to the next frame.
    const irq_row normal[] = {{29827, 0, 0}, {29828, 1, 0}, {29829, 1, 1}, {0, 1, 1}, {1, 1, 1}};
    fake_power_on(false);
    for (const irq_row& r : normal) {
        run_to_count(uint16_t(r.count));
        apu_update_irq_line();
        EXPECT_EQ(apu.frame_irq, r.flag) << "count " << r.count;
        EXPECT_EQ(hw.irq_line, r.line) << "count " << r.count;
    }

    // Inhibited: the flag shows for counts 29828-29829 only and the line never rises.
    const irq_row inhibited[] = {{29827, 0, 0}, {29828, 1, 0}, {29829, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    fake_power_on(false);
    write_4017_and_restart(0x40);
    for (const irq_row& r : inhibited) {
        run_to_count(uint16_t(r.count));
        apu_update_irq_line();
        EXPECT_EQ(apu.frame_irq, r.flag) << "inhibited count " << r.count;
        EXPECT_EQ(hw.irq_line, r.line) << "inhibited count " << r.count;
    }

    // Five-step mode raises no flag at all.
    fake_power_on(false);
    write_4017_and_restart(0x80);
    for (int i = 0; i < 37282 * 2; ++i) {
        fake_cycle();
        ASSERT_EQ(apu.frame_irq, 0) << "step " << i;
    }
}

TEST(ApuFrameCounter, Writing4017WithBit6ClearsTheFlagAtOnce) {
    fake_power_on(false);
    run_to_count(29830 - 1);
    fake_cycle();
    ASSERT_EQ(apu.frame_irq, 1);
    write(0x4017, 0x40);
    EXPECT_EQ(apu.frame_irq, 0);
    EXPECT_EQ(apu.frame_irq_out, 0);
}

TEST(ApuFrameCounter, StatusReadClearsTheFlagOneOrTwoCyclesLater) {
    for (uint8_t put : {1, 0}) {
        fake_power_on(false);
        run_to_count(29829);
        if (apu.put != put) fake_cycle();
        ASSERT_EQ(apu.frame_irq, 1);
        EXPECT_EQ(apu_read_status() & 0x40, 0x40);
        EXPECT_EQ(apu.frame_irq, 1) << "not cleared by the read itself";
        fake_cycle();
        // The clear happens on a step with put = 1: the next one, or the one after.
        EXPECT_EQ(apu.frame_irq, put ? 0 : 1) << "put " << int(put);
        fake_cycle();
        EXPECT_EQ(apu.frame_irq, 0) << "put " << int(put);
    }
}

TEST(ApuIrqLine, CombinesBoardDmcAndFrame) {
    fake_power_on(false);
    apu_update_irq_line();
    EXPECT_EQ(hw.irq_line, 0);
    fake.board_irq = true;
    apu_update_irq_line();
    EXPECT_EQ(hw.irq_line, 1);
    fake.board_irq = false;
    apu.dmc_irq = 1;
    apu_update_irq_line();
    EXPECT_EQ(hw.irq_line, 1);
    write(0x4015, 0x00);  // any $4015 write acknowledges the DMC interrupt
    apu_update_irq_line();
    EXPECT_EQ(hw.irq_line, 0);
}

//-----------------------------------------------------------------------------
// Length counters and $4015
//-----------------------------------------------------------------------------

TEST(ApuLength, LoadsOnlyWhileEnabledAndClearsOnDisable) {
    fake_power_on(false);
    write(0x4003, 0x08);  // disabled: ignored
    fake_cycle();
    EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], 0);

    write(0x4015, 0x0F);
    const uint16_t length_regs[4] = {0x4003, 0x4007, 0x400B, 0x400F};
    for (int c = 0; c < 4; ++c) write(length_regs[c], uint8_t(c << 3));  // 10, 254, 20, 2
    fake_cycle();
    EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], 10);
    EXPECT_EQ(apu.len[1][APU_LEN_COUNTER], 254);
    EXPECT_EQ(apu.len[2][APU_LEN_COUNTER], 20);
    EXPECT_EQ(apu.len[3][APU_LEN_COUNTER], 2);
    EXPECT_EQ(apu_read_status() & 0x0F, 0x0F);

    write(0x4015, 0x05);  // disable pulse 2 and noise
    EXPECT_EQ(apu.len[1][APU_LEN_COUNTER], 0);
    EXPECT_EQ(apu.len[3][APU_LEN_COUNTER], 0);
    EXPECT_EQ(apu_read_status() & 0x0F, 0x05);
}

TEST(ApuLength, HaltStopsTheCountdownOneStepAfterItsWrite) {
    fake_power_on(false);
    write(0x4015, 0x01);
    write(0x4000, 0x20);  // halt
    write(0x4003, 0x00);  // 10
    fake_cycle();
    for (int i = 0; i < 5; ++i) {
        write(0x4017, 0x80);
        fake_cycle();
    }
    EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], 10);
    write(0x4000, 0x00);
    write(0x4017, 0x80);
    fake_cycle();  // the halt flag refreshes only after this step's clock
    EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], 10);
    write(0x4017, 0x80);
    fake_cycle();
    EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], 9);
}

TEST(ApuLength, WriteInTheHalfClockCycle) {
    struct row {
        uint8_t before;  // counter before the write
        uint8_t after;   // after the half-clock step
    };
    // A running counter ignores the write and counts down; a stopped one
    // takes the new value and is not counted down in that clock.
    const row rows[] = {{0, 20}, {10, 9}};
    for (const row& r : rows) {
        fake_power_on(false);
        write(0x4015, 0x01);
        if (r.before) {
            write(0x4003, 0x00);  // 10
            fake_cycle();
        }
        run_to_count(14912);
        ASSERT_EQ(apu.len[0][APU_LEN_COUNTER], r.before);
        write(0x4003, 0x10);  // 20
        fake_cycle();         // count 14913: half clock
        EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], r.after) << "before " << int(r.before);
        fake_cycle();
        EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], r.after) << "before " << int(r.before);
    }
}

TEST(ApuStatus, ReportsDmcAndPassesInternalBusBit5) {
    fake_power_on(false);
    hw.internal_bus = 0xFF;
    EXPECT_EQ(apu_read_status(), 0x20);
    EXPECT_EQ(hw.internal_bus, 0x20);
    hw.internal_bus = 0x00;
    apu.dmc_irq = 1;
    write(0x4013, 0x01);
    write(0x4015, 0x10);  // acknowledges the DMC IRQ, starts a 17-byte sample
    EXPECT_EQ(apu_read_status(), 0x10);
    EXPECT_EQ(apu.dmc_bytes, 17);
}

//-----------------------------------------------------------------------------
// Envelopes, sweeps and timers (audio output on)
//-----------------------------------------------------------------------------

void quarter_clock() {
    write(0x4017, 0x80);
    fake_cycle();
}

TEST(ApuEnvelope, DecayLoopAndPeriod) {
    struct row {
        uint8_t reg;  // $4000
        int clocks;   // after the one that consumes the start flag
        uint8_t volume;
    };
    const row rows[] = {
        {0x00, 1, 14}, {0x00, 15, 0}, {0x00, 16, 0},  // period 0: one step per clock, stops at 0
        {0x20, 15, 0}, {0x20, 16, 15},                // loop wraps to 15
        {0x03, 3, 15}, {0x03, 4, 14}, {0x03, 8, 13},  // period 3: one step per four clocks
    };
    for (const row& r : rows) {
        fake_power_on(true);
        write(0x4000, r.reg);
        write(0x4003, 0x00);
        quarter_clock();
        ASSERT_EQ(apu.pulse1_env_vol, 15);
        for (int i = 0; i < r.clocks; ++i) quarter_clock();
        EXPECT_EQ(apu.pulse1_env_vol, r.volume) << "reg " << int(r.reg) << " clocks " << r.clocks;
    }
}

TEST(ApuEnvelope, StandsStillWithAudioOffWhileLengthsRun) {
    fake_power_on(false);
    write(0x4015, 0x09);
    write(0x4000, 0x00);
    write(0x4003, 0x00);
    write(0x400F, 0x00);
    fake_cycle();  // the length reloads land
    for (int i = 0; i < 4; ++i) quarter_clock();
    EXPECT_EQ(apu.pulse1_env_start, 1);
    EXPECT_EQ(apu.pulse1_env_vol, 0);
    EXPECT_EQ(apu.noise_env_start, 1);
    EXPECT_EQ(apu.len[0][APU_LEN_COUNTER], 10 - 4);
    EXPECT_EQ(apu.len[3][APU_LEN_COUNTER], 10 - 4);
}

TEST(ApuLinearCounter, ReloadsWhileControlIsSet) {
    fake_power_on(true);
    write(0x4008, 0x85);  // control set: reload 5 on every clock
    write(0x400B, 0x00);
    for (int i = 0; i < 3; ++i) quarter_clock();
    EXPECT_EQ(apu.tri_linear, 5);
    write(0x4008, 0x05);  // control clear: the next clock reloads, then it counts down
    quarter_clock();
    EXPECT_EQ(apu.tri_linear, 5);
    quarter_clock();
    EXPECT_EQ(apu.tri_linear, 4);
}

TEST(ApuSweep, OneClockMovesThePeriod) {
    struct row {
        int channel;
        uint16_t period;
        uint8_t sweep;  // $4001/$4005
        uint16_t after;
    };
    const row rows[] = {
        {0, 0x100, 0x81, 0x180},  // add period >> 1
        {0, 0x100, 0x89, 0x07F},  // pulse 1 negates with an extra -1
        {1, 0x100, 0x89, 0x080},  // pulse 2 does not
        {0, 0x100, 0x80, 0x100},  // shift 0: no change
        {0, 0x100, 0x01, 0x100},  // disabled
        {0, 0x007, 0x81, 0x007},  // period below 8
        {0, 0x600, 0x81, 0x600},  // target $900 is out of range
        {1, 0x3FF, 0x82, 0x4FE},
    };
    for (const row& r : rows) {
        fake_power_on(true);
        const uint16_t base = r.channel ? 0x4004 : 0x4000;
        write(base + 1, r.sweep);
        write(base + 2, uint8_t(r.period));
        write(base + 3, uint8_t(r.period >> 8));
        quarter_clock();
        EXPECT_EQ(r.channel ? apu.pulse2_period : apu.pulse1_period, r.after)
            << "channel " << r.channel << " period " << r.period << " sweep " << int(r.sweep);
    }
}

TEST(ApuSweep, DividerPeriod) {
    fake_power_on(true);
    write(0x4001, 0xB7);  // enabled, divider period 3, shift 7
    write(0x4002, 0x00);
    write(0x4003, 0x01);  // period $100; each update adds 2
    std::vector<uint16_t> periods;
    for (int i = 0; i < 9; ++i) {
        quarter_clock();
        periods.push_back(apu.pulse1_period);
    }
    // Updates on the first clock, then every fourth.
    EXPECT_EQ(periods, (std::vector<uint16_t>{0x102, 0x102, 0x102, 0x102, 0x104, 0x104, 0x104, 0x104, 0x106}));
}

TEST(ApuPulse, OutputMutes) {
    struct row {
        uint16_t period;
        uint8_t sweep;
        bool length;
        uint8_t level;
    };
    const row rows[] = {
        {0x100, 0x00, true, 15},  // plays at the constant volume
        {0x007, 0x00, true, 0},   // too short a period
        {0x400, 0x00, true, 0},   // shift 0 targets $800, even with the sweep off
        {0x400, 0x01, true, 15},
        {0x7FF, 0x08, true, 15},  // negated targets never mute
        {0x100, 0x00, false, 0},  // length counter 0
    };
    for (const row& r : rows) {
        fake_power_on(true);
        write(0x4015, r.length ? 0x01 : 0x00);
        write(0x4000, 0xDF);  // duty 3 (high at step 0), constant volume 15
        write(0x4001, r.sweep);
        write(0x4002, uint8_t(r.period));
        write(0x4003, uint8_t(r.period >> 8));
        fake_cycle();
        apu.pulse1_step = 0;
        EXPECT_EQ(apu_channel_levels().pulse1, r.level) << "period " << r.period << " sweep " << int(r.sweep);
    }
}

TEST(ApuPulse, DutyPatterns) {
    const uint8_t expected[4] = {0x40, 0x60, 0x78, 0x9F};  // high steps, step 0 in bit 7
    for (int duty = 0; duty < 4; ++duty) {
        fake_power_on(true);
        write(0x4015, 0x01);
        write(0x4000, uint8_t(duty << 6 | 0x1F));
        write(0x4002, 0x20);
        write(0x4003, 0x00);
        fake_cycle();
        uint8_t seen = 0;
        for (int step = 0; step < 8; ++step) {
            apu.pulse1_step = uint8_t(step);
            if (apu_channel_levels().pulse1) seen |= uint8_t(0x80 >> step);
        }
        EXPECT_EQ(seen, expected[duty]) << "duty " << duty;
    }
}

// Cycles between successive advances of a channel's sequencer.
struct timer_case {
    const char* name;
    uint16_t period_reg;  // low period register
    uint16_t period;
    int cycles;
};

TEST(ApuTimers, SequencerRates) {
    const timer_case cases[] = {
        {"pulse 1", 0x4002, 0x0FD, 2 * (0x0FD + 1)},
        {"pulse 2", 0x4006, 0x008, 2 * (0x008 + 1)},
        {"triangle", 0x400A, 0x0FD, 0x0FD + 1},
        {"triangle", 0x400A, 0x002, 0x002 + 1},
    };
    for (const timer_case& c : cases) {
        fake_power_on(true);
        write(0x4015, 0x0F);
        write(0x4008, 0xFF);
        write(c.period_reg, uint8_t(c.period));
        write(uint16_t(c.period_reg + 1), uint8_t(c.period >> 8));
        auto position = [&] {
            return c.period_reg == 0x4002 ? apu.pulse1_step : c.period_reg == 0x4006 ? apu.pulse2_step : apu.tri_step;
        };
        quarter_clock();  // loads the linear counter
        std::vector<uint64_t> advances;
        uint8_t last = position();
        for (int i = 0; i < 20000 && advances.size() < 6; ++i) {
            fake_cycle();
            if (position() != last) advances.push_back(hw.cycles);
            last = position();
        }
        ASSERT_EQ(advances.size(), 6u) << c.name;
        for (size_t i = 1; i < advances.size(); ++i)
            EXPECT_EQ(int(advances[i] - advances[i - 1]), c.cycles) << c.name << " period " << c.period;
    }
}

TEST(ApuTimers, TriangleHoldsWithoutLengthOrLinear) {
    fake_power_on(true);
    write(0x4015, 0x04);
    write(0x4008, 0x00);  // linear reload 0
    write(0x400A, 0x10);
    write(0x400B, 0x00);
    quarter_clock();
    const uint8_t step = apu.tri_step;
    fake_cycles(1000);
    EXPECT_EQ(apu.tri_step, step);
}

TEST(ApuNoise, ShiftRateAndSequenceLengths) {
    struct row {
        uint8_t mode;  // $400E
        int cycle_length;
    };
    // Long mode runs through every nonzero 15-bit state; short mode from 1 repeats after 93.
    const row rows[] = {{0x00, 32767}, {0x80, 93}};
    for (const row& r : rows) {
        fake_power_on(true);
        write(0x400E, r.mode);  // period index 0: 4 cycles
        apu.noise_lfsr = 1;
        apu.noise_timer = 0;  // shift on the next cycle
        int shifts = 0;
        uint16_t last = apu.noise_lfsr;
        uint64_t first_shift = 0;
        for (int i = 0; i < 4 * 40000; ++i) {
            fake_cycle();
            if (apu.noise_lfsr != last) {
                if (shifts == 0) first_shift = hw.cycles;
                ++shifts;
                last = apu.noise_lfsr;
                if (apu.noise_lfsr == 1) break;
            }
        }
        EXPECT_EQ(shifts, r.cycle_length) << "mode " << int(r.mode);
        EXPECT_EQ(hw.cycles - first_shift, uint64_t(4 * (r.cycle_length - 1))) << "mode " << int(r.mode);
    }
}

TEST(ApuNoise, PeriodTablePerRegion) {
    fake_power_on(false);
    write(0x400E, 0x0F);
    EXPECT_EQ(apu.noise_period, 4068);
    fake_power_on(false, true);
    write(0x400E, 0x0F);
    EXPECT_EQ(apu.noise_period, 3778);
    write(0x4010, 0x00);
    EXPECT_EQ(apu.dmc_rate, 398);
}

//-----------------------------------------------------------------------------
// DMC output unit
//-----------------------------------------------------------------------------

TEST(ApuDmc, LevelStepsByTwoAndStaysInRange) {
    struct row {
        uint8_t start;
        uint8_t bits;  // shifter, bit 0 first
        uint8_t after_eight;
    };
    const row rows[] = {
        {125, 0xFF, 127},  // one step up, then held at 127
        {120, 0xFF, 126},  // 120 -> 126, then held (126 + 2 would leave the range)
        {2, 0x00, 0},
        {1, 0x00, 1},  // cannot go below 0
        {64, 0x55, 64},
    };
    for (const row& r : rows) {
        fake_power_on(false);
        write(0x4010, 0x0F);  // 54 cycles per bit
        write(0x4011, r.start);
        apu.dmc_out_silent = 0;
        apu.dmc_shifter = r.bits;
        apu.dmc_bits = 8;
        apu.dmc_timer = 2;
        int max_level = 0;
        for (int i = 0; i < 8 * 54; ++i) {
            fake_cycle();
            max_level = std::max<int>(max_level, apu.dmc_level);
        }
        EXPECT_EQ(apu.dmc_level, r.after_eight) << "start " << int(r.start);
        EXPECT_LE(max_level, 127);
    }
}

TEST(ApuDmc, OutputCycleRequestsAFetchWhileBytesRemain) {
    fake_power_on(false);
    write(0x4010, 0x0F);
    write(0x4013, 0x00);  // 1 byte
    apu.dmc_timer = 2;
    apu.dmc_bits = 1;
    apu.dmc_bytes = 1;
    if (apu.put) fake_cycle();
    fake_cycle();  // the output cycle ends on this clock step
    EXPECT_EQ(apu.dmc_dma, 1);
    EXPECT_EQ(apu.dmc_dma_halt, 1);
    EXPECT_EQ(apu.dmc_silent, 0);
    EXPECT_EQ(apu.dmc_bits, 8);

    apu.dmc_dma = 0;
    apu.dmc_bytes = 0;
    apu.dmc_bits = 1;
    apu.dmc_timer = 2;
    if (apu.put) fake_cycle();
    fake_cycle();
    EXPECT_EQ(apu.dmc_dma, 0);
    EXPECT_EQ(apu.dmc_silent, 1);
}

//-----------------------------------------------------------------------------
// Audio output on or off
//-----------------------------------------------------------------------------

// Everything the CPU can observe lives in the block up to the channel
// internals; it must not depend on whether audio output is on.
std::vector<uint8_t> observable_run(bool audio) {
    fake_power_on(audio);
    for (int i = 0; i < 64; ++i) fake.memory[0xC000 + i] = uint8_t(i * 37);
    struct write_at {
        int cycle;
        uint16_t address;
        uint8_t value;
    };
    const write_at script[] = {
        {10, 0x4015, 0x1F},  {12, 0x4000, 0x1F},  {14, 0x4003, 0x28},  {16, 0x4001, 0x99}, {18, 0x4008, 0x20},
        {20, 0x400B, 0x18},  {22, 0x400F, 0x50},  {24, 0x4010, 0x8E},  {26, 0x4013, 0x01}, {28, 0x4015, 0x1F},
        {500, 0x4016, 0x01}, {504, 0x4016, 0x00}, {9000, 0x4017, 0x80}, {40000, 0x4017, 0x00},
        {41000, 0x4004, 0x30}, {41002, 0x4007, 0x08}, {60000, 0x4015, 0x00}, {60010, 0x4015, 0x10},
    };
    const size_t observable = offsetof(apu_state, pulse1_period);
    std::vector<uint8_t> trace;
    size_t next = 0;
    apu.buttons[0] = 0x5A;
    for (int cycle = 0; cycle < 90000; ++cycle) {
        while (next < std::size(script) && script[next].cycle == cycle) {
            apu_write_register(script[next].address, script[next].value);
            ++next;
        }
        if (cycle % 7 == 3) apu_read_controller(0);
        if (cycle % 1000 == 999) apu_read_status();
        fake_read_cycle(0x8000);  // lets the DMC fetch
        const uint8_t* block = reinterpret_cast<const uint8_t*>(&apu);
        trace.insert(trace.end(), block, block + observable);
        trace.push_back(hw.irq_line);
    }
    return trace;
}

TEST(ApuAudioOff, ObservableStateIsTheSameWithAudioOnOrOff) {
    const std::vector<uint8_t> off = observable_run(false), on = observable_run(true);
    ASSERT_EQ(off.size(), on.size());
    const size_t row = offsetof(apu_state, pulse1_period) + 1;
    for (size_t i = 0; i < off.size(); ++i)
        ASSERT_EQ(off[i], on[i]) << "cycle " << i / row << ", byte " << i % row;
}

//-----------------------------------------------------------------------------
// Controllers
//-----------------------------------------------------------------------------

TEST(ApuController, StrobeThenEightReadsThenOnes) {
    fake_power_on(false);
    apu.buttons[0] = 0xA5;
    apu.buttons[1] = 0x3C;
    write(0x4016, 1);
    fake_cycles(2);  // a clock step loads the registers
    write(0x4016, 0);
    std::vector<int> port0, port1;
    for (int i = 0; i < 10; ++i) {
        port0.push_back(apu_read_controller(0));
        port1.push_back(apu_read_controller(1));
        fake_cycles(4);
    }
    EXPECT_EQ(port0, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
    EXPECT_EQ(port1, (std::vector<int>{0, 0, 1, 1, 1, 1, 0, 0, 1, 1}));
}

TEST(ApuController, ShiftsTwoStepsAfterARead) {
    fake_power_on(false);
    apu.buttons[0] = 0x80;
    write(0x4016, 1);
    fake_cycles(2);
    write(0x4016, 0);
    EXPECT_EQ(apu_read_controller(0), 1);
    fake_cycle();
    EXPECT_EQ(apu.shift[0], 0x80);
    fake_cycle();
    EXPECT_EQ(apu.shift[0], 0x01);
    // Back-to-back reads restart the delay, so they clock only once.
    apu_read_controller(0);
    fake_cycle();
    apu_read_controller(0);
    fake_cycle();
    EXPECT_EQ(apu.shift[0], 0x01);
    fake_cycle();
    EXPECT_EQ(apu.shift[0], 0x03);
}

TEST(ApuController, HeldStrobeKeepsReturningTheFirstButton) {
    fake_power_on(false);
    apu.buttons[0] = 0x80;
    write(0x4016, 1);
    for (int i = 0; i < 6; ++i) {
        fake_cycles(3);
        EXPECT_EQ(apu_read_controller(0), 1) << "read " << i;
    }
    apu.buttons[0] = 0x00;  // a held strobe follows the buttons
    fake_cycles(3);
    EXPECT_EQ(apu_read_controller(0), 0);
}

}  // namespace
