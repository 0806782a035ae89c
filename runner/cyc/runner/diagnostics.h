// diagnostics.h - the generic memory routines behind --mem-out and the "mem="
// fingerprint: labelled hex rows, the memory dump of the whole machine and
// the hash over the same memories. All read only; output errors are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The memories a dump or hash covers; a null pointer omits that part.
struct diag_memories {
    uint64_t cycles;
    const uint8_t* cpu_ram;        // 2048 bytes
    const uint8_t* nametable_ram;
    size_t nametable_size;         // 2048, or 4096 with four-screen boards
    const uint8_t* oam;            // 256 bytes
    const uint8_t* palette_ram;    // 32 bytes
    const uint8_t* chr_ram;
    size_t chr_ram_size;
    const uint8_t* prg_ram;
    size_t prg_ram_size;
    const uint16_t* picture;       // 256 x 240 palette-index pixels
};

// "%s %04X:" and up to 32 " %02X" bytes (each ANDed with mask) per row.
void diag_hex_rows(FILE* file, const char* label, const uint8_t* data, size_t length, uint8_t mask);
void diag_dump_memory(FILE* file, const diag_memories& m);
uint64_t diag_hash_machine(const diag_memories& m);

// acc = acc * 131 + byte over data, from acc, modulo 2^64.
uint64_t diag_fold(uint64_t acc, const uint8_t* data, size_t length);
