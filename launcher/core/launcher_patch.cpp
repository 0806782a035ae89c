// IPS, IPS32 and BPS readers. Every length read from a patch is checked
// against what is left of the patch, the source or the target before use.
#include "launcher/core/launcher_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_hash.h"

namespace {

// source may be null only when source_size is 0; patch_size is checked by each reader itself.
bool arguments_ok(const uint8_t* source, size_t source_size, const uint8_t* patch, uint8_t** out, size_t* out_size) {
    return out && out_size && patch && (source_size == 0 || source);
}

// Big-endian: bytes 01 02 03 with n = 3 give 0x010203.
uint64_t load_be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// The three BPS footer CRCs are stored little-endian.
uint32_t load_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The IPS output buffer: grows by doubling, zero-fills gaps.
struct ips_output {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    // Makes size at least end: capacity doubles from its current value, or 4096, until it covers
    // end, so 4096 reaching 10000 becomes 16384; bytes between the old size and end are zeroed.
    // Beyond PATCH_OUTPUT_MAX or on realloc failure it returns false with data still owned, for
    // the caller to free.
    bool reach(uint64_t end) {
        if (end > PATCH_OUTPUT_MAX) return false;
        if (end > capacity) {
            size_t grown = capacity ? capacity : 4096;
            while (grown < end) grown *= 2;
            uint8_t* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
            if (!bigger) return false;
            data = bigger;
            capacity = grown;
        }
        if (end > size) {
            std::memset(data + size, 0, end - size);
            size = end;
        }
        return true;
    }
};

// A BPS number: seven bits a byte, the top bit ends it; false past end or beyond 64 bits.
bool bps_number(const uint8_t* patch, size_t end, size_t* pos, uint64_t* out) {
    // Each continuing byte adds shift once more before the next byte, so 0x00 0x80 decodes to 128
    // while 0x81 alone is 1.
    uint64_t value = 0, shift = 1;
    for (;;) {
        if (*pos >= end) return false;
        const uint8_t byte = patch[(*pos)++];
        uint64_t part;
        if (__builtin_mul_overflow(uint64_t(byte & 0x7F), shift, &part) || __builtin_add_overflow(value, part, &value))
            return false;
        if (byte & 0x80) break;
        // Stops before the next shift by 7 could overflow.
        if (shift > (UINT64_MAX >> 7)) return false;
        shift <<= 7;
        if (__builtin_add_overflow(value, shift, &value)) return false;
    }
    *out = value;
    return true;
}

}  // namespace

// Picks the reader from the header: "PATCH" or "IPS32" go to the IPS reader, "BPS1" to the BPS
// reader; anything else also reaches the IPS reader, which refuses a patch without either IPS
// header.
bool patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                 size_t* out_size) {
    if (!arguments_ok(source, source_size, patch, out, out_size)) return false;
    if (patch_size > 4 && (!std::memcmp(patch, "PATCH", 5) || !std::memcmp(patch, "IPS32", 5)))
        return patch_apply_ips(source, source_size, patch, patch_size, out, out_size);
    if (patch_size > 3 && !std::memcmp(patch, "BPS1", 4))
        return patch_apply_bps(source, source_size, patch, patch_size, out, out_size);
    return patch_apply_ips(source, source_size, patch, patch_size, out, out_size);
}

bool patch_apply_ips(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size) {
    // The smallest patches are "PATCH" plus "EOF" (8 bytes) and "IPS32" plus "EEOF" (9 bytes).
    if (!arguments_ok(source, source_size, patch, out, out_size) || patch_size <= 4) return false;
    const bool ips32 = patch_size >= 5 && !std::memcmp(patch, "IPS32", 5);
    if (!ips32 && (patch_size < 5 || std::memcmp(patch, "PATCH", 5))) return false;
    if (patch_size < (ips32 ? 9u : 8u)) return false;
    const int offset_len = ips32 ? 4 : 3;
    const char* terminator = ips32 ? "EEOF" : "EOF";
    const size_t terminator_len = ips32 ? 4 : 3;

    // Output starts as a copy of the source; an empty source still gets 4096 bytes so the first
    // record never starts from a zero-size block.
    ips_output o;
    if (source_size > PATCH_OUTPUT_MAX) return false;
    o.capacity = source_size ? source_size : 4096;
    o.data = static_cast<uint8_t*>(std::malloc(o.capacity));
    if (!o.data) return false;
    if (source_size) std::memcpy(o.data, source, source_size);
    o.size = source_size;

    // pos <= patch_size holds throughout, so each patch_size - pos below is the count of bytes
    // left and cannot wrap.
    size_t pos = 5;
    for (;;) {
        if (patch_size - pos >= terminator_len && !std::memcmp(patch + pos, terminator, terminator_len)) break;
        if (patch_size - pos < size_t(offset_len) + 2) goto fail;
        {
            const uint64_t offset = load_be(patch + pos, offset_len);
            pos += offset_len;
            // A record is an offset and a 2-byte size; size 0 marks a run, given as a 2-byte count
            // and one fill byte.
            const uint64_t size = load_be(patch + pos, 2);
            pos += 2;
            if (size > 0) {
                if (patch_size - pos < size) goto fail;
                // Records may lie past the current end: with a 100-byte source, offset 200 and
                // size 4 give a 204-byte output with bytes 100..199 zero.
                if (!o.reach(offset + size)) goto fail;   // offset < 2^32: the sum cannot overflow
                std::memcpy(o.data + offset, patch + pos, size);
                pos += size;
            } else {
                if (patch_size - pos < 3) goto fail;
                const uint64_t count = load_be(patch + pos, 2);
                const uint8_t value = patch[pos + 2];
                pos += 3;
                // A run with count 0 still stretches the output to offset.
                if (!o.reach(offset + count)) goto fail;
                std::memset(o.data + offset, value, count);
            }
        }
        if (patch_size - pos < terminator_len) break;   // a missing terminator is tolerated
    }
    *out = o.data;
    *out_size = o.size;
    // On success the caller owns *out, a malloc/realloc block to release with free.
    return true;
fail:
    std::free(o.data);
    return false;
}

