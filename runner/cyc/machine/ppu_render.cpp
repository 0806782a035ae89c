// PPU full path: the latch-level step that runs while rendering is on or a
// CPU access or delayed register effect is in flight.
//
// Index
//   [SECTION] Address bus and memory access
//   [SECTION] CPU-access latch chains (bus phases A and B)
//   [SECTION] Background fetches and VRAM address steps
//   [SECTION] Pixels: sprite shifters, mixing, palette corruption
//   [SECTION] Full phase A and phase B
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ppu_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Address bus and memory access
//-----------------------------------------------------------------------------

namespace {

// Boards that wire CIRAM A10 themselves.
bool ppu_board_sets_ciram_a10(uint16_t mapper) {
    switch (mapper) {
    case 19: case 24: case 26: case 95: case 118: case 158: case 207:
        return true;
    default:
        return false;
    }
}

uint16_t ppu_ciram_address() {
    const ppu_state& s = ppu.st;
    const uint16_t offset =
        ppu_board_sets_ciram_a10(cart.mapper) ? cart_nametable_offset(s.vbus) : ppu_wired_ciram_offset(s.vbus);
    return static_cast<uint16_t>(((s.vbus >> 8) & 3) << 8 | s.octal_latch | offset);
}

}  // namespace

// One access at (vbus & $3F00) | octal_latch. The multiplexed low byte of the
// bus ends up holding the data; an unstrobed pattern read sees the address.
uint8_t ppu_bus_access() {
    ppu_state& s = ppu.st;
    const uint16_t address = static_cast<uint16_t>((s.vbus & 0x3F00) | s.octal_latch);
    const uint8_t bus_low = s.vbus & 0xFF;
    uint8_t byte;
    if (s.vbus & 0x2000) {
        if (!cart_nametable_read(address, s.rd != 0, &byte)) byte = ppu.nametable_ram[ppu_ciram_address()];
    } else {
        const unsigned slot = (address >> 10) & 7;
        if (cart.ciram_slots & (1u << slot)) {
            uint8_t& cell = ppu.nametable_ram[(cart.chr_off[slot] | (address & 0x3FF)) & 0xFFF];
            byte = s.rd ? cell : bus_low;
            if (s.wr) cell = bus_low;
        } else {
            byte = s.rd ? cart_chr_read(address) : bus_low;
            if (s.wr) cart_chr_write(address, bus_low);
        }
    }
    s.vbus = static_cast<uint16_t>((s.vbus & 0xFF00) | byte);
    return byte;
}

namespace {

// A CPU $2007 write reaches memory at the current bus address.
void ppu_store_write_data() {
    ppu_state& s = ppu.st;
    if ((s.vbus & 0x3FFF) >= 0x3F00) {
        ppu.palette_ram[ppu_palette_index(s.vbus)] = s.write_data & 0x3F;
    } else if (s.vbus & 0x2000) {
        if (!cart_nametable_write(s.vbus, s.write_data)) ppu.nametable_ram[ppu_ciram_address()] = s.write_data;
    } else if (s.wr) {
        const uint16_t pattern = static_cast<uint16_t>((s.vbus & 0x1F00) | s.octal_latch);
        const unsigned slot = pattern >> 10;
        if (cart.ciram_slots & (1u << slot))
            ppu.nametable_ram[(cart.chr_off[slot] | (pattern & 0x3FF)) & 0xFFF] = s.write_data;
        else
            cart_chr_write(pattern, s.write_data);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] CPU-access latch chains (bus phases A and B)
//-----------------------------------------------------------------------------

// rl/wl are two-phase shift chains; rest is rl[1] = rl[3] = wl[1] = wl[3] = 1.
// A $2007 read puts v on the bus in its second dot and loads the buffer in
// its fourth; a write stores in phase B of its third dot.
void ppu_bus_phase_a(bool blank) {
    ppu_state& s = ppu.st;
    s.blnk_latch = blank;
    s.pal_enable = blank && (s.vbus & 0x3F00) == 0x3F00;
    const bool odd = s.dot & 1;
    if (ppu_bus_idle) {
        if (blank || odd) {
            s.rd = 0;
            cart_ppu_read_end(0);
            if (!blank && odd) {
                s.ale = 1;
                return;
            }
        } else {
            s.rd = 1;
            cart_ppu_read_end(1);
        }
        s.ale = 0;
        return;
    }

    s.rl[0] = s.rd_sr;
    s.rl[2] = !s.rl[1];
    s.rl[4] = !s.rl[3];
    s.pd_rb = s.rl[1] && !s.rl[3];
    s.rd_ale = s.rl[3] && !s.rl[1];
    s.rd = s.pd_rb || (!blank && !odd);
    cart_ppu_read_end(s.rd);
    s.wl[0] = s.wr_sr;
    s.wl[2] = !s.wl[1];
    s.wl[4] = !s.wl[3];
    s.wr_ale = s.wl[3] && !s.wl[1];
    s.tstep_latch = s.db_par;
    if (s.rd_ale || s.wr_ale || (!blank && odd)) {
        s.ale = 1;
        if ((s.rd_ale || s.wr_ale) && !s.rd) {
            s.vbus = s.v;
            s.octal_latch = s.v & 0xFF;
        }
        return;
    }
    s.ale = 0;
}

void ppu_bus_phase_b() {
    ppu_state& s = ppu.st;
    if (ppu_bus_idle) {
        s.ale = 0;
        s.wr = 0;
        return;
    }
    if (s.tstep_latch || s.pd_rb) {
        // While rendering, the access step of v is the Y increment.
        if (s.blnk_latch)
            s.v = static_cast<uint16_t>((s.v + (s.inc32 ? 32 : 1)) & 0x7FFF);
        else
            ppu_increment_y();
    }
    s.ale = s.rd_ale || s.wr_ale;
    if (s.pd_rb) {
        s.read_buffer = ppu_bus_access();
        if (s.ale) s.octal_latch = s.vbus & 0xFF;
    }
    const bool wl0 = s.wl[0], wl2 = s.wl[2];
    s.rl[1] = !s.rl[0];
    s.rl[3] = !s.rl[2];
    if (s.rl[2]) s.rd_sr = 0;
    s.wl[1] = !s.wl[0];
    s.wl[3] = !s.wl[2];
    if (s.wl[2]) s.wr_sr = 0;
    s.db_par = !wl0 && wl2;
    s.wr = s.db_par && !s.pal_enable;
    if (s.db_par) ppu_store_write_data();

    const uint8_t busy = s.rl[0] | s.rl[2] | s.rl[4] | s.wl[0] | s.wl[2] | s.wl[4] | s.rd_sr | s.wr_sr | s.pd_rb |
                         s.rd_ale | s.wr_ale | s.db_par | s.tstep_latch;
    ppu_bus_idle = busy == 0 && (s.rl[1] & s.rl[3] & s.wl[1] & s.wl[3]) == 1;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Background fetches and VRAM address steps
//-----------------------------------------------------------------------------

void ppu_background_fetch_step() {
    ppu_state& s = ppu.st;
    if (s.ale && s.rd) s.octal_latch = s.vbus & 0xFF;
    const uint8_t low = s.octal_latch;
    const uint16_t v = s.v;
    const unsigned step = (s.dot >= 257 && s.dot <= 320) ? 1u : (s.dot - 1u) & 7u;
    switch (step) {
    case 0:
        s.vbus = static_cast<uint16_t>((v & 0x0FFF) | 0x2000);
        break;
    case 1:
        s.vbus = static_cast<uint16_t>((v & 0x0F00) | low | 0x2000);
        s.fetch_data = ppu_bus_access();
        s.commit |= 1;
        break;
    case 2:
        s.vbus = static_cast<uint16_t>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
        break;
    case 3:
        s.vbus = static_cast<uint16_t>((v & 0x0C00) | low | 0x2300);
        s.fetch_data = ppu_bus_access();
        s.commit |= 2;
        break;
    case 4:
        s.par_chr = ppu_pattern_address() & 0x1FF7;
        s.vbus = s.par_chr;
        break;
    case 5:
        s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | low);
        s.fetch_data = ppu_bus_access();
        s.commit |= 4;
        break;
    case 6:
        s.par_chr = ppu_pattern_address() | 8;
        s.vbus = s.par_chr;
        break;
    default:
        s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | low);
        s.fetch_data = ppu_bus_access();
        s.commit |= 8;
        break;
    }
    if (s.ale && !s.rd) s.octal_latch = s.vbus & 0xFF;
}

void ppu_increment_y() {
    ppu_state& s = ppu.st;
    if (s.copy_v) {
        // A $2006 copy that landed in the previous step fights the increment.
        s.v = s.w2006_value & s.w2006_old_v & 0x7FFF;
        return;
    }
    if (((s.v >> 12) & 7) != 7) {
        s.v = static_cast<uint16_t>((s.v + 0x1000) & 0x7FFF);
        return;
    }
    uint16_t v = s.v & 0x0FFF;
    unsigned coarse = (v >> 5) & 31;
    if (coarse == 29) {
        coarse = 0;
        v ^= 0x0800;
    } else if (coarse == 31) {
        coarse = 0;
    } else {
        coarse++;
    }
    s.v = static_cast<uint16_t>((v & ~0x03E0) | coarse << 5);
}

namespace {

void ppu_increment_x() {
    ppu_state& s = ppu.st;
    if ((s.v & 0x1F) == 0x1F)
        s.v = static_cast<uint16_t>(((s.v & 0xFFE0) ^ 0x0400) & 0x7FFF);
    else
        s.v = static_cast<uint16_t>((s.v + 1) & 0x7FFF);
}

void ppu_commit_fetches() {
    ppu_state& s = ppu.st;
    const uint8_t commit = s.commit;
    if (commit & 1) {
        const uint8_t tile = (s.dot >= 256 && s.dot <= 320) ? s.load_tile : static_cast<uint8_t>(s.vbus & 0xFF);
        s.par_chr = static_cast<uint16_t>((s.par_chr & 0x100F) | tile << 4);
    }
    if (commit & 2) {
        uint8_t a = s.fetch_data;
        if (s.v & 0x02) a >>= 2;
        if (s.v & 0x40) a >>= 4;
        s.attribute = a & 3;
    }
    if (commit & 4) s.lo_plane = s.fetch_data;
    if (commit & 8) {
        s.hi_plane = s.fetch_data;
        s.bg_lo = static_cast<uint16_t>((s.bg_lo & 0xFF00) | s.lo_plane);
        s.bg_hi = static_cast<uint16_t>((s.bg_hi & 0xFF00) | s.hi_plane);
        s.attr_latch = s.attribute;
        ppu_increment_x();
    }
    s.commit = 0;
}

// The 337-340 and 0 stretch: two nametable reads, then the first pattern address.
void ppu_line_end_fetch(uint16_t last) {
    ppu_state& s = ppu.st;
    if (s.rd) s.octal_latch = s.vbus & 0xFF;
    switch (s.dot) {
    case 337:
    case 339:
        s.vbus = static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000);
        break;
    case 338:
        s.vbus = static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000);
        s.fetch_data = ppu_bus_access();
        s.commit |= 1;
        break;
    case 340:
        s.fetch_data = ppu_bus_access();
        break;
    default:  // dot 0
        s.par_chr = ppu_pattern_address() & 0x1FF7;
        if (s.scanline != last) s.vbus = s.par_chr;
        break;
    }
    if (s.ale && !s.rd) s.octal_latch = s.vbus & 0xFF;
}

//-----------------------------------------------------------------------------
// [SECTION] Pixels: sprite shifters, mixing, palette corruption
//-----------------------------------------------------------------------------

bool ppu_sprites_loaded() {
    const ppu_state& s = ppu.st;
    uint64_t lo, hi, x;
    std::memcpy(&lo, s.spr_lo, 8);
    std::memcpy(&hi, s.spr_hi, 8);
    std::memcpy(&x, s.spr_x, 8);
    return (lo | hi | x) != 0;
}

