// Key and controller-input names.
#include "launcher/services/key_names.h"

#include <SDL.h>

#include <cstring>

#include "launcher/services/ini_file.h"

// Zero and negative codes are never named, so 0 always reads as unbound. SDL can also return ""
// for an unused scancode, which callers treat as no name.
std::string key_scancode_name(int code) {
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return {};
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name ? name : "";
}

std::string binds_key_name(int code) {
    // Example: 513 gives "Mouse1" and 517 gives "Mouse5". These are checked first because they lie
    // beyond the scancode range and key_scancode_name would return "" for them.
    if (code >= KEY_MOUSE_FIRST && code <= KEY_MOUSE_LAST) return "Mouse" + std::to_string(code - KEY_MOUSE_FIRST + 1);
    std::string name = key_scancode_name(code);
    return name.empty() ? "(unbound)" : name;
}

// Mouse codes also end up as "None" here, since only scancode names are stored.
std::string key_file_word(int code) {
    std::string name = key_scancode_name(code);
    return name.empty() ? "None" : name;
}

namespace {

struct key_word {
    const char* word;
    int code;
};

// Short words older files use where SDL's own name differs.
constexpr key_word NES_WORDS[] = {
    {"enter", 40}, {"return", 40}, {"tab", 43}, {"space", 44}, {"lshift", 225}, {"rshift", 229}, {"lctrl", 224},
    {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41}, {"backspace", 42},
};
constexpr key_word PSX_WORDS[] = {
    {"lalt", 226}, {"ralt", 230}, {"none", 0},   {"mouse1", 513}, {"mouse2", 514}, {"mouse3", 515},
    {"mouse4", 516}, {"mouse5", 517}, {"lmb", 513}, {"mmb", 514},   {"rmb", 515},
};
// Only the first 31 bytes are lowered. Every table word is shorter than that, so a truncated name
// can never match one by accident.
constexpr size_t WORD_MAX = 31;  // longer names cannot be one of the words

// SDL returns 0 (SDL_SCANCODE_UNKNOWN) for a name it does not know, and callers read 0 as not
// found.
int sdl_code(std::string_view name) {
    const std::string text(name);
    return int(SDL_GetScancodeFromName(text.c_str()));
}

template <size_t N>
bool find_word(const key_word (&table)[N], const std::string& lower, int* code) {
    for (const key_word& w : table)
        if (lower == w.word) {
            *code = w.code;
            return true;
        }
    return false;
}

}  // namespace

int nes_key_code(std::string_view name) {
    if (name.empty()) return 0;
    // SDL's name wins over the table, so a word that SDL also knows keeps SDL's code.
    if (const int code = sdl_code(name)) return code;
    const std::string lower = ini_lower(name.substr(0, WORD_MAX));
    int code = 0;
    find_word(NES_WORDS, lower, &code);
    return code;
}

int psx_key_code(std::string_view name) {
    if (name.empty()) return 0;
    if (const int code = sdl_code(name)) return code;
    const std::string lower = ini_lower(name.substr(0, WORD_MAX));
    int code = 0;
    // The NES words are tried first, so every name nes_key_code accepts is accepted here too.
    // "none" finds 0, the same result as an unknown word.
    if (!find_word(NES_WORDS, lower, &code)) find_word(PSX_WORDS, lower, &code);
    return code;
}

std::string pad_button_name(int index) {
    if (index < 0 || index >= SDL_CONTROLLER_BUTTON_MAX) return {};
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
    return name ? name : "";
}

std::string pad_axis_name(int index) {
    if (index < 0 || index >= SDL_CONTROLLER_AXIS_MAX) return {};
    const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
    return name ? name : "";
}

// Any direction of 0 or more counts as '+'. A clear, or any other kind, reads "(unbound)".
std::string pad_input_name(int kind, int index, int direction) {
    if (kind == PAD_INPUT_BUTTON) {
        std::string name = pad_button_name(index);
        return name.empty() ? "(unbound)" : name;
    }
    if (kind == PAD_INPUT_AXIS) {
        std::string name = pad_axis_name(index);
        if (name.empty()) name = "axis";
        name.push_back(direction < 0 ? '-' : '+');
        return name;
    }
    return "(unbound)";
}
