// The widescreen test bench: the services the enhancement calls, faked over
// plain arrays, so its sources run without a machine. The game's routines are
// C++ functions registered by address (the routine-runner seam); an isolated
// scope snapshots RAM and PRG RAM and puts them back, as the machine does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game_enhancement/widescreen.h"
#include "json_check.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/runner/present.h"

struct bench_hook {
    const char* name;
    uint16_t pc;
    int enabled;
    int32_t (*callback)(uint16_t);
};

struct bench_mod_state {
    const char* name;
    int32_t (*save)(void*, size_t);
    bool (*load)(const void*, size_t);
    bool (*check)(const void*, size_t);
};

using bench_routine = std::function<void(mod_regs& regs)>;

struct bench_world {
    uint8_t ram[2048];
    uint8_t prg_ram[0x8000];          // $6000-$DFFF
    uint8_t oam[256];
    uint8_t chr[8192];
    uint8_t nametables[2048];         // $2000 and $2400
    uint32_t palette[32];
    uint8_t bg_mask[240 * 256];
    uint16_t line_bg_table[240], line_sprite_table[240];
    uint8_t line_flags[240];
    int32_t line_scroll[240];

    int32_t width = 256;
    int32_t mode = 0;
    present_compositor_fn compositor = nullptr;
    std::vector<uint32_t> native = std::vector<uint32_t>(256 * 240, 0xFF000000u);

    std::map<uint16_t, bench_routine> routines;
    std::vector<uint16_t> calls;       // every routine called, in order
    std::vector<uint16_t> fail_at;     // routines that "do not return"
    int scope_opens = 0;
    bool refuse_scope = false;
    bool in_scope = false;
    uint64_t cycles_per_call = 10;
    uint8_t cpu_x = 0;                 // what mod_regs_capture reports

    std::map<std::string, std::string> mod_options;   // "option" -> value
    std::vector<std::pair<int, std::string>> replies; // id, "ok:{members}" or "error:text"
    std::vector<std::string> commands;
    std::map<std::string, void (*)(int, const char*)> handlers;
    std::vector<std::string> draw_sprites_calls;      // one entry per ppu_draw_sprites_wide call
};

extern bench_world* bench;

// The bench's registries (filled by the plugin's static initialisers).
bench_hook* bench_find_hook(const char* name);
int bench_hook_count();
bench_mod_state* bench_find_state(const char* name);
int bench_reset_count();
bool bench_plugin_registered(const char* id);
void (*bench_plugin_activate())();
void bench_run_resets();

// A fresh world and a started plugin with default settings.
void bench_reset();

// Game-state helper: level play at a camera, an area pointer, an enemy list.
struct bench_game_state {
    int32_t camera_x = 512;          // screen-left
    uint16_t area_data = 0x7000;
    uint16_t enemy_data = 0x7800;
    uint8_t world = 0, area_type = 1, file_list = 0, hard_world = 0;
    bool in_level = true;
};
void bench_set_game(const bench_game_state& state);
void bench_set_slot(int slot, uint8_t kind, int32_t x, uint8_t y, bool active = true);

// A column decoder for the bench's area: metatile of column i, row j; ends the
// area at end_page (0: never); a plant at column plant_column; the flag at flag_column.
struct bench_area {
    std::function<uint8_t(int column, int row)> metatile = [](int, int) { return uint8_t(0); };
    int end_page = 0;
    int fixed_room_column = -1;
    int plant_column = -1;
    int flag_column = -1;
};
void bench_install_decoder(const bench_area& area);
// Metatile tables at $6A00: tile = metatile x 4 + 2 x half + parity (mod 256).
void bench_install_metatile_tables();

std::string bench_last_reply();
// Runs a registered control-port command as the port would.
void ws_bench_dispatch(const char* name, int id, const char* line);
