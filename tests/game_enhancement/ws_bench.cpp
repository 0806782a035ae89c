// The bench's fakes of the machine, runner, mod manager and control-port
// services, and its game-state helpers.
#include "ws_bench.h"

#include <cstdlib>
#include <cstring>

#include "mod_manager/mod_entry.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/mod_state.h"
#include "runner/cyc/window/ctl_server.h"

namespace {

// Registries are plain constant-initialised arrays: the plugin fills them
// from its static initialisers, before any bench object exists.
bench_hook hooks[64];
// Count of filled hook entries. Registration refuses a new hook once all 64 are used.
int hook_total;
bench_mod_state states[8];
int state_total;
void (*resets[8])();
int reset_total;
struct plugin_reg {
    const char* id;
    void (*activate)();
};
plugin_reg plugins[8];
int plugin_total;

// Backing store for the world that `bench` points at.
bench_world world_storage;
struct snapshot_rec {
    uint8_t ram[2048];
    uint8_t prg_ram[0x8000];
};
// The single snapshot, so only one isolated scope can be open at a time; `in_scope` enforces this.
snapshot_rec snapshot;
// Neither total is cleared by bench_reset. mod_call_stats therefore reports them summed over every
// test in the process, while scope_opens restarts at 0.
uint64_t call_cycles;
uint64_t call_count;

}  // namespace

bench_world* bench = &world_storage;

// ---- machine ----
uint8_t* machine_cpu_ram() { return bench->ram; }
uint8_t* machine_oam() { return bench->oam; }
uint8_t* ppu_get_bg_opaque_mask() { return bench->bg_mask; }

// The 2 KB of RAM repeats every $800 below $2000, so $0805 reads ram[5]. $6000-$DFFF maps to
// prg_ram, so $7000 reads prg_ram[$1000]. Every other address reads 0.
uint8_t bus_peek(uint16_t address) {
    if (address < 0x2000) return bench->ram[address & 0x7FF];
    if (address >= 0x6000 && address < 0xE000) return bench->prg_ram[address - 0x6000];
    return 0;
}

// Addresses outside RAM and PRG RAM change nothing and return false.
bool bus_poke(uint16_t address, uint8_t value) {
    if (address < 0x2000) {
        bench->ram[address & 0x7FF] = value;
        return true;
    }
    if (address >= 0x6000 && address < 0xE000) {
        bench->prg_ram[address - 0x6000] = value;
        return true;
    }
    return false;
}

// ---- isolated calls ----
bool cyc_mod_isolate_begin() {
    // Refuses to nest. `refuse_scope` lets a test make the scope fail to open.
    if (bench->in_scope || bench->refuse_scope) return false;
    std::memcpy(snapshot.ram, bench->ram, sizeof snapshot.ram);
    std::memcpy(snapshot.prg_ram, bench->prg_ram, sizeof snapshot.prg_ram);
    bench->in_scope = true;
    bench->scope_opens += 1;
    return true;
}

// Restores the snapshot, so every RAM and PRG RAM write made inside the scope is discarded. It
// does nothing when no scope is open.
void cyc_mod_isolate_end() {
    if (!bench->in_scope) return;
    std::memcpy(bench->ram, snapshot.ram, sizeof snapshot.ram);
    std::memcpy(bench->prg_ram, snapshot.prg_ram, sizeof snapshot.prg_ram);
    bench->in_scope = false;
}

// The address is recorded and counted before the `fail_at` check, so a routine that "does not
// return" still shows in `calls` and the totals. An address with no registered routine runs
// nothing and still succeeds. Setting `pc` marks a normal return.
bool cyc_mod_call(uint16_t address, mod_regs* regs) {
    if (!bench->in_scope) return false;
    bench->calls.push_back(address);
    call_count += 1;
    call_cycles += bench->cycles_per_call;
    for (uint16_t f : bench->fail_at)
        if (f == address) return false;
    auto it = bench->routines.find(address);
    if (it != bench->routines.end()) it->second(*regs);
    regs->pc = MOD_CALL_RETURN_PC;
    return true;
}

