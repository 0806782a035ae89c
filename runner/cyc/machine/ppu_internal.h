// ppu_internal.h - what the PPU's own files share: constants, the small
// per-dot helpers both paths run, and the entry points of the full path and
// the sprite unit, and the tiles: catching up, whole tiles of a visible
// line's steady dots (pixels, sprite fetches, prefetch) run eight dots at a
// time, and its end (337-340 and the wrap) as one step, and the dots left of
// a tile a catch-up stopped inside with their position known (those of a
// pixel tile at once where its reads are plain and its latches rest, the
// others one by one); all leave the state, picture and mask the steady step
// would. Nothing outside ppu*.cpp includes this.
#pragma once

#include <cstdint>

#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"

// Steady is full with its guards hoisted: decided only while nothing can
// leave it except a register access, which makes the choice undecided again.
// Landing is steady while a $2005 or $2006 write, or a $2001 write that keeps
// the show bits, is still on its way: the steady step dot by dot with the
// landings where the full step has them, and no tiles; it turns steady once
// they have landed. Writes that keep to these stay on the steady paths.
enum : uint8_t {
    PPU_PATH_UNDECIDED = 0,
    PPU_PATH_QUIET = 1,
    PPU_PATH_FULL = 2,
    PPU_PATH_STEADY = 3,
    PPU_PATH_LANDING = 4
};

constexpr uint16_t PPU_LAST_DOT = 340;
constexpr uint16_t PPU_LAST_LINE_NTSC = 261;
constexpr uint16_t PPU_LAST_LINE_PAL = 311;
// Each io_bus bit fades 1,786,830 dots (about a third of a second, just over
// 20 frames) after it was last driven.
constexpr uint64_t PPU_IO_DECAY_DOTS = 1786830;

// Moved on by every register access but a $2002 read, every drop of the
// sprite plan (OAM or the sprite height changed, the block restored) and the
// start of vblank: what a $2002 read ahead worked out about the flags stands
// until then.
extern uint32_t ppu_status_epoch;
// While running behind: the half-dots past where the PPU stands through which
// a $2002 read ahead falls inside the epoch's window, so that a poll skips its
// checks. Only a read ahead that found the window sets it; a catch-up and every
// move of the epoch clear it.
extern uint32_t ppu_status_reach;

inline void ppu_status_moved() {
    ppu_status_epoch++;
    ppu_status_reach = 0;
}

inline uint16_t ppu_last_line() { return region.pal ? PPU_LAST_LINE_PAL : PPU_LAST_LINE_NTSC; }

// A rendering line: visible lines and the pre-render line.
inline bool ppu_rendering_line(uint16_t line) { return line < 240 || line == ppu_last_line(); }

// The PAL PPU refreshes OAM during these vblank lines, rendering or not.
inline bool ppu_pal_refresh_line() {
    return region.pal && ppu.st.scanline >= 265 && ppu.st.scanline <= 310;
}

inline bool ppu_rendering_enabled() { return ppu.st.show_bg | ppu.st.show_spr; }

// Boards and devices that see each fetch, read end or pixel as it happens:
// with them the PPU never runs more than one dot at a time.
inline bool ppu_fetches_observed() {
    return cart.mapper == 9 || cart.mapper == 10 || zapper.port || cart.watch_ppu_bus;
}

// Palette RAM index of a palette address: $3F10/$14/$18/$1C fold onto $3F00/$04/$08/$0C.
inline uint8_t ppu_palette_index(uint16_t address) {
    return (address & 3) ? (address & 0x1F) : (address & 0x0F);
}

// The colour a blanked picture shows: the entry v points at inside palette
// space, else the backdrop.
inline uint8_t ppu_blank_colour_index(uint16_t v) {
    return (v & 0x3F1F) >= 0x3F00 ? ppu_palette_index(v) : 0;
}


//-----------------------------------------------------------------------------
// Per-dot work both paths run; inline because it runs 5.4 million times a second.
//-----------------------------------------------------------------------------

