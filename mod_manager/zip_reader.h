// zip_reader.h - the .nesmod archive reader: central directory, path test and
// extraction. Archives are read whole with read_file_limited (mod_rom.h).
//
// A small subset of ZIP: the classic end record and central directory only (no
// ZIP64 records, disk numbers ignored), stored or deflated entries, no
// encryption. The central directory's sizes, CRC and flags rule; the local
// header gives only where the payload starts. Every offset and size is checked
// in 64-bit arithmetic before it is used, so a damaged or hostile archive never
// makes the reader touch bytes outside the data it was given.
//
// Errors: each function returns false and, when an error text is given, puts
// the message of the first failure there. Nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t zip_max_entries = 4096;
constexpr size_t zip_max_name_length = 512;  // without a directory's trailing '/'

// One central-directory record that passed the checks.
struct ZipEntry {
    std::string name;  // '\' replaced by '/'; a directory keeps its trailing '/'
    uint16_t method;   // 0 stored, 8 deflated
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_header_offset;
    bool is_directory;
};

// Reads and checks the central directory, in archive order: refuses encrypted
// entries, methods other than 0 and 8, unsafe names, more than 4096 entries and
// expanded sizes summing past MOD_FILE_LIMIT.
bool zip_read_directory(std::span<const uint8_t> archive, std::vector<ZipEntry>& out,
                        std::string* error = nullptr);

// Whether an entry name stays inside the folder it is extracted to: 1 to 512
// bytes, relative, no drive prefix, no control bytes, and after lexical
// normalisation no "..", "." or empty element.
bool zip_name_is_safe(std::string_view name);

// Writes every entry under dest (created with its parents), in list order. Each
// entry is decoded and its CRC checked before any of its bytes is written;
// every entry becomes a plain file or folder. The first failure stops, leaving
// the files written before it.
bool zip_extract_all(std::span<const uint8_t> archive, const std::vector<ZipEntry>& entries,
                     const std::filesystem::path& dest, std::string* error = nullptr);
