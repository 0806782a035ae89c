// launcher_platform.h - the launcher's SDL2 window with its OpenGL 3.3 core
// context, the UI scale taken from the display (LNG_FORCE_SCALE and
// LNG_FORCE_USABLE_BOUNDS override it for tests), the window icon, and the
// picture loaders that turn TGA and PNG files into pixels and GL textures.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

// The smallest window the pages and dialogs lay out in, in UI units: below
// it the bottom bar's controls run into each other and over the cards, and
// the built-in file browser's buttons fall off the window.
constexpr int LAUNCHER_MIN_WIDTH = 640, LAUNCHER_MIN_HEIGHT = 540;

struct LauncherPlatform {
    SDL_Window* window;
    SDL_GLContext gl;
    int32_t logical_w, logical_h;     // UI units
    int32_t drawable_w, drawable_h;   // framebuffer pixels
    float ui_scale;                   // pixels per UI unit
    float window_to_logical;          // window coordinates per logical unit
};

// A GL texture the pages draw from; texture 0 means "not loaded".
struct LauncherImage {
    uint32_t texture;
    int32_t width, height;
};

bool platform_open(LauncherPlatform* p, const char* title, int width, int height);
// Deletes the context and the window; quits SDL unless platform_keep_sdl(true) was called.
void platform_close(LauncherPlatform* p);
void platform_update_scale(LauncherPlatform* p);
void platform_resize(LauncherPlatform* p, int logical_w, int logical_h);
void platform_set_icon(LauncherPlatform* p, const char* path);
void platform_swap(LauncherPlatform* p);
void platform_set_quit_sdl(bool quit);
void platform_keep_sdl(bool keep);

// The size fitted to a usable area (the desktop's, or LNG_FORCE_USABLE_BOUNDS).
void platform_fit_size(int area_w, int area_h, int* width, int* height);
// LNG_FORCE_SCALE when it is a number in (1, 4], else 0.
float platform_forced_scale();
// The horizontal DPI the X server states for the window's screen; 0 off X11 or without one.
float platform_x11_screen_dpi(SDL_Window* window);

// 8-bit RGBA pixels (malloc'd, the caller frees them), or null.
uint8_t* image_load_rgba(const char* path, int* width, int* height);
// A texture; with tolerance >= 0 every pixel within it of the first pixel's colour becomes transparent.
LauncherImage image_load_texture(const char* path, int tolerance);
LauncherImage image_load_texture(const char* path);
void image_delete(LauncherImage* image);
// The colour key applied in place (exposed for tests).
void image_apply_color_key(uint8_t* rgba, int width, int height, int tolerance);
