// The Disk System's wavetable channel, clocked directly.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/fds_test_disk.h"

namespace {

fds_regs& S() { return cart.regs.fds; }

void reset_unit(int32_t profile = FDS_PROFILE_MESEN) { test_load_drive(test_fds_image(test_two_sides(), true), profile); }

void clock(int n) {
    for (int i = 0; i < n; ++i) fds_sound_clock();
}

void fill_wave(uint8_t value) {
    fds_sound_write(0x4089, 0x80);
    for (uint16_t a = 0x4040; a < 0x4080; ++a) fds_sound_write(a, value);
    fds_sound_write(0x4089, 0x00);
}

}  // namespace

TEST(FdsSound, VolumeEnvelopeTiming) {
    reset_unit();
    EXPECT_EQ(S().master_speed, 232);
    // The timer was never loaded: it wraps first, so nothing steps.
    clock(100000);
    EXPECT_EQ(S().vol_gain, 0);
    fds_sound_write(0x4080, 0x40);  // increase, speed 0: every (0 + 1) x 232 x 8 = 1856 cycles
    clock(1855);
    EXPECT_EQ(S().vol_gain, 0);
    clock(1);
    EXPECT_EQ(S().vol_gain, 1);
    clock(1856 * 40);
    EXPECT_EQ(S().vol_gain, 32);  // the envelope stops at 32
    fds_sound_write(0x408A, 0);  // master speed 0: envelopes stand still
    fds_sound_write(0x4080, 0x00);
    clock(10000);
    EXPECT_EQ(S().vol_gain, 32);
}

TEST(FdsSound, ModulatorCounterAndTable) {
    reset_unit();
    fds_sound_write(0x4085, 0x40);
    EXPECT_EQ(S().mod_counter, -64);
    fds_sound_write(0x4085, 0x3F);
    EXPECT_EQ(S().mod_counter, 63);
    // Table +1 +1, reset reset, +4 +4: entries go in pairs while the modulator is stopped.
    fds_sound_write(0x4087, 0x80);
    const uint8_t entries[] = {1, 4, 3};
    for (uint8_t e : entries) fds_sound_write(0x4088, e);
    EXPECT_EQ(S().mod_pos, 6);
    EXPECT_EQ(S().mod_table[0], 1);
    EXPECT_EQ(S().mod_table[3], 4);
    fds_sound_write(0x4085, 0x3F);
    fds_sound_write(0x4086, 0x00);
    fds_sound_write(0x4087, 0x08);  // mod_freq $800: one step every 32 cycles; running
    S().mod_pos = 0;
    clock(32);
    EXPECT_EQ(S().mod_counter, -64);  // 63 + 1 wraps in 7 bits
    clock(64);
    EXPECT_EQ(S().mod_counter, 0);    // entry 4 resets
    clock(64);
    EXPECT_EQ(S().mod_counter, 4);
}

TEST(FdsSound, ModulatorPitchChange) {
    struct row {
        uint8_t gain;
        int8_t counter;
        uint16_t freq;
        int32_t out;
    } rows[] = {{5, 3, 0x100, 8}, {32, -1, 0x100, -8}, {63, -63, 0x100, 24}, {0, 10, 0x100, 0}};
    reset_unit();
    for (const row& r : rows) {
        S().mod_gain = r.gain;
        S().mod_counter = r.counter;
        S().wave_freq = r.freq;
        fds_mod_update();
        EXPECT_EQ(S().mod_out, r.out) << int(r.gain) << " " << int(r.counter);
    }
}

TEST(FdsSound, OutputLevel) {
    reset_unit();
    fill_wave(63);
    fds_sound_write(0x4080, 0xBF);  // gain 63 set directly plays at the level of 32
    fds_sound_write(0x4089, 0x00);  // master volume factor 36
    fds_sound_write(0x4083, 0x80);  // halted
    clock(1);
    EXPECT_EQ(S().output, 63);
    EXPECT_DOUBLE_EQ(fds_sound_output(), 63 * 0.004);
    fds_sound_write(0x4089, 0x03);  // factor 14
    clock(1);
    EXPECT_EQ(S().output, 63 * 14 * 32 / 1152);
}

