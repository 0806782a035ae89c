// The SUPER NINTENDO profile's config.ini.
#include "launcher/services/snes_config.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/services/ini_file.h"

namespace {

// This sets how a row's text becomes an int: a plain number, true/false, or a lookup in one of the
// word tables below. TEXT rows copy a string instead.
enum value_kind { INTEGER, BOOLEAN, TEXT, OUTPUT_METHOD, VSYNC, DISPLAY_ASPECT };
// Names the SnesConfigGates flag that must be set for a row to be read or written; NONE rows are
// always handled.
enum gate { NONE, SHADER, ASPECT, BLEND, VSYNC_ROW, RENDERER, MSU1, RUN_AHEAD, REWIND };

// Describes one config key: its INI section and key, the byte offset of its value in
// SnesConfigSettings, its gate and kind, and the inclusive range a parsed or saved int must fall
// in. size is used only by TEXT rows, as the buffer size including the terminator.
struct key_row {
    const char* section;
    const char* key;
    size_t offset;
    size_t size;  // text fields
    gate needs;
    value_kind kind;
    int min, max;
};

// Byte offsets let the same table drive both load and save through int_field and text_field. Every
// non-TEXT field must therefore be an int.
#define FIELD(f) offsetof(SnesConfigSettings, f)
#define TEXT_FIELD(f) offsetof(SnesConfigSettings, f), sizeof(SnesConfigSettings::f)

// Load checks these rows in order and stops at the first row whose section, key and gate all
// match. Deadzone keys sit under GamepadMap, while the GUID keys sit under Controller.
constexpr key_row ROWS[] = {
    {"Graphics", "WindowScale", FIELD(window_scale), 0, NONE, INTEGER, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), 0, NONE, INTEGER, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect), 0, NONE, BOOLEAN, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filter), 0, NONE, BOOLEAN, 0, 1},
    {"Graphics", "OutputMethod", FIELD(output_method), 0, NONE, OUTPUT_METHOD, 0, 2},
    {"Graphics", "Shader", TEXT_FIELD(shader_path), SHADER, TEXT, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(aspect_index), 0, ASPECT, DISPLAY_ASPECT, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blending), 0, BLEND, BOOLEAN, 0, 1},
    {"Graphics", "VSync", FIELD(vsync_mode), 0, VSYNC_ROW, VSYNC, 1, 3},
    {"Graphics", "Renderer", TEXT_FIELD(renderer_id), RENDERER, TEXT, 0, 0},
    {"Sound", "EnableAudio", FIELD(audio_enabled), 0, NONE, BOOLEAN, 0, 1},
    {"Sound", "AudioFreq", FIELD(sample_rate), 0, NONE, INTEGER, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), 0, NONE, INTEGER, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), 0, MSU1, BOOLEAN, 0, 1},
    {"Sound", "Msu1Dir", TEXT_FIELD(msu1_dir), MSU1, TEXT, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), 0, NONE, BOOLEAN, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), 0, RUN_AHEAD, INTEGER, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_on), 0, REWIND, BOOLEAN, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_buffer), 0, REWIND, INTEGER, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), 0, REWIND, INTEGER, 1, 60},
    {"Controller", "SourceP1", FIELD(input_source[0]), 0, NONE, INTEGER, 0, 2},
    {"Controller", "SourceP2", FIELD(input_source[1]), 0, NONE, INTEGER, 0, 2},
    {"GamepadMap", "Deadzone", FIELD(deadzone[0]), 0, NONE, INTEGER, 0, 100},
    {"GamepadMap", "DeadzoneP2", FIELD(deadzone[1]), 0, NONE, INTEGER, 0, 100},
    {"Controller", "GuidP1", TEXT_FIELD(pad_guid[0]), NONE, TEXT, 0, 0},
    {"Controller", "GuidP2", TEXT_FIELD(pad_guid[1]), NONE, TEXT, 0, 0},
};

#undef FIELD
#undef TEXT_FIELD

// In load, a line longer than this is dropped whole rather than cut short.
constexpr size_t LINE_MAX_CHARS = 2047;
// A section name keeps at most this many characters after trimming.
constexpr size_t SECTION_MAX = 63;

