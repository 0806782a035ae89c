// Installing .nesmod archives: what a success publishes, and that every
// refusal leaves the mods folder exactly as it was.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include "archive_fixtures.h"
#include "mod_manager/mod_package.h"
#include "mod_manager/package_install.h"

namespace fs = std::filesystem;

namespace {

// The id stays fixed while the version and the target CRC can vary, so tests can make a second
// version or an invalid target from the same text.
std::string manifest(const std::string& version = "1.0.0", const std::string& crc = "0123abcd") {
    return "format_version = 1\nid = \"demo.pack\"\nversion = \"" + version +
           "\"\nname = \"Demo\"\n[[target]]\ngame_id = \"qoxeland-japan-fds\"\nrom_crc32 = \"" + crc +
           "\"\n[[feature]]\nid = \"wide\"\nname = \"Wide\"\n";
}

// Method 8 is deflate and 0 is stored, as in the ZIP format; by default an entry is compressed.
ZipItem item(const std::string& name, const std::string& text, uint16_t method = 8) {
    ZipItem i;
    i.name = name;
    i.data = bytes_of(text);
    i.method = method;
    return i;
}

// A mods folder that already holds an installed package and a selection.
struct ModsFolder {
    // scratch is declared before root because root's initializer reads scratch.path.
    ScratchDir scratch;
    fs::path root;
    explicit ModsFolder(const std::string& name) : scratch(name), root(scratch.path / "mods") {
        // An existing package and selection, so a snapshot comparison catches any refusal that
        // removes or alters content already there.
        fs::create_directories(root / "packages" / "other.pack" / "0.9");
        write_bytes(root / "packages" / "other.pack" / "0.9" / "manifest.toml", bytes_of("installed"));
        write_bytes(root / "state.toml", bytes_of("[packages]\n"));
    }
    // Archives go into the scratch folder outside the mods root, so they never appear in the
    // root's snapshots.
    fs::path archive(const std::string& file, const bytes& data) const {
        write_bytes(scratch.path / file, data);
        return scratch.path / file;
    }
};

struct Outcome {
    bool ok;
    std::string id, version, error;
};
Outcome install(const fs::path& root, const fs::path& archive) {
    Outcome o;
    o.ok = mod_install_archive(root, archive, &o.id, &o.version, &o.error);
    return o;
}

}  // namespace

TEST(PackageInstall, PublishesUnderTheManifestsIdAndVersion) {
    ModsFolder mods("install_ok");
    // The archive holds an explicit "hd/" folder entry and a stored entry whose name uses a
    // backslash. The expected tree shows that name published as data/tiles.bin, with its data
    // folder created.
    const bytes archive = zip_build({{item("manifest.toml", manifest()), item("hd/", ""),
                                      item("hd/hires.txt", "<ver>106\n"), item("data\\tiles.bin", "tiles", 0)}});
    // The archive's file name differs from the package id; the folder is named from the manifest's
    // id and version.
    const Outcome first = install(mods.root, mods.archive("named-otherwise.nesmod", archive));
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.id, "demo.pack");
    EXPECT_EQ(first.version, "1.0.0");
    const fs::path folder = mods.root / "packages" / "demo.pack" / "1.0.0";
    // The snapshot maps relative paths to their content, with "<dir>" for folders.
    EXPECT_EQ(folder_snapshot(folder), (std::map<std::string, std::string>{{"manifest.toml", manifest()},
                                                                           {"hd", "<dir>"},
                                                                           {"hd/hires.txt", "<ver>106\n"},
                                                                           {"data", "<dir>"},
                                                                           {"data/tiles.bin", "tiles"}}));
    ModPackage parsed;
    std::string error;
    EXPECT_TRUE(manifest_parse(folder / "manifest.toml", &parsed, &error)) << error;

    // The same version again: refused, nothing touched, no staging folder.
    const auto before = folder_snapshot(mods.root);
    const Outcome second = install(mods.root, mods.archive("again.nesmod", archive));
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.error, "demo.pack 1.0.0 is already installed");
    EXPECT_EQ(folder_snapshot(mods.root), before);

    // Another version of the same package sits beside the first.
    const Outcome next = install(mods.root, mods.archive("next.nesmod", zip_build({{item("manifest.toml", manifest("1.1.0"))}})));
    EXPECT_TRUE(next.ok) << next.error;
    EXPECT_TRUE(fs::is_regular_file(mods.root / "packages" / "demo.pack" / "1.1.0" / "manifest.toml"));
    EXPECT_TRUE(fs::is_regular_file(folder / "hd" / "hires.txt"));
}

