// The enhancement on the machine: the stand-in game boots from its disk with
// our routines at the game's addresses; the plugin is linked as programs link
// it and its ten hooks sit at sites of length 0. The cache build, a decoder
// that never returns, scopes that leave the machine as it was, hooks firing
// in the game's frames, residents run in isolated scopes, and save states
// carrying both mod states.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game_enhancement/widescreen.h"
#include "json_check.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/runner/present.h"
#include "runner/cyc/runner/save_state.h"
#include "state_fixture.h"

namespace {

constexpr int BOOT_FRAME_LIMIT = 600;

void frame() {
    game_plugin_frame_begin();
    run_frame();
    game_plugin_frame_end();
}

// The machine as a save state sees it, without the plugin's own sections.
std::vector<uint8_t> machine_only() {
    state_parts p = state_parts::split(state_capture());
    std::vector<state_part> kept;
    for (const state_part& s : p.sections)
        if (s.tag != "MOD ") kept.push_back(s);
    p.sections = kept;
    return p.join();
}

uint32_t fnv(const void* data, size_t length, uint32_t h = 0x811C9DC5u) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) h = (h ^ b[i]) * 0x01000193u;
    return h;
}

struct WsMachine : testing::Test {
    void SetUp() override {
        static std::vector<uint8_t> bios, image;
        bios = state_read_file(std::string(STATE_FDS_DIR) + "/fds_bios.bin");
        image = state_read_file(WS_GAME_FDS);
        ASSERT_EQ(bios.size(), 8192u);
        ASSERT_FALSE(image.empty());
        fds_load_options options{};
        fds_options_init(&options);
        ASSERT_TRUE(machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), &options));
        machine_power_on(0);
        dispatch_power_on();
        ASSERT_TRUE(game_plugin_start());
        ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "16:9"));
        int f = 0;
        while (bus_peek(0x0301) != 0xA5 && f++ < BOOT_FRAME_LIMIT) frame();
        ASSERT_EQ(bus_peek(0x0301), 0xA5) << "the stand-in game did not start";
        for (int i = 0; i < 4; ++i) frame();
    }
    void TearDown() override {
        ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "off"));
    }
};

TEST_F(WsMachine, CacheIsBuiltFromTheGamesDecoderAndAgreesWithWhatTheGameDraws) {
    const ws_world_cache_rec& c = ws_world_cache;
    ASSERT_EQ(c.valid, 1);
    EXPECT_EQ(c.decoded_columns, 512u);
    EXPECT_EQ(c.area_end, 5 * 256 + 256);
    EXPECT_EQ(c.fixed_rooms, 0);
    EXPECT_EQ(c.flag_x, 16 * 70 - 8);
    ASSERT_EQ(c.plant_count, 1);
    EXPECT_EQ(c.plants[0].x, 640);
    EXPECT_GT(c.decode_cycles, 512u * 50);
    // The game's own column decodes each frame reach the column hook and agree with the cache.
    const uint32_t verified = c.verified_columns;
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_EQ(c.verified_columns, verified + 8);
    EXPECT_EQ(c.mismatched_columns, 0u);
    EXPECT_EQ(c.first_mismatch_column, -1);
    // The nametable columns the game drew hold exactly the predicted tiles.
    for (int l = 0; l < 16; l += 2) EXPECT_EQ(c.tile_seen[l], 2 * (32 + l / 2)) << l;
    // At offset 0 the cache's terrain and the native background agree at both joins.
    char seam[600];
    ws_seam_report(seam, sizeof seam);
    const char* list = std::strstr(seam, "\"samples\":6144,\"offset_errors\":[");
    ASSERT_NE(list, nullptr) << seam;
    int e[9];
    ASSERT_EQ(std::sscanf(std::strchr(list, '[') + 1, "%d,%d,%d,%d,%d,%d,%d,%d,%d", &e[0], &e[1], &e[2], &e[3], &e[4],
                          &e[5], &e[6], &e[7], &e[8]),
              9);
    EXPECT_EQ(e[4], 0) << seam;
}

TEST_F(WsMachine, ABuildLeavesTheMachineAsItWas) {
    const std::vector<uint8_t> before = machine_only();
    ws_world_cache_build();
    EXPECT_EQ(ws_world_cache.valid, 1);
    EXPECT_EQ(machine_only(), before);
    // So does a resident scope with its routine calls.
    ws_resident r{};
    r.fields[WS_FIELD_ACTIVE] = 1;
    r.fields[WS_FIELD_KIND] = 6;
    r.fields[WS_FIELD_X_PAGE] = 3;
    ASSERT_TRUE(ws_resident_scope_begin(r));
    EXPECT_TRUE(ws_call_routine(0x8E50, 0));
    EXPECT_TRUE(ws_call_routine(0x953A, 0));
    EXPECT_EQ(bus_peek(0x0087), 0xFF);   // moved one pixel left inside the scope
    ws_resident_scope_end();
    EXPECT_EQ(machine_only(), before);
}

