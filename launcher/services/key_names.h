// key_names.h - names of keys and controller inputs as the binding files and
// the launcher's labels spell them. Key codes: 0 unbound, 1..511 SDL
// scancodes, 513..517 mouse buttons 1..5. Controller inputs: kind 0 clear,
// 1 SDL game-controller button, 2 SDL game-controller axis with a direction.
#pragma once

#include <string>
#include <string_view>

constexpr int KEY_MOUSE_FIRST = 513;  // mouse button 1; 513..517 are buttons 1..5
constexpr int KEY_MOUSE_LAST = 517;

enum pad_input_kind { PAD_INPUT_CLEAR = 0, PAD_INPUT_BUTTON = 1, PAD_INPUT_AXIS = 2 };

// SDL's name of a scancode, "" when it has none or the code is out of range.
std::string key_scancode_name(int code);
// Label: "(unbound)" for 0 or a nameless code, "Mouse1".."Mouse5", else SDL's name.
std::string binds_key_name(int code);
// The word a file stores: SDL's name, else "None".
std::string key_file_word(int code);

// Key name to code: SDL's scancode name first, then the short words of the
// NES and generic keybinds.ini ("enter", "rshift", "esc", ...); 0 otherwise.
int nes_key_code(std::string_view name);
// As nes_key_code plus "lalt", "ralt", "none" and the mouse words of the
// PlayStation file ("mouse1".."mouse5", "lmb", "mmb", "rmb").
int psx_key_code(std::string_view name);

// SDL's game-controller button name, "" when it has none.
std::string pad_button_name(int index);
// SDL's game-controller axis name, "" when it has none.
std::string pad_axis_name(int index);
// Label of a captured input: a button name ("(unbound)" without one), an axis
// name ("axis" without one) followed by "+" or "-", "(unbound)" for a clear.
std::string pad_input_name(int kind, int index, int direction);
