// config.ini binding sections and the one-key writer behind every binding file.
#include <gtest/gtest.h>

#include <SDL.h>

#include "launcher/services/config_bindings.h"
#include "launcher/services/ini_file.h"
#include "launcher/services/key_names.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

// Each row gives the file text before, the section, key and value, and the text expected after one
// call; name labels a failing row.
TEST(IniSetKey, EditsOneLineAndKeepsTheRest) {
    const struct {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"commented key becomes active", "[Controller.x]\n# Deadzone = 5\nName = A\n", "Controller.x", "Deadzone", "30",
         "[Controller.x]\nDeadzone = 30\nName = A\n"},
        {"NameCustom is not Name", "[P]\nNameCustom = 1\n", "P", "Name", "B", "[P]\nNameCustom = 1\nName = B\n"},
        {"section found ignoring case", "[gamepadmap]\ncontrols = x\n", "GamepadMap", "Controls", "y",
         "[gamepadmap]\nControls = y\n"},
        {"new section after one empty line", "[A]\nk = 1", "B", "k", "2", "[A]\nk = 1\n\n[B]\nk = 2\n"},
        {"no extra empty line", "[A]\nk = 1\n\n", "B", "k", "2", "[A]\nk = 1\n\n[B]\nk = 2\n"},
        {"empty file", "", "B", "k", "", "[B]\nk = \n"},
        {"inserted after the last non-blank line", "[A]\nx = 1\n\n\n[C]\n", "A", "y", "2", "[A]\nx = 1\ny = 2\n\n\n[C]\n"},
        {"blank body", "[A]\n\n[C]\n", "A", "y", "2", "[A]\ny = 2\n\n[C]\n"},
        {"carriage returns dropped", "[A]\r\nx = 1\r\n", "A", "x", "3", "[A]\nx = 3\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ini_set_key_text(c.before, c.section, c.key, c.value), c.after) << c.name;
}

// Each test gets a fresh config.ini path in its own scratch folder; nothing creates the file until
// spit.
class ConfigIni : public ::testing::Test {
protected:
    void SetUp() override { path = test_scratch_dir("config") + "/config.ini"; }
    std::string path;
};

TEST_F(ConfigIni, GamepadTokensReadWriteAndLabel) {
    spit(path, "[GamepadMap]\n# Controls = A\nControlsP2 = X , Y # two only\nDeadzone = 10\n");
    // Index 1 reads ControlsP2, stripping spaces and the trailing comment. Slots past the two
    // given tokens take defaults, so token[2] is DpadLeft.
    const snes_pad_tokens p2 = snes_pad_tokens_read(path.c_str(), 1);
    EXPECT_EQ(p2.token[0], "X");
    EXPECT_EQ(p2.token[1], "Y");
    EXPECT_EQ(p2.token[2], "DpadLeft");
    // Player 0 has only a commented Controls line, so it reads all defaults.
    EXPECT_EQ(snes_pad_tokens_read(path.c_str(), 0).token[0], "DpadUp");

    std::string label;
    // Row 4 (A) is slot 6; the left trigger pushed down gives L2.
    ASSERT_TRUE(snes_pad_token_set(path.c_str(), 0, 4, PAD_INPUT_AXIS, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, &label));
    EXPECT_EQ(label, "L2");
    // A stick axis is refused with false; the file text below shows this call wrote nothing.
    EXPECT_FALSE(snes_pad_token_set(path.c_str(), 0, 4, PAD_INPUT_AXIS, SDL_CONTROLLER_AXIS_LEFTX, 1, &label));
    // The full twelve-token Controls line takes the place of the commented one, and the other
    // lines stay byte for byte.
    EXPECT_EQ(slurp(path),
              "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, L2, A, Y, X, Lb, Rb\n"
              "ControlsP2 = X , Y # two only\nDeadzone = 10\n");
    // Rows order the tokens differently from the Controls line: Back is slot 4 there but row 11
    // here.
    EXPECT_EQ(snes_pad_tokens_rows(path.c_str(), 0).token[11], "Back");
    // Matching ignores case, an empty token shows as (unbound), and an unknown token is shown
    // unchanged.
    const std::pair<const char*, const char*> labels[] = {{"dpadup", "D-Pad Up"}, {"RB", "R1"}, {"", "(unbound)"}, {"Odd", "Odd"}};
    for (const auto& [token, shown] : labels) EXPECT_EQ(snes_pad_token_label(token), shown);
}

TEST_F(ConfigIni, ControllerProfileKeys) {
    spit(path, "[Controller.abc]\nNameCustom = 1\nName =  Pad  \n");
    std::string value;
    EXPECT_TRUE(snes_pad_profile_get(path.c_str(), "abc", "Name", &value));
    // The stored "  Pad  " comes back trimmed. Set then appends Deadzone and leaves the Name
    // line's spacing untouched.
    EXPECT_EQ(value, "Pad");
    EXPECT_FALSE(snes_pad_profile_get(path.c_str(), "abc", "Controls", &value));
    ASSERT_TRUE(snes_pad_profile_set(path.c_str(), "abc", "Deadzone", "25"));
    EXPECT_EQ(slurp(path), "[Controller.abc]\nNameCustom = 1\nName =  Pad  \nDeadzone = 25\n");
}

TEST_F(ConfigIni, HotkeyLabels) {
    // Only [keymap] is read, so the Turbo in [Video] is ignored. The keymap holds "none", a
    // trailing comment, an indented empty value and a commented Pause.
    spit(path, "[Video]\nTurbo = X\n[keymap]\nTurbo = none\nReset = Ctrl+T # mine\n  Rewind=\n#Pause = Q\n");
    std::string labels[HOTKEY_COUNT];
    hotkeys_load_keymap(path.c_str(), labels);
    EXPECT_EQ(labels[4], "(unbound)");
    EXPECT_EQ(labels[1], "Ctrl+T");
    EXPECT_EQ(labels[14], "(unbound)");
    // Index 2 shows Shift+P although no key in the file gives it.
    EXPECT_EQ(labels[2], "Shift+P");
    EXPECT_EQ(labels[5], "");

    // Modifiers come out as Alt then Shift, whichever side's key was held, and the new label is
    // returned.
    EXPECT_EQ(hotkeys_set_key(path.c_str(), 0, SDLK_RETURN, KMOD_LALT | KMOD_RSHIFT), "Alt+Shift+Return");
    // Key code 0 unbinds and returns (unbound); the file then holds PauseDimmed = None.
    EXPECT_EQ(hotkeys_set_key(path.c_str(), 3, 0, 0), "(unbound)");
    hotkeys_load_keymap(path.c_str(), labels);
    EXPECT_EQ(labels[0], "Alt+Shift+Return");
    EXPECT_NE(slurp(path).find("PauseDimmed = None\n"), std::string::npos);
}

}  // namespace
