// deflate_decoder.h - raw DEFLATE (RFC 1951) decoding for deflated archive entries.
//
// Decodes one stream from memory into memory when the size of the result is
// known in advance. Built for strict bounds, not speed: Huffman codes are
// decoded a bit at a time from per-length counts and a sorted symbol list, and
// the output never grows past the size the caller declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The largest alphabet: 288 literal/length symbols (286 and 287 are decodable
// but refused when they occur).
constexpr size_t inflate_max_symbols = 288;
constexpr int inflate_max_bits = 15;

// A canonical Huffman code: count[n] codes of length n (count[0]: symbols with
// no code), and the used symbols ordered by length, then by value.
struct InflateTable {
    uint16_t count[inflate_max_bits + 1];
    uint16_t symbol[inflate_max_symbols];
};

// Builds the table for per-symbol code lengths. Refuses a length above 15, an
// empty code (no length set), an over-subscribed code and more than 288
// lengths; an incomplete code is accepted.
bool inflate_build_table(std::span<const uint8_t> lengths, InflateTable& out);

// Decodes a raw stream into out (cleared first). True only when the stream ends
// with a final block and produced exactly expected_size bytes; a stream that
// would produce more is refused before the byte is written. Bytes after the
// final block are ignored.
bool deflate_decode(const uint8_t* input, size_t input_length, size_t expected_size,
                    std::vector<uint8_t>& out);
