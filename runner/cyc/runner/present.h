// present.h - wide presentation: the presentation width that belongs to the
// view mode, the rule that changes it only at a frame boundary in the window,
// and the composition of each wide picture. A registered compositor (the
// game plugin) draws the whole wide picture; without one, or when it
// declines, the native picture is centred between black bars (pillarbox).
// Also the machine access a compositor needs: per-line PPU settings, CHR and
// nametable bytes, palette colours, and a sprite drawer for wide buffers.
#pragma once

#include <cstdint>

enum : int32_t { VIEW_STOCK = 0, VIEW_16_9 = 1, VIEW_21_9 = 2, VIEW_32_9 = 3, VIEW_FIT = 4 };
constexpr int32_t PRESENT_MIN_WIDTH = 256;
constexpr int32_t PRESENT_MAX_WIDTH = 864;
constexpr int32_t PRESENT_HEIGHT = 240;

// Draws the whole picture into buffer (width x 240, arriving opaque black),
// the native picture belonging at native_x; nonzero: drawn, 0: declined.
using present_compositor_fn = int (*)(uint32_t* buffer, int32_t width, int32_t height, int32_t native_x,
                                      const uint32_t* native_rgb, void* user);
// Sprite filter of ppu_draw_sprites_wide: 0 skips the sprite; may move *x.
using present_sprite_filter_fn = int (*)(int sprite, int x, int y, int32_t* buffer_x, void* user);

struct present_counters {
    uint64_t composed, pillarboxed, native;
};

// Width and mode.
int32_t present_get_mode();
int32_t present_get_width();
void present_set_mode(int32_t mode);                 // modes above 4 are ignored
void present_set_drawable(int32_t width, int32_t height);  // "fit" applies the new width at once
int32_t present_width_for_mode(int32_t mode, int32_t drawable_w, int32_t drawable_h);
void present_set_width(int32_t width);               // limited to 256..864, even
void present_defer_widths();                         // from now on widths change at present_commit_width
bool present_commit_width();                         // true when the width changed
int32_t present_native_x();
int32_t present_native_x_for(int32_t width);
const char* present_mode_name(int32_t mode);         // "stock" ... "fit", "?" otherwise

// Composition.
void present_set_compositor(present_compositor_fn compositor, void* user);  // null removes it
bool present_has_compositor();
void present_bump();                                 // the next request composes anew
const uint32_t* present_compose(int32_t* width, int32_t* height);
void present_stats(present_counters* out);
// The presented picture (plugin picture or composed frame, with the disk
// status box) as a PNG; numbered names with screenshot_name.
void present_screenshot(const char* path, long frame, uint64_t time_ms, bool numbered);

// Machine access for compositors.
uint16_t ppu_line_bg_table(int line);
uint16_t ppu_line_sprite_table(int line);
uint8_t ppu_line_flags(int line);
int32_t ppu_line_scroll_x(int line);
uint8_t ppu_chr_peek(uint16_t pattern_address);
uint8_t ppu_nametable_peek(uint16_t ppu_address);
uint32_t ppu_palette_argb(int index);
void ppu_draw_sprites_wide(uint32_t* buffer, int32_t width, int32_t line_limit, int32_t x_offset, const uint8_t* mask,
                           present_sprite_filter_fn filter, void* user);
