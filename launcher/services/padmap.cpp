// Gamepad mapping file.
//
// Index
//   [SECTION] The two specs' tables, parsing and repair
//   [SECTION] Stores: load, slots and the rewrite
//   [SECTION] Getters
//   [SECTION] Setters, each rewriting the file
#include "launcher/services/padmap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "launcher/services/ini_file.h"
#include "launcher/services/key_names.h"

//-----------------------------------------------------------------------------
// [SECTION] The two specs' tables, parsing and repair
//-----------------------------------------------------------------------------

namespace {

// Action names, matched case-insensitively against the keys of the mapping sections; index a here
// pairs with index a in the defaults table below, so "triangle" defaults to "y".
constexpr const char* PSX_ACTIONS[] = {"up",    "down",   "left",  "right",   "triangle", "circle",
                                       "cross", "square", "l1",    "l2",      "r1",       "r2",
                                       "l3",    "r3",     "start", "select",  "ls_up",    "ls_down",
                                       "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
// Default source for each PSX action, same order and length as PSX_ACTIONS; stick directions are
// an axis name with a sign.
constexpr const char* PSX_DEFAULTS[] = {"dpup",          "dpdown",       "dpleft",     "dpright",   "y",
                                        "b",             "a",            "x",          "leftshoulder", "lefttrigger",
                                        "rightshoulder", "righttrigger", "leftstick",  "rightstick", "start",
                                        "back",          "lefty-",       "lefty+",     "leftx-",    "leftx+",
                                        "righty-",       "righty+",      "rightx-",    "rightx+"};
// Each entry pairs by index with N64_DEFAULTS, so "z" defaults to "lefttrigger+".
constexpr const char* N64_ACTIONS[] = {"a",         "b",          "z",        "start",   "dpad_up",    "dpad_down",
                                       "dpad_left", "dpad_right", "l",        "r",       "c_up",       "c_down",
                                       "c_left",    "c_right",    "stick_up", "stick_down", "stick_left", "stick_right"};
constexpr const char* N64_DEFAULTS[] = {"a",       "b",       "lefttrigger+", "start",   "dpup",   "dpdown",
                                        "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                        "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-", "leftx+"};
// A PSX file that has no line starting with one of these is rewritten on load, so the stick
// actions get written into it.
constexpr const char* PSX_MARKERS[] = {"ls_", "rs_"};

// Used only when a rewrite finds nothing outside the mapping sections. Its [controller] section is
// not one of ours, so later rewrites keep it as written.
constexpr const char* PSX_HEADER =
    "; Corbinate input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";
constexpr const char* N64_HEADER =
    "; dorvik input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// Passed to ini_split_lines as the line limit when parsing.
constexpr size_t LINE_MAX_CHARS = 255;
// Section and key names are cut to these lengths before they are compared.
constexpr size_t SECTION_MAX = 95;
constexpr size_t KEY_MAX = 31;

// One store per spec, claimed on first use and matched by spec pointer, so the PSX and N64 maps
// never share parsed state.
PadBindStore stores[ZQU_PAD_MAX_STORES];
bool store_claimed[ZQU_PAD_MAX_STORES];

// Returns at most max characters of s, or all of s when it is shorter.
std::string clip(std::string_view s, size_t max) { return std::string(s.substr(0, max)); }

// Deadzones are kept as a percentage from 0 to 100.
int clamp_percent(int v) { return std::clamp(v, 0, 100); }

// Unknown keys fall through the loop and are ignored. For example, "L1 = LeftShoulder, b" stores
// "leftshoulder" for l1, and "none" or "disabled" store an empty value, meaning unbound.
void set_action(const PadBindSpec* spec, std::string* values, std::string_view key, std::string_view value) {
    const std::string name = ini_lower(key.substr(0, KEY_MAX));
    for (int a = 0; a < spec->action_count; ++a) {
        if (name != spec->action_names[a]) continue;
        // Only the first source before a comma is kept, after trimming and lowering.
        std::string_view v = value.substr(0, PADMAP_VALUE_MAX);
        v = ini_trim_space(v.substr(0, v.find(',')));
        std::string lower = ini_lower(v);
        if (lower == "none" || lower == "disabled") lower.clear();
        values[a] = lower;
        return;
    }
}

// Copies the spec's defaults over every action of the array.
void copy_defaults(const PadBindSpec* spec, std::string* values) {
    for (int a = 0; a < spec->action_count; ++a) values[a] = spec->default_values[a];
}

// Looks up an existing slot only; unlike padmap_slot it never claims a new one.
PadBindSlot* find_slot(PadBindStore* store, std::string_view guid) {
    for (PadBindSlot& s : store->slots)
        if (s.used && s.guid == guid) return &s;
    return nullptr;
}

// An action that took over the default of another in the range while that
// one still holds it is a swap left half-done: put it back.
bool repair(const PadBindSpec* spec, std::string* values) {
    bool changed = false;
    // Only actions in [repair_first, repair_first + repair_count) are checked, and only against
    // each other.
    const int first = spec->repair_first, end = spec->repair_first + spec->repair_count;
    for (int a = first; a < end; ++a) {
        // Unbound actions and actions still on their own default are left alone.
        if (values[a].empty() || values[a] == spec->default_values[a]) continue;
        // Example: if a's default is "y" and b's is "b", then a = "b" while b is still "b" resets
        // a to "y". If b had moved to "y", the swap is complete and nothing changes.
        for (int b = first; b < end; ++b)
            if (b != a && values[a] == spec->default_values[b] && values[b] == spec->default_values[b]) {
                values[a] = spec->default_values[a];
                changed = true;
                break;
            }
    }
    return changed;
}

// Rebuilds the store from text. Every slot is cleared first, so a pad missing from the file loses
// its slot. An empty text leaves only the defaults.
void parse(PadBindStore* store, std::string_view text) {
    const PadBindSpec* spec = store->spec;
    copy_defaults(spec, store->general);
    for (PadBindSlot& s : store->slots) s = PadBindSlot{};
    enum { OTHER, MAPPING, PAD, GAMEPADS } section = OTHER;
    PadBindSlot* slot = nullptr;
    for (const std::string& raw : ini_split_lines(text, LINE_MAX_CHARS)) {
        const std::string_view line = ini_trim_space(raw);
        // Lines starting with "#" or ";" are comments. A section header with no "]" takes the rest
        // of the line as its name.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            name = name.substr(0, name.find(']'));
            const std::string lower = ini_lower(name.substr(0, SECTION_MAX));
            section = OTHER;
            slot = nullptr;
            if (lower == "mapping") {
                section = MAPPING;
            } else if (lower == "gamepads") {
                section = GAMEPADS;
            } else if (lower.starts_with("mapping.") && lower.size() > 8) {
                // Claims a slot for the GUID, seeded from the general mapping parsed so far. When
                // all slots are taken the section is skipped.
                slot = padmap_slot(store, lower.substr(8).c_str());
                section = slot ? PAD : OTHER;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        const std::string_view value = ini_trim_space(line.substr(eq + 1));
        if (section == MAPPING) {
            set_action(spec, store->general, key, value);
        } else if (section == PAD) {
            const std::string k = ini_lower(key.substr(0, KEY_MAX));
            // Non-numeric deadzone text reads as 0, and values are clamped, so "250" becomes 100.
            if (k == "deadzone")
                slot->deadzone = clamp_percent(std::atoi(std::string(value).c_str()));
            else if (k == "name_custom")
                slot->name_custom = std::atoi(std::string(value).c_str()) != 0;
            else if (k == "name") {
                // A name already set from an earlier [gamepads] entry is kept over the section's
                // own.
                if (slot->name.empty()) slot->name = clip(value, PADMAP_NAME_MAX);
            } else
                set_action(spec, slot->overrides, key, value);
        } else if (section == GAMEPADS) {
            // Each pad listed under [gamepads] gets a slot even with no mapping section. A later
            // duplicate GUID overwrites the earlier name.
            const std::string guid = ini_lower(key.substr(0, PADMAP_GUID_MAX));
            if (PadBindSlot* s = padmap_slot(store, guid.c_str())) s->name = clip(value, PADMAP_NAME_MAX);
        }
    }
}

// Leading blanks are skipped, so an indented "ls_up = ..." still counts.
bool has_marker(const PadBindSpec* spec, std::string_view text) {
    for (const std::string& raw : ini_split_all(text)) {
        std::string_view line = raw;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        for (int m = 0; m < spec->marker_count; ++m)
            if (line.starts_with(spec->format_markers[m])) return true;
    }
    return false;
}

// Sections this code owns. Every other section is copied through unchanged when the file is
// rewritten.
bool ours(std::string_view section_lower) {
    return section_lower == "mapping" || section_lower == "gamepads" || section_lower.starts_with("mapping.");
}

// Loads the store into *store and finds or claims the GUID's slot. Returns null for an empty GUID
// or when the store or slot cannot be had.
PadBindSlot* pad_for_edit(const PadBindSpec* spec, const char* path, const char* guid, PadBindStore** store) {
    if (!guid || !*guid) return nullptr;
    *store = padmap_load(spec, path);
    return *store ? padmap_slot(*store, guid) : nullptr;
}

// Applies edit to the store and rewrites the file; a store the file did not
// take is put back, so what is shown is always what the file holds.
template <class Edit>
bool edit_and_write(PadBindStore* store, Edit edit) {
    // A full copy taken before the edit, so a failed write leaves the in-memory store as it was.
    PadBindStore before = *store;
    edit();
    if (padmap_write(store)) return true;
    *store = std::move(before);
    return false;
}

// Read path: never claims a slot, so asking about an unknown pad adds nothing to the file.
PadBindSlot* pad_for_read(const PadBindSpec* spec, const char* path, const char* guid) {
    if (!guid || !*guid) return nullptr;
    PadBindStore* store = padmap_load(spec, path);
    return store ? find_slot(store, guid) : nullptr;
}

}  // namespace

// PSX_ACTIONS and PSX_DEFAULTS hold 24 entries and PSX_MARKERS 2, N64 18 and none; every loop over
// action_count and marker_count indexes these tables.
const PadBindSpec psx_pad_spec = {PSX_ACTIONS, PSX_DEFAULTS, 24, 0, 4, 10, 9, PSX_HEADER, PSX_MARKERS, 2};
const PadBindSpec n64_pad_spec = {N64_ACTIONS, N64_DEFAULTS, 18, 4, 4, 15, 0, N64_HEADER, nullptr, 0};

//-----------------------------------------------------------------------------
// [SECTION] Stores: load, slots and the rewrite
//-----------------------------------------------------------------------------

PadBindStore* padmap_store_for(const PadBindSpec* spec) {
    // An existing store for the same spec pointer is reused before a free one is claimed.
    for (int i = 0; i < ZQU_PAD_MAX_STORES; ++i)
        if (store_claimed[i] && stores[i].spec == spec) return &stores[i];
    for (int i = 0; i < ZQU_PAD_MAX_STORES; ++i)
        if (!store_claimed[i]) {
            store_claimed[i] = true;
            stores[i] = PadBindStore{};
            stores[i].spec = spec;
            return &stores[i];
        }
    // Every store is claimed by another spec; callers get null and treat it as no store.
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise ZQU_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

PadBindStore* padmap_load(const PadBindSpec* spec, const char* path) {
    PadBindStore* store = padmap_store_for(spec);
    if (!store) return nullptr;
    // A null or empty path means "input.ini", and such a load always re-reads the file.
    const bool no_path = !path || !*path;
    const std::string file = no_path ? "input.ini" : path;
    // Cache hit: the same explicit path as the last load returns the store without touching disk.
    if (store->loaded && !no_path && store->path == file) return store;
    store->path = clip(file, 1023);
    std::string text;
    const ini_read_status status = ini_file_read(store->path.c_str(), &text);
    parse(store, text);
    // A missing file is written out at once with the parsed defaults and any header.
    bool rewrite = status == INI_READ_MISSING;
    // Any repair, in the general map or a pad's overrides, also triggers a write so the file
    // matches the store.
    rewrite |= repair(spec, store->general);
    for (PadBindSlot& s : store->slots)
        if (s.used) rewrite |= repair(spec, s.overrides);
    if (status == INI_READ_OK && spec->marker_count > 0 && !has_marker(spec, text)) rewrite = true;
    // A file we could not read is the user's: never replace it with defaults.
    if (rewrite && status != INI_READ_FAILED) padmap_write(store);
    store->loaded = true;
    return store;
}

// Clearing loaded defeats the cache, so the next load re-reads the file even for the same path.
PadBindStore* padmap_reload(const PadBindSpec* spec, const char* path) {
    if (PadBindStore* store = padmap_store_for(spec)) store->loaded = false;
    return padmap_load(spec, path);
}

PadBindSlot* padmap_slot(PadBindStore* store, const char* guid) {
    if (!store || !guid || !*guid) return nullptr;
    if (PadBindSlot* s = find_slot(store, guid)) return s;
    // New pads take the first free slot. The deadzone comes from the spec, and each action copies
    // the general binding, or the spec default where the general one is unbound.
    for (PadBindSlot& s : store->slots) {
        if (s.used) continue;
        s = PadBindSlot{};
        s.used = true;
        s.deadzone = store->spec->default_deadzone;
        s.guid = clip(guid, PADMAP_GUID_MAX);
        for (int a = 0; a < store->spec->action_count; ++a)
            s.overrides[a] = store->general[a].empty() ? store->spec->default_values[a] : store->general[a];
        return &s;
    }
    return nullptr;
}

// Rebuilds the file: lines outside our sections are kept in order, and ours are regenerated from
// the store. Returns false when the old file cannot be read or the new one cannot be written.
bool padmap_write(PadBindStore* store) {
    const PadBindSpec* spec = store->spec;
    // With key_width 0, the width starts at 11 and grows to the longest action name, so
    // "name_custom" (11 characters) and every action key line up.
    int width = spec->key_width;
    if (width == 0) {
        width = 11;
        for (int a = 0; a < spec->action_count; ++a) width = std::max(width, int(std::strlen(spec->action_names[a])));
    }
    std::string existing;
    // A read failure aborts before anything is written. A missing file reads as empty and gets the
    // header.
    if (ini_file_read(store->path.c_str(), &existing) == INI_READ_FAILED) return false;
    std::string out;
    bool in_ours = false;
    // Lines before the first section count as not ours, so leading comments survive.
    for (const std::string& raw : ini_split_all(existing)) {
        std::string_view line = raw;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.starts_with('[')) {
            std::string_view name = line.substr(1);
            name = name.substr(0, name.find(']'));
            in_ours = ours(ini_lower(name));
        }
        // Blank lines of the product's part stay too, so a rewrite without
        // changes gives the same bytes.
        if (!in_ours) out.append(raw).push_back('\n');
    }
    // A remainder of only whitespace counts as empty, so the spec's header is used instead.
    if (ini_trim_space(out).empty()) out.clear();
    if (out.empty()) out = spec->header;

    char line[256];
    // Pads the key left to width. Lines are cut at 255 characters plus the newline.
    auto put = [&](const char* key, const std::string& value) {
        std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, value.c_str());
        out += line;
    };
    // [gamepads] is written only when at least one used slot has a name.
    bool any_named = false;
    for (const PadBindSlot& s : store->slots) any_named |= s.used && !s.name.empty();
    if (any_named) {
        out += "[gamepads]\n";
        for (const PadBindSlot& s : store->slots)
            if (s.used && !s.name.empty()) out += s.guid + " = " + s.name + "\n";
        out += "\n";
    }
    // Unbound actions are written as "none", which set_action reads back as empty.
    out += "[mapping]\n";
    for (int a = 0; a < spec->action_count; ++a)
        put(spec->action_names[a], store->general[a].empty() ? "none" : store->general[a]);
    out += "\n";
    // Each used slot is written in slot order with its deadzone, name_custom flag and all
    // overrides, even ones equal to the general map.
    for (const PadBindSlot& s : store->slots) {
        if (!s.used) continue;
        out += "[mapping." + s.guid + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "deadzone", s.deadzone);
        out += line;
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "name_custom", s.name_custom ? 1 : 0);
        out += line;
        for (int a = 0; a < spec->action_count; ++a)
            put(spec->action_names[a], s.overrides[a].empty() ? "none" : s.overrides[a]);
        out += "\n";
    }
    return ini_file_write_all(store->path.c_str(), out);
}

