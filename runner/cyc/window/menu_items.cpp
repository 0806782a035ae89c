// The in-game menu's rows and callbacks.
//
// Index
//   [SECTION] State
//   [SECTION] Mod rows
//   [SECTION] Live texts
//   [SECTION] Building
//   [SECTION] Reading and writing values
//   [SECTION] Actions and enabled rows
//   [SECTION] Entry points
#include "runner/cyc/window/menu_items.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mod_manager/mod_entry.h"
#include "mod_manager/mod_host_ops.h"
#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/disk/disk_hle.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/window/input_bindings.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

enum : int32_t { MOD_ROW_FEATURE = -1, MOD_ROW_BOOL = 0, MOD_ROW_CHOICE = 1, MOD_ROW_INT = 2 };

// One mod row's identity and texts, kept in the menu's global state so the row's pointers stay
// valid while the menu exists. The key "cyc.mod.N" names slot N of menu.mods, and a feature row
// and an option row differ only by option_type and option_id.
struct runtime_menu_mod_entry {
    char key[24];
    char label[160];
    char help[512];
    char package_id[96];
    char feature_id[96];
    char option_id[96];
    int32_t option_type;   // MOD_ROW_*
    int32_t choice_count;
    char choice_values[RUNTIME_MENU_MAX_CHOICES][128];
    char choice_labels[RUNTIME_MENU_MAX_CHOICES][128];
    // Each pointer is aimed at the same entry's choice_labels slot, so the pointer array can be
    // passed to the menu model as a choice row's option labels.
    const char* choice_label_ptrs[RUNTIME_MENU_MAX_CHOICES];
};

// Everything the menu builds lives in this single instance, because the model's rows hold pointers
// to its keys and texts. A rebuild overwrites these buffers in place, so the old model is freed
// before they change.
struct runtime_menu_state {
    runtime_menu_hooks hooks;
    SettingsMenu* model;
    SettingItem items[RUNTIME_MENU_MAX_ITEMS];
    int item_count;
    char drive_help[128];
    char eject_label[48];
    char hle_help[HLE_SWITCH_COUNT][160];
    char sound_help[200];
    char shortcut_values[SHORTCUT_COUNT][64];
    char shortcut_keys[SHORTCUT_COUNT][24];
    char side_labels[RUNTIME_MENU_MAX_SIDES + 1][24];   // "Empty", then the sides
    const char* side_label_ptrs[RUNTIME_MENU_MAX_SIDES + 1];
    int32_t side_values[RUNTIME_MENU_MAX_SIDES + 1];
    char hle_keys[HLE_SWITCH_COUNT][16];
    runtime_menu_mod_entry mods[RUNTIME_MENU_MAX_MODS];
    int mod_count;
    // The quit row needs two presses: quit_pressed and last_quit_ms remember the first press so
    // that a second one within RUNTIME_MENU_QUIT_CONFIRM_MS quits.
    uint64_t last_quit_ms;
    bool quit_pressed;
};
runtime_menu_state menu;

// HLE_LABELS and HLE_VALUES are parallel arrays. Choice index 0 stores -1, the game's default;
// index 1 stores 1 (on) and index 2 stores 0 (off).
const char* const HLE_LABELS[] = {"Game default", "On", "Off"};
const int32_t HLE_VALUES[] = {-1, 1, 0};
const char* const MOD_CATEGORY = "Mods";
const char* const LOCKED_FEATURE_HELP = "Change this display mode in the launcher, then restart the game.";

// Texts from packages and the drive can outgrow their fields; they are cut,
// at the start of a UTF-8 sequence so that no broken character is drawn.
__attribute__((format(printf, 3, 4))) void text_into(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would have had, so a length of at least size
    // means the output was cut.
    const int length = std::vsnprintf(out, size, format, args);
    va_end(args);
    // Text that fit, a format error, or a buffer too small to keep any character is left as
    // vsnprintf wrote it.
    if (length < 0 || size_t(length) < size || size < 2) return;
    size_t lead = size - 2;   // the last kept byte, then the start of its sequence
    while (lead > 0 && (uint8_t(out[lead]) & 0xC0) == 0x80) --lead;
    // The lead byte gives the sequence length. For example, with size 8 and a 3-byte character
    // starting at index 5, bytes 5 and 6 are kept and index 7 holds the terminator. lead walks
    // back from 6 to 5, need is 3, and 5+3 > 7, so the partial character is removed.
    const uint8_t b = uint8_t(out[lead]);
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (lead + need > size - 1) out[lead] = '\0';
}

// Compares only the prefix's length, so a key equal to the prefix also counts as starting with it.
bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The plugin's menu_ops is untyped in its descriptor. It is read as this menu's plugin ops only
// when a plugin is present.
const runtime_menu_plugin_ops* plugin_ops() {
    const game_plugin_descriptor* d = menu.hooks.plugin;
    return d ? static_cast<const runtime_menu_plugin_ops*>(d->menu_ops) : nullptr;
}

// Keys outside the program's own prefixes belong to the game plugin.
bool is_foreign_key(const char* key) {
    // A key such as "cyc.disk.side" or "audio.volume" is the program's own. Any other prefix is
    // passed to the plugin's ops.
    static const char* const own[] = {"cyc.", "display.", "graphics.", "audio.", "system."};
    for (const char* prefix : own)
        if (starts_with(key, prefix)) return false;
    return true;
}

