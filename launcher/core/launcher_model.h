// launcher_model.h - the launcher's one state object and the operations the
// pages call. The pages read the model and change it only through these
// functions; every operation takes the model first, does nothing for a null
// model, clamps values instead of failing, and does nothing for a feature the
// descriptor does not offer.
//
// Index
//   [SECTION] Views, profiles and the model
//   [SECTION] Start, game file and BIOS
//   [SECTION] Settings rows and binding capture
//   [SECTION] The other profiles' rows: setters, cyclers, toggles and labels
//   [SECTION] Prompts, setup and capture sequences
//   [SECTION] Disc set, ROM patch, paks, memory cards and password
//   [SECTION] Jobs, binding stores, the SUPER NINTENDO config.ini, pickers, PLAY and saves
#pragma once

#include <cstdint>

#include "launcher/core/launcher_types.h"
#include "launcher/services/binding_capture.h"
#include "launcher/services/launcher_jobs.h"
#include "launcher/services/picker.h"
#include "launcher/services/snes_config.h"

//-----------------------------------------------------------------------------
// [SECTION] Views, profiles and the model
//-----------------------------------------------------------------------------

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
    uint32_t run_number;   // set by each launcher_model_init: page state kept elsewhere starts over with it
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
    int32_t game_kind;                         // GameKind from the host's check; GAME_KIND_DISK when not judged
    char game_refused[400];                    // why the host would refuse to start the file; "" when it would start

    // Patch results and the MSU-1 offer
    char patched_path[LAUNCHER_PATH];
    char patched_sha1[41];
    char patch_status[256];
    bool msu1_offer, msu1_written;

    // Disc set
    int32_t disc_index;
    char disc_paths[8][LAUNCHER_PATH];
    char disc_labels[8][32];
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
    LauncherJobHost jobs;                      // the job service's view of this model
    char tools_installed[64], tools_latest[64];   // build-tool versions found at start

    // Game password (shown and edited on the save card)
    char password[128];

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
    // A captured key or controller input that a host shortcut already uses
    // (or, captured for a shortcut, a game button of player 1 or 2): nothing
    // is stored until the player swaps the two or cancels.
    struct {
        bool open, pad, host_shortcut;
        int32_t player, row;    // what was being bound (row: the shortcut's index for a shortcut)
        int32_t code;           // the captured key or controller input
        int32_t other_player;   // who holds it: a shortcut (-1) or a player's game button
        int32_t other_row;
    } conflict;
    char key_labels[24][2][32];

    // What a binding capture writes through: the profile's stores, or for
    // host-managed bindings only the profile and flag (the values live in
    // the settings).
    BindingModel binds;

    // Mods view
    int32_t mods_tab;                          // 0 features, 1 installed packages
    char mods_search[96];
    char mods_message[256];                    // the outcome of the last mod operation
    int32_t mods_feature_index;
    int32_t mods_package_index;
};

//-----------------------------------------------------------------------------
// [SECTION] Start, game file and BIOS
//-----------------------------------------------------------------------------

// The profile for a descriptor (never null): by display name, else by the
// features it offers.
const ConsoleProfile* launcher_console_profile(const GameDescriptor* d);
// Zeroes the model and fills it from the settings, the descriptor (null: a two-player ROM host) and the game file
void launcher_model_init(LauncherModel* m, const LauncherSettings* settings, const GameDescriptor* d,
                         const char* initial_game_path);
int32_t launcher_player_count(const LauncherModel* m);  // 1..8; a PlayStation without the multitap shows 2

// Game file
// Selects (empty: clears) the game, sizes and hashes it, syncs the disc set; an .sbi goes to the host's add_sbi
void launcher_set_game_file(LauncherModel* m, const char* path);
// The selected file matches every hash the descriptor gives; false when it gives none
bool launcher_game_recognized(const LauncherModel* m);
// PLAY is live: a readable game, verified (or a good disc verdict), patch and BIOS ready, no job running
bool launcher_can_play(const LauncherModel* m);
const char* launcher_game_path(const LauncherModel* m);  // The selected game file; "" when none
// What PLAY starts: the patched copy when there is one, else the game file
const char* launcher_play_path(const LauncherModel* m);

