// Binding sections of config.ini.
#include "launcher/services/config_bindings.h"

#include <SDL.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "launcher/services/ini_file.h"
#include "launcher/services/key_names.h"

namespace {

// Reads and writes the binding sections of an INI file (config.ini when no path is given): twelve
// gamepad tokens per player under [GamepadMap], per-controller profile values under
// [Controller.<guid>] and eighteen hotkeys under [KeyMap]. Every read reparses the whole file
// through for_each_entry, and every write stores a single key through ini_set_key, so nothing is
// kept between calls. Tokens are stored in slot order, whose defaults are TOKEN_DEFAULTS, while
// callers address rows, which ROW_SLOTS translates. snes_pad_token_set maps a captured input to a
// token, reads the current line, replaces one slot and writes all twelve back.
constexpr const char* TOKEN_DEFAULTS[SNES_PAD_TOKENS] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                         "Back",   "Start",    "B",        "A",
                                                         "Y",      "X",        "Lb",       "Rb"};
// Row r of the binding list reads slot ROW_SLOTS[r]. Rows 0 to 3 are the four directions in slot
// order. Row 4 is slot 6 (default "B"), row 10 is slot 5 ("Start") and row 11 is slot 4 ("Back").
// snes_row_slot, snes_pad_tokens_rows and snes_pad_token_set all index through it.
constexpr int ROW_SLOTS[SNES_PAD_TOKENS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// The key name under [KeyMap], and the label shown when the file does not set that key. An empty
// fallback is kept as an empty label by hotkeys_load_keymap, not as "(unbound)".
struct hotkey_row {
    const char* key;
    const char* fallback;
};
// The position in this table is the hotkey index taken by hotkey_name and hotkeys_set_key.
constexpr hotkey_row HOTKEYS[HOTKEY_COUNT] = {
    {"Fullscreen", "Alt+Return"}, {"Reset", "Ctrl+R"},      {"Pause", "Shift+P"},   {"PauseDimmed", "P"},
    {"Turbo", "Tab"},             {"WindowBigger", ""},     {"WindowSmaller", ""},  {"VolumeUp", "Keypad +"},
    {"VolumeDown", "Keypad -"},   {"DisplayPerf", "F"},     {"ToggleRenderer", "R"}, {"SolarBrighter", ""},
    {"SolarDimmer", ""},          {"SolarLive", ""},        {"Rewind", "F8"},       {"SaveStateMenu", "F7"},
    {"OpenLauncher", "Ctrl+L"},   {"TurboToggle", "F9"},
};

// A null or empty path falls back to the relative name config.ini.
const char* config_file(const char* path) { return path && *path ? path : "config.ini"; }

// Calls fn(key, value) for each "key = value" line of [section]; "#" lines
// and empty lines are skipped and every line is trimmed.
template <typename Fn>
void for_each_entry(const char* path, std::string_view section, Fn fn) {
    std::string text;
    if (!ini_file_read_all(config_file(path), &text)) return;
    // Lines before the first section header are ignored. Each header switches inside on or off, so
    // a section split over several headers is visited in every part.
    bool inside = false;
    for (const std::string& raw : ini_split_all(text)) {
        const std::string_view line = ini_trim(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A header without "]" takes the rest of the line as its name.
            std::string_view name = line.substr(1);
            name = name.substr(0, name.find(']'));
            inside = ini_key_equals(name, section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        // A false return from fn ends the scan. A file that cannot be read, or that lacks the
        // section, never calls fn.
        if (!fn(ini_trim(line.substr(0, eq)), ini_trim(line.substr(eq + 1)))) return;
    }
}

// Tokens are joined with ", ", and the read side trims each piece, so a written list reads back as
// the same twelve tokens. An empty token writes an empty piece.
std::string join_tokens(const snes_pad_tokens& tokens) {
    std::string out;
    for (int i = 0; i < SNES_PAD_TOKENS; ++i) {
        if (i) out += ", ";
        out += tokens.token[i];
    }
    return out;
}

// Player 1 maps to ControlsP2, and every other value, 0 included, maps to Controls.
const char* controls_key(int player) { return player == 1 ? "ControlsP2" : "Controls"; }

}  // namespace

// Rows outside 0 to 11 give -1 instead of indexing ROW_SLOTS.
int snes_row_slot(int row) { return row >= 0 && row < SNES_PAD_TOKENS ? ROW_SLOTS[row] : -1; }

std::string snes_pad_token_label(const std::string& token) {
    static constexpr std::pair<const char*, const char*> LABELS[] = {
        {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
        {"Back", "Back"},       {"Guide", "Guide"},          {"Start", "Start"},         {"L1", "L1"},
        {"Lb", "L1"},           {"R1", "R1"},                {"Rb", "R1"},               {"L2", "L2"},
        {"R2", "R2"},           {"L3", "L3"},                {"R3", "R3"},
    };
    // Aliases share a label: "Lb" and "L1" both show "L1". Tokens not in the table, such as "A",
    // are shown as written.
    if (token.empty()) return "(unbound)";
    for (const auto& [word, label] : LABELS)
        if (ini_key_equals(token, word)) return label;
    return token;
}

bool snes_pad_token_for(int kind, int index, int direction, std::string_view* token) {
    static constexpr std::pair<int, const char*> BUTTONS[] = {
        {SDL_CONTROLLER_BUTTON_A, "A"},
        {SDL_CONTROLLER_BUTTON_B, "B"},
        {SDL_CONTROLLER_BUTTON_X, "X"},
        {SDL_CONTROLLER_BUTTON_Y, "Y"},
        {SDL_CONTROLLER_BUTTON_BACK, "Back"},
        {SDL_CONTROLLER_BUTTON_GUIDE, "Guide"},
        {SDL_CONTROLLER_BUTTON_START, "Start"},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, "L3"},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "R3"},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "Lb"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "Rb"},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "DpadUp"},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "DpadDown"},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "DpadLeft"},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "DpadRight"},
    };
    // Clear yields the empty token, which snes_pad_token_label shows as "(unbound)". Any of these
    // leaves found null, and the call refuses: a button missing from the table, an axis other than
    // the two triggers, or a trigger with direction not above zero.
    const char* found = nullptr;
    if (kind == PAD_INPUT_CLEAR) found = "";
    if (kind == PAD_INPUT_BUTTON)
        for (const auto& [button, word] : BUTTONS)
            if (button == index) found = word;
    if (kind == PAD_INPUT_AXIS && direction > 0) {
        if (index == SDL_CONTROLLER_AXIS_TRIGGERLEFT) found = "L2";
        if (index == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) found = "R2";
    }
    if (!found) return false;
    *token = found;
    return true;
}

