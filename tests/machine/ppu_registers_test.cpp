// PPU timing and register behaviour, on the PPU alone (board and clock faked).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "tests/machine/ppu_fakes.h"

namespace {

// Steps whole dots until the PPU raises frame_done, then clears the flag so that measure_frame
// counts from this edge. The 400000-dot cap stops a PPU that never signals from hanging the test;
// it is well above a PAL frame of 341 * 312 = 106392 dots.
void sync_to_frame_done() {
    for (long i = 0; i < 400000 && !run_ctl.frame_done; i++) fake_dot();
    run_ctl.frame_done = 0;
}

// Dots from one frame_done to the next; call after sync_to_frame_done.
long measure_frame() {
    // The count includes the dot on which frame_done rises, because dots is incremented after that
    // dot runs. An NTSC frame with rendering off gives 341 * 262 = 89342. If the flag never rises,
    // the result is the 400000 cap.
    long dots = 0;
    while (!run_ctl.frame_done && dots < 400000) {
        fake_dot();
        dots++;
    }
    run_ctl.frame_done = 0;
    return dots;
}

// Phase A steps until pred holds, at most limit.
template <typename Pred>
int phase_a_until(Pred pred, int limit = 20) {
    // n counts phase A steps, and pred is checked between phase A and phase B, so a result of 2
    // means the second phase A after the call. The caller must have just run a phase B. On success
    // the PPU is left before the phase B of that dot; -1 means pred never held within limit.
    for (int n = 1; n <= limit; n++) {
        ppu_phase_a();
        if (pred()) return n;
        ppu_phase_b();
    }
    return -1;
}

// Register accesses as absolute loads and stores: the access is the last of
// four cycles, so two accesses are four cycles (twelve dots) apart.
void store(uint16_t address, uint8_t value) {
    for (int i = 0; i < 3; i++) fake_cycle();
    fake_cpu_write(address, value);
}

uint8_t load(uint16_t address) {
    for (int i = 0; i < 3; i++) fake_cycle();
    return fake_cpu_read(address);
}

// Let a data-port access finish its bus cycles.
void settle() {
    // Tests read nametable_ram or chr only after this, so the last data-port store has had its
    // cycles to reach memory.
    for (int i = 0; i < 3; i++) fake_cycle();
}

// High byte first, then low byte: $2041 goes out as $20 and then $41. This relies on the shared
// write toggle being in its first-write state.
void set_vram_address(uint16_t address) {
    store(0x2006, static_cast<uint8_t>(address >> 8));
    store(0x2006, static_cast<uint8_t>(address));
}

}  // namespace

TEST(PpuPowerOn, BlockStartsAtLineZeroWithStripedCiramAndFixedPalette) {
    fake_machine_reset();
    EXPECT_EQ(ppu.st.scanline, 0);
    EXPECT_EQ(ppu.st.dot, 0);
    EXPECT_EQ(ppu.st.odd_frame, 1);
    EXPECT_EQ(ppu.st.io_decay_next, ~uint64_t{0});
    // Secondary OAM starts filled with $FF.
    for (uint8_t b : ppu.st.oam2) EXPECT_EQ(b, 0xFF);
    // $0F where index bits 1 and 4 differ.
    EXPECT_EQ(ppu.nametable_ram[0x000], 0xF0);
    // Index $002 has bit 1 set and bit 4 clear, so it gets $0F, and so does $010. Index $000
    // (neither bit) and $012 (both bits) get $F0.
    EXPECT_EQ(ppu.nametable_ram[0x002], 0x0F);
    EXPECT_EQ(ppu.nametable_ram[0x010], 0x0F);
    EXPECT_EQ(ppu.nametable_ram[0x012], 0xF0);
    // At $800 the test expects $00 rather than a stripe value.
    EXPECT_EQ(ppu.nametable_ram[0x800], 0x00);
    EXPECT_EQ(ppu.palette_ram[2], 0x28);
    EXPECT_EQ(ppu.palette_ram[0x1D], 0x10);
    EXPECT_STREQ(ppu_implementation_name(), "LLE");
}

