// PPU: timing, registers and open bus.
//
// Index
//   [SECTION] Globals and power-on
//   [SECTION] Half-dot dispatch and the path choice
//   [SECTION] Running behind: catch-up and the event horizon
//   [SECTION] Counter step, flag latches, decay
//   [SECTION] Quiet path
//   [SECTION] Register writes
//   [SECTION] Register reads
//   [SECTION] Field table and dump
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ppu_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Globals and power-on
//-----------------------------------------------------------------------------

ppu_frame ppu_picture;
uint8_t bg_opaque_mask[240 * 256];
ppu_line_record ppu_line_snapshot[240];
uint8_t ppu_bus_idle;
uint8_t ppu_path;
uint8_t ppu_reference_step;
int32_t host_line_callback_line = -1;
uint8_t ppu_behind;
uint32_t ppu_status_epoch;
uint32_t ppu_status_reach;
uint32_t ppu_pending;
uint32_t ppu_horizon = 1;

namespace {

void ppu_restart_behind();

constexpr uint8_t POWER_ON_PALETTE[32] = {
    0x00, 0x00, 0x28, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01, 0x20, 0x00, 0x08, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
};

}  // namespace

void ppu_power_on() {
    std::memset(&ppu.st, 0, sizeof ppu.st);
    std::memset(ppu.oam, 0, sizeof ppu.oam);
    ppu_sprite_plan_drop();
    std::memset(ppu.nametable_ram, 0, sizeof ppu.nametable_ram);
    // CIRAM wakes up in stripes: $0F where index bits 1 and 4 differ, else $F0.
    for (unsigned i = 0; i < 2048; i++) ppu.nametable_ram[i] = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
    std::memset(ppu.st.oam2, 0xFF, sizeof ppu.st.oam2);
    ppu.st.io_decay_next = ~uint64_t{0};
    ppu.st.odd_frame = 1;
    std::memcpy(ppu.palette_ram, POWER_ON_PALETTE, sizeof POWER_ON_PALETTE);
    std::memset(&ppu_picture, 0, sizeof ppu_picture);
    std::memset(ppu_line_snapshot, 0, sizeof ppu_line_snapshot);
    std::memset(bg_opaque_mask, 0, sizeof bg_opaque_mask);
    ppu_bus_idle = 0;
    ppu_path = PPU_PATH_UNDECIDED;
    // machine_power_on steps the PPU directly; a run allows running behind again.
    ppu_behind = 0;
    ppu_pending = 0;
    ppu_horizon = 1;
    ppu_status_reach = 0;
}

void ppu_invalidate_path_cache() {
    ppu_bus_idle = 0;
    ppu_sprite_plan_drop();
    ppu_path = PPU_PATH_UNDECIDED;
    ppu_restart_behind();
}

uint8_t* ppu_get_bg_opaque_mask() { return bg_opaque_mask; }

const char* ppu_implementation_name() { return "LLE"; }

//-----------------------------------------------------------------------------
// [SECTION] Half-dot dispatch and the path choice
//-----------------------------------------------------------------------------

namespace {

// Quiet: rendering off, no CPU access in any latch, no delayed effect pending.
bool ppu_is_quiet() {
    const ppu_state& s = ppu.st;
    if (ppu_pal_refresh_line()) return false;
    const uint8_t busy = s.rl[0] | s.rl[2] | s.rl[4] | s.wl[0] | s.wl[2] | s.wl[4] | s.rd_sr | s.wr_sr | s.pd_rb |
                         s.rd_ale | s.wr_ale | s.db_par | s.tstep_latch | s.commit | s.palc_v_left | s.palc_disabled |
                         s.oamc_disabled_now | s.oamc_disabled | s.w2006_delay | s.w2005_delay | s.w2001_emph_delay |
                         s.w2001_oam_delay | s.w2001_delay | s.skipped_dot | s.instant_spr | s.instant_bg |
                         s.eval_spr | s.eval_bg | s.show_spr | s.show_bg;
    return busy == 0 && (s.rl[1] & s.rl[3] & s.wl[1] & s.wl[3]) == 1;
}

void ppu_decide_path() {
    if (ppu_is_quiet())
        ppu_path = PPU_PATH_QUIET;
    else if (ppu_reference_step || !ppu_is_steady())
        ppu_path = PPU_PATH_FULL;
    else
        ppu_path = ppu_landings_rest(ppu.st) ? PPU_PATH_STEADY : PPU_PATH_LANDING;
}

void ppu_step_quiet();

}  // namespace

void ppu_phase_a() {
    if (ppu_path == PPU_PATH_STEADY && ppu_steady_dot_a()) return;
    if (ppu_path == PPU_PATH_LANDING && ppu_landing_dot_a()) return;
    if (ppu_path == PPU_PATH_UNDECIDED || (region.pal && ppu.st.scanline > 263)) ppu_decide_path();
    if (ppu_path == PPU_PATH_QUIET) {
        ppu_step_quiet();
    } else {
        ppu_step_full();
        if (!ppu_rendering_enabled())
            ppu_path = PPU_PATH_UNDECIDED;
        else if (ppu_path == PPU_PATH_FULL && (ppu.st.dot & 7) == 0 && !ppu_reference_step)
            ppu_path = PPU_PATH_UNDECIDED;  // an access that has settled since may allow the steady path from the next tile
    }
    if (cart.watch_ppu_bus) cart_ppu_addr_watch(ppu.st.vbus);
}

