// PPU sprite unit: secondary-OAM clear (dots 1-64), evaluation with the
// overflow search (65-256), sprite fetches (257-320), the OAM latch feed
// (321-340), and the OAM corruption left by switching rendering off mid-way.
//
// Index
//   [SECTION] Dot by dot: clear, evaluation, fetches and the latch feed
//   [SECTION] Whole tiles of clear and evaluation, and the empty-line plan
//   [SECTION] Whole tiles of sprite fetches
#include <array>
#include <cstring>

#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ppu_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Dot by dot: clear, evaluation, fetches and the latch feed
//-----------------------------------------------------------------------------

namespace {

// Per-dot context: E = evaluation active, P = pre-render line (reads only).
struct sprite_ctx {
    bool e;
    bool p;
    bool pal_refresh;
};

void oam2_advance() {
    ppu_state& s = ppu.st;
    if (++s.oam2_addr == 32) {
        s.oam2_addr = 0;
        s.oam2_full = 1;
    }
}

// A switch-off during sprite work leaves a corruption of the row the
// secondary-OAM address points at.
void oamc_mark(uint8_t index) {
    ppu_state& s = ppu.st;
    s.oamc_index = index;
    s.oamc_disabled = 0;
    s.oamc_disabled_now = 0;
    s.oamc_pending = 1;
}

void oamc_apply() {
    ppu_state& s = ppu.st;
    if (!(s.instant_bg || s.instant_spr) || !s.oamc_pending) return;
    // A switch-off still landing has not stopped rendering yet: the mark it
    // left waits for rendering to stop and run again.
    if (s.w2001_delay && !(s.w2001_value & 0x18)) return;
    s.oamc_pending = 0;
    if (!s.oamc_reenabled) {
        if (s.oamc_index == 32) s.oamc_index = 0;
        std::memcpy(&ppu.oam[s.oamc_index * 8], &ppu.oam[0], 8);
        ppu_sprite_plan_drop();
        s.oam2[s.oamc_index] = s.oam2[0];
    }
    s.oamc_reenabled = 0;
}

void sprite_clear_step(const sprite_ctx& c) {
    ppu_state& s = ppu.st;
    const uint16_t dot = s.dot;
    if (dot & 1) {
        if (!c.e) return;
        s.oam_buffer_in = c.p ? s.oam2[s.oam2_addr] : 0xFF;
        if (dot == 1) {
            s.eval_tick = 0;
            s.eval_wrapped = 0;
            s.oam2_addr = 0;
        }
        if (s.oamc_disabled || s.oamc_disabled_now) oamc_mark(s.oam2_addr);
        return;
    }
    if (dot == 0) {
        if (c.e && !s.oam2_full) oam2_advance();
        return;
    }
    if (!c.e) {
        if (s.oamc_disabled || s.oamc_disabled_now) oamc_mark(s.oam2_addr);
        return;
    }
    if (!c.p) s.oam2[s.oam2_addr] = s.oam_buffer;
    if (s.oamc_disabled) oamc_mark(s.oam2_addr);
    if (!s.oam2_full) oam2_advance();
    if (dot == 64 && s.oamc_disabled_now) {
        s.oamc_disabled_now = 0;
        s.oamc_disabled = 0;
        s.oamc_pending = 1;
    }
}

// Even dots compare or copy the byte read in the odd dot before. After eight
// sprites the search keeps stepping by 5 (the hardware's diagonal walk), so it
// compares X, tile and attribute bytes as if they were Y.
void sprite_eval_step(const sprite_ctx& c) {
    ppu_state& s = ppu.st;
    const uint16_t dot = s.dot;
    uint8_t corrupt;
    if (dot == 65 && c.e) {
        s.eval_nine = 0;
        s.eval_odd_corrupt = 0;
        s.eval_wrapped = 0;
        corrupt = 0;
    } else {
        corrupt = s.eval_odd_corrupt;
    }
    if (!(s.instant_bg || s.instant_spr || s.oamc_disabled_now || c.pal_refresh)) return;

    if (dot & 1) {
        s.oam_buffer_in = ppu.oam[s.oam_addr];
        if (s.oamc_disabled_now) {
            if (!c.p) s.oam_addr++;
            s.eval_odd_corrupt = 1;
            s.oamc_disabled = 0;
        }
        return;
    }

    const bool w = corrupt == 0 && !c.p;
    const uint8_t start = s.oam_addr;
    if (s.eval_wrapped) {
        if (w) s.oam_addr = static_cast<uint8_t>((s.oam_addr + 4) & 0xFC);
        s.oam_buffer_in = s.oam2[s.oam2_addr];
    } else {
        if (!s.oam2_full && !c.p) s.oam2[s.oam2_addr] = s.oam_buffer;
        s.oam_buffer_in = s.oam2[s.oam2_addr];
        const uint16_t height = s.sprite16 ? 16 : 8;
        if (s.eval_tick == 0) {
            const uint16_t line = c.pal_refresh ? s.scanline : (s.scanline & 0xFF);
            s.sprite_row = static_cast<uint16_t>(line - s.oam_buffer);
            if (!s.eval_nine && !c.p && s.sprite_row < height) {
                if (!s.oam2_full) {
                    if (!corrupt) {
                        s.oam_addr++;
                        oam2_advance();
                    }
                    if (dot == 66) s.next_has_s0 = 1;
                } else {
                    s.oam_addr++;
                    s.eval_nine = 1;
                    s.overflow = 1;
                }
                s.eval_tick = 1;
            } else {
                if (dot == 66) s.next_has_s0 = 0;
                if (w) {
                    if (!s.oam2_full || s.eval_nine)
                        s.oam_addr = static_cast<uint8_t>((s.oam_addr + 4) & 0xFC);
                    else
                        s.oam_addr = static_cast<uint8_t>(s.oam_addr + ((s.oam_addr & 3) == 3 ? 1 : 5));
                }
            }
        } else {
            if (s.eval_tick == 3) {
                const int d = static_cast<int>(s.scanline) - static_cast<int>(s.oam_buffer);
                if (d < 0 || d >= height) {
                    if (s.oam2_full || w) s.oam_addr = static_cast<uint8_t>((s.oam_addr + 1) & 0xFC);
                } else if (w) {
                    s.oam_addr = static_cast<uint8_t>(s.oam_addr + (s.oam2_full ? 4 : 1));
                }
            } else if (w) {
                s.oam_addr++;
            }
            s.eval_tick = (s.eval_tick + 1) & 3;
            if (!s.oam2_full && !c.p) oam2_advance();
        }
        corrupt = 0;
        s.eval_odd_corrupt = 0;
        if (s.oam_addr < start && s.oam_addr < 4) s.eval_wrapped = 1;
    }

    if (s.oamc_disabled_now) {
        s.oamc_disabled = 0;
        s.oamc_pending = 1;
        if ((s.oam2_addr & 3) && !s.eval_wrapped && !c.p) {
            s.oam2_addr = static_cast<uint8_t>((s.oam2_addr + 4) & ~3);
            if (s.oam2_addr >= 32) {
                s.oam2_addr = 0;
                s.oam2_full = 1;
            }
        }
        s.oamc_index = dot == 256 ? (corrupt == 0 ? 1 : 0) : s.oam2_addr;
    }
    s.oamc_disabled_now = 0;
}

constexpr std::array<uint8_t, 256> make_reversed_bytes() {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; b++)
        for (unsigned k = 0; k < 8; k++) table[b] |= static_cast<uint8_t>(((b >> k) & 1) << (7 - k));
    return table;
}
constexpr std::array<uint8_t, 256> reversed_bytes = make_reversed_bytes();

