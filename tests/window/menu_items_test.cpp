// The in-game menu's rows and callbacks over fake window hooks and a fake mod
// host table: which categories a run gets, settings rows driven by keys, the
// mod rows' reads, writes and refusals, the double Quit, greyed rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mod_manager/mod_host_ops.h"
#include "../mod_manager/mod_catalog_fixture.h"
#include "generated/build_values.h"
#include "runner/cyc/disk/disk_hle.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/window/menu_items.h"
#include "runner/cyc/window/menu_overlay.h"
#include "tests/machine/fds_test_disk.h"

namespace {

//-----------------------------------------------------------------------------
// Fake window hooks
//-----------------------------------------------------------------------------

struct fake_window {
    // The settings the menu edits in place; log records the hook calls in order; now is the
    // millisecond clock the menu reads.
    runtime_settings settings;
    std::vector<std::string> log;
    uint64_t now = 10000;
    bool state_ok = true;
    bool write_ok = true;
};
// Hooks are plain functions, so their state lives in this global, which SetUp replaces for each
// test.
fake_window win;

void fake_apply_display() { win.log.push_back("apply_display"); }
// Fills reason only when the write fails; the menu's toast is then "Not saved: " followed by this
// reason.
bool fake_write_settings(char* reason, size_t size) {
    win.log.push_back("write_settings");
    if (!win.write_ok) std::snprintf(reason, size, "cannot write /ro/config.ini: Read-only file system");
    return win.write_ok;
}
void fake_quit() { win.log.push_back("quit"); }
uint32_t fake_frame() { return 7; }
uint64_t fake_clock() { return win.now; }
bool fake_save_state() {
    win.log.push_back("save_state");
    return win.state_ok;
}
bool fake_load_state() {
    win.log.push_back("load_state");
    return win.state_ok;
}
void fake_after_mod_apply() { win.log.push_back("after_mod_apply"); }

//-----------------------------------------------------------------------------
// Fake mod host table: package "pkg" with features f1 (enabled, four options
// of which two make rows... see below), f2 (disabled) and f3 (restricted, off).
//-----------------------------------------------------------------------------

struct fake_option {
    const char* id;
    const char* label;
    const char* description;
    int32_t type;
    std::vector<std::pair<const char*, const char*>> choices;   // value, label
    std::string value;
    int64_t min = 0, max = 0, step = 0;
};
struct fake_feature {
    const char* id;
    const char* name;
    bool enabled;
    bool restricted;
    std::vector<fake_option> options;
};
// last_error is what the table's last_error entry returns. log records every set and commit call,
// refused ones included. refuse_commit makes commit fail.
struct fake_mods {
    std::vector<fake_feature> features;
    std::string last_error;
    std::vector<std::string> log;
    bool refuse_commit = false;
};
fake_mods mods;

// Only package "pkg" exists; a nonzero strcmp means the names differ.
fake_feature* feature_of(const char* package, const char* feature) {
    if (std::strcmp(package, "pkg")) return nullptr;
    for (fake_feature& f : mods.features)
        if (!std::strcmp(f.id, feature)) return &f;
    return nullptr;
}
fake_option* option_of(const char* package, const char* feature, const char* option) {
    fake_feature* f = feature_of(package, feature);
    if (!f) return nullptr;
    for (fake_option& o : f->options)
        if (!std::strcmp(o.id, option)) return &o;
    return nullptr;
}

int32_t m_feature_count(ModUser) { return int32_t(mods.features.size()); }
// Returns 0 past the end of the features; on success the output is zeroed first and then filled,
// with the description made as "About " plus the name.
int32_t m_get_feature(ModUser, int32_t index, ModFeatureInfo* out) {
    if (index < 0 || size_t(index) >= mods.features.size()) return 0;
    const fake_feature& f = mods.features[size_t(index)];
    *out = ModFeatureInfo{};
    std::snprintf(out->feature_id, sizeof out->feature_id, "%s", f.id);
    std::snprintf(out->package_id, sizeof out->package_id, "pkg");
    std::snprintf(out->name, sizeof out->name, "%s", f.name);
    std::snprintf(out->description, sizeof out->description, "About %s", f.name);
    out->enabled = f.enabled;
    out->restricted = f.restricted;
    return 1;
}
// Copies one option's fields; the choices themselves are fetched one at a time through
// m_get_choice, using choice_count.
int32_t m_get_option(ModUser, const char* package, const char* feature, int32_t index, ModOptionInfo* out) {
    fake_feature* f = feature_of(package, feature);
    if (!f || index < 0 || size_t(index) >= f->options.size()) return 0;
    const fake_option& o = f->options[size_t(index)];
    *out = ModOptionInfo{};
    std::snprintf(out->id, sizeof out->id, "%s", o.id);
    std::snprintf(out->label, sizeof out->label, "%s", o.label);
    std::snprintf(out->description, sizeof out->description, "%s", o.description);
    std::snprintf(out->current_value, sizeof out->current_value, "%s", o.value.c_str());
    out->type = o.type;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = int32_t(o.choices.size());
    return 1;
}
int32_t m_get_choice(ModUser, const char* package, const char* feature, const char* option, int32_t index,
                     ModChoiceInfo* out) {
    fake_option* o = option_of(package, feature, option);
    if (!o || index < 0 || size_t(index) >= o->choices.size()) return 0;
    std::snprintf(out->value, sizeof out->value, "%s", o->choices[size_t(index)].first);
    std::snprintf(out->label, sizeof out->label, "%s", o->choices[size_t(index)].second);
    return 1;
}
// The call is logged before the lookup, so a call for an unknown feature still appears in
// mods.log.
int32_t m_set_feature_enabled(ModUser, const char* package, const char* feature, int32_t enabled) {
    mods.log.push_back(std::string("enable ") + feature + "=" + std::to_string(enabled));
    fake_feature* f = feature_of(package, feature);
    if (!f) return 0;
    f->enabled = enabled != 0;
    return 1;
}
// An integer option refuses values above 8 with a reason, leaving the old value. The option's own
// max is 10, so it is the host table, not the menu's range, that refuses 9.
int32_t m_set_option_value(ModUser, const char* package, const char* feature, const char* option, const char* value) {
    mods.log.push_back(std::string("option ") + option + "=" + value);
    fake_option* o = option_of(package, feature, option);
    if (!o) return 0;
    if (o->type == 2 && std::atoi(value) > 8) {
        mods.last_error = "value is above the option's maximum";
        return 0;
    }
    o->value = value;
    return 1;
}
// Logs the image path the menu commits to; returns 0 while refuse_commit is set.
int32_t m_commit(ModUser, const char* image) {
    mods.log.push_back(std::string("commit ") + image);
    return mods.refuse_commit ? 0 : 1;
}
const char* m_last_error(ModUser) { return mods.last_error.c_str(); }

// Only these eight entries are filled; every other member of the table stays null from
// value-initialisation.
ModHostOps fake_table() {
    ModHostOps t{};
    t.feature_count = m_feature_count;
    t.get_feature = m_get_feature;
    t.get_option = m_get_option;
    t.get_choice = m_get_choice;
    t.set_feature_enabled = m_set_feature_enabled;
    t.set_option_value = m_set_option_value;
    t.commit = m_commit;
    t.last_error = m_last_error;
    return t;
}
const ModHostOps mod_table = fake_table();

// f1 is enabled and has five options: a boolean, a two-way choice, an integer from 0 to 10, a
// choice with no choices, and one of type 5. f2 is disabled with one boolean option, and f3 is
// restricted with none.
void reset_mods() {
    mods = fake_mods{};
    mods.features = {
        {"f1", "Sharper", true, false,
         {{"o_bool", "Glow", "Adds glow", 0, {}, "true"},
          {"o_choice", "Mode", "", 1, {{"lo", "Low"}, {"hi", "High"}}, "hi"},
          {"o_int", "Level", "How much", 2, {}, "3", 0, 10, 0},
          {"o_empty", "Nothing", "", 1, {}, ""},
          {"o_odd", "Odd", "", 5, {}, ""}}},
        {"f2", "Louder", false, false, {{"o2", "Boost", "", 0, {}, "false"}}},
        {"f3", "Hidden", false, true, {}},
    };
}

//-----------------------------------------------------------------------------
// The fixture: a menu built over the fakes
//-----------------------------------------------------------------------------

struct menu_items_fixture : ::testing::Test {
    SettingsMenu* menu = nullptr;
    // SetUp resets the window, settings, and mod state to defaults, and clears the zapper port so
    // that only a test that asks for a zapper gets one.
    void SetUp() override {
        win = fake_window{};
        settings_defaults(&win.settings);
        reset_mods();
        machine_zapper_port(0);
    }
    // Frees the menu built by the test and clears the zapper port again, since both outlive the
    // fixture object.
    void TearDown() override {
        runtime_menu_free();
        machine_zapper_port(0);
    }
    // The hook struct is filled by position. Without states, the save and load hooks are null;
    // without mods, the table is null. The ROM path given here shows up in every commit.
    runtime_menu_hooks hooks(bool disk_system, bool with_mods, bool with_states = true) {
        return {&win.settings,
                nullptr,
                uint8_t(disk_system),
                fake_apply_display,
                fake_write_settings,
                fake_quit,
                fake_frame,
                fake_clock,
                "game",
                with_states ? fake_save_state : nullptr,
                with_states ? fake_load_state : nullptr,
                with_mods ? &mod_table : nullptr,
                "/games/game.nes",
                fake_after_mod_apply,
                no_sound};
    }
    // Null means the sound device opened; a reason string makes the Audio section add a row that
    // states it.
    const char* no_sound = nullptr;
    std::string shown(const char* key) const {   // the value the overlay draws for the row
        char text[128];
        settings_overlay_value_text(menu, item(key), text, sizeof text);
        return text;
    }
    // The hooks are built on the stack and passed by pointer; menu is replaced by each build.
    void build(bool disk_system = false, bool with_mods = true, bool with_states = true) {
        const runtime_menu_hooks h = hooks(disk_system, with_mods, with_states);
        menu = runtime_menu_build(&h);
        ASSERT_NE(menu, nullptr);
    }
    std::vector<std::string> categories() const {
        return std::vector<std::string>(menu->categories, menu->categories + menu->category_count);
    }
    // Collects the row keys of the named category in menu order; an absent category gives an empty
    // list.
    std::vector<std::string> keys_of(const char* category) const {
        std::vector<std::string> keys;
        for (uint64_t c = 0; c < menu->category_count; ++c)
            if (!std::strcmp(menu->categories[c], category))
                for (int32_t n = 0; n < settings_menu_category_size(menu, int32_t(c)); ++n)
                    keys.push_back(settings_menu_category_item(menu, int32_t(c), n)->key);
        return keys;
    }
    // Linear search over every row by key; null when no row has that key.
    const SettingItem* item(const char* key) const {
        for (uint64_t i = 0; i < menu->config.item_count; ++i)
            if (!std::strcmp(menu->config.items[i].key, key)) return &menu->config.items[i];
        return nullptr;
    }
    // Opens the menu on the row: its category, then down to it.
    void go_to(const char* key) {
        if (!runtime_menu_is_open()) runtime_menu_toggle();
        // Selects the row's category and then presses down once per row before it, counting from
        // the category's first row. FAIL here only returns from this helper; the test goes on
        // after it.
        for (uint64_t c = 0; c < menu->category_count; ++c)
            for (int32_t n = 0; n < settings_menu_category_size(menu, int32_t(c)); ++n)
                if (!std::strcmp(settings_menu_category_item(menu, int32_t(c), n)->key, key)) {
                    settings_menu_select_category(menu, int32_t(c));
                    for (int32_t k = 0; k < n; ++k) runtime_menu_nav(MENU_NAV_DOWN, false);
                    return;
                }
        FAIL() << "no row " << key;
    }
    // -99 is a value no row stores, so a read that reports success without writing stands out.
    int32_t value(const char* key) {
        int32_t v = -99;
        EXPECT_TRUE(runtime_menu_get_value(nullptr, item(key), &v)) << key;
        return v;
    }
};

struct run_kind_case {
    const char* name;
    bool disk_system, mods, zapper, states;
    std::vector<std::string> categories;
};

class MenuRunKinds : public menu_items_fixture, public ::testing::WithParamInterface<run_kind_case> {};

// Each run kind fixes the category order, and System always starts with Resume and ends with Quit.
// Controls has seven rows on the disk system, starting at shortcut 0; otherwise it has six,
// starting at shortcut 1.
TEST_P(MenuRunKinds, CategoriesComeInTheirOrder) {
    const run_kind_case& c = GetParam();
    if (c.zapper) {
        // The zapper must sit on port 2 before the menu is built, because the Zapper category is
        // chosen at build time.
        ASSERT_TRUE(machine_zapper_port(2));
    }
    build(c.disk_system, c.mods, c.states);
    EXPECT_EQ(categories(), c.categories);
    std::vector<std::string> system = {"system.resume"};
    if (c.states) system.insert(system.end(), {"system.save_state", "system.load_state"});
    system.push_back("cyc.quit");
    EXPECT_EQ(keys_of("System"), system);
    const std::vector<std::string> controls = keys_of("Controls");
    EXPECT_EQ(controls.size(), c.disk_system ? 7u : 6u);
    EXPECT_EQ(controls.front(), c.disk_system ? "cyc.shortcut.0" : "cyc.shortcut.1");
}

// The Disk Drive category comes right after System, Mods after Controls, and Zapper last of all.
const run_kind_case RUN_KINDS[] = {
    {"Cartridge", false, false, false, true, {"Display", "Graphics", "Audio", "System", "Controls"}},
    {"CartridgeWithoutStates", false, false, false, false, {"Display", "Graphics", "Audio", "System", "Controls"}},
    {"DiskSystem", true, false, false, true, {"Display", "Graphics", "Audio", "System", "Disk Drive", "Controls"}},
    {"CartridgeWithZapper", false, false, true, true,
     {"Display", "Graphics", "Audio", "System", "Controls", "Zapper"}},
    {"DiskSystemWithModsAndZapper", true, true, true, true,
     {"Display", "Graphics", "Audio", "System", "Disk Drive", "Controls", "Mods", "Zapper"}},
};
// Each instance is named after its row, such as
// Runs/MenuRunKinds.CategoriesComeInTheirOrder/DiskSystem.
INSTANTIATE_TEST_SUITE_P(Runs, MenuRunKinds, ::testing::ValuesIn(RUN_KINDS),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(menu_items_fixture, DiskDriveRowsAndAutomationChoices) {
    build(true, false);
    // Three drive actions and then two automation rows, cyc.hle.0 and cyc.hle.1.
    EXPECT_EQ(keys_of("Disk Drive"),
              (std::vector<std::string>{"cyc.disk.side", "cyc.disk.next", "cyc.disk.eject", "cyc.hle.0", "cyc.hle.1"}));
    const SettingItem* hle = item("cyc.hle.1");
    EXPECT_STREQ(hle->label, "Fast disk loading");
    // The options are Game default, then one storing 1, then one storing 0; the next test shows
    // Game default storing -1.
    ASSERT_EQ(hle->option_count, 3u);
    EXPECT_STREQ(hle->option_labels[0], "Game default");
    EXPECT_EQ(hle->option_values[1], 1);
    EXPECT_EQ(hle->option_values[2], 0);
    EXPECT_STREQ(item("cyc.disk.side")->option_labels[0], "Empty");
}

// A disk in the drive, on a BIOS whose disk-ID check is the standard one
// (where auto swap can work) or not; the automation switches start unset.
void load_disk(const std::vector<test_side>& sides, bool known_anchor) {
    // An 8 KiB BIOS filled with one byte value. Only the three bytes at 0x445 matter, and they are
    // set below.
    std::vector<uint8_t> bios(8192, 0xEA);
    bios[0x445] = 0x20;   // JSR $E6E3 where the standard BIOS checks the disk ID
    bios[0x446] = 0xE3;
    bios[0x447] = 0xE6;
    fds_load_options o;
    fds_options_init(&o);
    const std::vector<uint8_t> image = test_fds_image(sides, true);
    ASSERT_TRUE(machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), &o));
    // Both automation switches start at -1, the game default.
    const int8_t unset[2] = {-1, -1};
    // hle_startup prints to stdout; capturing it keeps that text out of the test log.
    testing::internal::CaptureStdout();
    // known_anchor passes the build's BIOS CRC32; otherwise a different CRC is passed, so no
    // disk-ID anchor is known.
    ASSERT_TRUE(hle_startup(nullptr, unset, "bios.rom", known_anchor ? build_values.bios_crc32 : 0x12345678u));
    testing::internal::GetCapturedStdout();
}

