// boards_mmc5.cpp - MMC5: PRG and CHR banking, ExRAM, fill mode, the
// vertical split, the multiplier, the cycle timer and the scanline IRQ.
//
// MMC5 has no scanline input. It follows the PPU's reads instead: three
// reads of one nametable address in a row mark the start of a line (the two
// dummy fetches at the end of the previous line plus the first tile fetch),
// a counter of reads inside the line tells background from sprite fetches
// and which tile column is being fetched, and a read strobe idle for three
// CPU cycles (vertical blank) ends the frame. Its sound channels live in
// expansion_audio.cpp.
//
// Index
//   [SECTION] Banking
//   [SECTION] Fetch tracker
//   [SECTION] CPU side
//   [SECTION] PPU side
#include <cstdio>
#include <cstdlib>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/expansion_audio.h"

namespace {

// No nametable address can equal this value, so the first fetch after a reset never counts as a
// repeat.
constexpr uint16_t NO_NAMETABLE = 0xFFFF;
constexpr uint8_t REPEATS_LINE_START = 3;  // reads of one nametable address that start a line
constexpr uint8_t IDLE_FRAME_END = 3;      // CPU cycles without a PPU read that end the frame
constexpr uint8_t LINES_PER_FRAME = 240;
constexpr uint8_t FETCH_SPRITES_FIRST = 128, FETCH_SPRITES_LAST = 159;  // 8 sprites x 4 reads
constexpr uint8_t FETCH_NEXT_LINE = 160;  // the next line's first two tiles
// Returned by prg_ram_offset when no RAM chip answers the bank.
constexpr int32_t OPEN_BUS = -1;

mmc5_regs& M() { return cart.regs.mmc5; }

// PPUMASK bits 3-4 are background and sprite enable; either one counts as rendering.
bool rendering_on() { return (M().ppumask & 0x18) != 0; }

// Rows wrap from 239 back to 0, so 238 becomes 239 and 239 becomes 0.
uint8_t next_row(uint8_t y) { return y >= LINES_PER_FRAME - 1 ? 0 : uint8_t(y + 1); }

//-----------------------------------------------------------------------------
// [SECTION] Banking
//-----------------------------------------------------------------------------

// Offset in prg_ram of the 8 KB that bank value v selects; bit 2 picks the
// chip, bits 0-1 the page. OPEN_BUS when nothing answers.
int32_t prg_ram_offset(uint8_t v) {
    const uint32_t size = cart.prg_ram_size;
    // Without any RAM, every bank value is open bus.
    if (size == 0) return OPEN_BUS;
    const bool second_chip = v & 4;
    const uint32_t page = v & 3;
    const uint32_t volatile_size = cart.header.prg_ram_size, nvram_size = cart.header.prg_nvram_size;
    // With both chips present, volatile 8 KB plus NVRAM 8 KB gives offset 8192 for v = 0 and
    // offset 0 for v = 4.
    if (volatile_size && nvram_size) {
        // The battery-backed chip answers as the first, behind the volatile part in prg_ram.
        if (!second_chip) return int32_t(volatile_size + (page * 8192u) % nvram_size);
        return int32_t((page * 8192u) % volatile_size);
    }
    // With only one kind of RAM, the layout depends on the total size.
    switch (size) {
    // 8 KB: only the first chip exists, and its page bits are ignored.
    case 8192: return second_chip ? OPEN_BUS : 0;
    // 16 KB: one 8 KB page per chip.
    case 16384: return second_chip ? 8192 : 0;
    // 32 KB: the first chip has four pages, and the second chip is absent.
    case 32768: return second_chip ? OPEN_BUS : int32_t(page * 8192u);
    // Other sizes use bits 0-3 wrapped to the size: with 64 KB, v = 9 gives 72 KB mod 64 KB = 8
    // KB.
    default: return int32_t(((v & 15u) * 8192u) % size);
    }
}

// One 8 KB slot of $8000-$FFFF: ROM when forced or bit 7 is set, else RAM.
void map_prg_slot(int slot, uint8_t v, bool rom) {
    // Bit 7 selects ROM, and the low 7 bits then pick the 8 KB ROM bank.
    if (rom || (v & 0x80)) {
        cart_set_prg_8k(slot, v & 0x7F);
        return;
    }
    const int32_t offset = prg_ram_offset(v);
    // Both 4 KB halves are flagged as RAM, with the second half $1000 further into prg_ram;
    // write_prg_ram relies on these flags.
    for (int half = 0; half < 2; ++half)
        cart.prg_off[slot * 2 + half] =
            offset == OPEN_BUS ? PRG_OFF_OPEN_BUS : PRG_OFF_RAM | (uint32_t(offset) | uint32_t(half) * 0x1000u);
}

void update_prg() {
    const uint8_t* r = M().prg_regs;  // r[1..4]: $5114-$5117
    // Mode 0 maps 32 KB, mode 1 two 16 KB banks, mode 2 16 KB plus 8 KB plus 8 KB, and mode 3 four
    // 8 KB banks. $E000 is always ROM.
    switch (M().prg_mode) {
    case 0: {
        // In mode 0, r[4] = $8D gives base $8C, so the slots get $8C, $8D, $8E and $8F.
        const uint8_t base = r[4] & 0xFC;
        for (int slot = 0; slot < 3; ++slot) map_prg_slot(slot, uint8_t(base + slot), true);
        map_prg_slot(3, r[4] | 3, true);
        break;
    }
    case 1:
        // A 16 KB bank from r[2] ignores bit 0 and spans an even and odd 8 KB pair. It is RAM or
        // ROM by bit 7.
        map_prg_slot(0, r[2] & 0xFE, false);
        map_prg_slot(1, r[2] | 1, false);
        map_prg_slot(2, r[4] & 0xFE, true);
        map_prg_slot(3, r[4] | 1, true);
        break;
    case 2:
        map_prg_slot(0, r[2] & 0xFE, false);
        map_prg_slot(1, r[2] | 1, false);
        map_prg_slot(2, r[3], false);
        map_prg_slot(3, r[4], true);
        break;
    default:
        for (int slot = 0; slot < 3; ++slot) map_prg_slot(slot, r[slot + 1], false);
        map_prg_slot(3, r[4], true);
        break;
    }
}

// RAM writes need exactly 2 in $5102 and 1 in $5103. Power-on values 1 and 2 keep writes off.
bool ram_writes_enabled() { return M().ram_protect[0] == 2 && M().ram_protect[1] == 1; }

//-----------------------------------------------------------------------------
// [SECTION] Fetch tracker
//-----------------------------------------------------------------------------

bool trace_enabled() {
    // The environment is read only once, on the first call.
    static const bool on = std::getenv("CYC_MMC5_TRACE") != nullptr;
    return on;
}

// Called when a frame ends. It leaves repeats alone, so each caller clears that itself.
void end_frame_state() {
    mmc5_regs& m = M();
    m.y = m.split_scroll;
    m.last_nt = NO_NAMETABLE;
    m.irq_pending = 0;
    m.frame = 0;
    m.line = 0;
}

// In each nametable, $000-$3BF are tile bytes and $3C0-$3FF are attribute bytes.
bool is_tile_fetch(uint16_t address) { return (address & 0x3FF) < 0x3C0; }

void track_fetch(uint16_t address) {
    mmc5_regs& m = M();
    // Counts each PPU read cycle only once, even if it is reported twice; mmc5_ppu_read_end clears
    // the flag.
    if (m.tracked) return;
    m.tracked = 1;
    if (trace_enabled())
        std::fprintf(stderr, "M5 %04x fetch=%u line=%u frame=%u repeats=%u split=%u y=%u nt=%u\n", address, m.fetch,
                     m.line, m.frame, m.repeats, m.split, m.y, m.nt);

    // m.repeats still holds the result of the previous read, so a line start is acted on one read
    // after the triple is seen.
    if (m.repeats != REPEATS_LINE_START) {
        // Outside a frame, fetches are not counted.
        if (m.frame) m.fetch = uint8_t(m.fetch + 1);
    } else if (m.frame) {
        m.line = uint8_t(m.line + 1);
        if (m.line == LINES_PER_FRAME) {
            end_frame_state();
        } else if (m.irq_line != 0 && m.irq_line == m.line) {
            m.irq_pending = 1;
        }
        m.y = next_row(m.y);
        m.fetch = 1;
        m.repeats = 0;
    } else {
        m.y = m.split_scroll;
        m.frame = 1;
        m.line = 0;
        m.irq_pending = 0;
        m.fetch = 1;
        m.repeats = 0;
    }

    // Only $2000-$2FFF counts as a nametable. A pattern read resets the repeat count to 0.
    const bool nametable = (address & 0x3000) == 0x2000;
    if (nametable && address == m.last_nt)
        m.repeats = uint8_t(m.repeats + 1);
    else
        m.repeats = nametable ? 1 : 0;
    m.last_nt = address;
    // The read that completes a triple gets fetch 0, and the next read restarts the count at 1.
    if (m.repeats == REPEATS_LINE_START) m.fetch = 0;

    const bool sprite_fetch = m.fetch >= FETCH_SPRITES_FIRST && m.fetch <= FETCH_SPRITES_LAST;
    // The background is active while rendering, inside the frame or on the triple read, and
    // outside the sprite fetch window.
    m.bg_active = rendering_on() && (m.frame || m.repeats == REPEATS_LINE_START) && !sprite_fetch;

    // Only background tile-byte reads update ext_byte and the split state. Attribute reads reuse
    // what the tile read stored.
    if (!nametable || !is_tile_fetch(address) || !m.bg_active) return;
    const bool next_line = m.fetch >= FETCH_NEXT_LINE;
    // Four reads per tile: fetch 0 gives column 2 and fetch 4 gives column 3. Fetch 160 and 164
    // give columns 0 and 1 of the next line.
    const uint8_t column = next_line ? uint8_t((m.fetch - FETCH_NEXT_LINE) / 4) : uint8_t((m.fetch / 4 + 2) & 31);
    m.ext_byte = cart.exram[address & 0x3FF];
    const uint8_t boundary = m.split_ctrl & 31;
    const bool right_side = m.split_ctrl & 0x40;
    const bool on_side = right_side ? column >= boundary : column < boundary;
    // The split applies only in ExRAM modes 0-1. With split_ctrl $C8, columns 8-31 are split.
    m.split = (m.split_ctrl & 0x80) && m.exram_mode <= 1 && on_side;
    // The first tile of a line comes before the read that advances y.
    const bool line_start = m.repeats == REPEATS_LINE_START && m.frame;
    const uint8_t row = (next_line || line_start) ? next_row(m.y) : m.y;
    // nt packs the coarse row and the column: row 17, column 5 gives (2 << 5) | 5 = 69.
    m.nt = uint16_t(((row >> 3) << 5) | column);
    m.split_tile = cart.exram[(row / 8) * 32 + column];
}

//-----------------------------------------------------------------------------
// [SECTION] CPU side
//-----------------------------------------------------------------------------

void write_register(uint16_t address, uint8_t value) {
    mmc5_regs& m = M();
    switch (address) {
    // A PRG mode change remaps at once. CHR is resolved on each access, so $5101 needs no remap.
    case 0x5100: m.prg_mode = value & 3; update_prg(); return;
    case 0x5101: m.chr_mode = value & 3; return;
    case 0x5102: m.ram_protect[0] = value & 3; return;
    case 0x5103: m.ram_protect[1] = value & 3; return;
    case 0x5104: m.exram_mode = value & 3; return;
    case 0x5105: m.nt_map = value; return;
    case 0x5106: m.fill_tile = value; return;
    case 0x5107: m.fill_attr = value & 3; return;
    case 0x5130: m.chr_upper = value & 3; return;
    case 0x5200: m.split_ctrl = value; return;
    case 0x5201:
        m.split_scroll = value;
        // Outside a frame, the new scroll also becomes the current row at once.
        if (!m.frame) m.y = value;
        return;
    case 0x5202: m.split_bank = value; return;
    case 0x5203: m.irq_line = value; return;
    // Only bit 7 is kept as the IRQ enable.
    case 0x5204: m.irq_enable = value >> 7; return;
    case 0x5205: m.mul[0] = value; return;
    case 0x5206: m.mul[1] = value; return;
    case 0x5207: m.pin_dir = value; return;
    case 0x5208: m.pin_data = value; return;
    case 0x5209:
        m.timer = uint16_t((m.timer & 0xFF00) | value);
        // Writing the low byte starts the timer if it is non-zero. timer_mark makes mmc5_m2_clock
        // skip the tick on the next cycle.
        m.timer_running = m.timer != 0;
        m.timer_mark = hw.cycles + 1;
        return;
    case 0x520A:
        // Writing the high byte does not start or stop the timer.
        m.timer = uint16_t((value << 8) | (m.timer & 0xFF));
        m.timer_mark = hw.cycles + 1;
        return;
    default: break;
    }
    if (address >= 0x5113 && address <= 0x5117) {
        m.prg_regs[address - 0x5113] = value;
        update_prg();
    } else if (address >= 0x5120 && address <= 0x512B) {
        // The value is converted to 1 KB units by shifting 3 - chr_mode. In 4 KB mode, value 5
        // becomes bank 20 (plus bit 0), and the bit below the bank size is cleared when it is
        // used.
        const uint32_t bank = (((uint32_t(m.chr_upper) << 8) | value) << (3 - m.chr_mode)) | (value & 1u);
        m.chr_regs[address - 0x5120] = uint16_t(bank & 0x3FF);
        // Remembers which set was written last. It is used to choose a set outside rendering.
        m.last_set_b = address >= 0x5128;
    } else if (address >= 0x5C00 && address <= 0x5FFF) {
        // ExRAM mode 3 is read-only to the CPU. In modes 0-1 outside a frame, writes store 0.
        if (m.exram_mode == 3) return;
        cart.exram[address & 0x3FF] = (m.exram_mode <= 1 && !m.frame) ? 0 : value;
    } else if (address <= 0x5015 && address >= 0x5000) {
        mmc5_audio_write(address, value);
    }
}

void write_ppu_register(uint16_t address, uint8_t value) {
    mmc5_regs& m = M();
    if (address == 0x2000) {
        m.ppuctrl = value;
    } else if (address == 0x2001) {
        // Turning rendering on restarts frame tracking from scratch.
        const bool turning_on = !rendering_on() && (value & 0x18);
        if (turning_on) {
            m.repeats = 0;
            m.last_nt = NO_NAMETABLE;
            m.y = m.split_scroll;
            m.irq_pending = 0;
            m.frame = 0;
            m.line = 0;
        }
        m.ppumask = value;
        // Turning rendering off drops the background and split state at once.
        if (!(value & 0x18)) m.bg_active = m.split = 0;
    }
}

// $8000-$DFFF slots that map RAM take writes; ROM slots ignore them.
void write_prg_ram(uint16_t address, uint8_t value) {
    if (!ram_writes_enabled()) return;
    if (address < 0x8000) {
        // $6000-$7FFF uses the bank in $5113. The index is masked to 128 KB.
        const int32_t offset = prg_ram_offset(M().prg_regs[0]);
        if (offset != OPEN_BUS) cart.prg_ram[(uint32_t(offset) + (address & 0x1FFFu)) & 0x1FFFFu] = value;
        return;
    }
    // Each 4 KB unit's entry decides the write: only RAM-flagged entries that are not open bus
    // take it.
    const uint32_t entry = cart.prg_off[(address >> 12) & 7];
    if ((entry & PRG_OFF_RAM) && !(entry & PRG_OFF_OPEN_BUS))
        cart.prg_ram[((entry & ~PRG_OFF_RAM) | (address & 0xFFFu)) & 0x1FFFFu] = value;
}

}  // namespace