// BIOS
// Checks settings.bios_path with the host's check and sets bios_accepted and bios_message
void launcher_verify_bios(LauncherModel* m);
// A picked BIOS: accepted it becomes current, refused it is reported; one not compiled in asks to rebuild
void launcher_choose_bios(LauncherModel* m, const char* path);
// Makes path (absolute) the BIOS, forgets a pending switch, verifies and remembers it
void launcher_set_bios_path(LauncherModel* m, const char* path);
// The descriptor needs a BIOS and the check did not say that no file is needed
bool launcher_bios_file_needed(const LauncherModel* m);
bool launcher_bios_missing(const LauncherModel* m);  // A BIOS file is needed and none is accepted
// PLAY must first rebuild for the chosen BIOS (not compiled in, or not accepted without a named one)
bool launcher_play_needs_bios_rebuild(const LauncherModel* m);
void launcher_bios_prompt_open(LauncherModel* m);  // Opens the "BIOS not ready to Play" dialog
void launcher_bios_prompt_close(LauncherModel* m);  // Closes it
void launcher_bios_prompt_use_open_bios(LauncherModel* m);  // Closes it and chooses the open BIOS (an empty path)
// Closes "Switch BIOS?" keeping the current BIOS; a switch begun in setup sends setup back to it
void launcher_switch_bios_cancel(LauncherModel* m);

//-----------------------------------------------------------------------------
// [SECTION] Settings rows and binding capture
//-----------------------------------------------------------------------------

// Settings rows this program shows
void launcher_set_window_scale(LauncherModel* m, int32_t scale);  // 1..6
void launcher_set_fullscreen(LauncherModel* m, int32_t mode);  // 0 windowed, 1 borderless, 2 exclusive
void launcher_toggle_integer_scaling(LauncherModel* m);  // Only where the descriptor offers the row
void launcher_toggle_linear_filter(LauncherModel* m);  // Switching it on turns sharp fractional off
void launcher_change_volume(LauncherModel* m, int32_t step);  // Adds step, kept within 0..100
void launcher_set_deadzone(LauncherModel* m, int32_t player, int32_t value);  // player 0..7, value 0..100 percent
// VIEW_*; leaving the lobby browser stops its refresh; other values are ignored
void launcher_set_view(LauncherModel* m, int32_t view);
void launcher_open_controller_page(LauncherModel* m, int32_t player);  // The controller view for player 0..7
// source 0 none, 1 keyboard, 2 the pad device_index (name, GUID); a profile's pad type follows it
void launcher_set_input_source(LauncherModel* m, int32_t player, int32_t source, int32_t device_index, const char* name,
                               const char* guid);
// Switches it off at once; switching it on opens the confirmation first
void launcher_toggle_skip_launcher(LauncherModel* m);
void launcher_skip_launcher_prompt_close(LauncherModel* m);  // Closes the confirmation without a change
void launcher_skip_launcher_confirm(LauncherModel* m);  // Sets skip_launcher and closes the confirmation
bool launcher_has_defaults(const LauncherModel* m);  // The host gave a defaults block to restore
void launcher_restore_defaults_prompt_open(LauncherModel* m);  // Opens the confirmation, only with a defaults block
void launcher_restore_defaults_prompt_close(LauncherModel* m);  // Closes it without a change
// Takes the defaults, keeping the chosen BIOS, memory cards and paks, and verifies the BIOS again
void launcher_restore_defaults(LauncherModel* m);
// Host-managed bindings: the player's keys and pad buttons back to the defaults
void launcher_reset_player_bindings(LauncherModel* m, int32_t player);
// Host-managed bindings: the shortcut keys and pad buttons back to the host's defaults
void launcher_reset_host_shortcuts(LauncherModel* m);
// "None", "Keyboard" ("Keyboard + Mouse"), or the pad's name, else its GUID
const char* launcher_input_source_label(const LauncherModel* m, int32_t player);
// The profile's binding rows for the player's pad type, 0..24 (12 without a profile)
int32_t launcher_binding_row_count(const LauncherModel* m, int32_t player);

