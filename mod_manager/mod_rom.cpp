// CRC-32, SHA-1, bounded file reads and game image identification.
#include "mod_manager/mod_rom.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_read.h"

namespace {

// Computes CRC-32 and SHA-1 checksums and reads whole files of at most MOD_FILE_LIMIT bytes.
// rom_identify combines the file read and mod_crc32 to produce the 8-digit CRC-32 text of a game
// image, skipping a 16-byte header when one is present. The CRC table is built once, on first use,
// and shared by every mod_crc32 call.
const std::array<uint32_t, 256>& crc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Only called with n of 1, 5 or 30, so neither shift is by 32.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Folds one 64-byte block into the five-word state h. The block is read as 16 big-endian words,
// expanded to 80, and run through four 20-step stages that differ in their mixing function and
// constant.
void sha1_block(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d, d = c, c = rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

}  // namespace

uint32_t mod_crc32(const uint8_t* bytes, size_t length) {
    const auto& table = crc_table();
    uint32_t crc = 0xFFFFFFFFu;
    // One table lookup per byte; an empty input returns 0 because the initial value and the final
    // XOR cancel.
    for (size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string mod_crc32_text(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

std::string sha1_hex(const std::vector<uint8_t>& bytes) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // Full 64-byte blocks are hashed in place; only the remaining 0 to 63 bytes are copied into
    // tail for padding.
    const size_t full = bytes.size() / 64 * 64;
    for (size_t i = 0; i < full; i += 64) sha1_block(h, bytes.data() + i);
    uint8_t tail[128] = {};
    const size_t rest = bytes.size() - full;
    if (rest) std::memcpy(tail, bytes.data() + full, rest);
    tail[rest] = 0x80;
    // Padding appends 0x80 and then an 8-byte big-endian bit count. 55 remaining bytes fit one
    // block (55 + 1 + 8 = 64), but 56 need a second one.
    const size_t tail_size = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t i = 0; i < tail_size; i += 64) sha1_block(h, tail + i);
    char text[41];
    // Each snprintf writes 8 digits and a NUL, and the next call overwrites that NUL; the last NUL
    // ends the 40-character string.
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", h[i]);
    return text;
}

bool read_file_limited(const std::filesystem::path& path, std::vector<uint8_t>* bytes, std::string* error) {
    // Only a regular file, opened without waiting: a FIFO named like an archive must not hang an install.
    size_t size = 0;
    file_read_result read;
    uint8_t* data = file_read_whole(path.c_str(), MOD_FILE_LIMIT, &size, &read);
    if (!data) {
        if (read.status == FILE_READ_TOO_LARGE) return *error = "archive is too large", false;
        if (read.status == FILE_READ_MISSING || !read.reason[0]) return *error = "cannot open " + path.string(), false;
        return *error = "cannot read " + path.string() + ": " + read.reason, false;
    }
    // The data is copied into the vector, and the buffer from file_read_whole is freed right
    // after.
    bytes->assign(data, data + size);
    std::free(data);
    return true;
}

bool rom_identify(const std::filesystem::path& path, std::string* crc32_text, std::string* error) {
    std::vector<uint8_t> image;
    if (!read_file_limited(path, &image, error)) return false;
    static const char kHvc[] = "*NINTENDO-HVC*";
    uint32_t crc;
    // Headed images are hashed without their first 16 bytes, and the size > 16 test keeps that
    // range non-empty.
    if (image.size() > 16 && (std::memcmp(image.data(), "NES\x1A", 4) == 0 || std::memcmp(image.data(), "FDS\x1A", 4) == 0))
        crc = mod_crc32(image.data() + 16, image.size() - 16);
    else if (image.size() > 14 && image[0] == 0x01 && std::memcmp(image.data() + 1, kHvc, 14) == 0)
        crc = mod_crc32(image.data(), image.size());
    else
        return *error = "selected image is not a valid iNES ROM or FDS disk image", false;
    *crc32_text = mod_crc32_text(crc);
    return true;
}
