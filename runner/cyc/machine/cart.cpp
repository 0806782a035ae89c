// cart.cpp - the board framework: supported boards, reset, the generic
// $4020-$7FFF rules, pattern and nametable addressing, the bank-table
// operations and the Disk System's RAM adapter.
//
// Index
//   [SECTION] Board table and per-board lists
//   [SECTION] Buffers
//   [SECTION] Bank-table operations
//   [SECTION] Reset
//   [SECTION] CPU side
//   [SECTION] PPU side
//   [SECTION] Mixer side
#include "runner/cyc/machine/cart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bandai_eeprom.h"
#include "runner/cyc/machine/board_irq.h"
#include "runner/cyc/machine/expansion_audio.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/machine/rom_image.h"

//-----------------------------------------------------------------------------
// [SECTION] Board table and per-board lists
//-----------------------------------------------------------------------------

// Only boards that are fully built are listed: membership is what the loader
// calls "supported". A test holds runner/cyc/MAPPERS.md to this table.
const board_info board_table[] = {
    {20, "FDS RAM Adapter", 0},
    {5, "MMC5", 1},
    {19, "Namco 163", 0},
    {18, "Jaleco SS88006", 0},
    {64, "Tengen RAMBO-1", 1},
    {158, "Tengen 800037 (RAMBO-1, CHR A17 mirroring)", 1},
    {33, "Taito TC0190", 0},
    {32, "Irem G-101", 0},
    {65, "Irem H3001", 0},
    {80, "Taito X1-005", 0},
    {207, "Taito X1-005 (CHR mirroring)", 0},
    {82, "Taito X1-017", 0},
    {552, "Taito X1-017 (NES 2.0)", 0},
    {48, "Taito TC0690", 1},
    {210, "Namco 175 / 340", 0},
    {68, "Sunsoft-4", 0},
    {67, "Sunsoft-3", 0},
    {21, "VRC4a/c", 0},
    {22, "VRC2a", 0},
    {23, "VRC2b / VRC4e/f", 0},
    {25, "VRC2c / VRC4b/d", 0},
    {9, "MMC2", 0},
    {10, "MMC4", 0},
    {76, "Namco 109", 0},
    {206, "DxROM", 0},
    {88, "Namco 118 (CHR A16 = PPU A12)", 0},
    {95, "Namco 118 (CHR A15 = CIRAM A10)", 0},
    {154, "Namco 118 (CHR A16 = PPU A12, one-screen)", 0},
    {0, "NROM", 0},
    // Boards with sound chips and the Bandai FCG family.
    {69, "Sunsoft FME-7 / 5B", 0},
    {157, "Bandai Datach", 1},
    {153, "Bandai BA-JUMP2", 1},
    {16, "Bandai FCG / LZ93D50", 0},
    {159, "Bandai LZ93D50 / X24C01", 0},
    {85, "VRC7", 0},
    {24, "VRC6a", 0},
    {26, "VRC6b", 0},
    // Discrete and small boards.
    {41, "Caltron 6-in-1", 0},
    {185, "CNROM + copy protection", 0},
    {228, "Active Enterprises", 0},
    {31, "NSF cartridge", 0},
    {232, "Camerica Quattro", 0},
    {184, "Sunsoft-1", 0},
    {180, "Crazy Climber", 0},
    {70, "Bandai 74161/7432", 0},
    {78, "Irem 74HC161 / Jaleco JF-16", 0},
    {89, "Sunsoft-2 (Sunsoft-3 board)", 0},
    {93, "Sunsoft-2 (Sunsoft-3R board)", 0},
    {97, "Irem TAM-S1", 0},
    {72, "Jaleco JF-17", 0},
    {92, "Jaleco JF-19", 0},
    {86, "Jaleco JF-13", 0},
    {101, "Jaleco JF-10 (mapper 101)", 0},
    {77, "Irem LROG017", 0},
    {96, "Bandai Oeka Kids", 1},
    {144, "Color Dreams (Death Race)", 0},
    {146, "Sachen 3015 / SA-016", 0},
    {148, "Sachen SA-008-A / Tengen 800008", 0},
    {152, "Bandai 74161/7432 (one-screen)", 0},
    {140, "Jaleco JF-11/14", 0},
    {113, "HES", 0},
    {94, "UN1ROM", 0},
    {87, "J87", 0},
    {79, "NINA-003/006", 0},
    {73, "VRC3", 0},
    {40, "NTDEC 2722", 0},
    {75, "VRC1", 0},
    {71, "Camerica", 0},
    {34, "BNROM / NINA-001", 0},
    {13, "CPROM", 0},
    {11, "Color Dreams", 0},
    {2, "UxROM", 0},
    {3, "CNROM", 0},
    {7, "AxROM", 0},
    {66, "GxROM", 0},
    // Mapper-chip boards.
    {1, "MMC1", 1},
    {155, "MMC1A", 1},
    {4, "MMC3", 1},
    {118, "TxSROM", 1},
    {119, "TQROM", 1},
};
const int board_table_count = int(sizeof board_table / sizeof board_table[0]);

