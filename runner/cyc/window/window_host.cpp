// The game window's host: options, pre-launch, set-up, the frame loop and
// shutdown.
//
// Index
//   [SECTION] Options and the entry's small calls
//   [SECTION] Pre-launch
//   [SECTION] Settings, quick saves and menu callbacks
//   [SECTION] Set-up
//   [SECTION] One loop iteration
//   [SECTION] Shutdown and the loop
#include <SDL2/SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generated/build_values.h"
#include "platform/file_replace.h"
#include "platform/platform_paths.h"
#include "platform/platform_time.h"
#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/disk/disk_bios.h"
#include "runner/cyc/disk/disk_hle.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/disk_events.h"
#include "runner/cyc/runner/image_judge.h"
#include "runner/cyc/runner/png.h"
#include "runner/cyc/runner/present.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "runner/cyc/runner/runner_startup.h"
#include "runner/cyc/runner/screenshot.h"
#include "runner/cyc/runner/window_seam.h"
#include "runner/cyc/window/controllers_sdl.h"
#include "runner/cyc/window/ctl_commands.h"
#include "runner/cyc/window/ctl_server.h"
#include "runner/cyc/window/launcher_handoff.h"
#include "runner/cyc/window/menu_overlay.h"
#include "runner/cyc/window/window_audio.h"
#include "runner/cyc/window/window_host.h"
#include "runner/cyc/window/window_quicksave.h"

window_host_state window_host;

namespace {

constexpr int MOD_MESSAGE_SIZE = 600;
constexpr int TITLE_SIZE = 256;
constexpr uint64_t TOAST_MS = 2500;
constexpr int SHOT_NUMBER_LIMIT = 1000000;   // a folder this full ends the search instead of a scan without end

//-----------------------------------------------------------------------------
// [SECTION] Options and the entry's small calls
//-----------------------------------------------------------------------------

// SDL_VIDEODRIVER names one of SDL's invisible drivers: a run without a screen on purpose.
bool invisible_driver_requested() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "offscreen"));
}

// Message boxes need a screen and a person; neither is there for tests and hidden runs.
bool message_boxes_allowed() { return !window_options.hidden && !invisible_driver_requested(); }

}  // namespace

void window_set_rom_path(const char* path) {
    std::snprintf(window_host.rom_path, sizeof window_host.rom_path, "%s", path ? path : "");
    // The quick save's name follows the image: only now can its leftovers be found.
    char state_path[WINDOW_PATH_SIZE];
    window_state_path(state_path, sizeof state_path);
    file_replace_sweep(state_path, true);
}

void window_set_periodic_shot(const char* path, long every) {
    window_host.shot_path = path;
    window_host.shot_every = every;
}

std::string window_wrap_text(const char* text, int columns) {
    if (columns < 8) columns = 8;
    std::string out;
    int used = 0;   // characters on the current line
    auto new_line = [&] {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
        used = 0;
    };
    for (const char* p = text ? text : ""; *p;) {
        if (*p == '\n') {
            new_line();
            ++p;
            continue;
        }
        if (*p == ' ') {
            if (used > 0 && used < columns) {
                out += ' ';
                ++used;
            }
            ++p;
            continue;
        }
        int length = 0;
        while (p[length] && p[length] != ' ' && p[length] != '\n') ++length;
        if (used > 0 && used + length > columns) new_line();
        // A word longer than a line (a path) breaks after a folder separator
        // where one falls on the line, else at the line's end.
        while (length > columns - used) {
            int cut = columns - used;
            for (int i = cut; i > 0; --i)
                if (p[i - 1] == '/' || p[i - 1] == '\\') {
                    cut = i;
                    break;
                }
            while (cut < length && (static_cast<unsigned char>(p[cut]) & 0xC0) == 0x80) --cut;   // whole UTF-8 characters
            if (cut <= 0) cut = columns - used;
            out.append(p, size_t(cut));
            p += cut;
            length -= cut;
            new_line();
        }
        out.append(p, size_t(length));
        used += length;
        p += length;
    }
    return out;
}

bool window_error_box(const char* title, const char* text) {
    if (!message_boxes_allowed()) return false;
    // SDL's box is as wide as its longest line: the text is wrapped to the
    // screen's usable width at a generous width per character.
    constexpr int CHAR_PX = 8, MARGIN_PX = 120, MAX_COLUMNS = 90;
    int columns = MAX_COLUMNS;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0)
            columns = std::min(MAX_COLUMNS, std::max(20, (usable.w - MARGIN_PX) / CHAR_PX));
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, window_wrap_text(text, columns).c_str(), nullptr) == 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Pre-launch
//-----------------------------------------------------------------------------

