// Resident sprites: packets of the sprites the game's drawing routines make
// for each resident (and the goal flag), collected in world coordinates
// during a frame and drawn by the compositor in the next; the residents report.
#include <cstdlib>
#include <cstring>

#include "game_enhancement/widescreen.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/runner/present.h"

ws_pixel_counts_rec ws_pixel_counts;
// For each pixel of the 256-wide game screen, holds the index of the lowest-numbered sprite entry
// with an opaque pixel there, or 255 where none is; build_owner_map fills it and draw_packet reads
// it.
uint8_t ws_sprite_owner[WS_HEIGHT * 256];

namespace {

// Each entry is four bytes, read by ws_collect_sprites as y, tile, attribute, x.
constexpr uint16_t SPRITE_ENTRIES = 0x0240;   // the six sprites a drawing routine fills for slot 0
// An entry whose y is at or above this value counts as unused and is skipped.
constexpr uint8_t HIDDEN_Y = 0xEF;
constexpr uint16_t LARGE_PLATFORM_GFX = 0xB26E, SMALL_PLATFORM_GFX = 0xBA41, ENEMY_GFX = 0xB52C, FLAG_GFX = 0xB1F1;
constexpr uint16_t OFFSCREEN_BITS = 0xBE94, RELATIVE_POSITION = 0xBE37;
constexpr uint8_t FLAG_KIND = 0x30, SYNTHETIC_PRIORITY = 0x40;
constexpr int32_t REPORT_ROOM = 200;   // an enemy object is written only with this much room left

void poke(uint16_t address, uint8_t value) { bus_poke(address, value); }

// Hooks act only with residents on, outside an open resident scope, and inside a level.
bool hooks_may_act() { return ws_residents_flags.on && !ws_residents_flags.in_scope && ws_in_level(); }

// World x of game slot s, a page byte times 256 plus a low byte; page 3 with low byte 0x40 gives
// 832.
int32_t slot_x(int s) { return ws_ram(0x6E + s) * 256 + ws_ram(0x87 + s); }

// Two-bit colour of one pattern pixel: the low plane byte is at base + tile*16 + row and the high
// plane byte 8 bytes later, and column 0 is bit 7, so plane bytes 0x80 and 0x80 give colour 3 at
// column 0.
int pattern_colour(uint16_t base, uint8_t tile, int row, int column) {
    const uint16_t address = uint16_t(base + tile * 16 + row);
    const int bit = 7 - column;
    return ((ppu_chr_peek(address) >> bit) & 1) | (((ppu_chr_peek(uint16_t(address + 8)) >> bit) & 1) << 1);
}

// Walks the 64 sprite entries from 63 down to 0, so where entries overlap the lowest index is
// written last and owns the pixel; the map is reset to 255 first.
void build_owner_map(uint16_t base) {
    std::memset(ws_sprite_owner, 255, sizeof ws_sprite_owner);
    const uint8_t* oam = machine_oam();
    for (int n = 63; n >= 0; --n) {
        const uint8_t y = oam[n * 4], tile = oam[n * 4 + 1], attribute = oam[n * 4 + 2], x = oam[n * 4 + 3];
        // A y of 239 or more puts the sprite below every drawn line.
        if (y >= 239) continue;
        for (int row = 0; row < 8; ++row) {
            // A sprite's first row appears one line below its stored y, matching the y + 1 in
            // ws_collect_sprites.
            const int line = y + 1 + row;
            if (line >= WS_HEIGHT) break;
            // When bit 0x04 of the line's flags is clear, the leftmost 8 columns get no owner on
            // that line.
            const bool left_shown = ppu_line_flags(line) & 0x04;
            // Attribute bit 7 flips the sprite vertically and bit 6 horizontally.
            const int prow = (attribute & 0x80) ? 7 - row : row;
            for (int column = 0; column < 8; ++column) {
                const int sx = x + column;
                if (sx >= 256 || (sx < 8 && !left_shown)) continue;
                const int pcol = (attribute & 0x40) ? 7 - column : column;
                // Only opaque pixels (colour 1 to 3) claim ownership.
                if (pattern_colour(base, tile, prow, pcol)) ws_sprite_owner[line * 256 + sx] = uint8_t(n);
            }
        }
    }
}

// Packet x values are world x; wx = x + x0 - game_x places them in the wide frame, e.g. a sprite
// at world 1000 with game_x 900 and x0 64 lands at wx 164, column 100 of the game screen.
void draw_packet(const ws_packet& packet, uint32_t* wide, int32_t width, int32_t height, int32_t x0, int32_t game_x,
                 const uint8_t* mask, uint16_t base, int32_t* counter) {
    // Synthetic packets use 0x40, above every sprite index 0 to 63, so any game sprite pixel hides
    // them; owner value 255 never does.
    const int threshold = packet.native ? packet.priority : SYNTHETIC_PRIORITY;
    // Entries are drawn last to first, so earlier entries are written over later ones.
    for (int k = int(packet.count) - 1; k >= 0; --k) {
        const ws_sprite_rec& s = packet.sprites[k];
        for (int row = 0; row < 8; ++row) {
            const int line = s.y + row;
            // Lines in the HUD band and lines past the frame height are not drawn.
            if (line < WS_HUD_LINES || line >= height) continue;
            const int prow = (s.attr & 0x80) ? 7 - row : row;
            for (int column = 0; column < 8; ++column) {
                const int32_t wx = s.x + column + x0 - game_x;
                if (wx < 0 || wx >= width) continue;
                // Inside the game screen, a pixel owned by a game sprite whose index is below the
                // threshold is left to that sprite.
                if (wx >= x0 && wx < x0 + 256 && ws_sprite_owner[line * 256 + (wx - x0)] < threshold) continue;
                const int c = pattern_colour(base, s.tile, prow, (s.attr & 0x40) ? 7 - column : column);
                if (c == 0) continue;
                // Attribute bit 5 puts the sprite behind: it is skipped wherever mask marks the
                // pixel.
                if ((s.attr & 0x20) && mask[line * width + wx]) continue;
                // Sprite palettes start at entry 16, four colours each: attribute palette 2 with
                // colour 3 gives entry 27.
                wide[line * width + wx] = ppu_palette_argb(16 + 4 * (s.attr % 4) + c);
                *counter += 1;
            }
        }
    }
}

void flag_members(ws_text* t) {
    const ws_packet& f = ws_residents.flag_drawn;
    // x and y come from the first sprite, or -1 when the packet is empty.
    ws_text_put(t, "\"world_x\":%d,\"sprites\":%d,\"native\":%d,\"x\":%d,\"y\":%d", ws_flag_x(), f.count, f.native,
                f.count ? f.sprites[0].x : -1, f.count ? f.sprites[0].y : -1);
}

}  // namespace

