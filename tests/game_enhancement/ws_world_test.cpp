// The world cache on the bench: building from the column decoder, upkeep
// against what the game decodes and draws, and its mod state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ws_bench.h"

namespace {

// Rows 11 and 12 are 0x40 plus the column mod 8, so column 37, row 12 is 0x45; other rows are
// (column × 13 + row) mod 64.
uint8_t terrain(int column, int row) { return uint8_t(row >= 11 ? 0x40 + column % 8 : (column * 13 + row) % 64); }

// Widescreen is on at 16:9 in level play; install replaces any metatile function in the area with
// terrain.
struct WsWorld : testing::Test {
    void SetUp() override {
        bench_reset();
        ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "16:9"));
        bench_set_game({});
    }
    void install(bench_area area = {}) {
        area.metatile = terrain;
        bench_install_decoder(area);
    }
};

// A build decodes all 512 columns whatever the end page, which only sets area_end to 6 × 256. It
// places the flag at 16 × 80 − 8 = 1272 and the plant at 40 × 16 = 640, and must leave the 2 KB of
// RAM unchanged after opening exactly one scope.
TEST_F(WsWorld, BuildDecodesEveryColumnAndLeavesTheMachineAsItWas) {
    install({.end_page = 6, .plant_column = 40, .flag_column = 80});
    bench->ram[0x0300] = 0x77;
    std::vector<uint8_t> ram_before(bench->ram, bench->ram + 2048);
    ASSERT_TRUE(ws_world_cache_ensure());
    const ws_world_cache_rec& c = ws_world_cache;
    EXPECT_EQ(c.decoded_columns, 512u);
    EXPECT_EQ(c.area_end, 6 * 256);
    EXPECT_EQ(c.fixed_rooms, 0);
    EXPECT_EQ(c.flag_x, 16 * 80 - 8);
    ASSERT_EQ(c.plant_count, 1);
    EXPECT_EQ(c.plants[0].x, 640);
    EXPECT_EQ(c.plants[0].kind, 0x0D);
    EXPECT_EQ(c.decode_cycles, 5120u);
    EXPECT_EQ(c.area_data, 0x7000);
    // Column 37, row 12: metatile $45 (palette 1); its tiles are metatile % 64 x 4 + 2 x half + parity.
    uint8_t palette, tile;
    // x = 600 is the right half of column 37 and y = 232 is tile row 25, the lower half of
    // metatile row 12, so half and parity are both 1: 5 × 4 + 2 + 1 = 23.
    ASSERT_TRUE(ws_world_tile_at(37 * 16 + 8, 32 + 8 * 25, &palette, &tile));
    EXPECT_EQ(palette, 1);
    EXPECT_EQ(tile, 5 * 4 + 2 + 1);
    // Metatiles are stored 13 per column, and block bytes are the metatile XOR 0x5A.
    EXPECT_EQ(c.metatiles[37 * 13 + 3], terrain(37, 3));
    EXPECT_EQ(c.blocks[37 * 13 + 3], terrain(37, 3) ^ 0x5A);
    // x below 0, x at 8192 and y 31 all fall off the map.
    EXPECT_FALSE(ws_world_tile_at(-1, 100, &palette, &tile));
    EXPECT_FALSE(ws_world_tile_at(8192, 100, &palette, &tile));
    EXPECT_FALSE(ws_world_tile_at(100, 31, &palette, &tile));
    EXPECT_EQ(std::vector<uint8_t>(bench->ram, bench->ram + 2048), ram_before);
    EXPECT_EQ(bench->scope_opens, 1);
    // Same keys: no second build.
    ASSERT_TRUE(ws_world_cache_ensure());
    EXPECT_EQ(bench->scope_opens, 1);
    // The hard-world byte is part of the cache key, so changing it forces a second build.
    bench->ram[WS_HARD_WORLD] = 1;
    ASSERT_TRUE(ws_world_cache_ensure());
    EXPECT_EQ(bench->scope_opens, 2);
}

