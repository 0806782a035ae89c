// The boards with sound chips (VRC6 in both pin orders, VRC7, FME-7) and
// the Bandai FCG family: register decode as tables of writes and the mapping
// they leave, then what a table cannot show (VRC6 nametables from CHR, the
// FME-7 $6000 window, the Bandai ports, BA-JUMP2's outer bank following the
// PPU, EEPROM saves through the register).
#include <gtest/gtest.h>

#include <array>

#include "runner/cyc/machine/bandai_eeprom.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/expansion_audio.h"
#include "tests/machine/board_harness.h"
#include "tests/machine/i2c_master.h"

namespace {

// X (BOARD_ANY) stands in rows for an expected value the row leaves open: a PRG page, a CHR slot
// or one of the trailing RAM fields.
constexpr int X = BOARD_ANY;
// ANY_CHR leaves all eight CHR slots open. CHR0 expects every 1 KB slot on page 0, as these boards
// show at power-on.
constexpr std::array<int, 8> ANY_CHR = {X, X, X, X, X, X, X, X};
constexpr std::array<int, 8> CHR0 = {0, 0, 0, 0, 0, 0, 0, 0};

// Each row names a board by mapper and submapper, with PRG and CHR sizes in KB. It plays its CPU
// writes and then checks the 8 KB PRG pages at $8000-$FFFF, the eight 1 KB CHR pages and the
// nametable page of each quarter; R marks a quarter served from CHR. With 256 KB there are 32
// pages, so the fixed last one is 31.
TEST(BoardVrc6, RegisterDecode) {
    // Worked example: $8000 = $15 selects 16 KB bank 21. That wraps to 5 of 16 and shows as pages
    // 10 and 11. $C000 = $3B selects 8 KB bank 59, which wraps to 27.
    const board_case cases[] = {
        {"VRC6a power-on: ctrl $20, last 8 KB fixed, RAM off", 24, 0, 256, 256, {}, {0, 1, 0, 31}, CHR0, "0101", 0,
         0, X, 8},
        {"16 KB at $8000, 8 KB at $C000", 24, 0, 256, 256, {{0x8000, 0x15}, {0xC000, 0x3B}}, {10, 11, 27, 31}},
        {"VRC6a: $D001 is R1, $D002 is R2", 24, 0, 256, 256, {{0xD001, 7}, {0xD002, 9}}, {X, X, X, X},
         {0, 7, 9, 0, 0, 0, 0, 0}},
        {"VRC6b: A0 and A1 swapped, $D001 is R2", 26, 0, 256, 256, {{0xD001, 7}, {0xD002, 9}}, {X, X, X, X},
         {0, 9, 7, 0, 0, 0, 0, 0}},
        {"mode 1 without bit 5: each register twice", 24, 0, 256, 256,
         {{0xD000, 4}, {0xD001, 5}, {0xD002, 6}, {0xD003, 7}, {0xB003, 0x01}}, {X, X, X, X},
         {4, 4, 5, 5, 6, 6, 7, 7}},
        {"mode 1 with bit 5: even/odd pairs", 24, 0, 256, 256,
         {{0xD000, 4}, {0xD001, 5}, {0xD002, 6}, {0xD003, 7}, {0xB003, 0x21}}, {X, X, X, X},
         {4, 5, 4, 5, 6, 7, 6, 7}},
        {"mode 2: four 1 KB banks and pairs from R4, R5", 24, 0, 256, 256,
         {{0xD000, 4}, {0xD001, 5}, {0xD002, 6}, {0xD003, 7}, {0xE000, 0x10}, {0xE001, 0x13}, {0xB003, 0x22}},
         {X, X, X, X}, {4, 5, 6, 7, 16, 17, 18, 19}},
        {"$B003 bit 7 enables PRG RAM", 24, 0, 256, 256, {{0xB003, 0xA0}}, {X, X, X, X}, ANY_CHR, nullptr, 1, 1, X,
         8},
        {"sound registers and $A003 leave the banks alone", 26, 0, 256, 256,
         {{0x9000, 0xFF}, {0x9003, 0xFF}, {0xA003, 0xFF}, {0xB002, 0xFF}, {0xF001, 0xFF}}, {0, 1, 0, 31}, CHR0,
         "0101", 0, 0, X, 8},
        // Nametable arrangements with R4-R7 = 1, 0, 0, 1.
        {"ctrl $00: R6, R6, R7, R7 as written", 24, 0, 256, 256,
         {{0xE000, 1}, {0xE003, 1}, {0xB003, 0x00}}, {X, X, X, X}, ANY_CHR, "0011"},
        {"ctrl $01: R4-R7 as written", 24, 0, 256, 256, {{0xE000, 1}, {0xE003, 1}, {0xB003, 0x01}}, {X, X, X, X},
         ANY_CHR, "1001"},
        {"ctrl $24: horizontal from bit 2", 24, 0, 256, 256, {{0xE000, 1}, {0xE003, 1}, {0xB003, 0x24}}, {X, X, X, X},
         ANY_CHR, "0011"},
        {"ctrl $28: one-screen lower", 24, 0, 256, 256, {{0xE003, 1}, {0xB003, 0x28}}, {X, X, X, X}, ANY_CHR, "0000"},
        {"ctrl $2C: one-screen upper", 24, 0, 256, 256, {{0xB003, 0x2C}}, {X, X, X, X}, ANY_CHR, "1111"},
        {"ctrl $10: nametables from CHR", 24, 0, 256, 256, {{0xB003, 0x10}}, {X, X, X, X}, ANY_CHR, "RRRR"},
    };
    for (const board_case& c : cases) board_run_case(c);
}

// With ctrl bit 4 the nametables read CHR ROM through R6/R7 and drop writes;
// on CHR RAM the writes land there, never in CIRAM.
TEST(BoardVrc6, NametablesFromChr) {
    uint8_t v = 0;
    ASSERT_TRUE(board_load({"VRC6 CHR ROM", 24, 0, 256, 256, {}, {}}));
    // On VRC6a, $E002 and $E003 are R6 and R7. Bit 4 of $B003 then maps the nametables to those
    // CHR pages.
    cart_cpu_write(0xE002, 0x21);
    cart_cpu_write(0xE003, 0x22);
    cart_cpu_write(0xB003, 0x10);
    // $2000 lies in quarter 0 and $2C00 in quarter 3. Each read shows the byte held by the page
    // behind that quarter.
    ASSERT_TRUE(cart_nametable_read(0x2000, true, &v));
    EXPECT_EQ(v, 0x21) << "R6's page";
    ASSERT_TRUE(cart_nametable_read(0x2C00, true, &v));
    EXPECT_EQ(v, 0x22) << "R7's page";
    // The write reports success, yet the ROM byte read back afterwards is unchanged.
    EXPECT_TRUE(cart_nametable_write(0x2000, 0x99));
    ASSERT_TRUE(cart_nametable_read(0x2000, true, &v));
    EXPECT_EQ(v, 0x21) << "CHR ROM keeps its byte";

    // VRC6b with no CHR ROM: writes through a nametable now reach CHR RAM.
    ASSERT_TRUE(board_load({"VRC6 CHR RAM", 26, 0, 256, 0, {}, {}}));
    cart_cpu_write(0xE002, 3);  // VRC6b: $E002 is R5, $E001 is R6
    cart_cpu_write(0xE001, 5);
    cart_cpu_write(0xB003, 0x10);
    EXPECT_TRUE(cart_nametable_write(0x2005, 0x99));
    // R6 = 5 puts quarter 0 on 1 KB page 5, so $2005 is byte 5 of it: offset 5 * 1024 + 5 = 5125.
    EXPECT_EQ(cart.chr[5 * 1024 + 5], 0x99);
    ASSERT_TRUE(cart_nametable_read(0x2405, true, &v));
    EXPECT_EQ(v, 0x99) << "quarter 1 shares R6";
    // $20 clears bit 4. The read then returns false, meaning the board no longer serves the
    // nametable.
    cart_cpu_write(0xB003, 0x20);
    EXPECT_FALSE(cart_nametable_read(0x2005, true, &v)) << "back to CIRAM";
}

// Mapper 85 with 512 KB of PRG has 64 pages of 8 KB, so banks wrap at 64 and the last page is 63.
// On 85.1, $8008 = $46 gives 70, which wraps to 6. The CHR registers run from $A000 and $A008 up
// to $D008, so $D008 = 9 lands in slot 7.
TEST(BoardVrc7, RegisterDecode) {
    const board_case cases[] = {
        {"power-on: $A000 = 1, $C000 = 2, vertical, RAM off", 85, 0, 512, 256, {}, {0, 1, 2, 63}, CHR0, "0101", 0,
         0, X, 8},
        {"85.1 (A3): PRG and CHR halves", 85, 1, 512, 256,
         {{0x8000, 5}, {0x8008, 0x46}, {0x9000, 7}, {0xA000, 3}, {0xA008, 4}, {0xD008, 9}}, {5, 6, 7, 63},
         {3, 4, 0, 0, 0, 0, 0, 9}},
        {"85.1: $9010 is the $C000 bank (A4 is not wired)", 85, 1, 512, 256, {{0x9010, 9}}, {0, 1, 9, 63}},
        {"85.2 (A4): $8008 is still $8000's bank", 85, 2, 512, 256, {{0x8008, 9}, {0x8010, 6}, {0xC010, 8}},
         {9, 6, 2, 63}, {0, 0, 0, 0, 0, 8, 0, 0}},
        {"85.0: A3 and A4 both select", 85, 0, 512, 256, {{0x8008, 3}, {0x8010, 4}, {0x9018, 0x10}}, {0, 4, 2, 63}},
        {"A5 set: no bank, CHR or control write", 85, 1, 512, 256, {{0x9020, 9}, {0xA020, 9}, {0xE020, 0x83}},
         {0, 1, 2, 63}, CHR0, "0101", 0, 0, X, 8},
        {"$E000: mirroring and RAM enable", 85, 1, 512, 256, {{0xE000, 0x83}}, {X, X, X, X}, ANY_CHR, "1111", 1, 1,
         X, 8},
        {"$E000 = 1: horizontal", 85, 2, 512, 256, {{0xE000, 0x01}}, {X, X, X, X}, ANY_CHR, "0011"},
        {"$E008 is the IRQ latch on 85.1", 85, 1, 512, 256, {{0xE008, 0x83}}, {X, X, X, X}, ANY_CHR, "0101", 0, 0, X,
         8},
    };
    for (const board_case& c : cases) board_run_case(c);
}

// Sound registers by submapper: the address and data ports, and the
// 0-to-1 change of $E000 bit 6 that resets the sound unit.
TEST(BoardVrc7, SoundPortsAndSilenceReset) {
    // Each wiring names the address and data port of one submapper. The loop leaves submapper 0
    // loaded, so the silence checks below use its ports $9010 and $9038.
    const struct {
        uint8_t submapper;
        uint16_t address_port, data_port;
    } wirings[] = {{1, 0x9008, 0x9028}, {2, 0x9010, 0x9030}, {0, 0x9010, 0x9038}};
    for (const auto& w : wirings) {
        SCOPED_TRACE(int(w.submapper));
        ASSERT_TRUE(board_load({"VRC7 sound", 85, w.submapper, 512, 256, {}, {}}));
        ASSERT_NE(vrc7_core(), nullptr);
        cart_cpu_write(w.address_port, 0x30);
        cart_cpu_write(w.data_port, 0x5A);
        // Register $30 of the sound unit takes the byte written through the port pair.
        EXPECT_EQ(cart.regs.vrc7.reg[0x30], 0x5A);
        EXPECT_EQ(cart.regs.reg[2], 2) << "no bank register took the sound writes";
    }
    // Bit 6 of $E000 going from 0 to 1 clears the sound registers, so the $5A written above is
    // gone.
    cart_cpu_write(0xE000, 0x40);
    EXPECT_EQ(cart.regs.vrc7.reg[0x30], 0) << "silencing resets the sound unit";
    cart_cpu_write(0x9010, 0x30);
    cart_cpu_write(0x9038, 0x11);
    EXPECT_EQ(cart.regs.vrc7.reg[0x30], 0) << "ignored while silenced";
    // Clearing bit 6 again lets the same pair of writes land.
    cart_cpu_write(0xE000, 0x00);
    cart_cpu_write(0x9010, 0x30);
    cart_cpu_write(0x9038, 0x11);
    EXPECT_EQ(cart.regs.vrc7.reg[0x30], 0x11);
}

// FME-7 selects a command with a write at $8000 (or $9FFF) and gives its value at $A000 (or
// $BFFF). PRG values keep 6 bits, so $47 gives 7. With 32 KB of RAM, command 8 = $C3 has bits 6
// and 7 set and picks RAM bank 3. $45 has bit 7 clear, so RAM is off, and bank 5 wraps to 1 of the
// four 8 KB banks.
TEST(BoardFme7, RegisterDecode) {
    const board_case cases[] = {
        {"power-on: all registers 0, last 8 KB fixed", 69, 0, 256, 256, {}, {0, 0, 0, 31}, CHR0, "0101", 0, 0, 0,
         32},
        {"commands 9-11: PRG, 6 bits", 69, 0, 256, 256,
         {{0x8000, 9}, {0xA000, 5}, {0x8000, 10}, {0xA000, 6}, {0x9FFF, 11}, {0xBFFF, 0x47}}, {5, 6, 7, 31}},
        {"commands 0-7: CHR", 69, 0, 256, 256, {{0x8000, 0}, {0xA000, 0x12}, {0x8000, 7}, {0xA000, 0x30}},
         {X, X, X, X}, {0x12, 0, 0, 0, 0, 0, 0, 0x30}},
        {"command 12: mirroring", 69, 0, 256, 256, {{0x8000, 12}, {0xA000, 1}}, {X, X, X, X}, ANY_CHR, "0011"},
        {"command 12 = 3: one-screen upper", 69, 0, 256, 256, {{0x8000, 12}, {0xA000, 3}}, {X, X, X, X}, ANY_CHR,
         "1111"},
        {"command 8 = $C3: RAM bank 3, enabled", 69, 0, 256, 256, {{0x8000, 8}, {0xA000, 0xC3}}, {X, X, X, X},
         ANY_CHR, nullptr, 1, 1, 3, 32},
        {"command 8 = $45: RAM bank 5 (of 4), disabled", 69, 0, 256, 256, {{0x8000, 8}, {0xA000, 0x45}},
         {X, X, X, X}, ANY_CHR, nullptr, 0, 0, 1, 32},
        {"commands 13-15 and the 5B ports leave the banks alone", 69, 0, 256, 256,
         {{0x8000, 14}, {0xA000, 0xFF}, {0x8000, 13}, {0xA000, 0x81}, {0xC000, 7}, {0xE000, 0x38}}, {0, 0, 0, 31},
         CHR0, "0101"},
    };
    // These checks read the state the last row left behind: command 13 = $81 in irq_ctrl, command
    // 14 = $FF in the counter, and $C000 = 7 then $E000 = $38 in sound register 7.
    for (const board_case& c : cases) board_run_case(c);
    EXPECT_EQ(cart.regs.fme7.irq_ctrl, 0x81);
    EXPECT_EQ(cart.regs.fme7.counter, 0xFF);
    EXPECT_EQ(cart.regs.s5b.reg[7], 0x38);
}

// $6000-$7FFF: ROM while bit 6 of the control is clear, RAM through the
// window when bits 6 and 7 are set, open bus when RAM is selected but off.
TEST(BoardFme7, SixThousandWindow) {
    uint8_t v = 0;
    // The cart has 32 KB of PRG RAM. The window starts on ROM because command 8 is 0 at power-on.
    ASSERT_TRUE(board_load({"FME-7", 69, 0, 256, 256, {}, {}, ANY_CHR, nullptr, X, X, X, 32}));
    ASSERT_TRUE(cart_cpu_read(0x6000, &v));
    EXPECT_EQ(v, 0) << "ROM 4 KB unit 0";
    cart_cpu_write(0x8000, 8);
    cart_cpu_write(0xA000, 0x23);  // ROM bank 3: units 6 and 7
    ASSERT_TRUE(cart_cpu_read(0x7000, &v));
    EXPECT_EQ(v, 7);
    cart_cpu_write(0x6010, 0x55);
    ASSERT_TRUE(cart_cpu_read(0x6010, &v));
    EXPECT_EQ(v, 0x10) << "a write to ROM changes nothing";
    // $C2 sets bits 6 and 7 and picks RAM bank 2, so the byte lands at 2 * 8192 + $10 in prg_ram.
    cart_cpu_write(0xA000, 0xC2);
    cart_cpu_write(0x6010, 0x55);
    ASSERT_TRUE(cart_cpu_read(0x6010, &v));
    EXPECT_EQ(v, 0x55);
    EXPECT_EQ(cart.prg_ram[2 * 8192 + 0x10], 0x55) << "RAM bank 2";
    // $42 keeps RAM selected (bit 6) but clears bit 7, which disables it.
    cart_cpu_write(0xA000, 0x42);
    EXPECT_FALSE(cart_cpu_read(0x6010, &v)) << "RAM selected but disabled is open bus";
}

// Bandai rows: 16 KB PRG banks show as pairs of 8 KB pages, and the last 16 KB is fixed. On 16.5,
// $8008 = 5 gives pages 10 and 11, $8000-$8007 set the CHR slots ($FFF7 reaches slot 7), and $8009
// = 1 selects horizontal.
TEST(BoardBandai, RegisterDecode) {
    // With 128 KB, $8008 = $1A wraps 26 to bank 2, which is pages 4 and 5. On 153, R0 bit 0 picks
    // the upper 256 KB: inner bank 3 becomes 16 + 3 = 19, pages 38 and 39, and the fixed bank
    // moves to 62 and 63.
    const board_case cases[] = {
        {"16.5 power-on: last 16 KB fixed, vertical", 16, 5, 256, 256, {}, {0, 1, 30, 31}, CHR0, "0101", 0, 0},
        {"16.5: PRG, CHR and mirroring at $8000", 16, 5, 256, 256,
         {{0x8008, 5}, {0x8000, 3}, {0xFFF7, 0x40}, {0x8009, 1}}, {10, 11, 30, 31}, {3, 0, 0, 0, 0, 0, 0, 0x40},
         "0011"},
        {"16.5 ignores $6000-$7FFF", 16, 5, 256, 256, {{0x6008, 5}, {0x6000, 3}}, {0, 1, 30, 31}, CHR0},
        {"16.4 (FCG-1/2) decodes $6000-$7FFF only", 16, 4, 256, 256, {{0x6008, 5}, {0x7FF1, 9}, {0x8008, 7}},
         {10, 11, 30, 31}, {0, 9, 0, 0, 0, 0, 0, 0}},
        {"16.0 decodes both", 16, 0, 256, 256, {{0x6008, 5}, {0x8009, 3}, {0xE002, 4}}, {10, 11, 30, 31},
         {0, 0, 4, 0, 0, 0, 0, 0}, "1111"},
        {"$xxxE, $xxxF and PRG past the ROM", 16, 5, 128, 256, {{0x800E, 3}, {0x800F, 3}, {0x8008, 0x1A}},
         {4, 5, 14, 15}, CHR0, "0101"},
        {"157 (Datach): identity CHR RAM", 157, 0, 256, 0, {{0x8000, 3}, {0x8008, 2}}, {4, 5, 30, 31},
         {0, 1, 2, 3, 4, 5, 6, 7}, nullptr, 0, 0},
        {"153 power-on: outer bank 0", 153, 0, 512, 0, {}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, nullptr, 0, 0,
         X, 0, 8},
        {"153: outer bank from R0 bit 0, RAM from $xxxD bit 5", 153, 0, 512, 0,
         {{0x8000, 1}, {0x8008, 3}, {0x800D, 0x20}}, {38, 39, 62, 63}, ANY_CHR, nullptr, 1, 1, X, 0, 8},
    };
    for (const board_case& c : cases) board_run_case(c);
    // On 16.4 both writes of $E0 miss register 13: $800D lies outside what the board decodes, and
    // $600D does not reach register 13.
    ASSERT_TRUE(board_load({"16.4", 16, 4, 256, 256, {}, {}}));
    cart_cpu_write(0x800D, 0xE0);
    cart_cpu_write(0x600D, 0xE0);
    EXPECT_EQ(cart.regs.ctrl, 0) << "register 13 answers only at $8000-$FFFF, which FCG-1/2 does not decode";
}

// BA-JUMP2's outer bank follows the CHR register of the quarter the PPU
// addresses, and native code may only run while all four agree.
TEST(BoardBandai, BaJump2OuterBankFollowsThePpu) {
    ASSERT_TRUE(board_load({"153", 153, 0, 512, 0, {}, {}, ANY_CHR, nullptr, X, X, X, 0, 8}));
    // R0 has bit 0 set and the inner bank is 2. With the PPU on quarter 0, page 0 is (16 + 2) * 2
    // = 36.
    cart_cpu_write(0x8000, 1);
    cart_cpu_write(0x8008, 2);
    EXPECT_EQ(board_prg_page(0), 36);
    // R1-R3 still have bit 0 clear, so the four CHR registers disagree on the outer bank.
    EXPECT_FALSE(cart_outer_bank_consistent());
    // $0400 is quarter 1, so bank_select follows to 1. The outer bank drops to the lower 256 KB,
    // whose fixed bank ends at page 31.
    cart_ppu_addr_watch(0x0400);
    EXPECT_EQ(cart.regs.bank_select, 1);
    EXPECT_EQ(board_prg_page(0), 4) << "R1 bit 0 is clear";
    EXPECT_EQ(board_prg_page(3), 31);
    cart_ppu_addr_watch(0x1000);  // quarter 0 again ($1000 >> 10 & 3)
    EXPECT_EQ(board_prg_page(0), 36);
    // Setting bit 0 in R1-R3 as well makes all four registers agree.
    for (uint16_t a : {0x8001, 0x8002, 0x8003}) cart_cpu_write(a, 1);
    EXPECT_TRUE(cart_outer_bank_consistent());
}

// The ports at $6000-$7FFF: D4 is the EEPROM's data line while $xxxD bit 7
// is set, the other bits the data bus; BA-JUMP2 serves its RAM there.
TEST(BoardBandai, SixThousandPorts) {
    uint8_t v;
    // Mapper 159 with a 128-byte EEPROM. v is preset before each read so the bits the port leaves
    // alone can be told apart from D4.
    ASSERT_TRUE(board_load({"159", 159, 0, 256, 256, {}, {}, ANY_CHR, nullptr, X, X, X, 0, 0, 0, false, X, 128}));
    v = 0x00;
    EXPECT_FALSE(cart_cpu_read(0x6000, &v)) << "port closed: open bus";
    // $800D bit 7 opens the port.
    cart_cpu_write(0x800D, 0x80);
    v = 0x00;
    ASSERT_TRUE(cart_cpu_read(0x6000, &v));
    EXPECT_EQ(v, 0x10) << "an idle chip leaves SDA high";
    // With $FF preset, every bit stays set at the far end of the range, D4 included.
    v = 0xFF;
    ASSERT_TRUE(cart_cpu_read(0x7FFF, &v));
    EXPECT_EQ(v, 0xFF);

    // On 16.4, register 13 is out of reach, so the port never opens and $6000 stays open bus.
    ASSERT_TRUE(board_load({"16.4", 16, 4, 256, 256, {}, {}}));
    cart_cpu_write(0x600D, 0x80);
    EXPECT_EQ(cart.regs.ctrl, 0) << "register 13 answers only at $8000-$FFFF";
    EXPECT_FALSE(cart_cpu_read(0x6000, &v));

    ASSERT_TRUE(board_load({"153", 153, 0, 512, 0, {}, {}, ANY_CHR, nullptr, X, X, X, 0, 8}));
    EXPECT_EQ(cart.prg_ram[0], 0xFF) << "battery RAM starts erased";
    cart_cpu_write(0x6001, 0x5A);
    EXPECT_FALSE(cart_cpu_read(0x6001, &v)) << "RAM off at power-on";
    // $xxxD bit 5 enables BA-JUMP2's RAM, as in the 153 decode row.
    cart_cpu_write(0x800D, 0x20);
    cart_cpu_write(0x6001, 0x5A);
    ASSERT_TRUE(cart_cpu_read(0x6001, &v));
    EXPECT_EQ(v, 0x5A);
    // $A0 keeps bit 5 and adds bit 7. $5A has D4 set, so the read gives $5A without $10, which is
    // $4A.
    cart_cpu_write(0x800D, 0xA0);
    ASSERT_TRUE(cart_cpu_read(0x6001, &v));
    EXPECT_EQ(v, 0x4A) << "bit 7 clears D4 of the RAM byte";
}

// A game's save through the $800D register: a page write lands after the
// write delay, and a read brings it back on D4 of $6000.
TEST(BoardBandai, EepromThroughTheRegister) {
    // Board 16.5 with a 256-byte EEPROM; the master drives it entirely through $800D and $6000.
    ASSERT_TRUE(board_load({"16.5 24C02", 16, 5, 256, 256, {}, {}, ANY_CHR, nullptr, X, X, X, 0, 0, 0, false, X,
                            256}));
    // SDA is bit 6 or bit 7; a released line (both set) lets $6000 show it.
    i2c_master m;
    // Each line change moves the clock to the master's time. SCL goes on $800D bit 5, and SDA on
    // bits 6 and 7 together. The lambda returns whether SDA is low: always when the master drives
    // it low, otherwise only when the chip pulls D4 of $6000 low.
    m.lines = [](uint8_t scl, uint8_t sda, uint64_t now) {
        hw.cycles = now;
        cart_cpu_write(0x800D, uint8_t((sda ? 0xC0 : 0) | scl << 5));
        if (!sda) return true;
        uint8_t v = 0;
        EXPECT_TRUE(cart_cpu_read(0x6000, &v));
        return !(v & 0x10);
    };
    m.start();
    // $A0 addresses the chip for writing, $05 is the word address, and four data bytes follow.
    EXPECT_TRUE(m.write_byte(0xA0));
    EXPECT_TRUE(m.write_byte(0x05));
    for (uint8_t b : {0x11, 0x22, 0x33, 0x44}) EXPECT_TRUE(m.write_byte(b));
    m.stop();
    EXPECT_EQ(cart.eeprom[0].data[5], 0xFF) << "not before the write delay";
    const uint64_t stopped = m.now;
    // Clocking M2 for EEPROM_WRITE_CYCLES cycles after the stop lets the page write complete.
    for (hw.cycles = stopped; hw.cycles < stopped + EEPROM_WRITE_CYCLES; ++hw.cycles) cart_m2_clock();
    // The four bytes went to 5, 6, 7 and then 4: the address wraps within bytes 4-7, so $44 lands
    // on byte 4.
    EXPECT_EQ(cart.eeprom[0].data[4], 0x44);
    EXPECT_EQ(cart.eeprom[0].data[5], 0x11);
    // The master's clock resumes after the cycles just clocked, so its next line changes come
    // later in time.
    m.now = hw.cycles + 1;
    m.start();
    EXPECT_TRUE(m.write_byte(0xA0));
    EXPECT_TRUE(m.write_byte(0x06));
    // A repeated start with $A1 turns the write of address 6 into a read. Bytes 6 and 7 come back
    // in turn.
    m.start();
    EXPECT_TRUE(m.write_byte(0xA1));
    EXPECT_EQ(m.read_byte(true), 0x22);
    EXPECT_EQ(m.read_byte(false), 0x33);
    m.stop();
}

}  // namespace