// Binding capture
// Starts a key capture for row when it is a binding row; returns the number of rows
int32_t launcher_capture_key(LauncherModel* m, int32_t row);
int32_t launcher_capture_pad(LauncherModel* m, int32_t row);  // The same for a pad button
// Host-managed bindings: captures shortcut index as a key, or a pad button when gamepad
void launcher_capture_host_shortcut(LauncherModel* m, int32_t index, bool gamepad);
// Waits for hotkey 0..17 (ends any row or camera capture)
void launcher_capture_hotkey(LauncherModel* m, int32_t hotkey);
void launcher_capture_end(LauncherModel* m);  // Ends a row capture and a map-all sequence
void launcher_hotkey_capture_end(LauncherModel* m);  // Ends a hotkey capture
// The captured key into the row (or shortcut) being captured; ignored when none or a pad is awaited
void launcher_store_captured_key(LauncherModel* m, int32_t code);
void launcher_store_captured_pad(LauncherModel* m, int32_t code);  // The same for a pad input
// The open conflict: give the captured input to what was being bound and its old one to the holder, or drop it.
void launcher_conflict_swap(LauncherModel* m);
void launcher_conflict_cancel(LauncherModel* m);

//-----------------------------------------------------------------------------
// [SECTION] The other profiles' rows: setters, cyclers, toggles and labels
//-----------------------------------------------------------------------------

// Setters of the other profiles' rows (gated by the descriptor's offers)
void launcher_sync_renderer_name(LauncherModel* m);  // settings.renderer_id from renderer_index ("" when out of range)
void launcher_set_run_ahead(LauncherModel* m, int32_t frames);  // 0..4 frames
void launcher_set_scanline_strength(LauncherModel* m, int32_t strength);  // 1..100
void launcher_set_gyro_sensitivity(LauncherModel* m, float value);  // 0.25..4
void launcher_set_mouse_sensitivity(LauncherModel* m, float value);  // 0.01..0.5
// button 0..2 gets value (below 0: unbound)
void launcher_set_mouse_button(LauncherModel* m, int32_t button, int32_t value);
void launcher_set_vsync_mode(LauncherModel* m, int32_t mode);  // 1 on, 2 off, 3 adaptive
// Index into the descriptor's renderers (two without a list), then the renderer id
void launcher_select_renderer(LauncherModel* m, int32_t index);
void launcher_set_audio_device(LauncherModel* m, const char* device);  // "": the system default
void launcher_set_hd_pack_folder(LauncherModel* m, const char* folder);  // The HD pack folder as given
void launcher_set_msu1_folder(LauncherModel* m, const char* folder);  // The MSU-1 folder as given
// A shader also selects the OpenGL output and renderer; "" clears it
void launcher_set_shader_path(LauncherModel* m, const char* path);
void launcher_set_solar_country(LauncherModel* m, const char* country);  // Trimmed
void launcher_set_solar_postal_code(LauncherModel* m, const char* code);  // Trimmed
void launcher_set_solar_full_sun(LauncherModel* m, int32_t watts);  // 300..1200 watts
void launcher_set_solar_level(LauncherModel* m, int32_t level);  // 0..8
void launcher_set_solar_fixed(LauncherModel* m, int32_t fixed);  // 0 live, 1 fixed level
// Player 0..1: a type from the profile's list; without one 1..2, a keyboard player only 2
void launcher_set_pad_type(LauncherModel* m, int32_t player, int32_t type);

