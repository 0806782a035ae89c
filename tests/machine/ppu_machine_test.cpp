// The PPU on the running machine: CPU, bus and PPU together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "tests/machine/ppu_harness.h"

namespace {

uint16_t vector_at(uint16_t address) {
    uint8_t lo = 0, hi = 0;
    machine_peek(address, &lo);
    machine_peek(static_cast<uint16_t>(address + 1), &hi);
    return static_cast<uint16_t>(hi << 8 | lo);
}

// PPU dots from one vblank start (line 241, dot 1) to the next. The Zapper's
// dot counter counts every dot; the harness stops a few dots past the start,
// which the position of the PPU tells exactly.
std::vector<uint64_t> frame_lengths_in_dots(int count) {
    machine_zapper_port(1);
    auto since_vblank_start = [] { return zapper.dot_counter - (ppu.st.dot - 1u); };
    std::vector<uint64_t> lengths;
    ppu_harness_run_frames(1);
    uint64_t start = since_vblank_start();
    for (int i = 0; i < count; i++) {
        ppu_harness_run_frames(1);
        EXPECT_EQ(ppu.st.scanline, 241);
        lengths.push_back(since_vblank_start() - start);
        start = since_vblank_start();
    }
    return lengths;
}

}  // namespace

TEST(PpuMachine, RegistersOnTheRunningMachine) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("ppu_timing")));
    const uint16_t nmi = vector_at(0xFFFA);
    int nmi_line = -1, nmi_dot = -1;
    ppu_harness_run_frames(60, [&] {
        if (cpu.pc == nmi && nmi_line < 0) {
            nmi_line = ppu.st.scanline;
            nmi_dot = ppu.st.dot;
        }
    });
    const uint8_t* ram = machine_cpu_ram();
    ASSERT_EQ(ram[0x4FF], 1) << "the program did not finish";
    EXPECT_EQ(ram[0x400], 0x5A) << "second $2007 read";
    EXPECT_EQ(ram[0x401], 0xC3) << "third $2007 read";
    EXPECT_EQ(ram[0x402], 0xEA) << "palette read with latch bits 6-7";
    EXPECT_EQ(ram[0x403], 0xA5) << "$2000 reads the latch";
    EXPECT_EQ(ram[0x404], 0xA5) << "$2003 reads the latch";
    EXPECT_EQ(ram[0x405], 2) << "NMI off and on inside vblank fires again";
    EXPECT_EQ(ram[0x406], 1) << "...but not after $2002 cleared vblank";
    EXPECT_EQ(ram[0x407], 0xA5) << "latch held 19 frames";
    EXPECT_EQ(ram[0x408], 0x00) << "latch decayed after 21 frames";
    // The handler starts once the current instruction and the 7-cycle
    // interrupt sequence are done: a few dozen dots after vblank rises at dot 1.
    EXPECT_EQ(nmi_line, 241);
    EXPECT_GE(nmi_dot, 1 + 7 * 3);
    EXPECT_LE(nmi_dot, 1 + 14 * 3);
}

TEST(PpuMachine, FrameLengthWithRenderingOff) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("ppu_timing")));
    ppu_harness_run_frames(3);
    for (uint64_t n : frame_lengths_in_dots(4)) EXPECT_EQ(n, 341u * 262);
}

TEST(PpuMachine, FrameLengthWithRenderingOnAlternatesForTheOddFrameSkip) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("ppu_split")));
    ppu_harness_run_frames(5);
    const std::vector<uint64_t> f = frame_lengths_in_dots(4);
    ASSERT_EQ(f.size(), 4u);
    for (size_t i = 0; i < f.size(); i++) EXPECT_EQ(f[i] + f[i ^ 1], 2u * 341 * 262 - 1) << i;
}

// Pictures of our own scenes at frame 10, pinned after looking at them. On a
// mismatch the test names the PNG of what it got. Mid-frame writes wait on
// polling loops, so the line where they land can move by a few dots from one
// frame to the next; the frame number is part of the pin.
TEST(PpuMachine, ScenePictures) {
    struct Case {
        const char* rom;
        uint64_t hash;
        const char* shows;
    };
    const Case cases[] = {
        {"ppu_split", 0xF23B9998BB04B6F9ull, "scroll (13, 5); from line 100 the x scroll is 77 in nametable 1"},
        {"ppu_sprites", 0xF7C5DA2C5926612Dull, "8x16 flips, priority behind columns, 8 of 9 sprites on a line"},
        {"ppu_mask", 0x61ED71B2E8A0264Dull, "bands: left-column clip, emphasis R/G/B, greyscale, all emphasis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        ASSERT_TRUE(ppu_harness_start(ppu_harness_rom(c.rom)));
        ppu_harness_run_frames(10);
        EXPECT_EQ(ppu_harness_check_picture(c.rom, c.hash), "") << c.shows;
    }
}

TEST(PpuMachine, SpriteOverflowFlagSeenByTheProgram) {
    ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("ppu_sprites")));
    ppu_harness_run_frames(10);
    EXPECT_GE(machine_cpu_ram()[0x4FF], 5) << "frames counted by the program";
    EXPECT_EQ(machine_cpu_ram()[0x400], 0x20);
}

