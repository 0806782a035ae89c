// native_tables.h - the tables a code generator emits with its routines: the
// per-4 KB entry bitmaps of the ROM routines, the RAM views and the hook
// sites. All read-only. The dispatcher (frame_runner.h) is their only reader
// on the per-step path.
#pragma once

#include <cstdint>

#include "runner/cyc/native/hooks.h"

// A generated routine: all input and output is machine state.
using native_routine = void (*)();

// One 4 KB CPU window of one PRG chunk.
struct rom_native_page {
    const uint8_t* entry_bitmap;      // 512 bytes, bit (pc & 7) of byte ((pc & 0xFFF) >> 3); null: no entries
    const native_routine* routines;   // four, one per 1 KB quarter; each may be null
};

// Indexed by chunk * 8 + ((pc >> 12) & 7). A set made from the Disk System
// BIOS has ROM_NATIVE_PAGE_COUNT entries (PRG chunks 0 and 1); a set made
// from a cartridge has eight per 4 KB chunk of its PRG ROM, so code in any
// chunk can run natively. A chunk past the table never does.
constexpr int ROM_NATIVE_PAGE_COUNT = 16;
extern const rom_native_page rom_native_pages[];
extern const uint32_t rom_native_page_count;  // at least ROM_NATIVE_PAGE_COUNT

// A byte range a RAM view depends on.
struct ram_view_run {
    uint16_t address;  // CPU address of the first byte
    uint16_t length;
};

// One RAM view: a routine and the exact RAM bytes it was compiled from.
struct ram_view {
    native_routine routine;
    const uint16_t* entries;    // instruction addresses it may be entered at, ascending
    const ram_view_run* runs;   // ascending, neither overlapping nor touching
    const uint8_t* expected;    // the runs' bytes, concatenated in run order
    uint16_t entry_count;       // at least 1
    uint16_t run_count;         // 0: valid without comparison
    uint32_t view_hash;         // identifies the view (printed only)
    uint32_t image_id;          // identifies the image it was compiled from (capture log)
    uint32_t reserved;
};

extern const ram_view* const* ram_view_table;
extern const uint32_t ram_view_table_count;

// Declared hook sites.
extern const hook_site* const hook_site_table;
extern const uint32_t hook_site_table_count;
