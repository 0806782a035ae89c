// The settings block and config.ini: defaults, the reader and the writer.
//
// Index
//   [SECTION] Defaults and small helpers
//   [SECTION] Reading
//   [SECTION] Writing
#include "runner/cyc/window/settings_config.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/platform_paths.h"

// The row order matches settings_hle_value: index 0 is AutoSwap and 1 is FastLoad. The second text
// of each row is the config key that read_fds_key and write_settings use.
const hle_axis_info_row hle_axis_info[2] = {
    {"auto-swap", "AutoSwap", "Auto disk swap", "Put in the side the game asks for.", 0, 0},
    {"fast-load", "FastLoad", "Fast disk loading", "Run disk loads at full speed.", 1, 1},
};

//-----------------------------------------------------------------------------
// [SECTION] Defaults and small helpers
//-----------------------------------------------------------------------------

void settings_defaults(runtime_settings* s) {
    // Zeroing first means every field not set below starts at zero: Fullscreen, LinearFilter,
    // SkipLauncher, ViewMode and keys_read are 0, and the text fields are empty. AutoSwap and
    // FastLoad start at -1, which the writer spells "default".
    std::memset(s, 0, sizeof *s);
    s->WindowScale = 3;
    s->IntegerScale = 1;
    s->Enabled = 1;
    s->Volume = 100;
    s->Mouse = 1;
    s->Crosshair = 1;
    s->HdPackEnabled = 1;
    s->AutoSwap = -1;
    s->FastLoad = -1;
    bindings_defaults(&s->bindings);
}

// Any index other than 0 or 1 gives null, so callers must check the result.
int8_t* settings_hle_value(runtime_settings* s, int32_t settings_index) {
    if (settings_index == 0) return &s->AutoSwap;
    if (settings_index == 1) return &s->FastLoad;
    return nullptr;
}

// The path lives in one static buffer: each call rewrites it and returns the same pointer. An
// empty executable directory falls back to ".", and snprintf cuts a longer path at 1023
// characters.
const char* config_default_path() {
    static char path[1024];
    const std::string dir = platform_exe_dir();
    std::snprintf(path, sizeof path, "%s/config.ini", dir.empty() ? "." : dir.c_str());
    return path;
}

// Works in place: trailing space is overwritten with NULs, and the returned pointer skips the
// leading space, so it stays inside the caller's buffer. Example: "  Volume = 80 " plus its
// newline becomes "Volume = 80".
char* config_trim(char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    size_t len = std::strlen(text);
    while (len > 0 && std::isspace(static_cast<unsigned char>(text[len - 1]))) text[--len] = 0;
    return text;
}

// The strings are equal only if both end together. The loop stops at the first NUL, and the last
// compare fails unless both reached theirs. So "Aud" against "Audio" is false, while "AUDIO"
// against "Audio" is true.
bool text_equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

//-----------------------------------------------------------------------------
// [SECTION] Reading
//-----------------------------------------------------------------------------

namespace {

enum section_kind : int {
    SECTION_IGNORED,
    SECTION_DISPLAY,
    SECTION_AUDIO,
    SECTION_INPUT,
    SECTION_LAUNCHER,
    SECTION_NETPLAY,
    SECTION_ZAPPER,
    SECTION_FDS,
    SECTION_GAME,
    // Each Player2 kind must directly follow its Player1 kind, because binding_section reaches
    // Player2 by adding one to Player1.
    SECTION_KEYBOARD_PLAYER1,
    SECTION_KEYBOARD_PLAYER2,
    SECTION_GAMEPAD_PLAYER1,
    SECTION_GAMEPAD_PLAYER2,
    SECTION_KEYBOARD_SHORTCUTS,
    SECTION_GAMEPAD_SHORTCUTS,
};

const struct {
    const char* name;
    section_kind kind;
} plain_sections[] = {
    {"Display", SECTION_DISPLAY},   {"Audio", SECTION_AUDIO}, {"Input", SECTION_INPUT}, {"Launcher", SECTION_LAUNCHER},
    {"Netplay", SECTION_NETPLAY},   {"Zapper", SECTION_ZAPPER}, {"FDS", SECTION_FDS},   {"Game", SECTION_GAME},
};

// "Keyboard." and "Gamepad." and the word "Player" compare exactly: they are
// the writer's own spelling, and a hand-edited variant is not taken as ours.
section_kind binding_section(const char* name, const char* prefix, section_kind player1, section_kind shortcuts) {
    // After the exact prefix comes "Shortcuts" in any case, or "Player" with the digit 1 or 2 and
    // nothing after it. Example: "Gamepad.Player2" gives SECTION_GAMEPAD_PLAYER1 + 1, while
    // "Gamepad.Player3" and "gamepad.Player1" are ignored.
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n)) return SECTION_IGNORED;
    const char* rest = name + n;
    if (text_equal_nocase(rest, "Shortcuts")) return shortcuts;
    if (!std::strncmp(rest, "Player", 6) && (rest[6] == '1' || rest[6] == '2') && rest[7] == 0)
        return section_kind(player1 + (rest[6] - '1'));
    return SECTION_IGNORED;
}

