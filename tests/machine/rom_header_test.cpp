// Header parsing: iNES 1.0 fields and per-board RAM defaults, NES 2.0 sizes.
#include <gtest/gtest.h>

#include "runner/cyc/machine/rom_image.h"
#include "tests/machine/cart_harness.h"

namespace {

using H = rom_header_bytes;

// Always hands over all 16 header bytes.
bool parse(const H& h, rom_header_info* out) { return rom_parse_header(h.b, sizeof h.b, out); }

// The iNES tag is "NES" followed by 0x1A, so changing byte 3 to 0x1B is refused. So are a null
// pointer and a buffer one byte short of 16.
TEST(RomParseHeader, RefusesWhatIsNotAHeader) {
    rom_header_info info;
    const H good = H::ines(0, 1, 1);
    EXPECT_FALSE(rom_parse_header(nullptr, 16, &info));
    EXPECT_FALSE(rom_parse_header(good.b, 15, &info));
    H bad_tag = good;
    bad_tag.b[3] = 0x1B;
    EXPECT_FALSE(parse(bad_tag, &info));
    EXPECT_TRUE(parse(good, &info));
}

// byte(7, 0xA1) replaces flag byte 7: its high nibble A and byte 6's nibble 7 give mapper 0xA7.
// Its low bits 01 give console type 1, and bits 2-3 being 0 keep it iNES 1.0. The trainer moves
// data to 528. PRG is 2 × 16 KB = 32768 and CHR is 1 × 8 KB = 8192.
TEST(RomParseHeader, FlagBytesOfAnOldHeader) {
    rom_header_info info;
    ASSERT_TRUE(parse(H::ines(0xA7, 2, 1).vertical().battery().trainer().four_screen().byte(7, 0xA1), &info));
    EXPECT_EQ(info.mapper, 0xA7);
    EXPECT_EQ(info.console_type, 1);
    EXPECT_FALSE(info.nes2);
    EXPECT_EQ(info.vertical, 1);
    EXPECT_EQ(info.battery, 1);
    EXPECT_EQ(info.trainer, 1);
    EXPECT_EQ(info.four_screen, 1);
    EXPECT_EQ(info.data_offset, 528u);
    EXPECT_EQ(info.prg_rom_size, 32768u);
    EXPECT_EQ(info.chr_rom_size, 8192u);

    ASSERT_TRUE(parse(H::ines(0, 1, 0), &info));
    EXPECT_EQ(info.data_offset, 16u);
    EXPECT_EQ(info.vertical, 0);
    EXPECT_EQ(info.timing, 0);
}

// A dumping tool's name in bytes 7-15 of an old header: with anything in 12-15
// those bytes are not read; a NES 2.0 header keeps every byte.
struct leftover_case {
    const char* what;
    H header;
    bool nes2;
    uint16_t mapper;
    uint32_t prg_ram, prg_nvram;
    uint8_t timing;
};

// Copies the characters without the terminating zero, starting at byte first. The caller keeps
// first plus the text's length within 16.
H text_at(H h, int first, const char* text) {
    for (int i = 0; text[i]; ++i) h.b[first + i] = uint8_t(text[i]);
    return h;
}

// "blargg" reaches bytes 12-13, so bytes 7-15 are dropped and mapper 0 gets no RAM. "DiskDude!"
// would add 0x40 to the mapper through byte 7, but it is ignored, leaving mapper 4 with its 8 KB
// default. A single byte in 15 still drops byte 7's 0x10 and byte 8's 4, so MMC1 with a battery
// gets its 32 KB default. A clean header gives mapper 0x11 and 2 × 8 KB. NES 2.0 reads byte 10's
// shift 7 as 8 KB and byte 12 as timing 1.
TEST(RomParseHeader, LeftoverTextInAnOldHeaderIsIgnored) {
    const leftover_case cases[] = {
        {"blargg in 8-13", text_at(H::ines(0, 2, 1), 8, "blargg"), false, 0, 0, 0, 0},
        {"DiskDude! in 7-15", text_at(H::ines(4, 2, 1), 7, "DiskDude!"), false, 4, 8192, 0, 0},
        {"text only in 15, battery", H::ines(1, 2, 1).battery().byte(7, 0x10).byte(8, 4).byte(15, 'x'), false, 1, 0,
         32768, 0},
        {"clean old header keeps 7 and 8", H::ines(1, 2, 1).byte(7, 0x10).byte(8, 2), false, 0x11, 16384, 0, 0},
        {"NES 2.0 with bytes 12-15 set", H::nes2(0x104, 0, 2, 1).byte(10, 0x07).byte(12, 1).byte(13, 'g').byte(15, 'g'),
         true, 0x104, 8192, 0, 1},
    };
    for (const leftover_case& c : cases) {
        rom_header_info info;
        ASSERT_TRUE(parse(c.header, &info)) << c.what;
        EXPECT_EQ(info.nes2, c.nes2) << c.what;
        EXPECT_EQ(info.mapper, c.mapper) << c.what;
        EXPECT_EQ(info.console_type, 0) << c.what;
        EXPECT_EQ(info.prg_ram_size, c.prg_ram) << c.what;
        EXPECT_EQ(info.prg_nvram_size, c.prg_nvram) << c.what;
        EXPECT_EQ(info.timing, c.timing) << c.what;
    }
}

// Zero PRG banks in either header form means no PRG at all.
TEST(RomParseHeader, PrgBelow4KbIsRefused) {
    rom_header_info info;
    EXPECT_FALSE(parse(H::ines(0, 0, 1), &info));
    EXPECT_FALSE(parse(H::nes2(0, 0, 0, 1), &info));
}

struct nes2_size_case {
    uint8_t lsb, msb;
    uint32_t unit;
    bool ok;
    uint32_t size;
};

// An msb nibble of 0 to E gives (msb << 8 | lsb) × unit. An msb of F uses lsb bits 7-2 as exponent
// E and bits 1-0 as M, for a size of 2^E × (2M + 1), regardless of unit. For example, 0x35 gives E
// = 13 and M = 1, so 8192 × 3 = 24576. Anything above 64 MB is refused, and size is checked only
// on success.
TEST(RomNes2Size, PlainAndExponentForms) {
    const nes2_size_case cases[] = {
        {0x02, 0x0, 16384, true, 32768},
        {0x00, 0x0, 8192, true, 0},
        {0x34, 0x1, 16384, true, 0x134u * 16384},
        {0xFF, 0xE, 16384, true, 0xEFFu * 16384},    // largest plain size, under the cap
        {0x07, 0xF, 16384, true, 14},                // 2^1 x 7
        {0x3C, 0xF, 16384, true, 32768},             // 2^15 x 1
        {0x35, 0xF, 16384, true, 24576},             // 2^13 x 3
        {0x68, 0xF, 16384, true, 67108864},          // 2^26: exactly the 64 MB cap
        {0x69, 0xF, 16384, false, 0},                // 2^26 x 3: above the cap
        {0x6C, 0xF, 16384, false, 0},                // E = 27
        {0xFF, 0xF, 8192, false, 0},                 // E = 63
    };
    for (const nes2_size_case& c : cases) {
        uint32_t size = 0xDEADBEEF;
        EXPECT_EQ(rom_nes2_size(c.lsb, c.msb, c.unit, &size), c.ok) << std::hex << int(c.lsb) << " " << int(c.msb);
        if (c.ok) {
            EXPECT_EQ(size, c.size) << std::hex << int(c.lsb) << " " << int(c.msb);
        }
    }
}

// Byte 8 holds the mapper's top nibble 5 and submapper 9. Byte 9 0x21 adds 1 and 2 as the msb
// nibbles of PRG and CHR. Each RAM nibble n gives 64 << n: byte 10 0x97 gives 8192 RAM and 32768
// NVRAM, and byte 11 0x5A gives 65536 CHR RAM and 2048 CHR NVRAM.
TEST(RomParseHeader, Nes2Fields) {
    rom_header_info info;
    // Mapper $5A3, submapper 9, PRG 0x102 x 16 KB, CHR 0x201 x 8 KB.
    H h = H::nes2(0x5A3, 9, 0x02, 0x01).byte(9, 0x21).byte(10, 0x97).byte(11, 0x5A).byte(12, 0x03);
    h.b[7] |= 0x02;  // console type 2
    ASSERT_TRUE(parse(h, &info));
    EXPECT_TRUE(info.nes2);
    EXPECT_EQ(info.mapper, 0x5A3);
    EXPECT_EQ(info.submapper, 9);
    EXPECT_EQ(info.prg_rom_size, 0x102u * 16384);
    EXPECT_EQ(info.chr_rom_size, 0x201u * 8192);
    EXPECT_EQ(info.prg_ram_size, 8192u);    // shift 7
    EXPECT_EQ(info.prg_nvram_size, 32768u); // shift 9
    EXPECT_EQ(info.chr_ram_size, 65536u);   // shift 10
    EXPECT_EQ(info.chr_nvram_size, 2048u);  // shift 5
    EXPECT_EQ(info.timing, 3);
    EXPECT_EQ(info.console_type, 2);

    // Shift 0 means none, and NES 2.0 gets no per-board defaults.
    ASSERT_TRUE(parse(H::nes2(1, 0, 2, 0), &info));
    EXPECT_EQ(info.prg_ram_size, 0u);
    EXPECT_EQ(info.prg_nvram_size, 0u);
    EXPECT_EQ(info.chr_ram_size, 0u);
}

// The exponent form is valid for 14 bytes but falls below the PRG minimum. E = 27 exceeds the cap
// for PRG (byte 9 low nibble F) and for CHR (high nibble F).
TEST(RomParseHeader, Nes2SizeRefusals) {
    rom_header_info info;
    EXPECT_FALSE(parse(H::nes2(0, 0, 0x07, 0).byte(9, 0x0F), &info));  // 14 bytes of PRG
    EXPECT_TRUE(parse(H::nes2(0, 0, 0x3C, 0).byte(9, 0x0F), &info));   // 32 KB
    EXPECT_EQ(info.prg_rom_size, 32768u);
    EXPECT_FALSE(parse(H::nes2(0, 0, 0x6C, 0).byte(9, 0x0F), &info));  // PRG E = 27
    EXPECT_FALSE(parse(H::nes2(0, 0, 2, 0x6C).byte(9, 0xF0), &info));  // CHR E = 27
}

// iNES 1.0 headers: what byte 8, the battery bit and the board give.
struct ines_ram_case {
    uint16_t mapper;
    uint8_t chr_8k;
    bool battery;
    uint8_t byte8;
    uint32_t prg_ram, prg_nvram, chr_ram;
};

// Each case has 2 × 16 KB of PRG. Byte 8 counts 8 KB units, with 0 meaning the board's default,
// and the battery bit moves that size into NVRAM. Some boards (16, 80, 86, 185, 210 here) take
// their own size whatever byte 8 says. With zero CHR banks, CHR RAM is 8 KB except 16 KB for 13
// and 32 KB for 96.
TEST(RomParseHeader, OldHeaderRamDefaultsAndOverrides) {
    const ines_ram_case cases[] = {
        {1, 1, false, 0, 32768, 0, 0},
        {1, 1, true, 0, 0, 32768, 0},
        {1, 1, false, 1, 8192, 0, 0},
        {155, 0, false, 0, 32768, 0, 8192},
        {5, 1, false, 0, 65536, 0, 0},
        {4, 1, false, 0, 8192, 0, 0},
        {118, 1, true, 0, 0, 8192, 0},
        {18, 1, false, 0, 0, 0, 0},
        {18, 1, true, 0, 0, 8192, 0},
        {206, 1, true, 0, 0, 8192, 0},
        {34, 2, false, 0, 8192, 0, 0},   // NINA-001: CHR ROM above 8 KB
        {34, 1, false, 0, 0, 0, 0},
        {0, 1, false, 0, 0, 0, 0},
        {0, 1, false, 2, 16384, 0, 0},
        {0, 1, true, 0, 0, 8192, 0},      // the battery bit alone means 8 KB at $6000
        {0, 1, true, 2, 0, 16384, 0},
        {2, 0, true, 0, 0, 8192, 8192},
        {66, 1, true, 0, 0, 8192, 0},
        {34, 1, true, 0, 0, 8192, 0},     // BNROM
        {86, 1, true, 0, 0, 0, 0},        // registers at $6000-$6FFF
        {185, 1, true, 0, 0, 0, 0},       // a board with no RAM
        {16, 1, true, 1, 0, 256, 0},
        {16, 1, false, 1, 0, 0, 0},
        {80, 1, false, 0, 128, 0, 0},
        {80, 1, true, 4, 0, 128, 0},
        {207, 1, false, 0, 128, 0, 0},
        {82, 1, false, 0, 5120, 0, 0},
        {82, 1, true, 0, 0, 5120, 0},
        {153, 0, false, 0, 0, 8192, 8192},
        {157, 0, true, 0, 0, 128, 8192},
        {157, 0, false, 0, 0, 0, 8192},
        {159, 1, false, 0, 0, 128, 0},
        {210, 1, false, 1, 0, 0, 0},      // no battery: no RAM even with byte 8
        {210, 1, true, 0, 0, 8192, 0},
        {13, 0, false, 0, 0, 0, 16384},
        {96, 0, false, 0, 0, 0, 32768},
        {0, 0, false, 0, 0, 0, 8192},
        {119, 8, false, 0, 0, 0, 8192},   // CHR RAM beside its CHR ROM
    };
    for (const ines_ram_case& c : cases) {
        H h = H::ines(c.mapper, 2, c.chr_8k).byte(8, c.byte8);
        if (c.battery) h.battery();
        rom_header_info info;
        ASSERT_TRUE(parse(h, &info)) << c.mapper;
        EXPECT_EQ(info.prg_ram_size, c.prg_ram) << "mapper " << c.mapper << " battery " << c.battery;
        EXPECT_EQ(info.prg_nvram_size, c.prg_nvram) << "mapper " << c.mapper << " battery " << c.battery;
        EXPECT_EQ(info.chr_ram_size, c.chr_ram) << "mapper " << c.mapper;
        EXPECT_EQ(info.chr_rom_size, c.chr_8k * 8192u) << "mapper " << c.mapper;
        EXPECT_EQ(info.four_screen, 0) << "mapper " << c.mapper;
    }
}

// Mapper 77 gets 8 KB of CHR RAM beside its 4 × 8 KB of CHR ROM, and four-screen, even though the
// header sets no four-screen bit.
TEST(RomParseHeader, LrogGetsChrRamAndFourScreen) {
    rom_header_info info;
    ASSERT_TRUE(parse(H::ines(77, 2, 4), &info));
    EXPECT_EQ(info.chr_ram_size, 8192u);
    EXPECT_EQ(info.chr_rom_size, 32768u);
    EXPECT_EQ(info.four_screen, 1);
}

}  // namespace
