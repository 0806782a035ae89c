// The ROM database mechanism (with injected tables), the post-rules and the
// CRC-32 behind the lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/cyc/machine/rom_image.h"
#include "tests/machine/cart_harness.h"

namespace {

using H = rom_header_bytes;

// 0xCBF43926 is the standard CRC-32 check value over the ASCII digits 1 to 9. A zero-length run
// returns the seed unchanged. Seeding the last five bytes with the CRC of the first four gives the
// same result as one pass, and that chaining is what lets the key be taken over PRG and CHR in
// pieces.
TEST(Crc32Chain, KnownValuesAndChaining) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32_chain(0, check, sizeof check), 0xCBF43926u);
    EXPECT_EQ(crc32_chain(0, check, 0), 0u);
    EXPECT_EQ(crc32_chain(crc32_chain(0, check, 4), check + 4, 5), 0xCBF43926u);
    const uint8_t zeros[32] = {};
    EXPECT_EQ(crc32_chain(0, zeros, sizeof zeros), 0x190A55ADu);
}

// CRC-32 of the PRG and CHR bytes that rom_build_image writes.
uint32_t data_crc(const H& h) {
    const std::vector<uint8_t> image = rom_build_full(h);
    // Bit 2 of flag byte 6 marks a 512-byte trainer after the 16-byte header, so PRG starts at 16
    // + 512 = 528. Everything from there to the end of the built image is hashed.
    const size_t offset = (h.b[6] & 4) ? 528 : 16;
    return crc32_chain(0, image.data() + offset, image.size() - offset);
}

// Value-initialised, so every column not set here starts at zero: submapper 0, mirroring 0 (keep
// the header's), four_screen 0, no ram_override, zero RAM sizes and zeroed reserved bytes.
rom_fixup row(uint32_t crc, uint16_t mapper, uint16_t header_mapper) {
    rom_fixup r{};
    r.crc32 = crc;
    r.mapper = mapper;
    r.header_mapper = header_mapper;
    return r;
}

// Each test fills rows and calls install, and calls it again after every reassignment so the
// lookup is given the current data and size. TearDown installs an empty table so no rows reach
// later tests.
class RomDatabaseTest : public ::testing::Test {
protected:
    std::vector<rom_fixup> rows;
    void install() { rom_set_fixup_table({rows.data(), rows.size()}); }
    void TearDown() override { rom_set_fixup_table({nullptr, 0}); }

    // The image has exactly the PRG and CHR sizes the header declares, plus tail extra bytes after
    // them. A failed probe is recorded but does not stop the test, and a zeroed info is returned
    // in that case.
    rom_header_info probe(const H& h, size_t tail = 0) {
        const std::vector<uint8_t> image = rom_build_image(h, rom_declared_prg(h), rom_declared_chr(h), tail);
        rom_header_info info{};
        EXPECT_TRUE(rom_probe_cartridge(image.data(), image.size(), &info));
        return info;
    }
};

// Rows are tried in order. Row 0 has the wrong CRC, and row 1 has the right CRC but header_mapper
// 118 against the header's 4. Row 2 is therefore the first match and gives submapper 1; row 3
// would give 2 but is never reached.
TEST_F(RomDatabaseTest, FirstMatchingRowWins) {
    const H h = H::ines(4, 2, 1);
    const uint32_t crc = data_crc(h);
    rows = {row(crc ^ 1, 4, 4), row(crc, 118, 118), row(crc, 4, 4), row(crc, 4, 4)};
    rows[0].submapper = 9;  // CRC differs
    rows[1].submapper = 8;  // neither mapper column matches the header's 4
    rows[2].submapper = 1;
    rows[3].submapper = 2;
    install();
    const rom_header_info info = probe(h);
    EXPECT_EQ(info.mapper, 4);
    EXPECT_EQ(info.submapper, 1);
}

// The row matches on header_mapper 19, and its mapper column 210 replaces the header's number.
// Mirroring column 2 turns the header's horizontal into vertical = 1.
TEST_F(RomDatabaseTest, RenumberingRow) {
    const H h = H::ines(19, 8, 16);
    rows = {row(data_crc(h), 210, 19)};
    rows[0].submapper = 2;
    rows[0].mirroring = 2;
    install();
    const rom_header_info info = probe(h);
    EXPECT_EQ(info.mapper, 210);
    EXPECT_EQ(info.submapper, 2);
    EXPECT_EQ(info.vertical, 1);
}