void ppu_sprite_shift() {
    ppu_state& s = ppu.st;
    if (!ppu_sprites_loaded()) return;
    const bool rendering = ppu_rendering_enabled();
    for (int i = 0; i < 8; i++) {
        if (s.spr_x[i] && !s.skipped_dot) {
            s.spr_x[i]--;
        } else if (rendering) {
            s.spr_lo[i] = static_cast<uint8_t>(s.spr_lo[i] << 1);
            s.spr_hi[i] = static_cast<uint8_t>(s.spr_hi[i] << 1);
        }
    }
}

void ppu_mix_pixel() {
    ppu_state& s = ppu.st;
    const int x = s.dot - 1;
    uint8_t b = 0, a = 0;
    if (s.show_bg && (x >= 8 || s.show_bg8)) {
        const int bit = 15 - s.fine_x;
        b = static_cast<uint8_t>(((s.bg_hi >> bit) & 1) << 1 | ((s.bg_lo >> bit) & 1));
        if (b) {
            const int abit = 7 - s.fine_x;
            a = static_cast<uint8_t>(((s.attr_hi >> abit) & 1) << 1 | ((s.attr_lo >> abit) & 1));
        }
    }
    bg_opaque_mask[s.scanline * 256 + x] = b != 0;

    int slot = -1;
    uint8_t sprite_pixel = 0;
    if (s.show_spr && (x >= 8 || s.show_spr8) && ppu_sprites_loaded()) {
        for (int i = 0; i < 8; i++) {
            if (s.spr_x[i] && !s.skipped_dot) continue;
            const uint8_t p = static_cast<uint8_t>((s.spr_hi[i] >> 7) << 1 | (s.spr_lo[i] >> 7));
            if (p) {
                slot = i;
                sprite_pixel = p;
                break;
            }
        }
    }

    // The hit ignores priority; it never happens at x = 255.
    if (slot == 0 && s.can_s0hit && s.cur_has_s0 && s.show_bg && b && (s.show_spr8 || x >= 8) && s.dot < 256) {
        s.s0hit_pending1 = 1;
        s.can_s0hit = 0;
    }

    uint8_t palette = a, pixel = b;
    if (slot >= 0 && !(b && (s.spr_attr[slot] & 0x20))) {
        palette = 4 | (s.spr_attr[slot] & 3);
        pixel = sprite_pixel;
    }
    const uint8_t index = ppu_rendering_enabled() ? static_cast<uint8_t>(palette * 4 + pixel) : ppu_blank_colour_index(s.v);

    if (s.palc_disabled || s.palc_v_left) {
        s.palc_disabled = 0;
        s.palc_v_left = 0;
        ppu_palette_corrupt(pixel);
    }
    s.color[0] = ppu.palette_ram[index] & 0x3F;
}

}  // namespace

// Switching rendering off (or $2006 leaving palette space) at the wrong
// moment drives two palette rows onto the same lines; only alignment 2 shows it.
void ppu_palette_corrupt(uint8_t pixel) {
    if (hw.align != 2) return;
    const uint16_t v = ppu.st.v;
    const unsigned n = v & 0xF;
    int P[16], B[16];
    for (int i = 0; i < 16; i++) P[i] = B[i] = ppu.palette_ram[i];

    switch (pixel) {
    case 0:
        B[n] = (P[v & 0xC] & P[n]) | (P[0] & (P[v & 0xC] | P[n]));
        break;
    case 1:
        switch (n) {
        case 0: B[0] = P[0] | (P[13] & P[1]); B[4] = P[5]; B[8] = P[9]; B[12] = P[13]; break;
        case 2:
            B[2] = (P[2] | P[13]) & P[3]; B[3] = (P[2] | P[1]) & P[3]; B[6] = (P[6] | P[5]) & P[7];
            B[10] = (P[9] | P[10]) & P[11]; B[14] = B[15] = P[13];
            break;
        case 3: B[3] = P[3] & (P[13] | P[1]); B[15] = P[13]; break;
        case 4: B[0] = P[1]; B[4] = (P[13] & P[5]) | P[4]; B[8] = P[9]; B[12] = P[13]; break;
        case 6:
            B[2] = (P[2] | P[1]) & P[3]; B[6] = (P[6] | P[7]) & P[13]; B[7] = (P[6] | P[7]) & P[5];
            B[10] = (P[9] | P[10]) & P[11]; B[14] = B[15] = P[13];
            break;
        case 7: B[7] = P[7] & (P[13] | P[5]); B[15] = P[13]; break;
        case 8: B[0] = P[1]; B[4] = P[5]; B[8] = (P[9] & P[13]) | P[8]; B[12] = P[13]; break;
        case 10:
            B[2] = (P[2] | P[1]) & P[3]; B[6] = (P[13] | P[6]) & P[7]; B[10] = (P[13] | P[11]) & P[10];
            B[11] = (P[10] | P[9]) & P[11]; B[14] = B[15] = P[13];
            break;
        case 11: B[11] = P[11] & (P[13] | P[9]); B[15] = P[13]; break;
        case 12: B[0] = P[1]; B[4] = P[5]; B[8] = P[9]; B[12] = P[13]; break;
        case 14:
            B[2] = (P[2] | P[1]) & P[3]; B[6] = (P[13] | P[6]) & P[7]; B[10] = (P[9] | P[10]) & P[11];
            B[14] = B[15] = P[13];
            break;
        case 15: B[15] = P[13]; break;
        default: break;
        }
        break;
    case 2:
        switch (n) {
        case 0: B[0] = (P[14] & P[2]) | P[0]; B[4] = P[6]; B[8] = P[10]; B[12] = P[14]; break;
        case 1:
            B[1] = ((P[2] | P[1]) & P[3]) | P[14]; B[3] = (P[2] | P[14] | 0x3C) & P[3]; B[5] = (P[6] | P[7]) & P[5];
            B[9] = (P[10] | P[11]) & P[9]; B[13] = B[15] = P[14];
            break;
        case 3: B[3] = P[3] & (P[14] | P[2]); B[15] = P[14]; break;
        case 4: B[0] = P[2]; B[4] = (P[14] & P[6]) | P[4]; B[8] = P[10]; B[12] = P[14]; break;
        case 5:
            B[1] = (P[2] | P[1]) & P[3]; B[5] = (P[14] | P[6]) & P[5]; B[7] = (P[14] | P[6]) & P[7];
            B[13] = B[15] = P[14];
            break;
        case 7: B[7] = P[7] & (P[14] | P[6]); break;
        case 8: B[0] = P[2]; B[4] = P[6]; B[8] = (P[14] & P[10]) | P[8]; B[12] = P[14]; break;
        case 9:
            B[1] = (P[2] | P[1]) & P[3]; B[5] = (P[6] | P[5]) & P[7]; B[9] = (P[14] | P[10] | 0x01) & P[9];
            B[11] = (P[14] | P[10] | 0x31) & P[11]; B[13] = B[15] = P[14];
            break;
        case 11: B[11] = P[11] & (P[14] | P[10]); B[15] = P[14]; break;
        case 12: B[0] = P[2]; B[4] = P[6]; B[8] = P[10]; B[12] = P[14]; break;
        case 13:
            B[1] = (P[2] | P[1]) & P[3]; B[5] = (P[6] | P[5]) & P[7]; B[9] = (P[9] | P[10]) & P[11];
            B[13] = B[15] = P[14];
            break;
        case 15: B[15] = P[14]; break;
        default: break;
        }
        break;
    default:
        switch (n) {
        case 0:
            B[0] = (P[15] & P[0]) | P[3]; B[4] = P[4] & P[7];
            B[8] = P[8] & (P[15] | P[9] | P[10] | P[11] | 0x22); B[12] = P[15];
            break;
        case 1: B[1] = (P[15] | P[1]) & P[3]; B[5] = P[7]; B[9] = P[11]; B[13] = P[15]; break;
        case 2:
        case 14: B[2] = P[3]; B[6] = P[7]; B[10] = P[11]; B[14] = P[15]; break;
        case 4:
            B[0] = P[0] & (~P[15] | P[2] | P[1] | P[3] | 0x07); B[4] = P[4] & (P[15] | P[7]);
            B[8] = P[8] & (~P[12] | P[15] | P[11]); B[12] = (P[15] & P[7]) | P[12];
            break;
        case 5: B[1] = P[3]; B[5] = (P[15] | P[5]) & P[7]; B[9] = P[11]; B[13] = P[15]; break;
        case 6: B[2] = P[3]; B[6] = (P[15] | P[6]) & P[7]; B[10] = P[11]; B[14] = P[15]; break;
        case 8:
            B[0] = P[0] & (~P[15] | P[2] | P[1] | P[3] | 0x23); B[4] = P[7];
            B[8] = P[8] & (~P[12] | P[15] | P[11]); B[12] = (P[15] & P[11]) | P[12];
            break;
        case 9: B[1] = P[3]; B[5] = P[7]; B[9] = (P[15] | P[9]) & P[11]; B[13] = P[15]; break;
        case 10: B[2] = P[3]; B[6] = P[7]; B[10] = (P[15] | P[10]) & P[11]; B[14] = P[15]; break;
        case 12:
            B[0] = P[0] & (~P[15] | P[2] | P[1] | P[3] | 0x37); B[4] = P[7]; B[8] = P[8] & (P[11] | 0x2F);
            B[12] = P[15];
            break;
        case 13: B[1] = P[3]; B[5] = P[7]; B[9] = P[11]; B[13] = P[15]; break;
        default: break;
        }
        break;
    }
    for (int i = 0; i < 16; i++) ppu.palette_ram[i] = static_cast<uint8_t>(B[i] & 0x3F);
    for (int i = 16; i < 32; i++) ppu.palette_ram[i] &= 0x3F;
}

//-----------------------------------------------------------------------------
// [SECTION] Full phase A and phase B
//-----------------------------------------------------------------------------

namespace {

void ppu_land_2006() {
    ppu_state& s = ppu.st;
    s.copy_v = 0;
    if (!s.w2006_delay || --s.w2006_delay != 0) return;
    const uint16_t old_v = s.v;
    s.copy_v = 1;
    s.v = s.t;
    s.vbus = s.t;
    if ((old_v & 0x3FFF) >= 0x3F00 && (s.v & 0x3FFF) < 0x3F00 && s.scanline < 240 && s.dot <= 256 && (old_v & 0xF))
        s.palc_v_left = 1;
}

void ppu_land_2001() {
    ppu_state& s = ppu.st;
    const uint8_t value = s.w2001_value;
    if (s.w2001_delay && --s.w2001_delay == 0) {
        s.show_bg8 = (value >> 1) & 1;
        s.show_spr8 = (value >> 2) & 1;
        s.show_bg = s.instant_bg = (value >> 3) & 1;
        s.show_spr = s.instant_spr = (value >> 4) & 1;
    }
    if (s.w2001_oam_delay && --s.w2001_oam_delay == 0) {
        if (s.w2001_was_rendering && !(value & 0x18) && ppu_rendering_line(s.scanline) && !s.oamc_pending)
            s.oamc_disabled = 1;
    }
    if (s.w2001_emph_delay && --s.w2001_emph_delay == 0) {
        s.emphasis = value >> 5;
        s.greyscale = value & 1;
    }
}

// The console decides the skip as dot 339 of the pre-render line ends (it
// jumps from there to dot 0 of line 0), from the show bits as they stand then:
// a $2001 write, switching rendering on or off, counts when it came 12 ticks
// (3 dots) or more before this dot. The show bits land 4-7 ticks after the
// write, so it is what had landed a dot earlier (render_count is nonzero
// exactly when rendering was on in the last dot's step, whatever has landed
// since).
bool ppu_odd_frame_skips() { return ppu.st.render_count != 0; }

}  // namespace

