// The sound path's pure rules: volume scaling and when a chunk is queued.
#include <gtest/gtest.h>

#include <cstdint>

#include "runner/cyc/window/window_audio.h"

namespace {

TEST(window_audio, VolumeScalesTowardZeroAndNeverAmplifies) {
    struct row {
        int32_t volume;
        int16_t in, out;
    } rows[] = {
        {100, 12345, 12345}, {150, 12345, 12345}, {50, 101, 50},     {50, -101, -50},  {33, 32767, 10813},
        {33, -32768, -10813}, {0, -32768, 0},     {0, 500, 0},       {-10, 500, 0},    {99, -1, 0},
        {1, 32767, 327},
    };
    for (const row& t : rows) {
        int16_t samples[9];
        for (int16_t& s : samples) s = t.in;  // more than one group of 8, and a tail
        window_audio_volume(samples, 9, t.volume);
        for (int16_t s : samples) EXPECT_EQ(s, t.out) << t.volume << " " << t.in;
    }
}

TEST(window_audio, ChunksAreQueuedOnlyUnderTheLimitAndWithoutAReasonToDrop) {
    const int rate = 48000;            // limit: 2 x 4800 bytes, 100 ms of mono S16
    const window_audio_gate open{false, false, false, true};
    struct row {
        window_audio_gate gate;
        bool device;
        uint32_t queued_bytes;
        bool accepted;
    } rows[] = {
        {open, true, 0, true},
        {open, true, 9599, true},
        {open, true, 9600, false},
        {open, false, 0, false},
        {{true, false, false, true}, true, 0, false},    // fast-forward or fast load
        {{false, true, false, true}, true, 0, false},    // menu open
        {{false, false, true, true}, true, 0, false},    // paused, unfocused
        {{false, false, false, false}, true, 0, false},  // audio off
    };
    for (const row& t : rows)
        EXPECT_EQ(window_audio_accepts(t.gate, t.device, t.queued_bytes, rate), t.accepted) << t.queued_bytes;
    EXPECT_FALSE(window_audio_accepts(open, true, 2 * 4410, 44100));
    EXPECT_TRUE(window_audio_accepts(open, true, 2 * 4410 - 1, 44100));
}

}  // namespace
