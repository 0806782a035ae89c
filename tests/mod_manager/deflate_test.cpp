// The DEFLATE decoder: hand-built streams for each edge, the table builder,
// and zlib's raw inflate as the oracle on generated and mutated streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "archive_fixtures.h"
#include "mod_manager/deflate_decoder.h"

namespace fs = std::filesystem;

namespace {

bool decode(const bytes& stream, size_t expected, bytes* out = nullptr) {
    bytes result;
    const bool ok = deflate_decode(stream.data(), stream.size(), expected, result);
    EXPECT_LE(result.size(), expected) << "output grew past the declared size";
    if (out) *out = result;
    return ok;
}

bytes stored_block(const std::string& text, bool final_block, uint16_t nlen_xor = 0xFFFF) {
    BitWriter w;
    w.bits(final_block, 1);
    w.bits(0, 2);
    w.align();
    const uint16_t len = uint16_t(text.size());
    w.bits(len, 16);
    w.bits(len ^ nlen_xor, 16);
    for (char c : text) w.bits(uint8_t(c), 8);
    return w.out;
}

// Fixed-code block: symbols with their extra bits, as (symbol, extra, extra bits).
struct Sym {
    int symbol;
    uint32_t extra = 0;
    int extra_bits = 0;
    bool distance = false;
};
bytes fixed_block(std::initializer_list<Sym> symbols, bool final_block = true, bool end = true) {
    BitWriter w;
    w.bits(final_block, 1);
    w.bits(1, 2);
    for (const Sym& s : symbols) {
        if (s.distance) w.code(uint32_t(s.symbol), 5);
        else w.fixed_literal(s.symbol);
        w.bits(s.extra, s.extra_bits);
    }
    if (end) w.fixed_literal(256);
    return w.out;
}

// A final dynamic block's header for 257 + 1 lengths, with a code-length code
// of four symbols two bits each, canonical by value: 0 -> 00, 1 -> 01,
// `third` -> 10, 18 -> 11.
BitWriter dynamic_header(int third) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);   // HLIT 257
    w.bits(0, 5);   // HDIST 1
    w.bits(14, 4);  // HCLEN 18: reaches symbol 1 in the code-length order
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int s : order) w.bits((s == 0 || s == 1 || s == third || s == 18) ? 2 : 0, 3);
    return w;
}

// A dynamic block coding 'a' and end-of-block with one bit each and one
// distance code, then "aa"; or one whose first length symbol is 16.
bytes dynamic_block(uint32_t distance_length = 1, bool first_symbol_16 = false) {
    BitWriter w = dynamic_header(first_symbol_16 ? 16 : 17);
    if (first_symbol_16) {
        w.code(0b10, 2);  // "repeat the previous length" with none before it
        w.bits(0, 2);
    }
    auto len = [&](uint32_t l) { w.code(l, 2); };
    auto zeros = [&](uint32_t n) {  // 11 <= n <= 138
        w.code(0b11, 2);
        w.bits(n - 11, 7);
    };
    zeros(97);             // 0..96
    len(1);                // 'a'
    zeros(138);            // 98..235
    zeros(20);             // 236..255
    len(1);                // end of block
    len(distance_length);  // distance 0
    w.code(0, 1);          // 'a'
    w.code(0, 1);          // 'a'
    w.code(1, 1);          // end of block
    return w.out;
}

}  // namespace