// NONE falls through to the default and is always open.
bool gate_open(const SnesConfigGates& g, gate needs) {
    switch (needs) {
    case SHADER: return g.shader;
    case ASPECT: return g.display_aspect;
    case BLEND: return g.frame_blending;
    case VSYNC_ROW: return g.vsync_row;
    case RENDERER: return g.renderer_row;
    case MSU1: return g.msu1;
    case RUN_AHEAD: return g.run_ahead;
    case REWIND: return g.rewind_row;
    default: return true;
    }
}

// Returns the int stored at the row's byte offset; it is valid only for rows whose field is an
// int.
int* int_field(SnesConfigSettings* s, const key_row& r) {
    return reinterpret_cast<int*>(reinterpret_cast<char*>(s) + r.offset);
}
const int* int_field(const SnesConfigSettings* s, const key_row& r) {
    return reinterpret_cast<const int*>(reinterpret_cast<const char*>(s) + r.offset);
}
// Returns the start of the row's char array, whose capacity is r.size.
char* text_field(SnesConfigSettings* s, const key_row& r) { return reinterpret_cast<char*>(s) + r.offset; }
const char* text_field(const SnesConfigSettings* s, const key_row& r) {
    return reinterpret_cast<const char*>(s) + r.offset;
}

struct word {
    const char* text;
    int value;
};
// value_word indexes this table directly by value, so each entry's value must equal its position.
constexpr word OUTPUT_WORDS[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
// Several spellings read as the same value, but saving always writes one fixed word per value. For
// example, "false" reads as 2 (off) and is saved back as "0".
constexpr word VSYNC_WORDS[] = {{"adaptive", 3}, {"0", 2}, {"false", 2}, {"1", 1}, {"true", 1}};
// 4:3, CRT and 0 read as 0; 8:7, SquarePixels and 1 read as 1; 1:1, SquareFrame and 2 read as 2.
// Saving writes 4:3, 8:7 or 1:1.
constexpr word ASPECT_WORDS[] = {{"4:3", 0}, {"CRT", 0},         {"0", 0},           {"8:7", 1}, {"SquarePixels", 1},
                                 {"1", 1},   {"1:1", 2}, {"SquareFrame", 2}, {"2", 2}};

template <size_t N>
bool find_word(const word (&words)[N], std::string_view text, int* out) {
    for (const word& w : words)
        if (ini_key_equals(text, w.text)) {
            *out = w.value;
            return true;
        }
    return false;
}

// Writes *out only on success, so a bad value leaves the setting unchanged. For BOOLEAN rows,
// true/false are accepted directly; any other spelling must be an int from 0 to 1. For example,
// Volume=150 parses as 150, fails max 100, and is ignored.
bool parse_value(const key_row& r, std::string_view v, int* out) {
    int value = 0;
    bool ok = false;
    switch (r.kind) {
    case BOOLEAN:
        if (ini_key_equals(v, "true")) return *out = 1, true;
        if (ini_key_equals(v, "false")) return *out = 0, true;
        ok = ini_parse_int(v, &value);
        break;
    case INTEGER: ok = ini_parse_int(v, &value); break;
    case OUTPUT_METHOD: ok = find_word(OUTPUT_WORDS, v, &value); break;
    case VSYNC: ok = find_word(VSYNC_WORDS, v, &value); break;
    case DISPLAY_ASPECT: ok = find_word(ASPECT_WORDS, v, &value); break;
    // TEXT rows land here; ok stays false, so nothing is written.
    default: break;
    }
    if (!ok || value < r.min || value > r.max) return false;
    *out = value;
    return true;
}

// Turns an int back into its INI word for saving. The caller range-checks v first, because
// OUTPUT_WORDS[v] is indexed without a check.
std::string value_word(const key_row& r, int v) {
    switch (r.kind) {
    case OUTPUT_METHOD: return OUTPUT_WORDS[v].text;
    // Any value other than 2 or 3 is written as "1".
    case VSYNC: return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    case DISPLAY_ASPECT: return v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1";
    default: return std::to_string(v);
    }
}

}  // namespace

bool descriptor_is_snes(const char* console_name) { return console_name && ini_key_equals(console_name, "SUPER NINTENDO"); }

// Leading space is skipped by advancing the pointer and trailing space is removed by writing NULs,
// so the returned pointer can lie past the start of text.
char* snes_config_trim(char* text) {
    if (!text) return text;
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    size_t n = std::strlen(text);
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
    return text;
}

