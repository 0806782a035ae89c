// boards_licensee.cpp - the licensees' mapper chips without expansion sound:
// Konami VRC2/VRC4, Sunsoft-3 and Sunsoft-4, Irem G-101 and H3001, Taito
// TC0190/TC0690 and X1-005/X1-017, Jaleco SS88006. Each board recomputes its
// tables right after the write that changed a register; the IRQ counters are
// in board_irq.cpp.
//
// Index
//   [SECTION] Shared helpers
//   [SECTION] VRC2 and VRC4
//   [SECTION] Sunsoft-3 and Sunsoft-4
//   [SECTION] Irem G-101 and H3001
//   [SECTION] Taito TC0190 and TC0690
//   [SECTION] Taito X1-005 and X1-017
//   [SECTION] Jaleco SS88006
//   [SECTION] Framework entry points
#include "runner/cyc/machine/board_irq.h"
#include "runner/cyc/machine/cart.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Shared helpers
//-----------------------------------------------------------------------------

constexpr uint32_t KB = 1024;
// Loaded into irq_prescaler at power on, before the first IRQ write.
constexpr int16_t VRC_PRESCALER_START = 341;

// [1, 0, 2, 3][v & 3]: the register order of most of these chips.
constexpr uint8_t VHLU_MIRRORING[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH};

// One board_regs block is shared by every board in this file, and each board gives the same fields
// its own meaning: X1 keeps RAM enables in vrc_chr, and Sunsoft-4 keeps nametable banks in reg[4]
// and reg[5].
board_regs& R() { return cart.regs; }
// prg_banks counts 4 KB units, because set_prg_units multiplies by 4096. The mask therefore only
// works for power-of-two sizes: 128 KB gives 32 units and mask 31.
uint32_t prg_mask() { return cart.prg_banks - 1; }
// Index of the last 8 KB bank: 128 KB gives 32 / 2 - 1 = 15.
uint32_t last_8k() { return cart.prg_banks / 2 - 1; }

// Two 4 KB units into one 8 KB slot, each masked on its own.
void set_prg_units(int slot, uint32_t lo, uint32_t hi) {
    // Each half is masked on its own and turned into a byte offset, so an oversized bank number
    // wraps instead of running past the ROM.
    cart.prg_off[slot * 2] = (lo & prg_mask()) * 4096u;
    cart.prg_off[slot * 2 + 1] = (hi & prg_mask()) * 4096u;
}

// Units mask & ~3 and mask & ~2 form the second-to-last 8 KB: with mask 31 they are units 28 and
// 29, the 8 KB at 112 KB of a 128 KB ROM.
void set_second_last_8k(int slot) { set_prg_units(slot, prg_mask() & ~3u, prg_mask() & ~2u); }

// A 2 KB bank becomes two consecutive 1 KB banks: slot 1 with bank 5 maps 1 KB banks 10 and 11
// into slots 2 and 3.
void set_chr_2k(int slot2k, uint32_t bank) {
    cart_set_chr_1k(slot2k * 2, bank * 2);
    cart_set_chr_1k(slot2k * 2 + 1, bank * 2 + 1);
}

// A board without PRG RAM never enables it, whatever the register says.
void set_ram_enables(bool readable, bool writable) {
    cart.wram_readable = cart.prg_ram_present && readable;
    cart.wram_writable = cart.prg_ram_present && writable;
}

//-----------------------------------------------------------------------------
// [SECTION] VRC2 and VRC4
//-----------------------------------------------------------------------------

bool vrc2_is_vrc2() {
    // Mapper 22 is always treated as VRC2; mappers 23 and 25 are treated as VRC2 only with
    // submapper 3.
    return cart.mapper == 22 || ((cart.mapper == 23 || cart.mapper == 25) && cart.header.submapper == 3);
}

// Address lines that carry the register select bits r0 and r1: the boards
// wire the chip's two select pins to different CPU address lines.
struct vrc_lines {
    // Bit positions in the CPU address that feed register select bits 0 and 1; alt_r0 and alt_r1
    // are only used when has_alt is set.
    uint8_t r0, r1, alt_r0, alt_r1;
    bool has_alt;
};