// Mirroring column: 0 keeps the header, 1 forces horizontal, 2 forces vertical. The four_screen
// column is copied whatever its value, so a row with 0 clears a header's four-screen bit.
TEST_F(RomDatabaseTest, MirroringAndFourScreenColumns) {
    struct mirror_case {
        uint8_t row_mirroring, row_four_screen;
        bool header_vertical, header_four;
        uint8_t vertical, four_screen;
    };
    const mirror_case cases[] = {
        {0, 0, true, false, 1, 0},  // 0 keeps the header's mirroring
        {0, 0, false, false, 0, 0},
        {1, 0, true, false, 0, 0},
        {2, 0, false, false, 1, 0},
        {0, 0, false, true, 0, 0},  // four-screen is always applied, clearing too
        {0, 1, false, false, 0, 1},
    };
    for (const mirror_case& c : cases) {
        H h = H::ines(4, 2, 1);
        if (c.header_vertical) h.vertical();
        if (c.header_four) h.four_screen();
        rows = {row(data_crc(h), 4, 4)};
        rows[0].mirroring = c.row_mirroring;
        rows[0].four_screen = c.row_four_screen;
        install();
        const rom_header_info info = probe(h);
        EXPECT_EQ(info.vertical, c.vertical) << int(c.row_mirroring) << " " << c.header_vertical;
        EXPECT_EQ(info.four_screen, c.four_screen) << int(c.row_four_screen) << " " << c.header_four;
    }
}

// Without ram_override the row's RAM columns are ignored, and the mapper 4 header with its battery
// bit keeps 8 KB of NVRAM. With ram_override both sizes come from the row, and battery is set
// exactly when the row's NVRAM is nonzero.
TEST_F(RomDatabaseTest, RamOverride) {
    const H h = H::ines(4, 2, 1).battery();
    rows = {row(data_crc(h), 4, 4)};
    rows[0].prg_ram = 0x2000;
    install();
    rom_header_info info = probe(h);
    EXPECT_EQ(info.prg_nvram_size, 8192u) << "without ram_override the header's sizes stay";
    EXPECT_EQ(info.battery, 1);

    rows[0].ram_override = 1;
    install();
    info = probe(h);
    EXPECT_EQ(info.prg_ram_size, 0x2000u);
    EXPECT_EQ(info.prg_nvram_size, 0u);
    EXPECT_EQ(info.battery, 0);

    rows[0].prg_ram = 0;
    rows[0].prg_nvram = 0x2000;
    install();
    info = probe(H::ines(4, 2, 1));  // no battery bit in the header: the row's NVRAM sets it
    EXPECT_EQ(info.prg_ram_size, 0u);
    EXPECT_EQ(info.prg_nvram_size, 0x2000u);
    EXPECT_EQ(info.battery, 1);
}

// For mappers 1 and 155, an old header with byte 8 = 1 states 1 × 8 KB of plain RAM, and that
// survives a ram_override row; the row's other columns still apply. With byte 8 = 0, the row's 8
// KB of NVRAM and the battery take over.
TEST_F(RomDatabaseTest, ExplicitMmc1RamSizeWinsOverTheRow) {
    for (uint16_t mapper : {uint16_t(1), uint16_t(155)}) {
        const H explicit_ram = H::ines(mapper, 8, 1).byte(8, 1);
        rows = {row(data_crc(explicit_ram), mapper, mapper)};
        rows[0].ram_override = 1;
        rows[0].prg_nvram = 0x2000;
        rows[0].submapper = 5;
        install();
        rom_header_info info = probe(explicit_ram);
        EXPECT_EQ(info.prg_ram_size, 8192u);
        EXPECT_EQ(info.prg_nvram_size, 0u);
        EXPECT_EQ(info.battery, 0);
        EXPECT_EQ(info.submapper, 5) << "the rest of the row still applies";

        info = probe(H::ines(mapper, 8, 1));  // byte 8 = 0: the row's sizes
        EXPECT_EQ(info.prg_ram_size, 0u);
        EXPECT_EQ(info.prg_nvram_size, 0x2000u);
        EXPECT_EQ(info.battery, 1);
    }
    // Only MMC1 keeps an explicit size.
    const H other = H::ines(4, 2, 1).byte(8, 1);
    rows = {row(data_crc(other), 4, 4)};
    rows[0].ram_override = 1;
    rows[0].prg_nvram = 0x2000;
    install();
    EXPECT_EQ(probe(other).prg_nvram_size, 0x2000u);
}

