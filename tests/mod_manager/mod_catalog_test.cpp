// The catalog: the scan of installed packages, the effective version, the
// load-time availability pass, and state.toml read, written and failing.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "mod_catalog_fixture.h"
#include "mod_manager/mod_state_file.h"

namespace {

namespace fs = std::filesystem;

// With no mods folder in the scratch tree, the load still succeeds. It creates mods/packages,
// leaves installed empty, keeps the pending result ok and publishes the host table.
TEST(ModCatalogScan, EmptyOrMissingFolderLoadsEmpty) {
    ModCatalog c;
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    EXPECT_TRUE(fs::is_directory(c.mods() / "packages"));
    EXPECT_TRUE(c.manager().installed.empty());
    EXPECT_TRUE(c.manager().pending.ok);
    EXPECT_NE(mod_host_ops(), nullptr);
}

// Every pair must be refused with the same message. The pairs are the target CRC in upper case, a
// seven-character CRC, an empty or null catalog id, and a null CRC. The CRC check is therefore
// case-sensitive and needs the exact length.
TEST(ModCatalogScan, TargetIdentityRefusals) {
    ModCatalog c;
    for (const auto& [catalog, target] : std::vector<std::pair<const char*, const char*>>{
             {kCatalog, "0123ABCD"}, {kCatalog, "0123abc"}, {"", kTarget}, {nullptr, kTarget}, {kCatalog, nullptr}}) {
        EXPECT_EQ(mod_catalog_load(c.mods().c_str(), catalog, target), 0);
        EXPECT_STREQ(mod_last_error_text(), "invalid NES mod target identity");
        // The manager is process-wide, so an earlier load may have published the table. A refused
        // load still leaves mod_host_ops returning null.
        EXPECT_EQ(mod_host_ops(), nullptr);
    }
}

// Only packages/<id>/<version> folders holding manifest.toml are catalogued. alpha/2.0, which has
// only a readme, and the plain file under packages are skipped. They are also never reported: the
// failed list below holds just the two bad manifests.
TEST(ModCatalogScan, FoldersThatDoNotCountAndOnesThatFail) {
    ModCatalog c;
    c.add("alpha", "1.0", mod_feature("f"));
    c.write("mods/packages/alpha/2.0/readme.txt", "no manifest here");
    c.write("mods/packages/stray.txt", "a plain file");
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    ASSERT_EQ(c.manager().installed.size(), 1u);
    EXPECT_EQ(c.manager().installed["alpha"].size(), 1u);
    // The entry's folder is the version directory, not the manifest path.
    EXPECT_EQ(c.manager().installed["alpha"]["1.0"].folder, c.mods() / "packages/alpha/1.0");

    // A manifest whose id is not its folder's name, and one that does not
    // parse: each is left out with its reason, and the rest still loads.
    c.write("mods/packages/a/1.0/manifest.toml", mod_manifest("b", "1.0", mod_feature("f")));
    c.write("mods/packages/broken/1.0/manifest.toml", "format_version = 1\nid = \"broken\"\nname\n");
    // Each load rescans from scratch. installed again holds only alpha, and failed lists the bad
    // folders in the order checked below, "a" before "broken".
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    EXPECT_EQ(c.manager().installed.size(), 1u);
    const fs::path mismatched = c.mods() / "packages/a/1.0/manifest.toml";
    const fs::path broken = c.mods() / "packages/broken/1.0/manifest.toml";
    ASSERT_EQ(c.manager().failed.size(), 2u);
    const ModFailedPackage& first = c.manager().failed[0];
    const ModFailedPackage& second = c.manager().failed[1];
    // The id and version of a mismatch come from the folder names "a" and "1.0", not from the
    // manifest's id "b". The message ends with the manifest path.
    EXPECT_EQ(first.message, "package directory does not match manifest: " + mismatched.string());
    EXPECT_EQ((first.package_id + "/" + first.version), "a/1.0");
    EXPECT_EQ(first.folder, c.mods() / "packages/a/1.0");
    // A parse failure keeps three things: the reason alone, the manifest path, and a message that
    // joins them as path, colon, reason.
    EXPECT_EQ(second.message, broken.string() + ": invalid manifest line 3");
    EXPECT_EQ(second.reason, "invalid manifest line 3");
    EXPECT_EQ(second.manifest, broken);
    // Failed packages do not fail the load, so the table stays published.
    EXPECT_NE(mod_host_ops(), nullptr);
}

// Versions compare byte by byte, not as numbers. "1.9.0" beats "1.10.0" because at the third byte
// '9' is greater than '1', so 1.9.0 is effective. Its feature has no default_enabled, so f is off.
TEST(ModCatalogScan, EffectiveVersionIsByteWiseGreatestUnlessChosen) {
    ModCatalog c;
    c.add("pack", "1.10.0", mod_feature("f", "default_enabled = true\n"));
    c.add("pack", "1.9.0", mod_feature("f"));
    ASSERT_TRUE(c.load());
    ModManager& m = c.manager();
    const ModPackage* p = m.find_package("pack");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->version, "1.9.0");
    EXPECT_EQ(m.states.count("pack"), 1u);   // the load's validation looked at every feature
    // The state records the version in effect even though no state.toml exists yet.
    EXPECT_EQ(m.states["pack"].version, "1.9.0");
    EXPECT_FALSE(m.feature_enabled(*p, p->features[0]));