TEST(FdsSound, HardwareLowPassSettles) {
    reset_unit(FDS_PROFILE_HARDWARE);
    fill_wave(63);
    fds_sound_write(0x4080, 0xA0);
    fds_sound_write(0x4083, 0x80);
    clock(1);
    EXPECT_LT(fds_sound_output(), 0.01);
    clock(20000);
    EXPECT_NEAR(fds_sound_output(), 63 * 0.00566917917977328, 1e-6);
}

// While the wave table is written, "mesen" stops the wave and plays the
// entry under it; the other profiles keep it moving and hold the output.
TEST(FdsSound, WaveWriteByProfile) {
    for (int32_t profile : {FDS_PROFILE_MESEN, FDS_PROFILE_MESEN2}) {
        SCOPED_TRACE(profile);
        reset_unit(profile);
        fill_wave(10);
        fds_sound_write(0x4080, 0xA0);
        fds_sound_write(0x4082, 0x00);
        fds_sound_write(0x4083, 0x08);  // pitch $800: one wave step every 32 cycles
        clock(64);
        const uint8_t pos = S().wave_pos;
        const uint8_t level = S().output;
        fds_sound_write(0x4089, 0x80);
        fds_sound_write(uint16_t(0x4040 + pos), 40);
        clock(64);
        if (profile == FDS_PROFILE_MESEN) {
            EXPECT_EQ(S().wave_pos, pos);
            EXPECT_EQ(S().output, 40 * 36 * 32 / 1152);
        } else {
            EXPECT_EQ(S().wave_pos, uint8_t(pos + 2));
            EXPECT_EQ(S().output, level);
        }
    }
}

// The wave runs one table step per 65536 / pitch cycles, 64 steps a period.
TEST(FdsSound, WavePitch) {
    reset_unit();
    fill_wave(1);
    fds_sound_write(0x4080, 0xA0);
    fds_sound_write(0x4082, 0x34);
    fds_sound_write(0x4083, 0x02);  // pitch $234
    fds_sound_frame_event();
    const int cycles = 65536 * 4;
    clock(cycles);
    const double steps = double(cycles) * 0x234 / 65536.0;
    EXPECT_NEAR(S().wave_pos, std::fmod(steps, 64.0), 1.0);
    fds_sound_frame_event();
    const auto audio = test_ring_events({"fds.audio"});
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0], "fds.audio wave_steps=" + std::to_string(int(steps)) + " mod_steps=0");
}

TEST(FdsSound, SnapshotLayout) {
    reset_unit();
    fds_sound_write(0x4082, 0x34);
    fds_sound_write(0x4083, 0x02);
    S().wave[63] = 0x2A;
    S().mod_table[0] = 5;
    uint8_t rec[FDS_SOUND_RECORD_SIZE + 1] = {};
    EXPECT_EQ(fds_sound_snapshot(rec), FDS_SOUND_RECORD_SIZE);
    EXPECT_EQ(rec[4], 0x34);
    EXPECT_EQ(rec[5], 0x02);
    EXPECT_EQ(rec[10], 232);
    EXPECT_EQ(rec[21], 232);
    EXPECT_EQ(rec[27], 5);
    EXPECT_EQ(rec[170], 0x2A);
}

TEST(FdsSound, RegisterReads) {
    reset_unit();
    fill_wave(0x15);
    fds_sound_write(0x4080, 0x8C);
    uint8_t v = 0xFF;
    EXPECT_TRUE(fds_sound_read(0x4090, &v));
    EXPECT_EQ(v, 0xC0 | 0x0C);
    v = 0x00;
    EXPECT_TRUE(fds_sound_read(0x4050, &v));
    EXPECT_EQ(v, 0x15);
    EXPECT_FALSE(fds_sound_read(0x4091, &v));
}