namespace {

void game_key_read(void* user, const char* key, const char* value) {
    const game_plugin_descriptor* d = static_cast<const game_plugin_descriptor*>(user);
    if (d && d->config_key) d->config_key(d->user, key, value);
}

void game_keys_write(void* user, FILE* file) {
    const game_plugin_descriptor* d = static_cast<const game_plugin_descriptor*>(user);
    if (d && d->config_write) d->config_write(d->user, file);
}

config_game_hooks game_hooks() { return {const_cast<game_plugin_descriptor*>(window_host.plugin), game_key_read, game_keys_write}; }

// Zapper keys that only an older keybinds.ini beside the program holds.
void fill_legacy_zapper_keys(runtime_settings* s) {
    const std::string dir = platform_exe_dir();
    const std::string legacy = (dir.empty() ? std::string(".") : dir) + "/keybinds.ini";
    static runtime_settings scratch;
    settings_defaults(&scratch);
    if (!config_read(&scratch, legacy.c_str(), nullptr, nullptr)) return;
    if (!(s->keys_read & SETTINGS_READ_ZAPPER_MOUSE) && (scratch.keys_read & SETTINGS_READ_ZAPPER_MOUSE))
        s->Mouse = scratch.Mouse;
    if (!(s->keys_read & SETTINGS_READ_ZAPPER_CROSSHAIR) && (scratch.keys_read & SETTINGS_READ_ZAPPER_CROSSHAIR))
        s->Crosshair = scratch.Crosshair;
}

// TARVOLINE_NO_LAUNCHER set to anything not beginning with "0", or SkipLauncher.
bool launcher_skipped(const runtime_settings& s) {
    const char* env = std::getenv("TARVOLINE_NO_LAUNCHER");
    return (env && env[0] && env[0] != '0') || s.SkipLauncher;
}

int prelaunch_failed(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    window_error_box("Mods", message);
    return 1;
}

// What the start after PLAY would refuse that the player can mend in the
// launcher: the image (changed since it was chosen), the BIOS (changed or gone),
// the disk save (unreadable or corrupt; it stays as it is). Said on stderr in
// the start's words; the launcher, opened again, shows its own verdict on each.
bool refused_after_play(const char* image_path, const bios_request& bios) {
    static image_verdict judged;   // a header and a layout: not for the stack
    const int kind = image_judge_file(image_path, &judged);
    if (kind == IMAGE_REFUSED) {
        std::fprintf(stderr, "cannot load %s: %s\n", image_path, judged.reason);
        launcher_forget_played_image();
        return true;
    }
    if (kind != IMAGE_DISK) return false;
    bios_request request = bios;
    request.config_path = window_host.settings.Bios[0] ? window_host.settings.Bios : nullptr;
    request.image_path = image_path;
    static bios_check check;
    if (bios_select(&request, false, &check) != BIOS_OK) {
        char text[2048];
        bios_failure_text(&check, image_path, request.cli_path != nullptr, false, text, sizeof text);
        std::fprintf(stderr, "%s\n", text);
        return true;
    }
    char reason[1200];
    if (!launcher_disk_save_usable(image_path, reason, sizeof reason)) {
        std::fprintf(stderr, "%s\n", reason);
        return true;
    }
    return false;
}

}  // namespace