// Plain section names are tried first, then the keyboard prefix, then the gamepad one.
section_kind section_from_name(const char* name) {
    for (const auto& row : plain_sections)
        if (text_equal_nocase(name, row.name)) return row.kind;
    const section_kind k = binding_section(name, "Keyboard.", SECTION_KEYBOARD_PLAYER1, SECTION_KEYBOARD_SHORTCUTS);
    if (k != SECTION_IGNORED) return k;
    return binding_section(name, "Gamepad.", SECTION_GAMEPAD_PLAYER1, SECTION_GAMEPAD_SHORTCUTS);
}

enum value_kind : int { VALUE_CLAMPED, VALUE_FLAG, VALUE_TEXT };

struct plain_key {
    section_kind section;
    const char* key;
    value_kind kind;
    // The byte offset of the field in runtime_settings. Clamped and flag rows are stored there as
    // a four-byte int32_t, so those fields must be that size.
    size_t offset;
    int32_t low, high;   // clamp range; for text, the field size
};

#define SETTING(field) offsetof(runtime_settings, field)
// Covers the keys outside the Input, Zapper and binding sections. FDS Bios is reached through
// read_fds_key, and Game ViewMode is tried before the game's hooks.
const plain_key plain_keys[] = {
    {SECTION_DISPLAY, "WindowScale", VALUE_CLAMPED, SETTING(WindowScale), SETTINGS_WINDOW_SCALE_MIN,
     SETTINGS_WINDOW_SCALE_MAX},
    {SECTION_DISPLAY, "Fullscreen", VALUE_CLAMPED, SETTING(Fullscreen), 0, 2},
    {SECTION_DISPLAY, "IntegerScale", VALUE_FLAG, SETTING(IntegerScale), 0, 1},
    {SECTION_DISPLAY, "LinearFilter", VALUE_FLAG, SETTING(LinearFilter), 0, 1},
    {SECTION_DISPLAY, "HdPackEnabled", VALUE_FLAG, SETTING(HdPackEnabled), 0, 1},
    {SECTION_DISPLAY, "HdPackDir", VALUE_TEXT, SETTING(HdPackDir), 0, sizeof(runtime_settings::HdPackDir)},
    {SECTION_AUDIO, "Enabled", VALUE_FLAG, SETTING(Enabled), 0, 1},
    {SECTION_AUDIO, "Volume", VALUE_CLAMPED, SETTING(Volume), 0, 100},
    {SECTION_LAUNCHER, "SkipLauncher", VALUE_FLAG, SETTING(SkipLauncher), 0, 1},
    {SECTION_NETPLAY, "PlayerName", VALUE_TEXT, SETTING(PlayerName), 0, sizeof(runtime_settings::PlayerName)},
    {SECTION_FDS, "Bios", VALUE_TEXT, SETTING(Bios), 0, sizeof(runtime_settings::Bios)},
    {SECTION_GAME, "ViewMode", VALUE_CLAMPED, SETTING(ViewMode), 0, 2},
};
#undef SETTING

// line counts the file's lines for messages. errors may be null to read silently, and hooks may be
// null when there are no game keys.
struct read_context {
    runtime_settings* s;
    const char* path;
    int line;
    FILE* errors;
    const config_game_hooks* hooks;
};

