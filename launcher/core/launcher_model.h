// launcher_model.h - the launcher's one state object and the operations the
// pages call. The pages read the model and change it only through these
// functions; every operation takes the model first, does nothing for a null
// model, clamps values instead of failing, and does nothing for a feature the
// descriptor does not offer.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_types.h"
#include "launcher/services/binding_capture.h"

enum LauncherView : int32_t {
    VIEW_DASHBOARD = 0, VIEW_SETTINGS = 1, VIEW_CONTROLLER = 2, VIEW_LOBBY_BROWSER = 3, VIEW_MODS = 4,
    VIEW_ASSIST_TOOLS = 5, VIEW_CREDITS = 6, VIEW_LOBBY = 7, VIEW_NETPLAY_MODE = 8, VIEW_SIGN_IN = 9,
};

enum LauncherAction : int32_t { ACTION_NONE = 0, ACTION_PLAY = 1, ACTION_QUIT = 2, ACTION_RESTART = 3 };

struct ButtonRow {
    const char* label;
    int32_t row;
};

struct PadTypeInfo {
    int32_t id;
    const char* name;
    int32_t row_count;
};

// Which cards, sections and pages a console shows, and its lists.
struct ConsoleProfile {
    const char* id;
    const char* display_name;
    const char* second_id;
    const char* media_noun;
    const ButtonRow* button_rows;
    int32_t button_row_count;
    const char* pad_picture;
    const char* analog_pad_picture;
    const char* digital_pad_picture;
    int32_t max_players;
    uint32_t psx_genesis_flag;
    int32_t keyboard_columns;
    const PadTypeInfo* pad_types;
    int32_t pad_type_count;
    uint32_t own_pak_slots;
    int32_t save_card_kinds[2];
    bool (*media_slot_probe)(const LauncherModel* m, int slot);
    uint32_t extra_setting_range;
    uint32_t media_kind;                       // 1: disc-based
    int32_t (*disc_inspection)(const char* game_path, DiscInspection* out);
    uint32_t hotkey_mask;
    const char* const* dashboard_cards;        // null-ended
    const char* const* settings_sections;
    const char* const* pages;
    const char* const* screen_model_names;
    int32_t screen_model_count;
    const char* const* game_patterns;
    int32_t game_pattern_count;
    const char* game_type_text;
    const char* const* renderer_names;         // two names
    uint32_t hide_sample_rate;
    const char* brand_picture;                 // "brand_mark.tga" when null, none when ""
    const char* wordmark_picture;
};

constexpr int LAUNCHER_PATH = 512;

struct LauncherModel {
    // Descriptor copies
    char title[256];
    char region[64];
    char console_name[64];
    char rom_cfg_path[1100];
    GameDescriptor desc;                       // the host's record as given (borrowed pointers)
    bool has_desc;
    int32_t players;
    int32_t hotkey_count;
    int32_t pak_slots;
    int32_t disc_count;
    bool netplay_on;
    int32_t lobby_view_size_count;
    int32_t assist_min, assist_max;
    const ConsoleProfile* profile;
    bool descriptor_is_snes;

    // Game file
    bool game_selected;
    char game_path[LAUNCHER_PATH];
    char game_name[128];
    char game_size[48];
    char game_sha1[41];
    bool crc_match, sha256_match, sha1_match;

    // Patch results and the MSU-1 offer
    char patched_path[LAUNCHER_PATH];
    char patched_sha1[41];
    char patch_status[256];
    bool msu1_offer, msu1_written;

    // Disc set
    int32_t disc_index;
    char disc_paths[8][LAUNCHER_PATH];
    DiscInspection disc;

    // Settings
    LauncherSettings settings;
    LauncherSettings defaults;
    bool has_defaults;
    int32_t default_hotkey_key[8], default_hotkey_pad[8];

    // Media and pak slots
    uint16_t media_status[2];
    bool media_known[2], media_present[2], media_created[2];
    uint8_t pak_result[4][152];
    bool pak_ok[4];

    // BIOS
    bool bios_accepted, bios_retail, bios_not_compiled_in, bios_no_file_needed;
    char bios_message[256];
    bool switch_bios_prompt, bios_not_ready_prompt;
    bool bios_rejected;
    char bios_new_path[LAUNCHER_PATH];
    char bios_previous_path[LAUNCHER_PATH];
    bool bios_previous_saved;

    // UI state
    LauncherView view;
    int32_t action;                            // LauncherAction
    int32_t current_player;
    bool skip_launcher_prompt, fmv_optimize_prompt, fmv_timing_prompt, restore_defaults_prompt;
    bool lobby_refresh;
    char status[256];
    char error[256];

