// The launcher window: SDL2 with an OpenGL 3.3 core context.
#include "launcher/core/launcher_platform.h"

#include <GL/gl.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_window.h"

namespace {

// Shared by platform_open's failure paths and platform_close, which call SDL_Quit only while it is
// true. platform_set_quit_sdl(q) stores q, and platform_keep_sdl(k) stores !k, so the last call of
// either one wins.
bool quit_sdl_on_close = true;

// Parses LNG_FORCE_USABLE_BOUNDS as "WxH". Both numbers must parse and be positive, or it returns
// false and leaves *w and *h untouched. For example, "1280x720" gives 1280 and 720, while "1280",
// "0x720" or an unset variable give false.
bool forced_bounds(int* w, int* h) {
    const char* v = std::getenv("LNG_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    if (!v || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}

}  // namespace

// strtod must consume at least one character, but text after the number is ignored, so "2.5x"
// still yields 2.5. Values of 1.0 or less, values above 4.0 and unparsable text all return 0,
// which callers read as "no forced scale".
float platform_forced_scale() {
    const char* v = std::getenv("LNG_FORCE_SCALE");
    if (!v || !v[0]) return 0;
    char* end = nullptr;
    const double s = std::strtod(v, &end);
    return end != v && s > 1.0 && s <= 4.0 ? float(s) : 0;
}

void platform_set_quit_sdl(bool quit) { quit_sdl_on_close = quit; }
void platform_keep_sdl(bool keep) { quit_sdl_on_close = !keep; }

// Shrinks the size only when it exceeds the area less a 64-pixel margin. It keeps the aspect
// ratio, then raises the result to at least 820x600 when the area is big enough. Example: area
// 1000x700, size 1280x800 gives room 936x636 and f = min(0.731, 0.795) = 0.731, so the result is
// 936x585. h is raised to 600 because 700 >= 664, and the final clamp leaves 936x600. The raise
// can change the aspect ratio. An area of 64 or less on either side leaves the size unchanged.
void platform_fit_size(int area_w, int area_h, int* width, int* height) {
    if (area_w <= 64 || area_h <= 64) return;
    const int room_w = area_w - 64, room_h = area_h - 64;
    if (*width <= room_w && *height <= room_h) return;
    const double f = std::min(double(room_w) / *width, double(room_h) / *height);
    int w = int(*width * f), h = int(*height * f);
    if (area_w >= 884 && w < 820) w = 820;
    if (area_h >= 664 && h < 600) h = 600;
    *width = std::min(w, room_w);
    *height = std::min(h, room_h);
}

// Zeroing the struct first means every failure return leaves window and gl null, so a later
// platform_close on it does nothing harmful. The hints are set before SDL_Init so that init sees
// them.
bool platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    std::memset(p, 0, sizeof *p);
    boot_timing_mark("zqu:platform_open:begin");
    SDL_SetMainReady();
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0", SDL_HINT_DEFAULT);
    // If SDL_Init fails, nothing has been created yet, so this path returns without calling
    // SDL_Quit.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // GL attributes apply to windows created after them, so they must come before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    int w = width, h = height, area_w = 0, area_h = 0;
    SDL_Rect bounds;
    // Forced bounds win; otherwise display 0's usable bounds are used. The comma expression copies
    // those bounds into area_w/area_h and yields true. If neither source is available, the
    // requested size is used unfitted.
    if (forced_bounds(&area_w, &area_h) || (SDL_GetDisplayUsableBounds(0, &bounds) == 0 && (area_w = bounds.w, area_h = bounds.h, true)))
        platform_fit_size(area_w, area_h, &w, &h);
    // A forced scale discards the fitted size and multiplies the caller's original size. For
    // example, 800x600 at 2.0 opens a 1600x1200 window.
    if (const float forced = platform_forced_scale()) {
        w = int(width * forced);
        h = int(height * forced);
    }
    // The window is hidden only when both variables are set.
    const bool hidden = std::getenv("LNG_SCRIPT") && std::getenv("LNG_TEST_HIDDEN");
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_OPENGL |
                         (hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        if (quit_sdl_on_close) SDL_Quit();
        return false;
    }
    p->gl = SDL_GL_CreateContext(p->window);
    if (!p->gl) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        if (quit_sdl_on_close) SDL_Quit();
        return false;
    }
    // Order matters here. The context must be current before setting the swap interval.
    // platform_update_scale fills window_to_logical, which platform_resize then uses to turn the
    // caller's width and height (UI units, not the fitted w/h) into window coordinates.
    SDL_GL_MakeCurrent(p->window, p->gl);
    SDL_GL_SetSwapInterval(1);
    if (!hidden) SDL_RaiseWindow(p->window);
    platform_update_scale(p);
    platform_resize(p, width, height);
    boot_timing_mark("zqu:platform_open:window+gl_ready");
    return true;
}

