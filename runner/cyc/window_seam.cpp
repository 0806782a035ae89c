// The game window's operations in a build without a game window.
#include "runner/cyc/window_seam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Filled in by window_option as the entry passes options along; window_run_loop reads only
// uncapped and exit_after.
window_options_rec window_options;

namespace {

using window_option_setter = void (*)(const char* value);
struct window_option_row {
    const char* name;
    window_option_setter set;
};
// Switch options ignore their value; numeric ones go through atol/atoi, so text that is not a
// number reads as 0, and --config is cut to fit config_path by snprintf.
const window_option_row window_option_rows[] = {
    {"--virtual-pad", [](const char* v) { window_options.virtual_pad = v; }},
    {"--exit-after", [](const char* v) { window_options.exit_after = std::atol(v); }},
    {"--config", [](const char* v) { std::snprintf(window_options.config_path, sizeof window_options.config_path, "%s", v); }},
    {"--tcp", [](const char* v) { window_options.tcp_port = std::atoi(v); }},
    {"--hidden", [](const char*) { window_options.hidden = true; }},
    {"--uncapped", [](const char*) { window_options.uncapped = true; }},
    {"--pause-unfocused", [](const char*) { window_options.pause_unfocused = true; }},
};

}  // namespace

// Every row whose name matches exactly runs its setter, so an unknown name changes nothing.
void window_option(const char* name, const char* value) {
    for (const window_option_row& row : window_option_rows)
        if (!std::strcmp(name, row.name)) row.set(value);
}

// Returns 0, start the game, with neither half of hle_out chosen (-1 each) and no settings BIOS;
// the image path is left as given.
int window_prelaunch(const char**, const char*, int8_t hle_out[2], const char** settings_bios) {
    hle_out[0] = hle_out[1] = -1;
    *settings_bios = nullptr;
    return 0;
}

void window_set_rom_path(const char*) {}
void window_set_periodic_shot(const char*, long) {}

// The option check comes first, so a bad --uncapped/--exit-after pair reports itself with exit
// code 2 before the missing window gives 1.
int window_run_loop(const char*, int) {
    if (window_options.uncapped && window_options.exit_after <= 0) {
        std::fprintf(stderr, "--uncapped requires a positive --exit-after frame limit\n");
        return 2;
    }
    std::fprintf(stderr, "SDL_Init: %s\n", "this build has no game window");
    return 1;
}

// No box can be shown, so it reports false.
bool window_error_box(const char*, const char*) { return false; }
