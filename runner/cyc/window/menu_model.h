// menu_model.h - a renderer-independent settings menu: a flat list of rows
// grouped into categories, a selection, an open flag, a short toast and a
// notice. The owner reads and writes the real settings through callbacks; the
// model does navigation, stepping, toggling, actions and text editing, and the
// overlay (menu_overlay.h) draws it. The model never copies row texts: the
// owner keeps them alive while the model exists.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    SETTING_BOOL = 0,
    SETTING_INT = 1,
    SETTING_CHOICE = 2,
    SETTING_ACTION = 3,
    SETTING_TEXT = 4,
};

struct SettingItem {
    const char* key;                  // stable id, e.g. "display.fullscreen", "cyc.quit"
    const char* category;             // empty or null: "Settings"
    const char* label;
    const char* help;                 // second line, may be empty
    uint32_t type;                    // SETTING_*
    int32_t min, max, step;           // integer range; a choice without values: its value range
    const char* const* option_labels; // choice labels
    uint64_t option_count;
    const int32_t* option_values;     // null: value = min + index
};
static_assert(sizeof(SettingItem) == 72, "the row record is 72 bytes");

// Callbacks take the user word first; a null one means "not supported".
struct SettingsMenuConfig {
    const char* title;
    const char* console_name;
    const SettingItem* items;         // filled by settings_schema_build
    uint64_t item_count;
    void* user;
    bool (*get_value)(void* user, const SettingItem* item, int32_t* out);
    bool (*set_value)(void* user, const SettingItem* item, int32_t value);
    bool (*activate)(void* user, const SettingItem* item);
    bool (*is_enabled)(void* user, const SettingItem* item);   // null: every row enabled
    void (*after_save)(void* user);                             // after every successful change's "Saved" toast, which it may replace
    void (*open_close)(void* user, int opened);
    bool (*get_text)(void* user, const SettingItem* item, char* buffer, size_t size);
    bool (*set_text)(void* user, const SettingItem* item, const char* text);
    const char* console_key;          // picks the overlay theme
    const char* select_hint;
    const char* back_hint;
    uint32_t flags;                   // SETTINGS_MENU_TOUCH
    uint64_t features;                // SETTINGS_FEATURE_* of settings_schema_build
    uint32_t view_mode_offers;        // bit 1 "16:9 fixed", bit 2 "Adaptive"
    const char* view_mode_labels[3];  // null: "Native", "16:9 fixed", "Adaptive"
    int32_t max_window_scale;         // 0 or less: 8
    int32_t max_resolution_scale;     // 0 or less: 8
    const SettingItem* extra_items;   // the owner's rows, after the standard ones
    uint64_t extra_item_count;
};

enum : uint32_t { SETTINGS_MENU_TOUCH = 1u << 0 };

enum : uint64_t {
    SETTINGS_FEATURE_FULLSCREEN = 0x1,
    SETTINGS_FEATURE_WINDOW_SCALE = 0x2,
    SETTINGS_FEATURE_VIEW_MODE = 0x4,
    SETTINGS_FEATURE_WIDESCREEN_HUD = 0x8,
    SETTINGS_FEATURE_INTEGER_SCALE = 0x10,
    SETTINGS_FEATURE_LINEAR_FILTER = 0x20,
    SETTINGS_FEATURE_TEXTURE_FILTER = 0x40,
    SETTINGS_FEATURE_RESOLUTION_SCALE = 0x80,
    SETTINGS_FEATURE_COLOR_CORRECTION = 0x100,
    SETTINGS_FEATURE_LCD_GHOSTING = 0x200,
    SETTINGS_FEATURE_AUDIO = 0x400,
    SETTINGS_FEATURE_VOLUME = 0x800,
    SETTINGS_FEATURE_RESUME = 0x1000,
    SETTINGS_FEATURE_SAVE_STATE = 0x2000,
    SETTINGS_FEATURE_LOAD_STATE = 0x4000,
    SETTINGS_FEATURE_RESET = 0x8000,
    SETTINGS_FEATURE_FMV_FILTER = 0x10000,
};