void ppu_step_full() {
    ppu_state& s = ppu.st;
    const uint16_t last = ppu_last_line();

    if (s.w2005_delay && --s.w2005_delay == 0) ppu_land_2005();

    // Address updates at the end of the dot that is ending.
    if ((s.scanline < 240 || s.scanline == last) && ppu_rendering_enabled() && s.render_count) {
        if (s.dot == 256)
            ppu_increment_y();
        else if (s.dot == 257)
            s.v = static_cast<uint16_t>((s.v & 0x7BE0) | (s.t & 0x041F));
        else if (s.scanline == last && s.dot >= 280 && s.dot <= 304)
            s.v = static_cast<uint16_t>((s.t & 0x7BE0) | (s.v & 0x041F));
    }

    ppu_counter_step();
    if (s.scanline == 0 && !region.pal) {
        if (s.dot == 0 && s.odd_frame && ppu_odd_frame_skips()) {
            s.dot = 1;
            s.skipped_dot = 1;
        } else if (s.dot == 2) {
            s.skipped_dot = 0;
        }
    }

    const uint16_t line = s.scanline;
    const uint16_t dot = s.dot;
    const bool visible = line < 240;
    if (visible && dot == 1) ppu_store_line_snapshot();

    const bool late_eval_copy = hw.align == 1;
    if (!late_eval_copy) {
        s.eval_bg = s.show_bg;
        s.eval_spr = s.show_spr;
    }
    ppu_bus_phase_a(!ppu_rendering_enabled() || (line >= 240 && line < last));
    s.oam_latch = s.oam_buffer;
    ppu_land_2006();
    if (s.oam2_reset) s.oam2_reset--;
    ppu_sprite_dot();
    if (late_eval_copy) {
        s.eval_bg = s.show_bg;
        s.eval_spr = s.show_spr;
    }

    if (ppu_rendering_enabled()) {
        if (s.render_count < 5) s.render_count++;
    } else {
        s.vbus = s.v;
        s.render_count = 0;
    }

    ppu_land_2001();

    s.color[3] = s.color[2];
    s.color[2] = s.color[1];
    s.color[1] = s.color[0];

    if (visible || line == last || (line == 240 && dot == 0)) {
        const bool fetching = s.eval_bg || s.eval_spr || ppu_pal_refresh_line();
        if ((dot >= 1 && dot <= 256) || (dot >= 321 && dot <= 336)) {
            if (fetching) ppu_background_fetch_step();
        } else if (dot >= 337 || dot == 0) {
            if (fetching) ppu_line_end_fetch(last);
        }
        if (dot >= 1 && dot <= 256) {
            if (visible) ppu_mix_pixel();
            ppu_sprite_shift();
        }
        if (visible) ppu_output_pixel();
    }

    if (s.pd_rb) {
        s.read_buffer = ppu_bus_access();
        if (s.ale) s.octal_latch = s.vbus & 0xFF;
    }
    ppu_decay_step();
}

void ppu_phase_b_full() {
    ppu_state& s = ppu.st;
    const bool rendering = ppu_rendering_enabled();
    if (rendering && ppu_rendering_line(s.scanline) &&
        ((s.dot >= 1 && s.dot <= 257) || (s.dot >= 321 && s.dot <= 336)))
        ppu_shift_background();
    ppu_oam2_reset_countdown_b();
    if (s.commit) ppu_commit_fetches();
    if (s.eval_bg || s.eval_spr || rendering || ppu_pal_refresh_line()) s.oam_buffer = s.oam_buffer_in;
    ppu_phase_b_latches();
    ppu_bus_phase_b();
}

//-----------------------------------------------------------------------------
// [SECTION] Steady path: mid-line dots of visible lines
//-----------------------------------------------------------------------------
//
// Chosen only while rendering is on and has been for five dots, the CPU-access
// latches rest, no register write is still landing and no corruption is
// pending. Nothing but a register access can change that (and every access
// makes the choice undecided), so each dot only checks where it is. What is
// left of the full step for such a dot is below, in the full step's order.

bool ppu_is_steady() {
    const ppu_state& s = ppu.st;
    if (region.pal || !ppu_bus_idle || !ppu_rendering_enabled() || s.render_count != 5) return false;
    if (s.eval_bg != s.show_bg || s.eval_spr != s.show_spr || s.instant_bg != s.show_bg ||
        s.instant_spr != s.show_spr)
        return false;
    const uint8_t pending = s.palc_disabled | s.palc_v_left | s.oamc_disabled | s.oamc_disabled_now |
                            s.oamc_pending | s.skipped_dot;
    if (pending) return false;
    // A $2001 write still landing leaves rendering as it is only with the show bits it found.
    const uint8_t w2001 = s.w2001_delay | s.w2001_oam_delay | s.w2001_emph_delay;
    return w2001 == 0 || ((s.w2001_value >> 3) & 3) == (s.show_spr << 1 | s.show_bg);
}

namespace {

// Visible lines: every dot, the address updates at the end of dots 256 and
// 257 and the line wrap included, but the wrap into line 240 (whose dot 0
// still fetches). Lines 240-260: every dot but the line wrap, the start of
// vblank and the odd-frame toggle. The pre-render line runs full, and so do
// the dots of the odd-frame skip, which sets skipped_dot without an access.
// LANDING: the landings of $2005, $2006 and $2001 writes too, in the full
// step's places, on visible lines only.
template <bool LANDING>
bool ppu_steady_step_a() {
    ppu_state& s = ppu.st;
    if (zapper.port | cart.watch_ppu_bus | s.skipped_dot) return false;
    const uint16_t line = s.scanline;
    const uint16_t old_dot = s.dot;
    if (line < 240) {
        if (line == 239 && old_dot == PPU_LAST_DOT) return false;
        if constexpr (LANDING) {
            if (s.w2005_delay && --s.w2005_delay == 0) ppu_land_2005();
        }
        if (old_dot == 256)
            ppu_increment_y();
        else if (old_dot == 257)
            s.v = static_cast<uint16_t>((s.v & 0x7BE0) | (s.t & 0x041F));
    } else if (LANDING) {
        return false;
    } else if (line < PPU_LAST_LINE_NTSC) {  // the steady path is never chosen on PAL
        if (old_dot >= PPU_LAST_DOT) return false;
        if ((line == 241 && old_dot == 0) || (line == PPU_LAST_LINE_NTSC - 1 && old_dot == PPU_LAST_DOT - 1))
            return false;
    } else {
        return false;
    }

    uint16_t dot = 0;
    if (old_dot == PPU_LAST_DOT) {
        ppu_counter_step();  // into dot 0 of the next visible line; may raise the line callback
    } else {
        dot = static_cast<uint16_t>(old_dot + 1);
        s.dot = dot;
        ppu_counter_flag_latches();
    }

    if (line >= 240) {
        // Blanked: no strobe; the palette is addressed while vbus points at it.
        s.blnk_latch = 1;
        s.pal_enable = (s.vbus & 0x3F00) == 0x3F00;
        s.rd = 0;
        cart_ppu_read_end(0);
        s.ale = 0;
        s.oam_latch = s.oam_buffer;
        if (s.oam2_reset) s.oam2_reset--;
        s.color[3] = s.color[2];
        s.color[2] = s.color[1];
        s.color[1] = s.color[0];
        ppu_decay_step();
        return true;
    }
    if (dot == 1) ppu_store_line_snapshot();

    // The idle bus while rendering: the read strobe on even dots, the address latch on odd.
    s.blnk_latch = 0;
    s.pal_enable = 0;
    const uint8_t odd = dot & 1;
    s.rd = !odd;
    cart_ppu_read_end(s.rd);
    s.ale = odd;

    s.oam_latch = s.oam_buffer;
    if constexpr (LANDING) ppu_land_2006();
    if (s.oam2_reset) s.oam2_reset--;
    ppu_sprite_dot_steady();
    if constexpr (LANDING) ppu_land_2001();

    s.color[3] = s.color[2];
    s.color[2] = s.color[1];
    s.color[1] = s.color[0];
    if (dot - 1u < 256u) {
        ppu_background_fetch_step();
        ppu_mix_pixel();
        ppu_sprite_shift();
    } else if (dot >= 321 && dot <= 336) {
        ppu_background_fetch_step();
    } else if (dot >= 337 || dot == 0) {
        ppu_line_end_fetch(PPU_LAST_LINE_NTSC);
    }
    ppu_output_pixel();
    ppu_decay_step();
    if constexpr (LANDING) {
        if (ppu_landings_rest(s)) ppu_path = PPU_PATH_STEADY;
    }
    return true;
}

}  // namespace

bool ppu_steady_dot_a() { return ppu_steady_step_a<false>(); }

bool ppu_landing_dot_a() {
    if (ppu_landings_rest(ppu.st)) {
        ppu_path = PPU_PATH_STEADY;
        return ppu_steady_step_a<false>();
    }
    return ppu_steady_step_a<true>();
}

// Every dot: phase B has no line events.
bool ppu_steady_dot_b() {
    ppu_state& s = ppu.st;
    const unsigned dot = s.dot;
    if ((s.scanline < 240 || s.scanline == PPU_LAST_LINE_NTSC) && (dot - 1u < 257u || dot - 321u < 16u))
        ppu_shift_background();
    ppu_oam2_reset_countdown_b();
    if (s.commit) ppu_commit_fetches();
    s.oam_buffer = s.oam_buffer_in;
    ppu_phase_b_latches();
    s.ale = 0;
    s.wr = 0;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Tile path: eight steady dots of a visible line at once
//-----------------------------------------------------------------------------
//
// A tile is dots 8n+1 to 8n+8 of a visible line, every one of them a steady
// dot: n = 0..31 draw pixels, 32..39 fetch sprites, 40 and 41 prefetch. Its fetch steps are known by position, the background pixels
// all come from the shifters as they stand at its start (the reload lands
// after its last pixel), and the checks the steady step makes per dot hold
// for the whole tile. The block, picture and mask it leaves are those of the
// eight steady dots; the catch-up runs a tile only when all sixteen of its
// half-dots are pending, so nothing can look at the PPU inside one.

namespace {

// A pixel tile runs as a whole, not dot by dot, on a board that adds nothing
// to its reads while its latches rest. The first tile of a line runs only so.
bool ppu_pixel_tile_whole() { return cart_ppu_reads_plain() && ppu_tile_latches_rest(ppu.st); }

}  // namespace

bool ppu_tile_ready() {
    const ppu_state& s = ppu.st;
    const unsigned dot = s.dot;
    // Pixel tiles from dot 1 (the first only as a whole, below), sprite-fetch
    // tiles from 257 (the first with the line's address updates), the two
    // prefetch tiles at 321 and 329.
    const bool tile_start = (dot & 7) == 0 && (dot - 8u <= 240u || dot - 256u <= 72u || dot == 0);
    return ppu_path == PPU_PATH_STEADY && s.scanline < 240 && tile_start && !s.skipped_dot &&
           !ppu_fetches_observed() && (dot != 0 || ppu_pixel_tile_whole());
}

namespace {

// Background pixel and its palette for each dot of the tile: pixel k reads
// the shifters k shifts on, which for the pattern bits is bit 15 - fine_x - k
// of the planes at the start; the attribute shifters fill from attr_latch.
struct tile_background {
    uint8_t pixel[8];
    uint8_t palette[8];
};

tile_background ppu_tile_background() {
    const ppu_state& s = ppu.st;
    tile_background t{};
    if (!s.show_bg) return t;  // the pixels are past the left clip: x >= 8
    const uint32_t fill = s.attr_latch;
    const uint32_t attr_lo = static_cast<uint32_t>(s.attr_lo) << 8 | ((fill & 1) ? 0xFF : 0);
    const uint32_t attr_hi = static_cast<uint32_t>(s.attr_hi) << 8 | ((fill & 2) ? 0xFF : 0);
    for (int k = 0; k < 8; k++) {
        const int bit = 15 - s.fine_x - k;
        const uint8_t b = static_cast<uint8_t>(((s.bg_hi >> bit) & 1) << 1 | ((s.bg_lo >> bit) & 1));
        t.pixel[k] = b;
        if (b) t.palette[k] = static_cast<uint8_t>(((attr_hi >> bit) & 1) << 1 | ((attr_lo >> bit) & 1));
    }
    return t;
}

// Set by ppu_run_tiles for the tiles it runs.
bool ppu_tile_reads_plain;

// The fetch step of tile position K on the steady bus (the address latch open
// on odd dots, the read strobe on even ones), with v fixed for the tile.
template <unsigned K>
[[gnu::always_inline]] inline void ppu_tile_fetch(ppu_state& s) {
    const uint16_t v = s.v;
    if constexpr (K == 0) {
        s.vbus = static_cast<uint16_t>((v & 0x0FFF) | 0x2000);
    } else if constexpr (K == 2) {
        s.vbus = static_cast<uint16_t>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
    } else if constexpr (K == 4) {
        s.par_chr = static_cast<uint16_t>((s.bg_table << 12 | (s.par_chr & 0x0FF8) | ((v >> 12) & 7)) & 0x1FF7);
        s.vbus = s.par_chr;
    } else if constexpr (K == 6) {
        s.par_chr = static_cast<uint16_t>(s.bg_table << 12 | (s.par_chr & 0x0FF8) | ((v >> 12) & 7) | 8);
        s.vbus = s.par_chr;
    }
    if constexpr ((K & 1) == 0) {
        s.octal_latch = s.vbus & 0xFF;
        return;
    }
    const uint8_t low = s.octal_latch;
    if constexpr (K == 1) {
        s.vbus = static_cast<uint16_t>((v & 0x0F00) | low | 0x2000);
    } else if constexpr (K == 3) {
        s.vbus = static_cast<uint16_t>((v & 0x0C00) | low | 0x2300);
    } else {
        s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | low);
    }
    s.fetch_data = ppu_tile_reads_plain ? ppu_plain_read(s) : ppu_bus_access();
}

// The sprite pixel of each dot of the tile, from slot i's counter X and
// planes: at position k it shows bit 7 - (k - X) of its planes once k >= X,
// so its row across the tile is the planes shifted right by X.
struct tile_sprites {
    uint8_t slot[8];   // the first opaque slot, 8 for none
    uint8_t pixel[8];
    bool hit_armed;    // slot 0 over an opaque background pixel sets the hit
    bool drawn;        // some slot is opaque in the tile
};

// Bit 7 of byte i set where byte i of word is nonzero.
inline uint64_t ppu_bytes_nonzero(uint64_t word) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return (((word & low7) + low7) | word) & ~low7;
}