    // A chosen version that is gone falls back without changing the choice.
    c.write("mods/state.toml", "[[package]]\nid = \"pack\"\nversion = \"2.0\"\n");
    // state.toml chooses 2.0, which is not installed. The package falls back to the byte-wise
    // greatest installed version, and the state keeps the chosen "2.0" exactly as read.
    ASSERT_TRUE(c.load());
    EXPECT_EQ(m.find_package("pack")->version, "1.9.0");
    EXPECT_EQ(m.states["pack"].version, "2.0");

    // Choosing the installed but lower-sorting 1.10.0 makes it effective. Its default_enabled =
    // true then turns f on without any [[feature]] entry.
    c.write("mods/state.toml", "[[package]]\nid = \"pack\"\nversion = \"1.10.0\"\n");
    ASSERT_TRUE(c.load());
    p = m.find_package("pack");
    EXPECT_EQ(p->version, "1.10.0");
    EXPECT_TRUE(m.feature_enabled(*p, p->features[0]));
}

// state.toml switches all three features on. rom needs an external ROM for which no path is
// stored, and hd names an "hd" directory that the test never creates. The load turns both of these
// off, and plain, which has neither requirement, stays on.
TEST(ModCatalogScan, LoadSwitchesOffFeaturesThatCannotRun) {
    ModCatalog c;
    c.add("pack", "1.0",
          mod_feature("rom") + mod_feature("hd") + mod_feature("plain") +
              "[[external_rom]]\nfeature = \"rom\"\nid = \"owner\"\nlabel = \"Owner ROM\"\nidentity = \"Owner\"\n"
              "format = \"raw\"\nsize = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\n"
              "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"hd\"\n");
    c.write("mods/state.toml",
            "[[feature]]\npackage_id = \"pack\"\nid = \"rom\"\nenabled = true\n"
            "[[feature]]\npackage_id = \"pack\"\nid = \"hd\"\nenabled = true\n"
            "[[feature]]\npackage_id = \"pack\"\nid = \"plain\"\nenabled = true\n");
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    const auto& features = c.manager().states["pack"].features;
    EXPECT_FALSE(features.at("rom").enabled);
    // Switching a feature off at load clears enabled but keeps the entry marked explicit.
    EXPECT_TRUE(features.at("rom").is_explicit);
    EXPECT_FALSE(features.at("hd").enabled);
    EXPECT_TRUE(features.at("plain").enabled);
}

// --- state.toml -------------------------------------------------------------

struct StateCase {
    // Label handed to SCOPED_TRACE so that a failure names its case.
    const char* what;
    // Raw state.toml contents written before each load.
    const char* text;
    const char* expect;   // the selection, one line per fact
};

// Renders a selection as text so that a whole table compares in one EXPECT_EQ. std::map iterates
// ids, features, values and resources in key order, so the output is stable. A feature prints "
// on" or " off" only when is_explicit, and " unset" otherwise. For example, package p at 1.0 with
// f explicitly off gives "package p version=1.0\n feature f off\n".
std::string describe(const std::map<std::string, ModPackageState>& states) {
    std::string out;
    for (const auto& [id, p] : states) {
        out += "package " + id + " version=" + p.version + "\n";
        for (const auto& [fid, f] : p.features) {
            out += " feature " + fid + (f.is_explicit ? (f.enabled ? " on" : " off") : " unset") + "\n";
            for (const auto& [k, v] : f.values) out += "  " + k + "=" + v + "\n";
        }
        for (const auto& [rid, path] : p.resources) out += " resource " + rid + "=" + path + "\n";
    }
    return out;
}

