// Text-file layer of the binding files.
#include "launcher/services/ini_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_read.h"
#include "platform/file_replace.h"

// Clears out first, so every failure leaves it empty, and treats a null or empty path as missing.
// Before reading it sweeps away the temporary that an interrupted save left. Only
// FILE_READ_MISSING maps to INI_READ_MISSING. Every other read failure becomes INI_READ_FAILED,
// which lets writers refuse to replace a file they could not read.
ini_read_status ini_file_read(const char* path, std::string* out) {
    out->clear();
    if (!path || !*path) return INI_READ_MISSING;
    file_replace_sweep(path, false);  // the temporary a save killed mid-way left
    size_t size = 0;
    file_read_result why{};
    uint8_t* bytes = file_read_whole(path, FILE_CAP_CONFIG, &size, &why);
    if (!bytes) return why.status == FILE_READ_MISSING ? INI_READ_MISSING : INI_READ_FAILED;
    // The buffer from file_read_whole is released with std::free once its bytes are copied into
    // out.
    out->assign(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    return INI_READ_OK;
}

bool ini_file_read_all(const char* path, std::string* out) { return ini_file_read(path, out) == INI_READ_OK; }

// When the file already holds exactly text, it returns true without writing, so an unchanged save
// leaves the file and its timestamp alone. A failed read simply falls through to the atomic
// replace.
bool ini_file_write_all(const char* path, std::string_view text) {
    if (!path || !*path) return false;
    std::string current;
    if (ini_file_read(path, &current) == INI_READ_OK && current == text) return true;  // leave it untouched
    return file_replace_atomic(path, text.data(), text.size());
}

// Example with max_chars 4: "abcdef\n" yields "abcd" then "ef". The cut piece keeps any '\r'
// because only a piece that reaches its newline or the end of text drops one. Passing npos never
// cuts. The loop ends when pos reaches the size, so a final newline adds no empty line.
std::vector<std::string> ini_split_lines(std::string_view text, size_t max_chars) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (end - pos > max_chars) {
            // The reader's buffer filled before the newline: the rest is the next line.
            lines.emplace_back(text.substr(pos, max_chars));
            pos += max_chars;
            continue;
        }
        std::string line(text.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::vector<std::string> ini_split_all(std::string_view text) {
    return ini_split_lines(text, std::string_view::npos);
}

std::string_view ini_trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string_view ini_trim_space(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool ini_key_equals(std::string_view text, std::string_view name) {
    if (text.size() != name.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

bool ini_parse_int(std::string_view text, int* out) {
    // Eleven characters is the length of "-2147483648", the longest 32-bit int. Longer text is
    // refused before the copy and strtol.
    if (text.empty() || text.size() > 11) return false;
    const std::string s(text);
    char* end = nullptr;
    // errno is reset so that ERANGE can only come from this strtol. A non-zero *end rejects
    // trailing text such as "12x". The INT_MIN/INT_MAX check catches values that fit a wider long
    // but not an int.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = int(v);
    return true;
}

std::string ini_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

bool is_header(std::string_view line) { return !skip_blanks(line).empty() && skip_blanks(line).front() == '['; }

// Precondition: is_header(line) holds, so substr(1) drops the '['. Without a ']' the rest of the
// line is the name, so "[Keys" gives "Keys".
std::string_view header_name(std::string_view line) {
    std::string_view s = skip_blanks(line).substr(1);
    const size_t close = s.find(']');
    return close == std::string_view::npos ? s : s.substr(0, close);
}

// The line starts with key (any case), then optional blanks, then "=".
bool line_sets_key(std::string_view line, std::string_view key) {
    // Example with key "up": "Up = W" and "UP=W" match, but "upper = 1" does not, because only
    // blanks may follow the key before '='. The key must start at column 0.
    if (line.size() < key.size() || !ini_key_equals(line.substr(0, key.size()), key)) return false;
    return skip_blanks(line.substr(key.size())).starts_with('=');
}

}  // namespace

std::string ini_set_key_text(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value) {
    std::vector<std::string> lines = ini_split_all(text);
    std::string entry;
    entry.append(key).append(" = ").append(value);

    // head stays lines.size() when no header matches. The first matching header wins, so later
    // duplicate sections are never edited.
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (is_header(lines[i]) && ini_key_equals(header_name(lines[i]), section)) {
            head = i;
            break;
        }
    if (head == lines.size()) {
        // A blank line separates the new section from a non-empty last line.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    } else {
        // The section body runs up to the next header or the end of the file.
        size_t end = head + 1;
        while (end < lines.size() && !is_header(lines[end])) ++end;
        size_t hit = end;
        // An active line setting the key is preferred. A line commented with '#' at column 0, such
        // as "# up = W" or "#up=W", is reused only when no active line exists. Either way the
        // whole line is replaced, so any trailing comment on it is lost.
        for (size_t i = head + 1; i < end && hit == end; ++i)
            if (!lines[i].starts_with('#') && line_sets_key(lines[i], key)) hit = i;
        for (size_t i = head + 1; i < end && hit == end; ++i)
            if (lines[i].starts_with('#') && line_sets_key(skip_blanks(std::string_view(lines[i]).substr(1)), key))
                hit = i;
        if (hit != end) {
            lines[hit] = entry;
        } else {
            // The key goes right after the section's last non-blank line, so blank lines before
            // the next header keep separating it. An empty section gets it directly under its
            // header.
            size_t after = head + 1;
            for (size_t i = head + 1; i < end; ++i)
                if (!ini_trim_space(lines[i]).empty()) after = i + 1;
            lines.insert(lines.begin() + std::ptrdiff_t(after), entry);
        }
    }
    // Every line is written back with "\n", so a file with CRLF endings comes back with LF
    // endings.
    std::string out;
    for (const std::string& line : lines) out.append(line).push_back('\n');
    return out;
}

bool ini_set_key(const char* path, const char* section, const char* key, const char* value) {
    // A missing file is edited as empty text. A failed read stops here instead of writing a file
    // that holds only the new key. A null value writes an empty value.
    if (!path || !section || !key) return false;
    std::string text;
    if (ini_file_read(path, &text) == INI_READ_FAILED) return false;
    return ini_file_write_all(path, ini_set_key_text(text, section, key, value ? value : ""));
}
