// Our own bank-switching cartridges on the whole machine: an MMC3 program
// that splits the picture with the scanline IRQ, an MMC1 program that
// switches PRG banks from code in both halves of the address space, and an
// MMC5 picture of extended attributes, a vertical split and its scanline IRQ;
// and two loader rules seen from a program: battery RAM on an old NROM
// header, and PRG ROM whose size is not a power of two.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/runner/battery.h"
#include "tests/machine/ppu_harness.h"

namespace {

constexpr uint16_t COLOUR_TOP = 0x16;     // tile 1 from the first CHR half
constexpr uint16_t COLOUR_BOTTOM = 0x2A;  // tile 1 after the IRQ's bank switch

// The colour of every pixel of a line, or 0xFFFF when the line is mixed.
uint16_t line_colour(int y) {
    const uint16_t first = ppu_picture.pixels[y * 256];
    for (int x = 1; x < 256; ++x)
        if (ppu_picture.pixels[y * 256 + x] != first) return 0xFFFF;
    return first;
}

TEST(BoardCartridges, Mmc3ScanlineIrqSplitsThePicture) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("boards_mmc3_split")));
    ppu_harness_run_frames(6);
    // Counter reloaded with 99 on the pre-render line and clocked once per
    // line: it reaches 0 on line 98, and the handler's bank writes land
    // during line 99.
    int split = -1;
    for (int y = 0; y < 240 && split < 0; ++y)
        if (line_colour(y) != COLOUR_TOP) split = y;
    EXPECT_EQ(split, 99) << ppu_harness_save_png("boards_mmc3_split");
    for (int y = 0; y < 240; ++y) {
        if (y == split) continue;
        EXPECT_EQ(line_colour(y), y < split ? COLOUR_TOP : COLOUR_BOTTOM) << "line " << y;
    }
    // The next frame splits at the same line: the NMI rearms the counter.
    // Frames alternate in length, so within the split line the bank switch
    // may land a CPU cycle (3 pixels) apart; every other line is the same.
    const std::vector<uint16_t> before(ppu_picture.pixels, ppu_picture.pixels + 256 * 240);
    ppu_harness_run_frames(1);
    for (int y = 0; y < 240; ++y) {
        if (y == split) continue;
        ASSERT_TRUE(std::equal(before.begin() + y * 256, before.begin() + (y + 1) * 256, ppu_picture.pixels + y * 256))
            << "line " << y;
    }
}

TEST(BoardCartridges, Mmc1SwitchesBanksFromBothHalves) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("boards_mmc1_banks")));
    ppu_harness_run_frames(3);
    constexpr uint16_t RESULT = 3, MARKS = 4, ROUNDS = 2;  // zero-page layout of the program
    EXPECT_EQ(hw.ram[RESULT], 21) << "banks 0 to 6 each added their number";
    EXPECT_EQ(hw.ram[MARKS], 0x7F) << "every switched bank ran";
    EXPECT_GT(hw.ram[ROUNDS], 10);
    EXPECT_EQ(cart.header.mapper, 1);
}

// Only while the two CHR registers disagree (frames 10 to 19) does the loop
// run from the second outer half, whose immediate operand is 1.
TEST(BoardCartridges, Mmc1OuterBankFollowsThePpu) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("boards_mmc1_outer")));
    constexpr uint16_t OUTER_SUM = 0, FRAMES = 4;  // zero-page layout of the program
    auto outer_sum = [] { return hw.ram[OUTER_SUM] | hw.ram[OUTER_SUM + 1] << 8; };
    auto run_to_frame = [](int frame) {
        for (int limit = 0; hw.ram[FRAMES] < frame && limit < 60; ++limit) ppu_harness_run_frames(1);
        ASSERT_EQ(hw.ram[FRAMES], frame);
    };
    ppu_harness_run_frames(1);  // the program clears its variables
    run_to_frame(9);
    EXPECT_EQ(outer_sum(), 0);
    EXPECT_TRUE(cart_outer_bank_consistent());
    run_to_frame(15);
    EXPECT_FALSE(cart_outer_bank_consistent());
    run_to_frame(22);
    const int during = outer_sum();
    EXPECT_GT(during, 1000) << "the loop ran from the second half while the picture rendered";
    EXPECT_TRUE(cart_outer_bank_consistent());
    run_to_frame(25);
    EXPECT_EQ(outer_sum(), during) << "registers agree again: the first half only";
}

// The cycle-counter boards reached through their register decode on the
// running machine: the exerciser's handler counts the IRQs it acknowledges.
TEST(BoardCartridges, CycleCounterIrqsReachTheCpu) {
    constexpr uint16_t IRQS = 4;  // zero-page layout of the exercisers
    const struct {
        const char* rom;
        int min_irqs;  // over ten frames (about 298000 CPU cycles)
    } cases[] = {
        {"boards_exercise_vrc3", 6},        // 16-bit periods of 14 K to 22 K cycles
        {"boards_exercise_ntdec2722", 30},  // one per 4096 cycles, less the stretches the table stops it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rom);
        ASSERT_TRUE(ppu_harness_start(ppu_harness_rom(c.rom)));
        ppu_harness_run_frames(10);
        EXPECT_GE(hw.ram[IRQS], c.min_irqs);
    }
}

