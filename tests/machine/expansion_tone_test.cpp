// Tone cartridges of our own, one per sound chip, through the program: a
// headless run with --wav-out, read back without the writer's code, must
// carry the channel's fundamental at its frequency and at the level the
// chip's output scale, the mixer and the famicom output stage give it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

#include "runner/cyc/machine/audio_out.h"
#include "tests/machine/tone_reader.h"

namespace {

constexpr double PI = std::numbers::pi;

// A square wave swinging by `swing` mixer units: its fundamental is 2/pi of it.
constexpr double square(double swing) { return 2 / PI * swing; }

struct chip_tone {
    const char* program;
    double hz;
    double level;  // fundamental amplitude in mixer units
};

void PrintTo(const chip_tone& c, std::ostream* os) { *os << c.program; }

class ExpansionTone : public ::testing::TestWithParam<chip_tone> {};

TEST_P(ExpansionTone, FrequencyAndLevelInTheWavOutput) {
    const chip_tone& c = GetParam();
    const std::string rom = std::string(TARVOLINE_TEST_BIN) + "/" + c.program + ".nes";
    const std::string wav = test_scratch_dir("tone") + "/" + c.program + ".wav";
    const std::string cmd = std::string(TARVOLINE_EXE) + " --headless --frames 80 --console famicom --wav-out " +
                            wav + " " + rom + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    uint32_t rate = 0;
    std::vector<int16_t> all;
    ASSERT_TRUE(tone_read_wav(wav, &rate, &all)) << wav;
    ASSERT_EQ(rate, uint32_t(tone_rate()));
    const size_t settle = size_t(0.25 * tone_rate()), length = size_t(tone_rate());
    ASSERT_GE(all.size(), settle + length);
    const std::vector<double> x =
        tone_without_mean(std::vector<int16_t>(all.begin() + long(settle), all.begin() + long(settle + length)));

    const double period = tone_period_in_samples(x, 20, 400);
    ASSERT_GT(period, 0) << "no periodic signal";
    EXPECT_NEAR(tone_rate() / period, c.hz, c.hz * 0.002);
    const double expected = c.level * tone_stage_gain(AUDIO_STAGE_FAMICOM, c.hz) * TONE_FULL_SCALE;
    EXPECT_NEAR(tone_amplitude_at(x, c.hz), expected, expected * 0.03);
}

// The chips' output scales in mixer units per step of their outputs.
constexpr double VRC6_STEP = 0.00992;
constexpr double VRC7_STEP = 1.0 / 32768;
constexpr double S5B_SCALE = 0.1488;
constexpr double N163_STEP = 0.1488 / 225;

// FM: F-number 290, block 4 at the core's 49716 Hz, one core sample every
// 36.0000046 CPU cycles; the sine instrument's full level is 2042.
const double VRC7_HZ = 290 * 16.0 / (1 << 19) * (TONE_CPU_HZ / 36.0000046);

INSTANTIATE_TEST_SUITE_P(
    Chips, ExpansionTone,
    ::testing::Values(
        // Volume 15 for half of the 16 steps; a step every 254 CPU cycles.
        chip_tone{"boards_tone_vrc6", TONE_CPU_HZ / (16 * 254), square(15 * VRC6_STEP)},
        chip_tone{"boards_tone_vrc7", VRC7_HZ, 2042 * VRC7_STEP},
        // Toggles every 16 x 127 cycles; volume 12 is table index 25, 9 dB below full.
        chip_tone{"boards_tone_5b", TONE_CPU_HZ / (32 * 127), square(std::pow(10.0, -9.0 / 20) * S5B_SCALE)},
        // One channel updated every 15 cycles, 1/16 sample each: 16 samples from
        // (15 - 8) x 8 to (0 - 8) x 8, board gain 12 dB.
        chip_tone{"boards_tone_n163", TONE_CPU_HZ / (15 * 256), square(15 * 8 * std::pow(10.0, 12.0 / 20) * N163_STEP)}),
    [](const ::testing::TestParamInfo<chip_tone>& p) { return std::string(p.param.program + 12); });

}  // namespace