// Navigation codes of settings_menu_input.
enum : int {
    MENU_NAV_TOGGLE = 0,
    MENU_NAV_BACK = 1,
    MENU_NAV_UP = 2,
    MENU_NAV_DOWN = 3,
    MENU_NAV_LEFT = 4,
    MENU_NAV_RIGHT = 5,
    MENU_NAV_ACCEPT = 6,
};

constexpr int SETTINGS_TOAST_SIZE = 320;   // a mod refusal names its reason whole
constexpr int SETTINGS_NOTICE_TITLE_SIZE = 96;
constexpr int SETTINGS_NOTICE_BODY_SIZE = 320;
constexpr int SETTINGS_EDIT_SIZE = 128;
constexpr int32_t SETTINGS_TOAST_FRAMES = 90;         // a change's "Saved" / "Done"
constexpr int32_t SETTINGS_LONG_TOAST_FRAMES = 180;   // an owner's message

struct SettingsMenu {
    SettingsMenuConfig config;        // items and item_count point at the owned rows
    const char** categories;          // first-seen order; an empty category is "Settings"
    uint64_t category_count;
    int32_t selected_category;
    int32_t selected_item;            // within the selected category
    bool open;
    bool in_items;                    // the item list has the focus, not the category list
    int32_t toast_frames;             // counted down by the overlay per drawn open frame
    char toast[SETTINGS_TOAST_SIZE];
    SettingItem* owned_items;
    const char** view_mode_labels;    // owned, with their values
    int32_t* view_mode_values;
    bool editing_text;
    char edit_buffer[SETTINGS_EDIT_SIZE];
    float backdrop_alpha;             // 150/255
    float opacity;                    // 1.0
    char notice_title[SETTINGS_NOTICE_TITLE_SIZE];
    char notice_body[SETTINGS_NOTICE_BODY_SIZE];
};

// Builds the standard rows of config->features, appends the extra items and
// creates the model; null when there are no rows or memory runs out.
SettingsMenu* settings_schema_build(const SettingsMenuConfig* config);
// The model over config->items (copied); null without rows. Starts closed on category 0.
SettingsMenu* settings_menu_create(const SettingsMenuConfig* config);
void settings_menu_free(SettingsMenu* menu);   // reports a close when open

void settings_menu_open(SettingsMenu* menu);
void settings_menu_close(SettingsMenu* menu);
bool settings_menu_is_open(const SettingsMenu* menu);
bool settings_menu_input(SettingsMenu* menu, int code, bool pressed, bool repeat);   // whether it was used
void settings_menu_change(SettingsMenu* menu, int direction, bool activate, bool repeat);
void settings_menu_select_category(SettingsMenu* menu, int32_t index);   // ignored out of range
void settings_menu_back_to_categories(SettingsMenu* menu);
int32_t settings_menu_category_size(const SettingsMenu* menu, int32_t category);
const SettingItem* settings_menu_category_item(const SettingsMenu* menu, int32_t category, int32_t n);
const SettingItem* settings_menu_selected_item(const SettingsMenu* menu);   // null in an empty category
const char* settings_item_category(const SettingItem* item);               // "Settings" for an empty one
bool settings_menu_item_enabled(const SettingsMenu* menu, const SettingItem* item);
bool settings_menu_get_value(const SettingsMenu* menu, const SettingItem* item, int32_t* out);
// Always terminated; empty when the callback is missing or fails.
void settings_menu_get_text(const SettingsMenu* menu, const SettingItem* item, char* buffer, size_t size);
bool settings_menu_set_text(SettingsMenu* menu, const SettingItem* item, const char* text);
void settings_menu_toast(SettingsMenu* menu, const char* text);   // 180 frames; empty clears
void settings_menu_set_notice(SettingsMenu* menu, const char* title, const char* body);
bool settings_menu_has_notice(const SettingsMenu* menu);