void report_bad(const read_context& rc, const char* key, const char* value) {
    if (rc.errors) std::fprintf(rc.errors, "%s:%d: cannot read %s = %s (kept the default)\n", rc.path, rc.line, key, value);
}

void report_unknown(const read_context& rc, const char* key) {
    if (rc.errors) std::fprintf(rc.errors, "%s:%d: unknown key %s (ignored)\n", rc.path, rc.line, key);
}

// A number outside its range is used at the nearest end, and said so.
int32_t clamp_reported(const read_context& rc, const char* key, const char* value, long v, int32_t low, int32_t high) {
    // Example: Volume = 150 is stored as 100 with "out of range (using 100)", and -5 is stored as
    // 0. Values in range pass with no message.
    const int32_t clamped = v < low ? low : v > high ? high : int32_t(v);
    if (clamped != v && rc.errors)
        std::fprintf(rc.errors, "%s:%d: %s = %s is out of range (using %d)\n", rc.path, rc.line, key, value, int(clamped));
    return clamped;
}

// Decimal, the whole text; out-of-range values saturate and are then clamped by the caller.
bool parse_int(const char* text, long* out) {
    if (!*text) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    *out = v;
    return true;
}

// snprintf cuts an overlong value to size - 1 characters and ends it with a NUL.
void copy_text(char* field, size_t size, const char* value) { std::snprintf(field, size, "%s", value); }

// True means the key belongs to this section, even when its value was bad and only reported, so
// callers report an unknown key only on false. A flag takes any nonzero number as 1, so "7" stores
// 1, while "yes" fails and keeps the earlier value. A later line for the same key overwrites an
// earlier one.
bool read_plain_key(const read_context& rc, section_kind section, const char* key, const char* value) {
    for (const plain_key& row : plain_keys) {
        if (row.section != section || !text_equal_nocase(key, row.key)) continue;
        char* field = reinterpret_cast<char*>(rc.s) + row.offset;
        if (row.kind == VALUE_TEXT) {
            copy_text(field, size_t(row.high), value);
            return true;
        }
        long v = 0;
        if (!parse_int(value, &v)) {
            report_bad(rc, key, value);
            return true;
        }
        const int32_t stored = row.kind == VALUE_FLAG ? (v != 0) : clamp_reported(rc, key, value, v, row.low, row.high);
        std::memcpy(field, &stored, sizeof stored);
        return true;
    }
    return false;
}

// "Player1Source" and friends: "Player" exactly, the digit, the rest in any case.
void read_input_key(const read_context& rc, const char* key, const char* value) {
    // Example: "Player2Deadzone = 150" gives p = 1 and stores 100. Source is clamped to 0..2
    // instead.
    if (std::strncmp(key, "Player", 6) || (key[6] != '1' && key[6] != '2')) {
        report_unknown(rc, key);
        return;
    }
    const int p = key[6] - '1';
    const char* what = key + 7;
    input_bindings& b = rc.s->bindings;
    if (text_equal_nocase(what, "Device")) {
        // Device is free text, cut to the field's size.
        copy_text(b.device[p], sizeof b.device[p], value);
        return;
    }
    int32_t* field = text_equal_nocase(what, "Source") ? &b.source[p] : text_equal_nocase(what, "Deadzone") ? &b.deadzone[p] : nullptr;
    if (!field) {
        report_unknown(rc, key);
        return;
    }
    long v = 0;
    if (!parse_int(value, &v)) {
        report_bad(rc, key, value);
        return;
    }
    *field = clamp_reported(rc, key, value, v, 0, field == &b.source[p] ? 2 : 100);
}

