// boards_chip.cpp - the mapper-chip boards: MMC1/MMC1A, MMC2/MMC4, the MMC3
// family (MMC3, TxSROM, TQROM, Namco 118 and DxROM), Namco 109, RAMBO-1 and
// the Namco 163/175/340 registers. Each board recomputes its tables right
// after the write that changed a register; the IRQ counters are in
// board_irq.cpp.
//
// Index
//   [SECTION] Shared helpers
//   [SECTION] MMC1
//   [SECTION] MMC2 and MMC4
//   [SECTION] MMC3 family and Namco 109
//   [SECTION] RAMBO-1
//   [SECTION] Namco 163, 175 and 340
//   [SECTION] Framework entry points
#include "runner/cyc/machine/board_irq.h"
#include "runner/cyc/machine/cart.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Shared helpers
//-----------------------------------------------------------------------------

constexpr uint32_t KB = 1024;

board_regs& R() { return cart.regs; }

// 8 KB bank numbers counted from the end; the bank operations mask them.
uint32_t last_8k() { return cart.prg_banks / 2 - 1; }
// Bank numbers here are in 8 KB units while cart.prg_banks counts 4 KB banks, hence the halving.
// For example, 128 KB of PRG is 32 four-KB banks, which gives last 15 and second-last 14. The
// subtraction can wrap on tiny images; the bank setters mask the result.
uint32_t second_last_8k() { return cart.prg_banks / 2 - 2; }

// A slot takes pattern writes exactly when the cartridge's CHR is RAM, so every remap also resets
// that slot's write permission.
void set_chr_slot(int slot, uint32_t bank) {
    cart_set_chr_1k(slot, bank);
    cart.chr_writable[slot] = cart.chr_is_ram;
}

//-----------------------------------------------------------------------------
// [SECTION] MMC1
//-----------------------------------------------------------------------------

constexpr uint8_t MMC1_MIRRORING[4] = {MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH, MIRROR_VERTICAL, MIRROR_HORIZONTAL};

// The CHR register the PPU addresses right now also drives the PRG outer bank
// and the RAM window on the large SxROM boards.
void mmc1_update_banks() {
    board_regs& r = R();
    const rom_header_info& h = cart.header;
    // Submapper 7 ignores the control register's mirroring bits and keeps the header's fixed
    // horizontal or vertical layout.
    cart.mirroring = h.submapper == 7 ? uint8_t(h.vertical ? MIRROR_VERTICAL : MIRROR_HORIZONTAL) : MMC1_MIRRORING[r.ctrl & 3];

    // s is the CHR register the PPU is using at this moment. chr1 counts only in 4 KB mode with
    // A12 high; in 8 KB mode it is always chr0.
    const uint8_t s = ((r.ctrl & 0x10) && r.a12) ? r.chr1 : r.chr0;
    // Above 64 four-KB banks (256 KB), bit 4 of s picks the upper 256 KB, added as 16 to the 16 KB
    // bank number. For example, with 512 KB, s=0x10 and d=3, $8000 maps 16 KB bank 19.
    const uint32_t g = cart.prg_banks > 64 ? (s & 0x10) : 0;
    const bool mmc1a_rule = cart.mapper == 155 || h.submapper == 3;
    uint32_t e = 0, fixed_last = 15;
    // MMC1A rule: with PRG bit 4 set, bit 3 confines both the fixed bank and the mode-2 low bank
    // to one 128 KB half. For example, prg=0x18 gives e=8 and fixed_last=15, while prg=0x10 gives
    // e=0 and fixed_last=7.
    if (mmc1a_rule && (r.prg & 0x10)) e = r.prg & 8, fixed_last = e | 7;
    const uint32_t d = r.prg & 15;
    switch ((r.ctrl >> 2) & 3) {
    case 0:
    // Modes 0 and 1 switch 32 KB and drop d's low bit. For example, d=5 maps 32 KB bank 2.
    case 1: cart_set_prg_32k((d | g) >> 1); break;
    case 2:
        // Mode 2 fixes $8000 to the first bank of the current outer range and switches $C000.
        cart_set_prg_16k(0, g | e);
        cart_set_prg_16k(1, d | g);
        break;
    default:
        cart_set_prg_16k(0, d | g);
        cart_set_prg_16k(1, g | fixed_last);
        break;
    }
    // Submapper 5 pins PRG to the first 32 KB whatever mode and bank were written, overriding the
    // switch above.
    if (h.submapper == 5) cart_set_prg_32k(0);

    if (r.ctrl & 0x10) {
        cart_set_chr_4k(0, r.chr0);
        cart_set_chr_4k(1, r.chr1);
    } else {
        // In 8 KB mode, chr0's low bit is ignored. For example, chr0=5 maps 8 KB bank 2.
        cart_set_chr_8k(r.chr0 >> 1);
    }

    uint32_t window = 0;
    // The tests run in order, so a large-CHR board with at least 16 KB of RAM uses bit 4 even if
    // its RAM is 32 KB. With 32 KB and no large CHR, s=0x0C gives window 3, which is a 24 KB
    // offset.
    if (cart.chr_banks > 8 && cart.prg_ram_size >= 16 * KB)
        window = (s >> 4) & 1;
    else if (cart.prg_ram_size == 32 * KB)
        window = (s >> 2) & 3;
    else if (cart.prg_ram_size == 16 * KB)
        window = (s >> 3) & 1;
    cart.prg_ram_window = window * 8 * KB;

    // Non-MMC1A chips disable RAM with PRG bit 4. Small boards (at most 8 KB CHR, at most 256 KB
    // PRG, exactly 8 KB RAM) also disable it with bit 4 of the active CHR register.
    const bool disabled = (!mmc1a_rule && (r.prg & 0x10)) ||
                          (cart.chr_banks <= 8 && cart.prg_banks <= 64 && cart.prg_ram_size == 8 * KB && (s & 0x10));
    cart.wram_readable = cart.wram_writable = !disabled;
}

