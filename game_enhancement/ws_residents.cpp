// Enemy residents: a record for every enemy the area places, kept alive
// outside the game's five actor slots. Near the view a record is loaded into
// a slot and the game runs it; elsewhere in the wide view the plugin runs the
// game's routines for it in isolated scopes.
//
// Index
//   [SECTION] State, the game's addresses and record keeping
//   [SECTION] Records and the area's authored enemies
//   [SECTION] Slots and isolated scopes
//   [SECTION] Hooks on the game's enemy routines
//   [SECTION] Per-frame update and collisions
//   [SECTION] Mod state
#include <cstdlib>
#include <cstring>

#include "game_enhancement/widescreen.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/present.h"

//-----------------------------------------------------------------------------
// [SECTION] State, the game's addresses and record keeping
//-----------------------------------------------------------------------------

ws_residents_rec ws_residents;
// The policy value is read in three ways: ws_set_enemy_policy treats 0 as off, adopt_classic acts
// only under 1, and update_resident makes a freshly spawned record active at once only under 2.
ws_residents_flags_rec ws_residents_flags = {0, 0, 2};

// Each entry is the base address of a per-slot array in game RAM, and a record's fields[i] mirrors
// the byte at base plus slot. ws_resident_save and ws_resident_restore copy through this table in
// order, so a record can be moved between any slot and its own storage. The first entry, 0x000F,
// is the byte that ws_slot_assign and the hooks treat as a slot's occupancy.
const uint16_t ws_field_bases[WS_FIELDS] = {0x000F, 0x0016, 0x001E, 0x0046, 0x0058, 0x006E, 0x0087,
                                            0x00A0, 0x00B6, 0x00CF, 0x03C5, 0x0401, 0x0417, 0x0434,
                                            0x0491, 0x049A, 0x03D8, 0x078A, 0x0796, 0x003C, 0x03A2,
                                            0x0110, 0x012C, 0x0117, 0x011E, 0x0125};

