// Validation order and messages, the commit and the run-time apply order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mod_catalog_fixture.h"
#include "mod_manager/mod_host_ops.h"
#include "mod_manager/mod_rom.h"

namespace {

// Each registered callback appends only its own name here, so a test reads the exact order in
// which the manager invoked them; ModCommit::SetUp clears it before each commit test.
std::vector<std::string> calls;
void reset_a() { calls.emplace_back("reset a"); }
void reset_b() { calls.emplace_back("reset b"); }
void activate_zoom() { calls.emplace_back("activate demo.zoom"); }
void activate_aspect() { calls.emplace_back("activate demo.aspect"); }
// Never registered by Registered; the Registration test uses it to fill and re-register the
// widescreen id.
void activate_other() { calls.emplace_back("other"); }

// Registers two reset callbacks and the plugins demo.zoom and demo.aspect in its constructor. Its
// two uses below are separate function-local statics, so this can run twice in one process; the
// Registration test shows that re-registering the same function is accepted and keeps a single
// reset entry.
struct Registered {
    Registered() {
        mod_register_reset(reset_a);
        mod_register_reset(reset_b);
        mod_register_plugin("demo.zoom", activate_zoom);
        mod_register_plugin("demo.aspect", activate_aspect);
    }
};

// Turns the issue list into one line per issue, "package/feature [key] message", adding " with
// other/feature" only when other_feature_id is set. A validation without issues gives "", which
// matches a case whose issues string is empty.
std::string issues_text(const ModValidation& v) {
    std::string out;
    for (const ModIssue& i : v.issues)
        out += i.package_id + "/" + i.feature_id + " [" + i.key + "] " + i.message +
               (i.other_feature_id.empty() ? "" : " with " + i.other_package_id + "/" + i.other_feature_id) + "\n";
    return out;
}

// Builds a state.toml block that enables one feature of package "p". Blocks can be concatenated,
// and a [feature.values] table appended after them belongs to the last one, as the condition case
// below does.
std::string on(const std::string& feature) {
    return "[[feature]]\npackage_id = \"p\"\nid = \"" + feature + "\"\nenabled = true\n";
}

// The expected issues are in issues_text's format; the expected claims are "plugin:package/feature
// " with a trailing space after each claim, in the order of ModValidation::claims.
struct ValidationCase {
    const char* what;
    std::string manifest_sections;   // of package "p"
    std::string state;
    const char* issues;
    const char* claims;
};

TEST(ModValidation, OrderAndMessages) {
    // Provides demo.zoom and demo.aspect; demo.missing is deliberately absent so the
    // unregistered-plugin case reports it.
    static Registered registered;
    const std::string group = "exclusive_group = \"view\"\n";
    // Traced expectations: with a, b and c enabled in "view", b and c are each paired with a (the
    // first enabled) and each pair is reported from both sides, while b and c never meet. A plugin
    // claimed twice keeps only the first claim, demo.zoom:p/a. The condition compares "On" with
    // "on" exactly, so it does not hold and no claim appears.
    const std::vector<ValidationCase> cases = {
        {"disabled features produce nothing", mod_feature("a", group) + mod_feature("b", group), "", "", ""},
        {"three in one group pair with the first",
         mod_feature("a", group) + mod_feature("b", group) + mod_feature("c", "exclusive_groups = [\"view\", \"view\"]\n"),
         on("a") + on("b") + on("c"),
         "p/b [exclusive-group:view] Only one feature in this exclusive group may be enabled. with p/a\n"
         "p/a [exclusive-group:view] Only one feature in this exclusive group may be enabled. with p/b\n"
         "p/c [exclusive-group:view] Only one feature in this exclusive group may be enabled. with p/a\n"
         "p/a [exclusive-group:view] Only one feature in this exclusive group may be enabled. with p/c\n",
         ""},
        {"one group named twice counts once", mod_feature("a", group + "exclusive_groups = [\"view\"]\n"), on("a"), "", ""},
        {"claims are ordered by plugin id",
         mod_feature("a") + mod_feature("b") + "[[plugin]]\nfeature = \"a\"\nid = \"demo.zoom\"\n" +
             "[[plugin]]\nfeature = \"b\"\nid = \"demo.aspect\"\n",
         on("a") + on("b"), "", "demo.aspect:p/b demo.zoom:p/a "},
        {"a plugin claimed twice",
         mod_feature("a") + mod_feature("b") + "[[plugin]]\nfeature = \"a\"\nid = \"demo.zoom\"\n" +
             "[[plugin]]\nfeature = \"b\"\nid = \"demo.zoom\"\n",
         on("a") + on("b"),
         "p/b [plugin:demo.zoom] Two enabled features claim the same trusted plugin. with p/a\n"
         "p/a [plugin:demo.zoom] Two enabled features claim the same trusted plugin. with p/b\n",
         "demo.zoom:p/a "},
        {"an unregistered plugin", mod_feature("a") + "[[plugin]]\nfeature = \"a\"\nid = \"demo.missing\"\n", on("a"),
         "p/a [plugin:demo.missing] The executable does not provide this trusted plugin.\n", ""},
        {"a condition compares the exact value",
         mod_feature("a") + "[[option]]\nfeature = \"a\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
             "default = \"on\"\n[[option.choice]]\nvalue = \"on\"\nlabel = \"On\"\n[[option.choice]]\nvalue = \"On\"\n"
             "label = \"Capital\"\n[[plugin]]\nfeature = \"a\"\nid = \"demo.zoom\"\nwhen_option = \"mode\"\n"
             "when_value = \"on\"\n",
         on("a") + "[feature.values]\nmode = \"On\"\n", "", ""},
    };
    // A fresh catalog per case, so no manifest or state carries over between cases.
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.what);
        ModCatalog catalog;
        catalog.add("p", "1.0", c.manifest_sections);
        catalog.write("mods/state.toml", c.state);
        // Loading succeeds even when the selection has conflicts; conflicts are reported in the
        // pending validation instead of failing the load.
        ASSERT_TRUE(catalog.load()) << mod_last_error_text();
        const ModValidation& v = catalog.manager().pending;
        EXPECT_EQ(issues_text(v), c.issues);
        // ok must be true exactly when no issues were recorded.
        EXPECT_EQ(v.ok, std::string(c.issues).empty());
        std::string claims;
        for (const ModPluginClaim& claim : v.claims) claims += claim.plugin_id + ":" + claim.package_id + "/" + claim.feature_id + " ";
        EXPECT_EQ(claims, c.claims);
    }
}

