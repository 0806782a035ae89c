// snes_config.h - the SUPER NINTENDO profile keeps its settings in its own
// config.ini: the launcher reads 26 keys into its settings before the model
// is built and, after it closes, writes back only the values that changed,
// key by key (ini_set_key, atomic). Nothing happens for other consoles.
#pragma once

#include <cstddef>

// The settings the file holds, as the launcher's settings record has them.
struct SnesConfigSettings {
    int window_scale;
    int fullscreen;
    int ignore_aspect;
    int linear_filter;
    int output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL
    char shader_path[512];
    int aspect_index;  // 0 4:3, 1 8:7, 2 1:1
    int frame_blending;
    int vsync_mode;  // 1 on, 2 off, 3 adaptive
    char renderer_id[64];
    int audio_enabled;
    int sample_rate;
    int volume;
    int msu1_enabled;
    char msu1_dir[512];
    int skip_launcher;
    int run_ahead;
    int rewind_on;
    int rewind_buffer;
    int rewind_interval;
    int input_source[2];  // 2: gamepad
    int deadzone[2];
    char pad_guid[2][40];
};

// Descriptor flags that offer the gated rows.
struct SnesConfigGates {
    bool shader, display_aspect, frame_blending, vsync_row, renderer_row, msu1, run_ahead, rewind_row;
};

constexpr int SNES_SOURCE_GAMEPAD = 2;

// True for the console display name "SUPER NINTENDO", in any letter case.
bool descriptor_is_snes(const char* console_name);
// Reads the file over settings; a value that does not parse or lies out of
// range leaves its setting as it was.
void snes_config_load(const char* path, const char* console_name, const SnesConfigGates& gates,
                      SnesConfigSettings* settings);
// Writes each value that differs from the snapshot taken when the model was ready.
void snes_config_save(const char* path, const char* console_name, const SnesConfigGates& gates,
                      const SnesConfigSettings& current, const SnesConfigSettings* snapshot);
// Trims white space at both ends in place; returns the start.
char* snes_config_trim(char* text);
