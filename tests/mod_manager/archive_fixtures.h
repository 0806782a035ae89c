// Builders for the archive tests: DEFLATE bit streams, ZIP archives laid out
// field by field, zlib as the oracle, and folder snapshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// Writes DEFLATE fields: values low bit first, Huffman codes high bit first.
struct BitWriter {
    bytes out;
    int used = 0;  // bits used in the last byte
    void bits(uint32_t value, int n);
    void code(uint32_t code, int length);
    void fixed_literal(int symbol);  // a literal/length symbol of the fixed code
    void align();                    // pads to the next byte boundary
};

// zlib's raw deflate and a bounded raw inflate: the oracle.
bytes zlib_deflate_raw(const bytes& data, int level = 6);
struct ZlibResult {
    bool stream_end;  // reached the end of the final block
    bytes out;        // at most limit bytes
};
ZlibResult zlib_inflate_raw(const uint8_t* data, size_t size, size_t limit);

// One entry of a hand-built archive. Unset overrides take the true value.
struct ZipItem {
    std::string name;
    bytes data;                // uncompressed content
    uint16_t method = 0;       // 8: data is deflated by zlib unless payload is given
    uint16_t flags = 0;
    std::optional<bytes> payload;  // stored bytes in place of the encoded data
    std::optional<uint32_t> crc32, compressed_size, uncompressed_size;
    bytes local_extra;         // extra field of the local header only
};
struct ZipLayout {
    std::vector<ZipItem> items;
    bytes comment;                       // trailing bytes after the end record
    std::optional<uint16_t> comment_length;  // the field, when it should lie
    std::optional<uint16_t> entry_count;
    std::optional<uint32_t> directory_offset;
};
bytes zip_build(const ZipLayout& layout);

bytes bytes_of(const std::string& text);
bytes read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const bytes& data);

// A folder as relative path -> content ("<dir>" for folders, "<link>" for links).
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& root);

// A fresh empty folder in the test build tree, removed on destruction.
struct ScratchDir {
    std::filesystem::path path;
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
};
