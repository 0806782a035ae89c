// The host operations table as the launcher and the in-game menu use it:
// records, edits, removal (hostile names included) and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod_catalog_fixture.h"
#include "mod_manager/mod_host_ops.h"

namespace {

namespace fs = std::filesystem;

// Manifest line that places a feature in the exclusive group "view".
const std::string kGroup = "exclusive_group = \"view\"\n";

// Each test gets a fresh ModCatalog. ops() fails the test if the table is withheld, but still
// returns mod_host_table so that the call itself never dereferences null.
class ModHost : public ::testing::Test {
protected:
    const ModHostOps& ops() {
        const ModHostOps* table = mod_host_ops();
        EXPECT_NE(table, nullptr);
        return table ? *table : mod_host_table;
    }
    // Text of the latest refusal. The options test shows it is "" after a successful call.
    std::string error() { return ops().last_error(0); }
    ModCatalog c;
};

TEST_F(ModHost, WithheldUntilLoaded) {
    // Resetting the process-wide manager withholds the table again until a load succeeds.
    mod_manager_instance() = ModManager();
    EXPECT_EQ(mod_host_ops(), nullptr);
    ASSERT_TRUE(c.load());
    EXPECT_EQ(mod_host_ops(), &mod_host_table);
    EXPECT_STREQ(mod_host_table.package_extension, ".nesmod");
}

// Package b targets another game and CRC yet is still listed, so a target mismatch alone does not
// exclude a package. Features are indexed across packages in order: a's first and second, then b's
// f. That makes 3 and -1 out of range.
TEST_F(ModHost, RecordsAreClearedAndCut) {
    c.add("a", "1.0", mod_feature("first", "description = \"long words\"\n") + mod_feature("second"));
    c.write("mods/packages/b/1.0/manifest.toml",
            "format_version = 1\nid = \"b\"\nversion = \"1.0\"\nname = \"" + std::string(200, 'n') +
                "\"\n[[target]]\ngame_id = \"x\"\nrom_crc32 = \"00000000\"\n" + mod_feature("f"));
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    ModFeatureInfo f;
    ASSERT_EQ(ops().get_feature(0, 0, &f), 1);
    EXPECT_STREQ(f.description, "long words");
    ASSERT_EQ(ops().get_feature(0, 1, &f), 1);
    EXPECT_STREQ(f.feature_id, "second");
    // Reusing the same record shows that every field is rewritten: the first read's description
    // does not linger.
    EXPECT_STREQ(f.description, "");
    // A feature with no group is listed under "General", and one that was never enabled reads
    // "Disabled".
    EXPECT_STREQ(f.group, "General");
    EXPECT_STREQ(f.status, "Disabled");
    EXPECT_EQ(ops().get_feature(0, 3, &f), 0);
    EXPECT_EQ(ops().get_feature(0, -1, &f), 0);
    ModPackageInfo p;
    ASSERT_EQ(ops().get_package(0, 1, &p), 1);
    // The 200-character name comes back cut to 127 characters.
    EXPECT_EQ(std::string(p.name), std::string(127, 'n'));
    EXPECT_STREQ(p.status, "Installed");
    EXPECT_EQ(p.removable, 1);
    EXPECT_EQ(ops().package_count(0), 2);
    EXPECT_EQ(ops().feature_count(0), 3);
}

// 2.0 is the effective version and runs f because state.toml enables it. Versions are listed in
// ascending order, so index 1 is 2.0.
TEST_F(ModHost, VersionsAndRemoval) {
    c.add("p", "1.0", mod_feature("f"));
    c.add("p", "2.0", mod_feature("f"));
    c.write("mods/state.toml", "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n");
    ASSERT_TRUE(c.load());
    ASSERT_EQ(ops().version_count(0, "p"), 2);
    ModVersionInfo v;
    ASSERT_EQ(ops().get_version(0, "p", 1, &v), 1);
    EXPECT_STREQ(v.version, "2.0");
    EXPECT_EQ(v.loaded, 1);
    EXPECT_EQ(v.removable, 0);
    // A loaded version cannot be removed while its features are on.
    EXPECT_EQ(ops().remove_version(0, "p", "2.0"), 0);
    EXPECT_EQ(error(), "Disable this package's features before removing it.");

    // Another version goes while the effective one runs features.
    ASSERT_EQ(ops().get_version(0, "p", 0, &v), 1);
    EXPECT_EQ(v.loaded, 0);
    EXPECT_EQ(v.removable, 1);
    ASSERT_EQ(ops().remove_version(0, "p", "1.0"), 1) << error();
    EXPECT_FALSE(fs::exists(c.mods() / "packages/p/1.0"));
    EXPECT_EQ(ops().version_count(0, "p"), 1);

    // Once removed, 1.0 can no longer be chosen.
    EXPECT_EQ(ops().select_version(0, "p", "1.0"), 0);
    EXPECT_EQ(error(), "Unknown package version.");
}

// A package whose manifest fails is listed as an issue of kind 2. The record's other_package_id
// and other_feature_id hold the folder's package id and version, and key holds the manifest path.
TEST_F(ModHost, PackagesLeftOutAreListedRefusedWhenChosenAndRemovable) {
    c.add("p", "1.0", mod_feature("f"));
    c.write("mods/packages/bad/1.0/manifest.toml", "format_version = 1\nid = \"bad\"\nname\n");
    c.write("mods/state.toml", "[[feature]]\npackage_id = \"bad\"\nid = \"f\"\nenabled = true\n");
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    ASSERT_EQ(ops().failed_package_count(0), 1);
    ModIssueInfo info;
    // Only one failed package exists, so index 1 is refused.
    EXPECT_EQ(ops().get_failed_package(0, 1, &info), 0);
    ASSERT_EQ(ops().get_failed_package(0, 0, &info), 1);
    const fs::path manifest = c.mods() / "packages/bad/1.0/manifest.toml";
    EXPECT_EQ(info.kind, 2);
    EXPECT_STREQ(info.message, "bad 1.0: invalid manifest line 3");
    EXPECT_EQ(std::string(info.key), manifest.string());
    EXPECT_STREQ(info.other_package_id, "bad");
    EXPECT_STREQ(info.other_feature_id, "1.0");

    // The selection names it: the game does not run without it as if it were read.
    EXPECT_EQ(ops().commit(0, ""), 0);
    EXPECT_EQ(error(), "The selected mod package bad could not be loaded (" + manifest.string() +
                           ": invalid manifest line 3). Remove it on the Mods page, or fix its manifest.");

    // A failed package never entered the catalog, yet it can still be removed by its folder names.
    ASSERT_EQ(ops().remove_version(0, "bad", "1.0"), 1) << error();
    EXPECT_FALSE(fs::exists(c.mods() / "packages/bad/1.0"));
    EXPECT_EQ(ops().failed_package_count(0), 0);
    // With the folder gone, the selection that names it no longer blocks the commit.
    EXPECT_EQ(ops().commit(0, ""), 1) << error();
    EXPECT_EQ(ops().package_count(0), 1);
}

// Every pair is either not an installed catalog version or would resolve outside a version folder.
// The cases include parent references, ".", empty names, a trailing slash, a control character,
// and a folder without a manifest. All are refused with one message, and every keep file plus p's
// own manifest must survive.
TEST_F(ModHost, HostileNamesNeverLeaveTheMods) {
    c.add("p", "1.0", mod_feature("f"));
    c.write("outside/keep.txt", "mine");
    c.write("mods/keep.txt", "mine");
    c.write("mods/packages/p/keep.txt", "mine");
    c.write("mods/packages/other/1.0/readme.txt", "no manifest");
    ASSERT_TRUE(c.load());
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {"p", "../../.."}, {"p", ".."}, {"p", "."}, {"p", ""}, {"p", "1.0/../.."}, {"p", "../../../outside"},
        {"p", "1.0/"}, {"p", "1.0\x1b"}, {"..", "outside"}, {"../..", "outside"}, {"other", "1.0"}, {"", ""},
    };
    for (const auto& [package, version] : attempts) {
        SCOPED_TRACE(package + " / " + version);
        EXPECT_EQ(ops().remove_version(0, package.c_str(), version.c_str()), 0);
        EXPECT_EQ(error(), "Cannot remove package version.");
    }
    // A null package id is refused as well.
    EXPECT_EQ(ops().remove_version(0, nullptr, "1.0"), 0);
    for (const char* kept : {"outside/keep.txt", "mods/keep.txt", "mods/packages/p/keep.txt",
                             "mods/packages/other/1.0/readme.txt", "mods/packages/p/1.0/manifest.toml"})
        EXPECT_TRUE(fs::exists(c.root() / kept)) << kept;
}

