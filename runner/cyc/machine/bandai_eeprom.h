// bandai_eeprom.h - the serial EEPROMs of the Bandai FCG / LZ93D50 boards
// (24C01: 128 bytes, 24C02: 256 bytes) and the Datach wiring of two chips on
// one data line, plus the Datach barcode stream that shares their port.
//
// The game drives SCL and SDA bit by bit through a board register; each
// register write hands both line levels to eeprom_clock, which finds the
// edges itself. A write is stored 8949 CPU cycles after its stop condition
// (about 5 ms); until then the chip is deaf to everything, acknowledge,
// start and stop included. The chip state lives in cart.eeprom (machine_state.h).
#pragma once

#include <cstdint>

#include "runner/cyc/machine/machine_state.h"

constexpr uint32_t EEPROM_WRITE_CYCLES = 8949;  // 5 ms at the NTSC CPU clock

// One update of the lines as the chip sees them at CPU cycle `now`. A chip of
// size 0 (absent) ignores everything.
void eeprom_clock(eeprom_24cxx* e, uint8_t scl, uint8_t sda, uint64_t now);
// Stores a finished page write once `now` reaches its commit cycle.
void eeprom_commit_write(eeprom_24cxx* e, uint64_t now);
// Datach: feeds both chips the shared SDA line (the master's level and
// neither chip pulling it low) with their own clocks: the unit's 24C02 from
// ctrl bit 5, the cartridge's 24C01 from bit 3 of the CHR register that the
// PPU is fetching through (reg[bank_select]).
void datach_update_eeproms();

// Barcode stream of the Datach reader. Accepts 8 (EAN-8), 12 (UPC-A, sent
// as EAN-13 with a leading 0) or 13 (EAN-13) digits whose check digit holds
// and a module duration of 1 to 1000000 CPU cycles; refuses anything else and
// then keeps the previous stream.
bool datach_load_barcode(const char* digits, uint32_t module_cycles, uint64_t start_cycle);
// The bit the reader shows at CPU cycle `now`: 1 for a space, 0 for a bar,
// and 0 before the start, after the end and with no barcode loaded.
uint8_t datach_barcode_bit(uint64_t now);