// One pattern plane of the sprite in slot from the byte read; empty slots
// (row out of range) load 0. Inline: two of every sprite-fetch tile's few
// dozen steps.
inline uint8_t sprite_plane(unsigned slot, uint8_t b) {
    const ppu_state& s = ppu.st;
    if (s.spr_attr[slot] & 0x40) b = reversed_bytes[b];
    const uint16_t height = s.sprite16 ? 16 : 8;
    return s.sprite_row >= height ? 0 : b;
}

uint8_t sprite_plane_fetch(unsigned slot) { return sprite_plane(slot, ppu_bus_access()); }

void sprite_fetch_step(const sprite_ctx& c) {
    ppu_state& s = ppu.st;
    if (c.e) s.oam_addr = 0;
    s.cur_has_s0 = s.next_has_s0;
    if (s.oamc_disabled) oamc_mark(s.oam2_addr);
    if (s.rd) s.octal_latch = s.vbus & 0xFF;
    if (!c.e) {
        s.oam_buffer_in = ppu.oam[s.oam_addr];
    } else {
        s.oam_buffer_in = s.oam2[s.oam2_addr];
        const unsigned slot = ((s.dot - 1u) >> 3) & 7;
        switch ((s.dot - 1u) & 7) {
        case 0:
            s.vbus = static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000);
            if (!s.oam2_full) oam2_advance();
            break;
        case 1:
            s.sprite_row = static_cast<uint16_t>((s.scanline & 0xFF) - s.oam_buffer);
            ppu_background_fetch_step();
            if (!s.oam2_full) oam2_advance();
            break;
        case 2:
            s.load_tile = s.oam_buffer;
            s.vbus = static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000);
            if (!s.oam2_full) oam2_advance();
            break;
        case 3:
            s.spr_attr[slot] = s.load_attr = s.oam_buffer;
            ppu_background_fetch_step();
            break;
        case 4:
            s.spr_x[slot] = s.oam_buffer;
            s.par_chr = ppu_pattern_address() & 0x1FF7;
            s.vbus = s.par_chr;
            break;
        case 5:
            s.par_chr = ppu_pattern_address() & 0x1FF7;
            s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | s.octal_latch);
            s.spr_lo[slot] = sprite_plane_fetch(slot);
            break;
        case 6:
            s.par_chr = ppu_pattern_address() | 8;
            s.vbus = s.par_chr;
            break;
        default:
            s.par_chr = ppu_pattern_address() | 8;
            s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | s.octal_latch);
            s.spr_hi[slot] = sprite_plane_fetch(slot);
            if (!s.oam2_full) oam2_advance();
            break;
        }
    }
    if (s.ale && !s.rd) s.octal_latch = s.vbus & 0xFF;
}

