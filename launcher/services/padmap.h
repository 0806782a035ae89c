// padmap.h - the gamepad mapping file "input.ini" of the PlayStation and
// Nintendo 64 profiles: a general mapping of console actions to SDL
// game-controller inputs ("a", "dpup", "lefty-"), the pads seen before
// ([gamepads], GUID = name) and per pad ([mapping.<guid>]) its overrides,
// deadzone and name. `PadBindStore` is the in-memory copy of one file,
// described by a constant `PadBindSpec`; lines and sections of the product
// that are not ours survive every rewrite. Rewrites are atomic.
#pragma once

#include <string>

constexpr int PADMAP_MAX_ACTIONS = 24;
constexpr int PADMAP_MAX_SLOTS = 16;
constexpr int ZQU_PAD_MAX_STORES = 4;
constexpr size_t PADMAP_VALUE_MAX = 47;
constexpr size_t PADMAP_GUID_MAX = 39;
constexpr size_t PADMAP_NAME_MAX = 63;

struct PadBindSpec {
    const char* const* action_names;
    const char* const* default_values;
    int action_count;
    int repair_first, repair_count;  // actions whose swapped defaults are repaired on load
    int default_deadzone;            // percent
    int key_width;                   // 0: the longest action name, at least 11
    const char* header;              // written when the file holds nothing of the product's
    const char* const* format_markers;  // a file without a line starting with one is rewritten
    int marker_count;
};

extern const PadBindSpec psx_pad_spec;
extern const PadBindSpec n64_pad_spec;

struct PadBindSlot {
    std::string guid;
    std::string name;
    bool name_custom = false;
    int deadzone = 0;
    std::string overrides[PADMAP_MAX_ACTIONS];
    bool used = false;
};

struct PadBindStore {
    const PadBindSpec* spec = nullptr;
    std::string general[PADMAP_MAX_ACTIONS];
    PadBindSlot slots[PADMAP_MAX_SLOTS];
    bool loaded = false;
    std::string path;
};

// The store for this binding layout, claimed on first use; null (with a message) when all are taken.
PadBindStore* padmap_store_for(const PadBindSpec* spec);
// Loads the file when the store is not loaded or the path differs (null path: "input.ini").
PadBindStore* padmap_load(const PadBindSpec* spec, const char* path);
PadBindStore* padmap_reload(const PadBindSpec* spec, const char* path);
// The used slot of guid, else a new one; null when all 16 are used.
PadBindSlot* padmap_slot(PadBindStore* store, const char* guid);

int padmap_deadzone(const PadBindSpec* spec, const char* path, const char* guid);
std::string padmap_pad_name(const PadBindSpec* spec, const char* path, const char* guid);
bool padmap_name_custom(const PadBindSpec* spec, const char* path, const char* guid);
int padmap_profile_count(const PadBindSpec* spec, const char* path);
bool padmap_saved_pad(const PadBindSpec* spec, const char* path, int i, std::string* guid, std::string* name);
std::string padmap_binding_text(const PadBindSpec* spec, const char* path, const char* guid, int action);

// The edits below rewrite the file; one the file does not take is undone in
// the store too and returns false (with errno from the failing call).
bool padmap_set_binding(const PadBindSpec* spec, const char* path, const char* guid, int action, int kind, int index,
                        int direction);
bool padmap_update_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* detected_name,
                       int deadzone);
void padmap_rename_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* name);
void padmap_save_pad(const PadBindSpec* spec, const char* path, const char* guid, const char* name, bool custom,
                     int deadzone);
bool padmap_reset_pad(const PadBindSpec* spec, const char* path, const char* guid);
// Rewrites the file from a copy of the store taken before an edit, undoing it.
bool padmap_put_back(const PadBindSpec* spec, const PadBindStore& before);
void padmap_forget_pad(const PadBindSpec* spec, const char* path, const char* guid);
// Rewrites the store's file; false when it cannot be written.
bool padmap_write(PadBindStore* store);

// The folder of path (up to its last "/" or "\") followed by file.
std::string path_sibling(const char* path, const char* file);
// Display name of a pad: name unless empty or "Gamepad"; else "Controller",
// "Controller <guid>" (short GUID) or "Controller ...<last 8 of guid>".
std::string pad_display_name(const std::string& name, const std::string& guid);

// Releases every store (tests start from a clean process state).
void padmap_forget_all();