TEST(PpuTiming, FrameLengthAndOddFrameSkip) {
    struct Case {
        const char* name;
        bool pal;
        uint8_t mask;
        long first, second;
    };
    // NTSC with rendering off runs 89342 dots every frame. With either background or sprites on,
    // one frame of each pair is 89341. PAL runs 106392 dots with no skip.
    const Case cases[] = {
        {"NTSC rendering off", false, 0x00, 341 * 262, 341 * 262},
        {"NTSC background on", false, 0x08, 341 * 262 - 1, 341 * 262},
        {"NTSC sprites only", false, 0x10, 341 * 262 - 1, 341 * 262},
        {"PAL rendering on", true, 0x18, 341 * 312, 341 * 312},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_machine_reset(0, c.pal);
        // The mask is written before syncing, so both measured frames already render.
        ppu_write_register(0x2001, c.mask);
        sync_to_frame_done();
        const long a = measure_frame();
        const long b = measure_frame();
        // Which of two frames is the short one depends on where power-on lands.
        EXPECT_EQ(std::min(a, b), std::min(c.first, c.second));
        EXPECT_EQ(std::max(a, b), std::max(c.first, c.second));
        // The next two frames sum to the same total, so the short frame recurs once in every pair.
        EXPECT_EQ(measure_frame() + measure_frame(), a + b);
    }
}

TEST(PpuTiming, VblankRisesAtLine241Dot1AndFallsAtPreRenderDot1) {
    fake_machine_reset();
    fake_run_to(241, 0);
    EXPECT_EQ(ppu.st.vblank, 0);
    EXPECT_EQ(run_ctl.frame_done, 0);
    ppu_phase_b();
    ppu_phase_a();
    EXPECT_EQ(ppu.st.dot, 1);
    EXPECT_EQ(ppu.st.vblank, 1);
    EXPECT_EQ(run_ctl.frame_done, 1);
    EXPECT_EQ(run_ctl.cpu_stop, 1);
    fake_run_to(261, 0);
    EXPECT_EQ(ppu.st.vblank, 1);
    ppu_phase_b();
    ppu_phase_a();
    EXPECT_EQ(ppu.st.vblank, 0);
    // Pre-render dot 1 clears vblank and re-arms the sprite-0 hit.
    EXPECT_EQ(ppu.st.can_s0hit, 1);
}

TEST(PpuTiming, ReadOf2002RacingTheVblankEdge) {
    struct Case {
        uint16_t read_before_dot;  // the read lands just before this dot's phase A
        uint8_t bit7;
        uint8_t vblank_after;
    };
    const Case cases[] = {
        {0, 0x00, 1},  // one dot early: the flag still rises
        {1, 0x00, 0},  // the dot it rises: read returns clear and the flag never rises
        {2, 0x80, 0},  // one dot late: read sees it and clears it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read_before_dot);
        fake_machine_reset();
        // This runs to the dot before read_before_dot and then ends that dot with phase B, so the
        // read's first phase A falls on dot read_before_dot.
        fake_run_to(241, static_cast<uint16_t>(c.read_before_dot - 1));
        ppu_phase_b();
        hw.tick = 0;  // the read's 7 ticks start with a phase A
        const uint8_t r = ppu_read_register(0x2002);
        EXPECT_EQ(r & 0x80, c.bit7);
        // The flag is checked at dot 20, well after the edge, so a rise suppressed by the read
        // shows as 0.
        fake_run_to(241, 20);
        EXPECT_EQ(ppu.st.vblank, c.vblank_after);
    }
}

TEST(PpuTiming, ExtraScanlinesRepeatLine240) {
    fake_machine_reset();
    // Ten extra lines lengthen the frame to 341 * 272 = 92752 dots.
    extra_lines.scanlines = 10;
    fake_run_to(240, 340);
    ppu_phase_b();
    fake_dot();
    EXPECT_EQ(ppu.st.scanline, 240);
    EXPECT_EQ(extra_lines.active, 1);
    sync_to_frame_done();
    EXPECT_EQ(measure_frame(), 341 * 272);
    EXPECT_EQ(extra_lines.active, 0);
}

