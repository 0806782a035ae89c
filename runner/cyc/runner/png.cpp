// PNG writer: signature, IHDR, one IDAT holding a zlib stream of stored
// blocks, IEND.
#include "runner/cyc/runner/png.h"

#include <cstdlib>
#include <cstring>

namespace {

// A stored deflate block keeps its length in 16 bits, so it holds at most 65535 bytes.
constexpr uint32_t STORED_BLOCK_MAX = 65535;
// This is the Adler-32 modulus for the zlib trailer.
constexpr uint32_t ADLER_MOD = 65521;

uint32_t crc_table[256];
bool crc_table_built;

// The table is built on first use from the reflected CRC-32 polynomial.
void crc_build_table() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
    crc_table_built = true;
}

void put_be32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t length) {
    if (!crc_table_built) crc_build_table();
    // The value is inverted on entry and exit, so calls chain. crc32_update(crc32_update(0, a), b)
    // equals the CRC of a followed by b, which png_write_chunk relies on.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++) c = crc_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A chunk is length, type, data and CRC. The CRC covers the type and data but not the length.
void png_write_chunk(FILE* file, const char type[4], const uint8_t* data, uint32_t length) {
    uint8_t word[4];
    put_be32(word, length);
    std::fwrite(word, 1, 4, file);
    std::fwrite(type, 1, 4, file);
    if (length) std::fwrite(data, 1, length, file);
    uint32_t crc = crc32_update(0, reinterpret_cast<const uint8_t*>(type), 4);
    if (length) crc = crc32_update(crc, data, length);
    put_be32(word, crc);
    std::fwrite(word, 1, 4, file);
}

namespace {

// The whole PNG file to an open stream; false on a failed allocation or write.
bool png_emit(FILE* file, const uint32_t* pixels, uint32_t width, uint32_t height) {
    // Each row is one filter byte plus 3 bytes per pixel. For example, 256x240 gives 769-byte
    // rows, 184560 raw bytes, 3 blocks, and a capacity of 184560 + 15 + 6. The 6 is the 2-byte
    // zlib header plus the 4-byte Adler trailer.
    const size_t row_bytes = 1 + size_t{3} * width;
    const size_t raw_size = row_bytes * height;
    const size_t blocks = (raw_size + STORED_BLOCK_MAX - 1) / STORED_BLOCK_MAX;
    const size_t out_capacity = raw_size + 5 * blocks + 6;
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(raw_size));
    uint8_t* out = static_cast<uint8_t*>(std::malloc(out_capacity));
    bool ok = raw && out;

    if (ok) {
        uint8_t* r = raw;
        for (uint32_t y = 0; y < height; y++) {
            *r++ = 0;  // filter: none
            for (uint32_t x = 0; x < width; x++) {
                // Pixels are read as 0x00RRGGBB, and the top byte is ignored.
                const uint32_t p = pixels[size_t{y} * width + x];
                *r++ = static_cast<uint8_t>(p >> 16);
                *r++ = static_cast<uint8_t>(p >> 8);
                *r++ = static_cast<uint8_t>(p);
            }
        }

        size_t o = 0;
        // This is the zlib header for deflate with no preset dictionary. 0x7801 is a multiple of
        // 31, as the header check requires.
        out[o++] = 0x78;
        out[o++] = 0x01;
        uint32_t a = 1, b = 0;
        for (size_t pos = 0; pos < raw_size;) {
            const uint32_t len = static_cast<uint32_t>(raw_size - pos < STORED_BLOCK_MAX ? raw_size - pos : STORED_BLOCK_MAX);
            // This byte sets BFINAL only on the last block, with type 00 (stored). The length and
            // its ones' complement follow, low byte first.
            out[o++] = pos + len == raw_size ? 1 : 0;
            out[o++] = static_cast<uint8_t>(len);
            out[o++] = static_cast<uint8_t>(len >> 8);
            out[o++] = static_cast<uint8_t>(~len);
            out[o++] = static_cast<uint8_t>(~len >> 8);
            std::memcpy(out + o, raw + pos, len);
            // The Adler sums cover the uncompressed bytes. Taking the modulus at each step keeps a
            // and b below 65521.
            for (uint32_t i = 0; i < len; i++) {
                a = (a + raw[pos + i]) % ADLER_MOD;
                b = (b + a) % ADLER_MOD;
            }
            o += len;
            pos += len;
        }
        // The trailer holds b in the high half and a in the low half, big-endian.
        put_be32(out + o, b << 16 | a);
        o += 4;

        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        uint8_t ihdr[13];
        put_be32(ihdr, width);
        put_be32(ihdr + 4, height);
        ihdr[8] = 8;   // bit depth
        ihdr[9] = 2;   // colour type RGB
        ihdr[10] = 0;  // compression
        ihdr[11] = 0;  // filter
        ihdr[12] = 0;  // interlace
        std::fwrite(signature, 1, sizeof signature, file);
        png_write_chunk(file, "IHDR", ihdr, sizeof ihdr);
        png_write_chunk(file, "IDAT", out, static_cast<uint32_t>(o));
        png_write_chunk(file, "IEND", nullptr, 0);
        // The individual fwrite results are not checked. One ferror test covers all the writes.
        ok = std::ferror(file) == 0;
    }
    std::free(raw);
    std::free(out);
    return ok;
}

}  // namespace

bool png_write(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height) {
    if (!path || !pixels || width == 0 || height == 0) return false;
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = png_emit(file, pixels, width, height);
    // The fclose result counts too, because buffered bytes may fail to write when the stream is
    // closed.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool png_encode(const uint32_t* pixels, uint32_t width, uint32_t height, uint8_t** bytes, size_t* length) {
    *bytes = nullptr;
    *length = 0;
    if (!pixels || width == 0 || height == 0) return false;
    char* text = nullptr;
    size_t size = 0;
    // open_memstream is POSIX. text and size are valid after fclose, and the caller then owns
    // *bytes and frees them with free.
    FILE* memory = open_memstream(&text, &size);
    if (!memory) return false;
    bool ok = png_emit(memory, pixels, width, height);
    ok = std::fclose(memory) == 0 && ok;
    if (!ok) {
        std::free(text);
        return false;
    }
    *bytes = reinterpret_cast<uint8_t*>(text);
    *length = size;
    return true;
}
