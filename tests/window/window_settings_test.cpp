// config.ini: the reader's clamping, bad values and section rules, the
// writer's form, and a round trip through the file.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "runner/cyc/window/settings_config.h"
#include "tests/support/test_dir.h"

namespace {

std::string temp_dir() { return test_scratch_dir("window_settings"); }

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a fresh fixture, so s starts from settings_defaults in SetUp; the hooks send
// every [Game] key the reader does not use itself to game_keys, and on write they add one "Colour
// = blue" line, which the round trip test expects to come back as the only game key.
struct settings_fixture : ::testing::Test {
    std::string dir = temp_dir();
    std::string path = dir + "/config.ini";
    runtime_settings s;
    std::string errors;
    std::vector<std::pair<std::string, std::string>> game_keys;
    // The user pointer is the fixture itself; the read hook stores each key and value as given,
    // and the write hook prints its line into the file that config_write has open.
    config_game_hooks hooks{this,
                            [](void* user, const char* key, const char* value) {
                                static_cast<settings_fixture*>(user)->game_keys.emplace_back(key, value);
                            },
                            [](void*, FILE* f) { std::fprintf(f, "Colour = blue\n"); }};

    void SetUp() override { settings_defaults(&s); }
    // Reads text over the defaults; the error lines land in errors.
    void read(const std::string& text) {
        write_file(path, text);
        settings_defaults(&s);
        char* buffer = nullptr;
        size_t size = 0;
        // open_memstream sets buffer and size only on fflush or fclose, so the stream is closed
        // before errors is filled; config_read returning false fails the test here.
        FILE* err = open_memstream(&buffer, &size);
        ASSERT_TRUE(config_read(&s, path.c_str(), err, &hooks));
        std::fclose(err);
        errors.assign(buffer, size);
        std::free(buffer);
    }
};

// The scancode and pad values checked here are the defaults that later tests rely on as their
// "kept" values, such as Z for player one's a button and Escape-free Tab for fast forward.
TEST_F(settings_fixture, DefaultsMatchTheSettingsTable) {
    EXPECT_EQ(s.WindowScale, 3);
    EXPECT_EQ(s.Fullscreen, 0);
    EXPECT_EQ(s.IntegerScale, 1);
    EXPECT_EQ(s.LinearFilter, 0);
    EXPECT_EQ(s.Enabled, 1);
    EXPECT_EQ(s.Volume, 100);
    EXPECT_EQ(s.SkipLauncher, 0);
    EXPECT_EQ(s.Mouse, 1);
    EXPECT_EQ(s.Crosshair, 1);
    EXPECT_EQ(s.keys_read, 0u);
    EXPECT_EQ(s.HdPackEnabled, 1);
    EXPECT_EQ(s.AutoSwap, -1);
    EXPECT_EQ(s.FastLoad, -1);
    EXPECT_STREQ(s.Bios, "");
    EXPECT_EQ(s.bindings.source[0], INPUT_SOURCE_KEYBOARD);
    EXPECT_EQ(s.bindings.source[1], INPUT_SOURCE_CONTROLLER);
    EXPECT_EQ(s.bindings.deadzone[1], 30);
    EXPECT_EQ(s.bindings.buttons[0][0].key, SDL_SCANCODE_Z);
    EXPECT_EQ(s.bindings.buttons[1][0].key, 0);
    EXPECT_EQ(s.bindings.buttons[1][0].pad, 1);
    EXPECT_EQ(s.bindings.shortcuts[SHORTCUT_FAST_FORWARD].pad, 111);
}

// A row with a null field checks only whether an error line was written. Worked cases: WindowScale
// 0 becomes 1 and 12 becomes 8, both reported; "3x" and an empty value keep 3; trailing blanks are
// accepted; LinearFilter 9 becomes 1 silently; keys and section names match without case; an
// unknown section is skipped without a report.
TEST_F(settings_fixture, NumbersAreClampedAndBadOnesKeepTheDefault) {
    struct row {
        const char* text;
        int32_t runtime_settings::*field;
        int32_t expected;
        bool reported;
    } rows[] = {
        {"[Display]\nWindowScale = 0\n", &runtime_settings::WindowScale, 1, true},
        {"[Display]\nWindowScale = 12\n", &runtime_settings::WindowScale, 8, true},
        {"[Display]\nWindowScale = 3x\n", &runtime_settings::WindowScale, 3, true},
        {"[Display]\nWindowScale = 5  \n", &runtime_settings::WindowScale, 5, false},
        {"[Display]\nWindowScale =\n", &runtime_settings::WindowScale, 3, true},
        {"[Display]\nFullscreen = 7\n", &runtime_settings::Fullscreen, 2, true},
        {"[Display]\nLinearFilter = 9\n", &runtime_settings::LinearFilter, 1, false},
        {"[Audio]\nVolume = -5\n", &runtime_settings::Volume, 0, true},
        {"[Audio]\nVolume = 250\n", &runtime_settings::Volume, 100, true},
        {"[Audio]\nvolume = 40\n", &runtime_settings::Volume, 40, false},
        {"[audio]\nVolume = 40\n", &runtime_settings::Volume, 40, false},
        {"[Audio]\nVolume = 99999999999999999999\n", &runtime_settings::Volume, 100, true},
        {"[Audio]\nEnabled = off\n", &runtime_settings::Enabled, 1, true},
        {"[Launcher]\nSkipLauncher = 1\n", &runtime_settings::SkipLauncher, 1, false},
        {"[Game]\nViewMode = 4\n", &runtime_settings::ViewMode, 2, true},
        {"[Zapper]\nMouse = off\n", &runtime_settings::Mouse, 0, false},
        {"[Zapper]\nCrosshair = FALSE\n", &runtime_settings::Crosshair, 0, false},
        {"[Zapper]\nMouse = maybe\n", &runtime_settings::Mouse, 1, true},
        {"[Zapper]\nLaser = maybe\n", &runtime_settings::Mouse, 1, true},  // judged before the key
        {"[Input]\nPlayer1Source = 7\n", nullptr, 0, true},
        {"[Other]\nWindowScale = zz\n", &runtime_settings::WindowScale, 3, false},  // ignored section
    };
    // read resets s before each row, so a row's expected value never depends on the rows before
    // it.
    for (const row& t : rows) {
        read(t.text);
        if (t.field) {
            EXPECT_EQ(s.*t.field, t.expected) << t.text;
        }
        EXPECT_EQ(!errors.empty(), t.reported) << t.text << errors;
    }
}

// The reported line number counts the comment line, so WindowScale on the third line is reported
// as ":3:".
TEST_F(settings_fixture, ABadValueIsReportedWithItsLine) {
    read("# comment\n[Display]\nWindowScale = 3x\n");
    EXPECT_EQ(errors, path + ":3: cannot read WindowScale = 3x (kept the default)\n");
}

// Only the word Player must match exactly: "Player2DEADZONE = 150" is accepted and clamped to 100,
// while "player2Source" and "Player3Source" leave player two on the controller; Player1Source 7 is
// clamped to 2 and the device id is kept as text.
TEST_F(settings_fixture, InputKeysSpellPlayerExactly) {
    read("[Input]\nPlayer1Source = 7\nPlayer2DEADZONE = 150\nplayer2Source = 0\nPlayer3Source = 0\n"
         "Player1Device = 0300abcd\n");
    EXPECT_EQ(s.bindings.source[0], 2);
    EXPECT_EQ(s.bindings.deadzone[1], 100);
    EXPECT_EQ(s.bindings.source[1], INPUT_SOURCE_CONTROLLER);
    EXPECT_STREQ(s.bindings.device[0], "0300abcd");
}

// Each value is read after "AutoSwap = 1", so a refused word leaves that 1 rather than the default
// -1; this is why a reported row expects 1 and its own expected value goes unused.
TEST_F(settings_fixture, DiskAutomationWords) {
    struct row {
        const char* value;
        int8_t expected;
        bool reported;
    } rows[] = {{"ON", 1, false}, {"1", 1, false}, {"off", 0, false}, {"0", 0, false},
                {"", -1, false},  {"Default", -1, false}, {"sometimes", 7, true}};
    for (const row& t : rows) {
        settings_defaults(&s);
        read(std::string("[FDS]\nAutoSwap = 1\nAutoSwap = ") + t.value + "\n");
        EXPECT_EQ(s.AutoSwap, t.reported ? 1 : t.expected) << t.value;
        EXPECT_EQ(!errors.empty(), t.reported) << t.value;
    }
}

// The sections keyboard.Player1, Keyboard.player1 and Keyboard.Player3 are ignored, so a, b and
// start keep Z, X and Return; Keyboard.SHORTCUTS still binds menu to F1; a fast_forward key in a
// player section does not reach the shortcuts; a bad pad name is reported and leaves the default
// pad.
TEST_F(settings_fixture, BindingSectionsCompareTheirPrefixExactly) {
    read("[keyboard.Player1]\na = Q\n"
         "[Keyboard.player1]\nb = Q\n"
         "[Keyboard.Player3]\nstart = Q\n"
         "[Keyboard.SHORTCUTS]\nmenu = F1\n"
         "[Keyboard.Player2]\nA = W\nfast_forward = F2\n"
         "[Gamepad.Player1]\nselect = a+b\nstart = bogus\n"
         "[Gamepad.Shortcuts]\ndisk = y\n");
    EXPECT_EQ(s.bindings.buttons[0][0].key, SDL_SCANCODE_Z);
    EXPECT_EQ(s.bindings.buttons[0][1].key, SDL_SCANCODE_X);
    EXPECT_EQ(s.bindings.buttons[0][3].key, SDL_SCANCODE_RETURN);
    EXPECT_EQ(s.bindings.shortcuts[SHORTCUT_MENU].key, SDL_SCANCODE_F1);
    EXPECT_EQ(s.bindings.buttons[1][0].key, SDL_SCANCODE_W);
    EXPECT_EQ(s.bindings.shortcuts[SHORTCUT_FAST_FORWARD].key, SDL_SCANCODE_TAB);  // not a player key
    EXPECT_EQ(s.bindings.buttons[0][2].pad, 1003);
    EXPECT_EQ(s.bindings.buttons[0][3].pad, 7);
    EXPECT_EQ(s.bindings.shortcuts[SHORTCUT_DISK].pad, 4);
    EXPECT_NE(errors.find("cannot read start = bogus"), std::string::npos) << errors;
}

// Comments start with ';' or '#' even after blanks, a "\r\n" ending is trimmed so Volume reads 20,
// a bare line in a known section is reported on its line (6 here), and one in [Other] is not.
TEST_F(settings_fixture, CommentsAndBlankLinesAreSkippedAndBareLinesReported) {
    read("; semicolon\n# hash\n\n   \n[Audio]\nVolume\n  ; Volume = 10\nVolume = 20\r\n[Other]\nnot ours\n");
    EXPECT_EQ(s.Volume, 20);
    EXPECT_EQ(errors, path + ":6: no '=' in Volume (ignored)\n");
}

// What the reader drops, changes or refuses is said with the file and line.
TEST_F(settings_fixture, DroppedAndChangedValuesAreReported) {
    struct row {
        const char* text;
        const char* report;
    } rows[] = {
        {"[Display]\nScale = 2\n", ":2: unknown key Scale (ignored)\n"},
        {"[Input]\nPlayer3Source = 1\n", ":2: unknown key Player3Source (ignored)\n"},
        {"[Input]\nPlayer1Speed = 1\n", ":2: unknown key Player1Speed (ignored)\n"},
        {"[Input]\nPlayer1Source = 7\n", ":2: Player1Source = 7 is out of range (using 2)\n"},
        {"[Input]\nPlayer1Deadzone = 200\n", ":2: Player1Deadzone = 200 is out of range (using 100)\n"},
        {"[Zapper]\nLaser = 1\n", ":2: unknown key Laser (ignored)\n"},
        {"[FDS]\nDrive = 2\n", ":2: unknown key Drive (ignored)\n"},
        {"[Keyboard.Player1]\nturbo = Q\n", ":2: unknown key turbo (ignored)\n"},
        {"[Keyboard.Shortcuts]\nmenu =\n", ":2: menu = (empty) leaves no key for the menu (kept Escape)\n"},
        {"[Keyboard.Shortcuts]\nmenu = none\n", ":2: menu = none leaves no key for the menu (kept Escape)\n"},
    };
    // Each row reads alone, so errors holds only that row's report, prefixed with the file path.
    for (const row& t : rows) {
        read(t.text);
        EXPECT_EQ(errors, path + t.report) << t.text;
    }
    // The last rows tried to clear the keyboard menu key, and it stayed Escape because the menu
    // must keep some key.
    EXPECT_EQ(s.bindings.shortcuts[SHORTCUT_MENU].key, SDL_SCANCODE_ESCAPE);
    // An empty gamepad menu binding is accepted without a report and leaves pad 0, unlike the
    // keyboard one.
    read("[Gamepad.Shortcuts]\nmenu =\n[Keyboard.Shortcuts]\nmenu = F1\n");   // a pad may go unbound
    EXPECT_TRUE(errors.empty()) << errors;
    EXPECT_EQ(s.bindings.shortcuts[SHORTCUT_MENU].key, SDL_SCANCODE_F1);
    EXPECT_EQ(s.bindings.shortcuts[SHORTCUT_MENU].pad, 0);
}

// A chosen path or name with a line break stays one line of the file.
TEST_F(settings_fixture, LineBreaksInTextsAreDroppedWhenWritten) {
    // The injected "[Audio]", "Volume = 0" and "SkipLauncher = 1" survive inside the values once
    // the breaks are removed; Volume staying 100 and SkipLauncher staying 0 show that no extra
    // line was written.
    std::snprintf(s.Bios, sizeof s.Bios, "/roms/bios\r\n[Audio]\nVolume = 0.rom");
    std::snprintf(s.PlayerName, sizeof s.PlayerName, "Ann\nSkipLauncher = 1");
    std::snprintf(s.HdPackDir, sizeof s.HdPackDir, "/hd\n");
    std::snprintf(s.bindings.device[0], sizeof s.bindings.device[0], "03\r00");
    ASSERT_TRUE(config_write(&s, path.c_str(), nullptr));
    runtime_settings back;
    settings_defaults(&back);
    ASSERT_TRUE(config_read(&back, path.c_str(), stderr, nullptr));
    EXPECT_STREQ(back.Bios, "/roms/bios[Audio]Volume = 0.rom");
    EXPECT_STREQ(back.PlayerName, "AnnSkipLauncher = 1");
    EXPECT_STREQ(back.HdPackDir, "/hd");
    EXPECT_STREQ(back.bindings.device[0], "0300");
    EXPECT_EQ(back.Volume, 100);
    EXPECT_EQ(back.SkipLauncher, 0);
}

TEST_F(settings_fixture, GameKeysOtherThanViewModeReachThePlugin) {
    // Key and value are trimmed before the hook sees them ("  Colour  =  red  " gives Colour and
    // red), an empty value arrives as "", ViewMode is kept by the reader, and Colour under [Audio]
    // does not reach the hook.
    read("[Game]\nViewMode = 1\n  Colour  =  red  \nSpeed=\n[Audio]\nColour = green\n");
    EXPECT_EQ(s.ViewMode, 1);
    ASSERT_EQ(game_keys.size(), 2u);
    EXPECT_EQ(game_keys[0], std::make_pair(std::string("Colour"), std::string("red")));
    EXPECT_EQ(game_keys[1], std::make_pair(std::string("Speed"), std::string("")));
}

// A 100-character name is cut to 63 characters rather than refused, and the next key is still
// read.
TEST_F(settings_fixture, TextsAreCutToTheirFields) {
    read("[Netplay]\nPlayerName = " + std::string(100, 'n') + "\n[FDS]\nBios = /bios/disksys.rom\n");
    EXPECT_EQ(std::strlen(s.PlayerName), 63u);
    EXPECT_STREQ(s.Bios, "/bios/disksys.rom");
}

// memcmp checks every byte of s, so even a partial change before failing would show.
TEST_F(settings_fixture, AMissingFileIsNotRead) {
    EXPECT_FALSE(config_read(&s, (dir + "/absent.ini").c_str(), stderr, nullptr));
    runtime_settings defaults;
    settings_defaults(&defaults);
    EXPECT_EQ(std::memcmp(&s, &defaults, sizeof s), 0);
}

// A folder is not a file to parse, and /dev/zero would yield bytes without end; both are refused
// with the path named on the given error stream and s untouched.
TEST_F(settings_fixture, AFolderOrADeviceIsRefusedWithoutReading) {
    for (const std::string& file : {dir, std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config_read(&s, file.c_str(), stderr, nullptr));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), file + ": not a regular file; not read\n");
    }
    runtime_settings defaults;
    settings_defaults(&defaults);
    EXPECT_EQ(std::memcmp(&s, &defaults, sizeof s), 0);
}

