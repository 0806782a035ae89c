// boards_sound.cpp - the mapper chips that carry their own sound: Konami VRC6
// (both pin orders) and VRC7, Sunsoft FME-7 with the 5B. Register decode and
// banking live here; the channels are in expansion_audio.cpp and the IRQ
// counters in board_irq.cpp. Each board recomputes its tables right after the
// write that changed a register.
//
// Index
//   [SECTION] Shared helpers
//   [SECTION] VRC6
//   [SECTION] VRC7
//   [SECTION] Sunsoft FME-7
//   [SECTION] Framework entry points
#include "runner/cyc/machine/board_irq.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/expansion_audio.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Shared helpers
//-----------------------------------------------------------------------------

constexpr int16_t VRC_PRESCALER_START = 341;

// [1, 0, 2, 3][v & 3]: vertical, horizontal, one-screen lower, upper.
constexpr uint8_t VHLU_MIRRORING[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH};

board_regs& R() { return cart.regs; }
uint32_t last_8k() { return cart.prg_banks / 2 - 1; }

void set_ram_enables(bool enabled) { cart.wram_readable = cart.wram_writable = cart.prg_ram_present && enabled; }

//-----------------------------------------------------------------------------
// [SECTION] VRC6
//-----------------------------------------------------------------------------

bool is_vrc6() { return cart.mapper == 24 || cart.mapper == 26; }

// The register select: A1 A0 on VRC6a; VRC6b has the two lines swapped.
uint8_t vrc6_select(uint16_t address) {
    if (cart.mapper == 26) return uint8_t(((address & 1) << 1) | ((address >> 1) & 1));
    return address & 3;
}

// Two 1 KB banks from one register: (R & $FE, R | 1) with ctrl bit 5, else R twice.
void vrc6_pair(int slot, uint8_t reg) {
    const bool split = R().ctrl & 0x20;
    cart_set_chr_1k(slot, split ? reg & 0xFE : reg);
    cart_set_chr_1k(slot + 1, split ? reg | 1 : reg);
}

void vrc6_update_banks() {
    const board_regs& r = R();
    const uint16_t* b = r.vrc_chr;
    cart_set_prg_16k(0, r.prg);
    cart_set_prg_8k(2, r.chr0);
    cart_set_prg_8k(3, last_8k());
    switch (r.ctrl & 3) {
    case 0:
        for (int i = 0; i < 8; ++i) cart_set_chr_1k(i, b[i] & 0xFF);
        break;
    case 1:
        for (int i = 0; i < 4; ++i) vrc6_pair(i * 2, uint8_t(b[i]));
        break;
    default:
        for (int i = 0; i < 4; ++i) cart_set_chr_1k(i, b[i] & 0xFF);
        vrc6_pair(4, uint8_t(b[4]));
        vrc6_pair(6, uint8_t(b[5]));
        break;
    }
    set_ram_enables(r.ctrl & 0x80);
}

// The 1 KB bank behind nametable quarter q: the chip routes CHR registers
// R4-R7 to the nametables in the arrangements its ctrl bits 0-3 and 5 select.
uint8_t vrc6_nametable_bank(int q) {
    const uint8_t ctrl = R().ctrl;
    const uint16_t* b = R().vrc_chr;
    int base;
    switch (ctrl & 7) {
    case 1: case 5: base = q + 4; break;
    case 2: case 3: case 4: base = (q & 1) | 6; break;
    default: base = q / 2 + 6; break;
    }
    if (!(ctrl & 0x20) || (ctrl & 3) == 1 || (ctrl & 3) == 2) return uint8_t(b[base]);
    const int f = (ctrl & 3) == 3;
    const int c = ((ctrl >> 2) & 3) ^ f;
    const uint8_t bank = uint8_t(b[6 + (f != ((ctrl >> 2) & 1) ? q & 1 : q >> 1)]);
    int bit0;
    switch (c) {
    case 0: bit0 = q & 1; break;
    case 1: bit0 = q >> 1; break;
    case 2: bit0 = 0; break;
    default: bit0 = 1; break;
    }
    return uint8_t((bank & 0xFE) | bit0);
}