void mmc5_power_on() {
    mmc5_regs& m = M();
    m.last_nt = NO_NAMETABLE;
    m.prg_mode = 3;
    // Protect values 1 and 2 keep RAM writes off until the program writes 2 and 1.
    m.ram_protect[0] = 1;
    m.ram_protect[1] = 2;
    m.exram_mode = 3;
    m.prg_regs[1] = 0x80;
    m.prg_regs[2] = 0x81;
    m.prg_regs[3] = 0x82;
    // $FF keeps the last ROM bank at $E000.
    m.prg_regs[4] = 0xFF;
    m.pin_dir = 0xC0;
    update_prg();
}

void mmc5_cpu_write(uint16_t address, uint8_t value) {
    if (address < 0x4020) write_ppu_register(address, value);
    else if (address < 0x6000) write_register(address, value);
    else write_prg_ram(address, value);
}

bool mmc5_cpu_read(uint16_t address, uint8_t* value) {
    mmc5_regs& m = M();
    switch (address) {
    case 0x5010:
        *value = (m.pcm_irq && (m.pcm_ctrl & 0x80)) ? 0x81 : 0x01;
        m.pcm_irq = 0;
        return true;
    case 0x5015: *value = uint8_t((m.pulse_length[0] ? 1 : 0) | (m.pulse_length[1] ? 2 : 0)); return true;
    case 0x5204:
        *value = uint8_t((m.irq_pending << 7) | (m.frame << 6));
        m.irq_pending = 0;
        return true;
    // The 8 x 8 product is returned as two bytes: 200 x 3 = $258 reads as $58 and $02.
    case 0x5205: *value = uint8_t(m.mul[0] * m.mul[1]); return true;
    case 0x5206: *value = uint8_t((m.mul[0] * m.mul[1]) >> 8); return true;
    case 0x5208: {
        // Only bits 6-7 come from the pins, from those that pin_dir leaves clear. Bits 0-5 keep
        // the bus value.
        const uint8_t pins = m.pin_data & ~m.pin_dir;
        *value = uint8_t((pins & 0xC0) | (*value & 0x3F));
        return true;
    }
    case 0x5209:
        *value = uint8_t(m.timer_flag << 7);
        m.timer_flag = 0;
        return true;
    default: break;
    }
    if (address >= 0x5C00 && address <= 0x5FFF) {
        // The CPU can read ExRAM only in modes 2-3. Otherwise the read is not taken.
        if (m.exram_mode < 2) return false;
        *value = cart.exram[address & 0x3FF];
        return true;
    }
    if (address < 0x6000) return false;
    // PRG RAM reads use the $5113 bank and report not taken where no RAM answers.
    const int32_t offset = prg_ram_offset(m.prg_regs[0]);
    if (offset == OPEN_BUS) return false;
    *value = cart.prg_ram[(uint32_t(offset) + (address & 0x1FFFu)) & 0x1FFFFu];
    return true;
}

