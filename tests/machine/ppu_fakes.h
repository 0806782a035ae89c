// ppu_fakes.h - the PPU's collaborators, faked for unit tests: an NROM-like
// board with 8 KB of CHR RAM, and a master clock that steps the PPU at the
// ticks the real bus would.
#pragma once

#include <cstdint>

struct ppu_fake_board {
    uint8_t chr[8192];
    int ppudata_reads;    // cart_ppudata_read calls
    int addr_watch_calls; // cart_ppu_addr_watch calls
    int read_end_low;     // cart_ppu_read_end(0) calls
};
extern ppu_fake_board fake_board;

// Power the PPU on with a fresh fake board (vertical mirroring, CHR RAM).
void fake_machine_reset(uint8_t align = 0, bool pal = false);

// One whole PPU dot outside any CPU cycle.
void fake_dot();
void fake_dots(long count);
// Run dots until the PPU stands at (line, dot) after its phase A.
void fake_run_to(uint16_t line, uint16_t dot);

// CPU cycles on the fake master clock: the register port runs inside the cycle.
void fake_cycle();
uint8_t fake_cpu_read(uint16_t address);
void fake_cpu_write(uint16_t address, uint8_t value);