// The default entry serves mapper 25, and also any other mapper number that reaches it.
vrc_lines vrc24_lines() {
    switch (cart.mapper) {
    case 21: return {1, 2, 6, 7, true};
    case 22: return {1, 0, 0, 0, false};
    case 23: return {0, 1, 2, 3, true};
    default: return {1, 0, 3, 2, true};  // 25
    }
}

// Submapper 0 does not say which wiring the board has, so both are honoured.
uint8_t vrc24_select(uint16_t address) {
    // For mapper 21 with submapper 0, address $9042 gives 1 from the primary lines (A1 = 1, A2 =
    // 0) and 1 from the alternate lines (A6 = 1, A7 = 0). The two results are ORed.
    const vrc_lines l = vrc24_lines();
    const uint8_t sub = cart.header.submapper;
    // Submapper 2 uses only the alternate lines, and submapper 0 uses both. Other submappers, and
    // mapper 22 (which has no alternate), use only the primary lines.
    const bool primary = !l.has_alt || sub != 2;
    const bool alternate = l.has_alt && (sub == 0 || sub == 2);
    uint8_t r = 0;
    if (primary) r |= uint8_t(((address >> l.r0) & 1) | (((address >> l.r1) & 1) << 1));
    if (alternate) r |= uint8_t(((address >> l.alt_r0) & 1) | (((address >> l.alt_r1) & 1) << 1));
    return r;
}

// Rebuilds every PRG, CHR, mirroring and RAM setting from the registers, so the order of register
// writes never matters.
void vrc24_update_banks() {
    const board_regs& r = R();
    const bool vrc2 = vrc2_is_vrc2();
    // Only VRC4 honours the swap bit. VRC2 always keeps reg[0] at $8000.
    const bool swap = !vrc2 && (r.ctrl & 2);
    if (swap) {
        // With swap on, the fixed second-to-last bank moves to $8000 and reg[0] moves to $C000.
        set_second_last_8k(0);
        cart_set_prg_8k(2, r.reg[0]);
    } else {
        cart_set_prg_8k(0, r.reg[0]);
        set_second_last_8k(2);
    }
    // $A000 always follows reg[1], and $E000 is always the last bank.
    cart_set_prg_8k(1, r.reg[1]);
    cart_set_prg_8k(3, last_8k());
    // VRC2a leaves the bank register's bit 0 unconnected.
    for (int i = 0; i < 8; ++i) cart_set_chr_1k(i, cart.mapper == 22 ? r.vrc_chr[i] >> 1 : r.vrc_chr[i]);
    if (vrc2) {
        // VRC2 reads only bit 0 of the mirroring register and has no RAM enable.
        cart.mirroring = (r.mirror_reg & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
        set_ram_enables(true, true);
    } else {
        cart.mirroring = VHLU_MIRRORING[r.mirror_reg & 3];
        // On VRC4, ctrl bit 0 enables both reading and writing of RAM.
        set_ram_enables(r.ctrl & 1, r.ctrl & 1);
    }
}

// A VRC4 with only 2 KB of RAM leaves $7000-$7FFF unconnected.
bool vrc4_short_ram(uint16_t address) { return cart.prg_ram_size == 2 * KB && address >= 0x7000; }

// Returns false below $6000 so the access is not consumed here. A return of true means the write
// was taken.
bool vrc24_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    const bool vrc2 = vrc2_is_vrc2();
    if (address < 0x8000) {
        if (address < 0x6000) return false;
        // A VRC2 without RAM stores bit 0 of writes to $6000-$6FFF in the latch, and silently
        // swallows writes to $7000-$7FFF.
        if (vrc2 && cart.prg_ram_size == 0) {
            if (address < 0x7000) r.latch = value & 1;
            return true;
        }
        // A VRC4 with 2 KB of RAM swallows writes to $7000 and up. Every other $6000-$7FFF write
        // returns false and is not consumed here.
        return !vrc2 && vrc4_short_ram(address);
    }
    // The select is computed once from the address, and every register range below uses it.
    const uint8_t sel = vrc24_select(address);
    switch (address >> 12) {
    // PRG bank registers keep 5 bits.
    case 0x8: r.reg[0] = value & 31; break;
    case 0xA: r.reg[1] = value & 31; break;
    case 0x9:
        // VRC2 takes any select in $9000 as mirroring. On VRC4, select 0 sets mirroring, select 2
        // sets the 2-bit ctrl, and selects 1 and 3 only trigger the recompute.
        if (vrc2 || sel == 0)
            r.mirror_reg = value;
        else if (sel == 2)
            r.ctrl = value & 3;
        break;
    case 0xF:
        // VRC2 has no IRQ, so $F000 writes are dropped without a recompute.
        if (vrc2) return true;
        switch (sel) {
        case 0: vrc_irq_latch_nibble(false, value); break;
        case 1: vrc_irq_latch_nibble(true, value); break;
        case 2: vrc_irq_control(value); break;
        default: vrc_irq_acknowledge(); break;
        }
        return true;
    default: {  // $B000-$EFFF: CHR nibbles
        // Two 1 KB registers live in each 4 KB range, and select bit 1 picks between them. $B000
        // covers vrc_chr[0..1] and $E000 covers [6..7]; $D003 with select 3 gives (0xD - 0xB) * 2
        // + 1 = 5.
        uint16_t& bank = r.vrc_chr[((address >> 12) - 0xB) * 2 + (sel >> 1)];
        // Odd selects write the high part, which is 5 bits on VRC4 (banks up to 511) and 4 bits on
        // VRC2. Even selects replace the low nibble.
        if (sel & 1)
            bank = uint16_t((bank & 15) | ((value & (vrc2 ? 15 : 31)) << 4));
        else
            bank = uint16_t((bank & ~15u) | (value & 15));
        break;
    }
    }
    // Every accepted register write outside $F000 ends by rebuilding all banks.
    vrc24_update_banks();
    return true;
}

