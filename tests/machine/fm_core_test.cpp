// The FM synthesis core: its tables, register decoding, envelope transitions
// and the pitch and level of a keyed note, measured from the samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "runner/cyc/machine/fm_core.h"

namespace {

// Lets unique_ptr free the core through fm_core_delete, so each test's core is released even when
// an ASSERT leaves the test early.
struct core_deleter {
    void operator()(fm_core* c) const { fm_core_delete(c); }
};
using core_ptr = std::unique_ptr<fm_core, core_deleter>;

// The core as the VRC7 board sets it up: one internal sample per call.
core_ptr vrc7_core() {
    // The steps run in this order: construct at the VRC7 clock and rate, choose chip type 1,
    // reset, load instrument set 1 into the patch records with fm_core_reset_patch, then apply the
    // VRC7 channel mask.
    core_ptr c(fm_core_new(FM_VRC7_CLOCK, FM_VRC7_RATE));
    fm_core_set_chip_type(c.get(), 1);
    fm_core_reset(c.get());
    fm_core_reset_patch(c.get(), 1);
    fm_core_set_mask(c.get(), FM_VRC7_MASK);
    // With equal input and output steps, eg_counter advances by exactly 1 on each fm_core_calc
    // call. The reset test checks this, and measure() relies on it by dividing by FM_VRC7_RATE.
    c->inp_step = c->out_step;
    return c;
}

// Each pair goes through fm_core_write_reg in list order. For that reason callers put the $2x
// key-on write last, after the volume ($3x) and low F-number ($1x) writes.
void write(fm_core* c, std::initializer_list<std::pair<uint32_t, uint8_t>> regs) {
    for (const auto& [r, v] : regs) fm_core_write_reg(c, r, v);
}

// User instrument: a silent modulator (attack rate 0 keeps it at full
// attenuation) and a sustained carrier with multiple 1 that attacks at once
// and holds full level: a pure sine.
void pure_sine_instrument(fm_core* c) {
    // Register 1's low nibble is the carrier ML field, which other tests overwrite with 0x20 |
    // multiple. Register 5's high nibble is the carrier attack rate, so 0xF0 gives attack 15 and
    // decay 0.
    write(c, {{0x00, 0x00}, {0x01, 0x21}, {0x02, 0x3F}, {0x03, 0x00},
              {0x04, 0x00}, {0x05, 0xF0}, {0x06, 0x00}, {0x07, 0x00}});
}

TEST(FmTables, LogSineExponentAndTremolo) {
    // The table accessors are only read after a core has been created.
    core_ptr c(fm_core_new(FM_VRC7_CLOCK, FM_VRC7_RATE));  // builds the tables
    const uint16_t* s = fm_table_fullsin();
    const uint16_t* h = fm_table_halfsin();
    // Entries hold -log2(sin) x 256 for the quarter wave, sampled at half-step offsets. Index 0 is
    // the largest attenuation, where sin is smallest, and the loop below checks all 256 entries to
    // within 0.5.
    EXPECT_EQ(s[0], 2137);
    EXPECT_EQ(s[255], 0);
    EXPECT_EQ(s[256], 0) << "second quarter mirrors the first";
    EXPECT_EQ(s[511], 2137);
    // Bit 15 marks the negative half; the low bits repeat the same quarter-wave attenuation.
    EXPECT_EQ(s[512], 0x8000 | 2137) << "negative half";
    EXPECT_EQ(s[767], 0x8000);
    for (int i = 0; i < 256; ++i) {
        const double expected = -std::log2(std::sin((i + 0.5) * std::numbers::pi / 512)) * 256;
        ASSERT_NEAR(s[i], expected, 0.5) << i;
    }
    // The half-sine table matches the full sine over the positive half. In the negative half every
    // checked entry is 0xFFF, where the full sine has signed entries.
    EXPECT_EQ(h[100], s[100]);
    EXPECT_EQ(h[300], s[300]);
    EXPECT_EQ(h[512], 0xFFF);
    EXPECT_EQ(h[1023], 0xFFF);

    const uint16_t* e = fm_table_exp();
    // The values fit (2^(i/256) - 1) x 1024: i = 128 gives 0.4142 x 1024, about 424, and i = 255
    // gives about 1018.5, stored as 1018.
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[128], 424);  // (sqrt 2 - 1) x 1024
    EXPECT_EQ(e[255], 1018);