// Cyclers: each press moves to the next value
void launcher_cycle_antialiasing(LauncherModel* m);  // Off, 2x, 4x, 8x
// The descriptor's aspect names, else the allowed ones of 4:3, 16:9, 21:9; held while locked in fullscreen
void launcher_cycle_aspect(LauncherModel* m);
void launcher_cycle_screen_layout(LauncherModel* m);  // The descriptor's layouts in turn
void launcher_cycle_fmv_filter(LauncherModel* m);  // Nearest, bilinear, sharp, bicubic
void launcher_cycle_sample_rate(LauncherModel* m);  // 32040, 32000, 44100, 48000 Hz
void launcher_cycle_presentation_target(LauncherModel* m);  // Display refresh, then 90, 120, 144, 165, 240 fps
void launcher_cycle_language(LauncherModel* m);  // The descriptor's languages in turn
void launcher_cycle_rewind_buffer(LauncherModel* m);  // 50, 100, 150, 200
void launcher_cycle_rewind_interval(LauncherModel* m);  // 1, 4, 8, 12, 15, 30 frames
void launcher_cycle_scaling_filter(LauncherModel* m);  // Nearest, linear, sharp fractional
void launcher_cycle_screen_model(LauncherModel* m);  // The profile's screen models (four by default)
void launcher_cycle_supersampling(LauncherModel* m);  // 1x to 4x
void launcher_cycle_window_size(LauncherModel* m);  // 960, 1280, 1600, 1920 pixels wide

// Toggles
void launcher_toggle_hd_textures(LauncherModel* m);  // Only where the descriptor offers the row
void launcher_toggle_affine_smoothing(LauncherModel* m);  // Only where offered
void launcher_toggle_frame_blending(LauncherModel* m);  // Only where offered
void launcher_toggle_frame_interpolation(LauncherModel* m);  // Flips the setting
void launcher_toggle_perspective_textures(LauncherModel* m);  // Flips the setting
void launcher_toggle_texture_filter(LauncherModel* m);  // Nearest or bilinear
void launcher_toggle_skip_fmvs(LauncherModel* m);  // Flips the setting
void launcher_toggle_hq_spu(LauncherModel* m);  // Flips the setting
void launcher_toggle_rewind(LauncherModel* m);  // Only where the rewind row is offered
void launcher_toggle_scanlines(LauncherModel* m);  // Only where offered; switching on with no strength sets 50
void launcher_toggle_vsync(LauncherModel* m);  // On and off (adaptive counts as on)
void launcher_toggle_virtual_stylus(LauncherModel* m);  // Only where offered
void launcher_toggle_mouse_invert_x(LauncherModel* m);  // Flips the setting
void launcher_toggle_mouse_invert_y(LauncherModel* m);  // Flips the setting
// PlayStation with three players or more; the current player stays within the count
void launcher_toggle_multitap(LauncherModel* m);
void launcher_toggle_multitap_analog(LauncherModel* m);  // Only while launcher_multitap_analog_available
// The Zapper's mouse switch: in the settings (host-managed bindings) or the NES binding file
void launcher_toggle_zapper_mouse(LauncherModel* m);
void launcher_toggle_zapper_crosshair(LauncherModel* m);  // The same for the crosshair