bool patch_apply_bps(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size) {
    if (!arguments_ok(source, source_size, patch, out, out_size)) return false;
    // Layout: "BPS1", source size, target size, metadata size, metadata, actions, then a 12-byte
    // footer of source, target and patch CRC32; anything of 18 bytes or fewer is refused.
    if (patch_size <= 18 || std::memcmp(patch, "BPS1", 4)) return false;
    // Every number and literal is read only below end, so footer bytes are never taken as actions.
    const size_t end = patch_size - 12;   // the footer
    // The patch CRC covers every byte but its own four; the source CRC is checked before any
    // decoding starts.
    if (crc32_compute(patch, patch_size - 4) != load_le32(patch + patch_size - 4)) return false;
    if (crc32_compute(source, source_size) != load_le32(patch + end)) return false;

    size_t pos = 4;
    uint64_t source_len, target_len, metadata_len;
    if (!bps_number(patch, end, &pos, &source_len) || !bps_number(patch, end, &pos, &target_len) ||
        !bps_number(patch, end, &pos, &metadata_len))
        return false;
    if (source_len != source_size || metadata_len > end - pos || target_len > PATCH_OUTPUT_MAX) return false;
    pos += metadata_len;

    // At least one byte is allocated so an empty target still yields a non-null buffer.
    uint8_t* target = static_cast<uint8_t*>(std::malloc(target_len ? target_len : 1));
    if (!target) return false;
    uint64_t written = 0;
    // Copy cursors persist across actions; each copy action moves its own cursor by a signed
    // distance.
    int64_t source_at = 0, target_at = 0;
    while (written < target_len) {
        uint64_t action;
        if (!bps_number(patch, end, &pos, &action)) goto fail;
        {
            // Length is never zero: action 13 is kind 1 (13 & 3) with length 4 ((13 >> 2) + 1).
            const uint64_t length = (action >> 2) + 1;
            if (length > target_len - written) goto fail;
            switch (action & 3) {
            case 0:   // source read
                // A source read copies from the same offset in the source as the current output
                // position.
                if (written > source_size || length > source_size - written) goto fail;
                std::memcpy(target + written, source + written, length);
                written += length;
                break;
            case 1:   // target read
                if (length > end - pos) goto fail;
                std::memcpy(target + written, patch + pos, length);
                pos += length;
                written += length;
                break;
            default: {   // source copy, target copy
                uint64_t m;
                if (!bps_number(patch, end, &pos, &m)) goto fail;
                // The low bit of m is the sign: m = 7 moves the cursor back 3, m = 6 forward 3.
                const int64_t distance = int64_t(m >> 1);
                int64_t& at = (action & 3) == 2 ? source_at : target_at;
                if ((m & 1) ? __builtin_sub_overflow(at, distance, &at) : __builtin_add_overflow(at, distance, &at))
                    goto fail;
                const bool from_source = (action & 3) == 2;
                // Copies byte by byte, so a target copy may read bytes this same action just
                // wrote: at = written - 1 with length 5 repeats the last byte five times.
                for (uint64_t i = 0; i < length; ++i) {
                    const uint64_t limit = from_source ? source_size : written;
                    if (at < 0 || uint64_t(at) >= limit) goto fail;
                    target[written++] = from_source ? source[at] : target[at];
                    ++at;
                }
            }
            }
        }
    }
    // Every action byte must be used up and the result must match the target CRC; otherwise the
    // buffer is freed and nothing is returned.
    if (pos != end || crc32_compute(target, target_len) != load_le32(patch + end + 4)) goto fail;
    *out = target;
    *out_size = target_len;
    return true;
fail:
    std::free(target);
    return false;
}
