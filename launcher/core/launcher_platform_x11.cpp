// launcher_platform_x11.cpp - the pixel density an X server states for its
// screen. Apart from the rest of the window code so that Xlib's macros
// (None, Bool, Status, ...) reach no other source.
#include "launcher/core/launcher_platform.h"

#include <SDL2/SDL_syswm.h>

float platform_x11_screen_dpi(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return 0;
    Display* display = info.info.x11.display;
    const int screen = DefaultScreen(display);
    const int pixels = DisplayWidth(display, screen), mm = DisplayWidthMM(display, screen);
    return pixels > 0 && mm > 0 ? float(pixels * 25.4 / mm) : 0;
#else
    (void)window;
    return 0;
#endif
}
