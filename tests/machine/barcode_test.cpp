// The Datach barcode stream: published codes are accepted and decode back to
// their digits with a decoder of this test's own; bad input is refused and
// leaves the previous stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/cyc/machine/bandai_eeprom.h"
#include "runner/cyc/machine/machine.h"

namespace {

// Symbol sets written out as bar (1) / space (0) patterns.
const char* const k_left_odd[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                    "0110001", "0101111", "0111011", "0110111", "0001011"};
// Each first digit of an EAN-13 selects one of these strings, which gives the odd (L) or even (G)
// set for the six left symbols.
const char* const k_parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                  "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// A right-hand symbol is the left odd pattern with every module inverted.
std::string right_of(int d) {
    std::string s = k_left_odd[d];
    for (char& c : s) c = c == '1' ? '0' : '1';
    return s;
}
// An even (G) symbol is the right-hand pattern read backwards.
std::string even_of(int d) {
    const std::string r = right_of(d);
    return std::string(r.rbegin(), r.rend());
}

// The stream as bar/space text, "1" for a bar.
std::string stream_text() {
    std::string s;
    // A set bit is written as '0', so every bar in the text comes from a clear bit.
    for (uint32_t i = 0; i < cart.datach.length; ++i) s += cart.datach.bits[i] ? '0' : '1';
    return s;
}

// Reads digits back from a stream with 33 and 32 quiet modules; empty when a
// guard or a symbol does not match.
std::string decode(const std::string& s, int digits) {
    // With half = 4 the stream is 33 + 3 + 28 + 5 + 28 + 3 + 32 = 132 modules, and with half = 6
    // it is 160.
    const size_t half = digits == 8 ? 4 : 6;
    size_t at = 33;
    auto take = [&](size_t n) {
        const std::string t = s.substr(at, n);
        at += n;
        return t;
    };
    if (s.substr(0, 33) != std::string(33, '0')) return "";
    if (take(3) != "101") return "";
    std::string out, parity;
    for (size_t i = 0; i < half; ++i) {
        const std::string sym = take(7);
        int found = -1;
        for (int d = 0; d < 10; ++d) {
            // For EAN-8 only the odd set is accepted. For 13 digits each symbol records its parity
            // letter, so that the first digit can be recovered afterwards.
            if (sym == k_left_odd[d]) found = d, parity += 'L';
            else if (digits != 8 && sym == even_of(d)) found = d, parity += 'G';
        }
        if (found < 0) return "";
        out += char('0' + found);
    }
    if (take(5) != "01010") return "";
    for (size_t i = 0; i < half; ++i) {
        const std::string sym = take(7);
        int found = -1;
        for (int d = 0; d < 10; ++d)
            if (sym == right_of(d)) found = d;
        if (found < 0) return "";
        out += char('0' + found);
    }
    if (take(3) != "101") return "";
    // The rest must be exactly 32 spaces, so the stream's length is checked too.
    if (s.substr(at) != std::string(32, '0')) return "";
    // The implied first digit is the index of the parity string in k_parity. UPC-A's all-L left
    // half gives 0.
    if (digits != 8) {
        int first = -1;
        for (int d = 0; d < 10; ++d)
            if (parity == k_parity[d]) first = d;
        if (first < 0) return "";
        out = char('0' + first) + out;
    }
    return out;
}

class Barcode : public ::testing::Test {
protected:
    // Zeroing the reader before and after each test means that every test starts with no barcode
    // and leaves none behind.
    void SetUp() override { std::memset(&cart.datach, 0, sizeof cart.datach); }
    void TearDown() override { SetUp(); }
};

TEST_F(Barcode, PublishedCodesEncodeAndDecodeBack) {
    const struct {
        const char* digits;
        const char* decoded;  // UPC-A reads as EAN-13 with a leading 0
        uint32_t modules;
    } cases[] = {
        {"4901234567894", "4901234567894", 160},
        {"5901234123457", "5901234123457", 160},
        {"9780306406157", "9780306406157", 160},  // an ISBN-13
        {"036000291452", "0036000291452", 160},   // UPC-A
        {"12345670", "12345670", 132},
        {"96385074", "96385074", 132},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(datach_load_barcode(c.digits, 1000, 0)) << c.digits;
        EXPECT_EQ(cart.datach.length, c.modules) << c.digits;
        // An 8-character result is decoded as EAN-8, and anything else as 13 digits.
        const int n = std::strlen(c.decoded) == 8 ? 8 : 13;
        EXPECT_EQ(decode(stream_text(), n), c.decoded) << c.digits;
    }
}

// Every first digit selects its own parity pattern for the left half.
TEST_F(Barcode, EveryFirstDigitParityDecodesBack) {
    // The weights alternate 1 and 3 from the first digit. For "012345678901" the sum is 98, so the
    // check digit is (10 - 8) % 10 = 2.
    for (int first = 0; first < 10; ++first) {
        std::string digits = std::to_string(first) + "12345678901";
        int sum = 0;
        for (size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
        digits += char('0' + (10 - sum % 10) % 10);
        ASSERT_TRUE(datach_load_barcode(digits.c_str(), 1, 0)) << digits;
        EXPECT_EQ(decode(stream_text(), 13), digits);
    }
}

// After each refusal the reader must be byte for byte the one stored by the accepted EAN-8 load.
// The last line shows that 1000000 cycles per module is accepted, while 1000001 is refused.
TEST_F(Barcode, RefusalsKeepThePreviousStream) {
    ASSERT_TRUE(datach_load_barcode("12345670", 500, 7));
    const datach_reader before = cart.datach;
    const struct {
        const char* digits;
        uint32_t module_cycles;
    } cases[] = {
        {"4901234567890", 1000},  // check digit
        {"12345678", 1000},
        {"036000291453", 1000},
        {"490123456789", 1000},   // 12 digits, wrong check
        {"1234567", 1000},        // length
        {"49012345678944", 1000},
        {"", 1000},
        {nullptr, 1000},
        {"4901234 67894", 1000},  // not a digit
        {"4901234567894", 0},     // module duration
        {"4901234567894", 1000001},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(datach_load_barcode(c.digits, c.module_cycles, 99)) << (c.digits ? c.digits : "(null)");
        EXPECT_EQ(0, std::memcmp(&before, &cart.datach, sizeof before)) << (c.digits ? c.digits : "(null)");
    }
    EXPECT_TRUE(datach_load_barcode("4901234567894", 1000000, 0));
}

TEST_F(Barcode, StreamPlaysOnceFromItsStartCycle) {
    const uint64_t start = 5000;
    ASSERT_TRUE(datach_load_barcode("4901234567894", 1000, start));
    // With 1000 cycles per module, quiet modules read 1 and bars read 0, and before the start or
    // after module 160 the bit is 0.
    EXPECT_EQ(datach_barcode_bit(start - 1), 0) << "before the start";
    EXPECT_EQ(datach_barcode_bit(start), 1);
    EXPECT_EQ(datach_barcode_bit(start + 32999), 1) << "quiet zone: 33 spaces";
    EXPECT_EQ(datach_barcode_bit(start + 33000), 0) << "first bar of the start guard";
    EXPECT_EQ(datach_barcode_bit(start + 34000), 1);
    EXPECT_EQ(datach_barcode_bit(start + 159999), 1) << "last quiet module";
    EXPECT_EQ(datach_barcode_bit(start + 160000), 0) << "after the end";

    std::memset(&cart.datach, 0, sizeof cart.datach);
    EXPECT_EQ(datach_barcode_bit(start), 0) << "no barcode";
}

// Only mapper 157 accepts an entry, which starts at the current hw.cycles. The mapper and the
// cycle count are restored so that later tests see the machine as it was.
TEST_F(Barcode, MachineAccessorOnlyOnTheDatach) {
    const uint16_t mapper = cart.mapper;
    const uint64_t cycles = hw.cycles;
    cart.mapper = 16;
    EXPECT_FALSE(machine_barcode_enter("4901234567894", 1000));
    EXPECT_EQ(cart.datach.length, 0u);
    cart.mapper = 157;
    hw.cycles = 123456;
    EXPECT_TRUE(machine_barcode_enter("4901234567894", 1000));
    EXPECT_EQ(cart.datach.start_cycle, 123456u);
    EXPECT_EQ(cart.datach.module_cycles, 1000u);
    EXPECT_FALSE(machine_barcode_enter("4901234567890", 1000));
    cart.mapper = mapper;
    hw.cycles = cycles;
}

}  // namespace