// Three blocks read back whole. Each field differs from its default in one
// of them at least, and fields of one kind never share a value in a block
// (the 0/1 switches take distinct three-bit patterns), so a key written with
// another field's value, or not written, cannot pass.
TEST_F(settings_fixture, WrittenSettingsReadBackTheSame) {
    struct int_field {
        int32_t runtime_settings::*field;
        int32_t values[3];
    };
    const int_field ints[] = {
        {&runtime_settings::WindowScale, {5, 7, 8}},    {&runtime_settings::Fullscreen, {2, 1, 0}},
        {&runtime_settings::ViewMode, {1, 0, 2}},       {&runtime_settings::Volume, {42, 17, 99}},
        {&runtime_settings::IntegerScale, {0, 0, 1}},   {&runtime_settings::LinearFilter, {1, 1, 1}},
        {&runtime_settings::Enabled, {0, 1, 0}},        {&runtime_settings::SkipLauncher, {0, 1, 1}},
        {&runtime_settings::Mouse, {1, 0, 0}},          {&runtime_settings::Crosshair, {1, 0, 1}},
        {&runtime_settings::HdPackEnabled, {1, 1, 0}},
    };
    // AutoSwap takes 1, 0 and -1 across the blocks, so the on, off and default words are each
    // written and read back once.
    const int8_t auto_swap[3] = {1, 0, -1}, fast_load[3] = {0, 1, 1};
    const char* names[3][3] = {{"Player One", "/packs/hd", "/roms/bios file.rom"},
                               {"Second", "/packs/other", "/b/disksys.rom"},
                               {"Third player", "/x/hd packs", "/c/bios"}};
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE("block " + std::to_string(v));
        settings_defaults(&s);
        for (const int_field& f : ints) s.*f.field = f.values[v];
        s.AutoSwap = auto_swap[v];
        s.FastLoad = fast_load[v];
        std::strcpy(s.PlayerName, names[v][0]);
        std::strcpy(s.HdPackDir, names[v][1]);
        std::strcpy(s.Bios, names[v][2]);
        // The two sources swap between blocks, so a reader mixing up the players would fail in one
        // of them.
        s.bindings.source[0] = v == 1 ? INPUT_SOURCE_NONE : INPUT_SOURCE_CONTROLLER;
        s.bindings.source[1] = v == 1 ? INPUT_SOURCE_CONTROLLER : INPUT_SOURCE_NONE;
        // Block 0 and block 2 give the device to player one and block 1 to player two; the other
        // player keeps the default device.
        std::strcpy(s.bindings.device[v % 2], "03000000de280000ff11000001000000");
        s.bindings.deadzone[0] = 55 + v;
        s.bindings.deadzone[1] = 20 + v;
        s.bindings.buttons[1][4].key = SDL_SCANCODE_KP_8;
        // The pad value 1005 lands on a different button each block: buttons[0][6], buttons[1][5],
        // then buttons[0][4].
        s.bindings.buttons[v % 2][6 - v].pad = 1000 + 0x5;
        s.bindings.shortcuts[SHORTCUT_SAVE_STATE].pad = 104;
        s.bindings.shortcuts[SHORTCUT_LOAD_STATE].key = SDL_SCANCODE_EQUALS;
        // keys_read is set to what the read leaves in back, or the whole-struct memcmp below could
        // not match.
        s.keys_read = SETTINGS_READ_ZAPPER_MOUSE | SETTINGS_READ_ZAPPER_CROSSHAIR;  // the read sets both
        game_keys.clear();
        ASSERT_TRUE(config_write(&s, path.c_str(), &hooks));
        runtime_settings back;
        settings_defaults(&back);
        ASSERT_TRUE(config_read(&back, path.c_str(), stderr, &hooks));
        for (const int_field& f : ints) EXPECT_EQ(back.*f.field, s.*f.field) << read_file(path);
        EXPECT_EQ(back.AutoSwap, s.AutoSwap);
        EXPECT_EQ(back.FastLoad, s.FastLoad);
        // The field checks above give readable messages, and this byte compare catches any field
        // the writer left out or the reader set wrongly.
        EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0);
        ASSERT_EQ(game_keys.size(), 1u);  // the plugin's own line came back to it
        EXPECT_EQ(game_keys[0].first, "Colour");
    }
}

