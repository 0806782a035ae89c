// widescreen.h - the game's widescreen enhancement: a game plugin that draws
// the playfield past the console's 256 columns.
//
// It reaches the program only through registrations made before main (hook
// callbacks at the game's routines, two mod states, the mod manager's trusted
// plugin and reset callbacks) and through its game_plugin descriptor. The
// terrain comes from a cache of every column of the current area, built by
// running the game's own column decoder in an isolated scope; enemies outside
// the game's five actor slots live on as resident records whose routines the
// plugin runs itself, and whose sprites it draws beyond the native picture.
//
// Index
//   [SECTION] Settings and shell          ws_plugin.cpp
//   [SECTION] Camera and compositor       ws_compose.cpp
//   [SECTION] World cache                 ws_world.cpp
//   [SECTION] Enemy residents             ws_residents.cpp
//   [SECTION] Resident sprites and report ws_sprites.cpp
//
// Everything runs on the one thread of the runner or the window; nothing is
// locked. The blocks below are also the mod-state formats (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

// ----------------------------------------------------------------------------
// [SECTION] Settings and shell
// ----------------------------------------------------------------------------

struct ws_config_rec {
    int32_t enabled;          // set by the mod manager's activation or --widescreen
    int32_t hud_edges;        // 1: HUD split to the picture's edges, 0: centred
    int32_t room_edges;       // camera: 1 edges (clamped to the area), 0 centered
    int32_t view_mode;        // 0 stock, 1 16:9, 2 21:9, 3 32:9, 4 fit
    int32_t enemy_mode;       // 0 native, 1 classic, 2 viewport
    int32_t dev_start_world;  // --dev-start world; negative: none
};
extern ws_config_rec ws_config;

// Game RAM the whole plugin reads.
enum : uint16_t {
    WS_OPER_MODE = 0x0770, WS_OPER_TASK = 0x0772, WS_WORLD = 0x075F, WS_LEVEL = 0x075C, WS_AREA = 0x0760,
    WS_START_PAGE = 0x075B, WS_AREA_TYPE = 0x074E, WS_HARD_WORLD = 0x07FB, WS_FILE_LIST = 0x07F7,
    WS_WIND = 0x07F9, WS_SCREEN_LEFT_PAGE = 0x071A, WS_SCREEN_LEFT_X = 0x071C,
    WS_SCREEN_RIGHT_PAGE = 0x071B, WS_SCREEN_RIGHT_X = 0x071D,
};

constexpr int WS_DEV_HOLD_MAX = 8;
constexpr size_t WS_LOG_LINE_SIZE = 40000;

uint8_t* ws_cpu_ram();                 // the game's 2 KB of CPU RAM
inline uint8_t ws_ram(uint32_t address) { return ws_cpu_ram()[address & 0x7FF]; }
int32_t ws_screen_left();              // $071A x 256 + $071C
bool ws_in_level();                    // $0770 = 1 and $0772 = 4
bool ws_in_gameplay();                 // in a level, or the victory sequence before the ending

// Descriptor slots and settings.
// --widescreen and its -camera, -hud, -enemies, -log, and --dev-hold, --dev-start; false: bad value
bool ws_parse_option(void* user, const char* name, const char* value);
void ws_start(void* user);  // At power-on: empties the world cache and the residents and applies the settings
void ws_frame_begin(void* user);  // Before a frame: the residents' sprites of the last frame become the ones drawn
// After a frame: the developer start and holds, the world cache and the residents, the log line
void ws_frame_end(void* user);
void ws_register_commands(void* user);  // Registers the kqz_ws_* control-port commands
// Switches the enhancement on or off (off also forgets the command-line settings) and applies it
void ws_set_enabled(int flag);
// The mod manager's words: aspect (not stock), HUD "center" or edges, enemies "classic" or viewport
void ws_apply_settings(const char* aspect, const char* hud, const char* enemies);
// "centered" centres the camera; anything else keeps it within the area's edges
void ws_set_camera_word(const char* word);
void ws_apply();                       // nothing before ws_start
// stock/4:3/off/0, 16:9, 21:9, 32:9, fit/adaptive/auto (any case, x - _ for :); false for others
bool ws_parse_view_mode(const char* word, int* mode);
void ws_mod_enable();  // Mod manager activation: reads the package's options and switches the enhancement on
void ws_mod_disable();  // Mod manager deactivation: switches it off
// --dev-start: pokes the chosen world and level while the title screen waits (world 8 takes two steps)
void ws_dev_start_step();
void ws_dev_clear();                   // forgets --dev-start and --dev-hold (a fresh command line)