// Adds slot 0's world x minus 128 to each entry's screen x, so slot 0's object is taken to sit at
// screen column 128: slot 0 at world 1000 and entry x 130 give world 1002.
void ws_collect_sprites(ws_packet* packet, uint8_t native, uint8_t priority) {
    // Zeroing starts count at 0 and leaves unfilled sprite records blank.
    std::memset(packet, 0, sizeof *packet);
    packet->native = native;
    packet->priority = priority;
    const int32_t origin = slot_x(0) - 128;
    for (int e = 0; e < WS_PACKET_SPRITES; ++e) {
        const uint16_t entry = uint16_t(SPRITE_ENTRIES + 4 * e);
        const uint8_t y = ws_ram(entry);
        // Hidden entries are dropped, so the packet holds only visible sprites, packed from index
        // 0.
        if (y >= HIDDEN_Y) continue;
        packet->sprites[packet->count++] = {int16_t(ws_ram(entry + 3u) + origin), int16_t(y + 1), ws_ram(entry + 1u),
                                            ws_ram(entry + 2u)};
    }
}

// Runs the game's offscreen and relative-position routines, then one drawing routine chosen by the
// kind byte at 0x0016, then reads what it wrote; everything acts on slot 0 of the scope.
void ws_resident_draw_calls(ws_packet* packet, uint8_t native, uint8_t priority) {
    ws_call_routine(OFFSCREEN_BITS, 0);
    ws_call_routine(RELATIVE_POSITION, 0);
    const uint8_t kind = ws_ram(0x0016);
    // Kinds 0x25 to 0x2A take the large platform routine, 0x2B and 0x2C the small one, and every
    // other kind the enemy routine.
    const uint16_t routine = kind >= 0x25 && kind <= 0x2A ? LARGE_PLATFORM_GFX
                             : kind == 0x2B || kind == 0x2C ? SMALL_PLATFORM_GFX
                                                            : ENEMY_GFX;
    ws_call_routine(routine, 0);
    ws_collect_sprites(packet, native, priority);
}

