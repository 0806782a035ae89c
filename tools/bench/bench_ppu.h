// bench_ppu.h - frames per CPU second of the whole machine with the PPU
// drawing and with rendering off (the quiet path), each also with the PPU's
// reference step and the ratio between the two.
#pragma once

// asm_bin_dir: the folder holding the assembled test cartridges
// ppu_split.nes and ppu_sprites.nes (rendering on) and ppu_bench_off.nes
// (rendering off); AccuracyCoin comes from the test cartridge folder.
// Prints one line per scene; a cartridge that cannot be loaded is reported
// on stderr and skipped.
void bench_ppu(const char* asm_bin_dir);