// A feature that cannot run because its HD-pack asset is gone must not take part in the
// exclusive-group check.
TEST(ModValidation, UnavailableFeatureTakesNoGroup) {
    ModCatalog c;
    c.add("p", "1.0",
          mod_feature("a", "exclusive_group = \"view\"\n") + mod_feature("b", "exclusive_group = \"view\"\n") +
              "[[hd_pack]]\nfeature = \"a\"\ndirectory = \"hd\"\n");
    // The asset exists at first, so feature a is available and collides with b.
    c.write("mods/packages/p/1.0/hd/hires.txt", "");
    c.write("mods/state.toml", on("a") + on("b"));
    ASSERT_TRUE(c.load());
    // While both can run: the group conflict, and the HD-pack plugin no part of this program provides.
    EXPECT_EQ(issues_text(c.manager().pending),
              "p/a [plugin:tarvoline.hd-pack] The executable does not provide this trusted plugin.\n"
              "p/b [exclusive-group:view] Only one feature in this exclusive group may be enabled. with p/a\n"
              "p/a [exclusive-group:view] Only one feature in this exclusive group may be enabled. with p/b\n");
    // Deleting the asset and calling revalidate recomputes pending without reloading. Now a is
    // unavailable, so only its missing-asset issue remains: both the group conflict and a's plugin
    // issue disappear.
    std::filesystem::remove(c.mods() / "packages/p/1.0/hd/hires.txt");
    c.manager().revalidate();
    EXPECT_EQ(issues_text(c.manager().pending),
              "p/a [hd-pack:assets] HD pack asset is missing or is a link: hd/hires.txt\n");
}

// Feature y is not enabled, so only x and z are checked. "other" targets another game, and
// "wrongcrc" targets this game but with CRC ffffffff; both are reported under this catalog's game
// id.
TEST(ModValidation, TargetIsCheckedPerEnabledFeature) {
    ModCatalog c;
    c.add("other", "1.0", mod_feature("x") + mod_feature("y"), "another-game");
    c.add("wrongcrc", "1.0", mod_feature("z"), kCatalog, "ffffffff");
    c.write("mods/state.toml",
            "[[feature]]\npackage_id = \"other\"\nid = \"x\"\nenabled = true\n"
            "[[feature]]\npackage_id = \"wrongcrc\"\nid = \"z\"\nenabled = true\n");
    ASSERT_TRUE(c.load());
    EXPECT_EQ(issues_text(c.manager().pending),
              "other/x [target:qoxeland-japan-fds] This feature does not support the selected stock ROM.\n"
              "wrongcrc/z [target:qoxeland-japan-fds] This feature does not support the selected stock ROM.\n");
}

// --- commit and run-time apply ----------------------------------------------