//-----------------------------------------------------------------------------
// [SECTION] Getters
//-----------------------------------------------------------------------------

int padmap_deadzone(const PadBindSpec* spec, const char* path, const char* guid) {
    // An unknown pad reads as the spec's default deadzone, and a stored one is clamped again to
    // 0..100.
    const PadBindSlot* s = pad_for_read(spec, path, guid);
    return s ? clamp_percent(s->deadzone) : spec->default_deadzone;
}

std::string padmap_pad_name(const PadBindSpec* spec, const char* path, const char* guid) {
    const PadBindSlot* s = pad_for_read(spec, path, guid);
    return s ? s->name : std::string();
}

bool padmap_name_custom(const PadBindSpec* spec, const char* path, const char* guid) {
    const PadBindSlot* s = pad_for_read(spec, path, guid);
    return s && s->name_custom;
}

int padmap_profile_count(const PadBindSpec* spec, const char* path) {
    const PadBindStore* store = padmap_load(spec, path);
    if (!store) return 0;
    // Counts used slots, which includes pads known only from [gamepads].
    return int(std::count_if(std::begin(store->slots), std::end(store->slots), [](const PadBindSlot& s) { return s.used; }));
}

// Example: an empty or "Gamepad" name with GUID "abc" gives "Controller abc". With 8 or more
// characters, only the last 8 of the GUID are shown after the prefix.
std::string pad_display_name(const std::string& name, const std::string& guid) {
    if (!name.empty() && name != "Gamepad") return name;
    if (guid.empty()) return "Controller";
    if (guid.size() < 8) return "Controller " + guid;
    return "Controller \xE2\x80\xA6" + guid.substr(guid.size() - 8);
}