int window_prelaunch(const char** image_path, const char* fds_bios, int8_t hle_out[2], const char** settings_bios) {
    window_host_state& h = window_host;
    h.plugin = game_plugin_get();
    char* config_path = window_options.config_path;
    if (!config_path[0]) std::snprintf(config_path, sizeof window_options.config_path, "%s", config_default_path());
    settings_defaults(&h.settings);
    file_replace_sweep(config_path, false);  // left by writes killed in earlier runs
    const config_game_hooks hooks = game_hooks();
    const bool read = config_read(&h.settings, config_path, stderr, &hooks);
    fill_legacy_zapper_keys(&h.settings);
    if (!read && !config_write(&h.settings, config_path, &hooks))
        std::fprintf(stderr, "cannot write the settings file %s\n", config_path);
    // A skipped launcher starts the remembered image when nothing else is
    // given; with none either, the launcher opens after all.
    bool show_launcher = window_options.show_launcher || !launcher_skipped(h.settings);
    static char remembered[1024];
    if (!show_launcher && !*image_path) {
        if (launcher_remembered_image(config_path, remembered, sizeof remembered)) *image_path = remembered;
        else show_launcher = true;
    }
    h.disk_system = build_values.bios_crc32 != 0 || image_is_disk(*image_path);
    // The mods folder beside the program; a build that names no image for its
    // mods (no game compiled in) has no catalog to open.
    char message[MOD_MESSAGE_SIZE];
    if (build_values.mod_target_identity && build_values.mod_target_identity[0]) {
        const std::string dir = platform_exe_dir();
        const std::string mods = (dir.empty() ? std::string(".") : dir) + "/mods";
        if (!mods_open_catalog(mods.c_str(), message, sizeof message)) return prelaunch_failed(message);
    }
    const bool launcher_shown = show_launcher && launcher_display_available();
    // Nothing to play and nowhere to choose it: said as a missing display, as a
    // start with an image says it when the window cannot open.
    if (show_launcher && !launcher_shown && !*image_path && !invisible_driver_requested()) {
        std::fprintf(stderr, "SDL window: no display to show the launcher on (run it in a desktop session, or "
                             "give an image and set SDL_VIDEODRIVER=dummy to run without one)\n");
        return 2;
    }
    if (launcher_shown) {
        const std::string demo_bios = demo_bios_path();   // taken when no BIOS is chosen
        const bios_request bios = {fds_bios, nullptr, demo_bios.c_str(), build_values.bios_crc32, nullptr};
        int result;
        // PLAY on something the start would refuse after all (it changed since
        // it was chosen) opens the launcher again, which says why.
        while ((result = launcher_handoff_run(&h.settings, config_path, h.plugin, image_path, h.disk_system, &bios,
                                              mods_host_table())) == 0 &&
               *image_path && refused_after_play(*image_path, bios)) {
            static char refused[1024];   // the launcher's play path buffer starts over with its next run
            std::snprintf(refused, sizeof refused, "%s", *image_path);
            *image_path = refused;
        }
        // The launcher's changes, whatever it returned; a failed write is said
        // in a box when the program ends here, else in the game's notice box.
        char reason[sizeof h.toast_body];
        const bool saved = window_save_settings(reason, sizeof reason);
        if (result == 1) {
            if (!saved)
                window_error_box("Settings not saved", (std::string("Your changes were not kept: ") + reason).c_str());
            return 1;
        }
        if (!saved) window_notice("SETTINGS NOT SAVED", reason);
        h.disk_system = build_values.bios_crc32 != 0 || image_is_disk(*image_path);
    }
    if (!mods_apply_for_image(*image_path, message, sizeof message)) return prelaunch_failed(message);
    if (h.plugin && h.plugin->set_view_mode && h.settings.ViewMode != 0)
        h.plugin->set_view_mode(h.plugin->user, h.settings.ViewMode);
    hle_out[0] = h.settings.AutoSwap;
    hle_out[1] = h.settings.FastLoad;
    *settings_bios = h.settings.Bios[0] ? h.settings.Bios : nullptr;
    return 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Settings, quick saves and menu callbacks
//-----------------------------------------------------------------------------

bool window_save_settings(char* reason, size_t size) {
    const char* path = window_options.config_path;
    if (!path[0]) return true;
    const config_game_hooks hooks = game_hooks();
    if (config_write(&window_host.settings, path, &hooks)) return true;
    const int error = errno;
    std::fprintf(stderr, "cannot write the settings file %s: %s\n", path, std::strerror(error));
    if (reason && size) std::snprintf(reason, size, "cannot write %s: %s", path, std::strerror(error));
    return false;
}

void window_request_quit() { window_host.running = false; }
uint32_t window_frame_number() { return window_host.frame; }
uint64_t window_ticks_ms() { return SDL_GetTicks64(); }

void window_state_path(char* buffer, size_t size) {
    const std::string dir = platform_exe_dir();
    const std::string saves = (dir.empty() ? std::string(".") : dir) + "/saves";
    mkdir(saves.c_str(), 0777);   // one level; an existing folder is fine
    const char* rom = window_host.rom_path;
    const char* base = rom;
    for (const char* p = rom; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::string stem = base;
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.resize(dot);
    if (!rom[0]) stem = "game";
    std::snprintf(buffer, size, "%s/%s.%s", saves.c_str(), stem.c_str(), window_host.disk_system ? "state" : "cycstate");
}

namespace {

// The box at the top of the window, while the menu is closed.
void show_toast(const char* title, const char* body, uint64_t ms) {
    window_host_state& h = window_host;
    std::snprintf(h.toast_title, sizeof h.toast_title, "%s", title);
    std::snprintf(h.toast_body, sizeof h.toast_body, "%s", body);
    h.toast_deadline = SDL_GetTicks64() + ms;
}

bool state_toast(bool saving, bool ok, const char* error) {
    const window_host_state& h = window_host;
    const char* title = saving ? (ok ? "STATE SAVED" : "STATE NOT SAVED") : (ok ? "STATE LOADED" : "STATE NOT LOADED");
    show_toast(title, ok ? "" : error, TOAST_MS);
    std::printf("[cyc state] f=%ld %s%s%s\n", long(h.frame), title, error[0] ? ": " : "", error);
    std::fflush(stdout);
    return ok;
}

}  // namespace

bool window_save_state() {
    char path[WINDOW_PATH_SIZE], error[256] = "";
    window_state_path(path, sizeof path);
    const bool ok = window_state_file_save(path, error, sizeof error);
    return state_toast(true, ok, ok ? "" : error);
}

bool window_load_state() {
    char path[WINDOW_PATH_SIZE], error[256] = "";
    window_state_path(path, sizeof path);
    const bool ok = window_state_file_load(path, error, sizeof error);
    if (ok) {
        window_host.frame = frame_counter;
        game_plugin_state_loaded();
    }
    return state_toast(false, ok, ok ? "" : error);
}

void window_notice(const char* title, const char* body) { show_toast(title, body, 4 * TOAST_MS); }

//-----------------------------------------------------------------------------
// [SECTION] Set-up
//-----------------------------------------------------------------------------

namespace {

struct window_loop {
    uint64_t frequency, period_ticks, start_time, next_deadline, last_present;
    uint32_t start_frame;
    long iterations;
    int shot_number;
    uint8_t last_levels[SHORTCUT_COUNT];
    bool menu_was_open;
    bool pad_release;                 // pads read as released until both are idle
    int32_t player_controller[BINDING_PLAYERS];
};

// Last path component; the extension goes only when a separator was there.
void window_title_from(const char* title, char out[TITLE_SIZE]) {
    const char* base = title ? title : "";
    bool had_separator = false;
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') {
            base = p + 1;
            had_separator = true;
        }
    std::snprintf(out, TITLE_SIZE, "%s", base);
    char* dot = std::strrchr(out, '.');
    if (had_separator && dot && dot != out) *dot = 0;
}

// SDL falls back to drivers that draw nowhere when it finds no display; a
// player would face a program running invisibly. Those are taken only when
// SDL_VIDEODRIVER names them.
bool video_driver_visible(const char* driver) {
    static const char* const invisible[] = {"offscreen", "dummy"};
    bool is_invisible = !driver;
    for (const char* name : invisible) is_invisible = is_invisible || (driver && !SDL_strcasecmp(driver, name));
    if (!is_invisible) return true;
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (!driver || !requested) return false;
    const size_t length = std::strlen(driver);
    for (const char* item = requested; *item;) {   // the variable may list several, comma-separated
        const char* end = std::strchr(item, ',');
        const size_t n = end ? size_t(end - item) : std::strlen(item);
        if (n == length && !SDL_strncasecmp(item, driver, n)) return true;
        item += n + (end ? 1 : 0);
    }
    return false;
}

// The wide presentation's "fit" mode follows the area the picture is drawn into.
void report_drawable() {
    int w = 0, ht = 0;
    if (SDL_GetRendererOutputSize(window_host.renderer, &w, &ht) == 0) present_set_drawable(w, ht);
}

// False after printing why: window, renderer or texture refused.
bool open_window(const char* title) {
    window_host_state& h = window_host;
    int w = 0, ht = 0;
    window_picture(&w, &ht);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (window_options.hidden) flags |= SDL_WINDOW_HIDDEN;
    const int scale = window_fitting_scale(w, ht);
    h.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * scale, ht * scale, flags);
    if (h.window) {
        h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_ACCELERATED);
        if (!h.renderer) h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
        // Smaller, the menu could not lay out its rows; the picture is this size at scale 1.
        // After the renderer: an OpenGL one makes the X window again, without the hint.
        SDL_SetWindowMinimumSize(h.window, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
    }
    if (!h.window || !h.renderer || !window_texture_ensure(w, ht)) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

// The port's view of the menu; the window's open flag follows at once so a
// "state" in the same poll reports it.
bool menu_is_open() { return runtime_menu_is_open(); }
void menu_toggle() {
    runtime_menu_toggle();
    window_host.menu_open = runtime_menu_is_open();
}
void menu_nav(int code, bool repeat) {
    runtime_menu_nav(code, repeat);
    window_host.menu_open = runtime_menu_is_open();
}
const ctl_menu_hooks menu_port_hooks = {menu_is_open, menu_toggle, menu_nav};

void set_up_menu(const char* title) {
    window_host_state& h = window_host;
    static char menu_title[TITLE_SIZE];
    std::snprintf(menu_title, sizeof menu_title, "%s", title);
    const runtime_menu_hooks hooks = {
        &h.settings,         h.plugin,          uint8_t(h.disk_system), window_apply_display, window_save_settings,
        window_request_quit, window_frame_number, window_ticks_ms,      menu_title,           window_save_state,
        window_load_state,   mods_host_table(), h.rom_path,             mods_reapply,
        window_audio.device ? nullptr : window_audio.error,
    };
    h.menu_present = runtime_menu_create(h.window, h.renderer, &hooks);
    h.menu_open = false;
    ctl_set_menu_hooks(h.menu_present ? &menu_port_hooks : nullptr);
}

int set_up(window_loop* L, const char* title, int scale) {
    window_host_state& h = window_host;
    h.texture = nullptr;
    h.texture_w = h.texture_h = 0;
    window_controllers.count = 0;
    h.running = true;
    h.frame = frame_counter;
    SDL_SetMainReady();
    if (window_options.hidden) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Audio starts on its own in window_audio_open: a sound failure is not fatal.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    if (const char* driver = SDL_GetCurrentVideoDriver(); !video_driver_visible(driver)) {
        std::fprintf(stderr,
                     "SDL window: no display to show the window on (SDL fell back to its invisible \"%s\" video "
                     "driver; name it in SDL_VIDEODRIVER to run that way)\n",
                     driver ? driver : "");
        SDL_Quit();
        return 1;
    }
    if (!window_options.config_path[0]) settings_defaults(&h.settings);
    if (scale > 0) h.settings.WindowScale = std::min(scale, SETTINGS_WINDOW_SCALE_MAX);
    h.disk_system = machine_is_fds();
    char cut_title[TITLE_SIZE];
    window_title_from(title, cut_title);
    if (!open_window(cut_title)) {
        SDL_Quit();
        return 1;
    }
    window_apply_display();
    present_defer_widths();
    report_drawable();
    window_audio = window_audio_state{};
    if (!window_audio_open(int(game_plugin_audio_rate(48000))))
        window_notice("NO SOUND", (std::string("no sound device: ") + window_audio.error).c_str());
    if (window_options.virtual_pad && vpad_script_read(window_options.virtual_pad)) vpad_attach();
    ctl_setup(window_options.tcp_port);
    window_open_controllers();
    set_up_menu(cut_title);
    L->frequency = platform_ticks_per_second();
    L->period_ticks = uint64_t(double(L->frequency) * run_frame_seconds());
    L->start_time = L->next_deadline = platform_ticks();
    L->start_frame = h.frame;
    L->player_controller[0] = L->player_controller[1] = -1;
    SDL_SetWindowTitle(h.window, cut_title);
    return -1;
}

//-----------------------------------------------------------------------------
// [SECTION] One loop iteration
//-----------------------------------------------------------------------------

bool paused_by_focus() {
    if (!window_options.pause_unfocused || window_options.hidden) return false;
    return !(SDL_GetWindowFlags(window_host.window) & SDL_WINDOW_INPUT_FOCUS);
}

// The player whose controller sent an axis event; -1 for anything else.
int event_player(const window_loop* L, const SDL_Event& e) {
    if (e.type != SDL_CONTROLLERAXISMOTION) return -1;
    int player = -1;
    for (int p = 0; p < BINDING_PLAYERS; ++p)
        if (L->player_controller[p] >= 0 && window_controller_instance(L->player_controller[p]) == int(e.caxis.which))
            player = p;
    return player;
}

// Keys and controller buttons move through an open menu. The menu
// shortcut's own key or button is left to the shortcut, which closes it.
void menu_navigate(const SDL_Event& e) {
    window_host_state& h = window_host;
    if (!h.menu_open) return;
    const key_pad_binding& shortcut = h.settings.bindings.shortcuts[SHORTCUT_MENU];
    int code = -1;
    if (e.type == SDL_KEYDOWN) {
        switch (e.key.keysym.scancode) {
            case SDL_SCANCODE_RETURN:
            case SDL_SCANCODE_SPACE:
            case SDL_SCANCODE_KP_ENTER: code = MENU_NAV_ACCEPT; break;
            case SDL_SCANCODE_ESCAPE:
            case SDL_SCANCODE_BACKSPACE: code = MENU_NAV_BACK; break;
            case SDL_SCANCODE_UP: code = MENU_NAV_UP; break;
            case SDL_SCANCODE_DOWN: code = MENU_NAV_DOWN; break;
            case SDL_SCANCODE_LEFT: code = MENU_NAV_LEFT; break;
            case SDL_SCANCODE_RIGHT: code = MENU_NAV_RIGHT; break;
            default: break;
        }
        if (code >= 0 && int32_t(e.key.keysym.scancode) == shortcut.key) code = -1;
        if (code >= 0) runtime_menu_nav(code, e.key.repeat != 0);
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        switch (e.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_A: code = MENU_NAV_ACCEPT; break;
            case SDL_CONTROLLER_BUTTON_B: code = MENU_NAV_BACK; break;
            case SDL_CONTROLLER_BUTTON_DPAD_UP: code = MENU_NAV_UP; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: code = MENU_NAV_DOWN; break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: code = MENU_NAV_LEFT; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: code = MENU_NAV_RIGHT; break;
            default: break;
        }
        if (code >= 0 && shortcut.pad == int32_t(e.cbutton.button) + 1) code = -1;
        if (code >= 0) runtime_menu_nav(code, false);
    }
    h.menu_open = runtime_menu_is_open();
}

void drain_events(window_loop* L) {
    window_host_state& h = window_host;
    window_keys_begin_events();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        window_keys_note_event(&e);
        if (h.menu_present) {
            runtime_menu_event(&e);
            menu_navigate(e);
        }
        if (e.type == SDL_CONTROLLERDEVICEREMOVED || (!h.menu_open && !paused_by_focus()))
            game_plugin_event(&e, event_player(L, e));
        switch (e.type) {
            case SDL_QUIT: h.running = false; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    window_apply_integer_scale();
                    report_drawable();
                }
                break;
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED: window_open_controllers(); break;
            default: break;
        }
    }
}