void sprite_latch_feed_step() {
    ppu_state& s = ppu.st;
    if (s.oamc_disabled || s.oamc_disabled_now) oamc_mark(s.oam2_addr);
    const bool rendering = ppu_rendering_enabled();
    s.oam_buffer_in = rendering ? s.oam2[s.oam2_addr] : ppu.oam[s.oam_addr];
    if (s.dot == 339 && !rendering) std::memset(s.spr_x, 0, sizeof s.spr_x);
}

// The sprite unit's work of this dot on a rendering line.
void sprite_line_step(const sprite_ctx& c) {
    const uint16_t dot = ppu.st.dot;
    if (dot <= 64)
        sprite_clear_step(c);
    else if (dot <= 256)
        sprite_eval_step(c);
    else if (dot <= 320)
        sprite_fetch_step(c);
    else
        sprite_latch_feed_step();
}

}  // namespace

// The sprite unit's part of a dot's first half on the full step, after the
// dot's bus access and the OAM latch: rendering lines clear, evaluate and
// fetch; on PAL lines 265-310 of vertical blank, OAM refresh walks the clear
// and the evaluation with rendering off.
void ppu_sprite_dot() {
    ppu_state& s = ppu.st;
    const uint16_t dot = s.dot;
    sprite_ctx c;
    c.pal_refresh = ppu_pal_refresh_line();
    c.e = s.eval_bg || s.eval_spr || c.pal_refresh;

    if (c.pal_refresh) {
        // PAL OAM refresh: the clear and evaluation walk with rendering off.
        c.p = false;
        if (dot <= 64)
            sprite_clear_step(c);
        else if (dot <= 256)
            sprite_eval_step(c);
        else if (dot <= 320)
            s.oam_addr = 0;
    } else {
        if (!ppu_rendering_line(s.scanline)) return;
        c.p = s.scanline == ppu_last_line();
        oamc_apply();
        sprite_line_step(c);
    }

    if (c.e && (dot == 63 || dot == 255 || dot == 339)) s.oam2_reset = 3;
}

// The steady path's dots: a visible line with evaluation on and no OAM
// corruption pending.
void ppu_sprite_dot_steady() {
    sprite_line_step(sprite_ctx{true, false, false});
    const uint16_t dot = ppu.st.dot;
    if (dot == 63 || dot == 255 || dot == 339) ppu.st.oam2_reset = 3;
}

//-----------------------------------------------------------------------------
// [SECTION] Whole tiles of clear and evaluation, and the empty-line plan
//-----------------------------------------------------------------------------