// Words and numbers are parsed before the key is matched, so a bad value under an unknown key is
// reported as bad, not unknown. A keys_read bit is set only when the value was accepted, which
// records that the file itself gave the key.
void read_zapper_key(const read_context& rc, const char* key, const char* value) {
    long v = 0;
    if (text_equal_nocase(value, "true") || text_equal_nocase(value, "on")) {
        v = 1;
    } else if (text_equal_nocase(value, "false") || text_equal_nocase(value, "off")) {
        v = 0;
    } else if (!parse_int(value, &v)) {
        report_bad(rc, key, value);
        return;
    }
    if (text_equal_nocase(key, "Mouse")) {
        rc.s->Mouse = v != 0;
        rc.s->keys_read |= SETTINGS_READ_ZAPPER_MOUSE;
    } else if (text_equal_nocase(key, "Crosshair")) {
        rc.s->Crosshair = v != 0;
        rc.s->keys_read |= SETTINGS_READ_ZAPPER_CROSSHAIR;
    } else {
        report_unknown(rc, key);
    }
}

void read_fds_key(const read_context& rc, const char* key, const char* value) {
    // AutoSwap and FastLoad take three values: on or 1 stores 1, off or 0 stores 0, and default or
    // empty stores -1. Anything else, such as 2 or true, is reported and the field keeps its
    // value. Other keys in this section go to the plain table, which holds Bios.
    int8_t* field = text_equal_nocase(key, "AutoSwap") ? &rc.s->AutoSwap : text_equal_nocase(key, "FastLoad") ? &rc.s->FastLoad : nullptr;
    if (!field) {
        if (!read_plain_key(rc, SECTION_FDS, key, value)) report_unknown(rc, key);
        return;
    }
    if (text_equal_nocase(value, "on") || !std::strcmp(value, "1"))
        *field = 1;
    else if (text_equal_nocase(value, "off") || !std::strcmp(value, "0"))
        *field = 0;
    else if (text_equal_nocase(value, "default") || !value[0])
        *field = -1;
    else
        report_bad(rc, key, value);
}

void read_binding_key(const read_context& rc, section_kind section, const char* key, const char* value) {
    // Shortcut sections search the shortcut names, and player sections search the NES button names
    // for the player in the section name. Both compare without case, and the first match wins.
    const bool shortcuts = section == SECTION_KEYBOARD_SHORTCUTS || section == SECTION_GAMEPAD_SHORTCUTS;
    const bool keyboard = section == SECTION_KEYBOARD_SHORTCUTS || section == SECTION_KEYBOARD_PLAYER1 ||
                          section == SECTION_KEYBOARD_PLAYER2;
    input_bindings& b = rc.s->bindings;
    key_pad_binding* binding = nullptr;
    if (shortcuts) {
        for (int i = 0; i < SHORTCUT_COUNT && !binding; ++i)
            if (text_equal_nocase(key, shortcut_name(i))) binding = &b.shortcuts[i];
    } else {
        const int player = section == SECTION_KEYBOARD_PLAYER2 || section == SECTION_GAMEPAD_PLAYER2 ? 1 : 0;
        for (int i = 0; i < NES_BUTTON_COUNT && !binding; ++i)
            if (text_equal_nocase(key, nes_button_name(i))) binding = &b.buttons[player][i];
    }
    if (!binding) {
        report_unknown(rc, key);
        return;
    }
    int32_t code = 0;
    // Keyboard sections use binding_parse_key and write only key. Gamepad sections use
    // binding_parse_pad and write only pad, so the other half of the binding is left as it was.
    if (!(keyboard ? binding_parse_key(value, &code) : binding_parse_pad(value, &code))) {
        report_bad(rc, key, value);
        return;
    }
    // The menu key is the keyboard's only way into the menu: it is never unbound here.
    if (keyboard && shortcuts && binding == &b.shortcuts[SHORTCUT_MENU] && code == 0) {
        // kept names the key that stays bound, and an empty value is shown as (empty). The gamepad
        // menu shortcut can still be set to 0.
        char kept[32] = "";
        binding_format_key(binding->key, kept, sizeof kept);
        if (rc.errors)
            std::fprintf(rc.errors, "%s:%d: menu = %s leaves no key for the menu (kept %s)\n", rc.path, rc.line,
                         value[0] ? value : "(empty)", kept);
        return;
    }
    (keyboard ? binding->key : binding->pad) = code;
}