TEST_F(settings_fixture, TheWrittenFileHasTheDocumentedForm) {
    // An AutoSwap of 5 is written as "on", which the [FDS] part below expects.
    s.AutoSwap = 5;
    ASSERT_TRUE(config_write(&s, path.c_str(), nullptr));
    const std::string text = read_file(path);
    const char* expected_lines[] = {
        "# Tarvoline cycle-backend settings: the launcher, the in-game menu and the\n"
        "# window write this file. Keys are SDL key and controller names.\n",
        "[Display]\nWindowScale = 3\nFullscreen = 0\nIntegerScale = 1\nLinearFilter = 0\nHdPackEnabled = 1\nHdPackDir = \n",
        "[Audio]\nEnabled = 1\nVolume = 100\n",
        "[Input]\nPlayer1Source = 1\nPlayer1Device = \nPlayer1Deadzone = 30\nPlayer2Source = 2\n",
        "[Zapper]\nMouse = 1\nCrosshair = 1\n",
        "[FDS]\n# on, off, or default (the game's own setting)\nAutoSwap = on\nFastLoad = default\n"
        "# the FDS BIOS file, any name (checked by size and CRC); empty: the launcher asks for it\nBios = \n",
        "[Keyboard.Player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n",
        "[Gamepad.Player2]\na = a\nb = x\nselect = back\nstart = start\nup = dpup\n",
        "[Keyboard.Shortcuts]\ndisk = D\nmenu = Escape\nfast_forward = Tab\nscreenshot = F12\nfullscreen = F11\n"
        "save_state = F8\nload_state = F9\n",
        "[Gamepad.Shortcuts]\ndisk = leftshoulder\nmenu = rightshoulder\nfast_forward = righttrigger+\nscreenshot = none\n",
        "[Game]\nViewMode = 0\n",
    };
    // Each part is searched for as a substring, so the order of the parts and any lines between
    // them are not checked.
    for (const char* part : expected_lines) EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
}

