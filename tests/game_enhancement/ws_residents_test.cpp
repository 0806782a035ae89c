// Enemy residents and their sprites on the bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ws_bench.h"

namespace {

// Enemy data: an enemy, a page select, a three- and a two-member group (the
// second behind a page flag), a three-byte row-14 entry, a hard-mode object,
// a kind that gives no record and a platform.
const uint8_t ENEMY_DATA[] = {0x45, 0x06, 0x8F, 0x02, 0xA7, 0x38, 0x30, 0xB7, 0x5E, 0x00, 0x00,
                              0x62, 0x4A, 0x73, 0x09, 0x84, 0x25, 0xFF};

// Each test starts from a reset bench at 16:9. The enemy data is copied to $7800 in PRG RAM, and
// the decoder places a plant at column 60 (world X 960). A valid cache is then built for that
// data.
struct WsResidents : testing::Test {
    void SetUp() override {
        bench_reset();
        ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "16:9"));
        set_game(0);
    }
    // Changing the camera goes through the same steps, so the cache and enemy data are set up
    // again for the new position.
    void set_game(int32_t camera) {
        bench_game_state g;
        g.camera_x = camera;
        bench_set_game(g);
        std::memcpy(&bench->prg_ram[0x7800 - 0x6000], ENEMY_DATA, sizeof ENEMY_DATA);
        bench_area area;
        area.plant_column = 60;
        bench_install_decoder(area);
        ASSERT_TRUE(ws_world_cache_ensure());
    }
    static ws_resident& rec(int i) { return ws_residents.records[i]; }
    // A hook call as the game makes it: X holds the slot.
    static int32_t hook(int32_t (*callback)(uint16_t), int slot) {
        bench->cpu_x = uint8_t(slot);
        return callback(0);
    }
};

// The eight records follow the enemy data in order, and the plant the cache found comes last with
// offset 0xFF. Every record starts outside the slots (slot -1). Group members stand 24 pixels
// apart, ending at the authored X. For example, the group at offset 4 with X 512 + 0xA0 = 672
// gives members at 624, 648 and 672.
TEST_F(WsResidents, AuthoredRecordsFollowTheEnemyData) {
    ASSERT_TRUE(ws_authored_load());
    const struct {
        int16_t x;
        uint8_t offset, member, y, kind;
    } expected[] = {
        {0x40, 0, 0, 0x50, 6},        {512 + 0xA0 - 48, 4, 0, 0xB0, 6}, {512 + 0xA0 - 24, 4, 1, 0xB0, 6},
        {512 + 0xA0, 4, 2, 0xB0, 6},  {768 + 0x30 - 48, 6, 0, 0xB0, 6}, {768 + 0x30 - 24, 6, 1, 0xB0, 6},
        {768 + 0x80, 15, 0, 0x40, 0x25}, {960, 0xFF, 0, 0x90, 0x0D},
    };
    ASSERT_EQ(ws_residents.count, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec(int(i)).spawn_x, expected[i].x);
        EXPECT_EQ(rec(int(i)).offset, expected[i].offset);
        EXPECT_EQ(rec(int(i)).member, expected[i].member);
        EXPECT_EQ(rec(int(i)).spawn_y, expected[i].y);
        EXPECT_EQ(rec(int(i)).kind, expected[i].kind);
        EXPECT_EQ(rec(int(i)).slot, -1);
    }
    // Hard-mode objects appear with $06CC; kind 6 becomes 2 with $076A.
    bench->ram[0x06CC] = 1;
    bench->ram[0x076A] = 1;
    bench->ram[WS_WORLD] = 1;   // a key change rebuilds the records
    ASSERT_TRUE(ws_world_cache_ensure());
    ASSERT_TRUE(ws_authored_load());
    // With hard mode on, the hard-mode object adds one record. Because records follow the data
    // order, its entry at offset 11 takes index 6, ahead of the offset-15 entry.
    EXPECT_EQ(ws_residents.count, 9);
    EXPECT_EQ(rec(0).kind, 2);
    EXPECT_EQ(rec(1).kind, 2);
    EXPECT_EQ(rec(6).kind, 0x0A);
    EXPECT_EQ(rec(6).offset, 11);
}