void ppu_phase_b() {
    if ((ppu_path == PPU_PATH_STEADY || ppu_path == PPU_PATH_LANDING) && ppu_steady_dot_b()) return;
    if (ppu_path == PPU_PATH_UNDECIDED) ppu_decide_path();
    if (ppu_path >= PPU_PATH_FULL) {
        ppu_phase_b_full();
        if (!ppu_rendering_enabled()) ppu_path = PPU_PATH_UNDECIDED;
        return;
    }
    ppu_oam2_reset_countdown_b();
    ppu_phase_b_latches();
    ppu.st.ale = 0;
    ppu.st.wr = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Running behind: catch-up and the event horizon
//-----------------------------------------------------------------------------

namespace {

// The kind of the next half-dot, which alternate: 1 when it is a phase B.
uint8_t ppu_next_is_b;

// The clock places dots at (tick + align) & 3 (NTSC) or (tick + phase) % 5
// (PAL): 0 is phase A, 2 phase B, 1 and 3 (and 4 on PAL) none. hw.tick is the
// next tick to run.
uint8_t ppu_next_half_from_clock() {
    const unsigned m = region.pal ? (hw.tick + region.phase) % 5u : (hw.tick + hw.align) & 3u;
    return (m == 1 || m == 2) ? 1 : 0;
}

// Dots until the counter step enters (line, dot), in (0, frame]. Extra lines
// and the odd-frame skip are not counted: the horizon keeps them in lockstep
// or ends at them.
uint32_t ppu_dots_until(uint16_t line, uint16_t dot) {
    const ppu_state& s = ppu.st;
    const int32_t frame = (ppu_last_line() + 1) * (PPU_LAST_DOT + 1);
    int32_t n = (line * (PPU_LAST_DOT + 1) + dot) - (s.scanline * (PPU_LAST_DOT + 1) + s.dot);
    if (n <= 0) n += frame;
    return static_cast<uint32_t>(n);
}

// How many half-dots may pend: up to and including the phase A that enters the
// next line event the CPU can notice. The NMI input is sampled every cycle
// from the lagging vblank, which only these events and a $2002 read change.
void ppu_schedule() {
    ppu_horizon = 1;
    ppu_status_reach = 0;
    if (!ppu_behind || ppu_reference_step || zapper.port || cart.watch_ppu_bus) return;
    const ppu_state& s = ppu.st;
    if (s.read2002) return;
    const bool extra = extra_lines.scanlines != 0;
    // Extra lines repeat line 240 and hold the APU, which reads that every cycle.
    if (extra && s.scanline >= 239 && s.scanline <= 241) return;
    const uint16_t last = ppu_last_line();
    // The first of the frame's events after where the PPU stands:
    // vblank_pending at 241:0, then the frame end at 241:1, vblank falling at
    // last:1, and the odd-frame skip at 0:0 of the next frame.
    constexpr uint32_t LINE = PPU_LAST_DOT + 1;
    const uint32_t at = s.scanline * LINE + s.dot;
    uint32_t dots;
    if (at < 241 * LINE)
        dots = 241 * LINE - at;
    else if (at == 241 * LINE)
        dots = 1;
    else if (at <= last * LINE)
        dots = last * LINE + 1 - at;
    else
        dots = (last + 1u) * LINE - at;
    if (host_line_callback_line >= 0 && host_line_callback_line <= last)
        dots = std::min(dots, ppu_dots_until(static_cast<uint16_t>(host_line_callback_line), 0));
    if (extra) dots = std::min(dots, ppu_dots_until(239, 0));
    ppu_horizon = ppu_next_is_b ? 2 * dots : 2 * dots - 1;
}

// The pending half-dots are dropped: the caller restored the block and the
// clock together.
void ppu_restart_behind() {
    ppu_pending = 0;
    ppu_next_is_b = ppu_next_half_from_clock();
    ppu_schedule();
}

// A span shorter than this is not worth its two probe dots and the compare.
constexpr uint32_t PPU_SPAN_MIN_DOTS = 8;

// The dots, by the dot they enter, in which a quiet or steady step does the
// same thing whatever the dot: vblank lines up to the line wrap (and short of
// the odd-frame toggle), and on rendering lines with rendering off the stretch
// of pixels, the sprite-fetch dots and the tile prefetch. 0 when none.
uint16_t ppu_uniform_stretch_end(uint16_t line, uint16_t entered) {
    const uint16_t last = ppu_last_line();
    if (line >= 240 && line < last) {
        if (line == 241 && entered <= 1) return 0;
        return line == last - 1 ? PPU_LAST_DOT - 1 : PPU_LAST_DOT;
    }
    if (entered >= 5 && entered <= 256) return 256;
    if (entered >= 260 && entered <= 320) return 320;
    if (entered >= 321 && entered <= 338) return 338;
    return 0;
}

// Runs up to max_dots whole dots (phase A then B) from the start of a dot and
// returns how many it ran. Two dots run as usual; when the second changed the
// block only by moving the dot (and the decay clock), every further dot of the
// same uniform stretch would too, so the counters jump and the picture and
// mask get what those dots would have written. Boards that see every fetch
// end (MMC2, MMC4) step dot by dot.
uint32_t ppu_run_uniform_span(uint32_t max_dots) {
    ppu_state& s = ppu.st;
    const uint16_t line = s.scanline;
    const uint16_t end = ppu_uniform_stretch_end(line, static_cast<uint16_t>(s.dot + 1));
    if (max_dots < 2 + PPU_SPAN_MIN_DOTS || end < s.dot + 2 + PPU_SPAN_MIN_DOTS) return 0;
    if (ppu_fetches_observed()) return 0;

    ppu_phase_a();
    ppu_phase_b();
    const uint8_t path = ppu_path;
    // The steady step is uniform only on the vblank lines; on the others it renders.
    const bool blank_line = line >= 240 && line < ppu_last_line();
    if (path != PPU_PATH_QUIET && !(path == PPU_PATH_STEADY && blank_line)) return 1;
    ppu_state expected;
    std::memcpy(&expected, &s, sizeof s);
    ppu_phase_a();
    ppu_phase_b();
    expected.dot = s.dot;
    if (expected.io_bus) expected.io_decay_clock++;
    if (ppu_path != path || std::memcmp(&expected, &s, sizeof s) != 0) return 2;

    uint32_t skip = std::min<uint32_t>(max_dots - 2, end - s.dot);
    // Stop short of the next bit of io_bus that fades.
    if (s.io_bus) skip = static_cast<uint32_t>(std::min<uint64_t>(skip, s.io_decay_next - s.io_decay_clock - 1));
    if (line < 240 && s.dot <= 256) {
        const uint16_t pixel = ppu_picture.pixels[line * 256 + s.dot - 4];
        std::fill_n(&ppu_picture.pixels[line * 256 + s.dot - 3], skip, pixel);
        std::fill_n(&bg_opaque_mask[line * 256 + s.dot], skip, uint8_t{0});
    }
    s.dot = static_cast<uint16_t>(s.dot + skip);
    if (s.io_bus) s.io_decay_clock += skip;
    return 2 + skip;
}

}  // namespace

void ppu_catch_up() {
    uint32_t n = ppu_pending;
    ppu_pending = 0;
    if (n && ppu_next_is_b) {
        ppu_phase_b();
        n--;
        ppu_next_is_b = 0;
    }
    // The last pending half-dot may be a line event; spans stop short of it.
    // A tile holds none, so it may end the run; a line end runs its wrap into
    // dot 0 whole, which it only gets to when that wrap is no stop of the horizon.
    while (n >= 2) {
        // A write that has settled leaves the choice open at a tile's start.
        if (ppu_path == PPU_PATH_UNDECIDED) ppu_decide_path();
        if (n >= 16 && ppu_tile_ready()) {
            n -= 16 * ppu_run_tiles(n / 16);
            continue;
        }
        if (n >= 10 && ppu_line_end_ready()) {
            ppu_run_line_end();
            n -= 10;
            continue;
        }
        // A stop inside a tile: its remaining dots without the dispatch of the half-dot step.
        if (ppu_dots_ready()) {
            n -= 2 * ppu_run_dots(n / 2);
            continue;
        }
        if (ppu_landing_dots_ready()) {
            n -= 2 * ppu_run_landing_dots(n / 2);
            continue;
        }
        const uint32_t dots = ppu_run_uniform_span((n - 1) / 2);
        if (dots) {
            n -= 2 * dots;
            continue;
        }
        ppu_phase_a();
        ppu_phase_b();
        n -= 2;
    }
    if (n) {
        if (ppu_path == PPU_PATH_UNDECIDED) ppu_decide_path();
        if (ppu_pixel_half_ready())
            ppu_run_pixel_half_a();
        else
            ppu_phase_a();
        ppu_next_is_b = 1;
    }
    ppu_schedule();
}

void ppu_run_behind(bool allowed) {
    ppu_catch_up();
    // Where the horizon could only ever be one half-dot, the clock steps the PPU itself.
    const bool lockstep = ppu_reference_step || zapper.port || cart.watch_ppu_bus;
    ppu_behind = (allowed && !lockstep) ? 1 : 0;
    ppu_restart_behind();
}

//-----------------------------------------------------------------------------
// [SECTION] Counter step, flag latches, decay
//-----------------------------------------------------------------------------

namespace {

// Without a branch per bit (every answered $2002 read comes here): measured
// from the clock, a deadline ahead of it lands below ~clock and one at or
// behind it at ~clock or above, so the least distance is the next deadline.
void ppu_decay_recompute_next() {
    ppu_state& s = ppu.st;
    const uint64_t clock = s.io_decay_clock;
    uint64_t least = ~uint64_t{0};
#pragma GCC unroll 8
    for (uint64_t deadline : s.io_decay_deadline) least = std::min(least, deadline - clock - 1);
    s.io_decay_next = least < ~clock ? clock + 1 + least : ~uint64_t{0};
}

// The driven bits of io_bus hold their level for PPU_IO_DECAY_DOTS more dots.
void ppu_io_refresh(uint8_t bits) {
    ppu_state& s = ppu.st;
    if (bits == 0xFF) {
        // Every register write: all bits fade together, the next deadline is theirs.
        for (uint64_t& deadline : s.io_decay_deadline) deadline = s.io_decay_clock + PPU_IO_DECAY_DOTS;
        s.io_decay_next = s.io_decay_clock + PPU_IO_DECAY_DOTS;
        return;
    }
    for (int b = 0; b < 8; b++)
        if (bits & (1u << b)) s.io_decay_deadline[b] = s.io_decay_clock + PPU_IO_DECAY_DOTS;
    ppu_decay_recompute_next();
}

}  // namespace

void ppu_decay_step_slow() {
    ppu_state& s = ppu.st;
    if (++s.io_decay_clock != s.io_decay_next) return;
    for (int b = 0; b < 8; b++)
        if (s.io_decay_deadline[b] == s.io_decay_clock) s.io_bus &= static_cast<uint8_t>(~(1u << b));
    ppu_decay_recompute_next();
}

void ppu_store_line_snapshot() {
    const ppu_state& s = ppu.st;
    ppu_line_record& r = ppu_line_snapshot[s.scanline];
    r.v = s.v;
    r.fine_x = s.fine_x;
    r.ctrl = static_cast<uint8_t>(s.sprite16 << 5 | s.bg_table << 4 | s.sprite_table << 3);
    r.mask = static_cast<uint8_t>(s.emphasis << 5 | s.show_spr << 4 | s.show_bg << 3 | s.show_spr8 << 2 |
                                  s.show_bg8 << 1 | s.greyscale);
}

//-----------------------------------------------------------------------------
// [SECTION] Quiet path
//-----------------------------------------------------------------------------

namespace {

void ppu_step_quiet() {
    ppu_state& s = ppu.st;
    ppu_counter_step();

    s.blnk_latch = 1;
    s.rd = 0;
    s.pal_enable = (s.vbus & 0x3F00) == 0x3F00;
    cart_ppu_read_end(0);
    s.oam_latch = s.oam_buffer;
    s.ale = 0;
    s.copy_v = 0;
    if (s.oam2_reset) s.oam2_reset--;

    const uint16_t line = s.scanline;
    const uint16_t dot = s.dot;
    const bool rendering_line = ppu_rendering_line(line);
    if (rendering_line && dot >= 257) {
        if (dot <= 320) s.cur_has_s0 = s.next_has_s0;
        s.oam_buffer_in = ppu.oam[s.oam_addr];
        if (dot == 339) std::memset(s.spr_x, 0, sizeof s.spr_x);
    }

    s.render_count = 0;
    s.vbus = s.v;

    s.color[3] = s.color[2];
    s.color[2] = s.color[1];
    s.color[1] = s.color[0];

    if (rendering_line && dot >= 1 && dot <= 256) {
        if (line < 240) {
            if (dot == 1) ppu_store_line_snapshot();
            bg_opaque_mask[line * 256 + dot - 1] = 0;
            s.color[0] = ppu.palette_ram[ppu_blank_colour_index(s.v)] & 0x3F;
        }
        for (uint8_t& x : s.spr_x)
            if (x) x--;
    }

    if (line < 240 && dot >= 4 && dot <= 259) ppu_output_pixel();
    ppu_decay_step();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Register writes
//-----------------------------------------------------------------------------

namespace {

// $2001: how many dots the show bits and the OAM-corruption mark lag the
// write, by region and CPU/PPU alignment. The show bits land in the second
// phase A after the access at every alignment, so a program synchronised
// with vblank sees the background switch at the same pixel at all four.
struct w2001_delays {
    uint8_t show, oam;
};
constexpr w2001_delays W2001_DELAY_NTSC[4] = {{2, 2}, {2, 3}, {2, 3}, {2, 2}};
constexpr w2001_delays W2001_DELAY_PAL = {2, 2};

void ppu_write_2001(uint8_t value, uint8_t previous_bus) {
    ppu_state& s = ppu.st;
    const w2001_delays d = region.pal ? W2001_DELAY_PAL : W2001_DELAY_NTSC[hw.align & 3];
    s.w2001_delay = d.show;
    s.w2001_oam_delay = d.oam;
    const bool was_rendering = ppu_rendering_enabled();
    const bool turns_on = (value & 0x18) != 0;
    s.w2001_was_rendering = was_rendering;
    s.instant_bg = s.show_bg;
    s.instant_spr = s.show_spr;
    const bool rendering_line = s.scanline <= 240 || s.scanline == ppu_last_line();
    if (was_rendering && !turns_on && rendering_line) {
        s.oamc_disabled_now = 1;
        if (s.dot % 8 < 2 && s.dot <= 250 && (s.v & 0x3FFF) >= 0x3C00) s.palc_disabled = 1;
    }
    // Switching back on during a rendering line cancels the pending OAM
    // corruption at every alignment: a game that blanks a band of lines
    // mid-frame keeps its sprites.
    if (!was_rendering && turns_on && rendering_line && s.oamc_pending) s.oamc_reenabled = 1;

    // Alignments 0 and 3 see the old bus value on the greyscale and blue
    // lines for a moment; 1 and 2 keep the current blue bit.
    uint8_t blue;
    if (hw.align == 0 || hw.align == 3) {
        s.greyscale = previous_bus & 1;
        blue = (previous_bus >> 7) & 1;
    } else {
        blue = (s.emphasis >> 2) & 1;
    }
    s.emphasis = static_cast<uint8_t>(((value >> 5) & 3) | blue << 2);
    s.w2001_emph_delay = 2;
    s.w2001_value = value;
}

// The $2005 latch takes the bus value at once and the written value when
// the write lands; the toggle moves only then.
void ppu_apply_2005(uint8_t value) {
    ppu_state& s = ppu.st;
    if (s.addr_latch == 0) {
        s.fine_x = value & 7;
        s.t = static_cast<uint16_t>((s.t & 0x7FE0) | (value >> 3));
    } else {
        s.t = static_cast<uint16_t>((s.t & 0x0C1F) | (value & 7) << 12 | (value & 0xF8) << 2);
    }
}

}  // namespace

void ppu_land_2005() {
    ppu_state& s = ppu.st;
    ppu_apply_2005(s.w2005_value);
    s.addr_latch ^= 1;
}

namespace {

// A register port places its access later in the cycle; the PPU is caught up
// on both sides so the port sees the half-dot the ticks reached, and the
// horizon follows what the port changed (a $2002 read).
void ppu_port_ticks(int count) {
    ppu_catch_up();
    bus_run_ticks(count);
    ppu_catch_up();
}

// Whether a register write leaves the steady paths as they are: what it
// changes at once the steady step reads as it goes, and what lands later the
// landing path carries ($2001 only with the show bits it finds).
bool ppu_write_keeps_steady(uint8_t reg, uint8_t value) {
    if (ppu_path != PPU_PATH_STEADY && ppu_path != PPU_PATH_LANDING) return false;
    const ppu_state& s = ppu.st;
    switch (reg) {
    case 0:
    case 5:
    case 6: return true;
    case 1: return ((value >> 3) & 3) == (s.show_spr << 1 | s.show_bg);
    default: return false;
    }
}

}  // namespace

void ppu_write_register(uint16_t address, uint8_t value) {
    ppu_catch_up();
    ppu_status_moved();
    ppu_state& s = ppu.st;
    const uint8_t previous_bus = hw.data_bus;
    const bool keep_steady = ppu_write_keeps_steady(address & 7, value);
    if (!keep_steady) ppu_path = PPU_PATH_UNDECIDED;
    s.io_bus = value;
    ppu_io_refresh(0xFF);

    switch (address & 7) {
    case 0:
        s.t = static_cast<uint16_t>((s.t & ~0x0C00) | (previous_bus & 3) << 10);
        ppu_port_ticks(2);
        s.nmi_enable = (value >> 7) & 1;
        s.inc32 = (value >> 2) & 1;
        if (s.sprite16 != ((value >> 5) & 1)) ppu_sprite_plan_drop();
        s.sprite16 = (value >> 5) & 1;
        s.t = static_cast<uint16_t>((s.t & ~0x0C00) | (value & 3) << 10);
        // The pattern fetches take the table bits 4 ticks after the access,
        // a whole dot on from the access's own point in its dot: a program
        // synchronised with vblank sees a table switch reach the same fetch
        // at every alignment. PAL, unmeasured, keeps the 2 ticks.
        if (!region.pal) ppu_port_ticks(2);
        s.sprite_table = (value >> 3) & 1;
        s.bg_table = (value >> 4) & 1;
        break;
    case 1:
        ppu_write_2001(value, previous_bus);
        break;
    case 2:
        break;
    case 3:
        s.oam_addr = value;
        break;
    case 4:
        ppu_sprite_plan_drop();
        if (ppu_pal_refresh_line() ||
            (ppu_rendering_enabled() && (s.scanline < 240 || s.scanline >= ppu_last_line()))) {
            s.oam_addr = static_cast<uint8_t>((s.oam_addr + 4) & 0xFC);
        } else {
            ppu.oam[s.oam_addr] = (s.oam_addr & 3) == 2 ? (value & 0xE3) : value;
            s.oam_addr++;
        }
        break;
    case 5:
        s.w2005_delay = (!region.pal && hw.align == 2) ? 2 : 1;
        s.w2005_value = value;
        ppu_apply_2005(previous_bus);
        break;
    case 6:
        if (s.addr_latch == 0) {
            s.t = static_cast<uint16_t>((s.t & 0x00FF) | (value & 0x3F) << 8);
        } else {
            s.t = static_cast<uint16_t>((s.t & 0x7F00) | value);
            s.w2006_old_v = s.v;
            s.w2006_value = s.t;
            s.w2006_delay = (!region.pal && hw.align == 2) ? 5 : 4;
        }
        s.addr_latch ^= 1;
        break;
    case 7:
        s.write_data = value;
        ppu_port_ticks(7);
        s.wr_sr = 1;
        ppu_bus_idle = 0;
        break;
    }
    if (keep_steady)
        ppu_path = ppu_landings_rest(s) ? PPU_PATH_STEADY : PPU_PATH_LANDING;
    else
        ppu_path = PPU_PATH_UNDECIDED;
}

//-----------------------------------------------------------------------------
// [SECTION] Register reads
//-----------------------------------------------------------------------------

namespace {

// Per line, the sprites whose Y puts them in range (bit i for sprite i), and
// the lines whose sprite evaluation can set the overflow flag, those with at
// least eight sprites in range: next[l] is the first such line at or after
// l, 240 for none. For one OAM and sprite height; kept while the sprite plan
// is: everything that changes OAM or the height drops both.
struct sprite_lines {
    uint32_t epoch = 0;
    uint8_t sprite16 = 0xFF;
    uint8_t next[241];
    uint64_t in_range[240];
};
sprite_lines status_lines;

const sprite_lines& ppu_sprite_lines() {
    sprite_lines& c = status_lines;
    const uint8_t sprite16 = ppu.st.sprite16;
    if (c.sprite16 == sprite16 && c.epoch == ppu_sprite_plan_epoch) return c;
    c.epoch = ppu_sprite_plan_epoch;
    c.sprite16 = sprite16;
    const unsigned height = sprite16 ? 16 : 8;
    std::memset(c.in_range, 0, sizeof c.in_range);
    for (unsigned i = 0; i < 64; i++)
        for (unsigned line = ppu.oam[i * 4]; line < ppu.oam[i * 4] + height && line < 240; line++)
            c.in_range[line] |= uint64_t{1} << i;
    c.next[240] = 240;
    for (int line = 239; line >= 0; line--)
        c.next[line] = __builtin_popcountll(c.in_range[line]) >= 8 ? static_cast<uint8_t>(line) : c.next[line + 1];
    return c;
}

// Whether the evaluation under way (past dot 65) may still set the overflow
// flag: only once secondary OAM is full. Until then a walk aligned on the Y
// bytes compares only those, so it fills only if as many of the sprites
// still ahead of it are in range as slots are free. After the wrap it only reads.
bool ppu_evaluation_may_overflow(const ppu_state& s) {
    if (s.eval_wrapped) return false;
    if (((s.oam_addr | s.oam2_addr) & 3) | s.eval_tick | s.oam2_full | s.eval_odd_corrupt | s.eval_nine ||
        s.oam2_addr >= 32)
        return true;
    const unsigned free = (32u - s.oam2_addr) / 4;
    const uint64_t ahead = ppu_sprite_lines().in_range[s.scanline] >> (s.oam_addr >> 2);
    return static_cast<unsigned>(__builtin_popcountll(ahead)) >= free;
}

// Whether a sprite-0 hit may reach the flags in the next `dots` counter steps
// (on lines up to end_line). A hit set at dot d (the pixel at x = d - 1) is
// in s0hit at d + 1 and in s0hit_late at d + 2, and slot 0 draws its eight
// pixels from the dot its counter runs out; each window below covers those
// dots with a margin. On this line slot 0 holds sprite 0 when cur_has_s0
// says so, its counter as it stands, until its planes have shifted out (or
// when they are clear); on the next whenever either flag is set
// (the whole line: its evaluation may be done, its fetches under way); and on
// the lines after, whose evaluation starts at OAM address 0, where OAM's Y
// puts sprite 0, from its X.
bool ppu_hit_may_meet(const ppu_state& s, uint32_t dots, uint32_t end_line) {
    constexpr uint32_t LINE = PPU_LAST_DOT + 1;
    constexpr uint32_t REACH = 12;  // the eight pixels and the latches' two dots, with a margin
    const uint32_t line = s.scanline;
    const uint32_t from = line * LINE + s.dot, to = from + dots;
    auto meets = [&](uint32_t l, uint32_t first_dot, uint32_t span) {
        return l * LINE + first_dot <= to && l * LINE + first_dot + span >= from;
    };
    if (s.cur_has_s0 && s.dot <= 256 && (s.spr_lo[0] | s.spr_hi[0]) && meets(line, s.dot + s.spr_x[0], REACH))
        return true;
    if (line + 1 > end_line) return false;
    if ((s.cur_has_s0 | s.next_has_s0) && meets(line + 1, 0, PPU_LAST_DOT)) return true;
    // Sprite 0 is drawn on the lines after those whose evaluation finds it;
    // the next line's evaluation is still to come before dot 65.
    const uint32_t first_hit = std::max<uint32_t>(ppu.oam[0] + 1u, line + (s.dot < 65 ? 1 : 2));
    const uint32_t last_hit = std::min<uint32_t>(ppu.oam[0] + (s.sprite16 ? 16u : 8u), end_line);
    for (uint32_t l = first_hit; l <= last_hit; l++)
        if (meets(l, ppu.oam[3], REACH)) return true;
    return false;
}

// Whether neither the sprite-0 hit nor the overflow flag can change in the
// next `dots` counter steps with rendering on and settled. Evaluation starts
// each visible line at OAM address 0 (the sprite fetches of the line before
// reset it), so sprite 0 is OAM byte 0's sprite and overflow needs eight
// sprites in range; an evaluation already under way may have started
// elsewhere, so inside one its own state says what it can still find.
bool ppu_status_flags_hold(const ppu_state& s, uint32_t dots) {
    const bool hit_possible = !s.s0hit && s.can_s0hit && s.show_bg;
    if (!hit_possible && s.overflow) return true;
    if (s.scanline >= 240) return true;  // the horizon ends the span before line 0
    if (s.render_count != 5) return false;
    // Inside an evaluation only past dot 65, where the next line's sprite 0
    // is known (next_has_s0).
    const bool evaluating = s.dot >= 65 && s.dot <= 256;
    if (evaluating ? s.dot == 65 : s.oam_addr != 0) return false;
    const uint32_t end_line = std::min<uint32_t>(s.scanline + (s.dot + dots) / (PPU_LAST_DOT + 1), 239);
    // A span that ends on this line short of its evaluation (dots 65-256)
    // meets none.
    const bool meets_evaluation = end_line > s.scanline || s.dot + dots >= 65;
    if (!s.overflow && meets_evaluation) {
        if (evaluating && ppu_evaluation_may_overflow(s)) return false;
        const uint32_t first_eval = s.scanline + (s.dot >= 65 ? 1 : 0);
        if (first_eval <= end_line && ppu_sprite_lines().next[first_eval] <= end_line) return false;
    }
    return !hit_possible || !ppu_hit_may_meet(s, dots, end_line);
}

// Frame positions (line * 341 + dot) through which the flags were found to
// hold, from where the PPU stood then; good while ppu_status_epoch is what it
// was. Within one epoch the PPU only moves on and stays in one frame, and
// nothing but its own steps changes what the window was worked out from.
struct status_window {
    uint32_t epoch = ~0u;
    uint32_t until = 0;
};
status_window status_hold;

// ppu_status_flags_hold, answered from the window when the span ends inside
// it. A span that holds starts a new window, as far as the flags hold from
// here (halving the doubt a few times), up to the start of vblank.
bool ppu_status_flags_hold_windowed(const ppu_state& s, uint32_t dots) {
    constexpr uint32_t LINE = PPU_LAST_DOT + 1;
    constexpr uint32_t VBLANK = 241 * LINE;
    const uint32_t at = s.scanline * LINE + s.dot;
    status_window& w = status_hold;
    if (w.epoch == ppu_status_epoch && at + dots <= w.until) return true;
    if (!ppu_status_flags_hold(s, dots)) return false;
    if (s.scanline >= 240 || at + dots >= VBLANK) return true;
    uint32_t good = dots, bad = VBLANK - at;
    if (ppu_status_flags_hold(s, bad)) {
        good = bad;
    } else {
        for (int i = 0; i < 8 && bad - good > 1; i++) {
            const uint32_t mid = good + (bad - good) / 2;
            if (ppu_status_flags_hold(s, mid))
                good = mid;
            else
                bad = mid;
        }
    }
    w.epoch = ppu_status_epoch;
    w.until = at + good;
    return true;
}

// The span ends inside the window and no $2002 read has marked the PPU since.
bool ppu_status_window_covers(const ppu_state& s, uint32_t dots) {
    const status_window& w = status_hold;
    return w.epoch == ppu_status_epoch && s.scanline * (PPU_LAST_DOT + 1u) + s.dot + dots <= w.until &&
           !s.read2002;
}

// The checks of a read ahead on the PPU as it stands, and the flags over the
// span. Out of line: a poll inside a window skips it and its calls.
[[gnu::noinline]] bool ppu_status_ahead_allowed(const ppu_state& s, uint32_t dots) {
    // vblank clear with no edge on its way, no hit latching, no $2005 write
    // still to flip the address latch.
    if ((s.vblank | s.read2002 | s.vset | s.vblank_pending | s.vset_latch2 | s.s0hit_pending1 | s.s0hit_pending2 |
         s.w2005_delay) != 0 ||
        s.vset_latch1 != 1)
        return false;
    // No $2001 write or OAM corruption still landing: rendering stays as it is.
    if (s.eval_bg != s.show_bg || s.eval_spr != s.show_spr || s.instant_bg != s.show_bg ||
        s.instant_spr != s.show_spr ||
        (s.w2001_delay | s.w2001_oam_delay | s.oamc_pending | s.oamc_disabled | s.oamc_disabled_now |
         s.skipped_dot) != 0)
        return false;
    return !ppu_rendering_enabled() || ppu_status_flags_hold_windowed(s, dots);
}

}  // namespace

void ppu_status_window_drop() { ppu_status_moved(); }

namespace {

// The read's effects, none of which the renderer sees: the catch-up runs the
// same steps with them in place, and the deadlines are those of the read's
// end (dots counter steps on). False where io_bus would change on the way.
[[gnu::always_inline]] inline bool ppu_status_answer(ppu_state& s, uint32_t dots, uint8_t* value) {
    const uint8_t result = static_cast<uint8_t>(s.s0hit << 6 | s.overflow << 5 | (s.io_bus & 0x1F));
    if ((s.io_bus != 0) != (result != 0)) return false;
    if (s.io_bus != 0 && s.io_decay_next - s.io_decay_clock <= dots) return false;
    // No deadline falls in between, so the next one is the same.
    s.addr_latch = 0;
    s.io_bus = result;
    const uint64_t deadline = s.io_decay_clock + (result != 0 ? dots : 0) + PPU_IO_DECAY_DOTS;
    // While io_bus is clear its clock stands, and polls find their deadlines
    // set already. A next deadline before all three old ones and the new one
    // is a low bit's, and stays the next.
    uint64_t* top = &s.io_decay_deadline[5];
    if (top[0] != deadline || top[1] != deadline || top[2] != deadline) {
        const uint64_t next = s.io_decay_next;
        const bool low_bit_next = next < top[0] && next < top[1] && next < top[2] && next < deadline;
        top[0] = top[1] = top[2] = deadline;
        if (!low_bit_next) ppu_decay_recompute_next();
    }
    *value = result;
    return true;
}

// What every read inside the reach answers: the flags hold there and io_bus
// keeps the low bits the first one found, so each finds what it left.
uint8_t ppu_status_reach_value;

// A read past the reach: the checks, and the reach the window gives from
// here. Only while running behind does the PPU stand still until the next
// catch-up, which clears the reach.
[[gnu::noinline]] bool ppu_read_status_checked(uint32_t dots, uint8_t* value) {
    ppu_state& s = ppu.st;
    // Inside a window only the PPU's own steps came since the checks passed
    // where it was made, and they change none of what those checks read
    // there (the vblank edges lie beyond it) but for a $2002 read's mark; the
    // settings they read end it when they change.
    if (!ppu_status_window_covers(s, dots) &&
        (region.pal || extra_lines.scanlines || ppu_fetches_observed() || !ppu_status_ahead_allowed(s, dots)))
        return false;
    if (!ppu_status_answer(s, dots, value)) return false;
    const status_window& w = status_hold;
    const uint32_t at = s.scanline * (PPU_LAST_DOT + 1u) + s.dot;
    if (!ppu_behind || w.epoch != ppu_status_epoch || w.until < at) return true;
    // A read of h half-dots ends (h + 1 - next_is_b) / 2 counter steps on:
    // inside the window, and while io_bus holds a bit short of the next
    // deadline, which the reads inside only move later. The three top
    // deadlines now agree, and only such reads move them until the reach ends.
    uint64_t reach = std::min<uint64_t>(ppu_horizon, 2 * uint64_t{w.until - at} + ppu_next_is_b + 1);
    if (s.io_bus != 0) {
        const uint64_t left = std::min<uint64_t>(s.io_decay_next - s.io_decay_clock, uint64_t{1} << 32);
        reach = std::min(reach, 2 * left - 1 + ppu_next_is_b);
    }
    ppu_status_reach = static_cast<uint32_t>(reach);
    ppu_status_reach_value = s.io_bus;
    return true;
}

// ppu_status_answer for a read inside the reach, where its checks are known
// to pass.
[[gnu::always_inline]] inline uint8_t ppu_status_reach_answer(uint32_t half_dots) {
    ppu_state& s = ppu.st;
    const uint8_t result = ppu_status_reach_value;
    s.addr_latch = 0;
    if (result != 0) {
        // The counter steps up to the read's end, each a step of the decay
        // clock while io_bus holds a bit.
        const uint32_t dots = (half_dots + 1 - ppu_next_is_b) / 2;
        const uint64_t deadline = s.io_decay_clock + dots + PPU_IO_DECAY_DOTS;
        uint64_t* top = &s.io_decay_deadline[5];
        if (top[0] != deadline) {
            const uint64_t next = s.io_decay_next;
            const bool low_bit_next = next < top[0] && next < deadline;
            top[0] = top[1] = top[2] = deadline;
            if (!low_bit_next) ppu_decay_recompute_next();
        }
    }
    return result;
}

}  // namespace

bool ppu_read_status_ahead(uint32_t half_dots, uint8_t* value) {
    if (half_dots >= ppu_status_reach) {
        if (half_dots >= ppu_horizon) return false;
        return ppu_read_status_checked((half_dots + 1 - ppu_next_is_b) / 2, value);
    }
    *value = ppu_status_reach_answer(half_dots);
    return true;
}

int ppu_read_status_reach(uint32_t half_dots) {
    if (half_dots >= ppu_status_reach) return -1;
    return ppu_status_reach_answer(half_dots);
}

uint8_t ppu_read_register(uint16_t address) {
    ppu_catch_up();
    ppu_state& s = ppu.st;
    // A $2002 read touches nothing the choice of a quiet or steady path looks
    // at; the polling loops of games read it every few dozen dots.
    const bool keep_path = (address & 7) == 2 && ppu_path != PPU_PATH_FULL;
    if (!keep_path) ppu_path = PPU_PATH_UNDECIDED;
    if ((address & 7) != 2) ppu_status_moved();
    uint8_t result;
    switch (address & 7) {
    case 2: {
        const uint8_t vblank = s.vblank;
        s.read2002 = 1;
        ppu_port_ticks(7);
        result = static_cast<uint8_t>(vblank << 7 | s.s0hit_late << 6 | s.overflow_late << 5 | (s.io_bus & 0x1F));
        s.addr_latch = 0;
        s.io_bus = result;
        ppu_io_refresh(0xE0);
        break;
    }
    case 4:
        ppu_port_ticks(7);
        result = ((ppu_rendering_enabled() && s.scanline < 240) || ppu_pal_refresh_line()) ? s.oam_latch
                                                                                             : ppu.oam[s.oam_addr];
        s.io_bus = result;
        ppu_io_refresh(0xFF);
        break;
    case 7:
        cart_ppudata_read();
        if ((s.vbus & 0x3FFF) >= 0x3F00) {
            // Palette reads bypass the buffer; the top two bits are open bus.
            result = static_cast<uint8_t>((ppu.palette_ram[ppu_palette_index(s.v)] & (s.greyscale ? 0x30 : 0x3F)) |
                                          (s.io_bus & 0xC0));
        } else {
            result = s.read_buffer;
        }
        s.io_bus = result;
        ppu_io_refresh(0xFF);
        ppu_port_ticks(7);
        s.rd_sr = 1;
        ppu_bus_idle = 0;
        break;
    default:
        result = s.io_bus;
        break;
    }
    // Decide again after the access too: a $2007 read set its request only
    // after the ticks above, which may have chosen the quiet path.
    if (!keep_path) ppu_path = PPU_PATH_UNDECIDED;
    return result;
}

//-----------------------------------------------------------------------------
// [SECTION] Field table and dump
//-----------------------------------------------------------------------------

#define PPU_FIELD(name) {#name, offsetof(ppu_state, name), sizeof(ppu_state::name)}

const state_field ppu_state_fields[] = {
    PPU_FIELD(scanline),        PPU_FIELD(dot),               PPU_FIELD(odd_frame),
    PPU_FIELD(skipped_dot),     PPU_FIELD(nmi_enable),        PPU_FIELD(inc32),
    PPU_FIELD(sprite16),        PPU_FIELD(sprite_table),      PPU_FIELD(bg_table),
    PPU_FIELD(greyscale),       PPU_FIELD(emphasis),          PPU_FIELD(show_bg8),
    PPU_FIELD(show_spr8),       PPU_FIELD(show_bg),           PPU_FIELD(show_spr),
    PPU_FIELD(eval_bg),         PPU_FIELD(eval_spr),          PPU_FIELD(instant_bg),
    PPU_FIELD(instant_spr),     PPU_FIELD(render_count),      PPU_FIELD(w2001_value),
    PPU_FIELD(w2001_delay),     PPU_FIELD(w2001_emph_delay),  PPU_FIELD(w2001_oam_delay),
    PPU_FIELD(w2001_was_rendering), PPU_FIELD(w2005_value),   PPU_FIELD(w2005_delay),
    PPU_FIELD(w2006_delay),     PPU_FIELD(copy_v),            PPU_FIELD(w2006_value),
    PPU_FIELD(w2006_old_v),     PPU_FIELD(v),                 PPU_FIELD(t),
    PPU_FIELD(fine_x),          PPU_FIELD(addr_latch),        PPU_FIELD(vblank),
    PPU_FIELD(s0hit),           PPU_FIELD(s0hit_late),        PPU_FIELD(s0hit_pending1),
    PPU_FIELD(s0hit_pending2),  PPU_FIELD(can_s0hit),         PPU_FIELD(overflow),
    PPU_FIELD(overflow_late),   PPU_FIELD(vset),              PPU_FIELD(vset_latch1),
    PPU_FIELD(vset_latch2),     PPU_FIELD(vblank_pending),    PPU_FIELD(read2002),
    PPU_FIELD(io_bus),          PPU_FIELD(io_decay_clock),    PPU_FIELD(io_decay_deadline),
    PPU_FIELD(read_buffer),     PPU_FIELD(oam_addr),          PPU_FIELD(vbus),
    PPU_FIELD(octal_latch),     PPU_FIELD(ale),               PPU_FIELD(rd),
    PPU_FIELD(wr),              PPU_FIELD(rd_sr),             PPU_FIELD(wr_sr),
    PPU_FIELD(rl),              PPU_FIELD(wl),                PPU_FIELD(pd_rb),
    PPU_FIELD(rd_ale),          PPU_FIELD(wr_ale),            PPU_FIELD(db_par),
    PPU_FIELD(tstep_latch),     PPU_FIELD(blnk_latch),        PPU_FIELD(pal_enable),
    PPU_FIELD(write_data),      PPU_FIELD(par_chr),           PPU_FIELD(fetch_data),
    PPU_FIELD(commit),          PPU_FIELD(lo_plane),          PPU_FIELD(hi_plane),
    PPU_FIELD(attribute),       PPU_FIELD(attr_latch),        PPU_FIELD(bg_lo),
    PPU_FIELD(bg_hi),           PPU_FIELD(attr_lo),           PPU_FIELD(attr_hi),
    PPU_FIELD(oam2),            PPU_FIELD(oam2_addr),         PPU_FIELD(oam2_full),
    PPU_FIELD(oam2_reset),      PPU_FIELD(eval_tick),         PPU_FIELD(eval_wrapped),
    PPU_FIELD(eval_nine),       PPU_FIELD(eval_odd_corrupt),  PPU_FIELD(sprite_row),
    PPU_FIELD(oam_buffer_in),   PPU_FIELD(oam_buffer),        PPU_FIELD(oam_latch),
    PPU_FIELD(spr_lo),          PPU_FIELD(spr_hi),            PPU_FIELD(spr_attr),
    PPU_FIELD(spr_x),           PPU_FIELD(load_tile),         PPU_FIELD(load_attr),
    PPU_FIELD(next_has_s0),     PPU_FIELD(cur_has_s0),        PPU_FIELD(oamc_disabled),
    PPU_FIELD(oamc_disabled_now), PPU_FIELD(oamc_pending),    PPU_FIELD(oamc_index),
    PPU_FIELD(oamc_reenabled),  PPU_FIELD(palc_disabled),     PPU_FIELD(palc_v_left),
    PPU_FIELD(color),
};
#undef PPU_FIELD

const int ppu_state_field_count = static_cast<int>(sizeof ppu_state_fields / sizeof ppu_state_fields[0]);
static_assert(sizeof ppu_state_fields / sizeof ppu_state_fields[0] == 109, "the PPU dump has 109 rows");

void ppu_dump_state(FILE* file) { state_fields_dump(file, "ppu.", &ppu.st, ppu_state_fields, ppu_state_field_count); }