namespace {

// Eight clearing dots at once. Every odd dot reads $FF into the buffer and
// every even one stores it, so the tile leaves four $FF bytes in secondary
// OAM and $FF in the latch and buffer. The tile ending at dot 64 also sees the
// reset that dot 63 starts land in dot 64's phase B.
void sprite_clear_tile(uint16_t first) {
    ppu_state& s = ppu.st;
    if (first == 1) {  // a line's first dot restarts the search and the stores
        s.eval_tick = 0;
        s.eval_wrapped = 0;
        s.oam2_addr = 0;
    }
    if (!s.oam2_full && (s.oam2_addr & 3) == 0) {  // the usual case: one row at once
        std::memset(&s.oam2[s.oam2_addr], 0xFF, 4);
        s.oam2_addr = static_cast<uint8_t>(s.oam2_addr + 4);
        if (s.oam2_addr == 32) {
            s.oam2_addr = 0;
            s.oam2_full = 1;
        }
    } else {
        for (int i = 0; i < 4; i++) {
            s.oam2[s.oam2_addr] = 0xFF;
            if (!s.oam2_full) oam2_advance();
        }
    }
    if (first + 7 == 64) {
        s.oam2_addr = 0;
        s.oam2_full = 0;
    }
    s.oam_latch = s.oam_buffer = s.oam_buffer_in = 0xFF;
    s.dot = static_cast<uint16_t>(first + 7);
}

// Eight evaluating dots at once, as four read-then-process pairs with the
// walk's state in locals: the odd dot's read only feeds the even dot, so the
// latch and buffer the tile leaves are those of its last pair. The tile
// ending at dot 256 also sees the reset that dot 255 starts land in dot 256's
// phase B, after that dot read secondary OAM. Returns the overflow flag as the
// last dot's phase A found it.
[[gnu::noinline]] uint8_t sprite_eval_tile(uint16_t first) {
    ppu_state& s = ppu.st;
    uint8_t* const oam2 = s.oam2;
    const uint8_t* const oam = ppu.oam;
    uint8_t addr = s.oam_addr, o2 = s.oam2_addr, full = s.oam2_full, tick = s.eval_tick;
    uint8_t wrapped = s.eval_wrapped, nine = s.eval_nine, overflow = s.overflow;
    uint16_t row = s.sprite_row;
    const uint16_t height = s.sprite16 ? 16 : 8;
    const uint16_t line = s.scanline;
    if (first == 65) {
        nine = 0;
        wrapped = 0;
        s.eval_odd_corrupt = 0;
    }
    uint8_t b = 0, overflow_seen = overflow;
    // Past the end of OAM every pair only reads and steps on to the next Y.
    // Before it, four Ys none of which is in range (or any four once a ninth
    // sprite was found) are four plain steps: the last byte read is the one
    // left in secondary OAM, the buffer and the row.
    bool whole = wrapped;
    if (wrapped) {
        for (unsigned pair = 0; pair < 4; pair++) {
            b = oam[addr];
            addr = static_cast<uint8_t>((addr + 4) & 0xFC);
        }
        s.oam_buffer_in = oam2[o2];
    } else if (tick == 0 && (addr & 3) == 0 && addr <= 240 && (nine || !full)) {
        auto in_range = [&](unsigned k) { return static_cast<uint16_t>(line - oam[addr + 4 * k]) < height; };
        if (nine || !(in_range(0) | in_range(1) | in_range(2) | in_range(3))) {
            whole = true;
            b = oam[addr + 12];
            if (!full) oam2[o2] = b;
            s.oam_buffer_in = oam2[o2];
            row = static_cast<uint16_t>(line - b);
            if (first == 65) s.next_has_s0 = 0;
            addr = static_cast<uint8_t>(addr + 16);
            wrapped = addr == 0;
        }
    }
    for (unsigned pair = 0; pair < 4 && !whole; pair++) {
        if (pair == 3) overflow_seen = overflow;
        b = oam[addr];
        const uint8_t start = addr;
        if (wrapped) {
            addr = static_cast<uint8_t>((addr + 4) & 0xFC);
            s.oam_buffer_in = oam2[o2];
            continue;
        }
        if (!full) oam2[o2] = b;
        s.oam_buffer_in = oam2[o2];
        if (tick == 0) {
            row = static_cast<uint16_t>(line - b);
            const bool first_pair = first == 65 && pair == 0;
            if (!nine && row < height) {
                addr++;
                if (!full) {
                    if (++o2 == 32) {
                        o2 = 0;
                        full = 1;
                    }
                } else {
                    nine = 1;
                    overflow = 1;
                }
                if (first_pair) s.next_has_s0 = 1;
                tick = 1;
            } else {
                if (first_pair) s.next_has_s0 = 0;
                if (!full || nine)
                    addr = static_cast<uint8_t>((addr + 4) & 0xFC);
                else
                    addr = static_cast<uint8_t>(addr + ((addr & 3) == 3 ? 1 : 5));  // the diagonal walk
            }
        } else {
            if (tick == 3) {
                const int d = static_cast<int>(line) - static_cast<int>(b);
                if (d < 0 || d >= height)
                    addr = static_cast<uint8_t>((addr + 1) & 0xFC);
                else
                    addr = static_cast<uint8_t>(addr + (full ? 4 : 1));
            } else {
                addr++;
            }
            tick = (tick + 1) & 3;
            if (!full && ++o2 == 32) {
                o2 = 0;
                full = 1;
            }
        }
        if (addr < start && addr < 4) wrapped = 1;
    }
    s.oam_latch = b;
    s.oam_buffer = s.oam_buffer_in;
    if (first + 7 == 256) {
        o2 = 0;
        full = 0;
    }
    s.oam_addr = addr;
    s.oam2_addr = o2;
    s.oam2_full = full;
    s.eval_tick = tick;
    s.eval_wrapped = wrapped;
    s.eval_nine = nine;
    s.overflow = overflow;
    s.sprite_row = row;
    s.dot = static_cast<uint16_t>(first + 7);
    return overflow_seen;
}

// A line on which no sprite is in range, its evaluation begun from the
// usual start (OAMADDR 0, secondary OAM empty): every pair reads a Y, finds it
// out of range and steps on by four, so the end of each of its tiles follows
// from OAM alone and the search needs no compares. Known for the line whose
// first evaluation tile found it so; a later tile takes it when it starts
// where that walk leaves it (the dots of a cut tile walk it too). OAM cannot
// change under it with rendering on, and what could change it or the sprite
// height drops it (ppu_sprite_plan_drop).
uint16_t empty_line = 0xFFFF;  // none

// The lines some sprite's Y puts in range, for one OAM and sprite height:
// made again when the sprite plan is dropped or the height differs.
struct sprite_line_map {
    uint32_t epoch = 0;
    uint8_t sprite16 = 0xFF;
    uint64_t lines[4];
};
sprite_line_map line_map;

bool line_has_sprite(const ppu_state& s) {
    if (s.scanline >= 256) {  // reached only by the Ys that wrap past the map
        const uint16_t height = s.sprite16 ? 16 : 8;
        unsigned found = 0;
        for (unsigned i = 0; i < 256; i += 4) found |= static_cast<uint16_t>(s.scanline - ppu.oam[i]) < height;
        return found != 0;
    }
    sprite_line_map& m = line_map;
    if (m.epoch != ppu_sprite_plan_epoch || m.sprite16 != s.sprite16) {
        m.epoch = ppu_sprite_plan_epoch;
        m.sprite16 = s.sprite16;
        const unsigned height = s.sprite16 ? 16 : 8;
        std::memset(m.lines, 0, sizeof m.lines);
        for (unsigned i = 0; i < 256; i += 4)
            for (unsigned line = ppu.oam[i]; line < ppu.oam[i] + height && line < 256; line++)
                m.lines[line >> 6] |= uint64_t{1} << (line & 63);
    }
    return (m.lines[(s.scanline >> 6) & 3] >> (s.scanline & 63)) & 1;
}

// The state that the tiles before this one leave on such a line.
bool empty_line_tile_ready(const ppu_state& s, uint16_t first) {
    const unsigned k = (first - 65u) >> 3;
    const bool wrapped = k >= 16;
    if ((s.oam2_addr | s.oam2_full | s.oam2_reset | s.eval_tick | s.eval_odd_corrupt) != 0) return false;
    // The first tile restarts the search; the others continue it.
    return first == 65 || (s.oam_addr == static_cast<uint8_t>(k << 4) && !s.eval_nine && s.eval_wrapped == wrapped);
}

// Before the wrap the last Y read is left in secondary OAM's first byte, the
// latch, the buffer and the row; after it the pairs only read.
void empty_line_tile(ppu_state& s, uint16_t first) {
    const unsigned k = (first - 65u) >> 3;
    const uint8_t b = ppu.oam[((k << 4) + 12) & 0xFF];
    if (k < 16) {
        s.oam2[0] = b;
        s.sprite_row = static_cast<uint16_t>(s.scanline - b);
        s.eval_wrapped = k == 15;
        if (k == 0) s.next_has_s0 = 0;
    }
    s.oam_latch = b;
    s.oam_buffer = s.oam_buffer_in = s.oam2[0];
    s.oam_addr = static_cast<uint8_t>((k + 1) << 4);
    s.dot = static_cast<uint16_t>(first + 7);
}

// count dots of a tile from first, dot by dot: a reset countdown or a
// corruption left running, or the dots a catch-up cut out of a tile.
[[gnu::noinline]] uint8_t sprite_dots_by_dot(uint16_t first, uint32_t count) {
    ppu_state& s = ppu.st;
    constexpr sprite_ctx steady{true, false, false};
    uint8_t overflow_seen = s.overflow;
    for (uint16_t dot = first; dot < first + count; dot++) {
        overflow_seen = s.overflow;
        s.dot = dot;
        s.oam_latch = s.oam_buffer;
        if (s.oam2_reset) s.oam2_reset--;
        if (first <= 64)
            sprite_clear_step(steady);
        else
            sprite_eval_step(steady);
        if (dot == 63 || dot == 255) s.oam2_reset = 3;
        ppu_oam2_reset_countdown_b();
        s.oam_buffer = s.oam_buffer_in;
    }
    return overflow_seen;
}

}  // namespace

