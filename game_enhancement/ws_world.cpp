// World cache: every 16-pixel column of the current area, decoded by the
// game's own column routine in an isolated scope, then kept honest against
// what the game decodes and draws during play.
#include <cstring>

#include "game_enhancement/widescreen.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/runner/present.h"

// The single world cache; everything in this file reads or writes it, and ws_world_state_save and
// ws_world_state_load move it as one raw block.
ws_world_cache_rec ws_world_cache;

namespace {

constexpr uint16_t COLUMN_ROUTINE = 0x720D;
constexpr uint16_t AREA_POINTER_LO = 0x00E7, AREA_POINTER_HI = 0x00E8;
constexpr uint16_t COLUMN_BUFFER = 0x06A1, COLUMN_SLOT = 0x06A0;
constexpr uint16_t DECODE_PAGE = 0x0725, DECODE_COLUMN = 0x0726, FIXED_ROOM_MARK = 0x0723;
constexpr uint16_t AREA_OBJECT_OFFSET = 0x072C;
// Four low and four high pointer bytes; a metatile's top two bits pick which pair to combine.
constexpr uint16_t METATILE_LO = 0x69E5, METATILE_HI = 0x69E9;
constexpr uint16_t NAMETABLE_HI = 0x0720, NAMETABLE_LO = 0x0721, COLUMN_HALF = 0x071F;
constexpr uint8_t AREA_END_MARK = 0xFD, PLANT_KIND_A = 0x0D, PLANT_KIND_B = 0x04, FLAG_KIND = 0x30;
constexpr int FIXED_ROOM_LIMIT = 24;   // a room marker this early means the whole area is rooms

// State kept across cache builds and every ws_call_routine call.
struct build_rec {
    uint8_t running;
    mod_regs regs;   // kept between calls: A and Y carry over
};
// running is nonzero only while ws_world_cache_build runs; hooks test it to ignore events raised
// by the cache's own decoding.
build_rec build;

void poke(uint16_t address, uint8_t value) { bus_poke(address, value); }

uint16_t area_pointer() { return uint16_t(ws_ram(AREA_POINTER_HI) * 256 + ws_ram(AREA_POINTER_LO)); }

// -1 means "none" for slot links, seen and pending tile columns, flag x and first mismatch.
void clear_links() {
    ws_world_cache_rec& c = ws_world_cache;
    for (int16_t& s : c.column_slot) s = -1;
    for (int i = 0; i < 64; ++i) {
        c.tile_seen[i] = -1;
        c.tile_pending[i] = -1;
    }
    c.flag_x = -1;
    c.first_mismatch_column = -1;
}

// The cache belongs to the current area only while the area pointer and four RAM bytes all agree;
// any difference makes ws_world_cache_ensure rebuild.
bool keys_match() {
    const ws_world_cache_rec& c = ws_world_cache;
    return c.area_data == area_pointer() && c.area_type == ws_ram(WS_AREA_TYPE) && c.world == ws_ram(WS_WORLD) &&
           c.file_list == ws_ram(WS_FILE_LIST) && c.hard_world == ws_ram(WS_HARD_WORLD);
}

// Copies one column of block bytes: ring slot 20 reads from 0x05D0 + 4 = 0x05D4, then every 16
// bytes for each row.
void store_block_bytes(int column, int slot) {
    const uint16_t base = uint16_t(ws_cache_block_base(slot) + slot % 16);
    for (int j = 0; j < WS_COLUMN_ROWS; ++j)
        ws_world_cache.blocks[column * WS_COLUMN_ROWS + j] = ws_ram(uint32_t(base + 16 * j));
}

void setup_area_header(uint16_t area) {
    // Clears RAM 0x0000 to 0x074B so no state from play leaks into the decode.
    for (uint32_t a = 0; a <= 0x074B; ++a) poke(uint16_t(a), 0);
    poke(AREA_POINTER_LO, uint8_t(area));
    poke(AREA_POINTER_HI, uint8_t(area >> 8));
    poke(0x0730, 0xFF);
    poke(0x0731, 0xFF);
    poke(0x0732, 0xFF);
    const uint8_t h1 = bus_peek(uint16_t(area - 2)), h2 = bus_peek(uint16_t(area - 1));
    // The low three bits of the first header byte go to 0x0741 when below 4 and to 0x0744
    // otherwise.
    const uint8_t n = h1 % 8;
    poke(0x0741, n < 4 ? n : 0);
    poke(0x0744, n < 4 ? 0 : n);
    // The second header byte is split into bits 0-3, bits 4-5 and bits 6-7; h2 = 0xC5 gives 5, 0,
    // and top value 3, which writes 3 to 0x0743 and 0 to 0x0733.
    poke(0x0727, h2 % 16);
    poke(0x0742, (h2 / 16) % 4);
    if (h2 / 64 == 3) {
        poke(0x0743, 3);
        poke(0x0733, 0);
    } else {
        poke(0x0733, h2 / 64);
    }
}

// Harvests what the column routine left for column i: room marker, area end, plants, flag,
// metatiles, block bytes, tiles and palettes.
void decode_column(int i, int* fixed_mark) {
    ws_world_cache_rec& c = ws_world_cache;
    const uint16_t area = c.area_data;
    // Records only the first column where the room marker turns nonzero.
    if (*fixed_mark < 0 && ws_ram(FIXED_ROOM_MARK) != 0) *fixed_mark = i;
    // Set once, when the object byte at the current offset is the end mark and 0x0730 to 0x0732
    // all have bit 7 set; it rounds up to the next 256-pixel page, so column 37 gives 768.
    if (c.area_end == 0 && bus_peek(uint16_t(area + ws_ram(AREA_OBJECT_OFFSET))) == AREA_END_MARK &&
        (ws_ram(0x0730) & ws_ram(0x0731) & ws_ram(0x0732) & 0x80))
        c.area_end = uint16_t((i / 16 + 1) * 256);
    for (int k = 0; k < WS_GAME_SLOTS; ++k) {
        const uint8_t kind = ws_ram(0x16 + k);
        // Only slots loaded by this column's call count, since the build clears every slot byte
        // before each call; plants past WS_PLANTS_MAX are dropped.
        if (!ws_ram(0x0F + k) || (kind != PLANT_KIND_A && kind != PLANT_KIND_B) || c.plant_count >= WS_PLANTS_MAX)
            continue;
        c.plants[c.plant_count++] = {int16_t(ws_ram(0x6E + k) * 256 + ws_ram(0x87 + k)), ws_ram(0xCF + k), kind};
    }
    // The flag is recognised at 8 pixels left of the column's start: column 10 checks x 152.
    if (ws_ram(0x14) && ws_ram(0x1B) == FLAG_KIND && ws_ram(0x73) * 256 + ws_ram(0x8C) == 16 * i - 8)
        c.flag_x = int16_t(16 * i - 8);
    for (int j = 0; j < WS_COLUMN_ROWS; ++j) c.metatiles[i * WS_COLUMN_ROWS + j] = ws_ram(COLUMN_BUFFER + j);
    store_block_bytes(i, i % 32);
    // Each metatile covers two tile rows and two tile columns: r/2 picks the metatile, r%2 the row
    // within it, and the top two bits of the metatile give the palette, so 0xC5 gives 3.
    for (int r = 0; r < WS_TILE_ROWS; ++r) {
        const uint8_t m = ws_ram(COLUMN_BUFFER + r / 2);
        c.tiles[(2 * i) * WS_TILE_ROWS + r] = ws_column_tile(m, 0, r % 2);
        c.tiles[(2 * i + 1) * WS_TILE_ROWS + r] = ws_column_tile(m, 1, r % 2);
        c.palettes[(2 * i) * WS_TILE_ROWS + r] = uint8_t(m / 64);
        c.palettes[(2 * i + 1) * WS_TILE_ROWS + r] = uint8_t(m / 64);
    }
    c.decoded_columns += 1;
}

}  // namespace

