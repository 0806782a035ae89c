// Settings and shell: registration before main, the descriptor, options,
// mod-manager settings, per-frame work, control-port commands and the log.
//
// Index
//   [SECTION] Settings records, options and the descriptor
//   [SECTION] Control-port commands
//   [SECTION] Registration before main
//   [SECTION] Helpers the plugin's files share
//   [SECTION] Options and mod-manager settings
//   [SECTION] Per-frame work and the developer start
//   [SECTION] Log and control-port reports
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game_enhancement/widescreen.h"
#include "mod_manager/mod_entry.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/runner/mod_state.h"
#include "runner/cyc/runner/present.h"
#include "runner/cyc/window/ctl_server.h"

// Field order: off, HUD at edges, camera at edges, fit, viewport enemies, no developer start.
ws_config_rec ws_config = {0, 1, 1, VIEW_FIT, 2, -1};
ws_counters_rec ws_counters;

//-----------------------------------------------------------------------------
// [SECTION] Settings records, options and the descriptor
//-----------------------------------------------------------------------------

namespace {

// The names under which the mod states and hooks are registered; the three world hooks sit in one
// array so ws_apply can switch them together.
constexpr const char* WORLD_STATE = "kelvo.widescreen.world";
constexpr const char* ACTORS_STATE = "kelvo.widescreen.actors";
constexpr const char* PLUGIN_ID = "qoxeland-japan-fds.widescreen";
constexpr const char* SETTINGS_PACKAGE = "qoxeland-japan-fds.enhancement.widescreen";
constexpr const char* WORLD_HOOKS[3] = {"kelvo.widescreen.column", "kelvo.widescreen.area",
                                        "kelvo.widescreen.collision-column"};

struct dev_hold_entry {
    uint16_t address;
    uint8_t value;
};
// level, area and page come from --dev-start; holds are appended by each --dev-hold.
struct dev_rec {
    int32_t level, area, page;
    int32_t stage;   // 0 waiting, 1 done or waiting for the ending, 2 finished
    dev_hold_entry holds[WS_DEV_HOLD_MAX];
    int32_t hold_count;
};
dev_rec dev;

// file is set by --widescreen-log; frame numbers the lines written; line is the reused text
// buffer.
struct log_rec {
    FILE* file;
    long frame;
    char line[WS_LOG_LINE_SIZE];
};
log_rec ws_log;

// Fetched on first use by ws_cpu_ram and fetched again at ws_start.
uint8_t* cpu_ram;

// Seven rows; option_count in the descriptor must match.
constexpr game_plugin_option option_rows[7] = {
    {"--widescreen", 1, {}, "fit | 16:9 | 21:9 | 32:9 | off: enable the widescreen mod at that aspect (overrides Mods)"},
    {"--widescreen-camera", 1, {}, "edges | centered"},
    {"--widescreen-hud", 1, {}, "edges | center"},
    {"--widescreen-enemies", 1, {}, "viewport | classic (native: renderer diagnostics only)"},
    {"--dev-start", 1, {},
     "W:L:A[:PAGE] world, level, area numbers (and start page) to start a game at (test fixture; W 8 = 9 via the "
     "ending, 9-12 = A-D)"},
    {"--dev-hold", 1, {}, "ADDR:VALUE keep a RAM byte at VALUE after each gameplay frame (test fixture; repeatable)"},
    {"--widescreen-log", 1, {}, "FILE: one JSON line per frame (the mod's state, seams, residents; probes)"},
};

// Adapts the bool parser to the descriptor's uint8_t handler.
uint8_t option_slot(void* user, const char* name, const char* value) {
    return ws_parse_option(user, name, value) ? 1 : 0;
}

// Constant-initialised: the runner may fetch it before any dynamic initialiser has run.
constexpr game_plugin_descriptor descriptor = {
    .start = ws_start,
    .frame_begin = ws_frame_begin,
    .frame_end = ws_frame_end,
    .options = option_rows,
    .option_count = 7,
    .option_handler = option_slot,
    .commands = ws_register_commands,
};

// Restores every setting's default except enabled and dev_start_world.
void clear_settings() {
    ws_config.view_mode = VIEW_FIT;
    ws_config.room_edges = 1;
    ws_config.hud_edges = 1;
    ws_config.enemy_mode = 2;
}

// strtol's reading: leading space, sign, decimal, 0x hex or 0 octal.
bool read_integer(const char* text, long* value, const char** end) {
    char* stop = nullptr;
    *value = std::strtol(text, &stop, 0);
    *end = stop;
    // True only when at least one character was read; "0x7FA:255" reads 2042 and leaves end at
    // ':'.
    return stop != text;
}

bool parse_dev_hold(const char* value) {
    // At most WS_DEV_HOLD_MAX holds; the text must be exactly ADDR:VALUE with ADDR 0..2047, the
    // CPU RAM that ws_ram indexes. hold_count grows only on success.
    if (!value || dev.hold_count == WS_DEV_HOLD_MAX) return false;
    long address, byte;
    const char* end;
    if (!read_integer(value, &address, &end) || *end != ':' || address < 0 || address > 2047) return false;
    if (!read_integer(end + 1, &byte, &end) || *end != '\0' || byte < 0 || byte > 255) return false;
    dev.holds[dev.hold_count++] = {uint16_t(address), uint8_t(byte)};
    return true;
}

// Takes three or four unsigned decimal fields separated by ':', with no signs or spaces; a missing
// page stays 0. The n > 1000 test stops a field before it can overflow. Example: "9:1:0" sets
// world 9, level 1, area 0, page 0.
bool parse_dev_start(const char* value) {
    if (!value) return false;
    int32_t fields[4] = {0, 0, 0, 0};
    int count = 0;
    const char* p = value;
    while (count < 4) {
        if (*p < '0' || *p > '9') return false;
        int32_t n = 0;
        while (*p >= '0' && *p <= '9') {
            if (n > 1000) return false;
            n = n * 10 + (*p++ - '0');
        }
        fields[count++] = n;
        if (*p == '\0') break;
        if (*p != ':') return false;
        ++p;
    }
    // Fewer than three fields are refused, and so is text left after the fourth field, such as
    // "1:1:1:1:2".
    if (*p != '\0' || count < 3) return false;
    if (fields[0] > 12 || fields[1] > 3 || fields[2] > 7 || fields[3] > 31) return false;
    ws_config.dev_start_world = fields[0];
    dev.level = fields[1];
    dev.area = fields[2];
    dev.page = fields[3];
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Control-port commands
//-----------------------------------------------------------------------------

void poke(uint16_t address, uint8_t value) { bus_poke(address, value); }

void reply_fragment(int id, int (*report)(char*, size_t), char* buffer, size_t size) {
    // The report's length is not used; the buffer is replied as a string.
    report(buffer, size);
    ctl_reply_ok(id, buffer);
}

void command_state(int id, const char*) {
    static char buffer[1600];
    reply_fragment(id, ws_state_report, buffer, sizeof buffer);
}

void command_seam(int id, const char*) {
    static char buffer[600];
    reply_fragment(id, ws_seam_report, buffer, sizeof buffer);
}

void command_poke(int id, const char* line) {
    // A missing key leaves -1, which the range test refuses; a poke that bus_poke rejects also
    // gets the error reply.
    int address = -1, value = -1;
    if (!ctl_get_int(line, "addr", &address)) address = -1;
    if (!ctl_get_int(line, "value", &value)) value = -1;
    // An address past 16 bits would wrap onto another byte: refused like a missing one.
    if (address >= 0 && address <= 0xFFFF && value >= 0 && value <= 255 &&
        bus_poke(uint16_t(address), uint8_t(value))) {
        ctl_reply_ok(id, nullptr);
        return;
    }
    ctl_reply_error(id, "kqz_ws_poke: addr (RAM or PRG RAM), value 0-255");
}

void command_enemies(int id, const char*) {
    static char buffer[32000];
    ws_text t{buffer, sizeof buffer, 0};
    buffer[0] = '\0';
    // The residents report is appended right after this prefix.
    ws_text_put(&t, "\"enabled\":%d,\"camera\":%d,", ws_residents_flags.on, ws_residents.camera_x);
    ws_residents_report(buffer + t.length, sizeof buffer - t.length);
    ctl_reply_ok(id, buffer);
}

void command_flag(int id, const char*) {
    static char buffer[200];
    reply_fragment(id, ws_flag_report, buffer, sizeof buffer);
}

//-----------------------------------------------------------------------------
// [SECTION] Registration before main
//-----------------------------------------------------------------------------

bool register_world_hooks() {
    // && stops at the first failed registration, so the later hooks and the mod state are not
    // registered.
    return hook_register(WORLD_HOOKS[0], 0x678B, ws_on_column) &&
           hook_register(WORLD_HOOKS[1], 0x6E39, ws_on_area) &&
           hook_register(WORLD_HOOKS[2], 0x720D, ws_on_collision_column) &&
           mod_state_register(WORLD_STATE, ws_world_state_save, ws_world_state_load) &&
           mod_state_set_check(WORLD_STATE, ws_world_state_check);
}

bool register_enemy_hooks() {
    return hook_register("kelvo.widescreen.enemy-init", 0x8E50, ws_on_enemy_init) &&
           hook_register("kelvo.widescreen.enemy-gfx", 0xB52C, ws_on_enemy_gfx) &&
           hook_register("kelvo.widescreen.enemy-cull", 0xA2B4, ws_on_enemy_cull) &&
           hook_register("kelvo.widescreen.flag-gfx", 0xB1F1, ws_on_flag_gfx) &&
           hook_register("kelvo.widescreen.plant-init", 0x9398, ws_on_plant_init) &&
           hook_register("kelvo.widescreen.large-platform-gfx", 0xB26E, ws_on_enemy_gfx) &&
           hook_register("kelvo.widescreen.small-platform-gfx", 0xBA41, ws_on_enemy_gfx) &&
           mod_state_register(ACTORS_STATE, ws_actors_state_save, ws_actors_state_load) &&
           mod_state_set_check(ACTORS_STATE, ws_actors_state_check);
}

// Runs during static initialisation, before main. Each group reports its own failure, and the
// result is always true.
const bool registered = [] {
    if (!register_world_hooks()) std::fprintf(stderr, "[Widescreen] Failed to register the world cache hooks\n");
    if (!register_enemy_hooks()) std::fprintf(stderr, "[Widescreen] Failed to register enemy residents\n");
    // || stops when the reset callback fails, so the plugin is then not registered either.
    if (!mod_register_reset(ws_mod_disable) || !mod_register_plugin(PLUGIN_ID, ws_mod_enable))
        std::fprintf(stderr, "[Mods] Failed to register the KELVO widescreen plugin\n");
    return true;
}();

}  // namespace

const game_plugin_descriptor* game_plugin() { return &descriptor; }

//-----------------------------------------------------------------------------
// [SECTION] Helpers the plugin's files share
//-----------------------------------------------------------------------------

void ws_text_put(ws_text* text, const char* format, ...) {
    // A full buffer makes this a no-op. When a fragment is cut, length stops at size - 1: with
    // size 10, length 5 and an 8-character fragment, vsnprintf writes 4 characters and length
    // becomes 9.
    if (text->size == 0 || text->length + 1 >= text->size) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text->buffer + text->length, text->size - text->length, format, args);
    va_end(args);
    if (n < 0) return;
    text->length = size_t(n) < text->size - text->length ? text->length + size_t(n) : text->size - 1;
}