// i counts used slots only, so i = 1 skips the first used slot and returns the second; i past the
// last used slot returns false.
bool padmap_saved_pad(const PadBindSpec* spec, const char* path, int i, std::string* guid, std::string* name) {
    const PadBindStore* store = padmap_load(spec, path);
    if (!store || i < 0) return false;
    for (const PadBindSlot& s : store->slots) {
        if (!s.used || i-- > 0) continue;
        if (guid) *guid = s.guid;
        if (name) {
            // Saved pads: a short GUID is not shown at all.
            if (!s.name.empty() && s.name != "Gamepad")
                *name = s.name;
            else
                *name = s.guid.size() < 8 ? "Controller" : "Controller \xE2\x80\xA6" + s.guid.substr(s.guid.size() - 8);
        }
        return true;
    }
    return false;
}

// Fallback order: the pad's override, then the general binding, then the spec default, then
// "(unbound)". An unbound override therefore shows what the general map gives.
std::string padmap_binding_text(const PadBindSpec* spec, const char* path, const char* guid, int action) {
    if (action < 0 || action >= spec->action_count) return "(unbound)";
    PadBindStore* store = padmap_load(spec, path);
    if (!store) return "(unbound)";
    const PadBindSlot* s = guid && *guid ? find_slot(store, guid) : nullptr;
    if (s && !s->overrides[action].empty()) return s->overrides[action];
    if (!store->general[action].empty()) return store->general[action];
    if (spec->default_values[action] && *spec->default_values[action]) return spec->default_values[action];
    return "(unbound)";
}