// Returns false where the normal RAM or ROM read should apply. Where it returns true, *driven says
// whether the board put data on the bus.
bool vrc24_read(uint16_t address, uint8_t* value, bool* driven) {
    if (address < 0x6000) return false;
    if (vrc2_is_vrc2()) {
        // A VRC2 with RAM leaves reads to the normal RAM path.
        if (cart.prg_ram_size != 0) return false;
        // The one-bit latch drives D0 only; the other lines keep the bus value.
        *driven = address < 0x7000;
        if (*driven) *value = uint8_t((*value & 0xFE) | (R().latch & 1));
        return true;
    }
    // A VRC4 with only 2 KB answers nothing at $7000-$7FFF, so the read is taken but not driven
    // and the bus value stays.
    if (!vrc4_short_ram(address)) return false;
    *driven = false;
    return true;
}

// reg[1] starts at 1, so $A000 shows bank 1 before the program writes it.
void vrc24_power_on() {
    R().reg[1] = 1;
    R().irq_prescaler = VRC_PRESCALER_START;
    vrc24_update_banks();
}

//-----------------------------------------------------------------------------
// [SECTION] Sunsoft-3 and Sunsoft-4
//-----------------------------------------------------------------------------

// Registers answer in the upper 2 KB of each 4 KB range, the IRQ acknowledge
// in the lower 2 KB of $8000.
bool sunsoft3_write(uint16_t address, uint8_t value) {
    // Every write at $8000 and up is taken, including ranges that no case handles.
    if (address < 0x8000) return false;
    board_regs& r = R();
    // Masking with $F800 selects 2 KB ranges, so $8000-$87FF and $8800-$8FFF are different
    // registers.
    switch (address & 0xF800) {
    // The lower 2 KB of $8000 and the upper 2 KB of $C000 and $D000 all go to the IRQ logic.
    case 0x8000: case 0xC800: case 0xD800: sunsoft3_irq_write(address, value); break;
    case 0x8800: case 0x9800: case 0xA800: case 0xB800: {
        // Address bits 12-13 pick the 2 KB CHR slot: $8800 gives slot 0 and $B800 gives slot 3.
        const int slot = (address >> 12) & 3;
        r.reg[slot] = value;
        // Sunsoft-3 has no update function, so each register takes effect at once.
        set_chr_2k(slot, value);
        break;
    }
    case 0xE800:
        r.mirror_reg = value;
        cart.mirroring = VHLU_MIRRORING[value & 3];
        break;
    case 0xF800:
        r.prg = value;
        // Only the 16 KB at $8000 is switched. $C000 keeps what cart_fixed_last_banks set at power
        // on.
        cart_set_prg_16k(0, value);
        break;
    default: break;
    }
    return true;
}