// One past the highest "cyc_shot_N.png" in the working folder, so the newest
// shot always has the highest number, whatever was deleted in between.
int next_shot_number() {
    int next = 0;
    DIR* dir = opendir(".");
    if (!dir) return 0;
    while (const dirent* entry = readdir(dir)) {
        int number = -1, length = 0;
        if (std::sscanf(entry->d_name, "cyc_shot_%7d.png%n", &number, &length) == 1 && length > 0 &&
            entry->d_name[length] == '\0' && std::isdigit(static_cast<unsigned char>(entry->d_name[9])) &&
            number >= 0 && number < SHOT_NUMBER_LIMIT)
            next = std::max(next, number + 1);
    }
    closedir(dir);
    return next;
}

void shot_failed(const char* name, int error) {
    char reason[sizeof window_host.toast_body];
    std::snprintf(reason, sizeof reason, "cannot write %s: %s", name, error ? std::strerror(error) : "write failed");
    std::fprintf(stderr, "%s\n", reason);
    show_toast("SCREENSHOT NOT SAVED", reason, 4 * TOAST_MS);
}

// Shots of earlier sessions keep their numbers: the name after the highest is
// claimed by creating it exclusively, then written.
void take_screenshot(window_loop* L) {
    char name[32];
    FILE* claim = nullptr;
    L->shot_number = std::max(L->shot_number, next_shot_number());
    for (; L->shot_number < SHOT_NUMBER_LIMIT; ++L->shot_number) {
        std::snprintf(name, sizeof name, "cyc_shot_%04d.png", L->shot_number);
        claim = std::fopen(name, "wbx");
        if (claim || errno != EEXIST) break;
    }
    if (!claim) return shot_failed(name, errno);
    std::fclose(claim);
    L->shot_number += 1;
    int w = 0, ht = 0;
    const uint32_t* pixels = window_picture(&w, &ht);
    errno = 0;
    if (!png_write(name, pixels, uint32_t(w), uint32_t(ht))) {
        const int error = errno;
        std::remove(name);
        return shot_failed(name, error);
    }
    std::printf("saved %s\n", name);
    std::fflush(stdout);
    show_toast("SCREENSHOT SAVED", name, TOAST_MS);
}

