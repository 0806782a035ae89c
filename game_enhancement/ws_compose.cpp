// Camera and compositor: where the wide picture's left edge lies in the
// world, and the composition of terrain, native frame, residents, wind
// leaves and HUD. Also the seam report that checks the cached terrain against
// the native background at both joins.
#include <algorithm>

#include "game_enhancement/widescreen.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/runner/present.h"

// Filled by each wide frame of ws_compose; native_x0 is what ws_state_report shows, and
// leaf_offset is rewritten before each leaf pass so ws_sprite_filter knows the shift it is
// drawing.
ws_compose_rec ws_last_compose;
// Opacity of the wide picture, one byte per pixel with a row stride of the current width, not
// WS_WIDE_MAX. It is nonzero where terrain or the native background has a colour other than 0, and
// ws_enemy_render reads it to put sprites behind or in front of the background.
uint8_t ws_wide_mask[WS_WIDE_MAX * WS_HEIGHT];

namespace {

// Shifts at which the native sprites are drawn again to fill the picture beside the native frame.
// A shift is skipped when its 256-pixel copy would land wholly outside the picture.
constexpr int32_t LEAF_OFFSETS[6] = {-768, -512, -256, 256, 512, 768};
constexpr uint8_t LEAF_TILE_A = 0x7A, LEAF_TILE_B = 0x7B, LEAF_ATTRIBUTE = 0x41;
// Index k stands for a shift of k - 4 pixels, so errors[4] counts mismatches with no shift.
constexpr int32_t SEAM_SHIFTS = 9;   // offsets -4..+4

// Clamping to the area needs every listed condition. When any of them fails, the camera stays
// centred on the game's camera and the terrain spans the whole cache.
bool clamp_active(int32_t width) {
    return ws_config.enabled && ws_config.room_edges == 1 && width > 256 && ws_config.enemy_mode != 0 &&
           ws_in_gameplay() && ws_world_cache.valid;
}

// The cache's colour index at a world pixel, 0 where it holds no tile.
int cache_colour(int32_t world_x, int32_t line, uint16_t pattern_base) {
    // Each tile row is two bit planes 8 bytes apart; bit 7 is the leftmost pixel. For world_x =
    // -3, ws_floor_mod gives 5, so bit 2 is read.
    uint8_t palette, tile;
    if (!ws_world_tile_at(world_x, line, &palette, &tile)) return 0;
    const uint16_t row = uint16_t(pattern_base + tile * 16 + (line & 7));
    const int bit = 7 - ws_floor_mod(world_x, 8);
    return ((ppu_chr_peek(row) >> bit) & 1) | (((ppu_chr_peek(uint16_t(row + 8)) >> bit) & 1) << 1);
}

// Fills every line of the picture with cached terrain and writes the mask. Pixels outside [start,
// end) or without a cached tile get the backdrop and mask 0; HUD lines fall in that case, and
// paste_hud covers them later.
void draw_terrain(uint32_t* wide, int32_t width, int32_t height, int32_t render_x, int32_t start, int32_t end,
                  const uint32_t colours[16]) {
    // The pattern table is read at the probe line below the HUD, so the playfield's table is used
    // for every line.
    const uint16_t base = ppu_line_bg_table(WS_PROBE_LINE);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = wide + y * width;
        uint8_t* mask = ws_wide_mask + y * width;
        int32_t x = 0;
        while (x < width) {
            const int32_t wx = render_x + x;
            uint8_t palette, tile;
            if (wx < start || wx >= end || !ws_world_tile_at(wx, y, &palette, &tile)) {
                row[x] = colours[0];
                mask[x] = 0;
                ++x;
                continue;
            }
            const uint16_t pattern = uint16_t(base + tile * 16 + (y & 7));
            const uint8_t lo = ppu_chr_peek(pattern), hi = ppu_chr_peek(uint16_t(pattern + 8));
            // The rest of this tile's 8-pixel column, stopping at the bounds and the edge.
            const int32_t run = std::min({8 - ws_floor_mod(wx, 8), end - wx, width - x});
            // Example: wx = 13, x = 0, end and width far off: run = 8 - 5 = 3, so pixels 13..15
            // are drawn and the next pass starts on the tile boundary at 16.
            for (int32_t k = 0; k < run; ++k) {
                const int bit = 7 - ws_floor_mod(wx + k, 8);
                const int c = ((lo >> bit) & 1) | (((hi >> bit) & 1) << 1);
                // colours[p * 4] is the shared backdrop, so colour 0 looks the same in every
                // palette. Only colours 1..3 mark the pixel opaque.
                row[x + k] = colours[palette * 4 + c];
                mask[x + k] = c != 0;
            }
            x += run;
        }
    }
}

