// apu_harness.h - runs an assembled test program on the whole machine (CPU,
// bus, DMA, APU, PPU, NROM board) and records its audio from the sample ring.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Path of a program built by add_6502_program in this test folder.
std::string apu_program_path(const char* name);

// Loads the image, powers the machine on (alignment 0) and resets the CPU.
// False when the image cannot be read or loaded.
bool apu_machine_start(const std::string& image_path);

// Interprets whole instructions until at least `cycles` more CPU cycles ran.
void apu_machine_run(uint64_t cycles);

// Runs until pc reaches address or max_cycles pass; true when it arrived.
bool apu_machine_run_to(uint16_t address, uint64_t max_cycles);

// Runs until the next instruction's bytes are `bytes` (at most max_cycles);
// true when it got there.
bool apu_machine_run_to_code(const std::vector<uint8_t>& bytes, uint64_t max_cycles);

// The APU's put parity now (the lazy clock brought up to the bus first).
int apu_parity();

// At an instruction boundary: sets the DMC playing and arranges that its
// fetch request is raised by the step-th APU step from now (1 = the step at
// the end of the next cycle), through the output unit on a clock step or the
// start delay on the other parity. The DMA then takes the first read cycle
// after that step. Fetches come from $C000.
void apu_arm_dmc_fetch(int step);

// Turns audio output on (48 kHz, the given stage), runs the machine for
// `seconds` of emulated time and returns what the ring received, draining it
// every frame so nothing is dropped. The first `settle` seconds are run too
// but not returned.
std::vector<int16_t> apu_machine_record(double seconds, double settle, int32_t stage);