// Called with the game slot in X; an unlinked slot is first matched to a resident record, then the
// linked record is drawn into its collected packet for the next frame.
int32_t ws_on_enemy_gfx(uint16_t) {
    if (!hooks_may_act()) return 0;
    const int s = ws_cpu_x();
    if (s >= WS_GAME_SLOTS) return 0;
    ws_residents_rec& b = ws_residents;
    if (b.slot_link[s] < 0) {
        // A slot whose byte at 0x000F + s is zero, or any slot outside an authored load, is not
        // linked.
        if (!ws_ram(0x000F + s) || !ws_authored_load()) return 0;
        const uint8_t kind = ws_ram(0x0016 + s);
        const int32_t sx = slot_x(s);
        int found = -1;
        // Kinds 0x0D and 0x04 link only to an unlinked record with offset 0xFF, the same kind and
        // exactly the same spawn x; the first such record wins.
        if (kind == 0x0D || kind == 0x04) {
            for (int i = 0; i < b.count && found < 0; ++i) {
                const ws_resident& r = b.records[i];
                if (r.offset == 0xFF && r.kind == kind && r.spawn_x == sx && r.slot < 0) found = i;
            }
        } else if (kind >= 0x25 && kind <= 0x2C) {
            // Kinds 0x25 and 0x28 to 0x2A compare spawn x as is; 0x26, 0x27, 0x2B and 0x2C add 12
            // first.
            const int32_t half = (kind < 0x26 || (kind >= 0x28 && kind <= 0x2A)) ? 0 : 12;
            int32_t best = 0;
            for (int i = 0; i < b.count; ++i) {
                const ws_resident& r = b.records[i];
                if (r.kind != kind || r.slot >= 0 || r.dead) continue;
                const int32_t dx = std::abs(r.spawn_x + half - sx);
                if (dx > 48) continue;
                // A spawned record is compared by its current y field, an unspawned one by its
                // spawn y.
                const int32_t y = r.spawned ? r.fields[WS_FIELD_Y] : r.spawn_y;
                int32_t dy = std::abs(y - ws_ram(0x00CF + s));
                // Vertical distance wraps at 256: y 250 against 10 gives 240, folded to 16.
                if (dy > 128) dy = 256 - dy;
                // dx times 256 makes horizontal distance decide first and dy break ties: dx 4, dy
                // 20 scores 1044 and beats dx 5, dy 0 at 1280; equal scores keep the earlier
                // record.
                const int32_t score = dx * 256 + dy;
                if (found < 0 || score < best) {
                    found = i;
                    best = score;
                }
            }
        }
        if (found < 0) return 0;
        ws_resident& r = b.records[found];
        r.spawned = 1;
        r.active = 1;
        // Only the two exact-match kinds are revived; the nearest-match search never picks a dead
        // record.
        if (kind == 0x0D || kind == 0x04) r.dead = 0;
        r.slot = int16_t(s);
        // The link is kept both ways, record to slot and slot to record.
        b.slot_link[s] = int16_t(found);
        ws_resident_save(&r, s);
    }
    const int index = b.slot_link[s];
    // Drawing works on a copy refreshed from slot s, so this call writes nothing back to the
    // stored record.
    ws_resident copy = b.records[index];
    ws_resident_save(&copy, s);
    // Priority is the byte at 0x06E5 + s divided by four, compared in draw_packet against sprite
    // indices in the owner map.
    const uint8_t priority = ws_ram(0x06E5 + s) / 4;
    if (!ws_resident_scope_begin(copy)) return 0;
    // Goes into collected; ws_residents_frame_begin moves it to drawn for the next render.
    ws_resident_draw_calls(&b.collected[index], 1, priority);
    ws_resident_scope_end();
    return 0;
}