    const uint8_t* am = fm_table_am();
    // The tremolo table is a triangle. It holds 0 for eight entries, rises to 13, holds 13 over
    // 104 to 106, and falls back to 0 by entry 203.
    EXPECT_EQ(am[0], 0);
    EXPECT_EQ(am[7], 0);
    EXPECT_EQ(am[8], 1);
    EXPECT_EQ(am[103], 12);
    EXPECT_EQ(am[104], 13);
    EXPECT_EQ(am[106], 13);
    EXPECT_EQ(am[107], 12);
    EXPECT_EQ(am[202], 1);
    EXPECT_EQ(am[203], 0);
    EXPECT_EQ(am[209], 0);
}

TEST(FmTables, TotalLevelAndKeyScaleRate) {
    core_ptr c(fm_core_new(FM_VRC7_CLOCK, FM_VRC7_RATE));
    const struct {
        uint32_t block, fnum_hi, level, kl;
        uint16_t tll;
    } cases[] = {
        {7, 15, 0, 0, 0},    // no key scaling
        {7, 15, 10, 0, 20},  // 2 x level
        {7, 15, 0, 3, 112},  // 42 dB / 0.375
        {7, 15, 0, 1, 26},   // (42 >> 2) / 0.375
        {4, 8, 5, 2, 34},    // 10 + ((36 - 18) >> 1) / 0.375
        {0, 15, 0, 3, 0},    // 42 - 42: nothing left
        {3, 1, 0, 3, 0},     // 18 - 24 is negative
    };
    // The table index packs the block above the top four F-number bits, as block << 4 | fnum_hi.
    // Worked row: level 5 gives 10, and kl 2 adds ((36 - 18) >> 1) / 0.375 = 24, total 34.
    for (const auto& k : cases)
        EXPECT_EQ(fm_table_tll(k.block << 4 | k.fnum_hi, k.level, k.kl), k.tll)
            << "block " << k.block << " fnum_hi " << k.fnum_hi << " level " << k.level << " kl " << k.kl;

    // The index is block << 1 | the top F-number bit, here 11. With the key-rate bit set the full
    // 11 is used; without it the value is shifted right by 2: 11 >> 2 = 2, and 14 >> 2 = 3.
    EXPECT_EQ(fm_table_rks(5 << 1 | 1, 1), 11);
    EXPECT_EQ(fm_table_rks(5 << 1 | 1, 0), 2);
    EXPECT_EQ(fm_table_rks(7 << 1, 0), 3);
}

TEST(FmInstruments, VrcSetDecodesIntoPatchRecords) {
    core_ptr c = vrc7_core();
    const uint8_t* rom = fm_instrument_rom(1);
    const uint8_t first[8] = {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27};
    // The ROM holds 8 bytes per instrument, so instrument 1 starts at offset 8 and instrument 16
    // at offset 128. Sets 0 and 2 match set 1 over all 19 entries here.
    EXPECT_EQ(0, std::memcmp(rom + 8, first, 8));
    const uint8_t bass_drum[8] = {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D};
    EXPECT_EQ(0, std::memcmp(rom + 16 * 8, bass_drum, 8));
    EXPECT_EQ(0, std::memcmp(fm_instrument_rom(0), rom, 19 * 8));
    EXPECT_EQ(0, std::memcmp(fm_instrument_rom(2), rom, 19 * 8));

    // Instrument 1: 03 21 05 06 E8 81 42 27.
    const fm_patch& m = c->patch[2];
    // The patch records come in pairs per instrument: patch[2n] is the modulator and patch[2n + 1]
    // the carrier. So instrument 1 is patch[2] and patch[3], and instrument 10's modulator is
    // patch[20].
    const fm_patch& k = c->patch[3];
    EXPECT_EQ(m.ml, 3u);
    EXPECT_EQ(m.eg, 0u);
    EXPECT_EQ(k.eg, 1u);
    EXPECT_EQ(k.ml, 1u);
    EXPECT_EQ(m.tl, 5u);
    EXPECT_EQ(m.fb, 6u);
    EXPECT_EQ(m.ar, 14u);
    EXPECT_EQ(m.dr, 8u);
    EXPECT_EQ(k.ar, 8u);
    EXPECT_EQ(k.dr, 1u);
    EXPECT_EQ(m.sl, 4u);
    EXPECT_EQ(m.rr, 2u);
    EXPECT_EQ(k.sl, 2u);
    EXPECT_EQ(k.rr, 7u);
    EXPECT_EQ(k.tl, 0u);
    // Instrument 10: B5 01 ...: modulator tremolo and vibrato.
    EXPECT_EQ(c->patch[20].am, 1u);
    // Only the modulator's tremolo bit is set for instrument 10; its vibrato bit stays 0.
    EXPECT_EQ(c->patch[20].pm, 0u);
    EXPECT_EQ(c->patch[20].kr, 1u);
    // Instrument 2: carrier wave bit (byte 3 = 0D: modulator half sine, feedback 5).
    EXPECT_EQ(c->patch[4].ws, 1u);
    // Byte 3 sets the modulator's half-sine and feedback, but not the carrier's wave bit.
    EXPECT_EQ(c->patch[5].ws, 0u);
    EXPECT_EQ(c->patch[4].fb, 5u);
}

