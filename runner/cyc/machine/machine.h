// machine.h - power-on, the machine loaders and the accessors through which
// the runner, the window and plugins read and steer the machine between
// frames. No accessor advances the clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/cyc/machine/machine_state.h"

struct fds_load_options;
struct ppu_frame;

void machine_power_on(uint8_t alignment);  // 0..3 NTSC, 0..4 PAL; caller validates
bool machine_load_fds(const uint8_t* bios, size_t bios_size, const uint8_t* image, size_t image_size,
                      const fds_load_options* options);  // false: cart_state unchanged
bool machine_load_cartridge(const uint8_t* image, size_t size);  // false: machine unchanged

uint8_t* machine_prg_ram(uint32_t* size);
bool machine_header_pal();
uint8_t* machine_chr_ram(uint32_t* size);
int machine_output_stage();
const char* machine_output_stage_name(int mode);
double machine_cpu_clock_hz();
uint8_t* machine_cpu_ram();
uint64_t machine_cycles();
bool machine_peek(uint16_t address, uint8_t* value);  // side-effect-free; false for registers
bool machine_is_mmc3();
ppu_frame* machine_ppu_frame();
double machine_frame_seconds();
const char* machine_product_id();
uint8_t* machine_nametable_ram(uint32_t* size);
uint8_t* machine_oam();
uint8_t* machine_palette_ram();
uint32_t machine_prg_rom_hash();  // FNV-1a 32 over the PRG ROM (the BIOS on the Disk System)
bool machine_barcode_enter(const char* digits, uint32_t cycles_per_module);
void machine_set_output_stage(int mode);          // 0 board default, 1 "nes", 2 "famicom"
bool machine_audio_enable(int rate);              // audio output on at rate (Hz), off for rate <= 0
void machine_set_buttons(int port, uint8_t bits);
bool machine_set_extra_scanlines(unsigned count);  // refused above 262, or nonzero off mapper 4
bool machine_set_region(int region);               // PAL refused on the Disk System
void machine_zapper_aim(unsigned x, unsigned y, bool trigger);
bool machine_zapper_port(unsigned port);           // refused above 2
void machine_zapper_status(zapper_status* out);

uint32_t fnv1a32(const uint8_t* data, size_t size);
