// Package assets on top of the catalog: installing through the host table,
// external ROM verification and its cache, feature availability, and the HD
// pack preparation with its IPS patch and digest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "archive_fixtures.h"
#include "mod_catalog_fixture.h"
#include "mod_manager/hd_pack.h"
#include "mod_manager/mod_availability.h"
#include "mod_manager/mod_host_ops.h"
#include "mod_manager/mod_rom.h"

namespace fs = std::filesystem;

namespace {

// Digest text in the form the manifest's normalized_sha1 lists are written in.
std::string sha1_of(const bytes& b) { return sha1_hex(b); }

// Deterministic filler: byte i is seed + 7i + i/256, truncated to 8 bits, so different seeds give
// different content of the same size. Example: seed 3 starts 3, 10, 17.
bytes pattern(size_t size, uint8_t seed) {
    bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

// Prepends a 16-byte iNES header: the magic, PRG and CHR unit counts, flags 6 and 7, a zero byte
// 8, byte 9, and zeros for the rest. The tests pass flags6 0x04 for a trainer and flags7 0x08 with
// byte9 for the NES 2.0 exponent case.
bytes ines(uint8_t prg_units, uint8_t chr_units, const bytes& data, uint8_t flags6 = 0, uint8_t flags7 = 0,
           uint8_t byte9 = 0) {
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, prg_units, chr_units, flags6, flags7, 0, byte9};
    bytes b(sizeof header + data.size());
    std::copy(header, header + sizeof header, b.begin());
    std::copy(data.begin(), data.end(), b.begin() + sizeof header);
    return b;
}

// Renders one [[external_rom]] table as manifest TOML. label is id + " ROM" and identity is id + "
// (J)", which is why statuses read "Verified — raw (J)" and issue messages begin "owner ROM:". The
// digests become a quoted, comma-separated array.
std::string external_rom(const std::string& feature, const std::string& id, const std::string& format, size_t size,
                         const std::vector<std::string>& digests, bool required = true) {
    std::string list;
    for (const std::string& d : digests) list += (list.empty() ? "\"" : ", \"") + d + "\"";
    return "[[external_rom]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " ROM\"\nidentity = \"" + id + " (J)\"\nformat = \"" + format + "\"\nsize = " + std::to_string(size) +
           "\nrequired = " + (required ? "true" : "false") + "\nnormalized_sha1 = [" + list + "]\n";
}

// Fixture around a ModCatalog: each test adds packages, calls load, and then reaches the loaded
// manager through m().
class ModAssets : public ::testing::Test {
protected:
    ModCatalog c;
    ModManager& m() { return c.manager(); }
    // Looks up a loaded package and records a test failure when the id is absent.
    const ModPackage& package(const std::string& id) {
        const ModPackage* p = m().find_package(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
    // Throws when no ROM of the package has this id, so a mistyped id ends the test.
    const ModExternalRom& rom(const ModPackage& p, const std::string& id) {
        for (const ModExternalRom& r : p.external_roms)
            if (r.id == id) return r;
        throw std::runtime_error("no ROM " + id);
    }
    // Writes data under the catalog root's files folder, creating parent folders as needed. The
    // status table uses each case's description as the file name.
    fs::path file(const std::string& name, const bytes& data) {
        const fs::path path = c.root() / "files" / name;
        fs::create_directories(path.parent_path());
        write_bytes(path, data);
        return path;
    }
    // Selects path as this ROM's resource in the package state, then verifies it and returns only
    // the status text. force defaults to true, so each call rechecks the file unless a test passes
    // false to see the cached verdict.
    std::string verify(const std::string& pkg, const std::string& id, const fs::path& path, bool force = true) {
        const ModPackage& p = package(pkg);
        m().package_state(p).resources[id] = path.string();
        return mod_verify_external_rom(m(), p, rom(p, id), force).text;
    }
};

}  // namespace

// [SECTION] Install through the host table

TEST_F(ModAssets, InstallPackageThroughTheHostTable) {
    // A second package, so the package count after the first install can be checked as 2.
    c.add("other.pack", "0.9", mod_feature("x"));
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    const ModHostOps& ops = *mod_host_ops();
    ASSERT_NE(ops.install_package, nullptr);

    // Writes a minimal archive under the given file name: a manifest for new.pack at the given
    // version, plus 300 bytes stored with method 8 and therefore deflated by zlib.
    auto archive = [&](const std::string& name, const std::string& version) {
        const fs::path path = c.root() / name;
        write_bytes(path, zip_build({{ZipItem{"manifest.toml", bytes_of(mod_manifest("new.pack", version, mod_feature("f")))},
                                      ZipItem{"assets/a.bin", bytes(300, 1), 8}}}));
        return path;
    };
    // Success returns 1 and leaves last_error empty; on failure the streamed error text explains
    // why.
    ASSERT_EQ(ops.install_package(0, archive("first.nesmod", "1.0").c_str()), 1) << ops.last_error(0);
    EXPECT_STREQ(ops.last_error(0), "");
    EXPECT_EQ(ops.package_count(0), 2);
    EXPECT_EQ(ops.version_count(0, "new.pack"), 1);
    EXPECT_EQ(m().states["new.pack"].version, "1.0");
    EXPECT_TRUE(fs::is_regular_file(c.mods() / "packages/new.pack/1.0/assets/a.bin"));

    // An older version installed later becomes the chosen one.
    ASSERT_EQ(ops.install_package(0, archive("older.nesmod", "0.5").c_str()), 1) << ops.last_error(0);
    EXPECT_EQ(ops.version_count(0, "new.pack"), 2);
    // Both installed versions are counted, while find_package now reports the later-installed 0.5.
    EXPECT_EQ(m().find_package("new.pack")->version, "0.5");

    // A package made by Info-ZIP zip is listed by the catalog once installed.
    const fs::path generated = fs::path(ARCHIVE_CORPUS) / "package" / "example.nesmod";
    ASSERT_EQ(ops.install_package(0, generated.c_str()), 1) << ops.last_error(0);
    ModPackageInfo info;
    ASSERT_EQ(ops.get_package(0, 0, &info), 1);
    EXPECT_STREQ(info.id, "example.tiles");
    EXPECT_STREQ(info.version, "2.1.0");
    // Compared by snapshot: the installed tree must match the expected folder entry for entry and
    // byte for byte.
    EXPECT_EQ(folder_snapshot(c.mods() / "packages/example.tiles/2.1.0"),
              folder_snapshot(fs::path(ARCHIVE_CORPUS) / "package" / "expected"));

    // The snapshot taken before the two refused installs must equal the one after them, so a
    // refusal leaves nothing behind in the mods folder.
    const auto before = folder_snapshot(c.mods());
    EXPECT_EQ(ops.install_package(0, archive("again.nesmod", "1.0").c_str()), 0);
    EXPECT_STREQ(ops.last_error(0), "new.pack 1.0 is already installed");
    // Version 2.0 is not installed yet, yet the archive is refused for its .zip name alone.
    EXPECT_EQ(ops.install_package(0, archive("wrong.zip", "2.0").c_str()), 0);
    EXPECT_STREQ(ops.last_error(0), "NES mod archives must use the .nesmod extension");
    EXPECT_EQ(folder_snapshot(c.mods()), before);
}

// [SECTION] External ROM verification

TEST_F(ModAssets, ExternalRomStatusTable) {
    // raw has two accepted revisions. prg_chr is one 16384-byte PRG unit plus one 8192-byte CHR
    // unit, which matches ines(1, 1, ...) and gives the expected normalized size of 24576.
    const bytes raw = pattern(1000, 3), raw_rev = pattern(1000, 9);
    const bytes prg_chr = pattern(16384 + 8192, 5);
    const bytes n64 = pattern(64, 1);
    // swap16 swaps each byte pair and swap32 reverses each group of four bytes. Both work on a
    // copy, producing the byte-swapped and word-swapped forms of the image.
    auto swap16 = [](bytes b) {
        for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        return b;
    };
    auto swap32 = [](bytes b) {
        for (size_t i = 0; i + 3 < b.size(); i += 4) std::reverse(b.begin() + std::ptrdiff_t(i), b.begin() + std::ptrdiff_t(i) + 4);
        return b;
    };
    // Only the image carrying this big-endian magic is listed by digest, so the swapped forms
    // verify only once normalized back to it. The plain pattern, lacking any known magic, has an
    // unrecognized byte order.
    bytes n64_be = n64;
    const uint8_t be_magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(be_magic, be_magic + 4, n64_be.begin());

    // One package holds all four ROMs under feature f; opt is the only one that is not required.
    c.add("p", "1.0",
          mod_feature("f") + external_rom("f", "raw", "raw", 1000, {sha1_of(raw), sha1_of(raw_rev)}) +
              external_rom("f", "nes", "nes", prg_chr.size(), {sha1_of(prg_chr)}) +
              external_rom("f", "n64", "n64", 64, {sha1_of(n64_be)}) +
              external_rom("f", "opt", "raw", 1000, {sha1_of(raw)}, false));
    ASSERT_TRUE(c.load()) << mod_last_error_text();

    // A valid header followed by 8 extra bytes, so the file no longer equals header plus the
    // declared units.
    bytes headered_long = ines(1, 1, prg_chr);
    headered_long.insert(headered_long.end(), 8, 0);
    // Trainer images carry 512 bytes between the header and PRG; flags6 0x04 announces them below.
    bytes trainer_data = pattern(512, 0);
    trainer_data.insert(trainer_data.end(), prg_chr.begin(), prg_chr.end());

    struct Case {
        const char* what;
        std::string rom;
        bytes data;
        std::string status;
    } cases[] = {
        {"raw, first accepted revision", "raw", raw, "Verified — raw (J)"},
        {"raw, second accepted revision", "raw", raw_rev, "Verified — raw (J)"},
        {"raw, other content", "raw", pattern(1000, 4), "Checksum mismatch — unsupported ROM revision"},
        {"raw, other size", "raw", pattern(999, 3), "Wrong size — expected 1000 bytes"},
        {"nes, headered", "nes", ines(1, 1, prg_chr), "Verified — nes (J)"},
        {"nes, bare PRG and CHR", "nes", prg_chr, "Verified — nes (J)"},
        {"nes, headered with 8 extra bytes", "nes", headered_long, "Malformed or truncated NES ROM image"},
        {"nes, trainer", "nes", ines(1, 1, trainer_data, 0x04), "Trainer-bearing NES ROMs are unsupported"},
        {"nes, header of another size", "nes", ines(2, 1, prg_chr),
         "Wrong normalized NES size — expected 24576 bytes"},
        {"nes, bare data of another size", "nes", pattern(100, 1), "Wrong normalized NES size — expected 24576 bytes"},
        {"nes, NES 2.0 exponent size", "nes", ines(1, 1, prg_chr, 0, 0x08, 0x0F),
         "NES 2.0 exponent-sized ROMs are unsupported"},
        {"n64, big-endian", "n64", n64_be, "Verified — n64 (J)"},
        {"n64, byte-swapped", "n64", swap16(n64_be), "Verified — n64 (J)"},
        {"n64, word-swapped", "n64", swap32(n64_be), "Verified — n64 (J)"},
        {"n64, unknown order", "n64", n64, "Unrecognized N64 ROM byte order"},
    };
    // Each case writes its own file, named after the case text, and verifies it with force.
    for (const Case& k : cases) EXPECT_EQ(verify("p", k.rom, file(k.what, k.data)), k.status) << k.what;

    // The file was never written, so the ROM is selected but unreadable.
    EXPECT_EQ(verify("p", "raw", c.root() / "files" / "missing"), "Cannot read selected file");
    const ModPackage& p = package("p");
    // With every selection cleared, the status reflects only whether the ROM is required.
    m().package_state(p).resources.clear();
    EXPECT_EQ(mod_verify_external_rom(m(), p, rom(p, "raw"), true).text, "Not selected — required before enabling");
    EXPECT_EQ(mod_verify_external_rom(m(), p, rom(p, "opt"), true).text, "Not selected — optional");
}

// The cache here is keyed by size and last-write time: a rewrite that keeps both goes unseen until
// a forced check.
TEST_F(ModAssets, VerdictIsCachedUntilTheFileChangesOrACheckIsForced) {
    const bytes good = pattern(1000, 3);
    c.add("p", "1.0", mod_feature("f") + external_rom("f", "raw", "raw", 1000, {sha1_of(good)}));
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    const fs::path path = file("rom.bin", good);
    ASSERT_EQ(verify("p", "raw", path), "Verified — raw (J)");

    // Same size, same last-write time, other content: the cached verdict stands.
    const auto written = fs::last_write_time(path);
    // Restoring the earlier time after the rewrite makes size and time match the cached entry
    // again.
    write_bytes(path, pattern(1000, 4));
    fs::last_write_time(path, written);
    EXPECT_EQ(verify("p", "raw", path, false), "Verified — raw (J)");
    EXPECT_EQ(verify("p", "raw", path, true), "Checksum mismatch — unsupported ROM revision");
    // A new last-write time is seen without forcing.
    write_bytes(path, good);
    // The forced check just returned a mismatch for this size and old time. Verified here, without
    // forcing, shows that the new time caused a fresh read of the good content.
    fs::last_write_time(path, written + std::chrono::seconds(5));
    EXPECT_EQ(verify("p", "raw", path, false), "Verified — raw (J)");
}

// [SECTION] Feature availability

TEST_F(ModAssets, FeatureAvailabilityFollowsRomsAndHdPackFiles) {
    const bytes good = pattern(1000, 3);
    // Three features: rom depends on the owner ROM, hd on a pack in assets/hd, and linked on a
    // pack in a folder that becomes a link below.
    c.add("p", "1.0",
          mod_feature("rom") + mod_feature("hd") + mod_feature("linked") +
              external_rom("rom", "owner", "raw", 1000, {sha1_of(good)}) +
              "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"assets/hd\"\n"
              "[[hd_pack]]\nfeature = \"linked\"\ndirectory = \"linked\"\n");
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    const ModPackage& p = package("p");
    // Checks one feature with force true, collecting issues only when a vector is given.
    auto check = [&](const std::string& feature, std::vector<ModIssue>* issues) {
        return mod_check_feature(m(), p, *mod_find_feature(p, feature), true, issues);
    };

    std::vector<ModIssue> issues;
    // Nothing is selected, and the ROM is required, so the feature is unavailable.
    EXPECT_FALSE(check("rom", &issues));  // required and not chosen
    m().package_state(p).resources["owner"] = file("wrong.bin", pattern(1000, 4)).string();
    issues.clear();
    EXPECT_FALSE(check("rom", &issues));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].key, "external-rom:owner");
    // The issue message is the ROM label followed by the verify status text.
    EXPECT_EQ(issues[0].message, "owner ROM: Checksum mismatch — unsupported ROM revision");
    m().package_state(p).resources["owner"] = file("right.bin", good).string();
    // Passing nullptr shows the check works without an issue list.
    EXPECT_TRUE(check("rom", nullptr));