// Ring slots 0-15 use 0x0500 and 16-31 use 0x05D0; ws_floor_mod keeps negative columns in 0-31.
uint16_t ws_cache_block_base(int column) { return ws_floor_mod(column, 32) < 16 ? 0x0500 : 0x05D0; }

// valid ends up zero, so the next ws_world_cache_ensure rebuilds.
void ws_world_cache_reset() {
    std::memset(&ws_world_cache, 0, sizeof ws_world_cache);
    ws_world_cache.version = WS_STATE_VERSION;
    clear_links();
}

bool ws_world_building() { return build.running != 0; }

// Each call starts with the given X, stack pointer 0xFD and status 0x24; A and Y are whatever the
// last call left. Returns cyc_mod_call's result.
bool ws_call_routine(uint16_t address, uint8_t x) {
    build.regs.x = x;
    build.regs.s = 0xFD;
    build.regs.p = 0x24;
    return cyc_mod_call(address, &build.regs);
}

// Top two bits pick one of four tables, the low six bits a 4-byte entry, and 2*half + row_parity a
// byte in it: metatile 0x45 with half 1 and parity 0 reads table 1 at offset 22.
uint8_t ws_column_tile(uint8_t metatile, int half, int row_parity) {
    const uint16_t table = uint16_t(bus_peek(uint16_t(METATILE_HI + metatile / 64)) * 256 +
                                    bus_peek(uint16_t(METATILE_LO + metatile / 64)));
    return bus_peek(uint16_t(table + (metatile % 64) * 4 + 2 * half + row_parity));
}