// The authored load refuses when enemy mode 0 is set, when $EA no longer holds 0x78 (the page of
// the data copied to $7800), or when the cache is invalid.
TEST_F(WsResidents, AuthoredLoadNeedsResidentsACacheAndAnEnemyPointerInPrgRam) {
    ws_config.enemy_mode = 0;
    ws_apply();
    EXPECT_FALSE(ws_authored_load());
    ws_config.enemy_mode = 2;
    ws_apply();
    EXPECT_TRUE(ws_authored_load());
    bench->ram[0xEA] = 0xE0;
    EXPECT_FALSE(ws_authored_load());
    bench->ram[0xEA] = 0x78;
    ws_world_cache.valid = 0;
    EXPECT_FALSE(ws_authored_load());
}

// Slot 0 holds kind 6 at the first record's X and Y, so the hook links it to record 0 and returns
// 1. The hook runs only routine $8E50, counts one load and one transfer, and clears slot 0's bit
// in $0491..$0495, turning 0xFF into 0x7F at $0492.
TEST_F(WsResidents, EnemyInitTakesOverTheSlotOrHoldsItForTheNextUpdate) {
    bench_set_slot(0, 6, 0x40, 0x50);
    bench->ram[0x0739] = 0;
    for (int i = 0; i < 5; ++i) bench->ram[0x0491 + i] = 0xFF;
    bench->calls.clear();
    EXPECT_EQ(hook(ws_on_enemy_init, 0), 1);
    EXPECT_EQ(ws_residents.slot_link[0], 0);
    EXPECT_EQ(rec(0).slot, 0);
    EXPECT_EQ(rec(0).spawned, 1);
    EXPECT_EQ(rec(0).active, 1);
    EXPECT_EQ(ws_residents.loads, 1u);
    EXPECT_EQ(ws_residents.transfers, 1u);
    EXPECT_EQ(bench->ram[0x0492], 0x7F);   // slot 0's bit cleared in every slot's flags
    EXPECT_EQ(bench->ram[0x0491], 0x00);   // and the record's own field cleared
    EXPECT_EQ(bench->calls, std::vector<uint16_t>{0x8E50});
    // The same object initialised again in slot 1: the slot is held and freed at the next update.
    bench_set_slot(1, 6, 0x40, 0x50, false);
    EXPECT_EQ(hook(ws_on_enemy_init, 1), 1);
    EXPECT_EQ(ws_residents.slot_link[1], -2);
    EXPECT_EQ(bench->ram[0x10], 1);
    ws_enemy_update();
    EXPECT_EQ(ws_residents.slot_link[1], -1);
    EXPECT_EQ(bench->ram[0x10], 0);
    // Not a resident kind, no record, slot 5, or while the plugin's own scope runs: the game goes on.
    bench_set_slot(2, 0x12, 0x40, 0x50);
    EXPECT_EQ(hook(ws_on_enemy_init, 2), 0);
    bench_set_slot(2, 6, 0x400, 0x50);
    EXPECT_EQ(hook(ws_on_enemy_init, 2), 0);
    EXPECT_EQ(hook(ws_on_enemy_init, 5), 0);
    ws_residents_flags.in_scope = 1;
    EXPECT_EQ(hook(ws_on_enemy_init, 0), 0);
    ws_residents_flags.in_scope = 0;
}

// In classic mode the hook still links the record and marks it active, but returns 0 and calls no
// routine, so the game's own init is the one that runs.
TEST_F(WsResidents, ClassicPolicyAdoptsTheGamesOwnInit) {
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen-enemies", "classic"));
    bench_set_slot(0, 6, 0x40, 0x50);
    bench->calls.clear();
    EXPECT_EQ(hook(ws_on_enemy_init, 0), 0);
    EXPECT_EQ(ws_residents.slot_link[0], 0);
    EXPECT_EQ(rec(0).active, 1);
    EXPECT_EQ(ws_residents.loads, 0u);
    EXPECT_TRUE(bench->calls.empty());
}

