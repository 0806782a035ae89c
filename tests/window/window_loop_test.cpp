// The window loop in process, through the program's own entry, under SDL's
// dummy video and audio drivers: the virtual controller and a second SDL
// virtual controller drive both players, an idle trigger reads released, the
// sound path's drop rules, the shortcuts, and the periodic presentation shots.
// The cartridge (tests/asm/window_input.s) keeps the pad bytes it read at
// $10 and $11.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform_paths.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/rom_image.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/present.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "runner/cyc/runner/runner_startup.h"
#include "runner/cyc/runner/window_seam.h"
#include "runner/cyc/window/window_audio.h"
#include "runner/cyc/window/window_host.h"
#include "tests/support/test_dir.h"
#include "tests/window/window_png.h"

namespace {

enum : uint8_t { PAD_A = 0x80, PAD_B = 0x40, PAD_START = 0x10, PAD_LEFT = 0x02 };

const bool dummy_drivers = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

struct window_loop_fixture : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = test_scratch_dir("window_loop");
        window_options = window_options_rec{nullptr, -1, "", 0, false, false, false};
    }
    void TearDown() override {
        input_script_free();  // a --window-input script outlives window_main
        std::filesystem::remove_all(dir);
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // The program on the input display cartridge, hidden, uncapped, for frames.
    int run(int frames, const std::string& config_text, const std::string& pad_script = "",
            std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"tarvoline",  WINDOW_INPUT_ROM, "--hidden", "--uncapped", "--exit-after",
                                         std::to_string(frames), "--config", file("config.ini", config_text)};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!pad_script.empty()) {
            args.push_back("--virtual-pad");
            args.push_back(file("pad.txt", pad_script));
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return window_main(int(args.size()), argv.data());
    }
    uint8_t ram(uint16_t address) { return machine_cpu_ram()[address]; }
};

TEST_F(window_loop_fixture, TheVirtualControllerDrivesPlayerTwoNextToTheKeyboard) {
    ASSERT_EQ(run(12, "", "0 a start\n"), 0);
    EXPECT_EQ(ram(0x11), PAD_A | PAD_START);
    EXPECT_EQ(ram(0x10), 0);
    // The frame's bytes are recorded for the runner as the window read them.
    const uint8_t recorded[4] = {0, PAD_A | PAD_START, 0, 0};
    EXPECT_EQ(std::memcmp(input_frame_pads, recorded, 4), 0);
}

TEST_F(window_loop_fixture, WithPlayerOneOnAControllerItTakesTheVirtualOne) {
    ASSERT_EQ(run(12, "[Input]\nPlayer1Source = 2\n", "0 x\n"), 0);   // the controller's X is the NES B
    EXPECT_EQ(ram(0x10), PAD_B);
    EXPECT_EQ(ram(0x11), 0);
}

TEST_F(window_loop_fixture, ALoneDashReleasesEverything) {
    ASSERT_EQ(run(12, "", "0 a leftx-\n6 -\n"), 0);
    EXPECT_EQ(ram(0x11), 0);
}

TEST_F(window_loop_fixture, TwoVirtualControllersDriveBothPlayers) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 21;
    desc.name = "test controller";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_X, 1);          // b
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);  // left
    // The window shuts SDL down at its end, this controller with it.
    ASSERT_EQ(run(12, "[Input]\nPlayer1Source = 2\nPlayer2Source = 2\n", "0 a start\n"), 0);
    EXPECT_EQ(ram(0x10), PAD_B | PAD_LEFT);
    EXPECT_EQ(ram(0x11), PAD_A | PAD_START);
}

TEST_F(window_loop_fixture, AWindowInputScriptReplacesTheLivePads) {
    // The virtual controller holds start on player 2; the script's bytes win.
    const std::string script = file("input.txt", "0 A+START\n0 2:B\n6 -\n");
    ASSERT_EQ(run(12, "", "0 start\n", {"--window-input", script}), 0);
    EXPECT_EQ(ram(0x10), 0);
    EXPECT_EQ(ram(0x11), PAD_B);
    EXPECT_EQ(ram(0x12), PAD_A | PAD_START);   // controller 1 held them before frame 6
}

