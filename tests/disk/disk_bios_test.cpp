// BIOS selection and verification, over temporary files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/cyc/disk/disk_bios.h"
#include "runner/cyc/machine/rom_image.h"
#include "tests/machine/fds_test_disk.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// temp_dir: creates a fresh directory under /tmp from the template, whose XXXXXX mkdtemp fills in
// place, and removes it with everything in it when the object goes out of scope, so each test
// works on its own files and leaves none behind.
struct temp_dir {
    fs::path path;
    temp_dir() {
        char tmpl[] = "/tmp/disk_bios_XXXXXX";
        // mkdtemp rewrites tmpl itself, which is why it is a writable array; path copies the
        // result before tmpl goes out of scope.
        path = mkdtemp(tmpl);
    }
    ~temp_dir() { fs::remove_all(path); }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path p = path / name;
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement
        // and the file is complete on disk before its path is handed to the code under check.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    std::string text(const std::string& name, const std::string& content) const {
        const fs::path p = path / name;
        std::ofstream(p) << content;
        return p.string();
    }
    // missing: names a file inside the directory without creating it, for the cases where nothing
    // can be read.
    std::string missing(const std::string& name) const { return (path / name).string(); }
};

// bios_bytes: builds a BIOS_SIZE image whose byte i is i*7+3 cut to 8 bits, so bytes 0, 1, 2 are
// 3, 10, 17; the bytes only need to be fixed and varied, so that their CRC can serve as the
// expected one and a one-bit change alters it.
std::vector<uint8_t> bios_bytes() {
    std::vector<uint8_t> b(BIOS_SIZE);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

// crc_of: the CRC32 of the whole buffer, chained from 0, which is the value passed as the expected
// CRC and printed in the messages.
uint32_t crc_of(const std::vector<uint8_t>& b) { return crc32_chain(0, b.data(), b.size()); }

// hex: eight uppercase hex digits with leading zeros, the form every BIOS message uses; 0x1A2B
// becomes "00001A2B".
std::string hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08X", v);
    return s;
}

}  // namespace

