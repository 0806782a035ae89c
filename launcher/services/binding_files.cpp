// Keyboard binding files of the console profiles.
//
// Index
// [SECTION] Shared line helpers
// [SECTION] Generic keybinds.ini
// [SECTION] NES keybinds.ini
// [SECTION] Genesis settings.ini
// [SECTION] Game Boy runtime_prefs.ini
// [SECTION] PlayStation keybinds.ini
// [SECTION] Nintendo 64 input.cfg
#include "launcher/services/binding_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "launcher/services/ini_file.h"
#include "launcher/services/key_names.h"

// [SECTION] Shared line helpers

namespace {

constexpr size_t SHORT_LINE = 255;  // the line buffers of keybinds.ini, runtime_prefs.ini, input.cfg
constexpr size_t LONG_LINE = 511;   // settings.ini

// The lines of a file as its reader sees them; none when it cannot be read.
std::vector<std::string> read_lines(const char* path, size_t max_chars, bool* exists = nullptr) {
    std::string text;
    const bool ok = ini_file_read_all(path, &text);
    if (exists) *exists = ok;
    return ok ? ini_split_lines(text, max_chars) : std::vector<std::string>{};
}

// Whitespace cut at both ends; empty for comment lines.
std::string_view content_of(std::string_view line) {
    line = ini_trim_space(line);
    if (line.starts_with('#') || line.starts_with(';')) return {};
    return line;
}

// The line splits at the first '=', so the value may contain further '=' signs; "a = b=c" gives
// key "a" and value "b=c". A line with no '=' is rejected.
bool split_entry(std::string_view line, std::string_view* key, std::string_view* value) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = ini_trim_space(line.substr(0, eq));
    *value = ini_trim_space(line.substr(eq + 1));
    return true;
}

// Callers have already checked for the leading '['. A missing ']' keeps the rest of the line, so
// "[player1" still names player1.
std::string_view section_of(std::string_view line) {
    line.remove_prefix(1);
    const size_t close = line.find(']');
    return close == std::string_view::npos ? line : line.substr(0, close);
}

// Only spaces and tabs are skipped, unlike ini_trim_space, which trims both ends.
std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// "name" followed by optional blanks and "=", after leading blanks.
bool line_has_key(std::string_view line, std::string_view name) {
    line = skip_blanks(line);
    if (!line.starts_with(name)) return false;
    return skip_blanks(line.substr(name.size())).starts_with('=');
}

// Every line gets a newline, including the last one.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out.append(l).push_back('\n');
    return out;
}

// Applies edit to a store and writes it; when the write fails the store is
// put back, so what the pages show stays what the file holds.
template <class Store, class Edit, class Write>
bool edit_and_write(Store& store, Edit edit, Write write) {
    const Store before = store;
    edit();
    if (write()) return true;
    store = before;
    return false;
}

// Sets several keys of an INI file in one rewrite; false when the file exists
// but cannot be read, or cannot be written.
bool set_keys(const char* path, const char* section, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text;
    // Only a failed read stops the write; a missing file goes ahead with empty text. All entries
    // are applied to one text so the file is written once.
    if (ini_file_read(path, &text) == INI_READ_FAILED) return false;
    std::string edited = text;
    for (const auto& [key, value] : entries) edited = ini_set_key_text(edited, section, key, value);
    return ini_file_write_all(path, edited);
}

// The path a store was loaded from; a different path loads again.
struct loaded_from {
    bool loaded = false;
    std::string path;
    // A null path and an empty path compare as the same path.
    bool is(const char* p) const { return loaded && path == (p ? p : ""); }
    void set(const char* p) {
        loaded = true;
        path = p ? p : "";
    }
};

}  // namespace

// [SECTION] Generic keybinds.ini