// Labels and queries. Formatted labels stay valid for the next few label calls.
const char* launcher_hotkey_name(int32_t index);  // Name of hotkey 0..17; "?" outside
const char* launcher_antialiasing_label(const LauncherModel* m);  // "Off", "2x", "4x", "8x"
const char* launcher_aspect_label(const LauncherModel* m);  // The descriptor's aspect name, else 4:3, 16:9 or 21:9
const char* launcher_audio_device_label(const LauncherModel* m);  // The device, or "(system default)"
// The descriptor's layout name; "Default" without a list
const char* launcher_screen_layout_label(const LauncherModel* m);
const char* launcher_fmv_filter_label(const LauncherModel* m);  // "Nearest", "Bilinear", "Sharp", "Bicubic"
const char* launcher_sample_rate_label(const LauncherModel* m);  // "N Hz"
const char* launcher_presentation_target_label(const LauncherModel* m);  // "Display refresh" or "N fps"
const char* launcher_language_label(const LauncherModel* m);  // The descriptor's language name; "" without a list
int32_t launcher_renderer_count(const LauncherModel* m);  // The descriptor's renderers; 2 without a list
// Display name of renderer index (its id when unnamed)
const char* launcher_renderer_label(const LauncherModel* m, int32_t index);
const char* launcher_renderer_name(const LauncherModel* m, int32_t index);  // The same as launcher_renderer_label
const char* launcher_renderer_note(const LauncherModel* m);  // The descriptor's note under the renderer row, or ""
bool launcher_has_renderer_choice(const LauncherModel* m);  // The row is offered and has a renderer to choose
const char* launcher_rewind_buffer_label(const LauncherModel* m);  // The buffer size (50 when not a listed one)
// The interval in frames (15 when not a listed one)
const char* launcher_rewind_interval_label(const LauncherModel* m);
const char* launcher_scaling_filter_label(const LauncherModel* m);  // "Nearest", "Linear" or "Sharp fractional"
int32_t launcher_scanline_strength(const LauncherModel* m);  // 1..100; 50 when unset
// The profile's model name, else Raw, CRT, Composite, Trinitron
const char* launcher_screen_model_label(const LauncherModel* m);
const char* launcher_supersampling_label(const LauncherModel* m);  // "1x" to "4x"
const char* launcher_texture_filter_label(const LauncherModel* m);  // "Nearest" or "Bilinear"
const char* launcher_vsync_label(const LauncherModel* m);  // "On", "Off" or "Adaptive"
const char* launcher_window_size_label(const LauncherModel* m);  // "W × H" for the width and the aspect
bool launcher_multitap_available(const LauncherModel* m);  // PlayStation with more than two players
bool launcher_multitap_enabled(const LauncherModel* m);  // Available and switched on
// Multitap available and the default pad is not digital-only
bool launcher_multitap_analog_available(const LauncherModel* m);
bool launcher_multitap_analog_enabled(const LauncherModel* m);  // Available and switched on
bool launcher_has_virtual_stylus(const LauncherModel* m);  // The descriptor offers it
bool launcher_virtual_stylus_enabled(const LauncherModel* m);  // Offered and switched on
// Netplay is on and the game can take part (a disc needs a good verdict and its serial)
bool launcher_netplay_game_ok(const LauncherModel* m);
bool launcher_current_pad_has_device(const LauncherModel* m);  // The current player is on a pad with a GUID

//-----------------------------------------------------------------------------
// [SECTION] Prompts, setup and capture sequences
//-----------------------------------------------------------------------------

// Prompts and the first-run setup
// Opens the FMV optimise dialog when the host offers the job and none runs
void launcher_fmv_optimize_prompt_open(LauncherModel* m);
void launcher_fmv_optimize_prompt_close(LauncherModel* m);  // Closes it
void launcher_fmv_timing_prompt_close(LauncherModel* m);  // Closes the FMV timing dialog
void launcher_clear_shader(LauncherModel* m);  // Removes the shader, where shaders are offered
// The setup's build-tools step is done or not needed (false while a job runs)
bool launcher_setup_toolchain_ready(const LauncherModel* m);
// Setup's "Continue" can run: game, BIOS, every disc, prepared build and disc verdict in place
bool launcher_setup_can_finish(const LauncherModel* m);
void launcher_setup_finish(LauncherModel* m);  // Leaves setup when it can finish, remembering the paths

// Capture sequences and the keyboard player
// Starts a key capture for row into column 0 or 1; true when it is the second column
bool launcher_capture_key_column(LauncherModel* m, int32_t row, int32_t column);
void launcher_capture_camera_key(LauncherModel* m, int32_t action);  // Waits for the key of camera action 0..11
void launcher_camera_capture_end(LauncherModel* m);  // Ends it
// PlayStation: captures all 24 buttons in order, from the pad when the player has one
void launcher_map_all_bindings(LauncherModel* m);
void launcher_map_all_next(LauncherModel* m);  // The next button of the sequence; after the last it ends
// Player 1 on the keyboard, with or without the mouse (where offered)
void launcher_set_keyboard_input(LauncherModel* m, bool with_mouse);

//-----------------------------------------------------------------------------
// [SECTION] Disc set, ROM patch, paks, memory cards and password
//-----------------------------------------------------------------------------