// When the array is full the row is dropped and false is returned. Callers that made a mod entry
// for the row give that slot back.
bool add_item(const SettingItem& item) {
    if (menu.item_count >= RUNTIME_MENU_MAX_ITEMS) return false;
    menu.items[menu.item_count++] = item;
    return true;
}

// The side count is 0 unless the hooks say Disk System and the machine really is one. It is capped
// at RUNTIME_MENU_MAX_SIDES so that it fits side_labels and side_values.
int32_t side_count() {
    if (!menu.hooks.disk_system || !machine_is_fds()) return 0;
    return std::min<int32_t>(int32_t(fds_side_count()), RUNTIME_MENU_MAX_SIDES);
}

//-----------------------------------------------------------------------------
// [SECTION] Mod rows
//-----------------------------------------------------------------------------

const ModHostOps* mod_ops() {
    // Only the three lookups that every mod row needs are required here. Setters, choices, issues
    // and commit are checked where they are used.
    const ModHostOps* ops = menu.hooks.mods;
    return ops && ops->feature_count && ops->get_feature && ops->get_option ? ops : nullptr;
}

// Features are found by package and feature id, not by index, because the host's order may change
// between builds.
bool find_feature(const runtime_menu_mod_entry& e, ModFeatureInfo* out) {
    const ModHostOps* ops = mod_ops();
    if (!ops) return false;
    const int32_t count = ops->feature_count(ops->user);
    for (int32_t i = 0; i < count; ++i)
        if (ops->get_feature(ops->user, i, out) && same(out->package_id, e.package_id) &&
            same(out->feature_id, e.feature_id))
            return true;
    return false;
}

bool find_option(const runtime_menu_mod_entry& e, ModOptionInfo* out) {
    const ModHostOps* ops = mod_ops();
    if (!ops) return false;
    // Options are enumerated until get_option fails, so no option count is needed.
    for (int32_t i = 0; ops->get_option(ops->user, e.package_id, e.feature_id, i, out); ++i)
        if (same(out->id, e.option_id)) return true;
    return false;
}

// "cyc.mod." is 8 characters, so atoi reads the slot number that new_mod_entry wrote. A number out
// of range gives null.
runtime_menu_mod_entry* mod_entry_of(const char* key) {
    if (!starts_with(key, "cyc.mod.")) return nullptr;
    const int index = std::atoi(key + 8);
    return index >= 0 && index < menu.mod_count ? &menu.mods[index] : nullptr;
}

// The entry takes the next free slot, so callers must check mod_count < RUNTIME_MENU_MAX_MODS
// first. Its key is built from the slot number, which lets mod_entry_of map the row back to it.
runtime_menu_mod_entry* new_mod_entry(const ModFeatureInfo& f, const char* label) {
    runtime_menu_mod_entry& e = menu.mods[menu.mod_count];
    e = runtime_menu_mod_entry{};
    text_into(e.key, sizeof e.key, "cyc.mod.%d", menu.mod_count);
    text_into(e.label, sizeof e.label, "%s", label);
    text_into(e.package_id, sizeof e.package_id, "%s", f.package_id);
    text_into(e.feature_id, sizeof e.feature_id, "%s", f.feature_id);
    menu.mod_count += 1;
    return &e;
}

void add_option_rows(const ModHostOps* ops, const ModFeatureInfo& f) {
    // Static storage is reused across calls. The option rows are built only from values copied out
    // of it during this loop.
    static ModOptionInfo option;
    for (int32_t i = 0; menu.mod_count < RUNTIME_MENU_MAX_MODS && ops->get_option(ops->user, f.package_id,
                                                                                   f.feature_id, i, &option);
         ++i) {
        // Only bool, choice and int options get rows. Other types are skipped without using a
        // slot.
        if (option.type < MOD_ROW_BOOL || option.type > MOD_ROW_INT) continue;
        runtime_menu_mod_entry* e = new_mod_entry(f, option.label);
        text_into(e->option_id, sizeof e->option_id, "%s", option.id);
        e->option_type = option.type;
        if (option.description[0])
            text_into(e->help, sizeof e->help, "%s: %s", f.name, option.description);
        else
            text_into(e->help, sizeof e->help, "%s", f.name);
        // A row starts as a 0..1 bool with step 1. The choice and int cases then overwrite its
        // type and range.
        SettingItem row = {e->key, MOD_CATEGORY, e->label, e->help, SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr};
        if (option.type == MOD_ROW_CHOICE) {
            ModChoiceInfo choice;
            while (e->choice_count < RUNTIME_MENU_MAX_CHOICES && ops->get_choice &&
                   ops->get_choice(ops->user, f.package_id, f.feature_id, option.id, e->choice_count, &choice)) {
                text_into(e->choice_values[e->choice_count], 128, "%s", choice.value);
                text_into(e->choice_labels[e->choice_count], 128, "%s", choice.label);
                e->choice_label_ptrs[e->choice_count] = e->choice_labels[e->choice_count];
                e->choice_count += 1;
            }
            if (e->choice_count == 0) {   // nothing to choose: no row
                menu.mod_count -= 1;
                continue;
            }
            row.type = SETTING_CHOICE;
            // The choice row's values are indices 0..count-1. mod_get_value and apply_mod convert
            // between those indices and choice_values.
            row.max = e->choice_count - 1;
            row.option_labels = e->choice_label_ptrs;
            row.option_count = uint64_t(e->choice_count);
        } else if (option.type == MOD_ROW_INT) {
            row.type = SETTING_INT;
            // The host's 64-bit bounds are clamped to the menu's int32_t range. A step of zero or
            // less becomes 1 so the row can still move.
            row.min = int32_t(std::clamp<int64_t>(option.min, INT32_MIN, INT32_MAX));
            row.max = int32_t(std::clamp<int64_t>(option.max, INT32_MIN, INT32_MAX));
            row.step = option.step > 0 ? int32_t(std::min<int64_t>(option.step, INT32_MAX)) : 1;
        }
        // A full item array ends all option rows for this feature. The slot just taken is given
        // back so that mod_count matches the rows that exist.
        if (!add_item(row)) {
            menu.mod_count -= 1;
            return;
        }
    }
}

