// Digests against known answers (Python's hashlib and zlib) across the
// padding boundaries: 55 and 64 bytes end in one final block, 56 in two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/launcher_hash.h"

namespace {

// Bytes i * 7 + 3, wrapping modulo 256, so that each length has content that is not all zero.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
    return v;
}

// Two lower-case hex digits per byte; b holds the two digits and the terminator.
std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

struct digest_case {
    size_t length;
    const char* sha256;
    const char* sha1;
    uint32_t crc;
};

// Lengths 0 and 3 are short, 55 to 65 sit around the 64-byte block and its padding, and 1000 spans
// many blocks. A CRC of 0 for empty input is expected.
const digest_case CASES[] = {
    {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "da39a3ee5e6b4b0d3255bfef95601890afd80709", 0x00000000},
    {3, "6ab0dba1f4f1dfbb37b4f9eeb092c09fca4900ad32bdcd147d8dde35d6c87c35", "4201de9f98cb0a9b8cf52398be7802b55d45266a", 0x6d58af33},
    {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b", "ddf57317ef34bfee3b6df83d359098930eb278bc", 0x30c94412},
    {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27", "a0d492bb0fc889d0eca3bc137066ab6f4f74f369", 0xcb5e10b8},
    {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055", "c55856749bef509bdfe6bfebfc7bf4e793e82132", 0xb7350c2a},
    {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241", "bede92be29c3874e1b54ddc77988d606fc857a8e", 0xcbd9ecf0},
    {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e", "b05a80522b053d6dc7e0a517d0e70212c7dad11f", 0x6d195777},
    {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371", "4231a8a50a10fa9758db8ec71fdef855b751048a", 0x17bc2a46},
};

TEST(LauncherHash, KnownAnswers) {
    for (const digest_case& c : CASES) {
        // Marks a failure with the length of the case that produced it.
        SCOPED_TRACE(c.length);
        const std::vector<uint8_t> data = pattern(c.length);
        uint8_t d256[32], d1[20];
        sha256_compute(data.data(), data.size(), d256);
        sha1_compute(data.data(), data.size(), d1);
        EXPECT_EQ(hex(d256, 32), c.sha256);
        EXPECT_EQ(hex(d1, 20), c.sha1);
        EXPECT_EQ(crc32_compute(data.data(), data.size()), c.crc);
        // 40 hex digits for a 20-byte SHA-1 digest, plus the terminator.
        char text[41];
        digest_to_hex(d1, text);
        EXPECT_EQ(std::string(text), c.sha1);   // lower case only
    }
    // The usual CRC-32 check value for the ASCII digits 1 to 9.
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
}

}  // namespace
