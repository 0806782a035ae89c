// launcher_hash.h - the digests with which the launcher identifies a game
// file and checks ROM patches: CRC-32 (ISO-HDLC), SHA-256 and SHA-1 of whole
// buffers in memory. Independent of the mod manager's own CRC-32 and SHA-1.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32_compute(const void* bytes, size_t length);
void sha256_compute(const void* bytes, size_t length, uint8_t out[32]);
void sha1_compute(const void* bytes, size_t length, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a NUL.
void digest_to_hex(const uint8_t digest[20], char out[41]);

// One 64-byte block into the running state (8 words for SHA-256, 5 for SHA-1).
void sha256_block(uint32_t state[8], const uint8_t block[64]);
void sha1_block(uint32_t state[5], const uint8_t block[64]);