TEST_F(menu_items_fixture, AutomationRowSetFromTheMenuStaysEditable) {
    load_disk(test_two_sides(), true);
    build(true, false);
    go_to("cyc.hle.0");
    ASSERT_TRUE(runtime_menu_item_enabled(nullptr, item("cyc.hle.0")));
    // Right cycles Game default -> On -> Off -> Game default, storing -1, 1, 0 and -1 again.
    runtime_menu_nav(MENU_NAV_RIGHT, false);   // Game default -> On
    EXPECT_EQ(win.settings.AutoSwap, 1);
    EXPECT_TRUE(runtime_menu_item_enabled(nullptr, item("cyc.hle.0")));
    runtime_menu_nav(MENU_NAV_RIGHT, false);   // On -> Off
    EXPECT_EQ(win.settings.AutoSwap, 0);
    EXPECT_EQ(value("cyc.hle.0"), 0);
    runtime_menu_nav(MENU_NAV_RIGHT, false);   // Off -> Game default
    EXPECT_EQ(win.settings.AutoSwap, -1);
}

// On a BIOS without a known disk-ID check auto swap cannot be on: the row says
// so while it is off, and the menu never sets it on (config.ini would keep a lie).
TEST_F(menu_items_fixture, AutomationThatCannotBeOnIsNeverSetOn) {
    load_disk(test_two_sides(), false);
    build(true, false);
    win.settings.AutoSwap = 0;
    // hle_toggle sets the switch to 0 here; the last line of the test sets it back to -1, since
    // the switch outlives the test.
    hle_toggle(HLE_SWITCH_AUTO_SWAP, 0);
    runtime_menu_refresh();
    EXPECT_STREQ(item("cyc.hle.0")->help, "Unavailable: no disk-ID check anchor is known for this BIOS.");
    EXPECT_FALSE(runtime_menu_item_enabled(nullptr, item("cyc.hle.0")));
    // Setting 1 is refused outright and the setting keeps 0.
    EXPECT_FALSE(runtime_menu_set_value(nullptr, item("cyc.hle.0"), 1));
    EXPECT_EQ(win.settings.AutoSwap, 0);
    // Set on elsewhere (config.ini), the row stays open so that it can be turned off.
    win.settings.AutoSwap = 1;
    EXPECT_TRUE(runtime_menu_item_enabled(nullptr, item("cyc.hle.0")));
    EXPECT_TRUE(runtime_menu_set_value(nullptr, item("cyc.hle.0"), 0));
    EXPECT_EQ(win.settings.AutoSwap, 0);
    hle_toggle(HLE_SWITCH_AUTO_SWAP, -1);
}

