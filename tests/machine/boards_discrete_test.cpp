// The discrete and small boards: register decode on synthetic images whose
// pages hold their own ids. Each row loads an image through the cartridge
// loader, plays a script of CPU writes (and, for the boards that watch it,
// PPU bus events), then reads back which PRG and CHR pages each slot shows,
// the mirroring and the PRG RAM enables.
//
// PRG pages: bytes 0-1 hold the 4 KB page number, the body holds its low
// byte (so a write there conflicts with a byte other than $FF), the last 256
// bytes are $FF (a write there keeps its value). CHR pages, RAM included,
// hold the low byte of their 1 KB page number throughout.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine.h"  // machine_load_cartridge

namespace {

// -1 cannot be a page id, so it marks a slot or a read that the board leaves undriven.
constexpr int OPEN = -1;     // PRG slot is open bus
// A gated read returns the probe's low byte, $55, where a real page would return its own id.
constexpr int GATED = 0x55;  // CHR read gave back the low byte of the probe address
constexpr uint16_t CHR_PROBE = 0x55;
// One-letter mirroring names keep each row on a single line.
constexpr uint8_t H = MIRROR_HORIZONTAL, V = MIRROR_VERTICAL, L = MIRROR_SINGLE_LOW, U = MIRROR_SINGLE_HIGH;

using pages = std::array<int, 8>;

// Expected PRG values are 4 KB page ids per slot. prg32(3) is 24-31, prg16(5, 15) is 20-23 then
// 60-63, and prg8 gives two ids per 8 KB bank.
constexpr pages prg32(int b) { return {b * 8, b * 8 + 1, b * 8 + 2, b * 8 + 3, b * 8 + 4, b * 8 + 5, b * 8 + 6, b * 8 + 7}; }
constexpr pages prg16(int lo, int hi) {
    return {lo * 4, lo * 4 + 1, lo * 4 + 2, lo * 4 + 3, hi * 4, hi * 4 + 1, hi * 4 + 2, hi * 4 + 3};
}
constexpr pages prg8(int a, int b, int c, int d) { return {a * 2, a * 2 + 1, b * 2, b * 2 + 1, c * 2, c * 2 + 1, d * 2, d * 2 + 1}; }
// CHR slots are 1 KB, so an 8 KB CHR bank spans eight ids, just as a 32 KB PRG bank spans eight 4
// KB ids. For example, chr8(2) is 16-23 and chr4 pairs two 4 KB banks.
constexpr pages chr8(int b) { return prg32(b); }
constexpr pages chr4(int lo, int hi) { return prg16(lo, hi); }
constexpr pages all(int v) { return {v, v, v, v, v, v, v, v}; }

// One step of a row's script.
struct op {
    // PPU_ADDR passes its address to cart_ppu_addr_watch and PPUDATA_READ calls cart_ppudata_read,
    // for boards that watch the PPU bus. Only WRITE uses value.
    enum kind_t : uint8_t { WRITE, PPU_ADDR, PPUDATA_READ } kind;
    uint16_t address;
    uint8_t value;
};
op w(uint16_t address, uint8_t value) { return {op::WRITE, address, value}; }
op ppu(uint16_t address) { return {op::PPU_ADDR, address, 0}; }
const op ppudata = {op::PPUDATA_READ, 0, 0};

// A CPU read of $4020-$7FFF and what it must give (OPEN: the board leaves the bus alone).
struct read_check {
    uint16_t address;
    int value;
};

struct image_spec {
    uint16_t mapper;
    uint8_t submapper;
    // nes2 selects an NES 2.0 header carrying the submapper and RAM sizes; otherwise a plain iNES
    // header is built.
    bool nes2;
    uint32_t prg_kb, chr_kb;
    uint32_t chr_ram_kb = 0;  // NES 2.0 only; iNES gets the board's default
    uint32_t prg_ram_kb = 0;  // NES 2.0: PRG RAM; iNES: byte 8 in 8 KB units
    uint8_t flags6 = 0;       // bit 0 vertical, bit 3 four-screen
};

// One table row: the image to build, the script to play, and what must hold afterwards.
struct decode_row {
    const char* what;
    image_spec image;
    std::vector<op> script;
    pages prg, chr;
    uint8_t mirroring;
    uint8_t wram;  // PRG RAM present, readable and writable
    std::vector<read_check> reads = {};
    int chr_writable = -1;  // bit n: pattern slot n is writable; -1 leaves it unchecked
};

// NES 2.0 stores a RAM size as 64 << shift bytes, and the loop finds the smallest shift that
// reaches kb. For 8 KB, 8192 = 64 << 7 gives 7; 32 KB gives 9; 0 KB stays 0, meaning none.
uint8_t nes2_shift(uint32_t kb) {
    if (kb == 0) return 0;
    uint8_t shift = 0;
    while ((64u << shift) < kb * 1024) ++shift;
    return shift;
}

std::vector<uint8_t> build_image(const image_spec& s) {
    // iNES magic, then the sizes in 16 KB PRG units and 8 KB CHR units; 128 KB of PRG gives 8.
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t prg_units = s.prg_kb / 16, chr_units = s.chr_kb / 8;
    image[4] = uint8_t(prg_units);
    image[5] = uint8_t(chr_units);
    // Mapper bits 0-3 go in the high nibble of byte 6 beside flags6, and bits 4-7 go in byte 7.
    image[6] = uint8_t(((s.mapper & 0x0F) << 4) | s.flags6);
    image[7] = uint8_t(s.mapper & 0xF0);
    if (s.nes2) {
        // $08 in byte 7 marks NES 2.0. Byte 8 then holds the submapper above mapper bits 8-11, and
        // byte 9 the high bits of both unit counts. Only the low nibbles of bytes 10 and 11 are
        // set.
        image[7] |= 0x08;
        image[8] = uint8_t((s.submapper << 4) | ((s.mapper >> 8) & 0x0F));
        image[9] = uint8_t(((prg_units >> 8) & 0x0F) | ((chr_units >> 8) << 4));
        image[10] = nes2_shift(s.prg_ram_kb);
        image[11] = nes2_shift(s.chr_ram_kb);
    } else {
        // iNES byte 8 counts PRG RAM in 8 KB units.
        image[8] = uint8_t(s.prg_ram_kb / 8);
    }
    // Each 4 KB PRG page is filled with its low byte, with $FF at $F00-$FFF. Bytes 0-1 are then
    // overwritten with the page number, low byte first. So page 19 starts 13 00 and its body holds
    // $13.
    for (uint32_t page = 0; page < s.prg_kb / 4; ++page) {
        for (uint32_t i = 0; i < 4096; ++i) image.push_back(i >= 0xF00 ? 0xFF : uint8_t(page));
        image[image.size() - 4096] = uint8_t(page);
        image[image.size() - 4095] = uint8_t(page >> 8);
    }
    // CHR ROM comes in 1 KB pages filled with their low id, so any byte of slot n reads back its
    // page.
    for (uint32_t page = 0; page < s.chr_kb; ++page) image.insert(image.end(), 1024, uint8_t(page));
    return image;
}

class BoardDecode : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // The buffers are freed before the memset, which would otherwise lose their pointers. Every
    // row then loads into a zeroed cart.
    static void clear() {
        cart_buffer_free(cart.prg);
        cart_buffer_free(cart.chr);
        std::memset(&cart, 0, sizeof cart);
    }