TEST(FmCore, ResetStateAndOneInternalSamplePerCall) {
    core_ptr c = vrc7_core();
    // When the output rate equals clock / 72 after rounding, no sample-rate converter is created.
    EXPECT_EQ(c->conv, nullptr) << "3579545 / 72 rounds to 49716";
    // After reset every slot is in release at full attenuation (127), so nothing sounds until a
    // key-on.
    for (const fm_slot& s : c->slot) {
        EXPECT_EQ(s.eg_out, 127u);
        EXPECT_EQ(s.eg_state, FM_EG_RELEASE);
    }
    for (int16_t v : c->ch_out) EXPECT_EQ(v, 0);
    // The noise generator starts at 1, not 0.
    EXPECT_EQ(c->noise, 1u);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t before = c->eg_counter;
        fm_core_calc(c.get());
        ASSERT_EQ(c->eg_counter, before + 1) << "call " << i;
    }
    // set_mask returns the mask it replaces; given a null core it returns 0.
    EXPECT_EQ(fm_core_set_mask(c.get(), 0), FM_VRC7_MASK);
    EXPECT_EQ(fm_core_set_mask(nullptr, 1), 0u);
}

TEST(FmCore, MaskedChannelsStaySilent) {
    core_ptr c = vrc7_core();
    // $2x = 0x19 packs key-on 0x10, block 4 (4 << 1) and F-number bit 8. With volume 0 at $3x this
    // keys every channel at F-number $180.
    for (uint32_t ch = 0; ch < 9; ++ch) write(c.get(), {{0x30 + ch, 0x30}, {0x10 + ch, 0x80}, {0x20 + ch, 0x19}});
    bool sounded = false;
    for (int i = 0; i < 4000; ++i) {
        fm_core_calc(c.get());
        // Outputs 6 to 13 must stay zero on every sample under FM_VRC7_MASK. Channel 0 sounding
        // proves the keying itself worked.
        for (int ch = 6; ch < 14; ++ch) ASSERT_EQ(c->ch_out[ch], 0) << ch;
        sounded |= c->ch_out[0] != 0;
    }
    EXPECT_TRUE(sounded);
}