// Each handle is released only if set, so this is safe to call on a struct that platform_open left
// zeroed. Resetting the GL attributes lets a later platform_open start from SDL's defaults.
void platform_close(LauncherPlatform* p) {
    if (p->gl) SDL_GL_DeleteContext(p->gl);
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl = nullptr;
    p->window = nullptr;
    SDL_GL_ResetAttributes();
    if (quit_sdl_on_close) SDL_Quit();
}

// The scale is drawable pixels per window coordinate. When that ratio is about 1 (no backing-store
// scaling), the display DPI over 96 is used if it is larger; for example, 144 DPI gives 1.5. A
// forced scale overrides both.
void platform_update_scale(LauncherPlatform* p) {
    if (!p->window) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    SDL_GL_GetDrawableSize(p->window, &p->drawable_w, &p->drawable_h);
    float ratio = ww > 0 && p->drawable_w > 0 ? float(p->drawable_w) / float(ww) : 1.0f;
    if (ratio <= 1.001f) {
        float hdpi = 0;
        const int display = SDL_GetWindowDisplayIndex(p->window);
        // On X11 SDL takes the DPI from the RandR output's physical size. Servers
        // whose outputs have none (Xvfb, Xvnc, some virtual machines) still state
        // one for the screen (their -dpi option): there that is the display's.
        if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) != 0 || hdpi <= 0)
            hdpi = platform_x11_screen_dpi(p->window);
        if (hdpi > 0 && hdpi / 96.0f > ratio) ratio = hdpi / 96.0f;
    }
    const float forced = platform_forced_scale();
    p->ui_scale = forced ? forced : (ratio > 0 ? ratio : 1.0f);
    p->logical_w = ww;
    p->logical_h = wh;
    p->window_to_logical = 1.0f;
    // Logical units are shrunk only when the window is not already backed by a larger framebuffer,
    // or when the scale is forced. Example: window and drawable both 1600x1200 at scale 2 give
    // logical 800x600 and window_to_logical 2. With a 2x backing store, logical stays the window
    // size and window_to_logical stays 1.
    if (p->ui_scale > 1.0f && ww > 0 && (ww == p->drawable_w || forced)) {
        p->logical_w = int(p->drawable_w / p->ui_scale);
        p->logical_h = int(p->drawable_h / p->ui_scale);
        if (p->logical_w > 0) p->window_to_logical = float(ww) / float(p->logical_w);
    }
    // In window coordinates, which follow the scale.
    const int min_w = int(std::ceil(LAUNCHER_MIN_WIDTH * p->window_to_logical));
    const int min_h = int(std::ceil(LAUNCHER_MIN_HEIGHT * p->window_to_logical));
    int set_w = 0, set_h = 0;
    SDL_GetWindowMinimumSize(p->window, &set_w, &set_h);
    // SDL is called only on a change, because this runs on every scale update.
    if (set_w != min_w || set_h != min_h) SDL_SetWindowMinimumSize(p->window, min_w, min_h);
}

