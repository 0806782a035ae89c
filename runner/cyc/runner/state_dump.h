// state_dump.h - the machine's text dumps and its two fingerprints. Two runs
// behave identically exactly when these stay identical. The state dump and
// "hw=" cover the register-like fields, the memory dump and "mem=" the
// memories. All read the machine and change nothing; output errors are
// ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runner/cyc/machine/state_field.h"

void machine_dump_state(FILE* file);
uint64_t machine_hash_state();       // "hw=" of the hash line
void machine_dump_memory(FILE* file);
uint64_t machine_hash_memory();      // "mem=" of the hash line

void cart_dump_state(FILE* file);
uint64_t cart_hash_state(uint64_t seed);
void apu_dump_state(FILE* file);
uint64_t apu_hash_state(uint64_t seed);
uint64_t ppu_hash_state(uint64_t seed);

// Table-driven parts: "<prefix><name>" and the field's bytes, low byte first,
// a space before byte 0 and before every 32nd byte after it.

// The field table of apu_state (49 rows, "put" to "buttons").
extern const state_field apu_state_fields[];
extern const int apu_state_field_count;