    // CHR RAM gets its page ids too, so RAM slots show where they point.
    static bool load(const image_spec& spec) {
        const std::vector<uint8_t> image = build_image(spec);
        if (!machine_load_cartridge(image.data(), image.size())) return false;
        // With all-RAM CHR the ids cover the whole buffer. With ROM plus RAM they start at
        // chr_ram_offset, so on LROG017 (32 KB ROM, 8 KB RAM) the RAM pages read 32-39, the same 1
        // KB index into cart.chr that ROM pages use.
        const uint32_t ram_from = cart.chr_is_ram ? 0 : cart.chr_ram_offset;
        const uint32_t ram_end = cart.chr_is_ram ? cart.chr_banks * 1024 : cart.chr_ram_offset + cart.chr_ram_size;
        // A ROM board with a zero offset has no CHR RAM to fill.
        if (cart.chr_is_ram || cart.chr_ram_offset)
            for (uint32_t i = ram_from; i < ram_end; ++i) cart.chr[i] = uint8_t(i / 1024);
        return true;
    }

    static void play(const std::vector<op>& script) {
        for (const op& o : script) {
            switch (o.kind) {
            case op::WRITE: cart_cpu_write(o.address, o.value); break;
            case op::PPU_ADDR: cart_ppu_addr_watch(o.address); break;
            case op::PPUDATA_READ: cart_ppudata_read(); break;
            }
        }
    }

