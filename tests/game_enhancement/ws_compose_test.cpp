// Camera and compositor on the bench.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ws_bench.h"

namespace {

constexpr uint32_t NATIVE_PIXEL = 0xFF123456u, HUD_PIXEL = 0xFF654321u;

struct WsCompose : testing::Test {
    std::vector<uint32_t> wide;
    void SetUp() override {
        bench_reset();
        ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "16:9"));
        bench_set_game({});
        bench_area area;
        area.metatile = [](int, int row) { return uint8_t(row == 12 ? 0x41 : 0); };   // ground: palette 1
        area.end_page = 4;
        bench_install_decoder(area);
        // Tile 0: transparent; tiles 4..7 (metatile 1): solid colour 3.
        for (int t = 4; t < 8; ++t)
            for (int r = 0; r < 16; ++r) bench->chr[t * 16 + r] = 0xFF;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 256; ++x) bench->native[y * 256 + x] = y < 32 ? HUD_PIXEL + uint32_t(x) : NATIVE_PIXEL;
        ws_frame_end(nullptr);
        ASSERT_TRUE(ws_world_cache.valid);
    }
    int compose(int width) {
        wide.assign(size_t(width) * 240, 0xFF000000u);
        return ws_compose(wide.data(), width, 240, (width - 256) / 2, bench->native.data(), nullptr);
    }
    uint32_t at(int width, int x, int y) const { return wide[size_t(y) * width + x]; }
    void set_camera(int32_t screen_left, int32_t scroll) {
        bench->ram[WS_SCREEN_LEFT_PAGE] = uint8_t(screen_left >> 8);
        bench->ram[WS_SCREEN_LEFT_X] = uint8_t(screen_left);
        for (int y = 0; y < 240; ++y) bench->line_scroll[y] = scroll;
    }
};

TEST_F(WsCompose, GameCameraIsTheScrollNearestTheScreenLeft) {
    const struct {
        int32_t screen_left, scroll, expected;
    } cases[] = {{512, 0, 512}, {512, 8, 520}, {520, 0, 512}, {0, 500, -12}, {100, 356, -156}, {300, 40, 552}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen_left * 1000 + c.scroll);
        set_camera(c.screen_left, c.scroll);
        EXPECT_EQ(ws_game_camera_x(), c.expected);
    }
}

