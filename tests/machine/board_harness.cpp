// Image builder and checker for the table-driven board cases.
#include "tests/machine/board_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine.h"

namespace {

constexpr uint32_t KB = 1024;

// NES 2.0 RAM sizes are 64 << n bytes.
uint8_t ram_shift(uint32_t bytes) {
    // Zero bytes encode as shift 0, meaning no RAM.
    if (bytes == 0) return 0;
    uint8_t n = 0;
    while ((64u << n) < bytes) ++n;
    return n;
}

// Stores the low 16 bits of the id, low byte first; read_id reads the same layout.
void put_id(std::vector<uint8_t>& image, size_t at, uint32_t id) {
    image[at] = uint8_t(id);
    image[at + 1] = uint8_t(id >> 8);
}

uint32_t read_id(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

}  // namespace

std::vector<uint8_t> board_image(const board_case& c) {
    const uint32_t prg = c.prg_kb * KB, chr = c.chr_kb * KB;
    // An explicit CHR RAM size wins; otherwise a board without CHR ROM gets 8 KB, and a board with
    // CHR ROM gets none.
    const uint32_t chr_ram = c.chr_ram_kb ? c.chr_ram_kb * KB : (chr ? 0 : 8 * KB);
    // Only ROM goes into the image; RAM sizes travel in the header.
    std::vector<uint8_t> image(16 + prg + chr, 0);
    // Byte 6 holds the mapper's low nibble, the vertical bit and the battery bit (NVRAM or
    // EEPROM). Byte 7 carries 0x08 for NES 2.0, byte 8 the submapper and mapper bits 8-11, byte 9
    // the ROM size high bits, and bytes 10-11 the RAM shifts. Mapper 210 ($D2) gives byte 6 = $20
    // and byte 7 = $D8.
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, uint8_t(prg / (16 * KB)), uint8_t(chr / (8 * KB)),
                                uint8_t(((c.mapper & 0x0F) << 4) | (c.vertical ? 1 : 0) | (c.prg_nvram_kb || c.eeprom_bytes ? 2 : 0)),
                                uint8_t((c.mapper & 0xF0) | 0x08), uint8_t((c.submapper << 4) | (c.mapper >> 8)),
                                uint8_t(((prg / (16 * KB)) >> 8) | (((chr / (8 * KB)) >> 8) << 4)),
                                uint8_t(ram_shift(c.prg_ram_kb * KB) | (ram_shift(c.prg_nvram_kb * KB + c.eeprom_bytes) << 4)),
                                ram_shift(chr_ram), 0, 0, 0, 0};
    std::copy(header, header + 16, image.begin());
    // Filler first: each byte is its offset's low byte. Because 4 KB units are multiples of 256,
    // this equals the offset within the unit.
    for (uint32_t i = 0; i < prg; ++i) image[16 + i] = uint8_t(i & 0xFF);
    // The ids overwrite the first two bytes of each 4 KB unit, so 8 KB page p starts with units 2p
    // and 2p+1.
    for (uint32_t unit = 0; unit < prg / (4 * KB); ++unit) put_id(image, 16 + unit * 4 * KB, unit);
    for (uint32_t unit = 0; unit < chr / KB; ++unit) put_id(image, 16 + prg + unit * KB, unit);
    return image;
}

bool board_load(const board_case& c) {
    const std::vector<uint8_t> image = board_image(c);
    if (!machine_load_cartridge(image.data(), image.size())) return false;
    // CHR RAM gets the ids of its place in the buffer too.
    const uint32_t ram_first = cart.chr_is_ram ? 0 : cart.chr_ram_offset;
    const uint32_t ram_bytes = cart.chr_is_ram ? cart.chr_size : cart.chr_ram_size;
    // at + 1 stays inside the RAM, so the id's high byte is never written past it.
    for (uint32_t at = ram_first; at + 1 < ram_first + ram_bytes; at += KB) {
        cart.chr[at] = uint8_t(at / KB);
        cart.chr[at + 1] = uint8_t(at / KB >> 8);
    }
    // Writes start from cycle 100 plus each one's cycles_before.
    hw.cycles = 100;
    return true;
}