// The two bytes before the area pointer form the header. A routine standing in at the
// collision-column address records RAM as the decoder sees it, showing the header was unpacked
// before decoding began.
TEST_F(WsWorld, AreaHeaderReachesTheDecoder) {
    install();
    bench->prg_ram[0x7000 - 2 - 0x6000] = 0x06;   // n = 6: $0744
    bench->prg_ram[0x7000 - 1 - 0x6000] = 0xE5;   // $0727 = 5, $0742 = 2, h2 / 64 = 3
    uint8_t seen[6] = {};
    bench->routines[0x720D] = [&](mod_regs&) {
        const uint16_t at[6] = {0x0741, 0x0744, 0x0727, 0x0742, 0x0743, 0x0733};
        for (int k = 0; k < 6; ++k) seen[k] = bench->ram[at[k]];
    };
    ws_world_cache_build();
    const uint8_t expected[6] = {0, 6, 5, 2, 3, 0};
    EXPECT_EQ(std::memcmp(seen, expected, 6), 0);
}

// The pointers $6001 and $E000 are refused before any scope opens. A fixed-room marker counts at
// column 23 but not at 24. A failing decoder opens the scope but leaves the cache invalid with one
// column stored.
TEST_F(WsWorld, BuildOutcomes) {
    const struct {
        const char* name;
        uint16_t area;
        int fixed_column;
        bool fail_column;
        bool builds, valid;
        uint8_t fixed_rooms;
        uint16_t area_end;
    } cases[] = {
        {"no end marker", 0x7000, -1, false, true, true, 0, 8192},
        {"fixed rooms at 23", 0x7000, 23, false, true, true, 1, 8192},
        {"fixed marker at 24", 0x7000, 24, false, true, true, 0, 8192},
        {"pointer $6001", 0x6001, -1, false, false, false, 0, 0},
        {"pointer $E000", 0xE000, -1, false, false, false, 0, 0},
        {"decoder fails", 0x7000, -1, true, true, false, 0, 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bench_game_state g;
        g.area_data = c.area;
        bench_set_game(g);
        if (c.area == 0x7000) install({.fixed_room_column = c.fixed_column});
        if (c.fail_column) bench->fail_at = {0x720D};
        EXPECT_EQ(ws_world_cache_ensure(), c.valid);
        EXPECT_EQ(bench->scope_opens, c.builds ? 1 : 0);
        EXPECT_EQ(ws_world_cache.valid, c.valid);
        EXPECT_EQ(ws_world_cache.fixed_rooms, c.fixed_rooms);
        if (c.builds) {
            EXPECT_EQ(ws_world_cache.area_end, c.area_end);
        }
        if (c.fail_column) {
            EXPECT_EQ(ws_world_cache.decoded_columns, 1u);   // the failed column is still stored
        }
    }
}

// When the scope is refused nothing is decoded, though the area pointer is already recorded.
TEST_F(WsWorld, ScopeRefusedLeavesTheCacheInvalid) {
    install();
    bench->refuse_scope = true;
    EXPECT_FALSE(ws_world_cache_ensure());
    EXPECT_EQ(ws_world_cache.decoded_columns, 0u);
    EXPECT_EQ(ws_world_cache.area_data, 0x7000);
}

struct WsCapture : WsWorld {
    void SetUp() override {
        WsWorld::SetUp();
        install();
        ASSERT_TRUE(ws_world_cache_ensure());
    }
    // The game has decoded column c's half into nametable column l of nametable n.
    void decoded(int c, int half, int n, int l, int differing_row = -1) {
        // Writes the bytes the game leaves after decoding and then calls the column hook. These
        // are the page and column at $0725/$0726, $071F set for a left half, the nametable base
        // 0x20 + 4n, the column l, and the 13 metatiles at $06A1, one with bit 0 flipped when
        // differing_row is given.
        uint8_t* r = bench->ram;
        r[0x0725] = uint8_t(c / 16);
        r[0x0726] = uint8_t(c % 16);
        r[0x071F] = half == 0 ? 1 : 0;
        r[0x0720] = uint8_t(0x20 + 4 * n);
        r[0x0721] = uint8_t(l);
        for (int j = 0; j < 13; ++j) r[0x06A1 + j] = terrain(c, j);
        if (differing_row >= 0) r[0x06A1 + differing_row] ^= 0x01;
        ws_on_column(0x678B);
    }
    void draw_nametable(int n, int l, const uint8_t* tiles) {
        for (int r = 0; r < 26; ++r) bench->nametables[0x400 * n + l + 32 * (r + 4)] = tiles[r];
    }
};

// Only left halves are compared: column 40 matches, 41 and 42 differ, and the first mismatch
// (column 41, row 12) is kept. The right half 43 leaves its slot 11 at -1 but marks nametable
// column 23 pending as 2 × 43 + 1 = 87.
TEST_F(WsCapture, VerifiesLeftHalvesAndKeepsTheFirstMismatch) {
    decoded(40, 0, 0, 16);
    decoded(41, 0, 0, 18, 12);
    decoded(42, 0, 0, 20, 3);
    decoded(43, 1, 0, 23, 5);   // right halves are never verified
    const ws_world_cache_rec& c = ws_world_cache;
    EXPECT_EQ(c.verified_columns, 1u);
    EXPECT_EQ(c.mismatched_columns, 2u);
    EXPECT_EQ(c.first_mismatch_column, 41);
    EXPECT_EQ(c.first_mismatch_row, 12);
    EXPECT_EQ(c.expected_byte, terrain(41, 12));
    EXPECT_EQ(c.actual_byte, terrain(41, 12) ^ 1);
    EXPECT_EQ(c.metatiles[41 * 13 + 12], terrain(41, 12));   // the cache is not changed by a capture
    EXPECT_EQ(c.column_slot[40 % 32], 40);
    EXPECT_EQ(c.column_slot[43 % 32], -1);
    EXPECT_EQ(c.tile_pending[23], 2 * 43 + 1);
}

// Column 50's left half lands in nametable 1, column 4, so slot 32 + 4 = 36 is pending as 2 × 50 =
// 100; column 51 gives slot 38, pending 102. Refresh accepts only the exact copy.
TEST_F(WsCapture, NametableColumnsReplaceTheTilesOnlyOnceTheyMatchThePrediction) {
    decoded(50, 0, 1, 4);   // slot 36
    decoded(51, 0, 1, 6);   // slot 38
    uint8_t exact[26], other[26];
    std::memcpy(exact, &ws_world_cache.expected[36 * 26], 26);
    std::memcpy(other, &ws_world_cache.expected[38 * 26], 26);
    other[7] ^= 0x80;
    draw_nametable(1, 4, exact);
    draw_nametable(1, 6, other);
    ws_world_cache_refresh();
    EXPECT_EQ(ws_world_cache.tile_seen[36], 100);
    EXPECT_EQ(ws_world_cache.tile_pending[36], -1);
    EXPECT_EQ(ws_world_cache.tile_seen[38], -1);
    EXPECT_EQ(ws_world_cache.tile_pending[38], 102);
    // Once seen, the tiles follow the nametable (the game changes drawn terrain).
    bench->nametables[0x400 + 4 + 32 * 10] = 0xEE;
    ws_world_cache_refresh();
    EXPECT_EQ(ws_world_cache.tiles[100 * 26 + 6], 0xEE);
    EXPECT_NE(ws_world_cache.tiles[102 * 26 + 7], other[7]);
}

// Block bytes live at $0500 + column mod 16 + 16 × row, and refresh copies them while the slot is
// held. Once the collision hook forgets slot 40 mod 32 = 8, later changes are ignored.
TEST_F(WsCapture, CollisionHookForgetsTheSlotAndRefreshCopiesBlockBytes) {
    decoded(40, 0, 0, 16);
    bench->ram[0x0500 + 40 % 16 + 16 * 2] = 0x99;   // the game changes a block in play
    ws_world_cache_refresh();
    EXPECT_EQ(ws_world_cache.blocks[40 * 13 + 2], 0x99);
    bench->ram[0x06A0] = 40 % 32;
    ws_on_collision_column(0x720D);
    EXPECT_EQ(ws_world_cache.column_slot[8], -1);
    bench->ram[0x0500 + 40 % 16 + 16 * 2] = 0x11;
    ws_world_cache_refresh();
    EXPECT_EQ(ws_world_cache.blocks[40 * 13 + 2], 0x99);
}

// The area hook throws the cache away only while the plugin is enabled.
TEST_F(WsCapture, AreaHookResetsWhileEnabled) {
    ws_on_area(0x6E39);
    EXPECT_FALSE(ws_world_cache.valid);
    ASSERT_TRUE(ws_world_cache_ensure());
    ws_config.enabled = 0;
    ws_on_area(0x6E39);
    EXPECT_TRUE(ws_world_cache.valid);
}

// Save needs room for the whole record and returns its size, or -1 otherwise; check and load
// require the exact size and must agree on every case.
TEST_F(WsWorld, StateBlobSizesVersionsAndRanges) {
    install({.plant_column = 3});
    ASSERT_TRUE(ws_world_cache_ensure());
    std::vector<uint8_t> blob(sizeof(ws_world_cache_rec) + 1);
    EXPECT_EQ(ws_world_state_save(blob.data(), sizeof(ws_world_cache_rec) - 1), -1);
    ASSERT_EQ(ws_world_state_save(blob.data(), blob.size()), int32_t(sizeof(ws_world_cache_rec)));
    blob.resize(sizeof(ws_world_cache_rec));
    const std::vector<uint8_t> good = blob;

    auto put16 = [](std::vector<uint8_t>& b, size_t offset, int16_t v) { std::memcpy(&b[offset], &v, 2); };
    const struct {
        const char* name;
        size_t offset;
        int value;   // 16-bit store, or a byte when the offset is in a plane
        bool byte;
        bool ok;
    } cases[] = {
        {"unchanged", 0, 5, true, true},
        {"version 4", 0, 4, true, false},
        {"column slot 511", offsetof(ws_world_cache_rec, column_slot) + 6, 511, false, true},
        {"column slot 512", offsetof(ws_world_cache_rec, column_slot) + 6, 512, false, false},
        {"column slot -2", offsetof(ws_world_cache_rec, column_slot), -2, false, false},
        {"tile seen 1023", offsetof(ws_world_cache_rec, tile_seen) + 2, 1023, false, true},
        {"tile seen 1024", offsetof(ws_world_cache_rec, tile_seen) + 2, 1024, false, false},
        {"tile pending -32768", offsetof(ws_world_cache_rec, tile_pending) + 126, -32768, false, false},
        {"plant count 256", offsetof(ws_world_cache_rec, plant_count), 256, false, true},
        {"plant count 257", offsetof(ws_world_cache_rec, plant_count), 257, false, false},
        {"palette 3", offsetof(ws_world_cache_rec, palettes) + 26623, 3, true, true},
        {"palette 4", offsetof(ws_world_cache_rec, palettes) + 26623, 4, true, false},
    };
    // Each case edits one field of a good blob. The version byte at offset 0 must be 5; column
    // slots of 511 pass while 512 and -2 fail; tile_seen passes at 1023; plant_count passes at
    // 256; palettes pass at 3; and -32768 fails for tile_pending.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        if (c.byte) {
            b[c.offset] = uint8_t(c.value);
        } else {
            put16(b, c.offset, int16_t(c.value));
        }
        EXPECT_EQ(ws_world_state_check(b.data(), b.size()), c.ok);
        // A marker that a refused load must leave alone; an accepted load brings back the saved
        // 512.
        ws_world_cache.decoded_columns = 7;
        EXPECT_EQ(ws_world_state_load(b.data(), b.size()), c.ok);
        EXPECT_EQ(ws_world_cache.decoded_columns, c.ok ? 512u : 7u);   // refused: unchanged
    }
    EXPECT_FALSE(ws_world_state_check(good.data(), good.size() - 1));
    EXPECT_FALSE(ws_world_state_load(good.data(), good.size() - 1));
    // An empty blob is accepted and clears the cache: invalid, version 5 and flag_x -1.
    EXPECT_TRUE(ws_world_state_check(nullptr, 0));
    EXPECT_TRUE(ws_world_state_load(nullptr, 0));
    EXPECT_FALSE(ws_world_cache.valid);
    EXPECT_EQ(ws_world_cache.version, 5u);
    EXPECT_EQ(ws_world_cache.flag_x, -1);
}

}  // namespace