TEST_F(menu_items_fixture, VolumeStepsThroughTheSettingsAndIsWritten) {
    build();
    win.settings.Volume = 90;
    // Starting from 90, three presses right give 95, 100 and then 100 again. The log has only two
    // apply/write pairs, so a press that hits the maximum changes and writes nothing.
    go_to("audio.volume");
    runtime_menu_nav(MENU_NAV_RIGHT, false);
    runtime_menu_nav(MENU_NAV_RIGHT, false);
    runtime_menu_nav(MENU_NAV_RIGHT, false);
    EXPECT_EQ(win.settings.Volume, 100);
    EXPECT_EQ(win.log, (std::vector<std::string>{"apply_display", "write_settings", "apply_display", "write_settings"}));
    // One press left steps down by 5, from 100 to 95.
    runtime_menu_nav(MENU_NAV_LEFT, false);
    EXPECT_EQ(win.settings.Volume, 95);
}

// A change whose config.ini write fails keeps the new value but says it was not saved.
TEST_F(menu_items_fixture, AChangeSaysWhetherItsSettingsWereWritten) {
    const struct {
        bool write_ok;
        const char* toast;
    } cases[] = {
        {true, "Saved"},
        {false, "Not saved: cannot write /ro/config.ini: Read-only file system"},
    };
    // A fresh menu per case; in both cases Volume goes from 50 to 55 and a toast is shown for some
    // frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        build();
        win.write_ok = c.write_ok;
        win.settings.Volume = 50;
        go_to("audio.volume");
        runtime_menu_nav(MENU_NAV_RIGHT, false);
        EXPECT_EQ(win.settings.Volume, 55);
        EXPECT_STREQ(menu->toast, c.toast);
        EXPECT_GT(menu->toast_frames, 0);
    }
}