// Boards clocked by M2 every CPU cycle (IRQ counters, expansion audio, EEPROM
// timing). 23 and 25 are added unless the board is a VRC2.
static const uint16_t m2_boards[] = {5,  16, 18, 19, 21, 24,  26,  40,  48, 64,
                                     65, 67, 69, 73, 85, 153, 157, 158, 159};

// Boards whose $6000-$7FFF is an EEPROM port instead of PRG RAM.
static const uint16_t eeprom_port_boards[] = {16, 157, 159};

// Boards whose audio goes through the Famicom's expansion pin by default.
static const uint16_t famicom_stage_boards[] = {19, 20, 24, 26, 85};

template <size_t N>
static bool mapper_in(const uint16_t (&list)[N], uint16_t mapper) {
    return std::find(list, list + N, mapper) != list + N;
}

static const board_info* board_row(uint32_t mapper) {
    for (int i = 0; i < board_table_count; ++i)
        if (board_table[i].mapper == mapper) return &board_table[i];
    return nullptr;
}

bool cart_board_supported(uint32_t mapper) { return board_row(mapper) != nullptr; }

//-----------------------------------------------------------------------------
// [SECTION] Buffers
//-----------------------------------------------------------------------------

uint8_t* cart_buffer_new(size_t size) { return static_cast<uint8_t*>(std::calloc(size ? size : 1, 1)); }

void cart_buffer_free(uint8_t* buffer) { std::free(buffer); }

//-----------------------------------------------------------------------------
// [SECTION] Bank-table operations
//-----------------------------------------------------------------------------
// A bank of k 4 KB (PRG) or 1 KB (CHR) units is written as k consecutive
// entries, each unit masked on its own, so a bank number past the buffer
// wraps instead of reaching outside it.

static uint32_t prg_mask() { return cart.prg_banks - 1; }
static uint32_t chr_mask() { return cart.chr_banks - 1; }

static void set_prg_units(int first, int count, uint32_t first_unit) {
    for (int i = 0; i < count; ++i) cart.prg_off[first + i] = ((first_unit + uint32_t(i)) & prg_mask()) * 4096u;
}

static void set_chr_units(int first, int count, uint32_t first_unit) {
    for (int i = 0; i < count; ++i) cart.chr_off[first + i] = ((first_unit + uint32_t(i)) & chr_mask()) * 1024u;
}

void cart_set_prg_32k(uint32_t bank) { set_prg_units(0, 8, bank * 8); }
void cart_set_prg_16k(int half, uint32_t bank) { set_prg_units(half * 4, 4, bank * 4); }
void cart_set_prg_8k(int slot, uint32_t bank) { set_prg_units(slot * 2, 2, bank * 2); }
void cart_set_chr_8k(uint32_t bank) { set_chr_units(0, 8, bank * 8); }
void cart_set_chr_4k(int half, uint32_t bank) { set_chr_units(half * 4, 4, bank * 4); }
void cart_set_chr_1k(int slot, uint32_t bank) { set_chr_units(slot, 1, bank); }

