// Machines for the save-state and isolated-call tests, and a save state taken
// apart into its sections so a test can change one thing and put it back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

std::vector<uint8_t> state_read_file(const std::string& path);

// Load and power on; false when the image was refused.
bool state_start_cartridge(const std::string& rom);
bool state_start_disk();  // the stand-in BIOS and the disk test game

struct state_part {
    std::string tag;  // four characters
    std::vector<uint8_t> data;
    bool keep_length = true;   // false: `length` is written instead of data.size()
    uint32_t length = 0;
};

struct state_parts {
    std::vector<uint8_t> header;  // 32 bytes
    std::vector<state_part> sections;  // "END " included

    static state_parts split(const std::vector<uint8_t>& file);
    std::vector<uint8_t> join() const;
    state_part* find(const char* tag);
    void put32(size_t offset, uint32_t value) { std::memcpy(&header[offset], &value, 4); }
};

// The machine as a save state sees it (every block), for "nothing changed".
std::vector<uint8_t> state_capture();
