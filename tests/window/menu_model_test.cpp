// The settings menu model with fake callbacks: stepping each row type through
// key sequences, navigation and focus, the standard rows and their order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runner/cyc/window/menu_model.h"

namespace {

// Shared state for the fake callbacks, reached through the config's user pointer. Tests flip its
// flags between presses to make reads fail, writes be refused or actions report failure. They then
// read `log` to see which callbacks ran, and in what order.
struct fake_owner {
    std::map<std::string, int32_t> values;
    std::vector<std::string> log;
    bool refuse_set = false;
    bool fail_get = false;
    bool action_result = true;
    std::vector<std::string> disabled;
    std::string text = "old";
};

// Reads through the map's `operator[]`, so a key never stored reads as 0. When `fail_get` is set
// it returns false and leaves `*out` untouched.
bool fake_get(void* user, const SettingItem* item, int32_t* out) {
    auto* f = static_cast<fake_owner*>(user);
    if (f->fail_get) return false;
    *out = f->values[item->key];
    return true;
}
// Logs the attempt before checking `refuse_set`, so a refused write still shows up as a "set" line
// while the stored value stays unchanged.
bool fake_set(void* user, const SettingItem* item, int32_t value) {
    auto* f = static_cast<fake_owner*>(user);
    f->log.push_back(std::string("set ") + item->key + "=" + std::to_string(value));
    if (f->refuse_set) return false;
    f->values[item->key] = value;
    return true;
}
// Each call is logged whatever the result, so counting "activate" lines counts calls, not
// successes.
bool fake_activate(void* user, const SettingItem* item) {
    auto* f = static_cast<fake_owner*>(user);
    f->log.push_back(std::string("activate ") + item->key);
    return f->action_result;
}
// A row counts as enabled unless its key is listed in `disabled`.
bool fake_enabled(void* user, const SettingItem* item) {
    auto* f = static_cast<fake_owner*>(user);
    for (const std::string& key : f->disabled)
        if (key == item->key) return false;
    return true;
}
void fake_after_save(void* user) { static_cast<fake_owner*>(user)->log.push_back("after_save"); }
void fake_open_close(void* user, int opened) {
    static_cast<fake_owner*>(user)->log.push_back(opened ? "opened" : "closed");
}
// `snprintf` cuts the text to `size` and always terminates it, so a buffer smaller than the text
// still gets a valid string.
bool fake_get_text(void* user, const SettingItem*, char* buffer, size_t size) {
    std::snprintf(buffer, size, "%s", static_cast<fake_owner*>(user)->text.c_str());
    return true;
}
bool fake_set_text(void* user, const SettingItem*, const char* text) {
    static_cast<fake_owner*>(user)->text = text;
    return true;
}

// Builds a config that routes every callback to the fakes, with the owner as the user pointer.
// Features default to 0, so unless a test passes flags, the owner's rows are the only rows.
SettingsMenuConfig config_for(fake_owner* owner, const SettingItem* extra, size_t count, uint64_t features = 0) {
    SettingsMenuConfig c{};
    c.title = "Test";
    c.user = owner;
    c.get_value = fake_get;
    c.set_value = fake_set;
    c.activate = fake_activate;
    c.is_enabled = fake_enabled;
    c.after_save = fake_after_save;
    c.open_close = fake_open_close;
    c.get_text = fake_get_text;
    c.set_text = fake_set_text;
    c.features = features;
    c.extra_items = extra;
    c.extra_item_count = count;
    return c;
}

// One key press. `repeat` set to true models the auto-repeat of a held key, which the menu treats
// differently from a fresh press.
struct key_press {
    int code;
    bool repeat;
};
constexpr key_press L{MENU_NAV_LEFT, false}, R{MENU_NAV_RIGHT, false}, A{MENU_NAV_ACCEPT, false};
constexpr key_press R_HELD{MENU_NAV_RIGHT, true}, A_HELD{MENU_NAV_ACCEPT, true};

// Label tables shared by the choice cases. `SPARSE_VALUES` is not contiguous (0, 2), so stepping
// must move by index through the values array, with each label matched to the value at the same
// index.
const char* const THREE_LABELS[] = {"Minus", "Zero", "Plus"};
const int32_t SPARSE_VALUES[] = {0, 2};
const char* const SPARSE_LABELS[] = {"Native", "Adaptive"};

// One row-stepping case: the row, the value stored before any key, the keys sent, the value
// expected afterwards, the toast expected afterwards and how many set-value calls should have
// happened.
struct step_case {
    const char* name;
    SettingItem item;
    int32_t start;
    std::vector<key_press> keys;
    int32_t expected;
    const char* toast;
    int sets;   // set-value calls
};

// Makes gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const step_case& c, std::ostream* out) { *out << c.name; }

class MenuStep : public ::testing::TestWithParam<step_case> {};

// With a single owner row there is exactly one category, so toggle-then-accept lands directly on
// that row.
TEST_P(MenuStep, KeysChangeTheValue) {
    const step_case& c = GetParam();
    fake_owner owner;
    owner.values[c.item.key] = c.start;
    SettingsMenuConfig config = config_for(&owner, &c.item, 1);
    SettingsMenu* menu = settings_schema_build(&config);
    ASSERT_NE(menu, nullptr);
    settings_menu_input(menu, MENU_NAV_TOGGLE, true, false);
    settings_menu_input(menu, MENU_NAV_ACCEPT, true, false);   // into the only category
    ASSERT_TRUE(menu->in_items);
    for (const key_press& k : c.keys) settings_menu_input(menu, k.code, true, k.repeat);
    EXPECT_EQ(owner.values[c.item.key], c.expected);
    EXPECT_STREQ(menu->toast, c.toast);
    int sets = 0, saves = 0;
    for (const std::string& line : owner.log) {
        // `rfind` with position 0 is a prefix test: it matches only lines that start with "set ".
        sets += line.rfind("set ", 0) == 0;
        saves += line == "after_save";
    }
    EXPECT_EQ(sets, c.sets);
    // Every successful write is expected to trigger `after_save` once, so saves equal sets. None
    // of these cases sets `refuse_set`, so the zero branch is never taken here.
    EXPECT_EQ(saves, owner.refuse_set ? 0 : c.sets);
    settings_menu_free(menu);
}

// Worked traces. Volume 95 plus step 5 gives 100, but at 100 a further right press changes
// nothing, so there is no set call and no toast. Starting from 50, L gives 45, L gives 40, and a
// held R gives 45, so int rows keep stepping on repeats while bools toggle only once. A step of 0
// behaves as 1, so 8 goes to 7. For the sparse choice, the unknown value 7 counts as index 0, and
// left wraps to index 1, which is value 2. A range of 2..4 with no labels wraps 4 to 2. A choice
// row with zero options takes no action.
const step_case STEP_CASES[] = {
    {"BoolLeftToggles", {"b", "C", "Bool", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr}, 0, {L}, 1, "Saved", 1},
    {"BoolHeldTogglesOnce", {"b", "C", "Bool", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr}, 1, {R, R_HELD, R_HELD},
     0, "Saved", 1},
    {"BoolAcceptToggles", {"b", "C", "Bool", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr}, 1, {A}, 0, "Saved", 1},
    {"VolumeReachesMax", {"v", "C", "Vol", "", SETTING_INT, 0, 100, 5, nullptr, 0, nullptr}, 95, {R}, 100, "Saved", 1},
    {"VolumeAtMaxStays", {"v", "C", "Vol", "", SETTING_INT, 0, 100, 5, nullptr, 0, nullptr}, 100, {R}, 100, "", 0},
    {"IntHeldKeepsStepping", {"v", "C", "Vol", "", SETTING_INT, 0, 100, 5, nullptr, 0, nullptr}, 50, {L, L, R_HELD},
     45, "Saved", 3},
    {"IntStepZeroCountsAsOne", {"i", "C", "I", "", SETTING_INT, 1, 8, 0, nullptr, 0, nullptr}, 8, {L}, 7, "Saved", 1},
    {"SparseChoiceRightFromNative", {"m", "C", "M", "", SETTING_CHOICE, 0, 2, 1, SPARSE_LABELS, 2, SPARSE_VALUES}, 0,
     {R}, 2, "Saved", 1},
    {"SparseChoiceWrapsForward", {"m", "C", "M", "", SETTING_CHOICE, 0, 2, 1, SPARSE_LABELS, 2, SPARSE_VALUES}, 2,
     {R}, 0, "Saved", 1},
    {"SparseChoiceUnknownValueIsFirst", {"m", "C", "M", "", SETTING_CHOICE, 0, 2, 1, SPARSE_LABELS, 2, SPARSE_VALUES},
     7, {L}, 2, "Saved", 1},
    // Without a values array the remainder must stay non-negative.
    {"ChoiceFromMinusOneLeftWraps", {"c", "C", "C", "", SETTING_CHOICE, -1, 1, 1, THREE_LABELS, 3, nullptr}, -1, {L},
     1, "Saved", 1},
    {"ChoiceBelowRangeLandsInRange", {"c", "C", "C", "", SETTING_CHOICE, -1, 1, 1, nullptr, 0, nullptr}, -8, {L}, 0,
     "Saved", 1},
    {"ChoiceRangeWithoutLabels", {"c", "C", "C", "", SETTING_CHOICE, 2, 4, 1, nullptr, 0, nullptr}, 4, {R}, 2,
     "Saved", 1},
    {"ChoiceWithoutChoicesIsInert", {"c", "C", "C", "", SETTING_CHOICE, 0, 0, 1, THREE_LABELS, 0, nullptr}, 0, {R}, 0,
     "", 0},
};
// The name generator reports each instance by its case name, so names must stay unique and be
// valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Rows, MenuStep, ::testing::ValuesIn(STEP_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// A menu over these rows, opened and in the first category's items.
struct menu_fixture : ::testing::Test {
    fake_owner owner;
    // The first two rows share "First". The last two have an empty category and a null category,
    // and both end up in the fallback category "Settings".
    std::vector<SettingItem> rows = {
        {"a.bool", "First", "Bool", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr},
        {"a.act", "First", "Act", "", SETTING_ACTION, 0, 0, 0, nullptr, 0, nullptr},
        {"b.text", "Second", "Text", "", SETTING_TEXT, 0, 0, 0, nullptr, 0, nullptr},
        {"c.loose", "", "Loose", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr},
        {"c.null", nullptr, "Null", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr},
    };
    SettingsMenu* menu = nullptr;
    void SetUp() override {
        SettingsMenuConfig config = config_for(&owner, rows.data(), rows.size());
        menu = settings_schema_build(&config);
        // An ASSERT inside `SetUp` stops the test body from running when the build fails.
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override { settings_menu_free(menu); }
    // Always sends a press (not a release) and returns whether the menu consumed the input.
    bool press(int code, bool repeat = false) { return settings_menu_input(menu, code, true, repeat); }
};

TEST_F(menu_fixture, CategoriesInFirstSeenOrderWithEmptyOnesUnderSettings) {
    ASSERT_EQ(menu->category_count, 3u);
    EXPECT_STREQ(menu->categories[0], "First");
    EXPECT_STREQ(menu->categories[1], "Second");
    EXPECT_STREQ(menu->categories[2], "Settings");
    // Category 2 holds both rows with no category name. Indexes past the end of an item list or
    // the category list return null, not an error.
    EXPECT_EQ(settings_menu_category_size(menu, 2), 2);
    EXPECT_STREQ(settings_menu_category_item(menu, 2, 1)->key, "c.null");
    EXPECT_EQ(settings_menu_category_item(menu, 2, 2), nullptr);
    EXPECT_EQ(settings_menu_category_item(menu, 3, 0), nullptr);
}

TEST_F(menu_fixture, ClosedMenuTakesOnlyAFreshToggle) {
    // While the menu is closed, every key except a toggle is left unconsumed.
    for (int code : {MENU_NAV_BACK, MENU_NAV_UP, MENU_NAV_ACCEPT}) EXPECT_FALSE(press(code));
    EXPECT_FALSE(press(MENU_NAV_TOGGLE, true));
    // The third argument false is a release, which does not open the menu either. Only a fresh,
    // non-repeated toggle press does.
    EXPECT_FALSE(settings_menu_input(menu, MENU_NAV_TOGGLE, false, false));
    EXPECT_TRUE(owner.log.empty());
    EXPECT_TRUE(press(MENU_NAV_TOGGLE));
    EXPECT_TRUE(menu->open);
    EXPECT_FALSE(menu->in_items);
    EXPECT_EQ(owner.log, std::vector<std::string>{"opened"});
}

// There are three categories, so up from index 0 wraps to 2. In "First", with two rows, up from
// row 0 wraps to row 1.
TEST_F(menu_fixture, UpAndDownWrapInTheFocusedList) {
    press(MENU_NAV_TOGGLE);
    press(MENU_NAV_UP);
    EXPECT_EQ(menu->selected_category, 2);   // up from the first is the last
    press(MENU_NAV_DOWN);
    EXPECT_EQ(menu->selected_category, 0);
    press(MENU_NAV_ACCEPT);
    press(MENU_NAV_UP);
    EXPECT_EQ(menu->selected_item, 1);
    EXPECT_EQ(menu->selected_category, 0);
    press(MENU_NAV_LEFT);   // ignored in the category list, changes rows in items
    EXPECT_TRUE(menu->in_items);
}

TEST_F(menu_fixture, AcceptEntersOnceAndHeldAcceptDoesNotGoFurther) {
    press(MENU_NAV_TOGGLE);
    // A repeated accept is reported as consumed but does not enter the category.
    EXPECT_TRUE(press(MENU_NAV_ACCEPT, true));
    EXPECT_FALSE(menu->in_items);   // a repeat does not enter
    press(MENU_NAV_ACCEPT);
    EXPECT_TRUE(menu->in_items);
    press(MENU_NAV_ACCEPT, true);   // held: the boolean row is not toggled by repeats
    EXPECT_EQ(owner.values["a.bool"], 0);
}

TEST_F(menu_fixture, BackLeavesItemsThenCloses) {
    press(MENU_NAV_TOGGLE);
    // Down selects "Second", and accept enters it. Backing out of the items later should return to
    // that same category.
    press(MENU_NAV_DOWN);
    press(MENU_NAV_ACCEPT);
    EXPECT_TRUE(press(MENU_NAV_BACK, true));   // repeat: used, nothing done
    EXPECT_TRUE(menu->in_items);
    press(MENU_NAV_BACK);
    EXPECT_FALSE(menu->in_items);
    EXPECT_EQ(menu->selected_category, 1);
    EXPECT_TRUE(menu->open);
    press(MENU_NAV_BACK);
    EXPECT_FALSE(menu->open);
    // The second back closes the menu and reports `open_close(0)`, logged as "closed".
    EXPECT_EQ((std::vector<std::string>{"opened", "closed"}), owner.log);
    press(MENU_NAV_TOGGLE);   // the selected category stays
    EXPECT_EQ(menu->selected_category, 1);
}

// In "First", down moves from the bool row to the action row. A right press and a held accept must
// not activate it, so the log holds only "opened" until a fresh accept.
TEST_F(menu_fixture, ActionsRunOncePerPressAndOnlySuccessShowsDone) {
    press(MENU_NAV_TOGGLE);
    press(MENU_NAV_ACCEPT);
    press(MENU_NAV_DOWN);
    press(MENU_NAV_RIGHT);   // not an activation
    press(MENU_NAV_ACCEPT, true);
    EXPECT_EQ(owner.log.size(), 1u);
    press(MENU_NAV_ACCEPT);
    EXPECT_EQ(owner.log.back(), "activate a.act");
    EXPECT_STREQ(menu->toast, "Done");
    EXPECT_EQ(menu->toast_frames, SETTINGS_TOAST_FRAMES);
    // The toast is cleared first so that the failed action below can be shown to leave it empty
    // instead of showing "Done".
    settings_menu_toast(menu, "");
    owner.action_result = false;
    press(MENU_NAV_ACCEPT);
    EXPECT_STREQ(menu->toast, "");
}

TEST_F(menu_fixture, DisabledRowsFailedReadsAndRefusedWritesChangeNothingVisible) {
    press(MENU_NAV_TOGGLE);
    press(MENU_NAV_ACCEPT);
    owner.disabled = {"a.bool"};
    // The disabled row is skipped without reading or writing, so the log still holds only
    // "opened".
    press(MENU_NAV_RIGHT);
    EXPECT_TRUE(owner.log.size() == 1 && menu->toast[0] == 0);
    owner.disabled.clear();
    owner.fail_get = true;
    press(MENU_NAV_RIGHT);
    EXPECT_EQ(owner.log.size(), 1u);
    owner.fail_get = false;
    owner.refuse_set = true;
    // The read gives 0, so the bool flips to 1 and the write is attempted. The refusal keeps the
    // stored 0 and shows no "Saved".
    press(MENU_NAV_RIGHT);
    EXPECT_EQ(owner.log.back(), "set a.bool=1");
    EXPECT_STREQ(menu->toast, "");
    EXPECT_EQ(owner.values["a.bool"], 0);
}

TEST_F(menu_fixture, TextRowsEditAndCommitThroughTheCallbacks) {
    press(MENU_NAV_TOGGLE);
    press(MENU_NAV_DOWN);
    // Down then accept enters "Second". The second accept, on the text row, starts editing, with
    // the buffer filled through `get_text`.
    press(MENU_NAV_ACCEPT);
    press(MENU_NAV_ACCEPT);
    EXPECT_TRUE(menu->editing_text);
    EXPECT_STREQ(menu->edit_buffer, "old");
    // A commit goes through the `set_text` callback and shows the same "Saved" toast as value
    // rows.
    EXPECT_TRUE(settings_menu_set_text(menu, settings_menu_selected_item(menu), "new"));
    EXPECT_EQ(owner.text, "new");
    EXPECT_STREQ(menu->toast, "Saved");
    press(MENU_NAV_TOGGLE);
    EXPECT_FALSE(menu->editing_text);
}

TEST_F(menu_fixture, ToastAndNoticeAreCutToTheirFields) {
    const std::string long_text(400, 'x');
    settings_menu_toast(menu, long_text.c_str());
    // A 400-character text is cut to 319 characters, which leaves one byte for the terminator. A
    // toast this long also gets the longer display time.
    EXPECT_EQ(std::string(menu->toast).size(), 319u);   // a mod refusal's reason fits whole
    EXPECT_EQ(menu->toast_frames, SETTINGS_LONG_TOAST_FRAMES);
    settings_menu_set_notice(menu, long_text.c_str(), long_text.c_str());
    EXPECT_EQ(std::string(menu->notice_title).size(), 95u);
    EXPECT_EQ(std::string(menu->notice_body).size(), 319u);
    EXPECT_TRUE(settings_menu_has_notice(menu));
    // Passing null for both title and body clears the notice.
    settings_menu_set_notice(menu, nullptr, nullptr);
    EXPECT_FALSE(settings_menu_has_notice(menu));
}

TEST(menu_schema, StandardRowsComeInBitOrderBeforeTheOwnersRows) {
    fake_owner owner;
    const SettingItem extra = {"own.row", "Own", "Own", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr};
    // The feature mask mixes a raw bit pattern with named flags. The expected keys show the
    // standard rows in bit order, followed by the owner's row.
    SettingsMenuConfig config = config_for(&owner, &extra, 1, 0x1C33 | SETTINGS_FEATURE_FMV_FILTER |
                                                                   SETTINGS_FEATURE_RESOLUTION_SCALE);
    config.max_resolution_scale = 4;
    SettingsMenu* menu = settings_schema_build(&config);
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> keys;
    for (uint64_t i = 0; i < menu->config.item_count; ++i) keys.push_back(menu->config.items[i].key);
    EXPECT_EQ(keys, (std::vector<std::string>{"display.fullscreen", "display.window_scale", "graphics.integer_scale",
                                              "graphics.linear_filter", "graphics.fmv_filter",
                                              "graphics.resolution_scale", "audio.enabled", "audio.volume",
                                              "system.resume", "own.row"}));
    // The window-scale row falls back to a maximum of 8 when the config gives none. The
    // resolution-scale row takes its maximum from `max_resolution_scale`.
    EXPECT_EQ(menu->config.items[1].max, 8);   // no largest window scale given
    EXPECT_EQ(menu->config.items[5].max, 4);
    std::vector<std::string> categories(menu->categories, menu->categories + menu->category_count);
    EXPECT_EQ(categories, (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Own"}));
    settings_menu_free(menu);
}

TEST(menu_schema, ViewModeRowOffersNativeAndWhatTheOwnerOffers) {
    fake_owner owner;
    SettingsMenuConfig config = config_for(&owner, nullptr, 0, SETTINGS_FEATURE_VIEW_MODE);
    // Only bit 2 is offered, so the row has two options: "Native" first, then the label for bit 2,
    // whose option value is that bit index, 2.
    config.view_mode_offers = 1u << 2;
    config.view_mode_labels[2] = "Live";
    SettingsMenu* menu = settings_schema_build(&config);
    ASSERT_NE(menu, nullptr);
    const SettingItem& row = menu->config.items[0];
    ASSERT_EQ(row.option_count, 2u);
    EXPECT_STREQ(row.option_labels[0], "Native");
    EXPECT_STREQ(row.option_labels[1], "Live");
    EXPECT_EQ(row.option_values[1], 2);
    settings_menu_free(menu);

    // With no feature flags and no owner rows there are no rows at all, so the build returns null.
    config.features = 0;
    EXPECT_EQ(settings_schema_build(&config), nullptr);   // no rows, no model
}

TEST(menu_schema, FreeingAnOpenMenuReportsTheClose) {
    fake_owner owner;
    SettingsMenuConfig config = config_for(&owner, nullptr, 0, SETTINGS_FEATURE_AUDIO);
    SettingsMenu* menu = settings_schema_build(&config);
    // Opening directly, without a toggle press, still reports "opened". Freeing the menu while it
    // is open then reports "closed".
    settings_menu_open(menu);
    settings_menu_free(menu);
    EXPECT_EQ((std::vector<std::string>{"opened", "closed"}), owner.log);
}

}  // namespace
