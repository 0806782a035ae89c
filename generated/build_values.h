// build_values.h - the values a build carries with its generated code: where
// the image and the BIOS are looked for, what the BIOS must hash to, and the
// identity of the program the native code was generated from.
//
// One definition per executable (build_values.cpp, filled from the CMake cache
// variables in build_values.cmake). A build without a game name skips the
// identity checks at start-up.
#pragma once

#include <cstdint>

struct build_values_record {
    const char* default_image_path;   // "" when the build names no image
    const char* bios_path;            // built-in BIOS path, used by headless runs only
    uint32_t bios_crc32;              // expected CRC-32 of the 8 KB Disk System BIOS
    const char* hle_words;            // the generator project's HLE word list ("" for none)
    uint8_t default_output_stage;     // 0 board default, 1 "nes", 2 "famicom"
    const char* game_name;            // short program name; "" means no identity checks
    const char* game_title;           // window title; "" for none
    uint32_t metadata_digest;         // FNV-1a 32 of the fifteen cartridge description words
    uint32_t prg_rom_digest;          // FNV-1a 32 of the PRG ROM (the BIOS on the Disk System)
    const char* mod_target_identity;  // 8 lower-case hex digits naming the image mods target
    const char* image_sha256;         // 64 hex digits: the disk image the launcher accepts; "" for any
    const char* demo_image;           // the demo disk beside the program (relative); "" or null for none
    const char* demo_bios;            // its open BIOS beside the program (relative); "" or null for none
    const char* demo_digests;         // "CRC32:SIZE ..." of the demo disk's forms (.fds, headerless, .qd); "" or null
};

extern const build_values_record build_values;

// True when the build carries a compiled game's name (identity checks run).
inline bool build_has_game() { return build_values.game_name && build_values.game_name[0]; }