// Each case loads into a fresh ModManager rooted at the mods folder, so nothing read by one case
// carries into the next.
TEST(ModStateFile, ReaderTable) {
    // Rules the cases pin down. Top-level keys and an [other] header are ignored, and keys after
    // [other] still go to the current [[feature]]. An enabled key seen before the feature's id is
    // lost. CRLF line ends, quoted keys and escapes are read. "#" starts a comment only outside
    // quotes. Unquoted values and keyless lines are skipped: in the last case "id = p", "nonsense"
    // and "version = 3" drop out, leaving package q with an empty version.
    const std::vector<StateCase> cases = {
        {"comments only", "# nothing\n   # more\n", ""},
        {"top-level keys are not read", "format_version = 7\nid = \"x\"\n", ""},
        {"package and version", "[[package]]\nid = \"p\"\nversion = \"1.0\"\n", "package p version=1.0\n"},
        {"empty version is not chosen", "[[package]]\nid = \"p\"\nversion = \"\"\n", "package p version=\n"},
        {"enabled before the id is dropped",
         "[[feature]]\npackage_id = \"p\"\nenabled = true\nid = \"f\"\n", "package p version=\n feature f unset\n"},
        {"values with a quoted and a bare key, CRLF lines",
         "[[feature]]\r\npackage_id = \"p\"\r\nid = \"f\"\r\nenabled = false\r\n\r\n[feature.values]\r\nmode = \"on\"\r\n"
         "\"a.b\" = \"x # y\" # tail\r\n",
         "package p version=\n feature f off\n  a.b=x # y\n  mode=on\n"},
        {"a hash inside a quoted path survives",
         "[[resource]]\npackage_id = \"p\"\nid = \"r\"\npath = \"/roms/#1 \\\"best\\\"\\\\x.nes\" # comment\n",
         "package p version=\n resource r=/roms/#1 \"best\"\\x.nes\n"},
        {"other sections are ignored and keep the current one",
         "[[feature]]\npackage_id = \"p\"\nid = \"f\"\n[other]\nenabled = true\n", "package p version=\n feature f on\n"},
        {"malformed lines are skipped",
         "[[package]]\nid = p\nnonsense\nid = \"q\"\nversion = 3\n", "package q version=\n"},
    };
    ModCatalog c;
    for (const StateCase& s : cases) {
        SCOPED_TRACE(s.what);
        c.write("mods/state.toml", s.text);
        ModManager m;
        m.root = c.mods();
        std::string error;
        // Every case loads successfully: malformed text is skipped, not reported as an error.
        ASSERT_TRUE(m.selection_load(&error)) << error;
        EXPECT_EQ(describe(m.states), s.expect);
    }
}

// Builds a selection with everything the writer must escape or handle. It has a dotted value key,
// a tab in a value, and a path with a quote, a backslash and "#". It also has an empty resource
// path and a package with only an empty version.
ModManager sample_selection(const fs::path& root) {
    ModManager m;
    m.root = root;
    ModPackageState& p = m.states["pack"];
    p.version = "1.0";
    p.features["wide"] = {true, true, {{"mode", "on"}, {"a.b", "tab\there"}}};
    p.features["hud"] = {false, true, {}};
    p.resources["owner"] = "/roms/q\"uote\\back #hash.nes";
    p.resources["unused"] = "";
    m.states["other"].version = "";
    return m;
}

// A save followed by a load must reproduce the selection. A successful save must leave no
// state.toml.tmp behind, and the file must start with format_version = 1.
TEST(ModStateFile, WritesWhatItReadsBack) {
    ModCatalog c;
    ModManager m = sample_selection(c.mods());
    std::string error;
    ASSERT_TRUE(m.selection_save(&error)) << error;
    EXPECT_FALSE(fs::exists(c.mods() / "state.toml.tmp"));
    const std::string text = c.read("mods/state.toml");
    EXPECT_EQ(text.find("unused"), std::string::npos);   // an empty path is not written
    // rfind from position 0 can only match at the very start, so this checks the first line.
    EXPECT_EQ(text.rfind("format_version = 1\n", 0), 0u);
    ModManager back;
    back.root = c.mods();
    ASSERT_TRUE(back.selection_load(&error));
    // The writer leaves out the empty path, so it is dropped from the expected side before
    // comparing.
    m.states["pack"].resources.erase("unused");
    EXPECT_EQ(describe(back.states), describe(m.states));
}

