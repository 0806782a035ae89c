// Expansion sound driven through its registers: each unit's tone is read
// back from the level the mixer receives every CPU cycle (cart_m2_clock, then
// cart_audio_sample) and checked for its fundamental frequency and its swing
// in mixer units; one tone also goes through the output stage into the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/expansion_audio.h"
#include "runner/cyc/machine/fm_core.h"

namespace {

// NTSC CPU clock in Hz. record() takes one sample per CPU cycle, so this is also measure()'s
// default rate.
constexpr double CPU_HZ = 1789772.6666666667;

class Expansion : public ::testing::Test {
protected:
    // board(0) runs before and after each test, so no board's sound state or VRC7 core carries
    // into the next test.
    void SetUp() override { board(0); }
    void TearDown() override { board(0); }

    // A register file as cart_reset leaves it for `mapper`.
    static void board(uint16_t mapper, uint8_t submapper = 0) {
        // Registers and expansion RAM are cleared, and mapper and submapper set, before
        // expansion_audio_reset. The VRC7 tests show that reset creating the core for mapper 85
        // and freeing it for another board.
        std::memset(&cart.regs, 0, sizeof cart.regs);
        std::memset(cart.exram, 0, sizeof cart.exram);
        cart.mapper = mapper;
        cart.header.submapper = submapper;
        expansion_audio_reset();
    }
};

std::vector<double> record(size_t cycles) {
    // Sample i is the mixer level after the i-th M2 clock.
    std::vector<double> x(cycles);
    for (double& v : x) {
        cart_m2_clock();
        v = cart_audio_sample();
    }
    return x;
}

struct measured {
    double hz;     // from rising crossings of the mean
    double swing;  // highest minus lowest level
    double low, high;
};

// Rising crossings of the mean are placed between samples by linear interpolation. The first
// crossing starts the clock and each later one adds a period. So crossings at 10.5, 110.5 and
// 210.5 give two periods over 200 samples, which is rate / 100. With fewer than two crossings the
// frequency is 0.
measured measure(const std::vector<double>& x, double rate = CPU_HZ) {
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    double mean = 0;
    for (double v : x) mean += v;
    mean /= double(x.size());
    double first = -1, last = 0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < mean && x[i] >= mean) {
            const double t = double(i - 1) + (mean - x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    return {crossings ? rate * crossings / (last - first) : 0.0, *hi - *lo, *lo, *hi};
}

//-----------------------------------------------------------------------------
// MMC5

void mmc5(uint16_t address, uint8_t value) { mmc5_audio_write(address, value); }

// $5015 enables pulse 1 with bit 0 and pulse 2 with bit 1. Ctrl 0xBF is duty 2 (50%), halt and
// constant volume 15; 0x78 is duty 1 (25%), halt and constant volume 8. Each volume step is worth
// 0.00992 mixer units.
TEST_F(Expansion, Mmc5PulsesHaveTheirPitchAndLevel) {
    const struct {
        const char* what;
        uint16_t base;
        uint8_t enables;
        uint16_t period;
        uint8_t ctrl;   // duty, halt, constant volume, volume
        double swing;   // mixer units
    } cases[] = {
        {"pulse 1, 50%, volume 15", 0x5000, 1, 253, 0xBF, 15 * 0.00992},
        {"pulse 2, 25%, volume 8", 0x5004, 2, 126, 0x78, 8 * 0.00992},
        {"pulse 1 not enabled", 0x5000, 2, 253, 0xBF, 0},
    };
    for (const auto& c : cases) {
        board(5);
        mmc5(0x5015, c.enables);
        mmc5(c.base, c.ctrl);
        mmc5(c.base + 2, uint8_t(c.period));
        mmc5(c.base + 3, uint8_t(0x08 | c.period >> 8));
        const measured m = measure(record(200000));
        EXPECT_NEAR(m.swing, c.swing, 1e-9) << c.what;
        if (c.swing == 0) continue;
        // Period 253 gives 1789772.67 / (16 × 254) ≈ 440.4 Hz.
        const double hz = CPU_HZ / (16.0 * (c.period + 1));
        EXPECT_NEAR(m.hz, hz, hz * 0.001) << c.what;
        // The highest level is the PCM term alone at its rest value $FF, scaled by 0.00442 and
        // negated, so the pulses only pull the level down from there.
        EXPECT_NEAR(m.high, -255 * 0.004420049150665695, 1e-9) << c.what << ": the PCM level rests at $FF";
    }
}

// 0x9F has the halt bit clear. After 9 frame steps of 7457 cycles the length is 1; the following
// 7457 cycles still carry sound, and the ones after are silent.
TEST_F(Expansion, Mmc5LengthCounterEndsANoteOnFrameSteps) {
    board(5);
    mmc5(0x5015, 1);
    mmc5(0x5000, 0x9F);            // 50%, no halt, constant volume 15
    mmc5(0x5002, 0x40);
    mmc5(0x5003, 0x00);            // length index 0: 10 frame steps
    EXPECT_EQ(cart.regs.mmc5.pulse_length[0], 10);
    record(7457 * 9);
    EXPECT_EQ(cart.regs.mmc5.pulse_length[0], 1);
    EXPECT_GT(measure(record(7457)).swing, 0);
    EXPECT_EQ(measure(record(7457)).swing, 0) << "silent once the length has run out";
    mmc5(0x5015, 0);
    mmc5(0x5003, 0x08);
    EXPECT_EQ(cart.regs.mmc5.pulse_length[0], 0) << "a disabled pulse loads no length";
}

TEST_F(Expansion, Mmc5PcmWritesAndReadMode) {
    board(5);
    // A nonzero write to $5011 sets the PCM level. A zero write keeps the level and raises pcm_irq
    // instead. The sample is the level times 0.00442, negated.
    mmc5(0x5011, 0x40);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 0x40);
    EXPECT_EQ(cart.regs.mmc5.pcm_irq, 0);
    mmc5(0x5011, 0x00);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 0x40) << "a zero write keeps the output";
    EXPECT_EQ(cart.regs.mmc5.pcm_irq, 1);
    EXPECT_NEAR(cart_audio_sample(), -0x40 * 0.004420049150665695, 1e-12);

