// launcher_model.h - the launcher's one state object and the operations the
// pages call. The pages read the model and change it only through these
// functions; every operation takes the model first, does nothing for a null
// model, clamps values instead of failing, and does nothing for a feature the
// descriptor does not offer.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_types.h"
#include "launcher/services/binding_capture.h"
#include "launcher/services/launcher_jobs.h"
#include "launcher/services/picker.h"
#include "launcher/services/snes_config.h"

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
    char game_refused[400];                    // why the host's loader would refuse the file; "" when it would start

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
// The open conflict: give the captured input to what was being bound and its old one to the holder, or drop it.
void launcher_conflict_swap(LauncherModel* m);
void launcher_conflict_cancel(LauncherModel* m);

// Setters of the other profiles' rows (gated by the descriptor's offers)
void launcher_sync_renderer_name(LauncherModel* m);
void launcher_set_run_ahead(LauncherModel* m, int32_t frames);
void launcher_set_scanline_strength(LauncherModel* m, int32_t strength);
void launcher_set_gyro_sensitivity(LauncherModel* m, float value);
void launcher_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_set_mouse_button(LauncherModel* m, int32_t button, int32_t value);
void launcher_set_vsync_mode(LauncherModel* m, int32_t mode);
void launcher_select_renderer(LauncherModel* m, int32_t index);
void launcher_set_audio_device(LauncherModel* m, const char* device);
void launcher_set_hd_pack_folder(LauncherModel* m, const char* folder);
void launcher_set_msu1_folder(LauncherModel* m, const char* folder);
void launcher_set_shader_path(LauncherModel* m, const char* path);
void launcher_set_solar_country(LauncherModel* m, const char* country);
void launcher_set_solar_postal_code(LauncherModel* m, const char* code);
void launcher_set_solar_full_sun(LauncherModel* m, int32_t watts);
void launcher_set_solar_level(LauncherModel* m, int32_t level);
void launcher_set_solar_fixed(LauncherModel* m, int32_t fixed);
void launcher_set_pad_type(LauncherModel* m, int32_t player, int32_t type);

// Cyclers: each press moves to the next value
void launcher_cycle_antialiasing(LauncherModel* m);
void launcher_cycle_aspect(LauncherModel* m);
void launcher_cycle_screen_layout(LauncherModel* m);
void launcher_cycle_fmv_filter(LauncherModel* m);
void launcher_cycle_sample_rate(LauncherModel* m);
void launcher_cycle_presentation_target(LauncherModel* m);
void launcher_cycle_language(LauncherModel* m);
void launcher_cycle_rewind_buffer(LauncherModel* m);
void launcher_cycle_rewind_interval(LauncherModel* m);
void launcher_cycle_scaling_filter(LauncherModel* m);
void launcher_cycle_screen_model(LauncherModel* m);
void launcher_cycle_supersampling(LauncherModel* m);
void launcher_cycle_window_size(LauncherModel* m);

// Toggles
void launcher_toggle_hd_textures(LauncherModel* m);
void launcher_toggle_affine_smoothing(LauncherModel* m);
void launcher_toggle_frame_blending(LauncherModel* m);
void launcher_toggle_frame_interpolation(LauncherModel* m);
void launcher_toggle_perspective_textures(LauncherModel* m);
void launcher_toggle_texture_filter(LauncherModel* m);
void launcher_toggle_skip_fmvs(LauncherModel* m);
void launcher_toggle_hq_spu(LauncherModel* m);
void launcher_toggle_rewind(LauncherModel* m);
void launcher_toggle_scanlines(LauncherModel* m);
void launcher_toggle_vsync(LauncherModel* m);
void launcher_toggle_virtual_stylus(LauncherModel* m);
void launcher_toggle_mouse_invert_x(LauncherModel* m);
void launcher_toggle_mouse_invert_y(LauncherModel* m);
void launcher_toggle_multitap(LauncherModel* m);
void launcher_toggle_multitap_analog(LauncherModel* m);
void launcher_toggle_zapper_mouse(LauncherModel* m);
void launcher_toggle_zapper_crosshair(LauncherModel* m);

