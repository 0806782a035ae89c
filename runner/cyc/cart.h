// cart.h - the board framework: bank tables, the supported-board table and
// the hooks through which the machine hands bus events to the loaded board.
// Boards are not objects: every hook switches on cart.mapper.
#pragma once

#include <cstdint>

#include "machine_state.h"

struct board_info {
    uint32_t mapper;
    const char* name;
    uint8_t watch_ppu_bus;
};
extern const board_info board_table[];
extern const int board_table_count;

bool cart_board_supported(uint32_t mapper);
void cart_reset();

// CPU side.
bool cart_cpu_read(uint16_t address, uint8_t* value);  // $4020-$7FFF; true: board drives the bus
void cart_read_side_effects(uint16_t address, uint8_t value);  // after every read of $8000-$FFFF
void cart_cpu_write(uint16_t address, uint8_t value);  // $4020-$FFFF (MMC5: every address)
void cart_m2_clock();                                  // once per cycle while needs_m2
void cart_disk_tick();                                 // last tick of each cycle while is_fds
bool cart_irq_line();
bool cart_is_prg_rom(uint16_t address);
bool cart_outer_bank_consistent();

// PPU side.
uint8_t cart_chr_read(uint16_t pattern_address);
uint16_t cart_nametable_offset(uint16_t ppu_address);  // CIRAM offset 0 or 1024 (board-specific mirroring)
bool cart_nametable_read(uint16_t ppu_address, bool read_strobe, uint8_t* value);  // true: board owns it
bool cart_nametable_write(uint16_t ppu_address, uint8_t value);  // true: board took it
uint16_t cart_ciram_index(uint16_t ppu_address);       // CIRAM index for an unclaimed nametable access
void cart_ppu_addr_watch(uint16_t ppu_address);        // after phase A while watch_ppu_bus
void cart_ppu_read_end(uint8_t read_strobe);
void cart_ppudata_read();                              // before each CPU read of $2007

// Mixer side.
double cart_audio_sample();
bool cart_default_output_stage();  // true: "famicom"

// Bank-table operations (banks are masked to the buffer).
void cart_set_prg_32k(uint32_t bank);
void cart_set_prg_16k(int half, uint32_t bank);
void cart_set_prg_8k(int slot, uint32_t bank);  // slot 0..3: $8000, $A000, $C000, $E000
void cart_set_chr_8k(uint32_t bank);
void cart_set_chr_4k(int half, uint32_t bank);
void cart_set_chr_1k(int slot, uint32_t bank);
void cart_identity_banks();
void cart_fixed_last_banks();