TEST_F(WsCompose, RenderCameraClampsToTheAreaOnlyWithEdgesAndResidents) {
    // The area is 4 pages (end 1024); width 426 leaves 85 columns each side.
    const struct {
        const char* name;
        int room_edges, enemy_mode;
        int32_t game_x, width, expected;
    } cases[] = {
        {"centred in the middle", 1, 2, 400, 426, 315},
        {"left edge", 1, 2, 10, 426, 0},
        {"right edge", 1, 2, 768, 426, 1024 - 426},
        {"centered camera", 0, 2, 10, 426, 10 - 85},
        {"native enemies", 1, 0, 10, 426, 10 - 85},
        {"area wider than the view", 1, 2, 0, 854, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws_config.room_edges = c.room_edges;
        ws_config.enemy_mode = c.enemy_mode;
        EXPECT_EQ(ws_render_camera_x(c.game_x, c.width), c.expected);
    }
    ws_config.room_edges = 1;
    ws_config.enemy_mode = 2;
    ws_world_cache.area_end = 600;   // narrower than 854: centred
    EXPECT_EQ(ws_render_camera_x(0, 854), 0 - (854 - 600) / 2);
    int32_t start, end;
    ws_world_cache.fixed_rooms = 1;
    ws_area_bounds(700, &start, &end);
    EXPECT_EQ(start, 512);
    EXPECT_EQ(end, 956);   // raised to game X + 256
    ws_area_bounds(-20, &start, &end);
    EXPECT_EQ(start, -256);
    int32_t left, right;
    ws_world_cache.fixed_rooms = 0;
    ws_world_cache.area_end = 1024;
    ws_visible_window(10, 426, 48, &left, &right);
    EXPECT_EQ(left, -48);
    EXPECT_EQ(right, 426 + 48);
}

TEST_F(WsCompose, DeclinesWithoutTheEnhancementAGameplayStateACacheOrABackground) {
    const struct {
        const char* name;
        void (*change)();
    } cases[] = {
        {"disabled", [] { ws_config.enabled = 0; }},
        {"title screen", [] { bench->ram[WS_OPER_MODE] = 0; }},
        {"ending", [] { bench->ram[WS_OPER_MODE] = 2; bench->ram[WS_WORLD] = 7; bench->ram[WS_OPER_TASK] = 5; }},
        {"cache invalid", [] { ws_world_cache.valid = 0; }},
        {"background hidden on line 40", [] { bench->line_flags[40] = 0x10; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.change();
        const uint64_t before = ws_counters.native_frames;
        EXPECT_EQ(compose(426), 0);
        EXPECT_EQ(ws_counters.native_frames, before + 1);
    }
    SetUp();
    bench->ram[WS_OPER_MODE] = 2;   // the victory sequence still composes
    EXPECT_EQ(compose(426), 1);
    EXPECT_EQ(ws_counters.wide_frames, 1u);
}

TEST_F(WsCompose, TerrainOutsideTheNativeFrameComesFromTheCache) {
    set_camera(256, 256);   // camera 256: left edge at 171
    ASSERT_EQ(compose(426), 1);
    EXPECT_EQ(ws_last_compose.native_x0, 85);
    const uint32_t ground = bench->palette[4 + 3], sky = bench->palette[0];
    // Row 12 of the columns covers lines 224..239 (tile rows 24, 25).
    EXPECT_EQ(at(426, 0, 230), ground);
    EXPECT_EQ(at(426, 84, 224), ground);
    EXPECT_EQ(at(426, 84, 223), sky);
    EXPECT_EQ(at(426, 425, 239), ground);
    EXPECT_EQ(at(426, 85, 230), NATIVE_PIXEL);
    EXPECT_EQ(at(426, 340, 100), NATIVE_PIXEL);
    EXPECT_EQ(at(426, 341, 100), sky);
    EXPECT_EQ(ws_wide_mask[230 * 426 + 10], 1);
    EXPECT_EQ(ws_wide_mask[100 * 426 + 10], 0);
    // Camera "edges" at the area's left: the render camera stops at 0, nothing left of the world.
    set_camera(0, 0);
    ASSERT_EQ(compose(426), 1);
    EXPECT_EQ(ws_last_compose.render_x, 0);
    EXPECT_EQ(ws_last_compose.native_x0, 0);
    // Centred: world X below 0 has no tiles and shows the universal background colour.
    ws_config.room_edges = 0;
    ASSERT_EQ(compose(426), 1);
    EXPECT_EQ(ws_last_compose.native_x0, 85);
    EXPECT_EQ(at(426, 10, 230), sky);
    // Centered shows the cache's columns past the area's end (1024); edges stops the view there.
    set_camera(768, 256);
    ASSERT_EQ(compose(854), 1);
    EXPECT_EQ(at(854, 853, 230), ground);
    ws_config.room_edges = 1;
    ASSERT_EQ(compose(854), 1);
    EXPECT_EQ(ws_last_compose.render_x, 1024 - 854);
    EXPECT_EQ(ws_last_compose.native_x0, 598);
    EXPECT_EQ(at(854, 597, 230), ground);
    EXPECT_EQ(at(854, 853, 230), NATIVE_PIXEL);
    // An area narrower than the view: outside its bounds only the background colour.
    ws_world_cache.area_end = 600;
    set_camera(344, 344);
    ASSERT_EQ(compose(854), 1);
    EXPECT_EQ(ws_last_compose.render_x, -127);
    EXPECT_EQ(at(854, 126, 230), sky);
    EXPECT_EQ(at(854, 127, 230), ground);
    EXPECT_EQ(at(854, 726, 230), NATIVE_PIXEL);   // world X 599
    EXPECT_EQ(at(854, 727, 230), sky);            // world X 600: past the end
}

TEST_F(WsCompose, NativeFramePasteClipsAtBothEdges) {
    ws_config.room_edges = 0;
    set_camera(512, 0);
    ASSERT_EQ(compose(426), 1);
    const int32_t x0 = ws_last_compose.native_x0;
    EXPECT_EQ(x0, 85);
    ws_config.room_edges = 1;
    ws_world_cache.area_end = 600;   // narrower than the view: x0 moves right
    set_camera(344, 344);
    ASSERT_EQ(compose(854), 1);
    EXPECT_GT(ws_last_compose.native_x0 + 256, 0);
    EXPECT_EQ(at(854, ws_last_compose.native_x0, 100), NATIVE_PIXEL);
    EXPECT_EQ(at(854, ws_last_compose.native_x0 + 255, 100), NATIVE_PIXEL);
    // A native frame that starts left of the picture keeps only its visible part.
    ws_world_cache.area_end = 1024;
    set_camera(0, 384);   // game camera -128: the render camera stops at the area's left
    ASSERT_EQ(compose(258), 1);
    EXPECT_EQ(ws_last_compose.native_x0, -128);
    EXPECT_EQ(at(258, 0, 100), NATIVE_PIXEL);
    EXPECT_EQ(at(258, 127, 100), NATIVE_PIXEL);
    EXPECT_EQ(at(258, 128, 100), bench->palette[0]);
}

TEST_F(WsCompose, HudSplitsToTheEdgesOrStaysCentred) {
    ASSERT_EQ(compose(480), 1);
    EXPECT_EQ(at(480, 0, 10), HUD_PIXEL + 0);
    EXPECT_EQ(at(480, 127, 10), HUD_PIXEL + 127);
    EXPECT_EQ(at(480, 352, 10), HUD_PIXEL + 128);
    EXPECT_EQ(at(480, 479, 31), HUD_PIXEL + 255);
    EXPECT_EQ(at(480, 200, 10), bench->palette[0]);
    ws_config.hud_edges = 0;
    ASSERT_EQ(compose(480), 1);
    EXPECT_EQ(at(480, 112, 10), HUD_PIXEL + 0);
    EXPECT_EQ(at(480, 367, 10), HUD_PIXEL + 255);
    EXPECT_EQ(at(480, 0, 10), bench->palette[0]);
}

TEST_F(WsCompose, WindLeavesAreCopiedAcrossTheWidthWhenTheFileListIsSet) {
    bench->oam[0] = 100;
    bench->oam[1] = 0x7A;
    bench->oam[2] = 0x41;
    bench->oam[3] = 50;
    bench->oam[4] = 100;
    bench->oam[5] = 0x7A;
    bench->oam[6] = 0x01;   // another attribute: not a leaf
    bench->oam[7] = 60;
    ASSERT_EQ(compose(854), 1);
    EXPECT_TRUE(bench->draw_sprites_calls.empty());
    bench->ram[WS_FILE_LIST] = 1;
    ws_frame_end(nullptr);   // the key changed: rebuild
    ASSERT_EQ(compose(854), 1);
    // Only copies that reach into the picture are drawn; the leaf moves by the copy's offset.
    const int32_t x0 = ws_last_compose.native_x0;
    std::vector<std::string> expected;
    for (int32_t offset : {-768, -512, -256, 256, 512, 768})
        if (offset + x0 < 854 && offset + x0 + 256 > 0) expected.push_back("0@" + std::to_string(x0 + offset + 50) + " ");
    EXPECT_EQ(bench->draw_sprites_calls, expected);
    EXPECT_EQ(ws_counters.leaf_copies, int(expected.size()));
    EXPECT_GE(expected.size(), 3u);
}

TEST_F(WsCompose, SeamReportCountsDisagreementsPerOffset) {
    set_camera(256, 256);
    // The native background agrees with the cache exactly: opaque on lines 224..239.
    for (int y = 224; y < 240; ++y)
        for (int x = 0; x < 256; ++x) bench->bg_mask[y * 256 + x] = 1;
    char text[600];
    ws_seam_report(text, sizeof text);
    EXPECT_EQ(json_error(std::string("{") + text + "}"), "");
    EXPECT_EQ(std::string(text),
              "\"render_camera\":256,\"game_camera\":256,\"ppu_scroll_x\":256,\"samples\":6144,"
              "\"offset_errors\":[0,0,0,0,0,0,0,0,0]");
    bench->bg_mask[230 * 256 + 10] = 0;   // one hole in the native background
    ws_seam_report(text, sizeof text);
    EXPECT_NE(std::string(text).find("\"offset_errors\":[1,1,1,1,1,1,1,1,1]"), std::string::npos) << text;
    ws_config.enabled = 0;
    ws_seam_report(text, sizeof text);
    EXPECT_NE(std::string(text).find("\"render_camera\":-1,\"game_camera\":256,\"ppu_scroll_x\":256,\"samples\":0"),
              std::string::npos)
        << text;
}

}  // namespace