class ModCommit : public ::testing::Test {
protected:
    void SetUp() override {
        static Registered registered;
        calls.clear();
        // An image of this game: a headerless disk side whose CRC-32 the target names.
        side = std::string(1, '\x01') + "*NINTENDO-HVC*" + std::string(200, '\x42');
        target = mod_crc32_text(mod_crc32(reinterpret_cast<const uint8_t*>(side.data()), side.size()));
        image = c.write("game.fds", side).string();
        // 300 bytes of 0x07, which the commit rejects as neither an iNES ROM nor an FDS disk image
        // once something is enabled.
        qd = c.write("game.qd", std::string(300, '\x07')).string();
        // Features a and b share the group "view", and a claims two plugins. zoom is listed before
        // aspect so that the apply order can be seen to follow the plugin id.
        c.add("p", "1.0",
              mod_feature("a", "exclusive_group = \"view\"\n") + mod_feature("b", "exclusive_group = \"view\"\n") +
                  "[[plugin]]\nfeature = \"a\"\nid = \"demo.zoom\"\n[[plugin]]\nfeature = \"a\"\nid = \"demo.aspect\"\n",
              kCatalog, target);
    }
    // Loads through the C entry point with the fixture's catalog id and this image's CRC; a
    // nonzero result means success.
    bool load() { return mod_catalog_load(c.mods().c_str(), kCatalog, target.c_str()) != 0; }

    ModCatalog c;
    std::string side, target, image, qd;
};

TEST_F(ModCommit, ApplyRunsResetsThenClaimsByPluginId) {
    // Replaces the shared manager with a fresh one, so no catalog is loaded when runtime apply is
    // called.
    mod_manager_instance() = ModManager();
    mod_runtime_apply();
    EXPECT_TRUE(calls.empty());   // nothing before a catalog is loaded

    c.write("mods/state.toml", on("a"));
    ASSERT_TRUE(load());
    ASSERT_EQ(mod_launch_apply(image.c_str()), 1) << mod_last_error_text();
    mod_runtime_apply();
    // Resets run first, in registration order, and then the claims in plugin id order: aspect
    // before zoom, although the manifest lists zoom first.
    EXPECT_EQ(calls, (std::vector<std::string>{"reset a", "reset b", "activate demo.aspect", "activate demo.zoom"}));
    EXPECT_TRUE(std::filesystem::exists(c.mods() / "state.toml"));
}

TEST_F(ModCommit, ImageCheckOnlyWhenSomethingRuns) {
    // Nothing enabled: any dump of the game starts, and no path skips the check.
    ASSERT_TRUE(load());
    // With nothing enabled, both the invalid qd image and a null path are accepted.
    EXPECT_EQ(mod_launch_apply(qd.c_str()), 1) << mod_last_error_text();
    EXPECT_EQ(mod_launch_apply(nullptr), 1);

    c.write("mods/state.toml", on("a"));
    ASSERT_TRUE(load());
    EXPECT_EQ(mod_launch_apply(qd.c_str()), 0);
    EXPECT_STREQ(mod_last_error_text(), "selected image is not a valid iNES ROM or FDS disk image");
    // One byte appended changes the CRC-32, so this readable disk image no longer matches the
    // target.
    const std::string other = c.write("other.fds", side + "x").string();
    EXPECT_EQ(mod_launch_apply(other.c_str()), 0);
    EXPECT_STREQ(mod_last_error_text(), "The selected ROM does not match this mod catalog target.");
    calls.clear();
    // The failed commits cleared the claims, so only the resets run and no plugin is activated.
    mod_runtime_apply();   // a failed commit leaves nothing applied
    EXPECT_EQ(calls, (std::vector<std::string>{"reset a", "reset b"}));
    // A null image path still returns 1 here, even with feature a enabled.
    EXPECT_EQ(mod_launch_apply(nullptr), 1);
}

TEST_F(ModCommit, ConflictsPrintOneLinePerIssueAndRefuse) {
    c.write("mods/state.toml", on("a") + on("b"));
    ASSERT_TRUE(load());
    // The file's time before the refused commit; comparing it afterwards shows that a refusal does
    // not write state.toml.
    const auto before = std::filesystem::last_write_time(c.mods() / "state.toml");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mod_launch_apply(image.c_str()), 0);
    // Each issue is printed to stderr as "[Mods] package/feature: message (key)", in the same
    // order as the pending issues.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Mods] p/b: Only one feature in this exclusive group may be enabled. (exclusive-group:view)\n"
              "[Mods] p/a: Only one feature in this exclusive group may be enabled. (exclusive-group:view)\n");
    EXPECT_STREQ(mod_last_error_text(), "Resolve the highlighted mod conflicts before Play.");
    EXPECT_EQ(std::filesystem::last_write_time(c.mods() / "state.toml"), before);   // not written
}

