// The plugin's shell on the bench: registration, options, mod settings,
// dev start and hold, commands and the log line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/cyc/runner/game_plugin.h"
#include "ws_bench.h"

namespace {

// Each test here starts from bench_reset; the plain TEST cases do not, so they see the bench as
// the static initialisers left it.
struct WsShell : testing::Test {
    void SetUp() override { bench_reset(); }
};

// Sites are looked up by name, so the table's order need not match this list; each mod state must
// bring a check routine.
TEST(WsRegistration, StaticInitialisersRegisterTheTenSitesTwoStatesAndThePlugin) {
    const struct {
        const char* name;
        uint16_t pc;
    } sites[] = {{"kelvo.widescreen.column", 0x678B},           {"kelvo.widescreen.area", 0x6E39},
                 {"kelvo.widescreen.collision-column", 0x720D}, {"kelvo.widescreen.enemy-init", 0x8E50},
                 {"kelvo.widescreen.enemy-gfx", 0xB52C},        {"kelvo.widescreen.enemy-cull", 0xA2B4},
                 {"kelvo.widescreen.flag-gfx", 0xB1F1},         {"kelvo.widescreen.plant-init", 0x9398},
                 {"kelvo.widescreen.large-platform-gfx", 0xB26E}, {"kelvo.widescreen.small-platform-gfx", 0xBA41}};
    EXPECT_EQ(bench_hook_count(), 10);
    for (const auto& s : sites) {
        SCOPED_TRACE(s.name);
        const bench_hook* h = bench_find_hook(s.name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->pc, s.pc);
    }
    // Two sites share a callback: the large-platform site runs ws_on_enemy_gfx.
    EXPECT_EQ(bench_find_hook("kelvo.widescreen.large-platform-gfx")->callback, &ws_on_enemy_gfx);
    for (const char* name : {"kelvo.widescreen.world", "kelvo.widescreen.actors"}) {
        const bench_mod_state* s = bench_find_state(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_NE(s->check, nullptr) << name;
    }
    EXPECT_TRUE(bench_plugin_registered("qoxeland-japan-fds.widescreen"));
    EXPECT_EQ(bench_reset_count(), 1);

    const game_plugin_descriptor* d = game_plugin();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->option_count, 7u);
    EXPECT_NE(d->start, nullptr);
    EXPECT_NE(d->frame_begin, nullptr);
    EXPECT_NE(d->frame_end, nullptr);
    EXPECT_NE(d->commands, nullptr);
    EXPECT_EQ(d->picture, nullptr);
    EXPECT_EQ(d->set_view_mode, nullptr);
    EXPECT_EQ(d->view_modes, 0u);
    EXPECT_EQ(d->audio_rate, 0u);
    // Every one of the seven options must take a value.
    for (uint64_t i = 0; i < d->option_count; ++i) EXPECT_EQ(d->options[i].takes_value, 1) << d->options[i].name;
}

// Nothing runs until --widescreen names a wide mode; after that, --widescreen-enemies native turns
// off only the enemy-init hook.
TEST_F(WsShell, StartLeavesEverythingOffUntilEnabled) {
    for (const char* name : {"kelvo.widescreen.column", "kelvo.widescreen.area", "kelvo.widescreen.enemy-init",
                             "kelvo.widescreen.flag-gfx"})
        EXPECT_EQ(bench_find_hook(name)->enabled, 0) << name;
    EXPECT_FALSE(present_has_compositor());
    EXPECT_EQ(bench->mode, VIEW_STOCK);
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "21:9"));
    EXPECT_TRUE(present_has_compositor());
    EXPECT_EQ(bench->mode, VIEW_21_9);
    EXPECT_EQ(bench_find_hook("kelvo.widescreen.column")->enabled, 1);
    EXPECT_EQ(bench_find_hook("kelvo.widescreen.enemy-init")->enabled, 1);
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen-enemies", "native"));
    EXPECT_EQ(bench_find_hook("kelvo.widescreen.column")->enabled, 1);
    EXPECT_EQ(bench_find_hook("kelvo.widescreen.enemy-init")->enabled, 0);
}

