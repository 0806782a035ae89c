// config_bindings.h - binding sections of a console product's config.ini:
// the SUPER NINTENDO gamepad tokens ([GamepadMap] Controls / ControlsP2,
// 12 comma-separated tokens), its saved controller profiles
// ([Controller.<guid>]) and the host hotkeys ([KeyMap], 18 keys). Nothing is
// cached: every read opens the file again and every write goes through
// ini_set_key (an atomic rewrite).
#pragma once

#include <string>
#include <string_view>

constexpr int SNES_PAD_TOKENS = 12;    // Up Down Left Right Select Start A B X Y L R
constexpr size_t SNES_TOKEN_MAX = 47;
constexpr size_t SNES_CONTROLS_MAX = 767;
constexpr int HOTKEY_COUNT = 18;
constexpr size_t HOTKEY_TEXT_MAX = 63;

struct snes_pad_tokens {
    std::string token[SNES_PAD_TOKENS];
};

// Token slot of a binding row (Up Down Left Right A B X Y L R Start Select).
int snes_row_slot(int row);
// Display label of a token: "D-Pad Up", "L1", ...; "(unbound)" for an empty one.
std::string snes_pad_token_label(const std::string& token);
// Token of a captured input (key_names.h kinds); false when the input has no token.
bool snes_pad_token_for(int kind, int index, int direction, std::string_view* token);

// The defaults overwritten by player 0's Controls or player 1's ControlsP2.
snes_pad_tokens snes_pad_tokens_read(const char* config_path, int player);
snes_pad_tokens snes_pad_tokens_rows(const char* config_path, int player);  // in row order
bool snes_pad_tokens_write(const char* config_path, int player, const snes_pad_tokens& tokens);
bool snes_pad_tokens_reset(const char* config_path, int player);
// Stores the token of a captured input in the row's slot; false when refused or
// when config.ini cannot be written (the file then keeps what it held).
// label (optional) receives the row's new gamepad label.
bool snes_pad_token_set(const char* config_path, int player, int row, int kind, int index, int direction,
                        std::string* label);
// The trimmed value of key in [Controller.<guid>]; false when empty or absent.
bool snes_pad_profile_get(const char* config_path, const char* guid, const char* key, std::string* out);
bool snes_pad_profile_set(const char* config_path, const char* guid, const char* key, const char* value);

// The 18 hotkey labels: defaults, then [KeyMap] of the file.
void hotkeys_load_keymap(const char* config_path, std::string labels[HOTKEY_COUNT]);
// Composes "Ctrl+Alt+Shift+<key name>" for an SDL keycode (0: none) and SDL
// key modifiers, writes it (or "None") to [KeyMap] and returns the new label.
std::string hotkeys_set_key(const char* config_path, int index, int keycode, int modifiers);
const char* hotkey_name(int index);