uint32_t ppu_sprite_plan_epoch = 1;

void ppu_sprite_plan_drop() {
    empty_line = 0xFFFF;
    ppu_sprite_plan_epoch++;
    ppu_status_moved();
}

// A tile's sprite-unit work (dots first to first + 7, all clearing or all
// evaluating): the phase-A latch and countdown, the step, and the phase-B
// countdown and buffer of each dot. The unit shares nothing else with the
// rest of the dot there, so it can run ahead of the pixels. Returns the
// overflow flag as the last dot's phase A found it. A reset countdown or a
// corruption left running at the start takes the dot-by-dot walk.
uint8_t ppu_sprite_tile(uint16_t first) {
    ppu_state& s = ppu.st;
    if (s.scanline == empty_line && first > 65 && empty_line_tile_ready(s, first)) {
        empty_line_tile(s, first);
        return s.overflow;
    }
    if (!s.oam2_reset && !s.eval_odd_corrupt) {
        if (first <= 64) {
            sprite_clear_tile(first);
            return s.overflow;
        }
        if (first == 65) {
            empty_line = 0xFFFF;
            if (s.oam_addr == 0 && empty_line_tile_ready(s, first) && !line_has_sprite(s)) {
                empty_line = s.scanline;
                s.eval_nine = 0;
                s.eval_wrapped = 0;
                empty_line_tile(s, first);
                return s.overflow;
            }
        }
        return sprite_eval_tile(first);
    }
    return sprite_dots_by_dot(first, 8);
}

