// Checksums against published test vectors, and image identification.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mod_manager/mod_rom.h"
#include "mod_test_files.h"

namespace {

// Copies the text byte for byte, so sha1_hex sees it as raw data.
std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(ModChecksums, KnownVectors) {
    const std::string check = "123456789";
    // mod_crc32_text writes the sum as eight lowercase hex digits.
    EXPECT_EQ(mod_crc32_text(mod_crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size())), "cbf43926");
    // Empty input with a null pointer gives a zero sum, printed with its leading zeros kept.
    EXPECT_EQ(mod_crc32_text(mod_crc32(nullptr, 0)), "00000000");
    struct Row {
        std::string input;
        const char* sha1;
    };
    const std::vector<Row> rows = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first padding block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // On failure the input length is printed instead of the input, which for the million-byte row
    // would flood the log.
    for (const Row& r : rows) EXPECT_EQ(sha1_hex(bytes_of(r.input)), r.sha1) << r.input.size();
}

TEST(ModRomIdentify, ImageForms) {
    ModScratch scratch;
    // One byte, a 14-character signature and 65500 - 15 = 65485 filler bytes make a 65500-byte
    // disk side.
    std::string side = std::string(1, '\x01') + "*NINTENDO-HVC*" + std::string(65500 - 15, '\x5a');
    // A 16-byte header: five leading bytes, then eleven zeros.
    const std::string header = std::string("FDS\x1a\x01", 5) + std::string(11, '\0');
    std::string nes = std::string("NES\x1a\x01\x01", 6) + std::string(10, '\0') + std::string(24576, '\x11');
    const std::string bare_crc =
        mod_crc32_text(mod_crc32(reinterpret_cast<const uint8_t*>(side.data()), side.size()));
    // The .nes CRC starts after the 16-byte header.
    const std::string nes_crc =
        mod_crc32_text(mod_crc32(reinterpret_cast<const uint8_t*>(nes.data()) + 16, nes.size() - 16));
    struct Row {
        const char* name;
        std::string content;
        std::string crc;   // empty: refused
    };
    // headed.fds must match the bare side's CRC, so its header is skipped; 15 bytes (the marker
    // byte plus the signature) are the shortest image accepted, while 14 bytes, a header alone, or
    // a signature differing by one letter are refused.
    const std::vector<Row> rows = {
        {"bare.fds", side, bare_crc},
        {"headed.fds", header + side, bare_crc},
        {"game.nes", nes, nes_crc},
        {"fifteen.fds", side.substr(0, 15), mod_crc32_text(mod_crc32(reinterpret_cast<const uint8_t*>(side.data()), 15))},
        {"fourteen.fds", side.substr(0, 14), ""},
        {"header-only.nes", nes.substr(0, 16), ""},
        {"image.qd", std::string("\x01*NINTENDO-HVQ*", 15) + std::string(100, '\0'), ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string crc, error;
        const bool ok = rom_identify(scratch.write(r.name, r.content), &crc, &error);
        EXPECT_EQ(ok, !r.crc.empty());
        if (ok) EXPECT_EQ(crc, r.crc);
        else EXPECT_EQ(error, "selected image is not a valid iNES ROM or FDS disk image");
    }
    std::string crc, error;
    // A missing file gets its own message with the path, separate from the single message used for
    // unrecognized contents.
    EXPECT_FALSE(rom_identify(scratch.root() / "missing.fds", &crc, &error));
    EXPECT_EQ(error, "cannot open " + (scratch.root() / "missing.fds").string());
}

}  // namespace