uint8_t* ws_cpu_ram() {
    // Fetched lazily so hooks and reports that run before ws_start can still read RAM.
    if (!cpu_ram) cpu_ram = machine_cpu_ram();
    return cpu_ram;
}

// Example: page 3 and X 0x40 give 832.
int32_t ws_screen_left() { return ws_ram(WS_SCREEN_LEFT_PAGE) * 256 + ws_ram(WS_SCREEN_LEFT_X); }

bool ws_in_level() { return ws_ram(WS_OPER_MODE) == 1 && ws_ram(WS_OPER_TASK) == 4; }

bool ws_in_gameplay() {
    if (ws_in_level()) return true;
    // The last world's victory sequence hands over to the ending from task 5 on.
    return ws_ram(WS_OPER_MODE) == 2 && !(ws_ram(WS_WORLD) == 7 && ws_ram(WS_OPER_TASK) >= 5);
}

//-----------------------------------------------------------------------------
// [SECTION] Options and mod-manager settings
//-----------------------------------------------------------------------------

bool ws_parse_view_mode(const char* word, int* mode) {
    if (!word || !mode) return false;
    char w[16];
    size_t n = 0;
    for (; word[n] && n < 15; ++n) {
        char c = word[n];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '-' || c == '_' || c == 'x') c = ':';
        w[n] = c;
    }
    w[n] = '\0';
    static const struct {
        const char* word;
        int mode;
    } words[] = {{"stock", VIEW_STOCK}, {"4:3", VIEW_STOCK}, {"off", VIEW_STOCK}, {"0", VIEW_STOCK},
                 {"16:9", VIEW_16_9},   {"21:9", VIEW_21_9}, {"32:9", VIEW_32_9}, {"fit", VIEW_FIT},
                 {"adaptive", VIEW_FIT}, {"auto", VIEW_FIT}};
    for (const auto& row : words)
        if (std::strcmp(w, row.word) == 0) {
            *mode = row.mode;
            return true;
        }
    return false;
}

