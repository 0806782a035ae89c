// Gamepad mapping file: exact bytes, the reader's repairs and pad names.
#include <gtest/gtest.h>

#include <SDL.h>

#include "launcher/services/key_names.h"
#include "launcher/services/padmap.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

// A fixed 32-digit pad id, so the N64 file's bytes can be compared with the golden copy.
constexpr const char* GUID = "030000005e0400008e02000010010000";

class PadMap : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the in-memory store so each test reads its files from disk.
        padmap_forget_all();
        dir = test_scratch_dir("padmap");
        path = dir + "/input.ini";
    }
    std::string dir, path;
};

TEST_F(PadMap, NewFilesMatchGolden) {
    // Loading a file that does not exist yet writes the default mapping, which must match the
    // golden file byte for byte.
    padmap_load(&psx_pad_spec, path.c_str());
    EXPECT_EQ(slurp(path), golden("psx_input.ini"));

    const std::string n64 = dir + "/n64.ini";
    padmap_rename_pad(&n64_pad_spec, n64.c_str(), GUID, "Pad One");
    padmap_save_pad(&n64_pad_spec, n64.c_str(), GUID, "", true, 30);
    padmap_set_binding(&n64_pad_spec, n64.c_str(), GUID, 0, PAD_INPUT_BUTTON, SDL_CONTROLLER_BUTTON_X, 0);
    ASSERT_EQ(slurp(n64), golden("n64_input.ini"));

    // Saving again, and reading the file into a fresh store, change nothing.
    padmap_save_pad(&n64_pad_spec, n64.c_str(), GUID, "Pad One", true, 30);
    padmap_forget_all();
    padmap_reload(&n64_pad_spec, n64.c_str());
    // The generic name "Gamepad" does not replace "Pad One", and a deadzone of -1 keeps the saved
    // 30.
    padmap_update_pad(&n64_pad_spec, n64.c_str(), GUID, "Gamepad", -1);
    EXPECT_EQ(slurp(n64), golden("n64_input.ini"));
    EXPECT_EQ(padmap_binding_text(&n64_pad_spec, n64.c_str(), GUID, 0), "x");
    EXPECT_EQ(padmap_deadzone(&n64_pad_spec, n64.c_str(), GUID), 30);
}

TEST_F(PadMap, ValuesAreCutLoweredAndUnbound) {
    // Covers a list cut to its first value, two spellings of unbound, mixed case, a stick value
    // and an unknown key.
    spit(path, "[mapping]\nup = A, B\ndown = None\nleft = disabled\nsquare = LeftX+\nls_up = lefty-\nbogus = a\n");
    const struct {
        int action;
        const char* text;
    } cases[] = {{0, "a"}, {1, "dpdown"}, {2, "dpleft"}, {7, "leftx+"}, {16, "lefty-"}};
    // Unbound general values fall back to the defaults when labelled.
    for (const auto& c : cases) EXPECT_EQ(padmap_binding_text(&psx_pad_spec, path.c_str(), "", c.action), c.text);
    padmap_reset_pad(&psx_pad_spec, path.c_str(), "abc");
    // The rewrite pads keys to ten columns and writes the unbound value as "none".
    EXPECT_NE(slurp(path).find("[mapping]\nup        = a\ndown      = none\n"), std::string::npos);
}

TEST_F(PadMap, FileWithoutStickActionsIsRewrittenKeepingForeignSections) {
    spit(path, "; mine\n[controller]\nenabled = false\n\n[mapping]\nup = dpup\n");
    padmap_load(&psx_pad_spec, path.c_str());
    const std::string text = slurp(path);
    // The comment and the [controller] section stay in front, unchanged; only [mapping] is
    // rewritten in the padded form.
    EXPECT_TRUE(text.starts_with("; mine\n[controller]\nenabled = false\n\n[mapping]\nup        = dpup\n")) << text;
    // A stick action that was missing is added with its default.
    EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos);
}

TEST_F(PadMap, RewriteOfAnUnchangedFileKeepsEveryByte) {
    padmap_load(&psx_pad_spec, path.c_str());
    const std::string fresh = slurp(path);
    // The product's part with blank lines of its own, before and between its sections.
    const std::string text = "; mine\n\n; more\n[controller]\n\nenabled = true\n\n[other]\nx = 1\n\n" +
                             fresh.substr(fresh.find("[mapping]"));
    spit(path, text);
    padmap_forget_all();
    // Reading and writing back must reproduce every byte, blank lines included.
    ASSERT_TRUE(padmap_write(padmap_load(&psx_pad_spec, path.c_str())));
    EXPECT_EQ(slurp(path), text);
}