TEST(PpuTiming, HostLineCallbackRaisedWhenTheLineStarts) {
    fake_machine_reset();
    host_line_callback_line = 240;
    fake_run_to(239, 340);
    EXPECT_EQ(run_ctl.line_callback_due, 0);
    ppu_phase_b();
    ppu_phase_a();
    EXPECT_EQ(ppu.st.scanline, 240);
    EXPECT_EQ(run_ctl.line_callback_due, 1);
    EXPECT_EQ(run_ctl.cpu_stop, 1);
}

// NTSC runs 4 ticks into the access (the pattern-table bits land last),
// PAL 2.
TEST(PpuRegisters, Write2000TakesNametableBitsFromTheOldBusFirst) {
    for (const bool pal : {false, true}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        fake_machine_reset(0, pal);
        // The old bus $02 would select nametable 2 ($0800 in t). The written $81 selects nametable
        // 1, giving $0400, so the final state holds the new value.
        hw.data_bus = 0x02;
        hw.tick = 1;
        ppu_write_register(0x2000, 0x81 | 0x04 | 0x20 | 0x08 | 0x10);
        EXPECT_EQ(ppu.st.t & 0x0C00, 0x0400);
        EXPECT_EQ(ppu.st.nmi_enable, 1);
        EXPECT_EQ(ppu.st.inc32, 1);
        EXPECT_EQ(ppu.st.sprite16, 1);
        EXPECT_EQ(ppu.st.sprite_table, 1);
        EXPECT_EQ(ppu.st.bg_table, 1);
        // The access started at tick 1: 1 + 4 = 5 on NTSC and 1 + 2 = 3 on PAL.
        EXPECT_EQ(hw.tick, pal ? 3 : 5);
    }
}

// The second phase A after the write at every alignment and on PAL.
TEST(PpuRegisters, Write2001ShowBitsLandTwoDotsLater) {
    struct Case {
        uint8_t align;
        bool pal;
        int dots;
    };
    // Every alignment on NTSC and alignment 2 on PAL give the same two phase A steps.
    const Case cases[] = {{0, false, 2}, {1, false, 2}, {2, false, 2}, {3, false, 2}, {2, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << int(c.align) << (c.pal ? " PAL" : ""));
        fake_machine_reset(c.align, c.pal);
        fake_run_to(245, 10);
        ppu_phase_b();
        ppu_write_register(0x2001, 0x1E);
        // instant_bg is still 0 right after the write and reads 1 once show_bg has landed.
        EXPECT_EQ(ppu.st.instant_bg, 0);
        EXPECT_EQ(phase_a_until([] { return ppu.st.show_bg == 1; }), c.dots);
        EXPECT_EQ(ppu.st.show_spr, 1);
        EXPECT_EQ(ppu.st.show_bg8, 1);
        EXPECT_EQ(ppu.st.show_spr8, 1);
        EXPECT_EQ(ppu.st.instant_bg, 1);
    }
}

TEST(PpuRegisters, Write2001EmphasisGlitchesWithTheOldBusOnAlignments0And3) {
    struct Case {
        uint8_t align;
        uint8_t emphasis_at_once;
        uint8_t greyscale_at_once;
    };
    // Old bus $81: bit 0 briefly greys, bit 7 briefly sets blue.
    const Case cases[] = {{0, 0x07, 1}, {3, 0x07, 1}, {1, 0x03, 0}, {2, 0x03, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.align));
        fake_machine_reset(c.align);
        fake_run_to(245, 10);
        ppu_phase_b();
        hw.data_bus = 0x81;
        ppu_write_register(0x2001, 0x60);  // red + green
        EXPECT_EQ(ppu.st.emphasis, c.emphasis_at_once);
        EXPECT_EQ(ppu.st.greyscale, c.greyscale_at_once);
        fake_dots(2);
        EXPECT_EQ(ppu.st.emphasis, 0x03);
        EXPECT_EQ(ppu.st.greyscale, 0);
    }
}

