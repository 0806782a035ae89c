// Dump and fingerprint of a block described by state_field rows.
#include "runner/cyc/machine/state_field.h"

// Each row prints on its own line, and a space goes before bytes 0, 32, 64 and so on; a 40-byte
// field prints as a space, 32 bytes, a space, then 8 bytes. Every row's offset plus size must lie
// inside block.
void state_fields_dump(FILE* file, const char* prefix, const void* block, const state_field* rows, int count) {
    const uint8_t* base = static_cast<const uint8_t*>(block);
    for (int r = 0; r < count; ++r) {
        std::fprintf(file, "%s%s", prefix, rows[r].name);
        for (uint64_t i = 0; i < rows[r].size; ++i) {
            if (i % 32 == 0) std::fputc(' ', file);
            std::fprintf(file, "%02X", base[rows[r].offset + i]);
        }
        std::fputc('\n', file);
    }
}

// The fold wraps modulo 2^64 and depends on byte and row order. For example, acc 0 with bytes 1
// and 2 gives 1 x 131 + 2 = 133.
uint64_t state_fields_fold(uint64_t acc, const void* block, const state_field* rows, int count) {
    const uint8_t* base = static_cast<const uint8_t*>(block);
    for (int r = 0; r < count; ++r)
        for (uint64_t i = 0; i < rows[r].size; ++i) acc = acc * 131 + base[rows[r].offset + i];
    return acc;
}
