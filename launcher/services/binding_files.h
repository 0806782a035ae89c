// binding_files.h - the keyboard binding files of the console profiles the
// launcher serves, each a process-wide store loaded from its file and written
// back after every change:
//   keybinds.ini (generic)  players 1-2, 16 keys       keybinds_generic_*
//   keybinds.ini (NES)      players 1-4, 8 buttons, Zapper switches, 12 camera keys   nes_*
//   settings.ini (Genesis)  [input.p1..4], 12 keys and 12 controller inputs           genesis_*
//   runtime_prefs.ini (GB)  8 buttons x 2 keys          gb_prefs_*
//   keybinds.ini (PS)       players 1-5, 24 actions x 2 keys                          psx_keybinds_*
//   input.cfg (N64)         keyboard and controller tables, 18 inputs x 2             n64_input_*
// Key codes as in key_names.h. Every write replaces the file atomically;
// a file that exists but cannot be read is never overwritten by a partial
// edit. A store reloads when it is asked about a different path.
// Every setter and reset writes the file and returns false when it could not
// (full disk, unreadable file, no folder); the store then keeps its previous
// values, so it never shows a binding the file does not hold. Arguments out of
// range change nothing and return true.
#pragma once

#include <string>

// [SECTION] Generic keybinds.ini
constexpr int GENERIC_KEYS = 16;  // a b x y l r start select up down left right l2 r2 l3 r3
// Chooses "keybinds.ini" beside path (working folder when path has no folder)
// and reads it, or writes it with the current values when it cannot be opened.
void keybinds_generic_load(const char* path);
bool keybinds_generic_read(const char* path);   // prints "[Keybinds] Loaded <path>"
bool keybinds_generic_write(const char* path);  // prints "[Keybinds] Wrote <path>"
int keybinds_generic_get(int player, int index);  // player 2 when 2, else player 1; 0 past index 15
bool keybinds_generic_set(int player, int index, int code);  // written to the kept path
bool keybinds_generic_reset_player(int player);
bool keybinds_generic_save();  // to the kept path ("keybinds.ini" when none)
const char* keybinds_generic_path();

// [SECTION] NES keybinds.ini
constexpr int NES_PLAYERS = 4;
constexpr int NES_BUTTONS = 8;   // up down left right a b start select
constexpr int NES_CAMERA_KEYS = 12;
void binds_nes_load(const char* path);            // defaults, then the file (created when missing)
bool binds_nes_read(const char* path);
bool binds_nes_write_default(const char* path);   // the whole file from the store
int nes_keybinds_get(const char* path, int player, int button);  // player 0..3
bool nes_keybinds_set(const char* path, int player, int button, int code);
bool nes_keybinds_reset_player(const char* path, int player);
int nes_camera_get(const char* path, int action);
bool nes_camera_set(const char* path, int action, int code);
bool nes_keybinds_reset_camera(const char* path);
void nes_zapper_get(const char* path, bool* mouse, bool* crosshair);
bool nes_zapper_set(const char* path, bool mouse, bool crosshair);
const char* nes_camera_action_name(int action);

// [SECTION] Genesis settings.ini
constexpr int GENESIS_PLAYERS = 4;
constexpr int GENESIS_ACTIONS = 12;  // Up Down Left Right A B C Start X Y Z Mode
struct genesis_pad_binding {
    int kind;       // 0 none, 1 button, 2 axis
    int index;
    int direction;  // +1 or -1, axes only
};
void genesis_input_reload(const char* path);
int genesis_key_get(const char* path, int player, int action);
genesis_pad_binding genesis_pad_get(const char* path, int player, int action);
bool genesis_key_set(const char* path, int player, int action, int code);
bool genesis_pad_set(const char* path, int player, int action, int kind, int index, int direction);
bool genesis_input_reset_player(const char* path, int player);
int genesis_action_index(const char* name);  // -1 when unknown

// [SECTION] Game Boy runtime_prefs.ini
constexpr int GB_BUTTONS = 8;  // up down left right a b start select
void gb_prefs_load(const char* path);
int gb_prefs_get(const char* path, int button, int slot);
bool gb_prefs_set(const char* path, int button, int slot, int code);
bool gb_prefs_reset(const char* path);

// [SECTION] PlayStation keybinds.ini
constexpr int PSX_PLAYERS = 5;
constexpr int PSX_ACTIONS = 24;
void psx_keybinds_load(const char* path);
int psx_keybinds_get(const char* path, int player, int action, int slot);  // slot 1 secondary, else primary
bool psx_keybinds_set(const char* path, int player, int action, int slot, int code);
bool psx_keybinds_reset_player(const char* path, int player);
bool psx_keybinds_save(const char* path);

// [SECTION] Nintendo 64 input.cfg
constexpr int N64_INPUTS = 18;
enum n64_binding_kind {
    N64_NONE, N64_KEY, N64_BUTTON, N64_AXIS_POS, N64_AXIS_NEG, N64_JOY_BUTTON, N64_JOY_AXIS_POS, N64_JOY_AXIS_NEG
};
void n64_input_get(const char* path, int device, int input, int binding, int* kind, int* code);  // device 0 kb, 1 pad
bool n64_input_set(const char* path, int device, int input, int binding, int kind, int code);
bool n64_input_reset_device(const char* path, int device);
void n64_input_reload(const char* path);
std::string n64_binding_label(int kind, int code);
std::string n64_padmap_path(const char* file);  // "input.ini" beside file

// Forgets every loaded store (the next call loads again).
void binding_files_forget();
