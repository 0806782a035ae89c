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

class SnesConfig : public ::testing::Test {
protected:
    void SetUp() override {
        path = test_scratch_dir("snes") + "/config.ini";
        std::memset(&s, 0, sizeof s);
        s.window_scale = 3;
        s.vsync_mode = 1;
        gates.shader = gates.vsync_row = true;
    }
    std::string path;
    SnesConfigSettings s;
    SnesConfigGates gates{};
};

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

    SnesConfigSettings other = s;
    snes_config_load(path.c_str(), "Famicom Disk System", gates, &other);
    EXPECT_EQ(std::memcmp(&other, &s, sizeof s), 0);
}

TEST_F(SnesConfig, ANumberPastAnIntIsRefusedNotWrapped) {
    s.volume = 70;
    spit(path, "[Sound]\nVolume = 4294967336\n");  // 2^32 + 40
    snes_config_load(path.c_str(), "super nintendo", gates, &s);
    EXPECT_EQ(s.volume, 70);
}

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

TEST(SnesConfigTrim, BothEnds) {
    char text[] = " \t value x \r\n";
    EXPECT_STREQ(snes_config_trim(text), "value x");
    EXPECT_TRUE(descriptor_is_snes("Super Nintendo"));
    EXPECT_FALSE(descriptor_is_snes("SUPER NINTENDO 2"));
}

}  // namespace