// Disc set (at most 8 discs; a chosen path overrides the descriptor's default)
bool path_is_sbi(const char* path);  // The name ends in ".sbi" (any case)
int32_t launcher_disc_count(const LauncherModel* m);  // Discs in the set, 0..8
int32_t launcher_current_disc(const LauncherModel* m);  // Index of the current disc; -1 without a set
const char* launcher_disc_label(const LauncherModel* m, int32_t index);  // The disc's label; "" outside the set
// The disc's number (its index + 1 when the set gives none); 0 outside
int32_t launcher_disc_number(const LauncherModel* m, int32_t index);
// The chosen path, else the descriptor's default
const char* launcher_disc_path(const LauncherModel* m, int32_t index);
// File name of the descriptor's default path
const char* launcher_disc_default_name(const LauncherModel* m, int32_t index);
bool launcher_disc_present(const LauncherModel* m, int32_t index);  // The disc's path opens
int32_t launcher_discs_present_count(const LauncherModel* m);  // How many discs of the set open
void launcher_select_disc(LauncherModel* m, int32_t index);  // Makes disc index current and its path the game file
// Sets a disc's path (the game file when current); an .sbi is paired with its disc by the host
void launcher_set_disc_path(LauncherModel* m, int32_t index, const char* path);
// The current disc from the game file, and its number into the settings
void launcher_sync_disc_index(LauncherModel* m);
// Looks beside the first present disc for the others by their numbered names; how many were found
int32_t launcher_locate_discs(LauncherModel* m);
// Disc profiles: the verdict of the host's or profile's inspection, else the disc taken on trust
void launcher_inspect_disc(LauncherModel* m);

// ROM patch and MSU-1
// Sets the patch file (on when not empty) and drops a patched copy
void launcher_set_rom_patch_path(LauncherModel* m, const char* path);
void launcher_toggle_rom_patch(LauncherModel* m);  // On and off; without a patch file it stays off and says so
void launcher_clear_rom_patch(LauncherModel* m);  // Forgets the patch, its patched copy and their hashes
void launcher_toggle_msu1_music(LauncherModel* m);  // Only where MSU-1 is offered
void launcher_skip_msu1_patch(LauncherModel* m);  // Declines the MSU-1 offer for this game
// Writes the ".msu1" copy beside the game file and selects it; reports to stderr.
bool launcher_write_msu1_rom(LauncherModel* m);

// Controller paks (players 0..3) and memory card slots (0, 1)
int32_t launcher_pak_slot_count(const LauncherModel* m);  // Players with a pak slot, 0..4
// Runs the host's pak check on the player's cartridge and save
void launcher_refresh_pak(LauncherModel* m, int32_t player);
// Sets the Transfer Pak's cartridge (a path also selects the pak), and checks it
void launcher_set_pak_cartridge(LauncherModel* m, int32_t player, const char* path);
// Sets the player's save for it, and checks it
void launcher_set_pak_save(LauncherModel* m, int32_t player, const char* path);
void launcher_cart_slot_clear(LauncherModel* m, int32_t player);  // Empties the player's pak slot
void launcher_toggle_pak_kind(LauncherModel* m, int32_t player);  // Transfer Pak or none
bool launcher_pak_state(const LauncherModel* m, int32_t player);  // The player has a Transfer Pak (kind 1, or 0 with a cartridge)
// Reads memory card slot 0..1's status through the host (after sweeping a killed write)
void launcher_refresh_media_slot(LauncherModel* m, int32_t slot);
// Sets the slot's card file and reads its status
void launcher_memcard_select(LauncherModel* m, int32_t slot, const char* path);
// Writes a blank card at path and selects it; false when it cannot
bool launcher_memcard_create(LauncherModel* m, int32_t slot, const char* path);
void launcher_toggle_memory_card(LauncherModel* m, int32_t slot);  // Slot 0..1 in use or not
// The slot's status bits; without a host check, the profile's probe or a fixed value
uint16_t launcher_media_slot_status(const LauncherModel* m, int32_t slot);

// Game password: a 22-byte record in the game's save file, or a text file.
// The game's password from its save record (when valid) or text file into m->password
void password_load(LauncherModel* m);
// Twelve digits 1..8 into the save record (the file rewritten atomically), or the text into the text file
bool password_save(LauncherModel* m, const char* text);