    mmc5(0x5010, 0x01);  // read mode: writes ignored, reads of $8000-$BFFF sampled
    mmc5(0x5011, 0x22);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 0x40);
    // In read mode only reads from $8000 to $BFFF load the level, and such a load clears pcm_irq;
    // the $C000 read changes nothing.
    cart_read_side_effects(0xC000, 0x33);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 0x40);
    cart_read_side_effects(0x9000, 0x33);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 0x33);
    EXPECT_EQ(cart.regs.mmc5.pcm_irq, 0);
}

//-----------------------------------------------------------------------------
// VRC6

TEST_F(Expansion, Vrc6PulsesAndSawtoothHaveTheirPitchAndLevel) {
    // Registers 0 to 2 are pulse 1, 3 to 5 pulse 2 and 6 to 8 the sawtooth. r0 0x7F is duty 7 with
    // volume 15, and 0x39 is duty 3 with volume 9. Bit 1 of register 9 shifts the period right by
    // four, so 0x800 becomes 128 and the sawtooth runs at 1789772.67 / (14 × 129) ≈ 991 Hz. The
    // sawtooth's 31-step swing is the top five bits of its accumulator at 252.
    const struct {
        const char* what;
        int base;          // first register of the channel
        uint8_t r0;
        uint16_t period;
        uint8_t control;
        double steps;      // timer periods per cycle of the waveform
        double swing;
    } cases[] = {
        {"pulse 1, duty 7, volume 15", 0, 0x7F, 300, 0, 16, 15 * 0.00992},
        {"pulse 2, duty 3, volume 9", 3, 0x39, 500, 0, 16, 9 * 0.00992},
        {"sawtooth, rate 42", 6, 42, 400, 0, 14, 31 * 0.00992},
        {"sawtooth, periods >> 4", 6, 42, 0x800, 2, 14, 31 * 0.00992},
    };
    for (const auto& c : cases) {
        board(24);
        vrc6_audio_write(9, c.control);
        vrc6_audio_write(c.base, c.r0);
        vrc6_audio_write(c.base + 1, uint8_t(c.period));
        // Bit 7 of the channel's third register enables it.
        vrc6_audio_write(c.base + 2, uint8_t(0x80 | c.period >> 8));
        const measured m = measure(record(400000));
        const uint16_t period = uint16_t(c.period >> (c.control & 2 ? 4 : 0));
        const double hz = CPU_HZ / (c.steps * (period + 1));
        EXPECT_NEAR(m.hz, hz, hz * 0.001) << c.what;
        EXPECT_NEAR(m.swing, c.swing, 1e-9) << c.what;
        EXPECT_LE(m.high, 0) << c.what << ": the level enters the mix negated";
    }
}