TEST_F(menu_items_fixture, SettingsWritesAreClampedAndBooleansNormalised) {
    build();
    // Each case gives a row key, the value written through the menu, the runtime_settings field it
    // lands in (as a member pointer), and the value that field must then hold.
    struct {
        const char* key;
        int32_t written;
        int32_t runtime_settings::*field;
        // Values are clamped to each row's range: fullscreen 7 becomes 2, window scale 0 becomes 1
        // and 99 becomes 8, volume -5 becomes 0. A boolean row stores 1 for any nonzero value.
        int32_t stored;
    } const cases[] = {
        {"display.fullscreen", 7, &runtime_settings::Fullscreen, 2},
        {"display.window_scale", 0, &runtime_settings::WindowScale, 1},
        {"display.window_scale", 99, &runtime_settings::WindowScale, 8},
        {"audio.volume", -5, &runtime_settings::Volume, 0},
        {"graphics.integer_scale", 5, &runtime_settings::IntegerScale, 1},
        {"audio.enabled", 0, &runtime_settings::Enabled, 0},
    };
    for (const auto& c : cases) {
        // set_value reports success even when the written value was clamped.
        EXPECT_TRUE(runtime_menu_set_value(nullptr, item(c.key), c.written));
        EXPECT_EQ(win.settings.*c.field, c.stored) << c.key << " " << c.written;
    }
}