tile_sprites ppu_tile_sprites(bool shown) {
    ppu_state& s = ppu.st;
    tile_sprites t;
    std::memset(t.slot, 8, sizeof t.slot);
    std::memset(t.pixel, 0, sizeof t.pixel);
    uint64_t lo, hi, xs;
    std::memcpy(&lo, s.spr_lo, 8);
    std::memcpy(&hi, s.spr_hi, 8);
    std::memcpy(&xs, s.spr_x, 8);
    // A counter of 8 or more runs down by 8 and its planes wait; the others
    // reach 0 inside the tile, then their planes shift out the rest of it.
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t waiting = (ppu_bytes_nonzero(xs & ones * 0xF8) >> 7) * 0xFF;
    uint64_t xs_after = (xs & waiting) - (ones * 8 & waiting);
    uint64_t lo_after = lo & waiting, hi_after = hi & waiting;
    uint64_t drawing = ppu_bytes_nonzero(lo | hi) & ~waiting;
    uint8_t claimed = 0;
    while (drawing) {
        const unsigned shift = static_cast<unsigned>(__builtin_ctzll(drawing)) - 7;  // 8 x slot
        drawing &= drawing - 1;
        const unsigned x = (xs >> shift) & 0xFF, l = (lo >> shift) & 0xFF, h = (hi >> shift) & 0xFF;
        lo_after |= static_cast<uint64_t>((l << (8 - x)) & 0xFF) << shift;
        hi_after |= static_cast<uint64_t>((h << (8 - x)) & 0xFF) << shift;
        if (!shown) continue;
        // The slot's row across the tile is its planes shifted right by x.
        const unsigned row_lo = l >> x, row_hi = h >> x;
        unsigned fresh = (row_lo | row_hi) & ~claimed & 0xFFu;
        claimed = static_cast<uint8_t>(claimed | fresh);
        while (fresh) {
            const int bit = 31 - __builtin_clz(fresh);
            const int k = 7 - bit;
            t.slot[k] = static_cast<uint8_t>(shift / 8);
            t.pixel[k] = static_cast<uint8_t>(((row_hi >> bit) & 1) << 1 | ((row_lo >> bit) & 1));
            fresh &= ~(1u << bit);
        }
    }
    t.drawn = claimed != 0;
    // x is past the left clip.
    t.hit_armed = shown && s.can_s0hit && s.cur_has_s0 && s.show_bg;
    std::memcpy(s.spr_lo, &lo_after, 8);
    std::memcpy(s.spr_hi, &hi_after, 8);
    std::memcpy(s.spr_x, &xs_after, 8);
    return t;
}

// Slots that all wait out the tile (a counter of 8 or more) or are empty only
// count down, as ppu_tile_sprites leaves them; false, with nothing changed,
// when one draws in the tile.
inline bool ppu_tile_sprites_wait(ppu_state& s) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    uint64_t lo, hi, xs;
    std::memcpy(&lo, s.spr_lo, 8);
    std::memcpy(&hi, s.spr_hi, 8);
    std::memcpy(&xs, s.spr_x, 8);
    const uint64_t waiting = (ppu_bytes_nonzero(xs & ones * 0xF8) >> 7) * 0xFF;
    if (ppu_bytes_nonzero(lo | hi) & ~waiting) return false;
    xs = (xs & waiting) - (ones * 8 & waiting);
    std::memcpy(s.spr_x, &xs, 8);
    return true;
}

struct tile_ctx {
    tile_background bg;
    tile_sprites spr;
    uint32_t colours;   // the colour pipeline, color[i] in byte i
    uint8_t grey;       // the colour mask of greyscale
    uint16_t emphasis;  // emphasis << 6
    uint8_t* mask_row;
    uint16_t* picture_row;
};

// Phase B's commit of the nametable, attribute and low-plane fetches of tile
// position K; position 7's reloads the shifters, which the callers place.
template <unsigned K>
inline void ppu_tile_commit(ppu_state& s) {
    if constexpr (K == 1) {
        s.par_chr = static_cast<uint16_t>((s.par_chr & 0x100F) | (s.vbus & 0xFF) << 4);
    } else if constexpr (K == 3) {
        uint8_t a = s.fetch_data;
        if (s.v & 0x02) a >>= 2;
        if (s.v & 0x40) a >>= 4;
        s.attribute = a & 3;
    } else if constexpr (K == 5) {
        s.lo_plane = s.fetch_data;
    }
}

// One dot of the tile: the steady phase A and phase B in their order, less the
// sprite unit (run before) and the background reload of position 7 left to the end
// of the tile.
template <unsigned K>
[[gnu::always_inline]] inline void ppu_tile_dot(ppu_state& s, uint16_t first, tile_ctx& t) {
    const uint16_t dot = static_cast<uint16_t>(first + K);
    ppu_tile_dot_begin(dot);

    t.colours <<= 8;
    ppu_tile_fetch<K>(s);

    // The pixel at x = dot - 1, as ppu_mix_pixel picks it past the left clip.
    const int x = dot - 1;
    const uint8_t b = t.bg.pixel[K];
    t.mask_row[x] = b != 0;
    uint8_t palette = t.bg.palette[K], pixel = b;
    const uint8_t slot = t.spr.slot[K];
    if (slot < 8) {
        if (slot == 0 && b && t.spr.hit_armed && dot < 256) {
            s.s0hit_pending1 = 1;
            s.can_s0hit = 0;
            t.spr.hit_armed = false;
        }
        if (!(b && (s.spr_attr[slot] & 0x20))) {
            palette = 4 | (s.spr_attr[slot] & 3);
            pixel = t.spr.pixel[K];
        }
    }
    t.colours |= ppu.palette_ram[palette * 4 + pixel] & 0x3Fu;
    t.picture_row[x - 3] = static_cast<uint16_t>(t.emphasis | ((t.colours >> 24) & t.grey));
    ppu_decay_step();

    ppu_tile_commit<K>(s);
    ppu_tile_dot_end();
}

// One dot of a prefetch tile (321-336): the steady step with the fetch
// position known, the background shifting and its commits, and the sprite
// unit feeding the OAM latch from secondary OAM. No pixel comes in or out, so
// the colour pipeline only fills with color[0], done once for the tile.
template <unsigned K>
[[gnu::always_inline]] inline void ppu_prefetch_dot(ppu_state& s, uint16_t first) {
    ppu_tile_dot_begin(static_cast<uint16_t>(first + K));
    s.oam_latch = s.oam_buffer;
    if (s.oam2_reset) s.oam2_reset--;
    s.oam_buffer_in = s.oam2[s.oam2_addr];
    ppu_tile_fetch<K>(s);
    ppu_decay_step();

    ppu_shift_background();
    ppu_oam2_reset_countdown_b();
    if constexpr (K & 1) {
        s.commit = 1u << (K >> 1);
        ppu_commit_fetches();
    }
    s.oam_buffer = s.oam_buffer_in;
    ppu_tile_dot_end();
}

void ppu_run_prefetch_tile_whole(uint16_t first);

void ppu_run_prefetch_tile(uint16_t first) {
    ppu_state& s = ppu.st;
    if (ppu_tile_reads_plain && !s.oam2_reset && ppu_tile_latches_rest(s)) {
        ppu_run_prefetch_tile_whole(first);
        return;
    }
    ppu_prefetch_dot<0>(s, first);
    ppu_prefetch_dot<1>(s, first);
    ppu_prefetch_dot<2>(s, first);
    ppu_prefetch_dot<3>(s, first);
    ppu_prefetch_dot<4>(s, first);
    ppu_prefetch_dot<5>(s, first);
    ppu_prefetch_dot<6>(s, first);
    ppu_prefetch_dot<7>(s, first);
    std::memset(&s.color[1], s.color[0], 3);
}

// Dot D of a visible line's end (337-340) on the steady bus: the two
// nametable reads at 338 and 340 (only the first commits its tile), the
// secondary-OAM feed and the reset countdown dot 339 starts.
template <uint16_t D>
[[gnu::always_inline]] inline void ppu_line_end_dot(ppu_state& s, bool plain) {
    ppu_tile_dot_begin(D);
    s.oam_latch = s.oam_buffer;
    if (s.oam2_reset) s.oam2_reset--;
    s.oam_buffer_in = s.oam2[s.oam2_addr];
    if constexpr (D == 339) s.oam2_reset = 3;
    if constexpr (D & 1) {
        s.vbus = static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000);
        s.octal_latch = s.vbus & 0xFF;  // address latch open
    } else {
        s.octal_latch = s.vbus & 0xFF;  // read strobe: the data on the bus
        if constexpr (D == 338) s.vbus = static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000);
        s.fetch_data = plain ? ppu_plain_read(s) : ppu_bus_access();
    }
    ppu_decay_step();

    ppu_oam2_reset_countdown_b();
    if constexpr (D == 338) s.par_chr = static_cast<uint16_t>((s.par_chr & 0x100F) | (s.vbus & 0xFF) << 4);
    s.oam_buffer = s.oam_buffer_in;
    ppu_tile_dot_end();
}

// Dots 337-340 as a whole when the board reads plainly, the latches rest and
// no reset countdown runs: both nametable reads fetch the same byte, only the
// first commits it, and the countdown dot 339 starts runs out at 340, putting
// secondary OAM back to its start after the feed has read the slot it was at.
void ppu_run_line_end_whole(ppu_state& s) {
    s.oam_latch = s.oam_buffer = s.oam_buffer_in = s.oam2[s.oam2_addr];
    s.oam2_addr = 0;
    s.oam2_full = 0;
    const uint16_t nt = static_cast<uint16_t>((s.v & 0x0FFF) | 0x2000);
    const uint8_t tile = ppu_plain_byte(nt);
    s.fetch_data = tile;
    s.par_chr = static_cast<uint16_t>((s.par_chr & 0x100F) | tile << 4);
    s.octal_latch = nt & 0xFF;
    s.vbus = static_cast<uint16_t>((nt & 0xFF00) | tile);
    s.dot = 340;
    s.rd = 1;
    s.ale = 0;
    s.wr = 0;
    s.blnk_latch = 0;
    s.pal_enable = 0;
    s.overflow_late = s.overflow;
    s.s0hit_late = s.s0hit;
    ppu_decay_dots(4);
}

