// Output stage tests: the sample ring, the averaging down to the output rate,
// the filters of both stages, stage selection, and that nothing is produced
// while audio output is off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/apu_fakes.h"

namespace {

// Pops everything the ring holds. The buffer starts at AUDIO_RING_SIZE entries so that one pop can
// take the whole ring, and the resize trims it to the count audio_ring_pop returns, which leaves
// an empty vector when the ring is empty.
std::vector<int16_t> drain() {
    std::vector<int16_t> out(AUDIO_RING_SIZE);
    out.resize(audio_ring_pop(out.data(), uint32_t(out.size())));
    return out;
}

// Unit filter coefficients pass the input straight through every filter, so
// push(k / 30000) lands as sample k: a fixture for the ring alone.
void make_filters_transparent() {
    // Configure runs first so that whatever it sets for the filters is overwritten below. The
    // filter histories are zeroed so that nothing pushed by an earlier test leaks into the first
    // samples.
    audio_output_configure(true, AUDIO_DEFAULT_RATE);
    audio_out.hp1_a = audio_out.hp2_a = audio_out.lp_a = 1.0;
    audio_out.hp1_in = audio_out.hp1_out = audio_out.hp2_in = audio_out.hp2_out = audio_out.lp_out = 0.0;
    audio_out.active_stage = AUDIO_STAGE_NES;
}

// The half step keeps the scaled value at k + 0.5, clear of the boundary between k and its
// neighbours, so floating-point error in the division cannot move it off sample k.
void push_value(int k) { audio_output_push((k + 0.5) / 30000.0); }

TEST(AudioRing, FullRingDropsTheOldest) {
    fake_power_on(false);
    make_filters_transparent();
    // The two pops below add up to 32767 samples, which is what the ring keeps. Pushing 100 more
    // than that should cost exactly the oldest 100. The k % 30000 keeps every value under 30000,
    // the scale of 1.0, so none of them clips.
    const int pushed = 32767 + 100;
    for (int k = 0; k < pushed; ++k) push_value(k % 30000);

    std::vector<int16_t> chunk(4096);
    ASSERT_EQ(audio_ring_pop(chunk.data(), 4096), 4096u);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(chunk[i], (100 + i) % 30000) << i;  // the first 100 were dropped

    const std::vector<int16_t> rest = drain();
    ASSERT_EQ(rest.size(), size_t(32767 - 4096));
    for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], int(100 + 4096 + i) % 30000) << i;
    EXPECT_EQ(drain().size(), 0u);
}

// A zero-length pop returns 0, leaves the destination untouched, and consumes nothing: the 7 is
// still there for the next pop.
TEST(AudioRing, PopOfZeroLeavesTheRing) {
    fake_power_on(false);
    make_filters_transparent();
    push_value(7);
    int16_t sample = -1;
    EXPECT_EQ(audio_ring_pop(&sample, 0), 0u);
    EXPECT_EQ(sample, -1);
    EXPECT_EQ(audio_ring_pop(&sample, 1), 1u);
    EXPECT_EQ(sample, 7);
}

TEST(AudioRing, OutputClipsToSixteenBits) {
    fake_power_on(false);
    make_filters_transparent();
    // 2.0 times 30000 is 60000, which clips to 32767; -60000 clips to -32768.
    audio_output_push(2.0);    // 60000 before clipping
    audio_output_push(-2.0);
    const std::vector<int16_t> s = drain();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
}