// Labels and queries. Formatted labels stay valid for the next few label calls.
const char* launcher_hotkey_name(int32_t index);
const char* launcher_antialiasing_label(const LauncherModel* m);
const char* launcher_aspect_label(const LauncherModel* m);
const char* launcher_audio_device_label(const LauncherModel* m);
const char* launcher_screen_layout_label(const LauncherModel* m);
const char* launcher_fmv_filter_label(const LauncherModel* m);
const char* launcher_sample_rate_label(const LauncherModel* m);
const char* launcher_presentation_target_label(const LauncherModel* m);
const char* launcher_language_label(const LauncherModel* m);
int32_t launcher_renderer_count(const LauncherModel* m);
const char* launcher_renderer_label(const LauncherModel* m, int32_t index);
const char* launcher_renderer_name(const LauncherModel* m, int32_t index);
const char* launcher_renderer_note(const LauncherModel* m);
bool launcher_has_renderer_choice(const LauncherModel* m);
const char* launcher_rewind_buffer_label(const LauncherModel* m);
const char* launcher_rewind_interval_label(const LauncherModel* m);
const char* launcher_scaling_filter_label(const LauncherModel* m);
int32_t launcher_scanline_strength(const LauncherModel* m);
const char* launcher_screen_model_label(const LauncherModel* m);
const char* launcher_supersampling_label(const LauncherModel* m);
const char* launcher_texture_filter_label(const LauncherModel* m);
const char* launcher_vsync_label(const LauncherModel* m);
const char* launcher_window_size_label(const LauncherModel* m);
bool launcher_multitap_available(const LauncherModel* m);
bool launcher_multitap_enabled(const LauncherModel* m);
bool launcher_multitap_analog_available(const LauncherModel* m);
bool launcher_multitap_analog_enabled(const LauncherModel* m);
bool launcher_has_virtual_stylus(const LauncherModel* m);
bool launcher_virtual_stylus_enabled(const LauncherModel* m);
bool launcher_netplay_game_ok(const LauncherModel* m);
bool launcher_current_pad_has_device(const LauncherModel* m);

// Prompts and the first-run setup
void launcher_fmv_optimize_prompt_open(LauncherModel* m);
void launcher_fmv_optimize_prompt_close(LauncherModel* m);
void launcher_fmv_timing_prompt_close(LauncherModel* m);
void launcher_clear_shader(LauncherModel* m);
bool launcher_setup_toolchain_ready(const LauncherModel* m);
bool launcher_setup_can_finish(const LauncherModel* m);
void launcher_setup_finish(LauncherModel* m);

// Capture sequences and the keyboard player
bool launcher_capture_key_column(LauncherModel* m, int32_t row, int32_t column);
void launcher_capture_camera_key(LauncherModel* m, int32_t action);
void launcher_camera_capture_end(LauncherModel* m);
void launcher_map_all_bindings(LauncherModel* m);
void launcher_map_all_next(LauncherModel* m);
void launcher_set_keyboard_input(LauncherModel* m, bool with_mouse);

// Disc set (at most 8 discs; a chosen path overrides the descriptor's default)
bool path_is_sbi(const char* path);
int32_t launcher_disc_count(const LauncherModel* m);
int32_t launcher_current_disc(const LauncherModel* m);
const char* launcher_disc_label(const LauncherModel* m, int32_t index);
int32_t launcher_disc_number(const LauncherModel* m, int32_t index);
const char* launcher_disc_path(const LauncherModel* m, int32_t index);
const char* launcher_disc_default_name(const LauncherModel* m, int32_t index);
bool launcher_disc_present(const LauncherModel* m, int32_t index);
int32_t launcher_discs_present_count(const LauncherModel* m);
void launcher_select_disc(LauncherModel* m, int32_t index);
void launcher_set_disc_path(LauncherModel* m, int32_t index, const char* path);
void launcher_sync_disc_index(LauncherModel* m);
int32_t launcher_locate_discs(LauncherModel* m);
void launcher_inspect_disc(LauncherModel* m);