TEST_F(WsResidents, PlantInitRunsTheGamesInitItselfAndKeepsItsEffects) {
    bench->routines[0x9398] = [](mod_regs&) { bench->ram[0x0400] += 1; };
    bench_set_slot(1, 0x0D, 961, 0x90);
    bench->cpu_x = 1;
    EXPECT_EQ(ws_on_plant_init(0x9398), 0);   // no plant record at 961
    bench_set_slot(1, 0x0D, 960, 0x90);
    bench->calls.clear();
    EXPECT_EQ(ws_on_plant_init(0x9398), 1);
    EXPECT_EQ(ws_residents.slot_link[1], 7);
    EXPECT_EQ(rec(7).slot, 1);
    EXPECT_EQ(rec(7).active, 1);
    EXPECT_EQ(bench->calls, (std::vector<uint16_t>{0x9398, 0x9398}));   // the spawn in a scope, then the kept run
    EXPECT_EQ(bench->ram[0x0400], 1);
    EXPECT_EQ(ws_residents_flags.in_scope, 0);
    // A failed run leaves the game to do it.
    ws_slot_release(1);
    bench->fail_at = {0x9398};
    EXPECT_EQ(ws_on_plant_init(0x9398), 0);
}

// With the camera at 512 the right edge is 767, and a slot at 791 stands 24 past it. With $0739 at
// 4, the offset that records 1..3 carry, the hook picks the group's member 1, record 2.
TEST_F(WsResidents, GroupMembersAreFoundByTheirDistanceFromTheScreensRightEdge) {
    set_game(512);   // right edge at 767
    bench->ram[0x0739] = 4;
    bench_set_slot(0, 6, 767 + 24, 0xB0);
    EXPECT_EQ(hook(ws_on_enemy_init, 0), 1);
    EXPECT_EQ(ws_residents.slot_link[0], 2);   // member 1
}

// In native mode every hook returns 0 and the update builds no records; the only scope opened is
// the one from the cache build.
TEST_F(WsResidents, NativePolicyLeavesEveryHookAlone) {
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen-enemies", "native"));
    bench_set_slot(0, 6, 0x40, 0x50);
    EXPECT_EQ(hook(ws_on_enemy_init, 0), 0);
    EXPECT_EQ(hook(ws_on_enemy_cull, 0), 0);
    EXPECT_EQ(hook(ws_on_enemy_gfx, 0), 0);
    ws_enemy_update();
    EXPECT_EQ(ws_residents.count, 0);
    EXPECT_EQ(bench->scope_opens, 1);   // the cache build only
}

struct WsSlots : WsResidents {
    // Five busy slots holding records 0..4 at the given X; reference X 1000.
    void fill(const int32_t xs[5]) {
        ws_actors_reset();
        // Records 0..4 sit in slots 0..4, and record 5 waits outside the slots for ws_slot_assign.
        ws_residents.count = 6;
        for (int s = 0; s < 5; ++s) {
            rec(s) = {};
            rec(s).slot = int16_t(s);
            rec(s).spawned = rec(s).active = 1;
            ws_residents.slot_link[s] = int16_t(s);
            bench_set_slot(s, 6, xs[s], 0x50);
        }
        rec(5) = {};
        rec(5).slot = -1;
        rec(5).spawned = rec(5).active = 1;
        // The reference X 1000 is split into page 3 ($6D) and low byte 232 ($86).
        bench->ram[0x6D] = 1000 >> 8;
        bench->ram[0x86] = 1000 & 255;
    }
    // Writes the record's saved X fields, which is where ws_slot_assign reads a waiting record's
    // position.
    void place(int record, int32_t x) {
        rec(record).fields[WS_FIELD_ACTIVE] = 1;
        rec(record).fields[WS_FIELD_X_PAGE] = uint8_t(x >> 8);
        rec(record).fields[WS_FIELD_X] = uint8_t(x);
    }
};