void read_key(const read_context& rc, section_kind section, const char* key, const char* value) {
    // Keys in ignored sections are dropped without a message. Game keys are tried against the
    // plain table first, and the rest go to the game's read hook with no unknown-key message. The
    // default branch covers all six binding sections.
    switch (section) {
        case SECTION_IGNORED: return;
        case SECTION_INPUT: read_input_key(rc, key, value); return;
        case SECTION_ZAPPER: read_zapper_key(rc, key, value); return;
        case SECTION_FDS: read_fds_key(rc, key, value); return;
        case SECTION_GAME:
            if (!read_plain_key(rc, section, key, value) && rc.hooks && rc.hooks->read)
                rc.hooks->read(rc.hooks->user, key, value);
            return;
        case SECTION_DISPLAY:
        case SECTION_AUDIO:
        case SECTION_LAUNCHER:
        case SECTION_NETPLAY:
            if (!read_plain_key(rc, section, key, value)) report_unknown(rc, key);
            return;
        default: read_binding_key(rc, section, key, value); return;
    }
}

}  // namespace

// Returns false only when the file cannot be opened, printing a message only if the open gave a
// reason. Otherwise it returns true even when lines were bad, because bad lines are reported and
// skipped. Settings missing from the file keep whatever s held before the call.
bool config_read(runtime_settings* s, const char* path, FILE* errors, const config_game_hooks* hooks) {
    file_read_result read;
    FILE* file = file_open_regular(path, "r", FILE_CAP_CONFIG, &read);
    if (!file) {
        if (errors && read.reason[0]) std::fprintf(errors, "%s: %s; not read\n", path, read.reason);
        return false;
    }
    read_context rc{s, path, 0, errors, hooks};
    // Lines before any section header fall in SECTION_IGNORED, so their keys are dropped. foreign
    // starts false, though, so a line there without '=' is still reported.
    section_kind section = SECTION_IGNORED;
    bool foreign = false;   // a section this program does not read: its lines are not ours to judge
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file)) {
        ++rc.line;
        char* line = config_trim(buffer);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The name runs to the first ']', or to the end of the line if there is none. It is
            // not trimmed, so "[ Audio ]" becomes an ignored section.
            char* name = line + 1;
            if (char* close = std::strchr(name, ']')) *close = 0;
            section = section_from_name(name);
            foreign = section == SECTION_IGNORED;
            continue;
        }
        // The line is split at the first '=', so the value may hold more: "PlayerName = a=b" gives
        // the key PlayerName and the value a=b, each trimmed.
        char* eq = std::strchr(line, '=');
        if (!eq) {
            if (errors && !foreign) std::fprintf(errors, "%s:%d: no '=' in %s (ignored)\n", path, rc.line, line);
            continue;
        }
        *eq = 0;
        read_key(rc, section, config_trim(line), config_trim(eq + 1));
    }
    std::fclose(file);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Writing
//-----------------------------------------------------------------------------

