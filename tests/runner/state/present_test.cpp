// Wide presentation: widths of every view mode, the frame-boundary rule in
// the window, composition with and without a compositor.
#include <gtest/gtest.h>

#include <algorithm>

#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/palette.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/present.h"
#include "state_fixture.h"

namespace {

TEST(PresentWidth, EveryViewModeAndFitDrawable) {
    const struct {
        int32_t mode, w, h, width;
    } cases[] = {
        {VIEW_STOCK, 0, 0, 256},  {VIEW_16_9, 0, 0, 426},     {VIEW_21_9, 0, 0, 560},   {VIEW_32_9, 0, 0, 854},
        {VIEW_FIT, 1920, 1080, 426}, {VIEW_FIT, 3840, 1080, 854}, {VIEW_FIT, 1000, 1000, 256}, {VIEW_FIT, 0, 0, 256},
        {VIEW_FIT, 7680, 1080, 854}, {VIEW_FIT, 2560, 1080, 568}, {5, 0, 0, 256},          {-1, 0, 0, 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(present_width_for_mode(c.mode, c.w, c.h), c.width) << c.mode << " " << c.w << "x" << c.h;
}

int declines(uint32_t*, int32_t, int32_t, int32_t, const uint32_t*, void*) { return 0; }
int draws_count;
int draws_red(uint32_t* buffer, int32_t width, int32_t height, int32_t native_x, const uint32_t*, void*) {
    ++draws_count;
    EXPECT_EQ(native_x, (width - 256) / 2);
    EXPECT_EQ(buffer[0], 0xFF000000u);  // arrives opaque black
    for (int32_t i = 0; i < width * height; ++i) buffer[i] = 0xFFFF0000u;
    return 1;
}

// One process-wide presentation, so the tests below run in order in one body.
TEST(Present, HeadlessWidthsPillarboxCompositorAndWindowDeferral) {
    ASSERT_TRUE(state_start_cartridge(RUNNER_BUSY_ROM));
    for (int i = 0; i < 10; ++i) run_frame();

    // Headless: applied at once; setting the same width again records nothing.
    present_set_mode(VIEW_16_9);
    EXPECT_EQ(present_get_width(), 426);
    EXPECT_EQ(present_native_x(), 85);
    event_rec e;
    ASSERT_TRUE(event_ring_newest(&e));
    EXPECT_EQ(e.kind, EV_VIDEO);
    EXPECT_EQ(e.a, 426);
    const uint64_t events = event_ring_count();
    present_set_width(427);  // made even: the same width
    EXPECT_EQ(event_ring_count(), events);

    // No compositor: the native picture between black bars of 85 columns.
    int32_t w, h;
    const uint32_t* native = machine_render_rgb()->pixels;
    const uint32_t* picture = present_compose(&w, &h);
    ASSERT_EQ(w, 426);
    ASSERT_EQ(h, 240);
    for (int y : {0, 120, 239}) {
        EXPECT_EQ(picture[y * w + 84], 0xFF000000u);
        EXPECT_EQ(picture[y * w + 85], native[y * 256]);
        EXPECT_EQ(picture[y * w + 85 + 255], native[y * 256 + 255]);
        EXPECT_EQ(picture[y * w + 85 + 256], 0xFF000000u);
    }
    present_counters c;
    present_stats(&c);
    EXPECT_EQ(c.pillarboxed, 1u);

    // A declining compositor pillarboxes too; one that draws is asked once a frame.
    present_set_compositor(declines, nullptr);
    present_compose(&w, &h);
    present_stats(&c);
    EXPECT_EQ(c.pillarboxed, 2u);
    present_set_compositor(draws_red, nullptr);
    draws_count = 0;
    picture = present_compose(&w, &h);
    present_compose(&w, &h);
    EXPECT_EQ(draws_count, 1);
    EXPECT_EQ(picture[0], 0xFFFF0000u);
    present_bump();
    present_compose(&w, &h);
    EXPECT_EQ(draws_count, 2);
    present_set_compositor(nullptr, nullptr);

    // Stock width hands out the native frame itself.
    present_set_mode(VIEW_STOCK);
    EXPECT_EQ(present_compose(&w, &h), machine_render_rgb()->pixels);
    EXPECT_EQ(w, 256);

    // The window defers widths to the frame boundary, one "video" event per change.
    present_defer_widths();
    present_set_drawable(3840, 1080);
    present_set_mode(VIEW_FIT);
    EXPECT_EQ(present_get_width(), 256);
    const uint64_t before = event_ring_count();
    EXPECT_TRUE(present_commit_width());
    EXPECT_EQ(present_get_width(), 854);
    EXPECT_EQ(event_ring_count(), before + 1);
    ASSERT_TRUE(event_ring_newest(&e));
    EXPECT_EQ(e.c, 3840u);
    EXPECT_FALSE(present_commit_width());
    present_set_drawable(1920, 1080);
    present_set_drawable(3840, 1080);  // back to the width in effect: nothing pending changes it
    EXPECT_FALSE(present_commit_width());
    EXPECT_EQ(event_ring_count(), before + 1);
}

TEST(PresentSprites, YOf239IsNeverDrawnAnd238StartsAtLine239) {
    ASSERT_TRUE(state_start_cartridge(RUNNER_BUSY_ROM));
    for (int i = 0; i < 3; ++i) run_frame();
    for (auto& line : ppu_line_snapshot) line.mask |= 0x10 | 0x04;
    for (int i = 0; i < 256; ++i) ppu.oam[i] = 0xFF;  // every sprite below the picture
    // A solid tile: find one in CHR whose first row has a set pixel.
    int tile = -1;
    for (int t = 0; t < 256 && tile < 0; ++t)
        if (ppu_chr_peek(uint16_t(((ppu_line_snapshot[239].ctrl & 0x08) ? 0x1000 : 0) + t * 16))) tile = t;
    ASSERT_GE(tile, 0);
    static uint32_t buffer[426 * 240];
    for (int y : {239, 238}) {
        for (auto& p : buffer) p = 0;
        ppu.oam[0] = uint8_t(y);
        ppu.oam[1] = uint8_t(tile);
        ppu.oam[2] = 0;
        ppu.oam[3] = 100;
        ppu_draw_sprites_wide(buffer, 426, 240, 85, nullptr, nullptr, nullptr);
        int drawn = 0, first_line = 240;
        for (int i = 0; i < 426 * 240; ++i)
            if (buffer[i]) {
                ++drawn;
                first_line = std::min(first_line, i / 426);
            }
        if (y == 239) {
            EXPECT_EQ(drawn, 0);
        } else {
            EXPECT_GT(drawn, 0);
            EXPECT_EQ(first_line, 239);
        }
    }
}

}  // namespace
