// Rendering on the PPU alone: blanked colour, background mask, sprite-0 hit,
// sprite overflow with its diagonal walk, emphasis order, palette corruption,
// the $2002 flag race of a hit and an overflow, OAM corruption on switch-off.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ppu_internal.h"
#include "tests/machine/ppu_fakes.h"

namespace {

constexpr uint8_t SOLID_TILE = 1;  // colour 1 in every pixel

// A solid background in nametable 0, sprites hidden, rendering as given.
void scene(uint8_t mask, uint8_t align = 0, bool pal = false) {
    fake_machine_reset(align, pal);
    std::memset(&fake_board.chr[SOLID_TILE * 16], 0xFF, 8);
    std::memset(ppu.nametable_ram, SOLID_TILE, 960);
    std::memset(ppu.nametable_ram + 960, 0, 64);
    std::memset(ppu.oam, 0xFF, sizeof ppu.oam);
    for (int i = 0; i < 32; i++) ppu.palette_ram[i] = static_cast<uint8_t>(i);
    ppu_write_register(0x2001, mask);
}

void set_sprite(int index, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
    uint8_t* s = &ppu.oam[index * 4];
    s[0] = y;
    s[1] = tile;
    s[2] = attr;
    s[3] = x;
}

// Runs from wherever the PPU is to the start of the next vblank.
void run_to_vblank() {
    fake_run_to(241, 1);
    ppu_phase_b();
}

// Two frames: the first starts mid-way after power-on.
void run_two_frames() {
    run_to_vblank();
    fake_run_to(0, 5);
    run_to_vblank();
}

}  // namespace

TEST(PpuRender, BlankedPictureShowsThePaletteEntryVPointsAt) {
    struct Case {
        uint16_t v;
        uint8_t entry;
    };
    const Case cases[] = {{0x3F05, 0x05}, {0x3F13, 0x13}, {0x3F10, 0x00}, {0x3F14, 0x04}, {0x3F1C, 0x0C}, {0x2105, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.v);
        scene(0x00);
        for (int i = 0; i < 32; i++) ppu.palette_ram[i] = static_cast<uint8_t>(0x20 + i);
        fake_dots(10);  // the access latches step v once as they settle after power-on
        ppu.st.v = c.v;
        run_two_frames();
        EXPECT_EQ(ppu_picture.pixels[100 * 256 + 100], 0x20 + c.entry);
        EXPECT_EQ(bg_opaque_mask[100 * 256 + 100], 0);
    }
}

TEST(PpuRender, LeftColumnClippingHidesBackgroundFromMaskAndPicture) {
    scene(0x08);  // background on, left 8 columns hidden
    run_two_frames();
    for (int x = 0; x < 8; x++) EXPECT_EQ(bg_opaque_mask[50 * 256 + x], 0) << x;
    for (int x = 8; x < 256; x++) ASSERT_EQ(bg_opaque_mask[50 * 256 + x], 1) << x;
    EXPECT_EQ(ppu_picture.pixels[50 * 256 + 3], 0);   // backdrop
    EXPECT_EQ(ppu_picture.pixels[50 * 256 + 30], 1);  // palette entry 1
    // The line record of line 50 holds the mask layout.
    EXPECT_EQ(ppu_line_snapshot[50].mask, 0x08);
}

