// A strict JSON checker (RFC 8259 grammar) for the replies and log lines.
#include "json_check.h"

#include <cctype>
#include <cstring>

namespace {

// Recursive-descent reader with `i` as the cursor into `s`. `s` is held by reference, so the
// reader must not outlive the text. `error` keeps only the first failure.
struct json_reader {
    const std::string& s;
    size_t i = 0;
    std::string error;

    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    // Only the first message is kept. When string() fails inside an object key, the outer
    // "expected a key" call leaves the inner message and its byte position in place.
    bool fail(const char* what) {
        if (error.empty()) error = std::string(what) + " at byte " + std::to_string(i);
        return false;
    }
    // compare() clamps its count at the end of the text, so a cut-off "tru" fails here instead of
    // reading past the end.
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        if (s.compare(i, n, word) != 0) return fail("bad literal");
        i += n;
        return true;
    }
    bool string() {
        if (s[i] != '"') return fail("expected a string");
        for (++i; i < s.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c == '\\') {
                // A backslash as the last byte leaves the loop and ends in "unterminated string".
                if (++i >= s.size()) break;
                if (s[i] == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (++i >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i])))
                            return fail("bad \\u escape");
                } else if (!std::strchr("\"\\/bfnrt", s[i])) {
                    return fail("bad escape");
                }
            }
        }
        return fail("unterminated string");
    }
    // Reads an optional minus, then either a single 0 or digits without a leading zero, then an
    // optional fraction and exponent. For "01" it stops after the 0, and the caller then reports
    // trailing bytes or a missing comma. "-" fails with "bad number", "1." with "bad fraction" and
    // "1e" with "bad exponent".
    bool number() {
        const size_t start = i;
        if (s[i] == '-') ++i;
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fail("bad number");
        if (s[i] == '0') ++i;
        else
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i < s.size() && s[i] == '.') {
            ++i;
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fail("bad fraction");
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fail("bad exponent");
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
        return i > start;
    }
    // A value at depth above 64 fails at once, so recursion stays bounded whatever the input. Any
    // leading byte not matched below is handed to number(), which rejects it.
    bool value(int depth) {
        if (depth > 64) return fail("too deep");
        space();
        if (i >= s.size()) return fail("unexpected end");
        const char c = s[i];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i;
            space();
            // "{}" and "[]" are accepted here. Past this point each element is required, so in
            // "[1,]" the value after the comma sees ']' and fails as a bad number.
            if (i < s.size() && s[i] == close) {
                ++i;
                return true;
            }
            for (;;) {
                // Objects need a string key and a colon before each value.
                if (c == '{') {
                    space();
                    if (i >= s.size() || !string()) return fail("expected a key");
                    space();
                    if (i >= s.size() || s[i] != ':') return fail("expected ':'");
                    ++i;
                }
                if (!value(depth + 1)) return false;
                space();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == close) {
                    ++i;
                    return true;
                }
                return fail("expected ',' or a closing bracket");
            }
        }
        if (c == '"') return string();
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        return number();
    }
};

}  // namespace

// The text must be exactly one value with optional whitespace around it. Empty text gives
// "unexpected end at byte 0". "1 2" gives "trailing bytes at 2".
std::string json_error(const std::string& text) {
    json_reader r{text};
    if (!r.value(0)) return r.error;
    r.space();
    if (r.i != text.size()) return "trailing bytes at " + std::to_string(r.i);
    return "";
}