// Rebuilds every Sunsoft-4 mapping from the registers after each write.
void sunsoft4_update_banks() {
    const board_regs& r = R();
    for (int slot = 0; slot < 4; ++slot) set_chr_2k(slot, r.reg[slot]);
    // PRG bits 0-3 choose the 16 KB bank at $8000. Bit 4 is the RAM enable used below.
    cart_set_prg_16k(0, r.prg & 15);
    // prg_banks / 4 - 1 is the last 16 KB bank, since prg_banks counts 4 KB units.
    cart_set_prg_16k(1, cart.prg_banks / 4 - 1);
    // ctrl bits 0-1 select the mirroring. Bit 4 turns on CHR-ROM nametables, which
    // sunsoft4_nametable_read checks.
    cart.mirroring = VHLU_MIRRORING[r.ctrl & 3];
    set_ram_enables(r.prg & 0x10, r.prg & 0x10);
}

bool sunsoft4_write(uint16_t address, uint8_t value) {
    if (address < 0x8000) return false;
    board_regs& r = R();
    // Range 0-7 stands for $8000-$FFFF in 4 KB steps. Ranges 0-3 are CHR, 4-5 are the nametable
    // banks, 6 is ctrl ($E000) and 7 is PRG ($F000).
    const int range = (address >> 12) - 8;
    if (range < 4)
        r.reg[range] = value;
    else if (range < 6)
        r.reg[range] = value | 0x80;  // the chip forces the top bank bit
    else if (range == 6)
        r.ctrl = value;
    else
        r.prg = value;
    sunsoft4_update_banks();
    return true;
}

