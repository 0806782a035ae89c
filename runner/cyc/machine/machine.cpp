// machine.cpp - power-on, the Disk System loader and the accessors.
//
// Index
//   [SECTION] Power-on
//   [SECTION] Disk System loader
//   [SECTION] Accessors
//   [SECTION] Setters

#include "runner/cyc/machine/machine.h"

#include <cstring>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/bandai_eeprom.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/ppu.h"

namespace {

// Mapper numbers that gate features here: MMC3 alone accepts extra scanlines, the Disk System gets
// linear RAM at $6000 and refuses PAL, and only Datach takes barcodes.
constexpr uint16_t MAPPER_MMC3 = 4;
constexpr uint16_t MAPPER_FDS = 20;
constexpr uint16_t MAPPER_DATACH = 157;

// Upper bound for machine_set_extra_scanlines; any larger count is rejected.
constexpr unsigned EXTRA_SCANLINES_MAX = 262;

// The BIOS must be exactly this size. It becomes 2 PRG banks of 4096 bytes, and the CHR RAM
// becomes 8 banks of 1024 bytes.
constexpr uint32_t FDS_BIOS_SIZE = 8192;
constexpr uint32_t FDS_RAM_SIZE = 32768;
constexpr uint32_t FDS_CHR_RAM_SIZE = 8192;

// An aim of -1 marks off screen. With dot_counter and light_until both 0, machine_zapper_status
// reports no light.
void zapper_clear() {
    zapper.port = 0;
    zapper.trigger = 0;
    zapper.aim_x = -1;
    zapper.aim_y = -1;
    zapper.dot_counter = 0;
    zapper.light_until = 0;
}

// Power-on RAM: $F0 where bits 1 and 4 of the offset agree, $0F where they
// differ (F0 F0 0F 0F ... inverted every 16 bytes).
void ram_fill(int32_t mode) {
    // Any mode other than zeros or ones takes the pattern. For example, i=2 gives ((1^0)&1)=1, so
    // $0F, and i=16 gives ((8^1)&1)=1, so $0F.
    for (uint32_t i = 0; i < sizeof hw.ram; ++i) {
        uint8_t value;
        switch (mode) {
            case RAM_INIT_ZEROS: value = 0x00; break;
            case RAM_INIT_ONES: value = 0xFF; break;
            default: value = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0; break;
        }
        hw.ram[i] = value;
    }
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Power-on
//-----------------------------------------------------------------------------

void machine_power_on(uint8_t alignment) {
    // The palette is built on the first power-on only. The flag lives in machine_cfg, so the
    // memset of hw below does not clear it.
    if (!machine_cfg.palette_built) {
        rgb_palette_build();
        machine_cfg.palette_built = 1;
    }
    std::memset(&hw, 0, sizeof hw);
    region.pal = machine_cfg.region == REGION_PAL ? 1 : 0;
    // PAL takes a phase of 0-4 from alignment mod 5, while hw.align keeps alignment mod 4.
    // Alignment 7 gives phase 2 and align 3.
    region.phase = region.pal ? static_cast<uint8_t>(alignment % 5) : 0;
    std::memset(&extra_lines, 0, sizeof extra_lines);
    zapper_clear();
    hw.align = alignment & 3;
    event_ring_reset();
    ram_fill(machine_cfg.ram_init);
    cart_reset();
    ppu_power_on();
    apu_power_on();
    run_ctl.cpu_stop = 0;
    run_ctl.dma_stolen = 0;

    // The part of the first cycle's tick 0 that precedes it: only its phase B
    // and the APU step; a phase A and the M2 clock on tick 0 belong to the cycle.
    const bool phase_b_on_tick0 = region.pal ? region.phase == 2 : hw.align == 2;
    // NTSC with align 2, or PAL with phase 2 (alignment 2, 7, 12...), runs phase B before the
    // first cycle.
    if (phase_b_on_tick0) ppu_phase_b();
    apu_step();
    // Tick 0's pre-cycle part is done, so counting resumes at tick 1.
    hw.tick = 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Disk System loader
//-----------------------------------------------------------------------------

bool machine_load_fds(const uint8_t* bios, size_t bios_size, const uint8_t* image, size_t image_size,
                      const fds_load_options* options) {
    // A missing or wrongly sized BIOS fails before anything is allocated, and the loaded cart is
    // left as it was.
    if (!bios || bios_size != FDS_BIOS_SIZE) return false;

    uint8_t* prg = cart_buffer_new(FDS_BIOS_SIZE);
    uint8_t* chr = cart_buffer_new(FDS_CHR_RAM_SIZE);
    // A null options record means the defaults; the disk loader reads it that way.
    if (!prg || !chr || !fds_load_disk(image, image_size, options)) {
        cart_buffer_free(prg);
        cart_buffer_free(chr);
        return false;
    }
    std::memcpy(prg, bios, FDS_BIOS_SIZE);

    // The old buffers are released and cart is zeroed only after the new disk has loaded.
    cart_buffer_free(cart.prg);
    cart_buffer_free(cart.chr);
    std::memset(&cart, 0, sizeof cart);

    cart.header.prg_rom_size = FDS_BIOS_SIZE;
    cart.header.prg_ram_size = FDS_RAM_SIZE;
    cart.header.chr_ram_size = FDS_CHR_RAM_SIZE;
    cart.header.mapper = MAPPER_FDS;
    cart.header.vertical = 1;

    run_ctl.native_suspended = 0;

    cart.prg = prg;
    cart.prg_size = FDS_BIOS_SIZE;
    // 8192 / 4096 = 2 PRG banks; 8192 / 1024 = 8 CHR banks.
    cart.prg_banks = FDS_BIOS_SIZE / 4096;
    cart.chr = chr;
    cart.chr_size = FDS_CHR_RAM_SIZE;
    cart.chr_banks = FDS_CHR_RAM_SIZE / 1024;
    cart.chr_is_ram = 1;
    cart.chr_ram_offset = 0;
    cart.chr_ram_size = FDS_CHR_RAM_SIZE;
    cart.mapper = MAPPER_FDS;
    cart.prg_ram_size = FDS_RAM_SIZE;
    cart.mirroring = MIRROR_VERTICAL;

    // cart_reset runs after every field is set, so it sees the Disk System configuration.
    cart_reset();
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Accessors
//-----------------------------------------------------------------------------

uint8_t* machine_prg_ram(uint32_t* size) {
    // Without PRG RAM, size is set to 0 and null is returned.
    if (!cart.prg_ram_present) {
        *size = 0;
        return nullptr;
    }
    *size = cart.prg_ram_size;
    return cart.prg_ram;
}

// Only an NES 2.0 header with timing 1 counts as PAL; older headers always give false.
bool machine_header_pal() { return cart.header.nes2 && cart.header.timing == 1; }

uint8_t* machine_chr_ram(uint32_t* size) {
    if (cart.chr_ram_size == 0) {
        *size = 0;
        return nullptr;
    }
    *size = cart.chr_ram_size;
    // CHR RAM may start partway into the CHR buffer, at chr_ram_offset.
    return cart.chr + cart.chr_ram_offset;
}

int machine_output_stage() { return audio_output_stage(); }

const char* machine_output_stage_name(int mode) {
    switch (mode) {
        case AUDIO_STAGE_NES: return "nes";
        case AUDIO_STAGE_FAMICOM: return "famicom";
        default: return "default";
    }
}

double machine_cpu_clock_hz() { return region.pal ? 1662607.03125 : 1789772.6666666667; }

uint8_t* machine_cpu_ram() { return hw.ram; }

uint64_t machine_cycles() { return hw.cycles; }

bool machine_peek(uint16_t address, uint8_t* value) {
    // $0000-$1FFF mirrors 2 KB of RAM, so $0801 reads ram[1].
    if (address < 0x2000) {
        *value = hw.ram[address & 0x7FF];
        return true;
    }
    if (address >= 0x8000) {
        // One prg_off entry per 4 KB window: $C123 gives index 4, and the entry is ORed with $123.
        const uint32_t entry = cart.prg_off[(address >> 12) & 7];
        // Open-bus windows report no value rather than a made-up byte.
        if (entry & PRG_OFF_OPEN_BUS) return false;
        const uint32_t offset = entry | (address & 0xFFFu);
        *value = (entry & PRG_OFF_RAM) ? cart.prg_ram[offset & 0x1FFFF] : cart.prg[offset];
        return true;
    }
    // $6000-$7FFF; without PRG RAM this returns false. $2000-$5FFF falls through to false, so
    // peeking never touches registers.
    if (address >= 0x6000) {
        if (!cart.prg_ram_present || cart.prg_ram_size == 0) return false;
        // The Disk System's RAM is linear from $6000.
        if (cart.mapper == MAPPER_FDS)
            *value = cart.prg_ram[address - 0x6000];
        else
            *value = cart.prg_ram[(cart.prg_ram_window + (address & 0x1FFFu)) % cart.prg_ram_size];
        return true;
    }
    return false;
}

bool machine_is_mmc3() { return cart.mapper == MAPPER_MMC3; }

ppu_frame* machine_ppu_frame() { return &ppu_picture; }

double machine_frame_seconds() { return region.pal ? 0.019997208826311463 : 0.016639267339780495; }

const char* machine_product_id() { return "tarvoline"; }

uint8_t* machine_nametable_ram(uint32_t* size) {
    *size = cart.header.four_screen ? 4096 : 2048;
    return ppu.nametable_ram;
}

uint8_t* machine_oam() { return ppu.oam; }

uint8_t* machine_palette_ram() { return ppu.palette_ram; }

uint32_t fnv1a32(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;  // FNV-1a 32-bit offset basis
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;  // FNV 32-bit prime
    }
    return hash;
}

// Hashes the whole PRG ROM with FNV-1a.
uint32_t machine_prg_rom_hash() { return fnv1a32(cart.prg, cart.prg_size); }

bool machine_barcode_enter(const char* digits, uint32_t cycles_per_module) {
    // Only the Datach mapper accepts a barcode. The current cycle count is passed so the code is
    // timed from now.
    if (cart.mapper != MAPPER_DATACH) return false;
    return datach_load_barcode(digits, cycles_per_module, hw.cycles);
}

//-----------------------------------------------------------------------------
// [SECTION] Setters
//-----------------------------------------------------------------------------

void machine_set_output_stage(int mode) { audio_output_set_stage(mode); }

// A rate of zero or below disables output.
bool machine_audio_enable(int rate) { return audio_output_configure(rate > 0, rate); }

void machine_set_buttons(int port, uint8_t bits) {
    // The APU is synced before the write so the new bits apply only from this point. port & 1
    // keeps the index at 0 or 1.
    apu_sync();
    apu.buttons[port & 1] = bits;
}

bool machine_set_extra_scanlines(unsigned count) {
    if (count > EXTRA_SCANLINES_MAX) return false;
    // A count of 0 is always accepted; a nonzero count needs MMC3 and must be at most 262.
    if (count != 0 && cart.mapper != MAPPER_MMC3) return false;
    extra_lines.scanlines = static_cast<uint16_t>(count);
    ppu_status_window_drop();
    return true;
}

bool machine_set_region(int new_region) {
    // NTSC is always accepted; PAL is refused for the Disk System.
    const bool accepted =
        new_region == REGION_NTSC || (new_region == REGION_PAL && cart.mapper != MAPPER_FDS);
    if (!accepted) return false;
    machine_cfg.region = new_region;
    return true;
}

void machine_zapper_aim(unsigned x, unsigned y, bool trigger) {
    // Aims outside 256x240 are stored as -1 on both axes.
    const bool on_screen = x < 256 && y < 240;
    zapper.aim_x = on_screen ? static_cast<int16_t>(x) : -1;
    zapper.aim_y = on_screen ? static_cast<int16_t>(y) : -1;
    zapper.trigger = trigger ? 1 : 0;
}

bool machine_zapper_port(unsigned port) {
    // Ports 0-2 are accepted. Switching clears aim, trigger and light state first.
    if (port > 2) return false;
    zapper_clear();
    zapper.port = static_cast<uint8_t>(port);
    ppu_status_window_drop();
    return true;
}

void machine_zapper_status(zapper_status* out) {
    out->port = zapper.port;
    out->x = zapper.aim_x;
    out->y = zapper.aim_y;
    out->trigger = zapper.trigger;
    // Light is reported while dot_counter is below light_until.
    out->light = zapper.dot_counter < zapper.light_until ? 1 : 0;
}