void act_on_shortcuts(window_loop* L, const uint8_t levels[SHORTCUT_COUNT]) {
    window_host_state& h = window_host;
    auto edge = [&](int s) { return levels[s] && !L->last_levels[s]; };
    if (edge(SHORTCUT_DISK) && h.disk_system) disk_action_button(SDL_GetTicks64(), int32_t(h.frame));
    if (edge(SHORTCUT_MENU) && h.menu_present) {
        runtime_menu_toggle();
        h.menu_open = runtime_menu_is_open();
        std::printf("[cyc ui] f=%ld menu %s\n", long(h.frame), h.menu_open ? "open" : "closed");
        std::fflush(stdout);
    }
    if (edge(SHORTCUT_FULLSCREEN)) {
        h.settings.Fullscreen = h.settings.Fullscreen == 0 ? 1 : 0;
        window_apply_display();
        char reason[sizeof h.toast_body];
        if (!window_save_settings(reason, sizeof reason)) window_notice("SETTINGS NOT SAVED", reason);
    }
    if (edge(SHORTCUT_SAVE_STATE) && !h.menu_open) window_save_state();
    if (edge(SHORTCUT_LOAD_STATE) && !h.menu_open) window_load_state();
    if (edge(SHORTCUT_SCREENSHOT)) take_screenshot(L);
    std::memcpy(L->last_levels, levels, SHORTCUT_COUNT);
}