void cart_identity_banks() {
    set_prg_units(0, 8, 0);
    set_chr_units(0, 8, 0);
}

void cart_fixed_last_banks() {
    const uint32_t m = prg_mask();
    set_prg_units(0, 4, 0);
    const uint32_t last16[4] = {m & ~3u, m & ~2u, m & ~1u, m};
    for (int i = 0; i < 4; ++i) cart.prg_off[4 + i] = (last16[i] & m) * 4096u;
    set_chr_units(0, 8, 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Reset
//-----------------------------------------------------------------------------

// The Disk System's RAM adapter: $8000-$DFFF is RAM behind the adapter's own
// $6000-$7FFF (prg_ram $2000-$7FFF, so the 32 KB is linear from $6000), and
// the 8 KB BIOS sits at $E000-$FFFF.
static void fds_adapter_power_on() {
    for (int i = 0; i < 6; ++i) cart.prg_off[i] = PRG_OFF_RAM | (0x2000u + uint32_t(i) * 0x1000u);
    cart.prg_off[6] = (0u & prg_mask()) * 4096u;
    cart.prg_off[7] = (1u & prg_mask()) * 4096u;
    set_chr_units(0, 8, 0);
    fds_reset();
}

// Back to the idle protocol state; the stored bytes and the capacity are the
// chip's contents and survive a power cycle.
static void eeprom_idle(eeprom_24cxx* e) {
    uint8_t data[sizeof e->data];
    std::memcpy(data, e->data, sizeof data);
    eeprom_reset(e, e->size);
    std::memcpy(e->data, data, sizeof data);
}

void cart_reset() {
    apu_irq_dirty = 1;
    const rom_header_info& h = cart.header;
    const bool has_nvram = h.prg_nvram_size != 0;
    // A Namco 163 of submapper 1 keeps its battery save in the chip's own RAM
    // even without a battery flag; clearing it here would lose the save.
    const bool n163_battery_ram = cart.mapper == 19 && h.submapper == 1;

    std::memset(&cart.regs, 0, sizeof cart.regs);
    if (!h.battery && !has_nvram && !n163_battery_ram) std::memset(cart.exram, 0, sizeof cart.exram);

    std::memset(cart.chr_writable, cart.chr_is_ram, sizeof cart.chr_writable);
    cart.ciram_slots = 0;
    std::memset(cart.prg_off, 0, sizeof cart.prg_off);
    std::memset(cart.chr_off, 0, sizeof cart.chr_off);

    const board_info* row = board_row(cart.mapper);
    cart.watch_ppu_bus = row ? row->watch_ppu_bus : 0;

    const bool vrc2 = h.submapper == 3;
    cart.needs_m2 = mapper_in(m2_boards, cart.mapper) || ((cart.mapper == 23 || cart.mapper == 25) && !vrc2);

    cart.mirroring = h.vertical ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
    cart.prg_ram_window = 0;

    const uint8_t ram = cart.prg_ram_size != 0;
    cart.prg_ram_present = cart.wram_readable = cart.wram_writable = ram;

    // The battery-backed part sits behind the volatile part and survives.
    const size_t volatile_bytes = has_nvram ? std::min<size_t>(h.prg_ram_size, sizeof cart.prg_ram) : sizeof cart.prg_ram;
    std::memset(cart.prg_ram, 0, volatile_bytes);

    if (mapper_in(eeprom_port_boards, cart.mapper)) cart.prg_ram_present = cart.wram_readable = cart.wram_writable = 0;

    eeprom_idle(&cart.eeprom[0]);
    eeprom_idle(&cart.eeprom[1]);
    std::memset(&cart.datach, 0, sizeof cart.datach);

    expansion_audio_reset();

    cart.is_fds = cart.mapper == CART_MAPPER_FDS;

    if (cart.mapper == CART_MAPPER_FDS)
        fds_adapter_power_on();
    else if (cart.mapper == CART_MAPPER_MMC5)
        mmc5_power_on();
    else if (cart_is_bandai_fcg())
        bandai_update_banks();
    else if (!chip_power_on() && !licensee_power_on() && !sound_board_power_on())
        discrete_power_on();
}

//-----------------------------------------------------------------------------
// [SECTION] CPU side
//-----------------------------------------------------------------------------

constexpr uint16_t FDS_REG_FIRST = 0x4020, FDS_REG_LAST = 0x40FF;

static uint32_t wram_index(uint16_t address) {
    return ((address & 0x1FFFu) + cart.prg_ram_window) % cart.prg_ram_size;
}

static bool generic_read(uint16_t address, uint8_t* value) {
    if (address < 0x6000 || !cart.prg_ram_present || !cart.wram_readable || cart.prg_ram_size == 0) return false;
    *value = cart.prg_ram[wram_index(address)];
    return true;
}

void cart_wram_store(uint16_t address, uint8_t value) {
    if (cart.prg_ram_present && cart.prg_ram_size != 0) cart.prg_ram[wram_index(address)] = value;
}

static void generic_write(uint16_t address, uint8_t value) {
    if (address < 0x6000 || address > 0x7FFF || !cart.wram_writable) return;
    cart_wram_store(address, value);
}

static bool fds_adapter_read(uint16_t address, uint8_t* value) {
    if (address >= CART_FDS_RAM_FIRST) {
        *value = cart.prg_ram[address - CART_FDS_RAM_FIRST];
        return true;
    }
    if (address >= FDS_REG_FIRST && address <= FDS_REG_LAST) return fds_cpu_read(address, value);
    return false;
}

// RAM views depend on bytes of this RAM: a store that changes a mapped byte
// tells them before the byte changes.
static void fds_adapter_write(uint16_t address, uint8_t value) {
    if (address >= CART_FDS_RAM_FIRST && address <= CART_FDS_RAM_LAST) {
        uint8_t& byte = cart.prg_ram[address - CART_FDS_RAM_FIRST];
        const uint32_t slot = address - CART_FDS_RAM_SLOT_BASE;
        if (code_byte_map[slot] && byte != value) ram_store_hook(slot, value);
        byte = value;
        return;
    }
    if (address >= FDS_REG_FIRST && address <= FDS_REG_LAST) fds_cpu_write(address, value);
}

bool cart_cpu_read(uint16_t address, uint8_t* value) {
    apu_irq_dirty = 1;
    switch (cart.mapper) {
    case CART_MAPPER_FDS: return fds_adapter_read(address, value);
    case CART_MAPPER_MMC5: return mmc5_cpu_read(address, value);
    default: {
        bool driven = false;
        if (chip_cpu_read(address, value, &driven) || licensee_cpu_read(address, value, &driven) ||
            sound_board_cpu_read(address, value, &driven) ||
            (cart_is_bandai_fcg() && bandai_cpu_read(address, value, &driven)))
            return driven;
        return discrete_cpu_read(address, value) || generic_read(address, value);
    }
    }
}

void cart_read_side_effects(uint16_t address, uint8_t value) {
    apu_irq_dirty = 1;
    if (cart.mapper == CART_MAPPER_FDS) fds_auto_watch_read(address);
    else if (cart.mapper == CART_MAPPER_MMC5) mmc5_read_side_effects(address, value);
}

void cart_cpu_write(uint16_t address, uint8_t value) {
    apu_irq_dirty = 1;
    switch (cart.mapper) {
    case CART_MAPPER_FDS: fds_adapter_write(address, value); return;
    case CART_MAPPER_MMC5: mmc5_cpu_write(address, value); return;
    default:
        if (chip_cpu_write(address, value) || licensee_cpu_write(address, value) ||
            sound_board_cpu_write(address, value) || (cart_is_bandai_fcg() && bandai_write(address, value)) ||
            discrete_cpu_write(address, value))
            return;
        generic_write(address, value);
        return;
    }
}

// Board IRQ counters and expansion audio step every cycle; Bandai EEPROM
// writes land at their commit cycle even while the game leaves the port alone.
void cart_m2_clock() {
    apu_irq_dirty = 1;
    if (cart.mapper == CART_MAPPER_MMC5) mmc5_m2_clock();
    irq_m2_clock();
    expansion_audio_clock();
    if (mapper_in(eeprom_port_boards, cart.mapper)) {
        eeprom_commit_write(&cart.eeprom[0], hw.cycles);
        eeprom_commit_write(&cart.eeprom[1], hw.cycles);
    }
}

void cart_disk_tick() { fds_disk_tick(); }

// Board code that can move the IRQ output runs only from the register hooks,
// the M2 clock and the PPU address watch (MMC5's fetch trackers also clock
// it, and MMC5 takes the M2 clock every cycle), and each of them marks
// apu_irq_dirty; the Disk System marks it from its lazy clock.
bool cart_irq_line() {
    if (cart.mapper == CART_MAPPER_FDS) return fds_irq_line();
    if (cart.mapper == CART_MAPPER_MMC5) return mmc5_irq_line();
    return cart.regs.irq_out != 0;
}

// On these boards the PRG outer bank follows whichever CHR register the PPU
// addresses, so native code made for one outer bank may run only while both
// registers agree on it.
bool cart_outer_bank_consistent() {
    const board_regs& r = cart.regs;
    switch (cart.mapper) {
    case 1:
    case 155:
        if (cart.prg_banks > 64 && (r.ctrl & 0x10)) return ((r.chr0 ^ r.chr1) & 0x10) == 0;
        return true;
    case 153:
        if (cart.prg_banks > 64) {
            const uint8_t b = r.reg[0] & 1;
            return (r.reg[1] & 1) == b && (r.reg[2] & 1) == b && (r.reg[3] & 1) == b;
        }
        return true;
    default: return true;
    }
}

uint8_t cart_bus_conflict(uint16_t address, uint8_t value) {
    const uint32_t entry = cart.prg_off[(address >> 12) & 7];
    const uint32_t low = address & 0xFFFu;
    if (entry & PRG_OFF_OPEN_BUS) return value & hw.data_bus;
    if (entry & PRG_OFF_RAM) return value & cart.prg_ram[(entry | low) & 0x1FFFFu];
    return value & cart.prg[entry | low];
}

//-----------------------------------------------------------------------------
// [SECTION] PPU side
//-----------------------------------------------------------------------------

static uint32_t chr_index(uint16_t pattern_address) {
    uint32_t i = cart.chr_off[(pattern_address >> 10) & 7] | (pattern_address & 0x3FFu);
    if (cart.chr_is_ram && cart.chr_size) i %= cart.chr_size;  // CHR RAM smaller than a bank repeats
    return i;
}

// CHR gating (93, 185) changes what a fetch reads; MMC2 and MMC4 switch on
// the fetch's address once the PPU ends the read.
uint8_t cart_chr_read(uint16_t pattern_address) {
    if (cart.mapper == CART_MAPPER_MMC5) return mmc5_chr_read(pattern_address);
    const uint8_t data = cart.chr[chr_index(pattern_address)];
    if (cart.mapper == 9 || cart.mapper == 10) chip_chr_fetch(pattern_address);
    if (cart.mapper == 93 || cart.mapper == 185) return discrete_chr_read(pattern_address, data);
    return data;
}

void cart_chr_write(uint16_t pattern_address, uint8_t value) {
    if (cart.mapper == CART_MAPPER_MMC5) {
        if (cart.chr_writable[(pattern_address >> 10) & 7]) mmc5_chr_write(pattern_address, value);
        return;
    }
    if (cart.chr_writable[(pattern_address >> 10) & 7]) cart.chr[chr_index(pattern_address)] = value;
}

// The boards that give cart_chr_read, cart_nametable_read or the CIRAM
// address code of their own; keep in step with those hooks.
bool cart_ppu_reads_plain() {
    switch (cart.mapper) {
    case CART_MAPPER_MMC5:
    case 9: case 10: case 93: case 185:                              // pattern reads
    case 19: case 24: case 26: case 68: case 95: case 118: case 158: case 207:  // nametables
        return false;
    default:
        return true;
    }
}

// Boards built so far that drive CIRAM A10 themselves.
static bool board_wires_ciram() {
    switch (cart.mapper) {
    case 19: case 95: case 118: case 158: return true;
    default: return false;
    }
}

// Boards with their own CIRAM addressing answer first; the others follow the
// mirroring register.
uint16_t cart_nametable_offset(uint16_t ppu_address) {
    if (board_wires_ciram()) return chip_nametable_offset(ppu_address);
    if (licensee_wires_ciram()) return licensee_nametable_offset(ppu_address);
    if (sound_board_wires_ciram()) return sound_board_nametable_offset(ppu_address);
    switch (cart.mirroring & 3) {
    case MIRROR_HORIZONTAL: return (ppu_address >> 1) & 0x400;
    case MIRROR_VERTICAL: return ppu_address & 0x400;
    case MIRROR_SINGLE_LOW: return 0;
    default: return 0x400;
    }
}

bool cart_nametable_read(uint16_t ppu_address, bool read_strobe, uint8_t* value) {
    if (cart.mapper == CART_MAPPER_MMC5) {
        *value = mmc5_nametable_read(ppu_address, read_strobe);
        return true;
    }
    return chip_nametable_read(ppu_address, value) || licensee_nametable_read(ppu_address, value) ||
           sound_board_nametable_read(ppu_address, value);
}

bool cart_nametable_write(uint16_t ppu_address, uint8_t value) {
    if (cart.mapper == CART_MAPPER_MMC5) {
        mmc5_nametable_write(ppu_address, value);
        return true;
    }
    return chip_nametable_write(ppu_address, value) || licensee_nametable_write() ||
           sound_board_nametable_write(ppu_address, value);
}

// Boards with their own CIRAM addressing go before the four-screen rule.
uint16_t cart_ciram_index(uint16_t ppu_address) {
    const uint16_t low = ppu_address & 0x3FF;
    if (board_wires_ciram()) return low | chip_nametable_offset(ppu_address);
    if (licensee_wires_ciram()) return low | licensee_nametable_offset(ppu_address);
    if (sound_board_wires_ciram()) return low | sound_board_nametable_offset(ppu_address);
    if (cart.header.four_screen) return low | (ppu_address & 0xC00);
    return low | cart_nametable_offset(ppu_address);
}

// MMC5 follows the bus through its reads; it watches only so the PPU keeps
// every access in step with the CPU.
void cart_ppu_addr_watch(uint16_t ppu_address) {
    apu_irq_dirty = 1;
    if (cart.mapper == CART_MAPPER_MMC5) return;
    if (cart.mapper == 96)
        discrete_ppu_addr_watch(ppu_address);
    else if (cart.mapper == 153 || cart.mapper == 157)
        bandai_ppu_addr_watch(ppu_address);
    else
        chip_ppu_addr_watch(ppu_address);
}

void cart_ppu_read_end(uint8_t read_strobe) {
    if (read_strobe == 0 && cart.mapper == CART_MAPPER_MMC5) mmc5_ppu_read_end();
    if (read_strobe == 0 && (cart.mapper == 9 || cart.mapper == 10)) chip_ppu_read_end();
}

void cart_ppudata_read() { discrete_ppudata_read(); }

//-----------------------------------------------------------------------------
// [SECTION] Mixer side
//-----------------------------------------------------------------------------

double cart_audio_sample() {
    if (cart.mapper == CART_MAPPER_FDS) return fds_audio_sample();
    return expansion_audio_sample();
}

bool cart_has_audio() { return cart.mapper == CART_MAPPER_FDS || expansion_audio_present(); }

bool cart_audio_history() { return cart.mapper == CART_MAPPER_FDS; }
uint32_t cart_audio_clock() { return fds_audio_clock(); }
void cart_audio_levels(uint32_t first, uint32_t n, double* out) { fds_audio_levels(first, n, out); }

bool cart_default_output_stage() { return mapper_in(famicom_stage_boards, cart.mapper); }
