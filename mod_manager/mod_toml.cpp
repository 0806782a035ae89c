// The TOML subset of the mod manager: value readers, quoting and text tests.
#include "mod_manager/mod_toml.h"

#include <charconv>
#include <cstdio>

namespace {

// The same six ASCII white-space bytes are tested directly, so neither the locale nor the sign of
// char can change the result.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// Only lowercase hex digits pass, so "ABCDEF12" fails is_hex8.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// This is true only for exactly length bytes that are all lowercase hex; an empty text passes only
// when length is 0.
bool is_hex_of(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!is_lower_hex(c)) return false;
    return true;
}

// Bytes 0x00 to 0x1F count; DEL (0x7F) and bytes of 0x80 and above do not.
bool has_control_byte(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

}  // namespace

// The result is a copy, so callers may keep it after the viewed storage is gone. "  a b \n" gives
// "a b", and input made only of spaces gives "".
std::string text_trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// Scans the bytes between the outer quotes of the trimmed text, copying plain bytes and decoding
// each backslash escape. A refused escape returns false with *out already cleared. A quote inside
// is copied as is, so "a"b" yields a"b.
bool toml_parse_string(std::string_view text, std::string* out) {
    const std::string value = text_trim(text);
    out->clear();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    std::string result;
    const size_t last = value.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        const char c = value[i];
        if (c != '\\') {
            result += c;
            continue;
        }
        if (++i >= last) return false;   // the closing quote is escaped
        switch (value[i]) {
            case '"': result += '"'; break;
            case '\\': result += '\\'; break;
            case 'n': result += '\n'; break;
            case 'r': result += '\r'; break;
            case 't': result += '\t'; break;
            case 'b': result += '\b'; break;
            case 'f': result += '\f'; break;
            case 'u': {   // four hex digits, a Unicode scalar value, as UTF-8
                uint32_t cp = 0;
                for (int d = 0; d < 4; ++d) {
                    const char h = ++i < last ? value[i] : 0;
                    // Hex digits in either case are accepted here, unlike is_hex8 and is_hex40.
                    const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                               : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                    if (v < 0) return false;
                    cp = cp << 4 | uint32_t(v);
                }
                // UTF-16 surrogate halves 0xD800 to 0xDFFF are not scalar values and are refused.
                if (cp >= 0xD800 && cp < 0xE000) return false;
                if (cp < 0x80) {
                    result += char(cp);
                } else if (cp < 0x800) {
                    result += char(0xC0 | cp >> 6);
                    result += char(0x80 | (cp & 0x3F));
                } else {
                    result += char(0xE0 | cp >> 12);
                    result += char(0x80 | (cp >> 6 & 0x3F));
                    result += char(0x80 | (cp & 0x3F));
                }
                break;
            }
            default: return false;
        }
    }
    *out = std::move(result);
    return true;
}

// std::from_chars accepts a leading '-' but not '+', so one '+' is skipped by hand first. Values
// out of range set an error code and are refused, and so is trailing text: "12 " passes after
// trimming, but "12x" and "+-3" do not.
bool toml_parse_int(std::string_view text, int64_t* out) {
    const std::string value = text_trim(text);
    const char* begin = value.data();
    const char* end = begin + value.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || *begin == '-') return false;   // one sign only
    }
    int64_t number = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, number, 10);
    if (ec != std::errc() || ptr != end) return false;
    *out = number;
    return true;
}

// The comparison is case-sensitive after trimming, so "True" and "1" are refused.
bool toml_parse_bool(std::string_view text, bool* out) {
    const std::string value = text_trim(text);
    if (value == "true") *out = true;
    else if (value == "false") *out = false;
    else return false;
    return true;
}

// Walks the text inside the brackets and tracks whether it is inside a quoted string. Each comma
// outside a string, and the end of the text, closes an element that toml_parse_string must accept.
// "[]" yields one empty element and is refused. ["a", "b,c"] yields a and b,c, because the comma
// inside the quotes is skipped.
bool toml_parse_string_array(std::string_view text, std::vector<std::string>* out) {
    out->clear();
    const std::string value = text_trim(text);
    if (value.size() < 2 || value.front() != '[' || value.back() != ']') return false;
    const std::string_view inside = std::string_view(value).substr(1, value.size() - 2);
    std::vector<std::string> list;
    bool in_string = false;
    size_t start = 0;
    // i runs one past the end so that the last element is closed by the same code as a comma.
    for (size_t i = 0; i <= inside.size(); ++i) {
        if (i < inside.size()) {
            const char c = inside[i];
            // Inside a string, a backslash skips the next byte, so \" does not end the string.
            if (in_string && c == '\\') {
                ++i;
                continue;
            }
            if (c == '"') in_string = !in_string;
            if (c != ',' || in_string) continue;
        }
        if (in_string) return false;   // unterminated string
        std::string element;
        if (!toml_parse_string(inside.substr(start, i - start), &element)) return false;   // also the empty element
        list.push_back(std::move(element));
        start = i + 1;
    }
    *out = std::move(list);
    return true;
}

std::string toml_quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': quoted += "\\\\"; break;
            case '"': quoted += "\\\""; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                // TOML allows no other control byte (nor DEL) in a basic string.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escape[8];
                    // The buffer holds the backslash, the u, four digits and the terminator; a
                    // single byte never needs more than two significant digits.
                    std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(static_cast<unsigned char>(c)));
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    quoted += '"';
    return quoted;
}

// The string state flips at each unescaped '"', and inside a string a backslash skips the next
// byte, so the '#' in "a\"#b" is kept. Outside a string, a backslash is an ordinary byte.
std::string_view toml_strip_comment(std::string_view line) {
    bool in_string = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string && c == '\\') ++i;
        else if (c == '"') in_string = !in_string;
        else if (c == '#' && !in_string) return line.substr(0, i);
    }
    return line;
}

// Uppercase letters and spaces are refused. "a.b-c_1" passes, ".a" and "a." do not, and an inner
// ".." as in "a..b" still passes.
bool is_identifier(std::string_view text) {
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

bool is_hex8(std::string_view text) { return is_hex_of(text, 8); }
bool is_hex40(std::string_view text) { return is_hex_of(text, 40); }

// Splits on '/' and rejects any element that is exactly "." or "..". "a/../b" fails at "..", while
// "a/..b" passes. ':' and '\' are refused anywhere, which also rules out drive prefixes and
// backslash separators.
bool path_is_safe_relative(std::string_view text) {
    if (text.empty() || text.front() == '/' || has_control_byte(text)) return false;
    if (text.find_first_of(":\\") != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view element = text.substr(start, slash - start);
        if (element == "." || element == "..") return false;
        start = slash + 1;
    }
    return true;
}

// Only the exact texts "." and ".." are refused, so ".hidden" and "..x" pass.
bool is_safe_folder_name(std::string_view text) {
    // 255 bytes is the longest name a folder can have: a longer one would
    // only fail once its parent folders were made.
    return !text.empty() && text.size() <= 255 && text != "." && text != ".." && !has_control_byte(text) &&
           text.find_first_of("/\\:") == std::string_view::npos;
}