// The end of the counter step: vblank and the late $2002 flags.
[[gnu::always_inline]] inline void ppu_counter_flag_latches() {
    ppu_state& s = ppu.st;
    // vblank rises on the edge of vset; a $2002 read in the same dot wins.
    s.vset_latch1 = !s.vset;
    if (s.vset && !s.vset_latch2) s.vblank = 1;
    if (s.read2002) {
        s.read2002 = 0;
        s.vblank = 0;
    }
    // Both flags reach $2002 through latches clocked on the same half-dot, so
    // no read position sees the overflow before a hit set in the same dot.
    s.overflow_late = s.overflow;
    s.s0hit_late = s.s0hit;
}

// The counter step: dot and line, the frame and line signals, vblank.
inline void ppu_counter_step() {
    ppu_state& s = ppu.st;
    if (zapper.port) zapper.dot_counter++;
    const uint16_t last = ppu_last_line();
    if (++s.dot > PPU_LAST_DOT) {
        s.dot = 0;
        if (s.scanline == 240 && extra_lines.line < extra_lines.scanlines) {
            // Extra lines repeat line 240; the bus holds the APU while they run.
            extra_lines.line++;
            extra_lines.active = 1;
        } else {
            extra_lines.line = 0;
            extra_lines.active = 0;
            if (++s.scanline > last) s.scanline = 0;
            if (s.scanline == host_line_callback_line) {
                run_ctl.line_callback_due = 1;
                run_ctl.cpu_stop = 1;
            }
        }
    }

    if (s.scanline == 241) {
        if (s.dot == 0) {
            s.vblank_pending = 1;
            ppu_status_moved();
        }
        if (s.dot == 1) {
            run_ctl.frame_done = 1;
            run_ctl.cpu_stop = 1;
        }
    } else if (s.scanline == last - 1) {
        if (s.dot == PPU_LAST_DOT) s.odd_frame ^= 1;
    } else if (s.scanline == last && s.dot == 1) {
        s.vblank = 0;
        s.s0hit = 0;
        s.s0hit_late = 0;
        s.overflow = 0;
        s.can_s0hit = 1;
    }

    ppu_counter_flag_latches();
}

// End of phase B on both paths: the vblank edge and the sprite-0 hit delay.
[[gnu::always_inline]] inline void ppu_phase_b_latches() {
    ppu_state& s = ppu.st;
    s.vset = s.vblank_pending;
    s.vset_latch2 = !s.vset_latch1;
    s.vblank_pending = 0;
    if (s.s0hit_pending2) {
        s.s0hit_pending2 = 0;
        s.s0hit = 1;
    }
    if (s.s0hit_pending1) {
        s.s0hit_pending1 = 0;
        s.s0hit_pending2 = 1;
    }
}

// The start and end of a steady dot of a visible line as the tiles run it:
// the flag latches and the idle bus (read strobe on even dots, address latch
// on odd ones; the boards that act on the strobe's end never take a tile).
[[gnu::always_inline]] inline void ppu_tile_dot_begin(uint16_t dot) {
    ppu_state& s = ppu.st;
    s.dot = dot;
    ppu_counter_flag_latches();
    s.blnk_latch = 0;
    s.pal_enable = 0;
    s.rd = !(dot & 1);
    s.ale = dot & 1;
}

[[gnu::always_inline]] inline void ppu_tile_dot_end() {
    ppu_phase_b_latches();
    ppu.st.ale = 0;
    ppu.st.wr = 0;
}

[[gnu::always_inline]] inline void ppu_shift_background() {
    ppu_state& s = ppu.st;
    s.bg_lo = static_cast<uint16_t>(s.bg_lo << 1);
    s.bg_hi = static_cast<uint16_t>(s.bg_hi << 1 | 1);
    s.attr_lo = static_cast<uint16_t>(s.attr_lo << 1 | (s.attr_latch & 1));
    s.attr_hi = static_cast<uint16_t>(s.attr_hi << 1 | ((s.attr_latch >> 1) & 1));
}

inline void ppu_oam2_reset_countdown_b() {
    ppu_state& s = ppu.st;
    if (s.oam2_reset && --s.oam2_reset == 0) {
        s.oam2_addr = 0;
        s.oam2_full = 0;
    }
}