//-----------------------------------------------------------------------------
// [SECTION] Setters, each rewriting the file
//-----------------------------------------------------------------------------

bool padmap_set_binding(const PadBindSpec* spec, const char* path, const char* guid, int action, int kind, int index,
                        int direction) {
    PadBindStore* store = nullptr;
    PadBindSlot* s = pad_for_edit(spec, path, guid, &store);
    // A missing slot or an out-of-range action returns true without writing anything.
    if (!s || action < 0 || action >= spec->action_count) return true;
    return edit_and_write(store, [&] {
        // A kind that is neither button nor axis unbinds the action.
        if (kind == PAD_INPUT_BUTTON)
            s->overrides[action] = pad_button_name(index);
        else if (kind == PAD_INPUT_AXIS)
            s->overrides[action] = pad_input_name(PAD_INPUT_AXIS, index, direction);
        else
            s->overrides[action].clear();
    });
}

bool padmap_update_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* detected_name,
                       int deadzone) {
    PadBindStore* store = nullptr;
    PadBindSlot* s = pad_for_edit(spec, path, guid, &store);
    if (!s) return true;
    return edit_and_write(store, [&] {
        const std::string detected = detected_name ? detected_name : "";
        // A detected name replaces the stored one unless the user renamed the pad; an empty stored
        // name always accepts it. The generic "Gamepad" never replaces a name.
        if (!detected.empty() && detected != "Gamepad" && (!s->name_custom || s->name.empty()))
            s->name = clip(detected, PADMAP_NAME_MAX);
        // A negative deadzone leaves the stored one, and values above 100 are capped.
        if (deadzone >= 0) s->deadzone = std::min(deadzone, 100);
    });
}