TEST_F(PadMap, SwappedDefaultsAreRepairedOnLoad) {
    // In both sections an action holds the default of the opposite direction; load should put back
    // each action's own default.
    spit(path, "[mapping]\nup = dpdown\ndown = dpdown\nls_up = lefty-\n[mapping.abc]\nleft = dpright\n");
    padmap_load(&psx_pad_spec, path.c_str());
    EXPECT_EQ(padmap_binding_text(&psx_pad_spec, path.c_str(), "", 0), "dpup");
    EXPECT_EQ(padmap_binding_text(&psx_pad_spec, path.c_str(), "abc", 2), "dpleft");
    // The repair is also written to the file.
    EXPECT_NE(slurp(path).find("up        = dpup\n"), std::string::npos);
}

TEST_F(PadMap, PadNames) {
    spit(path,
         "[gamepads]\nABCDEF0123456789 = Listed\n"
         "[mapping.abcdef0123456789]\nname = Later\nname_custom = 1\n"
         "[mapping.beef]\nname = Only Name\n"
         "[mapping.0123456789abcdef]\nname = Gamepad\n"
         "[mapping.short]\nls_up = lefty-\n");
    const PadBindSpec* s = &psx_pad_spec;
    const char* p = path.c_str();
    // The [gamepads] entry is used over the section's own name "Later".
    EXPECT_EQ(padmap_pad_name(s, p, "abcdef0123456789"), "Listed");
    EXPECT_EQ(padmap_pad_name(s, p, "beef"), "Only Name");
    EXPECT_TRUE(padmap_name_custom(s, p, "abcdef0123456789"));
    // Four [mapping.*] sections; saved_pad indices follow their order in the file.
    EXPECT_EQ(padmap_profile_count(s, p), 4);
    std::string guid, name;
    ASSERT_TRUE(padmap_saved_pad(s, p, 2, &guid, &name));
    // A pad named "Gamepad" shows as "Controller" with the last eight digits of its id.
    EXPECT_EQ(name, "Controller \xE2\x80\xA6" "89abcdef");
    ASSERT_TRUE(padmap_saved_pad(s, p, 3, &guid, &name));
    EXPECT_EQ(guid, "short");
    EXPECT_EQ(name, "Controller");
    EXPECT_FALSE(padmap_saved_pad(s, p, 4, &guid, &name));

    // A detected name replaces "Gamepad" but never a name the user gave.
    padmap_update_pad(s, p, "0123456789abcdef", "Pro Pad", -1);
    EXPECT_EQ(padmap_pad_name(s, p, "0123456789abcdef"), "Pro Pad");
    // A deadzone of 200 is clamped to 100, and the custom name "Listed" is kept.
    padmap_update_pad(s, p, "abcdef0123456789", "Pro Pad", 200);
    EXPECT_EQ(padmap_pad_name(s, p, "abcdef0123456789"), "Listed");
    EXPECT_EQ(padmap_deadzone(s, p, "abcdef0123456789"), 100);
    padmap_forget_pad(s, p, "beef");
    EXPECT_EQ(padmap_profile_count(s, p), 3);
    // Forgetting a pad removes its section from the file.
    EXPECT_EQ(slurp(path).find("beef"), std::string::npos);

    const std::pair<const char*, const char*> display[] = {
        {"", "Controller"}, {"abc", "Controller abc"}, {"0123456789abcdef", "Controller \xE2\x80\xA6" "89abcdef"}};
    for (const auto& [g, shown] : display) EXPECT_EQ(pad_display_name("Gamepad", g), shown);
    EXPECT_EQ(pad_display_name("Mine", "abc"), "Mine");
}

TEST_F(PadMap, SlotTableAndStoreLimits) {
    // One more pad than the slot limit.
    for (int i = 0; i < PADMAP_MAX_SLOTS + 1; ++i)
        padmap_rename_pad(&psx_pad_spec, path.c_str(), ("pad" + std::to_string(i)).c_str(), "P");
    EXPECT_EQ(padmap_profile_count(&psx_pad_spec, path.c_str()), PADMAP_MAX_SLOTS);
    // The pad past the limit is neither counted nor written to the file.
    EXPECT_EQ(slurp(path).find("pad16"), std::string::npos);

    PadBindSpec extra[ZQU_PAD_MAX_STORES] = {};
    for (PadBindSpec& e : extra) e = n64_pad_spec;
    testing::internal::CaptureStderr();
    // Each copy is a distinct spec object, so each asks for a store of its own even though all
    // equal n64_pad_spec.
    for (PadBindSpec& e : extra) padmap_store_for(&e);  // psx holds one store already
    // Together with psx's store, the table is full before the last copy, which gets null and a
    // warning on stderr.
    EXPECT_EQ(padmap_store_for(&extra[ZQU_PAD_MAX_STORES - 1]), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("raise ZQU_PAD_MAX_STORES"), std::string::npos);
    // Only the part after the last separator is replaced; a bare name is replaced whole.
    EXPECT_EQ(path_sibling("a\\b/c.ini", "input.ini"), "a\\b/input.ini");
    EXPECT_EQ(path_sibling("c.ini", "input.ini"), "input.ini");
}

}  // namespace