TEST_F(Expansion, Vrc6SawtoothClimbsInSixStepsAndHaltFreezes) {
    board(26);
    vrc6_audio_write(6, 42);
    vrc6_audio_write(7, 0);
    // As the trace below shows, the accumulator gains the rate on every second step, six times up
    // to 252, then drops to 0, giving one waveform per 14 steps.
    vrc6_audio_write(8, 0x80);  // period 0: one step per CPU cycle
    std::vector<int> acc;
    for (int i = 0; i < 15; ++i) {
        cart_m2_clock();
        acc.push_back(cart.regs.vrc6.accumulator);
    }
    const std::vector<int> expected = {0, 42, 42, 84, 84, 126, 126, 168, 168, 210, 210, 252, 252, 0, 0};
    EXPECT_EQ(acc, expected);

    vrc6_audio_write(0, 0x7F);
    vrc6_audio_write(1, 10);
    vrc6_audio_write(2, 0x80);
    record(123);
    // Bit 0 of register 9 halts the channels: the output stays at its current level and the swing
    // is 0.
    vrc6_audio_write(9, 1);  // halt
    const double frozen = cart_audio_sample();
    EXPECT_EQ(measure(record(5000)).swing, 0);
    EXPECT_EQ(cart_audio_sample(), frozen);
    vrc6_audio_write(8, 0x00);  // disabling the sawtooth resets it
    EXPECT_EQ(cart.regs.vrc6.accumulator, 0);
    EXPECT_EQ(cart.regs.vrc6.step[2], 0);
}

//-----------------------------------------------------------------------------
// Namco 163

// Channel 7 alone: a 16-sample square wave at address 0 (eight 0s, eight 15s).
void n163_square(uint32_t freq, uint8_t volume) {
    // Each sample is four bits, two to a byte, so bytes 0 to 3 give eight zeros and bytes 4 to 7
    // give eight 15s. Channel 7's registers start at 0x78: frequency low, middle, and bits 16-17
    // in the low bits of the length byte, where 256 - 16 sets a 16-sample wave. Byte 6 is the
    // wave's address and byte 7 the volume.
    uint8_t* ram = cart.exram;
    for (int i = 0; i < 4; ++i) ram[i] = 0x00;
    for (int i = 4; i < 8; ++i) ram[i] = 0xFF;
    uint8_t* c = ram + 0x78;
    c[0] = uint8_t(freq);
    c[2] = uint8_t(freq >> 8);
    c[4] = uint8_t((256 - 16) | ((freq >> 16) & 3));
    c[6] = 0;
    c[7] = volume & 15;  // bits 4-6 = 0: one channel
}

