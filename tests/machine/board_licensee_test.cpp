// The VRC2/VRC4, Sunsoft-3/4, Irem, Taito and Jaleco boards: register decode
// as tables of writes and the mapping they leave, then what a table cannot
// show (the $6000-$7FFF ports, CHR-ROM nametables, the X1 RAM locks).
#include <gtest/gtest.h>

#include <array>

#include "runner/cyc/machine/cart.h"
#include "tests/machine/board_harness.h"

namespace {

// Shorthand for BOARD_ANY, which fills the table entries a row leaves unchecked, such as the PRG
// banks of a row that only checks CHR.
constexpr int X = BOARD_ANY;
// Eight entries, one per 1 KB CHR slot from $0000 to $1C00, all unchecked. The Sunsoft-4 rows show
// the unit: 2 KB register value 3 appears as slots holding 6 and 7.
constexpr std::array<int, 8> ANY_CHR = {X, X, X, X, X, X, X, X};

// VRC2 and VRC4 boards differ in which CPU address lines feed the register-select bits r0 and r1,
// so the same address reaches a different register per mapper and submapper. For example, $9004 is
// r = 2 (PRG swap) on 21.1 but the mirroring register on 21.2, where only A6 and A7 count. Each
// row starts from power-on: row 21.2 still expects $A000 at bank 1 after writing only $9080.
TEST(BoardVrc24, RegisterDecode) {
    // Worked row 21.1: 128 KB is 16 banks of 8 KB, so $8000 = $25 wraps to 5 and $A000 = 7. $9004
    // = 2 then sets the swap bit, so $8000 shows the second-to-last bank 14 and $C000 the written
    // 5, giving {14, 7, 5, 15}. Worked row 22: $B000 = 6 and $B002 = 1 (A1 is r0) form slot 0's
    // $16, which drops bit 0 to give $0B; $B001 = 9 is slot 1's low nibble, giving 4. In row 23.1,
    // slot 7 stays 9 because $20 has no bit inside the five-bit high part.
    const board_case cases[] = {
        {"VRC4 power-on: $A000 = 1, RAM off, vertical", 21, 0, 128, 128, {}, {0, 1, 14, 15}, {0, 0, 0, 0, 0, 0, 0, 0},
         "0101", 0, 0, X, 8},
        {"21.1 (A1, A2): PRG, then $9004 swaps $8000 and $C000", 21, 1, 128, 128,
         {{0x8000, 0x25}, {0xA000, 7}, {0x9004, 2}}, {14, 7, 5, 15}, ANY_CHR, nullptr, 0, 0, X, 8},
        {"21.2 (A6, A7): $9080 enables RAM and swaps", 21, 2, 128, 128, {{0x9080, 3}}, {14, 1, 0, 15}, ANY_CHR, nullptr,
         1, 1, X, 8},
        {"21.1 ignores A7: $9080 is the mirroring register", 21, 1, 128, 128, {{0x9080, 3}}, {0, 1, 14, 15}, ANY_CHR,
         "1111", 0, 0, X, 8},
        {"21.2 ignores A2: $9004 is the mirroring register", 21, 2, 128, 128, {{0x9004, 1}}, {0, 1, 14, 15}, ANY_CHR,
         "0011"},
        {"21.0 hears both wirings; r = 1 and 3 at $9000 do nothing on VRC4", 21, 0, 128, 128,
         {{0x9002, 1}, {0x9040, 1}, {0x90C0, 3}, {0x9006, 3}, {0x9004, 2}}, {14, 1, 0, 15}, ANY_CHR, "0101"},
        {"23.1 (A0, A1): CHR nibbles, 9-bit banks", 23, 1, 128, 512,
         {{0xB000, 5}, {0xB001, 0x13}, {0xB002, 7}, {0xB003, 1}, {0xE002, 9}, {0xE003, 0x20}},
         {X, X, X, X}, {0x135, 0x17, 0, 0, 0, 0, 0, 9}},
        {"23.2 (A2, A3)", 23, 2, 128, 512, {{0xC000, 4}, {0xC004, 2}, {0xC008, 6}, {0xC00C, 1}, {0x9008, 2}},
         {14, 1, 0, 15}, {0, 0, 0x24, 0x16, 0, 0, 0, 0}},
        {"25.1 (A1, A0)", 25, 1, 128, 512, {{0xD002, 3}, {0xD001, 5}, {0xD003, 1}, {0x9001, 2}},
         {14, 1, 0, 15}, {0, 0, 0, 0, 0x30, 0x15, 0, 0}},
        {"25.2 (A3, A2)", 25, 2, 128, 512, {{0xB008, 0xF}, {0xB004, 8}, {0x9004, 2}, {0x9000, 2}},
         {14, 1, 0, 15}, {0xF0, 8, 0, 0, 0, 0, 0, 0}, "0000"},
        {"25.0 ORs both wirings", 25, 0, 128, 512, {{0xB001, 1}, {0xB008, 2}, {0xB00C, 3}}, {X, X, X, X},
         {0x20, 0x31, 0, 0, 0, 0, 0, 0}},
        {"VRC2b (23.3): any r at $9000 is mirroring, PRG never swaps, 4-bit high nibble", 23, 3, 128, 256,
         {{0x8000, 3}, {0x9002, 3}, {0xB000, 2}, {0xB001, 0x1F}}, {3, 1, 14, 15}, {0xF2, 0, 0, 0, 0, 0, 0, 0},
         "0011", 1, 1, X, 8},
        {"VRC2a (22): A1 is r0, CHR bank bit 0 unconnected", 22, 0, 128, 128,
         {{0xB000, 6}, {0xB002, 1}, {0xB001, 9}, {0x9003, 0}}, {0, 1, 14, 15}, {0x0B, 4, 0, 0, 0, 0, 0, 0}, "0101"},
        {"bank numbers past the ROM wrap", 21, 1, 64, 128, {{0x8000, 0x1F}, {0xA000, 9}}, {7, 1, 6, 7}},
    };
    // Rows are checked one at a time; none relies on another row's writes.
    for (const board_case& c : cases) board_run_case(c);
}

TEST(BoardVrc24, SixThousandPorts) {
    // v is seeded before each read because the latch drives only bit 0 and the other bits are
    // expected back exactly as seeded, as the bus.
    uint8_t v;
    // VRC2 without RAM: a one-bit latch at $6000-$6FFF, nothing at $7000.
    ASSERT_TRUE(board_load({"VRC2 latch", 23, 3, 128, 128, {}, {}}));
    // Any address in $6000-$6FFF reaches the latch; $FF sets its one bit.
    cart_cpu_write(0x6123, 0xFF);
    v = 0x40;
    EXPECT_TRUE(cart_cpu_read(0x6FFF, &v));
    EXPECT_EQ(v, 0x41) << "bit 0 from the latch, the rest from the bus";
    // $FE clears bit 0, so a seed of $41 reads back $40: the latch overrides bit 0 whether the bus
    // had it set or clear.
    cart_cpu_write(0x6000, 0xFE);
    v = 0x41;
    EXPECT_TRUE(cart_cpu_read(0x6000, &v));
    EXPECT_EQ(v, 0x40);
    // Bit 0 is set here, yet the latch field stays 0 from the $FE write, so $7000-$7FFF does not
    // reach the latch.
    cart_cpu_write(0x7000, 0x01);
    EXPECT_FALSE(cart_cpu_read(0x7000, &v)) << "$7000-$7FFF is open bus";
    EXPECT_EQ(cart.regs.latch, 0);

    // VRC2 with RAM: plain RAM, always enabled.
    ASSERT_TRUE(board_load({"VRC2 RAM", 22, 0, 128, 128, {}, {}, ANY_CHR, nullptr, X, X, X, 8}));
    // Mapper 22 with 8 KB of RAM: no enable write comes first, and $7001 still keeps the value.
    cart_cpu_write(0x7001, 0x5A);
    EXPECT_TRUE(cart_cpu_read(0x7001, &v));
    EXPECT_EQ(v, 0x5A);

    // VRC4 with 2 KB: the RAM repeats through $6000-$6FFF only, and only while enabled.
    ASSERT_TRUE(board_load({"VRC4 2 KB", 21, 1, 128, 128, {}, {}, ANY_CHR, nullptr, X, X, X, 2}));
    // This write comes while RAM is still disabled; the later read of $6001 returns $22, not $11,
    // so it was lost.
    cart_cpu_write(0x6001, 0x11);
    EXPECT_FALSE(cart_cpu_read(0x6001, &v)) << "disabled at power-on";
    // On 21.1, $9004 is r = 2, the register whose bit 1 swapped PRG in the table; value 1 turns on
    // RAM with bit 1 clear, so no swap.
    cart_cpu_write(0x9004, 1);
    cart_cpu_write(0x6001, 0x22);
    // With 2 KB the RAM repeats every $800 bytes, so $6801 is the byte written at $6001.
    EXPECT_TRUE(cart_cpu_read(0x6801, &v));
    EXPECT_EQ(v, 0x22) << "2 KB repeat";
    // The $7001 write neither reads back nor lands in the 2 KB, since $6001 still holds $22.
    cart_cpu_write(0x7001, 0x33);
    EXPECT_FALSE(cart_cpu_read(0x7001, &v));
    EXPECT_TRUE(cart_cpu_read(0x6001, &v));
    EXPECT_EQ(v, 0x22) << "a write at $7000-$7FFF reaches nothing";
}

// Sunsoft-3 decodes its registers only in the upper 2 KB of each 4 KB block ($x800-$xFFF). That is
// why $B9FF reaches the $B800 CHR register and why the $F000, $9000 and $E000 writes change
// nothing. Worked row 2: $F800 = 3 maps 16 KB bank 3 as 6, 7. $8800 = 5 fills slots 0-1 with 10,
// 11, $B9FF = 2 fills slots 6-7 with 4, 5, and $E800 = 1 gives horizontal.
TEST(BoardSunsoft, RegisterDecode) {
    // Sunsoft-4 worked row: $8000 = 3 puts 6, 7 in slots 0-1 and $B000 = 1 puts 2, 3 in slots 6-7.
    // $F000 = $15 maps 16 KB bank 5 (10, 11), and its bit 4 enables RAM. Writing $05 later clears
    // bit 4 while the PRG stays. In $E000 = $12, bit 4 switches the nametables to CHR ROM
    // ("RRRR").
    const board_case cases[] = {
        {"Sunsoft-3 power-on", 67, 0, 128, 128, {}, {0, 1, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"Sunsoft-3 registers in the upper 2 KB", 67, 0, 128, 128,
         {{0xF800, 3}, {0x8800, 5}, {0xB9FF, 2}, {0xE800, 1}}, {6, 7, 14, 15}, {10, 11, 2, 3, 4, 5, 4, 5}, "0011"},
        {"Sunsoft-3 lower 2 KB ignored", 67, 0, 128, 128, {{0xF000, 3}, {0x9000, 5}, {0xE000, 1}}, {0, 1, 14, 15},
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"Sunsoft-3 one-screen", 67, 0, 128, 128, {{0xE800, 3}}, {X, X, X, X}, ANY_CHR, "1111"},
        {"Sunsoft-4 power-on: RAM off", 68, 0, 128, 256, {}, {0, 1, 14, 15}, {0, 1, 0, 1, 0, 1, 0, 1}, "0101", 0, 0,
         X, 8},
        {"Sunsoft-4 2 KB CHR, PRG with RAM enable", 68, 0, 128, 256, {{0x8000, 3}, {0xB000, 1}, {0xF000, 0x15}},
         {10, 11, 14, 15}, {6, 7, 0, 1, 0, 1, 2, 3}, "0101", 1, 1, X, 8},
        {"Sunsoft-4 RAM off again", 68, 0, 128, 256, {{0xF000, 0x15}, {0xF000, 0x05}}, {10, 11, 14, 15}, ANY_CHR,
         nullptr, 0, 0, X, 8},
        {"Sunsoft-4 mirroring", 68, 0, 128, 256, {{0xE000, 0x01}}, {X, X, X, X}, ANY_CHR, "0011"},
        {"Sunsoft-4 CHR-ROM nametables", 68, 0, 128, 256, {{0xE000, 0x12}}, {X, X, X, X}, ANY_CHR, "RRRR"},
    };
    for (const board_case& c : cases) board_run_case(c);
}

// Nametable bank registers get bit 7 forced; the half is the one CIRAM would use.
TEST(BoardSunsoft, Sunsoft4ChrRomNametables) {
    ASSERT_TRUE(board_load({"Sunsoft-4", 68, 0, 128, 256, {}, {}}));
    // $C000 and $D000 supply the two halves; the reads expect $81 and $82, each register value
    // with bit 7 set.
    cart_cpu_write(0xC000, 0x01);
    cart_cpu_write(0xD000, 0x02);
    // Vertical: A10 picks the half, so $2000 and $2800 (A10 clear) read the $C000 half and $2C00
    // (A10 set) the $D000 half.
    cart_cpu_write(0xE000, 0x10);  // vertical
    uint8_t v = 0;
    ASSERT_TRUE(cart_nametable_read(0x2000, true, &v));
    EXPECT_EQ(v, 0x81);
    ASSERT_TRUE(cart_nametable_read(0x2C00, true, &v));
    EXPECT_EQ(v, 0x82);
    ASSERT_TRUE(cart_nametable_read(0x2800, true, &v));
    EXPECT_EQ(v, 0x81);
    // True means the cartridge claims the write, even though CHR ROM cannot store it.
    EXPECT_TRUE(cart_nametable_write(0x2000, 0x55)) << "CHR ROM swallows the write";
    // $2400 has A11 clear and reads the $C000 half; $2800 has A11 set and reads the $D000 half.
    cart_cpu_write(0xE000, 0x11);  // horizontal: A11 picks the half
    ASSERT_TRUE(cart_nametable_read(0x2400, true, &v));
    EXPECT_EQ(v, 0x81);
    ASSERT_TRUE(cart_nametable_read(0x2800, true, &v));
    EXPECT_EQ(v, 0x82);
    // $01 clears bit 4, so nametable reads and writes return false and are left to CIRAM.
    cart_cpu_write(0xE000, 0x01);
    EXPECT_FALSE(cart_nametable_read(0x2000, true, &v));
    EXPECT_FALSE(cart_nametable_write(0x2000, 0x55)) << "CIRAM again";
}

// G-101 row 2: with 16 banks, $8000 = $24 wraps to 4. $9000 = 3 sets bit 1 (PRG mode 1, PRG0 at
// $C000 and bank 14 at $8000) and bit 0 (horizontal). Submapper 1 takes the same $9000 write but
// keeps PRG fixed, giving {4, 0, 14, 15}, and reads bit 0 as one-screen upper. $BFFF reaches slot
// 7 as $B007 would. H3001 takes its PRG mode from $9000 bit 7 and its mirroring from $9001 bits
// 7-6. The last row writes $80 first, so the return to "0101" shows that $00 is decoded, not
// merely left from power-on.
TEST(BoardIrem, RegisterDecode) {
    const board_case cases[] = {
        {"G-101 power-on", 32, 0, 128, 128, {}, {0, 0, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}, "0101"},
        {"G-101 PRG mode 1 moves PRG0 to $C000", 32, 0, 128, 128, {{0x8000, 0x24}, {0xA000, 5}, {0x9000, 3}},
         {14, 5, 4, 15}, ANY_CHR, "0011"},
        {"G-101 1 KB CHR", 32, 0, 128, 128, {{0xB003, 9}, {0xBFFF, 0x7F}}, {X, X, X, X}, {0, 1, 2, 9, 4, 5, 6, 0x7F}},
        {"G-101 submapper 1: fixed PRG mode, one-screen upper", 32, 1, 128, 128, {{0x8000, 4}, {0x9000, 3}},
         {4, 0, 14, 15}, ANY_CHR, "1111"},
        {"H3001 power-on", 65, 0, 128, 128, {}, {0, 1, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"H3001 PRG mode bit 7", 65, 0, 128, 128, {{0x8000, 3}, {0xA000, 6}, {0x9000, 0x80}}, {14, 6, 3, 15}},
        {"H3001 CHR and ignored $9002", 65, 0, 128, 128, {{0xB007, 0x33}, {0x9002, 0x80}}, {0, 1, 14, 15},
         {0, 1, 2, 3, 4, 5, 6, 0x33}},
        {"H3001 mirroring 10: horizontal", 65, 0, 128, 128, {{0x9001, 0x80}}, {X, X, X, X}, ANY_CHR, "0011"},
        {"H3001 mirroring 01: one-screen", 65, 0, 128, 128, {{0x9001, 0x40}}, {X, X, X, X}, ANY_CHR, "0000"},
        {"H3001 mirroring 11: one-screen", 65, 0, 128, 128, {{0x9001, 0xC0}}, {X, X, X, X}, ANY_CHR, "0000"},
        {"H3001 mirroring 00: vertical", 65, 0, 128, 128, {{0x9001, 0x80}, {0x9001, 0x00}}, {X, X, X, X}, ANY_CHR,
         "0101"},
    };
    for (const board_case& c : cases) board_run_case(c);
}

// TC0190 row 2: $8000 = $45 maps PRG bank 5 and its bit 6 gives horizontal. $8002 = 3 and $8003 =
// 4 are 2 KB banks, seen as slot pairs 6, 7 and 8, 9. Row 3: $C000 = 7 acts as $8000, and with bit
// 6 clear the mirroring returns to vertical. X1-005: the 2 KB register ignores bit 0 ($7EF0 = $13
// gives 18, 19); $7EFA/$7EFB, $7EFC/$7EFD and $7EFE/$7EFF each pair map one 8 KB window.
TEST(BoardTaito, RegisterDecode) {
    // Mapper 207: $7EF0 = $80 keeps bit 7 in the CHR bank ($80, $81) and selects CIRAM page 1 for
    // the first two nametables, while $7EF1 = 2 gives page 0 for the rest, hence "1100". X1-017
    // PRG: $0C, $10, $14 give 3, 4, 5. In the swap row, 2 KB banks 2 and 6 move to slots 4-7.
    // Mapper 552 reverses six bits: $20 gives 1, $01 gives 32, and $06 (000110) gives 24 (011000).
    // With 64 banks the last is 63.
    const board_case cases[] = {
        {"TC0190 power-on", 33, 0, 128, 256, {}, {0, 0, 14, 15}, {0, 1, 0, 1, 0, 0, 0, 0}, "0101"},
        {"TC0190 banks; $8000 bit 6 is horizontal", 33, 0, 128, 256,
         {{0x8000, 0x45}, {0x8001, 6}, {0x8002, 3}, {0x8003, 4}, {0xA000, 20}, {0xA001, 21}, {0xA002, 22},
          {0xA003, 23}},
         {5, 6, 14, 15}, {6, 7, 8, 9, 20, 21, 22, 23}, "0011"},
        {"TC0190 repeats its registers at $C000-$FFFF", 33, 0, 128, 256, {{0xC000, 0x07}, {0xE001, 30}},
         {7, 0, 14, 15}, {0, 1, 0, 1, 0, 30, 0, 0}, "0101"},
        {"TC0690 mirroring only at $E000", 48, 0, 128, 256, {{0x8000, 0x45}, {0xE000, 0x40}}, {5, 0, 14, 15},
         ANY_CHR, "0011"},
        {"TC0690 $8000 leaves mirroring", 48, 0, 128, 256, {{0x8000, 0x45}}, {5, 0, 14, 15}, ANY_CHR, "0101"},
        {"TC0690 $C000-$FFFF do not repeat the banks", 48, 0, 128, 256, {{0xC000, 3}, {0xE001, 9}, {0xE002, 9}},
         {0, 0, 14, 15}, {0, 1, 0, 1, 0, 0, 0, 0}, "0101"},
        {"X1-005 registers", 80, 0, 128, 256,
         {{0x7EF0, 0x13}, {0x7EF1, 0x20}, {0x7EF2, 40}, {0x7EF3, 41}, {0x7EF4, 42}, {0x7EF5, 43}, {0x7EFB, 3},
          {0x7EFD, 4}, {0x7EFE, 5}, {0x7EF6, 1}},
         {3, 4, 5, 15}, {18, 19, 32, 33, 40, 41, 42, 43}, "0101"},
        {"X1-005 PRG from either address, horizontal", 80, 0, 128, 256, {{0x7EFA, 2}, {0x7EFC, 6}, {0x7EFF, 7}},
         {2, 6, 7, 15}, ANY_CHR, "0011"},
        {"X1-005 ctrl bit 1 does not swap", 80, 0, 128, 256, {{0x7EF0, 2}, {0x7EF2, 9}, {0x7EF6, 2}}, {X, X, X, X},
         {2, 3, 0, 1, 9, 0, 0, 0}},
        {"207: bit 7 of the 2 KB banks picks CIRAM", 207, 0, 128, 256, {{0x7EF0, 0x80}, {0x7EF1, 0x02}},
         {X, X, X, X}, {0x80, 0x81, 2, 3, 0, 0, 0, 0}, "1100"},
        {"207 ignores the mirroring bit", 207, 0, 128, 256, {{0x7EF1, 0x80}, {0x7EF6, 1}}, {X, X, X, X}, ANY_CHR,
         "0011"},
        {"X1-017 PRG is (value >> 2) & 15; $7EFD-$7EFF ignored", 82, 0, 128, 256,
         {{0x7EFA, 0x0C}, {0x7EFB, 0x10}, {0x7EFC, 0x14}, {0x7EFD, 0x04}, {0x7EFE, 0x08}}, {3, 4, 5, 15}},
        {"X1-017 ctrl bit 1 swaps the CHR halves", 82, 0, 128, 256, {{0x7EF0, 2}, {0x7EF1, 6}, {0x7EF2, 9},
         {0x7EF5, 12}, {0x7EF6, 3}},
         {X, X, X, X}, {9, 0, 0, 12, 2, 3, 6, 7}, "0101"},
        {"552: PRG bits reversed", 552, 0, 512, 256, {{0x7EFA, 0x20}, {0x7EFB, 0x01}, {0x7EFC, 0x06}}, {1, 32, 24, 63}},
    };
    for (const board_case& c : cases) board_run_case(c);
}

// X1 RAM answers only behind its unlock values; elsewhere reads are open bus
// and writes are lost.
TEST(BoardTaito, X1RamLocks) {
    uint8_t v;
    // The last field is the RAM size in KB, as in the VRC4 2 KB load; here only 128 bytes from
    // $7F00 answer, repeated at $7F80.
    ASSERT_TRUE(board_load({"X1-005", 80, 0, 128, 128, {}, {}, ANY_CHR, nullptr, X, X, X, 1}));
    cart_cpu_write(0x7F00, 0x11);
    EXPECT_FALSE(cart_cpu_read(0x7F00, &v)) << "locked at power-on";
    // $A2 leaves the RAM locked.
    cart_cpu_write(0x7EF8, 0xA2);
    EXPECT_FALSE(cart_cpu_read(0x7F00, &v)) << "only $A3 unlocks";
    // $A3 at $7EF9 unlocks it; the $11 written while locked reads back as 0.
    cart_cpu_write(0x7EF9, 0xA3);
    ASSERT_TRUE(cart_cpu_read(0x7F00, &v));
    EXPECT_EQ(v, 0x00) << "the locked write was lost";
    cart_cpu_write(0x7F05, 0x66);
    ASSERT_TRUE(cart_cpu_read(0x7F85, &v));
    EXPECT_EQ(v, 0x66) << "128 bytes seen twice";
    EXPECT_FALSE(cart_cpu_read(0x6000, &v)) << "no RAM below $7F00";
    // $7EF8 also takes the key: 0 locks again, then $A3 there reopens the RAM with the byte
    // intact.
    cart_cpu_write(0x7EF8, 0x00);
    EXPECT_FALSE(cart_cpu_read(0x7F05, &v));
    cart_cpu_write(0x7EF8, 0xA3);
    ASSERT_TRUE(cart_cpu_read(0x7F05, &v));
    EXPECT_EQ(v, 0x66) << "kept while locked";

    ASSERT_TRUE(board_load({"X1-017", 82, 0, 128, 128, {}, {}, ANY_CHR, nullptr, X, X, X, 8}));
    // Each X1-017 part has its own enable register, base address and key value.
    struct {
        uint16_t enable, address;
        uint8_t key;
    } const parts[] = {{0x7EF7, 0x6000, 0xCA}, {0x7EF8, 0x6800, 0x69}, {0x7EF9, 0x7000, 0x84}};
    // Per part, a write before the key is lost and its read is open bus; after the key, base + 1
    // stores and the base reads 0. Parts stay unlocked as the loop moves on, so the $6000 part is
    // still open at the end.
    for (const auto& p : parts) {
        SCOPED_TRACE(p.address);
        cart_cpu_write(p.address, 0x77);
        EXPECT_FALSE(cart_cpu_read(p.address, &v));
        cart_cpu_write(p.enable, p.key);
        cart_cpu_write(p.address + 1, 0x5C);
        ASSERT_TRUE(cart_cpu_read(p.address + 1, &v));
        EXPECT_EQ(v, 0x5C);
        EXPECT_TRUE(cart_cpu_read(p.address, &v));
        EXPECT_EQ(v, 0x00);
    }
    // The $7000 part ends before $7400.
    EXPECT_FALSE(cart_cpu_read(0x7400, &v)) << "no RAM from $7400";
    // $68 differs from the $6800 part's key and relocks only that part; the $6000 part still
    // answers.
    cart_cpu_write(0x7EF8, 0x68);
    EXPECT_FALSE(cart_cpu_read(0x6801, &v)) << "each part has its own lock";
    EXPECT_TRUE(cart_cpu_read(0x6001, &v));
}

// PRG registers take one nibble per address: $8000 = 5 with $8001 = $10 (high nibble 0) gives 5,
// and $8002/$8003 give $16. A lone $8001 = $F gives $F0, masked to $30 among the 64 banks of 512
// KB. CHR works the same way: $A000/$A001 give $23, $C001 = 1 puts $10 in slot 4, and $D003 = $F
// puts $F0 in slot 7. $9002 = 1 makes RAM readable only; $13 also makes it writable. $F002's low
// two bits give horizontal, vertical, one-screen lower and one-screen upper, so 7 reads as upper.
TEST(BoardJaleco, Ss88006RegisterDecode) {
    const board_case cases[] = {
        {"power-on: RAM off, horizontal", 18, 0, 512, 256, {}, {0, 0, 0, 63}, {0, 0, 0, 0, 0, 0, 0, 0}, "0011", 0, 0,
         X, 8},
        {"PRG nibbles", 18, 0, 512, 256,
         {{0x8000, 5}, {0x8001, 0x10}, {0x8002, 6}, {0x8003, 1}, {0x9000, 7}, {0x9001, 0x12}}, {5, 0x16, 0x27, 63}},
        {"PRG bank & $3F", 18, 0, 512, 256, {{0x8001, 0xF}}, {0x30, 0, 0, 63}},
        {"CHR nibbles", 18, 0, 128, 256, {{0xA000, 3}, {0xA001, 2}, {0xA002, 4}, {0xD003, 0xF}, {0xC001, 1}},
         {X, X, X, X}, {0x23, 4, 0, 0, 0x10, 0, 0, 0xF0}},
        {"RAM readable only", 18, 0, 128, 256, {{0x9002, 1}}, {X, X, X, X}, ANY_CHR, nullptr, 1, 0, X, 8},
        {"RAM readable and writable", 18, 0, 128, 256, {{0x9002, 0x13}}, {X, X, X, X}, ANY_CHR, nullptr, 1, 1, X, 8},
        {"RAM control at the odd address is ignored", 18, 0, 128, 256, {{0x9003, 3}}, {X, X, X, X}, ANY_CHR, nullptr,
         0, 0, X, 8},
        {"RAM control without RAM", 18, 0, 128, 256, {{0x9002, 3}}, {X, X, X, X}, ANY_CHR, nullptr, 0, 0},
        {"mirroring vertical", 18, 0, 128, 256, {{0xF002, 1}}, {X, X, X, X}, ANY_CHR, "0101"},
        {"mirroring one-screen", 18, 0, 128, 256, {{0xF002, 2}}, {X, X, X, X}, ANY_CHR, "0000"},
        {"mirroring one-screen upper", 18, 0, 128, 256, {{0xF002, 7}}, {X, X, X, X}, ANY_CHR, "1111"},
        {"$F003 ignored", 18, 0, 128, 256, {{0xF003, 1}}, {X, X, X, X}, ANY_CHR, "0011"},
    };
    for (const board_case& c : cases) board_run_case(c);
}

}  // namespace
