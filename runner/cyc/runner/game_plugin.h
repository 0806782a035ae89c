// game_plugin.h - the game plugin as the runner and the window reach it: the
// descriptor of 22 slots, and the bridge functions that fetch it once and do
// their default when it or a slot is empty. Also the glue to the mod catalog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct game_plugin_option {
    const char* name;        // full option name, "--" included
    uint8_t takes_value;     // 1: the next argument is its value
    uint8_t reserved[7];
    const char* help;        // usage text after the name, or null
};

struct game_plugin_descriptor {
    void* user;                                                        // 0
    const uint32_t* (*picture)(void* user, int* width, int* height);   // 1
    uint32_t view_modes;                                               // 2
    int (*get_view_mode)(void* user);                                  // 3
    uint8_t (*set_view_mode)(void* user, int mode);                    // 4
    const void* menu_items;                                            // 5
    uint64_t menu_item_count;                                          // 6
    const void* menu_ops;                                              // 7
    void (*config_key)(void* user, const char* key, const char* value);  // 8
    void (*config_write)(void* user, FILE* file);                      // 9
    void (*start)(void* user);                                         // 10
    void (*frame_begin)(void* user);                                   // 11
    void (*frame_end)(void* user);                                     // 12
    const game_plugin_option* options;                                 // 13
    uint64_t option_count;                                             // 14
    uint8_t (*option_handler)(void* user, const char* name, const char* value);  // 15
    void (*commands)(void* user);                                      // 16
    void (*input_filter)(void* user, uint8_t* pads);                   // 17
    void (*window_event)(void* user, const void* event, int player);   // 18
    uint32_t audio_rate;                                               // 19 (second half reserved)
    uint32_t audio_rate_reserved;
    void (*audio_filter)(void* user, int16_t* samples, size_t count);  // 20
    void (*state_loaded)(void* user);                                  // 21
};
static_assert(sizeof(game_plugin_descriptor) == 22 * 8, "22 eight-byte slots");

// The program's plugin; null when the program carries none. Called at most once.
const game_plugin_descriptor* game_plugin();

const game_plugin_descriptor* game_plugin_get();
bool game_plugin_parse_option(int argc, char** argv, int* index, uint8_t* needs_value);
void game_plugin_options_reset();  // a new command line: the last one's game options are gone
void game_plugin_usage(FILE* file);
bool game_plugin_start();            // hook set-up, the stored options, the start slot; false prints why
void game_plugin_frame_begin();
void game_plugin_frame_end();
void game_plugin_input(uint8_t* pads);  // the two controller bytes, changed in place
void game_plugin_event(const void* event, int player);
uint32_t game_plugin_audio_rate(uint32_t fallback);
void game_plugin_audio_filter(int16_t* samples, size_t count);
void game_plugin_state_loaded();

// Mod catalog glue. A null root opens nothing and succeeds.
bool mods_open_catalog(const char* root, char* message, size_t size);
bool mods_apply_for_image(const char* image_path, char* message, size_t size);
void mods_reapply();
struct ModHostOps;
const ModHostOps* mods_host_table();  // null without an opened catalog