TEST_F(menu_items_fixture, WindowScaleIsGreyedOutWhileFullscreen) {
    build();
    win.settings.Fullscreen = 1;
    // The row is disabled while Fullscreen is set, and a press left leaves WindowScale unchanged.
    EXPECT_FALSE(runtime_menu_item_enabled(nullptr, item("display.window_scale")));
    go_to("display.window_scale");
    const int32_t before = win.settings.WindowScale;
    runtime_menu_nav(MENU_NAV_LEFT, false);
    EXPECT_EQ(win.settings.WindowScale, before);
    win.settings.Fullscreen = 0;
    EXPECT_TRUE(runtime_menu_item_enabled(nullptr, item("display.window_scale")));
}

TEST_F(menu_items_fixture, QuitNeedsTwoPressesWithinThreeSecondsOfOneOpening) {
    build();
    // The first press only shows the prompt, with no quit call.
    go_to("cyc.quit");
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_STREQ(menu->toast, "Press again to quit");
    EXPECT_TRUE(win.log.empty());
    // 3000 ms later is already too late, so that press counts as a new first press; the window is
    // under 3000 ms.
    win.now += 3000;   // too late: this press counts as a first one
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_TRUE(win.log.empty());
    // go_to left the menu open, so this toggle closes it and the next go_to opens it again.
    runtime_menu_toggle();   // closing and reopening forgets the press
    go_to("cyc.quit");
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_TRUE(win.log.empty());
    // 2999 ms after the first press of the reopened menu, the second press calls quit and the
    // toast becomes "Done".
    win.now += 2999;
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_EQ(win.log, std::vector<std::string>{"quit"});
    EXPECT_STREQ(menu->toast, "Done");
}