// A write in the cycle right after an accepted one is dropped: the second
// write of a read-modify-write instruction never reaches the shift register.
void mmc1_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    // cycle_mark moves only on accepted writes. A write two cycles after an accepted one is
    // therefore taken, and only the immediate follower is dropped.
    if (hw.cycles == r.cycle_mark + 1) return;
    r.cycle_mark = hw.cycles;
    if (value & 0x80) {
        // A reset sets PRG mode 3 (fixed last bank) and keeps the mirroring and CHR-mode bits.
        r.ctrl |= 0x0C;
        r.shift = r.shift_count = 0;
        mmc1_update_banks();
        return;
    }
    // Bits enter at bit 4 and move right, so the first bit written ends in bit 0. For example, the
    // bits 1,0,1,1,0 in that order leave 0x0D.
    r.shift = uint8_t(((value & 1) << 4) | (r.shift >> 1));
    if (++r.shift_count < 5) return;
    uint8_t* const targets[4] = {&r.ctrl, &r.chr0, &r.chr1, &r.prg};
    *targets[(address >> 13) & 3] = r.shift;
    r.shift = r.shift_count = 0;
    mmc1_update_banks();
}

// Only 4 KB CHR mode with two different registers makes A12 matter.
void mmc1_follow_a12(uint16_t ppu_address) {
    board_regs& r = R();
    const uint8_t a12 = (ppu_address >> 12) & 1;
    // A12 is cached so that banks are recomputed only on an actual edge, not on every PPU address.
    if (a12 == r.a12) return;
    r.a12 = a12;
    if ((r.ctrl & 0x10) && r.chr0 != r.chr1) mmc1_update_banks();
}

void mmc1_power_on() {
    // Power-on state is PRG mode 3, 8 KB CHR and one-screen lower mirroring, since the low control
    // bits are zero.
    R().ctrl = 0x0C;
    mmc1_update_banks();
}

//-----------------------------------------------------------------------------
// [SECTION] MMC2 and MMC4
//-----------------------------------------------------------------------------

