// runner_bios.h - choosing the Disk System BIOS file and proving it is the
// image the native code was generated from (size 8192 and the build's
// CRC-32). Nothing here prints; every verdict is a status and a message.
#pragma once

#include <cstddef>
#include <cstdint>

struct bios_request {
    const char* cli_path;      // --fds-bios; when set, the only source
    const char* config_path;   // config.ini [FDS] Bios (windowed runs)
    const char* builtin_path;  // the build's path (headless runs)
    uint32_t expected_crc32;   // 0: the side file may supply the expected values
};

enum : int32_t { BIOS_OK = 0, BIOS_UNREADABLE = 1, BIOS_WRONG = 2 };

struct bios_check {
    int32_t status;            // BIOS_*
    char path[1024];
    const char* source;        // "--fds-bios", "config.ini [FDS] Bios", "game.toml [fds] bios" or null
    uint64_t size;
    uint32_t crc32;
    uint32_t expected_crc32;
    uint32_t expected_size;
    uint8_t* image;            // 8192 bytes when accepted and kept; the caller frees it
    char message[160];
};

int32_t bios_check_file(const char* path, uint32_t expected_crc32, bool keep, bios_check* out);
int32_t bios_select(const bios_request* request, bool keep, bios_check* out);