// With all five slots busy, only the slot farthest from 1000 may be given up. In the cases below
// that is 1200, 200 away. It goes only when it lies more than 80 away and the newcomer is clearly
// nearer: 820 (180 away, 20 nearer) keeps it, while 833 (167 away, 33 nearer) and 1010 take it.
TEST_F(WsSlots, AFullSetOfSlotsGivesUpOnlyAFarEnemy) {
    const struct {
        const char* name;
        int32_t slot_xs[5];
        int32_t new_x;
        int evicted;
    } cases[] = {
        {"farthest is far and well behind", {1000, 1010, 1200, 990, 1050}, 1010, 2},
        {"farthest within 80", {1000, 1010, 1070, 990, 1050}, 1000, -1},
        {"new one nearly as far", {1000, 1010, 1200, 990, 1050}, 820, -1},
        {"new one 33 nearer", {1000, 1010, 1200, 990, 1050}, 833, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.slot_xs);
        place(5, c.new_x);
        ws_slot_assign(5);
        EXPECT_EQ(rec(5).slot, c.evicted);
        if (c.evicted >= 0) {
            EXPECT_EQ(ws_residents.slot_link[c.evicted], 5);
            EXPECT_EQ(rec(c.evicted).slot, -1);
            EXPECT_EQ(ws_field_x(rec(c.evicted)), c.slot_xs[c.evicted]);   // stored back
            // The evicted slot's X bytes at $6E+s and $87+s now hold the newcomer's X.
            EXPECT_EQ(bench->ram[0x6E + c.evicted] * 256 + bench->ram[0x87 + c.evicted], c.new_x);
        }
    }
    // A free slot is taken first; a slot waiting to be freed is not free.
    const int32_t xs[5] = {1000, 1010, 1200, 990, 1050};
    fill(xs);
    // Slot 1 is inactive but held (-2), so the first free slot is 3 even though 1 comes earlier.
    bench->ram[0x0F + 1] = 0;
    ws_residents.slot_link[1] = -2;
    bench->ram[0x0F + 3] = 0;
    ws_residents.slot_link[3] = -1;
    place(5, 1000);
    ws_slot_assign(5);
    EXPECT_EQ(rec(5).slot, 3);
}

// With the camera at 512, the load line is 800 (screen left plus 288). Record 1 leaves slot 0 at
// 817 and is stored back, and the freed slot goes to record 2. On the next update it runs and is
// drawn outside the slots ($B52C called) but stays out, since 817 > 800. After its move routine
// takes 40 off its X, it stands at 777 and is loaded.
TEST_F(WsResidents, UpdateStoresLeaversBackAndLoadsThemWhenTheyReturn) {
    set_game(512);
    ASSERT_TRUE(ws_authored_load());
    // Record 1 (X 624) sits in slot 0 and walks off to the right.
    bench_set_slot(0, 6, 512 + 305, 0xB0);
    rec(1).spawned = rec(1).active = 1;
    rec(1).slot = 0;
    ws_residents.slot_link[0] = 1;
    ws_enemy_update();
    EXPECT_EQ(rec(1).slot, -1);
    EXPECT_EQ(ws_field_x(rec(1)), 512 + 305);
    EXPECT_EQ(ws_residents.slot_link[0], 2);   // the freed slot went to the next record in view
    // Next frame it is run outside the slots and drawn; too far right to be loaded.
    bench->calls.clear();
    ws_enemy_update();
    EXPECT_EQ(rec(1).slot, -1);
    EXPECT_NE(std::find(bench->calls.begin(), bench->calls.end(), 0xB52C), bench->calls.end());
    // Its routines move it back within 288 of the screen's left: it is loaded into a slot.
    bench->routines[0x953A] = [](mod_regs&) { bench->ram[0x87] = uint8_t(bench->ram[0x87] - 40); };
    ws_enemy_update();
    EXPECT_GE(rec(1).slot, 0);
    EXPECT_EQ(ws_field_x(rec(1)), 512 + 265);
    EXPECT_GE(ws_residents.updates, 1u);
    // The game clears its active flag: dead for good.
    const int s = rec(1).slot;
    bench->ram[0x0F + s] = 0;
    ws_enemy_update();
    EXPECT_EQ(rec(1).dead, 1);
    EXPECT_EQ(ws_residents.slot_link[s], -1);
}

// The render window 427..853 widened by the 48 margin gives 379..901. Records 1..6 fall inside it
// (six loads), while record 0 at 64 and the plant at 960 fall outside. A record moved to X 2000 is
// then killed.
TEST_F(WsResidents, ViewportSpawnsInsideTheWindowAndKillsWhatWandersFarOut) {
    set_game(512);   // window: render 427 .. 853, margin 48
    ws_enemy_update();
    // Inside 379..901: records 1..5 (624..792) and 6 (896); the plant at 960 and record 0 at 64 are not.
    for (int i = 0; i < ws_residents.count; ++i) {
        SCOPED_TRACE(i);
        const bool inside = rec(i).spawn_x >= 379 && rec(i).spawn_x <= 901;
        EXPECT_EQ(rec(i).spawned, inside);
        EXPECT_EQ(rec(i).active, inside);
    }
    EXPECT_EQ(ws_residents.loads, 6u);
    rec(6).fields[WS_FIELD_X_PAGE] = 2000 >> 8;
    rec(6).fields[WS_FIELD_X] = 2000 & 255;
    ws_enemy_update();
    EXPECT_EQ(rec(6).dead, 1);
}