// ROM patch and MSU-1
void launcher_set_rom_patch_path(LauncherModel* m, const char* path);
void launcher_toggle_rom_patch(LauncherModel* m);
void launcher_clear_rom_patch(LauncherModel* m);
void launcher_toggle_msu1_music(LauncherModel* m);
void launcher_skip_msu1_patch(LauncherModel* m);
// Writes the ".msu1" copy beside the game file and selects it; reports to stderr.
bool launcher_write_msu1_rom(LauncherModel* m);

// Controller paks (players 0..3) and memory card slots (0, 1)
int32_t launcher_pak_slot_count(const LauncherModel* m);
void launcher_refresh_pak(LauncherModel* m, int32_t player);
void launcher_set_pak_cartridge(LauncherModel* m, int32_t player, const char* path);
void launcher_set_pak_save(LauncherModel* m, int32_t player, const char* path);
void launcher_cart_slot_clear(LauncherModel* m, int32_t player);
void launcher_toggle_pak_kind(LauncherModel* m, int32_t player);
bool launcher_pak_state(const LauncherModel* m, int32_t player);
void launcher_refresh_media_slot(LauncherModel* m, int32_t slot);
void launcher_memcard_select(LauncherModel* m, int32_t slot, const char* path);
bool launcher_memcard_create(LauncherModel* m, int32_t slot, const char* path);
void launcher_toggle_memory_card(LauncherModel* m, int32_t slot);
uint16_t launcher_media_slot_status(const LauncherModel* m, int32_t slot);

// Game password: a 22-byte record in the game's save file, or a text file.
void password_load(LauncherModel* m);
bool password_save(LauncherModel* m, const char* text);

// Jobs: the model's job host record wired to this model. The frame loop polls
// while a job runs; run_window waits for the prepare thread before it returns.
void launcher_jobs_attach(LauncherModel* m);
void launcher_job_poll(LauncherModel* m);
void launcher_job_start_prepare(LauncherModel* m, const char* disc_path);
void launcher_job_start_toolchain(LauncherModel* m);
void launcher_job_start_fmv_optimize(LauncherModel* m);
void launcher_job_start_fmv_timing(LauncherModel* m);
void launcher_job_start_generate(LauncherModel* m);
void launcher_setup_generate(LauncherModel* m);
const char* launcher_setup_generate_block_reason(LauncherModel* m);
void launcher_setup_keep_toolchain(LauncherModel* m);
void launcher_restore_previous_bios(LauncherModel* m);
// "BIOS not ready to Play": generate and rebuild with the current BIOS.
void launcher_bios_prompt_rebuild(LauncherModel* m);
// "Switch BIOS?": take the newly chosen BIOS and generate and rebuild for it.
void launcher_switch_bios_rebuild(LauncherModel* m);

// Binding stores: loaded once after the model, the players mirrored into
// them, pads matched every frame and the PlayStation pads saved at PLAY.
void launcher_binds_load(LauncherModel* m);
void launcher_binds_sync_players(LauncherModel* m);
void launcher_binds_sync_pads(LauncherModel* m, const ConnectedPad* pads, int count);
void launcher_binds_save_pads(LauncherModel* m, const ConnectedPad* pads, int count);

// The SUPER NINTENDO profile's config.ini: read into the settings block before
// the model is built (not when opened from a running game), and the values
// changed since the snapshot written back after the launcher closes.
void launcher_snes_config_load(const GameDescriptor* d, LauncherSettings* settings);
void launcher_snes_config_save(const LauncherModel* m, const LauncherSettings& snapshot);

// Pickers: the requests with the model's game file as the built-in browser's
// fallback start.
void picker_run(LauncherModel* m, PickerRequest request);
void picker_begin_builtin(LauncherModel* m, PickerRequest request);
void picker_request_open(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion);
void picker_request_save(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion);
void picker_request_folder(LauncherModel* m, const char* title, std::function<void(const char*)> completion);

// Before PLAY: the patched copy, or with no patch offered only the source path.
bool launcher_apply_rom_patch(LauncherModel* m);

// Battery saves. The save is removed only once its ".bak" copy is complete;
// copies go to a temporary file renamed over the target.
bool file_copy(const char* source, const char* target);
bool launcher_move_to_backup(LauncherModel* m);
bool launcher_import_save(LauncherModel* m, const char* path);