TEST_F(Expansion, Namco163ChannelHasItsPitchAndBoardGain) {
    const struct {
        uint8_t submapper;
        double gain_db;  // < 0: silent
    } cases[] = {{0, 12}, {1, 12}, {2, -1}, {3, 12}, {4, 16.5}, {5, 18.75}, {6, -1}};
    const uint32_t freq = 3515;
    for (const auto& c : cases) {
        board(19, c.submapper);
        n163_square(freq, 15);
        const measured m = measure(record(300000));
        const std::string what = "submapper " + std::to_string(c.submapper);
        if (c.gain_db < 0) {
            EXPECT_EQ(m.swing, 0) << what;
            continue;
        }
        // With one channel, the channel is updated every 15 cycles, and a 16-sample wave takes 16
        // × 65536 phase units. So 3515 gives ≈ 400 Hz.
        const double hz = freq * (CPU_HZ / 15) / (16.0 * 65536);
        EXPECT_NEAR(m.hz, hz, hz * 0.002) << what;
        // Full swing is sample 15 times volume 15, which is 225 and maps to 0.1488 mixer units at
        // 0 dB; 12 dB makes it about 0.592.
        EXPECT_NEAR(m.swing, 15 * 15 * std::pow(10, c.gain_db / 20) * 0.1488 / 225, 1e-9) << what;
    }
}

TEST_F(Expansion, Namco163SilenceBitAndChannelRotation) {
    board(19);
    n163_square(3515, 15);
    cart.regs.n163.regs[12] = 0x40;  // $E000 bit 6
    EXPECT_EQ(measure(record(20000)).swing, 0);
    EXPECT_EQ(cart.exram[0x79], 0) << "the phase stands still while silenced";

    board(19);
    n163_square(0, 15);
    // Bits 4 to 6 of 0x7F are 7, which enables eight channels. Updates step down from 7 to 0, one
    // every 15 cycles, so 240 cycles show the round twice.
    cart.exram[0x7F] = 0x7F;  // eight channels
    std::vector<int> order;
    for (int i = 0; i < 120 * 2; ++i) {
        const uint8_t before = cart.regs.n163.channel;
        cart_m2_clock();
        if (cart.regs.n163.channel != before) order.push_back(before);
    }
    const std::vector<int> expected = {7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(order, expected) << "one channel per 15 cycles: each every 120";
}

//-----------------------------------------------------------------------------
// Sunsoft 5B

void s5b(uint8_t reg, uint8_t value) {
    // The register number goes first, then the value.
    s5b_write_address(reg);
    s5b_write_data(value);
}

TEST_F(Expansion, Sunsoft5bToneHasItsPitchAndVolumeCurve) {
    const struct {
        uint8_t channel;
        uint16_t period;
        uint8_t volume;
    } cases[] = {{0, 100, 15}, {1, 254, 15}, {2, 57, 10}, {0, 300, 1}};
    for (const auto& c : cases) {
        board(69);
        // A set bit in mixer bits 0 to 2 turns off the tone, and in bits 3 to 5 the noise, for the
        // three channels. Clearing one tone bit leaves only that channel's tone.
        s5b(7, uint8_t(0x3F & ~(1 << c.channel)));  // only this channel's tone; no noise
        s5b(uint8_t(2 * c.channel), uint8_t(c.period));
        s5b(uint8_t(2 * c.channel + 1), uint8_t(c.period >> 8));
        s5b(uint8_t(8 + c.channel), c.volume);
        const measured m = measure(record(300000));
        // Period 100 gives 1789772.67 / 3200 ≈ 559 Hz.
        const double hz = CPU_HZ / (32.0 * c.period);
        EXPECT_NEAR(m.hz, hz, hz * 0.001) << "channel " << int(c.channel);
        // The volume table has 32 levels 1.5 dB apart, with entry 31 at full scale. Volume v uses
        // entry 2v + 1, so 15 is 0 dB (0.1488 units), 10 is -15 dB and 1 is -42 dB.
        const double db = (2 * c.volume + 1 - 31) * 1.5;
        EXPECT_NEAR(m.swing, std::pow(10, db / 20) * 0.1488, 1e-9) << "volume " << int(c.volume);
    }
    EXPECT_EQ(s5b_volume_table[0], 0);
    EXPECT_EQ(s5b_volume_table[1], 0);
    EXPECT_DOUBLE_EQ(s5b_volume_table[31], 1.0);
}

TEST_F(Expansion, Sunsoft5bEnvelopeShapes) {
    const struct {
        uint8_t shape;
        std::vector<int> levels;  // envelope level after each envelope step, from the restart
    } cases[] = {
        {0x0E, {1, 2}},   // continue, attack, alternate: climbs...
        {0x00, {30, 29}}, // decay once
    };
    for (const auto& c : cases) {
        board(69);
        // Register 11 sets the envelope period and register 13 the shape, and the shape write
        // starts the envelope from its first level.
        s5b(11, 1);  // one envelope step per 16 CPU cycles
        s5b(13, c.shape);
        std::vector<int> seen;
        for (size_t i = 0; i < c.levels.size(); ++i) {
            record(16);
            seen.push_back(cart.regs.s5b.env);
        }
        EXPECT_EQ(seen, c.levels) << std::hex << int(c.shape);
    }
    // $0E rises from 0 to 31 and falls back to 0, over and over.
    board(69);
    s5b(11, 1);
    s5b(13, 0x0E);
    std::vector<int> trace = {cart.regs.s5b.env};
    for (int i = 0; i < 130; ++i) {
        record(16);
        trace.push_back(cart.regs.s5b.env);
    }
    // Every step moves the level by at most one, so the $0E shape climbs and falls without jumps.
    for (size_t i = 1; i < trace.size(); ++i) ASSERT_LE(std::abs(trace[i] - trace[i - 1]), 1) << i;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 31), 4) << "two peaks, each held over the turn";
    EXPECT_EQ(*std::max_element(trace.begin(), trace.end()), 31);
    // $09 (continue clear after a decay): falls to 0 and holds there.
    board(69);
    s5b(11, 1);
    s5b(13, 0x00);
    // Forty steps of 16 cycles take the decay past all 31 levels; it then stays at 0 with hold
    // set.
    record(16 * 40);
    EXPECT_EQ(cart.regs.s5b.env, 0);
    EXPECT_EQ(cart.regs.s5b.hold, 1);
}