void ppu_run_pixel_tile_by_dot(uint16_t first);
uint32_t ppu_run_pixel_tiles(uint16_t first, uint32_t count);
bool ppu_run_pixel_dots_whole(uint16_t first, uint32_t count);

}  // namespace

// The end of a visible line before 239, dots 337-340 and the wrap into dot 0
// of the next, as five steady dots. The wrap is a counter step (it may raise
// the line callback, which the horizon keeps from being overrun); dot 0 then
// starts secondary OAM's clear and puts the first pattern address on the bus.
bool ppu_line_end_ready() {
    const ppu_state& s = ppu.st;
    return ppu_path == PPU_PATH_STEADY && s.dot == 336 && s.scanline < 239 && !ppu_fetches_observed();
}

void ppu_run_line_end() {
    ppu_state& s = ppu.st;
    const bool plain = cart_ppu_reads_plain();
    if (plain && !s.oam2_reset && ppu_tile_latches_rest(s)) {
        ppu_run_line_end_whole(s);
    } else {
        ppu_line_end_dot<337>(s, plain);
        ppu_line_end_dot<338>(s, plain);
        ppu_line_end_dot<339>(s, plain);
        ppu_line_end_dot<340>(s, plain);
    }

    ppu_counter_step();
    s.blnk_latch = 0;
    s.pal_enable = 0;
    s.rd = 1;
    s.ale = 0;
    s.oam_latch = s.oam_buffer;
    if (s.oam2_reset) s.oam2_reset--;
    if (!s.oam2_full) {
        if (++s.oam2_addr == 32) {
            s.oam2_addr = 0;
            s.oam2_full = 1;
        }
    }
    s.octal_latch = s.vbus & 0xFF;
    s.par_chr = static_cast<uint16_t>((s.bg_table << 12 | (s.par_chr & 0x0FF8) | ((s.v >> 12) & 7)) & 0x1FF7);
    s.vbus = s.par_chr;
    ppu_decay_step();
    ppu_oam2_reset_countdown_b();
    s.oam_buffer = s.oam_buffer_in;
    ppu_tile_dot_end();
    std::memset(&s.color[1], s.color[0], 3);
}

namespace {

// ppu_mix_pixel, ppu_sprite_shift and ppu_output_pixel of a steady dot of a
// visible line: rendering on, no dot skipped, no palette corruption pending,
// NTSC, no light sensing.
inline void ppu_steady_pixel(ppu_state& s, uint16_t dot) {
    const unsigned x = dot - 1u;
    const unsigned row = s.scanline * 256u;
    uint8_t b = 0, palette = 0;
    if (s.show_bg && (x >= 8 || s.show_bg8)) {
        const unsigned bit = 15u - s.fine_x;
        b = static_cast<uint8_t>(((s.bg_hi >> bit) & 1) << 1 | ((s.bg_lo >> bit) & 1));
        if (b) {
            const unsigned abit = 7u - s.fine_x;
            palette = static_cast<uint8_t>(((s.attr_hi >> abit) & 1) << 1 | ((s.attr_lo >> abit) & 1));
        }
    }
    bg_opaque_mask[row + x] = b != 0;
    uint8_t pixel = b;
    uint64_t lo, hi, xs;
    std::memcpy(&lo, s.spr_lo, 8);
    std::memcpy(&hi, s.spr_hi, 8);
    std::memcpy(&xs, s.spr_x, 8);
    if (lo | hi | xs) {
        // Slots whose counter ran out draw their planes' top bits and shift;
        // the others count down. Slot i is byte i of each word.
        constexpr uint64_t ones = 0x0101010101010101ull;
        const uint64_t counting = ppu_bytes_nonzero(xs) >> 7;  // 1 in the bytes still counting
        const uint64_t live = (counting ^ ones) * 0xFF;
        const uint64_t opaque = ((lo | hi) & live) & (ones << 7);
        if (opaque && s.show_spr && (x >= 8 || s.show_spr8)) {
            const unsigned i = static_cast<unsigned>(__builtin_ctzll(opaque)) >> 3;
            const uint8_t p = static_cast<uint8_t>((s.spr_hi[i] >> 7) << 1 | (s.spr_lo[i] >> 7));
            // The hit ignores priority; it never happens at x = 255.
            if (i == 0 && s.can_s0hit && s.cur_has_s0 && s.show_bg && b && dot < 256) {
                s.s0hit_pending1 = 1;
                s.can_s0hit = 0;
            }
            if (!(b && (s.spr_attr[i] & 0x20))) {
                palette = static_cast<uint8_t>(4 | (s.spr_attr[i] & 3));
                pixel = p;
            }
        }
        constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
        xs -= counting;
        lo = (lo & ~live) | ((lo & low7 & live) << 1);
        hi = (hi & ~live) | ((hi & low7 & live) << 1);
        std::memcpy(s.spr_lo, &lo, 8);
        std::memcpy(s.spr_hi, &hi, 8);
        std::memcpy(s.spr_x, &xs, 8);
    }
    s.color[0] = ppu.palette_ram[palette * 4 + pixel] & 0x3F;
    if (dot >= 4) {
        const uint8_t colour = s.greyscale ? (s.color[3] & 0x30) : s.color[3];
        ppu_picture.pixels[row + dot - 4] = static_cast<uint16_t>(s.emphasis << 6 | colour);
    }
}

// Phase A of a steady dot of a pixel tile at position K (dots 2-256), in the
// steady step's order with the fetch position known. WHOLE: phase B follows
// here with the commit known, so no commit bit is left for it. LANDING: a
// $2005 or $2001 write lands in it where the full step has it land (no
// $2006 write is on its way).
template <unsigned K, bool WHOLE, bool LANDING = false>
[[gnu::always_inline]] inline void ppu_pixel_dot_a(ppu_state& s, uint16_t dot) {
    if constexpr (LANDING) {
        if (s.w2005_delay && --s.w2005_delay == 0) ppu_land_2005();
    }
    ppu_tile_dot_begin(dot);
    s.oam_latch = s.oam_buffer;
    if (s.oam2_reset) s.oam2_reset--;
    ppu_sprite_dot_steady();
    if constexpr (LANDING) ppu_land_2001();
    s.color[3] = s.color[2];
    s.color[2] = s.color[1];
    s.color[1] = s.color[0];
    ppu_tile_fetch<K>(s);
    if constexpr (!WHOLE && (K & 1)) s.commit |= 1u << (K >> 1);
    ppu_steady_pixel(s, dot);
    ppu_decay_step();
}

// Both phases of such a dot: what a catch-up that stopped inside a tile runs
// up to the tile's end.
template <unsigned K, bool LANDING = false>
inline void ppu_pixel_dot(ppu_state& s, uint16_t dot) {
    ppu_pixel_dot_a<K, true, LANDING>(s, dot);
    ppu_shift_background();
    ppu_oam2_reset_countdown_b();
    ppu_tile_commit<K>(s);
    if constexpr (K == 7) {
        s.hi_plane = s.fetch_data;
        s.bg_lo = static_cast<uint16_t>((s.bg_lo & 0xFF00) | s.lo_plane);
        s.bg_hi = static_cast<uint16_t>((s.bg_hi & 0xFF00) | s.hi_plane);
        s.attr_latch = s.attribute;
        ppu_increment_x();
    }
    s.oam_buffer = s.oam_buffer_in;
    ppu_tile_dot_end();
}

}  // namespace

// The line's steady dots from 2 to 340 by position: pixels, sprite fetches,
// prefetch and the line end short of its wrap (a counter step with line events).
bool ppu_dots_ready() {
    const ppu_state& s = ppu.st;
    return ppu_path == PPU_PATH_STEADY && s.scanline < 240 && s.dot - 1u < 339u && !s.skipped_dot &&
           !ppu_fetches_observed();
}

// On the landing path: the next dot is a pixel dot past the first (2-256) and
// no $2006 write is landing (the steady pixel leaves out the palette
// corruption its copy may start).
bool ppu_landing_dots_ready() {
    const ppu_state& s = ppu.st;
    return ppu_path == PPU_PATH_LANDING && s.scanline < 240 && s.dot - 1u < 255u && !s.skipped_dot &&
           (s.w2006_delay | s.copy_v | s.palc_v_left) == 0 && !ppu_fetches_observed();
}

// Up to max_dots of them, no further than the tile's end, until nothing lands
// any more (the path turns steady); how many ran.
uint32_t ppu_run_landing_dots(uint32_t max_dots) {
    ppu_state& s = ppu.st;
    ppu_tile_reads_plain = cart_ppu_reads_plain();
    const uint16_t first = static_cast<uint16_t>(s.dot + 1);
    const uint32_t count = std::min<uint32_t>(max_dots, 8u - ((first - 1u) & 7u));
    // When all that is still landing lands in the next dot, it may land as
    // that dot begins: the sprite unit, which runs before a $2001 write lands
    // in it, reads nothing such a write changes on this path (it keeps the
    // show bits, so its OAM mark does nothing either). The dots are then
    // steady ones, to the tile's end at once if they can.
    const auto lands_next = [](uint8_t delay) { return delay <= 1; };
    if (count > 1 && first > 8 && ppu_tile_reads_plain && ppu_tile_latches_rest(s) && lands_next(s.w2005_delay) &&
        lands_next(s.w2001_delay) && lands_next(s.w2001_oam_delay) && lands_next(s.w2001_emph_delay)) {
        if (s.w2005_delay) {
            s.w2005_delay = 0;
            ppu_land_2005();
        }
        ppu_land_2001();
        ppu_path = PPU_PATH_STEADY;
        return ppu_run_dots(max_dots);
    }
    uint32_t ran = 0;
    while (ran < count) {
        const uint16_t dot = static_cast<uint16_t>(first + ran);
        switch ((dot - 1u) & 7u) {
        case 0: ppu_pixel_dot<0, true>(s, dot); break;
        case 1: ppu_pixel_dot<1, true>(s, dot); break;
        case 2: ppu_pixel_dot<2, true>(s, dot); break;
        case 3: ppu_pixel_dot<3, true>(s, dot); break;
        case 4: ppu_pixel_dot<4, true>(s, dot); break;
        case 5: ppu_pixel_dot<5, true>(s, dot); break;
        case 6: ppu_pixel_dot<6, true>(s, dot); break;
        default: ppu_pixel_dot<7, true>(s, dot); break;
        }
        ran++;
        if (ppu_landings_rest(s)) {
            ppu_path = PPU_PATH_STEADY;
            break;
        }
    }
    return ran;
}

bool ppu_pixel_half_ready() {
    const ppu_state& s = ppu.st;
    return ppu_path == PPU_PATH_STEADY && s.scanline < 240 && s.dot - 1u < 255u && !s.skipped_dot &&
           !ppu_fetches_observed();
}

void ppu_run_pixel_half_a() {
    ppu_state& s = ppu.st;
    ppu_tile_reads_plain = cart_ppu_reads_plain();
    const uint16_t dot = static_cast<uint16_t>(s.dot + 1);
    switch ((dot - 1u) & 7u) {
    case 0: ppu_pixel_dot_a<0, false>(s, dot); break;
    case 1: ppu_pixel_dot_a<1, false>(s, dot); break;
    case 2: ppu_pixel_dot_a<2, false>(s, dot); break;
    case 3: ppu_pixel_dot_a<3, false>(s, dot); break;
    case 4: ppu_pixel_dot_a<4, false>(s, dot); break;
    case 5: ppu_pixel_dot_a<5, false>(s, dot); break;
    case 6: ppu_pixel_dot_a<6, false>(s, dot); break;
    default: ppu_pixel_dot_a<7, false>(s, dot); break;
    }
}