// packages/evil is a directory link to a folder outside mods that holds a valid manifest. The scan
// does not catalogue it, so remove_version has nothing to act on.
TEST_F(ModHost, LinksBelowTheModsRootAreNeverFollowed) {
    c.add("p", "1.0", mod_feature("f"));
    c.write("outside/evil/1.0/manifest.toml", "format_version = 1\nid = \"evil\"\nversion = \"1.0\"\nname = \"E\"\n"
                                              "[[target]]\ngame_id = \"x\"\nrom_crc32 = \"00000000\"\n" + mod_feature("f"));
    c.write("outside/evil/1.0/keep.txt", "mine");
    fs::create_directory_symlink(c.root() / "outside" / "evil", c.mods() / "packages" / "evil");
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    EXPECT_EQ(ops().version_count(0, "evil"), 0);   // not in the catalog, so never removed
    EXPECT_EQ(ops().remove_version(0, "evil", "1.0"), 0);
    EXPECT_TRUE(fs::exists(c.root() / "outside/evil/1.0/keep.txt"));
    EXPECT_TRUE(fs::exists(c.root() / "outside/evil/1.0/manifest.toml"));
}

// Entries under mods named .staging-* and .removed-* are swept at load. A link with such a name is
// removed as a link, leaving its target intact.
TEST_F(ModHost, LeftoversOfKilledInstallsAndRemovalsAreSweptAtTheNextScan) {
    c.add("p", "1.0", mod_feature("f"));
    c.write("mods/.staging-123/manifest.toml", "half");
    c.write("mods/.removed-0/1.0/manifest.toml", "half");
    c.write("outside/keep.txt", "mine");
    fs::create_directory_symlink(c.root() / "outside", c.mods() / ".staging-124");
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    for (const char* gone : {".staging-123", ".removed-0", ".staging-124"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.mods() / gone))) << gone;
    EXPECT_TRUE(fs::exists(c.root() / "outside/keep.txt"));   // the link went, not what it points to
    EXPECT_EQ(ops().version_count(0, "p"), 1);
}