// Aspect words take x, X, - or : and the word adaptive, but --widescreen refuses stock, 0, 4:3 and
// no value. The hud option wants center and the camera option centered. A hold is address:value up
// to 0x7FF and 255, where leading space, leading zeros and -0 pass but trailing junk fails. A
// start has three or four fields, world at most 12, the fourth at most 31, none empty or negative.
TEST_F(WsShell, OptionValues) {
    const struct {
        const char* name;
        const char* value;
        bool accepted;
    } cases[] = {
        {"--widescreen", "16X9", true},     {"--widescreen", "16-9", true},     {"--widescreen", "adaptive", true},
        {"--widescreen", "stock", false},   {"--widescreen", "0", false},       {"--widescreen", "4:3", false},
        {"--widescreen", "wide", false},    {"--widescreen", nullptr, false},   {"--widescreen-hud", "center", true},
        {"--widescreen-hud", "centered", false}, {"--widescreen-camera", "centered", true},
        {"--widescreen-camera", "center", false}, {"--widescreen-enemies", "classic", true},
        {"--widescreen-enemies", "Viewport", false}, {"--dev-hold", "0x7FF:255", true},
        {"--dev-hold", "2048:1", false},   {"--dev-hold", "12:256", false},   {"--dev-hold", "12", false},
        {"--dev-hold", "12:1x", false},    {"--dev-hold", " 010:-0", true},   {"--dev-start", "12:3:7:31", true},
        {"--dev-start", "1:2", false},     {"--dev-start", "13:0:0", false},  {"--dev-start", "1:2:3:32", false},
        {"--dev-start", "1:2:3:4:5", false}, {"--dev-start", "-1:0:0", false}, {"--dev-start", "1::3", false},
        {"--widescreen-log", "", false},   {"--widescreen-log", "/nonexistent-dir/x.log", false},
        {"--other", "x", false},
    };
    // The cases run on one bench without resets; an empty or unopenable log path and an unknown
    // option are refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.value ? c.value : "(none)"));
        EXPECT_EQ(ws_parse_option(nullptr, c.name, c.value), c.accepted);
    }
}

// Off undoes the camera, hud and enemy choices: both edge flags go back to 1, enemy mode to 2,
// view mode to FIT, and the bench returns to stock with no compositor.
TEST_F(WsShell, WidescreenOffRestoresTheDefaultsAndAModeSticksWhenOn) {
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "16x9"));
    EXPECT_EQ(ws_config.view_mode, VIEW_16_9);
    EXPECT_EQ(ws_config.enabled, 1);
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen-camera", "centered"));
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen-hud", "center"));
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen-enemies", "classic"));
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "off"));
    EXPECT_EQ(ws_config.enabled, 0);
    EXPECT_EQ(ws_config.view_mode, VIEW_FIT);
    EXPECT_EQ(ws_config.room_edges, 1);
    EXPECT_EQ(ws_config.hud_edges, 1);
    EXPECT_EQ(ws_config.enemy_mode, 2);
    EXPECT_EQ(bench->mode, VIEW_STOCK);
    EXPECT_FALSE(present_has_compositor());
}

// Words match regardless of case with x, X, _ or : between the numbers: stock, 4x3 and off give 0,
// then 16:9 gives 1, 21:9 gives 2, 32:9 gives 3, and auto and fit give 4; 9:16, the empty word, a
// trailing space and null fail.
TEST(WsViewMode, Words) {
    const struct {
        const char* word;
        bool ok;
        int mode;
    } cases[] = {{"STOCK", true, 0}, {"4x3", true, 0}, {"off", true, 0},  {"16_9", true, 1},   {"21:9", true, 2},
                 {"32X9", true, 3},  {"Auto", true, 4}, {"fit", true, 4},  {"9:16", false, 0}, {"", false, 0},
                 {"16:9 ", false, 0}, {nullptr, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word ? c.word : "(null)");
        int mode = -1;
        EXPECT_EQ(ws_parse_view_mode(c.word, &mode), c.ok);
        if (c.ok) {
            EXPECT_EQ(mode, c.mode);
        }
    }
    // A null output pointer fails even for a good word.
    EXPECT_FALSE(ws_parse_view_mode("fit", nullptr));
}