// Unlike cyc_mod_call, this needs no open scope, adds nothing to the counters and leaves
// `regs->pc` untouched.
bool mod_call_commit_unhooked(uint16_t address, mod_regs* regs) {
    bench->calls.push_back(address);
    for (uint16_t f : bench->fail_at)
        if (f == address) return false;
    auto it = bench->routines.find(address);
    if (it != bench->routines.end()) it->second(*regs);
    return true;
}

// Every register reads 0 except X, which a test sets through `cpu_x`.
void mod_regs_capture(mod_regs* out) {
    *out = {};
    out->x = bench->cpu_x;
}

void mod_call_stats(mod_call_totals* out) { *out = {uint64_t(bench->scope_opens), call_count, 0, call_cycles}; }

// ---- hooks and mod states ----
int hook_register(const char* name, uint16_t pc, hook_callback_fn callback) {
    // The name pointer is stored, not copied, so it must outlive the bench. New hooks start
    // disabled.
    if (!name || !callback || hook_total == 64) return 0;
    hooks[hook_total++] = {name, pc, 0, callback};
    return 1;
}

int hook_enable(const char* name, int on) {
    bench_hook* h = bench_find_hook(name);
    if (!h) return 0;
    h->enabled = on ? 1 : 0;
    return 1;
}

int mod_state_register(const char* name, mod_state_save_cb save, mod_state_load_cb load) {
    // Each state starts with no check until mod_state_set_check adds one.
    if (!name || !save || !load || state_total == 8) return 0;
    states[state_total++] = {name, save, load, nullptr};
    return 1;
}

int mod_state_set_check(const char* name, mod_state_check_cb check) {
    bench_mod_state* s = bench_find_state(name);
    if (!s) return 0;
    s->check = check;
    return 1;
}

// ---- presentation and PPU readers ----
void present_set_compositor(present_compositor_fn compositor, void*) { bench->compositor = compositor; }
bool present_has_compositor() { return bench->compositor != nullptr; }
// The mode indexes the width table, so mode 1 gives 426. A mode outside 0..4 is ignored and leaves
// both mode and width unchanged.
void present_set_mode(int32_t mode) {
    static const int32_t widths[5] = {256, 426, 560, 854, 480};
    if (mode < 0 || mode > 4) return;
    bench->mode = mode;
    bench->width = widths[mode];
}
int32_t present_get_width() { return bench->width; }

// At width 256 the native frame is returned directly. Wider output is filled with opaque black,
// and the native frame sits at (width-256)/2, e.g. 85 at width 426. A plain copy of 256 pixels
// (1024 bytes) per line is used when there is no compositor or it declines. The returned buffer is
// static and is overwritten by the next call.
const uint32_t* present_compose(int32_t* width, int32_t* height) {
    static std::vector<uint32_t> wide;
    *height = 240;
    *width = bench->width;
    if (bench->width <= 256) return bench->native.data();
    wide.assign(size_t(bench->width) * 240, 0xFF000000u);
    if (!bench->compositor ||
        !bench->compositor(wide.data(), bench->width, 240, (bench->width - 256) / 2, bench->native.data(), nullptr))
        for (int y = 0; y < 240; ++y)
            std::memcpy(&wide[size_t(y) * bench->width + (bench->width - 256) / 2], &bench->native[y * 256], 1024);
    return wide.data();
}

// These per-line readers clamp the line to 0..239, so out-of-range lines read the nearest edge
// line.
uint16_t ppu_line_bg_table(int line) { return bench->line_bg_table[line < 0 ? 0 : line > 239 ? 239 : line]; }
uint16_t ppu_line_sprite_table(int line) { return bench->line_sprite_table[line < 0 ? 0 : line > 239 ? 239 : line]; }
uint8_t ppu_line_flags(int line) { return bench->line_flags[line < 0 ? 0 : line > 239 ? 239 : line]; }
int32_t ppu_line_scroll_x(int line) { return bench->line_scroll[line < 0 ? 0 : line > 239 ? 239 : line]; }
// CHR wraps at 8 KB. Nametable addresses fold into 2 KB, so $2800 reads the same byte as $2000.
// The palette index wraps at 32.
uint8_t ppu_chr_peek(uint16_t address) { return bench->chr[address & 0x1FFF]; }
uint8_t ppu_nametable_peek(uint16_t address) { return bench->nametables[(address - 0x2000) & 0x7FF]; }
uint32_t ppu_palette_argb(int index) { return bench->palette[index & 31]; }