TEST(PpuRegisters, Toggle2005LandsLateAnd2006AtOnce) {
    fake_machine_reset();
    fake_run_to(245, 10);
    ppu_phase_b();

    hw.data_bus = 0x5B;  // previous bus value stands in until the write lands
    ppu_write_register(0x2005, 0x12);
    EXPECT_EQ(ppu.st.addr_latch, 0);
    EXPECT_EQ(ppu.st.fine_x, 0x5B & 7);
    // Before the dot, the old bus supplies the values: fine_x = $5B & 7 = 3 and coarse X = $5B >>
    // 3 = 11. After the dot they are 2 and 2 from $12.
    EXPECT_EQ(ppu.st.t & 0x1F, 0x5B >> 3);
    fake_dot();
    EXPECT_EQ(ppu.st.addr_latch, 1);
    EXPECT_EQ(ppu.st.fine_x, 0x12 & 7);
    EXPECT_EQ(ppu.st.t & 0x1F, 0x12 >> 3);

    hw.data_bus = 0x00;
    ppu_write_register(0x2005, 0xF5);  // second write: coarse and fine Y
    fake_dot();
    EXPECT_EQ(ppu.st.addr_latch, 0);
    // $F5 gives fine Y 5 << 12 = $5000 and coarse Y $F0 << 2 = $03C0, so t & $73E0 is $53C0.
    EXPECT_EQ(ppu.st.t & 0x73E0, (0xF5 & 7) << 12 | (0xF5 & 0xF8) << 2);

    // Unlike $2005, a $2006 write flips the toggle with no dot run. The $2002 read then resets it.
    ppu_write_register(0x2006, 0x3F);
    EXPECT_EQ(ppu.st.addr_latch, 1);
    hw.tick = 1;
    ppu_read_register(0x2002);
    EXPECT_EQ(ppu.st.addr_latch, 0);
}

TEST(PpuRegisters, Write2005LandsTwoDotsLaterOnAlignment2) {
    fake_machine_reset(2);
    fake_run_to(245, 10);
    ppu_phase_b();
    ppu_write_register(0x2005, 0x10);
    // On alignment 0 the toggle test needed only one dot; on alignment 2 it takes two phase A
    // steps.
    EXPECT_EQ(phase_a_until([] { return ppu.st.addr_latch == 1; }), 2);
}

TEST(PpuRegisters, Second2006WriteCopiesTAfterAlignmentDelay) {
    struct Case {
        uint8_t align;
        bool pal;
        int dots;
    };
    // t takes the full address at once, while v follows four phase A steps later, or five on NTSC
    // alignment 2. PAL alignment 2 is back to four.
    const Case cases[] = {{0, false, 4}, {1, false, 4}, {2, false, 5}, {3, false, 4}, {2, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << int(c.align) << (c.pal ? " PAL" : ""));
        fake_machine_reset(c.align, c.pal);
        fake_run_to(245, 10);
        ppu_phase_b();
        ppu_write_register(0x2006, 0x23);
        ppu_write_register(0x2006, 0x45);
        EXPECT_EQ(ppu.st.t, 0x2345);
        EXPECT_NE(ppu.st.v, 0x2345);
        EXPECT_EQ(phase_a_until([] { return ppu.st.v == 0x2345; }), c.dots);
        EXPECT_EQ(ppu.st.copy_v, 1);
    }
}

TEST(PpuRegisters, DataPortWritesAndBufferedReads) {
    fake_machine_reset();
    fake_run_to(245, 0);
    // $2041 is CIRAM offset $041. With step 1 the second write lands at $042.
    set_vram_address(0x2041);
    store(0x2007, 0xAB);
    store(0x2007, 0xCD);
    settle();
    EXPECT_EQ(ppu.nametable_ram[0x041], 0xAB);
    EXPECT_EQ(ppu.nametable_ram[0x042], 0xCD);

    set_vram_address(0x2041);
    // Each buffered read returns the byte fetched by the previous one, so the first read after
    // setting the address returns whatever was left in the buffer.
    load(0x2007);  // stale buffer
    EXPECT_EQ(load(0x2007), 0xAB);
    EXPECT_EQ(load(0x2007), 0xCD);
    EXPECT_EQ(fake_board.ppudata_reads, 3);

    // Vertical mirroring: $2841 is $2041.
    set_vram_address(0x2841);
    load(0x2007);
    EXPECT_EQ(load(0x2007), 0xAB);

    // Step 32 with $2000 bit 2.
    store(0x2000, 0x04);
    set_vram_address(0x0100);
    store(0x2007, 0x11);
    store(0x2007, 0x22);
    settle();
    EXPECT_EQ(fake_board.chr[0x100], 0x11);
    EXPECT_EQ(fake_board.chr[0x120], 0x22);
}