// The NMI vector fetch is the CPU's sign that a frame is over.
void mmc5_read_side_effects(uint16_t address, uint8_t value) {
    if (address == 0xFFFA || address == 0xFFFB) {
        mmc5_regs& m = M();
        // repeats is cleared here because end_frame_state leaves it.
        m.repeats = 0;
        end_frame_state();
    }
    mmc5_audio_pcm_read(address, value);
}

void mmc5_m2_clock() {
    mmc5_regs& m = M();
    // Any PPU read strobe resets the idle count.
    if (ppu.st.rd) {
        m.idle = 0;
    } else if (m.idle < IDLE_FRAME_END && ++m.idle == IDLE_FRAME_END) {
        m.y = m.split_scroll;
        m.split = 0;
        m.bg_active = 0;
        m.repeats = 0;
        m.frame = 0;
        m.last_nt = NO_NAMETABLE;
    }
    if (m.timer_running && hw.cycles != m.timer_mark) {
        // The timer stops at 0 and latches its flag, which stays until $5209 is read.
        m.timer = uint16_t(m.timer - 1);
        if (m.timer == 0) {
            m.timer_running = 0;
            m.timer_flag = 1;
        }
    }
}

bool mmc5_irq_line() {
    const mmc5_regs& m = M();
    // The timer and PCM sources ignore $5204's enable bit. Only the scanline IRQ is gated by it.
    return (m.irq_enable && m.irq_pending) || m.timer_flag || (m.pcm_irq && (m.pcm_ctrl & 0x80));
}