    static pages prg_pages() {
        pages p;
        for (int i = 0; i < 8; ++i) {
            const uint32_t e = cart.prg_off[i];
            // prg_off holds each 4 KB slot's byte offset into cart.prg, or the open-bus flag. The
            // id comes from the page's first two bytes.
            p[i] = (e & PRG_OFF_OPEN_BUS) ? OPEN : cart.prg[e] | cart.prg[e + 1] << 8;
        }
        return p;
    }

    static pages chr_pages() {
        pages p;
        // Reads byte $55 of each 1 KB slot: a page gives its id, and a gated slot gives $55.
        for (int i = 0; i < 8; ++i) p[i] = cart_chr_read(uint16_t(i * 1024 + CHR_PROBE));
        return p;
    }

    static void run(const std::vector<decode_row>& rows) {
        for (const decode_row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " (mapper " + std::to_string(row.image.mapper) + ")");
            clear();
            hw.data_bus = 0xFF;
            ASSERT_TRUE(load(row.image));
            play(row.script);
            EXPECT_EQ(prg_pages(), row.prg);
            EXPECT_EQ(chr_pages(), row.chr);
            EXPECT_EQ(cart.mirroring, row.mirroring);
            // wram is compared with presence and both enables, so a row expects PRG RAM either
            // fully on or fully off.
            EXPECT_EQ(cart.prg_ram_present, row.wram);
            EXPECT_EQ(cart.wram_readable, row.wram);
            EXPECT_EQ(cart.wram_writable, row.wram);
            for (const read_check& r : row.reads) {
                // The preset value only matters when the board drives the bus; an undriven read
                // counts as OPEN whatever value holds.
                uint8_t value = 0xA5;
                const bool driven = cart_cpu_read(r.address, &value);
                EXPECT_EQ(driven ? int(value) : OPEN, r.value) << "read of " << std::hex << r.address;
            }
            if (row.chr_writable >= 0) {
                int mask = 0;
                // Packs chr_writable into a mask, with slot 0 in bit 0, to compare against the
                // row.
                for (int i = 0; i < 8; ++i) mask |= cart.chr_writable[i] ? 1 << i : 0;
                EXPECT_EQ(mask, row.chr_writable);
            }
        }
    }
};

// Image shorthands: NES 2.0 with CHR ROM, NES 2.0 with CHR RAM, iNES 1.0.
image_spec n2(uint16_t mapper, uint8_t sub, uint32_t prg_kb, uint32_t chr_kb) { return {mapper, sub, true, prg_kb, chr_kb}; }
image_spec n2ram(uint16_t mapper, uint8_t sub, uint32_t prg_kb, uint32_t chr_ram_kb) {
    return {mapper, sub, true, prg_kb, 0, chr_ram_kb};
}
image_spec ines(uint16_t mapper, uint32_t prg_kb, uint32_t chr_kb, uint8_t flags6 = 0) {
    return {mapper, 0, false, prg_kb, chr_kb, 0, 0, flags6};
}

