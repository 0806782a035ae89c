// boards_discrete.cpp - the discrete-logic and small boards: their register
// decode, the banking they set at power-on and the few that look at the PPU.
//
// Every register write recomputes the tables at once, inside the write
// cycle, so a board is exact to the cycle without per-cycle code.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Latch boards
//   [SECTION] Boards with small register files
//   [SECTION] Entry points
#include <cstring>

#include "runner/cyc/machine/board_irq.h"
#include "runner/cyc/machine/cart.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

constexpr uint32_t KB = 1024;

board_regs& regs() { return cart.regs; }

// prg_banks counts 4 KB banks, so this masks 4 KB bank numbers.
uint32_t prg_mask() { return cart.prg_banks - 1; }

// One-screen lower or upper by a register bit.
uint8_t single_screen(bool upper) { return upper ? MIRROR_SINGLE_HIGH : MIRROR_SINGLE_LOW; }

// UxROM, CNROM and AxROM conflict only on the variant that says so.
bool conflicts_by_submapper() { return cart.header.submapper == 2; }

uint8_t conflicted(uint16_t address, uint8_t value, bool conflict) {
    return conflict ? cart_bus_conflict(address, value) : value;
}

// NINA-001 shares mapper 34 with BNROM; a CHR ROM beyond 8 KB gives it away on
// old headers.
bool is_nina001() {
    const rom_header_info& h = cart.header;
    // An old header (submapper 0) with more than 8 KB of CHR ROM can only be NINA-001, since BNROM
    // uses CHR RAM.
    return h.submapper == 1 || (h.submapper == 0 && h.chr_rom_size > 8 * KB);
}

// $0000-$07FF is CHR ROM, the rest six 1 KB slots of the RAM behind it.
void lrog017_set_chr(uint8_t bank) {
    // A 2 KB ROM bank fills slots 0 and 1 as its even and odd halves.
    cart_set_chr_1k(0, bank * 2u);
    cart_set_chr_1k(1, bank * 2u + 1);
    for (int slot = 2; slot < 8; ++slot) {
        // Slots 2-7 always map RAM pages 0-5, whatever bank is written.
        cart.chr_off[slot] = cart.chr_ram_offset + uint32_t(slot - 2) * KB;
        cart.chr_writable[slot] = 1;
    }
    cart.chr_writable[0] = cart.chr_writable[1] = 0;
}

void oeka_update_chr() {
    const board_regs& r = regs();
    // ctrl bit 2 selects the 16 KB CHR half. The low table switches with chr0, and the high one
    // stays on bank 3 of that half. For example, ctrl=4 with chr0=2 maps 4 KB banks 6 and 7.
    cart_set_chr_4k(0, r.chr0 | (r.ctrl & 4u));
    cart_set_chr_4k(1, 3u | (r.ctrl & 4u));
}

void gxrom_set_banks(uint32_t prg, uint32_t chr) {
    cart_set_prg_32k(prg);
    cart_set_chr_8k(chr);
}

// Chip 2 is missing on the 1.5 MB board and chip 3 answers in its place.
void action52_update_banks(uint16_t address, uint8_t value) {
    board_regs& r = regs();
    // The address carries most of the register; it is kept with the value's two bits.
    r.latch = uint8_t(address & 0xFF);
    r.chr1 = uint8_t(address >> 8);
    r.chr0 = value & 3;

    const bool three_chips = cart.prg_size == 1536 * KB;
    uint32_t chip = (address >> 11) & 3;
    const bool absent = three_chips && chip == 2;
    // On 1.5 MB boards, chip 3's banks sit right after chip 1's in the file, so they are numbered
    // as chip 2.
    if (three_chips && chip == 3) chip = 2;

    // For example, address $8840 gives chip 1 and page 1, so 16 KB bank 33.
    const uint32_t page = ((address >> 6) & 31) | (chip << 5);
    if (absent) {
        for (uint32_t& e : cart.prg_off) e = PRG_OFF_OPEN_BUS;
    } else if (address & 0x20) {
        cart_set_prg_16k(0, page);
        cart_set_prg_16k(1, page);
    } else {
        cart_set_prg_16k(0, page & ~1u);
        cart_set_prg_16k(1, page | 1u);
    }
    cart.mirroring = (address & 0x2000) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
    // For example, address $8003 with value 1 selects 8 KB CHR bank 13.
    cart_set_chr_8k(((address & 15u) << 2) | (value & 3u));
}