void padmap_rename_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* name) {
    // An empty name is ignored. Otherwise the name is marked custom, so padmap_update_pad no
    // longer overwrites it.
    if (!name || !*name) return;
    PadBindStore* store = nullptr;
    PadBindSlot* s = pad_for_edit(spec, path, guid, &store);
    if (!s) return;
    s->name = clip(name, PADMAP_NAME_MAX);
    s->name_custom = true;
    padmap_write(store);
}

void padmap_save_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* name, bool custom,
                     int deadzone) {
    PadBindStore* store = nullptr;
    PadBindSlot* s = pad_for_edit(spec, path, guid, &store);
    if (!s) return;
    if (name && *name) s->name = clip(name, PADMAP_NAME_MAX);
    s->name_custom = custom;
    // A negative deadzone takes the spec default, floored at 0.
    if (deadzone < 0) deadzone = std::max(spec->default_deadzone, 0);
    s->deadzone = std::min(deadzone, 100);
    padmap_write(store);
}

bool padmap_reset_pad(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* store = nullptr;
    PadBindSlot* s = pad_for_edit(spec, path, guid, &store);
    // Resets only this pad's overrides to the spec defaults; the name and deadzone stay.
    if (!s) return true;
    return edit_and_write(store, [&] { copy_defaults(spec, s->overrides); });
}