int32_t ws_on_flag_gfx(uint16_t) {
    // Acts only for slot 5, outside a world build, when 0x0014 is nonzero, 0x001B holds the flag
    // kind and slot 5's x equals the cached flag x.
    if (!hooks_may_act() || ws_world_building() || ws_cpu_x() != 5) return 0;
    if (ws_ram(0x0014) == 0 || ws_ram(0x001B) != FLAG_KIND || ws_flag_x() != ws_ram(0x0073) * 256 + ws_ram(0x008C))
        return 0;
    ws_resident record{};
    record.slot = -1;
    ws_resident_save(&record, 5);
    // 0x06EA is 0x06E5 + 5, the same priority source ws_on_enemy_gfx uses for slot 5.
    const uint8_t priority = ws_ram(0x06EA) / 4;
    if (!ws_resident_scope_begin(record)) return 0;
    ws_call_routine(OFFSCREEN_BITS, 0);
    ws_call_routine(RELATIVE_POSITION, 0);
    ws_call_routine(FLAG_GFX, 0);
    // A nonempty packet here makes ws_flag_synthesize do nothing this frame.
    ws_collect_sprites(&ws_residents.flag_collected, 1, priority);
    ws_resident_scope_end();
    return 0;
}

// Makes sure a flag inside the view has a packet even when the game did not draw it this frame.
void ws_flag_synthesize(int32_t left, int32_t right) {
    ws_residents_rec& b = ws_residents;
    const int32_t f = ws_flag_x();
    // A flag up to 16 pixels left of left still qualifies, since its pixels can reach into view:
    // left 500 accepts a flag at 490.
    if (b.flag_collected.count != 0 || f < 0 || f < left - 16 || f > right) return;
    if (ws_ram(0x001B) == FLAG_KIND && ws_ram(0x0073) * 256 + ws_ram(0x008C) == f) {
        // When slot 5 holds the flag at this x, last frame's packet is reused instead of running
        // the routines.
        b.flag_collected = b.flag_drawn;
        return;
    }
    ws_resident record{};
    record.slot = -1;
    record.fields[WS_FIELD_ACTIVE] = 1;
    record.fields[WS_FIELD_KIND] = FLAG_KIND;
    record.fields[WS_FIELD_X_PAGE] = uint8_t(f / 256);
    record.fields[WS_FIELD_X] = uint8_t(f % 256);
    record.fields[WS_FIELD_Y_PAGE] = 1;
    record.fields[WS_FIELD_Y] = 0x30;
    if (!ws_resident_scope_begin(record)) return;
    poke(0x070F, 0);
    poke(0x010D, 0xB0);
    ws_call_routine(OFFSCREEN_BITS, 0);
    ws_call_routine(RELATIVE_POSITION, 0);
    ws_call_routine(FLAG_GFX, 0);
    // Marked not native, so draw_packet uses the synthetic priority.
    ws_collect_sprites(&b.flag_collected, 0, SYNTHETIC_PRIORITY);
    ws_resident_scope_end();
}

// Moves last frame's collected packets to drawn and clears collected; a record that got no packet
// this frame ends up with an empty drawn packet.
void ws_residents_frame_begin() {
    if (!ws_residents_flags.on) return;
    ws_residents_rec& b = ws_residents;
    std::memcpy(b.drawn, b.collected, sizeof b.drawn);
    std::memset(b.collected, 0, sizeof b.collected);
    b.flag_drawn = b.flag_collected;
    b.flag_collected = {};
    // Screen left is taken at the same moment as the packet swap.
    b.camera_x = ws_screen_left();
}