uint32_t vrc6_chr_nametable_index(uint16_t ppu_address) {
    const uint8_t bank = vrc6_nametable_bank((ppu_address >> 10) & 3);
    uint32_t i = (bank & (cart.chr_banks - 1)) * 1024u + (ppu_address & 0x3FFu);
    if (cart.chr_is_ram && cart.chr_size) i %= cart.chr_size;
    return i;
}

bool vrc6_write(uint16_t address, uint8_t value) {
    if (address < 0x8000) return false;
    board_regs& r = R();
    const uint8_t sel = vrc6_select(address);
    switch (address >> 12) {
    case 0x8: r.prg = value & 15; break;
    case 0x9: vrc6_audio_write(sel == 3 ? 9 : sel, value); return true;
    case 0xA:
        if (sel != 3) vrc6_audio_write(3 + sel, value);
        return true;
    case 0xB:
        if (sel != 3) {
            vrc6_audio_write(6 + sel, value);
            return true;
        }
        r.ctrl = value;
        break;
    case 0xC: r.chr0 = value & 31; break;
    case 0xD: case 0xE: r.vrc_chr[((address >> 12) - 0xD) * 4 + sel] = value; break;
    default:  // $F000-$FFFF
        switch (sel) {
        case 0: vrc_irq_latch(value); break;
        case 1: vrc_irq_control(value); break;
        case 2: vrc_irq_acknowledge(); break;
        default: break;
        }
        return true;
    }
    vrc6_update_banks();
    return true;
}

void vrc6_power_on() {
    R().irq_prescaler = VRC_PRESCALER_START;
    R().ctrl = 0x20;
    vrc6_update_banks();
}

//-----------------------------------------------------------------------------
// [SECTION] VRC7
//-----------------------------------------------------------------------------

// The line that splits each 4 KB range in two: A3 (submapper 1), A4
// (submapper 2), either (submapper 0, wiring unknown).
bool vrc7_line(uint16_t address) {
    switch (cart.header.submapper) {
    case 1: return address & 0x08;
    case 2: return address & 0x10;
    default: return address & 0x18;
    }
}

void vrc7_update_banks() {
    const board_regs& r = R();
    for (int i = 0; i < 3; ++i) cart_set_prg_8k(i, r.reg[i]);
    cart_set_prg_8k(3, last_8k());
    for (int i = 0; i < 8; ++i) cart_set_chr_1k(i, r.vrc_chr[i] & 0xFF);
    set_ram_enables(r.ctrl & 0x80);
    cart.mirroring = VHLU_MIRRORING[r.ctrl & 3];
}

bool vrc7_write(uint16_t address, uint8_t value) {
    if (address < 0x8000) return false;
    board_regs& r = R();
    const bool line = vrc7_line(address);
    const bool a5 = address & 0x20;
    switch (address >> 12) {
    case 0x8: r.reg[line ? 1 : 0] = value & 0x3F; break;
    case 0x9:
        if (line) {
            vrc7_write_register(a5 ? 0x9030 : 0x9010, value);
            return true;
        }
        if (a5) return true;
        r.reg[2] = value & 0x3F;
        break;
    case 0xE:
        if (line) {
            vrc_irq_latch(value);
            return true;
        }
        if (a5) return true;
        {
            const bool unsilenced_to_silenced = !(r.ctrl & 0x40) && (value & 0x40);
            r.ctrl = value;
            if (unsilenced_to_silenced) vrc7_create_core(false);
        }
        break;
    case 0xF:
        if (line)
            vrc_irq_acknowledge();
        else if (!a5)
            vrc_irq_control(value);
        return true;
    default:  // $A000-$DFFF
        if (a5) return true;
        r.vrc_chr[((address >> 12) - 0xA) * 2 + (line ? 1 : 0)] = value;
        break;
    }
    vrc7_update_banks();
    return true;
}

void vrc7_power_on() {
    R().reg[1] = 1;
    R().reg[2] = 2;
    R().irq_prescaler = VRC_PRESCALER_START;
    vrc7_update_banks();
}