// For a linked slot with the camera at 512, X 512 through 816 return 0 and leave the game's cull
// alone. X 511 and X 817 are handled by the hook, and an unlinked slot always returns 0.
TEST_F(WsResidents, CullIsSkippedForLinkedEnemiesOutsideTheNativeView) {
    set_game(512);
    ws_residents.slot_link[0] = 0;
    ws_residents.count = 1;
    const struct {
        int32_t x;
        int32_t handled;
    } cases[] = {{511, 1}, {512, 0}, {816, 0}, {817, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        bench_set_slot(0, 6, c.x, 0x50);
        EXPECT_EQ(hook(ws_on_enemy_cull, 0), c.handled);
    }
    ws_residents.slot_link[0] = -1;
    EXPECT_EQ(hook(ws_on_enemy_cull, 0), 0);
}

// The scope puts the record at screen X 128, so the left edge is X - 128 = -88, stored as page
// 0xFF and low byte 168. The right edge is left + 255 = 167, on page 0.
TEST_F(WsResidents, ScopeStandsTheRecordAtScreenX128EvenLeftOfTheWorld) {
    ws_resident r{};
    r.fields[WS_FIELD_X_PAGE] = 0;
    r.fields[WS_FIELD_X] = 40;   // x - 128 = -88
    uint8_t seen[4] = {};
    bench->routines[0x1234] = [&](mod_regs&) {
        seen[0] = bench->ram[WS_SCREEN_LEFT_PAGE];
        seen[1] = bench->ram[WS_SCREEN_LEFT_X];
        seen[2] = bench->ram[WS_SCREEN_RIGHT_PAGE];
        seen[3] = bench->ram[WS_SCREEN_RIGHT_X];
    };
    ASSERT_TRUE(ws_resident_scope_begin(r));
    ws_call_routine(0x1234, 0);
    ws_resident_scope_end();
    EXPECT_EQ(seen[0], 0xFF);          // page -1
    EXPECT_EQ(seen[1], 256 - 88);
    EXPECT_EQ(seen[2], 0);             // (-88 + 255) / 256 = 0
    EXPECT_EQ(seen[3], 256 - 89);
}

// Saving into a buffer one byte short returns -1; an exact-sized buffer returns the block size.
// The cases test the bounds of each check: count up to 384, slot links from -2 to count - 1,
// record slots from -1 to 4, and packet counts up to 6.
TEST_F(WsResidents, StateBlobChecks) {
    ASSERT_TRUE(ws_authored_load());
    std::vector<uint8_t> good(sizeof(ws_residents_rec));
    EXPECT_EQ(ws_actors_state_save(good.data(), good.size() - 1), -1);
    ASSERT_EQ(ws_actors_state_save(good.data(), good.size()), int32_t(good.size()));
    const struct {
        const char* name;
        void (*change)(ws_residents_rec&);
        bool ok;
    } cases[] = {
        {"unchanged", [](ws_residents_rec&) {}, true},
        {"version 4", [](ws_residents_rec& b) { b.version = 4; }, false},
        {"count 384", [](ws_residents_rec& b) { b.count = 384; }, true},
        {"count 385", [](ws_residents_rec& b) { b.count = 385; }, false},
        {"link -2", [](ws_residents_rec& b) { b.slot_link[4] = -2; }, true},
        {"link -3", [](ws_residents_rec& b) { b.slot_link[4] = -3; }, false},
        {"link past the count", [](ws_residents_rec& b) { b.slot_link[0] = int16_t(b.count); }, false},
        {"record slot 4", [](ws_residents_rec& b) { b.records[0].slot = 4; }, true},
        {"record slot 5", [](ws_residents_rec& b) { b.records[0].slot = 5; }, false},
        {"record slot -2", [](ws_residents_rec& b) { b.records[7].slot = -2; }, false},
        {"drawn packet of 7", [](ws_residents_rec& b) { b.drawn[1].count = 7; }, false},
        {"collected packet of 7", [](ws_residents_rec& b) { b.collected[7].count = 7; }, false},
        {"flag packet of 7", [](ws_residents_rec& b) { b.flag_collected.count = 7; }, false},
    };
    static ws_residents_rec blob;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(&blob, good.data(), sizeof blob);
        c.change(blob);
        EXPECT_EQ(ws_actors_state_check(&blob, sizeof blob), c.ok);
        // `loads` is set to 99 so the check below can tell whether the load replaced the block: a
        // loaded block gives 0, and a rejected one leaves 99.
        ws_residents.loads = 99;
        EXPECT_EQ(ws_actors_state_load(&blob, sizeof blob), c.ok);
        EXPECT_EQ(ws_residents.loads, c.ok ? 0u : 99u);
    }
    EXPECT_FALSE(ws_actors_state_check(good.data(), good.size() - 1));
    // Loading nothing succeeds and empties the block: no records, and every slot link -1.
    EXPECT_TRUE(ws_actors_state_load(nullptr, 0));
    EXPECT_EQ(ws_residents.count, 0);
    EXPECT_EQ(ws_residents.slot_link[2], -1);
}

