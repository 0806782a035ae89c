// Gamepad profiles of the binding model: pads follow the connected list,
// names and profiles live in the mapping file or config.ini.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "launcher/services/binding_files.h"
#include "launcher/services/binding_model.h"
#include "launcher/services/padmap.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

constexpr const char* GUID_A = "030000005e040000aaaaaaaa11111111";
constexpr const char* GUID_B = "030000005e040000bbbbbbbb22222222";

// Each test gets a scratch folder as its working directory and a zeroed model with two players;
// TearDown puts the old working directory back.
class Pads : public ::testing::Test {
protected:
    void SetUp() override {
        // Both forget calls run before anything loads, so no state these modules kept from an
        // earlier test carries over.
        binding_files_forget();
        padmap_forget_all();
        dir = test_scratch_dir("pads");
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);  // generic profiles keep keybinds.ini in the working folder
        m = std::make_unique<BindingModel>();
        // The model is cleared byte by byte, so every array, such as guid and profile_id, starts
        // as an empty string; player_count must be set afterwards or it would stay 0.
        std::memset(m.get(), 0, sizeof(BindingModel));
        m->player_count = 2;
    }
    void TearDown() override { std::filesystem::current_path(old_cwd); }
    // The profile id is truncated to fit profile_id. Both paths point into the scratch folder, and
    // neither file needs to exist yet.
    void load(const char* profile, const char* file) {
        std::snprintf(m->profile_id, sizeof m->profile_id, "%s", profile);
        binds_load_all(m.get(), (dir + "/config.ini").c_str(), (dir + "/" + file).c_str());
    }
    // player is 1-based, so player 2 is players[1]; guid and name are truncated to their fields by
    // snprintf.
    void on_pad(int player, const char* guid, const char* name = "") {
        BindingPlayer& p = m->players[player - 1];
        p.input_source = BIND_SOURCE_GAMEPAD;
        std::snprintf(p.guid, sizeof p.guid, "%s", guid);
        std::snprintf(p.display_name, sizeof p.display_name, "%s", name);
    }
    std::string dir;
    std::filesystem::path old_cwd;
    std::unique_ptr<BindingModel> m;
};

TEST_F(Pads, PlayStationPadsFollowTheConnectedList) {
    load("psx", "keybinds.ini");
    // Player 1 is on a gamepad with an empty guid, so the sync below must pick a pad for it.
    m->players[0].input_source = BIND_SOURCE_GAMEPAD;
    on_pad(2, GUID_A, "Gamepad");
    // Fields are device id, name, guid. After the copy and the edits, the list is {11, GUID_A,
    // "Pad A"} and {12, GUID_B, "Pad B"}.
    const ConnectedPad pads[] = {{11, "Pad A", ""}, {12, "Pad A", ""}};
    ConnectedPad list[2];
    std::memcpy(list, pads, sizeof pads);
    std::snprintf(list[0].guid, sizeof list[0].guid, "%s", GUID_A);
    std::snprintf(list[1].guid, sizeof list[1].guid, "%s", GUID_B);
    std::snprintf(list[1].name, sizeof list[1].name, "Pad B");

    binds_psx_sync_pads(m.get(), list, 2);
    // Player 1 takes the pad player 2 does not hold, so it gets GUID_B with device id 12.
    EXPECT_STREQ(m->players[0].guid, GUID_B);  // the pad player 2 does not use
    EXPECT_EQ(m->labels.device_id[0], 12);
    EXPECT_STREQ(m->players[1].display_name, "Pad A");  // the pad's own name replaces "Gamepad"
    // The sync also writes the connected pad's name into the mapping file.
    EXPECT_EQ(padmap_pad_name(&psx_pad_spec, m->psx_mapping_path, GUID_A), "Pad A");

    // Unplugged and never named: the placeholder name rule.
    on_pad(2, GUID_A, "Gamepad");
    // Once the stored name is forgotten and only GUID_B is connected, nothing names GUID_A, and
    // device_id[1] drops to 0.
    padmap_forget_pad(&psx_pad_spec, m->psx_mapping_path, GUID_A);
    binds_psx_sync_pads(m.get(), list + 1, 1);
    EXPECT_STREQ(m->players[1].display_name, "Controller \xE2\x80\xA6" "11111111");
    EXPECT_EQ(m->labels.device_id[1], 0);

    // After the rename, GUID_A counts as named, and the next sync keeps "Mine" over the connected
    // "Pad A".
    binds_psx_rename_pad(m.get(), 2, "Mine");
    EXPECT_TRUE(binds_psx_pad_named(m.get(), GUID_A));
    binds_psx_sync_pads(m.get(), list, 2);
    EXPECT_STREQ(m->players[1].display_name, "Mine");
    m->players[1].deadzone = 140;
    binds_psx_save_pad_profile(m.get(), 2);
    // A deadzone of 140 is saved and read back as 100.
    EXPECT_EQ(padmap_deadzone(&psx_pad_spec, m->psx_mapping_path, GUID_A), 100);
    // Only the profile saved for player 2 is stored so far; save_pads then adds GUID_B, giving 2.
    EXPECT_EQ(binds_psx_saved_pad_count(m.get()), 1);
    binds_psx_save_pads(m.get(), list, 2);  // leaving the launcher keeps every pad in use
    EXPECT_EQ(binds_psx_saved_pad_count(m.get()), 2);
    char guid[40], name[64];
    // Index 1 is the second saved pad, GUID_B, whose name came from the connected list.
    ASSERT_TRUE(binds_psx_saved_pad(m.get(), 1, guid, sizeof guid, name, sizeof name));
    EXPECT_STREQ(name, "Pad B");
}