void paste_native(uint32_t* wide, int32_t width, int32_t height, int32_t x0, const uint32_t* native) {
    const uint8_t* opaque = ppu_get_bg_opaque_mask();
    const int32_t first = std::max(0, -x0), last = std::min(256, width - x0);
    if (first >= last) return;
    for (int32_t y = WS_HUD_LINES; y < height; ++y) {
        std::copy(native + y * 256 + first, native + y * 256 + last, wide + y * width + x0 + first);
        std::copy(opaque + y * 256 + first, opaque + y * 256 + last, ws_wide_mask + y * width + x0 + first);
    }
}

void paste_hud(uint32_t* wide, int32_t width, int32_t height, int32_t native_x, const uint32_t* native) {
    for (int32_t y = 0; y < std::min(height, WS_HUD_LINES); ++y) {
        const uint32_t* src = native + y * 256;
        uint32_t* dst = wide + y * width;
        if (ws_config.hud_edges) {
            std::copy(src, src + 128, dst);
            std::copy(src + 128, src + 256, dst + width - 128);
        } else {
            std::copy(src, src + 256, dst + native_x);
        }
    }
}

}  // namespace

// Rebuilds the full world X from the probe line's scroll, taking the value congruent to it modulo
// 512 within [base - 256, base + 256). Example: base 600 (page 2, X 88), scroll 88: floor_mod(88 -
// 856, 512) = 256, so the camera is 600.
int32_t ws_game_camera_x() {
    const int32_t base = ws_screen_left();
    const int32_t scroll = ppu_line_scroll_x(WS_PROBE_LINE);
    return ws_floor_mod(scroll - base - 256, 512) + base - 256;
}

void ws_area_bounds(int32_t game_x, int32_t* start, int32_t* end) {
    // Fixed rooms bound the camera to the 256-pixel page holding game_x, e.g. 700 gives 512..768.
    if (ws_world_cache.fixed_rooms) {
        *start = ws_floor_div(game_x, 256) * 256;
        *end = *start + 256;
    } else {
        *start = 0;
        *end = ws_world_cache.area_end;
    }
    // The span never ends before the native screen's right edge, so the game's own view is always
    // inside it.
    if (*end < game_x + 256) *end = game_x + 256;
}

int32_t ws_render_camera_x(int32_t game_x, int32_t width) {
    // Example: width 400 puts the game's 256 columns 72 pixels from the left, so game_x 1000 gives
    // 928.
    const int32_t centred = game_x - (width - 256) / 2;
    if (!clamp_active(width)) return centred;
    int32_t start, end;
    ws_area_bounds(game_x, &start, &end);
    // A span narrower than the picture is centred in it: start 512, end 768, width 400 gives 512 -
    // 144 / 2 = 440.
    if (end - start <= width) return start - (start + width - end) / 2;
    return std::clamp(centred, start, end - width);
}

void ws_visible_window(int32_t game_x, int32_t width, int32_t margin, int32_t* left, int32_t* right) {
    // The window follows the same camera as the picture, plus margin, and is kept within bounds ±
    // margin only when clamping applies.
    const int32_t render_x = ws_render_camera_x(game_x, width);
    *left = render_x - margin;
    *right = render_x + width + margin;
    if (!clamp_active(width)) return;
    int32_t start, end;
    ws_area_bounds(game_x, &start, &end);
    *left = std::max(*left, start - margin);
    *right = std::min(*right, end + margin);
}