//-----------------------------------------------------------------------------
// VRC7

void vrc7(uint8_t reg, uint8_t value) {
    // The register number goes to $9010 and its value to $9030.
    vrc7_write_register(0x9010, reg);
    vrc7_write_register(0x9030, value);
}

// A pure sine on channel 0 through the user instrument.
void vrc7_sine(uint16_t fnum, uint8_t block) {
    // Registers 0 to 7 take the eight user-instrument bytes, and register 0x30 selects instrument
    // 0, the user one, with volume field 0. Register 0x20 carries key-on in bit 4, the block in
    // bits 1-3 and fnum bit 8. So fnum 290 with block 4 writes 0x22 to 0x10 and 0x19 to 0x20.
    const uint8_t user[8] = {0x00, 0x21, 0x3F, 0x00, 0x00, 0xF0, 0x00, 0x00};
    for (uint8_t r = 0; r < 8; ++r) vrc7(r, user[r]);
    vrc7(0x30, 0x00);
    vrc7(0x10, uint8_t(fnum));
    vrc7(0x20, uint8_t(0x10 | block << 1 | fnum >> 8));
}

TEST_F(Expansion, Vrc7NoteHasItsPitchAndLevel) {
    board(85);
    // Mapper 85 holds a core, and its size is what the snapshot copies use.
    ASSERT_NE(vrc7_core(), nullptr);
    EXPECT_EQ(cart_vrc7_size(), sizeof(fm_core));
    vrc7_sine(290, 4);
    // The first 20000 cycles pass before measuring, so the note's start is not part of the
    // measurement.
    record(20000);
    const measured m = measure(record(600000));
    // The rates cancel: 290 × 16 × (1789772.67 / 36) / 2^19 ≈ 440 Hz.
    const double hz = 290 * 16.0 * FM_VRC7_RATE / (1 << 19) * (CPU_HZ / 36.0000046 / FM_VRC7_RATE);
    EXPECT_NEAR(m.hz, hz, hz * 0.001);
    // The swing should be about twice 2042 in 32768ths, with 8 steps of slack either way.
    EXPECT_NEAR(m.swing, 2 * 2042 / 32768.0, 2 * 8 / 32768.0);
}

