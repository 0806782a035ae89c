// Diagnostics: labelled hex rows, the memory dump and the memory hash.
#include "runner/cyc/runner/diagnostics.h"

#include "runner/cyc/machine/trace.h"

namespace {

// The picture is read as exactly PICTURE_WIDTH * PICTURE_HEIGHT 16-bit pixels, row by row, and the
// dump prints each one as three hex digits.
constexpr int PICTURE_WIDTH = 256;
constexpr int PICTURE_HEIGHT = 240;
constexpr size_t OAM_SIZE = 256;
constexpr size_t PALETTE_SIZE = 32;
constexpr uint8_t PALETTE_MASK = 0x3F;  // palette RAM holds 6-bit colours

}  // namespace

// This is a polynomial fold with multiplier 131 that wraps modulo 2^64, and passing an earlier
// result as acc continues the same hash. Example: bytes 01 02 folded from 0 give (0*131+1)*131+2 =
// 133.
uint64_t diag_fold(uint64_t acc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) acc = acc * 131 + data[i];
    return acc;
}

void diag_hex_rows(FILE* file, const char* label, const uint8_t* data, size_t length, uint8_t mask) {
    // Each row holds 32 bytes and is labelled with its offset, and the last row may be short.
    // Example: a length of 40 prints row 0000 with 32 bytes and row 0020 with 8, while a length of
    // 0 prints nothing.
    for (size_t offset = 0; offset < length; offset += 32) {
        std::fprintf(file, "%s %04X:", label, unsigned(offset));
        const size_t end = offset + 32 < length ? offset + 32 : length;
        for (size_t i = offset; i < end; ++i) std::fprintf(file, " %02X", data[i] & mask);
        std::fputc('\n', file);
    }
}

void diag_dump_memory(FILE* file, const diag_memories& m) {
    std::fprintf(file, "cycles %llu\n", static_cast<unsigned long long>(m.cycles));
    diag_hex_rows(file, "ram", m.cpu_ram, 2048, 0xFF);
    diag_hex_rows(file, "ciram", m.nametable_ram, m.nametable_size, 0xFF);
    diag_hex_rows(file, "oam", m.oam, OAM_SIZE, 0xFF);
    diag_hex_rows(file, "palette", m.palette_ram, PALETTE_SIZE, PALETTE_MASK);
    // Only CHR RAM and PRG RAM are skipped when null. CPU RAM (always 2048 bytes), the nametables,
    // OAM, the palette and the picture are read without any check.
    if (m.chr_ram) diag_hex_rows(file, "chr_ram", m.chr_ram, m.chr_ram_size, 0xFF);
    if (m.prg_ram) diag_hex_rows(file, "wram", m.prg_ram, m.prg_ram_size, 0xFF);
    for (int y = 0; y < PICTURE_HEIGHT; ++y) {
        std::fprintf(file, "frame %3d:", y);
        const uint16_t* row = m.picture + y * PICTURE_WIDTH;
        for (int x = 0; x < PICTURE_WIDTH; ++x) std::fprintf(file, " %03X", row[x]);
        std::fputc('\n', file);
    }
}

uint64_t diag_hash_machine(const diag_memories& m) {
    uint64_t h = m.cycles;
    h = hash_combine(h, diag_fold(0, m.cpu_ram, 2048));
    h = hash_combine(h, diag_fold(0, m.nametable_ram, m.nametable_size));
    uint64_t sprites = diag_fold(0, m.oam, OAM_SIZE);
    // The palette bytes go into the OAM accumulator instead of getting their own combine. They are
    // masked exactly as the dump prints them, so bits 6 and 7 never change the hash.
    for (size_t i = 0; i < PALETTE_SIZE; ++i) sprites = sprites * 131 + (m.palette_ram[i] & PALETTE_MASK);
    h = hash_combine(h, sprites);
    if (m.chr_ram) h = hash_combine(h, diag_fold(0, m.chr_ram, m.chr_ram_size));
    if (m.prg_ram) h = hash_combine(h, diag_fold(0, m.prg_ram, m.prg_ram_size));
    uint64_t picture = 0;
    // The pixels are folded as full 16-bit values rather than bytes.
    for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; ++i) picture = picture * 131 + m.picture[i];
    return hash_combine(h, picture);
}