void ws_world_cache_build() {
    ws_world_cache_rec& c = ws_world_cache;
    const uint16_t area = area_pointer();
    // The keys are recorded before the isolated scope opens, so a failed isolate leaves a cache
    // with keys set and valid still zero.
    std::memset(&c, 0, sizeof c);
    c.version = WS_STATE_VERSION;
    clear_links();
    c.area_data = area;
    c.area_type = ws_ram(WS_AREA_TYPE);
    c.world = ws_ram(WS_WORLD);
    c.file_list = ws_ram(WS_FILE_LIST);
    c.hard_world = ws_ram(WS_HARD_WORLD);
    if (!cyc_mod_isolate_begin()) return;
    build.running = 1;
    mod_call_totals before;
    mod_call_stats(&before);
    setup_area_header(area);

    bool ok = true;
    int fixed_mark = -1;
    for (int i = 0; ok && i < WS_COLUMNS; ++i) {
        // Page, column and ring slot are set before each call so the routine decodes column i.
        poke(DECODE_PAGE, uint8_t(i / 16));
        poke(DECODE_COLUMN, uint8_t(i % 16));
        poke(COLUMN_SLOT, uint8_t(i % 32));
        for (int k = 0; k < WS_GAME_SLOTS; ++k) poke(uint16_t(0x0F + k), 0);
        // A failed call ends the loop after its column is stored, and leaves valid at zero.
        ok = ws_call_routine(COLUMN_ROUTINE, 0);
        decode_column(i, &fixed_mark);   // a failed call still stores its column
    }
    // Without an end mark the area is taken to fill every cached column.
    if (c.area_end == 0) c.area_end = WS_COLUMNS * 16;
    // Fixed rooms only when the room marker first appears before column 24.
    c.fixed_rooms = fixed_mark >= 0 && fixed_mark < FIXED_ROOM_LIMIT;
    mod_call_totals after;
    mod_call_stats(&after);
    c.decode_cycles = uint32_t(after.cycles - before.cycles);
    // The isolated scope closes before running drops, so the hooks stay quiet until the game state
    // is back.
    cyc_mod_isolate_end();
    build.running = 0;
    c.valid = ok ? 1 : 0;
}