void ppu_draw_sprites_wide(uint32_t* buffer, int32_t width, int32_t, int32_t x_offset, const uint8_t*,
                           present_sprite_filter_fn filter, void* user) {
    // Enough of the drawer for the leaf copies: each kept sprite marks one pixel at its output X.
    std::string kept;
    // Walks OAM from sprite 63 down to 0, four bytes each: Y at +0 (drawn one line lower) and X at
    // +3. The filter may drop a sprite or move its output X. A sprite at Y $F8, as set by
    // bench_reset, lands off the picture and marks nothing.
    for (int n = 63; n >= 0; --n) {
        int32_t out_x = x_offset + bench->oam[n * 4 + 3];
        if (filter && !filter(n, bench->oam[n * 4 + 3], bench->oam[n * 4] + 1, &out_x, user)) continue;
        kept += std::to_string(n) + "@" + std::to_string(out_x) + " ";
        const int y = bench->oam[n * 4] + 1;
        if (out_x >= 0 && out_x < width && y < 240) buffer[y * width + out_x] = 0xFFABCDEFu;
    }
    bench->draw_sprites_calls.push_back(kept);
}

// ---- mod manager ----
int mod_register_plugin(const char* id, void (*activate)()) {
    // Only the first plugin registered is used by bench_plugin_activate.
    if (plugin_total == 8) return 0;
    plugins[plugin_total++] = {id, activate};
    return 1;
}
int mod_register_reset(void (*reset)()) {
    if (reset_total == 8) return 0;
    resets[reset_total++] = reset;
    return 1;
}
// The buffer is emptied first when it has room. Only the one package and feature are answered. The
// value must fit with its terminator, so "16:9" needs a size of at least 5.
int mod_read_option_value(const char* package, const char* feature, const char* option, char* buffer,
                          uint32_t size) {
    if (size) buffer[0] = '\0';
    if (std::strcmp(package, "qoxeland-japan-fds.enhancement.widescreen") != 0 ||
        std::strcmp(feature, "widescreen") != 0)
        return 0;
    auto it = bench->mod_options.find(option);
    if (it == bench->mod_options.end() || it->second.size() + 1 > size) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return 1;
}

// ---- control port ----
void ctl_register(const char* name, const char*, ctl_handler_fn handler) {
    // `commands` keeps every registration in order. A repeated name replaces the handler but
    // appears twice in the list.
    bench->commands.push_back(name);
    bench->handlers[name] = handler;
}
// An unknown command is answered like the port would, with "error:no command" for that id.
void ws_bench_dispatch(const char* name, int id, const char* line) {
    auto it = bench->handlers.find(name);
    if (it == bench->handlers.end()) {
        bench->replies.push_back({id, "error:no command"});
        return;
    }
    it->second(id, line);
}
void ctl_reply_ok(int id, const char* members) {
    // A null `members` gives "ok:{}".
    bench->replies.push_back({id, std::string("ok:{") + (members ? members : "") + "}"});
}
void ctl_reply_error(int id, const char* text) { bench->replies.push_back({id, std::string("error:") + text}); }
// Plain text search for `"key":` with no space before the number. strtol with base 0 also accepts
// hex such as 0x10. When no digits follow, it returns false and leaves `*value` unchanged.
bool ctl_get_int(const char* line, const char* key, int* value) {
    const std::string pattern = std::string("\"") + key + "\":";
    const char* at = std::strstr(line, pattern.c_str());
    if (!at) return false;
    char* end = nullptr;
    const long n = std::strtol(at + pattern.size(), &end, 0);
    if (end == at + pattern.size()) return false;
    *value = int(n);
    return true;
}

