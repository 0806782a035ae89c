// zip_reader.cpp - .nesmod archive reader.
//
// [SECTION] Little-endian fields and errors
// [SECTION] Central directory
// [SECTION] Entry names
// [SECTION] Extraction
#include "mod_manager/zip_reader.h"

#include <cstdio>
#include <system_error>

#include "mod_manager/deflate_decoder.h"
#include "mod_manager/mod_rom.h"

namespace fs = std::filesystem;

namespace {

// [SECTION] Little-endian fields and errors

constexpr uint32_t end_record_signature = 0x06054b50;
constexpr uint32_t central_header_signature = 0x02014b50;
constexpr uint32_t local_header_signature = 0x04034b50;
// These are the fixed sizes of the three records, before their variable-length name, extra and
// comment fields.
constexpr uint64_t end_record_size = 22;
constexpr uint64_t central_header_size = 46;
constexpr uint64_t local_header_size = 30;
// The end record's comment length is a 16-bit field, so the record starts at most this many bytes
// before its fixed-size position.
constexpr uint64_t max_comment_length = 65535;
// Bit 0 of the general-purpose flags.
constexpr uint16_t flag_encrypted = 1;
constexpr uint16_t method_stored = 0;
constexpr uint16_t method_deflated = 8;

// Callers have checked that the field lies inside the data.
uint16_t get16(std::span<const uint8_t> d, uint64_t at) {
    // Fields are little-endian: d[at] is the low byte, so the bytes 0x50 0x4b read as 0x4b50.
    return uint16_t(d[at] | d[at + 1] << 8);
}
uint32_t get32(std::span<const uint8_t> d, uint64_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// [SECTION] Central directory

// Offset of the last end record within the comment window, or -1.
int64_t find_end_record(std::span<const uint8_t> archive) {
    // Requires a size of at least 22, which zip_read_directory checks first. Scans backward from
    // the last place where a whole end record fits, down to at most max_comment_length bytes
    // earlier, and returns the first hit, which is the one nearest the end. For a 100-byte
    // archive, start is 78 and stop is 0.
    const uint64_t start = archive.size() - end_record_size;
    const uint64_t stop = start > max_comment_length ? start - max_comment_length : 0;
    for (uint64_t at = start;; --at) {
        if (get32(archive, at) == end_record_signature) return int64_t(at);
        if (at == stop) return -1;
    }
}

}  // namespace

// Reads the entry count, directory size and directory offset from the end record, then walks that
// many central records, copying each name and its size fields into out. A bad record, an unsafe
// name or a total that is too large returns false, and out may then hold the entries read so far.
bool zip_read_directory(std::span<const uint8_t> archive, std::vector<ZipEntry>& out, std::string* error) {
    out.clear();
    const uint64_t size = archive.size();
    if (size < end_record_size) return fail(error, "not a ZIP archive");
    const int64_t end = find_end_record(archive);
    if (end < 0) return fail(error, "ZIP end record is missing");

    // Offsets 10, 12 and 16 of the end record hold the total entry count, the directory size and
    // the directory offset.
    const uint64_t count = get16(archive, uint64_t(end) + 10);
    const uint64_t directory_size = get32(archive, uint64_t(end) + 12);
    const uint64_t directory_offset = get32(archive, uint64_t(end) + 16);
    // Both values are 32-bit and are added in 64 bits, so the sum cannot wrap.
    if (count > zip_max_entries || directory_offset + directory_size > size)
        return fail(error, "ZIP central directory is invalid");

    uint64_t at = directory_offset;
    uint64_t expanded_total = 0;
    out.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        if (at + central_header_size > size || get32(archive, at) != central_header_signature)
            return fail(error, "ZIP entry record is invalid");
        const uint16_t flags = get16(archive, at + 8);
        const uint16_t method = get16(archive, at + 10);
        if (flags & flag_encrypted) return fail(error, "encrypted ZIP entries are not supported");
        if (method != method_stored && method != method_deflated)
            return fail(error, "ZIP compression method is not supported");
        const uint64_t name_length = get16(archive, at + 28);
        // The name, extra and comment lengths sit at offsets 28, 30 and 32; the next record starts
        // right after all three fields.
        const uint64_t record_end =
            at + central_header_size + name_length + get16(archive, at + 30) + get16(archive, at + 32);
        if (record_end > size) return fail(error, "ZIP entry name is truncated");

        ZipEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(archive.data() + at + central_header_size),
                          size_t(name_length));
        // Backslash separators become '/', so "a\b.txt" lands in folder a.
        for (char& c : entry.name)
            if (c == '\\') c = '/';
        entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
        // A directory name keeps its trailing '/', which zip_name_is_safe would refuse as an empty
        // element, so the test drops that slash.
        const std::string_view test_name =
            entry.is_directory ? std::string_view(entry.name).substr(0, entry.name.size() - 1) : entry.name;
        if (!zip_name_is_safe(test_name)) return fail(error, "unsafe ZIP path: " + entry.name);

