// cart.h - the board framework: bank tables, the supported-board table and
// the hooks through which the machine hands bus events to the loaded board.
// Boards are not objects: every hook switches on cart.mapper.
//
// The bus reads $8000-$FFFF straight through cart.prg_off and the PPU reads
// pattern memory through cart.chr_off; board code runs per access only for
// $4020-$7FFF, for writes, for nametable accesses and for boards that watch
// fetches. Boards that are not in board_table get the neutral answer of
// every hook (they cannot be loaded anyway).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/cyc/machine/machine_state.h"

constexpr uint16_t CART_MAPPER_NROM = 0;
constexpr uint16_t CART_MAPPER_MMC5 = 5;
constexpr uint16_t CART_MAPPER_FDS = 20;  // the Disk System's RAM adapter

// The Disk System's 32 KB of RAM: prg_ram from $6000; its RAM-view slots
// follow the 2 KB of CPU RAM.
constexpr uint16_t CART_FDS_RAM_FIRST = 0x6000, CART_FDS_RAM_LAST = 0xDFFF;
constexpr uint32_t CART_FDS_RAM_SLOT_BASE = 0x5800;  // $6000 is slot $800

struct board_info {
    uint32_t mapper;
    const char* name;       // documents the row; the program never reads it
    uint8_t watch_ppu_bus;  // the board wants cart_ppu_addr_watch calls
};
extern const board_info board_table[];
extern const int board_table_count;

bool cart_board_supported(uint32_t mapper);  // true: mapper is a row of board_table
void cart_reset();  // power-on state of the board; volatile PRG RAM cleared, NVRAM kept

// PRG and CHR buffers. The loaders allocate them with cart_buffer_new and
// release the previous machine's with cart_buffer_free, so both sides agree
// on the allocator.
uint8_t* cart_buffer_new(size_t size);  // zero-filled; null when the allocation fails
void cart_buffer_free(uint8_t* buffer);  // null is fine

// CPU side.
bool cart_cpu_read(uint16_t address, uint8_t* value);  // $4020-$7FFF; value holds the bus on entry; true: board drives it
void cart_read_side_effects(uint16_t address, uint8_t value);  // after every read of $8000-$FFFF
void cart_cpu_write(uint16_t address, uint8_t value);  // $4020-$FFFF (MMC5: every address)
void cart_m2_clock();                                  // once per cycle while needs_m2
void cart_disk_tick();                                 // last tick of each cycle while is_fds
bool cart_irq_line();                                  // true: the board pulls IRQ
// $8000+ and its prg_off entry is ROM; inline, as the frame runner asks at every instruction.
inline bool cart_is_prg_rom(uint16_t address) {
    return address >= 0x8000 && (cart.prg_off[(address >> 12) & 7] & (PRG_OFF_RAM | PRG_OFF_OPEN_BUS)) == 0;
}
bool cart_outer_bank_consistent();                     // false: the PRG outer bank depends on the PPU
uint8_t cart_bus_conflict(uint16_t address, uint8_t value);  // $8000-$FFFF: value AND the byte mapped there
void cart_wram_store(uint16_t address, uint8_t value);  // $6000-$7FFF into the RAM window, enables aside; no RAM: nothing

// PPU side. Pattern slots in cart.ciram_slots are CIRAM; the PPU serves those
// itself and calls the two pattern hooks only for the others.
uint8_t cart_chr_read(uint16_t pattern_address);
void cart_chr_write(uint16_t pattern_address, uint8_t value);  // stored only into a writable slot
uint16_t cart_nametable_offset(uint16_t ppu_address);  // CIRAM offset 0 or 1024 (board-specific mirroring)
bool cart_nametable_read(uint16_t ppu_address, bool read_strobe, uint8_t* value);  // true: board owns it
bool cart_nametable_write(uint16_t ppu_address, uint8_t value);  // true: board took it
uint16_t cart_ciram_index(uint16_t ppu_address);       // CIRAM index for an unclaimed nametable access
// True: nametable reads follow the mirroring (or four screens) and pattern
// reads come from chr_off, so the PPU may read them without the hooks.
bool cart_ppu_reads_plain();
void cart_ppu_addr_watch(uint16_t ppu_address);        // after phase A while watch_ppu_bus
void cart_ppu_read_end(uint8_t read_strobe);
void cart_ppudata_read();                              // before each CPU read of $2007

// Mixer side.
double cart_audio_sample();
bool cart_has_audio();  // false: cart_audio_sample is always 0
// Boards whose sound keeps the level of its last steps (the Disk System): a
// mixer behind the bus reads them by the board's step count instead of
// recording cart_audio_sample every cycle.
bool cart_audio_history();
uint32_t cart_audio_clock();  // the board's sound steps clocked so far (wraps)
void cart_audio_levels(uint32_t first, uint32_t n, double* out);  // levels after steps first..first+n-1
bool cart_default_output_stage();  // true: "famicom"

// Bank-table operations (banks are masked to the buffer).
void cart_set_prg_32k(uint32_t bank);
void cart_set_prg_16k(int half, uint32_t bank);
void cart_set_prg_8k(int slot, uint32_t bank);  // slot 0..3: $8000, $A000, $C000, $E000
void cart_set_chr_8k(uint32_t bank);
void cart_set_chr_4k(int half, uint32_t bank);
void cart_set_chr_1k(int slot, uint32_t bank);
void cart_identity_banks();     // first 32 KB of PRG, first 8 KB of CHR
void cart_fixed_last_banks();   // first 16 KB at $8000, last 16 KB at $C000, CHR identity