TEST(PpuRegisters, PaletteReadsBypassTheBufferWithOpenBusTopBits) {
    fake_machine_reset();
    fake_run_to(245, 0);
    set_vram_address(0x3F01);
    // Only the low six bits are kept: $EA & $3F = $2A.
    store(0x2007, 0xEA);  // stored as $2A
    settle();
    EXPECT_EQ(ppu.palette_ram[1], 0x2A);
    set_vram_address(0x3F10);
    store(0x2007, 0x15);  // $3F10 is $3F00
    settle();
    EXPECT_EQ(ppu.palette_ram[0], 0x15);

    set_vram_address(0x3F01);
    store(0x2002, 0xC0);  // only drives the I/O latch
    // The palette value fills bits 0-5 and the I/O latch fills bits 6-7: $C0 | $2A = $EA.
    EXPECT_EQ(load(0x2007), 0xC0 | 0x2A);
    set_vram_address(0x3F01);
    store(0x2001, 0x01);  // greyscale
    // Greyscale masks the returned palette value to its luminance bits: $2A & $30 = $20.
    EXPECT_EQ(load(0x2007) & 0x3F, 0x2A & 0x30);
}

TEST(PpuRegisters, OamPortStoresOutsideRenderingAndOnlyBumpsDuringIt) {
    fake_machine_reset();
    fake_run_to(245, 0);
    ppu_write_register(0x2003, 0x02);
    ppu_write_register(0x2004, 0xFF);  // attribute byte: bits 2-4 read back 0
    ppu_write_register(0x2004, 0x77);
    // $FF with bits 2-4 cleared is $E3, and oam_addr steps from 2 to 4.
    EXPECT_EQ(ppu.oam[2], 0xE3);
    EXPECT_EQ(ppu.oam[3], 0x77);
    EXPECT_EQ(ppu.st.oam_addr, 4);
    hw.tick = 1;
    ppu_write_register(0x2003, 0x03);
    EXPECT_EQ(ppu_read_register(0x2004), 0x77);

    fake_machine_reset();
    ppu_write_register(0x2001, 0x18);
    fake_run_to(10, 100);
    ppu_write_register(0x2003, 0x05);
    const uint8_t before = ppu.oam[5];
    ppu_write_register(0x2004, 0x99);
    EXPECT_EQ(ppu.st.oam_addr, 0x08);
    EXPECT_EQ(ppu.oam[5], before);
}

TEST(PpuRegisters, IoLatchDecaysBitByBitAfterItsRefresh) {
    fake_machine_reset();
    hw.tick = 1;
    ppu_write_register(0x2002, 0xFF);
    // $2000 and $2005 reads return the I/O latch, here refreshed to $FF by the $2002 write.
    EXPECT_EQ(ppu_read_register(0x2000), 0xFF);
    EXPECT_EQ(ppu_read_register(0x2005), 0xFF);
    const uint64_t written = ppu.st.io_decay_clock;

    // A $2002 read in vblank refreshes bits 5-7 only (here 7 is set, 5-6 clear).
    fake_run_to(245, 0);
    ppu_phase_b();
    hw.tick = 1;
    // The vblank flag gives bit 7 and the latch gives bits 0-4 ($1F). The read refreshes bits 5-7,
    // so bits 5 and 6 are refreshed as 0.
    EXPECT_EQ(ppu_read_register(0x2002), 0x80 | 0x1F);
    const uint64_t read_at = ppu.st.io_decay_clock;

    while (ppu.st.io_decay_clock < written + 1786830 - 1) fake_dot();
    EXPECT_EQ(ppu_read_register(0x2000), 0x9F);
    fake_dot();
    EXPECT_EQ(ppu_read_register(0x2000), 0x80);
    while (ppu.st.io_decay_clock < read_at + 1786830 - 1) fake_dot();
    EXPECT_EQ(ppu_read_register(0x2000), 0x80);
    fake_dot();
    EXPECT_EQ(ppu_read_register(0x2000), 0x00);
    // With nothing left to decay the clock stands still.
    const uint64_t stopped = ppu.st.io_decay_clock;
    fake_dots(100);
    EXPECT_EQ(ppu.st.io_decay_clock, stopped);
}