bool ws_world_cache_ensure() {
    const uint16_t area = area_pointer();
    // Refuses during a build and for area pointers outside 0x6002 to 0xDFFF; a valid cache with
    // matching keys is kept.
    if (build.running || area < 0x6002 || area > 0xDFFF) return false;
    if (ws_world_cache.valid && keys_match()) return true;
    ws_world_cache_build();
    return ws_world_cache.valid != 0;
}

// Runs when the game decodes a column in play: records which ring slot holds it, checks its
// metatiles against the cache, and queues the expected tiles for the nametable column it goes to.
void ws_capture_column() {
    if (!ws_world_cache_ensure()) return;
    ws_world_cache_rec& c = ws_world_cache;
    const int column = ws_ram(DECODE_PAGE) * 16 + ws_ram(DECODE_COLUMN);
    if (column >= WS_COLUMNS) return;
    // An even half value gives half 1 and an odd one half 0; only half 0 does the metatile check.
    const int half = 1 - ws_ram(COLUMN_HALF) % 2;
    if (half == 0) {
        c.column_slot[column % 32] = int16_t(column);
        int differing = -1;
        for (int r = 0; r < WS_COLUMN_ROWS && differing < 0; ++r)
            if (ws_ram(COLUMN_BUFFER + r) != c.metatiles[column * WS_COLUMN_ROWS + r]) differing = r;
        if (differing >= 0) {
            // Only the first mismatch is kept in detail; later ones only add to the count.
            if (c.first_mismatch_column == -1) {
                c.first_mismatch_column = column;
                c.first_mismatch_row = differing;
                c.expected_byte = c.metatiles[column * WS_COLUMN_ROWS + differing];
                c.actual_byte = ws_ram(COLUMN_BUFFER + differing);
            }
            c.mismatched_columns += 1;
        } else {
            c.verified_columns += 1;
        }
    }
    // Bit 2 of the high byte picks one of two 32-column nametables, giving slots 0-63.
    const int slot = ((ws_ram(NAMETABLE_HI) / 4) % 2) * 32 + ws_ram(NAMETABLE_LO) % 32;
    const int tile_column = 2 * column + half;
    // The tile column stays pending until ws_world_cache_refresh sees these exact tiles in VRAM.
    c.tile_pending[slot] = int16_t(tile_column);
    for (int r = 0; r < WS_TILE_ROWS; ++r)
        c.expected[slot * WS_TILE_ROWS + r] = ws_column_tile(ws_ram(COLUMN_BUFFER + r / 2), half, r % 2);
    // Palettes are stored at once; tiles wait for the VRAM check.
    for (int j = 0; j < WS_COLUMN_ROWS; ++j) {
        const uint8_t palette = ws_ram(COLUMN_BUFFER + j) / 64;
        c.palettes[tile_column * WS_TILE_ROWS + 2 * j] = palette;
        c.palettes[tile_column * WS_TILE_ROWS + 2 * j + 1] = palette;
    }
}

void ws_column_mark_stale() {
    if (build.running || !ws_world_cache.valid) return;
    // Dropping the link stops ws_world_cache_refresh from copying block bytes over that column.
    ws_world_cache.column_slot[ws_ram(COLUMN_SLOT) % 32] = -1;
}