bool ws_parse_option(void*, const char* name, const char* value) {
    if (!name) return false;
    // A missing value is read as an empty string, which matches no word.
    const char* v = value ? value : "";
    if (std::strcmp(name, "--widescreen-camera") == 0) {
        if (std::strcmp(v, "edges") == 0) ws_config.room_edges = 1;
        else if (std::strcmp(v, "centered") == 0) ws_config.room_edges = 0;
        else return false;
        return true;
    }
    if (std::strcmp(name, "--widescreen-hud") == 0) {
        if (std::strcmp(v, "edges") == 0) ws_config.hud_edges = 1;
        else if (std::strcmp(v, "center") == 0) ws_config.hud_edges = 0;
        else return false;
        return true;
    }
    if (std::strcmp(name, "--widescreen-enemies") == 0) {
        static const char* const policies[3] = {"native", "classic", "viewport"};
        for (int p = 0; p < 3; ++p)
            if (std::strcmp(v, policies[p]) == 0) {
                ws_config.enemy_mode = p;
                // The enemy policy takes effect at once; before ws_start ws_apply does nothing and
                // the setting waits for power-on.
                ws_apply();
                return true;
            }
        return false;
    }
    if (std::strcmp(name, "--widescreen") == 0) {
        if (std::strcmp(v, "off") == 0) {
            ws_config.enabled = 0;
            clear_settings();
            ws_apply();
            return true;
        }
        int mode = 0;
        // --widescreen refuses the stock words, so "off" is its only way to switch off.
        if (!ws_parse_view_mode(v, &mode) || mode == VIEW_STOCK) return false;
        ws_config.view_mode = mode;
        ws_config.enabled = 1;
        ws_apply();
        return true;
    }
    if (std::strcmp(name, "--widescreen-log") == 0) {
        if (!value || !value[0]) return false;
        // The new file is opened before the old one is closed, so a failed open keeps the current
        // log.
        FILE* f = std::fopen(value, "w");
        if (!f) return false;
        if (ws_log.file) std::fclose(ws_log.file);
        ws_log.file = f;
        return true;
    }
    if (std::strcmp(name, "--dev-hold") == 0) return parse_dev_hold(value);
    if (std::strcmp(name, "--dev-start") == 0) return parse_dev_start(value);
    return false;
}

