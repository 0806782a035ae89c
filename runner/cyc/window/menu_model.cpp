// The settings menu model: the standard rows, navigation and value stepping.
//
// Index
//   [SECTION] The standard rows
//   [SECTION] Creation and lifetime
//   [SECTION] Categories and lookup
//   [SECTION] Navigation and changes
//   [SECTION] Texts, toast and notice
#include "runner/cyc/window/menu_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Rows whose category is null or empty all fall into this one category, through
// settings_item_category.
constexpr const char* DEFAULT_CATEGORY = "Settings";
// Largest window or resolution scale used when the config gives 0 or less.
constexpr int32_t DEFAULT_LARGEST_SCALE = 8;
// 150/255, about 0.59, copied into each new model by settings_menu_create.
constexpr float BACKDROP_ALPHA = 150.0f / 255.0f;

//-----------------------------------------------------------------------------
// [SECTION] The standard rows
//-----------------------------------------------------------------------------

const char* const FULLSCREEN_LABELS[] = {"Windowed", "Borderless", "Exclusive"};
const char* const TEXTURE_FILTER_LABELS[] = {"Nearest", "Linear"};
const char* const FMV_FILTER_LABELS[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};
// Indexed by view mode 0 to 2; a mode takes its label from here only when config->view_mode_labels
// has null in that slot.
const char* const VIEW_MODE_DEFAULT_LABELS[] = {"Native", "16:9 fixed", "Adaptive"};

// Placeholders kept in a template's max; settings_schema_build replaces each with largest_scale of
// the matching config field, so no built row keeps a negative max.
enum : int32_t { MAX_FROM_WINDOW_SCALE = -1, MAX_FROM_RESOLUTION_SCALE = -2 };

// Pairs a SETTINGS_FEATURE_* bit with the row template it enables; a row is built only when
// config->features has that bit.
struct standard_row {
    uint64_t bit;
    SettingItem item;   // a max below 0 names the configured largest scale
};