// A pixel chosen three dots ago leaves the colour pipeline.
inline void ppu_output_pixel() {
    const ppu_state& s = ppu.st;
    const int x = s.dot - 4;
    if (x < 0 || x > 255) return;
    uint8_t colour = s.color[3];
    if (s.greyscale) colour &= 0x30;
    uint16_t e = s.emphasis;
    if (region.pal) e = static_cast<uint16_t>((e & 4) | (e & 1) << 1 | (e & 2) >> 1);
    const uint16_t pixel = static_cast<uint16_t>(e << 6 | colour);
    ppu_picture.pixels[s.scanline * 256 + x] = pixel;
    if (zapper.port) zapper_sense_light(x, s.scanline, pixel);
}

// The CIRAM page of a nametable address on a board that leaves A10 (and
// A11 with four screens) to the cartridge's wiring.
inline uint16_t ppu_wired_ciram_offset(uint16_t address) {
    if (cart.header.four_screen) return address & 0x0C00;
    switch (cart.mirroring) {
    case MIRROR_HORIZONTAL: return (address >> 1) & 0x0400;
    case MIRROR_VERTICAL: return address & 0x0400;
    case MIRROR_SINGLE_HIGH: return 0x0400;
    default: return 0;
    }
}

// The memory cell a strobed read of a bus address (below $3F00 or nametable
// space) sees when cart_ppu_reads_plain holds: no hooks.
[[gnu::always_inline]] inline uint8_t ppu_plain_byte(uint16_t address) {
    if (address & 0x2000) return ppu.nametable_ram[(address & 0x3FF) | ppu_wired_ciram_offset(address)];
    const unsigned slot = (address >> 10) & 7;
    if (cart.ciram_slots & (1u << slot)) return ppu.nametable_ram[(cart.chr_off[slot] | (address & 0x3FF)) & 0xFFF];
    uint32_t i = cart.chr_off[slot] | (address & 0x3FFu);
    // CHR RAM smaller than a bank repeats; the compare skips the division.
    if (cart.chr_is_ram && i >= cart.chr_size && cart.chr_size) i %= cart.chr_size;
    return cart.chr[i];
}

// ppu_bus_access with the read strobe up and no write strobe, as every tile
// read is, when cart_ppu_reads_plain holds: the same memory cell, no hooks.
// Forced inline: it is a handful of instructions in the tiles' inner steps.
[[gnu::always_inline]] inline uint8_t ppu_plain_read(ppu_state& s) {
    const uint8_t byte = ppu_plain_byte(static_cast<uint16_t>((s.vbus & 0x3F00) | s.octal_latch));
    s.vbus = static_cast<uint16_t>((s.vbus & 0xFF00) | byte);
    return byte;
}

// No register write is still landing (nor a $2006 copy fighting the Y
// increment, nor a palette corruption it set off).
inline bool ppu_landings_rest(const ppu_state& s) {
    return (s.w2005_delay | s.w2006_delay | s.copy_v | s.w2001_delay | s.w2001_oam_delay | s.w2001_emph_delay |
            s.palc_v_left) == 0;
}

// The flag latches of a tile's dots change nothing when no vblank edge,
// $2002 read or sprite-0 hit is on its way through them.
inline bool ppu_tile_latches_rest(const ppu_state& s) {
    return (s.vset | s.vblank_pending | s.read2002 | s.vset_latch2 | s.s0hit_pending1 | s.s0hit_pending2) == 0 &&
           s.vset_latch1 == 1;
}

// The strobes as a whole tile's last dot leaves them: first + 7 is even, so
// the read strobe is up and the address latch closed.
inline void ppu_tile_end_whole(ppu_state& s, uint16_t first) {
    s.dot = static_cast<uint16_t>(first + 7);
    s.rd = 1;
    s.ale = 0;
    s.wr = 0;
    s.blnk_latch = 0;
    s.pal_enable = 0;
}

// The pattern address of the sprite being fetched, from its row, attribute
// and tile (par_chr's tile bits): 8x16 sprites take their table from the
// tile's bit 0 and their half from the row, both flipped by vertical flip.
inline uint16_t ppu_sprite_pattern_address(const ppu_state& s) {
    uint16_t row = s.sprite_row & 7;
    if (s.load_attr & 0x80) row = 7 - row;
    if (!s.sprite16) return static_cast<uint16_t>(s.sprite_table << 12 | (s.par_chr & 0x0FF8) | row);
    const uint16_t half = static_cast<uint16_t>(((s.sprite_row & 8) << 1) ^ ((s.load_attr >> 7) << 4));
    return static_cast<uint16_t>((s.load_tile & 1) << 12 | half | (s.par_chr & 0x0FE8) | row);
}

