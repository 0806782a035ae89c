// The mapper-chip boards: register decode as tables of writes and the
// mapping they leave, then the behaviour a table of writes cannot show
// (PPU-driven latches, the A12 outer bank, the Namco 163 ports).
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "tests/machine/board_harness.h"

namespace {

using writes = std::vector<board_write>;

// MMC1's serial port: five writes of bit 0, low bit first.
writes serial(uint16_t address, uint8_t value) {
    // Each write carries one bit of value in bit 0, least significant first, each with the default
    // 4 cycles before it; value 5 (binary 00101) gives writes of 1, 0, 1, 0, 0 to the same
    // address.
    writes w;
    for (int bit = 0; bit < 5; ++bit) w.push_back({address, uint8_t((value >> bit) & 1)});
    return w;
}

// Concatenates in argument order, which matters because the harness replays the writes one after
// another against the board's state.
writes cat(std::initializer_list<writes> parts) {
    writes all;
    for (const writes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// X marks an expectation that is not checked; ANY_CHR is needed because board_case is filled
// positionally, so a case that checks nametables or RAM flags must still pass all eight CHR slots.
constexpr int X = BOARD_ANY;
constexpr std::array<int, 8> ANY_CHR = {X, X, X, X, X, X, X, X};

TEST(BoardMmc1, RegisterDecode) {
    // Each row follows board_case field order: name, mapper, submapper, PRG KB, CHR KB, writes,
    // four 8 KB PRG page ids, eight 1 KB CHR page ids, then nametables, RAM readable, RAM
    // writable, RAM window and sizes. For "PRG 5 in mode 3", 16 KB bank 5 is 8 KB pages 10 and 11,
    // and the last bank of 128 KB (bank 7) is pages 14 and 15. For "past the ROM wrap", 64 KB has
    // four 16 KB banks, so $0D selects bank 1 (pages 2, 3).
    const board_case cases[] = {
        {"power-on: 16 KB mode, last bank fixed, one-screen", 1, 0, 128, 128, {}, {0, 1, 14, 15},
         {0, 1, 2, 3, 4, 5, 6, 7}, "0000", 1, 1},
        {"PRG 5 in mode 3", 1, 0, 128, 128, serial(0xE000, 5), {10, 11, 14, 15}},
        {"mode 2 fixes the first bank", 1, 0, 128, 128, cat({serial(0x8000, 0x08), serial(0xE000, 5)}),
         {0, 1, 10, 11}},
        {"mode 0 maps 32 KB, low bit ignored", 1, 0, 128, 128, cat({serial(0x8000, 0x00), serial(0xE000, 5)}),
         {8, 9, 10, 11}},
        {"4 KB CHR, horizontal", 1, 0, 128, 128,
         cat({serial(0x8000, 0x13), serial(0xA000, 3), serial(0xC000, 6)}), {X, X, X, X},
         {12, 13, 14, 15, 24, 25, 26, 27}, "0011"},
        {"8 KB CHR ignores bit 0, vertical", 1, 0, 128, 128, cat({serial(0x8000, 0x02), serial(0xA000, 5)}),
         {X, X, X, X}, {16, 17, 18, 19, 20, 21, 22, 23}, "0101"},
        {"bit 7 resets the port and sets mode 3", 1, 0, 128, 128,
         cat({serial(0x8000, 0x00), {{0x8000, 1}, {0x8000, 1}, {0x8000, 0x80}}, serial(0xE000, 2)}), {4, 5, 14, 15}},
        {"prg bit 4 disables PRG RAM", 1, 0, 128, 128, serial(0xE000, 0x1F), {14, 15, 14, 15}, ANY_CHR, nullptr, 0, 0, X,
         8},
        {"MMC1A keeps PRG RAM on with prg bit 4", 155, 0, 128, 128, serial(0xE000, 0x1F), {14, 15, 14, 15}, ANY_CHR,
         nullptr, 1, 1, X, 8},
        {"MMC1A bit 3 picks the fixed bank's half", 155, 0, 256, 128,
         cat({serial(0x8000, 0x08), serial(0xE000, 0x1A)}), {16, 17, 20, 21}},
        {"write in the next cycle is dropped", 1, 0, 128, 128,
         {{0xE000, 1}, {0xE000, 0, 1}, {0xE000, 1}, {0xE000, 0}, {0xE000, 0}, {0xE000, 0}}, {6, 7, 14, 15}},
        {"submapper 5 keeps 32 KB fixed", 1, 5, 32, 8, cat({serial(0x8000, 0x00), serial(0xE000, 1)}), {0, 1, 2, 3}},
        {"submapper 7 keeps the header's mirroring", 1, 7, 128, 128, serial(0x8000, 0x0C), {X, X, X, X}, ANY_CHR, "0101",
         X, X, X, 0, 0, 0, true},
        {"SUROM outer bank from CHR bit 4", 1, 0, 512, 0, cat({serial(0xA000, 0x10), serial(0xE000, 2)}),
         {36, 37, 62, 63}, ANY_CHR, nullptr, 1, 1, X, 8},
        {"SNROM: CHR bit 4 disables the RAM", 1, 0, 256, 0, serial(0xA000, 0x10), {0, 1, 30, 31}, ANY_CHR, nullptr, 0, 0,
         X, 8},
        {"SOROM: 16 KB RAM, window from CHR bit 3", 1, 0, 256, 0, serial(0xA000, 0x08), {X, X, X, X}, ANY_CHR, nullptr,
         1, 1, 1, 8, 8},
        {"SXROM: 32 KB RAM, window from CHR bits 2-3", 1, 0, 256, 0, serial(0xA000, 0x0C), {X, X, X, X}, ANY_CHR,
         nullptr, 1, 1, 3, 32},
        {"bank numbers past the ROM wrap", 1, 0, 64, 128, serial(0xE000, 0x0D), {2, 3, 6, 7}},
    };
    // An ASSERT failing inside board_run_case returns only from that call, so the remaining rows
    // still run.
    for (const board_case& c : cases) board_run_case(c);
}

// In 4 KB CHR mode on a 512 KB board, the PRG outer bank follows the CHR
// register of the pattern table the PPU is fetching from.
TEST(BoardMmc1, OuterBankFollowsPpuA12) {
    // Zero CHR KB gives 8 KB of CHR RAM; the empty prg array is never checked because board_load
    // does no checking.
    const board_case c{"SUROM", 1, 0, 512, 0, {}, {}};
    ASSERT_TRUE(board_load(c));
    // Control $1C selects 4 KB CHR and PRG mode 3; CHR0 gets bit 4 set and CHR1 bit 4 clear, so
    // the two pattern tables ask for different 256 KB halves.
    for (const writes& w : {serial(0x8000, 0x1C), serial(0xA000, 0x10), serial(0xC000, 0x00), serial(0xE000, 1)})
        for (const board_write& b : w) {
            // Four cycles before each write keep them apart, unlike the next-cycle write the
            // RegisterDecode table shows being dropped.
            hw.cycles += 4;
            cart_cpu_write(b.address, b.value);
        }
    // The CHR registers disagree on bit 4, so the outer bank depends on what the PPU fetches and
    // cannot be fixed once.
    EXPECT_FALSE(cart_outer_bank_consistent());
    // A12 is low at $0FF0, so CHR0's bit 4 picks the upper half: PRG bank 16 + 1 = 17, which is 8
    // KB page 34.
    cart_ppu_addr_watch(0x0FF0);
    EXPECT_EQ(board_prg_page(0), 34);
    cart_ppu_addr_watch(0x1FF0);
    // The fixed last bank follows the same half: bank 15 of the lower half is page 30, and bank 31
    // of the upper half is page 62.
    EXPECT_EQ(board_prg_page(0), 2) << "A12 high: chr1 has bit 4 clear";
    EXPECT_EQ(board_prg_page(2), 30);
    // $2000 has bit 12 clear, so a nametable fetch counts as A12 low and selects CHR0 again.
    cart_ppu_addr_watch(0x2000);
    EXPECT_EQ(board_prg_page(0), 34);
    EXPECT_EQ(board_prg_page(2), 62);
}

// The FE registers are $C000 and $E000; 4 KB bank 3 is 1 KB pages 12 to 15, and bank 7 is pages 28
// to 31. Mapper 10 switches 16 KB, so value 3 maps pages 6 and 7.
TEST(BoardMmc2, RegisterDecode) {
    const board_case cases[] = {
        {"MMC2 power-on: last three banks fixed, FE latches", 9, 0, 128, 128, {}, {0, 13, 14, 15},
         {0, 1, 2, 3, 0, 1, 2, 3}},
        {"MMC2 PRG and the FE registers", 9, 0, 128, 128, {{0xA000, 5}, {0xC000, 3}, {0xE000, 7}}, {5, 13, 14, 15},
         {12, 13, 14, 15, 28, 29, 30, 31}},
        {"MMC2 FD registers wait for their latch", 9, 0, 128, 128, {{0xB000, 3}, {0xD000, 7}}, {X, X, X, X},
         {0, 1, 2, 3, 0, 1, 2, 3}},
        {"MMC2 mirroring", 9, 0, 128, 128, {{0xF000, 1}}, {X, X, X, X}, ANY_CHR, "0011"},
        {"MMC2 mirroring vertical", 9, 0, 128, 128, {{0xF000, 1}, {0xF000, 0}}, {X, X, X, X}, ANY_CHR, "0101"},
        {"MMC4 16 KB PRG", 10, 0, 128, 128, {{0xA000, 3}}, {6, 7, 14, 15}},
    };
    for (const board_case& c : cases) board_run_case(c);
}

// The latch switches when the read ends, so the triggering fetch still reads
// through the old bank.
TEST(BoardMmc2, LatchesSwitchOnTheFetchedTile) {
    struct fetch_case {
        uint16_t mapper, address;
        // The expected left and right values are 4 KB bank numbers; board_chr_page reports 1 KB
        // units, hence the multiplication by 4 below.
        int left, right;  // 4 KB CHR bank at $0000 and $1000 afterwards
    };
    // Mapper 9 switches its left latch only on $0FD8 and $0FE8 but its right latch on a range
    // ($1FDF switches too); mapper 10 switches on $0FD9 and $1FDC as well. $0FC8 switches nothing.
    const fetch_case cases[] = {
        {9, 0x0FD8, 2, 5},  {9, 0x0FE8, 3, 5},  {9, 0x0FD9, 3, 5}, {9, 0x0FE9, 3, 5},
        {9, 0x1FD8, 3, 4},  {9, 0x1FDF, 3, 4},  {9, 0x1FE8, 3, 5}, {9, 0x0FC8, 3, 5},
        {10, 0x0FD9, 2, 5}, {10, 0x0FE9, 3, 5}, {10, 0x1FDC, 3, 4},
    };
    for (const fetch_case& c : cases) {
        ASSERT_TRUE(board_load({"MMC2", c.mapper, 0, 128, 128, {}, {}}));
        // Stores $B000=2, $C000=3, $D000=4, $E000=5 (left FD, left FE, right FD, right FE); the
        // power-on FE latches map left 3 and right 5.
        for (uint16_t a = 0xB000, v = 2; a <= 0xE000; a += 0x1000, ++v) cart_cpu_write(a, uint8_t(v));
        const uint8_t before = cart_chr_read(c.address);
        // Ends the read, which is the moment the board may flip its latch after the tile fetch.
        cart_ppu_read_end(0);
        // Before the latch moved, a fetch with A12 set reads through right FE bank 5, and any
        // other fetch through left FE bank 3.
        EXPECT_EQ(before, cart.chr[(c.address & 0x1000 ? 5 : 3) * 4096 + (c.address & 0xFFF)])
            << c.mapper << " " << std::hex << c.address << ": the fetch reads through the old bank";
        EXPECT_EQ(board_chr_page(0), c.left * 4) << c.mapper << " " << std::hex << c.address;
        EXPECT_EQ(board_chr_page(4), c.right * 4) << c.mapper << " " << std::hex << c.address;
    }
}

TEST(BoardMmc3, RegisterDecode) {
    // Fills R0 to R5. R1 = 7 is a 2 KB register whose low bit is ignored, so it maps 1 KB pages 6
    // and 7.
    const writes banks = {{0x8000, 0}, {0x8001, 10}, {0x8000, 1}, {0x8001, 7},  {0x8000, 2}, {0x8001, 20},
                          {0x8000, 3}, {0x8001, 21}, {0x8000, 4}, {0x8001, 22}, {0x8000, 5}, {0x8001, 23}};
    // "R6 wraps": 256 KB holds 32 8 KB pages, so $45 selects page 5. "Across their whole range":
    // even $9FFE selects R6 and odd $8FFF stores 9. For TQROM, 64 KB of CHR ROM is units 0 to 63,
    // so RAM unit 1 ($41) reads back as id 65. Writable mask $13 covers slots 0, 1 and 4.
    const board_case cases[] = {
        {"power-on", 4, 0, 256, 256, {}, {0, 1, 30, 31}, {0, 1, 0, 1, 0, 0, 0, 0}, "0101", 1, 1, X, 8},
        {"R6 and R7", 4, 0, 256, 256, {{0x8000, 6}, {0x8001, 4}, {0x8000, 7}, {0x8001, 5}}, {4, 5, 30, 31}},
        {"bit 6 swaps $8000 and $C000", 4, 0, 256, 256, {{0x8000, 6}, {0x8001, 4}, {0x8000, 0x40}},
         {30, 1, 4, 31}},
        {"R6 wraps", 4, 0, 256, 256, {{0x8000, 6}, {0x8001, 0x45}}, {5, 1, 30, 31}},
        {"CHR 2 KB and 1 KB banks", 4, 0, 256, 256, banks, {X, X, X, X}, {10, 11, 6, 7, 20, 21, 22, 23}},
        {"bit 7 swaps the CHR halves", 4, 0, 256, 256, cat({banks, {{0x8000, 0x80}}}), {X, X, X, X},
         {20, 21, 22, 23, 10, 11, 6, 7}},
        {"mirroring register", 4, 0, 256, 256, {{0xA000, 1}}, {X, X, X, X}, ANY_CHR, "0011"},
        {"$A001 = $C0: readable, write-protected", 4, 0, 256, 256, {{0xA001, 0xC0}}, {X, X, X, X}, ANY_CHR, nullptr, 1, 0,
         X, 8},
        {"$A001 = $80: readable and writable", 4, 0, 256, 256, {{0xA001, 0x80}}, {X, X, X, X}, ANY_CHR, nullptr, 1, 1, X,
         8},
        {"$A001 = 0: disabled", 4, 0, 256, 256, {{0xA001, 0x00}}, {X, X, X, X}, ANY_CHR, nullptr, 0, 0, X, 8},
        {"registers answer across their whole range", 4, 0, 256, 256, {{0x9FFE, 6}, {0x8FFF, 9}}, {9, 1, 30, 31}},
        {"TxSROM: CHR bit 7 is CIRAM A10", 118, 0, 128, 128,
         {{0x8000, 0}, {0x8001, 0x80}, {0x8000, 1}, {0x8001, 0x02}, {0xA000, 0}}, {X, X, X, X}, {0, 1, 2, 3, X, X, X, X},
         "1100"},
        {"TxSROM in CHR swap mode uses the 1 KB registers", 118, 0, 128, 128,
         {{0x8000, 2}, {0x8001, 0x80}, {0x8000, 4}, {0x8001, 0x80}, {0x8000, 0x80}}, {X, X, X, X}, ANY_CHR, "1010"},
        {"TQROM: bank bit 6 selects the CHR RAM", 119, 0, 128, 64,
         {{0x8000, 2}, {0x8001, 0x41}, {0x8000, 3}, {0x8001, 0x05}, {0x8000, 0}, {0x8001, 0x46}}, {X, X, X, X},
         {70, 71, X, X, 65, 5, X, X}, nullptr, X, X, X, 0, 0, 8, false, 0x13},
    };
    for (const board_case& c : cases) board_run_case(c);
}

TEST(BoardNamco118, RegisterDecode) {
    // $46 shows no swap on DxROM because bit 6 is ignored, and R6 = $13 masks to page 3. For
    // mapper 88, CHR A16 adds 64 units in the upper pattern table, so R2 = 5 reads as 69. Namco
    // 109's 2 KB registers map R2 = 5 to pages 10 and 11.
    const board_case cases[] = {
        {"DxROM power-on", 206, 0, 128, 64, {}, {0, 1, 14, 15}, {0, 1, 0, 1, 0, 0, 0, 0}},
        {"DxROM: no PRG mode bit, R6 masked to 4 bits", 206, 0, 128, 64, {{0x8000, 0x46}, {0x8001, 0x13}},
         {3, 1, 14, 15}},
        {"DxROM: registers only at $8000-$9FFF", 206, 0, 128, 64, {{0x8000, 6}, {0xA001, 5}, {0xC001, 5}},
         {0, 1, 14, 15}},
        {"DxROM submapper 1: 32 KB fixed", 206, 1, 32, 64, {{0x8000, 6}, {0x8001, 3}}, {0, 1, 2, 3}},
        {"88: the upper pattern table gets CHR A16", 88, 0, 128, 128, {{0x8000, 0}, {0x8001, 2}, {0x8000, 2}, {0x8001, 5}},
         {X, X, X, X}, {2, 3, 0, 1, 69, 64, 64, 64}},
        {"154: any write picks the one-screen page", 154, 0, 128, 128, {{0xC000, 0x40}}, {X, X, X, X}, ANY_CHR, "1111"},
        {"154 power-on", 154, 0, 128, 128, {}, {X, X, X, X}, ANY_CHR, "0000"},
        {"95: CHR bit 5 is CIRAM A10", 95, 0, 128, 64, {{0x8000, 0}, {0x8001, 0x20}, {0x8000, 1}, {0x8001, 0x00}},
         {X, X, X, X}, {32, 33, 0, 1, X, X, X, X}, "1100"},
        {"Namco 109 power-on", 76, 0, 128, 128, {}, {0, 1, 14, 15}, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"Namco 109 banks", 76, 0, 128, 128, {{0x8000, 2}, {0x8001, 5}, {0x8000, 5}, {0x8001, 9}, {0x8000, 6}, {0x8001, 0x13}},
         {3, 1, 14, 15}, {10, 11, 0, 1, 0, 1, 18, 19}},
    };
    for (const board_case& c : cases) board_run_case(c);
}

TEST(BoardRambo1, RegisterDecode) {
    // One register write as a select/data pair at $8000/$8001.
    auto reg = [](uint8_t r, uint8_t v) { return writes{{0x8000, r}, {0x8001, v}}; };
    // With $8000 bit 5 set, slots 0 to 3 come from R0, R8, R1 and R9 one 1 KB page each: 10, 11,
    // 12, 13.
    const board_case cases[] = {
        {"power-on", 64, 0, 128, 128, {}, {0, 0, 0, 15}, {0, 1, 0, 1, 0, 0, 0, 0}, "0101"},
        {"three PRG registers", 64, 0, 128, 128, cat({reg(6, 2), reg(7, 3), reg(15, 4)}), {2, 3, 4, 15}},
        {"bit 6 swaps R6 and R15", 64, 0, 128, 128, cat({reg(6, 2), reg(7, 3), reg(15, 4), {{0x8000, 0x40}}}),
         {4, 3, 2, 15}},
        {"1 KB CHR mode uses R8 and R9", 64, 0, 128, 128,
         cat({reg(0, 10), reg(8, 11), reg(1, 12), reg(9, 13), reg(2, 20), {{0x8000, 0x20}}}), {X, X, X, X},
         {10, 11, 12, 13, 20, 0, 0, 0}},
        {"2 KB CHR mode, halves swapped", 64, 0, 128, 128, cat({reg(0, 10), reg(1, 13), reg(5, 7), {{0x8000, 0x80}}}),
         {X, X, X, X}, {0, 0, 0, 7, 10, 11, 12, 13}},
        {"mirroring", 64, 0, 128, 128, {{0xA000, 1}}, {X, X, X, X}, ANY_CHR, "0011"},
        {"158: CHR bit 7 is CIRAM A10", 158, 0, 128, 128, cat({reg(0, 0x82), reg(1, 0x00), {{0xA000, 1}}}),
         {X, X, X, X}, {2, 3, 0, 1, X, X, X, X}, "1100"},
    };
    for (const board_case& c : cases) board_run_case(c);
}

TEST(BoardNamco163, RegisterDecode) {
    // Nametable values $E0 and above select CIRAM, and bit 0 picks the page; this sequence gives
    // the vertical layout "0101".
    const writes ciram_nt = {{0xC000, 0xE0}, {0xC800, 0xE1}, {0xD000, 0xE0}, {0xD800, 0xE1}};
    // At power-on the nametable registers hold 0, so every quarter reads from CHR ROM ('R'). A CHR
    // value of $E1 read from ROM reduces to unit 97 of 128 KB (225 mod 128). Mapper 340 takes PRG
    // page 2 from the low bits of $C2.
    const board_case cases[] = {
        {"163 power-on: nametables from CHR ROM", 19, 0, 128, 128, {}, {0, 0, 0, 15}, {0, 0, 0, 0, 0, 0, 0, 0},
         "RRRR", 1, 0, X, 8},
        {"163 PRG and CHR", 19, 0, 128, 128, {{0x8000, 5}, {0xB800, 9}, {0xE000, 3}, {0xE800, 4}, {0xF000, 5}},
         {3, 4, 5, 15}, {5, 0, 0, 0, 0, 0, 0, 9}},
        {"163 nametables from CIRAM", 19, 0, 128, 128, ciram_nt, {X, X, X, X}, ANY_CHR, "0101"},
        {"163 CHR slots map CIRAM from $E0", 19, 0, 128, 128, {{0x8000, 0xE1}, {0xB800, 0xE0}}, {X, X, X, X},
         {BOARD_CIRAM1, 0, 0, 0, 0, 0, 0, BOARD_CIRAM0}, nullptr, X, X, X, 0, 0, 0, false, 0x81},
        {"163 $E800 bit 7 keeps the upper CHR in ROM", 19, 0, 128, 128, {{0x8000, 0xE1}, {0xB800, 0xE1}, {0xE800, 0x80}},
         {X, X, X, X}, {BOARD_CIRAM1, 0, 0, 0, 0, 0, 0, 97}, nullptr, X, X, X, 0, 0, 0, false, 0x01},
        {"175: no CIRAM, RAM off until enabled", 210, 1, 128, 128, {{0x8000, 0xE1}}, {0, 0, 0, 15},
         {97, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0, 0, X, 0, 8},
        {"175: $C000 enables the RAM", 210, 1, 128, 128, {{0xC000, 1}}, {X, X, X, X}, ANY_CHR, nullptr, 1, 1, X, 0, 8},
        {"340: mirroring from $E000", 210, 2, 128, 128, {{0xE000, 0xC2}}, {2, 0, 0, 15}, ANY_CHR, "0011"},
        {"340: one-screen upper", 210, 2, 128, 128, {{0xE000, 0x80}}, {X, X, X, X}, ANY_CHR, "1111"},
    };
    for (const board_case& c : cases) board_run_case(c);
}

TEST(BoardNamco163, InternalRamPort) {
    ASSERT_TRUE(board_load({"163", 19, 0, 128, 128, {}, {}}));
    uint8_t v = 0;
    // Bit 7 turns on auto-increment, and the low seven bits set the port address.
    cart_cpu_write(0xF800, 0xFE);  // address $7E, auto-increment
    cart_cpu_write(0x4800, 0x11);
    cart_cpu_write(0x4800, 0x22);
    // The third write lands on $7F again because the address saturates instead of wrapping.
    cart_cpu_write(0x4800, 0x33);  // the address stops at $7F
    EXPECT_EQ(cart.exram[0x7E], 0x11);
    EXPECT_EQ(cart.exram[0x7F], 0x33);
    EXPECT_EQ(cart.exram[0x00], 0x00) << "no wrap to $00";
    // Without auto-increment, repeated reads stay on $7E, which is why $4FFF also returns 0x11.
    cart_cpu_write(0xF800, 0x7E);  // no auto-increment
    ASSERT_TRUE(cart_cpu_read(0x4800, &v));
    EXPECT_EQ(v, 0x11);
    ASSERT_TRUE(cart_cpu_read(0x4FFF, &v));
    EXPECT_EQ(v, 0x11);
    // $5000 and $5800 are the IRQ counter's low and high bytes, and reads anywhere in $5000-$57FF
    // and $5800-$5FFF return them.
    cart_cpu_write(0x5000, 0x34);
    cart_cpu_write(0x5800, 0x92);
    ASSERT_TRUE(cart_cpu_read(0x5123, &v));
    EXPECT_EQ(v, 0x34);
    ASSERT_TRUE(cart_cpu_read(0x5FFF, &v));
    EXPECT_EQ(v, 0x92);
    // false means the board leaves the bus open.
    EXPECT_FALSE(cart_cpu_read(0x4400, &v)) << "below $4800 is open bus";
}

TEST(BoardNamco163, PrgRamWriteProtect) {
    struct protect_case {
        uint8_t protect;
        uint16_t address;
        bool stored;
    };
    // With a high nibble of 4, each low bit protects one 2 KB quarter: bit 0 covers $6000-$67FF
    // and bit 3 covers $7800-$7FFF. A high nibble of 5 or 0 blocks every write in these rows.
    const protect_case cases[] = {
        {0x40, 0x6000, true},  {0x40, 0x7FFF, true},  {0x41, 0x6000, false}, {0x41, 0x6800, true},
        {0x48, 0x7800, false}, {0x47, 0x7800, true},  {0x50, 0x6000, false}, {0x00, 0x6000, false},
    };
    for (const protect_case& c : cases) {
        // The case sets 8 KB of volatile PRG RAM so $6000-$7FFF is backed.
        ASSERT_TRUE(board_load({"163", 19, 0, 128, 128, {}, {}, ANY_CHR, nullptr, X, X, X, 8}));
        cart_cpu_write(0xF800, c.protect);
        cart_cpu_write(c.address, 0x5A);
        uint8_t v = 0;
        ASSERT_TRUE(cart_cpu_read(c.address, &v));
        EXPECT_EQ(v == 0x5A, c.stored) << std::hex << int(c.protect) << " " << c.address;
    }
}

// A submapper 1 board keeps its save in the internal RAM: power-on must not
// clear what the battery save loaded there.
TEST(BoardNamco163, InternalRamSurvivesPowerOnOnSubmapper1) {
    // Submapper 0 is the control: the same reset must clear the byte there.
    for (uint8_t sub : {uint8_t(0), uint8_t(1)}) {
        ASSERT_TRUE(board_load({"163", 19, sub, 128, 128, {}, {}}));
        cart.exram[5] = 0x77;
        // The reset comes after the byte is stored, as a battery load would place it before
        // power-on.
        cart_reset();
        EXPECT_EQ(cart.exram[5], sub == 1 ? 0x77 : 0x00) << "submapper " << int(sub);
    }
}

}  // namespace