// In the order their rows are added; the view-mode row gets its labels at build time.
const standard_row STANDARD_ROWS[] = {
    {SETTINGS_FEATURE_FULLSCREEN, {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
                                   SETTING_CHOICE, 0, 2, 1, FULLSCREEN_LABELS, 3, nullptr}},
    {SETTINGS_FEATURE_WINDOW_SCALE, {"display.window_scale", "Display", "Window scale",
                                     "Resize the window in native-size steps.", SETTING_INT, 1, MAX_FROM_WINDOW_SCALE, 1,
                                     nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_VIEW_MODE, {"display.view_mode", "Display", "View mode",
                                  "Native, fixed widescreen, or live window aspect.", SETTING_CHOICE, 0, 2, 1, nullptr, 0,
                                  nullptr}},
    {SETTINGS_FEATURE_WIDESCREEN_HUD, {"display.widescreen_hud", "Display", "Edge HUD",
                                       "Anchor status groups to widescreen edges.", SETTING_BOOL, 0, 1, 1, nullptr, 0,
                                       nullptr}},
    {SETTINGS_FEATURE_INTEGER_SCALE, {"graphics.integer_scale", "Graphics", "Integer scaling",
                                      "Snap output to whole native-pixel multiples.", SETTING_BOOL, 0, 1, 1, nullptr, 0,
                                      nullptr}},
    {SETTINGS_FEATURE_LINEAR_FILTER, {"graphics.linear_filter", "Graphics", "Linear filter",
                                      "Smooth the final game image.", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_TEXTURE_FILTER, {"graphics.texture_filter", "Graphics", "Texture filtering",
                                       "Choose nearest or linear sampling.", SETTING_CHOICE, 0, 1, 1,
                                       TEXTURE_FILTER_LABELS, 2, nullptr}},
    {SETTINGS_FEATURE_FMV_FILTER, {"graphics.fmv_filter", "Graphics", "FMV filtering",
                                   "Choose how full-motion video is scaled up.", SETTING_CHOICE, 0, 3, 1,
                                   FMV_FILTER_LABELS, 4, nullptr}},
    {SETTINGS_FEATURE_RESOLUTION_SCALE, {"graphics.resolution_scale", "Graphics", "Resolution scale",
                                         "Set the internal rendering resolution.", SETTING_INT, 1,
                                         MAX_FROM_RESOLUTION_SCALE, 1, nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_COLOR_CORRECTION, {"graphics.color_correction", "Graphics", "Color correction",
                                         "Use display-aware handheld color correction.", SETTING_BOOL, 0, 1, 1,
                                         nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_LCD_GHOSTING, {"graphics.lcd_ghosting", "Graphics", "LCD ghosting",
                                     "Simulate the original LCD response.", SETTING_BOOL, 0, 1, 1, nullptr, 0,
                                     nullptr}},
    {SETTINGS_FEATURE_AUDIO, {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", SETTING_BOOL, 0,
                              1, 1, nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_VOLUME, {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", SETTING_INT, 0, 100,
                               5, nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_RESUME, {"system.resume", "System", "Resume game", "Close settings and return to the game.",
                               SETTING_ACTION, 0, 0, 0, nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_SAVE_STATE, {"system.save_state", "System", "Save state", "Save the current state.",
                                   SETTING_ACTION, 0, 0, 0, nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_LOAD_STATE, {"system.load_state", "System", "Load state", "Load the current state slot.",
                                   SETTING_ACTION, 0, 0, 0, nullptr, 0, nullptr}},
    {SETTINGS_FEATURE_RESET, {"system.reset", "System", "Reset game", "Reset the emulated machine.", SETTING_ACTION, 0,
                              0, 0, nullptr, 0, nullptr}},
};

// For example, configured 0 or -3 gives 8, while configured 4 gives 4.
int32_t largest_scale(int32_t configured) { return configured > 0 ? configured : DEFAULT_LARGEST_SCALE; }

// strcmp needs both pointers non-null; the callers pass names from settings_item_category, which
// never returns null.
bool text_same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A null text becomes empty; snprintf cuts the text to size - 1 characters and always terminates
// it when size is above 0.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Creation and lifetime
//-----------------------------------------------------------------------------

const char* settings_item_category(const SettingItem* item) {
    // The null test comes first so a null category is never indexed.
    return item->category && item->category[0] ? item->category : DEFAULT_CATEGORY;
}

SettingsMenu* settings_menu_create(const SettingsMenuConfig* config) {
    // No config, a null items pointer or zero rows gives no model.
    if (!config || !config->items || config->item_count == 0) return nullptr;
    // calloc zeroes the whole model, so it starts closed, on category 0 and row 0, with no toast,
    // notice or categories.
    SettingsMenu* menu = static_cast<SettingsMenu*>(std::calloc(1, sizeof(SettingsMenu)));
    const size_t count = size_t(config->item_count);
    SettingItem* items = static_cast<SettingItem*>(std::calloc(count, sizeof(SettingItem)));
    // Sized by row count, since each row can add at most one category.
    const char** categories = static_cast<const char**>(std::calloc(count, sizeof(const char*)));
    // Any failed allocation frees all three (free ignores null) and gives no model.
    if (!menu || !items || !categories) {
        std::free(menu);
        std::free(items);
        std::free(categories);
        return nullptr;
    }
    // Copies the records only; their key, label, help and option pointers still point into the
    // owner's memory.
    std::memcpy(items, config->items, count * sizeof(SettingItem));
    menu->config = *config;
    // The model's config points at its own copy, so the caller may free its row array after this
    // returns, as settings_schema_build does.
    menu->config.items = items;
    menu->owned_items = items;
    menu->categories = categories;
    // Collects distinct category names in first-seen order; rows Display, Display, Graphics,
    // Display give the two categories Display and Graphics.
    for (size_t i = 0; i < count; ++i) {
        const char* name = settings_item_category(&items[i]);
        bool seen = false;
        for (uint64_t c = 0; c < menu->category_count && !seen; ++c) seen = text_same(categories[c], name);
        if (!seen) categories[menu->category_count++] = name;
    }
    menu->backdrop_alpha = BACKDROP_ALPHA;
    menu->opacity = 1.0f;
    return menu;
}

// Builds the standard rows selected by config->features, appends the extra rows, then hands the
// result to settings_menu_create.
SettingsMenu* settings_schema_build(const SettingsMenuConfig* config) {
    if (!config) return nullptr;
    const size_t standard_count = sizeof STANDARD_ROWS / sizeof STANDARD_ROWS[0];
    const size_t capacity = standard_count + size_t(config->extra_items ? config->extra_item_count : 0);
    if (capacity == 0) return nullptr;
    SettingItem* rows = static_cast<SettingItem*>(std::calloc(capacity, sizeof(SettingItem)));
    // One slot per view mode; on success the model owns both arrays and frees them in
    // settings_menu_free.
    const char** view_labels = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
    int32_t* view_values = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
    if (!rows || !view_labels || !view_values) {
        std::free(rows);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }
    uint64_t view_count = 0;
    // Bit 0 of view_mode_offers is never tested; with offers 0b100 the labels become Native and
    // Adaptive and the values 0 and 2, so view_count is 2.
    for (int32_t mode = 0; mode < 3; ++mode) {
        if (mode > 0 && !(config->view_mode_offers & (1u << mode))) continue;   // Native is always offered
        const char* label = config->view_mode_labels[mode];
        view_labels[view_count] = label ? label : VIEW_MODE_DEFAULT_LABELS[mode];
        view_values[view_count++] = mode;
    }

    size_t n = 0;
    // Rows keep the table's order, and rows whose feature bit is clear are skipped.
    for (const standard_row& row : STANDARD_ROWS) {
        if (!(config->features & row.bit)) continue;
        // A copy, so the shared template keeps its placeholder max for later builds.
        SettingItem item = row.item;
        if (item.max == MAX_FROM_WINDOW_SCALE) item.max = largest_scale(config->max_window_scale);
        if (item.max == MAX_FROM_RESOLUTION_SCALE) item.max = largest_scale(config->max_resolution_scale);
        // The value list lets step_choice cycle only through offered modes; without it a choice's
        // value would be min plus the label index.
        if (row.bit == SETTINGS_FEATURE_VIEW_MODE) {
            item.option_labels = view_labels;
            item.option_count = view_count;
            item.option_values = view_values;
        }
        rows[n++] = item;
    }
    // Extra rows follow the standard ones in their given order, copied record by record.
    for (uint64_t i = 0; config->extra_items && i < config->extra_item_count; ++i) rows[n++] = config->extra_items[i];

    SettingsMenuConfig with_rows = *config;
    with_rows.items = rows;
    with_rows.item_count = n;
    // When no feature bit matches and there are no extra rows, n is 0 and this gives null.
    SettingsMenu* menu = settings_menu_create(&with_rows);
    // The view-mode arrays are not freed, because the copied view-mode row still points at them.
    std::free(rows);   // the model keeps its own copy
    // No model took the view-mode arrays, so they are released here.
    if (!menu) {
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }
    menu->view_mode_labels = view_labels;
    menu->view_mode_values = view_values;
    return menu;
}

void settings_menu_free(SettingsMenu* menu) {
    if (!menu) return;
    // A model freed while open still reports the close, so the owner's open/closed state is
    // settled.
    if (menu->open && menu->config.open_close) menu->config.open_close(menu->config.user, 0);
    // Only what the model allocated is freed; row texts and option arrays from the owner stay the
    // owner's.
    std::free(menu->categories);
    std::free(menu->owned_items);
    std::free(menu->view_mode_labels);
    std::free(menu->view_mode_values);
    std::free(menu);
}

// Focus returns to the category list on every call, even when already open; the callback runs only
// on the change from closed to open.
void settings_menu_open(SettingsMenu* menu) {
    menu->in_items = false;
    menu->selected_item = 0;
    if (menu->open) return;
    menu->open = true;
    if (menu->config.open_close) menu->config.open_close(menu->config.user, 1);
}

void settings_menu_close(SettingsMenu* menu) {
    // Text editing ends even when the menu is already closed.
    menu->editing_text = false;
    if (!menu->open) return;
    menu->open = false;
    menu->in_items = false;
    if (menu->config.open_close) menu->config.open_close(menu->config.user, 0);
}

// A null menu counts as closed.
bool settings_menu_is_open(const SettingsMenu* menu) { return menu && menu->open; }

//-----------------------------------------------------------------------------
// [SECTION] Categories and lookup
//-----------------------------------------------------------------------------

int32_t settings_menu_category_size(const SettingsMenu* menu, int32_t category) {
    // Counts matching rows by a scan over every row; an index out of range has size 0.
    if (category < 0 || uint64_t(category) >= menu->category_count) return 0;
    int32_t count = 0;
    for (uint64_t i = 0; i < menu->config.item_count; ++i)
        count += text_same(settings_item_category(&menu->config.items[i]), menu->categories[category]);
    return count;
}

// Returns the nth row of the category in row order; the test reads n before decrementing, so n = 1
// skips the first match and returns the second.
const SettingItem* settings_menu_category_item(const SettingsMenu* menu, int32_t category, int32_t n) {
    if (category < 0 || uint64_t(category) >= menu->category_count || n < 0) return nullptr;
    for (uint64_t i = 0; i < menu->config.item_count; ++i) {
        const SettingItem* item = &menu->config.items[i];
        if (text_same(settings_item_category(item), menu->categories[category]) && n-- == 0) return item;
    }
    return nullptr;
}

const SettingItem* settings_menu_selected_item(const SettingsMenu* menu) {
    // Null when the category is empty or selected_item is past its end.
    return settings_menu_category_item(menu, menu->selected_category, menu->selected_item);
}

// Entering a category puts the focus on the item list at its first row.
void settings_menu_select_category(SettingsMenu* menu, int32_t index) {
    if (index < 0 || uint64_t(index) >= menu->category_count) return;
    menu->selected_category = index;
    menu->selected_item = 0;
    menu->in_items = true;
}

void settings_menu_back_to_categories(SettingsMenu* menu) {
    menu->in_items = false;
    menu->selected_item = 0;
}

// Without an is_enabled callback every row is enabled.
bool settings_menu_item_enabled(const SettingsMenu* menu, const SettingItem* item) {
    return !menu->config.is_enabled || menu->config.is_enabled(menu->config.user, item);
}

// False when there is no callback or it fails; out may then be left unwritten.
bool settings_menu_get_value(const SettingsMenu* menu, const SettingItem* item, int32_t* out) {
    return menu->config.get_value && menu->config.get_value(menu->config.user, item, out);
}

//-----------------------------------------------------------------------------
// [SECTION] Navigation and changes
//-----------------------------------------------------------------------------

namespace {

// An empty text gives 0 frames, so clearing the toast also stops its countdown.
void toast_for(SettingsMenu* menu, const char* text, int32_t frames) {
    copy_text(menu->toast, sizeof menu->toast, text);
    menu->toast_frames = menu->toast[0] ? frames : 0;
}

// Adds one C++ remainder to count before a second so negative moves wrap: index 0, delta -1, count
// 3 gives (-1 + 3) % 3 = 2. An empty list keeps 0.
int32_t wrap(int32_t index, int32_t delta, int32_t count) {
    if (count <= 0) return 0;
    return ((index + delta) % count + count) % count;
}

// The next value of a choice row, or the old one when the row has no choices.
int32_t step_choice(const SettingItem* item, int32_t old, int direction) {
    // Computed in 64 bits so max - min + 1 cannot overflow for a full int32_t range.
    const int64_t count = item->option_labels ? int64_t(item->option_count) : int64_t(item->max) - item->min + 1;
    if (count < 1) return old;
    const int delta = direction < 0 ? -1 : 1;
    // When old is not among the values, position stays 0 and the step starts from the first entry;
    // with values 0 and 2, old 2 and direction -1, position 1 steps to 0.
    if (item->option_values) {
        int64_t position = 0;
        for (int64_t i = 0; i < count; ++i)
            if (item->option_values[i] == old) {
                position = i;
                break;
            }
        return item->option_values[((position + delta) % count + count) % count];
    }
    // A value below min would give a negative remainder; keep it in range.
    const int64_t offset = ((int64_t(old) - item->min + delta) % count + count) % count;
    return int32_t(item->min + offset);
}

// after_save runs after the "Saved" toast is set, so it may replace it.
void after_change(SettingsMenu* menu) {
    toast_for(menu, "Saved", SETTINGS_TOAST_FRAMES);
    if (menu->config.after_save) menu->config.after_save(menu->config.user);
}

}  // namespace

void settings_menu_change(SettingsMenu* menu, int direction, bool activate, bool repeat) {
    const SettingItem* item = settings_menu_selected_item(menu);
    // Nothing happens with no selected row or a disabled row.
    if (!item || !settings_menu_item_enabled(menu, item)) return;
    const SettingsMenuConfig& c = menu->config;
    switch (item->type) {
        // An action runs only on a fresh accept, never on left, right or a held key, and "Done"
        // shows only when the callback reports success.
        case SETTING_ACTION:
            if (activate && !repeat && c.activate && c.activate(c.user, item))
                toast_for(menu, "Done", SETTINGS_TOAST_FRAMES);
            return;
        case SETTING_TEXT:
            // Accepting a text row loads its current text into edit_buffer and starts editing; no
            // value callback is used.
            if (!activate || repeat) return;
            settings_menu_get_text(menu, item, menu->edit_buffer, sizeof menu->edit_buffer);
            menu->editing_text = true;
            return;
        case SETTING_BOOL:
        case SETTING_INT:
        case SETTING_CHOICE: break;
        default: return;
    }
    int32_t old = 0;
    // Both value callbacks are needed; a failed read leaves the setting untouched.
    if (!c.set_value || !settings_menu_get_value(menu, item, &old)) return;
    int32_t value = old;
    if (item->type == SETTING_BOOL) {
        // A held key does not keep flipping a bool; left, right and accept each flip it once,
        // ignoring direction.
        if (repeat) return;
        value = old ? 0 : 1;
    } else if (item->type == SETTING_INT) {
        // A step of 0 or less counts as 1; an integer clamps rather than wraps, so volume 98 with
        // step 5 stepped right gives 103, clamped to 100.
        const int64_t step = item->step > 0 ? item->step : 1;
        int64_t v = int64_t(old) + (direction < 0 ? -step : step);
        if (v < item->min) v = item->min;
        if (v > item->max) v = item->max;
        value = int32_t(v);
    } else {
        value = step_choice(item, old, direction);
    }
    // An unchanged value (at a clamp edge, say) is never written and shows no "Saved" toast.
    if (value != old && c.set_value(c.user, item, value)) after_change(menu);
}

bool settings_menu_input(SettingsMenu* menu, int code, bool pressed, bool repeat) {
    // Key releases are never used.
    if (!menu || !pressed) return false;
    if (!menu->open) {
        // While closed, only a fresh toggle is used, so every other input is left to the caller.
        if (code != MENU_NAV_TOGGLE || repeat) return false;
        settings_menu_open(menu);
        return true;
    }
    // Computed before the switch for the up and down wrap, over whichever list has the focus.
    const int32_t list_size = menu->in_items ? settings_menu_category_size(menu, menu->selected_category)
                                             : int32_t(menu->category_count);
    // A reference, so up and down move the selection of the focused list in place.
    int32_t& selection = menu->in_items ? menu->selected_item : menu->selected_category;
    switch (code) {
        case MENU_NAV_TOGGLE:
            // A held toggle is still reported as used, so it does not reach the caller.
            if (!repeat) settings_menu_close(menu);
            return true;
        case MENU_NAV_BACK:
            // A held back key is swallowed, so holding it does not leave the item list and then
            // close the menu.
            if (repeat) return true;
            if (menu->in_items)
                settings_menu_back_to_categories(menu);
            else
                settings_menu_close(menu);
            return true;
        case MENU_NAV_UP:
        case MENU_NAV_DOWN: selection = wrap(selection, code == MENU_NAV_UP ? -1 : 1, list_size); return true;
        case MENU_NAV_ACCEPT:
            // In the item list, accept steps forward with activate set; in the category list a
            // fresh accept enters the selected category.
            if (menu->in_items)
                settings_menu_change(menu, 1, true, repeat);
            else if (!repeat)
                settings_menu_select_category(menu, menu->selected_category);
            return true;
        case MENU_NAV_LEFT:
        case MENU_NAV_RIGHT:
            // In the category list left and right are reported as used but change nothing.
            if (menu->in_items) settings_menu_change(menu, code == MENU_NAV_LEFT ? -1 : 1, false, repeat);
            return true;
        default: return false;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Texts, toast and notice
//-----------------------------------------------------------------------------

void settings_menu_get_text(const SettingsMenu* menu, const SettingItem* item, char* buffer, size_t size) {
    // Guards the writes below, which need at least one byte.
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    // A failed callback leaves an empty string, not partial output.
    if (menu->config.get_text && !menu->config.get_text(menu->config.user, item, buffer, size)) buffer[0] = 0;
    // Terminates the buffer even when the callback filled it to the end.
    buffer[size - 1] = 0;
}

bool settings_menu_set_text(SettingsMenu* menu, const SettingItem* item, const char* text) {
    // A null text is passed on as an empty string; the "Saved" toast and after_save follow only a
    // successful write.
    if (!menu->config.set_text || !menu->config.set_text(menu->config.user, item, text ? text : "")) return false;
    after_change(menu);
    return true;
}

// Owner messages stay longer than a change's toast; an empty text clears the toast.
void settings_menu_toast(SettingsMenu* menu, const char* text) { toast_for(menu, text, SETTINGS_LONG_TOAST_FRAMES); }

// Null parts become empty, so a call with both null clears the notice; longer texts are cut to the
// buffer sizes.
void settings_menu_set_notice(SettingsMenu* menu, const char* title, const char* body) {
    copy_text(menu->notice_title, sizeof menu->notice_title, title);
    copy_text(menu->notice_body, sizeof menu->notice_body, body);
}

// A notice counts as present when either its title or its body is non-empty.
bool settings_menu_has_notice(const SettingsMenu* menu) { return menu->notice_title[0] || menu->notice_body[0]; }