// ---- bench registries ----
bench_hook* bench_find_hook(const char* name) {
    for (int i = 0; i < hook_total; ++i)
        if (std::strcmp(hooks[i].name, name) == 0) return &hooks[i];
    return nullptr;
}
int bench_hook_count() { return hook_total; }
bench_mod_state* bench_find_state(const char* name) {
    for (int i = 0; i < state_total; ++i)
        if (std::strcmp(states[i].name, name) == 0) return &states[i];
    return nullptr;
}
int bench_reset_count() { return reset_total; }
// Checks only the first registered plugin, and is false when none has registered.
bool bench_plugin_registered(const char* id) { return bench_plugin_activate() && std::strcmp(id, plugins[0].id) == 0; }
void (*bench_plugin_activate())() { return plugin_total ? plugins[0].activate : nullptr; }
void bench_run_resets() {
    for (int i = 0; i < reset_total; ++i) resets[i]();
}

// ---- helpers ----
void bench_reset() {
    // The registries are left alone, since they are filled only once by static initialisers.
    // Palette entry i is a grey of i*7+1 per channel, so entry 0 is 0xFF010101. The widescreen
    // settings, counters and dev state are reset before ws_start runs again.
    bench_world& w = *bench;
    std::memset(w.ram, 0, sizeof w.ram);
    std::memset(w.prg_ram, 0, sizeof w.prg_ram);
    std::memset(w.oam, 0xF8, sizeof w.oam);
    std::memset(w.chr, 0, sizeof w.chr);
    std::memset(w.nametables, 0, sizeof w.nametables);
    std::memset(w.bg_mask, 0, sizeof w.bg_mask);
    for (int i = 0; i < 32; ++i) w.palette[i] = 0xFF000000u | uint32_t(0x010101 * (i * 7 + 1));
    for (int y = 0; y < 240; ++y) {
        w.line_bg_table[y] = 0x0000;
        w.line_sprite_table[y] = 0x1000;
        w.line_flags[y] = 0x1E;
        w.line_scroll[y] = 0;
    }
    w.width = 256;
    w.mode = 0;
    w.compositor = nullptr;
    w.native.assign(256 * 240, 0xFF000000u);
    w.routines.clear();
    w.calls.clear();
    w.fail_at.clear();
    w.scope_opens = 0;
    w.refuse_scope = false;
    w.in_scope = false;
    w.cpu_x = 0;
    w.mod_options.clear();
    w.replies.clear();
    w.commands.clear();
    w.handlers.clear();
    w.draw_sprites_calls.clear();
    ws_config = {0, 1, 1, VIEW_FIT, 2, -1};
    ws_counters = {};
    ws_dev_clear();
    ws_residents_flags = {0, 0, 2};
    ws_start(nullptr);
}

// The camera is split into page and low byte, and the right edge is camera+255. At 512 the left
// edge is page 2, X 0 and the right edge is page 2, X $FF. The area and enemy pointers are stored
// low byte first at $E7/$E8 and $E9/$EA. The enemy list's first byte is set to $FF only when it
// lies at $6000 or above.
void bench_set_game(const bench_game_state& s) {
    uint8_t* r = bench->ram;
    r[WS_OPER_MODE] = s.in_level ? 1 : 0;
    r[WS_OPER_TASK] = s.in_level ? 4 : 0;
    r[WS_SCREEN_LEFT_PAGE] = uint8_t(s.camera_x >> 8);
    r[WS_SCREEN_LEFT_X] = uint8_t(s.camera_x);
    r[WS_SCREEN_RIGHT_PAGE] = uint8_t((s.camera_x + 255) >> 8);
    r[WS_SCREEN_RIGHT_X] = uint8_t(s.camera_x + 255);
    r[0xE7] = uint8_t(s.area_data);
    r[0xE8] = uint8_t(s.area_data >> 8);
    r[0xE9] = uint8_t(s.enemy_data);
    r[0xEA] = uint8_t(s.enemy_data >> 8);
    r[WS_WORLD] = s.world;
    r[WS_AREA_TYPE] = s.area_type;
    r[WS_FILE_LIST] = s.file_list;
    r[WS_HARD_WORLD] = s.hard_world;
    // The PPU scroll that puts the game camera at screen-left.
    for (int y = 0; y < 240; ++y) bench->line_scroll[y] = s.camera_x % 512;
    if (s.enemy_data >= 0x6000) bench->prg_ram[s.enemy_data - 0x6000] = 0xFF;
}