        entry.method = method;
        entry.crc32 = get32(archive, at + 16);
        entry.compressed_size = get32(archive, at + 20);
        entry.uncompressed_size = get32(archive, at + 24);
        entry.local_header_offset = get32(archive, at + 42);
        // The total uses the sizes the records declare and is summed before any data is decoded.
        expanded_total += entry.uncompressed_size;
        if (expanded_total > MOD_FILE_LIMIT) return fail(error, "expanded archive exceeds the size limit");
        out.push_back(std::move(entry));
        at = record_end;
    }
    return true;
}

// [SECTION] Entry names

bool zip_name_is_safe(std::string_view name) {
    if (name.empty() || name.size() > zip_max_name_length) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    const char first = name[0];
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (name.size() > 1 && letter && name[1] == ':') return false;  // drive prefix
    // A NUL or control byte would cut or disguise the path the file lands at.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return false;

    // Lexical normalisation ("a/../b" is "b", "a/." is "a/"); what is left must
    // be plain elements only: no "..", no ".", no empty one from a trailing '/'.
    std::string generic(name);
    for (char& c : generic)
        if (c == '\\') c = '/';
    for (const fs::path& element : fs::path(generic).lexically_normal())
        if (element.empty() || element == "." || element == "..") return false;
    return true;
}

// [SECTION] Extraction

namespace {

// The entry's bytes, decoded and checked against its CRC; nothing is written.
bool entry_data(std::span<const uint8_t> archive, const ZipEntry& entry, std::vector<uint8_t>& data,
                std::string* error) {
    const uint64_t local = entry.local_header_offset;
    if (local + local_header_size > archive.size() || get32(archive, local) != local_header_signature)
        return fail(error, "ZIP local entry is invalid");
    // The local header's own name and extra lengths, at offsets 26 and 28, fix where the data
    // starts; they may differ from the central record's.
    const uint64_t payload = local + local_header_size + get16(archive, local + 26) + get16(archive, local + 28);
    if (payload + entry.compressed_size > archive.size()) return fail(error, "ZIP entry payload is invalid");
    const uint8_t* bytes = archive.data() + payload;

    if (entry.method == method_deflated) {
        if (!deflate_decode(bytes, entry.compressed_size, entry.uncompressed_size, data))
            return fail(error, "cannot inflate ZIP entry: " + entry.name);
    } else {
        // A stored entry's bytes are copied unchanged, so its two sizes must match.
        if (entry.compressed_size != entry.uncompressed_size)
            return fail(error, "stored ZIP entry has inconsistent size");
        data.assign(bytes, bytes + entry.compressed_size);
    }
    // The CRC-32 is checked on the decoded bytes for both methods.
    if (mod_crc32(data.data(), data.size()) != entry.crc32)
        return fail(error, "ZIP entry checksum failed: " + entry.name);
    return true;
}

// "wb" creates or truncates the file, so an empty entry still yields an empty file. The result of
// fclose counts too, because buffered bytes may fail to reach the file only when it is closed.
bool write_whole_file(const fs::path& target, const std::vector<uint8_t>& data) {
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) return false;
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

// Entries are written into dest in directory order. The names were checked only by
// zip_read_directory, so entries must come from it. The data buffer is reused across entries. On
// the first failure this returns false and leaves the files already written for the caller to
// remove.
bool zip_extract_all(std::span<const uint8_t> archive, const std::vector<ZipEntry>& entries,
                     const fs::path& dest, std::string* error) {
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec) return fail(error, "cannot create staging directory: " + ec.message());

    std::vector<uint8_t> data;
    for (const ZipEntry& entry : entries) {
        const fs::path target = dest / entry.name;
        if (entry.is_directory) {
            fs::create_directories(target, ec);
            if (ec) return fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        if (!entry_data(archive, entry, data, error)) return false;
        // A file's parent folders are made here even when the archive has no entry for them.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
        // A symbolic-link entry is written as the plain file it is stored as:
        // the archive's file attributes are never read.
        if (!write_whole_file(target, data)) return fail(error, "cannot extract archive entry: " + entry.name);
    }
    return true;
}