TEST(DeflateDecode, HandBuiltStreams) {
    const bytes stored = stored_block("hello", true);
    bytes with_trailer = stored;
    with_trailer.insert(with_trailer.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    bytes two_blocks = stored_block("ab", false);
    const bytes second = stored_block("cd", true);
    two_blocks.insert(two_blocks.end(), second.begin(), second.end());

    const std::string a11(11, 'a');
    struct Case {
        const char* what;
        bytes stream;
        size_t expected;
        bool ok;
        std::string result;
    } cases[] = {
        {"stored block of exactly the size", stored, 5, true, "hello"},
        {"stored block, size one larger", stored, 6, false, ""},
        {"stored block, size one smaller", stored, 4, false, ""},
        {"stored NLEN not the complement", stored_block("hello", true, 0xFFFE), 5, false, ""},
        {"stored data cut short", bytes(stored.begin(), stored.end() - 1), 5, false, ""},
        {"bytes after the final block", with_trailer, 5, true, "hello"},
        {"two stored blocks", two_blocks, 4, true, "abcd"},
        {"no final block", stored_block("hello", false), 5, false, ""},
        {"empty fixed block", fixed_block({}), 0, true, ""},
        {"distance 1 repeats the one literal", fixed_block({{'a'}, {264}, {0, 0, 0, true}}), 11, true, a11},
        {"copy past the declared size", fixed_block({{'a'}, {264}, {0, 0, 0, true}}), 10, false, ""},
        {"literal past the declared size", fixed_block({{'a'}, {'b'}}), 1, false, ""},
        {"distance beyond the output", fixed_block({{'a'}, {257}, {1, 0, 0, true}}), 4, false, ""},
        {"overlapping copy at distance 2", fixed_block({{'a'}, {'b'}, {258}, {1, 0, 0, true}}), 6, true, "ababab"},
        {"length symbol 286", fixed_block({{'a'}, {286}}), 4, false, ""},
        {"length symbol 287", fixed_block({{'a'}, {287}}), 4, false, ""},
        {"distance symbol 30", fixed_block({{'a'}, {257}, {30, 0, 0, true}}), 4, false, ""},
        {"distance symbol 31", fixed_block({{'a'}, {257}, {31, 0, 0, true}}), 4, false, ""},
        {"block stops before its end", fixed_block({{'a'}, {'b'}}, true, false), 2, false, ""},
        {"block type 3", bytes{0x07, 0x00}, 0, false, ""},
        {"empty input", bytes{}, 0, false, ""},
        {"dynamic block", dynamic_block(), 2, true, "aa"},
        {"dynamic, every distance length zero: literals only", dynamic_block(0), 2, true, "aa"},
        {"dynamic, first length symbol 16", dynamic_block(1, true), 2, false, ""},
    };
    for (const Case& c : cases) {
        bytes out;
        EXPECT_EQ(decode(c.stream, c.expected, &out), c.ok) << c.what;
        if (c.ok && !c.result.empty()) { EXPECT_EQ(std::string(out.begin(), out.end()), c.result) << c.what; }
    }
}

TEST(DeflateDecode, LongestMatchAgreesWithZlib) {
    // "xyzwv" then length 258 from distance 5 (symbol 4: base 5, one extra bit).
    const bytes stream = fixed_block({{'x'}, {'y'}, {'z'}, {'w'}, {'v'}, {285}, {4, 0, 1, true}});
    bytes ours;
    ASSERT_TRUE(decode(stream, 263, &ours));
    EXPECT_EQ(ours, zlib_inflate_raw(stream.data(), stream.size(), 263).out);
}

// A dynamic block with no distance codes is a block of literals; zlib decodes
// it, and refuses it where the decoder does (cut short, or a size it does not
// have).
TEST(DeflateDecode, LiteralOnlyBlocksAgreeWithZlib) {
    const bytes whole = dynamic_block(0);
    const struct {
        bytes stream;
        size_t declared;
    } cases[] = {{whole, 2}, {whole, 3}, {bytes(whole.begin(), whole.end() - 1), 2}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        bytes ours;
        const bool ok = decode(cases[i].stream, cases[i].declared, &ours);
        const ZlibResult oracle = zlib_inflate_raw(cases[i].stream.data(), cases[i].stream.size(), cases[i].declared);
        EXPECT_EQ(ok, oracle.stream_end && oracle.out.size() == cases[i].declared) << "case " << i;
        if (ok) {
            EXPECT_EQ(ours, oracle.out) << "case " << i;
        }
    }
    EXPECT_TRUE(decode(whole, 2));
}

TEST(DeflateDecode, RepeatRunningPastTheLengthCountFails) {
    // A code-length sequence whose last run of zeros runs past HLIT + HDIST.
    BitWriter w = dynamic_header(17);
    for (int i = 0; i < 2; ++i) {  // 2 x 138 zeros > 258 lengths
        w.code(0b11, 2);
        w.bits(127, 7);
    }
    EXPECT_FALSE(decode(w.out, 0));
}

TEST(InflateBuildTable, AcceptsAndRefusesCodes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> lengths;
        bool ok;
    } cases[] = {
        {"complete code", {2, 2, 2, 2}, true},
        {"incomplete code", {1}, true},
        {"over-subscribed", {1, 1, 1}, false},
        {"every length zero", {0, 0, 0}, false},
        {"no lengths", {}, false},
        {"length 16", {1, 16}, false},
        {"length 15 fits", {1, 15}, true},
    };
    InflateTable table;
    for (const Case& c : cases) EXPECT_EQ(inflate_build_table(c.lengths, table), c.ok) << c.what;
}