// chr0 and chr1 are the two latches: 0 = FD, 1 = FE.
void mmc2_update_chr() {
    const board_regs& r = R();
    // reg[0]/reg[1] are the FD/FE banks for $0000 and reg[2]/reg[3] those for $1000, picked by
    // each latch's bit 0.
    cart_set_chr_4k(0, r.reg[r.chr0 & 1]);
    cart_set_chr_4k(1, r.reg[2 + (r.chr1 & 1)]);
}

void mmc2_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    switch (address >> 12) {
    case 0xA:
        r.prg = value & 15;
        // MMC2 switches 8 KB at $8000 and MMC4 16 KB. The rest stays as mmc2_power_on left it.
        if (cart.mapper == 9)
            cart_set_prg_8k(0, r.prg);
        else
            cart_set_prg_16k(0, r.prg);
        return;
    case 0xB: case 0xC: case 0xD: case 0xE:
        // $B000-$EFFF map to reg[0]-reg[3] in order, five bits each.
        r.reg[(address >> 12) - 0xB] = value & 31;
        mmc2_update_chr();
        return;
    case 0xF:
        r.mirror_reg = value;
        cart.mirroring = (value & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
        return;
    default: return;
    }
}

// MMC2's left table switches only at $0FD8 and $0FE8 exactly; its right
// table and both of MMC4's at any address of the tile.
void mmc2_latch_switch() {
    board_regs& r = R();
    // pattern_pending is set by chip_chr_fetch for the first fetch of a PPU read and cleared here,
    // so each read is tested at most once.
    if (!r.pattern_pending) return;
    r.pattern_pending = 0;
    const uint16_t p = r.pattern_addr;
    // Masking the low three bits lets any address $xFD8-$xFDF match. For example, $0FDA switches
    // MMC4's left latch but not MMC2's.
    const uint16_t key = (cart.mapper == 10 || (p & 0x1000)) ? uint16_t(p & 0x1FF8) : p;
    switch (key) {
    case 0x0FD8: r.chr0 = 0; break;
    case 0x0FE8: r.chr0 = 1; break;
    case 0x1FD8: r.chr1 = 0; break;
    case 0x1FE8: r.chr1 = 1; break;
    default: return;
    }
    mmc2_update_chr();
}

void mmc2_power_on() {
    if (cart.mapper == 9) {
        cart_set_prg_8k(0, 0);
        // Mapper 9 fixes $A000-$FFFF to the last three 8 KB banks. For example, with 128 KB these
        // are 13, 14 and 15.
        for (int slot = 1; slot < 4; ++slot) cart_set_prg_8k(slot, last_8k() - uint32_t(3 - slot));
    } else {
        cart_fixed_last_banks();
    }
    // Both latches start at FE, so the first CHR map uses reg[1] and reg[3].
    R().chr0 = R().chr1 = 1;
    mmc2_update_chr();
}

//-----------------------------------------------------------------------------
// [SECTION] MMC3 family and Namco 109
//-----------------------------------------------------------------------------

void mmc3_update_banks() {
    const board_regs& r = R();
    const uint16_t mapper = cart.mapper;
    // Mapper 206 submapper 1 has no PRG switching at all, just the first 32 KB.
    if (mapper == 206 && cart.header.submapper == 1) {
        cart_set_prg_32k(0);
    } else {
        // Bit 6 swaps reg[6] with the second-last bank between $8000 and $C000; $A000 and $E000
        // are unaffected.
        const bool swap = r.bank_select & 0x40;
        cart_set_prg_8k(0, swap ? second_last_8k() : r.reg[6]);
        cart_set_prg_8k(1, r.reg[7]);
        cart_set_prg_8k(2, swap ? r.reg[6] : second_last_8k());
        cart_set_prg_8k(3, last_8k());
    }

    // Registers 0 and 1 are 2 KB banks, so each fills an even/odd pair of 1 KB slots by forcing
    // bit 0.
    const uint8_t banks[8] = {uint8_t(r.reg[0] & 0xFE), uint8_t(r.reg[0] | 1), uint8_t(r.reg[1] & 0xFE),
                              uint8_t(r.reg[1] | 1),    r.reg[2],           r.reg[3],
                              r.reg[4],                 r.reg[5]};
    // Bit 7 moves the 2 KB banks to $1000 by XOR-ing the slot index with 4. For example, with bit
    // 7 set, slot 0 takes reg[2].
    const int flip = (r.bank_select & 0x80) ? 4 : 0;
    for (int slot = 0; slot < 8; ++slot) {
        uint8_t v = banks[slot ^ flip];
        if (mapper == 88 || mapper == 154) v = uint8_t((v & 0x3F) | (slot >= 4 ? 0x40 : 0));  // CHR A16 = PPU A12
        if (mapper == 119) {
            const bool ram = v & 0x40;  // TQROM: bit 6 picks the CHR RAM beside the ROM
            // A TQROM RAM bank uses the value's low three bits as one of eight 1 KB pages after
            // the CHR ROM. ROM banks keep six bits.
            if (ram)
                cart.chr_off[slot] = cart.chr_ram_offset + (v & 7u) * KB;
            else
                cart_set_chr_1k(slot, v & 0x3F);
            cart.chr_writable[slot] = ram;
        } else {
            set_chr_slot(slot, v);
        }
    }
}