// UxROM on 256 KB wraps $15 = 21 to bank 5. At $8003, sub 0 takes 6 even though the ROM byte there
// is 0. GxROM $32 gives PRG 3 from bits 4-5 and CHR 2 from bits 0-1.
TEST_F(BoardDecode, LatchBoardsWithoutConflicts) {
    // JF-13 $61 gives PRG 2, and CHR 1 plus 4 from bit 6, which is 5. HES $DD gives PRG 3 from
    // bits 3-5, CHR 5 plus 8 from bit 6, which is 13, and vertical from bit 7. Sunsoft-1 $25 gives
    // 5 for the lower half and 4 | 2 = 6 for the upper.
    run({
        {"NROM 16 KB repeats", n2(0, 0, 16, 8), {w(0x8000, 3)}, prg16(0, 0), chr8(0), H, 0},
        {"UxROM power-on", n2ram(2, 0, 128, 8), {}, prg16(0, 7), chr8(0), H, 0},
        {"UxROM all 8 bits, wrapping", n2ram(2, 0, 256, 8), {w(0x8000, 0x15)}, prg16(5, 15), chr8(0), H, 0},
        {"UxROM sub 0 ignores the ROM byte", n2ram(2, 0, 128, 8), {w(0x8003, 6)}, prg16(6, 7), chr8(0), H, 0},
        {"UxROM $6000 is not a register", n2ram(2, 0, 128, 8), {w(0x6000, 6)}, prg16(0, 7), chr8(0), H, 0},
        {"CNROM", n2(3, 0, 32, 32), {w(0xC000, 2)}, prg32(0), chr8(2), H, 0},
        {"AxROM power-on", n2ram(7, 0, 256, 8), {}, prg32(0), chr8(0), L, 0},
        {"AxROM bank and upper screen", n2ram(7, 0, 256, 8), {w(0x8001, 0x13)}, prg32(3), chr8(0), U, 0},
        {"GxROM", n2(66, 0, 128, 32), {w(0x8000, 0x32)}, prg32(3), chr8(2), H, 0},
        {"GxROM ignores the ROM byte", n2(66, 0, 128, 32), {w(0x8000 + 0x10, 0x21)}, prg32(2), chr8(1), H, 0},
        {"Camerica power-on", ines(71, 256, 0), {}, prg16(0, 15), chr8(0), H, 0},
        {"Camerica PRG", ines(71, 256, 0), {w(0xC000, 0x19)}, prg16(9, 15), chr8(0), H, 0},
        {"Camerica iNES mirroring at $9000", ines(71, 128, 0), {w(0x9000, 0x10)}, prg16(0, 7), chr8(0), U, 0},
        {"Camerica iNES: $8000 is no mirroring register", ines(71, 128, 0), {w(0x8000, 0x10)}, prg16(0, 7), chr8(0),
         H, 0},
        {"Camerica NES 2.0 sub 1 mirroring at $8000", n2ram(71, 1, 128, 8), {w(0x8000, 0x10), w(0xC000, 2)},
         prg16(2, 7), chr8(0), U, 0},
        {"Camerica NES 2.0 sub 0 has no mirroring register", n2ram(71, 0, 128, 8), {w(0x9000, 0x10)}, prg16(0, 7),
         chr8(0), H, 0},
        {"NINA-003", n2(79, 0, 64, 64), {w(0x4100, 0x0D)}, prg32(1), chr8(5), H, 0},
        {"NINA-003 mirror of $4100", n2(79, 0, 64, 64), {w(0x5FFF, 0x0B)}, prg32(1), chr8(3), H, 0},
        {"NINA-003 ignores A8 clear", n2(79, 0, 64, 64), {w(0x4200, 0x0D)}, prg32(0), chr8(0), H, 0},
        {"Sachen 3015", n2(146, 0, 64, 64), {w(0x4100, 0x0E)}, prg32(1), chr8(6), H, 0},
        {"JF-13 at $6000", n2(86, 0, 128, 64), {w(0x6000, 0x61)}, prg32(2), chr8(5), H, 0},
        {"JF-13 ignores $7000", n2(86, 0, 128, 64), {w(0x7000, 0x61)}, prg32(0), chr8(0), H, 0},
        {"J87 swaps the two bits", n2(87, 0, 32, 32), {w(0x6000, 1)}, prg32(0), chr8(2), H, 0},
        {"J87 swaps the two bits back", n2(87, 0, 32, 32), {w(0x7FFF, 2)}, prg32(0), chr8(1), H, 0},
        {"TAM-S1 power-on", n2ram(97, 0, 256, 8), {}, prg16(15, 0), chr8(0), H, 0},
        {"TAM-S1 $C000 bank and vertical", n2ram(97, 0, 256, 8), {w(0x8000, 0x85)}, prg16(15, 5), chr8(0), V, 0},
        {"TAM-S1 ignores $C000", n2ram(97, 0, 256, 8), {w(0xC000, 0x85)}, prg16(15, 0), chr8(0), H, 0},
        {"JF-10", n2(101, 0, 32, 64), {w(0x6000, 6)}, prg32(0), chr8(6), H, 0},
        {"HES", n2(113, 0, 128, 128), {w(0x4100, 0xDD)}, prg32(3), chr8(13), V, 0},
        {"JF-11/14", n2(140, 0, 128, 128), {w(0x6000, 0x3C)}, prg32(3), chr8(12), H, 0},
        {"Sunsoft-1 power-on", n2(184, 0, 32, 32), {}, prg32(0), chr4(0, 4), H, 0},
        {"Sunsoft-1", n2(184, 0, 32, 32), {w(0x6000, 0x25)}, prg32(0), chr4(5, 6), H, 0},
    });
}

