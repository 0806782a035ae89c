// png.h - a small PNG encoder: 8-bit RGB, no filtering, stored (uncompressed)
// deflate blocks, so the output needs no compression library and is byte for
// byte reproducible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// pixels: width x height values 0x??RRGGBB, row-major (the rgb_frame form).
// True when the file was written and closed without error; refuses (false)
// an empty picture, a failed allocation or a path that cannot be opened.
bool png_write(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height);
// The same file in memory (*bytes is the caller's to free), for writers that
// replace the file atomically.
bool png_encode(const uint32_t* pixels, uint32_t width, uint32_t height, uint8_t** bytes, size_t* length);

// One chunk: big-endian length, type, data, CRC-32 over type and data.
void png_write_chunk(FILE* file, const char type[4], const uint8_t* data, uint32_t length);

// IEEE CRC-32 (reflected 0xEDB88320), continued from crc; start with 0.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t length);