uint32_t ppu_run_dots(uint32_t max_dots) {
    ppu_state& s = ppu.st;
    ppu_tile_reads_plain = cart_ppu_reads_plain();
    const uint16_t first = static_cast<uint16_t>(s.dot + 1);
    const unsigned k = (first - 1u) & 7u;
    uint32_t count = std::min<uint32_t>(max_dots, first <= 336 ? 8u - k : 341u - first);
    if (first > 256 && first <= 320) {
        ppu_sprite_fetch_dots(first, count);
        return count;
    }
    const uint16_t base = static_cast<uint16_t>(first - k);
    // A tile cut by a catch-up, past the line's first: its dots at once.
    if (first <= 256 && base > 1 && count > 1 && ppu_tile_reads_plain && ppu_tile_latches_rest(s) &&
        ppu_run_pixel_dots_whole(first, count))
        return count;
    for (uint16_t dot = first; dot < first + count; dot++) {
        if (dot <= 256) {
            switch ((dot - 1u) & 7u) {
            case 0: ppu_pixel_dot<0>(s, dot); break;
            case 1: ppu_pixel_dot<1>(s, dot); break;
            case 2: ppu_pixel_dot<2>(s, dot); break;
            case 3: ppu_pixel_dot<3>(s, dot); break;
            case 4: ppu_pixel_dot<4>(s, dot); break;
            case 5: ppu_pixel_dot<5>(s, dot); break;
            case 6: ppu_pixel_dot<6>(s, dot); break;
            default: ppu_pixel_dot<7>(s, dot); break;
            }
            continue;
        }
        if (dot <= 336) {
            switch ((dot - 1u) & 7u) {
            case 0: ppu_prefetch_dot<0>(s, base); break;
            case 1: ppu_prefetch_dot<1>(s, base); break;
            case 2: ppu_prefetch_dot<2>(s, base); break;
            case 3: ppu_prefetch_dot<3>(s, base); break;
            case 4: ppu_prefetch_dot<4>(s, base); break;
            case 5: ppu_prefetch_dot<5>(s, base); break;
            case 6: ppu_prefetch_dot<6>(s, base); break;
            default: ppu_prefetch_dot<7>(s, base); break;
            }
        } else {
            switch (dot) {
            case 337: ppu_line_end_dot<337>(s, ppu_tile_reads_plain); break;
            case 338: ppu_line_end_dot<338>(s, ppu_tile_reads_plain); break;
            case 339: ppu_line_end_dot<339>(s, ppu_tile_reads_plain); break;
            default: ppu_line_end_dot<340>(s, ppu_tile_reads_plain); break;
            }
        }
        // No pixel comes in or out of the colour pipeline past the sprite fetches.
        s.color[3] = s.color[2];
        s.color[2] = s.color[1];
        s.color[1] = s.color[0];
    }
    return count;
}

// The pixel tiles, then the sprite-fetch and prefetch tiles: every tile
// after the first is as ready as the first was, tiles change nothing the
// readiness looks at, and each takes its whole or dot-by-dot path itself.
uint32_t ppu_run_tiles(uint32_t max_tiles) {
    uint16_t first = static_cast<uint16_t>(ppu.st.dot + 1);
    ppu_tile_reads_plain = cart_ppu_reads_plain();
    uint32_t ran = 0;
    if (first <= 256) {
        if (ppu_tile_reads_plain && ppu_tile_latches_rest(ppu.st)) {
            const uint32_t pixel_tiles = std::min(max_tiles, (257u - first) / 8u);
            ran = ppu_run_pixel_tiles(first, pixel_tiles);
            if (ran < pixel_tiles) return ran;  // a sprite-0 hit ended the run
        } else {
            ppu_run_pixel_tile_by_dot(first);
            ran = 1;
        }
        first = static_cast<uint16_t>(first + 8 * ran);
        if (first <= 256) return ran;
    }
    if (ran < max_tiles && first <= 320) {
        const uint32_t fetch_tiles = std::min(max_tiles - ran, (321u - first) / 8u);
        ppu_sprite_fetch_tiles(first, fetch_tiles, ppu_tile_reads_plain);
        ran += fetch_tiles;
        first = static_cast<uint16_t>(first + 8 * fetch_tiles);
    }
    for (; ran < max_tiles && first <= 336; ran++, first += 8) ppu_run_prefetch_tile(first);
    return ran;
}

namespace {

// Position 7's commit at the end of a pixel tile: the planes and attribute
// reload the shifters after their eight shifts, and X steps on.
inline void ppu_tile_reload(ppu_state& s) {
    s.bg_lo = static_cast<uint16_t>(s.bg_lo << 8 | s.lo_plane);
    s.bg_hi = static_cast<uint16_t>(s.bg_hi << 8 | s.hi_plane);
    s.attr_lo = static_cast<uint16_t>(s.attr_lo << 8 | ((s.attr_latch & 1) ? 0xFF : 0));
    s.attr_hi = static_cast<uint16_t>(s.attr_hi << 8 | ((s.attr_latch & 2) ? 0xFF : 0));
    s.attr_latch = s.attribute;
    s.commit = 0;
    ppu_increment_x();
}

// The tile dot by dot: a board that sees its pattern or nametable reads, or a
// vblank edge, $2002 read or sprite-0 hit still moving through the latches.
void ppu_run_pixel_tile_by_dot(uint16_t first) {
    ppu_state& s = ppu.st;
    tile_ctx t;
    t.bg = ppu_tile_background();
    // Shifters that are all clear stay clear until the sprite fetches.
    if (ppu_sprites_loaded()) {
        t.spr = ppu_tile_sprites(s.show_spr);
    } else {
        std::memset(t.spr.slot, 8, sizeof t.spr.slot);
        t.spr.hit_armed = false;
    }
    const uint8_t overflow_seen = ppu_sprite_tile(first);
    t.colours = static_cast<uint32_t>(s.color[0] | s.color[1] << 8 | s.color[2] << 16 | s.color[3] << 24);
    t.grey = s.greyscale ? 0x30 : 0x3F;
    t.emphasis = static_cast<uint16_t>(s.emphasis << 6);
    t.mask_row = &bg_opaque_mask[s.scanline * 256];
    t.picture_row = &ppu_picture.pixels[s.scanline * 256];
    ppu_tile_dot<0>(s, first, t);
    ppu_tile_dot<1>(s, first, t);
    ppu_tile_dot<2>(s, first, t);
    ppu_tile_dot<3>(s, first, t);
    ppu_tile_dot<4>(s, first, t);
    ppu_tile_dot<5>(s, first, t);
    ppu_tile_dot<6>(s, first, t);
    ppu_tile_dot<7>(s, first, t);
    s.overflow_late = overflow_seen;
    for (int i = 0; i < 4; i++) s.color[i] = static_cast<uint8_t>(t.colours >> (8 * i));

    // Position 7's commit, after the eight shifts of the tile.
    s.hi_plane = s.fetch_data;
    ppu_tile_reload(s);
}

// Byte k of bits_to_bytes[w] is bit 7 - k of w: a shifter window as eight
// pixels, the leftmost in the lowest byte.
constexpr std::array<uint64_t, 256> ppu_make_bits_to_bytes() {
    std::array<uint64_t, 256> table{};
    for (unsigned w = 0; w < 256; w++)
        for (unsigned k = 0; k < 8; k++) table[w] |= static_cast<uint64_t>((w >> (7 - k)) & 1) << (8 * k);
    return table;
}
constexpr std::array<uint64_t, 256> bits_to_bytes = ppu_make_bits_to_bytes();

// Eight colours as bytes and as the picture's words: widening one to the
// other is a single unpack where the target has vectors.
typedef uint8_t ppu_colour_bytes __attribute__((vector_size(8)));
typedef uint16_t ppu_pixel_words __attribute__((vector_size(16)));
// Eight colours, the leftmost in the lowest byte, as the picture's words: on
// x86-64 one unpack with zero, where the generic conversion compiles to a
// chain of four shuffles.
inline ppu_pixel_words ppu_widen_colours(uint64_t colours) {
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(colours));
    return reinterpret_cast<ppu_pixel_words>(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
    ppu_colour_bytes bytes;
    std::memcpy(&bytes, &colours, sizeof bytes);
    return __builtin_convertvector(bytes, ppu_pixel_words);
#endif
}
// The eight sprite slots' bytes of one kind.
typedef uint8_t ppu_slot_bytes __attribute__((vector_size(8)));

// A tile's fetches with v fixed: nametable, attribute, then the pattern
// planes; the bus is left on the high plane's read.
inline void ppu_tile_fetch_whole(ppu_state& s) {
    const uint16_t v = s.v;
    const uint16_t nt = static_cast<uint16_t>((v & 0x0FFF) | 0x2000);
    const uint8_t tile = ppu_plain_byte(nt);
    const uint16_t at = static_cast<uint16_t>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
    uint8_t a = ppu_plain_byte(at);
    if (v & 0x02) a >>= 2;
    if (v & 0x40) a >>= 4;
    s.attribute = a & 3;
    const uint16_t pattern = static_cast<uint16_t>(s.bg_table << 12 | tile << 4 | ((v >> 12) & 7));
    s.lo_plane = ppu_plain_byte(pattern);
    s.par_chr = pattern | 8;
    s.hi_plane = s.fetch_data = ppu_plain_byte(s.par_chr);
    s.octal_latch = s.par_chr & 0xFF;
    s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | s.hi_plane);
}

// The tile's sprite pixels over its background's palette indexes (palette *
// 4 + pixel, a byte each); hit_at becomes the position where slot 0 first
// meets an opaque background pixel, if it is still 8.
inline uint64_t ppu_tile_sprites_over(uint64_t index, const tile_sprites& spr, uint16_t first, unsigned& hit_at) {
    const ppu_state& s = ppu.st;
    for (unsigned k = 0; k < 8; k++) {
        const uint8_t slot = spr.slot[k];
        if (slot >= 8) continue;
        const unsigned shift = 8 * k;
        const bool behind_bg = (index >> shift) & 3;
        if (slot == 0 && behind_bg && spr.hit_armed && hit_at == 8 && first + k < 256) hit_at = k;
        if (!(behind_bg && (s.spr_attr[slot] & 0x20))) {
            const uint64_t sprite = 16 | (s.spr_attr[slot] & 3) << 2 | spr.pixel[k];
            index = (index & ~(uint64_t{0xFF} << shift)) | sprite << shift;
        }
    }
    return index;
}

// The colours of eight palette indexes, a byte each.
inline uint64_t ppu_tile_colours(uint64_t index) {
    uint64_t colours = 0;
    for (unsigned k = 0; k < 8; k++)
        colours |= static_cast<uint64_t>(ppu.palette_ram[(index >> (8 * k)) & 0x1F] & 0x3F) << (8 * k);
    return colours;
}

// A sprite-0 hit set at tile position k: the hit reaches s0hit two phase Bs
// later and s0hit_late the phase A after that.
void ppu_tile_hit_latches(ppu_state& s, unsigned k) {
    uint8_t pending1 = 0, pending2 = 0;
    for (unsigned dot = 0; dot < 8; dot++) {
        s.s0hit_late = s.s0hit;
        if (dot == k) pending1 = 1;
        if (pending2) {
            pending2 = 0;
            s.s0hit = 1;
        }
        if (pending1) {
            pending1 = 0;
            pending2 = 1;
        }
    }
    s.s0hit_pending2 = pending2;
    s.can_s0hit = 0;
}

// What a run of pixel tiles reads, fixed while it runs: the CIRAM page of
// each of the two nametables coarse X wraps between (the run never changes
// v's bit 11), and the four 1 KB pages of the background pattern table, null
// where a page needs ppu_plain_byte's CHR RAM wrap.
struct tile_run_memory {
    const uint8_t* nametable[2];
    const uint8_t* pattern[4];
};

tile_run_memory ppu_tile_run_memory(const ppu_state& s) {
    tile_run_memory m;
    const uint16_t row = static_cast<uint16_t>(0x2000 | (s.v & 0x0800));
    m.nametable[0] = &ppu.nametable_ram[ppu_wired_ciram_offset(row)];
    m.nametable[1] = &ppu.nametable_ram[ppu_wired_ciram_offset(row | 0x0400)];
    for (unsigned j = 0; j < 4; j++) {
        const unsigned slot = s.bg_table * 4u + j;
        const uint32_t off = cart.chr_off[slot];
        if (cart.ciram_slots & (1u << slot))
            m.pattern[j] = &ppu.nametable_ram[off & 0xFFF];
        else if (cart.chr_is_ram && cart.chr_size && (off | 0x3FF) >= cart.chr_size)
            m.pattern[j] = nullptr;
        else
            m.pattern[j] = &cart.chr[off];
    }
    return m;
}