// Every write below lands on a ROM byte other than $FF: the page-id body.
TEST_F(BoardDecode, LatchBoardsWithBusConflicts) {
    // UxROM sub 2 at $F000 reads page 31 of bank 7, whose body byte is $1F. $0F AND $1F = 15,
    // which wraps to 7 of eight banks. Color Dreams at $F000 ANDs $73 with 7 to get 3. AxROM sub 2
    // at $E000 hits page 6, so $1F becomes 6 with bit 4 clear. LROG017 $32 gives PRG 2 and 2 KB
    // CHR bank 3 (ids 6 and 7). Slots 2-7 show RAM pages 32-37, the writable $FC.
    run({
        {"UxROM sub 2 ANDs with the ROM byte", n2ram(2, 2, 128, 8), {w(0x8003, 6)}, prg16(0, 7), chr8(0), H, 0},
        {"UxROM sub 2 on the fixed bank", n2ram(2, 2, 128, 8), {w(0xF000, 0x0F)}, prg16(7, 7), chr8(0), H, 0},
        {"UxROM sub 2 on $FF bytes", n2ram(2, 2, 128, 8), {w(0xFF00, 6)}, prg16(6, 7), chr8(0), H, 0},
        {"CNROM sub 2", n2(3, 2, 32, 32), {w(0x8000 + 0x1000, 3)}, prg32(0), chr8(1), H, 0},
        {"AxROM sub 2", n2ram(7, 2, 256, 8), {w(0xE000, 0x1F)}, prg32(6), chr8(0), L, 0},
        {"Color Dreams", n2(11, 0, 128, 128), {w(0xF000, 0x73)}, prg32(3), chr8(0), H, 0},
        {"Color Dreams on $FF bytes", n2(11, 0, 128, 128), {w(0xFF80, 0x72)}, prg32(2), chr8(7), H, 0},
        {"Death Race: bit 0 from the ROM alone", n2(144, 0, 128, 128), {w(0x9000, 0x10)}, prg32(1), chr8(0), H, 0},
        {"Death Race: the ROM's 0 wins", n2(144, 0, 128, 128), {w(0x8000, 0x11)}, prg32(0), chr8(0), H, 0},
        {"CPROM power-on", n2ram(13, 0, 32, 16), {}, prg32(0), chr4(0, 0), V, 0, {}, 0xFF},
        {"CPROM", n2ram(13, 0, 32, 16), {w(0xB000, 0x07)}, prg32(0), chr4(0, 3), V, 0},
        {"Bandai 74161", n2(70, 0, 256, 128), {w(0xFF00, 0x5A)}, prg16(5, 15), chr8(10), H, 0},
        {"Bandai 74161 conflict", n2(70, 0, 256, 128), {w(0x8000, 0x5A)}, prg16(0, 15), chr8(0), H, 0},
        {"Bandai one-screen power-on", n2(152, 0, 128, 128), {}, prg16(0, 7), chr8(0), L, 0},
        {"Bandai one-screen", n2(152, 0, 128, 128), {w(0xFF00, 0xB3)}, prg16(3, 7), chr8(3), U, 0},
        {"LROG017", {77, 0, true, 128, 32, 8, 0, 0x08}, {w(0xFF00, 0x32)}, prg32(2),
         {6, 7, 32, 33, 34, 35, 36, 37}, H, 0, {}, 0xFC},
        {"LROG017 conflict", {77, 0, true, 128, 32, 8, 0, 0x08}, {w(0x8000, 0x32)}, prg32(0),
         {0, 1, 32, 33, 34, 35, 36, 37}, H, 0},
        {"JF-16 one-screen", n2(78, 0, 128, 128), {w(0xFF00, 0xA5)}, prg16(5, 7), chr8(10), L, 0},
        {"JF-16 upper screen", n2(78, 1, 128, 128), {w(0xFF00, 0x08)}, prg16(0, 7), chr8(0), U, 0},
        {"Irem 74HC161 (sub 3) vertical", n2(78, 3, 128, 128), {w(0xFF00, 0x08)}, prg16(0, 7), chr8(0), V, 0},
        {"old four-screen header becomes sub 3", ines(78, 128, 128, 0x08), {w(0xFF00, 0x08)}, prg16(0, 7), chr8(0),
         V, 0},
        {"Sunsoft-2 (3 board)", n2(89, 0, 128, 128), {w(0xFF00, 0xDD)}, prg16(5, 7), chr8(13), U, 0},
        {"UN1ROM", n2ram(94, 0, 128, 8), {w(0xFF00, 0x14)}, prg16(5, 7), chr8(0), H, 0},
        {"UN1ROM conflict", n2ram(94, 0, 128, 8), {w(0xA000 + 0x10, 0x14)}, prg16(0, 7), chr8(0), H, 0},
        {"Sachen SA-008-A", n2(148, 0, 64, 64), {w(0xFF00, 0x0D)}, prg32(1), chr8(5), H, 0},
        {"Crazy Climber power-on", n2(180, 0, 128, 8), {}, prg16(0, 0), chr8(0), H, 0},
        {"Crazy Climber", n2(180, 0, 128, 8), {w(0xFF00, 6)}, prg16(0, 6), chr8(0), H, 0},
        {"JF-17 rising bit 7 and 6", n2(72, 0, 128, 128), {w(0xFF00, 0xC3)}, prg16(3, 7), chr8(3), H, 0},
        {"JF-17 held bits do nothing", n2(72, 0, 128, 128), {w(0xFF00, 0xC3), w(0xFF00, 0xC5)}, prg16(3, 7),
         chr8(3), H, 0},
        {"JF-17 fall and rise again", n2(72, 0, 128, 128), {w(0xFF00, 0xC3), w(0xFF00, 0), w(0xFF00, 0x85)},
         prg16(5, 7), chr8(3), H, 0},
        {"JF-17 conflict clears the edge", n2(72, 0, 128, 128), {w(0x8000, 0xC3)}, prg16(0, 7), chr8(0), H, 0},
        {"JF-19 banks $C000", n2(92, 0, 128, 128), {w(0xFF00, 0x84)}, prg16(0, 4), chr8(0), H, 0},
    });
}

