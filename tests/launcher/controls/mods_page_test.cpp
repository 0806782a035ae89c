// The Mods view against a mod table of the test's own: search, order and
// selection of the feature list, the integer option rule, "Enable all" with a
// failure half-way, the commit before PLAY, and a few frames drawn without a
// window for what the view decides while drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/pages/pages.h"
#include "mod_manager/mod_host_ops.h"
#include "platform/imgui/imgui_compat.h"
#include "tests/launcher/controls/controls_fixtures.h"
#include "tests/support/test_dir.h"

namespace {

// Builds a launcher model from the "nes" preset with the rom.cfg path moved into a scratch
// directory and the given mods table. ops may be nullptr for a model with no mod manager, and an
// empty game means no game file is chosen.
std::unique_ptr<LauncherModel> model_with(const ModHostOps* ops, const char* game = "") {
    // Static, so it is computed once per process and the pointer stored in rom_cfg_path stays
    // valid for every model built here after this function returns.
    static const std::string rom_cfg = test_scratch_dir("controls_mods") + "/rom.cfg";
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.rom_cfg_path = rom_cfg.c_str();
    d.mods = ops;
    auto m = std::make_unique<LauncherModel>();
    // No settings block is passed; these tests only read the mods fields of the model.
    launcher_model_init(m.get(), nullptr, &d, game);
    return m;
}

// Maps the indexes that mod_feature_list returns back to feature ids, so that expectations read as
// ids. Two features that share an id cannot be told apart this way.
std::vector<std::string> listed(const fake_table& t, const char* search) {
    std::vector<std::string> out;
    for (int i : mod_feature_list(&t.ops, t.features.data(), int(t.features.size()), search, nullptr))
        out.push_back(t.features[size_t(i)].feature_id);
    return out;
}

TEST(ControlsMods, SearchFindsStabilityWordsAndIgnoresCase) {
    fake_table t;
    t.feature("pack.a", "wide", "Widescreen", "Display", 1);
    t.feature("pack.a", "hud", "Hud Split", "Display", 0);
    t.feature("pack.b", "trace", "Tracer", "Tools", 2);
    // No name, group or package contains "exp", so only the level given to "wide" can match it;
    // "hud", at level 0, is not found by that word.
    EXPECT_EQ(listed(t, "exp"), std::vector<std::string>{"wide"});
    EXPECT_EQ(listed(t, "DEVELOPER"), std::vector<std::string>{"trace"});
    EXPECT_EQ(listed(t, "hUd"), std::vector<std::string>{"hud"});
    // The package id is searched as well as the feature's own text.
    EXPECT_EQ(listed(t, "pack.b"), std::vector<std::string>{"trace"});
    // An empty search lists every feature.
    EXPECT_EQ(listed(t, "").size(), 3u);

    ModPackageInfo p = {};
    std::snprintf(p.name, sizeof p.name, "Big Pack");
    std::snprintf(p.author, sizeof p.author, "Someone");
    // Packages match on name or author, without regard to case; a feature's group word such as
    // "display" does not match a package.
    EXPECT_TRUE(mod_package_matches("big", p));
    EXPECT_TRUE(mod_package_matches("someONE", p));
    EXPECT_FALSE(mod_package_matches("display", p));
}

TEST(ControlsMods, ListSortsByGroupNameThenPackageAndFeatureBytewise) {
    fake_table t;
    t.feature("pack.b", "x", "Same", "Display");
    t.feature("pack.a", "y", "Same", "Display");
    t.feature("pack.a", "x", "Same", "Display");
    t.feature("pack.a", "z", "Alpha", "Display");
    t.feature("pack.a", "w", "Zed", "Audio");
    t.feature("pack.a", "v", "lower", "Display");   // "l" sorts after "S" byte by byte
    // Audio sorts before Display, so "w" is first. Within Display, "Alpha" comes first, then the
    // three "Same" entries, and "lower" comes last.
    EXPECT_EQ(listed(t, ""), (std::vector<std::string>{"w", "z", "x", "y", "x", "v"}));
    // Two features share the id "x", so the order is checked by index. They were added as 0
    // pack.b/x, 1 pack.a/y and 2 pack.a/x.
    const auto order = mod_feature_list(&t.ops, t.features.data(), int(t.features.size()), "", nullptr);
    EXPECT_EQ(order[2], 2);   // pack.a/x before pack.a/y before pack.b/x
    EXPECT_EQ(order[3], 1);
    EXPECT_EQ(order[4], 0);
}

TEST(ControlsMods, SelectionFollowsTheSearch) {
    fake_table t;
    t.feature("p", "a", "Alpha", "G");
    t.feature("p", "b", "Beta", "G");
    t.feature("p", "c", "Gamma", "G");
    const int n = int(t.features.size());
    // Filters with the search, then asks which feature to select given the earlier selection,
    // which is an index into the full table.
    auto pick = [&](const char* search, int selected) {
        const auto list = mod_feature_list(&t.ops, t.features.data(), n, search, nullptr);
        return mod_feature_selection(&t.ops, t.features.data(), n, list, selected);
    };
    EXPECT_EQ(pick("", 2), 2);        // visible: kept
    EXPECT_EQ(pick("beta", 2), 1);    // hidden by the search: the first match
    EXPECT_EQ(pick("gam", 2), 2);
    // When nothing matches, the result is still a valid index: 0.
    EXPECT_EQ(pick("nothing", 2), 0); // an empty list: the first listed feature
    // 9 is clamped to n - 1 = 2.
    EXPECT_EQ(pick("", 9), 2);        // beyond the count: the last
    EXPECT_EQ(pick("", 1), 1);        // clearing the search keeps what the search chose
}

TEST(ControlsMods, IntegerOptionsClampAndSnapDownToTheStep) {
    ModOptionInfo o = {};
    o.type = 2;
    o.min = 1;
    o.max = 10;
    o.step = 3;
    const struct {
        int64_t typed, committed;
    } rows[] = {{8, 7}, {12, 10}, {1, 1}, {0, 1}, {-50, 1}, {4, 4}, {6, 4}};
    for (const auto& r : rows) EXPECT_EQ(mod_option_integer_commit(o, r.typed), r.committed) << r.typed;
    o.step = 0;   // a missing step counts as 1
    // A step of 0 leaves 8 as it is rather than dividing by zero.
    EXPECT_EQ(mod_option_integer_commit(o, 8), 8);

    const struct {
        const char* text;
        int64_t value;
    } values[] = {{"abc", 1}, {"", 1}, {"5", 5}, {"5x", 1}, {"99", 10}, {"-3", 1}, {"99999999999999999999", 1}};
    for (const auto& v : values) {
        std::snprintf(o.current_value, sizeof o.current_value, "%s", v.text);
        EXPECT_EQ(mod_option_integer_value(o), v.value) << v.text;
    }
}

TEST(ControlsMods, EnableAllUndoesItsChangesWhenOneFails) {
    fake_table t;
    t.feature("p", "a", "A", "G", 0, false);
    t.feature("p", "b", "B", "G", 0, true);   // already on: skipped
    t.feature("p", "c", "C", "G", 0, false);
    t.feature("p", "d", "D", "G", 0, false);
    // fail_on_set counts calls that set a value, from 0. "b" is already on and makes no call, so
    // "a" is call 0, "c" is call 1, and "d" is call 2, which fails.
    t.fail_on_set = 2;   // a and c succeed, d fails
    auto m = model_with(&t.ops);
    EXPECT_FALSE(mods_enable_all(m.get(), true));
    // The failure message is the table's own error text.
    EXPECT_STREQ(m->mods_message, "feature is locked");
    // After the failure, "a" and "c" are switched back off, so only the feature that was on before
    // stays on.
    for (const ModFeatureInfo& f : t.features) EXPECT_EQ(f.enabled, !std::strcmp(f.feature_id, "b")) << f.feature_id;

    t.fail_on_set = -1;
    // Disabling also reaches "b", which was on from the start.
    EXPECT_TRUE(mods_enable_all(m.get(), false));
    EXPECT_STREQ(m->mods_message, "All mod features disabled. Changes apply on PLAY.");
    for (const ModFeatureInfo& f : t.features) EXPECT_EQ(f.enabled, 0);

    t.error.clear();
    // Resets the call counter so that fail_on_set 0 fails the very first set.
    t.sets = 0;
    t.fail_on_set = 0;
    EXPECT_FALSE(mods_enable_all(m.get(), true));
    // With no error text from the table, the view falls back to a generic message.
    EXPECT_STREQ(m->mods_message, "The mod operation failed.");
}

TEST(ControlsMods, CommitBeforePlayUsesThePlayPathAndReportsFailure) {
    fake_table t;
    const std::string dir = test_scratch_dir("controls_mods_commit");
    const std::string game = dir + "/game.fds";
    // Writes a small file so that the model has an existing game file and launcher_play_path is
    // not empty.
    if (FILE* f = std::fopen(game.c_str(), "wb")) {
        std::fputs("FDS", f);
        std::fclose(f);
    }
    auto m = model_with(&t.ops, game.c_str());
    EXPECT_TRUE(mods_apply_before_play(m.get()));
    ASSERT_EQ(t.commits.size(), 1u);
    // The commit is given the same path that PLAY would hand on.
    EXPECT_EQ(t.commits[0], launcher_play_path(m.get()));
    EXPECT_FALSE(t.commits[0].empty());

    t.commit_ok = false;
    t.error = "mod state cannot be written";
    EXPECT_FALSE(mods_apply_before_play(m.get()));
    // A refused commit reports false and shows the table's error text.
    EXPECT_STREQ(m->mods_message, "mod state cannot be written");

    // Without a mods table there is nothing to commit, so the call reports success. A null model
    // does too.
    auto bare = model_with(nullptr);
    EXPECT_TRUE(mods_apply_before_play(bare.get()));
    EXPECT_TRUE(mods_apply_before_play(nullptr));
}

// PLAY with a selection the mod manager refuses stays in the launcher and
// shows the Mods view, where the reason stands; an accepted one plays.
TEST(ControlsMods, RefusedSelectionAtPlayShowsTheModsView) {
    fake_table t;
    auto m = model_with(&t.ops);
    for (const bool accepted : {false, true}) {
        t.commit_ok = accepted;
        // Cleared each round so that an ACTION_PLAY from an earlier round cannot satisfy the
        // check.
        m->action = 0;
        // Reset because the refused round leaves the model on VIEW_MODS.
        launcher_set_view(m.get(), VIEW_DASHBOARD);
        bottom_bar_play_pressed(m.get());
        EXPECT_EQ(m->action, accepted ? ACTION_PLAY : 0) << accepted;
        EXPECT_EQ(m->view, accepted ? VIEW_DASHBOARD : VIEW_MODS) << accepted;
    }
}

TEST(ControlsMods, TableWithoutOptionEditingShowsOnlyInstalledPackages) {
    fake_table t;
    t.feature("p", "a", "A", "G");
    ModPackageInfo p = {};
    std::snprintf(p.id, sizeof p.id, "p");
    std::snprintf(p.name, sizeof p.name, "Pack");
    t.packages.push_back(p);
    t.ops.set_option_value = nullptr;
    auto m = model_with(&t.ops);
    headless_frame frame;
    // Draws one frame with no window. draw_mods_view sets mods_tab itself while drawing, and
    // without set_option_value it moves to tab 1, the package list.
    frame.draw([&] { draw_mods_view(m.get(), nullptr); });
    EXPECT_EQ(m->mods_tab, 1);
    EXPECT_TRUE(imgui_compat::window_drawn("##mod_list"));
    EXPECT_FALSE(imgui_compat::window_drawn("##mod_feature_list"));

    // Restores option editing, so the feature list tab may be kept.
    t.ops.set_option_value = [](ModUser, const char*, const char*, const char*, const char*) -> int32_t { return 1; };
    // The frame before forced tab 1, so tab 0 is set back before drawing again.
    m->mods_tab = 0;
    frame.draw([&] { draw_mods_view(m.get(), nullptr); });
    EXPECT_EQ(m->mods_tab, 0);
    EXPECT_TRUE(imgui_compat::window_drawn("##mod_feature_list"));
}

}  // namespace