TEST_F(ModCommit, RequiredResourceIsVerifiedForEveryClaimOnce) {
    const std::string rom = "ROMDATA!";
    // The digest covers the same 8 bytes that the manifest's size = 8 states, so the owner ROM
    // verifies.
    const std::string digest = sha1_hex(std::vector<uint8_t>(rom.begin(), rom.end()));
    c.add("r", "1.0",
          mod_feature("f") + "[[plugin]]\nfeature = \"f\"\nid = \"demo.zoom\"\n" +
              "[[external_rom]]\nfeature = \"f\"\nid = \"owner\"\nlabel = \"Owner ROM\"\nidentity = \"Owner (J)\"\n"
              "format = \"raw\"\nsize = 8\nnormalized_sha1 = \"" + digest + "\"\n",
          kCatalog, target);
    const std::string path = c.write("owner.bin", rom).string();
    c.write("mods/state.toml", "[[feature]]\npackage_id = \"r\"\nid = \"f\"\nenabled = true\n"
                               "[[resource]]\npackage_id = \"r\"\nid = \"owner\"\npath = \"" + path + "\"\n");
    ASSERT_TRUE(load());
    ASSERT_EQ(mod_launch_apply(image.c_str()), 1) << mod_last_error_text();
    // Committed resources are keyed "package:feature:resource" and hold the selected path.
    EXPECT_EQ(c.manager().committed_resources, (std::map<std::string, std::string>{{"r:f:owner", path}}));

    // The replacement has the same size but different bytes, so the refusal shows that the commit
    // hashes the file again rather than reusing the earlier verification.
    c.write("owner.bin", "ROMDATA?");   // same size: the commit verifies afresh
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mod_launch_apply(image.c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Mods] r/f: Owner ROM: Checksum mismatch — unsupported ROM revision (external-rom:owner)\n");
    EXPECT_STREQ(mod_last_error_text(), "Resolve the highlighted mod conflicts before Play.");
    // A refused commit leaves no committed resources behind.
    EXPECT_TRUE(c.manager().committed_resources.empty());
}

TEST(ModEntry, Registration) {
    // 96 characters is the longest id accepted; the row with 97 characters is refused.
    const std::string longest(96, 'a');
    struct Row {
        std::string id;
        void (*fn)();
        int result;
    };
    // Registering the same function again returns 1, and a different function under a taken id
    // returns 0. Ids with upper case, a leading dot, a trailing dot or a null function are
    // refused.
    const std::vector<Row> rows = {
        {"qoxeland-japan-fds.widescreen", activate_other, 1},
        {"qoxeland-japan-fds.widescreen", activate_other, 1},   // the same function again
        {"qoxeland-japan-fds.widescreen", activate_zoom, 0},    // another function keeps the first
        {"Upper", activate_other, 0},
        {".lead", activate_other, 0},
        {"trail.", activate_other, 0},
        {longest + "a", activate_other, 0},
        {longest, activate_other, 1},
        {"null.function", nullptr, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(mod_register_plugin(r.id.c_str(), r.fn), r.result) << r.id;
    EXPECT_EQ(mod_register_plugin(nullptr, activate_other), 0);
    // The id still maps to the function registered first.
    EXPECT_EQ(mod_trusted_plugins().at("qoxeland-japan-fds.widescreen"), activate_other);
    EXPECT_EQ(mod_register_reset(nullptr), 0);
    const size_t before = mod_reset_callbacks().size();
    EXPECT_EQ(mod_register_reset(reset_a), 1);
    EXPECT_EQ(mod_register_reset(reset_a), 1);
    // At most one entry is added, and none if Registered already put reset_a there; the count then
    // proves that reset_a appears only once.
    EXPECT_LE(mod_reset_callbacks().size(), before + 1);
    EXPECT_EQ(std::count(mod_reset_callbacks().begin(), mod_reset_callbacks().end(), reset_a), 1);
}

TEST(ModEntry, ReadOptionValueFitsOrEmpties) {
    ModCatalog c;
    c.add("p", "1.0", mod_feature("f") + "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\n"
                                         "type = \"choice\"\ndefault = \"wide\"\n[[option.choice]]\nvalue = \"wide\"\n"
                                         "label = \"Wide\"\n");
    ASSERT_TRUE(c.load());
    char buffer[8];
    // Filling the buffer with 'x' shows that a refused read still writes an empty string.
    std::memset(buffer, 'x', sizeof buffer);
    // Five bytes are needed for "wide" and its NUL, so a size of 4 returns 0 and leaves an empty
    // string.
    EXPECT_EQ(mod_read_option_value("p", "f", "mode", buffer, 4), 0);   // "wide" needs 5 with its NUL
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(mod_read_option_value("p", "f", "mode", buffer, 5), 1);
    EXPECT_STREQ(buffer, "wide");
    // An unknown option, a null buffer and a null package id each return 0.
    EXPECT_EQ(mod_read_option_value("p", "f", "nope", buffer, 8), 0);
    EXPECT_EQ(mod_read_option_value("p", "f", "mode", nullptr, 8), 0);
    EXPECT_EQ(mod_read_option_value(nullptr, "f", "mode", buffer, 8), 0);
}

}  // namespace
