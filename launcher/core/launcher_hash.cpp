// CRC-32, SHA-256 and SHA-1 over whole buffers.
#include "launcher/core/launcher_hash.h"

#include <cstring>

namespace {

// Callers pass n from 1 to 31 only, so neither shift is by 32.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Reads big-endian: the bytes 01 02 03 04 give 0x01020304.
uint32_t load_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The table is built on the first call. Entry i is byte i put through eight shift-and-xor steps,
// which lets the main loop do one look-up per byte instead of eight steps.
const uint32_t* crc32_table() {
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        built = true;
    }
    return table;
}

// Whole blocks, then the standard padding with the bit length in one or two final blocks.
template <typename Block, typename State>
void md_digest(const uint8_t* data, size_t length, State* state, Block block) {
    // For length 100: one whole block, rest 36 < 56, so a single final block holds 0x80 at byte 36
    // and the bit count 800 in bytes 56 to 63. For length 60: rest 60, so the final part is 128
    // bytes, with 0x80 at byte 60 and the count in bytes 120 to 127. Length 0 gives one block
    // starting with 0x80.
    size_t whole = length / 64 * 64;
    for (size_t i = 0; i < whole; i += 64) block(state, data + i);
    uint8_t tail[128] = {};
    const size_t rest = length - whole;
    if (rest) std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    const size_t tail_len = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(length) * 8;
    // The bit count is stored big-endian: i = 0 writes the lowest byte into the last position.
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = uint8_t(bits >> (8 * i));
    block(state, tail);
    if (tail_len == 128) block(state, tail + 64);
}

constexpr uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace

uint32_t crc32_compute(const void* bytes, size_t length) {
    const uint32_t* table = crc32_table();
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The register starts as all ones and is inverted at the end, so an empty buffer gives
    // ~0xFFFFFFFF = 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

void sha256_block(uint32_t s[8], const uint8_t block[64]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    // The message schedule expands the 16 loaded words to 64, each built from four earlier words.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + SHA256_K[i] + w[i];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    // The working values are added back into the state rather than replacing it, which carries the
    // chain from one block to the next.
    s[0] += a; s[1] += b; s[2] += c; s[3] += d; s[4] += e; s[5] += f; s[6] += g; s[7] += h;
}

void sha1_block(uint32_t s[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    // SHA-1 expands the block to 80 words with a one-bit rotate of four earlier words.
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
    // The 80 rounds fall into four groups of 20, each with its own mixing function and constant.
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
        else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
        else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6; }
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d; d = c; c = rotl(b, 30); b = a; a = t;
    }
    s[0] += a; s[1] += b; s[2] += c; s[3] += d; s[4] += e;
}

void sha256_compute(const void* bytes, size_t length, uint8_t out[32]) {
    uint32_t s[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    md_digest(static_cast<const uint8_t*>(bytes), length, s, sha256_block);
    // The state words are written big-endian: out[0] to out[3] are the bytes of s[0], high byte
    // first.
    for (int i = 0; i < 32; ++i) out[i] = uint8_t(s[i / 4] >> (24 - 8 * (i % 4)));
}

void sha1_compute(const void* bytes, size_t length, uint8_t out[20]) {
    uint32_t s[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    md_digest(static_cast<const uint8_t*>(bytes), length, s, sha1_block);
    for (int i = 0; i < 20; ++i) out[i] = uint8_t(s[i / 4] >> (24 - 8 * (i % 4)));
}

// Exactly 20 bytes are formatted, the SHA-1 size, high nibble first: the byte 0xA5 becomes "a5".
void digest_to_hex(const uint8_t digest[20], char out[41]) {
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[40] = 0;
}