// With no mod settings, activation enables the plugin, keeps the configured 32:9 and overrides the
// edge and enemy values set just above with 1, 1 and 2.
TEST_F(WsShell, ModSettingsAbsentKeepTheModeAndPickEdgesAndViewport) {
    ws_config.view_mode = VIEW_32_9;
    ws_config.room_edges = 0;
    ws_config.hud_edges = 0;
    ws_config.enemy_mode = 1;
    // The activation callback is returned and then called.
    bench_plugin_activate()();
    EXPECT_EQ(ws_config.enabled, 1);
    EXPECT_EQ(ws_config.view_mode, VIEW_32_9);
    EXPECT_EQ(ws_config.room_edges, 1);
    EXPECT_EQ(ws_config.hud_edges, 1);
    EXPECT_EQ(ws_config.enemy_mode, 2);
    EXPECT_EQ(bench->mode, VIEW_32_9);

    // hud center clears hud_edges and camera centered clears room_edges.
    bench->mod_options = {{"aspect", "stock"}, {"hud", "center"}, {"enemy_activation", "native"}, {"camera", "centered"}};
    bench_plugin_activate()();
    EXPECT_EQ(ws_config.view_mode, VIEW_32_9);   // stock is not a wide mode: kept
    EXPECT_EQ(ws_config.hud_edges, 0);
    EXPECT_EQ(ws_config.enemy_mode, 2);          // only the option selects native
    EXPECT_EQ(ws_config.room_edges, 0);

    bench->mod_options = {{"aspect", "21x9"}, {"enemy_activation", "classic"}};
    bench_plugin_activate()();
    EXPECT_EQ(ws_config.view_mode, VIEW_21_9);
    EXPECT_EQ(ws_config.enemy_mode, 1);

    // The registered resets disable the plugin, set FIT and drop the compositor.
    bench_run_resets();
    EXPECT_EQ(ws_config.enabled, 0);
    EXPECT_EQ(ws_config.view_mode, VIEW_FIT);
    EXPECT_FALSE(present_has_compositor());
}

// World 9 starts the letter worlds at world 0 with the hard-world byte set; world 8 starts
// silently at level 3, area 3 and is carried through the ending later.
TEST_F(WsShell, DevStartPokesOnceTheTitleIsReadyAndWorldEightGoesThroughTheEnding) {
    const struct {
        const char* value;
        uint8_t world, level, area, hard, page;
        const char* printed;
    } cases[] = {
        {"9:0:0", 0, 0, 0, 1, 0, "[Widescreen] dev start: world 0 level 0 area 0 page 0 (letter worlds)\n"},
        {"3:2:1:7", 3, 2, 1, 0, 7, "[Widescreen] dev start: world 3 level 2 area 1 page 7\n"},
        {"8:1:1", 7, 3, 3, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A fresh bench per case keeps the previous case's one-shot start from carrying over.
        bench_reset();
        ASSERT_TRUE(ws_parse_option(nullptr, "--dev-start", c.value));
        ws_frame_end(nullptr);
        EXPECT_EQ(bench->ram[WS_WORLD], 0);   // waits for mode 0, task 5
        bench->ram[WS_OPER_TASK] = 5;
        testing::internal::CaptureStdout();
        ws_frame_end(nullptr);
        // The capture spans both frames, so a second application would print a second line.
        bench->ram[WS_WORLD] = 0x55;
        ws_frame_end(nullptr);   // once only
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        bench->ram[WS_WORLD] = c.world;
        EXPECT_EQ(bench->ram[WS_LEVEL], c.level);
        EXPECT_EQ(bench->ram[WS_AREA], c.area);
        EXPECT_EQ(bench->ram[WS_HARD_WORLD], c.hard);
        EXPECT_EQ(bench->ram[WS_START_PAGE], c.page);
    }
    // World 8, then level play: the victory sequence is forced once.
    bench->ram[WS_OPER_MODE] = 1;
    // The last case, world 8, is still pending: entering level play (mode 1, task 4) switches to
    // mode 2, task 3, writes 0xFF to $07FA and prints once.
    bench->ram[WS_OPER_TASK] = 4;
    testing::internal::CaptureStdout();
    ws_frame_end(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Widescreen] dev start: world 8 victory mode, on to world 9\n");
    EXPECT_EQ(bench->ram[WS_OPER_MODE], 2);
    EXPECT_EQ(bench->ram[WS_OPER_TASK], 3);
    EXPECT_EQ(bench->ram[0x07FA], 0xFF);
}

// The hold table keeps eight, so a ninth is refused even though 5:5 is well formed. The holds are
// hex 0x100 to 0x107 with values 1 to 8.
TEST_F(WsShell, DevHoldPokesInLevelPlayOnlyAndRefusesANinth) {
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(ws_parse_option(nullptr, "--dev-hold", ("0x" + std::to_string(100 + i) + ":" + std::to_string(i + 1)).c_str()));
    EXPECT_FALSE(ws_parse_option(nullptr, "--dev-hold", "5:5"));
    // Just after the reset the bench is not in level play, so nothing is written; the default game
    // state set below is level play.
    ws_frame_end(nullptr);
    EXPECT_EQ(bench->ram[0x100], 0);
    bench_set_game({});
    ws_frame_end(nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bench->ram[0x100 + i], i + 1);
}

TEST_F(WsShell, PokeCommand) {
    ws_register_commands(nullptr);
    ASSERT_EQ(bench->commands.size(), 5u);
    EXPECT_EQ(bench->commands[2], "kqz_ws_poke");
    // Every refusal, whatever its cause, gets this same reply.
    const char* const refused = "error:kqz_ws_poke: addr (RAM or PRG RAM), value 0-255";
    const struct {
        const char* line;
        const char* reply;
        uint16_t address;
        uint8_t stored;
    } cases[] = {
        {"{\"cmd\":\"kqz_ws_poke\",\"addr\":1904,\"value\":2}", "ok:{}", 1904, 2},
        {"{\"cmd\":\"kqz_ws_poke\",\"addr\":24576,\"value\":255}", "ok:{}", 0x6000, 255},
        {"{\"cmd\":\"kqz_ws_poke\",\"addr\":8192,\"value\":2}", refused, 0, 0},
        {"{\"cmd\":\"kqz_ws_poke\",\"addr\":67440,\"value\":3}", refused, 0x0770, 2},   // $10770 does not wrap to $0770
        {"{\"cmd\":\"kqz_ws_poke\",\"addr\":-1,\"value\":3}", refused, 0, 0},
        {"{\"cmd\":\"kqz_ws_poke\",\"addr\":1904,\"value\":256}", refused, 1904, 2},
        {"{\"cmd\":\"kqz_ws_poke\",\"value\":1}", refused, 0, 0},
    };
    // The cases share the bench: 1904 ($0770) and 24576 ($6000, PRG RAM) are written, while 8192
    // ($2000), 67440 ($10770), -1, a value of 256 and a missing address are refused, leaving $0770
    // at 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ws_bench_dispatch("kqz_ws_poke", 7, c.line);
        EXPECT_EQ(bench_last_reply(), c.reply);
        EXPECT_EQ(bus_peek(c.address), c.stored);
    }
}

