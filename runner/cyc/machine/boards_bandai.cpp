// boards_bandai.cpp - the Bandai FCG / LZ93D50 family: FCG-1/2 and LZ93D50
// (16), the LZ93D50 with a 24C01 (159), BA-JUMP2 with its 512 KB of PRG
// (153) and the Datach Joint ROM System (157). Register decode, banking and
// the $6000-$7FFF port; the EEPROMs and the barcode stream are in
// bandai_eeprom.cpp, the IRQ counter in board_irq.cpp.
#include "runner/cyc/machine/bandai_eeprom.h"
#include "runner/cyc/machine/board_irq.h"
#include "runner/cyc/machine/cart.h"

namespace {

constexpr uint8_t PORT_READ = 0x80;    // ctrl bit 7: the EEPROM data line drives D4 of $6000-$7FFF reads
constexpr uint8_t EEPROM_DATA_BIT = 0x10;
constexpr uint8_t BARCODE_BIT = 0x08;

// [1, 0, 2, 3][v & 3]: vertical, horizontal, one-screen lower, upper.
constexpr uint8_t VHLU_MIRRORING[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH};

board_regs& R() { return cart.regs; }

// Which halves of the address space reach the registers: FCG-1/2
// (submapper 4) answers at $6000-$7FFF, the LZ93D50 at $8000-$FFFF, and a
// mapper 16 image that does not say which it is gets both.
bool decodes(uint16_t address) {
    if (address < 0x6000) return false;
    const bool high = address >= 0x8000;
    if (cart.mapper != 16) return high;
    switch (cart.header.submapper) {
    case 4: return !high;
    case 5: return high;
    default: return true;
    }
}

// BA-JUMP2: the PRG outer bank is bit 0 of the CHR register of the quarter the PPU fetches from.
void bajump2_update_prg() {
    const board_regs& r = R();
    const uint32_t outer = uint32_t(r.reg[r.bank_select & 3] & 1) << 4;
    cart_set_prg_16k(0, (r.prg & 15u) | outer);
    cart_set_prg_16k(1, 15u | outer);
}

void update_banks() {
    const board_regs& r = R();
    cart.mirroring = VHLU_MIRRORING[r.mirror_reg & 3];
    if (cart.mapper == 153) {
        bajump2_update_prg();
        cart_set_chr_8k(0);
        cart.wram_readable = cart.wram_writable = cart.prg_ram_present && (r.ctrl & 0x20);
        return;
    }
    cart_set_prg_16k(0, r.prg & 15u);
    cart_set_prg_16k(1, (cart.prg_banks - 1) >> 2);
    if (cart.mapper == 157)
        cart_set_chr_8k(0);
    else
        for (int i = 0; i < 8; ++i) cart_set_chr_1k(i, r.reg[i]);
}

// The lines of the EEPROM on mappers 16 and 159: SCL from bit 5, SDA from
// bit 6 or bit 7 of the $xxxD register.
void clock_single_eeprom() {
    const uint8_t ctrl = R().ctrl;
    eeprom_clock(&cart.eeprom[0], (ctrl >> 5) & 1, (ctrl & 0xC0) ? 1 : 0, hw.cycles);
}

}  // namespace

void bandai_update_banks() { update_banks(); }

bool cart_is_bandai_fcg() {
    return cart.mapper == 16 || cart.mapper == 153 || cart.mapper == 157 || cart.mapper == 159;
}

// Writes that no register takes fall through to the generic rule: BA-JUMP2's
// PRG RAM at $6000-$7FFF, and nothing on the others (they have no PRG RAM).
bool bandai_write(uint16_t address, uint8_t value) {
    if (!decodes(address)) return false;
    board_regs& r = R();
    const int reg = address & 15;
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        r.reg[reg] = value;
        update_banks();
        if (cart.mapper == 157) datach_update_eeproms();
        return true;
    case 8:
        r.prg = value;
        update_banks();
        return true;
    case 9:
        r.mirror_reg = value;
        update_banks();
        return true;
    case 10: case 11: case 12: bandai_irq_write(address, value); return true;
    case 13:
        if (address < 0x8000) return true;
        r.ctrl = value;
        if (cart.mapper == 153)
            update_banks();
        else if (cart.mapper == 157)
            datach_update_eeproms();
        else
            clock_single_eeprom();
        return true;
    default: return true;
    }
}

// $6000-$7FFF: BA-JUMP2's RAM, or the EEPROM data line (and the Datach
// barcode) on D4 (D3) over whatever else is on the bus.
bool bandai_cpu_read(uint16_t address, uint8_t* value, bool* driven) {
    if (address < 0x6000) return false;
    const board_regs& r = R();
    const bool port = r.ctrl & PORT_READ;
    if (cart.mapper == 153) {
        const bool ram = cart.prg_ram_present && cart.wram_readable;
        if (ram) *value = cart.prg_ram[(address & 0x1FFFu) % cart.prg_ram_size];
        if (port) *value = uint8_t(*value & ~EEPROM_DATA_BIT);
        *driven = ram || port;
        return true;
    }
    *driven = false;
    if (!port || (cart.mapper == 16 && cart.header.submapper == 4)) return true;
    uint8_t v = uint8_t(*value & ~EEPROM_DATA_BIT);
    if (cart.mapper == 157) {
        if (!cart.eeprom[0].out && !cart.eeprom[1].out) v |= EEPROM_DATA_BIT;
        v = uint8_t((v & ~BARCODE_BIT) | (datach_barcode_bit(hw.cycles) ? BARCODE_BIT : 0));
    } else if (!cart.eeprom[0].out) {
        v |= EEPROM_DATA_BIT;
    }
    *value = v;
    *driven = true;
    return true;
}

// BA-JUMP2 and Datach follow the 1 KB quarter of pattern space the PPU
// addresses: the PRG outer bank, or the cartridge EEPROM's clock.
void bandai_ppu_addr_watch(uint16_t ppu_address) {
    if (cart.mapper != 153 && cart.mapper != 157) return;
    const uint8_t quarter = (ppu_address >> 10) & 3;
    board_regs& r = R();
    if (quarter == r.bank_select) return;
    r.bank_select = quarter;
    if (cart.mapper == 153)
        bajump2_update_prg();
    else
        datach_update_eeproms();
}