TEST_F(menu_items_fixture, StateActionsToastTheirFailuresAndLoadingCloses) {
    build();
    // Save fails with its own toast; down from Save state is Load state, whose failure has a
    // different toast and keeps the menu open.
    go_to("system.save_state");
    win.state_ok = false;
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_STREQ(menu->toast, "The state was not saved");
    runtime_menu_nav(MENU_NAV_DOWN, false);
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_STREQ(menu->toast, "No state to load for this game");
    EXPECT_TRUE(runtime_menu_is_open());
    win.state_ok = true;
    // A load that succeeds closes the menu. The log holds every hook call, failed ones included.
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_FALSE(runtime_menu_is_open());
    EXPECT_EQ(win.log, (std::vector<std::string>{"save_state", "load_state", "load_state"}));
}

// Read-only rows show their binding as the value, not an action's "OPEN".
TEST_F(menu_items_fixture, ShortcutRowsShowTheirBindingsAndAreNeverEnabled) {
    build();
    // Binding changes are only read into the rows by runtime_menu_refresh.
    win.settings.bindings.shortcuts[SHORTCUT_SCREENSHOT] = {0, 0};
    runtime_menu_refresh();
    const SettingItem* menu_row = item("cyc.shortcut.1");
    EXPECT_STREQ(menu_row->label, shortcut_label(1));
    // The row's label comes from shortcut_label, and its value text is the binding; a shortcut
    // with no binding shows "unbound".
    EXPECT_NE(shown("cyc.shortcut.1").find("ESCAPE"), std::string::npos) << shown("cyc.shortcut.1");
    EXPECT_EQ(shown("cyc.shortcut.3"), "unbound");
    EXPECT_FALSE(runtime_menu_item_enabled(nullptr, menu_row));
}

// Without a sound device the Audio section says so; the settings stay for the next start.
TEST_F(menu_items_fixture, NoSoundDeviceIsSaidInTheAudioSection) {
    build();
    // With a sound device, the Audio section has just the two settings rows.
    EXPECT_EQ(keys_of("Audio"), (std::vector<std::string>{"audio.enabled", "audio.volume"}));
    no_sound = "no available audio device";
    // With a reason set, the rebuilt menu adds a disabled device row showing "None", and the
    // reason appears in parentheses in its help.
    build();
    EXPECT_EQ(keys_of("Audio"), (std::vector<std::string>{"audio.enabled", "audio.volume", "cyc.audio.device"}));
    EXPECT_STREQ(item("cyc.audio.device")->help,
                 "No sound device could be opened (no available audio device); the game is silent.");
    EXPECT_EQ(shown("cyc.audio.device"), "None");
    EXPECT_FALSE(runtime_menu_item_enabled(nullptr, item("cyc.audio.device")));
}

TEST_F(menu_items_fixture, ModRowsFollowFeaturesAndTheirOptions) {
    build();
    std::vector<std::string> labels;
    for (const std::string& key : keys_of("Mods")) labels.push_back(item(key.c_str())->label);
    // A feature row comes before its option rows. f1's empty choice and type-5 options make no
    // row, and restricted f3 makes none at all.
    EXPECT_EQ(labels, (std::vector<std::string>{"Sharper", "Glow", "Mode", "Level", "Louder", "Boost"}));
    // Mod rows are keyed cyc.mod.N in row order: 0 Sharper, 1 Glow, 2 Mode, 3 Level, 4 Louder, 5
    // Boost.
    const SettingItem* level = item("cyc.mod.3");
    EXPECT_EQ(level->type, SETTING_INT);
    EXPECT_EQ(level->step, 1);   // a step of 0 counts as 1
    // An option's help is "Feature: description", or just the feature name when the description is
    // empty.
    EXPECT_STREQ(item("cyc.mod.1")->help, "Sharper: Adds glow");
    EXPECT_STREQ(item("cyc.mod.2")->help, "Sharper");
    // A feature row reads 1 when enabled; a boolean reads 1 for "true"; a choice reads the index
    // of its value; an integer reads its number.
    EXPECT_EQ(value("cyc.mod.0"), 1);
    EXPECT_EQ(value("cyc.mod.1"), 1);
    EXPECT_EQ(value("cyc.mod.2"), 1);   // "hi" is the second choice
    EXPECT_EQ(value("cyc.mod.3"), 3);
    EXPECT_EQ(value("cyc.mod.4"), 0);
    EXPECT_TRUE(runtime_menu_item_enabled(nullptr, item("cyc.mod.4")));    // a feature's own row
    EXPECT_FALSE(runtime_menu_item_enabled(nullptr, item("cyc.mod.5")));   // option of a disabled feature
}

