// patch_builders.h - IPS and BPS patches written from a list of records, for
// the patch tests and the patch fuzzer's seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/launcher_hash.h"

using bytes = std::vector<uint8_t>;

// Builds IPS and BPS patch bytes for tests: put_be writes IPS offsets and sizes, put_le32 writes
// BPS checksums, and bps_writer collects a BPS stream in out, where header must come before the
// actions and finish appends the footer and returns a copy.
inline bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

inline void put_be(bytes* b, uint64_t v, int n) {
    // Most significant byte first: put_be(b, 2, 3) appends 00 00 02.
    for (int i = n - 1; i >= 0; --i) b->push_back(uint8_t(v >> (8 * i)));
}
inline void put_le32(bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

struct bps_writer {
    bytes out = to_bytes("BPS1");
    // Seven bits per byte, the last byte flagged by 0x80, and one subtracted after each earlier
    // byte: 127 gives FF, 128 gives 00 80.
    void number(uint64_t v) {
        for (;;) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                out.push_back(0x80 | x);
                return;
            }
            out.push_back(x);
            --v;
        }
    }
    void header(uint64_t source, uint64_t target) {
        number(source);
        number(target);
        number(0);
    }
    void action(int command, uint64_t length) { number((length - 1) << 2 | uint64_t(command)); }
    void source_read(uint64_t n) { action(0, n); }
    void target_read(const std::string& s) {
        action(1, s.size());
        out.insert(out.end(), s.begin(), s.end());
    }
    void copy(int command, uint64_t n, int64_t distance) {
        action(command, n);
        // The sign goes in the low bit: -2 is written as 5, and 6 as 12.
        number(uint64_t(distance < 0 ? -distance : distance) << 1 | (distance < 0 ? 1u : 0u));
    }
    // Footer: CRC-32 of source, target and the patch so far.
    bytes finish(const bytes& source, const bytes& target) {
        bytes p = out;
        put_le32(&p, crc32_compute(source.data(), source.size()));
        put_le32(&p, crc32_compute(target.data(), target.size()));
        put_le32(&p, crc32_compute(p.data(), p.size()));
        return p;
    }
};
