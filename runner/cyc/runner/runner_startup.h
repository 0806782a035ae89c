// runner_startup.h - the program's entry and its start-up sequence: parse the
// command line, read and identify the image, prove it is the one the native
// code was generated from, load the battery saves, power the machine on and
// start the game plugin. Every failure prints one line and ends with exit
// code 2 before any frame runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/runner/runner_cli.h"

struct run_context {
    run_options opts;
    const char* program;         // argv[0], for the usage text
    uint8_t* image;              // the whole image file; kept for the run (the harnesses read its PRG)
    size_t image_size;
    bool is_disk;
    rom_header_info header;      // parsed header of a cartridge image
    const char* battery_path[2]; // save regions 0 and 1
    const char* disk_save_path;
    const char* bios_path;       // the BIOS file a disk image runs with
    char saves_off[512];         // why a windowed disk game runs without its disk save ("" when it has one)
};

// The description words the identity check hashes, in order.
constexpr int IDENTITY_WORD_COUNT = 15;
void identity_words(const rom_header_info& h, uint32_t out[IDENTITY_WORD_COUNT]);
void identity_words_disk(uint32_t out[IDENTITY_WORD_COUNT]);
uint32_t identity_digest(const uint32_t words[IDENTITY_WORD_COUNT]);  // FNV-1a 32, each word LSB first

// The entry: the process exit code.
int runner_main(int argc, char** argv);

// Steps of the entry, exposed for tests. Both return -1 to go on, else the exit code.
int runner_startup(run_context* ctx);