// Each feature's toggle row comes first and its option rows follow, so options appear under their
// feature in the Mods category.
void add_mod_rows() {
    const ModHostOps* ops = mod_ops();
    if (!ops) return;
    static ModFeatureInfo feature;
    const int32_t count = ops->feature_count(ops->user);
    for (int32_t i = 0; i < count && menu.mod_count < RUNTIME_MENU_MAX_MODS; ++i) {
        if (!ops->get_feature(ops->user, i, &feature)) continue;
        // A restricted feature is listed only while it is enabled, so it can be turned off but
        // never turned on here.
        if (feature.restricted && !feature.enabled) continue;
        runtime_menu_mod_entry* e = new_mod_entry(feature, feature.name);
        e->option_type = MOD_ROW_FEATURE;
        // A locked feature's help text points to the launcher instead of showing the package's
        // description.
        text_into(e->help, sizeof e->help, "%s",
                      mod_feature_locked(feature.package_id, feature.feature_id) ? LOCKED_FEATURE_HELP
                                                                                  : feature.description);
        // If the feature row does not fit, its option rows are skipped too, and the loop ends.
        if (!add_item({e->key, MOD_CATEGORY, e->label, e->help, SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr})) {
            menu.mod_count -= 1;
            return;
        }
        add_option_rows(ops, feature);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Live texts
//-----------------------------------------------------------------------------

void side_label(char* out, size_t size, int32_t side) {
    // Sides are numbered from 0, two per disk. For example, side 3 gives "Disk 2 Side B".
    text_into(out, size, "Disk %d Side %c", int(side / 2 + 1), char('A' + side % 2));
}

// Rebuilds the drive's help text and the eject row's label from the current status. The checks run
// in priority order: a pending write, then a swap, then an empty drive, then the motor state with
// the save status.
void refresh_drive_texts() {
    if (!menu.hooks.disk_system) return;
    disk_action_view view{};
    disk_action_status(disk_action_controller(), menu.hooks.clock ? menu.hooks.clock() : 0, &view);
    if (view.waiting)
        text_into(menu.drive_help, sizeof menu.drive_help, "Waiting for the disk write to finish.");
    else if (view.pending)
        text_into(menu.drive_help, sizeof menu.drive_help, "Swapping: the drive is empty for a moment.");
    else if (view.current_side < 0)
        text_into(menu.drive_help, sizeof menu.drive_help, "The drive is empty.");
    else {
        const char* save = disk_save_status();
        const bool has_save = save && save[0];
        text_into(menu.drive_help, sizeof menu.drive_help, "Motor %s.%s%s", view.motor_on ? "on" : "off",
                      has_save ? " Save: " : "", has_save ? save : "");
    }
    // The eject row offers to insert only when the drive is empty, no swap or write is in
    // progress, and the image has sides. Otherwise it offers to eject.
    const int32_t sides = side_count();
    if (view.current_side >= 0 || view.pending || view.waiting || sides <= 0) {
        text_into(menu.eject_label, sizeof menu.eject_label, "Eject the disk");
    } else {
        char label[24];
        // The double modulo keeps the side in 0..sides-1 even for a negative value. For example,
        // -1 with 2 sides gives ((-1 % 2) + 2) % 2 = 1.
        side_label(label, sizeof label, ((disk_last_ejected_side() % sides) + sides) % sides);
        text_into(menu.eject_label, sizeof menu.eject_label, "Insert %s", label);
    }
}

// Why the switch cannot be on for this image and BIOS, or null.
const char* hle_unavailable(const hle_state* s, int which) {
    // Without HLE status there is no reason to show. The auto-swap switch reads swap_unavailable,
    // and every other switch reads fast_unavailable.
    return !s ? nullptr : which == HLE_SWITCH_AUTO_SWAP ? s->swap_unavailable : s->fast_unavailable;
}

void refresh_hle_texts() {
    const hle_state* s = hle_status();
    for (int i = 0; i < HLE_SWITCH_COUNT; ++i) {
        const hle_axis_info_row& row = hle_axis_info[i];
        const int which = row.status_index;
        if (const char* reason = hle_unavailable(s, which)) {
            text_into(menu.hle_help[i], sizeof menu.hle_help[i], "Unavailable: %s.", reason);
            continue;
        }
        // The help text shows the switch's effective state and where it came from. Known sources
        // "game.toml" and "settings" get readable names, and any other source is shown as it is.
        const bool on = s && (which == HLE_SWITCH_AUTO_SWAP ? s->swap_on : s->fast_on);
        const char* source = s ? (which == HLE_SWITCH_AUTO_SWAP ? s->swap_source : s->fast_source) : nullptr;
        source = !source                       ? "default"
                 : same(source, "game.toml") ? "the game's default"
                 : same(source, "settings")  ? "your setting"
                                             : source;
        text_into(menu.hle_help[i], sizeof menu.hle_help[i], "%s Now %s (%s).", row.description, on ? "on" : "off",
                      source);
    }
}

void refresh_shortcut_texts() {
    for (int i = 0; i < SHORTCUT_COUNT; ++i) {
        const key_pad_binding& b = menu.hooks.settings->bindings.shortcuts[i];
        // A binding with neither a key nor a pad button reads "unbound".
        char text[64] = "unbound";
        if (b.key != 0 || b.pad != 0) binding_shortcut_text(&b, text, sizeof text);
        text_into(menu.shortcut_values[i], sizeof menu.shortcut_values[i], "%s", text);
    }
}

// Runs at build, at each open and on runtime_menu_refresh. It rewrites the buffers that rows point
// to, so the rows show current texts without being rebuilt.
void refresh_texts() {
    refresh_drive_texts();
    if (menu.hooks.disk_system) refresh_hle_texts();
    if (menu.hooks.settings) refresh_shortcut_texts();
}

//-----------------------------------------------------------------------------
// [SECTION] Building
//-----------------------------------------------------------------------------

void add_disk_rows() {
    // Slot 0 of the side arrays is "Empty" with value -1, and side s uses slot s+1.
    const int32_t sides = side_count();
    text_into(menu.side_labels[0], sizeof menu.side_labels[0], "Empty");
    menu.side_values[0] = -1;
    for (int32_t s = 0; s < sides; ++s) {
        side_label(menu.side_labels[s + 1], sizeof menu.side_labels[s + 1], s);
        menu.side_values[s + 1] = s;
    }
    for (int32_t i = 0; i <= sides; ++i) menu.side_label_ptrs[i] = menu.side_labels[i];
    // The side row runs from -1 (Empty) to sides-1 with sides+1 labels. With no sides it holds
    // only "Empty" and its max is -1.
    add_item({"cyc.disk.side", "Disk Drive", "In the drive", menu.drive_help, SETTING_CHOICE, -1, sides - 1, 1,
              menu.side_label_ptrs, uint64_t(sides + 1), menu.side_values});
    add_item({"cyc.disk.next", "Disk Drive", "Swap to the next side", "Eject, turn the disk over, insert.",
              SETTING_ACTION, 0, 0, 0, nullptr, 0, nullptr});
    add_item({"cyc.disk.eject", "Disk Drive", menu.eject_label, "Take the disk out, or put the selected side in.",
              SETTING_ACTION, 0, 0, 0, nullptr, 0, nullptr});
    // Each HLE row gets the key "cyc.hle.i", which hle_row reads back. All of them share the
    // three-way labels and values.
    for (int i = 0; i < HLE_SWITCH_COUNT; ++i) {
        text_into(menu.hle_keys[i], sizeof menu.hle_keys[i], "cyc.hle.%d", i);
        add_item({menu.hle_keys[i], "Disk Drive", hle_axis_info[i].label, menu.hle_help[i], SETTING_CHOICE, -1, 1, 1,
                  HLE_LABELS, 3, HLE_VALUES});
    }
}

void add_shortcut_rows() {
    // Shortcut 0 is listed only for a Disk System game; other games start at 1.
    for (int i = menu.hooks.disk_system ? 0 : 1; i < SHORTCUT_COUNT; ++i) {
        text_into(menu.shortcut_keys[i], sizeof menu.shortcut_keys[i], "cyc.shortcut.%d", i);
        // Read-only: a text row shows the binding where an action row would say "OPEN".
        add_item({menu.shortcut_keys[i], "Controls", shortcut_label(i),
                  "Change bindings in the launcher's Controls page.", SETTING_TEXT, 0, 0, 0, nullptr, 0, nullptr});
    }
}

// Without a sound device the Audio rows keep the player's settings for the
// next start; this row says why nothing plays now.
void add_sound_device_row() {
    // The row is added only when the hooks give a non-empty reason.
    if (!menu.hooks.no_sound || !menu.hooks.no_sound[0]) return;
    text_into(menu.sound_help, sizeof menu.sound_help, "No sound device could be opened (%s); the game is silent.",
              menu.hooks.no_sound);
    add_item({"cyc.audio.device", "Audio", "Sound device", menu.sound_help, SETTING_TEXT, 0, 0, 0, nullptr, 0, nullptr});
}

// Only the read-only text rows have a text. Shortcut rows show the binding text prepared by
// refresh_shortcut_texts, and the sound device row shows "None".
bool get_text(void*, const SettingItem* item, char* buffer, size_t size) {
    const char* key = item->key;
    if (starts_with(key, "cyc.shortcut.")) {
        const int i = std::atoi(key + std::strlen("cyc.shortcut."));
        if (i < 0 || i >= SHORTCUT_COUNT) return false;
        std::snprintf(buffer, size, "%s", menu.shortcut_values[i]);
        return true;
    }
    if (same(key, "cyc.audio.device")) {
        std::snprintf(buffer, size, "None");
        return true;
    }
    return false;
}

// The plugin's rows are copied in their order. Their keys are outside the program's prefixes, so
// they reach the plugin through is_foreign_key.
void add_plugin_rows() {
    const game_plugin_descriptor* d = menu.hooks.plugin;
    if (!d || !d->menu_items) return;
    const SettingItem* rows = static_cast<const SettingItem*>(d->menu_items);
    for (uint64_t i = 0; i < d->menu_item_count; ++i)
        if (!add_item(rows[i])) return;
}

// When the machine reports port 0 the Zapper rows are left out.
void add_zapper_rows() {
    zapper_status status{};
    machine_zapper_status(&status);
    if (status.port == 0) return;
    add_item({"cyc.zapper.mouse", "Zapper", "Mouse aiming", "Aim with the mouse and fire with the left button.",
              SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr});
    add_item({"cyc.zapper.crosshair", "Zapper", "Crosshair", "Show the aiming marker.", SETTING_BOOL, 0, 1, 1, nullptr,
              0, nullptr});
}

// Runs after the model's "Saved" toast, which a failed write replaces.
void write_settings(void*) {
    // If there is no writer or the write succeeds, the model's own toast stands. Only a refusal
    // replaces it with the writer's reason.
    char reason[200] = "";
    if (!menu.hooks.write_settings || menu.hooks.write_settings(reason, sizeof reason)) return;
    char text[SETTINGS_TOAST_SIZE];
    std::snprintf(text, sizeof text, "Not saved: %s", reason);
    settings_menu_toast(menu.model, text);
}

// Opening or closing the menu clears a pending quit press, so a press from an earlier visit never
// counts as the confirmation.
void on_open_close(void*, int opened) {
    menu.quit_pressed = false;
    menu.last_quit_ms = 0;
    if (opened) refresh_texts();
}

// View modes are offered only when the plugin lists some and can set one.
bool plugin_offers_view_modes() {
    const game_plugin_descriptor* d = menu.hooks.plugin;
    return d && d->view_modes != 0 && d->set_view_mode;
}

//-----------------------------------------------------------------------------
// [SECTION] Reading and writing values
//-----------------------------------------------------------------------------

int32_t* settings_field(const char* key) {
    // The table is rebuilt on each call so that it points into the settings block the hooks give
    // now. An unknown key, or no settings, gives null.
    runtime_settings* s = menu.hooks.settings;
    if (!s) return nullptr;
    struct field {
        const char* key;
        int32_t* value;
    };
    const field fields[] = {
        {"display.fullscreen", &s->Fullscreen},         {"display.window_scale", &s->WindowScale},
        {"graphics.integer_scale", &s->IntegerScale},   {"graphics.linear_filter", &s->LinearFilter},
        {"audio.enabled", &s->Enabled},                 {"audio.volume", &s->Volume},
        {"cyc.zapper.mouse", &s->Mouse},                {"cyc.zapper.crosshair", &s->Crosshair},
    };
    for (const field& f : fields)
        if (same(key, f.key)) return f.value;
    return nullptr;
}

// "cyc.hle." is 8 characters long. Any index outside 0..HLE_SWITCH_COUNT-1 gives -1.
int hle_row(const char* key) {
    if (!starts_with(key, "cyc.hle.")) return -1;
    const int index = std::atoi(key + 8);
    return index >= 0 && index < HLE_SWITCH_COUNT ? index : -1;
}

// A feature row reads 1 only when its feature is found and enabled. An option row fails when its
// option is gone.
bool mod_get_value(const runtime_menu_mod_entry& e, int32_t* out) {
    if (e.option_type == MOD_ROW_FEATURE) {
        static ModFeatureInfo feature;
        *out = find_feature(e, &feature) && feature.enabled ? 1 : 0;
        return true;
    }
    // A choice value that matches none of the stored choices shows as index 0.
    static ModOptionInfo option;
    if (!find_option(e, &option)) return false;
    switch (e.option_type) {
        case MOD_ROW_CHOICE:
            *out = 0;
            for (int32_t i = 0; i < e.choice_count; ++i)
                if (same(e.choice_values[i], option.current_value)) {
                    *out = i;
                    break;
                }
            return true;
        // An int option's text is read as base 10. A text that is not a number reads 0.
        case MOD_ROW_INT: *out = int32_t(std::strtol(option.current_value, nullptr, 10)); return true;
        // A bool option is on for "true" or "1" and off for any other text.
        default: *out = same(option.current_value, "true") || same(option.current_value, "1"); return true;
    }
}

// Why a change was refused: the edit's own refusal, else the first issue that
// the change raised on its feature (nothing is highlighted in this menu), else
// the commit's text.
void refusal_text(const ModHostOps* ops, const runtime_menu_mod_entry& e, bool edited, char* out, size_t size) {
    // edited is true only when ops was present, so ops is non-null wherever edited is checked.
    const char* error = ops && ops->last_error ? ops->last_error(ops->user) : nullptr;
    static ModIssueInfo issue;
    // The first issue's message replaces the host's last error only when the edit itself went
    // through and produced an issue.
    if (edited && ops->issue_count && ops->get_issue && ops->issue_count(ops->user, e.package_id, e.feature_id) > 0 &&
        ops->get_issue(ops->user, e.package_id, e.feature_id, 0, &issue) && issue.message[0])
        error = issue.message;
    text_into(out, size, "%s", error && error[0] ? error : "The mod setting was not applied");
}

// Applies a row change through the mod host: set the value, then commit against the ROM path. The
// selection is saved before the edit so a refusal can restore it.
bool apply_mod(const runtime_menu_mod_entry& e, int32_t value) {
    const ModHostOps* ops = mod_ops();
    bool edited = false;
    // This must come before any edit, so that mod_selection_restore can undo a partial change.
    mod_selection_keep();
    if (ops && e.option_type == MOD_ROW_FEATURE) {
        edited = ops->set_feature_enabled &&
                 ops->set_feature_enabled(ops->user, e.package_id, e.feature_id, value != 0 ? 1 : 0);
    } else if (ops && ops->set_option_value) {
        char text[128] = "";
        bool valid = true;
        if (e.option_type == MOD_ROW_CHOICE) {
            valid = value >= 0 && value < e.choice_count;
            if (valid) text_into(text, sizeof text, "%s", e.choice_values[value]);
        } else if (e.option_type == MOD_ROW_INT) {
            text_into(text, sizeof text, "%d", int(value));
        } else {
            text_into(text, sizeof text, "%s", value ? "true" : "false");
        }
        edited = valid && ops->set_option_value(ops->user, e.package_id, e.feature_id, e.option_id, text);
    }
    // A change counts only if the commit succeeds. An edit without a commit, or a failed commit,
    // goes down the refusal path below.
    if (edited && ops->commit && ops->commit(ops->user, menu.hooks.rom_path ? menu.hooks.rom_path : "")) {
        if (menu.hooks.after_mod_apply) menu.hooks.after_mod_apply();
        settings_menu_toast(menu.model, "Mod setting applied");
        return true;
    }
    // Refused: the row, the selection and what runs go back to how they were,
    // so the next change starts from a selection that commits.
    char reason[SETTINGS_TOAST_SIZE];
    // The reason is read before the restore, which could change the host's last error and issues.
    refusal_text(ops, e, edited, reason, sizeof reason);
    mod_selection_restore();
    settings_menu_toast(menu.model, reason);
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Actions and enabled rows
//-----------------------------------------------------------------------------

uint32_t frame_now() { return menu.hooks.frame_number ? menu.hooks.frame_number() : 0; }
uint64_t clock_now() { return menu.hooks.clock ? menu.hooks.clock() : 0; }

// Ejects when a side is in the drive. During a swap or a pending write it cancels the action. In
// an empty drive it inserts the side after the last ejected one, wrapped into range.
bool eject_or_insert() {
    disk_action_view view{};
    disk_action_status(disk_action_controller(), clock_now(), &view);
    // The frame number is passed as the time of the disk action. It is 0 when the hooks give no
    // frame counter.
    if (view.current_side >= 0) return disk_eject_now(long(frame_now()));
    if (view.pending || view.waiting) {
        disk_action_cancel(disk_action_controller());
        return true;
    }
    const int32_t sides = side_count();
    if (sides <= 0) return false;
    // The insert uses the same wrapped side that refresh_drive_texts names in the "Insert" label.
    return disk_insert_now(long(frame_now()), ((disk_last_ejected_side() % sides) + sides) % sides);
}

// Succeeds when the disk action button reports a swap or a later step.
bool next_side() {
    disk_action_view view{};
    // When the controller reports no status, the button is pressed once before the press whose
    // result is checked.
    if (!disk_action_status(disk_action_controller(), clock_now(), &view))
        disk_action_button(clock_now(), int32_t(frame_now()));
    return disk_action_button(clock_now(), int32_t(frame_now())) >= DISK_ACTION_SWAP;
}

// The first press arms the quit and shows a toast. A second press within the confirm window calls
// the quit hook.
bool quit_pressed() {
    const uint64_t now = clock_now();
    // The unsigned difference of the clock values is compared to RUNTIME_MENU_QUIT_CONFIRM_MS.
    // Without a clock hook both values are 0, so any second press quits.
    if (menu.quit_pressed && now - menu.last_quit_ms < RUNTIME_MENU_QUIT_CONFIRM_MS) {
        if (menu.hooks.quit) menu.hooks.quit();
        return true;
    }
    menu.quit_pressed = true;
    menu.last_quit_ms = now;
    settings_menu_toast(menu.model, "Press again to quit");
    return false;
}

}  // namespace

// The lookup order is settings fields, view mode, disk side, HLE switches, mod rows, then plugin
// keys. A key that none of these claim reads as failure.
bool runtime_menu_get_value(void*, const SettingItem* item, int32_t* out) {
    const char* key = item->key;
    if (int32_t* field = settings_field(key)) {
        *out = *field;
        return true;
    }
    // The plugin's live view mode takes precedence. The stored setting is used only when the
    // plugin cannot report one.
    if (same(key, "display.view_mode")) {
        const game_plugin_descriptor* d = menu.hooks.plugin;
        *out = d && d->get_view_mode ? d->get_view_mode(d->user) : menu.hooks.settings->ViewMode;
        return true;
    }
    if (same(key, "cyc.disk.side")) {
        // While a swap is pending the row shows the side being swapped to rather than the current
        // one, which is -1 (Empty) during the swap.
        disk_action_view view{};
        disk_action_status(disk_action_controller(), clock_now(), &view);
        *out = view.pending ? view.pending_side : view.current_side;
        return true;
    }
    // The setting holds -1, 0 or 1, which are exactly the values in HLE_VALUES.
    if (const int row = hle_row(key); row >= 0) {
        const int8_t* value = settings_hle_value(menu.hooks.settings, hle_axis_info[row].settings_index);
        if (!value) return false;
        *out = *value;
        return true;
    }
    if (const runtime_menu_mod_entry* e = mod_entry_of(key)) return mod_get_value(*e, out);
    // A key that is not the program's own is handed to the plugin's ops. Without them it reads as
    // failure.
    if (is_foreign_key(key)) {
        const runtime_menu_plugin_ops* ops = plugin_ops();
        return ops && ops->get_value && ops->get_value(ops->user, item, out);
    }
    return false;
}

// Takes keys in the same order as runtime_menu_get_value. Plain settings and view mode are
// clamped, stored and then applied to the display. Disk, mod and plugin rows act directly and
// return at once, without applying the display.
bool runtime_menu_set_value(void*, const SettingItem* item, int32_t value) {
    const char* key = item->key;
    runtime_settings* s = menu.hooks.settings;
    bool settings_changed = false;
    if (int32_t* field = settings_field(key)) {
        // Fullscreen is kept in 0..2, window scale in the settings range and volume in 0..100.
        // Every other field is stored as a 0/1 flag.
        if (same(key, "display.fullscreen"))
            *field = std::clamp(value, 0, 2);
        else if (same(key, "display.window_scale"))
            *field = std::clamp(value, SETTINGS_WINDOW_SCALE_MIN, SETTINGS_WINDOW_SCALE_MAX);
        else if (same(key, "audio.volume"))
            *field = std::clamp(value, 0, 100);
        else
            *field = value != 0 ? 1 : 0;
        settings_changed = true;
    } else if (same(key, "display.view_mode")) {
        const game_plugin_descriptor* d = menu.hooks.plugin;
        // The view mode is saved only after the plugin accepts it.
        if (!d || !d->set_view_mode || !d->set_view_mode(d->user, value)) return false;
        s->ViewMode = value;
        settings_changed = true;
    } else if (same(key, "cyc.disk.side")) {
        // Choosing Empty (-1) ejects. Any other value asks the controller to switch to that side.
        if (value < 0) return disk_eject_now(long(frame_now()));
        return disk_request_side(clock_now(), int32_t(frame_now()), value) != 0;
    } else if (const int row = hle_row(key); row >= 0) {
        // The setting is clamped to -1..1 and also passed to hle_toggle, so the running switch
        // follows the setting at once.
        int8_t* setting = settings_hle_value(s, hle_axis_info[row].settings_index);
        if (!setting) return false;
        // A switch this image or BIOS cannot have is never set on (the row says why).
        if (value > 0 && hle_unavailable(hle_status(), hle_axis_info[row].status_index)) return false;
        *setting = int8_t(std::clamp(value, -1, 1));
        hle_toggle(hle_axis_info[row].status_index, *setting);
        settings_changed = true;
    } else if (const runtime_menu_mod_entry* e = mod_entry_of(key)) {
        return apply_mod(*e, value);
    } else if (is_foreign_key(key)) {
        const runtime_menu_plugin_ops* ops = plugin_ops();
        return ops && ops->set_value && ops->set_value(ops->user, item, value);
    } else {
        return false;
    }
    // apply_display runs once for any settings change. Display, audio, view mode and HLE changes
    // all go through it.
    if (settings_changed && menu.hooks.apply_display) menu.hooks.apply_display();
    return true;
}

// Handles action rows. Resume and a successful state load close the menu, a failed save or load
// shows a toast, and the Disk System actions run only for a Disk System game.
bool runtime_menu_activate(void*, const SettingItem* item) {
    const char* key = item->key;
    if (same(key, "system.resume")) {
        settings_menu_close(menu.model);
        return true;
    }
    if (same(key, "cyc.disk.eject")) return menu.hooks.disk_system && eject_or_insert();
    if (same(key, "cyc.disk.next")) return menu.hooks.disk_system && next_side();
    if (same(key, "system.save_state")) {
        if (menu.hooks.save_state && menu.hooks.save_state()) return true;
        settings_menu_toast(menu.model, "The state was not saved");
        return false;
    }
    if (same(key, "system.load_state")) {
        if (menu.hooks.load_state && menu.hooks.load_state()) {
            settings_menu_close(menu.model);
            return true;
        }
        settings_menu_toast(menu.model, "No state to load for this game");
        return false;
    }
    if (same(key, "cyc.quit")) return quit_pressed();
    if (is_foreign_key(key)) {
        const runtime_menu_plugin_ops* ops = plugin_ops();
        return ops && ops->activate && ops->activate(ops->user, item);
    }
    return false;
}

// Decides whether a row can be changed. Read-only text rows, HLE switches set by a stronger
// source, window scale in fullscreen, locked mod features and options of disabled features are all
// greyed out.
bool runtime_menu_item_enabled(void*, const SettingItem* item) {
    const char* key = item->key;
    // Text rows are display-only and never enabled.
    if (starts_with(key, "cyc.shortcut.") || same(key, "cyc.audio.device")) return false;
    if (const int row = hle_row(key); row >= 0) {
        // Sources stronger than the player's setting cannot be overridden
        // here. The menu's own change lands on the settings level, so the row
        // stays editable after it.
        const hle_state* s = hle_status();
        // A source of "env", "cli" or "toggle" wins over the menu's setting, so the row is
        // disabled while one of them is in effect.
        const int which = hle_axis_info[row].status_index;
        const char* source = s ? (which == HLE_SWITCH_AUTO_SWAP ? s->swap_source : s->fast_source) : nullptr;
        if (source && (same(source, "env") || same(source, "cli") || same(source, "toggle"))) return false;
        if (hle_unavailable(s, which)) {   // only to turn off what was set on elsewhere
            const int8_t* value = settings_hle_value(menu.hooks.settings, hle_axis_info[row].settings_index);
            return value && *value == 1;
        }
        return true;
    }
    // Window scale can be edited only in windowed mode, that is when Fullscreen is 0.
    if (same(key, "display.window_scale")) return menu.hooks.settings && menu.hooks.settings->Fullscreen == 0;
    // An option row needs its feature enabled and its option writable. The lookups go back to the
    // host each time, so the answer follows changes made elsewhere.
    if (const runtime_menu_mod_entry* e = mod_entry_of(key)) {
        if (mod_feature_locked(e->package_id, e->feature_id)) return false;
        if (e->option_type == MOD_ROW_FEATURE) return true;
        static ModFeatureInfo feature;
        static ModOptionInfo option;
        return find_feature(*e, &feature) && feature.enabled && find_option(*e, &option) && !option.read_only;
    }
    // A "cyc.mod." key whose slot number is out of range is disabled, not passed to the plugin.
    if (starts_with(key, "cyc.mod.")) return false;
    if (is_foreign_key(key)) {
        const runtime_menu_plugin_ops* ops = plugin_ops();
        // A plugin row is enabled unless the plugin's ops say otherwise.
        return !ops || !ops->is_enabled || ops->is_enabled(ops->user, item);
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Entry points
//-----------------------------------------------------------------------------

SettingsMenu* runtime_menu_build(const runtime_menu_hooks* hooks) {
    // The previous model is freed first, because the rebuild below overwrites the buffers its rows
    // point to.
    runtime_menu_free();
    // The hooks are copied, so the caller's struct need not outlive this call, but the pointers
    // inside it must.
    menu.hooks = *hooks;
    menu.item_count = 0;
    menu.mod_count = 0;
    menu.quit_pressed = false;
    menu.last_quit_ms = 0;

    // The order of these calls is the order of the extra rows in the menu. Quit always comes last,
    // unless the item array is already full.
    add_sound_device_row();
    if (menu.hooks.disk_system) add_disk_rows();
    add_shortcut_rows();
    add_plugin_rows();
    add_mod_rows();
    add_zapper_rows();
    add_item({"cyc.quit", "System", "Quit", "Close the game (the disk save is written first).", SETTING_ACTION, 0, 0,
              0, nullptr, 0, nullptr});
    // Runs before the schema is built, so that each help and label buffer already holds text when
    // the model first reads it.
    refresh_texts();

    SettingsMenuConfig config{};
    config.title = menu.hooks.title;
    // The console name depends on disk_system, while console_key is "nes" in both cases.
    config.console_name = menu.hooks.disk_system ? "FAMICOM DISK SYSTEM" : "NES";
    config.get_value = runtime_menu_get_value;
    config.get_text = get_text;
    config.set_value = runtime_menu_set_value;
    config.activate = runtime_menu_activate;
    config.is_enabled = runtime_menu_item_enabled;
    config.after_save = write_settings;
    config.open_close = on_open_close;
    config.console_key = "nes";
    config.select_hint = "Enter / A";
    config.back_hint = "Backspace / B";
    config.features = SETTINGS_FEATURE_FULLSCREEN | SETTINGS_FEATURE_WINDOW_SCALE | SETTINGS_FEATURE_INTEGER_SCALE |
                      SETTINGS_FEATURE_LINEAR_FILTER | SETTINGS_FEATURE_AUDIO | SETTINGS_FEATURE_VOLUME |
                      SETTINGS_FEATURE_RESUME;
    // Save and load state are offered only as a pair, when both hooks exist.
    if (menu.hooks.save_state && menu.hooks.load_state)
        config.features |= SETTINGS_FEATURE_SAVE_STATE | SETTINGS_FEATURE_LOAD_STATE;
    if (plugin_offers_view_modes()) {
        config.features |= SETTINGS_FEATURE_VIEW_MODE;
        config.view_mode_offers = menu.hooks.plugin->view_modes;
    }
    // The model receives the global items array, which stays valid until the next build.
    config.extra_items = menu.items;
    config.extra_item_count = uint64_t(menu.item_count);
    menu.model = settings_schema_build(&config);
    return menu.model;
}

// The model pointer is cleared so that the null checks in the entry points below skip a freed
// menu.
void runtime_menu_free() {
    settings_menu_free(menu.model);
    menu.model = nullptr;
}

SettingsMenu* runtime_menu_model() { return menu.model; }

bool runtime_menu_is_open() { return settings_menu_is_open(menu.model); }

// Flips the model between open and closed, and does nothing before the first build.
void runtime_menu_toggle() {
    if (!menu.model) return;
    if (menu.model->open)
        settings_menu_close(menu.model);
    else
        settings_menu_open(menu.model);
}

// With no model, input is not handled and false is returned.
bool runtime_menu_nav(int code, bool repeat) { return menu.model && settings_menu_input(menu.model, code, true, repeat); }

// Without a model the notice is dropped.
void runtime_menu_notice(const char* title, const char* body) {
    if (menu.model) settings_menu_set_notice(menu.model, title, body);
}

// Refreshes the live texts only while a model exists, since the texts are only read through its
// rows.
void runtime_menu_refresh() {
    if (menu.model) refresh_texts();
}