// Re-reads block bytes for every linked ring slot, then checks all 64 nametable columns from tile
// row 4 down against what ws_capture_column expects.
void ws_world_cache_refresh() {
    if (!ws_world_cache_ensure()) return;
    ws_world_cache_rec& c = ws_world_cache;
    for (int i = 0; i < 32; ++i)
        if (c.column_slot[i] >= 0) store_block_bytes(c.column_slot[i], i);
    for (int s = 0; s < 64; ++s) {
        const uint16_t column_address = uint16_t(0x2000 + 0x400 * (s / 32) + s % 32);
        uint8_t bytes[WS_TILE_ROWS];
        for (int r = 0; r < WS_TILE_ROWS; ++r) bytes[r] = ppu_nametable_peek(uint16_t(column_address + 32 * (r + 4)));
        // A pending column whose VRAM tiles match is promoted to seen.
        if (c.tile_pending[s] >= 0 && std::memcmp(bytes, &c.expected[s * WS_TILE_ROWS], WS_TILE_ROWS) == 0) {
            c.tile_seen[s] = c.tile_pending[s];
            c.tile_pending[s] = -1;
        }
        // A seen column with nothing pending takes VRAM's tiles as they stand, keeping the cache
        // in step with later changes.
        if (c.tile_seen[s] >= 0 && c.tile_pending[s] < 0)
            std::memcpy(&c.tiles[c.tile_seen[s] * WS_TILE_ROWS], bytes, WS_TILE_ROWS);
    }
}

bool ws_world_tile_at(int32_t world_x, int32_t line, uint8_t* palette, uint8_t* tile) {
    if (!ws_world_cache.valid || world_x < 0 || world_x >= WS_COLUMNS * 16 || line < 32 || line > 239) return false;
    const int index = (world_x / 8) * WS_TILE_ROWS + (line - 32) / 8;
    *palette = ws_world_cache.palettes[index];
    *tile = ws_world_cache.tiles[index];
    return true;
}

// -1 when the cache is invalid or no flag was found.
int32_t ws_flag_x() { return ws_world_cache.valid ? ws_world_cache.flag_x : -1; }

int32_t ws_on_area(uint16_t) {
    // An area change resets both caches unless it comes from the cache's own decoding.
    if (ws_config.enabled && !build.running) {
        ws_world_cache_reset();
        ws_actors_reset();
    }
    return 0;
}

int32_t ws_on_collision_column(uint16_t) {
    if (ws_config.enabled) ws_column_mark_stale();
    return 0;
}

int32_t ws_on_column(uint16_t) {
    // Captures only when the byte at WS_OPER_MODE is nonzero.
    if (ws_config.enabled && !build.running && ws_ram(WS_OPER_MODE) != 0) ws_capture_column();
    return 0;
}

int32_t ws_world_state_save(void* destination, size_t capacity) {
    // Returns -1 and writes nothing when capacity is too small.
    if (capacity < sizeof ws_world_cache) return -1;
    std::memcpy(destination, &ws_world_cache, sizeof ws_world_cache);
    return int32_t(sizeof ws_world_cache);
}

// A blob comes from a save-state file: every value used as an index is held
// to its range, so a crafted file cannot reach past the cache.
bool ws_world_state_check(const void* data, size_t length) {
    // An empty blob passes; ws_world_state_load treats it as a reset.
    if (length == 0) return true;
    if (length != sizeof(ws_world_cache_rec) || !data) return false;
    // Checks run on a static copy of the blob rather than on data itself.
    static ws_world_cache_rec blob;
    std::memcpy(&blob, data, sizeof blob);
    if (blob.version != WS_STATE_VERSION || blob.plant_count > WS_PLANTS_MAX) return false;
    for (int16_t column : blob.column_slot)
        if (column < -1 || column >= WS_COLUMNS) return false;
    for (int i = 0; i < 64; ++i)
        if (blob.tile_seen[i] < -1 || blob.tile_seen[i] >= WS_TILE_COLUMNS || blob.tile_pending[i] < -1 ||
            blob.tile_pending[i] >= WS_TILE_COLUMNS)
            return false;
    // Palettes must be 0 to 3, the only values a metatile's top two bits give.
    for (uint8_t p : blob.palettes)
        if (p > 3) return false;
    return true;
}

bool ws_world_state_load(const void* data, size_t length) {
    if (length == 0) {
        ws_world_cache_reset();
        return true;
    }
    // The cache is overwritten only after every check passes, so a rejected blob leaves it as it
    // was.
    if (!ws_world_state_check(data, length)) return false;
    std::memcpy(&ws_world_cache, data, sizeof ws_world_cache);
    return true;
}