// A feature name and option description of Japanese text, together longer
// than the row's help field: the help is cut between characters, never inside one.
TEST_F(menu_items_fixture, LongPackageTextsAreCutOnWholeCharacters) {
    std::string name, description;
    // The name is 126 bytes and the description 480, more than the help field takes together.
    for (int i = 0; i < 42; ++i) name += "\xE3\x83\x86";          // U+30C6, 3 bytes
    for (int i = 0; i < 160; ++i) description += "\xE3\x82\xB9";   // U+30B9
    mods.features = {{"f1", name.c_str(), true, false, {{"o1", "Opt", description.c_str(), 0, {}, "true"}}}};
    build();
    const std::string help = item("cyc.mod.1")->help;
    // The help starts with the whole name and ": ". The rest must be a prefix of the description
    // with a length that is a multiple of 3, so no character was split.
    ASSERT_EQ(help.substr(0, name.size() + 2), name + ": ");
    const std::string rest = help.substr(name.size() + 2);
    EXPECT_GT(help.size(), size_t(500));
    EXPECT_EQ(rest.size() % 3, size_t(0)) << "a character was cut: " << help.size() << " bytes";
    EXPECT_EQ(rest, description.substr(0, rest.size()));
}

TEST_F(menu_items_fixture, ModChangesCommitAndReapply) {
    build();
    go_to("cyc.mod.2");
    // One setting change sends the option value, then commits it to the ROM path. Then
    // after_mod_apply runs and the toast says "Saved".
    runtime_menu_nav(MENU_NAV_RIGHT, false);   // High -> Low, wrapping
    EXPECT_EQ(mods.log, (std::vector<std::string>{"option o_choice=lo", "commit /games/game.nes"}));
    EXPECT_EQ(win.log.front(), "after_mod_apply");
    EXPECT_STREQ(menu->toast, "Saved");   // the model's toast follows the row's own
    EXPECT_EQ(value("cyc.mod.2"), 0);
    mods.log.clear();
    go_to("cyc.mod.1");
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    // Accept on the boolean row flips "true" to "false".
    EXPECT_EQ(mods.log.front(), "option o_bool=false");
    go_to("cyc.mod.4");
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    // mods.log now holds that option change and its commit; enabling f2 comes third and makes its
    // Boost row editable.
    EXPECT_EQ(mods.log[2], "enable f2=1");
    EXPECT_TRUE(runtime_menu_item_enabled(nullptr, item("cyc.mod.5")));
}

TEST_F(menu_items_fixture, RefusedModChangesShowTheReasonAndKeepTheValue) {
    build();
    go_to("cyc.mod.3");
    // The step of 0 counts as 1, so five presses take Level from 3 to 8, each change sent and
    // committed.
    for (int i = 0; i < 5; ++i) runtime_menu_nav(MENU_NAV_RIGHT, false);   // 3 -> 8 is taken
    EXPECT_EQ(value("cyc.mod.3"), 8);
    // The fake host table refuses 9; its last_error becomes the toast and the row keeps 8.
    runtime_menu_nav(MENU_NAV_RIGHT, false);   // 9 is refused by the manager
    EXPECT_STREQ(menu->toast, "value is above the option's maximum");
    EXPECT_EQ(value("cyc.mod.3"), 8);
    mods.last_error.clear();
    // With last_error empty and commits refused, the toast is the menu's own fixed text.
    mods.refuse_commit = true;
    runtime_menu_nav(MENU_NAV_LEFT, false);
    EXPECT_STREQ(menu->toast, "The mod setting was not applied");
    // after_mod_apply ran once for each of the five accepted changes, and not for the refused
    // option or the refused commit.
    EXPECT_EQ(std::count(win.log.begin(), win.log.end(), "after_mod_apply"), 5);
}

// The menu over the real mod manager: a feature that names a plugin this
// program does not have is refused at the commit. The row goes back, the
// toast names the reason, and the next change commits.
TEST_F(menu_items_fixture, RefusedCommitPutsTheRowBackAndLaterChangesCommit) {
    ModCatalog c;
    // Package p declares the features good and orphan, and orphan needs a plugin that this program
    // does not have.
    c.add("p", "1.0.0",
          mod_feature("good") + mod_feature("orphan") +
              "[[plugin]]\nfeature = \"orphan\"\nid = \"nobody.has.this\"\n");
    ASSERT_TRUE(c.load());
    ASSERT_EQ(mod_launch_apply(nullptr), 1);
    runtime_menu_hooks h = hooks(false, true);
    // The real mod manager's table replaces the fake one, and the ROM path is empty.
    h.mods = mod_host_ops();
    h.rom_path = "";
    menu = runtime_menu_build(&h);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(std::string(item("cyc.mod.1")->label), "orphan feature");

    go_to("cyc.mod.1");
    // Enabling orphan is refused at the commit. The row reads 0 again, the toast is the manager's
    // reason, and nothing is reapplied.
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_EQ(value("cyc.mod.1"), 0);
    EXPECT_STREQ(menu->toast, "The executable does not provide this trusted plugin.");
    EXPECT_EQ(std::count(win.log.begin(), win.log.end(), "after_mod_apply"), 0);

    go_to("cyc.mod.0");
    // Enabling good afterwards commits and reapplies once.
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_EQ(value("cyc.mod.0"), 1);
    EXPECT_EQ(std::count(win.log.begin(), win.log.end(), "after_mod_apply"), 1);
    // The saved state shows good enabled and orphan still disabled.
    const std::string state = c.read("mods/state.toml");
    EXPECT_NE(state.find("id = \"good\"\nenabled = true"), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"orphan\"\nenabled = false"), std::string::npos) << state;
}

