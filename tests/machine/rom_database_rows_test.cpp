// The shipped ROM database: real images are found by the CRC-32 of their PRG
// and CHR ROM, and their corrections reach the loaded machine and its save
// file. No real image is needed: each chip of a stand-in image has its bytes
// forged to the CRC-32 the public list gives for that chip, and the CRC of
// PRG then CHR depends only on the parts' CRCs and lengths, so the stand-in
// has the real cartridge's key. The chip CRCs, sizes and boards below were
// copied by hand from the list the table was generated from.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/rom_image.h"
#include "runner/cyc/runner/battery.h"
#include "tests/machine/cart_harness.h"

namespace {

constexpr uint32_t KB = 1024;

struct chip {
    uint32_t crc;
    uint32_t size;
};

// [SECTION] Stand-in images

const std::array<uint32_t, 256>& crc_table() {
    static const std::array<uint32_t, 256> t = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    return t;
}

// Appends size bytes whose CRC-32 is crc: a pattern, then four bytes found by
// running the CRC register back from the wanted end value.
void append_chip(std::vector<uint8_t>& out, chip c, int salt) {
    ASSERT_GE(c.size, 4u);
    std::vector<uint8_t> bytes(c.size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = rom_pattern_byte(i, salt);
    const auto& t = crc_table();
    uint32_t reg = ~c.crc;
    for (int k = 0; k < 4; ++k) {
        unsigned index = 0;
        while ((t[index] >> 24) != (reg >> 24)) ++index;  // the table's top bytes are all different
        reg = ((reg ^ t[index]) << 8) | index;
    }
    const uint32_t before = ~crc32_chain(0, bytes.data(), bytes.size() - 4);
    const uint32_t last = reg ^ before;
    for (int k = 0; k < 4; ++k) bytes[bytes.size() - 4 + k] = uint8_t(last >> (8 * k));
    ASSERT_EQ(crc32_chain(0, bytes.data(), bytes.size()), c.crc);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> stand_in(const rom_header_bytes& header, std::initializer_list<chip> prg,
                              std::initializer_list<chip> chr) {
    std::vector<uint8_t> image(header.b, header.b + 16);
    for (chip c : prg) append_chip(image, c, 0);
    for (chip c : chr) append_chip(image, c, 1);
    return image;
}

rom_header_bytes old_header(uint16_t mapper, std::initializer_list<chip> prg, std::initializer_list<chip> chr,
                            bool battery) {
    uint32_t prg_size = 0, chr_size = 0;
    for (chip c : prg) prg_size += c.size;
    for (chip c : chr) chr_size += c.size;
    rom_header_bytes h = rom_header_bytes::ines(mapper, uint8_t(prg_size / (16 * KB)), uint8_t(chr_size / (8 * KB)));
    if (battery) h.battery();
    return h;
}

// [SECTION] Rows of every family

struct known_image {
    const char* name;  // the list's short name
    uint16_t header_mapper;
    bool battery;  // the header's battery bit, as dumps of the cartridge carry it
    std::initializer_list<chip> prg, chr;
    uint16_t mapper;
    uint8_t submapper;
    int vertical;  // -1: the header's
    uint32_t prg_ram, prg_nvram;
    uint64_t save_size;  // battery region 0
};

const known_image known_images[] = {
    // MMC1: RAM as the board has it, where the old header's default is 32 KB.
    {"abadox (NES-SLROM)", 1, false, {{0xDEE059E7, 128 * KB}}, {{0x8EF7AC4F, 128 * KB}}, 1, 0, -1, 0, 0, 0},
    {"zelda (NES-SNROM)", 1, true, {{0xD44B412E, 128 * KB}}, {}, 1, 0, -1, 0, 8 * KB, 8 * KB},
    {"metroid (NES-SNROM)", 1, false, {{0x7751588D, 128 * KB}}, {}, 1, 0, -1, 8 * KB, 0, 0},
    {"dwarr3 (NES-SUROM)", 1, true, {{0xA86A5318, 512 * KB}}, {}, 1, 0, -1, 0, 8 * KB, 8 * KB},
    {"genghis (NES-SOROM)", 1, true, {{0x2225C20F, 256 * KB}}, {}, 1, 0, -1, 8 * KB, 8 * KB, 8 * KB},
    {"drmario (NES-SEROM)", 1, false, {{0x6A80DE01, 32 * KB}}, {{0x064D4AB3, 32 * KB}}, 1, 5, -1, 0, 0, 0},
    // Bandai FCG family: the chip and its EEPROM; a 24C01 board is 159.
    {"dball2 (BANDAI-FCG-1)", 16, false, {{0x7FB799FD, 128 * KB}}, {{0x5FE39059, 128 * KB}}, 16, 4, -1, 0, 0, 0},
    {"famijmpa (FCG-2, PRG in two chips)", 16, false, {{0x81CA7E2E, 128 * KB}, {0xB8B100C1, 128 * KB}},
     {{0xDB36205E, 128 * KB}}, 16, 4, -1, 0, 0, 0},
    {"crayon (BANDAI-LZ93D50)", 16, false, {{0xB515E7D4, 128 * KB}}, {{0xA4B121A9, 128 * KB}}, 16, 5, -1, 0, 0, 0},
    {"dbz2 (LZ93D50+24C02)", 16, true, {{0xE49FC53E, 256 * KB}}, {{0x6E2DF8BD, 256 * KB}}, 16, 5, -1, 0, 256, 256},
    {"dbz (LZ93D50+24C01)", 16, true, {{0x31CD9903, 256 * KB}}, {{0x985CC355, 256 * KB}}, 159, 0, -1, 0, 128, 128},
    // Konami VRC2/VRC4: the register-select wiring as the submapper, and RAM.
    {"gradius2 (VRC4b)", 25, false, {{0xC71D4CE7, 128 * KB}}, {{0x537B6F6A, 128 * KB}}, 25, 1, -1, 2 * KB, 0, 0},
    {"tmntj (VRC4d)", 25, false, {{0xEA74C587, 256 * KB}}, {{0xE1D75471, 256 * KB}}, 25, 2, -1, 0, 0, 0},
    {"ggoemg (VRC2c)", 25, true, {{0x8360FA88, 256 * KB}}, {{0x99A563FE, 256 * KB}}, 25, 3, -1, 0, 8 * KB, 8 * KB},
    {"akumaspc (VRC4e)", 23, false, {{0x93794634, 128 * KB}}, {{0xC5D1196E, 128 * KB}}, 23, 2, -1, 0, 0, 0},
    {"contraj (VRC2b)", 23, false, {{0x919AC0FE, 128 * KB}}, {{0xC6172032, 128 * KB}}, 23, 3, -1, 0, 0, 0},
    {"ggoemg2 (VRC4c)", 21, true, {{0x7CC4778C, 256 * KB}}, {{0xD6E82485, 256 * KB}}, 21, 2, -1, 0, 8 * KB, 8 * KB},
    {"waiwai2 (VRC4a)", 21, false, {{0xB201B522, 256 * KB}}, {{0x75754679, 128 * KB}}, 21, 1, -1, 0, 0, 0},
    // Mapper 78: Holy Diver and the JF-16.
    {"holydivr (IREM-HOLYDIVER)", 78, false, {{0xBC1197A4, 128 * KB}}, {{0xBE4A4753, 128 * KB}}, 78, 3, -1, 0, 0, 0},
    {"cosmocar (JALECO-JF-16)", 78, false, {{0x42392440, 128 * KB}}, {{0xCFFEE642, 128 * KB}}, 78, 1, -1, 0, 0, 0},
    // Mapper 185: the latch value that enables the CHR ROM, and the wired mirroring.
    {"seicrossj (/CE /CE)", 185, false, {{0xA03C98A7, 32 * KB}}, {{0xDBA2082A, 8 * KB}}, 185, 4, 1, 0, 0, 0},
    {"spyvsspyj (CE /CE)", 185, false, {{0xB36457C7, 32 * KB}}, {{0x883790C8, 8 * KB}}, 185, 5, 1, 0, 0, 0},
    {"othelloj (/CE CE)", 185, false, {{0x81A743F5, 32 * KB}}, {{0x2F7856C8, 8 * KB}}, 185, 6, 0, 0, 0, 0},
    {"bwings (CE CE)", 185, false, {{0x725D5CC4, 32 * KB}}, {{0x456DF683, 8 * KB}}, 185, 7, 0, 0, 0, 0},
    // Namco 175 / 340 behind a header that says 19.
    {"famcir91 (NAMCOT-175)", 19, true, {{0xB62A7B71, 512 * KB}}, {{0x717336B9, 128 * KB}}, 210, 1, 1, 0, 2 * KB,
     2 * KB},
    {"bakabon (NAMCOT-175)", 19, false, {{0xDA8B5993, 128 * KB}}, {{0xB70946F7, 128 * KB}}, 210, 1, 1, 0, 0, 0},
    {"dreamstr (NAMCOT-340)", 19, false, {{0x8BC2EC0C, 256 * KB}}, {{0xD6AD7AE1, 256 * KB}}, 210, 2, 0, 0, 0, 0},
    // The four renumberings.
    {"bakujin3 (TC0190FMC+PAL16R4)", 33, false, {{0x1394E1A2, 256 * KB}}, {{0xA3B0FFCF, 256 * KB}}, 48, 0, -1, 0,
     0, 0},
    {"arknoid2 (74*161/161/32, one-screen)", 70, false, {{0x6267FBD1, 64 * KB}}, {{0x7D66D22D, 128 * KB}}, 152, 0,
     -1, 0, 0, 0},
    {"devilman (NAMCOT-3453)", 88, false, {{0xC1B6B2A6, 128 * KB}}, {{0x13D13564, 128 * KB}}, 154, 0, -1, 0, 0, 0},
    {"fudomyod (X1-005, CIRAM A10 on pin 17)", 80, false, {{0x9832D15A, 256 * KB}}, {{0xAAA9ACDD, 128 * KB}}, 207,
     0, -1, 128, 0, 0},
};

TEST(RomDatabaseRows, KnownImagesLoadCorrected) {
    for (const known_image& k : known_images) {
        SCOPED_TRACE(k.name);
        rom_header_bytes header = old_header(k.header_mapper, k.prg, k.chr, k.battery);
        if (k.header_mapper == 78) header.four_screen();  // how old Holy Diver headers mark the variant
        const std::vector<uint8_t> image = stand_in(header, k.prg, k.chr);
        ASSERT_TRUE(machine_load_cartridge(image.data(), image.size()));
        const rom_header_info& h = cart.header;
        EXPECT_EQ(cart.mapper, k.mapper);
        EXPECT_EQ(h.submapper, k.submapper);
        EXPECT_EQ(h.four_screen, 0);
        if (k.vertical >= 0) {
            EXPECT_EQ(h.vertical, k.vertical);
            EXPECT_EQ(cart.mirroring, k.vertical ? MIRROR_VERTICAL : MIRROR_HORIZONTAL);
        }
        EXPECT_EQ(h.prg_ram_size, k.prg_ram);
        EXPECT_EQ(h.prg_nvram_size, k.prg_nvram);
        EXPECT_EQ(h.battery, k.prg_nvram != 0);
        EXPECT_EQ(machine_battery_size(0), k.save_size);
    }
}

// The same images under headers that already name the board: the rows
// confirm them, and headers the database does not read are left alone.
TEST(RomDatabaseRows, RightHeadersStay) {
    struct right_case {
        const char* name;
        rom_header_bytes header;
        std::initializer_list<chip> prg, chr;
        uint16_t mapper;
        uint8_t submapper;
        uint32_t prg_ram, prg_nvram;
    };
    const right_case cases[] = {
        // Renumbered boards already carrying their own number.
        {"bakujin3 as 48", rom_header_bytes::ines(48, 16, 32), {{0x1394E1A2, 256 * KB}}, {{0xA3B0FFCF, 256 * KB}}, 48,
         0, 0, 0},
        {"famcir91 as 210", rom_header_bytes::ines(210, 32, 16).battery().vertical(), {{0xB62A7B71, 512 * KB}},
         {{0x717336B9, 128 * KB}}, 210, 1, 0, 2 * KB},
        // NES 2.0 headers state their facts and are not looked up (185 only with submapper 0).
        {"gradius2, NES 2.0", rom_header_bytes::nes2(25, 1, 8, 16).byte(10, 0x05), {{0xC71D4CE7, 128 * KB}},
         {{0x537B6F6A, 128 * KB}}, 25, 1, 2 * KB, 0},
        {"spyvsspyj, NES 2.0 submapper 5", rom_header_bytes::nes2(185, 5, 2, 1).vertical(), {{0xB36457C7, 32 * KB}},
         {{0x883790C8, 8 * KB}}, 185, 5, 0, 0},
        // An SXROM with 32 KB of battery RAM is what an old MMC1 header means by default: no row.
        {"ffant12 (HVC-SXROM)", rom_header_bytes::ines(1, 32, 0).battery(), {{0xC9556B36, 512 * KB}}, {}, 1, 0, 0,
         32 * KB},
        // An explicit PRG RAM size in an old MMC1 header wins over the row.
        {"metroid with byte 8 = 2", rom_header_bytes::ines(1, 8, 0).byte(8, 2), {{0x7751588D, 128 * KB}}, {}, 1, 0,
         16 * KB, 0},
        // A header naming another board does not match the image's row.
        {"holydivr as 4", rom_header_bytes::ines(4, 8, 16), {{0xBC1197A4, 128 * KB}}, {{0xBE4A4753, 128 * KB}}, 4, 0,
         8 * KB, 0},
    };
    for (const right_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = stand_in(c.header, c.prg, c.chr);
        rom_header_info h{};
        ASSERT_TRUE(rom_probe_cartridge(image.data(), image.size(), &h));
        EXPECT_EQ(h.mapper, c.mapper);
        EXPECT_EQ(h.submapper, c.submapper);
        EXPECT_EQ(h.prg_ram_size, c.prg_ram);
        EXPECT_EQ(h.prg_nvram_size, c.prg_nvram);
    }
}

// The form the lookup relies on: sorted keys, one correction per key and
// header number, zeroed reserved bytes, only the four renumberings and
// Namco's 19 -> 210 (and Bandai's 16 -> 159) change the number.
TEST(RomDatabaseRows, TableForm) {
    const rom_fixup_table_view table = rom_fixup_table();
    ASSERT_GT(table.count, 800u);
    const std::array<std::array<uint16_t, 2>, 6> renumberings = {
        {{48, 33}, {152, 70}, {154, 88}, {207, 80}, {210, 19}, {159, 16}}};
    for (size_t i = 0; i < table.count; ++i) {
        const rom_fixup& r = table.rows[i];
        SCOPED_TRACE(i);
        if (i) {
            const rom_fixup& p = table.rows[i - 1];
            EXPECT_TRUE(p.crc32 < r.crc32 || (p.crc32 == r.crc32 && p.header_mapper != r.header_mapper));
        }
        EXPECT_EQ(r.reserved0, 0);
        EXPECT_EQ(r.reserved1[0] | r.reserved1[1] | r.reserved1[2], 0);
        EXPECT_LE(r.mirroring, 2);
        if (r.mapper != r.header_mapper) {
            bool known = false;
            for (const auto& pair : renumberings) known |= pair[0] == r.mapper && pair[1] == r.header_mapper;
            EXPECT_TRUE(known) << r.header_mapper << " -> " << r.mapper;
        }
    }
}

}  // namespace