TEST_F(Expansion, Vrc7SilentOnSubmapper1AndWhileSilenced) {
    // Submapper 1 gives no sound, and the phase counter never moves.
    board(85, 1);
    vrc7_sine(290, 4);
    EXPECT_EQ(measure(record(100000)).swing, 0) << "submapper 1";
    EXPECT_EQ(cart.regs.vrc7.phase, 0u);

    board(85);
    vrc7_sine(290, 4);
    record(5000);
    // Setting ctrl bit 6 silences the chip; 100 cycles pass before measuring.
    cart.regs.ctrl = 0x40;  // $E000 bit 6
    record(100);
    EXPECT_EQ(measure(record(50000)).swing, 0);
    EXPECT_EQ(vrc7_core()->am_phase, 1) << "the tremolo restarts before every sample";
    vrc7(0x10, 0x55);
    EXPECT_NE(cart.regs.vrc7.reg[0x10], 0x55) << "writes are ignored while silenced";

    cart.regs.ctrl = 0;
    vrc7(0x0F, 0x04);  // test bit 2 mutes the output
    record(200);
    EXPECT_EQ(measure(record(50000)).swing, 0);
}

TEST_F(Expansion, Vrc7RhythmRegisterIsNeitherStoredNorPassed) {
    board(85);
    // Register 0x0E reaches neither the shadow nor the core, and 0x16 stays out of the shadow,
    // while 0x15 goes to both.
    vrc7(0x0E, 0x20);
    EXPECT_EQ(cart.regs.vrc7.reg[0x0E], 0);
    EXPECT_EQ(vrc7_core()->reg[0x0E], 0);
    vrc7(0x16, 0x77);  // channel 6 is not on the chip
    EXPECT_EQ(cart.regs.vrc7.reg[0x16], 0);
    vrc7(0x15, 0x77);
    EXPECT_EQ(cart.regs.vrc7.reg[0x15], 0x77);
    EXPECT_EQ(vrc7_core()->reg[0x15], 0x77);
}

TEST_F(Expansion, Vrc7SoundResetKeepsTheVibratoPhase) {
    board(85);
    vrc7_sine(290, 4);
    record(50000);
    fm_core* before = vrc7_core();
    const uint32_t vibrato = before->pm_phase;
    ASSERT_NE(vibrato, 0u);
    // Called with false, this keeps the core at the same address and its vibrato phase survives.
    // Shadow register 0x10 is cleared, and slot 1's envelope output is 127.
    vrc7_create_core(false);
    EXPECT_EQ(vrc7_core(), before);
    EXPECT_EQ(vrc7_core()->pm_phase, vibrato);
    EXPECT_EQ(cart.regs.vrc7.reg[0x10], 0);
    EXPECT_EQ(vrc7_core()->slot[1].eg_out, 127u);

    board(4);  // another board frees the core
    EXPECT_EQ(vrc7_core(), nullptr);
    EXPECT_EQ(cart_vrc7_size(), 0u);
}

TEST_F(Expansion, Vrc7SnapshotCopyContinuesIdentically) {
    board(85);
    vrc7_sine(172, 5);
    record(30000);
    // The buffer holds cart_vrc7_size() bytes of core, and the board registers are kept alongside
    // it so both can be restored.
    std::vector<uint8_t> core(cart_vrc7_size());
    cart_vrc7_copy_out(core.data());
    const board_regs regs = cart.regs;
    const std::vector<double> first = record(40000);

    board(85);  // a new allocation: the copy's pointers must be re-aimed
    cart.regs = regs;
    cart_vrc7_copy_in(core.data());
    // The next 40000 samples must match the first run exactly, not only in pitch.
    EXPECT_EQ(record(40000), first);
}