// Players 1 and 2 share GUID_A. Deleting through player 2 moves both of them to the keyboard and
// removes the one saved profile, while player 3 on GUID_B stays on its gamepad.
TEST_F(Pads, DeletingAProfileMovesEveryPlayerOnThatPadToTheKeyboard) {
    load("n64", "input.cfg");
    on_pad(1, GUID_A, "One");
    on_pad(2, GUID_A, "One");
    on_pad(3, GUID_B, "Two");
    binds_n64_save_pad_profile(m.get(), 1);
    EXPECT_EQ(padmap_profile_count(&n64_pad_spec, m->n64_mapping_path), 1);
    binds_n64_delete_pad(m.get(), 2);
    EXPECT_EQ(m->players[0].input_source, BIND_SOURCE_KEYBOARD);
    EXPECT_EQ(m->players[1].input_source, BIND_SOURCE_KEYBOARD);
    EXPECT_EQ(m->players[2].input_source, BIND_SOURCE_GAMEPAD);
    EXPECT_EQ(padmap_profile_count(&n64_pad_spec, m->n64_mapping_path), 0);
}

TEST_F(Pads, SuperNintendoProfilesLiveInConfigIni) {
    // A saved [Controller.<guid>] section for GUID_B, with two tokens and a name but no Deadzone
    // key.
    spit(dir + "/config.ini",
         std::string("[Controller.") + GUID_B + "]\nControls = B, A\nName = Saved Pad\n");
    load("snes", "keybinds.ini");
    m->players[0].input_source = BIND_SOURCE_GAMEPAD;
    on_pad(2, GUID_A, "Pad A");
    ConnectedPad list[2] = {{1, "Pad A", ""}, {2, "Pad B", ""}};
    std::snprintf(list[0].guid, sizeof list[0].guid, "%s", GUID_A);
    std::snprintf(list[1].guid, sizeof list[1].guid, "%s", GUID_B);
    binds_snes_sync_pads(m.get(), list, 2);
    // Player 1 takes GUID_B because player 2 holds GUID_A, and it picks up the saved name. Its
    // deadzone is 10 because the section has no Deadzone key.
    EXPECT_STREQ(m->players[0].guid, GUID_B);
    EXPECT_STREQ(m->players[0].display_name, "Saved Pad");
    EXPECT_EQ(m->players[0].deadzone, 10);
    EXPECT_STREQ(m->labels.pad[0][0], "B");  // row Up now holds the saved first token
    // Player 2's GUID_A is list[0], whose device id is 1.
    EXPECT_EQ(m->labels.device_id[1], 1);

    binds_snes_rename_pad(m.get(), 2, "Left Hand");
    m->players[1].deadzone = 25;
    binds_snes_save_pad_profile(m.get(), 2);
    const std::string text = slurp(dir + "/config.ini");
    const std::string section = std::string("[Controller.") + GUID_A + "]\n";
    // A rename sets NameCustom = 1. The save writes all twelve Controls tokens (the defaults here)
    // and the deadzone, in this order.
    EXPECT_NE(text.find(section + "Name = Left Hand\nNameCustom = 1\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, "
                                  "Back, Start, B, A, Y, X, Lb, Rb\nDeadzone = 25\n"),
              std::string::npos)
        << text;
    // Deleting keeps the section and its keys but blanks every value and resets NameCustom to 0.
    binds_snes_delete_pad_profile(m.get(), 2);
    EXPECT_NE(slurp(dir + "/config.ini").find(section + "Name = \nNameCustom = 0\nControls = \nDeadzone = \n"),
              std::string::npos);
}

}  // namespace
