// ppu_internal.h - what the PPU's own files share: constants, the small
// per-dot helpers both paths run, and the entry points of the full path and
// the sprite unit. Nothing outside ppu*.cpp includes this.
#pragma once

#include <cstdint>

#include "runner/cyc/machine_state.h"
#include "runner/cyc/ppu.h"

enum : uint8_t { PPU_PATH_UNDECIDED = 0, PPU_PATH_QUIET = 1, PPU_PATH_FULL = 2 };

constexpr uint16_t PPU_LAST_DOT = 340;
constexpr uint16_t PPU_LAST_LINE_NTSC = 261;
constexpr uint16_t PPU_LAST_LINE_PAL = 311;
// Each io_bus bit fades 1,786,830 dots (about a third of a second, just over
// 20 frames) after it was last driven.
constexpr uint64_t PPU_IO_DECAY_DOTS = 1786830;

inline uint16_t ppu_last_line() { return region.pal ? PPU_LAST_LINE_PAL : PPU_LAST_LINE_NTSC; }

// A rendering line: visible lines and the pre-render line.
inline bool ppu_rendering_line(uint16_t line) { return line < 240 || line == ppu_last_line(); }

// The PAL PPU refreshes OAM during these vblank lines, rendering or not.
inline bool ppu_pal_refresh_line() {
    return region.pal && ppu.st.scanline >= 265 && ppu.st.scanline <= 310;
}

inline bool ppu_rendering_enabled() { return ppu.st.show_bg | ppu.st.show_spr; }

// Palette RAM index of a palette address: $3F10/$14/$18/$1C fold onto $3F00/$04/$08/$0C.
inline uint8_t ppu_palette_index(uint16_t address) {
    return (address & 3) ? (address & 0x1F) : (address & 0x0F);
}

// The colour a blanked picture shows: the entry v points at inside palette
// space, else the backdrop.
inline uint8_t ppu_blank_colour_index(uint16_t v) {
    return (v & 0x3F1F) >= 0x3F00 ? ppu_palette_index(v) : 0;
}

// The counter step and the flag latches of the two phases.
void ppu_counter_step();
void ppu_phase_b_latches();
void ppu_oam2_reset_countdown_b();

// Last in every phase A: one step of the io_bus decay clock while any bit is set.
void ppu_decay_step_slow();
inline void ppu_decay_step() {
    if (ppu.st.io_bus != 0) ppu_decay_step_slow();
}

void ppu_land_2005();  // a delayed $2005 write reaches t and fine_x
void ppu_store_line_snapshot();
void ppu_output_pixel();

// Full path (ppu_render.cpp) and sprite unit (ppu_sprites.cpp).
void ppu_step_full();
void ppu_phase_b_full();
uint8_t ppu_bus_access();
uint16_t ppu_pattern_address();
void ppu_background_fetch_step();
void ppu_increment_y();
void ppu_palette_corrupt(uint8_t pixel);
void ppu_sprite_dot();