void mmc3_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    // Registers repeat across each 8 KB range and split on A0 only.
    switch (address & 0xE001) {
    case 0x8000:
        r.bank_select = value;
        mmc3_update_banks();
        return;
    case 0x8001:
        r.reg[r.bank_select & 7] = value;
        mmc3_update_banks();
        return;
    case 0xA000:
        r.mirror_reg = value;
        // Mapper 118 ignores $A000: its nametables come from the CHR registers through
        // txsrom_nametable_offset.
        if (cart.mapper != 118) cart.mirroring = (value & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
        return;
    case 0xA001:
        r.ram_protect = value;
        // Reads need bit 7; writes need bit 7 set and bit 6 clear.
        cart.wram_readable = value >> 7;
        cart.wram_writable = (value & 0xC0) == 0x80;
        return;
    // $C000-$FFFF, both even and odd, belong to the IRQ counter.
    default: mmc3_irq_write(address, value); return;
    }
}

// TxSROM: CIRAM A10 is bit 7 of the CHR register that would serve pattern
// slot q for nametable quarter q.
uint16_t txsrom_nametable_offset(uint16_t ppu_address) {
    const board_regs& r = R();
    const int q = (ppu_address >> 10) & 3;
    // Without inversion, quarter q follows the 2 KB register reg[q>>1]; with bit 7 it follows the
    // 1 KB register reg[2+q]. For example, with inversion, quarter 1 reads reg[3].
    const uint8_t v = (r.bank_select & 0x80) ? r.reg[2 + q] : r.reg[q >> 1];
    return (v & 0x80) ? 0x400 : 0;
}

// Namco 118 and DxROM: the MMC3's bank registers without its mode bits.
void namco118_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    // DxROM takes one-screen mirroring from bit 6 of every write in the range, before any address
    // filtering.
    if (cart.mapper == 154) cart.mirroring = uint8_t(MIRROR_SINGLE_LOW + ((value >> 6) & 1));
    if (address > 0x9FFF) return;
    if (!(address & 1)) {
        // Masking to 3 bits keeps the mode bits 6 and 7 zero, so mmc3_update_banks never swaps PRG
        // or inverts CHR on these boards.
        r.bank_select = value & 7;
        return;
    }
    // CHR registers keep six bits; the PRG registers 6 and 7 keep four.
    r.reg[r.bank_select] = value & (r.bank_select < 6 ? 0x3F : 0x0F);
    mmc3_update_banks();
}

void namco109_update_banks() {
    const board_regs& r = R();
    // Only $8000 and $A000 switch; $C000-$FFFF stay as cart_fixed_last_banks set them at power-on.
    cart_set_prg_8k(0, r.reg[6] & 15u);
    cart_set_prg_8k(1, r.reg[7] & 15u);
    for (int i = 0; i < 4; ++i) {
        // Registers 2-5 are 2 KB banks spread across slot pairs; registers 0 and 1 are stored but
        // unused.
        cart_set_chr_1k(i * 2, r.reg[2 + i] * 2u);
        cart_set_chr_1k(i * 2 + 1, r.reg[2 + i] * 2u + 1);
    }
}