// A constant 0.4 (12000 at the start) must decay to exactly zero through each stage's high-pass
// filters within 20 tenths of a second. Draining after every tenth keeps the ring below its
// capacity, so no sample is dropped and all.back() is the last sample pushed.
TEST(AudioStage, ConstantInputSettlesToZeroOnBothStages) {
    for (int32_t stage : {AUDIO_STAGE_NES, AUDIO_STAGE_FAMICOM}) {
        fake_power_on(false);
        audio_output_set_stage(stage);
        ASSERT_TRUE(audio_output_configure(true, AUDIO_DEFAULT_RATE));
        std::vector<int16_t> all;
        for (int tenth = 0; tenth < 20; ++tenth) {
            for (int i = 0; i < AUDIO_DEFAULT_RATE / 10; ++i) audio_output_push(0.4);
            const std::vector<int16_t> part = drain();
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_GT(std::abs(all.front()), 1000) << "the step passes at first";
        EXPECT_EQ(all.back(), 0) << "stage " << stage;
    }
}

// Each push yields one sample, and the ring is drained every 500 pushes, so both runs collect
// exactly 2000 samples. The second half can only match if the famicom filters kept running while
// the nes stage was the one being heard.
TEST(AudioStage, SwitchingStagesKeepsEveryFilterRunning) {
    // Stage B switches from nes to famicom half-way; from then on it must
    // match stage A, which was famicom throughout.
    auto run = [](bool switch_half_way) {
        fake_power_on(false);
        audio_output_set_stage(switch_half_way ? AUDIO_STAGE_NES : AUDIO_STAGE_FAMICOM);
        audio_output_configure(true, AUDIO_DEFAULT_RATE);
        std::vector<int16_t> out;
        for (int i = 0; i < 2000; ++i) {
            if (i == 1000 && switch_half_way) audio_output_set_stage(AUDIO_STAGE_FAMICOM);
            audio_output_push(0.3 * std::sin(i * 0.05) + 0.2);
            if (i % 500 == 499) {
                const std::vector<int16_t> part = drain();
                out.insert(out.end(), part.begin(), part.end());
            }
        }
        return out;
    };
    const std::vector<int16_t> a = run(false), b = run(true);
    ASSERT_EQ(a.size(), 2000u);
    ASSERT_EQ(b.size(), 2000u);
    // The first halves must differ, which shows that the two stages really filter this input
    // differently.
    EXPECT_NE(std::vector<int16_t>(a.begin(), a.begin() + 1000), std::vector<int16_t>(b.begin(), b.begin() + 1000));
    EXPECT_EQ(std::vector<int16_t>(a.begin() + 1000, a.end()), std::vector<int16_t>(b.begin() + 1000, b.end()));
}

// AUDIO_STAGE_DEFAULT takes the board's choice from fake.famicom_default, and an explicit stage
// overrides the board either way. Each row is checked three times: while audio is off through
// audio_output_stage(), after configure sets active_stage, and after setting the stage again while
// audio is on.
TEST(AudioStage, SettingFollowsTheBoardDefault) {
    struct row {
        int32_t setting;
        bool famicom_board;
        int32_t stage;
    };
    const row rows[] = {
        {AUDIO_STAGE_DEFAULT, false, AUDIO_STAGE_NES},
        {AUDIO_STAGE_DEFAULT, true, AUDIO_STAGE_FAMICOM},
        {AUDIO_STAGE_NES, true, AUDIO_STAGE_NES},
        {AUDIO_STAGE_FAMICOM, false, AUDIO_STAGE_FAMICOM},
    };
    for (const row& r : rows) {
        fake_power_on(false);
        fake.famicom_default = r.famicom_board;
        audio_output_set_stage(r.setting);
        EXPECT_EQ(audio_output_stage(), r.stage) << "audio off";
        audio_output_configure(true, 44100);
        EXPECT_EQ(audio_out.active_stage, r.stage);
        audio_output_set_stage(r.setting);
        EXPECT_EQ(audio_out.active_stage, r.stage);
    }
}

TEST(AudioConfigure, OffOrBadRateTurnsOutputOffAndKeepsTheRest) {
    fake_power_on(true);
    // One push gives the filter state and the ring's write index a history, so the checks below
    // can show that neither is reset when output is refused or turned off.
    audio_output_push(0.5);
    const double hp1_out = audio_out.hp1_out;
    const uint32_t write_index = sample_ring.write;
    EXPECT_FALSE(audio_output_configure(true, 0));
    EXPECT_EQ(audio_out.audio_on, 0);
    ASSERT_TRUE(audio_output_configure(true, 48000));
    EXPECT_FALSE(audio_output_configure(false, 48000));
    EXPECT_EQ(audio_out.hp1_out, hp1_out);
    EXPECT_EQ(sample_ring.write, write_index);
}

// The CPU clock divided by 48000 is about 37.287 cycles per sample, so the gaps between writes to
// the ring should be 37 or 38 cycles. A tenth of a second of cycles gives about 4773 samples, and
// their mean gap must be within 0.001 of that ratio.
TEST(AudioMix, AveragesThirtySevenOrThirtyEightCyclesPerSampleAtNtsc48k) {
    fake_power_on(true);
    std::vector<int> gaps;
    int since = 0;
    uint32_t write = sample_ring.write;
    for (int cycle = 0; cycle < 1789773 / 10; ++cycle) {
        audio_output_mix(0, 0, 0, 0, 0);
        ++since;
        if (sample_ring.write != write) {
            gaps.push_back(since);
            since = 0;
            write = sample_ring.write;
        }
    }
    ASSERT_GT(gaps.size(), 4000u);
    double total = 0;
    for (int g : gaps) {
        EXPECT_TRUE(g == 37 || g == 38) << g;
        total += g;
    }
    EXPECT_NEAR(total / gaps.size(), 1789772.6666666667 / 48000, 0.001);
}

// Pulse 1 is enabled and given a period while audio is off. After 100000 cycles nothing is
// produced, and the pulse timer and the noise LFSR still hold their values from the snapshot.
TEST(AudioMix, AudioOffProducesNothing) {
    fake_power_on(false);
    apu_write_register(0x4015, 0x0F);
    apu_write_register(0x4000, 0xBF);
    apu_write_register(0x4002, 0x80);
    apu_write_register(0x4003, 0x01);
    const apu_state before_timers = apu;
    fake_cycles(100000);
    EXPECT_EQ(drain().size(), 0u);
    EXPECT_EQ(apu.pulse1_timer, before_timers.pulse1_timer) << "channel timers stand still";
    EXPECT_EQ(apu.noise_lfsr, before_timers.noise_lfsr);

    audio_output_configure(true, AUDIO_DEFAULT_RATE);
    fake_cycles(100000);
    // With output on, the same 100000 cycles give about 100000 / 37.287, which is roughly 2682
    // samples.
    EXPECT_NEAR(double(drain().size()), 100000 / 37.287, 2.0);
}

TEST(AudioMix, BoardAudioIsAddedAtTheMixerScale) {
    // Each call powers on afresh, so both runs start from the same filter state and differ only in
    // the board's constant level.
    auto first_sample = [](double board) {
        fake_power_on(false);
        audio_output_set_stage(AUDIO_STAGE_FAMICOM);
        fake.board_audio = board;
        audio_output_configure(true, AUDIO_DEFAULT_RATE);
        fake_cycles(40);  // just over one sample
        const std::vector<int16_t> s = drain();
        EXPECT_EQ(s.size(), 1u);
        return s.empty() ? 0 : s[0];
    };
    // The first sample after a step passes the famicom high-pass scaled by a4.
    const int without = first_sample(0.0), with = first_sample(0.25);
    // The board's 0.25 enters as 0.25 of full scale, 7500, so the first samples of the two runs
    // differ by that step times fc_a.
    EXPECT_NEAR(with - without, audio_out.fc_a * 0.25 * 30000, 1.0);
}

// Runs of one held level added at once, across sample points, against the
// mixer cycle by cycle, at output rates whose clock can be advanced in runs:
// the same sums, phase and samples to the bit, with and without a board
// adding arbitrary levels.
TEST(AudioHold, RunsMatchCycleByCycleMixing) {
    // The defaulted == compares the doubles exactly, so the run path must reproduce the phase and
    // the sum to the bit, not merely closely.
    struct output_state_bits {
        double phase, sum;
        uint32_t count;
        bool operator==(const output_state_bits&) const = default;
    };
    auto bits = [] { return output_state_bits{audio_out.sample_phase, audio_out.sample_sum, audio_out.sample_count}; };
    for (int rate : {48000, 44100, 22050, 8000, 1000})
        for (bool board : {false, true}) {
            SCOPED_TRACE(std::to_string(rate) + (board ? " with board sound" : ""));
            // A level held for 1-200 cycles, the board's level changing every cycle.
            std::mt19937 rng{uint32_t(rate)};
            struct piece {
                unsigned p1, p2, t, n, d;
                uint32_t cycles;
            };
            std::vector<piece> pieces(3000);
            for (piece& p : pieces)
                p = {unsigned(rng() % 16), unsigned(rng() % 16), unsigned(rng() % 16), unsigned(rng() % 16),
                     unsigned(rng() % 128), 1 + uint32_t(rng() % 200)};
            std::vector<double> levels;
            for (const piece& p : pieces)
                for (uint32_t i = 0; i < p.cycles; ++i) levels.push_back(board ? (double(rng()) - 2e9) * 1e-10 : 0.0);

            fake_power_on(false);
            audio_output_configure(true, rate);
            size_t at = 0;
            for (const piece& p : pieces)
                for (uint32_t i = 0; i < p.cycles; ++i) {
                    fake.board_audio = levels[at++];
                    audio_output_mix(p.p1, p.p2, p.t, p.n, p.d);
                }
            const output_state_bits reference = bits();
            const std::vector<int16_t> reference_samples = drain();

            // The second run starts from the same power-on state and passes each piece to
            // audio_output_hold. When the board is on, it also passes a pointer to that piece's
            // per-cycle board levels.
            fake_power_on(false);
            audio_output_configure(true, rate);
            at = 0;
            for (const piece& p : pieces) {
                // A nonzero count means that the clock at this rate and phase can be advanced in
                // runs; anything else would send the hold path back to cycle-by-cycle mixing.
                ASSERT_NE(audio_output_cycles_to_sample(), 0u);
                audio_output_hold(audio_output_level(p.p1, p.p2, p.t, p.n, p.d), p.cycles,
                                  board ? levels.data() + at : nullptr);
                at += p.cycles;
            }
            EXPECT_TRUE(bits() == reference);
            EXPECT_EQ(drain(), reference_samples);
            // About 300000 cycles in total give about 168 samples even at 1000 Hz, so the
            // comparison always covers many sample points.
            EXPECT_GT(reference_samples.size(), 40u);
        }
}

// Output periods whose phase would leave the period's grid (within one cycle
// of the next power of two, or below one cycle) and phases off the grid fall
// back to cycle-by-cycle mixing.
TEST(AudioHold, ClocksThatCannotRunAheadSayZero) {
    fake_power_on(false);
    const double cpu_clock = 1789772.6666666667;
    // 63.5 and 31.25 lie within one cycle of 64 and 32, and 0.5 is below one cycle; all three must
    // return 0.
    for (double period : {63.5, 0.5, 31.25}) {
        SCOPED_TRACE(period);
        audio_output_configure(true, AUDIO_DEFAULT_RATE);
        audio_out.cycles_per_sample = period;
        EXPECT_EQ(audio_output_cycles_to_sample(), 0u);
    }
    // A rate of int(cpu_clock / 40) is 44744, which gives a period of about 40.0003 cycles; a
    // phase of 0.5 then gives ceil(39.5003) = 40 cycles to the next sample.
    audio_output_configure(true, int(cpu_clock / 40));
    audio_out.sample_phase = 0.5;
    EXPECT_EQ(audio_output_cycles_to_sample(), uint32_t(std::ceil(audio_out.cycles_per_sample - 0.5)));
    audio_out.sample_phase = 0.1;
    EXPECT_EQ(audio_output_cycles_to_sample(), 0u) << "0.1 has bits below a period near 40's last bit";
    audio_out.sample_phase = std::nextafter(audio_out.cycles_per_sample, 0.0);
    EXPECT_EQ(audio_output_cycles_to_sample(), 1u);
    // A negative phase also refuses to run ahead.
    audio_out.sample_phase = -1.0;
    EXPECT_EQ(audio_output_cycles_to_sample(), 0u);
}

}  // namespace
