// state_field.h - one named field of a machine block. Tables of these rows
// drive the text dumps and the fingerprints of the PPU and APU blocks, so a
// field that is not in a table is neither dumped nor hashed.
#pragma once

#include <cstdint>

struct state_field {
    const char* name;
    uint64_t offset;  // byte offset inside the block
    uint64_t size;    // byte count
};
