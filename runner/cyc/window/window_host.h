// window_host.h - the game window's own state and the operations its parts
// share: the host loop (window_host.cpp), the presentation
// (present_window.cpp) and the live inputs (controllers_sdl.cpp). The
// runner reaches the window only through the operations window_main hands it
// (runner/window_seam.h).
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/window/settings_config.h"

constexpr int WINDOW_PATH_SIZE = 1024;
constexpr int WINDOW_PICTURE_MAX = 8192;   // a plugin picture side beyond this is refused
constexpr int WINDOW_MIN_WIDTH = 256, WINDOW_MIN_HEIGHT = 240;   // the game window is never smaller

struct window_host_state {
    runtime_settings settings;                 // owned here; the menu edits it in place
    bool disk_system;                          // decides quick-save names and the disk features
    const game_plugin_descriptor* plugin;
    bool running;
    char rom_path[WINDOW_PATH_SIZE];           // names quick saves
    const char* shot_path;                     // periodic presentation shots, or null
    long shot_every;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;                      // streaming ARGB8888 of the picture's size
    int texture_w, texture_h;
    uint32_t frame;                            // window frame counter: the f= of every log line
    bool menu_present;
    bool menu_open;
    char toast_title[64];
    char toast_body[128];
    uint64_t toast_deadline;                   // SDL ms
    bool notice_shown;
    char notice_title[64];
    char notice_body[256];
    bool native_picture_used;                  // the last picture came from the wide presentation
};
extern window_host_state window_host;

// The program's entry: registers the window's operations with the runner,
// then runs runner_main.
int window_main(int argc, char** argv);

// The operations the runner calls (runner_window_ops).
// 0: start the game; 1: end the program with exit code 0; 2: with exit code 1.
int window_prelaunch(const char** image_path, const char* fds_bios, int8_t hle_out[2], const char** settings_bios);
void window_set_rom_path(const char* path);
void window_set_periodic_shot(const char* path, long every);
int window_run_loop(const char* title, int scale);  // the exit code
bool window_error_box(const char* title, const char* text);  // wrapped to the screen
// The text broken into lines of at most columns characters: at spaces, and a
// longer word (a path) after a folder separator or else at the line's end.
std::string window_wrap_text(const char* text, int columns);
void window_notice(const char* title, const char* body);   // the box at the top of the game window, 10 s

// The picture to show: the plugin's picture source when it offers a sane one,
// else the wide presentation's picture, 256 wide or composed wider (which sets
// native_picture_used). 0xAARRGGBB pixels.
const uint32_t* window_picture(int* width, int* height);

// Presentation (present_window.cpp).
void window_present();                          // draws one frame into the renderer
void window_apply_display();                    // fullscreen mode, window size, logical size, scaling, filter
void window_apply_integer_scale();              // after the output size changed
bool window_texture_ensure(int width, int height);
// The whole renderer output as ARGB8888 pixels (free them), or null with SDL's error set.
uint32_t* window_read_output(int* width, int* height);
// The largest scale up to WindowScale at which a window of the picture's size
// fits the usable area of its display (display 0 before the window exists).
int window_fitting_scale(int width, int height);

// Callbacks the in-game menu is given.
// config.ini, when a configuration path is set; false, with the reason in
// reason (may be null) and on stderr, when it could not be written.
bool window_save_settings(char* reason = nullptr, size_t size = 0);
void window_request_quit();
uint32_t window_frame_number();
uint64_t window_ticks_ms();
bool window_save_state();                       // quick save; shows the state toast
bool window_load_state();

// The quick-save file: "<exe>/saves/<image stem>.state" (".cycstate" off the Disk System).
void window_state_path(char* buffer, size_t size);
