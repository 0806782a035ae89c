// The SUPER NINTENDO profile's config.ini: reading its value words and
// writing back only what changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/services/snes_config.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

// Fixture: each test gets a fresh config.ini path in a scratch directory for the profile, and
// settings zeroed, then given a window scale of 3 and vsync mode 1. Only the shader and vsync-row
// gates are opened; every other gate stays false from the value-initialization, which is why
// aspect and renderer keys are skipped below.
class SnesConfig : public ::testing::Test {
protected:
    void SetUp() override {
        path = test_scratch_dir("snes") + "/config.ini";
        // Zeroed byte by byte, not just field by field, because later checks compare whole
        // settings blocks with memcmp.
        std::memset(&s, 0, sizeof s);
        s.window_scale = 3;
        s.vsync_mode = 1;
        gates.shader = gates.vsync_row = true;
    }
    std::string path;
    SnesConfigSettings s;
    SnesConfigGates gates{};
};

// Traced through the loader: a key before any header is ignored. Section and key names match
// without regard to case, and a later duplicate (Fullscreen 3, then 2) wins. A trailing ";
// comment" is dropped from a number, while the shader path keeps ";" and "#" as text. FALSE
// becomes vsync mode 2 and opengl becomes output method 2. A value with trailing junk (44100x) or
// past its range (Volume 101) leaves the field untouched. A header missing its "]" hides the keys
// under it.
TEST_F(SnesConfig, ReadsValueWordsWithinRange) {
    spit(path,
         "WindowScale = 8\n"  // before any section: ignored
         "[graphics]\nwindowscale = 5\nFullscreen = 3\nFullscreen = 2 ; borderless\n"
         "Shader = crt;scan # lines.glsl\nVSync = FALSE\nOutputMethod = opengl\n"
         "DisplayAspect = 8:7\nRenderer = vulkan\n"
         "[Sound]\nAudioFreq = 44100x\nVolume = 101\nEnableAudio = true\n"
         "[Controller\nSourceP1 = 2\n"
         "[Controller]\nGuidP1 = 0123456789012345678901234567890123456789\nGuidP2 = abc\n");
    snes_config_load(path.c_str(), "super nintendo", gates, &s);
    EXPECT_EQ(s.window_scale, 5);
    EXPECT_EQ(s.fullscreen, 2);
    EXPECT_STREQ(s.shader_path, "crt;scan # lines.glsl");
    EXPECT_EQ(s.vsync_mode, 2);
    EXPECT_EQ(s.output_method, 2);
    EXPECT_EQ(s.aspect_index, 0);        // its gate is closed
    EXPECT_STREQ(s.renderer_id, "");     // likewise
    EXPECT_EQ(s.sample_rate, 0);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.audio_enabled, 1);
    EXPECT_EQ(s.input_source[0], 0);     // under a broken header
    EXPECT_STREQ(s.pad_guid[0], "");     // 40 characters do not fit
    EXPECT_STREQ(s.pad_guid[1], "abc");

    // Loading the same file under another descriptor must leave every byte of the settings as it
    // was.
    SnesConfigSettings other = s;
    snes_config_load(path.c_str(), "Famicom Disk System", gates, &other);
    EXPECT_EQ(std::memcmp(&other, &s, sizeof s), 0);
}

// 4294967336 truncated to 32 bits would be 40, inside the volume range, so finding 70 still there
// shows the number is rejected as too large for an int rather than wrapped.
TEST_F(SnesConfig, ANumberPastAnIntIsRefusedNotWrapped) {
    s.volume = 70;
    spit(path, "[Sound]\nVolume = 4294967336\n");  // 2^32 + 40
    snes_config_load(path.c_str(), "super nintendo", gates, &s);
    EXPECT_EQ(s.volume, 70);
}

// With settings equal to the snapshot, the save must leave the file byte for byte as it was,
// comment line included. After the changes, vsync mode 2 is rewritten in place as "VSync = 0".
// Keys with no line yet go into new sections appended after a blank line. A gamepad source for
// player 2 also adds EnableGamepad2 under [GamepadMap]. The out-of-range scale and the shader with
// a line break produce no line.
TEST_F(SnesConfig, WritesOnlyWhatChanged) {
    const std::string before = "[Graphics]\nVSync = 1\n; keep me\n";
    spit(path, before);
    struct stat st_before {};
    stat(path.c_str(), &st_before);
    const SnesConfigSettings snapshot = s;
    snes_config_save(path.c_str(), "SUPER NINTENDO", gates, s, &snapshot);
    EXPECT_EQ(slurp(path), before);

    s.vsync_mode = 2;
    s.window_scale = 9;  // out of range: not written
    s.input_source[1] = SNES_SOURCE_GAMEPAD;
    std::snprintf(s.shader_path, sizeof s.shader_path, "a\nb");  // a line break is never written
    s.volume = 40;
    snes_config_save(path.c_str(), "SUPER NINTENDO", gates, s, &snapshot);
    EXPECT_EQ(slurp(path),
              "[Graphics]\nVSync = 0\n; keep me\n\n[Sound]\nVolume = 40\n\n[Controller]\nSourceP2 = 2\n\n"
              "[GamepadMap]\nEnableGamepad2 = true\n");
    snes_config_save(path.c_str(), "SUPER NINTENDO", gates, s, nullptr);
}