//-----------------------------------------------------------------------------
// [SECTION] PPU side
//-----------------------------------------------------------------------------

uint32_t cart_mmc5_chr_address(uint16_t pattern_address) {
    const mmc5_regs& m = M();
    // e is the 1 KB slot index 0-7 of the pattern address.
    const uint32_t e = (pattern_address >> 10) & 7;
    uint32_t bank;
    if (m.bg_active && m.split) {
        // The split bank is a 4 KB bank: split_bank 3 with e = 5 gives 1 KB bank 13.
        bank = (uint32_t(m.split_bank) << 2) | (e & 3);
    } else if (m.bg_active && m.exram_mode == 1) {
        // In ExRAM mode 1, each tile's ExRAM byte picks a 4 KB bank, extended by chr_upper.
        bank = ((m.ext_byte & 0x3Fu) << 2) | (e & 3) | (uint32_t(m.chr_upper) << 8);
    } else {
        const bool outside_rendering = !m.frame || !rendering_on();
        // With PPUCTRL bit 5 set, set B ($5128-$512B) serves background fetches during rendering.
        // Outside rendering, the set written last is used.
        const bool set_b = (m.ppuctrl & 0x20) && (outside_rendering ? m.last_set_b != 0 : m.bg_active != 0);
        const uint32_t s = 1u << (3 - m.chr_mode);
        // s is the bank size in 1 KB units. In mode 0 every slot reads chr_regs[7]. In mode 1 with
        // reg 20, e = 6 reads chr_regs[7] and resolves to bank 22.
        const uint32_t reg = set_b ? m.chr_regs[8 + (((s - 1) | (e & 3)) & 3)] : m.chr_regs[(s - 1) | e];
        bank = (reg & ~(s - 1)) | (e & (s - 1));
    }
    uint32_t offset = ((bank & (cart.chr_banks - 1)) << 10) | (pattern_address & 0x3FFu);
    // CHR RAM offsets wrap to the RAM size.
    if (cart.chr_is_ram && cart.chr_size) offset %= cart.chr_size;
    return offset;
}