    const fs::path folder = c.mods() / "packages/p/1.0";
    issues.clear();
    // hires.txt does not exist yet; the single issue names it by its path inside the package.
    EXPECT_FALSE(check("hd", &issues));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].key, "hd-pack:assets");
    EXPECT_EQ(issues[0].message, "HD pack asset is missing or is a link: assets/hd/hires.txt");
    c.write("mods/packages/p/1.0/assets/hd/hires.txt", "<ver>106\n");
    EXPECT_TRUE(check("hd", nullptr));

    // A link anywhere on the way is refused, even when its target is fine.
    fs::create_directory_symlink(folder / "assets" / "hd", folder / "linked");
    issues.clear();
    // linked resolves to assets/hd, which now holds hires.txt, yet the path through the link is
    // refused.
    EXPECT_FALSE(check("linked", &issues));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "HD pack asset is missing or is a link: linked/hires.txt");
}

// [SECTION] IPS patches

TEST(HdPackIps, PatchTable) {
    // Frames records between the PATCH magic and EOF, with optional bytes appended after EOF.
    auto ips = [](std::initializer_list<bytes> records, bytes tail = {}) {
        bytes b = bytes_of("PATCH");
        for (const bytes& r : records) b.insert(b.end(), r.begin(), r.end());
        const bytes eof = bytes_of("EOF");
        b.insert(b.end(), eof.begin(), eof.end());
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Data record: 3-byte big-endian offset 0x14 (20), 2-byte size 2, then the bytes AA BB.
    const bytes data_at_20 = {0x00, 0x00, 0x14, 0x00, 0x02, 0xAA, 0xBB};
    // Run record: offset 0x1E (30), size 0 marking a run, a 2-byte count of 3, and fill byte CC,
    // covering bytes 30 to 32.
    const bytes run_at_30 = {0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x03, 0xCC};
    // Each case runs against a 64-byte ROM with lowest offset 16. Offset 0x0F is below that
    // offset. 0x3E plus 2 bytes ends exactly at byte 63, while 0x3F plus 2 passes it. A 3-byte
    // tail after EOF is accepted only when it equals 64, the ROM's own size.
    struct Case {
        const char* what;
        bytes patch;
        bool ok;
    } cases[] = {
        {"data and run records", ips({data_at_20, run_at_30}), true},
        {"no records", ips({}), true},
        {"EOF then the ROM's own size", ips({data_at_20}, {0x00, 0x00, 0x40}), true},
        {"EOF then another size", ips({data_at_20}, {0x00, 0x00, 0x41}), false},
        {"bytes after EOF", ips({data_at_20}, {0x00}), false},
        {"record inside the header", ips({{0x00, 0x00, 0x0F, 0x00, 0x01, 0x11}}), false},
        {"record past the end", ips({{0x00, 0x00, 0x3F, 0x00, 0x02, 0x11, 0x22}}), false},
        {"record ending at the last byte", ips({{0x00, 0x00, 0x3E, 0x00, 0x02, 0x11, 0x22}}), true},
        {"run of count 0", ips({{0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x11}}), false},
        {"run past the end", ips({{0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x02, 0x11}}), false},
        {"record cut short", bytes{'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x14, 0x00, 0x05, 0x01}, false},
        {"no EOF", bytes{'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x14, 0x00, 0x01, 0x01}, false},
        {"wrong magic", bytes_of("PATCXEOF"), false},
        {"too short", bytes_of("PATCH"), false},
    };
    // Every refused case gives the same message, and no case changes the ROM's size.
    for (const Case& k : cases) {
        bytes rom(64, 0);
        std::string error;
        EXPECT_EQ(hdpack_apply_ips(k.patch, rom, 16, &error), k.ok) << k.what;
        if (!k.ok) {
            EXPECT_EQ(error, "Invalid or incompatible HD pack IPS patch") << k.what;
        }
        EXPECT_EQ(rom.size(), 64u) << k.what;
    }
    bytes rom(64, 0);
    // A null error pointer is allowed. Bytes 29 and 33 sit just outside the two records and must
    // stay zero.
    ASSERT_TRUE(hdpack_apply_ips(ips({data_at_20, run_at_30}), rom, 16, nullptr));
    EXPECT_EQ(rom[20], 0xAA);
    EXPECT_EQ(rom[21], 0xBB);
    EXPECT_EQ(rom[29], 0x00);
    EXPECT_EQ(rom[30], 0xCC);
    EXPECT_EQ(rom[32], 0xCC);
    EXPECT_EQ(rom[33], 0x00);
}

// [SECTION] HD pack preparation

namespace {

// Activation callback for the HD pack plugin; it does nothing.
void noop_activate() {}

class HdPrepare : public ModAssets {
protected:
    // Package p 1.0 with feature hd whose pack lives in hd/, optionally patched.
    void add_pack(const std::string& patch_crc = "", const std::string& version = "1.0") {
        // The patch path and CRC are added only when a CRC is given. hires.txt is written in every
        // case, since preparation refuses a pack without it.
        std::string section = "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"hd\"\n";
        if (!patch_crc.empty()) section += "patch = \"hd/patch.ips\"\npatched_rom_crc32 = \"" + patch_crc + "\"\n";
        c.add("p", version, mod_feature("hd") + section);
        c.write("mods/packages/p/" + version + "/hd/hires.txt", "<ver>106\n");
    }
    // Claims feature hd of p for another plugin and for the HD pack plugin, then returns "ok" or
    // the error text so each test compares a single string.
    std::string prepare(const std::string& stock = "") {
        ModValidation v;
        v.claims.push_back({"other.plugin", "p", "hd", nullptr});
        v.claims.push_back({MOD_HD_PACK_PLUGIN, "p", "hd", nullptr});
        std::string error;
        return hdpack_prepare(m(), v, stock, &error) ? "ok" : error;
    }
    // Lowercase hex of hd_view.digest, two characters per byte, for comparison with sha1_hex
    // output.
    std::string digest() const {
        std::string hex;
        char two[3];
        for (uint8_t b : c.manager().hd_view.digest) {
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        return hex;
    }
};

}  // namespace

// An empty validation claims nothing, so preparation succeeds and leaves both the directory and
// the view unset.
TEST_F(HdPrepare, NothingClaimedPreparesNothing) {
    add_pack();
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    std::string error;
    EXPECT_TRUE(hdpack_prepare(m(), ModValidation(), "", &error));
    EXPECT_TRUE(m().hd_directory.empty());
    EXPECT_EQ(m().hd_view.directory, nullptr);
}

TEST_F(HdPrepare, DigestNamesTheExactAssetSet) {
    add_pack();
    c.write("mods/packages/p/1.0/hd/a/b", "one");
    c.write("mods/packages/p/1.0/hd/a-b", "two");
    // An empty folder; no entry for it appears in the expected digest input below.
    fs::create_directories(c.mods() / "packages/p/1.0/hd/empty");
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    ASSERT_EQ(prepare(), "ok");

    // The documented layout: seven fixed items, then each file (element-wise
    // order: "a/b" before "a-b") with the SHA-1 text of its content.
    std::string input;
    // Seven NUL-terminated items: p, 1.0, hd, the catalog id, the target, hd again, and an empty
    // item.
    for (const std::string& item : {std::string("p"), std::string("1.0"), std::string("hd"), std::string(kCatalog),
                                     std::string(kTarget), std::string("hd"), std::string()})
        input += item + '\0';
    // Each file adds its relative path, a NUL, the SHA-1 hex of its content, and a NUL. By byte
    // order "a-b" would come first, since '-' is 0x2D and '/' is 0x2F. Comparing path elements
    // instead puts "a" before "a-b", so "a/b" is listed first.
    for (const auto& [rel, content] : {std::pair<std::string, std::string>{"a/b", "one"}, {"a-b", "two"},
                                       {"hires.txt", "<ver>106\n"}})
        input += rel + '\0' + sha1_hex(bytes_of(content)) + '\0';
    EXPECT_EQ(digest(), sha1_hex(bytes_of(input)));
    EXPECT_EQ(m().hd_identity, "p:1.0:hd");
    EXPECT_EQ(m().hd_directory, (c.mods() / "packages/p/1.0/hd").string());
    EXPECT_EQ(std::string(m().hd_view.directory), m().hd_directory);
    // No patch is declared, so the view carries no ROM.
    EXPECT_EQ(m().hd_view.rom, nullptr);
    EXPECT_EQ(m().hd_view.rom_size, 0);

    // Each step below changes exactly one input and must change the digest. Restoring the content
    // alone gives back the same digest.
    const std::string base = digest();
    c.write("mods/packages/p/1.0/hd/a-b", "TWO");
    ASSERT_EQ(prepare(), "ok");
    EXPECT_NE(digest(), base) << "content";
    c.write("mods/packages/p/1.0/hd/a-b", "two");
    ASSERT_EQ(prepare(), "ok");
    EXPECT_EQ(digest(), base) << "same files again";
    fs::rename(c.mods() / "packages/p/1.0/hd/a-b", c.mods() / "packages/p/1.0/hd/a-c");
    ASSERT_EQ(prepare(), "ok");
    EXPECT_NE(digest(), base) << "relative path";
    fs::rename(c.mods() / "packages/p/1.0/hd/a-c", c.mods() / "packages/p/1.0/hd/a-b");
    // The catalog id and target CRC are set on the manager directly, then restored or left for the
    // next step.
    m().catalog_id = "another-game";
    ASSERT_EQ(prepare(), "ok");
    EXPECT_NE(digest(), base) << "catalog id";
    m().catalog_id = kCatalog;
    m().target_rom_crc32 = "ffffffff";
    ASSERT_EQ(prepare(), "ok");
    EXPECT_NE(digest(), base) << "target";
}

TEST_F(HdPrepare, FolderLimitsLinksAndSpecialFiles) {
    add_pack();
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    const fs::path hd = c.mods() / "packages/p/1.0/hd";
    // f1 to f4095 plus hires.txt make 4096 files, together with two nested empty folders, and the
    // pack still passes. The one extra file written next is refused.
    for (int i = 1; i < 4096; ++i) write_bytes(hd / ("f" + std::to_string(i)), {});  // hires.txt is the 4096th
    fs::create_directories(hd / "empty" / "deeper");
    EXPECT_EQ(prepare(), "ok");
    write_bytes(hd / "empty" / "one-more", {});
    EXPECT_EQ(prepare(), "HD pack exceeds package asset limits");
    fs::remove(hd / "empty" / "one-more");

    // resize_file makes f1 MOD_FILE_LIMIT bytes long without writing data, and a file of that size
    // is already refused.
    fs::resize_file(hd / "f1", MOD_FILE_LIMIT);  // sparse
    EXPECT_EQ(prepare(), "HD pack exceeds package asset limits");
    fs::resize_file(hd / "f1", 0);

    // A link is refused even though its target is an ordinary file inside the pack.
    fs::create_symlink(hd / "hires.txt", hd / "empty" / "link");
    EXPECT_EQ(prepare(), "HD pack assets must be ordinary files and directories");
    fs::remove(hd / "empty" / "link");
    ASSERT_EQ(mkfifo((hd / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(prepare(), "HD pack assets must be ordinary files and directories");
    fs::remove(hd / "fifo");
    // After cleanup the pack is accepted again, so each earlier refusal came from the single entry
    // added.
    EXPECT_EQ(prepare(), "ok");

    fs::remove(hd / "hires.txt");
    EXPECT_EQ(prepare(), "HD pack directory must contain hires.txt");
}

TEST_F(HdPrepare, PatchIsAppliedToTheStockInesRom) {
    const bytes prg = pattern(16384, 2);
    const bytes stock = ines(1, 0, prg);
    // Set 4 bytes at file offset 0x20 (inside PRG) to 1 2 3 4.
    const bytes patch = {'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x20, 0x00, 0x04, 1, 2, 3, 4, 'E', 'O', 'F'};
    // The expected result built by hand: the record's four data bytes (patch[10..13]) copied to
    // file offset 0x20. The declared CRC covers everything after the 16-byte header.
    bytes patched = stock;
    std::copy(patch.begin() + 10, patch.begin() + 14, patched.begin() + 0x20);
    const std::string crc = mod_crc32_text(mod_crc32(patched.data() + 16, patched.size() - 16));

    add_pack(crc);
    c.write("mods/packages/p/1.0/hd/patch.ips", std::string(patch.begin(), patch.end()));
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    const fs::path stock_path = file("stock.nes", stock);
    ASSERT_EQ(prepare(stock_path.string()), "ok");
    // hd_patched_rom holds the patched ROM without its header, and the view points into it with
    // its 16384-byte size.
    EXPECT_EQ(m().hd_patched_rom, bytes(patched.begin() + 16, patched.end()));
    EXPECT_EQ(m().hd_view.rom, m().hd_patched_rom.data());
    EXPECT_EQ(m().hd_view.rom_size, 16384);

    // An FDS image, an empty path, and a 4-byte iNES header with no body are each refused with the
    // same stock-ROM message.
    bytes fds = {'F', 'D', 'S', 0x1A, 1};
    fds.resize(16 + 65500, 0);
    EXPECT_EQ(prepare(file("disk.fds", fds).string()), "HD pack patch requires the verified stock iNES ROM");
    EXPECT_EQ(prepare(""), "HD pack patch requires the verified stock iNES ROM");
    EXPECT_EQ(prepare(file("short.nes", bytes{'N', 'E', 'S', 0x1A}).string()),
              "HD pack patch requires the verified stock iNES ROM");
    // A valid iNES ROM with other PRG content reaches the CRC check and fails it.
    EXPECT_EQ(prepare(file("other.nes", ines(1, 0, pattern(16384, 3))).string()),
              "HD pack patched ROM does not match its declared CRC32");
    // With a trainer the data start at 528: a record at 0x20 lands inside the trainer.
    bytes with_trainer = pattern(512, 0);
    with_trainer.insert(with_trainer.end(), prg.begin(), prg.end());
    EXPECT_EQ(prepare(file("trainer.nes", ines(1, 0, with_trainer, 0x04)).string()),
              "Invalid or incompatible HD pack IPS patch");
}

TEST_F(HdPrepare, DirectoryTooLongForTheRenderer) {
    // Directory parts of 200, 200 and 120 characters make a path that the test requires to be at
    // least HD_PACK_MAX_DIRECTORY long.
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(120, 'f');
    c.add("p", "1.0", mod_feature("hd") + "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"" + deep + "\"\n");
    c.write("mods/packages/p/1.0/" + deep + "/hires.txt", "x");
    ASSERT_TRUE(c.load()) << mod_last_error_text();
    EXPECT_EQ(prepare(), "HD pack directory path is too long for the renderer");
    EXPECT_GE(m().hd_directory.size(), HD_PACK_MAX_DIRECTORY);
    // The directory is still recorded in hd_directory, but no view is published.
    EXPECT_EQ(m().hd_view.directory, nullptr);
}

// The commit for Play prepares the claimed pack, and refuses Play when it cannot.
TEST_F(HdPrepare, CommitPreparesTheEnabledPack) {
    // Registers the HD pack plugin with the no-op activation; registration returns 1.
    ASSERT_EQ(mod_register_plugin(MOD_HD_PACK_PLUGIN, noop_activate), 1);
    // A 16-byte FDS header followed by 65500 bytes of 0x11. The target CRC is taken over the bytes
    // after the header, and the catalog is loaded against that target.
    bytes fds = {'F', 'D', 'S', 0x1A, 1};
    fds.resize(16 + 65500, 0x11);
    const fs::path image = file("game.fds", fds);
    const std::string target = mod_crc32_text(mod_crc32(fds.data() + 16, fds.size() - 16));

    c.write("mods/packages/p/1.0/manifest.toml",
            mod_manifest("p", "1.0", mod_feature("hd", "default_enabled = true\n") +
                                         "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"hd\"\n",
                         kCatalog, target));
    c.write("mods/packages/p/1.0/hd/hires.txt", "<ver>106\n");
    ASSERT_EQ(mod_catalog_load(c.mods().c_str(), kCatalog, target.c_str()), 1) << mod_last_error_text();
    ASSERT_EQ(mod_launch_apply(image.c_str()), 1) << mod_last_error_text();
    EXPECT_EQ(m().hd_identity, "p:1.0:hd");
    EXPECT_NE(m().hd_view.directory, nullptr);

    // The same pack with a patch cannot be prepared for a disk image.
    c.write("mods/packages/p/1.1/manifest.toml",
            mod_manifest("p", "1.1", mod_feature("hd", "default_enabled = true\n") +
                                         "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"hd\"\n"
                                         "patch = \"hd/p.ips\"\npatched_rom_crc32 = \"00000000\"\n",
                         kCatalog, target));
    c.write("mods/packages/p/1.1/hd/hires.txt", "<ver>106\n");
    c.write("mods/packages/p/1.1/hd/p.ips", "PATCHEOF");
    ASSERT_EQ(mod_catalog_load(c.mods().c_str(), kCatalog, target.c_str()), 1) << mod_last_error_text();
    // Choosing 1.1 directly in the package state makes the next launch use the patched pack.
    m().states["p"].version = "1.1";
    // The disk image is no iNES ROM, so the launch is refused. The refusal leaves no HD identity
    // and no committed resources.
    EXPECT_EQ(mod_launch_apply(image.c_str()), 0);
    EXPECT_STREQ(mod_last_error_text(), "HD pack patch requires the verified stock iNES ROM");
    EXPECT_TRUE(m().hd_identity.empty());
    EXPECT_TRUE(m().committed_resources.empty());
}
