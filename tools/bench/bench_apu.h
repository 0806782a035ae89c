// bench_apu.h - emulated speed with audio output off and on.
#pragma once

// Runs the all-channel tone program (apu_tone_all.nes in asm_bin_dir) on the
// whole machine for a fixed stretch of emulated time, once with audio output
// off and once on at 48 kHz, and prints frames and CPU cycles per host second
// for each. Prints an error line and returns when the program cannot be loaded.
void bench_apu(const char* asm_bin_dir);