TEST(FmRegisters, RhythmRegisterIsInertAndMirrorsActAsTheirBase) {
    core_ptr c = vrc7_core();
    // The whole core is snapshotted as raw bytes, so any side effect of writing $0E shows up in
    // the comparison.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(c.get()), reinterpret_cast<uint8_t*>(c.get()) + sizeof(fm_core));
    fm_core_write_reg(c.get(), 0x0E, 0x20);
    std::vector<uint8_t> after(reinterpret_cast<uint8_t*>(c.get()), reinterpret_cast<uint8_t*>(c.get()) + sizeof(fm_core));
    const size_t at = offsetof(fm_core, reg) + 0x0E;
    EXPECT_EQ(after[at], 0x20);
    // The register byte is restored first, so only changes outside it fail the comparison.
    after[at] = before[at];
    EXPECT_EQ(before, after) << "$0E changed more than its register byte";

    c = vrc7_core();
    core_ptr d = vrc7_core();
    fm_core_write_reg(c.get(), 0x10, 0xAB);
    // $19 mirrors $10, so d's channel 0 F-number becomes $AB.
    fm_core_write_reg(d.get(), 0x19, 0xAB);
    fm_core_write_reg(c.get(), 0x23, 0x07);
    // $2C mirrors $23 (channel 3, slots 6 and 7). The value 0x07 gives block (7 >> 1) & 7 = 3 and
    // F-number bit 8, i.e. $100.
    fm_core_write_reg(d.get(), 0x2C, 0x07);
    fm_core_write_reg(c.get(), 0x35, 0x5A);
    // $3E mirrors $35 (channel 5). The value 0x5A gives patch number 5 and volume nibble 10, which
    // is stored as 10 << 2 = 40 on carrier slot 11.
    fm_core_write_reg(d.get(), 0x3E, 0x5A);
    // Equal register files show that each mirrored write landed on its base register.
    EXPECT_EQ(0, std::memcmp(c->reg, d->reg, sizeof c->reg));
    EXPECT_EQ(d->slot[0].fnum, 0xAB);
    EXPECT_EQ(d->slot[7].blk, 3);
    EXPECT_EQ(d->slot[7].fnum, 0x100);
    EXPECT_EQ(d->patch_number[5], 5);
    EXPECT_EQ(d->slot[11].volume, 40);
    fm_core_write_reg(d.get(), 64, 0xFF);  // past the register file: ignored
    EXPECT_EQ(0, std::memcmp(c->reg, d->reg, sizeof c->reg));
}

// Runs until the channel-0 carrier leaves `state`; returns the samples taken.
int run_while(fm_core* c, uint8_t state, int limit) {
    // slot[1] is channel 0's carrier. The limit ends the loop if the state never changes.
    int n = 0;
    while (c->slot[1].eg_state == state && n < limit) {
        fm_core_calc(c);
        ++n;
    }
    return n;
}

TEST(FmEnvelope, KeyOnDampsThenAttacksDecaysAndSustains) {
    core_ptr c = vrc7_core();
    // Carrier: attack 10, decay 8, sustain level 4, sustained; release 6.
    write(c.get(), {{0x00, 0x00}, {0x01, 0x21}, {0x02, 0x3F}, {0x03, 0x00},
                    {0x04, 0x00}, {0x05, 0xA8}, {0x06, 0x00}, {0x07, 0x46}});
    // Volume 0, F-number $20 and block 4 with key-on. The key-on write alone must move the carrier
    // into DAMP and set key_flag.
    write(c.get(), {{0x30, 0x00}, {0x10, 0x20}, {0x20, 0x10 | 4 << 1}});
    const fm_slot& k = c->slot[1];
    EXPECT_EQ(k.eg_state, FM_EG_DAMP);
    EXPECT_EQ(k.key_flag, 1);

    run_while(c.get(), FM_EG_DAMP, 100000);
    ASSERT_EQ(k.eg_state, FM_EG_ATTACK);
    // Attack begins at or near full attenuation, where the damp phase left it.
    EXPECT_GE(k.eg_out, 123u);
    uint32_t last = k.eg_out;
    for (int n = 0; k.eg_state == FM_EG_ATTACK && n < 100000; ++n) {
        fm_core_calc(c.get());
        ASSERT_LE(k.eg_out, last) << "attack must only fall";
        last = k.eg_out;
    }
    ASSERT_EQ(k.eg_state, FM_EG_DECAY);
    // Attack runs down to 0 attenuation before decay takes over.
    EXPECT_EQ(k.eg_out, 0u);
    for (int n = 0; k.eg_state == FM_EG_DECAY && n < 1000000; ++n) {
        fm_core_calc(c.get());
        ASSERT_GE(k.eg_out, last) << "decay must only rise";
        last = k.eg_out;
    }
    ASSERT_EQ(k.eg_state, FM_EG_SUSTAIN);
    // eg_out >> 3 is compared with the sustain level, so SL 4 means eg_out is between 32 and 39.
    EXPECT_EQ(k.eg_out >> 3, 4u);
    for (int n = 0; n < 20000; ++n) fm_core_calc(c.get());
    EXPECT_EQ(k.eg_out >> 3, 4u) << "a sustained tone holds its level";

    // Writing $20 without bit 4 releases the key. The state switches to RELEASE on the write
    // itself, not on a later sample.
    fm_core_write_reg(c.get(), 0x20, 4 << 1);  // key off
    EXPECT_EQ(k.eg_state, FM_EG_RELEASE);
    EXPECT_EQ(k.key_flag, 0);
    for (int n = 0; n < 1000000 && k.eg_out < 127; ++n) fm_core_calc(c.get());
    EXPECT_EQ(k.eg_out, 127u);
}