// Board families, called by the framework only. Each switches on cart.mapper
// and leaves boards of other families alone. Writes a family's registers do
// not claim fall through to the generic PRG RAM rule.
bool chip_power_on();                                      // true: a mapper-chip board set its banking (boards_chip.cpp)
bool chip_cpu_write(uint16_t address, uint8_t value);      // true: a register took the write
bool chip_cpu_read(uint16_t address, uint8_t* value, bool* driven);  // true: the board owns the address
void chip_ppu_addr_watch(uint16_t ppu_address);            // MMC1's A12 follower and the A12 counters
void chip_chr_fetch(uint16_t pattern_address);             // MMC2/MMC4 latch fetches
void chip_ppu_read_end();                                  // MMC2/MMC4: a pending latch switch lands
uint16_t chip_nametable_offset(uint16_t ppu_address);      // boards wiring CIRAM A10 themselves
bool chip_nametable_read(uint16_t ppu_address, uint8_t* value);  // true: the board owns the access
bool chip_nametable_write(uint16_t ppu_address, uint8_t value);  // true: the board took the write
bool licensee_power_on();                                  // true: a VRC2/4, Sunsoft, Irem, Taito or Jaleco board (boards_licensee.cpp)
bool licensee_cpu_write(uint16_t address, uint8_t value);  // true: a register (or the board's own $6000-$7FFF) took the write
bool licensee_cpu_read(uint16_t address, uint8_t* value, bool* driven);  // true: the board owns the address
bool licensee_wires_ciram();                               // the board drives CIRAM A10 itself (207)
uint16_t licensee_nametable_offset(uint16_t ppu_address);
bool licensee_nametable_read(uint16_t ppu_address, uint8_t* value);  // true: CHR-ROM nametables (Sunsoft-4)
bool licensee_nametable_write();  // true: CHR-ROM nametables swallow nametable writes (Sunsoft-4)
// The discrete and small boards (boards_discrete.cpp).
bool sound_board_power_on();                               // true: a VRC6, VRC7 or FME-7 board (boards_sound.cpp)
bool sound_board_cpu_write(uint16_t address, uint8_t value);  // true: a register took the write
bool sound_board_cpu_read(uint16_t address, uint8_t* value, bool* driven);  // true: the board owns the address
bool sound_board_wires_ciram();                            // VRC6 drives CIRAM A10 itself
uint16_t sound_board_nametable_offset(uint16_t ppu_address);
bool sound_board_nametable_read(uint16_t ppu_address, uint8_t* value);  // true: VRC6 nametables from CHR
bool sound_board_nametable_write(uint16_t ppu_address, uint8_t value);  // true: the board took the write
bool cart_is_bandai_fcg();                                 // mapper 16, 153, 157 or 159 (boards_bandai.cpp)
void bandai_update_banks();                                // recompute the tables from the registers
bool bandai_write(uint16_t address, uint8_t value);        // true: a register took the write
bool bandai_cpu_read(uint16_t address, uint8_t* value, bool* driven);  // $6000-$7FFF port
void bandai_ppu_addr_watch(uint16_t ppu_address);          // 153, 157: the PPU's 1 KB quarter
void discrete_power_on();                                  // power-on banking
bool discrete_cpu_write(uint16_t address, uint8_t value);  // true: a board register took the write
bool discrete_cpu_read(uint16_t address, uint8_t* value);  // $4020-$7FFF reads a board serves itself
uint8_t discrete_chr_read(uint16_t pattern_address, uint8_t data);  // CHR gating (93, 185)
void discrete_ppu_addr_watch(uint16_t ppu_address);        // Oeka Kids' nametable latch
void discrete_ppudata_read();                              // CNROM protection's $2007 count
// MMC5 (boards_mmc5.cpp). It owns every nametable access and maps pattern
// reads itself, so the PPU reaches its CHR through these and not chr_off.
void mmc5_power_on();
void mmc5_cpu_write(uint16_t address, uint8_t value);      // every CPU write, $2000/$2001 included
bool mmc5_cpu_read(uint16_t address, uint8_t* value);      // $4020-$7FFF; true: the board drives the bus
void mmc5_read_side_effects(uint16_t address, uint8_t value);  // NMI vector fetch, PCM read mode
void mmc5_m2_clock();                                      // idle-strobe frame end and the cycle timer
bool mmc5_irq_line();
uint8_t mmc5_chr_read(uint16_t pattern_address);           // tracks the fetch, then reads
void mmc5_chr_write(uint16_t pattern_address, uint8_t value);
uint8_t mmc5_nametable_read(uint16_t ppu_address, bool read_strobe);  // tracks strobed reads
void mmc5_nametable_write(uint16_t ppu_address, uint8_t value);
void mmc5_ppu_read_end();                                  // the read strobe fell: the next read is a new one
// A pattern address to its CHR offset as MMC5 maps it now: for the PPU's
// fetches and data port and for CHR peeks outside the machine.
uint32_t cart_mmc5_chr_address(uint16_t pattern_address);