int ws_compose(uint32_t* wide, int32_t width, int32_t height, int32_t native_x, const uint32_t* native, void*) {
    // The counters are zeroed on every call, including the native path, so they always describe
    // the latest composition.
    ws_reset_pixel_counts();
    ws_counters.leaf_copies = 0;
    // Any failed condition returns 0, so the presenter keeps the native picture. The size limits
    // protect ws_wide_mask, whose capacity is WS_WIDE_MAX × WS_HEIGHT.
    if (!ws_config.enabled || !ws_in_gameplay() || !ws_world_cache.valid || !(ppu_line_flags(WS_PROBE_LINE) & 0x08) ||
        width > WS_WIDE_MAX || height > WS_HEIGHT) {
        ws_counters.native_frames += 1;
        return 0;
    }
    const int32_t gx = ws_game_camera_x();
    const int32_t rx = ws_render_camera_x(gx, width);
    // The native frame's left edge in picture columns, e.g. 72 for a centred 400-wide picture.
    int32_t x0 = gx - rx;
    ws_last_compose.game_x = gx;
    ws_last_compose.render_x = rx;
    ws_last_compose.native_x0 = x0;

    int32_t start = 0, end = WS_COLUMNS * 16;
    if (clamp_active(width)) ws_area_bounds(gx, &start, &end);

    uint32_t colours[16];
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 4; ++c) colours[p * 4 + c] = ppu_palette_argb(c == 0 ? 0 : p * 4 + c);

    // Order matters: the native frame overwrites terrain, residents test the mask both wrote, leaf
    // copies come after, and the HUD is pasted over everything.
    draw_terrain(wide, width, height, rx, start, end, colours);
    paste_native(wide, width, height, x0, native);
    ws_enemy_render(wide, width, height, x0, gx, ws_wide_mask);
    if (ws_ram(WS_FILE_LIST) != 0)
        for (int32_t offset : LEAF_OFFSETS) {
            // With x0 = 72 and width 400: shift 256 starts at 328 and is drawn, 512 starts at 584
            // and is skipped, -256 ends at 72 and is drawn, -512 ends at -184 and is skipped.
            if (offset + x0 >= width || offset + x0 + 256 <= 0) continue;
            ws_last_compose.leaf_offset = offset;
            // &x0 is handed through as user data so the filter can place each copy.
            ppu_draw_sprites_wide(wide, width, height, x0, nullptr, ws_sprite_filter, &x0);
        }
    paste_hud(wide, width, height, native_x, native);
    ws_counters.wide_frames += 1;
    return 1;
}

int ws_sprite_filter(int sprite, int x, int, int32_t* out_x, void* user) {
    const uint8_t* oam = machine_oam();
    // Each OAM entry is 4 bytes; byte 1 is the tile and byte 2 the attribute, and the index is
    // masked to the 64 entries.
    const uint8_t tile = oam[(sprite & 63) * 4 + 1], attribute = oam[(sprite & 63) * 4 + 2];
    // Returning 0 drops every other sprite from the shifted pass.
    if ((tile != LEAF_TILE_A && tile != LEAF_TILE_B) || attribute != LEAF_ATTRIBUTE) return 0;
    ws_counters.leaf_copies += 1;
    *out_x = *static_cast<const int32_t*>(user) + ws_last_compose.leaf_offset + x;
    return 1;
}

int ws_seam_report(char* buffer, size_t size) {
    int32_t errors[SEAM_SHIFTS] = {};
    int32_t samples = 0, sampled_camera = -1;
    const int32_t scroll = ppu_line_scroll_x(WS_PROBE_LINE);
    if (ws_config.enabled && ws_world_cache.valid && ws_in_gameplay()) {
        const int32_t g = ws_game_camera_x();
        // Negative cameras are not sampled, so samples stays 0 and the reported camera stays -1.
        if (g >= 0) {
            sampled_camera = g;
            const uint8_t* opaque = ppu_get_bg_opaque_mask();
            const uint16_t base = ppu_line_bg_table(WS_PROBE_LINE);
            static const int32_t first_columns[2] = {8, 232};
            for (int32_t y = 40; y <= 231; ++y)
                for (int32_t first : first_columns)
                    for (int32_t p = first; p < first + 16; ++p) {
                        const int m = opaque[y * 256 + p] != 0;
                        for (int k = 0; k < SEAM_SHIFTS; ++k)
                            if ((cache_colour(g + p + k - 4, y, base) != 0) != m) errors[k] += 1;
                        samples += 1;
                    }
        }
    }
    ws_text t{buffer, size, 0};
    // An empty string is written first so a buffer too small for any fragment still holds a
    // terminated string.
    if (size) buffer[0] = '\0';
    ws_text_put(&t, "\"render_camera\":%d,\"game_camera\":%d,\"ppu_scroll_x\":%d,\"samples\":%d,\"offset_errors\":[",
                sampled_camera, ws_screen_left(), scroll, samples);
    for (int k = 0; k < SEAM_SHIFTS; ++k) ws_text_put(&t, k ? ",%d" : "%d", errors[k]);
    ws_text_put(&t, "]");
    return int(t.length);
}