TEST_F(Expansion, Vrc7RebuildFromShadowRegistersSoundsTheSameNote) {
    board(85);
    vrc7_sine(290, 4);
    record(20000);
    const board_regs regs = cart.regs;
    const measured before = measure(record(300000));

    board(85);
    cart.regs = regs;  // as a loaded save state leaves them: no core state
    // cart_vrc7_rebuild drives the core from the shadow registers; the shadow keeps fnum's low
    // byte, and the phase stays as loaded.
    cart_vrc7_rebuild();
    EXPECT_EQ(cart.regs.vrc7.reg[0x10], 290 & 0xFF);
    EXPECT_EQ(cart.regs.vrc7.phase, regs.vrc7.phase);
    record(20000);
    const measured after = measure(record(300000));
    EXPECT_NEAR(after.hz, before.hz, before.hz * 0.001);
    EXPECT_NEAR(after.swing, before.swing, 1e-3);
}

// no_core makes every core allocation return null, and record_fatal keeps the message instead of
// ending the program. vrc7_seams is restored right after board(85), so later tests allocate
// normally.
std::string g_fatal;
fm_core* no_core(uint32_t, uint32_t) { return nullptr; }
void record_fatal(const char* message) { g_fatal = message; }

TEST_F(Expansion, Vrc7CoreThatCannotBeAllocatedEndsTheProgram) {
    const vrc7_seam_ops saved = vrc7_seams;
    vrc7_seams = {no_core, record_fatal};
    board(85);
    vrc7_seams = saved;
    EXPECT_EQ(g_fatal, "Unable to allocate VRC7 sound core\n");
    EXPECT_EQ(vrc7_core(), nullptr);
    EXPECT_EQ(measure(record(1000)).swing, 0);
}

TEST(Vrc7Exit, DefaultFailurePrintsAndExitsWithCode1) {
    // EXPECT_EXIT runs the block in a child process, so replacing vrc7_seams.create and setting
    // cart.mapper there does not reach later tests. The message must match stderr exactly,
    // trailing newline included.
    EXPECT_EXIT(
        {
            vrc7_seams.create = no_core;
            cart.mapper = 85;
            vrc7_create_core(true);
        },
        ::testing::ExitedWithCode(1), "^Unable to allocate VRC7 sound core\n$");
}

//-----------------------------------------------------------------------------
// Through the output stage

TEST_F(Expansion, SawtoothThroughTheFamicomStageIntoTheRing) {
    board(24);
    // This uses the Famicom output stage at the default rate. The ring is drained first, so only
    // this tone is measured.
    audio_output_set_stage(AUDIO_STAGE_FAMICOM);
    ASSERT_TRUE(audio_output_configure(true, AUDIO_DEFAULT_RATE));
    int16_t drop[4096];
    while (audio_ring_pop(drop, 4096)) {
    }
    vrc6_audio_write(6, 42);
    vrc6_audio_write(7, uint8_t(300));
    vrc6_audio_write(8, uint8_t(0x80 | 300 >> 8));
    std::vector<double> out;
    for (int i = 0; i < int(CPU_HZ / 2); ++i) {
        cart_m2_clock();
        // The APU inputs stay 0, so the ring receives only the sawtooth, and each cycle pops
        // whatever samples are ready.
        audio_output_mix(0, 0, 0, 0, 0);
        int16_t s[64];
        const uint32_t n = audio_ring_pop(s, 64);
        for (uint32_t k = 0; k < n; ++k) out.push_back(s[k]);
    }
    // Output and stage are put back to their defaults before the checks run.
    audio_output_configure(false, 0);
    audio_output_set_stage(AUDIO_STAGE_DEFAULT);
    out.erase(out.begin(), out.begin() + 4800);  // the high-pass settles
    const measured m = measure(out, AUDIO_DEFAULT_RATE);
    // Period 300 gives 1789772.67 / (14 × 301) ≈ 424.7 Hz, checked within 0.5% at the output rate.
    const double hz = CPU_HZ / (14.0 * 301);
    EXPECT_NEAR(m.hz, hz, hz * 0.005);
    // A 37 Hz high-pass barely touches a 425 Hz sawtooth: the swing stays
    // near 31 steps at 30000 per mixer unit.
    EXPECT_NEAR(m.swing, 31 * 0.00992 * 30000, 31 * 0.00992 * 30000 * 0.1);
}

}  // namespace
