// Window presentation: the picture, its texture, the display settings and the
// Zapper crosshair.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/palette.h"
#include "runner/cyc/runner/present.h"
#include "runner/cyc/window/controllers_sdl.h"
#include "runner/cyc/window/ctl_commands.h"
#include "runner/cyc/window/menu_overlay.h"
#include "runner/cyc/window/window_host.h"

namespace {

// The native picture width. A Zapper x given in this width is shifted by half of any extra width
// in the plugin's picture.
constexpr int NATIVE_WIDTH = 256;

// The crosshair: a black outline under a white cross, readable on any colour.
void draw_crosshair(SDL_Renderer* renderer, int x, int y) {
    // The bars are 3 pixels thick and 11 long. The white lines drawn over them are 9 long, which
    // leaves a one-pixel black border all round.
    const SDL_Rect outline[2] = {{x - 5, y - 1, 11, 3}, {x - 1, y - 5, 3, 11}};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderFillRects(renderer, outline, 2);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderDrawLine(renderer, x - 4, y, x + 4, y);
    SDL_RenderDrawLine(renderer, x, y - 4, x, y + 4);
}

// Yields (-1, -1) when there is no crosshair: a port of 0, or a negative status x on the
// ctl-driven path. The mouse path uses its stored position with no shift.
void crosshair_position(int width, int* x, int* y) {
    zapper_status status;
    machine_zapper_status(&status);
    *x = *y = -1;
    if (status.port == 0) return;
    if (!zapper_mouse.ctl_driven) {
        *x = zapper_mouse.crosshair_x;
        *y = zapper_mouse.crosshair_y;
        return;
    }
    // Example: a 320-wide plugin picture gives (320 - 256) / 2 = 32, so a status x of 100 becomes
    // 132. A native picture takes its offset from present_native_x_for instead.
    if (status.x < 0) return;
    *x = status.x + (window_host.native_picture_used ? present_native_x_for(width)
                                                     : (width > NATIVE_WIDTH ? (width - NATIVE_WIDTH) / 2 : 0));
    *y = status.y;
}

// Does nothing until a texture exists. window_texture_ensure calls it again for each new texture.
void apply_scale_mode() {
    window_host_state& h = window_host;
    if (h.texture)
        SDL_SetTextureScaleMode(h.texture, h.settings.LinearFilter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

}  // namespace

// The plugin's picture is used only when it returns pixels and both sides lie in
// 1..WINDOW_PICTURE_MAX. Otherwise the composed native picture is used, and native_picture_used
// tells crosshair_position so.
const uint32_t* window_picture(int* width, int* height) {
    window_host_state& h = window_host;
    const game_plugin_descriptor* d = h.plugin;
    if (d && d->picture) {
        int w = 0, ht = 0;
        const uint32_t* pixels = d->picture(d->user, &w, &ht);
        if (pixels && w >= 1 && w <= WINDOW_PICTURE_MAX && ht >= 1 && ht <= WINDOW_PICTURE_MAX) {
            *width = w;
            *height = ht;
            return pixels;
        }
    }
    h.native_picture_used = true;
    int32_t w = 0, ht = 0;
    const uint32_t* pixels = present_compose(&w, &ht);
    *width = w;
    *height = ht;
    return pixels;
}

// A failed creation leaves the texture null, so the next call retries instead of matching the
// stored size. Integer scaling is applied after the sizes are stored because it reads them.
bool window_texture_ensure(int width, int height) {
    window_host_state& h = window_host;
    if (h.texture && h.texture_w == width && h.texture_h == height) return true;
    if (h.texture) SDL_DestroyTexture(h.texture);
    h.texture = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    h.texture_w = width;
    h.texture_h = height;
    apply_scale_mode();
    SDL_RenderSetLogicalSize(h.renderer, width, height);
    window_apply_integer_scale();
    return h.texture != nullptr;
}

void window_apply_integer_scale() {
    window_host_state& h = window_host;
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(h.renderer, &out_w, &out_h);
    // Integer steps need room for one whole step; below that the picture
    // would vanish, so scaling stays free until the window is large enough.
    const SDL_bool wanted = h.settings.IntegerScale && out_w >= h.texture_w && out_h >= h.texture_h ? SDL_TRUE : SDL_FALSE;
    if (SDL_RenderGetIntegerScale(h.renderer) != wanted) SDL_RenderSetIntegerScale(h.renderer, wanted);
}

// Steps down from the configured scale until the picture fits the display's usable area, never
// below SETTINGS_WINDOW_SCALE_MIN. Example: 256x240 at scale 4 is 960 high, so a 900-high area
// gets scale 3. Unreadable bounds keep the configured scale.
int window_fitting_scale(int width, int height) {
    const window_host_state& h = window_host;
    int scale = std::max(SETTINGS_WINDOW_SCALE_MIN, h.settings.WindowScale);
    const int display = h.window ? SDL_GetWindowDisplayIndex(h.window) : 0;
    SDL_Rect area;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return scale;
    while (scale > SETTINGS_WINDOW_SCALE_MIN && (width * scale > area.w || height * scale > area.h)) --scale;
    return scale;
}

void window_apply_display() {
    window_host_state& h = window_host;
    if (!h.window) return;
    const Uint32 fullscreen_flags = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;
    // 1 is desktop fullscreen, 2 is exclusive fullscreen and anything else is a window. The mode
    // is set only when the window's current fullscreen bits differ.
    const Uint32 wanted = h.settings.Fullscreen == 1   ? SDL_WINDOW_FULLSCREEN_DESKTOP
                          : h.settings.Fullscreen == 2 ? SDL_WINDOW_FULLSCREEN
                                                       : 0;
    if ((SDL_GetWindowFlags(h.window) & fullscreen_flags) != wanted) SDL_SetWindowFullscreen(h.window, wanted);
    if (!wanted) {
        const int scale = window_fitting_scale(h.texture_w, h.texture_h);
        SDL_SetWindowSize(h.window, h.texture_w * scale, h.texture_h * scale);
    }
    SDL_RenderSetLogicalSize(h.renderer, h.texture_w, h.texture_h);
    window_apply_integer_scale();
    apply_scale_mode();
}

// Returns a malloc'd ARGB8888 copy of the whole output, w * 4 bytes a row, for the caller to free.
// Returns null on any failure.
uint32_t* window_read_output(int* width, int* height) {
    SDL_Renderer* renderer = window_host.renderer;
    int w = 0, h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
    uint32_t* pixels = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (!pixels) {
        SDL_SetError("out of memory");
        return nullptr;
    }
    // The read covers the whole output, not the letterboxed viewport.
    SDL_Rect viewport;
    SDL_RenderGetViewport(renderer, &viewport);
    SDL_RenderSetViewport(renderer, nullptr);
    const bool read = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, w * 4) == 0;
    SDL_RenderSetViewport(renderer, &viewport);
    if (!read) {
        std::free(pixels);
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}

// The flag is cleared before window_picture may set it. The black clear fills the bars around the
// picture, and the crosshair and the menu are drawn over the picture afterwards.
void window_present() {
    window_host_state& h = window_host;
    h.native_picture_used = false;
    int w = 0, ht = 0;
    const uint32_t* pixels = window_picture(&w, &ht);
    if (!window_texture_ensure(w, ht)) return;
    SDL_UpdateTexture(h.texture, nullptr, pixels, w * 4);
    SDL_SetRenderDrawColor(h.renderer, 0, 0, 0, 255);
    SDL_RenderClear(h.renderer);
    const SDL_Rect target = {0, 0, w, ht};
    SDL_RenderCopy(h.renderer, h.texture, nullptr, &target);
    int x = -1, y = -1;
    crosshair_position(w, &x, &y);
    if (h.settings.Crosshair && x >= 0 && x < w && !h.menu_open) draw_crosshair(h.renderer, x, y);
    if (h.menu_present) runtime_menu_draw();
    ctl_ui_shot_answer();
}
