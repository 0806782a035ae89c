// state_hash.h - FNV-1a folds for tests that compare long runs both ways and
// keep one word per step or frame instead of whole copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"

struct fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void fold(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    }
};

// Everything the PPU shows: its block, the picture, the opacity mask, the
// line snapshots, and the cycle count it reached them at.
inline uint64_t ppu_capture_hash() {
    fnv h;
    h.fold(&ppu, sizeof ppu);
    h.fold(ppu_picture.pixels, sizeof ppu_picture.pixels);
    h.fold(bg_opaque_mask, sizeof bg_opaque_mask);
    h.fold(ppu_line_snapshot, sizeof ppu_line_snapshot);
    h.fold(&hw.cycles, sizeof hw.cycles);
    return h.h;
}