TEST(PackageInstall, RefusalsLeaveTheModsFolderAsItWas) {
    // The stored CRC of 1 does not match the data, so this entry fails only when it is extracted,
    // after earlier entries were staged.
    ZipItem bad_crc = item("later.bin", "data");
    bad_crc.crc32 = 1;
    ZipItem encrypted = item("secret.bin", "data", 0);
    // Flag bit 0 set marks the entry as encrypted.
    encrypted.flags = 1;

    struct Case {
        const char* what;
        std::string file;
        bytes archive;
        std::string error;
    } cases[] = {
        {"upper-case extension", "demo.NESMOD", zip_build({{item("manifest.toml", manifest())}}),
         "NES mod archives must use the .nesmod extension"},
        {"no extension after a leading dot", ".nesmod", zip_build({{item("manifest.toml", manifest())}}),
         "NES mod archives must use the .nesmod extension"},
        {"not an archive", "junk.nesmod", bytes(64, 'j'), "ZIP end record is missing"},
        {"manifest only in a subfolder", "sub.nesmod", zip_build({{item("sub/manifest.toml", manifest())}}),
         "archive has no root manifest.toml"},
        {"manifest only as a folder", "dir.nesmod", zip_build({{item("manifest.toml/", "")}}),
         "archive has no root manifest.toml"},
        {"manifest that fails its checks", "bad.nesmod", zip_build({{item("manifest.toml", manifest("1.0.0", "XYZ"))}}),
         "manifest has an invalid target"},
        {"version with a separator", "slash.nesmod", zip_build({{item("manifest.toml", manifest("1/0"))}}),
         "manifest has an invalid version"},
        {"version '..'", "dots.nesmod", zip_build({{item("manifest.toml", manifest(".."))}}),
         "manifest has an invalid version"},
        {"version longer than a folder name can be", "long.nesmod",
         zip_build({{item("manifest.toml", manifest(std::string(256, 'v')))}}), "manifest has an invalid version"},
        {"entry climbing out", "slip.nesmod", zip_build({{item("manifest.toml", manifest()), item("../x", "x")}}),
         "unsafe ZIP path: ../x"},
        {"checksum failure after files were staged", "crc.nesmod",
         zip_build({{item("manifest.toml", manifest()), item("a/b.txt", "b"), bad_crc}}),
         "ZIP entry checksum failed: later.bin"},
        {"encrypted entry", "enc.nesmod", zip_build({{item("manifest.toml", manifest()), encrypted}}),
         "encrypted ZIP entries are not supported"},
    };
    // Each case gets its own fresh mods folder and compares the whole root before and after, so a
    // staged but abandoned folder would also fail the test.
    for (const Case& c : cases) {
        ModsFolder mods("install_refused");
        const fs::path archive = mods.archive(c.file, c.archive);
        const auto before = folder_snapshot(mods.root);
        const Outcome o = install(mods.root, archive);
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(o.error, c.error) << c.what;
        EXPECT_EQ(folder_snapshot(mods.root), before) << c.what;
    }

    ModsFolder mods("install_missing");
    const fs::path missing = mods.scratch.path / "missing.nesmod";
    // A missing archive is refused with the path it could not open.
    EXPECT_EQ(install(mods.root, missing).error, "cannot open " + missing.string());
}