// Each row calls bios_check_file with a copy of the image requested. Besides the status, it checks
// that expected_crc32 is filled in on every outcome and that a copy of the bytes is handed back
// only for BIOS_OK.
TEST(BiosCheckFile, Verdicts) {
    temp_dir d;
    const auto good = bios_bytes();
    const uint32_t crc = crc_of(good);
    // longer holds the right bytes plus one more, and its message gives only its size, 8193, with
    // no CRC of its own: the size is judged before any CRC.
    auto longer = good;
    longer.push_back(0);
    auto wrong = good;
    // Flipping one bit of byte 100 keeps the size at 8192, so this file can only be refused on its
    // CRC, which the message then names.
    wrong[100] ^= 1;
    const std::string good_path = d.file("bios.rom", good);
    const std::string long_path = d.file("long.rom", longer);
    const std::string wrong_path = d.file("wrong.rom", wrong);
    const std::string gone = d.missing("gone.rom");

    // The c_str pointers stay valid through the loop because the strings they come from live until
    // the end of the test.
    struct row {
        const char* name;
        const char* path;
        int32_t status;
        std::string message;
    } rows[] = {
        {"accepted", good_path.c_str(), BIOS_OK, "FDS BIOS OK (CRC " + hex(crc) + ")"},
        {"one byte longer", long_path.c_str(), BIOS_WRONG, "Not the FDS BIOS: 8193 bytes (expected 8192 bytes, CRC " + hex(crc) + ")"},
        {"other bytes", wrong_path.c_str(), BIOS_WRONG,
         "Not the FDS BIOS: 8192 bytes, CRC " + hex(crc_of(wrong)) + " (expected 8192 bytes, CRC " + hex(crc) + ")"},
        {"missing", gone.c_str(), BIOS_UNREADABLE, "Cannot read " + gone},
        {"no path", nullptr, BIOS_UNREADABLE, "Cannot read (no file)"},
        {"empty path", "", BIOS_UNREADABLE, "Cannot read (no file)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bios_check c;
        EXPECT_EQ(bios_check_file(r.path, crc, true, &c), r.status);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(std::string(c.message), r.message);
        EXPECT_EQ(c.expected_crc32, crc);
        // The image pointer is set only on BIOS_OK, and the caller owns it; freeing the null
        // pointer of a failing row does nothing, so the free below needs no check.
        EXPECT_EQ(c.image != nullptr, r.status == BIOS_OK);
        if (c.image) {
            EXPECT_EQ(std::vector<uint8_t>(c.image, c.image + BIOS_SIZE), good);
        }
        std::free(c.image);
    }
    // With false as the third argument the file is still judged and its size recorded, but no copy
    // of its bytes is made, so image stays null.
    bios_check c;
    EXPECT_EQ(bios_check_file(good_path.c_str(), crc, false, &c), BIOS_OK);
    EXPECT_EQ(c.image, nullptr);
    EXPECT_EQ(c.size, 8192u);
}

// A file of another size is refused on its size, without reading it: a 2 GB
// file (sparse, so it costs no disk) is judged at once, in the check and in
// the selection the launcher's verdict uses, and its message names no CRC.
TEST(BiosCheckFile, WrongSizeIsRefusedUnread) {
    // The 2 GB file goes in a folder from test_scratch_dir instead of temp_dir.
    const fs::path big = fs::path(test_scratch_dir("bios_size")) / "big.rom";
    std::ofstream(big, std::ios::binary).put('x');
    // One byte is written, then resize_file extends the file to 2ull << 30 = 2147483648 bytes, the
    // number the messages print.
    fs::resize_file(big, 2ull << 30);
    const uint32_t crc = crc_of(bios_bytes());
    // The clock starts before both calls; the one-second bound at the end is what shows that
    // neither of them read the 2 GB.
    const auto start = std::chrono::steady_clock::now();
    bios_check c;
    EXPECT_EQ(bios_check_file(big.c_str(), crc, true, &c), BIOS_WRONG);
    EXPECT_EQ(c.size, 2ull << 30);
    // crc_read false records that no CRC was computed, which is why the message names only the
    // expected CRC.
    EXPECT_FALSE(c.crc_read);
    EXPECT_EQ(c.image, nullptr);
    EXPECT_EQ(std::string(c.message), "Not the FDS BIOS: 2147483648 bytes (expected 8192 bytes, CRC " + hex(crc) + ")");
    // The fields are the --fds-bios path, the config.ini path and the built-in path, then the
    // expected CRC; the file comes in as the config path, so the failure text names config.ini
    // [FDS] Bios.
    const bios_request req{nullptr, big.c_str(), nullptr, crc};
    EXPECT_EQ(bios_select(&req, false, &c), BIOS_WRONG);
    EXPECT_EQ(c.size, 2ull << 30);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    char text[640];
    bios_failure_text(&c, "game.fds", false, true, text, sizeof text);
    // Only the first line, up to the newline, is compared; the line after it carries the hint that
    // FailureTexts checks.
    EXPECT_EQ(std::string(text).substr(0, std::string(text).find('\n')),
              big.string() + " (config.ini [FDS] Bios) is not the FDS BIOS: 2147483648 bytes; expected 8192 bytes, CRC32 " +
                  hex(crc) + ".");
}

// With 0 as the expected CRC the check reads the .toml named after the file (see
// BiosSideFile.Naming); the rows show crc32 accepted quoted or bare, after a comment line and
// leading spaces, and followed by other words.
TEST(BiosCheckFile, SideFileOnlyWithoutAnExpectedCrc) {
    temp_dir d;
    const auto good = bios_bytes();
    const uint32_t crc = crc_of(good);
    const std::string quoted = d.file("a.bin", good);
    d.text("a.toml", "# side file\n crc32 = \"0x" + hex(crc) + "\"\n");
    const std::string bare = d.file("b.bin", good);
    d.text("b.toml", "crc32=0x" + hex(crc) + " trailing words\n");
    const std::string sized = d.file("c.bin", good);
    // c.toml names the right CRC but a size of 4096, so c.bin's 8192 bytes are refused on size,
    // and expected_size then reports 4096.
    d.text("c.toml", "crc32 = 0x" + hex(crc) + "\nsize = 4096\n");

    bios_check c;
    EXPECT_EQ(bios_check_file(quoted.c_str(), 0, false, &c), BIOS_OK);
    EXPECT_EQ(bios_check_file(bare.c_str(), 0, false, &c), BIOS_OK);
    // A side file that names another size never admits a file.
    EXPECT_EQ(bios_check_file(sized.c_str(), 0, false, &c), BIOS_WRONG);
    EXPECT_EQ(c.expected_size, 4096u);
    // With an expected CRC from the caller the side file has no effect.
    EXPECT_EQ(bios_check_file(quoted.c_str(), crc ^ 1, false, &c), BIOS_WRONG);
    // With the caller's CRC given, c.toml's size is ignored too, and c.bin passes on its 8192
    // bytes.
    EXPECT_EQ(bios_check_file(sized.c_str(), crc, false, &c), BIOS_OK);
}

// The rows show the order of the search and its stops: a --fds-bios path that cannot be read ends
// the search even when config.ini is good; a config file that is gone falls back to the built-in
// game.toml file with "The selected file is gone" prefixed; a config file with the wrong bytes
// ends the search without trying the built-in.
TEST(BiosSelect, SourcesAndMessages) {
    temp_dir d;
    const auto good = bios_bytes();
    const uint32_t crc = crc_of(good);
    auto bad = good;
    bad[0] ^= 0xFF;
    const std::string good_path = d.file("good.rom", good);
    const std::string bad_path = d.file("bad.rom", bad);
    const std::string gone = d.missing("gone.rom");
    // The temp directory itself serves as a path that exists but is not a regular file.
    const std::string dir = d.path.string();
    const std::string ok = "FDS BIOS OK (CRC " + hex(crc) + ")";

    struct row {
        const char* name;
        const char* cli;
        const char* config;
        const char* builtin;
        int32_t status;
        const char* source;
        std::string message;
        std::string path;
    } rows[] = {
        {"--fds-bios missing, config good", gone.c_str(), good_path.c_str(), nullptr, BIOS_UNREADABLE, "--fds-bios",
         "Cannot read --fds-bios " + gone + ": No such file or directory", gone},
        {"--fds-bios a folder", dir.c_str(), good_path.c_str(), nullptr, BIOS_UNREADABLE, "--fds-bios",
         "Cannot read --fds-bios " + dir + ": not a regular file", dir},
        {"--fds-bios good", good_path.c_str(), bad_path.c_str(), nullptr, BIOS_OK, "--fds-bios",
         ok + ", from --fds-bios", good_path},
        {"config good", nullptr, good_path.c_str(), bad_path.c_str(), BIOS_OK, "config.ini [FDS] Bios", ok, good_path},
        {"config gone, built-in good", nullptr, gone.c_str(), good_path.c_str(), BIOS_OK, "game.toml [fds] bios",
         "The selected file is gone; " + ok + ", from game.toml [fds] bios", good_path},
        {"config gone, nothing else", nullptr, gone.c_str(), nullptr, BIOS_UNREADABLE, nullptr,
         "The selected file is gone. No FDS BIOS selected", ""},
        {"config a folder, nothing else", nullptr, dir.c_str(), nullptr, BIOS_UNREADABLE, nullptr,
         "Cannot read the selected BIOS " + dir + ": not a regular file. No FDS BIOS selected", ""},
        {"no source", nullptr, "", "", BIOS_UNREADABLE, nullptr, "No FDS BIOS selected", ""},
        {"config wrong stops the search", nullptr, bad_path.c_str(), good_path.c_str(), BIOS_WRONG,
         "config.ini [FDS] Bios",
         "Not the FDS BIOS: 8192 bytes, CRC " + hex(crc_of(bad)) + " (expected 8192 bytes, CRC " + hex(crc) + ")",
         bad_path},
        {"built-in missing", nullptr, nullptr, gone.c_str(), BIOS_UNREADABLE, nullptr, "No FDS BIOS selected", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const bios_request req{r.cli, r.config, r.builtin, crc};
        bios_check c;
        EXPECT_EQ(bios_select(&req, true, &c), r.status);
        EXPECT_EQ(std::string(c.message), r.message);
        // A null source is compared as "(null)", so rows that select nothing can expect no source.
        EXPECT_EQ(std::string(c.source ? c.source : "(null)"), std::string(r.source ? r.source : "(null)"));
        // path holds the file that decided the result, and stays empty when nothing was selected,
        // even after a candidate was tried.
        EXPECT_EQ(std::string(c.path), r.path);
        EXPECT_EQ(c.image != nullptr, r.status == BIOS_OK);
        std::free(c.image);
    }
}

// The three checks are filled in by hand instead of from files: a config file with the wrong size
// and CRC, an unreadable --fds-bios path, and an empty check standing for no selection.
TEST(BiosSelect, FailureTexts) {
    bios_check wrong{};
    wrong.status = BIOS_WRONG;
    std::snprintf(wrong.path, sizeof wrong.path, "/x/bios.rom");
    wrong.source = "config.ini [FDS] Bios";
    wrong.size = 8192;
    wrong.crc32 = 0x12345678;
    // crc_read true makes the text include the file's own CRC32, 12345678, which the unread 2 GB
    // file's text leaves out.
    wrong.crc_read = true;
    wrong.expected_size = 8192;
    wrong.expected_crc32 = 0x9ABCDEF0;
    bios_check cli{};
    cli.status = BIOS_UNREADABLE;
    cli.source = "--fds-bios";
    std::snprintf(cli.path, sizeof cli.path, "/x/none.rom");
    std::snprintf(cli.message, sizeof cli.message, "Cannot read --fds-bios /x/none.rom: No such file or directory");
    bios_check none{};
    none.status = BIOS_UNREADABLE;

    const std::string window_hint =
        "choose it with Select BIOS... in the launcher, or set [FDS] Bios = <file> in config.ini beside the program";
    const std::string headless_hint =
        "give --fds-bios FILE, or build with game.toml [fds] bios (the window reads [FDS] Bios in its config.ini; "
        "headless runs do not)";
    struct row {
        const bios_check* check;
        bool cli_given, headless;
        std::string text;
    } rows[] = {
        {&wrong, false, false,
         "/x/bios.rom (config.ini [FDS] Bios) is not the FDS BIOS: 8192 bytes, CRC32 12345678; expected 8192 bytes, "
         "CRC32 9ABCDEF0.\nTo use the right file, " + window_hint + "."},
        {&wrong, true, true,
         "/x/bios.rom (config.ini [FDS] Bios) is not the FDS BIOS: 8192 bytes, CRC32 12345678; expected 8192 bytes, "
         "CRC32 9ABCDEF0.\nTo use the right file, give --fds-bios the RAM Adapter BIOS."},
        {&cli, true, true, "Cannot read --fds-bios /x/none.rom: No such file or directory."},
        {&none, false, true,
         "game.fds needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, " + headless_hint + "."},
        {&none, false, false,
         "game.fds needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, " + window_hint + "."},
    };
    // The arguments are the check, the game's name, whether --fds-bios was given, and whether the
    // run is headless; the rows show that a --fds-bios failure gets its own message with a final
    // period and no hint, while no selection picks the hint by the headless flag.
    for (const row& r : rows) {
        char text[640];
        bios_failure_text(r.check, "game.fds", r.cli_given, r.headless, text, sizeof text);
        EXPECT_EQ(std::string(text), r.text);
    }
}

// The side file's name replaces the extension of the last path component with .toml, or appends
// .toml when it has none; a dot in a folder name, after either kind of slash, is not taken as an
// extension.
TEST(BiosSideFile, Naming) {
    struct row {
        const char* bios;
        const char* side;
    } rows[] = {{"bios.rom", "bios.toml"},
                {"/a/b/disksys.bin", "/a/b/disksys.toml"},
                {"/a.v2/bios", "/a.v2/bios.toml"},
                {"c:\\x.y\\bios", "c:\\x.y\\bios.toml"},
                {"noext", "noext.toml"}};
    for (const row& r : rows) {
        char out[1024];
        ASSERT_TRUE(bios_side_file_path(r.bios, out, sizeof out));
        EXPECT_STREQ(out, r.side);
    }
    // "bios.toml" with its terminator needs 10 bytes, more than 8, so the call reports failure
    // instead of truncating.
    char small[8];
    EXPECT_FALSE(bios_side_file_path("bios.rom", small, sizeof small));
}

// nes is an iNES file: the 16-byte header, one 16384-byte PRG bank and one 8192-byte CHR bank, as
// bytes 4 and 5 say; cut to 1000 bytes it is still not taken as a disk.
TEST(ImageIsDisk, CartridgesAndLayouts) {
    temp_dir d;
    std::vector<uint8_t> nes(16 + 16384 + 8192, 0);
    const uint8_t header[6] = {'N', 'E', 'S', 0x1A, 1, 1};
    std::copy(header, header + 6, nes.begin());
    const std::vector<uint8_t> short_nes(nes.begin(), nes.begin() + 1000);
    const auto fds = test_fds_image(test_two_sides(), true);
    // 70000 bytes of one value have no disk layout, so the rows show such a file taken as a disk
    // only by a .qd or .QD name, and not by the mixed-case .Qd.
    const std::vector<uint8_t> junk(70000, 0x55);
    struct row {
        std::string path;
        bool disk;
    } rows[] = {
        {d.file("cart.nes", nes), false},
        {d.file("short.nes", short_nes), false},
        {d.file("game.fds", fds), true},
        {d.file("raw.qd", junk), true},
        {d.file("raw.QD", junk), true},
        {d.file("raw.Qd", junk), false},
        {d.file("empty.fds", {}), false},
        {d.missing("none.fds"), false},
        {d.path.string(), false},
    };
    // An empty .fds, a missing file and a folder are all refused, as are the null and empty paths
    // below.
    for (const row& r : rows) EXPECT_EQ(image_is_disk(r.path.c_str()), r.disk) << r.path;
    EXPECT_FALSE(image_is_disk(nullptr));
    EXPECT_FALSE(image_is_disk(""));
}