    // Jobs and setup
    bool job_running;
    bool setup_needed;
    bool in_setup;
    float job_fraction;
    char job_label[128];
    char restart_target[LAUNCHER_PATH];

    // Netplay
    char netplay_name[64];
    char netplay_server[256];
    char lobby_name[96];
    char host_port[16], join_port[16];
    char detect_text[64];
    char lan_address[96];
    int32_t netplay_seats;
    int32_t frame_delay, frame_window;

    // Pads and capture
    int32_t pad_instance[8];
    char pad_name[8][64];
    BindingCapture capture;
    char key_labels[24][2][32];
    char hotkey_labels[18][32];

    // What a binding capture writes through: the profile's stores, or for
    // host-managed bindings only the profile and flag (the values live in
    // the settings).
    BindingModel binds;
};

// The profile for a descriptor (never null): by display name, else by the
// features it offers.
const ConsoleProfile* launcher_console_profile(const GameDescriptor* d);
void launcher_model_init(LauncherModel* m, const LauncherSettings* settings, const GameDescriptor* d,
                         const char* initial_game_path);
int32_t launcher_player_count(const LauncherModel* m);

// Game file
void launcher_set_game_file(LauncherModel* m, const char* path);
bool launcher_game_recognized(const LauncherModel* m);
bool launcher_can_play(const LauncherModel* m);
const char* launcher_game_path(const LauncherModel* m);
const char* launcher_play_path(const LauncherModel* m);

// BIOS
void launcher_verify_bios(LauncherModel* m);
void launcher_choose_bios(LauncherModel* m, const char* path);
void launcher_set_bios_path(LauncherModel* m, const char* path);
bool launcher_bios_file_needed(const LauncherModel* m);
bool launcher_bios_missing(const LauncherModel* m);
bool launcher_play_needs_bios_rebuild(const LauncherModel* m);
void launcher_bios_prompt_open(LauncherModel* m);
void launcher_bios_prompt_close(LauncherModel* m);
void launcher_bios_prompt_use_open_bios(LauncherModel* m);
void launcher_switch_bios_cancel(LauncherModel* m);

// Settings rows this program shows
void launcher_set_window_scale(LauncherModel* m, int32_t scale);
void launcher_set_fullscreen(LauncherModel* m, int32_t mode);
void launcher_toggle_integer_scaling(LauncherModel* m);
void launcher_toggle_linear_filter(LauncherModel* m);
void launcher_change_volume(LauncherModel* m, int32_t step);
void launcher_set_deadzone(LauncherModel* m, int32_t player, int32_t value);
void launcher_set_view(LauncherModel* m, int32_t view);
void launcher_open_controller_page(LauncherModel* m, int32_t player);
void launcher_set_input_source(LauncherModel* m, int32_t player, int32_t source, int32_t device_index, const char* name,
                               const char* guid);
void launcher_toggle_skip_launcher(LauncherModel* m);
void launcher_skip_launcher_prompt_close(LauncherModel* m);
void launcher_skip_launcher_confirm(LauncherModel* m);
bool launcher_has_defaults(const LauncherModel* m);
void launcher_restore_defaults_prompt_open(LauncherModel* m);
void launcher_restore_defaults_prompt_close(LauncherModel* m);
void launcher_restore_defaults(LauncherModel* m);
void launcher_reset_player_bindings(LauncherModel* m, int32_t player);
void launcher_reset_host_shortcuts(LauncherModel* m);
const char* launcher_input_source_label(const LauncherModel* m, int32_t player);
int32_t launcher_binding_row_count(const LauncherModel* m, int32_t player);

// Binding capture
int32_t launcher_capture_key(LauncherModel* m, int32_t row);
int32_t launcher_capture_pad(LauncherModel* m, int32_t row);
void launcher_capture_host_shortcut(LauncherModel* m, int32_t index, bool gamepad);
void launcher_capture_hotkey(LauncherModel* m, int32_t hotkey);
void launcher_capture_end(LauncherModel* m);
void launcher_hotkey_capture_end(LauncherModel* m);
void launcher_store_captured_key(LauncherModel* m, int32_t code);
void launcher_store_captured_pad(LauncherModel* m, int32_t code);

// Before PLAY: the patched copy, or with no patch offered only the source path.
bool launcher_apply_rom_patch(LauncherModel* m);

// Battery saves. The save is removed only once its ".bak" copy is complete;
// copies go to a temporary file renamed over the target.
bool file_copy(const char* source, const char* target);
bool launcher_move_to_backup(LauncherModel* m);
bool launcher_import_save(LauncherModel* m, const char* path);