TEST(PpuPath, QuietWhileNothingHappensFullWhileAnAccessIsInFlight) {
    fake_machine_reset();
    fake_dots(10);  // the latch chains settle after power-on
    // 1 is the quiet path. During the three dots of the data-port access the path is something
    // else. With background on it is 2, and after invalidation it reads 0 with ppu_bus_idle also
    // 0.
    EXPECT_EQ(ppu_path, 1);
    hw.tick = 1;
    ppu_write_register(0x2007, 0x00);
    for (int i = 0; i < 3; i++) {
        ppu_phase_a();
        EXPECT_NE(ppu_path, 1) << "dot " << i;  // full, decided again while rendering is off
        ppu_phase_b();
    }
    fake_dots(8);
    EXPECT_EQ(ppu_path, 1);
    ppu_write_register(0x2001, 0x08);
    fake_dots(4);
    EXPECT_EQ(ppu_path, 2);
    ppu_write_register(0x2001, 0x00);
    fake_dots(4);
    ppu_invalidate_path_cache();
    EXPECT_EQ(ppu_path, 0);
    EXPECT_EQ(ppu_bus_idle, 0);
}

TEST(PpuStateTable, RowsCoverTheBlockInOrderAndDumpAsHex) {
    // The table holds 109 rows from scanline to color. The rows ascend without overlap, none spans
    // bytes 128-135, and the last row ends exactly at sizeof(ppu_state).
    ASSERT_EQ(ppu_state_field_count, 109);
    EXPECT_STREQ(ppu_state_fields[0].name, "scanline");
    EXPECT_STREQ(ppu_state_fields[108].name, "color");
    uint64_t end = 0;
    for (int i = 0; i < ppu_state_field_count; i++) {
        EXPECT_GE(ppu_state_fields[i].offset, end) << ppu_state_fields[i].name;
        end = ppu_state_fields[i].offset + ppu_state_fields[i].size;
        // io_decay_next is saved with the block but not dumped.
        EXPECT_TRUE(end <= 128 || ppu_state_fields[i].offset >= 136) << ppu_state_fields[i].name;
    }
    EXPECT_EQ(end, sizeof(ppu_state));

    fake_machine_reset();
    // Fields are printed byte by byte in memory order, so on a little-endian host v = $0102 dumps
    // as 0201.
    ppu.st.v = 0x0102;
    ppu.st.io_decay_deadline[4] = 0xAB;
    char* text = nullptr;
    size_t size = 0;
    // open_memstream collects the dump in a malloc'd buffer, which becomes valid after fclose and
    // is released with free.
    FILE* f = open_memstream(&text, &size);
    ppu_dump_state(f);
    std::fclose(f);
    const std::string dump(text, size);
    std::free(text);
    EXPECT_NE(dump.find("ppu.scanline 0000\n"), std::string::npos);
    EXPECT_NE(dump.find("ppu.v 0201\n"), std::string::npos);
    // 64 bytes: a blank before bytes 0 and 32 only.
    const std::string deadlines = "ppu.io_decay_deadline " + std::string(64, '0') + " " + std::string(64, '0') + "\n";
    std::string expect = deadlines;
    // The pair replaced starts after the prefix, 64 hex digits and the middle blank, so it is byte
    // 32 of the dumped array.
    expect.replace(std::string("ppu.io_decay_deadline ").size() + 64 + 1, 2, "AB");
    EXPECT_NE(dump.find(expect), std::string::npos);
    EXPECT_EQ(dump.find("io_decay_next"), std::string::npos);
}