void namco109_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    if (address > 0x9FFF) return;
    if (!(address & 1))
        r.bank_select = value & 7;
    else
        r.reg[r.bank_select] = value & 0x3F;
    namco109_update_banks();
}

void mmc3_family_power_on() {
    board_regs& r = R();
    // $A000 starts at bank 1, since reg[7] would otherwise map the same bank as reg[6].
    r.reg[7] = 1;
    if (cart.mapper == 76) {
        cart_fixed_last_banks();
        namco109_update_banks();
        return;
    }
    mmc3_update_banks();
    if (cart.mapper == 4 || cart.mapper == 118 || cart.mapper == 119) cart.mirroring = MIRROR_VERTICAL;
    if (cart.mapper == 154) cart.mirroring = MIRROR_SINGLE_LOW;
}

//-----------------------------------------------------------------------------
// [SECTION] RAMBO-1
//-----------------------------------------------------------------------------

void rambo1_update_banks() {
    board_regs& r = R();
    const uint8_t* q = r.rambo1.regs;
    const bool swap = r.bank_select & 0x40;
    // Register 15 is the third switchable PRG bank, swapped with reg 6 by bit 6 like MMC3's fixed
    // bank.
    cart_set_prg_8k(0, swap ? q[15] : q[6]);
    cart_set_prg_8k(1, q[7]);
    cart_set_prg_8k(2, swap ? q[6] : q[15]);
    cart_set_prg_8k(3, last_8k());

    uint8_t banks[8];
    if (r.bank_select & 0x20) {
        // With bit 5, registers 8 and 9 supply separate odd 1 KB banks instead of pairing
        // registers 0 and 1.
        banks[0] = q[0], banks[1] = q[8], banks[2] = q[1], banks[3] = q[9];
    } else {
        banks[0] = q[0] & 0xFE, banks[1] = q[0] | 1, banks[2] = q[1] & 0xFE, banks[3] = q[1] | 1;
    }
    banks[4] = q[2], banks[5] = q[3], banks[6] = q[4], banks[7] = q[5];
    const int flip = (r.bank_select & 0x80) ? 4 : 0;
    for (int slot = 0; slot < 8; ++slot) {
        const uint8_t v = banks[slot ^ flip];
        set_chr_slot(slot, v);
        // Bit 7 of each slot's bank is kept for mapper 158, whose nametables use it as CIRAM A10.
        r.rambo1.ciram_bits[slot] = v >> 7;
    }
    if (cart.mapper == 64) cart.mirroring = (r.mirror_reg & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
}

void rambo1_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    switch (address & 0xE001) {
    // Unlike MMC3, four bits of bank_select are used, reaching registers 8, 9 and 15.
    case 0x8000: r.bank_select = value; break;
    case 0x8001: r.rambo1.regs[r.bank_select & 15] = value; break;
    case 0xA000: r.mirror_reg = value; break;
    // IRQ writes return before the bank recompute, since they touch no banking state.
    default: rambo1_irq_write(address, value); return;
    }
    rambo1_update_banks();
}

//-----------------------------------------------------------------------------
// [SECTION] Namco 163, 175 and 340
//-----------------------------------------------------------------------------

constexpr uint8_t N163_CIRAM_BANK = 0xE0;   // CHR and nametable values from here select CIRAM
constexpr uint8_t N175_MIRRORING[4] = {MIRROR_SINGLE_LOW, MIRROR_VERTICAL, MIRROR_SINGLE_HIGH, MIRROR_HORIZONTAL};