void ws_start(void*) {
    cpu_ram = machine_cpu_ram();
    ws_world_cache_reset();
    ws_actors_reset();
    // started must be set before ws_apply, which does nothing until then, so every setting parsed
    // earlier is applied here.
    ws_counters.started = 1;
    ws_counters.wide_frames = 0;
    ws_counters.native_frames = 0;
    dev.stage = 0;
    ws_apply();
}

// Installs or removes the compositor and the present mode, switches the three world hooks, and
// passes both enabled and the enemy mode to the residents.
void ws_apply() {
    if (!ws_counters.started) return;
    if (ws_config.enabled) {
        present_set_compositor(ws_compose, nullptr);
        present_set_mode(ws_config.view_mode);
    } else {
        present_set_compositor(nullptr, nullptr);
        present_set_mode(VIEW_STOCK);
    }
    for (const char* name : WORLD_HOOKS) hook_enable(name, ws_config.enabled);
    ws_set_enemy_policy(ws_config.enabled, ws_config.enemy_mode);
}

void ws_set_enabled(int flag) {
    // Any nonzero flag is stored as 1; switching off also resets the settings.
    ws_config.enabled = flag != 0;
    if (!flag) clear_settings();
    ws_apply();
}

void ws_apply_settings(const char* aspect, const char* hud, const char* enemies) {
    int mode = 0;
    // A stock or unknown aspect keeps the current view mode. Any HUD word other than "center"
    // means edges, and any enemy word other than "classic" means viewport.
    if (ws_parse_view_mode(aspect, &mode) && mode != VIEW_STOCK) ws_config.view_mode = mode;
    ws_config.hud_edges = hud && std::strcmp(hud, "center") == 0 ? 0 : 1;
    ws_config.enemy_mode = enemies && std::strcmp(enemies, "classic") == 0 ? 1 : 2;
    ws_apply();
}

void ws_set_camera_word(const char* word) { ws_config.room_edges = word && std::strcmp(word, "centered") == 0 ? 0 : 1; }