TEST(FmEnvelope, FastAttackJumpsStraightToDecay) {
    core_ptr c = vrc7_core();
    pure_sine_instrument(c.get());  // carrier attack 15
    write(c.get(), {{0x30, 0x00}, {0x10, 0x20}, {0x20, 0x18}});
    // With attack rate 15 the envelope skips ATTACK: damp ends straight in DECAY at 0 attenuation.
    run_while(c.get(), FM_EG_DAMP, 100000);
    EXPECT_EQ(c->slot[1].eg_state, FM_EG_DECAY);
    EXPECT_EQ(c->slot[1].eg_out, 0u);
}

// Pitch and level by an independent reader: zero crossings for the period,
// the extremes for the amplitude.
struct tone {
    double hz, peak;
};

tone measure(fm_core* c, int samples) {
    // The samples are the core's own output, so the pitch found here does not depend on the core's
    // phase counters.
    std::vector<double> x(size_t(samples), 0.0);
    for (double& v : x) v = fm_core_calc(c);
    double first = -1, last = -1, peak = 0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        peak = std::max(peak, std::abs(x[i]));
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Linear interpolation places each upward zero crossing between samples. The first
            // crossing is only the reference point; each later one counts as one whole period.
            const double t = double(i - 1) + -x[i - 1] / (x[i] - x[i - 1]);
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    if (crossings == 0) return {0, peak};
    // Frequency = rate x periods / samples between the first and last crossings. With fewer than
    // two crossings it reports 0 Hz.
    return {FM_VRC7_RATE * crossings / (last - first), peak};
}

TEST(FmPitch, KeyedNoteHasItsFrequencyAndFullLevel) {
    const struct {
        uint16_t fnum;
        uint8_t block;
        uint8_t multiple;  // ML field
    } cases[] = {
        {290, 4, 1},  // about 440 Hz
        {172, 5, 1},
        {400, 2, 1},
        {290, 3, 2},  // ML 2 doubles against ML 1
        {200, 4, 0},  // ML 0 halves
    };
    for (const auto& n : cases) {
        core_ptr c = vrc7_core();
        pure_sine_instrument(c.get());
        fm_core_write_reg(c.get(), 0x01, uint8_t(0x20 | n.multiple));
        write(c.get(), {{0x30, 0x00}, {0x10, uint8_t(n.fnum)}, {0x20, uint8_t(0x10 | n.block << 1 | n.fnum >> 8)}});
        // 500 samples take the carrier past damp and attack, so measure() sees only the steady
        // tone.
        for (int i = 0; i < 500; ++i) fm_core_calc(c.get());  // past the damp and attack
        const double multiple[] = {0.5, 1, 2};
        // Expected Hz = fnum x 2^block x rate / 2^19 x the ML factor. For fnum 290, block 4: 290 x
        // 16 x 49716 / 524288 is about 440.0. The multiple array maps ML 0, 1, 2 to 0.5, 1, 2.
        const double hz = n.fnum * std::ldexp(1.0, n.block) * FM_VRC7_RATE / (1 << 19) * multiple[n.multiple];
        // One second of samples: FM_VRC7_RATE samples at the VRC7 rate.
        const tone t = measure(c.get(), FM_VRC7_RATE);
        EXPECT_NEAR(t.hz, hz, hz * 0.001) << "fnum " << n.fnum << " block " << int(n.block);
        // Full level: (exp[255] + 1024) x 2, halved by the channel output.
        EXPECT_NEAR(t.peak, 2042, 8) << "fnum " << n.fnum;
    }
}

TEST(FmPitch, VolumeRegisterAttenuatesThreeDecibelsPerStep) {
    core_ptr c = vrc7_core();
    pure_sine_instrument(c.get());
    // Volume 2 means two 3 dB steps, so the peak should sit 6 dB below the 2042 full level.
    write(c.get(), {{0x30, 0x02}, {0x10, 0x22}, {0x20, 0x19}});
    for (int i = 0; i < 500; ++i) fm_core_calc(c.get());
    const tone t = measure(c.get(), 20000);
    EXPECT_NEAR(20 * std::log10(t.peak / 2042), -6.0, 0.2);
}