// On an empty line's plan the dots walk OAM without a compare: an odd dot
// reads the Y at the address, an even one (before the wrap) leaves the Y it
// had read in secondary OAM's first byte and the row, and every even one
// steps on by four. The dots from 65 up to first have done first - 65 of
// them, half even; the walk is taken only where the state is what they
// leave, short of the reset dot 255 starts.
uint8_t ppu_sprite_dots(uint16_t first, uint32_t count) {
    ppu_state& s = ppu.st;
    const uint16_t end = static_cast<uint16_t>(first + count);
    const unsigned evens = (first - 65u) / 2u;
    if (s.scanline != empty_line || first <= 65 || end > 255 ||
        (s.oam2_addr | s.oam2_full | s.oam2_reset | s.eval_tick | s.eval_odd_corrupt | s.eval_nine) != 0 ||
        s.oam_addr != static_cast<uint8_t>(evens << 2) || s.eval_wrapped != (evens >= 64))
        return sprite_dots_by_dot(first, count);
    uint8_t addr = s.oam_addr, buffer = s.oam_buffer, buffer_in = s.oam_buffer_in, latch = s.oam_latch;
    uint8_t wrapped = s.eval_wrapped;
    for (uint16_t dot = first; dot < end; dot++) {
        latch = buffer;
        if (dot & 1) {
            buffer_in = ppu.oam[addr];
        } else {
            if (!wrapped) {
                s.oam2[0] = buffer;
                s.sprite_row = static_cast<uint16_t>(s.scanline - buffer);
                if (dot == 66) s.next_has_s0 = 0;
            }
            buffer_in = s.oam2[0];
            addr = static_cast<uint8_t>(addr + 4);
            if (addr == 0) wrapped = 1;
        }
        buffer = buffer_in;
    }
    s.oam_addr = addr;
    s.oam_buffer = buffer;
    s.oam_buffer_in = buffer_in;
    s.oam_latch = latch;
    s.eval_wrapped = wrapped;
    s.dot = static_cast<uint16_t>(end - 1);
    return s.overflow;
}

// Tiles of an empty line's plan end as its walk leaves them, so of a run of
// them only what the last one (and the last before the wrap) leaves is seen.
uint8_t ppu_sprite_tiles(uint16_t first, uint32_t count) {
    ppu_state& s = ppu.st;
    constexpr uint16_t last_before_wrap = 65 + 15 * 8;
    uint8_t overflow_seen = s.overflow;
    const uint16_t end = static_cast<uint16_t>(first + 8 * count);
    // The line's eight clearing tiles from an empty start fill secondary OAM
    // with $FF row by row, and the reset dot 63 starts lands at 64.
    if (first == 1 && count >= 8 && !(s.oam2_reset | s.eval_odd_corrupt | s.oam2_full)) {
        s.eval_tick = 0;
        s.eval_wrapped = 0;
        std::memset(s.oam2, 0xFF, sizeof s.oam2);
        s.oam2_addr = 0;
        s.oam_latch = s.oam_buffer = s.oam_buffer_in = 0xFF;
        s.dot = 64;
        first = 65;
    }
    for (; first < end; first += 8) {
        if (s.scanline == empty_line && first > 65 && empty_line_tile_ready(s, first)) {
            const uint16_t last = static_cast<uint16_t>(end - 8);
            if (first <= last_before_wrap && last > last_before_wrap) empty_line_tile(s, last_before_wrap);
            empty_line_tile(s, last);
            return s.overflow;
        }
        overflow_seen = ppu_sprite_tile(first);
    }
    return overflow_seen;
}

//-----------------------------------------------------------------------------
// [SECTION] Whole tiles of sprite fetches
//-----------------------------------------------------------------------------

namespace {

void oam2_advance_unless_full(ppu_state& s) {
    if (!s.oam2_full) oam2_advance();
}

// Dot K of a sprite-fetch tile (slot = the tile's slot) as the steady step
// runs it: the bus strobes of the idle rendering bus (the address latch on odd
// dots, the read strobe on even ones), the OAM latch, secondary-OAM feed and
// the fetch step with its position known, then phase B. Positions 1 and 3 are
// the dummy nametable reads, whose tile commit lands in phase B. PLAIN reads
// memory without the board hooks. The first tile (257-264) also ends the
// line's address updates: the Y increment entering 257, the horizontal copy
// entering 258, and 257's background shift.
template <unsigned K, bool PLAIN>
[[gnu::always_inline]] inline void sprite_fetch_dot(ppu_state& s, uint16_t first, unsigned slot) {
    if (first == 257) {
        if constexpr (K == 0) ppu_increment_y();
        if constexpr (K == 1) s.v = static_cast<uint16_t>((s.v & 0x7BE0) | (s.t & 0x041F));
    }
    ppu_tile_dot_begin(static_cast<uint16_t>(first + K));
    s.oam_latch = s.oam_buffer;
    if (s.oam2_reset) s.oam2_reset--;
    s.oam_addr = 0;
    s.cur_has_s0 = s.next_has_s0;
    s.oam_buffer_in = s.oam2[s.oam2_addr];
    if constexpr (K & 1) s.octal_latch = s.vbus & 0xFF;  // read strobe: the data on the bus
    if constexpr (K == 0 || K == 2) {
        if constexpr (K == 2) s.load_tile = s.oam_buffer;
        s.vbus = static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000);
        oam2_advance_unless_full(s);
    } else if constexpr (K == 1 || K == 3) {
        if constexpr (K == 1) s.sprite_row = static_cast<uint16_t>((s.scanline & 0xFF) - s.oam_buffer);
        if constexpr (K == 3) s.spr_attr[slot] = s.load_attr = s.oam_buffer;
        s.vbus = static_cast<uint16_t>((s.v & 0x0F00) | s.octal_latch | 0x2000);
        s.fetch_data = PLAIN ? ppu_plain_read(s) : ppu_bus_access();
        if constexpr (K == 1) oam2_advance_unless_full(s);
    } else if constexpr (K == 4 || K == 6) {
        if constexpr (K == 4) {
            s.spr_x[slot] = s.oam_buffer;
            s.par_chr = ppu_pattern_address() & 0x1FF7;
        } else {
            s.par_chr = ppu_pattern_address() | 8;
        }
        s.vbus = s.par_chr;
    } else {
        s.par_chr = K == 5 ? (ppu_pattern_address() & 0x1FF7) : (ppu_pattern_address() | 8);
        s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | s.octal_latch);
        uint8_t& plane = K == 5 ? s.spr_lo[slot] : s.spr_hi[slot];
        plane = sprite_plane(slot, PLAIN ? ppu_plain_read(s) : ppu_bus_access());
        if constexpr (K == 7) oam2_advance_unless_full(s);
    }
    if constexpr (!(K & 1)) s.octal_latch = s.vbus & 0xFF;  // address latch open
    ppu_decay_step();

    if constexpr (K == 0) {
        if (first == 257) ppu_shift_background();
    }
    ppu_oam2_reset_countdown_b();
    if constexpr (K == 1 || K == 3) s.par_chr = static_cast<uint16_t>((s.par_chr & 0x100F) | s.load_tile << 4);
    s.oam_buffer = s.oam_buffer_in;
    ppu_tile_dot_end();
}