TEST(InflateBuildTable, OrdersSymbolsByLengthThenValue) {
    // The example code of RFC 1951 section 3.2.2: A..H with lengths 3,3,3,3,3,2,4,4.
    const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
    InflateTable table;
    ASSERT_TRUE(inflate_build_table(lengths, table));
    EXPECT_EQ(table.count[0], 0);
    EXPECT_EQ(table.count[2], 1);
    EXPECT_EQ(table.count[3], 5);
    EXPECT_EQ(table.count[4], 2);
    const std::vector<uint16_t> symbols(table.symbol, table.symbol + 8);
    EXPECT_EQ(symbols, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));
}

// Every generated stream: zlib and the decoder give the same bytes, which are
// the data that was compressed; a declared size one off either way fails.
TEST(DeflateCorpus, MatchesZlibOnEveryGeneratedStream) {
    const fs::path dir = fs::path(ARCHIVE_CORPUS) / "deflate";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int streams = 0;
    for (const auto& file : fs::directory_iterator(dir)) {
        if (file.path().extension() != ".deflate") continue;
        const std::string stem = file.path().stem().string();
        const bytes raw = read_bytes(dir / (stem.substr(0, stem.find("--")) + ".raw"));
        const bytes stream = read_bytes(file.path());
        const ZlibResult oracle = zlib_inflate_raw(stream.data(), stream.size(), raw.size());
        ASSERT_TRUE(oracle.stream_end) << stem;
        ASSERT_EQ(oracle.out, raw) << stem;
        bytes ours;
        EXPECT_TRUE(decode(stream, raw.size(), &ours)) << stem;
        EXPECT_TRUE(ours == raw) << stem;
        EXPECT_FALSE(decode(stream, raw.size() + 1)) << stem;
        if (!raw.empty()) { EXPECT_FALSE(decode(stream, raw.size() - 1)) << stem; }
        ++streams;
    }
    EXPECT_GT(streams, 0) << "no streams in " << dir;
}

// Mutated streams: never more than the declared size, and when zlib and the
// decoder both accept one, the same bytes.
TEST(DeflateCorpus, MutatedStreamsStayInBoundsAndAgreeWithZlib) {
    const fs::path dir = fs::path(ARCHIVE_CORPUS) / "deflate";
    std::mt19937 rng(1951);
    int mutated = 0;
    for (const auto& file : fs::directory_iterator(dir)) {
        const std::string stem = file.path().stem().string();
        if (file.path().extension() != ".deflate" || stem.find("-w15") == std::string::npos) continue;
        const bytes raw = read_bytes(dir / (stem.substr(0, stem.find("--")) + ".raw"));
        const bytes original = read_bytes(file.path());
        if (original.size() < 4) continue;
        for (int round = 0; round < 40; ++round) {
            bytes stream = original;
            switch (round % 4) {
                case 0:  // flip a few bits
                case 1:
                    for (int i = 0; i < 1 + round % 3; ++i)
                        stream[rng() % stream.size()] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 2:  // cut short
                    stream.resize(rng() % stream.size());
                    break;
                case 3:  // overwrite a byte near the start, where the tables are
                    stream[rng() % std::min<size_t>(stream.size(), 64)] = uint8_t(rng());
                    break;
            }
            const size_t declared = round % 5 == 4 ? raw.size() / 2 : raw.size();
            bytes ours;
            const bool ok = decode(stream, declared, &ours);
            const ZlibResult oracle = zlib_inflate_raw(stream.data(), stream.size(), declared);
            const bool zlib_ok = oracle.stream_end && oracle.out.size() == declared;
            if (ok && zlib_ok) { EXPECT_TRUE(ours == oracle.out) << stem << " round " << round; }
            if (ok) { EXPECT_EQ(ours.size(), declared); }
            ++mutated;
        }
    }
    EXPECT_GT(mutated, 0) << "no streams in " << dir;
}
