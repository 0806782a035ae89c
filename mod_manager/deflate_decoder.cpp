// deflate_decoder.cpp - raw DEFLATE decoder.
//
// [SECTION] Standard tables
// [SECTION] Bit reader
// [SECTION] Huffman tables and symbol decoding
// [SECTION] Blocks
#include "mod_manager/deflate_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

// [SECTION] Standard tables

const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// These are the extra bits read after length symbols 257 to 285; symbol 285 means exactly 258 and
// reads none.
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// A distance is distance_base plus distance_extra more bits. For example, code 4 followed by the
// extra bit 1 gives 5+1 = 6.
const uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block header sends the 19 code-length code lengths.
const uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int end_of_block = 256;
constexpr int max_length_symbol = 285;
constexpr int max_distance_symbol = 29;

// [SECTION] Bit reader

// Bytes are taken on demand, least significant bit first.
struct BitReader {
    const uint8_t* data;
    size_t length;
    size_t position = 0;
    // Holds count pending bits, low bit first. bits() keeps count below n+8, so with n <= 16 the
    // 32-bit buffer cannot overflow.
    uint32_t buffer = 0;
    int count = 0;
    bool exhausted = false;  // a read ran past the input; every later result is void

    // n <= 16 bits, low bit first. Out of input: returns 0 and sets exhausted.
    uint32_t bits(int n) {
        // Loads whole bytes only as needed to reach n bits.
        while (count < n) {
            if (position >= length) {
                exhausted = true;
                // Returns 0 without consuming the partial bits. Callers must check exhausted,
                // because 0 is also a valid result.
                return 0;
            }
            buffer |= uint32_t(data[position++]) << count;
            count += 8;
        }
        const uint32_t value = buffer & ((1u << n) - 1);
        buffer >>= n;
        count -= n;
        return value;
    }

    // Drops the bits left over from the current byte; whole bytes already in buffer stay there.
    void align_to_byte() {
        buffer >>= count % 8;
        count -= count % 8;
    }
};

// [SECTION] Huffman tables and symbol decoding

// -1 on a code that matches no symbol within 15 bits or on running out of input.
int decode_symbol(BitReader& in, const InflateTable& table) {
    // Reads one bit at a time and appends it at the bottom, since codes are sent most significant
    // bit first. After len bits, code - first is the code's position among codes of that length.
    // In the fixed literal table, seven 0 bits give offset 0 < 24 and return symbol[0] = 256.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= inflate_max_bits; ++len) {
        code |= int(in.bits(1));
        if (in.exhausted) return -1;
        const int n = table.count[len];
        // When count[len] is zero, no code ends at this length. With an all-zero distance table,
        // every lookup runs to 15 bits and returns -1 (or stops early if input runs out).
        if (code - first < n) return table.symbol[index + (code - first)];
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return -1;
}

// Fixed code lengths: symbols 0–143 use 8 bits, 144–255 use 9, 256–279 use 7 and 280–287 use 8.
// All 32 distance lengths are 5. The tables are rebuilt for every fixed block.
bool build_fixed_tables(InflateTable& literals, InflateTable& distances) {
    uint8_t lengths[inflate_max_symbols];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    if (!inflate_build_table(lengths, literals)) return false;
    uint8_t distance_lengths[32];
    std::memset(distance_lengths, 5, sizeof distance_lengths);
    return inflate_build_table(distance_lengths, distances);
}

// [SECTION] Blocks

bool stored_block(BitReader& in, size_t expected_size, std::vector<uint8_t>& out) {
    // LEN and NLEN must be bitwise complements; for example, LEN 0x0005 requires NLEN 0xFFFA.
    in.align_to_byte();
    const uint32_t len = in.bits(16);
    const uint32_t nlen = in.bits(16);
    if (in.exhausted || (len ^ 0xFFFFu) != nlen) return false;
    // The block is refused before any copying if it would push out past expected_size.
    if (uint64_t(out.size()) + len > expected_size) return false;
    // align_to_byte and the two 16-bit reads leave the bit buffer empty.
    if (uint64_t(in.position) + len > in.length) return false;
    out.insert(out.end(), in.data + in.position, in.data + in.position + len);
    in.position += len;
    return true;
}