// A FIFO, and then a symlink to /dev/zero, take the place of state.toml. Each must be refused as
// not a regular file. Reading either one could otherwise block or never reach end of file.
TEST(ModStateFile, ADeviceOrFifoIsRefusedAndAKilledSavesTemporaryIsSwept) {
    ModCatalog c;
    fs::create_directories(c.mods());
    const fs::path state = c.mods() / "state.toml";
    for (const char* kind : {"fifo", "/dev/zero"}) {
        // The previous iteration's FIFO or link goes first, because mkfifo and create_symlink fail
        // when the name already exists.
        fs::remove(state);
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(state.c_str(), 0600), 0);
        else
            fs::create_symlink(kind, state);
        ModManager m;
        m.root = c.mods();
        std::string error;
        alarm(20);   // a read that waits on the FIFO or never ends fails here instead of hanging
        EXPECT_FALSE(m.selection_load(&error)) << kind;
        // Cancelling the pending alarm right after the load stops SIGALRM from ending the process
        // later.
        alarm(0);
        EXPECT_EQ(error, "cannot read mod state: not a regular file") << kind;
    }
    fs::remove(state);
    // A truncated temporary file, as a save stopped before its rename would leave. With no
    // state.toml present, the load still succeeds and deletes the temporary.
    c.write("mods/state.toml.tmp", "[[package]]\nid = \"half");
    ModManager m;
    m.root = c.mods();
    std::string error;
    EXPECT_TRUE(m.selection_load(&error)) << error;
    EXPECT_FALSE(fs::exists(c.mods() / "state.toml.tmp"));
}

// Each case patches one entry of mod_state_file_sys to fail and gives the exact error the save
// must report.
struct FailureCase {
    const char* what;
    void (*inject)();
    const char* message;
};

// The comma expression sets errno and then returns -1, the way a failing POSIX call reports.
int refuse_open(const char*) { return errno = EACCES, -1; }
ssize_t refuse_write(int, const void*, size_t) { return errno = ENOSPC, -1; }
ssize_t short_write(int fd, const void* data, size_t length) {   // half, then a full disk
    // once flips on every call, so calls alternate: odd calls write half the bytes through the
    // real ops, and even calls fail with ENOSPC. Being static, it carries across calls for the
    // whole process.
    static bool once = false;
    if ((once = !once)) return mod_state_file_default_ops().write(fd, data, length / 2);
    return errno = ENOSPC, -1;
}
int refuse_fsync(int) { return errno = EIO, -1; }
// The descriptor is really closed, so nothing leaks, yet the call still reports EIO.
int refuse_close(int fd) {
    mod_state_file_default_ops().close(fd);
    return errno = EIO, -1;
}
// Among these cases, only the rename failure puts the errno text into its message. With glibc,
// EXDEV reads "Invalid cross-device link", as the table expects.
int refuse_rename(const char*, const char*) { return errno = EXDEV, -1; }

// A failure at any step, from open to rename, must leave state.toml byte-identical to the contents
// written before the save.
TEST(ModStateFile, FailedWritesKeepThePreviousFile) {
    const std::vector<FailureCase> cases = {
        {"open", [] { mod_state_file_sys.open = refuse_open; }, "cannot write mod state"},
        {"write", [] { mod_state_file_sys.write = refuse_write; }, "cannot finish writing mod state"},
        {"short write", [] { mod_state_file_sys.write = short_write; }, "cannot finish writing mod state"},
        {"fsync", [] { mod_state_file_sys.fsync = refuse_fsync; }, "cannot finish writing mod state"},
        {"close", [] { mod_state_file_sys.close = refuse_close; }, "cannot finish writing mod state"},
        {"rename", [] { mod_state_file_sys.rename = refuse_rename; },
         "cannot publish mod state: Invalid cross-device link"},
    };
    ModCatalog c;
    const std::string previous = "format_version = 1\n\n[[package]]\nid = \"kept\"\nversion = \"0.1\"\n";
    for (const FailureCase& f : cases) {
        SCOPED_TRACE(f.what);
        c.write("mods/state.toml", previous);
        ModManager m = sample_selection(c.mods());
        f.inject();
        std::string error;
        const bool ok = m.selection_save(&error);
        // The real ops are restored before the checks, so a failing expectation cannot leave a
        // patched table for the next case.
        mod_state_file_sys = mod_state_file_default_ops();
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, f.message);
        EXPECT_EQ(c.read("mods/state.toml"), previous);
    }
}

}  // namespace