// The deleter is swapped for one that removes only the manifest and reports failure. The removal
// still succeeds, and the leftover file turns up under .removed-0. So the version leaves packages
// whole before any deletion, and the next load sweeps the rest.
TEST_F(ModHost, ARemovalThatCannotDeleteEverythingStillTakesTheVersionOutWhole) {
    c.add("p", "1.0", mod_feature("f"));
    c.add("p", "2.0", mod_feature("f"));
    c.write("mods/packages/p/1.0/locked/file.bin", "x");
    ASSERT_TRUE(c.load());
    // The deletion takes the manifest, then stops at what it cannot delete.
    const auto remove_tree = mod_remove_tree;
    mod_remove_tree = [](const fs::path& folder) {
        fs::remove(folder / "manifest.toml");
        return false;
    };
    const int32_t removed = ops().remove_version(0, "p", "1.0");
    mod_remove_tree = remove_tree;
    EXPECT_EQ(removed, 1) << error();
    EXPECT_FALSE(fs::exists(c.mods() / "packages/p/1.0"));   // never half there without its manifest
    EXPECT_EQ(ops().version_count(0, "p"), 1);
    EXPECT_TRUE(fs::exists(c.mods() / ".removed-0/locked/file.bin"));
    ASSERT_TRUE(c.load());
    EXPECT_FALSE(fs::exists(c.mods() / ".removed-0"));   // what stayed goes at the next scan
}

