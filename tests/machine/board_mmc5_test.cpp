// MMC5: register decode as tables (PRG modes, RAM chips, CHR sets,
// nametable sources), the CPU-side registers, and the fetch tracker driven
// by a script of the PPU's reads in their exact order.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/board_harness.h"

namespace {

using writes = std::vector<board_write>;
// Shorthand for BOARD_ANY, for entries a row leaves unchecked.
constexpr int X = BOARD_ANY;
// Marks a PRG window expected to hold something other than ROM, here PRG RAM after a bank value
// with bit 7 clear.
constexpr int NOT_ROM = BOARD_NOT_ROM;
constexpr std::array<int, 8> ANY_CHR = {X, X, X, X, X, X, X, X};
// Every load in these tests uses mapper 5.
constexpr uint8_t MAPPER = 5;

// Adds each write's cycles_before to hw.cycles first, so a script can place writes on chosen
// cycles; the timer test passes 0 to keep both of its writes on cycle 1000.
void write_all(const writes& w) {
    for (const board_write& b : w) {
        hw.cycles += b.cycles_before;
        cart_cpu_write(b.address, b.value);
    }
}

// Asks the mapping without a PPU fetch: slot s is PPU address s * $400, and the CHR byte address
// divided by 1024 is the 1 KB bank; slot 7 asks about $1C00.
int chr_bank(int slot) { return int(cart_mmc5_chr_address(uint16_t(slot * 0x400)) / 1024); }

bool cpu_read(uint16_t address, uint8_t* value) { return cart_cpu_read(address, value); }

// Mode 0: $5117 = $05 ignores its low two bits and maps 4-7. Mode 1: $87 and $83 become 16 KB
// halves 6, 7 and 2, 3. Mode 2: $5115 = $84 gives 4, 5, then $89 and $8A give 9 and 10. In the
// wrap row, 64 KB is 8 banks, so $8B gives 11 & 7 = 3 and the last bank is 7.
TEST(BoardMmc5, PrgModes) {
    const board_case cases[] = {
        {"power-on: mode 3, $E000 the last bank", MAPPER, 0, 128, 128, {}, {0, 1, 2, 15}},
        {"mode 0: 32 KB, low bits and bit 7 ignored", MAPPER, 0, 128, 128, {{0x5100, 0}, {0x5117, 0x05}},
         {4, 5, 6, 7}},
        {"mode 1: two 16 KB halves", MAPPER, 0, 128, 128, {{0x5100, 1}, {0x5115, 0x87}, {0x5117, 0x83}},
         {6, 7, 2, 3}},
        {"mode 2: 16 + 8 + 8", MAPPER, 0, 128, 128, {{0x5100, 2}, {0x5115, 0x84}, {0x5116, 0x89}, {0x5117, 0x8A}},
         {4, 5, 9, 10}},
        {"mode 3: four 8 KB banks", MAPPER, 0, 128, 128,
         {{0x5114, 0x85}, {0x5115, 0x86}, {0x5116, 0x87}, {0x5117, 0x8C}}, {5, 6, 7, 12}},
        {"$E000 is ROM whatever bit 7 says", MAPPER, 0, 128, 128, {{0x5117, 0x03}}, {X, X, X, 3}},
        {"bit 7 clear maps RAM", MAPPER, 0, 128, 128, {{0x5114, 0x00}}, {NOT_ROM, 1, 2, 15}, ANY_CHR, nullptr, X, X, X, 8},
        {"mode 2: $C000 RAM from $5116", MAPPER, 0, 128, 128, {{0x5100, 2}, {0x5116, 0x00}}, {X, X, NOT_ROM, X}, ANY_CHR,
         nullptr, X, X, X, 8},
        {"mode 1: $C000 stays ROM", MAPPER, 0, 128, 128, {{0x5100, 1}, {0x5117, 0x04}}, {X, X, 4, 5}, ANY_CHR, nullptr, X,
         X, X, 8},
        {"bank numbers past the ROM wrap", MAPPER, 0, 64, 128, {{0x5114, 0x8B}}, {3, 1, 2, 7}},
    };
    for (const board_case& c : cases) board_run_case(c);
}

// Which 8 KB of prg_ram a bank value reaches through $6000-$7FFF; -1: open bus.
TEST(BoardMmc5, PrgRamChips) {
    struct ram_case {
        const char* what;
        uint32_t ram_kb, nvram_kb;
        uint8_t bank;
        int offset;
    };
    // Offsets show the layout of prg_ram: volatile RAM first, battery RAM after it. With 8 + 8 KB,
    // bank 1 reaches the battery chip at 8192 and bank 4 the volatile chip at 0. Bank bit 2
    // selects a second chip where one exists: 16 KB bank 4 gives 8192, and 32 KB bank 6 finds
    // none. Within one chip the page wraps: 8 KB bank 3 gives 0, and 64 KB bank 5 gives 5 * 8192 =
    // 40960.
    const ram_case cases[] = {
        {"8 KB: page bits ignored", 8, 0, 3, 0},
        {"8 KB: no second chip", 8, 0, 4, -1},
        {"16 KB: first chip", 16, 0, 1, 0},
        {"16 KB: $04 is the second 8 KB", 16, 0, 4, 8192},
        {"32 KB: four pages", 32, 0, 2, 16384},
        {"32 KB: no second chip", 32, 0, 6, -1},
        {"64 KB: low four bits", 64, 0, 5, 40960},
        {"8 + 8 KB: first chip is the battery RAM", 8, 8, 1, 8192},
        {"8 + 8 KB: second chip is the volatile RAM", 8, 8, 4, 0},
        {"32 + 32 KB: battery page 1", 32, 32, 1, 32768 + 8192},
        {"32 + 32 KB: volatile page 2", 32, 32, 6, 16384},
        {"no RAM", 0, 0, 0, -1},
    };
    for (const ram_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(board_load({"ram", MAPPER, 0, 128, 128, {}, {}, ANY_CHR, nullptr, X, X, X, c.ram_kb, c.nvram_kb}));
        // The write comes while $5102/$5103 are at power-on and must not store; $1123 is $7123's
        // offset inside the $6000 window.
        write_all({{0x5113, c.bank}, {0x7123, 0x11}});
        if (c.offset >= 0) {
            EXPECT_EQ(cart.prg_ram[c.offset + 0x1123], 0) << "write-protected at power-on";
        }
        // Both $5102 = 2 and $5103 = 1 are needed before writes land.
        write_all({{0x5102, 2}, {0x5103, 1}, {0x7123, 0x5A}});
        uint8_t value = 0xEE;
        const bool driven = cpu_read(0x7123, &value);
        if (c.offset < 0) {
            EXPECT_FALSE(driven);
        } else {
            EXPECT_TRUE(driven);
            EXPECT_EQ(value, 0x5A);
            EXPECT_EQ(cart.prg_ram[c.offset + 0x1123], 0x5A);
        }
    }
}

TEST(BoardMmc5, RamInRomSpaceTakesWritesOnlyWhenUnlocked) {
    ASSERT_TRUE(board_load({"ram", MAPPER, 0, 128, 128, {}, {}, ANY_CHR, nullptr, X, X, X, 8}));
    // $5114 = 0 (bit 7 clear) maps RAM bank 0 at $8000. The write is dropped while both protect
    // registers are at power-on, and still dropped with only $5102 set.
    write_all({{0x5114, 0x00}, {0x8010, 0x77}});
    EXPECT_EQ(cart.prg_ram[0x10], 0);
    write_all({{0x5102, 2}, {0x8010, 0x77}});
    EXPECT_EQ(cart.prg_ram[0x10], 0) << "$5103 still protects";
    // Once unlocked, $8010 and $9010 land 4 KB apart in the 8 KB RAM bank. $A010 is ROM from $5115
    // at power-on, so exactly two bytes change.
    write_all({{0x5103, 1}, {0x8010, 0x77}, {0x9010, 0x78}, {0xA010, 0x79}});
    EXPECT_EQ(cart.prg_ram[0x10], 0x77);
    EXPECT_EQ(cart.prg_ram[0x1010], 0x78);
    int stored = 0;
    for (uint32_t i = 0; i < cart.prg_ram_size; ++i) stored += cart.prg_ram[i] != 0;
    EXPECT_EQ(stored, 2) << "ROM at $A000 ignores the write";
}

// CHR banks read outside rendering (frame flag clear), 256 KB or 1 MB of CHR.
TEST(BoardMmc5, ChrModesAndSets) {
    struct chr_case {
        const char* what;
        uint32_t chr_kb;
        writes w;
        std::array<int, 8> banks;
    };
    // 1 KB mode with slots 10-17. Later rows write only the registers their mode reads, such as
    // $5121 for slots 0-1 in 2 KB mode, where 5 gives 10, 11.
    const writes set_a = {{0x5101, 3}, {0x5120, 10}, {0x5121, 11}, {0x5122, 12}, {0x5123, 13},
                          {0x5124, 14}, {0x5125, 15}, {0x5126, 16}, {0x5127, 17}};
    // Concatenates in order; the 8x16 rows depend on which set was written last.
    auto with = [](writes a, const writes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const writes set_b = {{0x5128, 20}, {0x5129, 21}, {0x512A, 22}, {0x512B, 23}};
    // 8 KB mode: $5127 = 2 gives slots 16-23. $5130 supplies the upper bits of the next bank
    // write: $5130 = 1 then $5120 = 5 gives $105, and $5130 = 2 then $5121 = 6 gives $206 with 1
    // MB of CHR. With 256 KB, $105 wraps to 5. In 8x16 sprite mode ($2000 bit 5), the last set
    // written decides; set B's four banks appear in both halves.
    const chr_case cases[] = {
        {"1 KB mode", 256, set_a, {10, 11, 12, 13, 14, 15, 16, 17}},
        {"2 KB mode", 256, {{0x5101, 2}, {0x5121, 5}, {0x5123, 6}, {0x5125, 7}, {0x5127, 8}},
         {10, 11, 12, 13, 14, 15, 16, 17}},
        {"4 KB mode", 256, {{0x5101, 1}, {0x5123, 3}, {0x5127, 5}}, {12, 13, 14, 15, 20, 21, 22, 23}},
        {"8 KB mode", 256, {{0x5101, 0}, {0x5127, 2}}, {16, 17, 18, 19, 20, 21, 22, 23}},
        {"$5130 gives the upper bits", 1024, {{0x5101, 3}, {0x5130, 1}, {0x5120, 5}, {0x5130, 2}, {0x5121, 6}},
         {0x105, 0x206, 0, 0, 0, 0, 0, 0}},
        {"bank numbers past the ROM wrap", 256, {{0x5101, 3}, {0x5130, 1}, {0x5120, 5}}, {5, 0, 0, 0, 0, 0, 0, 0}},
        {"8x16: set B after writing $512B last", 256, with(with(set_a, set_b), {{0x2000, 0x20}}),
         {20, 21, 22, 23, 20, 21, 22, 23}},
        {"8x16: set A after writing $5127 last", 256, with(with(set_b, set_a), {{0x2000, 0x20}}),
         {10, 11, 12, 13, 14, 15, 16, 17}},
        {"8x8: always set A", 256, with(with(set_a, set_b), {{0x2000, 0x00}}), {10, 11, 12, 13, 14, 15, 16, 17}},
        {"8x16 in 8 KB mode: set B is $512B", 256, {{0x5101, 0}, {0x5127, 1}, {0x512B, 3}, {0x2000, 0x20}},
         {24, 25, 26, 27, 28, 29, 30, 31}},
        {"$2000 mirrors are not watched", 256, with(with(set_a, set_b), {{0x2008, 0x20}}),
         {10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const chr_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(board_load({"chr", MAPPER, 0, 128, c.chr_kb, {}, {}}));
        write_all(c.w);
        for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(chr_bank(slot), c.banks[slot]) << "slot " << slot;
        // The PPU's pattern reads go the same way.
        EXPECT_EQ(cart_chr_read(0x1C00), cart.chr[c.banks[7] * 1024]);
        cart_ppu_read_end(0);
    }
}

// Each quarter's source: CIRAM page 0 or 1, ExRAM, or the fill tile.
TEST(BoardMmc5, NametableSources) {
    struct nt_case {
        const char* what;
        uint8_t nt_map, exram_mode;
        uint8_t tile[4], attr[4];  // what a tile and an attribute read return per quarter
    };
    // $5105 holds two bits per quarter, quarter 0 lowest: $E4 (11 10 01 00) gives CIRAM 0, CIRAM
    // 1, ExRAM, fill, and $50 (01 01 00 00) gives 0, 0, 1, 1. The fill tile is $5106 = $44, and
    // $5107 = $FE's low bits, palette 2, repeat into $AA.
    const nt_case cases[] = {
        {"CIRAM 0, CIRAM 1, ExRAM, fill", 0xE4, 0, {0x11, 0x22, 0x33, 0x44}, {0x91, 0x92, 0x93, 0xAA}},
        {"ExRAM reads 0 in mode 2", 0xE4, 2, {0x11, 0x22, 0x00, 0x44}, {0x91, 0x92, 0x00, 0xAA}},
        {"$FF: fill everywhere", 0xFF, 0, {0x44, 0x44, 0x44, 0x44}, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"horizontal arrangement", 0x50, 1, {0x11, 0x11, 0x22, 0x22}, {0x91, 0x91, 0x92, 0x92}},
    };
    for (const nt_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(board_load({"nt", MAPPER, 0, 128, 128, {}, {}}));
        // Page 1 of CIRAM starts at $400; $010 is the tile at $2010 and $3C8 the attribute byte at
        // $23C8.
        ppu.nametable_ram[0x010] = 0x11;
        ppu.nametable_ram[0x410] = 0x22;
        cart.exram[0x010] = 0x33;
        ppu.nametable_ram[0x3C8] = 0x91;
        ppu.nametable_ram[0x7C8] = 0x92;
        cart.exram[0x3C8] = 0x93;
        write_all({{0x5105, c.nt_map}, {0x5104, c.exram_mode}, {0x5106, 0x44}, {0x5107, 0xFE}});
        for (int q = 0; q < 4; ++q) {
            uint8_t tile = 0, attr = 0;
            EXPECT_TRUE(cart_nametable_read(uint16_t(0x2010 + q * 0x400), true, &tile));
            cart_ppu_read_end(0);
            EXPECT_TRUE(cart_nametable_read(uint16_t(0x23C8 + q * 0x400), true, &attr));
            cart_ppu_read_end(0);
            EXPECT_EQ(tile, c.tile[q]) << "quarter " << q;
            EXPECT_EQ(attr, c.attr[q]) << "quarter " << q;
        }
    }
}

TEST(BoardMmc5, NametableWrites) {
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        ASSERT_TRUE(board_load({"nt", MAPPER, 0, 128, 128, {}, {}}));
        std::memset(ppu.nametable_ram, 0, sizeof ppu.nametable_ram);
        // $E4 gives each of the four writes a different target: CIRAM 0, CIRAM 1, ExRAM, fill.
        write_all({{0x5105, 0xE4}, {0x5104, mode}});
        for (int q = 0; q < 4; ++q) EXPECT_TRUE(cart_nametable_write(uint16_t(0x2020 + q * 0x400), uint8_t(0xA0 + q)));
        EXPECT_EQ(ppu.nametable_ram[0x020], 0xA0);
        EXPECT_EQ(ppu.nametable_ram[0x420], 0xA1);
        EXPECT_EQ(cart.exram[0x020], mode <= 1 ? 0xA2 : 0) << "ExRAM takes writes in modes 0 and 1 only";
        int changed = 0;
        // Only the two CIRAM quarters may change the 2 KB of nametable_ram.
        for (int i = 0; i < 0x800; ++i) changed += ppu.nametable_ram[i] != 0;
        EXPECT_EQ(changed, 2) << "the fill quarter drops writes";
    }
}

TEST(BoardMmc5, ExramCpuPort) {
    struct port_case {
        uint8_t mode;
        bool frame;
        int stored;     // exram byte after writing $5C05 = $42
        bool readable;  // $5C05 reads drive the bus
    };
    // Mode 0 ignores the write. Mode 1 stores it only while frame is set. Mode 2 stores and reads
    // it back. Mode 3 keeps the $17 seeded below and still answers reads.
    const port_case cases[] = {
        {0, false, 0x00, false}, {1, false, 0x00, false}, {1, true, 0x42, false},
        {2, false, 0x42, true},  {3, false, 0x17, true},
    };
    for (const port_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.frame ? " in frame" : ""));
        ASSERT_TRUE(board_load({"exram", MAPPER, 0, 128, 128, {}, {}}));
        cart.exram[5] = 0x17;
        cart.regs.mmc5.frame = c.frame;
        write_all({{0x5104, c.mode}, {0x5C05, 0x42}});
        EXPECT_EQ(cart.exram[5], c.stored);
        uint8_t value = 0xEE;
        EXPECT_EQ(cpu_read(0x5C05, &value), c.readable);
        if (c.readable) {
            EXPECT_EQ(value, c.stored);
        }
    }
}

TEST(BoardMmc5, MultiplierPinsAndTimer) {
    ASSERT_TRUE(board_load({"regs", MAPPER, 0, 128, 128, {}, {}}));
    uint8_t lo = 0, hi = 0;
    write_all({{0x5205, 0xFF}, {0x5206, 0xFE}});
    ASSERT_TRUE(cpu_read(0x5205, &lo));
    ASSERT_TRUE(cpu_read(0x5206, &hi));
    // $FF * $FE is $FD02: $5205 gives the low byte and $5206 the high byte.
    EXPECT_EQ(lo | hi << 8, 0xFF * 0xFE);

    uint8_t pins = 0x2A;
    ASSERT_TRUE(cpu_read(0x5208, &pins));
    EXPECT_EQ(pins, 0x2A) << "power-on: both pins are outputs, the low bits are the bus";
    // After these writes, the read ORs $C0 into the bus's $15, giving $D5.
    write_all({{0x5207, 0x00}, {0x5208, 0xC0}});
    pins = 0x15;
    ASSERT_TRUE(cpu_read(0x5208, &pins));
    EXPECT_EQ(pins, 0xD5);

    // The timer counts from the cycle after the write's next one.
    hw.cycles = 1000;
    // Low byte 3, so the count is 3. Per the comment above, cycle 1001 is the write's next cycle
    // and counting runs 1002, 1003, 1004, so the IRQ appears at 1004.
    write_all({{0x520A, 0x00, 0}, {0x5209, 0x03, 0}});
    int raised_at = -1;
    for (uint64_t c = 1001; c < 1010 && raised_at < 0; ++c) {
        hw.cycles = c;
        cart_m2_clock();
        if (cart_irq_line()) raised_at = int(c);
    }
    EXPECT_EQ(raised_at, 1004);
    uint8_t status = 0;
    ASSERT_TRUE(cpu_read(0x5209, &status));
    // Bit 7 reports the timer IRQ.
    EXPECT_EQ(status, 0x80);
    EXPECT_FALSE(cart_irq_line()) << "reading $5209 acknowledges";
    ASSERT_TRUE(cpu_read(0x5209, &status));
    EXPECT_EQ(status, 0x00);
}

//-----------------------------------------------------------------------------
// The fetch tracker on a script of the PPU's reads
//-----------------------------------------------------------------------------

struct ppu_read {
    // Lines and dots follow the PPU: 0-239 are visible, and dots 1-340 hold the reads.
    int line;  // -1: the pre-render line
    int dot;
    uint16_t address;
};

// Both fields are masked to 31, so columns 32 and 33 come back as 0 and 1; row 2, column 5 gives
// $2045.
uint16_t nt_address(int tile_row, int column) { return uint16_t(0x2000 | (tile_row & 31) << 5 | (column & 31)); }
// Each attribute byte covers 4x4 tiles: row 5, column 9 gives $23C0 | 1 << 3 | 2 = $23CA.
uint16_t at_address(int tile_row, int column) {
    return uint16_t(0x23C0 | ((tile_row & 31) >> 2) << 3 | (column & 31) >> 2);
}

// One rendering line's reads in the PPU's order, background at $0000 and
// sprites at $1000. Row r's tiles are fetched on line r - 1 (columns 0 and 1,
// dots 321-336) and line r (columns 2-33, dots 1-256).
void add_line(std::vector<ppu_read>& s, int line) {
    const int row = line + 1 < 0 ? 0 : (line + 1) / 8;
    const int this_row = line < 0 ? 0 : line / 8;
    auto tile = [&](int dot, int tile_row, int column) {
        s.push_back({line, dot, nt_address(tile_row, column)});
        s.push_back({line, dot + 2, at_address(tile_row, column)});
        // All background tiles share pattern $0010/$0018 plus fine y; on the pre-render line, -1 &
        // 7 is 7.
        s.push_back({line, dot + 4, uint16_t(0x0010 | (line & 7))});
        s.push_back({line, dot + 6, uint16_t(0x0018 | (line & 7))});
    };
    // Dots 2-256 in steps of 8 fetch columns 2-33.
    for (int k = 0; k < 32; ++k) tile(2 + 8 * k, this_row, k + 2);
    // Eight sprite slots: two nametable reads the tracker must not count as background, then
    // pattern reads from $1000.
    for (int k = 0; k < 8; ++k) {
        const uint16_t garbage = nt_address(row, 0);
        s.push_back({line, 258 + 8 * k, garbage});
        s.push_back({line, 260 + 8 * k, garbage});
        s.push_back({line, 262 + 8 * k, 0x1FF0});
        s.push_back({line, 264 + 8 * k, 0x1FF8});
    }
    tile(322, row, 0);
    tile(330, row, 1);
    // Two repeated nametable reads at the line end; with the next line's first read they make
    // three identical addresses in a row.
    s.push_back({line, 338, nt_address(row, 2)});
    s.push_back({line, 340, nt_address(row, 2)});
}

std::vector<ppu_read> frame_script() {
    std::vector<ppu_read> s;
    // Pre-render plus 240 lines, 170 reads each.
    for (int line = -1; line < 240; ++line) add_line(s, line);
    return s;
}

// Routes by address to the nametable or the pattern path and closes every read with
// cart_ppu_read_end.
uint8_t script_read(const ppu_read& r) {
    uint8_t value = 0;
    if (r.address >= 0x2000)
        cart_nametable_read(r.address, true, &value);
    else
        value = cart_chr_read(r.address);
    cart_ppu_read_end(0);
    return value;
}

// Vertical blank: the read strobe rests for three CPU cycles.
void idle_cycles(int count) {
    // With the strobe held at 0, each cart_m2_clock counts as an idle cycle.
    ppu.st.rd = 0;
    for (int i = 0; i < count; ++i) cart_m2_clock();
}

void start_rendering(const writes& setup) {
    ASSERT_TRUE(board_load({"tracker", MAPPER, 0, 128, 256, {}, {}}));
    write_all(setup);
    // $2001 = $18 sets bits 3 and 4 of the PPU mask, enabling background and sprites, after the
    // setup writes.
    write_all({{0x2001, 0x18}});
}

TEST(BoardMmc5Tracker, FrameAndLinesFromTheReadPattern) {
    start_rendering({});
    const mmc5_regs& m = cart.regs.mmc5;
    int frame_start = -1, bad_lines = 0;
    for (const ppu_read& r : frame_script()) {
        const bool was_in_frame = m.frame;
        script_read(r);
        if (!was_in_frame && m.frame) {
            EXPECT_EQ(frame_start, -1) << "the frame starts once";
            // Encodes the position as line * 1000 + dot.
            frame_start = r.line * 1000 + r.dot;
        }
        // Counts reads from dot 4 to 256 where the tracker's line differs from the script's.
        if (r.line >= 0 && r.dot >= 4 && r.dot <= 256 && m.line != r.line) ++bad_lines;
        // Sprite fetches never count as background.
        if (r.line >= 0 && r.dot > 256 && r.dot <= 320) {
            ASSERT_FALSE(m.bg_active) << "line " << r.line << " dot " << r.dot;
        } else if (r.line >= 0 && r.dot >= 4) {
            ASSERT_TRUE(m.bg_active) << "line " << r.line << " dot " << r.dot;
        }
    }
    EXPECT_EQ(frame_start, 4) << "line 0, the read after the third of one nametable address";
    EXPECT_EQ(bad_lines, 0);
    uint8_t status = 0;
    ASSERT_TRUE(cart_cpu_read(0x5204, &status));
    // Bit 6 of $5204 is the in-frame flag.
    EXPECT_EQ(status, 0x40) << "in frame";

    idle_cycles(2);
    EXPECT_EQ(m.frame, 1);
    // One clock with the strobe high resets the count, so two more idle cycles still leave the
    // frame running.
    ppu.st.rd = 1;
    cart_m2_clock();
    idle_cycles(2);
    EXPECT_EQ(m.frame, 1) << "a read restarts the idle count";
    idle_cycles(1);
    EXPECT_EQ(m.frame, 0) << "three idle cycles end the frame";
}

TEST(BoardMmc5Tracker, ScanlineIrqAtTheLineStart) {
    for (int target : {0, 1, 2, 100, 239}) {
        SCOPED_TRACE(target);
        start_rendering({{0x5203, uint8_t(target)}, {0x5204, 0x80}});
        int raised = -1;
        for (const ppu_read& r : frame_script()) {
            script_read(r);
            if (raised < 0 && cart_irq_line()) raised = r.line * 1000 + r.dot;
        }
        // Target 0 never fires within the frame; other targets fire at dot 4 of their line, as the
        // frame did.
        EXPECT_EQ(raised, target == 0 ? -1 : target * 1000 + 4);
        if (target == 0) continue;
        uint8_t status = 0;
        ASSERT_TRUE(cart_cpu_read(0x5204, &status));
        // Pending (bit 7) and in frame (bit 6).
        EXPECT_EQ(status, 0xC0);
        EXPECT_FALSE(cart_irq_line()) << "reading $5204 acknowledges";
    }
    // Pending without the enable bit: no IRQ, but $5204 shows it.
    start_rendering({{0x5203, 5}});
    for (const ppu_read& r : frame_script())
        if (r.line < 10) script_read(r);
    EXPECT_FALSE(cart_irq_line());
    EXPECT_EQ(cart.regs.mmc5.irq_pending, 1);
}

// ExRAM holds a tile number per split cell (0x80 | column, row in bits 5-6)
// and the nametable in CIRAM holds the column alone, so each tile read shows
// whether it came from the split and for which cell.
TEST(BoardMmc5Tracker, SplitRegionColumnsAndRows) {
    struct split_case {
        uint8_t ctrl;
        uint8_t scroll;
        int first, last;  // split columns
    };
    // From the expected columns: $82 splits columns 0-1 (bit 6 clear, left side), $C2 splits 2-31
    // (right side), $C0 splits every column, and $02 without bit 7 splits none (99 matches no
    // column).
    const split_case cases[] = {
        {0x82, 0, 0, 1}, {0xC2, 0, 2, 31}, {0x80 | 0x40, 0, 0, 31}, {0x02, 0, 99, 99}, {0xC0, 16, 0, 31},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.ctrl) << " scroll " << std::dec << int(c.scroll));
        // ExRAM mode 0 and $5105 = 0 put every quarter on CIRAM 0 outside the split.
        start_rendering({{0x5104, 0}, {0x5105, 0x00}, {0x5200, c.ctrl}, {0x5201, c.scroll}});
        for (int i = 0; i < 0x3C0; ++i) {
            // Row bits 0-1 in bits 5-6 and the column in bits 0-4: index $45 (row 2, column 5)
            // holds $C5.
            cart.exram[i] = uint8_t(0x80 | ((i >> 5) & 3) << 5 | (i & 31));
            ppu.nametable_ram[i] = uint8_t(i & 31);
        }
        int wrong = 0;
        for (const ppu_read& r : frame_script()) {
            const uint8_t value = script_read(r);
            // Only visible-line nametable tile reads are checked; attribute offsets $3C0 and up,
            // pattern reads and sprite fetches are skipped.
            if (r.line < 0 || r.address < 0x2000 || (r.address & 0x3FF) >= 0x3C0 || (r.dot > 256 && r.dot <= 320))
                continue;
            if (r.dot > 336) continue;  // the line-end dummy reads
            const int column = r.address & 31;
            const bool next = r.dot > 320;
            const bool split = column >= c.first && column <= c.last;
            const int y = (r.line + c.scroll + (next ? 1 : 0)) % 240;
            const uint8_t expected = split ? uint8_t(0x80 | ((y / 8) & 3) << 5 | column) : uint8_t(column);
            // Reports at most four mismatches per case; the count keeps going.
            if (value != expected && ++wrong < 5)
                ADD_FAILURE() << "line " << r.line << " dot " << r.dot << ": " << std::hex << int(value) << " not "
                              << int(expected);
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Split attributes come from ExRAM's attribute area of the split cell; split
// patterns from the $5202 bank; in ExRAM mode 1 each tile brings its own 4 KB
// bank and palette.
TEST(BoardMmc5Tracker, SplitAndExtendedAttributeFetches) {
    // ExRAM mode 1; $5200 = $84 splits columns 0-3 on the left; $5202 = $21 is the split's 4 KB
    // pattern bank.
    start_rendering({{0x5104, 1}, {0x5105, 0x00}, {0x5200, 0x84}, {0x5202, 0x21}, {0x5130, 0}});
    // Bits 6-7 are the palette (i & 3) and the low bits the 4 KB bank (the column on row 0).
    for (int i = 0; i < 0x3C0; ++i) cart.exram[i] = uint8_t((i & 3) << 6 | (i & 31));  // palette, 4 KB bank
    cart.exram[0x3C0] = 0xE4;  // split cells of the first attribute byte: palettes 0, 1, 2, 3
    int checked = 0;
    for (const ppu_read& r : frame_script()) {
        if (r.line != 0 || r.dot > 256) {
            script_read(r);
            continue;
        }
        const uint8_t value = script_read(r);
        // Within each 8-dot tile, step 0 is the nametable read, 1 the attribute, 2 and 3 the
        // patterns. Columns 32 and 33 mask to 0 and 1, so they count as split.
        const int column = (r.dot - 2) / 8 + 2;
        const int step = ((r.dot - 2) / 2) & 3;
        const bool split = (column & 31) < 4;
        if (step == 1 && column < 34) {
            // Split columns 0-1 read palette 0 and 2-3 palette 1 from $E4. Other columns use their
            // ExRAM byte's top bits. Each palette fills all four fields: 2 becomes $AA.
            const int palette = split ? ((column & 31) >> 1) & 1 : column & 3;
            EXPECT_EQ(value, palette * 0x55) << "attribute, column " << column;
            ++checked;
        } else if (step == 2 && column < 34) {
            // A 4 KB bank is four 1 KB units, so $21 gives 132.
            const uint32_t bank = split ? 0x21u * 4 : (column & 31) * 4u;
            EXPECT_EQ(cart_mmc5_chr_address(r.address) / 1024, bank) << "pattern, column " << column;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 64);
}

}  // namespace
