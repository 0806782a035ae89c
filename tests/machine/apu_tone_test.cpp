// Tone programs on the whole machine: each ca65 program sets one channel (of
// the console, or the MMC5's pulse) playing; the audio drained from the sample
// ring must have the channel's fundamental frequency and the level the mixer
// and output stage give it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <iterator>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <ostream>
#include <vector>

#include "tests/support/test_dir.h"

#include "runner/cyc/machine/audio_out.h"
#include "tests/machine/apu_harness.h"
#include "tests/machine/tone_reader.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr double RATE = AUDIO_DEFAULT_RATE;
constexpr double CPU_HZ = 1789772.6666666667;
constexpr double FULL_SCALE = 30000.0;

// The console's non-linear mixer, for one group's summed level.
double pulse_mix(int n) { return n ? 95.52 / (8128.0 / n + 100.0) : 0.0; }
double tnd_mix(int n) { return n ? 163.67 / (24329.0 / n + 100.0) : 0.0; }
// A board's channels add to the mix linearly: an MMC5 pulse step is 0.00992.
constexpr double MMC5_PULSE_STEP = 0.00992;

// Fundamental amplitude of a periodic staircase that holds each of its levels
// for an equal time: the first DFT bin, with the hold's sinc.
double staircase_fundamental(const std::vector<double>& levels) {
    const double n = double(levels.size());
    std::complex<double> sum;
    for (size_t k = 0; k < levels.size(); ++k) sum += levels[k] * std::polar(1.0, -2 * PI * k / n);
    return 2 / n * std::abs(sum) * std::sin(PI / n) / (PI / n);
}

struct tone_case {
    const char* program;
    double hz;             // the channel's fundamental
    double mixer_level;    // fundamental amplitude at the mixer's output, 0 when checked peak to peak
    double peak_to_peak;   // mixer's output swing, for the noise
};

void PrintTo(const tone_case& c, std::ostream* os) { *os << c.program; }

std::vector<double> triangle_levels() {
    std::vector<double> v;
    for (int step = 0; step < 32; ++step) v.push_back(tnd_mix(3 * (step < 16 ? 15 - step : step - 16)));
    return v;
}

// A silent triangle holds its output, 15 after power-on, and the mixer is not
// linear: the noise and DMC levels ride on top of it.
constexpr int TRIANGLE_AT_REST = 3 * 15;

std::vector<double> dmc_levels() {
    // Sample byte $0F from level 64: four steps up by 2, four down.
    std::vector<double> v;
    for (int level : {66, 68, 70, 72, 70, 68, 66, 64}) v.push_back(tnd_mix(TRIANGLE_AT_REST + level));
    return v;
}

void expect_tone(const tone_case& c, const std::vector<int16_t>& samples) {
    ASSERT_GT(samples.size(), 47000u);
    const std::vector<double> x = tone_without_mean(samples);

    const double period = tone_period_in_samples(x, 20, 400);
    ASSERT_GT(period, 0) << "no periodic signal";
    EXPECT_NEAR(RATE / period, c.hz, c.hz * 0.002) << c.program;

    const double gain = tone_stage_gain(AUDIO_STAGE_FAMICOM, c.hz) * FULL_SCALE;
    if (c.mixer_level > 0) {
        EXPECT_NEAR(tone_amplitude_at(x, c.hz), c.mixer_level * gain, c.mixer_level * gain * 0.03) << c.program;
    } else {
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        const double swing = c.peak_to_peak * FULL_SCALE;
        EXPECT_GT(*hi - *lo, 0.95 * swing) << c.program;
        EXPECT_LT(*hi - *lo, 1.15 * swing) << c.program;
    }
}

class ApuTone : public ::testing::TestWithParam<tone_case> {};

TEST_P(ApuTone, FrequencyAndLevelOnTheFamicomStage) {
    const tone_case& c = GetParam();
    ASSERT_TRUE(apu_machine_start(apu_program_path(c.program))) << c.program;
    expect_tone(c, apu_machine_record(1.0, 0.25, AUDIO_STAGE_FAMICOM));
}

// The same tones through the program: a headless run with --wav-out.
TEST_P(ApuTone, FrequencyAndLevelInTheWavOutput) {
    const tone_case& c = GetParam();
    const std::string wav = test_scratch_dir("tone") + "/" + c.program + ".wav";
    const std::string cmd = std::string(TARVOLINE_EXE) + " --headless --frames 80 --console famicom --wav-out " +
                            wav + " " + apu_program_path(c.program) + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    uint32_t rate = 0;
    std::vector<int16_t> all;
    ASSERT_TRUE(tone_read_wav(wav, &rate, &all)) << wav;
    ASSERT_EQ(rate, uint32_t(RATE));
    const size_t settle = size_t(0.25 * RATE), length = size_t(RATE);
    ASSERT_GE(all.size(), settle + length);
    expect_tone(c, std::vector<int16_t>(all.begin() + settle, all.begin() + settle + length));
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ApuTone,
    ::testing::Values(tone_case{"apu_tone_pulse1", CPU_HZ / (16 * 254), 2 / PI * pulse_mix(15), 0},
                      tone_case{"apu_tone_pulse2", CPU_HZ / (16 * 127), 2 / PI * pulse_mix(15), 0},
                      tone_case{"apu_tone_triangle", CPU_HZ / (32 * 127), staircase_fundamental(triangle_levels()), 0},
                      tone_case{"apu_tone_noise", CPU_HZ / (64 * 93), 0,
                                tnd_mix(TRIANGLE_AT_REST + 2 * 15) - tnd_mix(TRIANGLE_AT_REST)},
                      tone_case{"apu_tone_dmc", CPU_HZ / (8 * 428), staircase_fundamental(dmc_levels()), 0},
                      tone_case{"apu_tone_mmc5", CPU_HZ / (16 * 254), 2 / PI * 15 * MMC5_PULSE_STEP, 0}),
    [](const ::testing::TestParamInfo<tone_case>& p) { return std::string(p.param.program + 9); });

TEST(ApuToneStage, NesStageFiltersThePulse) {
    ASSERT_TRUE(apu_machine_start(apu_program_path("apu_tone_pulse1")));
    const std::vector<int16_t> samples = apu_machine_record(1.0, 0.25, AUDIO_STAGE_NES);
    const std::vector<double> x = tone_without_mean(samples);
    const double hz = CPU_HZ / (16 * 254);
    const double expected = 2 / PI * pulse_mix(15) * tone_stage_gain(AUDIO_STAGE_NES, hz) * FULL_SCALE;
    EXPECT_NEAR(tone_amplitude_at(x, hz), expected, expected * 0.03);
    // The 440 Hz high-pass takes about a third off this tone, the famicom stage almost nothing.
    EXPECT_LT(expected, 0.75 * 2 / PI * pulse_mix(15) * tone_stage_gain(AUDIO_STAGE_FAMICOM, hz) * FULL_SCALE);
}

}  // namespace
