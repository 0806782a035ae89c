// launcher_types.h - the records a host and the launcher exchange: the
// GameDescriptor with which a host configures the launcher for one game, the
// LauncherSettings block it hands in and gets back, and the verdict of a BIOS
// check. Every pointer in a descriptor is borrowed for one run_window call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct ModHostOps;
struct NetplayProvider;
struct LauncherModel;
struct LauncherJobCallbacks;

// The settings block: 2,789 32-bit slots, texts as NUL-terminated bytes in
// consecutive slots. "host" marks the fields the hand-off converts.
struct LauncherSettings {
    int32_t output_method;            // 0 SDL, 1 SDL-Software, 2 OpenGL
    int32_t window_scale;             // host; 1..6 in the launcher
    int32_t fullscreen_mode;          // host; 0 windowed, 1 borderless, 2 exclusive
    int32_t ignore_aspect_ratio;
    int32_t linear_filter;            // host
    int32_t reserved0[2];
    int32_t audio_enabled;            // host
    int32_t sample_rate;              // 32040, 32000, 44100, 48000
    int32_t volume;                   // host; 0..100
    int32_t input_source[8];          // host for players 1-2: 0 none, 1 keyboard, 2 gamepad
    int32_t deadzone[8];              // host for players 1-2: 0..100
    int32_t skip_launcher;            // host
    int32_t msu1_music;
    char msu1_folder[512];
    int32_t pad_type[8];
    int32_t aspect_index;
    int32_t window_width;             // 960, 1280, 1600, 1920
    int32_t renderer_index;
    int32_t supersampling;            // 1..4
    int32_t antialiasing;             // 0, 2, 4, 8
    int32_t texture_filter;           // 0 nearest, 1 bilinear
    int32_t screen_model_index;
    int32_t frame_interpolation;
    int32_t presentation_target;      // 0 display refresh, 90..240
    int32_t hq_spu;
    int32_t skip_fmvs;
    int32_t reserved1;
    int32_t language_index;
    char bios_path[512];              // host
    char memcard_path[2][512];
    int32_t memcard_on[2];            // negative off, 0 or more on at start
    char audio_device[128];           // empty: system default
    char pak_cartridge[4][512];
    char pak_save[4][512];
    int32_t pak_kind[4];              // 1 Transfer Pak, -1 none, 0 only with a cartridge path
    int32_t keyboard_with_mouse;
    float mouse_sensitivity;          // 0.01..0.5
    int32_t mouse_invert_x, mouse_invert_y;
    int32_t mouse_buttons[3];         // console button per mouse button; -1 none
    int32_t integer_scaling;          // host
    int32_t hd_pack_enabled;          // host
    char hd_pack_folder[512];         // host
    int32_t extra_setting;            // 1..16
    int32_t aspect_lock;
    char player_name[64];             // host
    uint8_t netplay_match[240];       // cleared on quit
    char pad_guid[8][40];             // host for players 1-2
    float gyro_sensitivity;           // 0.25..4
    int32_t sharp_fractional;
    int32_t affine_smoothing;
    char solar_postal_code[16];
    char solar_country[8];
    int32_t solar_fixed;
    int32_t solar_level;              // 0..8
    int32_t solar_full_sun;           // 300..1200
    int32_t screen_layout_index;
    int32_t reserved2;
    int32_t perspective_textures;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_enabled;           // the assist-tools switch, 0 or 1
    int32_t key_binding[8][24];       // host for players 1-2, rows 0-7
    int32_t pad_binding[8][24];       // host for players 1-2, rows 0-7
    int32_t assist_count;             // the fast-forward speed, within the descriptor's assist bounds
    int32_t hotkey_key[8];            // host
    int32_t hotkey_pad[8];            // host
    int32_t rewind_buffer;            // 50, 100, 150, 200
    int32_t rewind_interval;
    int32_t reserved4[16];
    char shader_path[512];
    int32_t fmv_filter;               // 1..4
    int32_t vsync_mode;               // 1 on, 2 off, 3 adaptive
    int32_t rom_patch_on;
    char rom_patch_path[512];
    char patched_source_path[512];
    char patched_sha1[41];
    char patched_crc32[9];
    int32_t rewind_on;
    int32_t current_disc;
    int32_t virtual_stylus;           // 1 on, -1 off
    int32_t frame_blending;
    int32_t run_ahead;                // 0..4
    char renderer_id[64];
    int32_t pad_device_index[8];      // device index + 1; 0 none
    int32_t scanlines;
    int32_t scanline_strength;        // 1..100
    int32_t lobby_view_size_index;
    int32_t zapper_mouse;             // host; 1 on, -1 off
    int32_t zapper_crosshair;         // host; 1 on, -1 off
};
static_assert(std::is_standard_layout_v<LauncherSettings> && std::is_trivially_copyable_v<LauncherSettings>);
static_assert(sizeof(LauncherSettings) == 2789 * 4, "the exchanged block is 2,789 slots");