// Vibrato offsets run from -7 to +7 at F-number rows 7: the phase step
// follows them without leaving 19 bits, in both directions.
TEST(FmPitch, VibratoMovesThePhaseStepBothWays) {
    core_ptr c = vrc7_core();
    pure_sine_instrument(c.get());
    fm_core_write_reg(c.get(), 0x01, 0x61);  // carrier vibrato on, ML 1
    // 0x13 packs key-on, block 1 (1 << 1) and F-number bit 8, giving F-number $1C0 with the $10
    // write.
    write(c.get(), {{0x30, 0x00}, {0x10, 0xC0}, {0x20, 0x13}});  // F-number $1C0 (row 7), block 1
    fm_core_write_reg(c.get(), 0x0F, 0x08);  // test bit 3: the vibrato phase runs 1024x faster
    for (int i = 0; i < 500; ++i) fm_core_calc(c.get());  // past the damp, whose end clears the phase
    int low = 1 << 30, high = 0;
    uint32_t phase = c->slot[1].pg_phase;
    for (int i = 0; i < 64; ++i) {
        fm_core_calc(c.get());
        const uint32_t now = c->slot[1].pg_phase;
        ASSERT_LT(now, 1u << 19);
        // Masking the difference to 19 bits keeps the step right when the phase wraps past 2^19.
        const int step = int((now - phase) & 0x7FFFF);
        phase = now;
        low = std::min(low, step);
        high = std::max(high, step);
    }
    // (offset + 2 x F-number) x 2 << block >> 2 with the offset at -7 and +7.
    EXPECT_EQ(low, (2 * 0x1C0 - 7) * 2 * 2 / 4);
    // With block 1 these work out to (896 - 7) x 4 / 4 = 889 and (896 + 7) x 4 / 4 = 903.
    EXPECT_EQ(high, (2 * 0x1C0 + 7) * 2 * 2 / 4);
}

TEST(FmCore, OperatorAtAttenuation124OrMoreIsSilent) {
    core_ptr c = vrc7_core();
    pure_sine_instrument(c.get());
    write(c.get(), {{0x30, 0x00}, {0x10, 0x22}, {0x20, 0x19}});
    for (int i = 0; i < 500; ++i) fm_core_calc(c.get());
    fm_slot& k = c->slot[1];
    // Hold the carrier's attenuation: no rate in its state.
    k.eg_state = FM_EG_SUSTAIN;
    // With rate 0 in SUSTAIN the envelope cannot move eg_out, so each value poked below stays
    // fixed while the 400 samples run.
    k.eg_rate_h = 0;
    for (uint32_t att : {123u, 124u, 127u}) {
        k.eg_out = att;
        double peak = 0;
        for (int i = 0; i < 400; ++i) peak = std::max(peak, std::abs(double(fm_core_calc(c.get()))));
        // 123 is the last audible attenuation; from 124 up the operator outputs exactly zero.
        if (att == 123) EXPECT_GT(peak, 0) << att;
        else EXPECT_EQ(peak, 0) << att;
    }
}

TEST(FmCore, OtherOutputRatesGoThroughTheConverter) {
    core_ptr c(fm_core_new(FM_VRC7_CLOCK, 44100));
    // 44100 differs from clock / 72, so a converter must exist. Its output is counted in 44100 Hz
    // samples.
    ASSERT_NE(c->conv, nullptr);
    fm_core_set_chip_type(c.get(), 1);
    fm_core_reset_patch(c.get(), 1);
    pure_sine_instrument(c.get());
    write(c.get(), {{0x30, 0x00}, {0x10, 0x22}, {0x20, 0x19}});
    for (int i = 0; i < 500; ++i) fm_core_calc(c.get());
    std::vector<double> x(44100);
    for (double& v : x) v = fm_core_calc(c.get());
    int crossings = 0;
    double first = -1, last = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + -x[i - 1] / (x[i] - x[i - 1]);
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    // The pitch comes from the internal rate: F-number $122 x 2^4 (block 4) x (clock / 72) / 2^19.
    // It is then measured against 44100 output samples, with a 0.2% tolerance.
    const double hz = 0x122 * 16.0 * (FM_VRC7_CLOCK / 72.0) / (1 << 19);
    EXPECT_NEAR(44100 * crossings / (last - first), hz, hz * 0.002);
}

}  // namespace
