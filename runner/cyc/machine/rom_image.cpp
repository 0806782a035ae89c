// rom_image.cpp - iNES / NES 2.0 cartridge images: header parsing, per-board
// defaults for old headers, the ROM database corrections, board validation
// and the cartridge loader. Nothing here prints; refusals are false results.
//
// Index
//   [SECTION] CRC-32
//   [SECTION] Header parsing
//   [SECTION] ROM database corrections
//   [SECTION] Board validation
//   [SECTION] Loader
#include "runner/cyc/machine/rom_image.h"

#include <array>
#include <cstring>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine.h"

//-----------------------------------------------------------------------------
// [SECTION] CRC-32
//-----------------------------------------------------------------------------

static constexpr std::array<uint32_t, 256> crc32_table = [] {
    // Builds the 256-entry lookup table of the reflected CRC-32 at compile time. Entry n is what
    // byte n leaves after eight shift steps, so the runtime loop handles one whole byte per table
    // lookup.
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Each step shifts right one bit and xors in the reflected polynomial only when the bit
        // shifted out was 1.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

// The input crc is inverted on entry, which undoes the final inversion of an earlier call. So
// chaining the CRC of a into a call over b gives the CRC of a followed by b. Starting from 0 gives
// the plain CRC-32, and an empty block returns crc unchanged.
uint32_t crc32_chain(uint32_t crc, const uint8_t* data, size_t size) {
    uint32_t c = ~crc;
    for (size_t i = 0; i < size; ++i) c = crc32_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

//-----------------------------------------------------------------------------
// [SECTION] Header parsing
//-----------------------------------------------------------------------------

constexpr uint32_t KB = 1024;
// The cap also guarantees that every size accepted below fits in uint32_t when narrowed.
constexpr uint64_t ROM_SIZE_CAP = 64ull * KB * KB;  // 64 MB: nothing larger is loaded
constexpr uint32_t MIN_PRG_ROM = 4 * KB;

// Decodes one NES 2.0 ROM size from a count byte (4 or 5) and a nibble of byte 9. In plain form,
// lsb 2, msb 1 and a 16 KB unit give 258 x 16 KB. In exponent form, lsb 0x0D gives e=3 and a
// multiplier of 3, so 24 bytes. On refusal *out is left untouched.
bool rom_nes2_size(uint8_t lsb, uint8_t msb, uint32_t unit, uint32_t* out) {
    uint64_t size;
    if (msb == 15) {  // exponent-multiplier form: 2^E x (2M + 1)
        const unsigned e = lsb >> 2;
        // Exponents above 26 give at least 128 MB, which is over the cap, so they are refused
        // before the shift.
        if (e > 26) return false;
        size = (uint64_t(1) << e) * (2u * (lsb & 3u) + 1u);
    } else {
        size = ((uint64_t(msb) << 8) + lsb) * unit;
    }
    if (size > ROM_SIZE_CAP) return false;
    *out = uint32_t(size);
    return true;
}

// Shift 0 means no RAM; otherwise the size is 64 << shift, so 7 gives 8192 bytes.
static uint32_t nes2_ram_size(unsigned shift) { return shift ? 64u << shift : 0u; }

// Old headers say "battery" and nothing more: programs and dumps take that as
// 8 KB of battery RAM at $6000, except on boards that put registers or ROM
// there (or have no RAM at all).
static bool battery_ram_fits(uint16_t mapper) {
    switch (mapper) {
    case 40: case 41: case 86: case 87: case 101: case 140: case 184: case 185: return false;
    default: return true;
    }
}

// PRG RAM an old header implies when its byte 8 is 0.
static uint32_t ines1_default_prg_ram(const rom_header_info& h) {
    // Takes effect only when byte 8 is 0. The caller stores the result as NVRAM when the battery
    // bit is set and as volatile RAM otherwise. Each listed mapper gets a fixed size; the rest get
    // 8 KB only with a battery on a board where it fits.
    switch (h.mapper) {
    case 1: case 155: return 32 * KB;
    case 5: return 64 * KB;
    case 4: case 10: case 21: case 23: case 24: case 25: case 26: case 68: case 69: case 73: case 85: case 118:
        return 8 * KB;
    case 18: case 19: case 206: case 210: return h.battery ? 8 * KB : 0;
    case 34:
        if (h.chr_rom_size > 8 * KB) return 8 * KB;  // NINA-001
        // Mapper 34 with 8 KB of CHR or less gets the ordinary battery rule.
        [[fallthrough]];
    default: return h.battery && battery_ram_fits(h.mapper) ? 8 * KB : 0;
    }
}

// Boards whose RAM is a fixed chip, whatever an old header says.
static void ines1_board_ram(rom_header_info& h) {
    // Puts the fixed chip in NVRAM when the battery bit is set and in volatile RAM otherwise,
    // zeroing the other. It overwrites whatever byte 8 or the default gave.
    auto small_ram = [&h](uint32_t bytes) {
        h.prg_nvram_size = h.battery ? bytes : 0;
        h.prg_ram_size = h.battery ? 0 : bytes;
    };
    switch (h.mapper) {
    case 16:
        h.prg_ram_size = 0;
        h.prg_nvram_size = h.battery ? 256 : 0;
        break;
    case 80: case 207: small_ram(128); break;
    case 82: small_ram(5 * KB); break;
    // Mapper 153 gets 8 KB of NVRAM even without the battery bit.
    case 153:
        h.prg_ram_size = 0;
        h.prg_nvram_size = 8 * KB;
        break;
    case 157:
        h.prg_ram_size = 0;
        h.prg_nvram_size = h.battery ? 128 : 0;
        break;
    case 159:
        h.prg_ram_size = 0;
        h.prg_nvram_size = 128;
        break;
    default: break;
    }
}

static void ines1_board_chr(rom_header_info& h) {
    // CHR RAM is implied only when there is no CHR ROM: 16 KB for mapper 13, 32 KB for 96 and 8 KB
    // otherwise.
    if (h.chr_rom_size == 0) h.chr_ram_size = h.mapper == 13 ? 16 * KB : h.mapper == 96 ? 32 * KB : 8 * KB;
    // Without a battery, mapper 210 ends with no PRG RAM at all, even if byte 8 gave some.
    if (h.mapper == 210 && !h.battery) h.prg_ram_size = h.prg_nvram_size = 0;
    // Mappers 119 and 77 get 8 KB of CHR RAM beside their CHR ROM. That is the exact layout
    // mixed_chr_ok later demands, and 77 also must be four-screen.
    if (h.mapper == 119) h.chr_ram_size = 8 * KB;
    if (h.mapper == 77) {
        h.chr_ram_size = 8 * KB;
        h.four_screen = 1;
    }
}

// NES 2.0 is marked by bits 2-3 of byte 7 reading binary 10.
static bool nes2_header(const uint8_t* image) { return (image[7] & 0x0C) == 0x08; }

// Old dumping tools left their name in bytes 7-15 of iNES 1.0 headers. Such a
// header has something in 12-15, which a genuine one never has; its bytes 7-15
// carry no facts and read as zero.
static bool ines1_leftover_text(const uint8_t* image) {
    return !nes2_header(image) && (image[12] | image[13] | image[14] | image[15]) != 0;
}

// Bytes 0-6 are always read as stored. A NES 2.0 header is never treated as leftover text, so its
// bytes 7-15 always come through.
static uint8_t header_byte(const uint8_t* image, int index) {
    return index >= 7 && ines1_leftover_text(image) ? 0 : image[index];
}

// Refuses a missing image, fewer than 16 bytes or a wrong tag before reading any field. *out is
// written even when PRG ROM is under 4 KB, yet false is returned then.
bool rom_parse_header(const uint8_t* image, size_t size, rom_header_info* out) {
    static const uint8_t tag[4] = {'N', 'E', 'S', 0x1A};
    if (!image || size < 16 || std::memcmp(image, tag, 4) != 0) return false;

    rom_header_info h{};
    const uint8_t b6 = image[6], b7 = header_byte(image, 7), b8 = header_byte(image, 8);
    h.nes2 = (b7 & 0x0C) == 0x08;
    // For example, b6 = 0x41 and b7 = 0 give mapper 4 with vertical mirroring.
    h.mapper = uint16_t((b7 & 0xF0) | (b6 >> 4));
    h.four_screen = (b6 >> 3) & 1;
    h.trainer = (b6 >> 2) & 1;
    h.battery = (b6 >> 1) & 1;
    h.vertical = b6 & 1;
    // A trainer puts 512 bytes between the header and PRG ROM.
    h.data_offset = 16 + 512 * h.trainer;
    h.console_type = b7 & 3;

    if (h.nes2) {
        // NES 2.0 adds mapper bits 8-11 from the low nibble of byte 8 and the submapper from its
        // high nibble.
        h.mapper = uint16_t(h.mapper | ((b8 & 0x0F) << 8));
        h.submapper = b8 >> 4;
        if (!rom_nes2_size(image[4], image[9] & 0x0F, 16 * KB, &h.prg_rom_size)) return false;
        if (!rom_nes2_size(image[5], image[9] >> 4, 8 * KB, &h.chr_rom_size)) return false;
        h.prg_ram_size = nes2_ram_size(image[10] & 0x0F);
        h.prg_nvram_size = nes2_ram_size(image[10] >> 4);
        h.chr_ram_size = nes2_ram_size(image[11] & 0x0F);
        h.chr_nvram_size = nes2_ram_size(image[11] >> 4);
        // board_validate refuses timing value 3.
        h.timing = image[12] & 3;
    } else {
        // An old header counts 16 KB PRG units and 8 KB CHR units; 255 units still fit easily.
        h.prg_rom_size = image[4] * 16 * KB;
        h.chr_rom_size = image[5] * 8 * KB;
        // Byte 8 counts 8 KB units. For example, byte 8 of 0 on mapper 4 with no battery gives 8
        // KB of volatile PRG RAM.
        const uint32_t ram = b8 ? b8 * 8 * KB : ines1_default_prg_ram(h);
        (h.battery ? h.prg_nvram_size : h.prg_ram_size) = ram;
        // The board overrides run after the default so that they win over it.
        ines1_board_ram(h);
        ines1_board_chr(h);
    }
    *out = h;
    return h.prg_rom_size >= MIN_PRG_ROM;
}

//-----------------------------------------------------------------------------
// [SECTION] ROM database corrections
//-----------------------------------------------------------------------------

static bool database_consulted(const rom_header_info& h) {
    // Every old header is looked up. A NES 2.0 header is looked up only for mappers 185 and 210
    // with submapper 0, the cases its own fields leave open.
    if (!h.nes2) return true;
    return (h.mapper == 185 || h.mapper == 210) && h.submapper == 0;
}

// The CRC covers only PRG and CHR ROM, not the header or trainer. Rows are scanned in order, and
// the first with the same CRC whose mapper or header_mapper equals the parsed mapper is applied.
// An empty table skips the CRC entirely.
static bool apply_database_row(rom_header_info* info, const uint8_t* data, size_t size) {
    const rom_fixup_table_view table = rom_fixup_table();
    if (table.count == 0) return false;  // nothing to match: spare the CRC over a large image
    const uint32_t crc = crc32_chain(0, data, size);
    for (size_t i = 0; i < table.count; ++i) {
        const rom_fixup& row = table.rows[i];
        if (row.crc32 != crc || (row.mapper != info->mapper && row.header_mapper != info->mapper)) continue;
        info->mapper = row.mapper;
        info->submapper = row.submapper;
        // Mirroring 0 keeps the header's choice; 2 means vertical and any other value horizontal.
        if (row.mirroring) info->vertical = row.mirroring == 2;
        info->four_screen = row.four_screen;
        // RAM sizes change only when the row says so, and then the battery flag follows whether
        // NVRAM is nonzero.
        if (row.ram_override) {
            info->prg_ram_size = row.prg_ram;
            info->prg_nvram_size = row.prg_nvram;
            info->battery = row.prg_nvram != 0;
        }
        return true;
    }
    return false;
}

// Corrections for images no database row knows.
static void apply_post_rules(rom_header_info* info) {
    rom_header_info& h = *info;
    // The return skips the other rules, which do not apply to mapper 78.
    if (h.mapper == 78 && h.submapper == 0 && !h.nes2 && h.four_screen) {
        h.submapper = 3;  // the Jaleco JF-16 variant: its one-screen bit looks like four-screen
        h.four_screen = 0;
        return;
    }
    const bool x1_ram = h.mapper == 80 || h.mapper == 82 || h.mapper == 207 || h.mapper == 552;
    // Applies only when neither RAM kind was given. The chip is then volatile RAM: 5 KB for 82 and
    // 552, 128 bytes for 80 and 207.
    if (x1_ram && h.prg_ram_size == 0 && h.prg_nvram_size == 0)
        h.prg_ram_size = (h.mapper == 82 || h.mapper == 552) ? 5 * KB : 128;
    // board_rules accepts only submappers 1 and 2 for mapper 210, so submapper 0 must be resolved
    // here.
    if (h.mapper == 210 && h.submapper == 0) h.submapper = h.battery ? 1 : 2;
}

// A matching database row and the post rules never both run; the rules are for images no row
// matched.
void rom_apply_fixups(rom_header_info* info, const uint8_t* data, size_t size) {
    if (database_consulted(*info) && apply_database_row(info, data, size)) return;
    apply_post_rules(info);
}

//-----------------------------------------------------------------------------
// [SECTION] Board validation
//-----------------------------------------------------------------------------

constexpr uint32_t ANY = 0xFFFFFFFFu;

static uint32_t ram_of(const rom_header_info& h) { return h.prg_ram_size + h.prg_nvram_size; }
static uint32_t chr_of(const rom_header_info& h) { return h.chr_rom_size + h.chr_ram_size + h.chr_nvram_size; }

// chr_of counts CHR RAM too, so an 8 KB CHR RAM board meets the chr == 8 KB tests. For example,
// submapper 1 demands exactly 512 KB PRG, 8 KB CHR and 8 KB RAM.
static bool mmc1_ok(const rom_header_info& h) {
    const uint32_t prg = h.prg_rom_size, chr = chr_of(h), ram = ram_of(h);
    if (prg > 512 * KB || chr > 128 * KB || ram > 32 * KB) return false;
    if (prg > 256 * KB && chr > 8 * KB) return false;
    // A NES 2.0 board with more than 8 KB of both RAM and CHR is accepted only with exactly 16 KB
    // of RAM and at most 64 KB of CHR.
    if (h.nes2 && ram > 8 * KB && chr > 8 * KB && (ram != 16 * KB || chr > 64 * KB)) return false;
    switch (h.submapper) {
    case 1: return prg == 512 * KB && chr == 8 * KB && ram == 8 * KB;
    case 2: return prg <= 256 * KB && chr == 8 * KB && ram == 16 * KB;
    case 4: return chr == 8 * KB && ram == 32 * KB;
    case 5: return prg == 32 * KB;
    default: return true;  // 0, 3, 7; the others are refused by the submapper set
    }
}

// With both RAM kinds present, each must be 8 or 32 KB. Otherwise the single total must be one of
// the listed sizes, so 8 KB + 0 passes and 24 KB fails.
static bool mmc5_ok(const rom_header_info& h) {
    if (h.prg_rom_size > 1024 * KB || h.chr_rom_size > 1024 * KB) return false;
    const uint32_t a = h.prg_ram_size, b = h.prg_nvram_size;
    auto chip = [](uint32_t n) { return n == 8 * KB || n == 32 * KB; };
    if (a && b) return chip(a) && chip(b);
    switch (a + b) {
    case 0: case 8 * KB: case 16 * KB: case 32 * KB: case 64 * KB: case 128 * KB: return true;
    default: return false;
    }
}

static bool fcg_ok(const rom_header_info& h) {  // 16
    // NVRAM, if any, must be 256 bytes, and submapper 4 may have none. Volatile PRG RAM is already
    // refused through the board rule.
    if (h.prg_nvram_size != 0 && (h.prg_nvram_size != 256 || h.submapper == 4)) return false;
    return h.prg_rom_size <= 256 * KB && h.chr_rom_size <= 256 * KB;
}

static bool namco163_ok(const rom_header_info& h) {  // 19
    return h.chr_rom_size != 0 && (h.submapper != 1 || ram_of(h) == 0);
}

// Only one exact layout passes: 8 KB PRG ROM, 8 KB CHR RAM and 32 KB of volatile PRG RAM.
static bool fds_ok(const rom_header_info& h) {  // 20
    return !h.nes2 && !h.battery && !h.trainer && h.prg_rom_size == 8 * KB && h.chr_ram_size == 8 * KB &&
           h.chr_rom_size == 0 && h.prg_ram_size == 32 * KB && h.prg_nvram_size == 0;
}

static bool ntdec2722_ok(const rom_header_info& h) {  // 40
    return h.prg_rom_size == 64 * KB && h.chr_rom_size <= 8 * KB;
}

static bool chr_rom_present(const rom_header_info& h) { return h.chr_rom_size != 0; }

static bool oeka_ok(const rom_header_info& h) {  // 96
    return h.chr_rom_size == 0 && h.chr_ram_size == 32 * KB && h.prg_rom_size <= 128 * KB;
}

static bool bajump2_ok(const rom_header_info& h) {  // 153
    return h.prg_nvram_size == 8 * KB && h.chr_rom_size == 0 && h.chr_ram_size == 8 * KB &&
           h.chr_nvram_size == 0 && h.prg_rom_size <= 512 * KB;
}

static bool datach_ok(const rom_header_info& h) {  // 157
    return (h.prg_nvram_size == 0 || h.prg_nvram_size == 128) && h.chr_rom_size == 0 && h.chr_ram_size == 8 * KB &&
           h.chr_nvram_size == 0 && h.prg_rom_size <= 256 * KB;
}

static bool x24c01_ok(const rom_header_info& h) {  // 159
    return h.prg_nvram_size == 128 && h.prg_rom_size <= 256 * KB && h.chr_rom_size <= 256 * KB;
}

static bool cnrom_protect_ok(const rom_header_info& h) {  // 185
    return h.chr_rom_size == 8 * KB && h.prg_rom_size <= 32 * KB;
}

static bool namco175_ok(const rom_header_info& h) {  // 210
    return h.chr_rom_size != 0 && (h.submapper != 2 || ram_of(h) == 0);
}

// One row per board with rules of its own; every other board must have
// submapper 0. `submappers` is a bit set of the accepted submappers.
struct board_rule {
    // One row per board. Fields are checked in board_validate's order, and check runs last.
    uint16_t mapper;
    uint16_t submappers;
    uint8_t no_four_screen;
    uint8_t no_prg_ram;  // PRG RAM (the volatile part) must be 0
    uint32_t ram_max;    // PRG RAM + NVRAM
    bool (*check)(const rom_header_info&);
};

// SUB(n) is bit n. SUB_UPTO(n) sets bits 0 to n, so SUB_UPTO(2) is 7 and accepts submappers 0, 1
// and 2.
constexpr uint16_t SUB(int n) { return uint16_t(1u << n); }
constexpr uint16_t SUB_UPTO(int n) { return uint16_t((2u << n) - 1); }

// rule_for returns the first row with the mapper, so each mapper should appear once.
static const board_rule board_rules[] = {
    {1, SUB_UPTO(5) | SUB(7), 1, 0, ANY, mmc1_ok},
    {155, SUB_UPTO(5) | SUB(7), 1, 0, ANY, mmc1_ok},
    {5, SUB(0), 1, 0, ANY, mmc5_ok},
    {16, SUB(0) | SUB(4) | SUB(5), 0, 1, ANY, fcg_ok},
    {19, SUB_UPTO(5), 1, 0, 8 * KB, namco163_ok},
    {20, SUB(0), 1, 0, ANY, fds_ok},
    {23, SUB_UPTO(3), 0, 0, ANY, nullptr},
    {25, SUB_UPTO(3), 0, 0, ANY, nullptr},
    {2, SUB_UPTO(2), 0, 0, ANY, nullptr},
    {3, SUB_UPTO(2), 0, 0, ANY, nullptr},
    {7, SUB_UPTO(2), 0, 0, ANY, nullptr},
    {21, SUB_UPTO(2), 0, 0, ANY, nullptr},
    {34, SUB_UPTO(2), 0, 0, ANY, nullptr},
    {85, SUB_UPTO(2), 0, 0, ANY, nullptr},
    {32, SUB_UPTO(1), 1, 0, ANY, nullptr},
    {40, SUB(0), 1, 1, 0, ntdec2722_ok},
    {68, SUB(0), 1, 0, 8 * KB, chr_rom_present},
    {71, SUB_UPTO(1), 0, 0, ANY, nullptr},
    {206, SUB_UPTO(1), 0, 0, ANY, nullptr},
    {232, SUB_UPTO(1), 0, 0, ANY, nullptr},
    {78, SUB(0) | SUB(1) | SUB(3), 1, 0, ANY, nullptr},
    {96, SUB(0), 0, 0, ANY, oeka_ok},
    {118, SUB(0), 1, 0, ANY, nullptr},
    {153, SUB(0), 0, 1, ANY, bajump2_ok},
    {157, SUB(0), 0, 1, ANY, datach_ok},
    {159, SUB(0), 0, 1, ANY, x24c01_ok},
    {185, SUB(0) | SUB(4) | SUB(5) | SUB(6) | SUB(7), 0, 1, 0, cnrom_protect_ok},
    {210, SUB(1) | SUB(2), 1, 0, 8 * KB, namco175_ok},
    {18, SUB(0), 1, 0, 8 * KB, nullptr},
    {80, SUB(0), 1, 0, 8 * KB, nullptr},
    {82, SUB(0), 1, 0, 8 * KB, nullptr},
    {207, SUB(0), 1, 0, 8 * KB, nullptr},
    {552, SUB(0), 1, 0, 8 * KB, nullptr},
};

// Any board missing from board_rules may have only submapper 0 and no other limits.
static const board_rule default_rule = {0, SUB(0), 0, 0, ANY, nullptr};

static const board_rule& rule_for(uint16_t mapper) {
    for (const board_rule& r : board_rules)
        if (r.mapper == mapper) return r;
    return default_rule;
}

// Boards that carry CHR ROM and CHR RAM side by side; their layout is exact.
static bool mixed_chr_ok(const rom_header_info& h) {
    // Mapper 119 must not be four-screen and takes up to 64 KB of CHR ROM. Mapper 77 must be
    // four-screen, with at most 32 KB of CHR ROM and 512 KB of PRG. Both need 8 KB of CHR RAM and
    // no CHR NVRAM.
    if (h.mapper == 119)
        return h.submapper == 0 && !h.four_screen && h.chr_rom_size >= 1 && h.chr_rom_size <= 64 * KB &&
               h.chr_ram_size == 8 * KB && h.chr_nvram_size == 0;
    return h.submapper == 0 && h.four_screen && h.chr_rom_size >= 1 && h.chr_rom_size <= 32 * KB &&
           h.chr_ram_size == 8 * KB && h.chr_nvram_size == 0 && h.prg_rom_size <= 512 * KB;
}

// Tests run in order: console type, timing, RAM totals, the two mixed-CHR boards, then the
// per-board rule.
bool board_validate(const rom_header_info* info) {
    const rom_header_info& h = *info;
    if (h.console_type != 0) return false;
    if (h.nes2 && h.timing == 3) return false;
    // The sum is widened so two large uint32_t sizes cannot wrap past the limit.
    if (uint64_t(h.prg_ram_size) + h.prg_nvram_size > 128 * KB) return false;
    if (uint64_t(h.chr_ram_size) + h.chr_nvram_size > 1024 * KB) return false;

    // Mixed boards return here, skipping the CHR ROM-or-RAM test and the rule table.
    if (h.mapper == 119 || h.mapper == 77) return mixed_chr_ok(h);

    const bool chr_ram = h.chr_ram_size != 0 || h.chr_nvram_size != 0;
    // A board must have CHR ROM or CHR RAM but not both.
    if (h.chr_rom_size ? chr_ram : !chr_ram) return false;

    const board_rule& r = rule_for(h.mapper);
    // Submappers of 16 and above are refused first, since SUB would shift past the 16-bit set.
    if (h.submapper >= 16 || !(r.submappers & SUB(h.submapper))) return false;
    if (r.no_four_screen && h.four_screen) return false;
    if (r.no_prg_ram && h.prg_ram_size != 0) return false;
    if (ram_of(h) > r.ram_max) return false;
    return !r.check || r.check(h);
}

//-----------------------------------------------------------------------------
// [SECTION] Loader
//-----------------------------------------------------------------------------

void eeprom_reset(eeprom_24cxx* e, int size) {
    // Everything is zeroed, then the data is set to 0xFF as an erased chip. Size 0 is how a board
    // without an EEPROM is reset.
    std::memset(e, 0, sizeof *e);
    std::memset(e->data, 0xFF, sizeof e->data);
    e->size = int16_t(size);
    e->scl = e->sda = 1;  // both bus lines idle high
}

// Returns the smallest power of two that is at least n and at least 4 KB, so 40 KB gives 64 KB and
// 0 gives 4096. Sizes are capped at 64 MB, so the loop ends.
static uint32_t pow2_at_least(uint32_t n) {
    uint32_t p = 4096;
    while (p < n) p <<= 1;
    return p;
}

// A ROM that is not a power of two is a large chip plus smaller ones behind
// it; the address lines above the smaller part are not decoded, so the rest
// of the window repeats it. The first size bytes of buffer hold the image,
// window is the power of two the bank numbers see.
static void mirror_rom_tail(uint8_t* buffer, uint32_t size, uint32_t window) {
    // For example, 48 KB in a 64 KB window keeps the first 32 KB and recurses on the upper half
    // with 16 KB in a 32 KB window. That copies the third 16 KB of the image into the last 16 KB.
    if (size >= window) return;
    const uint32_t half = window / 2;
    if (size <= half) {
        mirror_rom_tail(buffer, size, half);
        std::memcpy(buffer + half, buffer, half);
    } else {
        mirror_rom_tail(buffer + half, size - half, half);
    }
}

// Steps shared by the probe and the loader: the header exactly as the loader
// installs it, with the image checked for truncation.
static bool prepare_header(const uint8_t* image, size_t size, rom_header_info* out) {
    rom_header_info h;
    if (!rom_parse_header(image, size, &h)) return false;
    // Overflow is avoided by subtracting prg_rom_size only after it is known to fit in left. Bytes
    // after CHR ROM are ignored.
    if (h.data_offset > size) return false;
    const size_t left = size - h.data_offset;
    if (h.prg_rom_size > left || h.chr_rom_size > left - h.prg_rom_size) return false;

    const uint8_t* data = image + h.data_offset;
    const size_t data_size = size_t(h.prg_rom_size) + h.chr_rom_size;
    // An explicit PRG RAM size in an old MMC1 header wins over the database.
    if (!h.nes2 && header_byte(image, 8) != 0 && (h.mapper == 1 || h.mapper == 155)) {
        const uint32_t ram = h.prg_ram_size, nvram = h.prg_nvram_size;
        rom_apply_fixups(&h, data, data_size);
        h.prg_ram_size = ram;
        h.prg_nvram_size = nvram;
        h.battery = nvram != 0;
    } else {
        rom_apply_fixups(&h, data, data_size);
    }
    *out = h;
    return true;
}

// Gives the same header the loader would install without touching any machine state.
bool rom_probe_cartridge(const uint8_t* image, size_t size, rom_header_info* out) {
    return prepare_header(image, size, out);
}

bool rom_cartridge_loadable(const rom_header_info* h) {
    return cart_board_supported(h->mapper) && board_validate(h) && h->mapper != CART_MAPPER_FDS;
}

// Headers are checked and buffers are allocated and filled before the old cartridge is released.
// Any refusal or failed allocation returns false with the previous machine intact.
bool machine_load_cartridge(const uint8_t* image, size_t size) {
    rom_header_info h;
    if (!prepare_header(image, size, &h)) return false;
    if (!rom_cartridge_loadable(&h)) return false;

    // For example, 40 KB of PRG gets a 64 KB buffer and 16 banks of 4 KB. 8 KB of CHR RAM gets an
    // 8 KB area and 8 banks of 1 KB.
    const uint32_t chr_length = h.chr_rom_size ? h.chr_rom_size : h.chr_ram_size + h.chr_nvram_size;
    const uint32_t extra_chr_ram = h.chr_rom_size ? h.chr_ram_size : 0;  // mappers 77 and 119
    const uint32_t prg_buffer = pow2_at_least(h.prg_rom_size);
    const uint32_t chr_area = pow2_at_least(chr_length);

    uint8_t* prg = cart_buffer_new(prg_buffer);
    // The extra CHR RAM of mappers 77 and 119 lies past the power-of-two area, which
    // chr_ram_offset later records.
    uint8_t* chr = cart_buffer_new(size_t(chr_area) + extra_chr_ram);
    if (!prg || !chr) {
        cart_buffer_free(prg);
        cart_buffer_free(chr);
        return false;
    }
    const uint8_t* data = image + h.data_offset;
    std::memcpy(prg, data, h.prg_rom_size);
    mirror_rom_tail(prg, h.prg_rom_size, prg_buffer);
    // Unlike PRG, CHR ROM is not mirrored into the rest of its area.
    if (h.chr_rom_size) std::memcpy(chr, data + h.prg_rom_size, h.chr_rom_size);

    // Nothing of the previous machine has changed up to here.
    cart_buffer_free(cart.prg);
    cart_buffer_free(cart.chr);
    // Zeroing clears every field, including PRG RAM and the EEPROMs, after the old buffers are
    // freed and before the new ones are installed.
    std::memset(&cart, 0, sizeof cart);
    cart.prg = prg;
    cart.prg_size = h.prg_rom_size;
    cart.prg_banks = prg_buffer / 4096;
    cart.chr = chr;
    cart.chr_size = chr_length;
    cart.chr_banks = chr_area / 1024;
    cart.chr_is_ram = h.chr_rom_size == 0;
    cart.chr_ram_offset = extra_chr_ram ? chr_area : 0;
    cart.chr_ram_size = extra_chr_ram ? extra_chr_ram : cart.chr_is_ram ? chr_length : 0;
    cart.header = h;
    cart.mapper = h.mapper;
    cart.prg_ram_size = h.prg_ram_size + h.prg_nvram_size;
    cart.mirroring = h.vertical ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
    run_ctl.native_suspended = 0;

    if (h.mapper == 153) std::memset(cart.prg_ram, 0xFF, 8 * KB);  // its battery RAM starts erased

    // Mapper 157 gets a 256-byte first EEPROM and a second the size of its NVRAM (0 or 128).
    // Mappers 16 and 159 get one EEPROM the size of their NVRAM. All others get none.
    const int eeprom0 = h.mapper == 157 ? 256 : (h.mapper == 16 || h.mapper == 159) ? int(h.prg_nvram_size) : 0;
    const int eeprom1 = h.mapper == 157 ? int(h.prg_nvram_size) : 0;
    eeprom_reset(&cart.eeprom[0], eeprom0);
    eeprom_reset(&cart.eeprom[1], eeprom1);

    // The reset runs last, once every cartridge field has been set.
    cart_reset();
    return true;
}