int board_prg_page(int slot8k) {
    const uint32_t lo = cart.prg_off[slot8k * 2], hi = cart.prg_off[slot8k * 2 + 1];
    // A slot with RAM or open bus in either half has no ROM id to read.
    if ((lo | hi) & (PRG_OFF_RAM | PRG_OFF_OPEN_BUS)) return BOARD_NOT_ROM;
    const uint32_t a = read_id(cart.prg + lo), b = read_id(cart.prg + hi);
    // A real 8 KB page starts on an even unit followed by the next one: units 10 and 11 give page
    // 5, while 10 and 15 are unpaired.
    if ((a & 1) || b != a + 1) return BOARD_UNPAIRED;
    return int(a / 2);
}

int board_chr_page(int slot1k) {
    // For a CIRAM slot, chr_off is read only as zero or nonzero to tell the two CIRAM pages apart.
    if (cart.ciram_slots & (1u << slot1k)) return cart.chr_off[slot1k] ? BOARD_CIRAM1 : BOARD_CIRAM0;
    uint32_t off = cart.chr_off[slot1k];
    // Offsets into CHR RAM are reduced modulo its size before the id is read.
    if (cart.chr_is_ram && cart.chr_size) off %= cart.chr_size;
    return int(read_id(cart.chr + off));
}

char board_nametable_page(int quarter) {
    const uint16_t address = uint16_t(0x2000 + quarter * 0x400);
    uint8_t unused;
    // A nametable quarter the board answers itself reads from CHR ROM.
    if (cart_nametable_read(address, true, &unused)) return 'R';
    // The CIRAM index divided by 1 KB gives the page digit, '0' or '1'.
    return char('0' + (cart_ciram_index(address) >> 10));
}

void board_run_case(const board_case& c) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(board_load(c)) << "the image was refused";
    for (const board_write& w : c.writes) {
        // Advancing the cycle count first lets a write with cycles_before 1 land in the cycle
        // right after the previous one.
        hw.cycles += w.cycles_before;
        cart_cpu_write(w.address, w.value);
    }
    for (int slot = 0; slot < 4; ++slot) {
        if (c.prg[slot] == BOARD_ANY) continue;
        EXPECT_EQ(board_prg_page(slot), c.prg[slot]) << "8 KB PRG slot " << slot;
    }
    for (int slot = 0; slot < 8; ++slot) {
        if (c.chr[slot] == BOARD_ANY) continue;
        EXPECT_EQ(board_chr_page(slot), c.chr[slot]) << "1 KB CHR slot " << slot;
    }
    if (c.nt) {
        std::string pages;
        for (int q = 0; q < 4; ++q) pages += board_nametable_page(q);
        EXPECT_EQ(pages, c.nt) << "nametable pages";
    }
    if (c.wram_readable != BOARD_ANY) {
        EXPECT_EQ(cart.wram_readable, c.wram_readable) << "wram_readable";
    }
    if (c.wram_writable != BOARD_ANY) {
        EXPECT_EQ(cart.wram_writable, c.wram_writable) << "wram_writable";
    }
    if (c.chr_writable != BOARD_ANY) {
        int mask = 0;
        // Bit n of the mask is set when pattern slot n takes writes, matching the case's
        // chr_writable.
        for (int slot = 0; slot < 8; ++slot) mask |= cart.chr_writable[slot] ? 1 << slot : 0;
        EXPECT_EQ(mask, c.chr_writable) << "writable pattern slots";
    }
    if (c.wram_window != BOARD_ANY) {
        // The expectation is in 8 KB units, while the cart field is compared in bytes.
        EXPECT_EQ(cart.prg_ram_window, uint32_t(c.wram_window) * 8 * KB) << "RAM window";
    }
}
