// mod_rom.h - checksums and the identification of the game image that mods
// are made for: CRC-32 (the ZIP/zlib one), SHA-1, and whole-file reads
// bounded by the limit every package and ROM file obeys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr uint64_t MOD_FILE_LIMIT = 268435456;   // 256 MiB; exactly that size is allowed

uint32_t mod_crc32(const uint8_t* bytes, size_t length);
std::string mod_crc32_text(uint32_t crc);   // 8 lower-case hex digits
std::string sha1_hex(const std::vector<uint8_t>& bytes);   // 40 lower-case hex digits

// Reads a whole file of at most MOD_FILE_LIMIT bytes. Failures: "cannot open
// " + path, "archive is too large", "cannot read " + path.
bool read_file_limited(const std::filesystem::path& path, std::vector<uint8_t>* bytes, std::string* error);

// The CRC-32 text of a game image: iNES or headed disk image (after the
// 16-byte header) or a bare disk image (whole file). Anything else is
// "selected image is not a valid iNES ROM or FDS disk image".
bool rom_identify(const std::filesystem::path& path, std::string* crc32_text, std::string* error);