// Sunsoft-3R gates CHR, and the writable slots follow: 0 while CHR is off, $FF when on. Mapper 185
// submappers 4-7 expect values 0-3 in the latch. The latch sees the bus conflict, so $03 written
// at $8000 meets byte 0 and keeps 0.
TEST_F(BoardDecode, BoardsThatGateOrWatchChr) {
    // Oeka Kids takes a CHR outer 4 from $FF00 bit 2. Each time the PPU enters $2000-$2FFF, it
    // takes the lower half's low bits from that address's bits 8-9. $2A40 gives 2, so with outer 4
    // the halves are 6 and 7.
    run({
        {"Sunsoft-3R power-on", n2ram(93, 0, 128, 8), {}, prg16(0, 7), chr8(0), H, 0, {}, 0xFF},
        {"Sunsoft-3R CHR off", n2ram(93, 0, 128, 8), {w(0xFF00, 0x30)}, prg16(3, 7), all(GATED), H, 0, {}, 0},
        {"Sunsoft-3R CHR on again", n2ram(93, 0, 128, 8), {w(0xFF00, 0x30), w(0xFF00, 0x21)}, prg16(2, 7), chr8(0),
         H, 0, {}, 0xFF},
        {"CNROM protection sub 0: off after reset", n2(185, 0, 32, 8), {}, prg32(0), all(GATED | 1), H, 0},
        {"CNROM protection sub 0: two $2007 reads", n2(185, 0, 32, 8), {ppudata, ppudata}, prg32(0), all(GATED | 1),
         H, 0},
        {"CNROM protection sub 0: the third $2007 read", n2(185, 0, 32, 8), {ppudata, ppudata, ppudata}, prg32(0),
         chr8(0), H, 0},
        {"CNROM protection sub 4 matches 0", n2(185, 4, 32, 8), {w(0xFF00, 0xFC)}, prg32(0), chr8(0), H, 0},
        {"CNROM protection sub 5 wants 1", n2(185, 5, 32, 8), {w(0xFF00, 0x00)}, prg32(0), all(GATED | 1), H, 0},
        {"CNROM protection sub 7 matches 3", n2(185, 7, 32, 8), {w(0xFF00, 0x03)}, prg32(0), chr8(0), H, 0},
        {"CNROM protection: the latch takes the conflict", n2(185, 7, 32, 8), {w(0x8000, 0x03)}, prg32(0),
         all(GATED | 1), H, 0},
        {"Oeka Kids power-on", n2ram(96, 0, 128, 32), {}, prg32(0), chr4(0, 3), H, 0},
        {"Oeka Kids nametable latch", n2ram(96, 0, 128, 32), {w(0xFF00, 0x05), ppu(0x0123), ppu(0x2A40)}, prg32(1),
         chr4(6, 7), H, 0},
        {"Oeka Kids latches only on entering", n2ram(96, 0, 128, 32), {ppu(0x1000), ppu(0x2100), ppu(0x2300)},
         prg32(0), chr4(1, 3), H, 0},
        {"Oeka Kids latches again after leaving", n2ram(96, 0, 128, 32),
         {ppu(0x1000), ppu(0x2100), ppu(0x0FFF), ppu(0x2300)}, prg32(0), chr4(3, 3), H, 0},
    });
}