void ws_mod_enable() {
    char aspect[32], hud[32], enemies[32], camera[32];
    char* const buffers[4] = {aspect, hud, enemies, camera};
    static const char* const keys[4] = {"aspect", "hud", "enemy_activation", "camera"};
    for (int i = 0; i < 4; ++i) {
        buffers[i][0] = '\0';
        // A failed read leaves an empty word, and index 31 is zeroed so every buffer is
        // terminated.
        if (!mod_read_option_value(SETTINGS_PACKAGE, "widescreen", keys[i], buffers[i], 32)) buffers[i][0] = '\0';
        buffers[i][31] = '\0';
    }
    // The camera word is set before ws_set_enabled(1), whose ws_apply then puts every setting in
    // force.
    ws_apply_settings(aspect, hud, enemies);
    ws_set_camera_word(camera);
    ws_set_enabled(1);
}

void ws_mod_disable() { ws_set_enabled(0); }

//-----------------------------------------------------------------------------
// [SECTION] Per-frame work and the developer start
//-----------------------------------------------------------------------------

void ws_dev_start_step() {
    // World 8 takes two steps: at the title screen (mode 0, task 5) its pokes run and stage
    // becomes 1; then, once in the level, modes are poked into the victory sequence and stage
    // becomes 2.
    const int32_t world = ws_config.dev_start_world;
    if (world == 8 && dev.stage == 1) {
        if (ws_ram(WS_OPER_MODE) == 1 && ws_ram(WS_OPER_TASK) == 4) {
            poke(0x07FA, 0xFF);
            poke(WS_OPER_MODE, 2);
            poke(WS_OPER_TASK, 3);
            dev.stage = 2;
            std::printf("[Widescreen] dev start: world 8 victory mode, on to world 9\n");
            std::fflush(stdout);
        }
        return;
    }
    // Other worlds are poked once at the title screen; stage 1 then ends the work, since only
    // world 8 acts at stage 1.
    if (world < 0 || dev.stage != 0) return;
    if (ws_ram(WS_OPER_MODE) != 0 || ws_ram(WS_OPER_TASK) != 5) return;
    if (world == 8) {
        poke(WS_WORLD, 7);
        poke(WS_LEVEL, 3);
        poke(WS_AREA, 3);
        poke(WS_HARD_WORLD, 0);
        poke(WS_START_PAGE, 0);
        poke(0x07FA, 0xFF);
        dev.stage = 1;
        return;
    }
    // Worlds 9..12 are poked as worlds 0..3 with the hard-world byte set to 1.
    const bool letter = world >= 9;
    const int32_t poked_world = letter ? world - 9 : world;
    poke(WS_WORLD, uint8_t(poked_world));
    poke(WS_LEVEL, uint8_t(dev.level));
    poke(WS_AREA, uint8_t(dev.area));
    poke(WS_HARD_WORLD, letter ? 1 : 0);
    poke(WS_START_PAGE, uint8_t(dev.page));
    dev.stage = 1;
    std::printf("[Widescreen] dev start: world %d level %d area %d page %d%s\n", poked_world, dev.level, dev.area,
                dev.page, letter ? " (letter worlds)" : "");
    std::fflush(stdout);
}

void ws_dev_clear() {
    // Also zeroes hold_count and stage, so no holds stay in force.
    dev = {};
    ws_config.dev_start_world = -1;
}

void ws_frame_begin(void*) {
    if (ws_config.enabled) ws_residents_frame_begin();
}