TEST_F(window_loop_fixture, AnIdleTriggerReadsReleased) {
    // b on the right trigger: pulled, then let go while a is pressed.
    ASSERT_EQ(run(12, "[Gamepad.Player2]\nb = righttrigger+\n", "0 righttrigger+\n4 a\n"), 0);
    EXPECT_EQ(ram(0x11), PAD_A);
}

struct sound_row {
    const char* name;
    const char* config;
    const char* script;
    bool queued;
};
void PrintTo(const sound_row& row, std::ostream* os) { *os << row.name; }
struct window_sound_fixture : window_loop_fixture, ::testing::WithParamInterface<sound_row> {};

// One program run per case: the entry keeps its image for the whole process.
TEST_P(window_sound_fixture, SoundIsDroppedWhileFastForwardOrAudioOffElseQueued) {
    const sound_row& t = GetParam();
    ASSERT_EQ(run(20, t.config, t.script), 0);
    // Samples are produced only while the device is open.
    EXPECT_GT(window_audio.produced_samples, 10000u);
    // A controller's first state is seen one iteration late (it is opened
    // again on its added event), so one frame of sound may pass.
    const uint64_t one_frame = 48000 / 60 + 1;
    // The device drains in real time and the queue is held under 200 ms, so
    // how much is queued over a fast run depends on the wall clock; it is at
    // least a full queue, far above the one frame a dropped run may pass.
    if (t.queued)
        EXPECT_GT(window_audio.queued_samples, 4 * one_frame);
    else
        EXPECT_LE(window_audio.queued_samples, one_frame);
    EXPECT_LE(window_audio.queued_samples, window_audio.produced_samples);
}
INSTANTIATE_TEST_SUITE_P(window_sound, window_sound_fixture,
                         ::testing::Values(sound_row{"IdleTrigger", "", "0 a\n", true},
                                           sound_row{"FastForwardHeld", "", "0 righttrigger+\n", false},
                                           sound_row{"AudioOff", "[Audio]\nEnabled = 0\n", "0 a\n", false},
                                           sound_row{"SilenceIsQueued", "[Audio]\nVolume = 0\n", "0 a\n", true}),
                         [](const ::testing::TestParamInfo<sound_row>& row) { return std::string(row.param.name); });

TEST_F(window_loop_fixture, ShortcutsOnAControllerTakeAScreenshotAndAQuickSave) {
    const std::string config = "[Gamepad.Shortcuts]\nscreenshot = guide\nsave_state = y\n";
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStdout();
    const int rc = run(12, config, "0 a\n8 a guide y\n");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(out.find("saved cyc_shot_0000.png"), std::string::npos) << out;
    EXPECT_NE(out.find("[cyc state] f=8 STATE SAVED\n"), std::string::npos) << out;
    png_picture shot;
    ASSERT_TRUE(png_read_stored(dir + "/cyc_shot_0000.png", &shot));
    EXPECT_EQ(shot.width, 256u);
    EXPECT_EQ(shot.height, 240u);
    // The machine's own picture: controller 2's A square lit, B dark grey, the background black.
    EXPECT_GT(shot.brightness(32 + 8, 128 + 8), 200);
    EXPECT_LT(shot.brightness(56 + 8, 128 + 8), 150);
    EXPECT_GT(shot.brightness(56 + 8, 128 + 8), 40);
    EXPECT_LT(shot.brightness(8, 8), 30);
}

// Screenshots never replace a file, and number on from the highest shot in
// the folder: after a deleted shot the newest still has the highest number.
TEST_F(window_loop_fixture, ScreenshotsNumberOnFromTheHighest) {
    file("cyc_shot_0000.png", "earlier");
    file("cyc_shot_0002.png", "earlier");
    file("cyc_shot_0007.png.txt", "not a shot");
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStdout();
    const int rc = run(10, "[Gamepad.Shortcuts]\nscreenshot = guide\n", "2 guide\n4 -\n6 guide\n");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(out.find("saved cyc_shot_0003.png\n"), std::string::npos) << out;
    EXPECT_NE(out.find("saved cyc_shot_0004.png\n"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/cyc_shot_0001.png"));
    for (const char* earlier : {"/cyc_shot_0000.png", "/cyc_shot_0002.png"}) {
        std::ifstream in(dir + earlier);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "earlier");
    }
    png_picture shot;
    EXPECT_TRUE(png_read_stored(dir + "/cyc_shot_0004.png", &shot));
}

// An audio driver that cannot start leaves the game running, without sound.
TEST_F(window_loop_fixture, AFailingAudioDriverLeavesTheGameRunningSilent) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    const int rc = run(3, "");
    const std::string err = testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_NE(err.find("SDL audio: "), std::string::npos) << err;
    EXPECT_NE(err.find("(continuing without sound)\n"), std::string::npos) << err;
}