// The on-screen notice: the drive overlay on a Disk System run while it is
// up, else the quick-save toast while it lasts.
void update_notice() {
    window_host_state& h = window_host;
    const uint64_t now = SDL_GetTicks64();
    disk_action_view view;
    if (h.disk_system && disk_action_status(disk_action_controller(), now, &view)) {
        char key[64];
        binding_shortcut_text(&h.settings.bindings.shortcuts[SHORTCUT_DISK], key, sizeof key);
        disk_status_text(&view, key, h.notice_title, sizeof h.notice_title, h.notice_body, sizeof h.notice_body);
        h.notice_shown = true;
    } else {
        h.notice_shown = now < h.toast_deadline;
        static_assert(sizeof h.notice_title == sizeof h.toast_title && sizeof h.notice_body >= sizeof h.toast_body);
        if (h.notice_shown) {
            std::memcpy(h.notice_title, h.toast_title, sizeof h.toast_title);
            std::memcpy(h.notice_body, h.toast_body, sizeof h.toast_body);
        }
    }
    if (h.notice_shown)
        runtime_menu_notice(h.notice_title, h.notice_body);
    else
        runtime_menu_notice(nullptr, nullptr);
}

// Returns whether a fast disk load ran: sound and pacing are skipped for it.
bool run_one_frame(window_loop* L, uint8_t pads[BINDING_PLAYERS]) {
    window_host_state& h = window_host;
    window_input_step(long(h.frame), pads, BINDING_PLAYERS);
    if (L->pad_release) {
        if (pads[0] == 0 && pads[1] == 0) L->pad_release = false;
        pads[0] = pads[1] = 0;
    }
    disk_action_frame(SDL_GetTicks64(), int32_t(h.frame));
    input_pads_record(pads, BINDING_PLAYERS);
    game_plugin_input(pads);
    machine_set_buttons(0, pads[0]);
    machine_set_buttons(1, pads[1]);
    zapper_from_mouse(h.window, h.renderer, h.settings.Mouse);
    game_plugin_frame_begin();
    run_frame();
    game_plugin_frame_end();
    h.frame += 1;
    disk_save_frame(long(h.frame));
    return h.disk_system && hle_fast_load_active();
}