// The colours of a row of background pixels (a byte each, 0-3) of one
// palette: the backdrop where both planes are clear, else its entry; by
// exclusive or, so that no byte carries into the next. Palette RAM holds
// still during a run, so each palette's terms are made once for it.
// How many tiles from here no slot draws in: a slot with a pattern draws
// from the tile its counter runs out in, a clear one never shows.
inline uint32_t ppu_tiles_sprites_wait(const ppu_state& s) {
    uint32_t quiet = 32;
    for (unsigned i = 0; i < 8; i++)
        if (s.spr_lo[i] | s.spr_hi[i]) quiet = std::min<uint32_t>(quiet, s.spr_x[i] / 8u);
    return quiet;
}

// The counters after dots in which no slot drew: each stops at 0.
inline void ppu_sprite_counters_down(ppu_state& s, uint32_t dots) {
    for (unsigned i = 0; i < 8; i++) s.spr_x[i] = static_cast<uint8_t>(s.spr_x[i] > dots ? s.spr_x[i] - dots : 0);
}

struct ppu_row_palette {
    uint64_t backdrop, lo, hi, both;
};

inline ppu_row_palette ppu_make_row_palette(unsigned palette) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint8_t* entry = &ppu.palette_ram[palette * 4];
    const uint64_t c0 = ppu.palette_ram[0] & 0x3F;
    const uint64_t c1 = entry[1] & 0x3F, c2 = entry[2] & 0x3F, c3 = entry[3] & 0x3F;
    return {c0 * ones, c0 ^ c1, c0 ^ c2, c0 ^ c1 ^ c2 ^ c3};
}

inline uint64_t ppu_row_colours(uint64_t lo, uint64_t hi, const ppu_row_palette& p) {
    return p.backdrop ^ lo * p.lo ^ hi * p.hi ^ (lo & hi) * p.both;
}

// count whole pixel tiles from first, when their reads are plain and their
// latches rest, in two passes. The fetches come first: with v stepping on
// alone, each tile's pattern planes and palette are read into rows, so that
// the shifters need not be kept: tile n draws from the planes of the fetch two
// tiles back and one tile back (the shifters' two bytes at its start) and from
// the attribute fills of the same two fetches. Then the pixels: each tile's
// background row from one window of those rows, its sprite row and the
// colour pipeline as bytes of a word, and the strobes and flags as its last
// dot leaves them. Everything is stored once: the catch-up stops only at the
// run's end. A tile that sets the sprite-0 hit ends the run, its latches no
// longer at rest; the fetches made for the tiles after it are dropped.
// Returns how many ran.
uint32_t ppu_run_pixel_tiles(uint16_t first, uint32_t count) {
    ppu_state& s = ppu.st;
    constexpr uint64_t ones = 0x0101010101010101ull;
    const bool bg_shown = s.show_bg, spr_shown = s.show_spr;
    const unsigned shift = 8u - s.fine_x;
    const uint64_t grey = (s.greyscale ? 0x30u : 0x3Fu) * ones;
    const ppu_row_palette row_palette[4] = {ppu_make_row_palette(0), ppu_make_row_palette(1),
                                            ppu_make_row_palette(2), ppu_make_row_palette(3)};
    const ppu_pixel_words emphasis = ppu_pixel_words{} + static_cast<uint16_t>(s.emphasis << 6);
    uint16_t* const picture = &ppu_picture.pixels[s.scanline * 256];
    uint8_t* const mask = &bg_opaque_mask[s.scanline * 256];

    // The fetches. Entry m + 2 of the rows is fetch m's; entries 0 and 1 are
    // the shifters' bytes at the start (the attribute's first as it stands,
    // its second the latch's fill), so tile n reads entries n and n + 1.
    uint8_t lo_row[34], hi_row[34], palette_row[34];
    uint16_t pattern_row[32];
    lo_row[0] = static_cast<uint8_t>(s.bg_lo >> 8);
    lo_row[1] = static_cast<uint8_t>(s.bg_lo);
    hi_row[0] = static_cast<uint8_t>(s.bg_hi >> 8);
    hi_row[1] = static_cast<uint8_t>(s.bg_hi);
    const uint8_t attr_lo0 = static_cast<uint8_t>(s.attr_lo), attr_hi0 = static_cast<uint8_t>(s.attr_hi);
    palette_row[0] = 0;  // the first tile works its window out from the bytes
    palette_row[1] = s.attr_latch;
    {
        // Coarse X runs along one row of a nametable and wraps into the
        // other's; the row and its attribute row are fixed for the run.
        const tile_run_memory mem = ppu_tile_run_memory(s);
        const uint16_t v = s.v;
        const unsigned fine_y = (v >> 12) & 7u;
        const uint16_t table = static_cast<uint16_t>(s.bg_table << 12);
        const unsigned row = v & 0x3E0, attr_row = 0x3C0 | ((v >> 4) & 0x38), attr_shift = (v >> 4) & 4;
        unsigned x = v & 0x1F, page = (v >> 10) & 1;
        const uint8_t* nt = mem.nametable[page];
        for (uint32_t m = 0; m < count; m++) {
            const uint8_t tile = nt[row | x];
            palette_row[m + 2] = static_cast<uint8_t>((nt[attr_row | (x >> 2)] >> ((x & 2) | attr_shift)) & 3);
            const uint16_t pattern = static_cast<uint16_t>(table | tile << 4 | fine_y);
            pattern_row[m] = pattern;
            if (const uint8_t* chr = mem.pattern[tile >> 6]) {
                lo_row[m + 2] = chr[pattern & 0x3FF];
                hi_row[m + 2] = chr[(pattern & 0x3FF) | 8];
            } else {
                lo_row[m + 2] = ppu_plain_byte(pattern);
                hi_row[m + 2] = ppu_plain_byte(pattern | 8);
            }
            if (++x == 32) {
                x = 0;
                nt = mem.nametable[page ^ 1];
            }
        }
    }

    const auto fill = [](unsigned bit) { return bit ? 0xFFu : 0u; };
    uint64_t pipe = static_cast<uint64_t>(s.color[0]) << 16 | s.color[1] << 8 | s.color[2];
    uint64_t colours = 0, palette_bytes = 0;
    unsigned hit_at = 8;
    uint32_t ran = 0;
    uint16_t at = first;
    // The line's first tile (only ever a run's first) takes the line
    // snapshot and the left clip.
    const bool left = first == 1;
    if (left) ppu_store_line_snapshot();
    // One tile; SPRITES: some slot may draw in it; LEFT: the line's first.
    const auto run_tile = [&](auto sprites, auto left_tile) {
        constexpr bool LEFT = decltype(left_tile)::value;
        const bool bg_now = bg_shown && (!LEFT || s.show_bg8);
        [[maybe_unused]] const bool spr_now = spr_shown && (!LEFT || s.show_spr8);
        tile_sprites spr;
        bool drawn = false;
        if constexpr (decltype(sprites)::value) {
            if (ppu_sprites_loaded() && !ppu_tile_sprites_wait(s)) {
                spr = ppu_tile_sprites(spr_now);
                drawn = spr.drawn;
            }
        }

        // Background row: pixel k reads bit 15 - fine_x - k of the shifters.
        // Past the first tile the attribute's bytes are fills, so the row has
        // one palette unless fine X takes in two that differ.
        uint64_t lo_b = 0, hi_b = 0;
        unsigned palette_now = 0;
        bool one_palette = true;
        if (bg_now) {
            lo_b = bits_to_bytes[((lo_row[ran] << 8 | lo_row[ran + 1]) >> shift) & 0xFF];
            hi_b = bits_to_bytes[((hi_row[ran] << 8 | hi_row[ran + 1]) >> shift) & 0xFF];
            const unsigned next = palette_row[ran + 1];
            palette_now = palette_row[ran];
            if (ran == 0 || (shift != 8 && palette_now != next)) {
                const unsigned now_lo = ran == 0 ? attr_lo0 : fill(palette_now & 1);
                const unsigned now_hi = ran == 0 ? attr_hi0 : fill(palette_now & 2);
                const unsigned a_lo = ((now_lo << 8 | fill(next & 1)) >> shift) & 0xFF;
                const unsigned a_hi = ((now_hi << 8 | fill(next & 2)) >> shift) & 0xFF;
                one_palette = (a_lo == 0 || a_lo == 0xFF) && (a_hi == 0 || a_hi == 0xFF);
                palette_now = one_palette ? (a_lo & 1) | (a_hi & 2) : 0;
                palette_bytes = bits_to_bytes[a_lo] << 2 | bits_to_bytes[a_hi] << 3;
            }
        }
        const uint64_t opaque = lo_b | hi_b;
        const unsigned x0 = at - 1u;
        std::memcpy(&mask[x0], &opaque, 8);

        if (!drawn && one_palette) {
            colours = ppu_row_colours(lo_b, hi_b, row_palette[palette_now]);
        } else {
            if (one_palette) palette_bytes = (palette_now * 4ull) * ones;
            uint64_t index = lo_b | hi_b << 1 | (palette_bytes & opaque * 0x0C);
            if (drawn) index = ppu_tile_sprites_over(index, spr, at, hit_at);
            colours = ppu_tile_colours(index);
        }
        // Out come the three colours chosen before the tile and its first five.
        const uint64_t out = (colours << 24 | pipe) & grey;
        const ppu_pixel_words pixels = ppu_widen_colours(out) | emphasis;
        // Dots 1-3 output nothing: their x would be left of the picture.
        if constexpr (LEFT)
            std::memcpy(picture, reinterpret_cast<const uint8_t*>(&pixels) + 6, sizeof pixels - 6);
        else
            std::memcpy(&picture[x0 - 3], &pixels, sizeof pixels);
        pipe = colours >> 40;
        ran++;
        at = static_cast<uint16_t>(at + 8);
    };
    // The tiles no slot draws in only count the slots down, at once after
    // them; no sprite-0 hit can fall in them.
    const uint32_t quiet = std::min(ppu_tiles_sprites_wait(s), count);
    if (left && count) {
        if (quiet)
            run_tile(std::false_type{}, std::true_type{});
        else
            run_tile(std::true_type{}, std::true_type{});
    }
    while (ran < quiet) run_tile(std::false_type{}, std::false_type{});
    if (quiet) ppu_sprite_counters_down(s, 8 * quiet);
    while (ran < count && hit_at == 8) run_tile(std::true_type{}, std::false_type{});
    // The sprite unit shares nothing with the pixels: its tiles run after them.
    const uint8_t overflow_seen = ppu_sprite_tiles(first, ran);

    // The fetch unit as the last tile's fetch and reload leave it.
    const uint8_t hi_plane = ran ? hi_row[ran + 1] : 0;
    const uint16_t pattern = ran ? pattern_row[ran - 1] : 0;
    s.attribute = ran ? palette_row[ran + 1] : 0;
    s.lo_plane = ran ? lo_row[ran + 1] : 0;
    s.par_chr = static_cast<uint16_t>(pattern | 8);
    s.hi_plane = s.fetch_data = hi_plane;
    s.octal_latch = s.par_chr & 0xFF;
    s.vbus = static_cast<uint16_t>((s.par_chr & 0xFF00) | hi_plane);
    {
        const unsigned x = (s.v & 0x1Fu) + ran;  // at most one wrap into the other nametable
        s.v = static_cast<uint16_t>((s.v & 0x7FE0) | (x & 0x1F));
        if (x >= 32) s.v ^= 0x0400;
    }
    if (ran) {
        // The attribute's bytes: entries ran - 1 and ran, the first of them
        // as it stood only when one tile ran.
        const unsigned older = palette_row[ran - 1 + (ran == 1)], newer = palette_row[ran];
        const unsigned high_lo = ran == 1 ? attr_lo0 : fill(older & 1);
        const unsigned high_hi = ran == 1 ? attr_hi0 : fill(older & 2);
        s.bg_lo = static_cast<uint16_t>(lo_row[ran] << 8 | lo_row[ran + 1]);
        s.bg_hi = static_cast<uint16_t>(hi_row[ran] << 8 | hi_row[ran + 1]);
        s.attr_lo = static_cast<uint16_t>(high_lo << 8 | fill(newer & 1));
        s.attr_hi = static_cast<uint16_t>(high_hi << 8 | fill(newer & 2));
        s.attr_latch = palette_row[ran + 1];
    }
    s.commit = 0;
    const uint32_t last_four = __builtin_bswap32(static_cast<uint32_t>(colours >> 32));
    std::memcpy(s.color, &last_four, 4);
    ppu_tile_end_whole(s, static_cast<uint16_t>(at - 8));
    s.overflow_late = overflow_seen;
    if (hit_at < 8)
        ppu_tile_hit_latches(s, hit_at);
    else
        s.s0hit_late = s.s0hit;
    ppu_decay_dots(8ull * ran);
    return ran;
}

