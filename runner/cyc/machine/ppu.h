// ppu.h - the picture processor as the machine sees it: two half-steps per
// dot driven by the master clock, the register ports at $2000-$3FFF, and the
// per-frame outputs (the picture, the background-opacity mask and one scroll
// record per line).
//
// The PPU is modelled at the level of its latches ("LLE"). A dot with
// rendering off and nothing in flight takes the quiet path, a few stores; a
// dot with rendering on and nothing in flight, outside the pre-render line and
// the dots with line events or address updates, takes the steady path, the
// full step without its checks for what cannot happen there, and so does one
// of a visible line in which a $2005 or $2006 write, or a $2001 write that
// keeps the show bits, is still landing (the landing path, dot by dot);
// everything else runs the full latch-level step. State lives in ppu.st and
// the memories behind it (machine_state.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "runner/cyc/machine/palette.h"
#include "runner/cyc/machine/state_field.h"

// The picture: pixel = (emphasis << 6) | colour, values 0-511, row-major.
// Emphasis is $2001 bits 5-7 in that order (red and green exchanged on PAL).
struct ppu_frame {
    uint16_t pixels[240 * 256];
};
extern ppu_frame ppu_picture;

// 1 where the background pixel was nonzero in its frame; read by the game plugin.
extern uint8_t bg_opaque_mask[240 * 256];

// Scroll and table state of one visible line, taken at its dot 1.
struct ppu_line_record {
    uint16_t v;
    uint8_t fine_x;
    uint8_t ctrl;  // $2000 layout: sprite16 << 5 | bg_table << 4 | sprite_table << 3
    uint8_t mask;  // $2001 layout: emphasis << 5 | show_spr << 4 | show_bg << 3 | show_spr8 << 2 | show_bg8 << 1 | greyscale
};
extern ppu_line_record ppu_line_snapshot[240];

// Outside the saved block: 1 while every CPU-access latch rests, and the
// cached path choice (PPU_PATH_*; 0 = decide again at the next half-step).
extern uint8_t ppu_bus_idle;
extern uint8_t ppu_path;

// 1: every half-dot runs the reference latch-level step, never the steady
// path. Both give the same state, picture and
// mask; tests and the benchmark compare them. 0 at load.
extern uint8_t ppu_reference_step;

// Scanline at which the PPU raises line_callback_due; -1 for none.
extern int32_t host_line_callback_line;

// Running behind: while allowed, the master clock only counts half-dots into
// ppu_pending, and the PPU catches up to the exact half-dot before anything
// can see or change it (register ports, board writes and reads, snapshots,
// hashes) and at once when ppu_pending reaches ppu_horizon, the half-dot of
// the next line event the CPU can notice: vblank rising and falling, the frame
// end, the line callback, the odd-frame skip. The Zapper and boards that
// watch the PPU bus keep the horizon at one half-dot (lockstep).
extern uint8_t ppu_behind;     // 1 while running behind is allowed
extern uint32_t ppu_pending;   // half-dots the clock has passed that the PPU has not run
extern uint32_t ppu_horizon;   // catch up as soon as ppu_pending reaches this

void ppu_power_on();
void ppu_phase_a();                                // first half of a dot (bus only)
void ppu_phase_b();                                // second half of a dot (bus only)
uint8_t ppu_read_register(uint16_t address);       // address & 7; runs bus ticks to place the access
// A $2002 read that lands half_dots past where the PPU stands, answered
// without catching up when no flag it reads and no io_bus bit can change on
// the way there; its effects are in place for the catch-up. False: read it
// with ppu_read_register.
bool ppu_read_status_ahead(uint32_t half_dots, uint8_t* value);
// The same read where half_dots lies inside the reach the last such read
// found (the flags and io_bus known to hold there); -1 past it, nothing done.
int ppu_read_status_reach(uint32_t half_dots);
void ppu_status_window_drop();                     // a setting such a read assumes changed (Zapper port, extra lines)
void ppu_write_register(uint16_t address, uint8_t value);
void ppu_invalidate_path_cache();                  // after the block was restored from a copy
void ppu_run_behind(bool allowed);                 // false: catch up and step in lockstep (the default)
void ppu_catch_up();                               // run the pending half-dots now
uint8_t* ppu_get_bg_opaque_mask();
const char* ppu_implementation_name();             // "LLE"

// The field table of ppu_state (109 rows, "scanline" to "color").
extern const state_field ppu_state_fields[];
extern const int ppu_state_field_count;
void ppu_dump_state(FILE* file);                   // "ppu.<name> <bytes>" per row
