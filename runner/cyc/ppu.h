// ppu.h - the PPU as the bus sees it: two half-steps per dot and the
// register ports at $2000-$3FFF.
#pragma once

#include <cstdint>

// The picture: pixel = (emphasis << 6) | colour, values 0-511, row-major.
struct ppu_frame {
    uint16_t pixels[240 * 256];
};
extern ppu_frame ppu_picture;

void ppu_power_on();
void ppu_phase_a();                                // first half of a dot
void ppu_phase_b();                                // second half of a dot
uint8_t ppu_read_register(uint16_t address);       // may call bus_run_ticks to place the access
void ppu_write_register(uint16_t address, uint8_t value);
void rgb_palette_build();                          // the 512-entry RGB palette, once per process
extern uint32_t rgb_palette[512];                  // 0x00RRGGBB
