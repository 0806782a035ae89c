// rom_image.h - iNES / NES 2.0 images: header parsing, the ROM database that
// corrects old headers, board validation and the cartridge loader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/cyc/machine/machine_state.h"

// One ROM database row: a known image (CRC-32 of PRG+CHR) and its corrections.
struct rom_fixup {
    uint32_t crc32;
    uint16_t mapper;         // corrected board number
    uint16_t header_mapper;  // what such images carry in their header
    uint8_t submapper;
    uint8_t mirroring;       // 0 keep, 1 horizontal, 2 vertical
    uint8_t ram_override;    // 1: prg_ram / prg_nvram replace the header's
    uint8_t reserved0;
    uint16_t prg_ram;
    uint16_t prg_nvram;
    uint8_t four_screen;     // always applied
    uint8_t reserved1[3];
};
static_assert(sizeof(rom_fixup) == 20, "ROM database rows are 20 bytes");

struct rom_fixup_table_view {
    const rom_fixup* rows;
    size_t count;
};

bool rom_parse_header(const uint8_t* image, size_t size, rom_header_info* out);
bool rom_nes2_size(uint8_t lsb, uint8_t msb, uint32_t unit, uint32_t* out);
void rom_apply_fixups(rom_header_info* info, const uint8_t* data, size_t size);
bool board_validate(const rom_header_info* info);
void eeprom_reset(eeprom_24cxx* e, int size);
bool rom_probe_cartridge(const uint8_t* image, size_t size, rom_header_info* out);
bool rom_cartridge_loadable(const rom_header_info* h);   // a board this machine has, with sizes that fit it

// The database the loader consults; tests inject their own table.
rom_fixup_table_view rom_fixup_table();
void rom_set_fixup_table(rom_fixup_table_view table);  // {nullptr, 0} restores the built-in one

uint32_t crc32_chain(uint32_t crc, const uint8_t* data, size_t size);  // zlib/PNG CRC-32, continued