void quattro_update_banks() {
    const board_regs& r = regs();
    // ctrl is already a multiple of 4 16 KB banks, so ctrl=8 with prg=1 maps banks 9 and 11.
    cart_set_prg_16k(0, r.ctrl | r.prg);
    cart_set_prg_16k(1, r.ctrl | 3u);
}

void caltron_update_banks() {
    const board_regs& r = regs();
    cart_set_prg_32k(r.prg);
    // chr0 from the $6000 address gives the upper bits, and the ROM-area latch the low two.
    cart_set_chr_8k((uint32_t(r.chr0) << 2) | r.latch);
}

void vrc1_update_chr() {
    const board_regs& r = regs();
    // ctrl bit 1 becomes bit 4 of the low bank and bit 2 becomes bit 4 of the high bank. For
    // example, ctrl=2 with chr0=3 maps bank 19.
    cart_set_chr_4k(0, ((r.ctrl & 2u) << 3) | r.chr0);
    cart_set_chr_4k(1, ((r.ctrl & 4u) << 2) | r.chr1);
}

// Sunsoft-3R: with CHR disabled the pattern bus reads back its own address.
void sunsoft2r_set_chr_enable(uint8_t enable) {
    regs().ctrl = enable;
    // Writes are blocked while disabled; reads are gated separately in discrete_chr_read.
    std::memset(cart.chr_writable, cart.chr_is_ram && enable, sizeof cart.chr_writable);
}

bool cnrom_protect_enabled() {
    const board_regs& r = regs();
    const uint8_t sub = cart.header.submapper;
    // On submappers 4-7, CHR is enabled only when the latch's low two bits equal submapper minus
    // 4; for example, submapper 5 needs 1.
    if (sub >= 4 && sub <= 7) return (r.latch & 3u) + 4u == sub;
    // Otherwise CHR turns on after the third PPUDATA read, counted by discrete_ppudata_read.
    return r.ppudata_reads > 2;
}

//-----------------------------------------------------------------------------
// [SECTION] Latch boards
//-----------------------------------------------------------------------------
// One register anywhere in the board's range; true when the write was taken.