void n163_update_banks() {
    n163_regs& n = R().n163;
    const bool n163 = cart.mapper == 19;
    for (int slot = 0; slot < 8; ++slot) {
        const uint8_t v = n.regs[slot];
        // Register 13 ($E800) holds bit 6 for the low pattern table and bit 7 for the high one; a
        // set bit keeps values of $E0 and up in ROM.
        const uint8_t keep_rom = (n.regs[13] >> (slot < 4 ? 6 : 7)) & 1;
        const uint8_t bit = uint8_t(1u << slot);
        if (n163 && v >= N163_CIRAM_BANK && !keep_rom) {
            // A CIRAM slot maps nametable page 0 or 1 by the value's bit 0 and is writable.
            cart.chr_off[slot] = (v & 1u) * KB;
            cart.ciram_slots |= bit;
            cart.chr_writable[slot] = 1;
        } else {
            cart_set_chr_1k(slot, v);
            cart.ciram_slots &= uint8_t(~bit);
            cart.chr_writable[slot] = 0;
        }
    }
    // Registers 12-14 give six-bit 8 KB banks for $8000-$DFFF.
    for (int slot = 0; slot < 3; ++slot) cart_set_prg_8k(slot, n.regs[12 + slot] & 0x3Fu);
    cart_set_prg_8k(3, last_8k());
    if (n163) {
        cart.wram_readable = cart.prg_ram_present;
        cart.wram_writable = 0;  // writes go through the $F800 protect instead
    } else {
        cart.wram_readable = cart.wram_writable = cart.prg_ram_present && (n.ram_ctrl & 1);
    }
}

void n163_write(uint16_t address, uint8_t value) {
    n163_regs& n = R().n163;
    // Each 2 KB window of $8000-$FFFF is one register. For example, $8000 is c=0 and $F800 is
    // c=15.
    const int c = (address >> 11) & 15;
    const bool n163 = cart.mapper == 19;
    // On 175/340, $C000-$DFFF are not nametable registers. Only $C000 on submapper 1 does anything
    // there: RAM enable.
    if (c >= 8 && c <= 11 && !n163) {
        if (c == 8 && cart.header.submapper == 1) n.ram_ctrl = value & 1;
    } else if (c == 15) {
        // $F800 also stores regs[15] on the 163 (the RAM protect), and is ignored entirely on the
        // others.
        if (!n163) return;
        n.sound_addr = value & 0x7F;
        n.auto_inc = value >> 7;
    }
    if (n163 || c < 8 || (c >= 12 && c <= 14)) n.regs[c] = value;
    // Submapper 2 takes mirroring from bits 6-7 of $E000.
    if (c == 12 && !n163 && cart.header.submapper == 2) cart.mirroring = N175_MIRRORING[value >> 6];
    n163_update_banks();
}

// The internal RAM port: the address stops at $7F instead of wrapping.
uint8_t& n163_ram_port() {
    n163_regs& n = R().n163;
    uint8_t& cell = cart.exram[n.sound_addr & 0x7F];
    // Auto-increment stops at $7F, so repeated accesses there keep hitting the last cell.
    if (n.auto_inc && n.sound_addr < 0x7F) ++n.sound_addr;
    return cell;
}

// Battery RAM takes a write only while $F800 holds $4x with the 2 KB
// quarter's protect bit clear.
bool n163_wram_write_allowed(uint16_t address) {
    const uint8_t protect = R().n163.regs[15];
    const int quarter = (address >> 11) & 3;
    // For example, $41 locks $6000-$67FF and leaves the other three quarters writable; any high
    // nibble other than 4 locks all of them.
    return (protect & 0xF0) == 0x40 && !((protect >> quarter) & 1);
}

bool n163_cpu_write(uint16_t address, uint8_t value) {
    if (address >= 0x8000) {
        n163_write(address, value);
        return true;
    }
    // Below $8000, only the 163 has ports; others leave the write to the generic path.
    if (cart.mapper != 19) return false;
    if (address >= 0x4800 && address <= 0x4FFF) {
        n163_ram_port() = value;
        return true;
    }
    if (address >= 0x5000 && address <= 0x5FFF) {
        n163_irq_write(address, value);
        return true;
    }
    if (address >= 0x6000 && n163_wram_write_allowed(address)) cart_wram_store(address, value);
    // The whole $6000 range is claimed even when protection blocks the store, so the generic path
    // never writes RAM behind the protect.
    return address >= 0x6000;
}

bool n163_cpu_read(uint16_t address, uint8_t* value, bool* driven) {
    if (address >= 0x4800 && address <= 0x4FFF) {
        *value = n163_ram_port();
    } else if (address >= 0x5000 && address <= 0x5FFF) {
        *value = n163_irq_read(address);
    } else {
        return false;
    }
    *driven = true;
    return true;
}