// The MMC5 picture (tests/asm/boards/mmc5_split.s): palette column / 8 from
// ExRAM, colour 1 above tile row 15 and colour 2 below (CHR bank from ExRAM);
// columns 24-31 are the split (palette 1, colour 3 then 2 by the split's
// tile numbers) until the IRQ at line 160.
TEST(BoardCartridges, Mmc5SplitAndExtendedAttributes) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("boards_mmc5_split")));
    ppu_harness_run_frames(6);
    static const uint16_t palettes[4][4] = {
        {0x0F, 0x16, 0x1A, 0x12}, {0x0F, 0x27, 0x2B, 0x21}, {0x0F, 0x14, 0x19, 0x11}, {0x0F, 0x30, 0x38, 0x3C}};
    auto expected = [](int x, int y) -> uint16_t {
        const int column = x / 8, row = y / 8;
        const bool lower_bank = row >= 15;
        if (column >= 24 && y < 160) return palettes[1][lower_bank ? 2 : 3];
        return palettes[column / 8][lower_bank ? 2 : 1];
    };
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 8; x < 256; ++x)  // the leftmost column is masked
            if (ppu_picture.pixels[y * 256 + x] != expected(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << ppu_picture.pixels[y * 256 + x]
                              << " not " << expected(x, y) << " (" << ppu_harness_save_png("boards_mmc5_split") << ")";
    EXPECT_EQ(wrong, 0);
    // A few pixels on their own, and the picture's hash.
    EXPECT_EQ(ppu_picture.pixels[10 * 256 + 20], 0x16);
    EXPECT_EQ(ppu_picture.pixels[200 * 256 + 100], 0x2B);
    EXPECT_EQ(ppu_picture.pixels[50 * 256 + 250], 0x21);
    EXPECT_EQ(ppu_picture.pixels[159 * 256 + 200], 0x2B);
    EXPECT_EQ(ppu_picture.pixels[160 * 256 + 200], 0x38);
    EXPECT_EQ(ppu_harness_check_picture("boards_mmc5_split", 0x9F1FCEEB11A39B25ull), "");

    constexpr uint16_t PRODUCT = 1, IRQ_STATUS = 3;  // zero-page layout of the program
    EXPECT_EQ(hw.ram[PRODUCT] | hw.ram[PRODUCT + 1] << 8, 19 * 11);
    EXPECT_EQ(hw.ram[IRQ_STATUS], 0xC0) << "pending, in frame";
    const uint64_t hash = ppu_harness_picture_hash();
    ppu_harness_run_frames(1);
    EXPECT_EQ(ppu_harness_picture_hash(), hash) << "the NMI turns the split on again";
}

// An old NROM header with only the battery bit: the program finds 8 KB of RAM
// at $6000 and keeps its frame count there, and region 0 saves that RAM.
TEST(BoardCartridges, BatteryBitGivesAnOldNromHeaderItsRam) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("boards_battery_nrom")));
    ppu_harness_run_frames(16);  // filling and checking the 8 KB takes about 11
    constexpr uint16_t RESULT = 0;  // zero-page layout of the program
    ASSERT_EQ(hw.ram[RESULT], 1) << "1: the pattern read back; $FF: it did not; 0: the program never got there";
    ASSERT_EQ(machine_battery_size(0), 8192u);
    std::vector<uint8_t> saved(8192);
    ASSERT_TRUE(machine_battery_read(0, saved.data(), saved.size()));
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "SAVE");
    EXPECT_GE(saved[4], 2) << "frames counted in the battery RAM";
    EXPECT_EQ(saved[0x1FFF], uint8_t(0xFF + 0x7F));
}

// 80 KB of PRG: the last 16 KB is also the last bank, so the program starts,
// and banks 4-7 all read the 16 KB chip.
TEST(BoardCartridges, UxromOf80KbMirrorsItsSmallerChip) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("boards_uxrom_80k")));
    ppu_harness_run_frames(2);
    constexpr uint16_t DONE = 0, BANK_BYTES = 1;  // zero-page layout of the program
    ASSERT_EQ(hw.ram[DONE], 1) << "the program never ran to its end";
    const uint8_t expected[8] = {0, 1, 2, 3, 4, 4, 4, 4};
    for (int bank = 0; bank < 8; ++bank) EXPECT_EQ(hw.ram[BANK_BYTES + bank], expected[bank]) << "bank " << bank;
}

// The MMC3 IRQ against the vblank rise (tests/asm/boards/mmc3_irq_timing.s):
// the number of NOPs run before the IRQ is taken, for a sled started at two
// cycles one apart. The console gives one answer at every CPU/PPU alignment:
// the IRQ line is seen no sooner than an NMI raised at the same dot would be,
// which with the rise at dot 261 takes the IRQ after 14 NOPs, and after 13
// when the sled starts a cycle later.
TEST(BoardCartridges, Mmc3IrqIsSeenAtTheSameCycleAtEveryAlignment) {
    const uint8_t expected[2] = {14, 13};
    for (uint8_t align = 0; align < 4; align++) {
        SCOPED_TRACE(testing::Message() << "alignment " << int{align});
        ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("boards_mmc3_irq_timing"), align));
        ppu_harness_run_frames(120);
        ASSERT_EQ(hw.ram[0x4FF], 1) << "the program did not finish";
        for (int trial = 0; trial < 2; trial++) EXPECT_EQ(hw.ram[0x400 + trial], expected[trial]) << "trial " << trial;
    }
}

}  // namespace