//-----------------------------------------------------------------------------
// [SECTION] Sunsoft FME-7
//-----------------------------------------------------------------------------

constexpr uint8_t FME7_RAM_ENABLED = 0xC0;  // $6000 control: RAM selected (bit 6) and enabled (bit 7)

void fme7_update_banks() {
    const fme7_regs& f = R().fme7;
    for (int i = 0; i < 8; ++i) cart_set_chr_1k(i, f.chr[i]);
    for (int i = 0; i < 3; ++i) cart_set_prg_8k(i, f.prg[i + 1] & 0x3Fu);
    cart_set_prg_8k(3, last_8k());
    cart.mirroring = VHLU_MIRRORING[f.mirror & 3];
    cart.prg_ram_window = cart.prg_ram_size ? ((f.prg[0] & 0x3Fu) * 8192u) % cart.prg_ram_size : 0;
    set_ram_enables(f.prg[0] >= FME7_RAM_ENABLED);
}

bool fme7_write(uint16_t address, uint8_t value) {
    if (address < 0x8000) return false;
    fme7_regs& f = R().fme7;
    switch (address >> 13) {
    case 4: f.command = value & 15; return true;           // $8000-$9FFF
    case 5:                                                // $A000-$BFFF
        if (f.command < 8) f.chr[f.command] = value;
        else if (f.command < 12) f.prg[f.command - 8] = value;
        else if (f.command == 12) f.mirror = value & 3;
        else {
            fme7_irq_write(f.command, value);
            return true;
        }
        fme7_update_banks();
        return true;
    case 6: s5b_write_address(value); return true;         // $C000-$DFFF
    default: s5b_write_data(value); return true;           // $E000-$FFFF
    }
}

// $6000-$7FFF shows ROM or RAM as the $6000 control selects; RAM reads go
// through the generic rule (window and enables).
bool fme7_read(uint16_t address, uint8_t* value, bool* driven) {
    if (address < 0x6000) return false;
    const uint8_t ctrl = R().fme7.prg[0];
    if (ctrl & 0x40) return false;
    const uint32_t bank = ctrl & 0x3Fu & last_8k();
    *value = cart.prg[(bank * 8192u + (address & 0x1FFFu)) & (cart.prg_banks * 4096u - 1)];
    *driven = true;
    return true;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Framework entry points
//-----------------------------------------------------------------------------

bool sound_board_power_on() {
    switch (cart.mapper) {
    case 24: case 26: vrc6_power_on(); return true;
    case 85: vrc7_power_on(); return true;
    case 69: fme7_update_banks(); return true;
    default: return false;
    }
}

bool sound_board_cpu_write(uint16_t address, uint8_t value) {
    switch (cart.mapper) {
    case 24: case 26: return vrc6_write(address, value);
    case 85: return vrc7_write(address, value);
    case 69: return fme7_write(address, value);
    default: return false;
    }
}

bool sound_board_cpu_read(uint16_t address, uint8_t* value, bool* driven) {
    return cart.mapper == 69 && fme7_read(address, value, driven);
}

bool sound_board_wires_ciram() { return is_vrc6(); }

uint16_t sound_board_nametable_offset(uint16_t ppu_address) {
    return is_vrc6() ? uint16_t((vrc6_nametable_bank((ppu_address >> 10) & 3) & 1) * 1024u) : 0;
}

// VRC6 with ctrl bit 4 serves the nametables from CHR memory.
bool sound_board_nametable_read(uint16_t ppu_address, uint8_t* value) {
    if (!is_vrc6() || !(R().ctrl & 0x10)) return false;
    *value = cart.chr[vrc6_chr_nametable_index(ppu_address)];
    return true;
}

bool sound_board_nametable_write(uint16_t ppu_address, uint8_t value) {
    if (!is_vrc6() || !(R().ctrl & 0x10)) return false;
    if (cart.chr_is_ram) cart.chr[vrc6_chr_nametable_index(ppu_address)] = value;
    return true;
}