void n163_power_on() {
    R().n163.channel = 7;
    n163_update_banks();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Framework entry points
//-----------------------------------------------------------------------------

bool chip_power_on() {
    switch (cart.mapper) {
    case 1: case 155: mmc1_power_on(); return true;
    case 9: case 10: mmc2_power_on(); return true;
    case 4: case 118: case 119: case 88: case 95: case 154: case 206: case 76: mmc3_family_power_on(); return true;
    case 64: case 158: rambo1_update_banks(); return true;
    case 19: case 210: n163_power_on(); return true;
    default: return false;
    }
}

bool chip_cpu_write(uint16_t address, uint8_t value) {
    const bool rom_space = address >= 0x8000;
    switch (cart.mapper) {
    case 1: case 155: if (rom_space) mmc1_write(address, value); return rom_space;
    case 9: case 10: if (rom_space) mmc2_write(address, value); return rom_space;
    case 4: case 118: case 119: if (rom_space) mmc3_write(address, value); return rom_space;
    case 88: case 95: case 154: case 206: if (rom_space) namco118_write(address, value); return rom_space;
    case 76: if (rom_space) namco109_write(address, value); return rom_space;
    case 64: case 158: if (rom_space) rambo1_write(address, value); return rom_space;
    case 19: case 210: return n163_cpu_write(address, value);
    default: return false;
    }
}

bool chip_cpu_read(uint16_t address, uint8_t* value, bool* driven) {
    // Only the 163 drives reads, at its RAM port and IRQ registers; every other chip board leaves
    // reads to the generic path.
    if (cart.mapper == 19) return n163_cpu_read(address, value, driven);
    return false;
}

void chip_ppu_addr_watch(uint16_t ppu_address) {
    // MMC1 watches A12 for its CHR-dependent PRG and RAM; the other chips feed the shared IRQ
    // watcher.
    if (cart.mapper == 1 || cart.mapper == 155)
        mmc1_follow_a12(ppu_address);
    else
        irq_ppu_watch(ppu_address);
}

void chip_chr_fetch(uint16_t pattern_address) {
    board_regs& r = R();
    // Only the first fetch since the last mmc2_latch_switch is kept; later fetches in the same
    // read are ignored.
    if (r.pattern_pending) return;
    r.pattern_pending = 1;
    r.pattern_addr = pattern_address;
}

void chip_ppu_read_end() { mmc2_latch_switch(); }

uint16_t chip_nametable_offset(uint16_t ppu_address) {
    const board_regs& r = R();
    switch (cart.mapper) {
    // Registers 8-11 serve the four nametable quarters, and bit 0 picks the CIRAM page.
    case 19: return (r.n163.regs[8 + ((ppu_address >> 10) & 3)] & 1) ? 0x400 : 0;
    // Mapper 95 uses bit 5 of reg[0] for $2000-$27FF and of reg[1] for $2800-$2FFF.
    case 95: return (r.reg[(ppu_address & 0x800) ? 1 : 0] & 0x20) ? 0x400 : 0;
    case 118: return txsrom_nametable_offset(ppu_address);
    case 158: return r.rambo1.ciram_bits[(ppu_address >> 10) & 3] ? 0x400 : 0;
    default: return 0;
    }
}

// Namco 163: a nametable register below $E0 maps CHR ROM, which swallows writes.
bool chip_nametable_read(uint16_t ppu_address, uint8_t* value) {
    if (cart.mapper != 19) return false;
    const uint8_t n = R().n163.regs[8 + ((ppu_address >> 10) & 3)];
    if (n >= N163_CIRAM_BANK) return false;
    *value = cart.chr[((n & (cart.chr_banks - 1)) * KB) | (ppu_address & 0x3FFu)];
    return true;
}

bool chip_nametable_write(uint16_t ppu_address, uint8_t value) {
    (void)value;
    if (cart.mapper != 19) return false;
    // Returning true drops the write when ROM is mapped; false lets CIRAM store it.
    return R().n163.regs[8 + ((ppu_address >> 10) & 3)] < N163_CIRAM_BANK;
}