// With CHR-ROM nametables on, the half CIRAM would use picks one of the two
// nametable banks; CHR ROM cannot be written.
bool sunsoft4_nametable_read(uint16_t ppu_address, uint8_t* value) {
    const board_regs& r = R();
    // With ROM nametables off, it returns false so the read goes to CIRAM.
    if (!(r.ctrl & 0x10)) return false;
    int half;
    if (cart.header.four_screen) {
        // With four-screen, $2000-$23FF uses bank register 4 and every other nametable uses
        // register 5.
        half = (ppu_address & 0xC00) != 0;
    } else {
        switch (cart.mirroring & 3) {
        // Horizontal mirroring splits on A11 and vertical on A10. With vertical mirroring, $2C05
        // has A10 set and so reads through reg[5].
        case MIRROR_HORIZONTAL: half = (ppu_address >> 11) & 1; break;
        case MIRROR_VERTICAL: half = (ppu_address >> 10) & 1; break;
        case MIRROR_SINGLE_LOW: half = 0; break;
        default: half = 1; break;
        }
    }
    // The register selects a 1 KB ROM bank, masked to the 1 KB bank count.
    const uint32_t bank = r.reg[4 + half] & (cart.chr_banks - 1);
    *value = cart.chr[bank * KB + (ppu_address & 0x3FFu)];
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Irem G-101 and H3001
//-----------------------------------------------------------------------------

void g101_update_banks() {
    const board_regs& r = R();
    const bool sub1 = cart.header.submapper == 1;  // fixed PRG layout, one-screen upper
    // On boards other than submapper 1, ctrl bit 1 moves reg[0] from $8000 to $C000.
    const int prg0_slot = (!sub1 && (r.ctrl & 2)) ? 2 : 0;
    // reg[0] and reg[1] use 5 bits here. The fixed second-to-last bank fills whichever of $8000 or
    // $C000 reg[0] left free.
    cart_set_prg_8k(prg0_slot, r.reg[0] & 31);
    set_second_last_8k(2 - prg0_slot);
    cart_set_prg_8k(1, r.reg[1] & 31);
    cart_set_prg_8k(3, last_8k());
    // Submapper 1 ignores ctrl bit 0. Other boards choose horizontal or vertical mirroring from
    // it.
    if (sub1)
        cart.mirroring = MIRROR_SINGLE_HIGH;
    else
        cart.mirroring = (r.ctrl & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
}

bool g101_write(uint16_t address, uint8_t value) {
    if (address < 0x8000) return false;
    board_regs& r = R();
    switch (address >> 12) {
    case 0x8: r.reg[0] = value; break;
    case 0x9: r.ctrl = value; break;
    case 0xA: r.reg[1] = value; break;
    // $B000-$BFFF writes go straight to the 1 KB CHR slot given by A0-A2, with no recompute.
    case 0xB: cart_set_chr_1k(address & 7, value); return true;
    // $C000-$FFFF writes are taken and ignored.
    default: return true;
    }
    g101_update_banks();
    return true;
}

// CHR starts as 8 KB bank 0 until $B000-$BFFF writes replace single 1 KB slots.
void g101_power_on() {
    g101_update_banks();
    cart_set_chr_8k(0);
}

void h3001_update_banks() {
    const board_regs& r = R();
    const uint32_t m = prg_mask();
    // ctrl bit 7 swaps reg[0] between $8000 and $C000.
    const int prg0_slot = (r.ctrl & 0x80) ? 2 : 0;
    cart_set_prg_8k(prg0_slot, r.reg[0]);
    // Units m & $7C and m & $7D form the second-to-last 8 KB. With m = 31 they are 28 and 29; the
    // last bank uses 30 and 31.
    set_prg_units(2 - prg0_slot, m & 0x7C, m & 0x7D);
    // Unlike G-101, the H3001 PRG registers are passed unmasked, and cart_set_prg_8k handles the
    // range.
    cart_set_prg_8k(1, r.reg[1]);
    set_prg_units(3, m & 0x7E, m & 0x7F);
    // The top two bits choose the mirroring: 0 is vertical, 2 is horizontal, and 1 or 3 is
    // single-screen low.
    switch (r.mirror_reg >> 6) {
    case 0: cart.mirroring = MIRROR_VERTICAL; break;
    case 2: cart.mirroring = MIRROR_HORIZONTAL; break;
    default: cart.mirroring = MIRROR_SINGLE_LOW; break;
    }
}

bool h3001_write(uint16_t address, uint8_t value) {
    if (address < 0x8000) return false;
    board_regs& r = R();
    switch (address >> 12) {
    case 0x8: r.reg[0] = value; break;
    case 0x9:
        // Inside $9000-$9FFF, address bits A0-A2 pick ctrl, mirroring or an IRQ register.
        // Sub-addresses 2 and 7 are ignored.
        switch (address & 7) {
        case 0: r.ctrl = value; break;
        case 1: r.mirror_reg = value; break;
        case 3: case 4: case 5: case 6: h3001_irq_write(address & 7, value); return true;
        default: return true;
        }
        break;
    case 0xA: r.reg[1] = value; break;
    case 0xB: cart_set_chr_1k(address & 7, value); return true;
    default: return true;
    }
    h3001_update_banks();
    return true;
}

void h3001_power_on() {
    // reg[1] starts at 1, so $A000 shows bank 1 after power on.
    R().reg[1] = 1;
    h3001_update_banks();
    cart_set_chr_8k(0);
}

//-----------------------------------------------------------------------------
// [SECTION] Taito TC0190 and TC0690
//-----------------------------------------------------------------------------

void tc0190_update_banks() {
    const board_regs& r = R();
    // Both PRG registers are 6 bits wide. The upper 16 KB is always the last one.
    cart_set_prg_8k(0, r.reg[0] & 0x3F);
    cart_set_prg_8k(1, r.reg[1] & 0x3F);
    cart_set_prg_16k(1, cart.prg_banks / 4 - 1);
    // reg[2] and reg[3] hold 2 KB banks at $0000 and $0800; reg[4-7] hold 1 KB banks at
    // $1000-$1FFF.
    set_chr_2k(0, r.reg[2]);
    set_chr_2k(1, r.reg[3]);
    for (int i = 0; i < 4; ++i) cart_set_chr_1k(4 + i, r.reg[4 + i]);
    // On TC0190, mirror_reg is a copy of the $8000 write, whose low 6 bits are reg[0], so bit 6 is
    // the mirroring bit that shares that register.
    cart.mirroring = (r.mirror_reg & 0x40) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
}

// TC0190 decodes A & $A003, so $C000-$FFFF repeat its registers; TC0690
// decodes A & $E003 and has its IRQ and mirroring there.
bool tc0190_write(uint16_t address, uint8_t value) {
    if (address < 0x8000) return false;
    board_regs& r = R();
    const bool tc0690 = cart.mapper == 48;
    // On TC0190, $C001 & $A003 gives $8001 (reg[1]) and $E002 gives $A002 (reg[6]). On TC0690,
    // $C001 stays $C001 and goes to the IRQ.
    const uint16_t reg = address & (tc0690 ? 0xE003 : 0xA003);
    // $8000-$8003 hold PRG registers 0-1 and CHR registers 2-3.
    if (reg < 0x8004) {
        r.reg[reg & 3] = value;
        if (reg == 0x8000 && !tc0690) r.mirror_reg = value;
    } else if (reg >= 0xA000 && reg < 0xA004) {
        r.reg[4 + (reg & 3)] = value;
    } else if (reg >= 0xC000 && reg < 0xC004) {
        tc0690_irq_write(address, value);
        return true;
    } else if (reg == 0xE000) {
        r.mirror_reg = value;
    } else {
        // Undecoded addresses are taken and ignored without a recompute.
        return true;
    }
    tc0190_update_banks();
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Taito X1-005 and X1-017
//-----------------------------------------------------------------------------

// The X1 boards keep their RAM enables in vrc_chr[0..2] and the third PRG
// register in chr0.
bool x1_017() { return cart.mapper == 82 || cart.mapper == 552; }

// Mapper 552 is the X1-017 with the PRG bank lines wired in reverse order.
uint32_t x1_prg_bank(uint8_t value) {
    switch (cart.mapper) {
    // Mapper 82 takes the bank from value bits 2-5.
    case 82: return (value >> 2) & 15;
    case 552: {
        uint32_t reversed = 0;
        // Mapper 552 reverses six bits: value 1 gives 32, and value 3 gives 48.
        for (int bit = 0; bit < 6; ++bit) reversed |= ((value >> bit) & 1u) << (5 - bit);
        return reversed;
    }
    // Mappers 80 and 207 use the low 6 bits.
    default: return value & 0x3F;
    }
}

void x1_update_banks() {
    const board_regs& r = R();
    cart_set_prg_8k(0, x1_prg_bank(r.reg[6]));
    cart_set_prg_8k(1, x1_prg_bank(r.reg[7]));
    // chr0 holds the third PRG register, which maps to $C000. $E000 is always the last 8 KB bank.
    cart_set_prg_8k(2, x1_prg_bank(r.chr0));
    cart_set_prg_8k(3, last_8k());
    const int low = (x1_017() && (r.ctrl & 2)) ? 4 : 0;  // the 2 KB half
    const int high = 4 - low;
    for (int pair = 0; pair < 2; ++pair) {
        // A 2 KB register yields an even and odd pair of 1 KB banks: $13 maps $12 and $13.
        cart_set_chr_1k(low + pair * 2, r.reg[pair] & 0xFEu);
        cart_set_chr_1k(low + pair * 2 + 1, r.reg[pair] | 1u);
    }
    // The four 1 KB registers reg[2-5] fill the half that the 2 KB pairs leave free.
    for (int i = 0; i < 4; ++i) cart_set_chr_1k(high + i, r.reg[2 + i]);
    // ctrl bit 0 set means vertical mirroring, and clear means horizontal.
    cart.mirroring = (r.ctrl & 1) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
}

// Offset into prg_ram for $6000-$7FFF, or -1 where no RAM answers.
int32_t x1_ram_offset(uint16_t address) {
    const board_regs& r = R();
    // A board without RAM never answers, whatever the enable registers hold.
    if (!cart.prg_ram_present || cart.prg_ram_size == 0) return -1;
    int32_t offset = -1;
    if (x1_017()) {
        // X1-017 splits its RAM into $6000-$67FF, $6800-$6FFF and $7000-$73FF. Each window answers
        // only while its own enable register holds exactly the value compared, and $7400-$7FFF
        // never answers.
        if (address < 0x6800) {
            if (r.vrc_chr[0] == 0xCA) offset = address - 0x6000;
        } else if (address < 0x7000) {
            if (r.vrc_chr[1] == 0x69) offset = address - 0x6000;
        } else if (address < 0x7400) {
            if (r.vrc_chr[2] == 0x84) offset = address - 0x6000;
        }
    } else if (address >= 0x7F00 && r.vrc_chr[0] == 0xA3) {
        // On X1-005, masking with $7F makes $7F80 read the same byte as $7F00.
        offset = address & 0x7F;  // 128 bytes, seen twice
    }
    // The offset wraps to the RAM size: with 2 KB of RAM, $7000 (offset $1000) maps to offset 0.
    return offset < 0 ? -1 : int32_t(uint32_t(offset) % cart.prg_ram_size);
}

void x1_register_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    // n is A0-A3 of $7EF0-$7EFF. On both chips, $7EF0-$7EF5 are CHR registers and $7EF6 is ctrl.
    const int n = address & 15;
    if (n < 6) {
        r.reg[n] = value;
    } else if (n == 6) {
        r.ctrl = value;
    } else if (x1_017()) {
        switch (n) {
        // The three X1-017 RAM enables only gate x1_ram_offset, so they return without rebuilding
        // the banks.
        case 7: case 8: case 9: r.vrc_chr[n - 7] = value; return;
        case 0xA: r.reg[6] = value; break;
        case 0xB: r.reg[7] = value; break;
        case 0xC: r.chr0 = value; break;
        default: return;
        }
    } else {
        // X1-005 decodes PRG registers in pairs, so $7EFA and $7EFB write the same register.
        switch (n) {
        case 8: case 9: r.vrc_chr[0] = value; return;
        case 0xA: case 0xB: r.reg[6] = value; break;
        case 0xC: case 0xD: r.reg[7] = value; break;
        case 0xE: case 0xF: r.chr0 = value; break;
        default: return;
        }
    }
    x1_update_banks();
}

bool x1_write(uint16_t address, uint8_t value) {
    if (address < 0x6000 || address >= 0x8000) return false;
    // The register block is checked before RAM, so $7EF0-$7EFF never reach RAM even when it is
    // enabled.
    if ((address & 0xFFF0) == 0x7EF0) {
        x1_register_write(address, value);
        return true;
    }
    const int32_t offset = x1_ram_offset(address);
    // Writes where no RAM answers are still taken and dropped.
    if (offset >= 0) cart.prg_ram[offset] = value;
    return true;
}

bool x1_read(uint16_t address, uint8_t* value, bool* driven) {
    if (address < 0x6000) return false;
    const int32_t offset = x1_ram_offset(address);
    *driven = offset >= 0;
    if (*driven) *value = cart.prg_ram[offset];
    return true;
}

// Mapper 207 wires CIRAM A10 to bit 7 of the 2 KB CHR register of the half.
uint16_t x1_207_nametable_offset(uint16_t ppu_address) {
    // A11 picks reg[0] or reg[1]. For $2800 with reg[1] = $85, bit 7 is set and the offset is
    // $400.
    const uint8_t bank = R().reg[(ppu_address & 0x800) ? 1 : 0];
    return (bank & 0x80) ? 0x400 : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Jaleco SS88006
//-----------------------------------------------------------------------------

void ss88006_update_banks() {
    const ss88006_regs& s = R().ss88006;
    // Three 6-bit PRG registers map $8000, $A000 and $C000, and $E000 is always the last bank.
    for (int i = 0; i < 3; ++i) cart_set_prg_8k(i, s.prg[i] & 0x3F);
    cart_set_prg_8k(3, last_8k());
    for (int i = 0; i < 8; ++i) cart_set_chr_1k(i, s.chr[i]);
    // The two low bits are used as the mirroring value directly, not through VHLU_MIRRORING.
    cart.mirroring = R().mirror_reg & 3;
    // ram_ctrl bit 0 enables reads. Writes need both bits 0 and 1.
    set_ram_enables(s.ram_ctrl & 1, (s.ram_ctrl & 3) == 3);
}

// Registers of two nibbles: A0 picks the nibble, A1 and A12-A14 the register.
bool ss88006_write(uint16_t address, uint8_t value) {
    if (address < 0x8000) return false;
    board_regs& r = R();
    ss88006_regs& s = r.ss88006;
    // For $8001, m is 0 with the high nibble; $9002 gives m = 3 (ram_ctrl); $A002 gives m = 5,
    // which is chr[1]; $E000 and $E002 give m = 12 and 13, the IRQ registers.
    const int m = ((address >> 12) & 7) * 2 + ((address >> 1) & 1);
    const bool high = address & 1;
    auto nibble = [&](uint8_t& reg) {
        // Only the chosen nibble changes, so a register needs two writes to be fully set.
        reg = high ? uint8_t((reg & 0x0F) | ((value & 15) << 4)) : uint8_t((reg & 0xF0) | (value & 15));
    };
    if (m < 3) {
        nibble(s.prg[m]);
    } else if (m == 3) {
        // ram_ctrl takes a single write at the low address. The high address is taken and ignored.
        if (high) return true;
        s.ram_ctrl = value & 15;
    } else if (m < 12) {
        nibble(s.chr[m - 4]);
    } else if (m < 14) {
        ss88006_irq_write(address, value);
        return true;
    } else {
        // In $F000-$FFFF, $F000 and $F001 go to the IRQ and $F002 sets the mirroring. $F003 is
        // ignored.
        switch (address & 0xF003) {
        case 0xF000: case 0xF001: ss88006_irq_write(address, value); return true;
        case 0xF002: r.mirror_reg = value & 3; break;
        default: return true;
        }
    }
    ss88006_update_banks();
    return true;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Framework entry points
//-----------------------------------------------------------------------------

bool licensee_power_on() {
    // Returns false for mappers that this file does not handle.
    switch (cart.mapper) {
    case 21: case 22: case 23: case 25: vrc24_power_on(); return true;
    // Sunsoft-3 needs no register state at power on, only the fixed last banks.
    case 67: cart_fixed_last_banks(); return true;
    case 68: sunsoft4_update_banks(); return true;
    case 32: g101_power_on(); return true;
    case 65: h3001_power_on(); return true;
    case 33: case 48: tc0190_update_banks(); return true;
    case 80: case 207: case 82: case 552: x1_update_banks(); return true;
    case 18: ss88006_update_banks(); return true;
    default: return false;
    }
}

// Each chip decides which addresses it takes. A return of false leaves the write to the caller.
bool licensee_cpu_write(uint16_t address, uint8_t value) {
    switch (cart.mapper) {
    case 21: case 22: case 23: case 25: return vrc24_write(address, value);
    case 67: return sunsoft3_write(address, value);
    case 68: return sunsoft4_write(address, value);
    case 32: return g101_write(address, value);
    case 65: return h3001_write(address, value);
    case 33: case 48: return tc0190_write(address, value);
    case 80: case 207: case 82: case 552: return x1_write(address, value);
    case 18: return ss88006_write(address, value);
    default: return false;
    }
}

// Only the VRC and X1 boards change CPU reads. All other chips return false.
bool licensee_cpu_read(uint16_t address, uint8_t* value, bool* driven) {
    switch (cart.mapper) {
    case 21: case 22: case 23: case 25: return vrc24_read(address, value, driven);
    case 80: case 207: case 82: case 552: return x1_read(address, value, driven);
    default: return false;
    }
}

bool licensee_wires_ciram() { return cart.mapper == 207; }

uint16_t licensee_nametable_offset(uint16_t ppu_address) {
    // Only mapper 207 offsets the nametable. Every other board gets 0.
    return cart.mapper == 207 ? x1_207_nametable_offset(ppu_address) : 0;
}

bool licensee_nametable_read(uint16_t ppu_address, uint8_t* value) {
    // Only Sunsoft-4 with ROM nametables on takes over nametable reads.
    return cart.mapper == 68 && sunsoft4_nametable_read(ppu_address, value);
}

// Returns true while Sunsoft-4 ROM nametables are on, because a nametable write then has nowhere
// to go.
bool licensee_nametable_write() { return cart.mapper == 68 && (R().ctrl & 0x10); }