// The pattern address of the fetch in progress: background outside the
// sprite fetches.
inline uint16_t ppu_pattern_address() {
    const ppu_state& s = ppu.st;
    if (s.dot < 256 || s.dot > 320) return static_cast<uint16_t>(s.bg_table << 12 | (s.par_chr & 0x0FF8) | ((s.v >> 12) & 7));
    return ppu_sprite_pattern_address(s);
}

// Last in every phase A: one step of the io_bus decay clock while any bit is set.
void ppu_decay_step_slow();
inline void ppu_decay_step() {
    if (ppu.st.io_bus != 0) ppu_decay_step_slow();
}

// The io_bus decay steps of n dots (a tile's, a run of tiles'): one add
// unless a deadline falls among them.
inline void ppu_decay_dots(uint64_t n) {
    ppu_state& s = ppu.st;
    if (s.io_bus == 0) return;
    if (s.io_decay_next - s.io_decay_clock - 1 >= n) {
        s.io_decay_clock += n;
        return;
    }
    for (uint64_t k = 0; k < n; k++) ppu_decay_step();
}

void ppu_land_2005();  // a delayed $2005 write reaches t and fine_x
void ppu_store_line_snapshot();

// Full path (ppu_render.cpp) and sprite unit (ppu_sprites.cpp).
void ppu_step_full();
void ppu_phase_b_full();
bool ppu_is_steady();          // the steady path may be chosen now
bool ppu_steady_dot_a();       // phase A on the steady path; false when this dot needs the full step
bool ppu_landing_dot_a();      // likewise on the landing path; turns the path steady once nothing lands
bool ppu_steady_dot_b();       // phase B likewise
bool ppu_tile_ready();         // the next eight dots are one whole steady tile of a visible line (pixels, sprite fetches or prefetch)
uint32_t ppu_run_tiles(uint32_t max_tiles);  // runs it (both phases of each dot) as the steady steps would, and up to max_tiles - 1 more whole tiles of the line after it; how many ran
bool ppu_line_end_ready();     // the next five dots are a steady line end, 337-340 and the wrap into dot 0
void ppu_run_line_end();       // runs them as the steady steps would
bool ppu_dots_ready();         // the next dot is a steady dot of a visible line, 2-340
uint32_t ppu_run_dots(uint32_t max_dots);  // runs up to max_dots of them, no further than the tile's or line's end; how many ran
bool ppu_landing_dots_ready(); // the next dot is a pixel dot (2-256) of a visible line on the landing path, no $2006 write landing
uint32_t ppu_run_landing_dots(uint32_t max_dots);  // runs up to max_dots of them, to the tile's end or until nothing lands; how many ran
bool ppu_pixel_half_ready();   // the next half-dot is phase A of a steady pixel dot of a visible line past its first (2-256)
void ppu_run_pixel_half_a();   // runs it as the steady step would, leaving phase B to it
void ppu_sprite_fetch_dots(uint16_t first, uint32_t count);  // dots first.. of one sprite-fetch tile, both phases of each
void ppu_sprite_dot_steady();  // ppu_sprite_dot on a visible line, evaluation on, nothing pending
uint8_t ppu_sprite_tile(uint16_t first);  // the sprite unit's part of a tile; the overflow its last dot saw
uint8_t ppu_sprite_tiles(uint16_t first, uint32_t count);  // of count tiles from first; the overflow the last one's last dot saw
uint8_t ppu_sprite_dots(uint16_t first, uint32_t count);   // of count dots from first inside one clearing or evaluating tile; the overflow the last dot saw
void ppu_sprite_plan_drop();               // OAM, the sprite height or the whole block changed
extern uint32_t ppu_sprite_plan_epoch;     // counts the drops: what summarises OAM keeps the count it was made at
void ppu_sprite_fetch_tiles(uint16_t first, uint32_t count, bool plain);  // count whole tiles of sprite fetches, both phases of each dot; plain: cart_ppu_reads_plain
uint8_t ppu_bus_access();
void ppu_background_fetch_step();
void ppu_increment_y();
void ppu_palette_corrupt(uint8_t pixel);
void ppu_sprite_dot();