struct BiosCheckResult {
    int32_t accepted;
    int32_t retail;
    char message[160];
    int32_t not_compiled_in;          // acceptable, but the native code was not made from it
    int32_t no_file_needed;           // counts as accepted
};

struct DiscEntry {
    int32_t number;
    const char* label;
    const char* default_path;
};

struct DiscInspection {
    char serial[16];
    char region[8];
    int32_t toc_valid;
    int32_t verdict;                  // 0 none, 1 verified, 3 mismatch
    int32_t value_a, value_b;
    char title[65];
    char message[160];
    int32_t track_count;              // tracks the inspection found; 0 when it does not count them
};

using BiosCheckFn = int32_t (*)(void* user, const char* bios_path, const char* game_path, BiosCheckResult* out);
using SimpleBiosCheckFn = int32_t (*)(const char* bios_path, BiosCheckResult* out);
using PathsSavedFn = void (*)(void* user, const char* game_path, const char* bios_path);
using DiscSetSavedFn = void (*)(void* user, const char* const* disc_paths, int32_t count, const char* bios_path);

// Cleared to zero, then filled by the host. A null text is "not given", a zero flag is off.
struct GameDescriptor {
    const char* title;                         // "Unknown Game" when null
    const char* region;
    uint32_t expected_crc32;
    uint32_t crc32_given;
    const uint8_t (*expected_sha256)[32];
    uint64_t sha256_count;
    const char* const* expected_sha1;          // 40 hexadecimal characters each
    uint64_t sha1_count;
    uint32_t console_flag_a;
    int32_t players;                           // 0 means 2; clamped 1..8
    uint32_t msu1_offered;
    const char* msu1_note;
    const char* msu1_ips_patch;
    const char* battery_save_path;
    const char* console_display_name;          // chooses the ConsoleProfile
    const char* console_id;                    // theme and asset id
    const char* config_path;
    const char* keybinds_path;
    uint32_t pad_types_offered;
    uint32_t pad_types_from_profile;
    int32_t default_pad_type;
    uint32_t hide_controller_card;
    uint32_t allowed_aspect_mask;              // bit n: aspect n (0 4:3, 1 16:9, 2 21:9)
    uint32_t window_size_row;
    uint32_t renderer_row;
    uint32_t supersampling_row;
    uint32_t antialiasing_row;
    uint32_t texture_filter_row;
    uint32_t screen_model_row;
    uint32_t frame_interpolation_row;
    uint32_t hq_spu_row;
    uint32_t skip_fmvs_row;
    uint32_t playstation_flag;
    uint32_t bios_required;
    uint32_t deadzone_steps;
    const char* media_noun;                    // "ROM" when null
    const char* const* language_names;
    uint32_t language_count;
    int32_t (*disc_inspection)(const char* game_path, DiscInspection* out);
    int32_t (*media_slot_status)(const char* card_path, uint8_t status[24]);
    const char* box_art_path;
    const char* const* aspect_names;
    uint32_t aspect_count;
    uint32_t aspect_flag;
    const char* const* audio_device_names;
    uint32_t audio_device_count;
    const char* const* renderer_names;
    uint32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t pak_slots;
    int32_t (*pak_check)(const char* cartridge_path, const char* save_path, uint8_t result[152]);
    uint32_t controller_page_flag;
    uint32_t keyboard_mouse_input;
    uint32_t integer_scaling_row;
    uint32_t hd_texture_row;
    const char* password_text_file;
    const char* password_save_file;
    const char* password_aux_a;
    const char* password_aux_b;
    int32_t password_offset;
    int32_t password_min_size;
    uint32_t zapper_offered;
    uint32_t solar_offered;
    uint32_t aspect_lock_offered;
    uint32_t netplay_enabled;
    const NetplayProvider* netplay;
    uint32_t netplay_autostart;
    const char* autostart_address;
    uint32_t setup_request;
    SimpleBiosCheckFn simple_bios_check;
    void* setup_fields_a[3];
    const char* rom_cfg_path;                  // "rom.cfg" when null
    PathsSavedFn paths_saved;
    void* paths_saved_user;
    const ModHostOps* mods;
    uint32_t gyro_offered;
    uint32_t scaling_filter_offered;
    uint32_t affine_smoothing_offered;
    const char* const* screen_layout_names;
    uint32_t screen_layout_count;
    const LauncherJobCallbacks* jobs;          // prepare, build, toolchain and FMV jobs; null: none (this program)
    uint32_t perspective_textures_row;
    uint32_t rewind_row;
    uint32_t vsync_row;
    uint32_t first_run_setup;
    // First-run setup: the installed and latest build-tool versions (non-zero
    // when installed tools were found), and the status text when none were.
    int32_t (*toolchain_version)(char* installed, size_t installed_size, char* latest, size_t latest_size);
    const char* (*toolchain_missing_text)();
    const char* aspect_texts[2];
    const LauncherSettings* defaults;          // "Restore Defaults"
    uint32_t assist_tools_offered;
    const char* assist_tools_text;
    const char* credits_text;
    uint32_t host_managed_bindings;
    const char* const* hotkey_names;
    int32_t hotkey_count;                      // clamped 0..8
    uint32_t identity_offered;
    const char* identity_text;
    uint32_t shader_offered;
    uint32_t fmv_filter_row;
    const int32_t* hotkey_default_keys;        // 8 entries
    const int32_t* hotkey_default_pads;        // 8 entries
    int32_t assist_min;
    int32_t assist_max;
    uint32_t rom_patch_offered;
    const char* rom_patch_text;
    const char* patched_rom_folder;
    const char* expected_patched_sha1;
    const DiscEntry* disc_set;
    int32_t disc_count;
    const char* icon_path;
    DiscSetSavedFn disc_set_saved;
    uint32_t virtual_stylus_offered;
    int32_t (*add_sbi)(const char* game_path, const char* sbi_path, char* out, size_t out_size, char* error,
                       size_t error_size);
    uint32_t frame_blending_offered;
    uint32_t run_ahead_offered;
    uint32_t display_aspect_offered;
    uint32_t in_game;                          // opened from a running game: RESUME, commit on close
    uint32_t hotkeys_section_flag;
    uint32_t scanlines_offered;
    const int32_t* lobby_view_sizes;
    int32_t lobby_view_size_count;
    const char* const* game_patterns;
    int32_t game_pattern_count;
    const char* game_type_text;
    const char* bios_name;                     // "Select the %s first"
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_type_text;
    BiosCheckFn bios_check;
    void* bios_check_user;
    // The host's own loader checks on a chosen file: GAME_KIND_*, with the
    // reason of a refusal (without the path) in `reason`. A reason with a kind
    // other than REFUSED: the file is sound, but the start would refuse what
    // goes with it (its disk save); PLAY waits all the same. Null: not judged.
    int32_t (*game_check)(const char* path, char* reason, size_t reason_size);
    const char* disk_display_name;             // the header's console name while a disk image is chosen
    const char* cartridge_display_name;        // ... and while a cartridge is
    uint32_t host_keeps_paths;                 // no remembered-path files after a BIOS or disc change
};

// What the host's game check found.
enum GameKind : int32_t { GAME_KIND_REFUSED = 0, GAME_KIND_CARTRIDGE = 1, GAME_KIND_DISK = 2 };

// Fills the console's preset: 1 for a known key, else 0 (also for a null descriptor).
int launcher_descriptor_preset(const char* console_key, GameDescriptor* d);
int console_key_is_gb(const char* key);
int console_key_is_gbc(const char* key);
int console_key_is_genesis(const char* key);
int console_key_is_nds(const char* key);
int console_key_is_nes(const char* key);
int console_key_is_psx(const char* key);
int console_key_is_snes(const char* key);

// The text, or "" for null.
inline const char* text_or_empty(const char* text) { return text ? text : ""; }