// NINA-001 on 64 KB: $7FFD = 1 gives PRG 1 and $7FFE = 5 the lower CHR half. $7FFF = $1A = 26
// wraps to 10 of sixteen 4 KB banks. NSF slot 3 gets $13 = 19, which wraps to 3. Caltron's outer
// register is the address itself: $601F gives PRG 7, CHR outer 3 * 4 = 12 and vertical. With A2
// set, $600C then $FF00 = 3 gives 4 + 3 = 7.
TEST_F(BoardDecode, SmallRegisterBoards) {
    // Active Enterprises $8142 with data 2 gives bank 5, whose 32 KB pair is 4 and 5, and CHR 2 <<
    // 2 | 2 = 10. Quattro $18 takes outer 3, so inner 2 is bank 14. VRC1 $9000 = 7 sets
    // horizontal, and bits 1 and 2 add 16 to the lower and upper CHR halves: 21 and 26.
    run({
        {"BNROM", n2ram(34, 0, 128, 8), {w(0xFF00, 3)}, prg32(3), chr8(0), H, 0},
        {"BNROM conflict", n2ram(34, 0, 128, 8), {w(0x8000 + 0x10, 3)}, prg32(0), chr8(0), H, 0},
        {"NINA-001 by submapper", {34, 1, true, 64, 64, 0, 8}, {w(0x7FFD, 1), w(0x7FFE, 5), w(0x7FFF, 0x1A)},
         prg32(1), chr4(5, 10), H, 1, {{0x7FFE, 5}, {0x7FFF, 0x1A}}},
        {"NINA-001 by CHR size on an old header", ines(34, 64, 64), {w(0x7FFD, 1), w(0x8000, 0)}, prg32(1),
         chr8(0), H, 1, {{0x7FFD, 1}}},
        {"BNROM keeps $6000 as RAM", {34, 0, true, 128, 0, 8, 8}, {w(0x7FFD, 1)}, prg32(0), chr8(0), H, 1,
         {{0x7FFD, 1}}},
        {"NSF power-on", n2(31, 0, 64, 8), {}, {0, 0, 0, 0, 0, 0, 0, 15}, chr8(0), H, 0},
        {"NSF 4 KB slots", n2(31, 0, 64, 8), {w(0x5000, 9), w(0x5FFB, 0x13), w(0x4FFF, 7)},
         {9, 0, 0, 3, 0, 0, 0, 15}, chr8(0), H, 0},
        {"Caltron outer", n2(41, 0, 256, 128), {w(0x6000 | 0x1F, 0)}, prg32(7), chr8(12), V, 0},
        {"Caltron horizontal", n2(41, 0, 256, 128), {w(0x6000 | 0x20, 0)}, prg32(0), chr8(0), H, 0},
        {"Caltron inner only while bit 2", n2(41, 0, 256, 128), {w(0x6003, 0), w(0xFF00, 2)}, prg32(3), chr8(0), V,
         0},
        {"Caltron inner", n2(41, 0, 256, 128), {w(0x6004 | 0x08, 0), w(0xFF00, 3)}, prg32(4), chr8(7), V, 0},
        {"Caltron inner conflict", n2(41, 0, 256, 128), {w(0x6004, 0), w(0x8000 + 0x10, 3)}, prg32(4), chr8(0),
         V, 0},
        {"Caltron $6800 is not the register", n2(41, 0, 256, 128), {w(0x6804, 0)}, prg32(0), chr8(0), V, 0},
        {"Active Enterprises power-on", n2(228, 0, 512, 512), {}, prg16(0, 1), chr8(0), V, 0},
        {"Active Enterprises 32 KB mode", n2(228, 0, 512, 512), {w(0x8000 | (5 << 6) | 0x02, 2)}, prg16(4, 5),
         chr8(10), V, 0},
        {"Active Enterprises 16 KB mode, chip 1, horizontal", n2(228, 0, 2048, 512),
         {w(0x8000 | 0x2000 | (1 << 11) | (3 << 6) | 0x20, 1)}, prg16(35, 35), chr8(1), H, 0},
        {"Active Enterprises 1.5 MB: chip 2 is open bus", n2(228, 0, 1536, 512), {w(0x8000 | (2 << 11), 0)},
         all(OPEN), chr8(0), V, 0},
        {"Active Enterprises 1.5 MB: chip 3 in chip 2's place", n2(228, 0, 1536, 512),
         {w(0x8000 | (3 << 11) | (1 << 6) | 0x20, 0)}, prg16(65, 65), chr8(0), V, 0},
        {"Quattro power-on", n2(232, 0, 256, 8), {}, prg16(0, 3), chr8(0), H, 0},
        {"Quattro outer and inner", n2(232, 0, 256, 8), {w(0x8000, 0x18), w(0xC000, 2)}, prg16(14, 15), chr8(0), H,
         0},
        {"Quattro Aladdin outer", n2(232, 1, 256, 8), {w(0x8000, 0x10), w(0xC000, 1)}, prg16(5, 7), chr8(0), H, 0},
        {"Quattro Aladdin outer, other bit", n2(232, 1, 256, 8), {w(0x8000, 0x08)}, prg16(8, 11), chr8(0), H, 0},
        {"VRC1 power-on", n2(75, 0, 128, 128), {}, prg8(0, 1, 2, 15), chr4(0, 0), V, 0},
        {"VRC1 PRG", n2(75, 0, 128, 128), {w(0x8000, 3), w(0xA000, 0x14), w(0xC000, 9)}, prg8(3, 4, 9, 15),
         chr4(0, 0), V, 0},
        {"VRC1 CHR with high bits", n2(75, 0, 128, 128), {w(0xE000, 5), w(0xF000, 0x1A), w(0x9000, 7)},
         prg8(0, 1, 2, 15), chr4(21, 26), H, 0},
        {"VRC1 $B000 and $D000 decode nothing", n2(75, 0, 128, 128), {w(0xB000, 3), w(0xD000, 3)},
         prg8(0, 1, 2, 15), chr4(0, 0), V, 0},
    });
}

