// image_judge.h - whether a game file can start: its kind (cartridge or Disk
// System image), its size and header, a disk cut short, a board this machine
// has. Start-up refuses with these reasons, and the launcher shows them on the
// game card before PLAY.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"

enum image_kind { IMAGE_REFUSED = 0, IMAGE_CARTRIDGE = 1, IMAGE_DISK = 2 };

struct image_verdict {
    int kind;                 // image_kind
    rom_header_info header;   // a cartridge's
    fds_image_layout layout;  // a disk's (its data points into the judged bytes)
    char reason[400];         // why it was refused, without the path; "" when it can start
};

// A ".qd" (or ".QD") name: the disk is read in the .qd layout.
bool image_qd_layout(const char* path);
// Judges bytes already read; `path` only chooses the .qd layout by its name.
int image_judge_bytes(const char* path, const uint8_t* image, size_t size, image_verdict* out);
// Reads the file with the loader's limits and judges it (an unreadable or empty file is refused).
int image_judge_file(const char* path, image_verdict* out);