TEST(PpuRender, SpriteZeroHitWhereBothAreOpaque) {
    struct Case {
        const char* name;
        uint8_t mask;
        uint8_t x;
        uint8_t attr;
        uint8_t hit;
    };
    const Case cases[] = {
        {"middle of the line", 0x1E, 100, 0x00, 1},
        {"behind the background still hits", 0x1E, 100, 0x20, 1},
        {"left columns clipped", 0x18, 0, 0x00, 0},
        {"left columns shown", 0x1E, 0, 0x00, 1},
        {"only x = 255 overlaps: never", 0x1E, 255, 0x00, 0},
        {"x = 254 overlaps", 0x1E, 254, 0x00, 1},
        {"sprites off", 0x0A, 100, 0x00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene(c.mask);
        set_sprite(0, 30, SOLID_TILE, c.attr, c.x);
        run_two_frames();
        EXPECT_EQ(ppu.st.s0hit, c.hit);
    }
}

TEST(PpuRender, SpriteOverflowAndTheDiagonalWalkAfterEightSprites) {
    struct Case {
        const char* name;
        int in_range;            // sprites at Y = 40 from index 0
        uint8_t next_tile_byte;  // tile byte of the entry after the first out-of-range one
        uint8_t overflow;
    };
    const Case cases[] = {
        {"eight sprites", 8, 0xF0, 0},
        {"nine sprites", 9, 0xF0, 1},
        // After eight, an out-of-range entry moves the check to the next
        // entry's tile byte, read as a Y: in range, a false overflow.
        {"eight and a tile byte in range", 8, 40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene(0x1E);
        for (int i = 0; i < c.in_range; i++) set_sprite(i, 40, SOLID_TILE, 0, static_cast<uint8_t>(20 * i));
        set_sprite(c.in_range, 0xF0, 0xF0, 0, 0);
        set_sprite(c.in_range + 1, 0xF0, c.next_tile_byte, 0, 0);
        fake_run_to(0, 5);
        fake_run_to(45, 0);
        EXPECT_EQ(ppu.st.overflow, c.overflow);
    }
}

TEST(PpuRender, EightSpritesShowTheNinthDoesNot) {
    scene(0x10 | 0x04);  // sprites only, left column shown
    for (int i = 0; i < 9; i++) set_sprite(i, 40, SOLID_TILE, static_cast<uint8_t>(i & 3), static_cast<uint8_t>(20 * i));
    run_two_frames();
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(ppu_picture.pixels[45 * 256 + 20 * i + 3], 0x10 + 4 * (i & 3) + 1) << i;
    EXPECT_EQ(ppu_picture.pixels[45 * 256 + 20 * 8 + 3], 0x00);
    // Sprites appear one line below their Y.
    EXPECT_EQ(ppu_picture.pixels[40 * 256 + 3], 0x00);
    EXPECT_EQ(ppu_picture.pixels[41 * 256 + 3], 0x11);
}

TEST(PpuRender, EmphasisBitsAndTheirPalOrder) {
    struct Case {
        bool pal;
        uint8_t mask;
        uint16_t emphasis;
    };
    const Case cases[] = {{false, 0x28, 1}, {false, 0x48, 2}, {false, 0x88, 4}, {true, 0x28, 2}, {true, 0x48, 1}, {true, 0x88, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.pal ? "PAL " : "NTSC ") << std::hex << int(c.mask));
        scene(c.mask, 0, c.pal);
        run_two_frames();
        EXPECT_EQ(ppu_picture.pixels[50 * 256 + 50] >> 6, c.emphasis);
    }
}

TEST(PpuRender, GreyscaleKeepsOnlyTheLuminanceColumn) {
    scene(0x09);
    ppu.palette_ram[1] = 0x27;
    run_two_frames();
    EXPECT_EQ(ppu_picture.pixels[50 * 256 + 50], 0x20);
}

TEST(PpuRender, PaletteCorruptionOnlyWithAlignment2) {
    for (uint8_t align = 0; align < 4; align++) {
        SCOPED_TRACE(int(align));
        fake_machine_reset(align);
        for (int i = 0; i < 32; i++) ppu.palette_ram[i] = static_cast<uint8_t>(0x01 << (i % 6));
        uint8_t before[32];
        std::memcpy(before, ppu.palette_ram, 32);
        ppu.st.v = 0x3C06;  // n = 6
        ppu_palette_corrupt(0);
        if (align != 2) {
            EXPECT_EQ(std::memcmp(before, ppu.palette_ram, 32), 0);
            continue;
        }
        // Pixel 0: entry n takes (P[v & C] & P[n]) | (P[0] & (P[v & C] | P[n])).
        const int p4 = before[4], p6 = before[6], p0 = before[0];
        EXPECT_EQ(ppu.palette_ram[6], ((p4 & p6) | (p0 & (p4 | p6))) & 0x3F);
        for (int i = 0; i < 32; i++) {
            if (i == 6) continue;
            EXPECT_EQ(ppu.palette_ram[i], before[i]) << i;
        }
    }
}

namespace {

// Stops the PPU right before a CPU access point of its alignment: the access
// is taken at tick 0, and the next half-step there is phase A on alignments
// 0 and 3, phase B on 1 and 2.
void run_to_access_point(uint16_t line, uint16_t dot) {
    fake_run_to(line, dot);
    if (hw.align == 0 || hw.align == 3) ppu_phase_b();
    hw.tick = 0;
}

// Sprite 0 first hits on line 128 at x; on the same line the evaluation
// finds nine sprites for line 129.
void hit_and_overflow_scene(uint8_t align, uint8_t x) {
    scene(0x1E, align);
    set_sprite(0, 127, SOLID_TILE, 0, x);
    for (int i = 1; i <= 8; i++) set_sprite(i, 128, SOLID_TILE, 0, 0);
    run_to_vblank();  // the hit is armed from the pre-render line on
}

}  // namespace

// The scene sets the hit and the overflow in the same dot. Reads of $2002 a
// dot apart then see both flags together, or the hit one read earlier; the
// overflow bit alone is never seen, at any CPU/PPU alignment.
TEST(PpuRender, SpriteZeroHitNeverShowsAfterAnOverflowOfTheSameDot) {
    for (uint8_t align = 0; align < 4; align++) {
        SCOPED_TRACE(testing::Message() << "align " << int(align));
        std::string seen;
        for (uint16_t dot = 120; dot < 140; dot++) {
            hit_and_overflow_scene(align, 128);
            run_to_access_point(128, dot);
            const uint8_t flags = ppu_read_register(0x2002) & 0x60;
            seen += flags == 0x60 ? 'B' : flags == 0x40 ? 'H' : flags == 0x20 ? 'O' : '-';
        }
        EXPECT_EQ(seen.find('O'), std::string::npos) << seen;
        const size_t both = seen.find('B');
        ASSERT_NE(both, std::string::npos) << seen;
        EXPECT_EQ(seen.find_first_not_of('B', both), std::string::npos) << seen;
        EXPECT_GE(both + 1, seen.find_first_not_of('-')) << "the hit alone lasts one read at most: " << seen;
    }
}

// Switching rendering off while the secondary OAM is being cleared leaves a
// corruption pending; it lands only when rendering runs again, on one row.
// On alignments 1 and 2 the mark comes a dot after the show bits drop, and
// it must still wait for rendering to stop and restart.
TEST(PpuRender, OamCorruptionWaitsUntilRenderingRunsAgain) {
    // Switch-offs in the clear (both dot parities) and in the evaluation.
    const uint16_t dots[] = {7, 8, 100, 101};
    for (uint8_t align = 0; align < 4; align++)
    for (uint16_t dot : dots) {
        SCOPED_TRACE(testing::Message() << "align " << int(align) << " dot " << dot);
        scene(0x18, align);
        for (int i = 0; i < 256; i++) ppu.oam[i] = static_cast<uint8_t>(i);
        uint8_t before[256];
        std::memcpy(before, ppu.oam, sizeof before);
        run_to_access_point(10, dot);
        ppu_write_register(0x2001, 0x00);
        ASSERT_EQ(ppu.st.oamc_disabled_now, 1);

        fake_run_to(245, 0);
        EXPECT_EQ(std::memcmp(before, ppu.oam, sizeof before), 0) << "changed while rendering is off";
        EXPECT_EQ(ppu.st.oamc_pending, 1);

        ppu_write_register(0x2001, 0x18);
        fake_run_to(0, 10);
        int changed = 0;
        for (int row = 1; row < 32; row++) {
            if (std::memcmp(&before[row * 8], &ppu.oam[row * 8], 8) == 0) continue;
            changed++;
            EXPECT_EQ(std::memcmp(&ppu.oam[row * 8], &before[0], 8), 0) << "row " << row << " takes row 0";
        }
        EXPECT_EQ(changed, 1);
    }
}