void periodic_shot(const window_loop* L) {
    const window_host_state& h = window_host;
    if (!h.shot_path || h.shot_every <= 0 || L->iterations % h.shot_every != 0) return;
    int w = 0, ht = 0;
    uint32_t* pixels = window_read_output(&w, &ht);
    if (!pixels) return;
    char name[WINDOW_PATH_SIZE + 32];
    screenshot_name(name, sizeof name, h.shot_path, long(h.frame));
    if (!png_write(name, pixels, uint32_t(w), uint32_t(ht))) std::fprintf(stderr, "cannot write %s\n", name);
    std::free(pixels);
}

void pace(window_loop* L, bool skip_wait) {
    const uint64_t now = platform_ticks();
    if (skip_wait || window_options.uncapped) {
        L->next_deadline = now;
        return;
    }
    L->next_deadline += L->period_ticks;
    if (L->next_deadline > now) {
        platform_sleep_until(L->next_deadline);
    } else if (now - L->next_deadline > L->frequency / 4) {
        L->next_deadline = now;   // too far behind: drop the debt instead of racing
    }
}

void loop_iteration(window_loop* L) {
    window_host_state& h = window_host;
    vpad_play(h.frame);
    ctl_poll();
    h.menu_open = h.menu_present && runtime_menu_is_open();
    drain_events(L);

    static input_snapshot snapshot;
    bindings_result result;
    window_keyboard_snapshot(&snapshot);
    bindings_evaluate(&h.settings.bindings, &snapshot, &result);
    ctl_holds_merge(result.pads, result.shortcuts);
    ctl_hold_tick();   // after the bindings saw them, so a hold of N is seen N times
    L->player_controller[0] = result.player_controller[0];
    L->player_controller[1] = result.player_controller[1];
    act_on_shortcuts(L, result.shortcuts);
    h.menu_open = h.menu_present && runtime_menu_is_open();

    if (L->menu_was_open && !h.menu_open) {
        L->pad_release = true;
        zapper_mouse.menu_release = true;
    }
    L->menu_was_open = h.menu_open;
    update_notice();

    const bool paused = paused_by_focus();
    bool fast_load = false, skip_audio = false;
    if (!h.menu_open && !paused) {
        fast_load = run_one_frame(L, result.pads);
        skip_audio = result.shortcuts[SHORTCUT_FAST_FORWARD] != 0 || fast_load;
    }
    window_audio_drain({skip_audio, h.menu_open, paused, h.settings.Enabled != 0}, h.settings.Volume);

    // A fast disk load runs frames back to back; the picture still changes
    // only once per frame period.
    const uint64_t before_present = platform_ticks();
    if (!fast_load || before_present - L->last_present >= L->period_ticks) {
        window_present();
        periodic_shot(L);
        SDL_RenderPresent(h.renderer);
        L->last_present = before_present;
        present_commit_width();
    }

    L->iterations += 1;
    if (window_options.exit_after >= 0 && int64_t(h.frame) >= window_options.exit_after) h.running = false;
    pace(L, skip_audio);
}