namespace {

// ws_set_enemy_policy turns all seven hooks on or off together, so the game's routines are
// intercepted only while the feature is on.
constexpr const char* RESIDENT_HOOKS[7] = {
    "kelvo.widescreen.enemy-init",         "kelvo.widescreen.enemy-gfx",
    "kelvo.widescreen.enemy-cull",         "kelvo.widescreen.flag-gfx",
    "kelvo.widescreen.plant-init",         "kelvo.widescreen.large-platform-gfx",
    "kelvo.widescreen.small-platform-gfx"};

// Addresses of the game's own routines, run through ws_call_routine or mod_call_commit_unhooked
// while a record is loaded into a scope.
constexpr uint16_t ENEMY_INIT = 0x8E50, PLANT_INIT = 0x9398;
constexpr uint16_t MOVE_PLATFORM = 0x95B7, MOVE_ENEMY = 0x953A, MOVE_SMALL_PLATFORM = 0xA295,
                   ENEMY_PHYSICS = 0xAC4A, COLLIDE_PAIR = 0xA69C, COLLIDE_BOX = 0xAEE1, OFFSCREEN_BITS = 0xBE94,
                   RELATIVE_POSITION = 0xBE37;
// The high and low bytes are combined in ws_authored_load into the address of the area's enemy
// data, which is also the key that decides whether records are rebuilt.
constexpr uint16_t ENEMY_DATA_LO = 0x00E9, ENEMY_DATA_HI = 0x00EA, OBJECT_OFFSET = 0x0739;
constexpr uint16_t TIMER_CONTROL = 0x0747, PAUSE_BITS = 0x0776, FRAME_PARITY = 0x0009;
// Pixel distances measured from the screen's left edge. A slot is culled or released beyond
// left-24 .. left+304, but a record is only loaded into a slot within left-24 .. left+288. The
// 16-pixel gap on the right keeps a record that has just been loaded from being released on the
// next frame.
constexpr int32_t CULL_RIGHT = 304, CULL_LEFT = 24, LOAD_RIGHT = 288, WINDOW_MARGIN = 48;
// PAIR_REACH bounds both the X and Y gap between two records before they are tested against each
// other. EVICT_MIN and EVICT_LEAD set how much farther an occupant must be than a newcomer before
// it is evicted.
constexpr int32_t PAIR_REACH = 48, EVICT_MIN = 80, EVICT_LEAD = 32;

void poke(uint16_t address, uint8_t value) { bus_poke(address, value); }

bool is_platform(int kind) { return kind >= 0x25 && kind <= 0x2C; }
bool is_plant_kind(int kind) { return kind == 0x0D || kind == 0x04; }
// Only ws_authored_load gives offset 0xFF, to the plant records it appends, so the offset is what
// separates a plant from an authored entry of the same kind.
bool is_plant(const ws_resident& r) { return r.offset == 0xFF && is_plant_kind(r.kind); }

// Page byte times 256 plus the byte within the page. For example, page 3 and X 0x40 give 832.
int32_t slot_x(int s) { return ws_ram(0x6E + s) * 256 + ws_ram(0x87 + s); }

int32_t field_y(const ws_resident& r) { return r.fields[WS_FIELD_Y_PAGE] * 256 + r.fields[WS_FIELD_Y]; }

// Records stay valid only while all five keys match the current state. Any single difference makes
// ws_authored_load discard every record and parse the area again.
bool keys_match(uint16_t enemy_data) {
    const ws_residents_rec& b = ws_residents;
    return b.area_data == ws_world_cache.area_data && b.enemy_data == enemy_data && b.world == ws_ram(WS_WORLD) &&
           b.file_list == ws_ram(WS_FILE_LIST) && b.hard_world == ws_ram(WS_HARD_WORLD);
}

// Records past WS_RECORDS_MAX are dropped without notice. The memset clears spawned, active, dead
// and all fields, and slot -1 marks the record as not held by any game slot.
void add_record(int32_t x, uint8_t offset, uint8_t member, uint8_t y, uint8_t kind) {
    ws_residents_rec& b = ws_residents;
    if (b.count >= WS_RECORDS_MAX) return;
    ws_resident& r = b.records[b.count++];
    std::memset(&r, 0, sizeof r);
    r.spawn_x = int16_t(x);
    r.offset = offset;
    r.member = member;
    r.spawn_y = y;
    r.kind = kind;
    r.slot = -1;
}

// Walks the entries two bytes at a time until a 0xFF byte or offset 255. The low nibble of the
// first byte is the row, and the high nibble is X within the current page. For example, b0 0x57
// and b1 0x06 on page 2 give row 7, x = 512 + 0x50 = 592, y = 112 and kind 6.
void parse_enemy_data(uint16_t a) {
    int32_t page = 0;
    bool page_set = false;
    int o = 0;
    while (o < 255) {
        const uint8_t b0 = bus_peek(uint16_t(a + o));
        if (b0 == 0xFF) break;
        const uint8_t b1 = bus_peek(uint16_t(a + o + 1));
        const int row = b0 % 16;
        // Bit 7 of the second byte advances the page once. page_set blocks a second advance in the
        // same entry, and it also blocks an advance in the entry right after a row-15 page set.
        if ((b1 & 0x80) && !page_set) {
            page += 1;
            page_set = true;
        }
        // Row 15 carries no enemy. If bit 7 has just advanced the page, that advance wins and the
        // explicit value is ignored. Otherwise the page becomes b1 % 64, and page_set stays true
        // past the continue, so the next entry cannot add another page.
        if (row == 15) {
            if (page_set) {
                page_set = false;
            } else {
                page = b1 % 64;
                page_set = true;
            }
            o += 2;
            continue;
        }
        // Rows 14 and 15 are never turned into records. Entries with bit 6 set are skipped unless
        // the byte at 0x06CC is nonzero.
        if (row < 14 && (!(b1 & 0x40) || ws_ram(0x06CC) != 0)) {
            const int kind = b1 % 64;
            const int32_t x = page * 256 + (b0 & 0xF0);
            const bool changed = ws_ram(0x076A) != 0;
            // This kind filter is the same one ws_on_enemy_init uses, so every kind that hook
            // looks up can have a record. Kind 6 is stored as 2 when the byte at 0x076A is
            // nonzero.
            if ((kind <= 0x10 && kind != 0x04 && kind != 0x09) || is_platform(kind)) {
                add_record(x, uint8_t(o), 0, uint8_t(row * 16), uint8_t(kind == 6 && changed ? 2 : kind));
            } else if (kind >= 0x37 && kind <= 0x3E) {
                const int u = kind - 0x37;
                const uint8_t member_kind = u < 4 ? (changed ? 2 : 6) : 0;
                for (int m = 0; m < 2 + u % 2; ++m)
                    add_record(x + 24 * m - 48, uint8_t(o), uint8_t(m), (u & 2) ? 0x70 : 0xB0, member_kind);
            }
        }
        page_set = false;
        // Row-14 entries take three bytes, and all other entries take two.
        o += row == 14 ? 3 : 2;
    }
}

// One row of 48 bytes per first record gives 384 bits. The bit for pair (a, b) is bit b%8 of byte
// a*48 + b/8, and ws_residents_collide only ever uses a < b.
bool pair_bit(int a, int b) { return (ws_residents.pair_bits[a * 48 + b / 8] >> (b % 8)) & 1; }
void set_pair_bit(int a, int b, bool on) {
    uint8_t& byte = ws_residents.pair_bits[a * 48 + b / 8];
    byte = uint8_t(on ? byte | (1u << (b % 8)) : byte & ~(1u << (b % 8)));
}

// The link is kept in both directions so that a slot and its record can each find the other.
void link(int record, int s) {
    ws_residents.slot_link[s] = int16_t(record);
    ws_residents.records[record].slot = int16_t(s);
}

// Classic policy: a record the game reaches for the first time keeps the
// slot the game's own init gives it.
bool adopt_classic(int record, int s) {
    ws_resident& r = ws_residents.records[record];
    if (ws_residents_flags.policy != 1 || r.active || r.dead) return false;
    link(record, s);
    r.spawned = 1;
    r.active = 1;
    return true;
}

// in_scope is set while the plugin itself runs game routines, so the hooks stay out of calls the
// plugin makes.
bool hooks_may_act() { return ws_residents_flags.on && !ws_residents_flags.in_scope && ws_in_level(); }

// Advances one record that no game slot holds. An unspawned record waits until spawn_x enters the
// window. Outside policy 2 a newly spawned record stays inactive until the game's init reaches it.
// An active record that strays more than 32 pixels past the window is marked dead for good.
void update_resident(int i, int32_t left, int32_t right, int32_t screen_left) {
    ws_resident& r = ws_residents.records[i];
    if (!r.spawned) {
        if (r.spawn_x < left || r.spawn_x > right) return;
        if (!ws_resident_spawn(&r)) return;
        r.active = ws_residents_flags.policy == 2;
    }
    const int32_t x = ws_field_x(r);
    if (r.active && (x < left - 32 || x > right + 32)) {
        r.dead = 1;
        return;
    }
    // If isolation cannot begin, the record is simply left untouched this frame.
    if (!ws_resident_scope_begin(r)) return;
    const bool moving = r.active && !(ws_ram(PAUSE_BITS) & 1);
    const bool running = ws_ram(TIMER_CONTROL) == 0;
    if (moving && running) {
        // Both addresses are in ws_field_bases, so these countdowns land in the record's own copy
        // when ws_resident_save runs.
        if (ws_ram(0x078A)) poke(0x078A, uint8_t(ws_ram(0x078A) - 1));
        if (ws_ram(0x077F) == 0x14 && ws_ram(0x0796)) poke(0x0796, uint8_t(ws_ram(0x0796) - 1));
    }
    if (!r.active) poke(FRAME_PARITY, 0);
    poke(0x03C5, 0);
    ws_packet* packet = &ws_residents.collected[i];
    // Enemies draw first, then run physics only while the occupancy byte is set. The move routine
    // runs only if physics left TIMER_CONTROL at zero.
    if (!is_platform(r.kind)) {
        ws_resident_draw_calls(packet, 0, 0x40);
        if (moving && ws_ram(0x000F) != 0) {
            ws_call_routine(ENEMY_PHYSICS, 0);
            if (ws_ram(TIMER_CONTROL) == 0) {
                ws_call_routine(MOVE_ENEMY, 0);
                ws_residents.updates += 1;
            }
        }
    } else {
        // Platform kinds below 0x2B move before drawing through MOVE_PLATFORM. Kinds 0x2B and up
        // draw first and then move through MOVE_SMALL_PLATFORM.
        poke(0x03A2, r.kind < 0x2B ? 0xFF : 0);
        if (moving && running && r.kind < 0x2B) {
            ws_call_routine(MOVE_PLATFORM, 0);
            ws_residents.updates += 1;
            ws_resident_draw_calls(packet, 0, 0x40);
        } else {
            ws_resident_draw_calls(packet, 0, 0x40);
            if (moving && running && r.kind > 0x2A) {
                ws_call_routine(MOVE_SMALL_PLATFORM, 0);
                ws_residents.updates += 1;
            }
        }
    }
    // The scope loaded the record into slot 0, so its results are read back from slot 0 before
    // isolation ends.
    ws_resident_save(&r, 0);
    ws_resident_scope_end();
    // If the routines cleared the active field, the record is dead. Otherwise an active record
    // that has walked into load range is handed to a game slot.
    if (r.fields[WS_FIELD_ACTIVE] == 0) {
        r.dead = 1;
    } else if (r.active) {
        const int32_t nx = ws_field_x(r);
        if (nx >= screen_left - CULL_LEFT && nx <= screen_left + LOAD_RIGHT) ws_slot_assign(i);
    }
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Records and the area's authored enemies
//-----------------------------------------------------------------------------

int32_t ws_field_x(const ws_resident& record) {
    return record.fields[WS_FIELD_X_PAGE] * 256 + record.fields[WS_FIELD_X];
}

void ws_actors_reset() {
    // slot_link -1 marks a free slot. The version is stamped so that ws_actors_state_check can
    // reject blobs of another layout.
    std::memset(&ws_residents, 0, sizeof ws_residents);
    ws_residents.version = WS_STATE_VERSION;
    for (int16_t& s : ws_residents.slot_link) s = -1;
}

void ws_set_enemy_policy(int enabled, int policy) {
    const uint8_t on = enabled && policy != 0;
    // Any change of on or policy throws away all records, since they were built and advanced under
    // the old rules. The feature is on only when it is enabled and the policy is nonzero.
    if (on != ws_residents_flags.on || policy != ws_residents_flags.policy) ws_actors_reset();
    ws_residents_flags.on = on;
    ws_residents_flags.policy = policy;
    for (const char* name : RESIDENT_HOOKS) hook_enable(name, on);
}

// Returns true when the records describe the current area, rebuilding them if any key changed.
// Returns false while off, inside a scope, before the world cache is valid, or when the enemy-data
// pointer lies outside 0x6000..0xDFFF.
bool ws_authored_load() {
    if (!ws_residents_flags.on || ws_residents_flags.in_scope || !ws_world_cache.valid) return false;
    const uint16_t a = uint16_t(ws_ram(ENEMY_DATA_HI) * 256 + ws_ram(ENEMY_DATA_LO));
    if (a < 0x6000 || a > 0xDFFF) return false;
    if (keys_match(a)) return true;
    ws_actors_reset();
    ws_residents_rec& b = ws_residents;
    b.area_data = ws_world_cache.area_data;
    b.enemy_data = a;
    b.world = ws_ram(WS_WORLD);
    b.file_list = ws_ram(WS_FILE_LIST);
    b.hard_world = ws_ram(WS_HARD_WORLD);
    // Authored entries are parsed first, and plants from the world cache are appended after them
    // with offset 0xFF.
    parse_enemy_data(a);
    for (int p = 0; p < ws_world_cache.plant_count; ++p) {
        const ws_plant& plant = ws_world_cache.plants[p];
        add_record(plant.x, 0xFF, 0, plant.y, plant.kind);
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Slots and isolated scopes
//-----------------------------------------------------------------------------

void ws_resident_save(ws_resident* record, int slot) {
    // Copies slot's column of every per-slot array into the record.
    for (int i = 0; i < WS_FIELDS; ++i) record->fields[i] = ws_ram(uint32_t(ws_field_bases[i] + slot));
}

void ws_resident_restore(const ws_resident& record, int slot) {
    for (int i = 0; i < WS_FIELDS; ++i) poke(uint16_t(ws_field_bases[i] + slot), record.fields[i]);
}

// Sets up game RAM so the game's routines can run one record in slot 0 as if it stood at screen X
// 128. Returns false, with nothing changed, when isolation cannot begin. Each successful call
// needs a matching ws_resident_scope_end.
bool ws_resident_scope_begin(const ws_resident& record) {
    if (!cyc_mod_isolate_begin()) return false;
    ws_residents_flags.in_scope = 1;
    // Occupancy bytes for slot 0 and the following slots are cleared, so only the loaded record
    // runs.
    for (uint16_t a = 0x000F; a <= 0x0014; ++a) poke(a, 0);
    ws_resident_restore(record, 0);
    // 0x0008 holds the slot being processed, as in ws_residents_collide, where it takes 0 and then
    // 1.
    poke(0x0008, 0);
    // The record stands at screen X 128; positions left of the world floor, not truncate.
    const int32_t field = ws_field_x(record);
    // For example, field 600 gives x 472: left page 1, left X 216, right page floor(727/256) = 2,
    // right X 215. Field 50 gives x -78, which floors to page -1 (0xFF) and X 178.
    const int32_t x = field - 128;
    poke(WS_SCREEN_LEFT_PAGE, uint8_t(ws_floor_div(x, 256)));
    poke(WS_SCREEN_LEFT_X, uint8_t(ws_floor_mod(x, 256)));
    poke(WS_SCREEN_RIGHT_PAGE, uint8_t(ws_floor_div(x + 255, 256)));
    poke(WS_SCREEN_RIGHT_X, uint8_t(ws_floor_mod(x - 1, 256)));
    for (uint16_t a = 0x0500; a <= 0x069F; ++a) poke(a, 0);
    // The record's block column and 15-16 columns on each side are copied from the world cache.
    // Columns outside 0..WS_COLUMNS-1 are skipped.
    const int32_t centre = ws_floor_div(field, 16);
    for (int32_t c = centre - 16; c <= centre + 15; ++c) {
        if (c < 0 || c >= WS_COLUMNS) continue;
        const uint16_t base = uint16_t(ws_cache_block_base(c) + c % 16);
        for (int j = 0; j < WS_COLUMN_ROWS; ++j)
            poke(uint16_t(base + 16 * j), ws_world_cache.blocks[c * WS_COLUMN_ROWS + j]);
    }
    poke(0x06E5, 0x40);
    poke(0x036A, 0);
    for (int n = 0; n < 64; ++n) poke(uint16_t(0x0200 + 4 * n), 0xF8);
    return true;
}

void ws_resident_scope_end() {
    cyc_mod_isolate_end();
    ws_residents_flags.in_scope = 0;
}

bool ws_resident_spawn(ws_resident* record) {
    // The fields are rebuilt from the spawn data alone, with the Y page fixed at 1.
    std::memset(record->fields, 0, sizeof record->fields);
    record->fields[WS_FIELD_KIND] = record->kind;
    record->fields[WS_FIELD_X_PAGE] = uint8_t(ws_floor_div(record->spawn_x, 256));
    record->fields[WS_FIELD_X] = uint8_t(ws_floor_mod(record->spawn_x, 256));
    record->fields[WS_FIELD_Y] = record->spawn_y;
    record->fields[WS_FIELD_Y_PAGE] = 1;
    record->fields[WS_FIELD_ACTIVE] = 1;
    // On failure the record stays unspawned, so update_resident retries it on a later frame.
    if (!ws_resident_scope_begin(*record)) return false;
    ws_call_routine(is_plant(*record) ? PLANT_INIT : ENEMY_INIT, 0);
    ws_resident_save(record, 0);
    ws_resident_scope_end();
    record->spawned = 1;
    ws_residents.loads += 1;
    return true;
}

void ws_clear_slot_bit(int slot) {
    // Each slot owns bit 0x80 >> slot in the five bytes 0x0491..0x0495. For example, slot 0 uses
    // 0x80 and slot 4 uses 0x08.
    for (uint16_t a = 0x0491; a <= 0x0495; ++a) poke(a, uint8_t(ws_ram(a) & ~(0x80 >> slot)));
}

void ws_slot_release(int slot) {
    // The slot's state is saved into the record before unlinking so the record resumes where the
    // game left it. Clearing the occupancy byte stops the game from running the slot.
    const int linked = ws_residents.slot_link[slot];
    if (linked >= 0) {
        ws_resident_save(&ws_residents.records[linked], slot);
        ws_residents.records[linked].slot = -1;
    }
    ws_residents.slot_link[slot] = -1;
    poke(uint16_t(0x000F + slot), 0);
}

void ws_slot_assign(int record) {
    ws_resident& r = ws_residents.records[record];
    int slot = -1;
    // Takes the first slot whose occupancy byte is zero, passing over slots reserved with -2.
    for (int s = 0; s < WS_GAME_SLOTS && slot < 0; ++s)
        if (ws_ram(0x000F + s) == 0 && ws_residents.slot_link[s] != -2) slot = s;
    if (slot < 0) {
        // With no free slot, the linked slot farthest from the reference point is evicted, but
        // only if it is more than 80 pixels away and more than the newcomer's distance plus 32.
        // For example, a newcomer 100 pixels away needs an occupant beyond 132. Unlinked slots are
        // never evicted.
        const int32_t reference = ws_ram(0x006D) * 256 + ws_ram(0x0086);
        int32_t distance = std::abs(ws_field_x(r) - reference) + EVICT_LEAD;
        for (int s = 0; s < WS_GAME_SLOTS; ++s) {
            if (ws_residents.slot_link[s] < 0) continue;
            const int32_t d = std::abs(slot_x(s) - reference);
            if (d > distance && d > EVICT_MIN) {
                slot = s;
                distance = d;
            }
        }
        if (slot < 0) return;
        ws_slot_release(slot);
    }
    // The collision field and the slot's bits are cleared so the game does not carry another
    // occupant's contact state over to this record.
    r.fields[WS_FIELD_COLLIDE] = 0;
    ws_clear_slot_bit(slot);
    ws_resident_restore(r, slot);
    link(record, slot);
    ws_residents.transfers += 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Hooks on the game's enemy routines
//-----------------------------------------------------------------------------

uint8_t ws_cpu_x() {
    // The game's enemy routines take the slot index in the X register, and the hooks read it from
    // there.
    mod_regs regs;
    mod_regs_capture(&regs);
    return regs.x;
}

// Matches the slot the game just initialized to a record by offset, kind and member, and for
// non-group entries by a spawn X within 48 pixels. A group member's index is the slot's X past the
// screen's right edge divided by 24.
int32_t ws_on_enemy_init(uint16_t) {
    if (!hooks_may_act() || !ws_authored_load()) return 0;
    const int s = ws_cpu_x();
    if (s >= WS_GAME_SLOTS) return 0;
    const int kind = ws_ram(0x0016 + s);
    if (!((kind <= 0x10 && kind != 0x04 && kind != 0x09) || is_platform(kind))) return 0;
    ws_residents_rec& b = ws_residents;
    const uint8_t offset = ws_ram(OBJECT_OFFSET);
    const bool group = (bus_peek(uint16_t(b.enemy_data + offset + 1)) % 64) >= 0x37 &&
                       (bus_peek(uint16_t(b.enemy_data + offset + 1)) % 64) <= 0x3E;
    const int32_t sx = slot_x(s);
    const int32_t member =
        group ? (sx - (ws_ram(WS_SCREEN_RIGHT_PAGE) * 256 + ws_ram(WS_SCREEN_RIGHT_X))) / 24 : 0;
    int found = -1;
    for (int i = 0; i < b.count && found < 0; ++i) {
        const ws_resident& r = b.records[i];
        if (r.offset == offset && r.kind == kind && r.member == member && (group || std::abs(r.spawn_x - sx) <= 48))
            found = i;
    }
    if (found < 0) return 0;
    ws_resident& r = b.records[found];
    if (adopt_classic(found, s)) return 0;
    if (!r.spawned && !r.dead) ws_resident_spawn(&r);
    r.active = 1;
    const int32_t left = ws_screen_left();
    const int32_t x = ws_field_x(r);
    // A live record in load range that holds no slot takes over the game's slot.
    if (!r.dead && r.slot < 0 && x >= left - CULL_LEFT && x <= left + CULL_RIGHT) {
        r.fields[WS_FIELD_COLLIDE] = 0;
        ws_clear_slot_bit(s);
        ws_resident_restore(r, s);
        link(found, s);
        b.transfers += 1;
        return 1;
    }
    // Otherwise the slot is marked occupied and reserved with -2, so no record is assigned to it
    // this frame. ws_enemy_update frees it on its next pass.
    poke(uint16_t(0x000F + s), 1);
    b.slot_link[s] = -2;
    return 1;
}

// Does nothing while the world is being built. Plants match only by offset 0xFF, kind and exact
// spawn X.
int32_t ws_on_plant_init(uint16_t) {
    if (!hooks_may_act() || ws_world_building() || !ws_authored_load()) return 0;
    const int s = ws_cpu_x();
    if (s >= WS_GAME_SLOTS) return 0;
    ws_residents_rec& b = ws_residents;
    const int kind = ws_ram(0x0016 + s);
    const int32_t sx = slot_x(s);
    int found = -1;
    for (int i = 0; i < b.count && found < 0; ++i)
        if (b.records[i].offset == 0xFF && b.records[i].kind == kind && b.records[i].spawn_x == sx) found = i;
    if (found < 0) return 0;
    ws_resident& r = b.records[found];
    if (adopt_classic(found, s)) return 0;
    if (!r.spawned && !r.dead) ws_resident_spawn(&r);
    mod_regs regs;
    mod_regs_capture(&regs);
    // The real PLANT_INIT runs with the captured registers and in_scope set, so no hook acts
    // inside it. If it does not run, the hook returns 0 and the record is left unlinked.
    ws_residents_flags.in_scope = 1;
    const bool ran = mod_call_commit_unhooked(PLANT_INIT, &regs);
    ws_residents_flags.in_scope = 0;
    if (!ran) return 0;
    r.active = 1;
    // A spawned live record without a slot is loaded into the slot. Otherwise the slot is emptied
    // and left free.
    if (!r.dead && r.slot < 0 && r.spawned) {
        ws_resident_restore(r, s);
        link(found, s);
        b.transfers += 1;
    } else {
        poke(uint16_t(0x000F + s), 0);
        b.slot_link[s] = -1;
    }
    return 1;
}

int32_t ws_on_enemy_cull(uint16_t) {
    // Only slots linked to a record are judged here, by the same left-24 .. left+304 range used
    // for release, except that this test uses left itself as the lower bound.
    if (!hooks_may_act()) return 0;
    const int s = ws_cpu_x();
    if (s >= WS_GAME_SLOTS || ws_residents.slot_link[s] < 0) return 0;
    const int32_t x = slot_x(s), left = ws_screen_left();
    return x < left || x > left + CULL_RIGHT ? 1 : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame update and collisions
//-----------------------------------------------------------------------------

void ws_enemy_update() {
    if (!ws_residents_flags.on || !ws_in_level() || !ws_authored_load()) return;
    ws_residents_rec& b = ws_residents;
    const int32_t screen_left = ws_screen_left();
    int32_t left, right;
    ws_visible_window(screen_left, present_get_width(), WINDOW_MARGIN, &left, &right);
    // Marks records handled through a slot this frame. ws_slot_release sets a record's slot to -1,
    // so without this mark a just-released record would also be advanced in the second pass.
    static uint8_t seen[WS_RECORDS_MAX];
    std::memset(seen, 0, sizeof seen);
    for (int s = 0; s < WS_GAME_SLOTS; ++s) {
        const int linked = b.slot_link[s];
        // Slots reserved by ws_on_enemy_init are freed here, one frame after their reservation.
        if (linked == -2) {
            poke(uint16_t(0x000F + s), 0);
            b.slot_link[s] = -1;
            continue;
        }
        if (linked < 0) continue;
        ws_resident& r = b.records[linked];
        // The game has run this slot since the last frame, so its bytes are newer than the record
        // and are copied back first.
        ws_resident_save(&r, s);
        seen[linked] = 1;
        if (r.fields[WS_FIELD_ACTIVE] == 0) {
            r.dead = 1;
            r.slot = -1;
            b.slot_link[s] = -1;
            continue;
        }
        const int32_t x = ws_field_x(r);
        if (x < screen_left - CULL_LEFT || x > screen_left + CULL_RIGHT) ws_slot_release(s);
    }
    // Only live records that no game slot holds and that were not handled in the slot pass are
    // advanced by the plugin.
    for (int i = 0; i < b.count; ++i) {
        const ws_resident& r = b.records[i];
        if (r.dead || r.slot >= 0 || seen[i]) continue;
        update_resident(i, left, right, screen_left);
    }
    ws_residents_collide();
    ws_flag_synthesize(left, right);
}

void ws_residents_collide() {
    ws_residents_rec& b = ws_residents;
    // Runs only on odd frames, with TIMER_CONTROL at zero, not paused and a nonzero area type.
    if (!(ws_ram(FRAME_PARITY) & 1) || ws_ram(TIMER_CONTROL) != 0 || (ws_ram(PAUSE_BITS) & 1) ||
        ws_ram(WS_AREA_TYPE) == 0 || b.count == 0)
        return;
    for (int a = 0; a < b.count; ++a)
        for (int c = a + 1; c < b.count; ++c) {
            ws_resident& ra = b.records[a];
            ws_resident& rc = b.records[c];
            const bool qualifies = !is_platform(ra.kind) && !is_platform(rc.kind) && ra.spawned && rc.spawned &&
                                   ra.active && rc.active && !ra.dead && !rc.dead &&
                                   std::abs(ws_field_x(ra) - ws_field_x(rc)) <= PAIR_REACH &&
                                   std::abs(field_y(ra) - field_y(rc)) <= PAIR_REACH;
            // A pair that no longer qualifies has its bit cleared so that an old contact is not
            // carried over.
            if (!qualifies) {
                set_pair_bit(a, c, false);
                continue;
            }
            if (ra.slot >= 0 && rc.slot >= 0) continue;   // the game handles pairs it holds
            if (!ws_resident_scope_begin(ra)) continue;
            // The first record sits in slot 0 and the second in slot 1. Bit 6 of 0x0491 is slot
            // 1's bit in the scheme ws_clear_slot_bit uses, and it is seeded from the pair's
            // stored bit.
            ws_resident_restore(rc, 1);
            poke(0x0491, pair_bit(a, c) ? 0x40 : 0);
            for (uint8_t x = 0; x < 2; ++x) {
                poke(0x0008, x);
                ws_call_routine(OFFSCREEN_BITS, x);
                ws_call_routine(RELATIVE_POSITION, x);
                ws_call_routine(COLLIDE_BOX, x);
            }
            poke(0x0008, 1);
            ws_call_routine(COLLIDE_PAIR, 1);
            set_pair_bit(a, c, (ws_ram(0x0491) >> 6) & 1);
            // Everything the routines wrote is kept except the collision fields, which return to
            // their earlier values.
            const uint8_t keep_a = ra.fields[WS_FIELD_COLLIDE], keep_c = rc.fields[WS_FIELD_COLLIDE];
            ws_resident_save(&ra, 0);
            ws_resident_save(&rc, 1);
            ra.fields[WS_FIELD_COLLIDE] = keep_a;
            rc.fields[WS_FIELD_COLLIDE] = keep_c;
            ws_resident_scope_end();
            // A record held by a game slot gets its new state written back there, so the slot and
            // the record agree.
            if (ra.slot >= 0) ws_resident_restore(ra, ra.slot);
            if (rc.slot >= 0) ws_resident_restore(rc, rc.slot);
        }
}

//-----------------------------------------------------------------------------
// [SECTION] Mod state
//-----------------------------------------------------------------------------

int32_t ws_actors_state_save(void* destination, size_t capacity) {
    // Returns -1 when the buffer is too small, otherwise the number of bytes copied.
    if (capacity < sizeof ws_residents) return -1;
    std::memcpy(destination, &ws_residents, sizeof ws_residents);
    return int32_t(sizeof ws_residents);
}

// A blob comes from a save-state file: counts, links and slots are used as
// indexes, so each is held to its range before anything is applied.
bool ws_actors_state_check(const void* data, size_t length) {
    // An empty blob means no saved state and is accepted. ws_actors_state_load then resets. Slot
    // links must lie in -2 .. count-1.
    if (length == 0) return true;
    if (length != sizeof(ws_residents_rec) || !data) return false;
    static ws_residents_rec blob;
    std::memcpy(&blob, data, sizeof blob);
    if (blob.version != WS_STATE_VERSION || blob.count > WS_RECORDS_MAX) return false;
    for (int16_t link : blob.slot_link)
        if (link < -2 || link >= int(blob.count)) return false;
    for (int i = 0; i < blob.count; ++i)
        if (blob.records[i].slot < -1 || blob.records[i].slot >= WS_GAME_SLOTS ||
            blob.drawn[i].count > WS_PACKET_SPRITES || blob.collected[i].count > WS_PACKET_SPRITES)
            return false;
    return blob.flag_drawn.count <= WS_PACKET_SPRITES && blob.flag_collected.count <= WS_PACKET_SPRITES;
}

bool ws_actors_state_load(const void* data, size_t length) {
    // With no data the records are reset, so the next frame rebuilds them through
    // ws_authored_load.
    if (length == 0) {
        ws_actors_reset();
        return true;
    }
    if (!ws_actors_state_check(data, length)) return false;
    std::memcpy(&ws_residents, data, sizeof ws_residents);
    return true;
}
