// Battery-backed regions and battery-save files.
#include "runner/cyc/runner/battery.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "runner/cyc/machine/machine_state.h"

namespace {

constexpr uint16_t MAPPER_MMC5 = 5;
constexpr uint16_t MAPPER_N163 = 19;
constexpr uint16_t MAPPER_DATACH = 157;
constexpr uint64_t MMC5_EXRAM_SIZE = 1024;
constexpr uint64_t N163_INTERNAL_RAM = 128;  // the chip's sound/internal RAM at the start of exram

// Battery PRG RAM lies right behind the volatile PRG RAM, battery CHR RAM
// right behind the volatile CHR RAM.
void add_nvram_pieces(battery_region* r) {
    // Battery PRG RAM is taken only when it fits in cart.prg_ram after the volatile part. For
    // example, prg_ram_size 0 and prg_nvram_size 8192 give piece 0 = prg_ram[0..8191].
    const rom_header_info& h = cart.header;
    if (h.prg_nvram_size && h.prg_ram_size + h.prg_nvram_size <= sizeof cart.prg_ram) {
        r->data[0] = cart.prg_ram + h.prg_ram_size;
        r->size[0] = h.prg_nvram_size;
    }
    // The 64-bit sum keeps a large pair of header sizes from wrapping past the chr_size check.
    // This piece is skipped when no CHR memory is present.
    if (h.chr_nvram_size && cart.chr && uint64_t(h.chr_ram_size) + h.chr_nvram_size <= cart.chr_size) {
        r->data[1] = cart.chr + h.chr_ram_size;
        r->size[1] = h.chr_nvram_size;
    }
}

// Pieces left unset have size 0 from value-initialisation, so they add nothing.
uint64_t region_total(const battery_region& r) { return r.size[0] + r.size[1] + r.size[2]; }

}  // namespace

// Region 1 exists only for mapper 157, as its first EEPROM. Region 0 is the second EEPROM on
// mapper 157, the first EEPROM on mappers 16 and 159, and otherwise the NVRAM pieces. MMC5 adds
// its 1024 bytes of exram and N163 its 128 internal bytes as piece 2. Any other index is empty.
battery_region cart_battery_region(int region_index) {
    battery_region r{};
    const uint16_t mapper = cart.mapper;
    // An EEPROM of size 0 contributes no piece.
    auto eeprom_piece = [&r](eeprom_24cxx& e) {
        if (e.size > 0) {
            r.data[0] = e.data;
            r.size[0] = uint64_t(e.size);
        }
    };
    if (region_index == 1) {
        if (mapper == MAPPER_DATACH) eeprom_piece(cart.eeprom[0]);
        return r;
    }
    if (region_index != 0) return r;
    if (mapper == MAPPER_DATACH) {
        eeprom_piece(cart.eeprom[1]);
    } else if (mapper == 16 || mapper == 159) {
        eeprom_piece(cart.eeprom[0]);
    } else {
        add_nvram_pieces(&r);
        const rom_header_info& h = cart.header;
        if (mapper == MAPPER_MMC5 && (h.battery || h.prg_nvram_size)) {
            r.data[2] = cart.exram;
            r.size[2] = MMC5_EXRAM_SIZE;
        } else if (mapper == MAPPER_N163 && (h.battery || h.submapper == 1)) {
            r.data[2] = cart.exram;
            r.size[2] = N163_INTERNAL_RAM;
        }
    }
    return r;
}

uint64_t machine_battery_size(int region_index) { return region_total(cart_battery_region(region_index)); }

// Packs pieces 0, 1 and 2 back to back, skipping empty ones. size must equal the region's total
// exactly, and a null buffer is accepted only for size 0.
bool machine_battery_read(int region_index, uint8_t* buffer, uint64_t size) {
    const battery_region r = cart_battery_region(region_index);
    if (size != region_total(r) || (size && !buffer)) return false;
    for (int i = 0; i < 3; ++i) {
        if (!r.size[i]) continue;
        std::memcpy(buffer, r.data[i], r.size[i]);
        buffer += r.size[i];
    }
    return true;
}

// The inverse of machine_battery_read: the buffer is split across the pieces in the same order.
bool machine_battery_write(int region_index, const uint8_t* buffer, uint64_t size) {
    const battery_region r = cart_battery_region(region_index);
    if (size != region_total(r) || (size && !buffer)) return false;
    for (int i = 0; i < 3; ++i) {
        if (!r.size[i]) continue;
        std::memcpy(r.data[i], buffer, r.size[i]);
        buffer += r.size[i];
    }
    return true;
}

// A null path means there is nothing to load. A region without storage is an error. A missing file
// keeps fresh memory and succeeds. A too-large file falls through with a null buffer, so it is
// reported as invalid rather than unreadable. Any other length is rejected before memory is
// touched.
bool battery_save_load(const char* path, int region_index) {
    if (!path) return true;
    const uint64_t size = machine_battery_size(region_index);
    if (size == 0) {
        std::fprintf(stderr, "save region %u has no nonvolatile storage\n", unsigned(region_index));
        return false;
    }
    file_replace_sweep(path, false);
    size_t length = 0;
    file_read_result read;
    uint8_t* buffer = file_read_whole(path, size, &length, &read);
    if (!buffer && read.status == FILE_READ_MISSING) return true;  // first run: fresh memory
    if (!buffer && read.status != FILE_READ_TOO_LARGE) {
        std::fprintf(stderr, "cannot read save %s: %s\n", path, file_read_why(&read));
        return false;
    }
    const bool ok = buffer && length == size && machine_battery_write(region_index, buffer, size);
    std::free(buffer);
    if (!ok) std::fprintf(stderr, "invalid save %s: expected exactly %zu bytes\n", path, size_t(size));
    return ok;
}

// A null path succeeds; a region without storage fails without a message. The region is gathered
// into a temporary buffer and written in one atomic replacement, so a failure keeps the old file.
bool battery_save_store(const char* path, int region_index) {
    if (!path) return true;
    const uint64_t size = machine_battery_size(region_index);
    if (size == 0) return false;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
    const bool ok = buffer && machine_battery_read(region_index, buffer, size) && file_replace_atomic(path, buffer, size);
    std::free(buffer);
    if (!ok) std::fprintf(stderr, "cannot write save %s; previous file retained\n", path);
    return ok;
}

bool battery_saves_store(const char* const paths[2]) {
    // Both regions are stored before the results are combined, so a failure of the first does not
    // skip the second.
    const bool first = battery_save_store(paths[0], 0);
    const bool second = battery_save_store(paths[1], 1);
    return first && second;
}