// Starts from the defaults. Only the first matching Controls line counts, because the callback
// returns false after it.
snes_pad_tokens snes_pad_tokens_read(const char* config_path, int player) {
    snes_pad_tokens tokens;
    for (int i = 0; i < SNES_PAD_TOKENS; ++i) tokens.token[i] = TOKEN_DEFAULTS[i];
    for_each_entry(config_path, "GamepadMap", [&](std::string_view key, std::string_view value) {
        if (!ini_key_equals(key, controls_key(player))) return true;
        // Text after "#" is a comment. Pieces are split on commas, trimmed and cut to
        // SNES_TOKEN_MAX characters. Example: "A, B # x" sets slot 0 to "A" and slot 1 to "B", and
        // slots 2 to 11 keep their defaults. Pieces past the twelfth are ignored.
        value = value.substr(0, value.find('#'));
        for (int slot = 0; slot < SNES_PAD_TOKENS && !value.empty(); ++slot) {
            const size_t comma = value.find(',');
            tokens.token[slot] = std::string(ini_trim(value.substr(0, comma)).substr(0, SNES_TOKEN_MAX));
            // A trailing comma empties value and ends the loop, so the slot after it keeps its
            // default rather than becoming empty.
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
        return false;
    });
    return tokens;
}

// Reorders a fresh read into row order, so rows.token[10] is slot 5.
snes_pad_tokens snes_pad_tokens_rows(const char* config_path, int player) {
    const snes_pad_tokens slots = snes_pad_tokens_read(config_path, player);
    snes_pad_tokens rows;
    for (int r = 0; r < SNES_PAD_TOKENS; ++r) rows.token[r] = slots.token[ROW_SLOTS[r]];
    return rows;
}

// Writes all twelve tokens as one line and returns ini_set_key's result.
bool snes_pad_tokens_write(const char* config_path, int player, const snes_pad_tokens& tokens) {
    return ini_set_key(config_file(config_path), "GamepadMap", controls_key(player), join_tokens(tokens).c_str());
}

// Writes the defaults explicitly instead of removing the key, so the line exists afterwards.
bool snes_pad_tokens_reset(const char* config_path, int player) {
    snes_pad_tokens tokens;
    for (int i = 0; i < SNES_PAD_TOKENS; ++i) tokens.token[i] = TOKEN_DEFAULTS[i];
    return snes_pad_tokens_write(config_path, player, tokens);
}

bool snes_pad_token_set(const char* config_path, int player, int row, int kind, int index, int direction,
                        std::string* label) {
    // Only players 0 and 1 and rows 0 to 11 are accepted.
    if (player < 0 || player > 1 || row < 0 || row >= SNES_PAD_TOKENS) return false;
    // The word is copied straight into the slot read from the file: copied
    // into a fresh local string first, GCC 12's LTO link misreads the copy as
    // overreading the word.
    std::string_view word;
    if (!snes_pad_token_for(kind, index, direction, &word)) return false;
    // This is a read-modify-write: the other eleven slots are written back as read. Defaults that
    // came from TOKEN_DEFAULTS are therefore stored in the file from then on.
    snes_pad_tokens tokens = snes_pad_tokens_read(config_path, player);
    std::string& token = tokens.token[ROW_SLOTS[row]];
    token.assign(word);
    if (!snes_pad_tokens_write(config_path, player, tokens)) return false;
    // The label is filled only after a successful write.
    if (label) *label = snes_pad_token_label(token);
    return true;
}

bool snes_pad_profile_get(const char* config_path, const char* guid, const char* key, std::string* out) {
    // out is emptied first, so every false return leaves it empty.
    out->clear();
    if (!guid || !*guid || !key) return false;
    const std::string section = std::string("Controller.") + guid;
    // The first matching key wins. The value is cut to SNES_CONTROLS_MAX characters and, unlike
    // the Controls line, keeps any text after "#".
    for_each_entry(config_path, section, [&](std::string_view k, std::string_view v) {
        if (!ini_key_equals(k, key)) return true;
        *out = std::string(v.substr(0, SNES_CONTROLS_MAX));
        return false;
    });
    return !out->empty();
}

bool snes_pad_profile_set(const char* config_path, const char* guid, const char* key, const char* value) {
    if (!guid || !*guid) return false;
    const std::string section = std::string("Controller.") + guid;
    // The section name is cut to 95 characters before it reaches ini_set_key.
    return ini_set_key(config_file(config_path), section.substr(0, 95).c_str(), key, value);
}

// Out-of-range indices give an empty name.
const char* hotkey_name(int index) { return index >= 0 && index < HOTKEY_COUNT ? HOTKEYS[index].key : ""; }

void hotkeys_load_keymap(const char* config_path, std::string labels[HOTKEY_COUNT]) {
    for (int i = 0; i < HOTKEY_COUNT; ++i) labels[i] = HOTKEYS[i].fallback;
    // Every line is visited, so a key repeated in [KeyMap] takes its last value. Empty, "None" and
    // "(unbound)" all read as "(unbound)". Keys not in HOTKEYS are ignored.
    for_each_entry(config_path, "KeyMap", [&](std::string_view key, std::string_view value) {
        value = ini_trim(value.substr(0, value.find('#')));
        for (int i = 0; i < HOTKEY_COUNT; ++i) {
            if (!ini_key_equals(key, HOTKEYS[i].key)) continue;
            const bool unbound = value.empty() || ini_key_equals(value, "None") || ini_key_equals(value, "(unbound)");
            labels[i] = unbound ? "(unbound)" : std::string(value);
        }
        return true;
    });
}

std::string hotkeys_set_key(const char* config_path, int index, int keycode, int modifiers) {
    // An out-of-range index writes nothing and returns an empty string.
    if (index < 0 || index >= HOTKEY_COUNT) return {};
    std::string text;
    // SDLK_UNKNOWN, or a key SDL cannot name, leaves text empty. Modifiers are always written in
    // the order Ctrl, Alt, Shift. With Ctrl held, SDLK_r gives "Ctrl+R", as SDL names that key
    // "R".
    if (keycode != SDLK_UNKNOWN) {
        const char* key_name = SDL_GetKeyName(SDL_Keycode(keycode));
        const std::string name = key_name ? key_name : "";
        if (!name.empty()) {
            if (modifiers & KMOD_CTRL) text += "Ctrl+";
            if (modifiers & KMOD_ALT) text += "Alt+";
            if (modifiers & KMOD_SHIFT) text += "Shift+";
            text += name;
        }
    }
    text = text.substr(0, HOTKEY_TEXT_MAX);
    // An empty binding is stored as "None", which hotkeys_load_keymap reads back as "(unbound)".
    // The returned label does not depend on whether the write succeeded.
    ini_set_key(config_file(config_path), "KeyMap", HOTKEYS[index].key, text.empty() ? "None" : text.c_str());
    return text.empty() ? "(unbound)" : text;
}
