// launcher_window.h - the launcher's one entry point and its frame loop:
// run_window opens the window, builds the model, runs backend_run (one ImGui
// context with the SDL2 and OpenGL 3 back-ends, alive only inside that call),
// closes the window and hands the settings back. Also the colour theme, the
// boot-timing trace, the gamepads, and the LNG_SCRIPT debug driver with its
// PNG screenshots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"

struct LauncherColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherColor colors[17];   // 0 clear, 0-1 gradient, 7 glow, 16 stripes
    float metrics[11];          // the eighth is the base font size in pixels
    int32_t stripes;
};

// With VORMEL_UI_PICKER_SELFTEST set (not "0" or "false"): runs the desktop
// open dialog once, prints its outcome to stdout and returns true.
bool picker_selftest();
// 0 play, 1 quit, 2 the window did not open (or a picker self-test ran), 3 restart.
int run_window(const char* title, LauncherSettings* settings, const GameDescriptor* d, const char* base_folder,
               const char* initial_game_path, char* play_path, size_t play_path_size);
// The restart target of the last run_window that returned 3 ("" otherwise).
const char* launcher_restart_path();

// The frame loop; returns the action code (1 play, 2 quit, 3 restart).
int backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);

// One boot-timing line on stderr when PSX_LAUNCHER_BOOT_TIMING or LNG_BOOT_TIMING is on.
void boot_timing_mark(const char* tag);
LauncherTheme* launcher_theme(LauncherTheme* out, const char* console_id);
const LauncherTheme* launcher_current_theme();

// The page the frame loop draws (a minimal page until the pages land).
void draw_launcher_window(LauncherModel* m, const LauncherTheme* theme, int logical_w, int logical_h);

// Gamepads: up to eight open controllers, refreshed every frame.
struct LauncherPad {
    int32_t instance_id;
    char name[64];
    char guid[40];
    int32_t gyro_valid;
    float gyro;
};
int pads_refresh(LauncherPad* pads, int room, bool gyro);
void pads_close_all();
bool pad_is_idle(int32_t instance_id);
uint32_t pad_buttons(int32_t instance_id);
extern bool launcher_pad_used;   // gamepad navigation starts after the first pad press

// LNG_SCRIPT: one command per frame (view, player, capbtn, caphk, size, click, key, text, wait, shot, frames, quit).
void debug_script_parse();
void debug_script_step(LauncherPlatform* p, LauncherModel* m);
void debug_push_key(int32_t sdl_key);
bool debug_screenshot(const char* file, int width, int height);

// What a binding capture takes before the UI sees it; true when the event was used.
bool launcher_capture_event(LauncherModel* m, const void* sdl_event);
// One SDL event for the pages: the capture first, then ImGui (a text event's
// emoji become the private code points the text fields edit).
void launcher_ui_event(LauncherModel* m, void* sdl_event);
