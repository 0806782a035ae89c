// menu_items.h - the game window's in-game menu: the settings model
// (menu_model.h) filled with this program's rows (display, audio, system,
// disk drive, disk automation, shortcut bindings, the game plugin's rows, the
// mods' features and options, the Zapper and Quit) and the callbacks that
// read and write them through the window's hooks, the disk services, the
// game plugin's descriptor and the mod host operations. The rows are read
// once at build time; the live texts (drive state, automation, bindings) are
// refreshed when the menu opens and before every drawn frame.
#pragma once

#include <cstddef>
#include <cstdint>

// Before settings_config.h, whose hle_axis_info table hides the struct of that name.
#include "runner/cyc/disk/disk_hle.h"
#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/window/menu_model.h"
#include "runner/cyc/window/settings_config.h"

struct ModHostOps;

// What the window hands its menu; copied at build time.
struct runtime_menu_hooks {
    runtime_settings* settings;
    const game_plugin_descriptor* plugin;   // or null
    uint8_t disk_system;
    void (*apply_display)();
    bool (*write_settings)(char* reason, size_t size);   // false, with the reason, when config.ini was not written
    void (*quit)();
    uint32_t (*frame_number)();
    uint64_t (*clock)();                    // milliseconds
    const char* title;
    bool (*save_state)();                   // or null
    bool (*load_state)();                   // or null
    const ModHostOps* mods;                 // or null
    const char* rom_path;
    void (*after_mod_apply)();              // or null
    const char* no_sound;                   // why no sound device opened; null or empty when one did
};

// The game plugin's menu operations (its descriptor's menu_ops slot); its rows
// are SettingItem records in the menu_items slot.
struct runtime_menu_plugin_ops {
    void* user;
    uint8_t (*get_value)(void* user, const SettingItem* item, int32_t* out);
    uint8_t (*set_value)(void* user, const SettingItem* item, int32_t value);
    uint8_t (*activate)(void* user, const SettingItem* item);
    uint8_t (*is_enabled)(void* user, const SettingItem* item);
};

constexpr int RUNTIME_MENU_MAX_ITEMS = 128;
constexpr int RUNTIME_MENU_MAX_MODS = 48;
constexpr int RUNTIME_MENU_MAX_SIDES = 16;
constexpr int RUNTIME_MENU_MAX_CHOICES = 16;
constexpr uint64_t RUNTIME_MENU_QUIT_CONFIRM_MS = 3000;

// Builds the rows and the model (replacing an earlier one); null when the model cannot be made.
SettingsMenu* runtime_menu_build(const runtime_menu_hooks* hooks);
void runtime_menu_free();
SettingsMenu* runtime_menu_model();   // null before a build
bool runtime_menu_is_open();
void runtime_menu_toggle();
bool runtime_menu_nav(int code, bool repeat);   // MENU_NAV_*; whether the menu used it
void runtime_menu_notice(const char* title, const char* body);   // nulls clear it
void runtime_menu_refresh();   // the live texts

// The model's callbacks, open for tests. The user word is unused.
bool runtime_menu_get_value(void* user, const SettingItem* item, int32_t* out);
bool runtime_menu_set_value(void* user, const SettingItem* item, int32_t value);
bool runtime_menu_activate(void* user, const SettingItem* item);
bool runtime_menu_item_enabled(void* user, const SettingItem* item);