//-----------------------------------------------------------------------------
// [SECTION] Jobs, binding stores, the SUPER NINTENDO config.ini, pickers, PLAY and saves
//-----------------------------------------------------------------------------

// Jobs: the model's job host record wired to this model. The frame loop polls
// while a job runs; run_window waits for the prepare thread before it returns.
// Wires the job host to the model and takes the descriptor's job callbacks
void launcher_jobs_attach(LauncherModel* m);
void launcher_job_poll(LauncherModel* m);  // Once per frame while a job runs: its progress and result into the model
// Selects disc_path and starts the prepare job (when offered and none runs)
void launcher_job_start_prepare(LauncherModel* m, const char* disc_path);
void launcher_job_start_toolchain(LauncherModel* m);  // Starts the build-tools step (download or detect)
void launcher_job_start_fmv_optimize(LauncherModel* m);  // Starts the FMV optimise job
void launcher_job_start_fmv_timing(LauncherModel* m);  // Starts the FMV timing job
// "Generate & rebuild": the build-tools gate, then a prepare of the game file
void launcher_job_start_generate(LauncherModel* m);
void launcher_setup_generate(LauncherModel* m);  // The same when every gate of the block reason passes
// Why "Generate & rebuild" cannot run; null when it can
const char* launcher_setup_generate_block_reason(LauncherModel* m);
void launcher_setup_keep_toolchain(LauncherModel* m);  // Keeps the installed build tools instead of updating them
void launcher_restore_previous_bios(LauncherModel* m);  // Puts back the BIOS a refused or failed switch replaced
// "BIOS not ready to Play": generate and rebuild with the current BIOS.
void launcher_bios_prompt_rebuild(LauncherModel* m);
// "Switch BIOS?": take the newly chosen BIOS and generate and rebuild for it.
void launcher_switch_bios_rebuild(LauncherModel* m);

// Binding stores: loaded once after the model, the players mirrored into
// them, pads matched every frame and the PlayStation pads saved at PLAY.
// Builds the binding model for the profile and loads its stores (config.ini or binding files)
void launcher_binds_load(LauncherModel* m);
void launcher_binds_sync_players(LauncherModel* m);  // Each player's source, pad and deadzone into the binding model
// Matches the connected pads to their saved profiles and names
void launcher_binds_sync_pads(LauncherModel* m, const ConnectedPad* pads, int count);
// Saves the connected PlayStation pads' profiles
void launcher_binds_save_pads(LauncherModel* m, const ConnectedPad* pads, int count);

// The SUPER NINTENDO profile's config.ini: read into the settings block before
// the model is built (not when opened from a running game), and the values
// changed since the snapshot written back after the launcher closes.
// SUPER NINTENDO descriptors only: the file's values over the settings
void launcher_snes_config_load(const GameDescriptor* d, LauncherSettings* settings);
// Writes the values that differ from snapshot
void launcher_snes_config_save(const LauncherModel* m, const LauncherSettings& snapshot);

// Pickers: the requests with the model's game file as the built-in browser's
// fallback start.
void picker_run(LauncherModel* m, PickerRequest request);  // Runs the request (zenity, kdialog or the built-in browser)
void picker_begin_builtin(LauncherModel* m, PickerRequest request);  // Opens the request in the built-in browser
// Asks for a file to open; completion gets the path, or null when cancelled
void picker_request_open(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion);
// Asks for a file to save
void picker_request_save(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion);
// Asks for a folder
void picker_request_folder(LauncherModel* m, const char* title, std::function<void(const char*)> completion);

// Before PLAY: the patched copy, or with no patch offered only the source path.
// Writes the patched copy into the host's folder (or reuses it); false with patch_status saying why
bool launcher_apply_rom_patch(LauncherModel* m);

// Battery saves. The save is removed only once its ".bak" copy is complete;
// copies go to a temporary file renamed over the target.
// Copies source over target atomically; false when either cannot be read or written
bool file_copy(const char* source, const char* target);
bool launcher_move_to_backup(LauncherModel* m);  // Copies the battery save to "<save>.bak", then removes the save
// Backs up the current save to ".bak", then copies path over it
bool launcher_import_save(LauncherModel* m, const char* path);
