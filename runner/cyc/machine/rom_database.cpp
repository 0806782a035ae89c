// rom_database.cpp - the ROM database: corrections for known images whose
// old headers lack facts, keyed by the CRC-32 of their PRG and CHR ROM.
#include "runner/cyc/machine/rom_image.h"

#include <iterator>

// Generated from a public software list by tools/rom_database_gen.py; the
// rows are sorted by CRC-32, and no CRC appears twice for one header number.
static constexpr rom_fixup builtin_rows[] = {
#include "runner/cyc/machine/rom_database_rows.inc"
};

static constexpr rom_fixup_table_view builtin_table = {builtin_rows, std::size(builtin_rows)};

static rom_fixup_table_view active_table = builtin_table;

rom_fixup_table_view rom_fixup_table() { return active_table; }

void rom_set_fixup_table(rom_fixup_table_view table) {
    active_table = (table.rows && table.count) ? table : builtin_table;
}