// VRC3 and NTDEC 2722: their IRQ registers share the decode with the bank
// register, so writes there must leave the banks alone.
TEST_F(BoardDecode, BoardsWithCycleCounters) {
    // VRC3 on 128 KB: $F000 = $0D = 13 wraps to 16 KB bank 5. NTDEC 2722 on 64 KB shows ROM bank 6
    // at $6000, whose 4 KB ids are 12 and 13, and leaves $5000 undriven. $E000 = $0B picks bank
    // 11, which wraps to 3 of eight, at $C000.
    const image_spec vrc3 = n2ram(73, 0, 128, 8), vrc3_ram = {73, 0, true, 128, 0, 8, 8}, ntdec = n2ram(40, 0, 64, 8);
    run({
        {"VRC3 power-on", vrc3, {}, prg16(0, 7), chr8(0), H, 0},
        {"VRC3 PRG at $F000", vrc3, {w(0xF000, 0x0D)}, prg16(5, 7), chr8(0), H, 0},
        {"VRC3 IRQ registers and $E000 are no bank registers", vrc3, {w(0x8000, 3), w(0xC000, 3), w(0xEFFF, 3)},
         prg16(0, 7), chr8(0), H, 0},
        {"VRC3 PRG RAM", vrc3_ram, {w(0x6000, 0x5A)}, prg16(0, 7), chr8(0), H, 1, {{0x6000, 0x5A}}},
        {"NTDEC 2722 power-on, ROM bank 6 at $6000", ntdec, {}, prg8(4, 5, 0, 7), chr8(0), H, 0,
         {{0x6000, 12}, {0x7010, 13}, {0x5000, OPEN}}},
        {"NTDEC 2722 $C000 bank from $E000", ntdec, {w(0xE000, 0x0B)}, prg8(4, 5, 3, 7), chr8(0), H, 0,
         {{0x6000, 12}}},
        {"NTDEC 2722 IRQ registers and $C000 are no bank registers", ntdec,
         {w(0x8000, 3), w(0xA000, 3), w(0xC000, 3), w(0x6000, 3)}, prg8(4, 5, 0, 7), chr8(0), H, 0, {{0x6000, 12}}},
    });
}

// Without run, this test uses the zeroed cart from SetUp. The Quattro writes select outer 3 and
// bank 14; cart_reset has to restore the power-on pages 0-3 and clear ctrl.
TEST_F(BoardDecode, PowerOnUndoesTheRegisters) {
    ASSERT_TRUE(load(n2(232, 0, 256, 8)));
    play({w(0x8000, 0x18), w(0xC000, 2)});
    cart_reset();
    EXPECT_EQ(prg_pages(), prg16(0, 3));
    EXPECT_EQ(cart.regs.ctrl, 0);
}

}  // namespace