// The row's four_screen = 1 serves as the witness that the row was applied. Only 185 and 210 NES
// 2.0 headers with submapper 0 reach the lookup.
TEST_F(RomDatabaseTest, Nes2ConsultedOnlyFor185And210WithSubmapper0) {
    struct consult_case {
        uint16_t mapper;
        uint8_t submapper;
        bool applied;
    };
    const consult_case cases[] = {
        {185, 0, true}, {210, 0, true}, {185, 4, false}, {210, 1, false}, {4, 0, false}, {1, 0, false},
    };
    for (const consult_case& c : cases) {
        const H h = H::nes2(c.mapper, c.submapper, 2, 1);
        rows = {row(data_crc(h), c.mapper, c.mapper)};
        rows[0].submapper = 6;
        rows[0].four_screen = 1;
        install();
        const rom_header_info info = probe(h);
        EXPECT_EQ(info.four_screen, c.applied ? 1 : 0) << c.mapper << "/" << int(c.submapper);
    }
}

// The key is computed from an image with no extras. Adding 100 bytes after CHR, or a trainer
// before PRG, must still hit the same row.
TEST_F(RomDatabaseTest, CrcCoversPrgAndChrOnly) {
    const H h = H::ines(4, 2, 1);
    rows = {row(data_crc(h), 4, 4)};
    rows[0].submapper = 3;
    install();
    EXPECT_EQ(probe(h, 100).submapper, 3) << "bytes behind the CHR ROM are not part of the key";
    EXPECT_EQ(probe(H(h).trainer()).submapper, 3) << "the trainer is not part of the key";
}

// Without a row, an old 210 header with no battery becomes submapper 2 (see the last test). Here
// the matching row keeps submapper 0, so the post-rules do not run after a match.
TEST_F(RomDatabaseTest, MatchingRowSkipsThePostRules) {
    const H h = H::ines(210, 2, 1);
    rows = {row(data_crc(h), 210, 210)};  // submapper 0 in the row
    install();
    EXPECT_EQ(probe(h).submapper, 0);
}

struct post_rule_case {
    uint16_t mapper;
    bool nes2;
    uint8_t submapper, four_screen, battery;
    uint32_t prg_ram, prg_nvram;
    uint8_t want_submapper, want_four;
    uint32_t want_ram;
};

// A null table with count 0 leaves only the post-rules. An old mapper 78 header with four-screen
// becomes submapper 3 with four-screen cleared. Mappers 80 and 207 get 128 bytes of RAM, and 82
// and 552 get 5120 bytes unless RAM or NVRAM is already given. NES 2.0 210 with submapper 0
// becomes 1 with a battery and 2 without, while an explicit submapper stays.
TEST(RomPostRules, WithoutADatabaseRow) {
    const post_rule_case cases[] = {
        {78, false, 0, 1, 0, 0, 0, 3, 0, 0},      // old JF-16 headers set four-screen for one-screen
        {78, true, 0, 1, 0, 0, 0, 0, 1, 0},       // NES 2.0 headers are taken as they are
        {78, false, 1, 1, 0, 0, 0, 1, 1, 0},
        {80, true, 0, 0, 0, 0, 0, 0, 0, 128},
        {207, true, 0, 0, 0, 0, 0, 0, 0, 128},
        {82, true, 0, 0, 0, 0, 0, 0, 0, 5120},
        {552, true, 0, 0, 0, 0, 0, 0, 0, 5120},
        {82, true, 0, 0, 0, 0, 8192, 0, 0, 0},    // NVRAM given: nothing added
        {82, true, 0, 0, 0, 2048, 0, 0, 0, 2048},
        {210, true, 0, 0, 1, 0, 0, 1, 0, 0},
        {210, true, 0, 0, 0, 0, 0, 2, 0, 0},
        {210, true, 2, 0, 1, 0, 0, 2, 0, 0},
    };
    for (const post_rule_case& c : cases) {
        rom_header_info info{};
        info.mapper = c.mapper;
        info.nes2 = c.nes2;
        info.submapper = c.submapper;
        info.four_screen = c.four_screen;
        info.battery = c.battery;
        info.prg_ram_size = c.prg_ram;
        info.prg_nvram_size = c.prg_nvram;
        rom_apply_fixups(&info, nullptr, 0);
        EXPECT_EQ(info.submapper, c.want_submapper) << c.mapper;
        EXPECT_EQ(info.four_screen, c.want_four) << c.mapper;
        EXPECT_EQ(info.prg_ram_size, c.want_ram) << c.mapper;
    }
}

// Goes through the full probe with no table installed, so the post-rules decide both the submapper
// and the empty RAM sizes.
TEST(RomPostRules, OldMapper210WithoutBatteryBecomesSubmapper2WithoutRam) {
    const H h = H::ines(210, 2, 1);
    const std::vector<uint8_t> image = rom_build_full(h);
    rom_header_info info{};
    ASSERT_TRUE(rom_probe_cartridge(image.data(), image.size(), &info));
    EXPECT_EQ(info.submapper, 2);
    EXPECT_EQ(info.prg_ram_size, 0u);
    EXPECT_EQ(info.prg_nvram_size, 0u);
}

}  // namespace