void ws_enemy_render(uint32_t* wide, int32_t width, int32_t height, int32_t x0, int32_t game_x, const uint8_t* mask) {
    if (!ws_residents_flags.on || !ws_in_level() || !(ppu_line_flags(120) & 0x10)) return;
    const uint16_t base = ppu_line_sprite_table(120);
    // The owner map must be built from this frame's sprite table before any packet is drawn.
    build_owner_map(base);
    const ws_residents_rec& b = ws_residents;
    // The flag is drawn first and residents then from last to first, so lower-numbered records end
    // up on top.
    draw_packet(b.flag_drawn, wide, width, height, x0, game_x, mask, base, &ws_pixel_counts.flag);
    for (int i = int(b.count) - 1; i >= 0; --i)
        draw_packet(b.drawn[i], wide, width, height, x0, game_x, mask, base, &ws_pixel_counts.residents);
}

void ws_reset_pixel_counts() { ws_pixel_counts = {}; }

int ws_flag_report(char* buffer, size_t size) {
    ws_text t{buffer, size, 0};
    // Empty string first, so a report that writes nothing still reads as empty; size 0 writes no
    // byte.
    if (size) buffer[0] = '\0';
    flag_members(&t);
    return int(t.length);
}

int ws_residents_report(char* buffer, size_t size) {
    const ws_residents_rec& b = ws_residents;
    int loaded = 0, sprites = 0, native = 0, active = 0;
    for (int i = 0; i < b.count; ++i) {
        const ws_resident& r = b.records[i];
        // Counts only spawned, living records: sprites from their drawn packets, native those
        // linked to a slot.
        if (!r.spawned || r.dead) continue;
        loaded += 1;
        sprites += b.drawn[i].count;
        native += r.slot >= 0;
        active += r.active;
    }
    ws_text t{buffer, size, 0};
    if (size) buffer[0] = '\0';
    ws_text_put(&t,
                "\"enemy_policy\":%d,\"authored\":%d,\"loaded\":%d,\"active\":%d,\"native\":%d,\"sprites\":%d,"
                "\"updates\":%llu,\"transfers\":%llu,\"loads\":%llu,\"drawn_pixels\":%d,\"flag\":{",
                ws_residents_flags.policy, b.count, loaded, active, native, sprites,
                static_cast<unsigned long long>(b.updates), static_cast<unsigned long long>(b.transfers),
                static_cast<unsigned long long>(b.loads), ws_pixel_counts.residents);
    flag_members(&t);
    ws_text_put(&t, ",\"drawn_pixels\":%d},\"enemies\":[", ws_pixel_counts.flag);
    bool first = true;
    for (int i = 0; i < b.count; ++i) {
        const ws_resident& r = b.records[i];
        if (!r.spawned) continue;
        // Enemy objects stop once fewer than REPORT_ROOM bytes remain, so each object is written
        // whole or not at all.
        if (t.size - t.length < size_t(REPORT_ROOM)) break;
        const ws_packet& p = b.drawn[i];
        ws_text_put(&t,
                    "%s{\"record\":%d,\"member\":%d,\"kind\":%d,\"spawn_x\":%d,\"x\":%d,\"y\":%d,\"active\":%d,"
                    "\"dead\":%d,\"slot\":%d,\"sprites\":%d,\"sx\":%d}",
                    first ? "" : ",", r.offset, r.member, r.kind, r.spawn_x, ws_field_x(r),
                    r.fields[WS_FIELD_Y_PAGE] * 256 + r.fields[WS_FIELD_Y] - 256, r.active, r.dead, r.slot, p.count,
                    p.count ? p.sprites[0].x : -1);
        first = false;
    }
    ws_text_put(&t, "]");
    return int(t.length);
}