void snes_config_load(const char* path, const char* console_name, const SnesConfigGates& gates,
                      SnesConfigSettings* settings) {
    // Nothing is read when settings is null or the console is not SUPER NINTENDO.
    if (!settings || !descriptor_is_snes(console_name)) return;
    std::string text;
    // A null or empty path falls back to config.ini, resolved against the current directory. If
    // the file cannot be read, settings are left untouched.
    if (!ini_file_read_all(path && *path ? path : "config.ini", &text)) return;
    std::string section;
    bool in_section = false;
    for (const std::string& raw : ini_split_all(text)) {
        if (raw.size() > LINE_MAX_CHARS) continue;  // too long for the reader: skipped whole
        const std::string_view line = ini_trim_space(raw);
        // # and ; start a comment line only as the first non-space character.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // A [ line with no ] leaves in_section false, so keys after it are ignored until the
            // next valid header. For example, [ Sound ] gives the section Sound.
            in_section = close != std::string_view::npos;
            section = in_section ? std::string(ini_trim_space(line.substr(1, close - 1)).substr(0, SECTION_MAX)) : "";
            continue;
        }
        const size_t eq = line.find('=');
        // Keys that appear before any section header are skipped.
        if (!in_section || eq == std::string_view::npos) continue;
        const std::string_view key = ini_trim_space(line.substr(0, eq));
        std::string_view value = ini_trim_space(line.substr(eq + 1));
        for (const key_row& r : ROWS) {
            // A key whose row gate is closed is ignored entirely.
            if (!ini_key_equals(section, r.section) || !ini_key_equals(key, r.key) || !gate_open(gates, r.needs)) continue;
            if (r.kind == TEXT) {
                // A text value too long to fit with its terminator is dropped, not cut short; a
                // 64-character Renderer value, for example, does not fit the 64-byte renderer_id.
                // Inline comments are not stripped from text values.
                if (value.size() < r.size) {
                    std::memcpy(text_field(settings, r), value.data(), value.size());
                    text_field(settings, r)[value.size()] = '\0';
                }
                // The loop ends at the first matching row even when the value was dropped.
                break;
            }
            // Inline comments are cut only from numeric values: Volume = 80 ; loud reads as 80.
            value = ini_trim_space(value.substr(0, value.find_first_of("#;")));
            parse_value(r, value, int_field(settings, r));
            break;
        }
    }
}

// Writes only the values that differ from the snapshot, one ini_set_key call each. Keys the user
// didn't change keep their text in the file as written, spelling included.
void snes_config_save(const char* path, const char* console_name, const SnesConfigGates& gates,
                      const SnesConfigSettings& current, const SnesConfigSettings* snapshot) {
    // Nothing is written when snapshot is null or the console is not SUPER NINTENDO.
    if (!snapshot || !descriptor_is_snes(console_name)) return;
    const char* file = path && *path ? path : "config.ini";
    for (const key_row& r : ROWS) {
        if (!gate_open(gates, r.needs)) continue;
        if (r.kind == TEXT) {
            const char* now = text_field(&current, r);
            const char* was = text_field(snapshot, r);
            // A text field with no NUL inside its buffer, in either record, is skipped, so strcmp
            // never reads past the buffer.
            if (!std::memchr(now, 0, r.size) || !std::memchr(was, 0, r.size)) continue;
            // A value containing a line break is not written, since it would split the INI line.
            if (std::strcmp(now, was) != 0 && !std::strpbrk(now, "\r\n")) ini_set_key(file, r.section, r.key, now);
            continue;
        }
        const int now = *int_field(&current, r);
        // Out-of-range values are not written, which also keeps value_word's table index in
        // bounds.
        if (now != *int_field(snapshot, r) && now >= r.min && now <= r.max)
            ini_set_key(file, r.section, r.key, value_word(r, now).c_str());
    }
    // Besides the numeric Source keys above, each changed input source also sets GamepadMap's
    // EnableGamepad1 or EnableGamepad2: true only for source 2 (gamepad), false otherwise.
    for (int p = 0; p < 2; ++p)
        if (current.input_source[p] != snapshot->input_source[p])
            ini_set_key(file, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                        current.input_source[p] == SNES_SOURCE_GAMEPAD ? "true" : "false");
}