// The tile at once when its reads are plain, its latches rest and no reset
// countdown runs. Each dot feeds the OAM latch from secondary OAM, which
// steps on after dots 0-2 and 7 of the tile, so the slot's Y, tile,
// attribute and X are four reads; the pattern address holds for both
// planes' pairs of dots (the low plane's with bit 3 clear, the high one's with
// it set); of the two nametable reads only the second's byte survives (in
// fetch_data), and the bus ends on the high plane's read.
void sprite_fetch_tile_whole(ppu_state& s, uint16_t first) {
    const unsigned slot = ((first - 1u) >> 3) & 7;
    if (first == 257) {
        ppu_increment_y();
        s.v = static_cast<uint16_t>((s.v & 0x7BE0) | (s.t & 0x041F));
        ppu_shift_background();
    }
    const uint8_t y = s.oam2[s.oam2_addr];
    oam2_advance_unless_full(s);
    s.load_tile = s.oam2[s.oam2_addr];
    oam2_advance_unless_full(s);
    s.spr_attr[slot] = s.load_attr = s.oam2[s.oam2_addr];
    oam2_advance_unless_full(s);
    s.spr_x[slot] = s.oam_latch = s.oam_buffer = s.oam_buffer_in = s.oam2[s.oam2_addr];
    oam2_advance_unless_full(s);
    s.sprite_row = static_cast<uint16_t>((s.scanline & 0xFF) - y);

    s.fetch_data = ppu_plain_byte(static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000));
    s.par_chr = static_cast<uint16_t>((s.par_chr & 0x1007) | s.load_tile << 4);
    const uint16_t low = ppu_sprite_pattern_address(s) & 0x1FF7;
    s.spr_lo[slot] = sprite_plane(slot, ppu_plain_byte(low));
    s.par_chr = low | 8;
    const uint8_t high = ppu_plain_byte(s.par_chr);
    s.spr_hi[slot] = sprite_plane(slot, high);
    s.octal_latch = s.par_chr & 0xFF;
    s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | high);

    s.oam_addr = 0;
    s.cur_has_s0 = s.next_has_s0;
    ppu_tile_end_whole(s, first);
    s.overflow_late = s.overflow;
    s.s0hit_late = s.s0hit;
    ppu_decay_dots(8);
}

// count such tiles from first at once. Of the bus reads only the last
// tile's are left on the bus and in fetch_data, and a slot whose row is out of
// range loads clear planes whatever its pattern reads return, so the tiles
// before the last read memory only for the slots that show on the line. What
// else they leave (the loaded tile, attribute and row, the pattern address)
// the last tile sets again, so they keep to locals: the slot's attribute,
// counter and planes and the walk through secondary OAM.
void sprite_fetch_tiles_whole(ppu_state& s, uint16_t first, uint32_t count) {
    const uint16_t height = s.sprite16 ? 16 : 8;
    const uint16_t line = s.scanline & 0xFF;
    const uint16_t last = static_cast<uint16_t>(first + 8 * (count - 1));
    if (first == 257 && first < last) {
        ppu_increment_y();
        s.v = static_cast<uint16_t>((s.v & 0x7BE0) | (s.t & 0x041F));
        ppu_shift_background();
    }
    const uint8_t* const oam2 = s.oam2;
    uint8_t addr = s.oam2_addr, full = s.oam2_full;
    const auto next = [&] {
        const uint8_t b = oam2[addr];
        if (!full && ++addr == 32) {
            addr = 0;
            full = 1;
        }
        return b;
    };
    for (uint16_t at = first; at < last; at = static_cast<uint16_t>(at + 8)) {
        const unsigned slot = ((at - 1u) >> 3) & 7;
        const uint8_t y = next(), tile = next(), attr = next();
        s.spr_attr[slot] = attr;
        s.spr_x[slot] = next();
        const uint16_t row = static_cast<uint16_t>(line - y);
        if (row >= height) {
            s.spr_lo[slot] = 0;
            s.spr_hi[slot] = 0;
            continue;
        }
        // ppu_sprite_pattern_address with this tile's bytes.
        const uint16_t fine = (attr & 0x80) ? 7 - (row & 7) : (row & 7);
        uint16_t low;
        if (!s.sprite16) {
            low = static_cast<uint16_t>((s.sprite_table << 12 | tile << 4 | fine) & 0x1FF7);
        } else {
            const uint16_t half = static_cast<uint16_t>(((row & 8) << 1) ^ ((attr >> 7) << 4));
            low = static_cast<uint16_t>(((tile & 1) << 12 | half | ((tile << 4) & 0x0FE0) | fine) & 0x1FF7);
        }
        uint8_t lo = ppu_plain_byte(low), hi = ppu_plain_byte(low | 8);
        if (attr & 0x40) {
            lo = reversed_bytes[lo];
            hi = reversed_bytes[hi];
        }
        s.spr_lo[slot] = lo;
        s.spr_hi[slot] = hi;
    }
    s.oam2_addr = addr;
    s.oam2_full = full;
    ppu_decay_dots(8ull * (count - 1));
    sprite_fetch_tile_whole(s, last);
}

