// state_field.h - one named field of a machine block. Tables of these rows
// drive the text dumps and the fingerprints of the PPU and APU blocks, so a
// field that is not in a table is neither dumped nor hashed.
#pragma once

#include <cstdint>
#include <cstdio>

struct state_field {
    const char* name;
    uint64_t offset;  // byte offset inside the block
    uint64_t size;    // byte count
};

// "<prefix><name> <bytes>" per row, a blank before every 32 bytes.
void state_fields_dump(FILE* file, const char* prefix, const void* block, const state_field* rows, int count);
// acc = acc x 131 + byte over every row's bytes, in table order.
uint64_t state_fields_fold(uint64_t acc, const void* block, const state_field* rows, int count);