// Enabling all of p turns on a, b and c even though they share "view", and the conflicts remain as
// issues. a reports two issues and b one, naming a. Enabling the single feature d, whose groups
// include "view", instead turns off every other member of that group.
TEST_F(ModHost, EnablingResolvesGroupsOnlyFeatureByFeature) {
    c.add("p", "1.0", mod_feature("a", kGroup) + mod_feature("b", kGroup) + mod_feature("c", kGroup));
    c.add("q", "1.0", mod_feature("d", "exclusive_groups = [\"other\", \"view\"]\n") + mod_feature("e"));
    ASSERT_TRUE(c.load());
    ASSERT_EQ(ops().set_package_enabled(0, "p", 1), 1);   // conflicts stay as issues
    EXPECT_EQ(ops().issue_count(0, "p", "a"), 2);
    ModIssueInfo issue;
    ASSERT_EQ(ops().get_issue(0, "p", "b", 0, &issue), 1);
    EXPECT_EQ(issue.kind, 2);
    // The key names the conflicting group after an "exclusive-group:" prefix.
    EXPECT_STREQ(issue.key, "exclusive-group:view");
    EXPECT_STREQ(issue.other_feature_id, "a");
    EXPECT_EQ(ops().get_issue(0, "p", "b", 1, &issue), 0);
    ModFeatureInfo f;
    ASSERT_EQ(ops().get_feature(0, 0, &f), 1);
    EXPECT_STREQ(f.status, "Needs attention");

    ASSERT_EQ(ops().set_feature_enabled(0, "q", "d", 1), 1);   // switches off everything sharing "view"
    EXPECT_TRUE(c.manager().pending.ok);
    EXPECT_EQ(ops().issue_count(0, "p", "a"), 0);
    // Index 3 is d, the first feature of q after p's three.
    ASSERT_EQ(ops().get_feature(0, 3, &f), 1);
    EXPECT_STREQ(f.feature_id, "d");
    EXPECT_STREQ(f.status, "Enabled");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ops().get_feature(0, i, &f), 1);
        EXPECT_EQ(f.enabled, 0) << f.feature_id;
    }
    // An unknown feature id is refused.
    EXPECT_EQ(ops().set_feature_enabled(0, "q", "nope", 1), 0);
}

// mode is a choice option and zoom is an integer option with default 0, max 10 and step 5. Options
// and choices are looked up by index within the feature that owns them.
TEST_F(ModHost, OptionsAndChoices) {
    c.add("p", "1.0",
          mod_feature("a") + mod_feature("b") +
              "[[option]]\nfeature = \"a\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"on\"\n"
              "[[option.choice]]\nvalue = \"on\"\nlabel = \"On\"\n[[option.choice]]\nvalue = \"off\"\nlabel = \"Off\"\n"
              "[[option]]\nfeature = \"a\"\nid = \"zoom\"\nlabel = \"Zoom\"\ntype = \"integer\"\ndefault = 0\n"
              "max = 10\nstep = 5\n");
    ASSERT_TRUE(c.load());
    ModOptionInfo o;
    ASSERT_EQ(ops().get_option(0, "p", "a", 1, &o), 1);
    EXPECT_STREQ(o.id, "zoom");
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.step, 5);
    EXPECT_EQ(ops().get_option(0, "p", "b", 0, &o), 0);
    ModChoiceInfo ch;
    ASSERT_EQ(ops().get_choice(0, "p", "a", "mode", 1, &ch), 1);
    EXPECT_STREQ(ch.label, "Off");
    EXPECT_EQ(ops().get_choice(0, "p", "b", "mode", 0, &ch), 0);   // the option belongs to another feature
    // A refused get_choice clears the record: value was "off" before the call.
    EXPECT_STREQ(ch.value, "");

    EXPECT_EQ(ops().set_option_value(0, "p", "a", "zoom", "7"), 0);
    // 7 is below max yet refused, so the step of 5 from 0 is enforced too.
    EXPECT_EQ(error(), "Zoom is outside its allowed range");
    // A choice matches by value, not by label: "Off" is a label, and the value is "off".
    EXPECT_EQ(ops().set_option_value(0, "p", "a", "mode", "Off"), 0);
    EXPECT_EQ(error(), "Mode has an unknown choice");
    ASSERT_EQ(ops().set_option_value(0, "p", "a", "zoom", "10"), 1);
    EXPECT_EQ(error(), "");
    ASSERT_EQ(ops().get_option(0, "p", "a", 1, &o), 1);
    EXPECT_STREQ(o.current_value, "10");
    EXPECT_STREQ(o.default_value, "0");
    EXPECT_EQ(ops().set_package_option(0, "p", "zoom", "5"), 0);
    // Package-level options are refused outright.
    EXPECT_EQ(error(), "Package-level options are not used; edit the feature.");

    // Edits stay in memory until a commit writes them.
    EXPECT_FALSE(fs::exists(c.mods() / "state.toml"));
    // A null argument to commit is accepted, and the stored option value is written quoted.
    ASSERT_EQ(ops().commit(0, nullptr), 1) << error();
    EXPECT_NE(c.read("mods/state.toml").find("zoom = \"10\""), std::string::npos);
}

