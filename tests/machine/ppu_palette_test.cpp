// The RGB palette computed from the composite-signal model, and the frame
// conversion through it.
#include <gtest/gtest.h>

#include "runner/cyc/machine/palette.h"
#include "runner/cyc/machine/ppu.h"

namespace {

int channel_sum(uint32_t rgb) { return int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF); }

}  // namespace

TEST(PpuPalette, BlackColumnsAndWhites) {
    ppu_build_palette();
    for (unsigned luma = 0; luma < 4; luma++) {
        EXPECT_EQ(rgb_palette[luma << 4 | 0x0E], 0xFF000000u) << luma;
        EXPECT_EQ(rgb_palette[luma << 4 | 0x0F], 0xFF000000u) << luma;
    }
    EXPECT_EQ(rgb_palette[0x0D], 0xFF000000u);  // below black, clamped
    EXPECT_EQ(rgb_palette[0x20], 0xFFFFFFFFu);
    EXPECT_EQ(rgb_palette[0x30], 0xFFFFFFFFu);
    // Hue 0 is a grey: all three channels equal.
    const uint32_t grey = rgb_palette[0x10];
    EXPECT_EQ((grey >> 16) & 0xFF, grey & 0xFF);
    EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
}

TEST(PpuPalette, HuesRotateAroundTheColourWheel) {
    ppu_build_palette();
    // $16 is a red, $1A a green, $12 a blue: the named channel leads.
    auto r = [](uint32_t c) { return int((c >> 16) & 0xFF); };
    auto g = [](uint32_t c) { return int((c >> 8) & 0xFF); };
    auto b = [](uint32_t c) { return int(c & 0xFF); };
    EXPECT_GT(r(rgb_palette[0x16]), g(rgb_palette[0x16]));
    EXPECT_GT(r(rgb_palette[0x16]), b(rgb_palette[0x16]));
    EXPECT_GT(g(rgb_palette[0x1A]), r(rgb_palette[0x1A]));
    EXPECT_GT(g(rgb_palette[0x1A]), b(rgb_palette[0x1A]));
    EXPECT_GT(b(rgb_palette[0x12]), r(rgb_palette[0x12]));
    EXPECT_GT(b(rgb_palette[0x12]), g(rgb_palette[0x12]));
}

TEST(PpuPalette, EmphasisDarkens) {
    ppu_build_palette();
    for (unsigned colour : {0x00u, 0x16u, 0x2Au, 0x30u, 0x3Cu}) {
        SCOPED_TRACE(colour);
        const int plain = channel_sum(rgb_palette[colour]);
        for (unsigned e = 1; e < 8; e++) EXPECT_LT(channel_sum(rgb_palette[e << 6 | colour]), plain) << e;
        // All three bits attenuate every phase: the same colour scaled down.
        EXPECT_LT(channel_sum(rgb_palette[7 << 6 | colour]), channel_sum(rgb_palette[1 << 6 | colour]));
    }
}

TEST(PpuPalette, RenderConvertsEveryPixelThroughTheLowNineBits) {
    ppu_build_palette();
    for (int i = 0; i < 240 * 256; i++) ppu_picture.pixels[i] = static_cast<uint16_t>(i & 0x1FF);
    ppu_picture.pixels[5] = 0x200 | 0x30;  // bits above 8 are ignored
    const rgb_frame* f = machine_render_rgb();
    EXPECT_EQ(f, &rgb_picture);
    for (int i = 0; i < 240 * 256; i += 97) ASSERT_EQ(f->pixels[i], rgb_palette[i & 0x1FF]) << i;
    EXPECT_EQ(f->pixels[5], rgb_palette[0x30]);
}