// Records 0 and 1 stand 40 apart, and record 2 stands at 900. Nothing happens while $0009 is even.
// On an odd frame, each record of the close pair runs $BE94, $BE37 and $AEE1, then the pair
// routine runs once. The pair routine's push on slot 1 is saved back into record 1 (740 → 745).
// Each record keeps its own $0491 field, the game's $0491 is restored, and the old 0–2 pair bit is
// cleared because the two are now far apart.
TEST_F(WsResidents, CloseResidentsOutsideTheSlotsCollideInAScopeOnOddFrames) {
    ws_actors_reset();
    ws_residents.count = 3;
    const int32_t xs[3] = {700, 740, 900};
    for (int i = 0; i < 3; ++i) {
        rec(i) = {};
        rec(i).slot = -1;
        rec(i).spawned = rec(i).active = 1;
        rec(i).kind = 6;
        rec(i).fields[WS_FIELD_ACTIVE] = 1;
        rec(i).fields[WS_FIELD_X_PAGE] = uint8_t(xs[i] >> 8);
        rec(i).fields[WS_FIELD_X] = uint8_t(xs[i]);
        rec(i).fields[WS_FIELD_Y_PAGE] = 1;
        rec(i).fields[WS_FIELD_COLLIDE] = uint8_t(0x10 + i);
    }
    // The pair routine marks the pair (bit 6 of slot 0's $0491) and pushes slot 1 away.
    bench->routines[0xA69C] = [](mod_regs& r) {
        bench->ram[0x0491] |= 0x40;
        bench->ram[0x0087 + r.x] = uint8_t(bench->ram[0x0087 + r.x] + 5);
    };
    // Row `a` of pair_bits is 48 bytes, one bit per record up to 384; the bit for (a, b) is byte
    // b/8, bit b%8.
    auto pair = [](int a, int b) { return (ws_residents.pair_bits[a * 48 + b / 8] >> (b % 8)) & 1; };
    ws_residents.pair_bits[0 * 48 + 2 / 8] |= 1 << 2;   // 0 and 2 touched before; now far apart
    bench->ram[0x0009] = 2;                            // even frame: nothing
    ws_residents_collide();
    EXPECT_TRUE(bench->calls.empty() || bench->calls.back() != 0xA69C);
    bench->ram[0x0009] = 3;
    bench->calls.clear();
    ws_residents_collide();
    EXPECT_EQ(bench->calls, (std::vector<uint16_t>{0xBE94, 0xBE37, 0xAEE1, 0xBE94, 0xBE37, 0xAEE1, 0xA69C}));
    EXPECT_EQ(pair(0, 1), 1);
    EXPECT_EQ(pair(0, 2), 0);
    EXPECT_EQ(ws_field_x(rec(1)), 745);   // slot 1's result saved into the second record
    EXPECT_EQ(ws_field_x(rec(0)), 700);
    EXPECT_EQ(rec(0).fields[WS_FIELD_COLLIDE], 0x10);   // each keeps its own $0491 field
    EXPECT_EQ(rec(1).fields[WS_FIELD_COLLIDE], 0x11);
    EXPECT_EQ(bench->ram[0x0491], 0);                   // and the game's RAM is as it was
}