// The program's trials switch the background on 16-19, 12-15, 8-11 and 4-7
// ticks before dot 0 of line 0, each in two frames of opposite parity. Only
// a write 12 ticks (3 dots) ahead or earlier still shortens an odd frame, so
// the program sees vblank a dot early after the first two trials only.
// A $2001 write counts for the odd-frame skip when it comes 3 dots or more
// before dot 0 of line 0, whether it switches rendering on or off.
TEST(PpuMachine, OddFrameSkipCountsWritesThreeDotsBeforeLineZero) {
    struct Case {
        const char* rom;
        uint8_t expected_2002[4];  // bit 7: a frame lost a dot
    };
    const Case cases[] = {
        {"ppu_odd_skip", {0x80, 0x80, 0x00, 0x00}},      // switched on: the early writes skip
        {"ppu_odd_skip_off", {0x00, 0x00, 0x80, 0x80}},  // switched off: the late writes still skip
    };
    for (const Case& c : cases) {
        for (uint8_t align = 0; align < 4; align++) {
            SCOPED_TRACE(testing::Message() << c.rom << " alignment " << int{align});
            ASSERT_TRUE(ppu_harness_start(ppu_harness_rom(c.rom), align));
            ppu_harness_run_frames(200);
            const uint8_t* ram = machine_cpu_ram();
            ASSERT_EQ(ram[0x4FF], 1) << "the program did not finish";
            for (int trial = 0; trial < 4; trial++)
                EXPECT_EQ(ram[0x400 + trial] & 0x80, c.expected_2002[trial]) << "trial " << trial;
        }
    }
}

// Nine sprites (10-18) on line 230 with rendering off from line 126 to 138;
// the program walks the switch-off across line 126 in steps of 6 dots. The
// switch leaves OAM alone, so every trial reads the overflow flag on line 234.
TEST(PpuMachine, OverflowFlagAfterRenderingWasOffForSomeLines) {
    for (uint8_t align = 0; align < 4; align++) {
        SCOPED_TRACE(testing::Message() << "alignment " << int{align});
        ASSERT_TRUE(ppu_harness_start(ppu_harness_rom("ppu_overflow_toggle"), align));
        ppu_harness_run_frames(130);
        const uint8_t* ram = machine_cpu_ram();
        ASSERT_EQ(ram[0x4FF], 1) << "the program did not finish";
        for (int trial = 0; trial < 57; trial++) EXPECT_EQ(ram[0x400 + trial] & 0x20, 0x20) << "trial " << trial;
    }
}

namespace {

// A picture row as runs of colour: "1:0-100 .:101-255", with '.' the
// backdrop and 1-3 the background colours of the mid-line probe.
std::string row_runs(int line) {
    auto name = [](uint16_t pixel) {
        switch (pixel) {
        case 0x0F: return '.';
        case 0x16: return '1';
        case 0x2A: return '2';
        case 0x30: return '3';
        default: return '?';
        }
    };
    const uint16_t* row = &ppu_picture.pixels[line * 256];
    std::string runs;
    int start = 0;
    for (int x = 1; x <= 256; x++) {
        if (x < 256 && row[x] == row[start]) continue;
        if (!runs.empty()) runs += ' ';
        runs += name(row[start]);
        runs += ':' + std::to_string(start) + '-' + std::to_string(x - 1);
        start = x;
    }
    return runs;
}

}  // namespace

// Each trial's write has its access in dot 100 + k of its line at every
// alignment (k = 0-7), so the pixel where the change first shows must not
// depend on the alignment.
// - $2001 bit 3 reaches the pixel selection two dots after the write's dot:
//   pixel x = dot + 1 is the first with the new setting.
// - $2000 bit 4 is used from the second dot after the write's dot on: the
//   pattern address of the low plane is formed at dots 5 mod 8, that of the
//   high plane two dots later, and the tile fetched in dots 97-104 shows at
//   x = 112-119. Writes in dots 100 and 101 reach only its high plane.
// - An MMC1 CHR switch is seen by the next dot's read: the planes of that
//   tile are read at dots 102 and 104, so writes in dots 102 and 103 reach
//   only its high plane.
TEST(PpuMachine, MidLineWritesShowAtTheSamePixelAtEveryAlignment) {
    const std::string table_split = "1:0-111 3:112-119 2:120-255";
    const std::string table_late = "1:0-119 2:120-255";
    const std::string bank_early = "1:0-111 2:112-255";
    std::vector<std::string> expected;
    for (int k = 0; k < 8; k++)
        expected.push_back("1:0-" + std::to_string(100 + k) + " .:" + std::to_string(101 + k) + "-255");
    for (int k = 0; k < 8; k++)
        expected.push_back(".:0-" + std::to_string(100 + k) + " 1:" + std::to_string(101 + k) + "-255");
    for (int k = 0; k < 8; k++) expected.push_back(k < 2 ? table_split : table_late);
    for (int k = 0; k < 8; k++) expected.push_back(k < 2 ? bank_early : k < 4 ? table_split : table_late);
    const char* groups[] = {"$2001 background off", "$2001 background on", "$2000 background table",
                            "MMC1 CHR bank"};
    // NROM leaves out the bank switch; with no board watching the PPU bus it
    // runs on the PPU's fast paths.
    const struct {
        const char* rom;
        int groups;
    } programs[] = {{"ppu_midline", 4}, {"ppu_midline_nrom", 3}};

    for (const auto& program : programs)
    for (uint8_t align = 0; align < 4; align++) {
        SCOPED_TRACE(testing::Message() << program.rom << " alignment " << int{align});
        ASSERT_TRUE(ppu_harness_start(ppu_harness_rom(program.rom), align));
        int frames = 0;
        while (machine_cpu_ram()[0x4FF] != 1 && frames < 60) {
            ppu_harness_run_frames(1);
            frames++;
        }
        ASSERT_EQ(machine_cpu_ram()[0x4FF], 1) << "the program did not finish";
        for (int trial = 0; trial < 8 * program.groups; trial++) {
            const int g = trial / 8, k = trial % 8;
            EXPECT_EQ(row_runs(18 + 30 * g + 4 * k), expected[trial])
                << groups[g] << ", write in dot " << 100 + k;
        }
    }
}
