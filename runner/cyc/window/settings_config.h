// settings_config.h - the window's settings block and its file, config.ini.
// The window host owns the one block; the in-game menu and the launcher edit
// it; config_write replaces the file atomically, so a failed write never
// damages the copy on disk. The reader keeps the block's value for every key
// that is missing or bad, so callers fill it with settings_defaults first.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runner/cyc/window/input_bindings.h"

constexpr int32_t SETTINGS_WINDOW_SCALE_MIN = 1, SETTINGS_WINDOW_SCALE_MAX = 8;

enum : uint32_t { SETTINGS_READ_ZAPPER_MOUSE = 1u << 0, SETTINGS_READ_ZAPPER_CROSSHAIR = 1u << 1 };

// Field names are the config.ini keys.
struct runtime_settings {
    int32_t WindowScale;     // SETTINGS_WINDOW_SCALE_MIN..MAX: window = picture x scale
    int32_t Fullscreen;      // 0 windowed, 1 desktop, 2 exclusive
    int32_t IntegerScale;    // 0/1
    int32_t LinearFilter;    // 0/1
    int32_t Enabled;         // audio 0/1
    int32_t Volume;          // 0..100 percent
    int32_t SkipLauncher;    // 0/1
    char PlayerName[64];
    int32_t ViewMode;        // 0..2, offered through the game plugin
    int32_t Mouse;           // 0/1: the mouse is the Zapper
    int32_t Crosshair;       // 0/1
    uint32_t keys_read;      // SETTINGS_READ_*: which [Zapper] keys the file held
    int32_t HdPackEnabled;   // 0/1
    char HdPackDir[512];
    int8_t AutoSwap;         // -1 the game's default, 0 off, 1 on
    int8_t FastLoad;         // -1, 0, 1 as above
    char Bios[512];          // empty: the launcher asks for it
    input_bindings bindings;
};

// The plugin's [Game] keys: a reader per key, a writer appending lines.
struct config_game_hooks {
    void* user;
    void (*read)(void* user, const char* key, const char* value);
    void (*write)(void* user, FILE* file);
};

// The two Disk System automation switches, as the menu and the control port list them.
struct hle_axis_info_row {
    const char* key;          // "auto-swap", "fast-load"
    const char* config_key;   // "AutoSwap", "FastLoad"
    const char* label;
    const char* description;
    int32_t settings_index;   // 0 AutoSwap, 1 FastLoad
    int32_t status_index;     // the switch's row in the runner's automation status
};
extern const hle_axis_info_row hle_axis_info[2];
int8_t* settings_hle_value(runtime_settings* s, int32_t settings_index);  // null outside 0..1

void settings_defaults(runtime_settings* s);
const char* config_default_path();   // "<executable folder>/config.ini" (static buffer)
// False only when the file cannot be opened. Bad values are reported on
// errors (when not null) and leave their fields unchanged.
bool config_read(runtime_settings* s, const char* path, FILE* errors, const config_game_hooks* hooks);
bool config_write(const runtime_settings* s, const char* path, const config_game_hooks* hooks);  // replaced?

char* config_trim(char* text);   // strips both ends in place; returns the first non-blank character
bool text_equal_nocase(const char* a, const char* b);
