// Wide presentation.
//
// Index
//   [SECTION] Width and mode
//   [SECTION] Composition
//   [SECTION] Presentation screenshots
//   [SECTION] Machine access for compositors
#include "runner/cyc/runner/present.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/palette.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/runner/png.h"
#include "runner/cyc/runner/screenshot.h"

namespace {

// Every pixel of a wide frame starts as this value: alpha set, colour zero. Bars and anything a
// compositor leaves untouched are therefore opaque black.
constexpr uint32_t OPAQUE_BLACK = 0xFF000000u;
// A plugin picture is used only if both of its sides lie in 1..8192. Otherwise the screenshot
// falls back to the composed frame.
constexpr int PLUGIN_PICTURE_MAX = 8192;

// The file keeps all presentation state in this one instance. width is what composition and
// screenshots use now. pending_width holds a change that waits for present_commit_width once
// defer_widths is set. compose_generation advances whenever the picture must be redrawn.
// composed_generation and composed_width record what was last answered. A matching pair means
// composed_buffer is still current.
struct present_state {
    int32_t mode;
    int32_t width;
    int32_t pending_width;
    uint8_t width_pending;
    uint8_t defer_widths;
    int32_t drawable_w, drawable_h;
    present_compositor_fn compositor;
    void* compositor_user;
    uint64_t compose_generation;
    uint64_t composed_generation;
    int32_t composed_width;
    present_counters counters;
    // The buffer is sized for the widest picture, 864 x 240, so every width limit_width allows
    // fits without allocation.
    uint32_t composed_buffer[PRESENT_MAX_WIDTH * PRESENT_HEIGHT];
};
// Starts in stock mode at width 256, with compose_generation 1 against composed_generation 0. The
// first present_compose therefore never takes a cached path.
present_state pst = {VIEW_STOCK, PRESENT_MIN_WIDTH, PRESENT_MIN_WIDTH, 0, 0, 0, 0, nullptr, nullptr, 1, 0, 0, {}, {}};

// Clamps to 256..864, then clears the low bit: 301 becomes 300 and 255 becomes 256. Both limits
// are even, so the result stays inside them.
int32_t limit_width(int32_t w) {
    if (w < PRESENT_MIN_WIDTH) w = PRESENT_MIN_WIDTH;
    if (w > PRESENT_MAX_WIDTH) w = PRESENT_MAX_WIDTH;
    return w & ~1;
}

void record_video() {
    // The drawable width goes with the event only in fit mode, where it decides the width. Other
    // modes record 0.
    const uint32_t drawable = pst.mode == VIEW_FIT && pst.drawable_w > 0 ? uint32_t(pst.drawable_w) : 0;
    event_record_ex(EV_VIDEO, uint16_t(pst.width), uint32_t(pst.mode), drawable);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Width and mode
//-----------------------------------------------------------------------------

int32_t present_get_mode() { return pst.mode; }
int32_t present_get_width() { return pst.width; }

// The width is twice the rounded half of aspect x 240, so it is always even. For 16:9 that is 2 *
// floor(213.33 + 0.5) = 426. 21:9 gives 560 and 32:9 gives 854.
int32_t present_width_for_mode(int32_t mode, int32_t drawable_w, int32_t drawable_h) {
    static const double fixed_aspect[] = {16.0 / 15.0, 16.0 / 9.0, 7.0 / 3.0, 32.0 / 9.0};
    double aspect;
    if (mode >= VIEW_16_9 && mode <= VIEW_32_9) {
        // The table is indexed directly by mode value, which the range check keeps at 1..3.
        aspect = fixed_aspect[mode];
    } else if (mode == VIEW_FIT) {
        // A missing or zero-sized drawable counts as 16:15. The aspect is then held between 16:15
        // (256 wide) and 32:9 (854 wide), so a 1920x1080 drawable yields 426.
        aspect = drawable_w > 0 && drawable_h > 0 ? double(drawable_w) / double(drawable_h) : 16.0 / 15.0;
        if (aspect < 16.0 / 15.0) aspect = 16.0 / 15.0;
        if (aspect > 32.0 / 9.0) aspect = 32.0 / 9.0;
    } else {
        // Stock mode and unknown modes keep the native width.
        return PRESENT_MIN_WIDTH;
    }
    const int32_t width = 2 * int32_t(std::floor(aspect * 240.0 * 0.5 + 0.5));
    return width < PRESENT_MIN_WIDTH ? PRESENT_MIN_WIDTH : width > PRESENT_MAX_WIDTH ? PRESENT_MAX_WIDTH : width;
}

// While widths are deferred, the new width is parked. Setting the current width again clears a
// pending change instead of queuing a no-op.
void present_set_width(int32_t width) {
    const int32_t w = limit_width(width);
    if (pst.defer_widths) {
        pst.pending_width = w;
        pst.width_pending = w != pst.width;
        return;
    }
    // An unchanged width records nothing, so repeated calls with one value produce a single video
    // event.
    if (w != pst.width) {
        pst.width = w;
        record_video();
    }
    pst.width_pending = 0;
}

void present_set_mode(int32_t mode) {
    // Out-of-range modes are dropped without touching mode or width.
    if (mode < 0 || mode > VIEW_FIT) return;
    pst.mode = mode;
    present_set_width(present_width_for_mode(mode, pst.drawable_w, pst.drawable_h));
}

void present_set_drawable(int32_t width, int32_t height) {
    pst.drawable_w = width;
    pst.drawable_h = height;
    // Outside fit mode the drawable size is only stored, for use if fit mode is chosen later.
    if (pst.mode == VIEW_FIT) present_set_width(present_width_for_mode(VIEW_FIT, width, height));
}

// Nothing here clears this flag. From this call on, every width change waits for
// present_commit_width.
void present_defer_widths() { pst.defer_widths = 1; }

// Returns false when nothing was pending or the parked width equals the current one. Returns true
// only when the width changed and a video event was recorded.
bool present_commit_width() {
    if (!pst.width_pending) return false;
    pst.width_pending = 0;
    if (pst.pending_width == pst.width) return false;
    pst.width = pst.pending_width;
    record_video();
    return true;
}

// Left edge of the native picture within the current width, e.g. (426 - 256) / 2 = 85.
int32_t present_native_x() { return (pst.width - PRESENT_MIN_WIDTH) / 2; }
// Gives 0 for widths of 256 or less rather than a negative offset.
int32_t present_native_x_for(int32_t width) { return width <= PRESENT_MIN_WIDTH ? 0 : (width - PRESENT_MIN_WIDTH) / 2; }

const char* present_mode_name(int32_t mode) {
    static const char* const names[] = {"stock", "16:9", "21:9", "32:9", "fit"};
    // The names are indexed by mode value, in the order VIEW_STOCK..VIEW_FIT.
    return mode >= 0 && mode <= VIEW_FIT ? names[mode] : "?";
}

//-----------------------------------------------------------------------------
// [SECTION] Composition
//-----------------------------------------------------------------------------

void present_set_compositor(present_compositor_fn compositor, void* user) {
    pst.compositor = compositor;
    pst.compositor_user = user;
    // A new or removed compositor invalidates the cached picture, so the next present_compose
    // redraws.
    pst.compose_generation += 1;
}

bool present_has_compositor() { return pst.compositor != nullptr; }
// Without a bump, present_compose at an unchanged width keeps returning the cached wide buffer.
void present_bump() { pst.compose_generation += 1; }

const uint32_t* present_compose(int32_t* width, int32_t* height) {
    *height = PRESENT_HEIGHT;
    // At native width the machine frame is returned directly on every call. The generation check
    // only decides whether to count a new native picture. Storing 256 as composed_width makes a
    // later wide request miss the cache.
    if (pst.width <= PRESENT_MIN_WIDTH) {
        *width = PRESENT_MIN_WIDTH;
        const rgb_frame* native = machine_render_rgb();
        if (pst.composed_generation != pst.compose_generation || pst.composed_width != PRESENT_MIN_WIDTH) {
            pst.counters.native += 1;
            pst.composed_generation = pst.compose_generation;
            pst.composed_width = PRESENT_MIN_WIDTH;
        }
        return native->pixels;
    }
    const int32_t w = pst.width;
    *width = w;
    // On a cache hit the previous wide picture is returned without rendering the machine frame.
    if (pst.composed_generation == pst.compose_generation && pst.composed_width == w) return pst.composed_buffer;

    const rgb_frame* native = machine_render_rgb();
    uint32_t* out = pst.composed_buffer;
    // The buffer is cleared before the compositor runs, as its contract says it arrives opaque
    // black.
    for (int32_t i = 0; i < w * PRESENT_HEIGHT; ++i) out[i] = OPAQUE_BLACK;
    const int32_t x0 = (w - PRESENT_MIN_WIDTH) / 2;
    // A zero return from the compositor falls through to pillarboxing.
    if (pst.compositor && pst.compositor(out, w, PRESENT_HEIGHT, x0, native->pixels, pst.compositor_user)) {
        pst.counters.composed += 1;
    } else {
        // Copies each 256-pixel native row into the centre, leaving black bars on both sides.
        for (int32_t y = 0; y < PRESENT_HEIGHT; ++y)
            std::memcpy(out + y * w + x0, native->pixels + y * PRESENT_MIN_WIDTH, PRESENT_MIN_WIDTH * sizeof(uint32_t));
        pst.counters.pillarboxed += 1;
    }
    pst.composed_generation = pst.compose_generation;
    pst.composed_width = w;
    return out;
}

void present_stats(present_counters* out) { *out = pst.counters; }

//-----------------------------------------------------------------------------
// [SECTION] Presentation screenshots
//-----------------------------------------------------------------------------

void present_screenshot(const char* path, long frame, uint64_t time_ms, bool numbered) {
    // A static scratch copy that persists across calls and only grows. The disk box is drawn onto
    // it, so neither the plugin's picture nor the cached composed_buffer is altered.
    static uint32_t* copy;
    static size_t copy_pixels;
    int32_t w = 0, h = 0;
    const uint32_t* pixels = nullptr;
    const game_plugin_descriptor* d = game_plugin_get();
    if (d && d->picture) {
        int pw = 0, ph = 0;
        const uint32_t* p = d->picture(d->user, &pw, &ph);
        if (p && pw >= 1 && pw <= PLUGIN_PICTURE_MAX && ph >= 1 && ph <= PLUGIN_PICTURE_MAX) {
            pixels = p;
            w = pw;
            h = ph;
        }
    }
    if (!pixels) pixels = present_compose(&w, &h);
    const size_t needed = size_t(w) * size_t(h);
    // Grows only for a picture larger than any before. If realloc fails, the old buffer is kept
    // and nothing is written.
    if (needed > copy_pixels) {
        uint32_t* grown = static_cast<uint32_t*>(std::realloc(copy, needed * sizeof(uint32_t)));
        if (!grown) {
            std::fprintf(stderr, "cannot allocate presentation screenshot\n");
            return;
        }
        copy = grown;
        copy_pixels = needed;
    }
    std::memcpy(copy, pixels, needed * sizeof(uint32_t));
    disk_action_view view;
    // The disk status box is added only on a Disk System machine whose status view is currently
    // shown.
    if (machine_is_fds() && disk_action_status(disk_action_controller(), time_ms, &view) && view.shown) {
        char title[64], body[256];
        disk_status_text(&view, "DISK", title, sizeof title, body, sizeof body);
        overlay_draw_box(copy, w, h, title, body);
    }
    char name[1024];
    // Numbered names come from screenshot_name with the frame. Otherwise the path is used as
    // given, cut to 1023 characters.
    if (numbered)
        screenshot_name(name, sizeof name, path, frame);
    else
        std::snprintf(name, sizeof name, "%s", path);
    if (!png_write(name, copy, uint32_t(w), uint32_t(h))) std::fprintf(stderr, "cannot write %s\n", name);
}

//-----------------------------------------------------------------------------
// [SECTION] Machine access for compositors
//-----------------------------------------------------------------------------

namespace {

const ppu_line_record& line_at(int line) { return ppu_line_snapshot[line < 0 ? 0 : line > 239 ? 239 : line]; }

// Boards that wire CIRAM A10 themselves.
bool board_sets_ciram(uint16_t mapper) {
    // For these mapper numbers, ppu_nametable_peek asks cart_nametable_offset instead of applying
    // the header mirroring.
    static const uint16_t boards[] = {19, 24, 26, 95, 118, 158, 207};
    for (uint16_t b : boards)
        if (b == mapper) return true;
    return false;
}

uint32_t argb_under_emphasis(int index) {
    // Emphasis comes from the last line's mask. Its top three bits pick one of eight 64-colour
    // banks, so mask 0xE0 selects the bank starting at entry 448.
    const uint32_t emphasis = ppu_line_snapshot[239].mask >> 5;
    // The palette RAM index wraps at 32 entries. The stored value is cut to 6 bits so it stays
    // inside its bank.
    return rgb_palette[(emphasis << 6) | (ppu.palette_ram[index & 31] & 0x3F)];
}

}  // namespace

// ctrl bit 0x10 of the given line selects the 0x1000 pattern table for the background. Bit 0x08
// does the same for sprites.
uint16_t ppu_line_bg_table(int line) { return (line_at(line).ctrl & 0x10) ? 0x1000 : 0; }
uint16_t ppu_line_sprite_table(int line) { return (line_at(line).ctrl & 0x08) ? 0x1000 : 0; }
uint8_t ppu_line_flags(int line) { return line_at(line).mask; }

int32_t ppu_line_scroll_x(int line) {
    const ppu_line_record& r = line_at(line);
    // Joins the 5-bit coarse column with the horizontal nametable bit into a column 0..63.
    const int32_t coarse = int32_t(r.v & 0x1F) + 32 * int32_t((r.v >> 10) & 1);
    // Steps back two columns with wraparound: coarse 1 gives (1 - 2 + 64) % 64 = 63, so 504 plus
    // fine_x.
    return ((coarse - 2 + 64) % 64) * 8 + r.fine_x;
}

uint8_t ppu_chr_peek(uint16_t pattern_address) {
    const uint16_t a = pattern_address & 0x1FFF;
    if (!cart.chr || !cart.chr_size) return 0;
    // MMC5 uses its own mapping. Other boards split the address into 1 KiB banks, so 0x1234 reads
    // chr_off[4] + 0x234.
    uint32_t offset = cart.mapper == CART_MAPPER_MMC5 ? cart_mmc5_chr_address(a) : cart.chr_off[a >> 10] + (a & 0x3FF);
    // CHR RAM wraps the offset into its size, while CHR ROM answers 0 past its end.
    if (cart.chr_is_ram)
        offset %= cart.chr_size;
    else if (offset >= cart.chr_size)
        return 0;
    return cart.chr[offset];
}

uint8_t ppu_nametable_peek(uint16_t ppu_address) {
    uint32_t page;
    // Board-wired mappers take precedence over the header. The address is rebased into
    // 0x2000..0x2FFF for the cart call.
    if (board_sets_ciram(cart.mapper))
        page = cart_nametable_offset(uint16_t((ppu_address & 0xFFF) + 0x2000));
    else if (cart.header.four_screen)
        return ppu.nametable_ram[ppu_address & 0xFFF];
    else if (cart.mirroring == MIRROR_HORIZONTAL)
        page = (ppu_address & 0x800) ? 1024 : 0;
    else if (cart.mirroring == MIRROR_VERTICAL)
        page = (ppu_address & 0x400) ? 1024 : 0;
    else
        page = cart.mirroring == MIRROR_SINGLE_HIGH ? 1024 : 0;
    // The page is 0 or 1024 bytes into nametable RAM, plus the offset within 1 KiB. With
    // horizontal mirroring, 0x2C05 has bit 0x800 set and reads byte 1029. Single-screen mirroring
    // other than high uses page 0.
    return ppu.nametable_ram[page + (ppu_address & 0x3FF)];
}

uint32_t ppu_palette_argb(int index) { return argb_under_emphasis(index); }

void ppu_draw_sprites_wide(uint32_t* buffer, int32_t width, int32_t line_limit, int32_t x_offset, const uint8_t* mask,
                           present_sprite_filter_fn filter, void* user) {
    // Runs from sprite 63 down to 0, so lower-numbered sprites are painted last and end up in
    // front.
    for (int n = 63; n >= 0; --n) {
        const uint8_t* o = &ppu.oam[n * 4];
        const int y = o[0], tile = o[1], attr = o[2], x = o[3];
        // A stored y of 239 or more keeps the whole sprite below the picture. A sprite first shows
        // on line y + 1.
        if (y >= 239) continue;
        const int first = y + 1;
        // Visibility and 8x16 size are read from the sprite's first line, so a setting changed
        // mid-sprite does not split it.
        const ppu_line_record& rec = line_at(first);
        if (!(rec.mask & 0x10)) continue;
        const bool tall = rec.ctrl & 0x20;
        int32_t bx = x_offset + x;
        bool moved = false;
        if (filter) {
            const int32_t before = bx;
            // The filter may reject the sprite or move it. A moved sprite is exempt from the
            // left-column clip below, which works in native x.
            if (!filter(n, x, first, &bx, user)) continue;
            moved = bx != before;
        }
        const int rows = tall ? 16 : 8;
        for (int row = 0; row < rows; ++row) {
            const int line = first + row;
            // Rows at or past line_limit, or past the 240-line buffer, are skipped.
            if (line < 0 || line >= line_limit || line >= PRESENT_HEIGHT) continue;
            // Vertical flip (attr 0x80) reads rows bottom-up across all 8 or 16 of them.
            const int r = (attr & 0x80) ? rows - 1 - row : row;
            uint16_t address;
            if (tall)
                address = uint16_t((tile & 1) * 0x1000 + ((tile & 0xFE) + (r >= 8)) * 16 + (r & 7));
            else
                address = uint16_t(((rec.ctrl & 0x08) ? 0x1000 : 0) + tile * 16 + r);
            // The low and high bit planes lie 8 bytes apart within each 16-byte tile.
            const uint8_t lo = ppu_chr_peek(address), hi = ppu_chr_peek(uint16_t(address + 8));
            const uint8_t line_mask = line_at(line).mask;
            for (int col = 0; col < 8; ++col) {
                const int bit = (attr & 0x40) ? col : 7 - col;
                const int colour = ((lo >> bit) & 1) | (((hi >> bit) & 1) << 1);
                // Colour 0 is transparent and leaves the buffer untouched.
                if (!colour) continue;
                const int32_t px = bx + col;
                if (px < 0 || px >= width) continue;
                // Unmoved sprites lose their pixels in native columns 0..7 on lines whose mask
                // clears bit 0x04.
                if (!moved && x + col < 8 && !(line_mask & 0x04)) continue;
                // A behind-background sprite (attr 0x20) stays hidden wherever the caller's mask,
                // width bytes per line, is nonzero.
                if ((attr & 0x20) && mask && mask[line * width + px]) continue;
                // Sprite palettes start at entry 16, four colours each, with attr bits 0..1
                // choosing which.
                buffer[line * width + px] = argb_under_emphasis(16 + 4 * (attr & 3) + colour);
            }
        }
    }
}