TEST(PackageInstall, PublishFailureRemovesTheStagingFolder) {
    ModsFolder mods("install_publish");
    // A regular file where the package folder must go makes publishing fail after extraction has
    // finished.
    write_bytes(mods.root / "packages" / "demo.pack", bytes_of("a file where the package folder goes"));
    const auto before = folder_snapshot(mods.root);
    const Outcome o = install(mods.root, mods.archive("p.nesmod", zip_build({{item("manifest.toml", manifest())}})));
    EXPECT_FALSE(o.ok);
    // rfind(..., 0) == 0 checks only that the error begins with this prefix, since the rest of the
    // message is not checked.
    EXPECT_EQ(o.error.rfind("cannot publish installed package: ", 0), 0u) << o.error;
    EXPECT_EQ(folder_snapshot(mods.root), before);
}

// A link already below the mods root is never followed: the package is not
// published through it and nothing appears where it points.
TEST(PackageInstall, ALinkBelowTheModsRootIsNotFollowed) {
    const bytes archive = zip_build({{item("manifest.toml", manifest())}});
    // The link is placed first at the package's own folder and then at the whole packages folder.
    for (const char* linked : {"packages/demo.pack", "packages"}) {
        ModsFolder mods("install_link");
        const fs::path outside = mods.scratch.path / "outside";
        fs::create_directories(outside);
        write_bytes(outside / "keep.txt", bytes_of("mine"));
        // The real folder is removed and replaced by a directory link to a folder outside the mods
        // root.
        fs::remove_all(mods.root / linked);
        fs::create_directory_symlink(outside, mods.root / linked);
        const Outcome o = install(mods.root, mods.archive("p.nesmod", archive));
        EXPECT_FALSE(o.ok) << linked;
        EXPECT_EQ(o.error.rfind("cannot publish installed package: ", 0), 0u) << o.error;
        // keep.txt alone shows that nothing was extracted or published through the link.
        EXPECT_EQ(folder_snapshot(outside).size(), 1u) << linked;   // keep.txt alone
    }
}

TEST(PackageInstall, AFifoNamedLikeAnArchiveIsRefusedAtOnce) {
    ModsFolder mods("install_fifo");
    const fs::path fifo = mods.scratch.path / "pipe.nesmod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // If opening the FIFO blocks, SIGALRM ends the process after 20 seconds, so the test fails
    // instead of hanging; alarm(0) cancels the alarm once the install returns.
    alarm(20);   // an install waiting on the FIFO fails here instead of hanging
    const Outcome o = install(mods.root, fifo);
    alarm(0);
    EXPECT_EQ(o.error, "cannot read " + fifo.string() + ": not a regular file");
}

// A package made by Info-ZIP zip, with a stored symbolic link among its files.
TEST(PackageInstall, GeneratedPackageInstallsWhole) {
    // The corpus directory comes from the ARCHIVE_CORPUS build definition.
    const fs::path corpus = fs::path(ARCHIVE_CORPUS) / "package";
    ScratchDir scratch("install_generated");
    const fs::path root = scratch.path / "mods";
    const Outcome o = install(root, corpus / "example.nesmod");
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.id + " " + o.version, "example.tiles 2.1.0");
    const fs::path folder = root / "packages" / "example.tiles" / "2.1.0";
    EXPECT_EQ(folder_snapshot(folder), folder_snapshot(corpus / "expected"));
    // The stored symbolic link must not be published as a link in the installed package.
    EXPECT_FALSE(fs::is_symlink(folder / "assets" / "link"));
    int entries = 0;
    // Only packages may be left in the mods root, so no staging folder remains after a successful
    // install.
    for (const auto& e : fs::directory_iterator(root)) {
        EXPECT_EQ(e.path().filename(), "packages");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}
