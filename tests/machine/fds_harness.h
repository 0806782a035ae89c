// fds_harness.h - runs the test game and programs on the whole Disk System
// machine: the stand-in BIOS, a disk image, frames with scripted buttons and
// disk events, the disk-action controller and the disk-save timer, in the
// order of the headless loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/cyc/machine/fds.h"

std::string fds_fixture(const char* name);  // a file built next to the tests
std::vector<uint8_t> fds_read_fixture(const char* name);

// Loads the BIOS and the image with the options, opens the disk save (null:
// in memory) and powers on. False when something refused.
bool fds_harness_start(const char* image, const fds_load_options* options, const char* save_path = nullptr);
void fds_harness_auto(bool auto_swap, bool fast_load);  // the automation with the BIOS's anchor

// Controller 1's buttons held over frames [first, last]; released elsewhere.
struct fds_press {
    long first, last;
    uint8_t buttons;
};

// Runs frames [first, last] with the presses, playing scheduled disk events
// and ticking the controller and disk saves like the headless loop.
void fds_harness_run(long first, long last, const std::vector<fds_press>& presses = {});
// Runs from `first` until cpu RAM[address] == value or `limit` frames passed;
// returns the next frame to run, or -1 on timeout.
long fds_harness_run_until(long first, uint16_t address, uint8_t value, long limit);
uint8_t fds_peek(uint16_t address);