bool dynamic_tables(BitReader& in, InflateTable& literals, InflateTable& distances) {
    // Header counts: 257–288 literal/length lengths, 1–32 distance lengths and 4–19 code-length
    // lengths.
    const uint32_t hlit = in.bits(5) + 257;
    const uint32_t hdist = in.bits(5) + 1;
    const uint32_t hclen = in.bits(4) + 4;
    if (in.exhausted) return false;

    uint8_t code_lengths[19] = {};
    // Code-length lengths that are not sent stay 0.
    for (uint32_t i = 0; i < hclen; ++i) code_lengths[code_length_order[i]] = uint8_t(in.bits(3));
    if (in.exhausted) return false;
    InflateTable code_length_table;
    if (!inflate_build_table(code_lengths, code_length_table)) return false;

    // hlit <= 288 and hdist <= 32 by their field widths.
    uint8_t lengths[inflate_max_symbols + 32] = {};
    // Literal and distance lengths form one run, so a repeat can carry from the literal part into
    // the distance part.
    const uint32_t total = hlit + hdist;
    uint32_t filled = 0;
    while (filled < total) {
        const int symbol = decode_symbol(in, code_length_table);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[filled++] = uint8_t(symbol);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat;
        if (symbol == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times, so a previous length must
            // already exist.
            if (filled == 0) return false;
            value = lengths[filled - 1];
            repeat = 3 + in.bits(2);
        } else if (symbol == 17) {
            // Symbol 17 writes 3 to 10 zeros and symbol 18 writes 11 to 138 zeros; value stays 0
            // for both.
            repeat = 3 + in.bits(3);
        } else {
            repeat = 11 + in.bits(7);
        }
        // A repeat that would run past hlit+hdist is refused rather than cut short.
        if (in.exhausted || filled + repeat > total) return false;
        std::memset(lengths + filled, value, repeat);
        filled += repeat;
    }
    if (!inflate_build_table(std::span<const uint8_t>(lengths, hlit), literals)) return false;
    // Every distance length zero: a block of literals only (RFC 1951, 3.2.7).
    // The empty table decodes nothing, so a length symbol in it is refused.
    if (std::all_of(lengths + hlit, lengths + total, [](uint8_t l) { return l == 0; })) {
        // The table is built by hand here because inflate_build_table refuses a code with every
        // length zero.
        std::memset(distances.count, 0, sizeof distances.count);
        distances.count[0] = uint16_t(hdist);
        return true;
    }
    return inflate_build_table(std::span<const uint8_t>(lengths + hlit, hdist), distances);
}

bool huffman_block(BitReader& in, const InflateTable& literals, const InflateTable& distances,
                   size_t expected_size, std::vector<uint8_t>& out) {
    for (;;) {
        const int symbol = decode_symbol(in, literals);
        if (symbol < 0) return false;
        if (symbol < 256) {
            // Once out holds expected_size bytes, the next literal is refused before it is pushed.
            if (out.size() >= expected_size) return false;
            out.push_back(uint8_t(symbol));
            continue;
        }
        if (symbol == end_of_block) return true;
        // Symbols 286 and 287 can have codes but have no length meaning, so they are refused.
        if (symbol > max_length_symbol) return false;
        const int li = symbol - 257;
        // For example, symbol 266 has base 13 and one extra bit, giving a length of 13 or 14.
        const uint32_t length = length_base[li] + in.bits(length_extra[li]);
        const int dsym = decode_symbol(in, distances);
        if (dsym < 0 || dsym > max_distance_symbol) return false;
        const uint32_t distance = distance_base[dsym] + in.bits(distance_extra[dsym]);
        if (in.exhausted) return false;
        // A distance may reach back only into bytes this call has already written.
        if (distance > out.size() || uint64_t(out.size()) + length > expected_size) return false;
        // Byte by byte: an overlapping copy repeats what it has just written.
        size_t from = out.size() - distance;
        for (uint32_t i = 0; i < length; ++i) out.push_back(out[from++]);
    }
}

}  // namespace

// Counts the codes of each length, refuses an over-subscribed code, then sorts the used symbols by
// length and then by value using running offsets.
bool inflate_build_table(std::span<const uint8_t> lengths, InflateTable& out) {
    if (lengths.size() > inflate_max_symbols) return false;
    std::memset(out.count, 0, sizeof out.count);
    for (uint8_t len : lengths) {
        if (len > inflate_max_bits) return false;
        ++out.count[len];
    }
    // A code in which every length is zero is refused.
    if (out.count[0] == lengths.size()) return false;

    int left = 1;
    for (int len = 1; len <= inflate_max_bits; ++len) {
        // left is the number of unused codes at each length; below zero means more codes than fit.
        // For example, three 1-bit codes give left = 2-3 = -1.
        left = (left << 1) - out.count[len];
        if (left < 0) return false;
    }

    // offsets[len] is the first slot in symbol for codes of that length. Filling in symbol order
    // keeps each length's run sorted by value.
    uint16_t offsets[inflate_max_bits + 1];
    offsets[1] = 0;
    for (int len = 1; len < inflate_max_bits; ++len) offsets[len + 1] = uint16_t(offsets[len] + out.count[len]);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0) out.symbol[offsets[lengths[symbol]]++] = uint16_t(symbol);
    return true;
}

bool deflate_decode(const uint8_t* input, size_t input_length, size_t expected_size,
                    std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(expected_size);
    BitReader in{input, input_length};
    InflateTable literals, distances;
    // The Huffman tables are rebuilt for every compressed block, fixed blocks included.
    bool final_block = false;
    while (!final_block) {
        // Each block starts with a 1-bit BFINAL flag and then a 2-bit type, low bit first.
        final_block = in.bits(1) != 0;
        const uint32_t type = in.bits(2);
        if (in.exhausted) return false;
        bool ok;
        switch (type) {
            case 0: ok = stored_block(in, expected_size, out); break;
            case 1:
                ok = build_fixed_tables(literals, distances) &&
                     huffman_block(in, literals, distances, expected_size, out);
                break;
            case 2:
                ok = dynamic_tables(in, literals, distances) &&
                     huffman_block(in, literals, distances, expected_size, out);
                break;
            // Block type 3 is reserved and refused.
            default: ok = false; break;
        }
        if (!ok) return false;
    }
    // A stream that ends short of expected_size fails even if every block decoded.
    return out.size() == expected_size;
}