template <bool PLAIN>
void sprite_fetch_tile(ppu_state& s, uint16_t first) {
    const unsigned slot = ((first - 1u) >> 3) & 7;
    sprite_fetch_dot<0, PLAIN>(s, first, slot);
    sprite_fetch_dot<1, PLAIN>(s, first, slot);
    sprite_fetch_dot<2, PLAIN>(s, first, slot);
    sprite_fetch_dot<3, PLAIN>(s, first, slot);
    sprite_fetch_dot<4, PLAIN>(s, first, slot);
    sprite_fetch_dot<5, PLAIN>(s, first, slot);
    sprite_fetch_dot<6, PLAIN>(s, first, slot);
    sprite_fetch_dot<7, PLAIN>(s, first, slot);
}

template <bool PLAIN>
void sprite_fetch_dots(ppu_state& s, uint16_t first, uint32_t count) {
    const uint16_t base = static_cast<uint16_t>(257 + ((first - 257u) & ~7u));
    const unsigned slot = ((base - 1u) >> 3) & 7;
    for (uint16_t dot = first; dot < first + count; dot++) {
        switch ((dot - 1u) & 7u) {
        case 0: sprite_fetch_dot<0, PLAIN>(s, base, slot); break;
        case 1: sprite_fetch_dot<1, PLAIN>(s, base, slot); break;
        case 2: sprite_fetch_dot<2, PLAIN>(s, base, slot); break;
        case 3: sprite_fetch_dot<3, PLAIN>(s, base, slot); break;
        case 4: sprite_fetch_dot<4, PLAIN>(s, base, slot); break;
        case 5: sprite_fetch_dot<5, PLAIN>(s, base, slot); break;
        case 6: sprite_fetch_dot<6, PLAIN>(s, base, slot); break;
        default: sprite_fetch_dot<7, PLAIN>(s, base, slot); break;
        }
        // The colour pipeline takes no pixel; dots 257-259 put out the last three.
        s.color[3] = s.color[2];
        s.color[2] = s.color[1];
        s.color[1] = s.color[0];
        if (dot <= 259) {
            const uint8_t colour = s.greyscale ? (s.color[3] & 0x30) : s.color[3];
            ppu_picture.pixels[s.scanline * 256 + dot - 4] = static_cast<uint16_t>(s.emphasis << 6 | colour);
        }
    }
}

}  // namespace

// Dots first to first + count - 1 of one sprite-fetch tile, as the steady
// step runs them: a catch-up that stopped inside the tile.
void ppu_sprite_fetch_dots(uint16_t first, uint32_t count) {
    ppu_state& s = ppu.st;
    if (cart_ppu_reads_plain())
        sprite_fetch_dots<true>(s, first, count);
    else
        sprite_fetch_dots<false>(s, first, count);
}

// Tiles of sprite fetches (each dots at to at + 7, one whole slot, the
// steady dots 257-320): dot by dot until the rest may run at once. The
// colour pipeline takes no pixel in there; the first tile still puts out the
// last three (x = 253-255, dots 257-259), which no tile changes.
void ppu_sprite_fetch_tiles(uint16_t first, uint32_t count, bool plain) {
    ppu_state& s = ppu.st;
    for (uint32_t k = 0; k < count; k++) {
        const uint16_t at = static_cast<uint16_t>(first + 8 * k);
        if (plain && !s.oam2_reset && ppu_tile_latches_rest(s)) {
            sprite_fetch_tiles_whole(s, at, count - k);
            break;
        }
        if (plain)
            sprite_fetch_tile<true>(s, at);
        else
            sprite_fetch_tile<false>(s, at);
    }
    if (first == 257) {
        const uint16_t emphasis = static_cast<uint16_t>(s.emphasis << 6);
        const uint8_t grey = s.greyscale ? 0x30 : 0x3F;
        uint16_t* const out = &ppu_picture.pixels[s.scanline * 256 + 253];
        for (int k = 0; k < 3; k++) out[k] = static_cast<uint16_t>(emphasis | (s.color[2 - k] & grey));
    }
    std::memset(&s.color[1], s.color[0], 3);
}
