// rom_database.cpp - the ROM database: corrections for known images whose
// old headers lack facts, keyed by the CRC-32 of their PRG and CHR ROM.
#include "runner/cyc/machine/rom_image.h"

// The built-in table ships without rows: a row goes in only when its image
// and its correction are verified public facts, and none is yet. Old headers
// therefore get the per-board defaults and the post-rules alone.
static constexpr rom_fixup_table_view builtin_table = {nullptr, 0};

static rom_fixup_table_view active_table = builtin_table;

rom_fixup_table_view rom_fixup_table() { return active_table; }

void rom_set_fixup_table(rom_fixup_table_view table) {
    active_table = (table.rows && table.count) ? table : builtin_table;
}