// Restores a snapshot of the whole store, path included, and writes it. If the write fails, the
// store keeps its current contents.
bool padmap_put_back(const PadBindSpec* spec, const PadBindStore& before) {
    PadBindStore* store = padmap_store_for(spec);
    if (!store) return false;
    return edit_and_write(store, [&] { *store = before; });
}

void padmap_forget_pad(const PadBindSpec* spec, const char* path, const char* guid) {
    if (!guid || !*guid) return;
    PadBindStore* store = padmap_load(spec, path);
    if (!store) return;
    // The slot is cleared, so the pad disappears from every section on the rewrite. The file is
    // rewritten even when the GUID had no slot.
    if (PadBindSlot* s = find_slot(store, guid)) *s = PadBindSlot{};
    padmap_write(store);
}

// Example: "cfg/input.ini" with "pads.ini" gives "cfg/pads.ini"; a path with no "/" or "\" gives
// the file name alone.
std::string path_sibling(const char* path, const char* file) {
    const std::string_view p(path ? path : "");
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string(file) : std::string(p.substr(0, slash + 1)) + file;
}

// Releases every store, so the next load of any spec claims a fresh store and re-reads its file.
void padmap_forget_all() {
    for (int i = 0; i < ZQU_PAD_MAX_STORES; ++i) {
        stores[i] = PadBindStore{};
        store_claimed[i] = false;
    }
}
