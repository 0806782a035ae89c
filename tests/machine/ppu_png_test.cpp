// PNG writer: the file decodes back to the pixels it was given.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

#include "runner/cyc/runner/png.h"

namespace {

// PNG stores chunk lengths, CRCs and IHDR dimensions most-significant byte first.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return data;
}

// crc_ok starts true and any bad chunk clears it; adler_ok starts false and only a matching zlib
// trailer sets it.
struct decoded_png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> raw;  // filter byte + RGB per row
    std::vector<std::string> chunks;
    bool crc_ok = true;
    bool adler_ok = false;
    int stored_blocks = 0;
};

// A decoder for exactly what the writer produces: stored deflate blocks.
decoded_png decode(const std::vector<uint8_t>& file) {
    decoded_png d;
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // A file without the signature returns the default: no chunks and a width of 0, which the
    // test's asserts then reject.
    if (file.size() < 8 || !std::equal(sig, sig + 8, file.begin())) return d;
    std::vector<uint8_t> idat;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, which is 12 bytes
    // around the data; the loop stops when fewer than 12 bytes are left.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t len = be32(&file[pos]);
        const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        const uint8_t* data = &file[pos + 8];
        // The CRC covers the type and the data but not the length field.
        const uint32_t crc = crc32_update(0, &file[pos + 4], 4 + size_t{len});
        if (crc != be32(&file[pos + 8 + len])) d.crc_ok = false;
        d.chunks.push_back(type);
        if (type == "IHDR") {
            d.width = be32(data);
            d.height = be32(data + 4);
            // Bit depth 8 and colour type 2 (truecolour RGB), which is why each pixel takes 3 raw
            // bytes.
            EXPECT_EQ(data[8], 8);
            EXPECT_EQ(data[9], 2);
        }
        // Each IDAT replaces the previous one, so only a single-IDAT file decodes completely.
        if (type == "IDAT") idat.assign(data, data + len);
        pos += 12 + len;
    }
    // Expects the zlib header 78 01 (deflate, 32 KB window, no dictionary); 6 is the 2 header
    // bytes plus the 4-byte Adler trailer.
    if (idat.size() < 6 || idat[0] != 0x78 || idat[1] != 0x01) return d;
    size_t p = 2;
    for (;;) {
        // A stored block is a header byte whose nonzero value marks the last block, then LEN and
        // NLEN as little-endian 16-bit values, then LEN raw bytes.
        const uint8_t last = idat[p];
        const uint32_t len = idat[p + 1] | idat[p + 2] << 8;
        const uint32_t nlen = idat[p + 3] | idat[p + 4] << 8;
        // NLEN must be the ones' complement of LEN.
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        d.raw.insert(d.raw.end(), idat.begin() + p + 5, idat.begin() + p + 5 + len);
        d.stored_blocks++;
        p += 5 + len;
        if (last) break;
    }
    // Adler-32 over the uncompressed bytes, with both sums modulo 65521.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : d.raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // The trailer must be exactly the last 4 bytes of the IDAT, stored as b << 16 | a.
    d.adler_ok = p + 4 == idat.size() && be32(&idat[p]) == (b << 16 | a);
    return d;
}

}  // namespace

TEST(Png, Crc32MatchesTheStandardCheckValue) {
    const char* text = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(crc32_update(0, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    // Continuing in two pieces gives the same value.
    const uint32_t part = crc32_update(0, reinterpret_cast<const uint8_t*>(text), 4);
    // Passing the earlier result back in continues the CRC, so 4 bytes plus 5 bytes gives the same
    // value as all 9 at once.
    EXPECT_EQ(crc32_update(part, reinterpret_cast<const uint8_t*>(text) + 4, 5), 0xCBF43926u);
}

TEST(Png, PictureRoundTripsThroughStoredBlocks) {
    struct Case {
        uint32_t width, height;
        int blocks;
    };
    // 256x240 is 184,560 raw bytes: three stored blocks, the last partial.
    const Case cases[] = {{1, 1, 1}, {3, 2, 1}, {256, 240, 3}, {21844, 1, 1}, {21845, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<uint32_t> pixels(size_t{c.width} * c.height);
        // A multiplicative hash makes neighbouring pixels differ; only the low 24 bits are
        // compared after decoding.
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        const std::string path = test_scratch_dir("png") + "/roundtrip.png";
        ASSERT_TRUE(png_write(path.c_str(), pixels.data(), c.width, c.height));
        const decoded_png d = decode(read_file(path));
        EXPECT_EQ(d.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_TRUE(d.crc_ok);
        EXPECT_TRUE(d.adler_ok);
        EXPECT_EQ(d.stored_blocks, c.blocks);
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        ASSERT_EQ(d.raw.size(), size_t{c.height} * (1 + 3 * c.width));
        bool same = true;
        for (uint32_t y = 0; y < c.height; y++) {
            const uint8_t* row = &d.raw[size_t{y} * (1 + 3 * c.width)];
            // Every row must start with filter type 0 (none).
            same = same && row[0] == 0;
            for (uint32_t x = 0; x < c.width; x++) {
                const uint32_t p = pixels[size_t{y} * c.width + x];
                same = same && row[1 + 3 * x] == uint8_t(p >> 16) && row[2 + 3 * x] == uint8_t(p >> 8) &&
                       row[3 + 3 * x] == uint8_t(p);
            }
        }
        EXPECT_TRUE(same);
        // Removes the scratch file so each case starts with no file in place.
        std::remove(path.c_str());
    }
}

TEST(Png, RefusesWhatItCannotWrite) {
    const uint32_t pixel = 0;
    // A path that cannot be opened must fail.
    EXPECT_FALSE(png_write("/nonexistent-folder/x.png", &pixel, 1, 1));
    // A zero width must be refused even though the path is writable.
    EXPECT_FALSE(png_write((std::string(TARVOLINE_TEST_BIN) + "/empty.png").c_str(), &pixel, 0, 1));
}
