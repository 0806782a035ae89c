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

// The byte offsets of a state file a one-byte sweep changes: the header,
// every section head and every byte of the register blocks, and a sample of
// each bulk memory (RAM, PRG RAM, OAM, pictures, disk streams) and of the
// mapper chips' register groups (unused by the test machines). With
// disk_parts_only, only what a disk machine adds to a cartridge's state: the
// drive's sections and the Disk System's registers.
std::vector<size_t> state_sweep_offsets(const std::vector<uint8_t>& file, bool disk_parts_only);
