/*
 * Implements the builders declared in archive_fixtures.h. BitWriter packs DEFLATE fields into
 * bytes. zlib's raw deflate and a bounded raw inflate act as the reference decoder. zip_build
 * writes a ZIP archive byte by byte from ZipItem and ZipLayout overrides, using zlib_deflate_raw
 * for method 8 items and mod_crc32 for the default CRC, so the archive is well formed unless an
 * override makes a field lie. Small helpers read, write and snapshot folders, and ScratchDir gives
 * a test a fresh folder that its destructor removes.
 */
#include "archive_fixtures.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "mod_manager/mod_rom.h"

namespace fs = std::filesystem;

// Appends the low n bits of value, lowest first. Whenever used wraps to 0 a new zero byte is
// started, and each bit lands at position used of the last byte. Example: bits(0b101, 3) on an
// empty writer gives the single byte 0x05 and leaves used at 3.
void BitWriter::bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
        if (used == 0) out.push_back(0);
        out.back() |= uint8_t(((value >> i) & 1) << used);
        used = (used + 1) & 7;
    }
}

// Sends a Huffman code most significant bit first, one bit at a time through bits, which is the
// order DEFLATE uses for codes. Example: code(0b10, 2) emits 1 and then 0.
void BitWriter::code(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bits((value >> i) & 1, 1);
}

// Maps a literal/length symbol to the fixed Huffman code. Symbols 0-143 get 8-bit codes from 0x30,
// 144-255 get 9-bit codes from 0x190, 256-279 get 7-bit codes from 0, and 280-287 get 8-bit codes
// from 0xC0. Example: 'a' (97) becomes 0x91 in 8 bits, and end-of-block 256 becomes seven zero
// bits.
void BitWriter::fixed_literal(int symbol) {
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
}

// With used at 0, the next bits call starts a new byte, so the unused high bits of the current
// byte stay as zero padding. A writer already on a byte boundary is unchanged.
void BitWriter::align() { used = 0; }

// windowBits -15 selects a raw stream with no zlib header or trailer. The deflateBound-sized
// buffer lets a single deflate call with Z_FINISH complete. Any result other than Z_STREAM_END
// throws. Level 0 produces stored blocks.
bytes zlib_deflate_raw(const bytes& data, int level) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    bytes out(deflateBound(&s, uLong(data.size())));
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    const int rc = deflate(&s, Z_FINISH);
    // Trims the bound-sized buffer down to the bytes actually produced.
    out.resize(s.total_out);
    deflateEnd(&s);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// Inflates into a buffer of limit + 1 bytes. stream_end is true only when zlib reached the end of
// the final block and produced at most limit bytes, and out is cut to limit. Example: with limit 4
// and a stream that decodes to 5 bytes, all 5 fill the buffer, so stream_end is false and out
// keeps the first 4.
ZlibResult zlib_inflate_raw(const uint8_t* data, size_t size, size_t limit) {
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    bytes out(limit + 1);  // one spare byte shows a stream that runs past the limit
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = uInt(size);
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    int rc;
    // The loop ends on Z_STREAM_END or any error, when the input is used up, or once the spare
    // byte is filled. A stream cut short therefore ends without Z_STREAM_END.
    do rc = inflate(&s, Z_NO_FLUSH);
    while (rc == Z_OK && s.avail_out > 0 && s.avail_in > 0);
    out.resize(s.total_out);
    inflateEnd(&s);
    return {rc == Z_STREAM_END && out.size() <= limit, out.size() > limit ? bytes(out.begin(), out.begin() + limit) : out};
}