TEST_F(WsMachine, ADecoderThatNeverReturnsLeavesTheCacheInvalidWithOneLine) {
    // JMP to itself at the decoder's entry: the call runs out of its budget.
    ASSERT_TRUE(bus_poke(0x720D, 0x4C));
    ASSERT_TRUE(bus_poke(0x720E, 0x0D));
    ASSERT_TRUE(bus_poke(0x720F, 0x72));
    const std::vector<uint8_t> before = machine_only();
    testing::internal::CaptureStderr();
    ws_world_cache_build();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ws_world_cache.valid, 0);
    EXPECT_EQ(ws_world_cache.decoded_columns, 1u);
    EXPECT_EQ(err.rfind("[cyc mod] isolated call to $720D did not return (budget after ", 0), 0u) << err;
    EXPECT_EQ(machine_only(), before);
    // The compositor declines: the runner pillarboxes.
    present_counters p0, p1;
    present_stats(&p0);
    int32_t w, h;
    present_bump();
    present_compose(&w, &h);
    present_stats(&p1);
    EXPECT_EQ(w, 426);
    EXPECT_EQ(p1.pillarboxed, p0.pillarboxed + 1);
}

TEST_F(WsMachine, AResidentOutsideTheSlotsIsRunAndDrawnThenLoadedIntoASlot) {
    ASSERT_TRUE(ws_authored_load());
    ASSERT_GE(ws_residents.count, 1);
    const ws_resident& r = ws_residents.records[0];
    EXPECT_EQ(r.spawn_x, 832);
    EXPECT_EQ(r.spawned, 1);
    EXPECT_EQ(r.active, 1);
    EXPECT_LT(ws_field_x(r), 832);   // its move routine ran in frames already
    EXPECT_GT(ws_residents.updates, 0u);
    frame();
    const ws_packet& drawn = ws_residents.drawn[0];
    ASSERT_EQ(drawn.count, 1);
    EXPECT_EQ(drawn.native, 0);
    EXPECT_EQ(drawn.sprites[0].tile, 5);
    EXPECT_EQ(drawn.sprites[0].y, 0x81);
    // Walking left one pixel a frame, it comes within 288 of the screen's left (800) and takes a slot.
    for (int i = 0; i < 40 && r.slot < 0; ++i) frame();
    ASSERT_GE(r.slot, 0);
    EXPECT_EQ(ws_residents.slot_link[r.slot], 0);
    EXPECT_EQ(ws_residents.transfers, 2u);   // the plant found by the cache sits in a slot too
    EXPECT_EQ(ws_residents.records[1].offset, 0xFF);
    EXPECT_GE(ws_residents.records[1].slot, 0);
    EXPECT_EQ(bus_peek(uint16_t(0x0F + r.slot)), 1);
    EXPECT_EQ(bus_peek(uint16_t(0x16 + r.slot)), 6);
    // The composed picture draws it: resident pixels counted.
    char report[32000];
    ws_residents_report(report, sizeof report);
    EXPECT_EQ(json_error(std::string("{") + report + "}"), "") << report;
}

TEST_F(WsMachine, SaveStatesCarryBothModStatesAndContinueIdentically) {
    for (int i = 0; i < 10; ++i) frame();
    uint8_t* data = nullptr;
    size_t length = 0;
    char error[256] = "";
    ASSERT_TRUE(state_serialize(&data, &length, error, sizeof error)) << error;
    const std::vector<uint8_t> saved(data, data + length);
    std::free(data);
    const std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("kelvo.widescreen.world"), std::string::npos);
    EXPECT_NE(text.find("kelvo.widescreen.actors"), std::string::npos);

    auto run = [] {
        std::vector<uint32_t> hashes;
        for (int i = 0; i < 40; ++i) {
            frame();
            int32_t w, h;
            present_bump();
            const uint32_t* picture = present_compose(&w, &h);
            uint32_t hsh = fnv(picture, size_t(w) * size_t(h) * 4);
            hsh = fnv(&ws_world_cache, sizeof ws_world_cache, hsh);
            hsh = fnv(&ws_residents, sizeof ws_residents, hsh);
            hsh = fnv(machine_cpu_ram(), 2048, hsh);
            hashes.push_back(hsh);
        }
        return hashes;
    };
    const std::vector<uint32_t> first = run();
    // A different cache and block in between: the load must replace both.
    ws_world_cache_reset();
    ws_actors_reset();
    ASSERT_TRUE(state_apply(saved.data(), saved.size(), error, sizeof error)) << error;
    EXPECT_EQ(run(), first);
}

}  // namespace
