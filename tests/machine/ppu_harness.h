// ppu_harness.h - runs one of the PPU test cartridges on the whole machine
// (loader, CPU, bus, PPU) frame by frame, and compares pictures with pinned
// hashes, leaving a PNG to look at when they differ.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Path of an assembled test cartridge in the test binary folder.
std::string ppu_harness_rom(const char* name);

// Loads the image, powers the machine on with the alignment, resets the CPU.
bool ppu_harness_start(const std::string& path, uint8_t alignment = 0);

// Runs until the PPU ends a frame, count times. Each instruction boundary is
// offered to the observer (may be empty).
void ppu_harness_run_frames(int count, const std::function<void()>& observer = {});

// FNV-1a 64 over the picture's 16-bit pixels.
uint64_t ppu_harness_picture_hash();

// Writes the current picture as <test binary folder>/<name>.png; returns the path.
std::string ppu_harness_save_png(const std::string& name);

// Pins the current picture: on a mismatch the picture is saved and the
// returned text names the PNG; empty when it matches.
std::string ppu_harness_check_picture(const std::string& name, uint64_t expected);