bool latch_write(uint16_t address, uint8_t value) {
    board_regs& r = regs();
    const bool rom = address >= 0x8000;
    const bool wram = address >= 0x6000 && address < 0x8000;
    // "Expansion" means any $4000-$5FFF address with A8 set.
    const bool expansion = (address & 0xE100) == 0x4100;
    // v is what ends in r.latch. It is the bus-conflicted value on the boards that conflict, so
    // later latch comparisons see the same byte.
    uint8_t v = value;

    switch (cart.mapper) {
    case 2:
        if (!rom) return false;
        v = conflicted(address, value, conflicts_by_submapper());
        cart_set_prg_16k(0, v);
        break;
    case 3:
        if (!rom) return false;
        v = conflicted(address, value, conflicts_by_submapper());
        cart_set_chr_8k(v);
        break;
    case 7:
        if (!rom) return false;
        v = conflicted(address, value, conflicts_by_submapper());
        cart_set_prg_32k(v & 7u);
        // Bit 4 picks the one-screen page.
        cart.mirroring = single_screen(v & 0x10);
        break;
    case 11:
    case 144:
        if (!rom) return false;
        // Death Race's board drives bit 0 from the ROM alone.
        v = cart_bus_conflict(address, cart.mapper == 144 ? uint8_t(value | 1) : value);
        cart_set_prg_32k(v & 3u);
        cart_set_chr_8k(v >> 4);
        break;
    case 13:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        cart_set_chr_4k(1, v & 3u);
        break;
    case 66:
        if (!rom) return false;
        gxrom_set_banks((v >> 4) & 3u, v & 3u);
        break;
    case 70:
    case 152:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        // Mapper 70 keeps four PRG bits; mapper 152 keeps three and takes mirroring from bit 7.
        cart_set_prg_16k(0, (v >> 4) & (cart.mapper == 70 ? 15u : 7u));
        cart_set_chr_8k(v & 15u);
        if (cart.mapper == 152) cart.mirroring = single_screen(v & 0x80);
        break;
    case 71: {
        const bool nes2_mirror = cart.header.nes2 && cart.header.submapper == 1;
        // NES 2.0 submapper 1 puts mirroring at $8000-$9FFF. Old iNES headers take it at
        // $9000-$9FFF, and other NES 2.0 images have none.
        const bool mirror_reg = nes2_mirror ? (address >= 0x8000 && address < 0xA000)
                                            : (!cart.header.nes2 && address >= 0x9000 && address < 0xA000);
        if (mirror_reg)
            cart.mirroring = single_screen(v & 0x10);
        else if (address >= 0xC000)
            cart_set_prg_16k(0, v & 15u);
        else
            return rom;  // the rest of $8000-$BFFF decodes nothing
        break;
    }
    case 77:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        cart_set_prg_32k(v & 15u);
        lrog017_set_chr(v >> 4);
        break;
    case 78:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        cart_set_prg_16k(0, v & 7u);
        cart_set_chr_8k(v >> 4);
        // Submapper 3 uses bit 3 for horizontal/vertical instead of one-screen.
        if (cart.header.submapper == 3)
            cart.mirroring = (v & 8) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
        else
            cart.mirroring = single_screen(v & 8);
        break;
    case 79:
    case 146:
        if (!expansion) return false;
        gxrom_set_banks((v >> 3) & 1u, v & 7u);
        break;
    case 86:
        if (!wram) return false;
        if (address >= 0x7000) return true;  // the speech chip's port, not modelled
        // Bit 6 becomes CHR bit 2. For example, $43 maps PRG 0 and CHR 7.
        gxrom_set_banks((v >> 4) & 3u, ((v >> 4) & 4u) | (v & 3u));
        break;
    case 87:
        if (!wram) return false;
        // The two low data bits are swapped; for example, 1 selects CHR bank 2.
        cart_set_chr_8k(((v & 2u) >> 1) | ((v & 1u) << 1));
        break;
    case 89:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        cart_set_prg_16k(0, (v >> 4) & 7u);
        cart_set_chr_8k(((v >> 4) & 8u) | (v & 7u));
        cart.mirroring = single_screen(v & 8);
        break;
    case 93:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        cart_set_prg_16k(0, (v >> 4) & 7u);
        sunsoft2r_set_chr_enable(v & 1);
        break;
    case 94:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        cart_set_prg_16k(0, (v >> 2) & 7u);
        break;
    case 96:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        cart_set_prg_32k(v & 3u);
        r.ctrl = v & 4;
        oeka_update_chr();
        break;
    case 97:
        if (!rom) return false;
        // Only $8000-$BFFF takes the register, which switches $C000; $8000 stays on the last bank.
        if (address >= 0xC000) return true;
        cart_set_prg_16k(1, v & 31u);
        cart.mirroring = (v & 0x80) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
        break;
    case 101:
        if (!wram) return false;
        cart_set_chr_8k(v);
        break;
    case 113:
        if (!expansion) return false;
        // Bits 3-5 pick PRG and bit 6 becomes CHR bit 3. For example, $48 maps PRG 1 and CHR 8.
        gxrom_set_banks((v >> 3) & 7u, (v & 7u) | ((v >> 3) & 8u));
        cart.mirroring = (v & 0x80) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
        break;
    case 140:
        if (!wram) return false;
        gxrom_set_banks((v >> 4) & 3u, v & 15u);
        break;
    case 148:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        gxrom_set_banks((v >> 3) & 1u, v & 7u);
        break;
    case 180:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        cart_set_prg_16k(1, v & 7u);
        break;
    case 184:
        if (!wram) return false;
        cart_set_chr_4k(0, v & 7u);
        // The high table stays within banks 4-7.
        cart_set_chr_4k(1, 4u + ((v >> 4) & 3u));
        break;
    case 185:
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        // Only the latch is recorded; cnrom_protect_enabled reads it.
        break;
    case 72:
    case 92: {
        if (!rom) return false;
        v = cart_bus_conflict(address, value);
        // Banks switch only on 0-to-1 edges of bits 7 and 6. For example, latch $00 then $83 maps
        // PRG 3, but a following $85 changes nothing.
        const uint8_t rising = uint8_t(v & ~r.latch);
        if (rising & 0x80) cart_set_prg_16k(cart.mapper == 72 ? 0 : 1, v & 15u);
        if (rising & 0x40) cart_set_chr_8k(v & 15u);
        break;
    }
    default: return false;
    }
    r.latch = v;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Boards with small register files
//-----------------------------------------------------------------------------

bool register_write(uint16_t address, uint8_t value) {
    board_regs& r = regs();
    switch (cart.mapper) {
    case 34:
        if (!is_nina001()) {
            if (address < 0x8000) return false;
            r.latch = cart_bus_conflict(address, value);
            cart_set_prg_32k(r.latch);
            return true;
        }
        // NINA-001's registers sit on top of its RAM, which keeps the byte too.
        if (address == 0x7FFD) cart_set_prg_32k(value & 1u);
        if (address == 0x7FFE) cart_set_chr_4k(0, value & 15u);
        if (address == 0x7FFF) cart_set_chr_4k(1, value & 15u);
        return false;
    case 31:
        if (address < 0x5000 || address >= 0x6000) return false;
        r.reg[address & 7] = value;
        // The address's low three bits pick the 4 KB slot. For example, $5FF7 with $12 on 128 KB
        // maps slot 7 to bank 18.
        cart.prg_off[address & 7] = (value & prg_mask()) * 4096u;
        return true;
    case 41:
        if (address >= 0x6000 && address < 0x6800) {
            // The $6000 address bits carry the data: PRG in bits 0-2, CHR outer in bits 3-4 and
            // mirroring in bit 5.
            r.prg = address & 7;
            r.chr0 = (address >> 3) & 3;
            cart.mirroring = (address & 0x20) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
        } else if (address >= 0x8000) {
            // The ROM-area CHR latch takes writes only while the outer PRG bank has bit 2 set.
            if (!(r.prg & 4)) return true;
            r.latch = cart_bus_conflict(address, value) & 3;
        } else {
            return false;
        }
        caltron_update_banks();
        return true;
    case 228:
        if (address < 0x8000) return false;
        action52_update_banks(address, value);
        return true;
    case 232:
        if (address < 0x8000) return false;
        if (address < 0xC000)
            r.ctrl = cart.header.submapper == 1 ? uint8_t(((value >> 2) & 4) | (value & 8)) : uint8_t((value >> 1) & 12);
        else
            r.prg = value & 3;
        quattro_update_banks();
        return true;
    case 73:
        if (address < 0x8000) return false;
        if (address < 0xF000) {  // $8000-$DFFF: the IRQ counter; $E000-$EFFF decodes nothing
            vrc3_irq_write(address, value);
            return true;
        }
        r.prg = value & 7;
        cart_set_prg_16k(0, r.prg);
        return true;
    case 40:
        if (address < 0x8000) return false;
        if (address < 0xE000) {  // $8000-$BFFF: the IRQ counter; $C000-$DFFF decodes nothing
            ntdec2722_irq_write(address, value);
            return true;
        }
        r.prg = value & 7;
        // Only $C000 switches; $8000, $A000 and $E000 keep their power-on banks.
        cart_set_prg_8k(2, r.prg);
        return true;
    case 75:
        if (address < 0x8000) return false;
        switch (address & 0xF000) {
        case 0x8000: cart_set_prg_8k(0, value & 15u); break;
        case 0x9000:
            r.ctrl = value;
            // $9000 also holds the CHR high bits in bits 1-2, used by vrc1_update_chr.
            cart.mirroring = (value & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
            break;
        case 0xA000: cart_set_prg_8k(1, value & 15u); break;
        case 0xC000: cart_set_prg_8k(2, value & 15u); break;
        case 0xE000: r.chr0 = value & 15; break;
        case 0xF000: r.chr1 = value & 15; break;
        default: break;
        }
        vrc1_update_chr();
        return true;
    default: return false;
    }
}

// 8 KB bank number of the last 8 KB of PRG.
uint32_t last_8k() { return prg_mask() >> 1; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Entry points
//-----------------------------------------------------------------------------

void discrete_power_on() {
    board_regs& r = regs();
    switch (cart.mapper) {
    case 2:
    case 70:
    case 71:
    case 78:
    case 89:
    case 94:
    case 72:
    case 92:
    // These boards switch the low 16 KB (or smaller) and keep the last bank at $E000.
    case 73: cart_fixed_last_banks(); return;
    case 7:
        cart_identity_banks();
        cart.mirroring = MIRROR_SINGLE_LOW;
        return;
    case 152:
        cart_fixed_last_banks();
        cart.mirroring = MIRROR_SINGLE_LOW;
        return;
    case 13:
        cart_identity_banks();
        // CPROM's upper table starts on RAM page 0.
        cart_set_chr_4k(1, 0);
        cart.mirroring = MIRROR_VERTICAL;
        return;
    case 77:
        cart_set_prg_32k(0);
        lrog017_set_chr(0);
        return;
    case 93:
        cart_fixed_last_banks();
        sunsoft2r_set_chr_enable(1);
        return;
    case 96:
        cart_set_prg_32k(0);
        // Clearing pattern_addr makes the first nametable address count as an entry and latch a
        // bank.
        r.pattern_addr = 0;
        oeka_update_chr();
        return;
    case 97:
        // Mapper 97 fixes the last 16 KB at $8000 and switches $C000.
        cart_set_prg_16k(0, prg_mask() >> 2);
        cart_set_prg_16k(1, 0);
        cart_set_chr_8k(0);
        return;
    case 180:
        cart_set_prg_16k(0, 0);
        cart_set_prg_16k(1, 0);
        cart_set_chr_8k(0);
        return;
    case 184:
        cart_identity_banks();
        cart_set_chr_4k(1, 4);
        return;
    case 31:
        for (int i = 0; i < 7; ++i) cart.prg_off[i] = 0;
        r.reg[7] = uint8_t(cart.prg_banks - 1);
        // Only slot 7 starts on the last 4 KB bank, where the vectors are.
        cart.prg_off[7] = (r.reg[7] & prg_mask()) * 4096u;
        cart_set_chr_8k(0);
        return;
    case 41:
        cart_identity_banks();
        cart.mirroring = MIRROR_VERTICAL;
        return;
    // Power-on behaves like a write of 0 to $8000, selecting the first 32 KB and 8 KB of CHR.
    case 228: action52_update_banks(0x8000, 0); return;
    case 232:
        quattro_update_banks();
        cart_set_chr_8k(0);
        return;
    case 40:
        // $8000-$BFFF and $E000 stay on banks 4, 5 and 7; only $C000 switches.
        cart_set_prg_8k(0, 4);
        cart_set_prg_8k(1, 5);
        cart_set_prg_8k(2, 0);
        cart_set_prg_8k(3, 7);
        cart_set_chr_8k(0);
        return;
    case 75:
        cart_identity_banks();
        cart_set_prg_8k(3, last_8k());
        cart_set_chr_4k(1, 0);
        cart.mirroring = MIRROR_VERTICAL;
        return;
    default: cart_identity_banks(); return;  // NROM and the plain latch boards
    }
}

bool discrete_cpu_write(uint16_t address, uint8_t value) {
    // The latch boards get the first try, and a write reaches register_write only when latch_write
    // declines it.
    return latch_write(address, value) || register_write(address, value);
}

// NTDEC 2722 shows 8 KB bank 6 of its ROM at $6000-$7FFF whatever its registers say.
bool discrete_cpu_read(uint16_t address, uint8_t* value) {
    if (cart.mapper != 40 || address < 0x6000) return false;
    // For example, 64 KB of PRG has a mask of 15, which gives 4 KB banks 12 and 13, that is, 8 KB
    // bank 6.
    const uint32_t bank = (prg_mask() & 12u) + ((address >> 12) & 1u);
    *value = cart.prg[(bank & prg_mask()) * 4096u | (address & 0xFFFu)];
    return true;
}

// Boards that gate their CHR: Sunsoft-3R's enable bit and the CNROM copy
// protection return the pattern address's low byte instead of the data.
uint8_t discrete_chr_read(uint16_t pattern_address, uint8_t data) {
    switch (cart.mapper) {
    case 93: return regs().ctrl ? data : uint8_t(pattern_address & 0xFF);
    // Bit 0 of the returned address byte is forced high.
    case 185: return cnrom_protect_enabled() ? data : uint8_t((pattern_address & 0xFF) | 1);
    default: return data;
    }
}

// Oeka Kids latches its CHR bank from the nametable address the PPU puts on the bus.
void discrete_ppu_addr_watch(uint16_t ppu_address) {
    if (cart.mapper != 96) return;
    board_regs& r = regs();
    // Only a move into $2000-$2FFF from outside latches, so repeated nametable fetches keep the
    // bank.
    const bool entering = (ppu_address & 0x3000) == 0x2000 && (r.pattern_addr & 0x3000) != 0x2000;
    r.pattern_addr = ppu_address;
    if (!entering) return;
    // Address bits 8-9 pick the bank; for example, $2300 selects 3.
    r.chr0 = (ppu_address >> 8) & 3;
    oeka_update_chr();
}

void discrete_ppudata_read() {
    // The count stops at 255 so that it cannot wrap below the enable threshold.
    if (cart.mapper == 185 && regs().ppudata_reads < 255) regs().ppudata_reads++;
}
