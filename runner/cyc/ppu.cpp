// PPU: timing, registers and rendering. The bus reaches it through the two
// half-steps of each dot and the register ports.
#include "runner/cyc/ppu.h"

#include <cstring>

#include "runner/cyc/machine_state.h"

ppu_frame ppu_picture;
uint32_t rgb_palette[512];

// Not yet modelled: the PPU answers with open bus and draws nothing.
void ppu_power_on() { std::memset(&ppu_picture, 0, sizeof ppu_picture); }
void ppu_phase_a() {}
void ppu_phase_b() {}
uint8_t ppu_read_register(uint16_t) { return hw.data_bus; }
void ppu_write_register(uint16_t, uint8_t) {}
void rgb_palette_build() {}