// The ROM requires format nes and size 24576. The file has a 16-byte header followed by 24584
// bytes, so it cannot verify.
TEST_F(ModHost, ExternalRomFiles) {
    c.add("p", "1.0",
          mod_feature("f") + "[[external_rom]]\nfeature = \"f\"\nid = \"owner\"\nlabel = \"Owner ROM\"\n"
                             "identity = \"Owner (J)\"\nformat = \"nes\"\nsize = 24576\nnormalized_sha1 = \"" +
              std::string(40, 'c') + "\"\n");
    const std::string rom = c.write("owner.nes", std::string("NES\x1a\x01\x01", 6) + std::string(10, '\0') +
                                                     std::string(24576 + 8, '\x33')).string();
    ASSERT_TRUE(c.load());
    EXPECT_EQ(ops().set_feature_enabled(0, "p", "f", 1), 0);
    // Enabling is refused while the required ROM has no path, and the message names it by its
    // label.
    EXPECT_EQ(error(), "Owner ROM: Not selected — required before enabling");
    ASSERT_EQ(ops().file_count(0, "p", "f"), 1);

    // A file that fails verification is refused, but its path is still stored with verified 0. The
    // nes format gives the picker the "*.nes" filter.
    EXPECT_EQ(ops().set_file(0, "p", "f", "owner", rom.c_str()), 0);
    EXPECT_EQ(error(), "Owner ROM: Malformed or truncated NES ROM image");
    ModFileInfo file;
    ASSERT_EQ(ops().get_file(0, "p", "f", 0, &file), 1);
    EXPECT_EQ(std::string(file.path), rom);   // the path stays stored
    EXPECT_STREQ(file.patterns, "*.nes");
    EXPECT_STREQ(file.filter_label, "Nintendo Entertainment System ROM images");
    EXPECT_EQ(file.required, 1);
    EXPECT_EQ(file.verified, 0);

    // Clearing the path with "" empties it and reports the ROM as required again.
    EXPECT_EQ(ops().set_file(0, "p", "f", "owner", ""), 0);
    EXPECT_EQ(error(), "Owner ROM: Not selected — required before enabling");
    ASSERT_EQ(ops().get_file(0, "p", "f", 0, &file), 1);
    EXPECT_STREQ(file.path, "");
    // An unknown file id is refused.
    EXPECT_EQ(ops().set_file(0, "p", "f", "nope", ""), 0);
}

// The claims and resources are pushed in directly to stand for an applied selection. A file that
// is neither an iNES nor an FDS image is refused and leaves them untouched. A null path clears
// both.
TEST_F(ModHost, OnlineMatchDropsTheAppliedSelection) {
    c.add("p", "1.0", mod_feature("f"));
    ASSERT_TRUE(c.load());
    c.manager().applied.claims.push_back({"demo.x", "p", "f", nullptr});
    c.manager().committed_resources["p:f:r"] = "x";
    const std::string junk = c.write("junk.bin", "not an image").string();
    EXPECT_EQ(ops().prepare_online_match(0, junk.c_str()), 0);
    EXPECT_EQ(error(), "selected image is not a valid iNES ROM or FDS disk image");
    EXPECT_EQ(c.manager().applied.claims.size(), 1u);
    ASSERT_EQ(ops().prepare_online_match(0, nullptr), 1);
    EXPECT_TRUE(c.manager().applied.claims.empty());
    EXPECT_TRUE(c.manager().committed_resources.empty());
}

}  // namespace