// Takes w and h in UI units and converts them with window_to_logical. If the display's usable
// bounds can't be read, it only resizes and centres when the factor isn't 1, and otherwise leaves
// the window alone. Forced bounds keep area_x and area_y at 0.
void platform_resize(LauncherPlatform* p, int w, int h) {
    if (!p->window || w <= 0 || h <= 0) return;
    const float f = p->window_to_logical > 0 ? p->window_to_logical : 1.0f;
    int area_x = 0, area_y = 0, area_w = 0, area_h = 0;
    SDL_Rect bounds;
    if (!forced_bounds(&area_w, &area_h)) {
        if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(p->window), &bounds) != 0) {
            if (f != 1.0f) {
                SDL_SetWindowSize(p->window, int(w * f), int(h * f));
                SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
                platform_update_scale(p);
            }
            return;
        }
        area_x = bounds.x;
        area_y = bounds.y;
        area_w = bounds.w;
        area_h = bounds.h;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // Example: a 1920x1080 area at (0,0), f = 1, a 30-pixel top border and no others, and an
    // 800x600 request. The margin is 32 and avail is 1888x1018, so it fits. x = 0 + max(0, 560) =
    // 560 and y = 30 + max(0, 225) = 255.
    const int margin = 2 * int(16 * f);
    const int avail_w = area_w - margin - left - right, avail_h = area_h - margin - top - bottom;
    int tw = int(w * f), th = int(h * f);
    // A non-positive available area counts as fitting, so the requested size is kept rather than
    // clamped to zero or below.
    const bool fits = avail_w <= 0 || avail_h <= 0 || (tw <= avail_w && th <= avail_h);
    if (!fits) {
        tw = std::min(tw, avail_w);
        th = std::min(th, avail_h);
    }
    SDL_SetWindowSize(p->window, tw, th);
    const int x = left + std::max(area_x, area_x + (area_w - tw - left - right) / 2);
    const int y = top + area_y + std::max(0, (area_h - th - top - bottom) / 2);
    SDL_SetWindowPosition(p->window, x, y);
    // A window too large for the area is clamped and then maximized.
    if (!fits) SDL_MaximizeWindow(p->window);
    // The window size just changed, so the scale and minimum size are recomputed.
    platform_update_scale(p);
}

void platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p->window || !path || !path[0]) return;
    int w = 0, h = 0;
    uint8_t* rgba = image_load_rgba(path, &w, &h);
    if (!rgba) return;
    // The surface wraps rgba without copying it, which is why it is freed before rgba is.
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(rgba, w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    std::free(rgba);
}

void platform_swap(LauncherPlatform* p) {
    if (p->window) SDL_GL_SwapWindow(p->window);
}

// stb_image is asked for 4 channels whatever the file holds. The pixels are copied into malloc'd
// memory so callers use free() rather than stbi_image_free. *width and *height are written only on
// success.
uint8_t* image_load_rgba(const char* path, int* width, int* height) {
    if (!path || !path[0]) return nullptr;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path, &w, &h, &channels, 4);
    if (!pixels) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    // Hand back memory the caller frees with free().
    const size_t bytes = size_t(w) * size_t(h) * 4;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, pixels, bytes);
    stbi_image_free(pixels);
    if (!copy) return nullptr;
    *width = w;
    *height = h;
    return copy;
}

// The key is the first pixel's RGB, and alpha is ignored in the comparison. Each channel must be
// within tolerance. Example: key (255,0,255) with tolerance 8 clears (250,4,255) but keeps
// (240,0,255). A tolerance of 0 matches only the exact colour, and a negative one changes nothing.
void image_apply_color_key(uint8_t* rgba, int width, int height, int tolerance) {
    if (!rgba || width <= 0 || height <= 0 || tolerance < 0) return;
    const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* px = rgba + 4 * i;
        if (std::abs(px[0] - kr) <= tolerance && std::abs(px[1] - kg) <= tolerance && std::abs(px[2] - kb) <= tolerance)
            px[3] = 0;
    }
}

// A failed load returns the all-zero image, which the header treats as not loaded. An unpack
// alignment of 1 makes GL read the rows tightly packed, and the texture is unbound afterwards so
// it doesn't leak into later GL state.
LauncherImage image_load_texture(const char* path, int tolerance) {
    LauncherImage img = {0, 0, 0};
    int w = 0, h = 0;
    uint8_t* rgba = image_load_rgba(path, &w, &h);
    if (!rgba) return img;
    image_apply_color_key(rgba, w, h, tolerance);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);   // GL_CLAMP_TO_EDGE
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    std::free(rgba);
    img.texture = tex;
    img.width = w;
    img.height = h;
    return img;
}

// A tolerance of -1 makes image_apply_color_key return at once, so no colour key is applied.
LauncherImage image_load_texture(const char* path) { return image_load_texture(path, -1); }

// Zeroing texture makes a second call a no-op; width and height are left as they were.
void image_delete(LauncherImage* image) {
    if (image->texture) {
        GLuint t = image->texture;
        glDeleteTextures(1, &t);
    }
    image->texture = 0;
}