// Reports: JSON members without braces; the length written (never past size - 1).
int ws_state_report(char* buffer, size_t size);  // Mode, camera, world cache and frame counters (kqz_ws_state)
int ws_flag_report(char* buffer, size_t size);  // The goal flag's world X and packet (kqz_ws_flag)
// One log line's text without its closing brace, as ws_frame_end writes it.
int ws_log_line(char* buffer, size_t size, long frame);

// Counters of the shell and the compositor.
struct ws_counters_rec {
    uint64_t wide_frames, native_frames;
    int32_t leaf_copies;
    uint8_t started;
};
extern ws_counters_rec ws_counters;

// Bounded text building for the reports: a fragment that does not fit is cut
// at the buffer's end; callers size their buffers so that never happens.
struct ws_text {
    char* buffer;
    size_t size;
    size_t length;
};
// Appends printf-formatted text, cut at the buffer's end
void ws_text_put(ws_text* text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ----------------------------------------------------------------------------
// [SECTION] Camera and compositor
// ----------------------------------------------------------------------------

constexpr int32_t WS_WIDE_MAX = 864;
constexpr int32_t WS_HEIGHT = 240;
constexpr int32_t WS_HUD_LINES = 32;
constexpr int32_t WS_PROBE_LINE = 40;   // below the HUD: the playfield's scroll, tables and mask

inline int32_t ws_floor_mod(int32_t a, int32_t m) {
    const int32_t r = a % m;
    return r < 0 ? r + m : r;
}
inline int32_t ws_floor_div(int32_t a, int32_t m) { return (a - ws_floor_mod(a, m)) / m; }

struct ws_compose_rec {
    int32_t game_x, render_x, native_x0, leaf_offset;
};
extern ws_compose_rec ws_last_compose;
extern uint8_t ws_wide_mask[WS_WIDE_MAX * WS_HEIGHT];

// The game's camera in world pixels, from the playfield line's scroll and the screen's left page
int32_t ws_game_camera_x();
// Left edge of a picture width wide around game_x: centred, kept within the area when clamping is on
int32_t ws_render_camera_x(int32_t game_x, int32_t width);
// World span the camera may show: the room (fixed-room areas) or the whole area, at least one screen
void ws_area_bounds(int32_t game_x, int32_t* start, int32_t* end);
// World span of the wide picture plus margin on each side, within the area's bounds when clamping
void ws_visible_window(int32_t game_x, int32_t width, int32_t margin, int32_t* left, int32_t* right);
// The present compositor: terrain, native picture, residents and leaf copies; 0 leaves the native picture
int ws_compose(uint32_t* wide, int32_t width, int32_t height, int32_t native_x, const uint32_t* native, void* user);
// Copies only the falling-leaf sprites, moved to their wide position
int ws_sprite_filter(int sprite, int x, int line, int32_t* out_x, void* user);
// How well the cached terrain matches the native background at both joins, per shift (kqz_ws_seam)
int ws_seam_report(char* buffer, size_t size);

// ----------------------------------------------------------------------------
// [SECTION] World cache
// ----------------------------------------------------------------------------

constexpr int WS_COLUMNS = 512;         // 16-pixel columns: 8,192 pixels of world
constexpr int WS_TILE_COLUMNS = 1024;
constexpr int WS_TILE_ROWS = 26;        // lines 32..239
constexpr int WS_COLUMN_ROWS = 13;
constexpr int WS_PLANTS_MAX = 256;
constexpr uint32_t WS_STATE_VERSION = 5;

#pragma pack(push, 1)
struct ws_plant {
    int16_t x;
    uint8_t y, kind;
};
struct ws_world_cache_rec {
    uint32_t version;
    uint16_t area_data;
    uint8_t area_type, world, valid, file_list, hard_world;
    uint8_t tiles[WS_TILE_COLUMNS * WS_TILE_ROWS];
    uint8_t palettes[WS_TILE_COLUMNS * WS_TILE_ROWS];
    uint8_t metatiles[WS_COLUMNS * WS_COLUMN_ROWS];
    uint8_t blocks[WS_COLUMNS * WS_COLUMN_ROWS];
    uint8_t pad0;
    int16_t column_slot[32];
    int16_t tile_seen[64];
    int16_t tile_pending[64];
    uint8_t expected[64 * WS_TILE_ROWS];
    uint32_t decoded_columns, verified_columns, mismatched_columns;
    int32_t first_mismatch_column, first_mismatch_row;
    uint8_t expected_byte, actual_byte;
    int16_t flag_x;
    uint16_t plant_count;
    ws_plant plants[WS_PLANTS_MAX];
    uint16_t area_end;
    uint8_t fixed_rooms;
    uint8_t pad1[3];
    uint32_t decode_cycles;
};
#pragma pack(pop)
static_assert(sizeof(ws_world_cache_rec) == 69616, "the world cache is its mod state");
static_assert(offsetof(ws_world_cache_rec, column_slot) == 66572, "world cache layout");
static_assert(offsetof(ws_world_cache_rec, plants) == 68582, "world cache layout");
static_assert(offsetof(ws_world_cache_rec, decode_cycles) == 69612, "world cache layout");
extern ws_world_cache_rec ws_world_cache;

void ws_world_cache_reset();  // Empties the cache (marked invalid)
// Decodes every column of the current area with the game's own routine in an isolated scope
void ws_world_cache_build();
// The cache is valid for the current area, built now when needed; false while building or off an area
bool ws_world_cache_ensure();
// Takes the columns' blocks and the nametable tiles the game has since drawn into the cache
void ws_world_cache_refresh();
void ws_capture_column();  // Column hook: checks the game's decoded column against the cache and expects its tiles
void ws_column_mark_stale();  // The column slot the game rewrote for collisions is no longer the cache's
// The cached tile and palette at a world pixel of lines 32..239; false outside or without a cache
bool ws_world_tile_at(int32_t world_x, int32_t line, uint8_t* palette, uint8_t* tile);
int32_t ws_flag_x();  // The goal flag's world X; -1 when none
bool ws_world_building();  // A cache build is running
// Runs the game's routine at address to its RTS with X (inside a scope); false: it did not return properly
bool ws_call_routine(uint16_t address, uint8_t x);
// Tile of a metatile's half (0 left, 1 right) and row parity, from the game's tables
uint8_t ws_column_tile(uint8_t metatile, int half, int row_parity);
uint16_t ws_cache_block_base(int column);   // $0500 or $05D0: the block buffer of a column

int32_t ws_on_column(uint16_t pc);  // Hook at the game's column decoder
int32_t ws_on_area(uint16_t pc);  // Hook at the start of an area: cache and residents start over
int32_t ws_on_collision_column(uint16_t pc);  // Hook at the collision column write

// The cache as the world mod state; its size, or -1 when capacity is short
int32_t ws_world_state_save(void* destination, size_t capacity);
// A checked blob over the cache; empty resets it; false leaves the cache unchanged
bool ws_world_state_load(const void* data, size_t length);
// True when the blob is empty or a cache whose every index is within its range
bool ws_world_state_check(const void* data, size_t length);

// ----------------------------------------------------------------------------
// [SECTION] Enemy residents
// ----------------------------------------------------------------------------

constexpr int WS_RECORDS_MAX = 384;
constexpr int WS_FIELDS = 26;
constexpr int WS_GAME_SLOTS = 5;
constexpr int WS_PACKET_SPRITES = 6;
enum : int { WS_FIELD_ACTIVE = 0, WS_FIELD_KIND = 1, WS_FIELD_X_PAGE = 5, WS_FIELD_X = 6, WS_FIELD_Y_PAGE = 8,
             WS_FIELD_Y = 9, WS_FIELD_COLLIDE = 14 };
extern const uint16_t ws_field_bases[WS_FIELDS];

#pragma pack(push, 1)
struct ws_resident {
    int16_t spawn_x;
    uint8_t offset;   // in the area's enemy data; $FF for a plant from the world cache
    uint8_t member;
    uint8_t spawn_y;
    uint8_t kind;
    uint8_t spawned, active, dead, pad;
    int16_t slot;     // game slot 0..4, -1 none
    uint8_t fields[WS_FIELDS];
};
struct ws_sprite_rec {
    int16_t x;   // world X
    int16_t y;   // screen Y
    uint8_t tile, attr;
};
struct ws_packet {
    uint8_t count, native, priority, pad;
    ws_sprite_rec sprites[WS_PACKET_SPRITES];
};
struct ws_residents_rec {
    uint32_t version;
    uint16_t area_data, enemy_data, count;
    uint8_t world, file_list, hard_world, pad0;
    int16_t slot_link[WS_GAME_SLOTS];   // -1 none, -2 to be freed at the next update
    ws_resident records[WS_RECORDS_MAX];
    ws_packet drawn[WS_RECORDS_MAX];
    ws_packet collected[WS_RECORDS_MAX];
    ws_packet flag_drawn, flag_collected;
    uint8_t pair_bits[WS_RECORDS_MAX * WS_RECORDS_MAX / 8];
    int32_t camera_x;
    uint8_t pad1[4];
    uint64_t updates, transfers, loads;
};
#pragma pack(pop)
static_assert(sizeof(ws_resident) == 38 && sizeof(ws_packet) == 40, "record layouts");
static_assert(sizeof(ws_residents_rec) == 63880, "the residents block is its mod state");
static_assert(offsetof(ws_residents_rec, pair_bits) == 45416, "residents layout");
extern ws_residents_rec ws_residents;

struct ws_residents_flags_rec {
    uint8_t on;               // enabled and a policy other than native
    uint8_t in_scope;         // an isolated scope for a resident is open
    int32_t policy;           // the policy in force
};
extern ws_residents_flags_rec ws_residents_flags;

void ws_actors_reset();  // Forgets every resident; no game slot linked
// 0 native, 1 classic, 2 viewport: arms the resident hooks; a change starts the residents over
void ws_set_enemy_policy(int enabled, int policy);
// Records for the area's authored enemies and plants, made once per area; false when residents are off
bool ws_authored_load();
// Per frame: syncs the game's slots with their records, frees far ones, runs and loads the others
void ws_enemy_update();
int32_t ws_field_x(const ws_resident& record);  // The record's world X
void ws_resident_save(ws_resident* record, int slot);  // The game slot's enemy fields into the record
void ws_resident_restore(const ws_resident& record, int slot);  // The record's fields into game slot
// Opens an isolated scope with the record in slot 0 and the world around it; false when it cannot
bool ws_resident_scope_begin(const ws_resident& record);
void ws_resident_scope_end();  // Closes it, undoing every change
// Runs the enemy's (or plant's) init routine for a new record; false when no scope could open
bool ws_resident_spawn(ws_resident* record);
// Loads the record into a free game slot, else into the farthest one's place when far enough
void ws_slot_assign(int record);
void ws_slot_release(int slot);  // Saves the slot's record and empties the slot
void ws_clear_slot_bit(int slot);  // Clears the slot's bit in the game's collision flags $0491-$0495
// Runs the game's enemy-to-enemy collision for close pairs that the game's slots do not hold both of
void ws_residents_collide();
uint8_t ws_cpu_x();  // The X register at the hook (the game's slot)

// Hook at enemy init: links the slot to its record, or leaves the game's own enemy
int32_t ws_on_enemy_init(uint16_t pc);
// Hook at plant init: the same for plants (returns 1 after running the routine itself)
int32_t ws_on_plant_init(uint16_t pc);
// Hook at the game's cull: 1 (handled) skips it for a linked enemy outside the native screen
int32_t ws_on_enemy_cull(uint16_t pc);

// The residents as the actors mod state; its size, or -1 when capacity is short
int32_t ws_actors_state_save(void* destination, size_t capacity);
// A checked blob over the residents; empty resets them; false leaves them unchanged
bool ws_actors_state_load(const void* data, size_t length);
// True when the blob is empty or a residents block whose counts, links and slots are in range
bool ws_actors_state_check(const void* data, size_t length);

// ----------------------------------------------------------------------------
// [SECTION] Resident sprites and report
// ----------------------------------------------------------------------------

struct ws_pixel_counts_rec {
    int32_t residents, flag;
};
extern ws_pixel_counts_rec ws_pixel_counts;
extern uint8_t ws_sprite_owner[WS_HEIGHT * 256];

// The sprites the game's drawing routine left in its OAM entries, as a packet in world X
void ws_collect_sprites(ws_packet* packet, uint8_t native, uint8_t priority);
// Runs the drawing routines for the enemy in slot 0 of a scope and collects its sprites
void ws_resident_draw_calls(ws_packet* packet, uint8_t native, uint8_t priority);
void ws_residents_frame_begin();  // The packets collected during the last frame become those drawn
// Draws the goal flag in a scope when it is in view but the game does not hold it
void ws_flag_synthesize(int32_t left, int32_t right);
// Draws the residents' and flag's packets into the wide picture, behind or before the mask
void ws_enemy_render(uint32_t* wide, int32_t width, int32_t height, int32_t x0, int32_t game_x, const uint8_t* mask);
int ws_residents_report(char* buffer, size_t size);  // Policy, counts and every spawned record (kqz_ws_enemies)
void ws_reset_pixel_counts();  // Zeroes the drawn-pixel counters

// Hook at enemy drawing: links an unclaimed game enemy to its record and collects its sprites
int32_t ws_on_enemy_gfx(uint16_t pc);
int32_t ws_on_flag_gfx(uint16_t pc);  // Hook at the flag's drawing: collects the flag's sprites
