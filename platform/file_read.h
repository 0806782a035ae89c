// file_read.h - reading files handed to the program from outside (images,
// BIOS, saves, states, scripts, logs, config.ini). Only regular files are
// read: a folder, a device such as /dev/zero or a pipe is refused before a
// byte is read. Each kind of file has a stated size cap, checked on the file's
// size before anything is allocated, so no input can hang a read or exhaust
// memory. A refusal carries a reason a message can end with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Size caps, in bytes, of the files the program reads.
constexpr uint64_t FILE_CAP_IMAGE = 64ull << 20;    // cartridge and disk images (255 disk sides are 16.7 MB)
constexpr uint64_t FILE_CAP_STATE = 64ull << 20;    // save states (a few hundred KB plus mod states)
constexpr uint64_t FILE_CAP_IPS = 32ull << 20;      // IPS patches (24-bit offsets)
constexpr uint64_t FILE_CAP_SCRIPT = 16ull << 20;   // input, Zapper and virtual-pad scripts
constexpr uint64_t FILE_CAP_SEED_LOG = 256ull << 20; // miss and capture logs
constexpr uint64_t FILE_CAP_CONFIG = 1ull << 20;    // config.ini and the BIOS side file
constexpr uint64_t FILE_CAP_MOD_TEXT = 4ull << 20;  // the mods folder's state.toml

enum file_read_status : uint8_t {
    FILE_READ_OK,
    FILE_READ_MISSING,      // no such file
    FILE_READ_UNREADABLE,   // cannot be opened or read
    FILE_READ_NOT_REGULAR,  // a folder, a device or a pipe
    FILE_READ_TOO_LARGE,    // larger than the cap
    FILE_READ_NO_MEMORY,
};

struct file_read_result {
    file_read_status status;
    int error;        // errno of a failed open or read
    char reason[64];  // why a file that opened was refused: "not a regular file", "larger than N bytes",
                      // "out of memory", "read error"; "" when it was read or could not be opened
};

// Opens a regular file of at most cap bytes for reading, or returns null. A
// FIFO or device is refused without waiting on it (mode: a read mode).
FILE* file_open_regular(const char* path, const char* mode, uint64_t cap, file_read_result* result);
// The whole regular file of at most cap bytes (one byte allocated for an empty
// file; the caller frees it), or null.
uint8_t* file_read_whole(const char* path, uint64_t cap, size_t* size, file_read_result* result);
// The reason of a refusal, or the system's text for a failed open.
const char* file_read_why(const file_read_result* result);