TEST_F(settings_fixture, AFailedWriteLeavesTheOldFileWhole) {
    write_file(path, "[Audio]\nVolume = 12\n");
    // file_replace_sys is the table of file calls config_write uses; making rename fail with EIO
    // shows that a failed replace returns false and leaves the old file as it was.
    const file_replace_ops saved = file_replace_sys;
    file_replace_sys.rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(config_write(&s, path.c_str(), nullptr));
    // Restoring the real calls before the checks keeps a failing expectation from leaving the
    // broken rename to later tests.
    file_replace_sys = saved;
    EXPECT_EQ(read_file(path), "[Audio]\nVolume = 12\n");
    EXPECT_FALSE(config_write(&s, (dir + "/no/such/folder/config.ini").c_str(), nullptr));
}

TEST(settings_helpers, TrimAndCompare) {
    // config_trim removes blanks, tabs, CR and LF from both ends, and an all-blank text trims to
    // "".
    char text[] = " \t value with blanks \r\n";
    EXPECT_STREQ(config_trim(text), "value with blanks");
    char blank[] = "   ";
    EXPECT_STREQ(config_trim(blank), "");
    // text_equal_nocase ignores case but needs equal length, so a prefix such as "Fast" does not
    // match.
    EXPECT_TRUE(text_equal_nocase("FastLoad", "fastload"));
    EXPECT_FALSE(text_equal_nocase("Fast", "FastLoad"));
    EXPECT_STREQ(hle_axis_info[1].config_key, "FastLoad");
    EXPECT_STREQ(hle_axis_info[0].label, "Auto disk swap");
}

}  // namespace