TEST_F(window_loop_fixture, TheSettingsAreWrittenAtTheEnd) {
    ASSERT_EQ(run(2, "[Audio]\nVolume = 250\n[Display]\nWindowScale = 3x\n"), 0);
    std::ifstream in(dir + "/config.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Volume = 100\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WindowScale = 3\n"), std::string::npos) << text;
}

// Periodic shots come from the rendered window, and their names keep a
// folder's dot: "a.b/shot" becomes "a.b/shot_00001.png".
TEST_F(window_loop_fixture, PeriodicShotsKeepTheFolderName) {
    const std::string folder = dir + "/run.v2";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::ifstream rom_file(WINDOW_INPUT_ROM, std::ios::binary);
    const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(rom_file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(machine_load_cartridge(rom.data(), rom.size()));
    machine_power_on(0);
    dispatch_power_on();
    const long start = long(frame_counter);
    struct row {
        std::string path;
        const char* extension;
    } rows[] = {{folder + "/shot", ".png"}, {folder + "/pic.png", ".png"}};
    for (const row& t : rows) {
        window_options = window_options_rec{nullptr, -1, "", 0, false, false, false};
        window_option("--hidden", "");
        window_option("--exit-after", std::to_string(frame_counter + 7).c_str());
        const long first = long(frame_counter) + 1;
        window_set_periodic_shot(t.path.c_str(), 3);
        ASSERT_EQ(window_run_loop("test", 1), 0);
        const std::string stem = t.path.substr(0, t.path.rfind('.') > t.path.rfind('/') ? t.path.rfind('.') : t.path.size());
        for (long frame = first; frame < first + 7; ++frame) {
            char name[64];
            std::snprintf(name, sizeof name, "_%05ld%s", frame, t.extension);
            png_picture shot;
            const bool expected = (frame - first) % 3 == 0;
            EXPECT_EQ(png_read_stored(stem + name, &shot), expected) << stem + name;
            if (!expected) continue;
            EXPECT_EQ(shot.width, 256u);   // scale 1: the window is the picture's size
            EXPECT_EQ(shot.height, 240u);
            if (frame - first < 3) continue;  // the cartridge turns rendering on after two frames
            EXPECT_LT(shot.brightness(32 + 8, 64 + 8), 150);  // controller 1's A: released grey
            EXPECT_GT(shot.brightness(32 + 8, 64 + 8), 40);
            EXPECT_LT(shot.brightness(8, 8), 30);
        }
    }
    window_set_periodic_shot(nullptr, 0);
    EXPECT_GE(start, 0);
}

// In a wide view mode the window shows the composed picture: without a
// compositor the native 256 columns between black bars.
TEST_F(window_loop_fixture, AWideModeShowsThePillarboxedPicture) {
    std::ifstream rom_file(WINDOW_INPUT_ROM, std::ios::binary);
    const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(rom_file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(machine_load_cartridge(rom.data(), rom.size()));
    machine_power_on(0);
    dispatch_power_on();
    present_set_mode(VIEW_16_9);
    present_commit_width();   // an earlier window in this process left widths deferred
    ASSERT_EQ(present_get_width(), 426);
    window_option("--hidden", "");
    window_option("--exit-after", std::to_string(frame_counter + 4).c_str());
    const long shot_frame = long(frame_counter) + 4;
    const std::string path = dir + "/wide.png";
    window_set_periodic_shot(path.c_str(), 3);
    ASSERT_EQ(window_run_loop("test", 1), 0);
    window_set_periodic_shot(nullptr, 0);
    present_set_mode(VIEW_STOCK);
    present_commit_width();

    char name[32];
    std::snprintf(name, sizeof name, "_%05ld.png", shot_frame);
    png_picture shot;
    ASSERT_TRUE(png_read_stored(dir + "/wide" + name, &shot));
    ASSERT_EQ(shot.width, 426u);   // scale 1: the window is the composed picture's size
    ASSERT_EQ(shot.height, 240u);
    const int bar = (426 - 256) / 2;
    for (uint32_t y = 0; y < 240; y += 7)
        for (int x : {0, bar - 1, bar + 256, 425}) EXPECT_LT(shot.brightness(uint32_t(x), y), 30) << x << "," << y;
    EXPECT_LT(shot.brightness(bar + 32 + 8, 64 + 8), 150);   // controller 1's A square, released grey
    EXPECT_GT(shot.brightness(bar + 32 + 8, 64 + 8), 40);
}

TEST_F(window_loop_fixture, PreLaunchReadsTheSettingsAndOldZapperKeysAndWritesAMissingFile) {
    // keybinds.ini beside the program still supplies the Zapper keys that the settings file lacks.
    const std::string legacy = platform_exe_dir() + "/keybinds.ini";
    std::ofstream(legacy) << "[Zapper]\nMouse = off\nCrosshair = off\n";
    const std::string config = file("other.ini", "[Zapper]\nCrosshair = on\n[FDS]\nAutoSwap = on\nBios = /b/bios.rom\n");
    window_option("--config", config.c_str());
    const char* image = WINDOW_INPUT_ROM;
    int8_t hle[2] = {7, 7};
    const char* bios = nullptr;
    EXPECT_EQ(window_prelaunch(&image, nullptr, hle, &bios), 0);
    std::remove(legacy.c_str());
    EXPECT_EQ(window_host.settings.Mouse, 0);
    EXPECT_EQ(window_host.settings.Crosshair, 1);
    EXPECT_EQ(hle[0], 1);
    EXPECT_EQ(hle[1], -1);
    EXPECT_STREQ(bios, "/b/bios.rom");

    const std::string missing = dir + "/new.ini";
    window_option("--config", missing.c_str());
    EXPECT_EQ(window_prelaunch(&image, nullptr, hle, &bios), 0);
    EXPECT_EQ(bios, nullptr);
    runtime_settings back, defaults;
    settings_defaults(&back);
    settings_defaults(&defaults);
    ASSERT_TRUE(config_read(&back, missing.c_str(), stderr, nullptr));
    back.keys_read = 0;   // the file holds the [Zapper] keys; the defaults say none were read
    EXPECT_EQ(std::memcmp(&back, &defaults, sizeof back), 0);

    const std::string unwritable = dir + "/no/such/folder/config.ini";
    window_option("--config", unwritable.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(window_prelaunch(&image, nullptr, hle, &bios), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write the settings file " + unwritable + "\n");
}

TEST(window_title, UncappedNeedsAFrameLimit) {
    window_options = window_options_rec{nullptr, -1, "", 0, false, false, false};
    window_option("--uncapped", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(window_run_loop("x", 0), 2);
    window_option("--exit-after", "0");
    EXPECT_EQ(window_run_loop("x", 0), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "--uncapped requires a positive --exit-after frame limit\n"
              "--uncapped requires a positive --exit-after frame limit\n");
}

TEST(window_options_parse, OptionsAreStoredAndOthersIgnored) {
    window_options = window_options_rec{nullptr, -1, "", 0, false, false, false};
    window_option("--tcp", "4370");
    window_option("--config", "other.ini");
    window_option("--pause-unfocused", "");
    window_option("--bogus", "1");
    EXPECT_EQ(window_options.tcp_port, 4370);
    EXPECT_STREQ(window_options.config_path, "other.ini");
    EXPECT_TRUE(window_options.pause_unfocused);
    EXPECT_EQ(window_options.exit_after, -1);
    EXPECT_FALSE(window_error_box("t", "x")) << "dummy video shows no message box";
}

}  // namespace