//-----------------------------------------------------------------------------
// [SECTION] Shutdown and the loop
//-----------------------------------------------------------------------------

void print_benchmark(const window_loop* L) {
    const uint64_t now = platform_ticks();
    const double seconds = double(now - L->start_time) / double(L->frequency);
    const long frames = long(window_host.frame - L->start_frame);
    std::printf("window benchmark: ppu=%s frames=%ld seconds=%.6f fps=%.3f cycles=%llu native_cycles=%llu "
                "audio_device=%u audio_enabled=%u produced_samples=%llu queued_samples=%llu\n",
                ppu_implementation_name(), frames, seconds, seconds > 0 ? double(frames) / seconds : 0.0,
                static_cast<unsigned long long>(machine_cycles()),
                static_cast<unsigned long long>(native_stats.native_cycles), window_audio.device ? 1u : 0u,
                window_host.settings.Enabled ? 1u : 0u, static_cast<unsigned long long>(window_audio.produced_samples),
                static_cast<unsigned long long>(window_audio.queued_samples));
    std::fflush(stdout);
}

void shut_down(const window_loop* L) {
    window_host_state& h = window_host;
    if (window_options.uncapped) print_benchmark(L);
    window_save_settings();
    ctl_shutdown();
    runtime_menu_destroy();   // also frees a model whose overlay failed to start
    ctl_set_menu_hooks(nullptr);
    h.menu_present = h.menu_open = false;
    h.toast_deadline = 0;   // a box belongs to the window that showed it, not to the next one
    window_audio_close();
    window_close_controllers();
    vpad_close();
    if (h.texture) SDL_DestroyTexture(h.texture);
    if (h.renderer) SDL_DestroyRenderer(h.renderer);
    if (h.window) SDL_DestroyWindow(h.window);
    h.texture = nullptr;
    h.renderer = nullptr;
    h.window = nullptr;
    SDL_Quit();
}

}  // namespace

int window_run_loop(const char* title, int scale) {
    if (window_options.uncapped && window_options.exit_after <= 0) {
        std::fprintf(stderr, "--uncapped requires a positive --exit-after frame limit\n");
        return 2;
    }
    static window_loop loop;
    loop = window_loop{};
    if (const int rc = set_up(&loop, title, scale); rc >= 0) return rc;
    while (window_host.running) loop_iteration(&loop);
    shut_down(&loop);
    return 0;
}

void window_image_refused(const char* text) {
    launcher_forget_played_image();
    window_error_box("Cannot start the game", text);
}

const runner_window_ops window_runner_ops = {
    window_prelaunch, window_set_rom_path, window_set_periodic_shot, window_run_loop, window_error_box,
    window_image_refused, window_notice, ctl_protect_file,
};

int window_main(int argc, char** argv) {
    runner_window = &window_runner_ops;
    return runner_main(argc, argv);
}