// Every key written and read back, three times. Each block is written over a
// snapshot and read over a block in which nothing is a valid value, so a key
// that is not written stays wrong; keys of one kind never share a value in a
// block (the 0/1 switches take distinct three-bit patterns), so a key written
// with another one's value fails too.
TEST_F(SnesConfig, EveryKeyReadsBackWhatWasWritten) {
    // All eight gates are open so every gated key takes part in the round trip.
    const SnesConfigGates all{true, true, true, true, true, true, true, true};
    struct int_key {
        int SnesConfigSettings::*field;
        int values[3];
    };
    const int_key ints[] = {
        {&SnesConfigSettings::window_scale, {5, 7, 2}},  {&SnesConfigSettings::fullscreen, {2, 1, 0}},
        {&SnesConfigSettings::output_method, {1, 2, 0}}, {&SnesConfigSettings::aspect_index, {2, 0, 1}},
        {&SnesConfigSettings::vsync_mode, {3, 2, 1}},    {&SnesConfigSettings::sample_rate, {44100, 32000, 48000}},
        {&SnesConfigSettings::volume, {37, 64, 99}},     {&SnesConfigSettings::run_ahead, {4, 3, 1}},
        {&SnesConfigSettings::rewind_buffer, {120, 300, 45}}, {&SnesConfigSettings::rewind_interval, {9, 30, 11}},
        {&SnesConfigSettings::ignore_aspect, {0, 0, 1}}, {&SnesConfigSettings::linear_filter, {0, 1, 0}},
        {&SnesConfigSettings::frame_blending, {0, 1, 1}}, {&SnesConfigSettings::audio_enabled, {1, 0, 0}},
        {&SnesConfigSettings::msu1_enabled, {1, 0, 1}},  {&SnesConfigSettings::skip_launcher, {1, 1, 0}},
        {&SnesConfigSettings::rewind_on, {1, 1, 1}},
    };
    const char* texts[3][5] = {{"a.glsl", "gl", "/msu", "guid-one", "guid-two"},
                               {"b/crt.glslp", "vulkan", "/other msu", "0300aa", ""},
                               {"", "soft", "", "", "0300bb"}};
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE("block " + std::to_string(v));
        SnesConfigSettings none;
        std::memset(&none, 0, sizeof none);
        for (const int_key& k : ints) none.*k.field = -1;
        none.input_source[0] = none.input_source[1] = none.deadzone[0] = none.deadzone[1] = -1;
        std::strcpy(none.shader_path, "?");
        std::strcpy(none.renderer_id, "?");
        std::strcpy(none.msu1_dir, "?");
        std::strcpy(none.pad_guid[0], "?");
        std::strcpy(none.pad_guid[1], "?");
        SnesConfigSettings now;
        std::memset(&now, 0, sizeof now);
        for (const int_key& k : ints) now.*k.field = k.values[v];
        // Sources and deadzones differ per player and per block: block 0 gives sources 2 and 0
        // with deadzones 15 and 40, block 1 gives 1 and 2 with 16 and 41, block 2 gives 2 and 0
        // with 17 and 42.
        now.input_source[0] = v == 1 ? 1 : 2;
        now.input_source[1] = v == 1 ? 2 : 0;
        now.deadzone[0] = 15 + v;
        now.deadzone[1] = 40 + v;
        std::strcpy(now.shader_path, texts[v][0]);
        std::strcpy(now.renderer_id, texts[v][1]);
        std::strcpy(now.msu1_dir, texts[v][2]);
        std::strcpy(now.pad_guid[0], texts[v][3]);
        std::strcpy(now.pad_guid[1], texts[v][4]);
        // Each block starts from no file, so a key it fails to write cannot be read back from the
        // previous block's file.
        std::remove(path.c_str());
        snes_config_save(path.c_str(), "SUPER NINTENDO", all, now, &none);
        // Starting from the invalid block means any key the loader does not read stays at -1 or
        // "?".
        SnesConfigSettings back = none;
        snes_config_load(path.c_str(), "SUPER NINTENDO", all, &back);
        for (const int_key& k : ints) EXPECT_EQ(back.*k.field, now.*k.field) << slurp(path);
        // The byte comparison covers what the int list does not: sources, deadzones and the five
        // strings. That includes empty strings, which must come back empty rather than as "?".
        EXPECT_EQ(std::memcmp(&back, &now, sizeof now), 0) << slurp(path);
    }
}

// Spaces, tabs, CR and LF go from both ends while the inner space stays. The descriptor check
// ignores case but needs the whole name, so a trailing " 2" fails.
TEST(SnesConfigTrim, BothEnds) {
    char text[] = " \t value x \r\n";
    EXPECT_STREQ(snes_config_trim(text), "value x");
    EXPECT_TRUE(descriptor_is_snes("Super Nintendo"));
    EXPECT_FALSE(descriptor_is_snes("SUPER NINTENDO 2"));
}

}  // namespace
