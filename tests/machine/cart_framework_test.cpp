// The board framework: bank-table operations, CIRAM addressing, bus
// conflicts, reset and the per-board lists.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/cyc/machine/cart.h"

namespace {

// A cartridge block with no buffers of its own; each test sets what it needs.
class CartTest : public ::testing::Test {
protected:
    // Frees whatever buffers cart.prg and cart.chr still point at, then zeroes the whole global
    // block. A test that points cart.prg at its own array must set it back to nullptr before this
    // runs again.
    void SetUp() override {
        cart_buffer_free(cart.prg);
        cart_buffer_free(cart.chr);
        std::memset(&cart, 0, sizeof cart);
    }
    // Reusing SetUp leaves the global cart zeroed for whatever runs next. PerBoardLists also calls
    // SetUp itself between its cases.
    void TearDown() override { SetUp(); }
};

using CartBanks = CartTest;

// banks is the PRG size in 4 KB units, so 16 is 64 KB, and units gives each of the eight 4 KB
// windows from $8000 as a 4 KB index.
struct prg_case {
    const char* what;
    uint32_t banks;
    void (*op)();
    uint32_t units[8];  // expected prg_off / 4096
};

// Bank numbers wrap by the PRG size. cart_set_prg_32k(3) on 16 units gives 3 * 8 = 24, and 24 mod
// 16 = 8, so windows 8..15, the same as bank 1. cart_set_prg_16k(0, 5) on 8 units gives 20 mod 8 =
// 4, so 4..7, and the upper half stays 0.
TEST_F(CartBanks, PrgOperations) {
    const prg_case cases[] = {
        {"32k bank 1 of 64 KB", 16, [] { cart_set_prg_32k(1); }, {8, 9, 10, 11, 12, 13, 14, 15}},
        {"32k bank 3 of 64 KB wraps", 16, [] { cart_set_prg_32k(3); }, {8, 9, 10, 11, 12, 13, 14, 15}},
        {"16k at $C000", 16, [] { cart_set_prg_16k(1, 2); }, {0, 0, 0, 0, 8, 9, 10, 11}},
        {"16k bank 5 of 32 KB wraps", 8, [] { cart_set_prg_16k(0, 5); }, {4, 5, 6, 7, 0, 0, 0, 0}},
        {"8k at $E000", 16, [] { cart_set_prg_8k(3, 1); }, {0, 0, 0, 0, 0, 0, 2, 3}},
        {"identity of 16 KB repeats", 4, cart_identity_banks, {0, 1, 2, 3, 0, 1, 2, 3}},
        {"identity of 128 KB", 32, cart_identity_banks, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"fixed last of 128 KB", 32, cart_fixed_last_banks, {0, 1, 2, 3, 28, 29, 30, 31}},
        {"fixed last of 32 KB", 8, cart_fixed_last_banks, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"fixed last of 16 KB", 4, cart_fixed_last_banks, {0, 1, 2, 3, 0, 1, 2, 3}},
    };
    for (const prg_case& c : cases) {
        // Cleared for each case, so any window an operation leaves alone is expected to read 0.
        std::memset(cart.prg_off, 0, sizeof cart.prg_off);
        cart.prg_banks = c.banks;
        // The CHR count is held at 8, so only the PRG count changes from case to case.
        cart.chr_banks = 8;
        c.op();
        // prg_off holds byte offsets, so each expected 4 KB unit is scaled by 4096 before the
        // compare.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(cart.prg_off[i], c.units[i] * 4096) << c.what << ", entry " << i;
    }
}

// banks is the CHR size in 1 KB units, so 32 is 32 KB, and units gives each of the eight 1 KB
// slots of $0000-$1FFF as a 1 KB index.
struct chr_case {
    const char* what;
    uint32_t banks;
    void (*op)();
    uint32_t units[8];  // expected chr_off / 1024
};

// Worked wraps: cart_set_chr_8k(5) on 16 units gives 40 mod 16 = 8, so slots 8..15.
// cart_set_chr_1k(5, 0x1FF) on 64 units gives 511 mod 64 = 63, in slot 5 only.
TEST_F(CartBanks, ChrOperations) {
    const chr_case cases[] = {
        {"8k bank 2 of 32 KB", 32, [] { cart_set_chr_8k(2); }, {16, 17, 18, 19, 20, 21, 22, 23}},
        {"8k bank 5 of 16 KB wraps", 16, [] { cart_set_chr_8k(5); }, {8, 9, 10, 11, 12, 13, 14, 15}},
        {"4k at $1000", 32, [] { cart_set_chr_4k(1, 3); }, {0, 0, 0, 0, 12, 13, 14, 15}},
        {"1k in slot 5 wraps", 64, [] { cart_set_chr_1k(5, 0x1FF); }, {0, 0, 0, 0, 0, 63, 0, 0}},
        {"identity of 4 KB repeats", 4, cart_identity_banks, {0, 1, 2, 3, 0, 1, 2, 3}},
        {"fixed last keeps CHR identity", 16, cart_fixed_last_banks, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const chr_case& c : cases) {
        std::memset(cart.chr_off, 0, sizeof cart.chr_off);
        // The PRG count is held at 8, so only the CHR count changes from case to case.
        cart.prg_banks = 8;
        cart.chr_banks = c.banks;
        c.op();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(cart.chr_off[i], c.units[i] * 1024) << c.what << ", entry " << i;
    }
}

using CartCiram = CartTest;

// address is a PPU address in $2000-$3EFF, and index is the byte offset the cart maps it to in
// nametable memory.
struct ciram_case {
    uint8_t mirroring, four_screen;
    uint16_t address, index;
};

// Horizontal takes the 1 KB select from address bit 11 ($2812 to $412), and vertical takes it from
// bit 10 ($2812 to $012). Single-screen modes force it low or high. With four_screen set, the low
// 12 bits pass whole ($2C05 to $C05) whatever the mirroring.
TEST_F(CartCiram, IndexByMirroring) {
    const ciram_case cases[] = {
        {MIRROR_HORIZONTAL, 0, 0x2000, 0x000}, {MIRROR_HORIZONTAL, 0, 0x2456, 0x056},
        {MIRROR_HORIZONTAL, 0, 0x2812, 0x412}, {MIRROR_HORIZONTAL, 0, 0x2FFF, 0x7FF},
        {MIRROR_VERTICAL, 0, 0x2456, 0x456},   {MIRROR_VERTICAL, 0, 0x2812, 0x012},
        {MIRROR_VERTICAL, 0, 0x3EFF, 0x6FF},   // $3000-$3EFF mirrors $2000-$2EFF
        {MIRROR_SINGLE_LOW, 0, 0x2C34, 0x034}, {MIRROR_SINGLE_HIGH, 0, 0x2034, 0x434},
        {MIRROR_VERTICAL, 1, 0x2C05, 0xC05},   {MIRROR_HORIZONTAL, 1, 0x2405, 0x405},
    };
    for (const ciram_case& c : cases) {
        cart.mirroring = c.mirroring;
        cart.header.four_screen = c.four_screen;
        EXPECT_EQ(cart_ciram_index(c.address), c.index)
            << "mirroring " << int(c.mirroring) << " four " << int(c.four_screen) << " " << std::hex << c.address;
    }
    // On the zeroed block both nametable hooks return false for $2000.
    uint8_t v;
    EXPECT_FALSE(cart_nametable_read(0x2000, true, &v));
    EXPECT_FALSE(cart_nametable_write(0x2000, 1));
}

using CartBus = CartTest;

TEST_F(CartBus, PrgRomTestAndBusConflicts) {
    uint8_t rom[8192];
    // Each ROM byte has its high nibble set and the index in its low nibble, so ANDing with a
    // written value shows which bits the ROM side held.
    for (int i = 0; i < 8192; ++i) rom[i] = uint8_t(0xF0 | (i & 0x0F));
    cart.prg = rom;
    // Window 0 shows ROM from offset $1000, window 1 shows PRG RAM from $3000, and window 2 is
    // open bus.
    cart.prg_off[0] = 0x1000;
    cart.prg_off[1] = PRG_OFF_RAM | 0x3000;
    cart.prg_off[2] = PRG_OFF_OPEN_BUS;
    cart.prg_ram[0x3456] = 0x3C;
    hw.data_bus = 0x81;

    // Only window 0 counts as PRG ROM. The RAM-flagged and open-bus windows do not, and neither
    // does $7FFF below $8000.
    EXPECT_FALSE(cart_is_prg_rom(0x7FFF));
    EXPECT_TRUE(cart_is_prg_rom(0x8000));
    EXPECT_FALSE(cart_is_prg_rom(0x9000));
    EXPECT_FALSE(cart_is_prg_rom(0xAFFF));

    // Worked: $8005 reads rom[$1005] = $F5, so writing $FF yields $F5 and writing $0F yields $05.
    // $9456 goes to prg_ram[$3456] = $3C. $A000 yields hw.data_bus, $81.
    EXPECT_EQ(cart_bus_conflict(0x8005, 0xFF), rom[0x1005]);
    EXPECT_EQ(cart_bus_conflict(0x8005, 0x0F), 0x05);
    EXPECT_EQ(cart_bus_conflict(0x9456, 0xFF), 0x3C);
    EXPECT_EQ(cart_bus_conflict(0xA000, 0xFF), 0x81);
    // Cleared so TearDown's cart_buffer_free never receives the stack array.
    cart.prg = nullptr;
}

using CartReset = CartTest;

TEST_F(CartReset, CommonSteps) {
    cart.mapper = 0;
    cart.prg_banks = 8;
    cart.chr_banks = 8;
    cart.chr_is_ram = 1;
    // Each field below starts nonzero, so every expectation shows a value that cart_reset itself
    // wrote or deliberately kept.
    cart.ciram_slots = 0xFF;
    cart.header.vertical = 1;
    cart.prg_ram_size = 8192;
    cart.prg_ram_window = 0x2000;
    cart.prg_ram[100] = 1;
    cart.exram[7] = 1;
    // Filling regs with $AB means each register checked below must have been reset explicitly.
    std::memset(&cart.regs, 0xAB, sizeof cart.regs);
    cart.eeprom[0].size = 256;
    cart.eeprom[0].data[3] = 0x12;
    cart.eeprom[0].state = 5;
    cart.eeprom[0].commit_cycle = 99;
    cart.datach.length = 40;

    cart_reset();

    // With chr_is_ram set, all eight CHR slots come out writable.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cart.chr_writable[i], 1);
    EXPECT_EQ(cart.ciram_slots, 0);
    // header.vertical selects MIRROR_VERTICAL at reset.
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    EXPECT_EQ(cart.prg_ram_window, 0u);
    EXPECT_EQ(cart.prg_ram_present, 1);
    EXPECT_EQ(cart.wram_readable, 1);
    EXPECT_EQ(cart.wram_writable, 1);
    EXPECT_EQ(cart.prg_ram[100], 0);
    EXPECT_EQ(cart.exram[7], 0);
    EXPECT_EQ(cart.regs.latch, 0);
    EXPECT_EQ(cart.regs.fds.irq_reload, 0);
    EXPECT_EQ(cart.regs.s5b.lfsr, 1u) << "the 5B noise register starts at 1";
    EXPECT_EQ(cart.regs.s5b.tone_counter[2], 0);
    EXPECT_EQ(cart.is_fds, 0);
    // The EEPROM keeps its contents and returns to the idle bus state.
    EXPECT_EQ(cart.eeprom[0].size, 256);
    EXPECT_EQ(cart.eeprom[0].data[3], 0x12);
    EXPECT_EQ(cart.eeprom[0].state, 0);
    EXPECT_EQ(cart.eeprom[0].commit_cycle, 0u);
    EXPECT_EQ(cart.eeprom[0].scl, 1);
    EXPECT_EQ(cart.eeprom[0].sda, 1);
    EXPECT_EQ(cart.datach.length, 0u);
    // NROM power-on banking.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cart.prg_off[i], uint32_t(i) * 4096);
}

struct per_board_case {
    uint16_t mapper;
    uint8_t submapper;
    // needs_m2 and wram are the expected cart.needs_m2 and cart.prg_ram_present after reset.
    uint8_t needs_m2, wram;  // wram: $6000-$7FFF is PRG RAM when the board has some
};

TEST_F(CartReset, PerBoardLists) {
    const per_board_case cases[] = {
        {0, 0, 0, 1},   {4, 0, 0, 1},   {5, 0, 1, 1},   {16, 0, 1, 0},  {157, 0, 1, 0}, {159, 0, 1, 0},
        {153, 0, 1, 1}, {21, 0, 1, 1},  {22, 0, 0, 1},  {23, 0, 1, 1},  {23, 3, 0, 1},  {25, 1, 1, 1},
        {25, 3, 0, 1},  {24, 0, 1, 1},  {40, 0, 1, 1},  {48, 0, 1, 1},  {64, 0, 1, 1},  {65, 0, 1, 1},
        {67, 0, 1, 1},  {69, 0, 1, 1},  {73, 0, 1, 1},  {85, 0, 1, 1},  {158, 0, 1, 1}, {18, 0, 1, 1},
        {19, 0, 1, 1},  {26, 0, 1, 1},  {1, 0, 0, 1},   {20, 0, 0, 1},
    };
    for (const per_board_case& c : cases) {
        // A fresh block for each case, so flags one board's reset set cannot carry into the next
        // board's expectations.
        SetUp();
        cart.mapper = c.mapper;
        cart.header.mapper = c.mapper;
        cart.header.submapper = c.submapper;
        // 8 KB of PRG RAM is declared, so wram alone decides whether the board exposes it.
        cart.prg_ram_size = 8192;
        cart_reset();
        EXPECT_EQ(cart.needs_m2, c.needs_m2) << c.mapper << "/" << int(c.submapper);
        EXPECT_EQ(cart.prg_ram_present, c.wram) << c.mapper;
        // A VRC4 (control bit 0), the SS88006 (RAM control), VRC6 and VRC7
        // (control bit 7), FME-7 (the $6000 control) and BA-JUMP2 ($xxxD bit 5)
        // power on with their PRG RAM disabled.
        const bool vrc4 = (c.mapper == 21 || c.mapper == 23 || c.mapper == 25) && c.submapper != 3;
        const bool ram_off = vrc4 || c.mapper == 18 || c.mapper == 24 || c.mapper == 26 || c.mapper == 85 ||
                             c.mapper == 69 || c.mapper == 153;
        EXPECT_EQ(cart.wram_readable, ram_off ? 0 : c.wram) << c.mapper;
        // The Namco 163 takes PRG RAM writes only through its protect register.
        EXPECT_EQ(cart.wram_writable, c.mapper == 19 || ram_off ? 0 : c.wram) << c.mapper;
    }
}

// exram holds 9 through both resets, once with the battery bit and once with only a PRG NVRAM
// size.
TEST_F(CartReset, ExramSurvivesWithABatteryOrNvram) {
    cart.header.battery = 1;
    cart.exram[0] = 9;
    cart_reset();
    EXPECT_EQ(cart.exram[0], 9);
    cart.header.battery = 0;
    cart.header.prg_nvram_size = 8192;
    cart_reset();
    EXPECT_EQ(cart.exram[0], 9);
}

using CartBoards = CartTest;

TEST_F(CartBoards, SupportedBoards) {
    EXPECT_TRUE(cart_board_supported(0));
    EXPECT_TRUE(cart_board_supported(20));
    EXPECT_TRUE(cart_board_supported(5));
    // 0x10000 would become 0, a supported board, if cut to 16 bits, so it checks that the full
    // width is compared.
    for (uint32_t m : {6u, 300u, 0xFFFFu, 0x10000u}) EXPECT_FALSE(cart_board_supported(m)) << m;
}

TEST_F(CartBoards, DefaultOutputStage) {
    const struct {
        uint16_t mapper;
        bool famicom;
    } cases[] = {{19, true}, {20, true}, {24, true}, {26, true}, {85, true}, {0, false}, {5, false}, {69, false}};
    // cart_default_output_stage depends only on cart.mapper here, true for each mapper listed as
    // famicom.
    for (const auto& c : cases) {
        cart.mapper = c.mapper;
        EXPECT_EQ(cart_default_output_stage(), c.famicom) << c.mapper;
    }
}

TEST_F(CartBoards, IrqOutputOfBoardsWithoutTheirOwn) {
    cart.mapper = 0;
    // Mapper 0 has no IRQ logic of its own, so the line follows regs.irq_out.
    EXPECT_FALSE(cart_irq_line());
    cart.regs.irq_out = 1;
    EXPECT_TRUE(cart_irq_line());
}

struct outer_case {
    const char* what;
    uint16_t mapper;
    uint32_t prg_banks;
    uint8_t ctrl, chr0, chr1;
    uint8_t reg[4];
    // consistent is the expected result of cart_outer_bank_consistent.
    bool consistent;
};

// MMC1 at 128 units (512 KB) in 4 KB CHR mode (ctrl bit 4) needs bit 4 of chr0 and chr1 to agree:
// $13 and $1C agree, $10 and $00 do not. 8 KB mode, 256 KB, or another board is consistent.
// BA-JUMP2 at 512 KB needs bit 0 of all four regs equal: 3, 1, 5, 7 are all odd.
TEST_F(CartBoards, OuterBankConsistency) {
    const outer_case cases[] = {
        {"MMC1 512 KB, 4 KB CHR, registers differ", 1, 128, 0x10, 0x10, 0x00, {}, false},
        {"MMC1A 512 KB, 4 KB CHR, registers differ", 155, 128, 0x10, 0x00, 0x10, {}, false},
        {"MMC1 512 KB, 4 KB CHR, registers agree", 1, 128, 0x10, 0x13, 0x1C, {}, true},
        {"MMC1 512 KB, 8 KB CHR mode", 1, 128, 0x00, 0x10, 0x00, {}, true},
        {"MMC1 256 KB", 1, 64, 0x10, 0x10, 0x00, {}, true},
        {"BA-JUMP2 512 KB, bit 0 differs", 153, 128, 0, 0, 0, {1, 1, 0, 1}, false},
        {"BA-JUMP2 512 KB, bit 0 agrees", 153, 128, 0, 0, 0, {3, 1, 5, 7}, true},
        {"BA-JUMP2 256 KB", 153, 64, 0, 0, 0, {1, 0, 0, 0}, true},
        {"other board", 4, 128, 0x10, 0x10, 0x00, {1, 0, 0, 0}, true},
    };
    for (const outer_case& c : cases) {
        cart.mapper = c.mapper;
        cart.prg_banks = c.prg_banks;
        cart.regs.ctrl = c.ctrl;
        cart.regs.chr0 = c.chr0;
        cart.regs.chr1 = c.chr1;
        std::memcpy(cart.regs.reg, c.reg, 4);
        EXPECT_EQ(cart_outer_bank_consistent(), c.consistent) << c.what;
    }
}

}  // namespace
