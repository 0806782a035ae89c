// disk_bios.h - choosing the Disk System BIOS file and proving it is the
// image the native code was generated from (size 8192 and the expected
// CRC-32). Nothing here prints: every verdict is a status with one message
// line in the caller's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum : int32_t { BIOS_OK = 0, BIOS_UNREADABLE = 1, BIOS_WRONG = 2 };

constexpr uint32_t BIOS_SIZE = 8192;

// Where the BIOS may come from. Empty or null paths are absent sources.
struct bios_request {
    const char* cli_path;       // --fds-bios: when given, the only source
    const char* config_path;    // config.ini [FDS] Bios (windowed runs)
    const char* builtin_path;   // the build's path (headless runs)
    uint32_t expected_crc32;    // 0: the side file may name the expected values
    const char* image_path;     // the image it is for: the open BIOS plays only the demo disk
};

struct bios_check {
    int32_t status;             // BIOS_*
    char path[1024];            // the file examined
    const char* source;         // "--fds-bios", "config.ini [FDS] Bios", "game.toml [fds] bios" or null
    uint64_t size;              // the file's size
    uint32_t crc32;             // CRC-32 of the file; 0 when its size alone refused it
    bool crc_read;              // the size matched, so the bytes were read and crc32 holds
    uint32_t expected_crc32;
    uint32_t expected_size;
    uint8_t* image;             // 8192 bytes when accepted and kept; the caller frees it (free)
    bool open_bios;             // the demo's open BIOS: message says why it was taken or refused
    char message[160];
};

// The demo disk and its open BIOS beside the program, as full paths; empty
// when the build offers no demo or the file is not there.
std::string demo_image_path();
std::string demo_bios_path();

// Checks one file; fills the record completely and returns its status.
int32_t bios_check_file(const char* path, uint32_t expected_crc32, bool keep, bios_check* out);
// Tries the request's sources in order; a readable wrong file ends the search.
int32_t bios_select(const bios_request* request, bool keep, bios_check* out);
// True when the file holds a Disk System image rather than a cartridge image.
bool image_is_disk(const char* path);

// The side file beside a BIOS: its extension replaced by ".toml" (or ".toml"
// appended when the only '.' lies in a folder name). False when it does not fit.
bool bios_side_file_path(const char* bios_path, char* out, size_t capacity);

// The start-up's one-line refusal (without the final newline) for a failed
// selection: cli_given says whether --fds-bios was on the command line.
void bios_failure_text(const bios_check* check, const char* image_path, bool cli_given, bool headless, char* out,
                       size_t capacity);
