// board_validate: which board configurations the machine accepts.
#include <gtest/gtest.h>

#include "runner/cyc/machine/rom_image.h"

namespace {

constexpr uint32_t K = 1024;

// A header record as the parser leaves it; each case changes what it tests.
struct hdr {
    // Value-initialised, so every field no builder sets is zero: old header format, no battery, no
    // trainer, console type 0 and timing 0.
    rom_header_info h{};
    // Sets the three sizes and a 16-byte data offset, the position right after a header with no
    // trainer; chr_ram defaults to none.
    hdr(uint16_t mapper, uint32_t prg, uint32_t chr_rom, uint32_t chr_ram = 0) {
        h.mapper = mapper;
        h.prg_rom_size = prg;
        h.chr_rom_size = chr_rom;
        h.chr_ram_size = chr_ram;
        h.data_offset = 16;
    }
    // Each builder sets one field and returns the record, so a case chains them, as in hdr(1, 512
    // * K, 8 * K).sub(1).ram(8 * K).
    hdr& sub(uint8_t s) { h.submapper = s; return *this; }
    // r is volatile PRG RAM and nv battery-backed; in the table, 64 KB plus 64 KB passes while 128
    // KB plus 64 bytes is refused.
    hdr& ram(uint32_t r, uint32_t nv = 0) { h.prg_ram_size = r; h.prg_nvram_size = nv; return *this; }
    hdr& chr_nvram(uint32_t n) { h.chr_nvram_size = n; return *this; }
    hdr& four() { h.four_screen = 1; return *this; }
    // The format flag alone changes results: the Disk System and MMC1 with 32 KB RAM and 16 KB CHR
    // pass without it and are refused with it.
    hdr& nes2() { h.nes2 = 1; return *this; }
    hdr& timing(uint8_t t) { h.timing = t; return *this; }
    // console(1) is enough to refuse a plain NROM record, per the VS System row.
    hdr& console(uint8_t c) { h.console_type = c; return *this; }
    // battery() and trainer() only raise the flags; they change neither the NVRAM sizes nor
    // data_offset, so a trainer case still has 16.
    hdr& battery() { h.battery = 1; return *this; }
    hdr& trainer() { h.trainer = 1; return *this; }
};

// accepted is the result board_validate must give for header.
struct validate_case {
    const char* what;
    hdr header;
    bool accepted;
};

// Many rows come in pairs that differ in one setting, so a single builder call is what flips the
// result between them.
TEST(BoardValidate, Table) {
    // Some limits depend on the board: CHR ROM beside CHR RAM is refused for mapper 4 but accepted
    // for TQROM up to 64 KB of CHR ROM, and four-screen passes for mapper 4 and LROG017 but not
    // for TQROM, mapper 155, G-101 or TxSROM. MMC5 takes 8 + 8 and 32 + 32 KB splits but refuses 8
    // + 16 KB and 24 KB.
    const validate_case cases[] = {
        // Whole-machine rules.
        {"plain NROM", hdr(0, 32 * K, 8 * K), true},
        {"VS System", hdr(0, 32 * K, 8 * K).console(1), false},
        {"NES 2.0 PAL", hdr(0, 32 * K, 8 * K).nes2().timing(1), true},
        {"NES 2.0 Dendy", hdr(0, 32 * K, 8 * K).nes2().timing(3), false},
        {"128 KB of PRG RAM", hdr(0, 32 * K, 8 * K).ram(64 * K, 64 * K), true},
        {"PRG RAM above 128 KB", hdr(0, 32 * K, 8 * K).ram(128 * K, 64), false},
        {"CHR RAM above 1 MB", hdr(0, 32 * K, 0, 1024 * K).chr_nvram(64), false},
        {"CHR ROM and CHR RAM", hdr(4, 32 * K, 8 * K, 8 * K), false},
        {"CHR ROM and CHR NVRAM", hdr(4, 32 * K, 8 * K).chr_nvram(8 * K), false},
        {"no CHR at all", hdr(0, 32 * K, 0), false},
        {"CHR NVRAM only", hdr(0, 32 * K, 0).chr_nvram(8 * K), true},
        {"other board, submapper 1", hdr(0, 32 * K, 8 * K).sub(1), false},
        {"other board, four-screen", hdr(4, 32 * K, 8 * K).four(), true},
        // Boards with CHR ROM and CHR RAM side by side.
        {"TQROM", hdr(119, 128 * K, 64 * K, 8 * K), true},
        {"TQROM, CHR ROM above 64 KB", hdr(119, 128 * K, 128 * K, 8 * K), false},
        {"TQROM without CHR RAM", hdr(119, 128 * K, 64 * K), false},
        {"TQROM, four-screen", hdr(119, 128 * K, 64 * K, 8 * K).four(), false},
        {"LROG017", hdr(77, 128 * K, 32 * K, 8 * K).four(), true},
        {"LROG017 without four-screen", hdr(77, 128 * K, 32 * K, 8 * K), false},
        {"LROG017, PRG above 512 KB", hdr(77, 1024 * K, 32 * K, 8 * K).four(), false},
        // MMC1.
        {"SUROM", hdr(1, 512 * K, 0, 8 * K).ram(8 * K), true},
        {"MMC1, 512 KB PRG with 16 KB CHR", hdr(1, 512 * K, 16 * K), false},
        {"MMC1, 1 MB PRG", hdr(1, 1024 * K, 0, 8 * K), false},
        {"MMC1, 256 KB CHR", hdr(1, 128 * K, 256 * K), false},
        {"MMC1, 64 KB RAM", hdr(1, 128 * K, 8 * K).ram(64 * K), false},
        {"MMC1, four-screen", hdr(155, 128 * K, 8 * K).four(), false},
        {"NES 2.0 MMC1, 16 KB RAM and 64 KB CHR", hdr(1, 128 * K, 64 * K).ram(8 * K, 8 * K).nes2(), true},
        {"NES 2.0 MMC1, 32 KB RAM and 16 KB CHR", hdr(1, 128 * K, 16 * K).ram(32 * K).nes2(), false},
        {"old MMC1, 32 KB RAM and 16 KB CHR", hdr(1, 128 * K, 16 * K).ram(32 * K), true},
        {"MMC1 sub 1 exact", hdr(1, 512 * K, 8 * K).sub(1).ram(8 * K), true},
        {"MMC1 sub 1, 256 KB PRG", hdr(1, 256 * K, 8 * K).sub(1).ram(8 * K), false},
        {"MMC1 sub 2", hdr(1, 256 * K, 8 * K).sub(2).ram(16 * K), true},
        {"MMC1 sub 2, 8 KB RAM", hdr(1, 256 * K, 8 * K).sub(2).ram(8 * K), false},
        {"MMC1 sub 4", hdr(1, 128 * K, 0, 8 * K).sub(4).ram(0, 32 * K), true},
        {"MMC1 sub 5, 32 KB PRG", hdr(1, 32 * K, 8 * K).sub(5), true},
        {"MMC1 sub 5, 64 KB PRG", hdr(1, 64 * K, 8 * K).sub(5), false},
        {"MMC1 sub 6", hdr(1, 128 * K, 8 * K).sub(6), false},
        {"MMC1 sub 7", hdr(1, 128 * K, 8 * K).sub(7), true},
        {"MMC1 sub 8", hdr(1, 128 * K, 8 * K).sub(8), false},
        // MMC5.
        {"MMC5, 8 + 8 KB split", hdr(5, 512 * K, 512 * K).ram(8 * K, 8 * K), true},
        {"MMC5, 32 + 32 KB split", hdr(5, 512 * K, 512 * K).ram(32 * K, 32 * K), true},
        {"MMC5, 8 + 16 KB split", hdr(5, 512 * K, 512 * K).ram(8 * K, 16 * K), false},
        {"MMC5, 64 KB NVRAM", hdr(5, 512 * K, 512 * K).ram(0, 64 * K), true},
        {"MMC5, 128 KB RAM", hdr(5, 512 * K, 512 * K).ram(128 * K), true},
        {"MMC5, 24 KB RAM", hdr(5, 512 * K, 512 * K).ram(16 * K + 8 * K), false},
        {"MMC5, 2 MB PRG", hdr(5, 2048 * K, 512 * K), false},
        // Bandai and friends.
        {"FCG with 256-byte EEPROM", hdr(16, 256 * K, 256 * K).ram(0, 256), true},
        {"FCG sub 4 with EEPROM", hdr(16, 256 * K, 256 * K).sub(4).ram(0, 256), false},
        {"FCG sub 5", hdr(16, 256 * K, 256 * K).sub(5).ram(0, 256), true},
        {"FCG with PRG RAM", hdr(16, 256 * K, 256 * K).ram(8 * K), false},
        {"FCG, 512 KB PRG", hdr(16, 512 * K, 256 * K), false},
        {"BA-JUMP2", hdr(153, 512 * K, 0, 8 * K).ram(0, 8 * K), true},
        {"BA-JUMP2 without NVRAM", hdr(153, 512 * K, 0, 8 * K), false},
        {"Datach with 128 bytes", hdr(157, 256 * K, 0, 8 * K).ram(0, 128), true},
        {"Datach with 256 bytes", hdr(157, 256 * K, 0, 8 * K).ram(0, 256), false},
        {"X24C01", hdr(159, 256 * K, 128 * K).ram(0, 128), true},
        {"X24C01 without EEPROM", hdr(159, 256 * K, 128 * K), false},
        // Namco.
        {"Namco 163 with RAM", hdr(19, 256 * K, 256 * K).ram(8 * K), true},
        {"Namco 163 sub 1 with RAM", hdr(19, 256 * K, 256 * K).sub(1).ram(0, 8 * K), false},
        {"Namco 163 without CHR ROM", hdr(19, 256 * K, 0, 8 * K), false},
        {"Namco 163 sub 6", hdr(19, 256 * K, 256 * K).sub(6), false},
        {"Namco 175", hdr(210, 128 * K, 128 * K).sub(1).ram(0, 2 * K), true},
        {"Namco 340 with RAM", hdr(210, 128 * K, 128 * K).sub(2).ram(2 * K), false},
        {"Namco 175/340 sub 0", hdr(210, 128 * K, 128 * K), false},
        // The Disk System's own record passes; the loader refuses it anyway.
        {"Disk System", hdr(20, 8 * K, 0, 8 * K).ram(32 * K), true},
        {"Disk System, NES 2.0", hdr(20, 8 * K, 0, 8 * K).ram(32 * K).nes2(), false},
        {"Disk System with battery", hdr(20, 8 * K, 0, 8 * K).ram(32 * K).battery(), false},
        {"Disk System with trainer", hdr(20, 8 * K, 0, 8 * K).ram(32 * K).trainer(), false},
        // Small boards.
        {"NTDEC 2722", hdr(40, 64 * K, 8 * K), true},
        {"NTDEC 2722, 32 KB PRG", hdr(40, 32 * K, 8 * K), false},
        {"NTDEC 2722 with RAM", hdr(40, 64 * K, 8 * K).ram(8 * K), false},
        {"CNROM protect sub 4", hdr(185, 32 * K, 8 * K).sub(4), true},
        {"CNROM protect sub 3", hdr(185, 32 * K, 8 * K).sub(3), false},
        {"CNROM protect, 16 KB CHR", hdr(185, 32 * K, 16 * K), false},
        {"Oeka Kids", hdr(96, 128 * K, 0, 32 * K), true},
        {"Oeka Kids, 8 KB CHR RAM", hdr(96, 128 * K, 0, 8 * K), false},
        {"Sunsoft-4 without CHR ROM", hdr(68, 128 * K, 0, 8 * K), false},
        {"UxROM sub 2", hdr(2, 128 * K, 0, 8 * K).sub(2), true},
        {"UxROM sub 3", hdr(2, 128 * K, 0, 8 * K).sub(3), false},
        {"VRC4 sub 3", hdr(25, 128 * K, 128 * K).sub(3), true},
        {"VRC4 sub 4", hdr(25, 128 * K, 128 * K).sub(4), false},
        {"G-101, four-screen", hdr(32, 128 * K, 128 * K).four(), false},
        {"Camerica sub 1", hdr(71, 128 * K, 0, 8 * K).sub(1), true},
        {"JF-16 sub 2", hdr(78, 128 * K, 128 * K).sub(2), false},
        {"JF-16 sub 3", hdr(78, 128 * K, 128 * K).sub(3), true},
        {"X1-005 with 8 KB", hdr(80, 128 * K, 128 * K).ram(8 * K), true},
        {"X1-017 with 16 KB", hdr(82, 128 * K, 128 * K).ram(16 * K), false},
        {"TxSROM, four-screen", hdr(118, 128 * K, 128 * K).four(), false},
    };
    // EXPECT keeps going after a mismatch, so one run reports every wrong row, each named by its
    // what text.
    for (const validate_case& c : cases) EXPECT_EQ(board_validate(&c.header.h), c.accepted) << c.what;
}

}  // namespace