void ws_frame_end(void*) {
    // The developer start runs first; holds are rewritten after each frame in a level; the cache
    // is refreshed before the residents update.
    ws_dev_start_step();
    if (ws_in_level())
        for (int i = 0; i < dev.hold_count; ++i) poke(dev.holds[i].address, dev.holds[i].value);
    if (ws_config.enabled && ws_in_gameplay()) {
        ws_world_cache_refresh();
        ws_enemy_update();
    }
    if (ws_log.file) {
        ws_reset_pixel_counts();
        ws_counters.leaf_copies = 0;
        int32_t w = 0, h = 0;
        // The frame is composed here so the log's pixel and leaf counters and ws_last_compose
        // describe this frame.
        present_compose(&w, &h);
        const int n = ws_log_line(ws_log.line, sizeof ws_log.line, ws_log.frame++);
        // The closing brace is added here because ws_log_line leaves it off.
        std::fprintf(ws_log.file, "%.*s}\n", n, ws_log.line);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Log and control-port reports
//-----------------------------------------------------------------------------

int ws_log_line(char* buffer, size_t size, long frame) {
    // Opens the JSON object and joins the state, seam and residents reports with commas, each
    // written at the current end of the buffer.
    ws_text t{buffer, size, 0};
    if (size) buffer[0] = '\0';
    ws_text_put(&t, "{\"frame\":%ld,", frame);
    t.length += size_t(ws_state_report(buffer + t.length, size - t.length));
    ws_text_put(&t, ",");
    t.length += size_t(ws_seam_report(buffer + t.length, size - t.length));
    ws_text_put(&t, ",");
    t.length += size_t(ws_residents_report(buffer + t.length, size - t.length));
    return int(t.length);
}

void ws_register_commands(void*) {
    // Each name is a control-port command that replies with one report or, for kqz_ws_poke,
    // performs a poke.
    ctl_register("kqz_ws_state", "widescreen: mode, camera, world cache, frames", command_state);
    ctl_register("kqz_ws_seam", "widescreen: terrain vs native background at both joins", command_seam);
    ctl_register("kqz_ws_poke", "test fixture: write RAM / PRG RAM (addr, value)", command_poke);
    ctl_register("kqz_ws_enemies", "widescreen residents: policy, counts, each actor", command_enemies);
    ctl_register("kqz_ws_flag", "widescreen goal flag: world X, packet", command_flag);
}

// Members only, without braces and with no trailing comma, so callers can join it with other
// reports.
int ws_state_report(char* buffer, size_t size) {
    ws_text t{buffer, size, 0};
    if (size) buffer[0] = '\0';
    const ws_world_cache_rec& c = ws_world_cache;
    const int32_t camera = ws_screen_left();
    const int32_t width = present_get_width();
    ws_text_put(&t, "\"enabled\":%d,\"compositor\":%d,\"render_width\":%d,\"camera_x\":%d,", ws_config.enabled,
                present_has_compositor() ? 1 : 0, width, camera);
    ws_text_put(&t, "\"area_data\":%u,\"file_list\":%u,\"hard_world\":%u,\"world\":%u,", unsigned(c.area_data),
                unsigned(c.file_list), unsigned(c.hard_world), unsigned(c.world));
    // view_left is worked out from the RAM screen-left value and the presenter's current width,
    // not from the scroll-derived camera that ws_compose uses.
    ws_text_put(&t, "\"view_left\":%d,\"native_x0\":%d,\"room_edges\":%d,\"hud_edges\":%d,\"enemy_mode\":%d,",
                ws_render_camera_x(camera, width), ws_last_compose.native_x0, ws_config.room_edges,
                ws_config.hud_edges, ws_config.enemy_mode);
    ws_text_put(&t, "\"area_end\":%u,\"fixed_rooms\":%u,\"valid\":%u,", unsigned(c.area_end), unsigned(c.fixed_rooms),
                unsigned(c.valid));
    ws_text_put(&t, "\"decoded_columns\":%u,\"verified_columns\":%u,\"mismatched_columns\":%u,", c.decoded_columns,
                c.verified_columns, c.mismatched_columns);
    ws_text_put(&t, "\"first_mismatch_column\":%d,\"first_mismatch_row\":%d,\"expected\":%u,\"actual\":%u,",
                c.first_mismatch_column, c.first_mismatch_row, unsigned(c.expected_byte), unsigned(c.actual_byte));
    ws_text_put(&t, "\"decode_cycles\":%u,\"plants\":%u,\"flag_x\":%d,", c.decode_cycles, unsigned(c.plant_count),
                int(c.flag_x));
    ws_text_put(&t, "\"world_scene\":%d,\"game_engine\":%d,\"wide_frames\":%llu,\"native_frames\":%llu,",
                ws_in_gameplay() ? 1 : 0, ws_in_level() ? 1 : 0,
                static_cast<unsigned long long>(ws_counters.wide_frames),
                static_cast<unsigned long long>(ws_counters.native_frames));
    ws_text_put(&t,
                "\"oper_mode\":%u,\"oper_task\":%u,\"world_number\":%u,\"level\":%u,\"area\":%u,\"area_type\":%u,"
                "\"wind\":%u,\"leaf_copies\":%d",
                ws_ram(WS_OPER_MODE), ws_ram(WS_OPER_TASK), ws_ram(WS_WORLD), ws_ram(WS_LEVEL), ws_ram(WS_AREA),
                ws_ram(WS_AREA_TYPE), ws_ram(WS_WIND), ws_counters.leaf_copies);
    return int(t.length);
}
