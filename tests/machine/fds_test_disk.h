// fds_test_disk.h - builds small Disk System images in memory for the disk
// tests: plain sides of blocks (disk header, file count, file headers and
// file data), with or without the 16-byte header, and the QD layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct test_file {
    uint8_t id;
    std::string name;  // up to 8 characters
    uint16_t address;
    uint8_t kind;      // 0 program, 1 character, 2 nametable
    std::vector<uint8_t> data;
};

struct test_side {
    uint8_t game_name[4] = {'T', 'S', 'T', ' '};
    uint8_t side_number = 0;  // 0 side A, 1 side B
    uint8_t disk_number = 0;
    uint8_t boot_id = 0;
    std::vector<test_file> files;
};

// The blocks of a side back to back, in the plain layout (no marks, gaps or CRCs).
std::vector<uint8_t> test_side_blocks(const test_side& side);
// A whole image: each side padded to 65500 bytes, with or without the header.
std::vector<uint8_t> test_fds_image(const std::vector<test_side>& sides, bool header);
// The QD layout: every block followed by its CRC, sides padded to 65536 bytes.
std::vector<uint8_t> test_qd_image(const std::vector<test_side>& sides);
// A two-sided disk with one small file on each side.
std::vector<test_side> test_two_sides();
// The disk header's 10 ID bytes (offsets 15-24 of block 1) of a side.
std::vector<uint8_t> test_disk_id(const test_side& side);

// The event ring's records as "kind detail" lines (index, frame and cycle
// dropped), only those whose kind name is in the list (all when empty).
std::vector<std::string> test_ring_events(const std::vector<std::string>& kinds = {});

// A Disk System machine from a blank BIOS and the given image, ready for
// direct drive steps (the CPU does not run).
void test_load_drive(const std::vector<uint8_t>& image, int32_t profile = 0, int32_t boot_side = 0,
                     bool write_protect = false, int32_t write_at = 0, int32_t crc_mode = 0);