// A game plugin with view modes, one row of its own and its menu operations.
struct fake_plugin {
    // view_mode is what the plugin reports; accept_view_mode decides whether a change is taken.
    // row_value and row_enabled back its own row, and activations counts action presses.
    int view_mode = 0;
    bool accept_view_mode = true;
    int32_t row_value = 0;
    bool row_enabled = true;
    int activations = 0;
};
fake_plugin plugin_state;

int plugin_get_view_mode(void*) { return plugin_state.view_mode; }
// Returns 0 and keeps the old mode when accept_view_mode is false.
uint8_t plugin_set_view_mode(void*, int mode) {
    if (!plugin_state.accept_view_mode) return 0;
    plugin_state.view_mode = mode;
    return 1;
}
uint8_t plugin_get(void*, const SettingItem*, int32_t* out) {
    *out = plugin_state.row_value;
    return 1;
}
uint8_t plugin_set(void*, const SettingItem*, int32_t value) {
    plugin_state.row_value = value;
    return 1;
}
uint8_t plugin_activate(void*, const SettingItem*) {
    plugin_state.activations += 1;
    return 1;
}
uint8_t plugin_enabled(void*, const SettingItem*) { return plugin_state.row_enabled; }

// Two rows in the Widescreen category: a boolean and an action.
const SettingItem PLUGIN_ROWS[] = {
    {"wide.hud", "Widescreen", "Edge HUD", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr},
    {"wide.recentre", "Widescreen", "Recentre", "", SETTING_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};
const runtime_menu_plugin_ops PLUGIN_OPS = {nullptr, plugin_get, plugin_set, plugin_activate, plugin_enabled};

TEST_F(menu_items_fixture, PluginViewModesAndRowsGoThroughItsDescriptor) {
    plugin_state = fake_plugin{};
    game_plugin_descriptor descriptor{};
    // Bit 2 is view mode 2, the only mode offered besides Native, so one press right from Native
    // gives 2.
    descriptor.view_modes = 1u << 2;   // Adaptive only, beside Native
    descriptor.get_view_mode = plugin_get_view_mode;
    descriptor.set_view_mode = plugin_set_view_mode;
    descriptor.menu_items = PLUGIN_ROWS;
    descriptor.menu_item_count = 2;
    descriptor.menu_ops = &PLUGIN_OPS;
    runtime_menu_hooks h = hooks(false, true);
    h.plugin = &descriptor;
    menu = runtime_menu_build(&h);
    ASSERT_NE(menu, nullptr);
    // The plugin's category comes after Controls and before Mods, and Display gains a view-mode
    // row.
    EXPECT_EQ(categories(),
              (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Controls", "Widescreen", "Mods"}));
    EXPECT_EQ(keys_of("Display"),
              (std::vector<std::string>{"display.fullscreen", "display.window_scale", "display.view_mode"}));

    go_to("display.view_mode");
    runtime_menu_nav(MENU_NAV_RIGHT, false);   // Native -> Adaptive
    EXPECT_EQ(plugin_state.view_mode, 2);
    EXPECT_EQ(win.settings.ViewMode, 2);
    plugin_state.accept_view_mode = false;
    // A refused change keeps 2 both in the settings and in the row's value.
    runtime_menu_nav(MENU_NAV_RIGHT, false);   // refused: nothing is kept
    EXPECT_EQ(win.settings.ViewMode, 2);
    EXPECT_EQ(value("display.view_mode"), 2);

    go_to("wide.hud");
    // Accept on the plugin's boolean row stores 1 through its set operation, and accept on the
    // action row activates it once.
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_EQ(plugin_state.row_value, 1);
    runtime_menu_nav(MENU_NAV_DOWN, false);
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_EQ(plugin_state.activations, 1);
    // Once the plugin reports its row disabled, accept no longer activates it.
    plugin_state.row_enabled = false;
    runtime_menu_nav(MENU_NAV_ACCEPT, false);
    EXPECT_EQ(plugin_state.activations, 1);
}

TEST_F(menu_items_fixture, PluginKeysWithoutAPluginReadNothing) {
    build();
    // A row key that no built-in row and no plugin owns.
    const SettingItem foreign = {"plug.thing", "Plug", "Thing", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr};
    int32_t v = 0;
    // Reads, writes and activation report failure, while the row counts as enabled.
    EXPECT_FALSE(runtime_menu_get_value(nullptr, &foreign, &v));
    EXPECT_FALSE(runtime_menu_set_value(nullptr, &foreign, 1));
    EXPECT_FALSE(runtime_menu_activate(nullptr, &foreign));
    EXPECT_TRUE(runtime_menu_item_enabled(nullptr, &foreign));
}

}  // namespace
