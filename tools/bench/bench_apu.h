// bench_apu.h - emulated speed with audio output off and on.
#pragma once

// Runs the all-channel tone program (apu_tone_all.nes in asm_bin_dir) on the
// whole machine for a fixed stretch of emulated time, with audio output off
// and on at 48 kHz, each with the lazy APU clock and with the reference step,
// and prints frames and CPU cycles per host second and the ratio. Prints an error line and returns when the program cannot be loaded.
void bench_apu(const char* asm_bin_dir);