namespace {

// Fields are little-endian as ZIP requires; bits above 16 are dropped.
void put16(bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

// For each item, writes a local header with its name, local extra field and payload, and gathers
// the matching central directory record; the directory and end record follow. The payload is
// item.payload if set, otherwise zlib's deflate of data for method 8, otherwise data as is. CRC
// and sizes default from data, not from payload, so a given payload can disagree with them.
bytes zip_build(const ZipLayout& layout) {
    bytes archive, directory;
    for (const ZipItem& item : layout.items) {
        const bytes payload = item.payload ? *item.payload
                              : item.method == 8 ? zlib_deflate_raw(item.data)
                                                 : item.data;
        const uint32_t crc = item.crc32.value_or(mod_crc32(item.data.data(), item.data.size()));
        const uint32_t csize = item.compressed_size.value_or(uint32_t(payload.size()));
        const uint32_t usize = item.uncompressed_size.value_or(uint32_t(item.data.size()));
        // The offset of this local header, stored in its directory record so a reader can locate
        // it.
        const uint32_t offset = uint32_t(archive.size());
        put32(archive, 0x04034b50);
        put16(archive, 20);
        put16(archive, item.flags);
        put16(archive, item.method);
        // Modification time and date, both zero.
        put32(archive, 0);
        // Local sizes and CRC are left zero: the central directory rules.
        put32(archive, 0);
        put32(archive, 0);
        put32(archive, 0);
        put16(archive, uint32_t(item.name.size()));
        put16(archive, uint32_t(item.local_extra.size()));
        archive.insert(archive.end(), item.name.begin(), item.name.end());
        archive.insert(archive.end(), item.local_extra.begin(), item.local_extra.end());
        archive.insert(archive.end(), payload.begin(), payload.end());

        // Central directory record: version made by, version needed, flags and method, zero time
        // and date, then the computed or overridden CRC and sizes. The zeros after the name length
        // are the extra and comment lengths, the start disk, and the internal and external
        // attributes.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, item.flags);
        put16(directory, item.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, csize);
        put32(directory, usize);
        put16(directory, uint32_t(item.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory.insert(directory.end(), item.name.begin(), item.name.end());
    }
    // By default the directory starts where the local entries end, that is, at the archive size
    // before the directory is appended.
    const uint32_t directory_offset = layout.directory_offset.value_or(uint32_t(archive.size()));
    archive.insert(archive.end(), directory.begin(), directory.end());
    const uint16_t count = layout.entry_count.value_or(uint16_t(layout.items.size()));
    // End record: zero for this disk and for the directory's disk, the entry count twice, the
    // directory's size and offset, then the comment length field followed by the comment bytes.
    // The length field can be overridden to disagree with the comment.
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, count);
    put16(archive, count);
    put32(archive, uint32_t(directory.size()));
    put32(archive, directory_offset);
    put16(archive, layout.comment_length.value_or(uint16_t(layout.comment.size())));
    archive.insert(archive.end(), layout.comment.begin(), layout.comment.end());
    return archive;
}

bytes bytes_of(const std::string& text) { return bytes(text.begin(), text.end()); }

bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopenable path throws with the path in the message rather than returning empty bytes.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Walks root recursively and keys each entry by its path relative to root with forward slashes.
// Links are tested first and recorded as "<link>" without reading their target; folders are
// recorded as "<dir>"; files are recorded by their full content. Two snapshots are therefore equal
// only when layout and bytes both match.
std::map<std::string, std::string> folder_snapshot(const fs::path& root) {
    std::map<std::string, std::string> snapshot;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_symlink()) snapshot[rel] = "<link>";
        else if (it->is_directory()) snapshot[rel] = "<dir>";
        else {
            const bytes data = read_bytes(it->path());
            snapshot[rel] = std::string(data.begin(), data.end());
        }
    }
    return snapshot;
}

// The pid keeps a case apart from the same case in the program's whole run.
ScratchDir::ScratchDir(const std::string& name)
    : path(fs::path(TARVOLINE_TEST_BIN) / "archive_scratch" / (name + "_" + std::to_string(getpid()))) {
    // Clears anything an earlier run left at this path before creating it empty.
    fs::remove_all(path);
    fs::create_directories(path);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}
