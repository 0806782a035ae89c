// expansion_audio.h - the sound channels that cartridges add to the console's
// own: MMC5 (two pulses and PCM), VRC6 (two pulses and a sawtooth), Namco 163
// (wavetable channels in its internal RAM), Sunsoft 5B (three tones with
// noise and envelope) and the glue between VRC7 and the FM core (fm_core.h).
//
// All channel state lives in board_regs (machine_state.h) except the VRC7's
// FM core object, which this unit owns and which travels beside cart_state:
// snapshots copy it whole, and a loaded save state rebuilds it from the
// shadow registers. The boards' register decode hands writes to the entry
// points below; cart_m2_clock steps the channels once per CPU cycle and
// cart_audio_sample reads the level in the mixer's units.
#pragma once

#include <cstddef>
#include <cstdint>

struct fm_core;

// Called by the board framework.
void expansion_audio_reset();    // power-on state of the loaded board's sound (creates or frees the VRC7 core)
void expansion_audio_clock();    // one CPU cycle of the loaded board's sound
double expansion_audio_sample(); // the board's level for the mixer; 0 for boards without sound
bool expansion_audio_present();   // false: expansion_audio_sample is always 0

// MMC5: $5000-$5015 writes; the PCM channel's read mode samples every CPU
// read of $8000-$BFFF.
void mmc5_audio_write(uint16_t address, uint8_t value);
void mmc5_audio_pcm_read(uint16_t address, uint8_t value);

// VRC6: reg 0-8 are the three channels' registers ($9000-$9002, $A000-$A002,
// $B000-$B002 after the board's address decode), reg 9 is $9003.
void vrc6_audio_write(int reg, uint8_t value);

// Sunsoft 5B: $C000-$DFFF selects a register, $E000-$FFFF writes it.
void s5b_write_address(uint8_t value);
void s5b_write_data(uint8_t value);
extern double s5b_volume_table[32];  // T[k] = 10^((k - 31) x 1.5 / 20), T[0] = T[1] = 0

// VRC7. vrc7_create_core with recreate (from reset) replaces the core, or
// frees it on other boards; without recreate (the board's sound reset, a
// 0-to-1 change of $E000 bit 6) it resets the existing core in place and
// keeps its vibrato phase. A core that cannot be allocated ends the program
// through vrc7_seams.fatal.
void vrc7_create_core(bool recreate);
void vrc7_write_register(uint16_t address, uint8_t value);  // $9010 address, $9030 data
fm_core* vrc7_core();                   // the live core, null when none
size_t cart_vrc7_size();                // bytes of the core object, 0 without a core
void cart_vrc7_copy_out(void* destination);
void cart_vrc7_copy_in(const void* source);
void cart_vrc7_rebuild();               // after a save state: core state from the shadow registers
// Folds (acc x 131 + value) the core's oscillators, envelope counter, noise
// register and its 18 slots into the cartridge fingerprint; acc unchanged
// without a core.
uint64_t vrc7_fold_core(uint64_t acc);

struct vrc7_seam_ops {
    fm_core* (*create)(uint32_t clock, uint32_t rate);  // fm_core_new
    void (*fatal)(const char* message);                 // prints to stderr and exits with code 1
};
extern vrc7_seam_ops vrc7_seams;
