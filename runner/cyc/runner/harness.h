// harness.h - scripted drivers for the AccuracyCoin test cartridge: the
// run-all driver with its report, and the spam driver that hammers two rows
// with random A presses. Both read the cartridge's page table from its PRG
// ROM (scans bounded by the ROM's size) and the menu state from CPU RAM, and
// return the controller-1 byte for the next frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct acccoin_driver {
    int32_t step, step_frames, idle_frames;
    int32_t start_presses;   // Start pressed without the test run beginning
    uint8_t finished, timed_out;
    uint8_t never_started;   // gave up: the tests never began (not the test cartridge?)
};

struct acccoin_result {
    int32_t passed, failed, skipped, not_run, total;
};

struct spam_state {
    int32_t step, step_frames, page, row;
    uint32_t random;
    uint16_t address_a, address_b;
    int32_t last_a, last_b;
    int32_t results, passed, total_frames;
    uint8_t dpad;
};

void acccoin_driver_reset(acccoin_driver* d);
uint8_t acccoin_driver_step(acccoin_driver* d, const uint8_t* cpu_ram);
acccoin_result acccoin_report(const uint8_t* prg, size_t prg_size, const uint8_t* cpu_ram, FILE* file, bool verbose);

void spam_setup(spam_state* s, const uint8_t* prg, size_t prg_size, int page, int row, uint32_t seed, bool dpad);
uint8_t spam_step(spam_state* s, const uint8_t* cpu_ram, FILE* file);
uint16_t spam_find_row(const uint8_t* prg, size_t prg_size, int page, int row);