// Each slot indexes parallel tables starting at $0F, $16, $6E, $87, $B6 and $CF. For slot 2 at X
// $1234, ram[$70]=$12 and ram[$89]=$34.
void bench_set_slot(int slot, uint8_t kind, int32_t x, uint8_t y, bool active) {
    uint8_t* r = bench->ram;
    r[0x0F + slot] = active ? 1 : 0;
    r[0x16 + slot] = kind;
    r[0x6E + slot] = uint8_t(x >> 8);
    r[0x87 + slot] = uint8_t(x);
    r[0xB6 + slot] = 1;
    r[0xCF + slot] = y;
}

// Pointer k has its low byte 0 at $69E5+k and its high byte $6A+k at $69E9+k, so it points at
// $6A00+256k. Each of the four tables holds the bytes 0..255 in order.
void bench_install_metatile_tables() {
    for (int k = 0; k < 4; ++k) {
        bench->prg_ram[0x69E5 - 0x6000 + k] = 0x00;
        bench->prg_ram[0x69E9 - 0x6000 + k] = uint8_t(0x6A + k);
        for (int i = 0; i < 256; ++i) bench->prg_ram[0x6A00 - 0x6000 + 256 * k + i] = uint8_t(i);
    }
}

// The area pointer read back from $E7/$E8 must lie in $6000-$DFFF. The lambda captures `area` by
// value, so the caller's struct may go away afterwards. The routine at $720D decodes column i =
// ram[$725]*16 + ram[$726]; page 2, column 3 gives 35. It writes 13 metatiles at $06A1 and their
// XOR with $5A into the $0500 or $05D0 buffer by i%32. With end_page 4, columns 48..63 set $072C.
// The plant takes slot 0 and the flag slot 5 at X 16i-8.
void bench_install_decoder(const bench_area& area) {
    bench_install_metatile_tables();
    const uint16_t a = uint16_t(bench->ram[0xE7] | bench->ram[0xE8] << 8);
    bench->prg_ram[a - 0x6000] = 0x00;
    bench->prg_ram[a + 2 - 0x6000] = 0xFD;
    bench->routines[0x720D] = [area](mod_regs&) {
        uint8_t* r = bench->ram;
        const int i = r[0x0725] * 16 + r[0x0726];
        for (int j = 0; j < 13; ++j) {
            const uint8_t m = area.metatile(i, j);
            r[0x06A1 + j] = m;
            r[((i % 32) < 16 ? 0x0500 : 0x05D0) + i % 16 + 16 * j] = uint8_t(m ^ 0x5A);
        }
        if (area.end_page && i / 16 == area.end_page - 1) r[0x072C] = 2;
        if (i == area.fixed_room_column) r[0x0723] = 1;
        if (i == area.plant_column) {
            r[0x0F] = 1;
            r[0x16] = 0x0D;
            r[0x6E] = uint8_t((16 * i) >> 8);
            r[0x87] = uint8_t(16 * i);
            r[0xCF] = 0x90;
        }
        if (i == area.flag_column) {
            r[0x14] = 1;
            r[0x1B] = 0x30;
            r[0x73] = uint8_t((16 * i - 8) >> 8);
            r[0x8C] = uint8_t(16 * i - 8);
        }
    };
}

// Gives an empty string when there is no reply yet.
std::string bench_last_reply() { return bench->replies.empty() ? "" : bench->replies.back().second; }

