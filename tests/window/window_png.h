// window_png.h - reads back the PNG files this program writes (8-bit RGB,
// filter 0 on every row, stored deflate blocks), for the window's tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct png_picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;   // width x height x 3
    int brightness(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return (p[0] + p[1] + p[2]) / 3;
    }
};

inline uint32_t png_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// False for a missing file or anything but the form described above.
inline bool png_read_stored(const std::string& path, png_picture* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 + 25) return false;
    std::vector<uint8_t> z;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = png_be32(&file[at]);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (at + 12 + length > file.size()) return false;
        const uint8_t* data = &file[at + 8];
        if (type == "IHDR") {
            out->width = png_be32(data);
            out->height = png_be32(data + 4);
            if (data[8] != 8 || data[9] != 2) return false;
        } else if (type == "IDAT") {
            z.insert(z.end(), data, data + length);
        }
        at += 12 + length;
    }
    std::vector<uint8_t> raw;
    for (size_t at = 2; at + 5 <= z.size();) {   // past the zlib header
        const bool last = z[at] & 1;
        if ((z[at] >> 1) & 3) return false;      // only stored blocks
        const size_t len = z[at + 1] | z[at + 2] << 8;
        at += 5;
        if (at + len > z.size()) return false;
        raw.insert(raw.end(), z.begin() + long(at), z.begin() + long(at + len));
        at += len;
        if (last) break;
    }
    const size_t row = size_t(out->width) * 3 + 1;
    if (raw.size() != row * out->height) return false;
    out->rgb.clear();
    for (uint32_t y = 0; y < out->height; ++y) {
        if (raw[y * row] != 0) return false;
        out->rgb.insert(out->rgb.end(), raw.begin() + long(y * row + 1), raw.begin() + long((y + 1) * row));
    }
    return true;
}