// The first n bytes (1-8) of word at p, in stores of fixed sizes (no call
// for a copy of a length known only at run time).
inline void ppu_store_bytes(uint8_t* p, uint64_t word, unsigned n) {
    if (n & 8) {
        std::memcpy(p, &word, 8);
        return;
    }
    if (n & 4) {
        std::memcpy(p, &word, 4);
        p += 4;
        word >>= 32;
    }
    if (n & 2) {
        std::memcpy(p, &word, 2);
        p += 2;
        word >>= 16;
    }
    if (n & 1) *p = static_cast<uint8_t>(word);
}

// count dots (2-8) of one pixel tile from first, not the line's first tile,
// when their reads are plain and their latches rest: the part of a tile a
// catch-up cut, as the steady dots would run it. The sprite unit walks them
// dot by dot; the pixels come from one window of the shifters as they stand
// (the tile's earlier dots shifted them), the sprite row from the slots'
// counters and planes, the fetches and commits by position, and the strobes
// and flags as the last dot leaves them. False, with nothing changed, when a
// sprite-0 hit falls among them: that takes the dots one by one.
bool ppu_run_pixel_dots_whole(uint16_t first, uint32_t count) {
    ppu_state& s = ppu.st;
    constexpr uint64_t ones = 0x0101010101010101ull;
    const unsigned n = count;
    const unsigned k0 = (first - 1u) & 7u;

    // Background: pixel i reads bit 15 - fine_x - i of the shifters; no bit
    // the tile's earlier dots shifted in is read before the reload.
    const unsigned shift = 8u - s.fine_x;
    const uint8_t attr_latch = s.attr_latch;
    const uint32_t fill_lo = (attr_latch & 1) ? 0xFF : 0, fill_hi = (attr_latch & 2) ? 0xFF : 0;
    uint64_t lo_b = 0, hi_b = 0;
    unsigned a_lo = 0, a_hi = 0;
    if (s.show_bg) {
        lo_b = bits_to_bytes[(s.bg_lo >> shift) & 0xFF];
        hi_b = bits_to_bytes[(s.bg_hi >> shift) & 0xFF];
        a_lo = ((static_cast<uint32_t>(s.attr_lo) << 8 | fill_lo) >> shift) & 0xFF;
        a_hi = ((static_cast<uint32_t>(s.attr_hi) << 8 | fill_hi) >> shift) & 0xFF;
    }
    const uint64_t opaque = lo_b | hi_b;
    const uint64_t palette = bits_to_bytes[a_lo] << 2 | bits_to_bytes[a_hi] << 3;
    uint64_t index = lo_b | hi_b << 1 | (palette & opaque * 0x0C);

    // Sprites: a slot whose counter is n or more counts down; the others
    // reach 0 at position x and shift their planes out from there, showing
    // bit 7 - (i - x) at position i. The first opaque slot wins a position.
    uint64_t lo, hi, xs;
    std::memcpy(&lo, s.spr_lo, 8);
    std::memcpy(&hi, s.spr_hi, 8);
    std::memcpy(&xs, s.spr_x, 8);
    const bool sprites = (lo | hi | xs) != 0;
    uint64_t lo_after = lo, hi_after = hi, xs_after = xs;
    bool drawn = false;
    ppu_slot_bytes x_bytes, planes;
    std::memcpy(&x_bytes, &xs, 8);
    const uint64_t lo_or_hi = lo | hi;
    std::memcpy(&planes, &lo_or_hi, 8);
    const ppu_slot_bytes dots = ppu_slot_bytes{} + static_cast<uint8_t>(n);
    // The usual case: every slot with a pattern still counts; the clear ones
    // that run out only stop at 0.
    const auto draws = (planes != 0) & (x_bytes < dots);
    uint64_t any_draws;
    std::memcpy(&any_draws, &draws, 8);
    if (sprites && !any_draws) {
        const ppu_slot_bytes after = (x_bytes - dots) & reinterpret_cast<ppu_slot_bytes>(x_bytes >= dots);
        std::memcpy(&xs_after, &after, 8);
    } else if (sprites) {
        tile_sprites spr;
        std::memset(spr.slot, 8, sizeof spr.slot);
        std::memset(spr.pixel, 0, sizeof spr.pixel);
        const unsigned positions = (0xFF00u >> n) & 0xFFu;  // row bits of positions 0..n-1
        unsigned claimed = 0;
        for (unsigned slot = 0; slot < 8; slot++) {
            const unsigned at = 8 * slot;
            const unsigned x = (xs >> at) & 0xFF, l = (lo >> at) & 0xFF, h = (hi >> at) & 0xFF;
            const uint64_t keep = ~(uint64_t{0xFF} << at);
            if (x >= n) {
                xs_after = (xs_after & keep) | static_cast<uint64_t>(x - n) << at;
                continue;
            }
            xs_after &= keep;
            lo_after = (lo_after & keep) | static_cast<uint64_t>((l << (n - x)) & 0xFF) << at;
            hi_after = (hi_after & keep) | static_cast<uint64_t>((h << (n - x)) & 0xFF) << at;
            if (!s.show_spr) continue;
            const unsigned row_lo = l >> x, row_hi = h >> x;
            unsigned fresh = (row_lo | row_hi) & positions & ~claimed;
            claimed |= fresh;
            while (fresh) {
                const int bit = 31 - __builtin_clz(fresh);
                const unsigned i = 7u - static_cast<unsigned>(bit);
                spr.slot[i] = static_cast<uint8_t>(slot);
                spr.pixel[i] = static_cast<uint8_t>(((row_hi >> bit) & 1) << 1 | ((row_lo >> bit) & 1));
                fresh &= ~(1u << bit);
            }
        }
        if (claimed) {
            drawn = true;
            spr.hit_armed = s.show_spr && s.can_s0hit && s.cur_has_s0 && s.show_bg;
            unsigned hit_at = 8;
            index = ppu_tile_sprites_over(index, spr, first, hit_at);
            if (hit_at < 8) return false;
        }
    }

    // The sprite unit, then what the pixels change.
    const uint8_t overflow_seen = ppu_sprite_dots(first, count);
    if (sprites) {
        std::memcpy(s.spr_lo, &lo_after, 8);
        std::memcpy(s.spr_hi, &hi_after, 8);
        std::memcpy(s.spr_x, &xs_after, 8);
    }
    const unsigned x0 = first - 1u;
    const unsigned row = s.scanline * 256u;
    ppu_store_bytes(&bg_opaque_mask[row + x0], opaque, n);

    // Out come the three colours chosen before these dots, then theirs.
    const bool one_palette = (a_lo == 0 || a_lo == 0xFF) && (a_hi == 0 || a_hi == 0xFF);
    const uint64_t colours = !drawn && one_palette
                                 ? ppu_row_colours(lo_b, hi_b, ppu_make_row_palette((a_lo & 1) | (a_hi & 2)))
                                 : ppu_tile_colours(index);
    const uint64_t pipe = static_cast<uint64_t>(s.color[0]) << 16 | s.color[1] << 8 | s.color[2];
    const uint64_t out = (colours << 24 | pipe) & ((s.greyscale ? 0x30u : 0x3Fu) * ones);
    const ppu_pixel_words pixels = ppu_widen_colours(out) | static_cast<uint16_t>(s.emphasis << 6);
    uint64_t halves[2];
    std::memcpy(halves, &pixels, sizeof halves);
    uint16_t* const out_at = &ppu_picture.pixels[row + x0 - 3];
    if (n == 8) {
        std::memcpy(out_at, halves, sizeof halves);
    } else {
        ppu_store_bytes(reinterpret_cast<uint8_t*>(out_at), halves[0], 2 * std::min(n, 4u));
        if (n > 4) ppu_store_bytes(reinterpret_cast<uint8_t*>(out_at + 4), halves[1], 2 * (n - 4));
    }
    // The pipeline as the last dot leaves it: color[j] is the colour chosen
    // j dots before it.
    for (unsigned j = 0; j < 4; j++) {
        const unsigned back = n + 2 - j;  // its place in the pipe's bytes, then the dots'
        s.color[j] = static_cast<uint8_t>(back < 3 ? pipe >> (8 * back) : colours >> (8 * (back - 3)));
    }

    // The fetches and commits by position.
    for (unsigned k = k0; k < k0 + n; k++) {
        switch (k) {
        case 0: ppu_tile_fetch<0>(s); break;
        case 1: ppu_tile_fetch<1>(s); ppu_tile_commit<1>(s); break;
        case 2: ppu_tile_fetch<2>(s); break;
        case 3: ppu_tile_fetch<3>(s); ppu_tile_commit<3>(s); break;
        case 4: ppu_tile_fetch<4>(s); break;
        case 5: ppu_tile_fetch<5>(s); ppu_tile_commit<5>(s); break;
        case 6: ppu_tile_fetch<6>(s); break;
        default: ppu_tile_fetch<7>(s); break;
        }
    }

    // n shifts of the background, and position 7's reload after its shift.
    const uint16_t filled = static_cast<uint16_t>((1u << n) - 1);
    s.bg_lo = static_cast<uint16_t>(s.bg_lo << n);
    s.bg_hi = static_cast<uint16_t>(s.bg_hi << n | filled);
    s.attr_lo = static_cast<uint16_t>(s.attr_lo << n | (fill_lo & filled));
    s.attr_hi = static_cast<uint16_t>(s.attr_hi << n | (fill_hi & filled));
    if (k0 + n == 8) {
        s.hi_plane = s.fetch_data;
        s.bg_lo = static_cast<uint16_t>((s.bg_lo & 0xFF00) | s.lo_plane);
        s.bg_hi = static_cast<uint16_t>((s.bg_hi & 0xFF00) | s.hi_plane);
        s.attr_latch = s.attribute;
        ppu_increment_x();
    }

    const uint16_t last = static_cast<uint16_t>(first + n - 1);
    s.dot = last;
    s.rd = !(last & 1);
    s.ale = 0;
    s.wr = 0;
    s.blnk_latch = 0;
    s.pal_enable = 0;
    s.overflow_late = overflow_seen;
    s.s0hit_late = s.s0hit;
    ppu_decay_dots(n);
    return true;
}

// A prefetch tile as a whole when its reads are plain, its latches rest and
// no reset countdown runs: the four fetches, eight shifts and the reload, and
// the OAM latch fed from secondary OAM, which stays put.
void ppu_run_prefetch_tile_whole(uint16_t first) {
    ppu_state& s = ppu.st;
    s.oam_latch = s.oam_buffer = s.oam_buffer_in = s.oam2[s.oam2_addr];
    ppu_tile_fetch_whole(s);
    ppu_tile_end_whole(s, first);
    s.overflow_late = s.overflow;
    s.s0hit_late = s.s0hit;
    ppu_decay_dots(8);
    ppu_tile_reload(s);
    std::memset(&s.color[1], s.color[0], 3);
}

}  // namespace