// ---- sprites ----

TEST_F(WsResidents, DrawingHooksLinkPlatformsAndPlantsAndCollectNativePackets) {
    // Kind 0x25 at X 900 with the camera at 768 links slot 0 to record 6 and draws it in a scope.
    // The packet's priority is $06E5 / 4 = 5, and its sprite X is 900 + 120 - 128 = 892: the
    // slot's world X plus the drawn screen X, minus the 128 the scope stands it at. $0240 reads 0
    // again afterwards.
    set_game(768);
    bench->routines[0xB26E] = [](mod_regs&) {
        bench->ram[0x0240] = 0x60;
        bench->ram[0x0241] = 0x33;
        bench->ram[0x0243] = 120;
    };
    bench_set_slot(0, 0x25, 900, 0x42);
    bench->ram[0x06E5] = 0x14;
    bench->calls.clear();
    EXPECT_EQ(hook(ws_on_enemy_gfx, 0), 0);   // the game always draws on
    EXPECT_EQ(ws_residents.slot_link[0], 6);
    EXPECT_EQ(rec(6).slot, 0);
    EXPECT_EQ(bench->calls, (std::vector<uint16_t>{0xBE94, 0xBE37, 0xB26E}));
    const ws_packet& p = ws_residents.collected[6];
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.native, 1);
    EXPECT_EQ(p.priority, 0x14 / 4);
    EXPECT_EQ(p.sprites[0].x, 900 + 120 - 128);
    EXPECT_EQ(bench->ram[0x0240], 0);   // drawn in a scope: the game's sprite buffer is untouched
    // A plant at its authored X links; one elsewhere does not.
    bench_set_slot(1, 0x0D, 961, 0x90);
    EXPECT_EQ(hook(ws_on_enemy_gfx, 1), 0);
    EXPECT_EQ(ws_residents.slot_link[1], -1);
    bench_set_slot(1, 0x0D, 960, 0x90);
    EXPECT_EQ(hook(ws_on_enemy_gfx, 1), 0);
    EXPECT_EQ(ws_residents.slot_link[1], 7);
    EXPECT_EQ(rec(7).active, 1);
}

// Reads the six 4-byte entries from $0240. Entry 2 is skipped because of its 0xEF Y, which leaves
// five sprites. Y gains one (entry 0's 0x40 becomes 0x41). Each X is the slot's world X plus the
// entry's screen X minus 128, so entry 5 gives 605. The last two arguments are passed through as
// the native flag and the priority.
TEST_F(WsResidents, CollectTakesTheSixEntriesInWorldCoordinates) {
    bench_set_slot(0, 6, 600, 0x50);
    for (int e = 0; e < 8; ++e) {
        uint8_t* entry = &bench->ram[0x0240 + 4 * e];
        entry[0] = e == 2 ? 0xEF : uint8_t(0x40 + e);
        entry[1] = uint8_t(0x10 + e);
        entry[2] = 0x03;
        entry[3] = uint8_t(128 + e);
    }
    ws_packet p;
    ws_collect_sprites(&p, 1, 9);
    ASSERT_EQ(p.count, 5);   // entry 2 hidden, entries 6 and 7 beyond the six
    EXPECT_EQ(p.native, 1);
    EXPECT_EQ(p.priority, 9);
    EXPECT_EQ(p.sprites[0].x, 600);
    EXPECT_EQ(p.sprites[0].y, 0x41);
    EXPECT_EQ(p.sprites[2].tile, 0x13);
    EXPECT_EQ(p.sprites[4].x, 600 + 5);   // entry 5
}