uint8_t mmc5_chr_read(uint16_t pattern_address) {
    // Every pattern read feeds the tracker before the bank is resolved.
    track_fetch(pattern_address);
    return cart.chr[cart_mmc5_chr_address(pattern_address)];
}

void mmc5_chr_write(uint16_t pattern_address, uint8_t value) {
    // Writes reach CHR only when it is RAM.
    if (cart.chr_is_ram) cart.chr[cart_mmc5_chr_address(pattern_address)] = value;
}

uint8_t mmc5_nametable_read(uint16_t ppu_address, bool read_strobe) {
    // Only reads with the strobe active advance the tracker.
    if (read_strobe) track_fetch(ppu_address);
    const mmc5_regs& m = M();
    const uint16_t d = ppu_address & 0x3FF;
    const bool tile = is_tile_fetch(ppu_address);
    if (m.bg_active && m.split) {
        if (tile) return m.split_tile;
        // Split attributes come from ExRAM $3C0: nt / 128 is row / 4 and (nt >> 2) & 7 is column /
        // 4. Multiplying by $55 copies the 2 bits to all four quadrants, so 2 becomes $AA.
        const uint8_t attr = cart.exram[0x3C0 + (m.nt / 128) * 8 + ((m.nt >> 2) & 7)];
        const unsigned shift = (((m.nt >> 5) & 2) | ((m.nt >> 1) & 1)) * 2;
        return uint8_t(((attr >> shift) & 3) * 0x55);
    }
    // In ExRAM mode 1, attributes come from the top two bits of the tile's ExRAM byte.
    if (m.bg_active && m.exram_mode == 1 && !tile) return uint8_t((m.ext_byte >> 6) * 0x55);
    // $5105 holds two bits for each of the four nametables, starting with $2000 in bits 0-1.
    switch ((m.nt_map >> (((ppu_address >> 10) & 3) * 2)) & 3) {
    case 0: return ppu.nametable_ram[d];
    case 1: return ppu.nametable_ram[0x400 | d];
    // ExRAM serves as a nametable only in modes 0-1. In modes 2-3 it reads as 0.
    case 2: return m.exram_mode >= 2 ? 0 : cart.exram[d];
    // Fill mode returns the fill tile, or the fill attribute copied to all quadrants.
    default: return tile ? m.fill_tile : uint8_t(m.fill_attr * 0x55);
    }
}

void mmc5_nametable_write(uint16_t ppu_address, uint8_t value) {
    const uint16_t d = ppu_address & 0x3FF;
    switch ((M().nt_map >> (((ppu_address >> 10) & 3) * 2)) & 3) {
    case 0: ppu.nametable_ram[d] = value; return;
    case 1: ppu.nametable_ram[0x400 | d] = value; return;
    case 2:
        // Fill-mode nametables ignore writes, and ExRAM nametables take writes only in modes 0-1.
        if (M().exram_mode <= 1) cart.exram[d] = value;
        return;
    default: return;
    }
}

// Re-arms the tracker so the next PPU read counts again.
void mmc5_ppu_read_end() { M().tracked = 0; }