namespace {

// The position of each name is the key index used by keybinds_generic_get and
// keybinds_generic_set, and also the order in which lines are written.
constexpr const char* GENERIC_NAMES[GENERIC_KEYS] = {"a", "b", "x", "y", "l", "r", "start", "select",
                                                      "up", "down", "left", "right", "l2", "r2", "l3", "r3"};
constexpr int GENERIC_DEFAULTS[GENERIC_KEYS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
constexpr size_t GENERIC_PATH_MAX = 512;

constexpr const char* GENERIC_HEADER =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// Row 0 belongs to player 1 and row 1 to player 2. Both rows start from GENERIC_DEFAULTS, and path
// stays empty until a load.
struct generic_store {
    int keys[2][GENERIC_KEYS];
    std::string path;
    generic_store() {
        for (auto& player : keys) std::memcpy(player, GENERIC_DEFAULTS, sizeof player);
    }
};
generic_store generic;

// Player 2 maps to row 1; every other value, including 0, 1 and 3, maps to row 0.
int generic_player(int player) { return player == 2 ? 1 : 0; }

}  // namespace

const char* keybinds_generic_path() { return generic.path.empty() ? "keybinds.ini" : generic.path.c_str(); }

// keybinds.ini is placed in the directory of the given path, so "games/foo/config.ini" gives
// "games/foo/keybinds.ini". A path with no slash, or one too long for GENERIC_PATH_MAX, falls back
// to a bare "keybinds.ini". A missing file is created from the current store. A present file is
// read over the current store without a reset, so keys the file lacks keep their earlier values.
void keybinds_generic_load(const char* path) {
    std::string file = "keybinds.ini";
    if (path) {
        const std::string_view p(path);
        const size_t slash = p.find_last_of("/\\");
        if (slash != std::string_view::npos && slash + 1 + file.size() < GENERIC_PATH_MAX)
            file = std::string(p.substr(0, slash + 1)) + file;
    }
    generic.path = file;
    std::string text;
    if (ini_file_read(file.c_str(), &text) == INI_READ_MISSING)
        keybinds_generic_write(file.c_str());
    else
        keybinds_generic_read(file.c_str());
}

// Section names are compared as written, while keys are lowercased before matching. Entries before
// any section, or inside any other section, are skipped.
bool keybinds_generic_read(const char* path) {
    bool exists = false;
    const std::vector<std::string> lines = read_lines(path, SHORT_LINE, &exists);
    if (!exists) return false;
    int player = -1;
    for (const std::string& raw : lines) {
        const std::string_view line = content_of(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            const std::string_view name = section_of(line);
            player = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            continue;
        }
        std::string_view key, value;
        if (player < 0 || !split_entry(line, &key, &value)) continue;
        const std::string lower = ini_lower(key);
        for (int i = 0; i < GENERIC_KEYS; ++i)
            if (lower == GENERIC_NAMES[i]) generic.keys[player][i] = nes_key_code(value);
    }
    std::printf("[Keybinds] Loaded %s\n", path);
    return true;
}

// Regenerates the whole file from the store, so hand-made edits other than the key values are
// replaced by GENERIC_HEADER. The %-7s format pads names so the '=' signs line up.
bool keybinds_generic_write(const char* path) {
    std::string out = GENERIC_HEADER;
    char line[128];
    for (int p = 0; p < 2; ++p) {
        std::snprintf(line, sizeof line, "[%s]\n", p == 0 ? "player1" : "player2");
        out += line;
        for (int i = 0; i < GENERIC_KEYS; ++i) {
            std::snprintf(line, sizeof line, "%-7s = %s\n", GENERIC_NAMES[i], key_file_word(generic.keys[p][i]).c_str());
            out += line;
        }
        out += "\n";
    }
    if (!ini_file_write_all(path, out)) return false;
    std::printf("[Keybinds] Wrote %s\n", path);
    return true;
}

int keybinds_generic_get(int player, int index) {
    if (index < 0 || index >= GENERIC_KEYS) return 0;
    return generic.keys[generic_player(player)][index];
}

// An out-of-range index returns true, so a no-op counts as success. A change rewrites the whole
// file, and the store rolls back if the write fails.
bool keybinds_generic_set(int player, int index, int code) {
    if (index < 0 || index >= GENERIC_KEYS) return true;
    return edit_and_write(generic, [&] { generic.keys[generic_player(player)][index] = code; }, keybinds_generic_save);
}

// Only that player's row returns to the defaults; the other row is left as it is.
bool keybinds_generic_reset_player(int player) {
    return edit_and_write(
        generic, [&] { std::memcpy(generic.keys[generic_player(player)], GENERIC_DEFAULTS, sizeof GENERIC_DEFAULTS); },
        keybinds_generic_save);
}

bool keybinds_generic_save() { return keybinds_generic_write(keybinds_generic_path()); }

// [SECTION] NES keybinds.ini

namespace {

constexpr const char* NES_BUTTON_NAMES[NES_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// This is the order in which buttons are written to the file. It differs from the index order in
// NES_BUTTON_NAMES, which the getters use.
constexpr int NES_FILE_ORDER[NES_BUTTONS] = {4, 5, 7, 6, 0, 1, 2, 3};  // a b select start up down left right
constexpr const char* NES_CAMERA_NAMES[NES_CAMERA_KEYS] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out", "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Keypad 8 2 4 6 7 9 + - 1 3 5 0
constexpr int NES_CAMERA_DEFAULTS[NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// Players after the second start with every button set to zero.
constexpr int NES_DEFAULTS[NES_PLAYERS][NES_BUTTONS] = {
    {82, 81, 80, 79, 29, 27, 40, 49},  // Up Down Left Right Z X Return Backslash
    {26, 22, 4, 7, 14, 15, 49, 229},   // W S A D K L Backslash Right Shift
    {},
    {},
};

// camera_found marks the camera keys the last read actually saw; binds_nes_load uses it to add the
// missing keys to the file.
struct nes_store {
    int keys[NES_PLAYERS][NES_BUTTONS];
    bool zapper_mouse, zapper_crosshair;
    int camera[NES_CAMERA_KEYS];
    bool camera_found[NES_CAMERA_KEYS];
    loaded_from from;
};
nes_store nes;

void nes_defaults() {
    std::memcpy(nes.keys, NES_DEFAULTS, sizeof nes.keys);
    nes.zapper_mouse = nes.zapper_crosshair = true;
    std::memcpy(nes.camera, NES_CAMERA_DEFAULTS, sizeof nes.camera);
    std::memset(nes.camera_found, 0, sizeof nes.camera_found);
}

// Every public accessor calls this first, so the first use of a path, or a switch to a new path,
// reloads the store.
void nes_ensure(const char* path) {
    if (!nes.from.is(path)) binds_nes_load(path);
}

}  // namespace

const char* nes_camera_action_name(int action) {
    return action >= 0 && action < NES_CAMERA_KEYS ? NES_CAMERA_NAMES[action] : "";
}

// The path is recorded before reading, so a file that fails to read is not retried on every call;
// it is retried only after the path changes or binding_files_forget runs. A missing file is
// written out from the defaults. A readable file is read, and then any camera keys it lacks are
// added in a single rewrite.
void binds_nes_load(const char* path) {
    nes_defaults();
    nes.from.set(path);
    std::string text;
    const ini_read_status status = ini_file_read(path, &text);
    if (status == INI_READ_MISSING) {
        binds_nes_write_default(path);
        return;
    }
    if (status != INI_READ_OK) return;
    binds_nes_read(path);
    // The camera keys a file lacks are added in one rewrite.
    std::string edited = text;
    for (int i = 0; i < NES_CAMERA_KEYS; ++i)
        if (!nes.camera_found[i]) edited = ini_set_key_text(edited, "camera", NES_CAMERA_NAMES[i], key_file_word(nes.camera[i]));
    // The file is rewritten only when at least one camera key was missing, so a complete file is
    // never touched.
    if (edited != text) ini_file_write_all(path, edited);
}

bool binds_nes_read(const char* path) {
    bool exists = false;
    const std::vector<std::string> lines = read_lines(path, SHORT_LINE, &exists);
    if (!exists) return false;
    // The zapper and camera ids sit after the player indices, and the branches below tell players
    // apart with section < NES_PLAYERS, so these ids must stay at or above NES_PLAYERS.
    enum { NONE = -1, ZAPPER = 4, CAMERA = 5 };
    int section = NONE;
    for (const std::string& raw : lines) {
        const std::string_view line = content_of(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            const std::string_view name = section_of(line);
            section = NONE;
            for (int p = 0; p < NES_PLAYERS; ++p)
                if (name == "player" + std::to_string(p + 1)) section = p;
            if (name == "zapper") section = ZAPPER;
            if (name == "camera") section = CAMERA;
            continue;
        }
        std::string_view key_text, value;
        if (section == NONE || !split_entry(line, &key_text, &value)) continue;
        const std::string key = ini_lower(key_text);
        if (section < NES_PLAYERS) {
            for (int b = 0; b < NES_BUTTONS; ++b)
                if (key == NES_BUTTON_NAMES[b]) nes.keys[section][b] = nes_key_code(value);
        } else if (section == ZAPPER) {
            // Only the first 15 characters are lowercased. "true", "1" and "yes" turn the option
            // on, and any other word turns it off.
            const std::string word = ini_lower(value.substr(0, 15));
            const bool on = word == "true" || word == "1" || word == "yes";
            if (key == "mouse") nes.zapper_mouse = on;
            if (key == "crosshair") nes.zapper_crosshair = on;
        } else {
            for (int a = 0; a < NES_CAMERA_KEYS; ++a)
                if (key == NES_CAMERA_NAMES[a]) {
                    nes.camera[a] = nes_key_code(value);
                    nes.camera_found[a] = true;
                }
        }
    }
    return true;
}

// Key, zapper and camera values come from the current store, which binds_nes_load has just reset
// to the defaults.
bool binds_nes_write_default(const char* path) {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    for (int p = 0; p < NES_PLAYERS; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int b : NES_FILE_ORDER) out += std::string(NES_BUTTON_NAMES[b]) + " = " + key_file_word(nes.keys[p][b]) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (nes.zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (nes.zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n"
           "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int a = 0; a < NES_CAMERA_KEYS; ++a) out += std::string(NES_CAMERA_NAMES[a]) + " = " + key_file_word(nes.camera[a]) + "\n";
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    // The two gamepad sections are fixed text. No store holds them and no setter here changes
    // them.
    for (int g = 1; g <= 2; ++g)
        out += "[gamepad" + std::to_string(g) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return ini_file_write_all(path, out);
}

// Out-of-range arguments return 0 without loading anything.
int nes_keybinds_get(const char* path, int player, int button) {
    if (player < 0 || player >= NES_PLAYERS || button < 0 || button >= NES_BUTTONS) return 0;
    nes_ensure(path);
    return nes.keys[player][button];
}

// Only the one key is rewritten, through ini_set_key, so the rest of the file, comments included,
// is kept.
bool nes_keybinds_set(const char* path, int player, int button, int code) {
    if (player < 0 || player >= NES_PLAYERS || button < 0 || button >= NES_BUTTONS) return true;
    nes_ensure(path);
    const std::string section = "player" + std::to_string(player + 1);
    return edit_and_write(nes, [&] { nes.keys[player][button] = code; },
                          [&] { return ini_set_key(path, section.c_str(), NES_BUTTON_NAMES[button], key_file_word(code).c_str()); });
}

// All buttons of the player's section are written in one rewrite. Players after the second reset
// to zeros.
bool nes_keybinds_reset_player(const char* path, int player) {
    if (player < 0 || player >= NES_PLAYERS) return true;
    nes_ensure(path);
    const std::string section = "player" + std::to_string(player + 1);
    return edit_and_write(
        nes, [&] { std::memcpy(nes.keys[player], NES_DEFAULTS[player], sizeof nes.keys[player]); },
        [&] {
            std::vector<std::pair<std::string, std::string>> entries;
            for (int b = 0; b < NES_BUTTONS; ++b) entries.emplace_back(NES_BUTTON_NAMES[b], key_file_word(nes.keys[player][b]));
            return set_keys(path, section.c_str(), entries);
        });
}

int nes_camera_get(const char* path, int action) {
    if (action < 0 || action >= NES_CAMERA_KEYS) return 0;
    nes_ensure(path);
    return nes.camera[action];
}

bool nes_camera_set(const char* path, int action, int code) {
    if (action < 0 || action >= NES_CAMERA_KEYS) return true;
    nes_ensure(path);
    return edit_and_write(nes, [&] { nes.camera[action] = code; },
                          [&] { return ini_set_key(path, "camera", NES_CAMERA_NAMES[action], key_file_word(code).c_str()); });
}

// Every camera key returns to its default and is written in a single rewrite of the camera
// section.
bool nes_keybinds_reset_camera(const char* path) {
    nes_ensure(path);
    return edit_and_write(
        nes, [&] { std::memcpy(nes.camera, NES_CAMERA_DEFAULTS, sizeof nes.camera); },
        [&] {
            std::vector<std::pair<std::string, std::string>> entries;
            for (int a = 0; a < NES_CAMERA_KEYS; ++a) entries.emplace_back(NES_CAMERA_NAMES[a], key_file_word(nes.camera[a]));
            return set_keys(path, "camera", entries);
        });
}

// Either output pointer may be null, in which case that value is skipped.
void nes_zapper_get(const char* path, bool* mouse, bool* crosshair) {
    nes_ensure(path);
    if (mouse) *mouse = nes.zapper_mouse;
    if (crosshair) *crosshair = nes.zapper_crosshair;
}

// Both zapper keys are written together in one rewrite of the zapper section.
bool nes_zapper_set(const char* path, bool mouse, bool crosshair) {
    return edit_and_write(
        nes,
        [&] {
            nes.zapper_mouse = mouse;
            nes.zapper_crosshair = crosshair;
        },
        [&] { return set_keys(path, "zapper", {{"mouse", mouse ? "true" : "false"}, {"crosshair", crosshair ? "true" : "false"}}); });
}

// [SECTION] Genesis settings.ini

namespace {

// Names are matched case-sensitively, through strcmp in genesis_action_index, and the same
// spelling is written back as "key.<Name>" and "pad.<Name>".
constexpr const char* GENESIS_NAMES[GENESIS_ACTIONS] = {"Up", "Down", "Left", "Right", "A",  "B",
                                                        "C",  "Start", "X",   "Y",     "Z", "Mode"};
constexpr int GENESIS_KEY_DEFAULTS[2][GENESIS_ACTIONS] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},     // Up Down Left Right Z X C Return A S D Backspace
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},  // I K J L N M Comma Right Shift U O P Slash
};
// Every player's controller defaults are button bindings, with kind 1, at these indices.
constexpr int GENESIS_PAD_DEFAULTS[GENESIS_ACTIONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// A pad binding's kind is 1 for a button, 2 for an axis and 0 for none; genesis_pad_field and
// genesis_read use the same values.
struct genesis_store {
    int keys[GENESIS_PLAYERS][GENESIS_ACTIONS];
    genesis_pad_binding pads[GENESIS_PLAYERS][GENESIS_ACTIONS];
    loaded_from from;
};
genesis_store genesis;

// Keyboard defaults exist only for the first two players, and later players get zeros. Every
// player gets the same controller defaults.
void genesis_player_defaults(int p) {
    for (int a = 0; a < GENESIS_ACTIONS; ++a) {
        genesis.keys[p][a] = p < 2 ? GENESIS_KEY_DEFAULTS[p][a] : 0;
        genesis.pads[p][a] = {1, GENESIS_PAD_DEFAULTS[a], 0};
    }
}

// A missing file yields no lines, so the defaults stand. A header must match "[input.pN]" exactly
// after trimming, and an entry needs a "key." or "pad." prefix followed by an exact action name.
void genesis_read(const char* path) {
    int player = -1;
    for (const std::string& raw : read_lines(path, LONG_LINE)) {
        const std::string_view line = content_of(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            player = -1;
            for (int p = 0; p < GENESIS_PLAYERS; ++p)
                if (line == "[input.p" + std::to_string(p + 1) + "]") player = p;
            continue;
        }
        std::string_view key, value;
        if (player < 0 || !split_entry(line, &key, &value)) continue;
        const bool is_key = key.starts_with("key."), is_pad = key.starts_with("pad.");
        if (!is_key && !is_pad) continue;
        const std::string name(key.substr(4));
        const int a = genesis_action_index(name.c_str());
        if (a < 0) continue;
        if (is_key) {
            int code = 0;
            // An unparsable key value keeps the earlier code instead of clearing it.
            if (ini_parse_int(value, &code)) genesis.keys[player][a] = code;
            continue;
        }
        // Any pad value other than a well-formed button or axis, including "none", leaves the
        // action unbound.
        genesis_pad_binding b{0, 0, 0};
        int index = 0;
        if (value.starts_with("button:") && ini_parse_int(value.substr(7), &index)) {
            b = {1, index, 0};
        } else if (value.starts_with("axis:")) {
            const std::string_view rest = value.substr(5);
            const size_t colon = rest.find(':');
            if (ini_parse_int(rest.substr(0, colon), &index)) {
                // The direction is read from the character after the last colon: "axis:2:-" gives
                // {2, 2, -1}. For "axis:3", the last colon is the one after "axis", the next
                // character is '3', and the direction becomes +1.
                const size_t last = value.rfind(':');
                b = {2, index, last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
            }
        }
        genesis.pads[player][a] = b;
    }
}

void genesis_ensure(const char* path) {
    if (!genesis.from.is(path)) genesis_input_reload(path);
}

std::string genesis_pad_field(const genesis_pad_binding& b) {
    if (b.kind == 1) return "button:" + std::to_string(b.index);
    if (b.kind == 2) return "axis:" + std::to_string(b.index) + ":" + (b.direction < 0 ? "-" : "+");
    return "none";
}

// Rewrites only this player's key and pad lines and keeps every other line of the file. A missing
// section is appended after a blank separator line. Otherwise each key replaces its first match in
// the section, or is inserted after the section's last non-empty line, so blank lines before the
// next header stay in place.
bool genesis_write_player(const char* path, int p) {
    std::string text;
    if (ini_file_read(path, &text) == INI_READ_FAILED) return false;
    std::vector<std::string> lines = ini_split_lines(text, LONG_LINE);
    std::vector<std::pair<std::string, std::string>> entries;  // key, whole line
    for (int a = 0; a < GENESIS_ACTIONS; ++a) {
        const std::string key = std::string("key.") + GENESIS_NAMES[a];
        entries.emplace_back(key, key + " = " + std::to_string(genesis.keys[p][a]));
    }
    for (int a = 0; a < GENESIS_ACTIONS; ++a) {
        const std::string key = std::string("pad.") + GENESIS_NAMES[a];
        entries.emplace_back(key, key + " = " + genesis_pad_field(genesis.pads[p][a]));
    }
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (skip_blanks(lines[i]).starts_with(header)) {
            head = i;
            break;
        }
    if (head == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (auto& e : entries) lines.push_back(e.second);
    } else {
        for (auto& e : entries) {
            // The section end is found again for each entry, because earlier insertions grow the
            // section. A section ends at the first line starting with '[', with no blanks skipped.
            size_t end = head + 1;
            while (end < lines.size() && !lines[end].starts_with('[')) ++end;
            size_t hit = end, last = head;
            for (size_t i = head + 1; i < end; ++i) {
                if (hit == end && line_has_key(lines[i], e.first)) hit = i;
                if (!lines[i].empty()) last = i;
            }
            if (hit != end)
                lines[hit] = e.second;
            else
                lines.insert(lines.begin() + std::ptrdiff_t(last + 1), e.second);
        }
    }
    return ini_file_write_all(path, join_lines(lines));
}

}  // namespace

// A null name or an unknown name returns -1, and case must match exactly.
int genesis_action_index(const char* name) {
    if (!name) return -1;
    for (int a = 0; a < GENESIS_ACTIONS; ++a)
        if (std::strcmp(name, GENESIS_NAMES[a]) == 0) return a;
    return -1;
}

// Every player is reset to the defaults before reading, so keys the file lacks keep their default
// values.
void genesis_input_reload(const char* path) {
    for (int p = 0; p < GENESIS_PLAYERS; ++p) genesis_player_defaults(p);
    genesis.from.set(path);
    genesis_read(path);
}

int genesis_key_get(const char* path, int player, int action) {
    if (player < 0 || player >= GENESIS_PLAYERS || action < 0 || action >= GENESIS_ACTIONS) return 0;
    genesis_ensure(path);
    return genesis.keys[player][action];
}

genesis_pad_binding genesis_pad_get(const char* path, int player, int action) {
    if (player < 0 || player >= GENESIS_PLAYERS || action < 0 || action >= GENESIS_ACTIONS) return {0, 0, 0};
    genesis_ensure(path);
    return genesis.pads[player][action];
}

bool genesis_key_set(const char* path, int player, int action, int code) {
    if (player < 0 || player >= GENESIS_PLAYERS || action < 0 || action >= GENESIS_ACTIONS) return true;
    genesis_ensure(path);
    return edit_and_write(genesis, [&] { genesis.keys[player][action] = code; },
                          [&] { return genesis_write_player(path, player); });
}

// The direction is normalized to ±1 only for axes and is 0 otherwise. For example, kind 2 with
// direction -5 stores -1, and kind 1 with direction -1 stores 0.
bool genesis_pad_set(const char* path, int player, int action, int kind, int index, int direction) {
    if (player < 0 || player >= GENESIS_PLAYERS || action < 0 || action >= GENESIS_ACTIONS) return true;
    genesis_ensure(path);
    return edit_and_write(
        genesis, [&] { genesis.pads[player][action] = {kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0}; },
        [&] { return genesis_write_player(path, player); });
}

bool genesis_input_reset_player(const char* path, int player) {
    if (player < 0 || player >= GENESIS_PLAYERS) return true;
    genesis_ensure(path);
    return edit_and_write(genesis, [&] { genesis_player_defaults(player); },
                          [&] { return genesis_write_player(path, player); });
}

// [SECTION] Game Boy runtime_prefs.ini

namespace {

constexpr const char* GB_NAMES[GB_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Up/W Down/S Left/A Right/D Z/J X/K Return/- Backspace/Right Shift
constexpr int GB_DEFAULTS[GB_BUTTONS][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                            {29, 13}, {27, 14}, {40, 0}, {42, 229}};
// gb_prefs_set ignores codes at or above this limit, as well as negative codes.
constexpr int GB_CODE_LIMIT = 512;

// Keys are indexed as keys[button][slot], with two keyboard slots per button.
struct gb_store {
    int keys[GB_BUTTONS][2];
    loaded_from from;
};
gb_store gb;

// For example, button 4 and slot 1 give "keyboard.a.1".
std::string gb_key(int button, int slot) { return std::string("keyboard.") + GB_NAMES[button] + "." + std::to_string(slot); }

// One slot keeps each bound code: a slot off its default beats one on it,
// then slot 0 beats slot 1, then the lower button.
void gb_remove_duplicates() {
    for (int b = 0; b < GB_BUTTONS; ++b)
        for (int s = 0; s < 2; ++s) {
            const int code = gb.keys[b][s];
            if (!code) continue;
            int keep_b = -1, keep_s = -1;
            // A lower rank wins: 100 if the slot holds its default, plus 10 times the slot, plus
            // the button. If a code is a default in a's slot 0 (100 + 0 + 4 = 104) and is also a
            // non-default in up's slot 1 (0 + 10 + 0 = 10), the up slot keeps the code and a's
            // slot 0 is cleared.
            auto rank = [](int bb, int ss) { return (gb.keys[bb][ss] == GB_DEFAULTS[bb][ss] ? 100 : 0) + ss * 10 + bb; };
            for (int s2 = 0; s2 < 2; ++s2)
                for (int b2 = 0; b2 < GB_BUTTONS; ++b2)
                    if (gb.keys[b2][s2] == code && (keep_b < 0 || rank(b2, s2) < rank(keep_b, keep_s))) {
                        keep_b = b2;
                        keep_s = s2;
                    }
            for (int b2 = 0; b2 < GB_BUTTONS; ++b2)
                for (int s2 = 0; s2 < 2; ++s2)
                    if (gb.keys[b2][s2] == code && (b2 != keep_b || s2 != keep_s)) gb.keys[b2][s2] = 0;
        }
}

// Only the keyboard lines are touched; every other line, whatever its section, is kept. Keys not
// found are appended at the end of the file, and a cleared slot is written as "none".
bool gb_write(const char* path) {
    if (!path || !*path) return false;
    std::string text;
    if (ini_file_read(path, &text) == INI_READ_FAILED) return false;
    std::vector<std::string> lines = ini_split_all(text);
    for (int b = 0; b < GB_BUTTONS; ++b)
        for (int s = 0; s < 2; ++s) {
            const std::string key = gb_key(b, s);
            const std::string line = key + "=" + (gb.keys[b][s] ? "key:" + std::to_string(gb.keys[b][s]) : "none");
            bool replaced = false;
            for (std::string& l : lines)
                if (line_has_key(l, key)) {
                    l = line;
                    replaced = true;
                    break;
                }
            if (!replaced) lines.push_back(line);
        }
    return ini_file_write_all(path, join_lines(lines));
}

void gb_ensure(const char* path) {
    if (!gb.from.is(path)) gb_prefs_load(path);
}

}  // namespace

// Starts from the defaults, so a missing or unreadable file leaves them in place. "none" clears a
// slot, an unparsable value keeps the default, and duplicates are resolved before the path is
// recorded.
void gb_prefs_load(const char* path) {
    std::memcpy(gb.keys, GB_DEFAULTS, sizeof gb.keys);
    for (const std::string& raw : read_lines(path, SHORT_LINE)) {
        const std::string_view line = content_of(raw);
        std::string_view key, value;
        if (line.empty() || !split_entry(line, &key, &value)) continue;
        for (int b = 0; b < GB_BUTTONS; ++b)
            for (int s = 0; s < 2; ++s) {
                if (key != gb_key(b, s)) continue;
                int code = 0;
                if (value == "none")
                    gb.keys[b][s] = 0;
                else if (value.starts_with("key:") && ini_parse_int(value.substr(4), &code))
                    gb.keys[b][s] = code;
            }
    }
    gb_remove_duplicates();
    gb.from.set(path);
}

// Slot must be 0 or 1; anything else returns 0.
int gb_prefs_get(const char* path, int button, int slot) {
    if (button < 0 || button >= GB_BUTTONS || slot < 0 || slot > 1) return 0;
    gb_ensure(path);
    return gb.keys[button][slot];
}

bool gb_prefs_set(const char* path, int button, int slot, int code) {
    if (button < 0 || button >= GB_BUTTONS || slot < 0 || slot > 1 || code < 0 || code >= GB_CODE_LIMIT) return true;
    gb_ensure(path);
    return edit_and_write(
        gb,
        [&] {
            // A non-zero code is first removed from every slot of every button, so it stays bound
            // in only one place, which gb_remove_duplicates also enforces on load. Zero clears
            // just the target slot.
            if (code)
                for (auto& k : gb.keys)
                    for (int& c : k)
                        if (c == code) c = 0;
            gb.keys[button][slot] = code;
        },
        [&] { return gb_write(path); });
}

bool gb_prefs_reset(const char* path) {
    gb_ensure(path);
    return edit_and_write(gb, [] { std::memcpy(gb.keys, GB_DEFAULTS, sizeof gb.keys); }, [&] { return gb_write(path); });
}

// [SECTION] PlayStation keybinds.ini

namespace {

// The position of each name is the action index: the first four are the D-pad, and 16..23 are the
// stick directions.
constexpr const char* PSX_NAMES[PSX_ACTIONS] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
// Up Down Left Right A S X Z Q E W R T Y Return Right Shift, left stick on the arrows
constexpr int PSX_DEFAULTS[PSX_ACTIONS] = {82, 81, 80, 79, 4,  22, 27, 29, 20, 8,  26, 21,
                                           23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};

// Keys are indexed as keys[player][action][slot]; slot 0 is the primary key and slot 1 the
// alternate.
struct psx_store {
    int keys[PSX_PLAYERS][PSX_ACTIONS][2];
    loaded_from from;
};
psx_store psx;

// Alternates are cleared; only the primary keys have defaults.
void psx_player_defaults(int p) {
    for (int a = 0; a < PSX_ACTIONS; ++a) {
        psx.keys[p][a][0] = PSX_DEFAULTS[a];
        psx.keys[p][a][1] = 0;
    }
}

// A file counts as written by this format once it binds a face button, l1, r1 or a stick.
bool psx_counted(int action) { return (action >= 4 && action <= 8) || action == 10 || action >= 16; }

// Codes in the mouse range are written as "Mouse1" and up, so KEY_MOUSE_FIRST + 2 is written as
// "Mouse3". Every other code uses the shared key word.
std::string psx_key_word(int code) {
    if (code >= KEY_MOUSE_FIRST && code <= KEY_MOUSE_LAST) return "Mouse" + std::to_string(code - KEY_MOUSE_FIRST + 1);
    return key_file_word(code);
}

// The whole file is regenerated from the store. An alternate key follows its primary after a
// comma, and %-9s lines the '=' signs up.
bool psx_write(const char* path) {
    std::string out =
        "# Corbinate Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Written by vormel-ui's launcher (psx_keybinds-compatible format);\n"
        "# also read/regenerated by the game's own runtime. Edit values and\n"
        "# restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names, or \"None\" to leave an input unbound.\n\n";
    char line[160];
    for (int p = 0; p < PSX_PLAYERS; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int a = 0; a < PSX_ACTIONS; ++a) {
            const std::string primary = psx_key_word(psx.keys[p][a][0]);
            if (psx.keys[p][a][1])
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", PSX_NAMES[a], primary.c_str(),
                              psx_key_word(psx.keys[p][a][1]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", PSX_NAMES[a], primary.c_str());
            out += line;
        }
        out += "\n";
    }
    return ini_file_write_all(path, out);
}

void psx_ensure(const char* path) {
    if (!psx.from.is(path)) psx_keybinds_load(path);
}

}  // namespace

// A missing file is written from the defaults, and an unreadable one simply leaves the defaults in
// place. The primary key is the text before the first comma and the alternate is the text after
// it; with no comma, the alternate is cleared.
void psx_keybinds_load(const char* path) {
    for (int p = 0; p < PSX_PLAYERS; ++p) psx_player_defaults(p);
    psx.from.set(path);
    std::string text;
    const ini_read_status status = ini_file_read(path, &text);
    if (status == INI_READ_MISSING) {
        psx_write(path);
        return;
    }
    if (status != INI_READ_OK) return;
    int player = -1, counted = 0;
    for (const std::string& raw : ini_split_lines(text, SHORT_LINE)) {
        const std::string_view line = content_of(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            player = -1;
            for (int p = 0; p < PSX_PLAYERS; ++p)
                if (line == "[player" + std::to_string(p + 1) + "]") player = p;
            continue;
        }
        std::string_view key, value;
        if (player < 0 || !split_entry(line, &key, &value)) continue;
        const std::string name = ini_lower(key);
        for (int a = 0; a < PSX_ACTIONS; ++a) {
            if (name != PSX_NAMES[a]) continue;
            const size_t comma = value.find(',');
            psx.keys[player][a][0] = psx_key_code(ini_trim_space(value.substr(0, comma)));
            psx.keys[player][a][1] =
                comma == std::string_view::npos ? 0 : psx_key_code(ini_trim_space(value.substr(comma + 1)));
            if (psx_counted(a)) ++counted;
        }
    }
    // If no entry named a counted action, the file is treated as not being in this format: it is
    // replaced by the defaults and rewritten.
    if (counted == 0) {
        for (int p = 0; p < PSX_PLAYERS; ++p) psx_player_defaults(p);
        psx_write(path);
        return;
    }
    // A player whose primary keys all read as zero gets the default primaries back; their
    // alternates keep what the file said.
    for (int p = 0; p < PSX_PLAYERS; ++p) {
        bool any = false;
        for (int a = 0; a < PSX_ACTIONS; ++a) any |= psx.keys[p][a][0] != 0;
        if (!any)
            for (int a = 0; a < PSX_ACTIONS; ++a) psx.keys[p][a][0] = PSX_DEFAULTS[a];
    }
}

int psx_keybinds_get(const char* path, int player, int action, int slot) {
    if (player < 0 || player >= PSX_PLAYERS || action < 0 || action >= PSX_ACTIONS) return 0;
    psx_ensure(path);
    // Any slot other than 1 reads the primary key.
    return psx.keys[player][action][slot == 1 ? 1 : 0];
}

bool psx_keybinds_set(const char* path, int player, int action, int slot, int code) {
    if (player < 0 || player >= PSX_PLAYERS || action < 0 || action >= PSX_ACTIONS) return true;
    psx_ensure(path);
    const int s = slot == 1 ? 1 : 0;
    return edit_and_write(
        psx,
        [&] {
            psx.keys[player][action][s] = code;
            // The same code is removed from the action's other slot, so primary and alternate
            // never match. Other actions may still share the code.
            if (code && psx.keys[player][action][1 - s] == code) psx.keys[player][action][1 - s] = 0;
        },
        [&] { return psx_write(path); });
}

bool psx_keybinds_reset_player(const char* path, int player) {
    if (player < 0 || player >= PSX_PLAYERS) return true;
    psx_ensure(path);
    return edit_and_write(psx, [&] { psx_player_defaults(player); }, [&] { return psx_write(path); });
}

// Loads first if needed, so saving an unvisited path writes that file's own contents and not
// another file's.
bool psx_keybinds_save(const char* path) {
    psx_ensure(path);
    return psx_write(path);
}

// [SECTION] Nintendo 64 input.cfg

namespace {

constexpr const char* N64_NAMES[N64_INPUTS] = {"A",      "B",      "Z",      "START",   "DPAD_UP",    "DPAD_DOWN",
                                               "DPAD_LEFT", "DPAD_RIGHT", "L", "R", "C_UP", "C_DOWN",
                                               "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// This table is indexed by kind value: write uses N64_KIND_WORDS[kind], and read scans kinds 1
// through N64_JOY_AXIS_NEG. Its order must therefore follow the N64_ kind constants.
constexpr const char* N64_KIND_WORDS[] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

struct n64_binding {
    int kind;
    int code;
};
// An unbound slot has kind N64_NONE and code -1; n64_write leaves such slots out of the file.
constexpr n64_binding UNBOUND{N64_NONE, -1};
// Keyboard: X Z LShift/Space Return/KP-Enter arrows Q E I K J L W S A D
constexpr n64_binding N64_KB_DEFAULTS[N64_INPUTS][2] = {
    {{1, 27}, UNBOUND}, {{1, 29}, UNBOUND}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, UNBOUND},
    {{1, 81}, UNBOUND}, {{1, 80}, UNBOUND}, {{1, 79}, UNBOUND},  {{1, 20}, UNBOUND}, {{1, 8}, UNBOUND},
    {{1, 12}, UNBOUND}, {{1, 14}, UNBOUND}, {{1, 13}, UNBOUND},  {{1, 15}, UNBOUND}, {{1, 26}, UNBOUND},
    {{1, 22}, UNBOUND}, {{1, 4}, UNBOUND},  {{1, 7}, UNBOUND}};
constexpr n64_binding N64_PAD_DEFAULTS[N64_INPUTS][2] = {
    {{2, 0}, UNBOUND},  {{2, 1}, UNBOUND},  {{3, 4}, {3, 5}},  {{2, 6}, UNBOUND},  {{2, 11}, UNBOUND},
    {{2, 12}, UNBOUND}, {{2, 13}, UNBOUND}, {{2, 14}, UNBOUND}, {{2, 9}, UNBOUND},  {{2, 10}, UNBOUND},
    {{4, 3}, UNBOUND},  {{3, 3}, UNBOUND},  {{4, 2}, UNBOUND},  {{3, 2}, UNBOUND},  {{4, 1}, UNBOUND},
    {{3, 1}, UNBOUND},  {{4, 0}, UNBOUND},  {{3, 0}, UNBOUND}};

struct n64_store {
    // The table is indexed as table[device][input][slot], with device 0 for the keyboard and 1 for
    // the controller.
    n64_binding table[2][N64_INPUTS][2];  // keyboard, controller
    loaded_from from;
};
n64_store n64;

// A null or empty path falls back to "input.cfg" in the working directory.
const char* n64_path(const char* path) { return path && *path ? path : "input.cfg"; }

void n64_defaults(int device) {
    std::memcpy(n64.table[device], device == 0 ? N64_KB_DEFAULTS : N64_PAD_DEFAULTS, sizeof n64.table[device]);
}

// Lines are not trimmed, so only a '#' in the first column marks a comment. A key has the form
// dev.input.idx: "kb.C_UP.1=key:12" sets keyboard C_UP slot 1 to kind key with code 12. Malformed
// lines are skipped and the earlier values stay.
void n64_read(const char* path) {
    for (const std::string& line : read_lines(n64_path(path), SHORT_LINE)) {
        if (line.empty() || line.front() == '#') continue;
        std::string_view key, value;
        if (!split_entry(line, &key, &value)) continue;
        const size_t dot1 = key.find('.'), dot2 = dot1 == std::string_view::npos ? dot1 : key.find('.', dot1 + 1);
        if (dot2 == std::string_view::npos) continue;
        const std::string_view dev = key.substr(0, dot1), input = key.substr(dot1 + 1, dot2 - dot1 - 1);
        const std::string_view index_text = key.substr(dot2 + 1);
        const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
        int in = -1, index = -1;
        for (int i = 0; i < N64_INPUTS; ++i)
            if (input == N64_NAMES[i]) in = i;
        if (device < 0 || in < 0 || !ini_parse_int(index_text, &index) || index < 0 || index > 1) continue;
        n64_binding b = UNBOUND;
        if (value != "none") {
            const size_t colon = value.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view word = value.substr(0, colon);
            int kind = -1, code = 0;
            for (int k = 1; k <= N64_JOY_AXIS_NEG; ++k)
                if (word == N64_KIND_WORDS[k]) kind = k;
            if (kind < 0 || !ini_parse_int(value.substr(colon + 1), &code)) continue;
            b = {kind, code};
        }
        n64.table[device][in][index] = b;
        // A slot-0 line clears slot 1, so a file listing only the primary drops the default second
        // binding. A slot-1 line must therefore come after its slot-0 line, which is the order
        // n64_write uses.
        if (index == 0) n64.table[device][in][1] = UNBOUND;
    }
}

// The whole file is regenerated. Unbound slots are omitted, and a kind outside the known range is
// written as "none".
bool n64_write(const char* path) {
    std::string out =
        "# Brindlecast input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    for (int device = 0; device < 2; ++device)
        for (int in = 0; in < N64_INPUTS; ++in)
            for (int index = 0; index < 2; ++index) {
                const n64_binding& b = n64.table[device][in][index];
                if (b.kind == N64_NONE) continue;
                const std::string field = b.kind > 0 && b.kind <= N64_JOY_AXIS_NEG
                                              ? std::string(N64_KIND_WORDS[b.kind]) + ":" + std::to_string(b.code)
                                              : "none";
                out += std::string(device == 0 ? "kb" : "pad") + "." + N64_NAMES[in] + "." + std::to_string(index) + "=" +
                       field + "\n";
            }
    return ini_file_write_all(n64_path(path), out);
}

void n64_ensure(const char* path) {
    if (!n64.from.is(path)) n64_input_reload(path);
}

}  // namespace

void n64_input_reload(const char* path) {
    // Over the current tables, which start from the defaults for a new file.
    if (!n64.from.is(path)) {
        n64_defaults(0);
        n64_defaults(1);
    }
    // The path is recorded only after the check above, so the defaults are applied only when the
    // path actually changes.
    n64.from.set(path);
    n64_read(path);
}

// Out-of-range arguments report N64_NONE and -1 without loading, and either output pointer may be
// null.
void n64_input_get(const char* path, int device, int input, int binding, int* kind, int* code) {
    int k = N64_NONE, c = -1;
    if (device >= 0 && device <= 1 && input >= 0 && input < N64_INPUTS && binding >= 0 && binding <= 1) {
        n64_ensure(path);
        k = n64.table[device][input][binding].kind;
        c = n64.table[device][input][binding].code;
    }
    if (kind) *kind = k;
    if (code) *code = c;
}

bool n64_input_set(const char* path, int device, int input, int binding, int kind, int code) {
    if (device < 0 || device > 1 || input < 0 || input >= N64_INPUTS || binding < 0 || binding > 1) return true;
    n64_ensure(path);
    // Kind N64_NONE always stores UNBOUND, whatever code is passed.
    return edit_and_write(
        n64, [&] { n64.table[device][input][binding] = kind == N64_NONE ? UNBOUND : n64_binding{kind, code}; },
        [&] { return n64_write(path); });
}

bool n64_input_reset_device(const char* path, int device) {
    if (device < 0 || device > 1) return true;
    n64_ensure(path);
    return edit_and_write(n64, [&] { n64_defaults(device); }, [&] { return n64_write(path); });
}

// Turns a binding into display text. Keys use the scancode name, falling back to "Key N". Buttons
// 0..14 and axes 0..5 use the tables, so N64_AXIS_NEG with code 1 gives "L-Stick Up". Joystick
// kinds show the raw number.
std::string n64_binding_label(int kind, int code) {
    static constexpr const char* BUTTONS[] = {"A",  "B",  "X",  "Y",  "Back", "Guide", "Start", "L3",
                                              "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static constexpr const char* AXES_POS[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static constexpr const char* AXES_NEG[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    switch (kind) {
    case N64_KEY: {
        const std::string name = key_scancode_name(code);
        return name.empty() ? "Key " + std::to_string(code) : name;
    }
    case N64_BUTTON: return code >= 0 && code < 15 ? BUTTONS[code] : "Button";
    case N64_AXIS_POS: return code >= 0 && code < 6 ? AXES_POS[code] : "Axis+";
    case N64_AXIS_NEG: return code >= 0 && code < 6 ? AXES_NEG[code] : "Axis-";
    case N64_JOY_BUTTON: return "Btn " + std::to_string(code);
    case N64_JOY_AXIS_POS: return "Axis " + std::to_string(code) + "+";
    case N64_JOY_AXIS_NEG: return "Axis " + std::to_string(code) + "-";
    default: return "\xE2\x80\x94";  // em dash
    }
}

// Returns input.ini in the same directory as the given file, so "cores/n64/input.cfg" gives
// "cores/n64/input.ini". A null path, or one with no slash, gives a bare "input.ini".
std::string n64_padmap_path(const char* file) {
    const std::string_view f(file ? file : "");
    const size_t slash = f.find_last_of("/\\");
    return slash == std::string_view::npos ? "input.ini" : std::string(f.substr(0, slash + 1)) + "input.ini";
}

// Clearing each loaded_from makes the next accessor reload from disk. The generic store is also
// reset to its defaults with an empty path, so keybinds_generic_path falls back to "keybinds.ini"
// until the next load.
void binding_files_forget() {
    nes.from = {};
    genesis.from = {};
    gb.from = {};
    psx.from = {};
    n64.from = {};
    generic = generic_store{};
}