// Each report command must answer ok: and valid JSON, and the log line, which lacks its closing
// brace, must fit its buffer; both are tried disabled, with a built cache, and with every resident
// record at extreme values.
TEST_F(WsShell, RepliesAndLogLinesAreJsonWithinTheirBuffers) {
    auto check_all = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const char* name : {"kqz_ws_state", "kqz_ws_seam", "kqz_ws_enemies", "kqz_ws_flag"}) {
            ws_bench_dispatch(name, 1, "{}");
            const std::string reply = bench_last_reply();
            ASSERT_EQ(reply.rfind("ok:", 0), 0u) << name;
            EXPECT_EQ(json_error(reply.substr(3)), "") << name << ": " << reply;
        }
        static char line[WS_LOG_LINE_SIZE];
        const int n = ws_log_line(line, sizeof line, 12);
        ASSERT_LT(n, int(sizeof line));
        EXPECT_EQ(json_error(std::string(line, size_t(n)) + "}"), "");
    };
    ws_register_commands(nullptr);
    check_all("disabled");
    // Enabled, in level play and with a decoder, one frame builds the world cache.
    ASSERT_TRUE(ws_parse_option(nullptr, "--widescreen", "16:9"));
    bench_set_game({});
    bench_install_decoder({});
    ws_frame_end(nullptr);
    ASSERT_TRUE(ws_world_cache.valid);
    // The largest residents block: every record spawned and reported.
    ws_residents.count = WS_RECORDS_MAX;
    for (int i = 0; i < WS_RECORDS_MAX; ++i) {
        ws_resident& r = ws_residents.records[i];
        r = {};
        r.spawn_x = int16_t(-30000 + i);
        r.spawned = 1;
        r.slot = -1;
        r.kind = 255;
        r.offset = 255;
        r.fields[WS_FIELD_X_PAGE] = 255;
        r.fields[WS_FIELD_X] = 255;
        ws_residents.drawn[i].count = 6;
        ws_residents.drawn[i].sprites[0].x = -32768;
    }
    ws_residents.updates = ~0ull;
    check_all("384 records");
    ws_bench_dispatch("kqz_ws_enemies", 1, "{}");
    // At full size the enemies reply stays under 32005 characters and counts 384 authored records.
    EXPECT_LT(bench_last_reply().size(), 32000u + 5u);
    EXPECT_NE(bench_last_reply().find("\"authored\":384"), std::string::npos);
}

}  // namespace