namespace {

void put(FILE* f, const char* key, const char* value) { std::fprintf(f, "%s = %s\n", key, value); }

// A chosen text (a path, a name) goes on one line: a CR or LF in it would
// start lines of its own, so they are dropped.
void put_text(FILE* f, const char* key, const char* value) {
    std::fprintf(f, "%s = ", key);
    // Example: a value "a", line feed, "b" is written as "ab".
    for (const char* c = value; *c; ++c)
        if (*c != '\r' && *c != '\n') std::fputc(*c, f);
    std::fputc('\n', f);
}
void put_int(FILE* f, const char* key, long value) { std::fprintf(f, "%s = %ld\n", key, value); }
// A value of 1 or more is on, 0 is off and any negative value is default. These are the words
// read_fds_key accepts, so a written file reads back the same.
const char* hle_text(int8_t value) { return value >= 1 ? "on" : value == 0 ? "off" : "default"; }

// The section names are spelt exactly as binding_section expects. Button and shortcut names come
// from the same functions the reader matches against.
void write_bindings(FILE* f, const input_bindings& b) {
    char text[160];
    for (int p = 0; p < BINDING_PLAYERS; ++p) {
        std::fprintf(f, "\n[Keyboard.Player%d]\n", p + 1);
        for (int i = 0; i < NES_BUTTON_COUNT; ++i) {
            binding_format_key(b.buttons[p][i].key, text, sizeof text);
            put(f, nes_button_name(i), text);
        }
        std::fprintf(f, "\n[Gamepad.Player%d]\n", p + 1);
        for (int i = 0; i < NES_BUTTON_COUNT; ++i) {
            binding_format_pad(b.buttons[p][i].pad, text, sizeof text);
            put(f, nes_button_name(i), text);
        }
    }
    std::fprintf(f, "\n[Keyboard.Shortcuts]\n");
    for (int i = 0; i < SHORTCUT_COUNT; ++i) {
        binding_format_key(b.shortcuts[i].key, text, sizeof text);
        put(f, shortcut_name(i), text);
    }
    std::fprintf(f, "\n[Gamepad.Shortcuts]\n");
    for (int i = 0; i < SHORTCUT_COUNT; ++i) {
        binding_format_pad(b.shortcuts[i].pad, text, sizeof text);
        put(f, shortcut_name(i), text);
    }
}

// Every section and key uses the reader's own spelling. Game comes last, so the write hook's lines
// fall under [Game], where the read hook receives every key the plain table does not take.
void write_settings(FILE* f, const runtime_settings* s, const config_game_hooks* hooks) {
    std::fprintf(f, "# Tarvoline cycle-backend settings: the launcher, the in-game menu and the\n"
                    "# window write this file. Keys are SDL key and controller names.\n");
    std::fprintf(f, "\n[Display]\n");
    put_int(f, "WindowScale", s->WindowScale);
    put_int(f, "Fullscreen", s->Fullscreen);
    put_int(f, "IntegerScale", s->IntegerScale);
    put_int(f, "LinearFilter", s->LinearFilter);
    put_int(f, "HdPackEnabled", s->HdPackEnabled);
    put_text(f, "HdPackDir", s->HdPackDir);
    std::fprintf(f, "\n[Audio]\n");
    put_int(f, "Enabled", s->Enabled);
    put_int(f, "Volume", s->Volume);
    std::fprintf(f, "\n[Input]\n");
    for (int p = 0; p < BINDING_PLAYERS; ++p) {
        std::fprintf(f, "Player%dSource = %d\n", p + 1, s->bindings.source[p]);
        char key[32];
        std::snprintf(key, sizeof key, "Player%dDevice", p + 1);
        put_text(f, key, s->bindings.device[p]);
        std::fprintf(f, "Player%dDeadzone = %d\n", p + 1, s->bindings.deadzone[p]);
    }
    std::fprintf(f, "\n[Launcher]\n");
    put_int(f, "SkipLauncher", s->SkipLauncher);
    std::fprintf(f, "\n[Netplay]\n");
    put_text(f, "PlayerName", s->PlayerName);
    std::fprintf(f, "\n[Zapper]\n");
    put_int(f, "Mouse", s->Mouse);
    put_int(f, "Crosshair", s->Crosshair);
    std::fprintf(f, "\n[FDS]\n# on, off, or default (the game's own setting)\n");
    put(f, "AutoSwap", hle_text(s->AutoSwap));
    put(f, "FastLoad", hle_text(s->FastLoad));
    std::fprintf(f, "# the FDS BIOS file, any name (checked by size and CRC); empty: the launcher asks for it\n");
    put_text(f, "Bios", s->Bios);
    write_bindings(f, s->bindings);
    std::fprintf(f, "\n[Game]\n");
    put_int(f, "ViewMode", s->ViewMode);
    if (hooks && hooks->write) hooks->write(hooks->user, f);
}

}  // namespace

// open_memstream grows text as write_settings prints. The file is replaced only when no stream
// error was seen and the stream closed, and the buffer is freed in every case once the stream has
// opened.
bool config_write(const runtime_settings* s, const char* path, const config_game_hooks* hooks) {
    // The text is built in memory and then replaces the file in one atomic
    // step: a crash or a full disk half-way leaves the old config.ini whole.
    char* text = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&text, &length);
    // If the stream cannot be opened, the function returns before the file is touched.
    if (!f) return false;
    write_settings(f, s, hooks);
    const bool formatted = !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    const bool replaced = formatted && closed && file_replace_atomic(path, text, length);
    std::free(text);
    return replaced;
}