// The 426×240 picture puts the native frame at x 85 with the camera at 512. Each `draw` renders
// one 8×8 sprite of tile 1 and returns the count of resident pixels, so 64 means fully drawn.
struct WsRender : WsResidents {
    std::vector<uint32_t> wide = std::vector<uint32_t>(426 * 240, 0);
    std::vector<uint8_t> mask = std::vector<uint8_t>(426 * 240, 0);
    void SetUp() override {
        WsResidents::SetUp();
        for (int r = 0; r < 8; ++r) bench->chr[0x1010 + r] = 0xFF;   // sprite tile 1: colour 1
        // Game sprite 3 covers native pixels 100..107 on lines 100..107.
        bench->oam[3 * 4 + 0] = 99;
        bench->oam[3 * 4 + 1] = 1;
        bench->oam[3 * 4 + 2] = 0;
        bench->oam[3 * 4 + 3] = 100;
        ws_residents.count = 1;
    }
    int draw(int16_t world_x, int16_t y, uint8_t attr, uint8_t native, uint8_t priority) {
        ws_packet& p = ws_residents.drawn[0];
        p = {};
        p.count = 1;
        p.native = native;
        p.priority = priority;
        p.sprites[0] = {world_x, y, 1, attr};
        std::fill(wide.begin(), wide.end(), 0u);
        ws_reset_pixel_counts();
        ws_enemy_render(wide.data(), 426, 240, 85, 512, mask.data());
        return ws_pixel_counts.residents;
    }
};

TEST_F(WsRender, GameSpritesHideResidentsInsideTheNativeAreaOnly) {
    const struct {
        const char* name;
        int16_t world_x, y;
        uint8_t attr, native, priority;
        int pixels;
    } cases[] = {
        {"outside the native area", 512 + 300, 100, 0, 0, 0, 64},
        {"under a game sprite of lower index", 612, 100, 0, 1, 5, 0},
        {"over a game sprite of higher index", 612, 100, 0, 1, 2, 64},
        {"synthesized: under every game sprite", 612, 100, 0, 0, 0x40, 0},
        {"native area, uncovered", 700, 100, 0, 0, 0, 64},
        {"HUD band", 512 + 300, 20, 0, 0, 0, 0},
        {"straddles the HUD band", 512 + 300, 28, 0, 0, 0, 32},
        {"behind opaque background", 512 + 300, 150, 0x20, 0, 0, 0},
        {"behind transparent background", 512 + 300, 100, 0x20, 0, 0, 64},
        {"off the picture's left", 512 - 85 - 8, 100, 0, 0, 0, 0},
    };
    for (int y = 150; y < 158; ++y)
        for (int x = 0; x < 426; ++x) mask[y * 426 + x] = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draw(c.world_x, c.y, c.attr, c.native, c.priority), c.pixels);
    }
    draw(512 + 300, 100, 0x02, 0, 0);
    // Attribute 0x02 selects sprite palette 2, so colour 1 is palette entry 16 + 2·4 + 1, drawn at
    // picture x 300 + 85.
    EXPECT_EQ(wide[100 * 426 + 300 + 85], bench->palette[16 + 8 + 1]);
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen-enemies", "native"));
    EXPECT_EQ(draw(512 + 300, 100, 0, 0, 0), 0);
}

// Flag column 40 puts the flag at 632. Setting WS_WORLD changes the cache key, so the ensure
// rebuilds the cache with the new area. With no flag slot, the update builds a packet at 632 - 4
// with priority 0x40. ws_frame_begin then moves that packet from collected to drawn, which is what
// the report describes.
TEST_F(WsResidents, FlagIsSynthesizedFromTheCacheWhenTheGameHasNoFlagSlot) {
    bench->routines[0xB1F1] = [](mod_regs&) {
        uint8_t* e = &bench->ram[0x0240];
        e[0] = bench->ram[0x00CF];   // the flag's Y
        e[1] = 0x7E;
        e[2] = 0x01;
        e[3] = 124;
    };
    set_game(512);
    bench_area area;
    area.flag_column = 40;   // flag at 632
    bench_install_decoder(area);
    bench->ram[WS_WORLD] = 3;
    ASSERT_TRUE(ws_world_cache_ensure());
    ASSERT_EQ(ws_flag_x(), 632);
    ws_enemy_update();
    const ws_packet& f = ws_residents.flag_collected;
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.native, 0);
    EXPECT_EQ(f.priority, 0x40);
    EXPECT_EQ(f.sprites[0].x, 632 - 4);
    EXPECT_EQ(f.sprites[0].y, 0x31);
    ws_frame_begin(nullptr);
    EXPECT_EQ(ws_residents.flag_drawn.count, 1);
    EXPECT_EQ(ws_residents.flag_collected.count, 0);
    char text[200];
    ws_flag_report(text, sizeof text);
    EXPECT_EQ(std::string(text), "\"world_x\":632,\"sprites\":1,\"native\":0,\"x\":628,\"y\":49");
}

}  // namespace
