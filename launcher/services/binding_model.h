// binding_model.h - the one layer through which the launcher's pages reach
// each console profile's binding store: set a player's key or controller
// input for a row, reset a player, and refill the label texts the pages draw.
// Operations dispatch on the profile id ("psx", "n64", "nes", "snes",
// "genesis", "gb"/"gbc", anything else generic). Players are 1..8 and rows
// the profile's binding rows; anything out of range does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BIND_PLAYERS = 8;
constexpr int BIND_ROWS = 24;
constexpr int BIND_CELL = 32;  // label cells hold 31 characters
constexpr int BIND_CAMERA_CELLS = 12;
constexpr int BIND_HOTKEY_CELLS = 18;
constexpr int BIND_SOURCE_KEYBOARD = 1;
constexpr int BIND_SOURCE_GAMEPAD = 2;

struct BindingLabels {
    char key_primary[BIND_PLAYERS][BIND_ROWS][BIND_CELL];
    char key_alternate[BIND_PLAYERS][BIND_ROWS][BIND_CELL];
    char pad[BIND_PLAYERS][BIND_ROWS][BIND_CELL];
    char camera[BIND_CAMERA_CELLS][BIND_CELL];
    char hotkey[BIND_HOTKEY_CELLS][BIND_CELL];
    char pad_name[BIND_PLAYERS][64];
    int32_t device_id[BIND_PLAYERS];
};

// What the binding layer reads of a player in the launcher model.
struct BindingPlayer {
    int input_source;  // BIND_SOURCE_GAMEPAD: on a gamepad
    char guid[40];
    char display_name[64];
    int deadzone;
};

// The model's binding state: profile, players, labels and the stores' paths.
struct BindingModel {
    char profile_id[16];
    bool host_managed;             // "nes" with bindings in the settings record
    int settings_zapper_mouse;     // the settings record's Zapper fields (on when >= 0)
    int settings_zapper_crosshair;
    BindingPlayer players[BIND_PLAYERS];
    BindingLabels labels;
    bool zapper_mouse, zapper_crosshair;
    char config_path[1024];   // "" means "config.ini"
    char binding_path[1024];  // "" means the profile's default file
    char psx_mapping_path[1024];
    char n64_mapping_path[1024];
    int player_count;  // players the profile shows (the pad sync walks these)
    // Why the last binding change could not be saved (the change is undone);
    // empty once a change is saved. The controls page shows it.
    char write_error[256];
    // The model's input-source operation; null sets the player's fields here.
    void* user;
    void (*set_input_source)(void* user, int player, int source, int32_t device_id, const char* name, const char* guid);
};

// A connected game controller as the frame loop lists it.
struct ConnectedPad {
    int32_t device_id;
    char name[64];
    char guid[40];
};

// Stores the paths, loads the profile's stores and fills every label.
void binds_load_all(BindingModel* m, const char* config_path, const char* binding_path);
void binds_refresh_player(BindingModel* m, int player);
void binds_refresh_labels(BindingModel* m);
void binds_nes_camera_labels(BindingModel* m);

// The edits below write the profile's binding file; each returns false (and
// fills write_error) when it could not, leaving the store and labels as the
// file has them.
bool binds_set_key(BindingModel* m, int player, int row, int code);
bool binds_set_key_slot(BindingModel* m, int player, int row, int column, int code);
bool binds_set_pad_input(BindingModel* m, int player, int row, int kind, int index, int direction);
bool binds_n64_set_input(BindingModel* m, int player, int row, int column, int kind, int value);
bool binds_reset_player(BindingModel* m, int player);
// The 3D-camera key of the NES file (0 unbinds); relabels the camera cells.
bool binds_nes_set_camera_key(BindingModel* m, int action, int code);
// Records the outcome of a binding-file write for the page (see write_error).
bool binds_note_write(BindingModel* m, bool written, const char* file);

// [SECTION] Gamepad profiles (PlayStation and Nintendo 64 mapping files)
void binds_psx_pad_names(BindingModel* m);
void binds_psx_sync_pads(BindingModel* m, const ConnectedPad* pads, int count);  // every frame
void binds_psx_save_pads(BindingModel* m, const ConnectedPad* pads, int count);  // at PLAY or restart
void binds_psx_apply_pad_profile(BindingModel* m, int player_index);            // 0..7
void binds_psx_save_pad_profile(BindingModel* m, int player);
void binds_n64_save_pad_profile(BindingModel* m, int player);
void binds_psx_rename_pad(BindingModel* m, int player, const char* name);
void binds_n64_rename_pad(BindingModel* m, int player, const char* name);
void binds_psx_delete_pad(BindingModel* m, int player);
void binds_n64_delete_pad(BindingModel* m, int player);
int binds_psx_saved_pad_count(BindingModel* m);
bool binds_psx_saved_pad(BindingModel* m, int i, char* guid, size_t guid_size, char* name, size_t name_size);
bool binds_psx_pad_named(BindingModel* m, const char* guid);
bool binds_psx_save_keys(BindingModel* m, int player);
bool binds_nes_reset_camera(BindingModel* m);

// [SECTION] SUPER NINTENDO controller profiles ([Controller.<guid>] of config.ini)
void binds_snes_apply_pad_profile(BindingModel* m, int player);  // 1 or 2
void binds_snes_save_pad_profile(BindingModel* m, int player);
void binds_snes_rename_pad(BindingModel* m, int player, const char* name);
void binds_snes_delete_pad_profile(BindingModel* m, int player);
void binds_snes_sync_pads(BindingModel* m, const ConnectedPad* pads, int count);

bool binds_profile_is_gb(const BindingModel* m);
// The profile's binding file (the descriptor's path or the default name).
const char* binds_file_path(const BindingModel* m);
