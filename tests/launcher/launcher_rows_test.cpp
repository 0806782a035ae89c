// The settings rows of the other profiles, reached through their presets:
// cyclers and their fallbacks, the rows a descriptor does not offer, labels,
// renderer choice, the multitap, the "Map All Bindings" sequence and the
// Zapper switches.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/netplay/netplay_provider.h"
#include "launcher/services/binding_files.h"
#include "tests/support/test_dir.h"

namespace {

// Builds a model for one profile: the console's preset when console is non-null (otherwise an
// all-zero descriptor), a scratch rom.cfg, then the test's edit, and launcher_model_init with the
// optional settings s and an empty game path.
std::unique_ptr<LauncherModel> model_for(const char* console, const std::function<void(GameDescriptor&)>& edit = {},
                                         const LauncherSettings* s = nullptr) {
    // Static so the c_str pointer stored in the descriptor stays valid for every model built here.
    static const std::string rom_cfg = test_scratch_dir("launcher_rows") + "/rom.cfg";
    GameDescriptor d = {};
    if (console) launcher_descriptor_preset(console, &d);
    d.rom_cfg_path = rom_cfg.c_str();
    if (edit) edit(d);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, &d, "");
    // The model keeps the descriptor by value; its borrowed lists must outlive it (the tests use statics).
    return m;
}

// One cycler check: gate turns the row on in the descriptor, op is the cycle call, and field is a
// pointer to the settings member read before and after; from becomes to after a single call.
struct cycle_case {
    const char* name;
    const char* console;
    void (*gate)(GameDescriptor&);
    void (*op)(LauncherModel*);
    int32_t LauncherSettings::*field;
    int32_t from, to;
};

// Gates passed as plain function pointers; no_gate leaves the preset as it is.
void no_gate(GameDescriptor&) {}
void rewind_gate(GameDescriptor& d) { d.rewind_row = 1; }
void fmv_gate(GameDescriptor& d) { d.fmv_filter_row = 1; }

TEST(LauncherRows, CyclersAndTheirFallbacks) {
    // Values off a list move to the next listed value above them (window width 1000 becomes 1280,
    // rewind buffer 75 becomes 100), the largest wraps to the first, and a row the descriptor does
    // not offer keeps its value, as the rewind buffer on snes stays 200.
    const cycle_case cases[] = {
        {"sample rate off the list", "snes", no_gate, launcher_cycle_sample_rate, &LauncherSettings::sample_rate, 22050, 32000},
        {"sample rate wraps", "snes", no_gate, launcher_cycle_sample_rate, &LauncherSettings::sample_rate, 48000, 32040},
        {"window size off the list", "psx", no_gate, launcher_cycle_window_size, &LauncherSettings::window_width, 1000, 1280},
        {"window size wraps", "psx", no_gate, launcher_cycle_window_size, &LauncherSettings::window_width, 1920, 960},
        {"antialiasing odd value", "n64", no_gate, launcher_cycle_antialiasing, &LauncherSettings::antialiasing, 3, 0},
        {"antialiasing wraps", "n64", no_gate, launcher_cycle_antialiasing, &LauncherSettings::antialiasing, 8, 0},
        {"supersampling 0 counts as 1", "n64", no_gate, launcher_cycle_supersampling, &LauncherSettings::supersampling, 0, 2},
        {"supersampling negative", "n64", no_gate, launcher_cycle_supersampling, &LauncherSettings::supersampling, -3, 2},
        {"supersampling above 4", "n64", no_gate, launcher_cycle_supersampling, &LauncherSettings::supersampling, 9, 1},
        {"presentation off the list", "snes", no_gate, launcher_cycle_presentation_target,
         &LauncherSettings::presentation_target, 60, 90},
        {"presentation wraps", "snes", no_gate, launcher_cycle_presentation_target, &LauncherSettings::presentation_target, 240, 0},
        {"rewind buffer off the list", "psx", rewind_gate, launcher_cycle_rewind_buffer, &LauncherSettings::rewind_buffer, 75, 100},
        {"rewind buffer wraps", "psx", rewind_gate, launcher_cycle_rewind_buffer, &LauncherSettings::rewind_buffer, 200, 50},
        {"rewind buffer not offered", "snes", no_gate, launcher_cycle_rewind_buffer, &LauncherSettings::rewind_buffer, 200, 200},
        {"rewind interval reaches 30", "psx", rewind_gate, launcher_cycle_rewind_interval, &LauncherSettings::rewind_interval, 15, 30},
        {"rewind interval wraps", "psx", rewind_gate, launcher_cycle_rewind_interval, &LauncherSettings::rewind_interval, 30, 1},
        {"fmv filter out of range", "psx", fmv_gate, launcher_cycle_fmv_filter, &LauncherSettings::fmv_filter, 9, 1},
        {"fmv filter not offered", "snes", no_gate, launcher_cycle_fmv_filter, &LauncherSettings::fmv_filter, 2, 2},
        {"screen model wraps at the profile's list", "gb", no_gate, launcher_cycle_screen_model,
         &LauncherSettings::screen_model_index, 6, 0},
        {"screen model negative", "gb", no_gate, launcher_cycle_screen_model, &LauncherSettings::screen_model_index, -1, 1},
        {"screen model without a list", "snes", no_gate, launcher_cycle_screen_model, &LauncherSettings::screen_model_index, 3, 0},
    };
    // Each case gets a fresh model, so no case sees another's settings.
    for (const cycle_case& c : cases) {
        auto m = model_for(c.console, c.gate);
        // The pointer-to-member lets one loop write and read any of the int32_t fields.
        m->settings.*c.field = c.from;
        c.op(m.get());
        EXPECT_EQ(m->settings.*c.field, c.to) << c.name;
    }
}

TEST(LauncherRows, AspectCycleFollowsMaskListAndLock) {
    struct {
        uint32_t mask;
        int32_t from, to;
    } masks[] = {{2, 0, 1}, {2, 1, 0}, {7, 1, 2}, {7, 2, 0}, {4, 0, 2}, {0, 1, 1}};
    // With a mask, the cycle goes to the next index whose bit is set and wraps to 0: mask 4 takes
    // 0 to 2, mask 7 takes 2 to 0, and a zero mask leaves the index alone.
    for (const auto& c : masks) {
        auto m = model_for("snes", [&](GameDescriptor& d) { d.allowed_aspect_mask = c.mask; });
        m->settings.aspect_index = c.from;
        launcher_cycle_aspect(m.get());
        EXPECT_EQ(m->settings.aspect_index, c.to) << "mask " << c.mask << " from " << c.from;
    }
    // Static because the descriptor only borrows the name array.
    static const char* const names[] = {"Native", "Wide", "Stretch"};
    auto list = model_for("snes", [](GameDescriptor& d) {
        d.aspect_names = names;
        d.aspect_count = 3;
        d.aspect_lock_offered = 1;
    });
    // With a three-name list, index 2 is the last and wraps to 0.
    list->settings.aspect_index = 2;
    launcher_cycle_aspect(list.get());
    EXPECT_EQ(list->settings.aspect_index, 0);
    EXPECT_STREQ(launcher_aspect_label(list.get()), "Native");
    // Both the lock and fullscreen must be on to freeze the index; clearing fullscreen alone lets
    // the next cycle move it to 1.
    list->settings.aspect_lock = 1;
    list->settings.fullscreen_mode = 1;
    launcher_cycle_aspect(list.get());
    EXPECT_EQ(list->settings.aspect_index, 0);   // locked while fullscreen
    list->settings.fullscreen_mode = 0;
    launcher_cycle_aspect(list.get());
    EXPECT_EQ(list->settings.aspect_index, 1);
}

// Each case runs its op twice on snes: once on the plain preset, where the value must not move,
// and once with its gate on, where it must end at offered; e.g. run-ahead asked for 9 ends at 4
// and the solar level asked for 12 ends at 8.
TEST(LauncherRows, RowsNotOfferedChangeNothing) {
    const struct {
        const char* name;
        void (*gate)(GameDescriptor&);
        void (*op)(LauncherModel*);
        std::function<int32_t(const LauncherModel&)> read;
        int32_t offered;
    } cases[] = {
        {"run-ahead", [](GameDescriptor& d) { d.run_ahead_offered = 1; }, [](LauncherModel* m) { launcher_set_run_ahead(m, 9); },
         [](const LauncherModel& m) { return m.settings.run_ahead; }, 4},
        {"scanline strength", [](GameDescriptor& d) { d.scanlines_offered = 1; },
         [](LauncherModel* m) { launcher_set_scanline_strength(m, 0); },
         [](const LauncherModel& m) { return m.settings.scanline_strength; }, 1},
        {"scanlines on", [](GameDescriptor& d) { d.scanlines_offered = 1; }, launcher_toggle_scanlines,
         [](const LauncherModel& m) { return m.settings.scanline_strength; }, 50},
        {"vsync mode", [](GameDescriptor& d) { d.vsync_row = 1; }, [](LauncherModel* m) { launcher_set_vsync_mode(m, 3); },
         [](const LauncherModel& m) { return m.settings.vsync_mode; }, 3},
        {"vsync toggle", [](GameDescriptor& d) { d.vsync_row = 1; }, launcher_toggle_vsync,
         [](const LauncherModel& m) { return m.settings.vsync_mode; }, 2},
        {"solar level", [](GameDescriptor& d) { d.solar_offered = 1; }, [](LauncherModel* m) { launcher_set_solar_level(m, 12); },
         [](const LauncherModel& m) { return m.settings.solar_level; }, 8},
        {"solar full sun", [](GameDescriptor& d) { d.solar_offered = 1; },
         [](LauncherModel* m) { launcher_set_solar_full_sun(m, 100); },
         [](const LauncherModel& m) { return m.settings.solar_full_sun; }, 300},
        {"rewind", rewind_gate, launcher_toggle_rewind, [](const LauncherModel& m) { return m.settings.rewind_on; }, 1},
        {"hd textures", [](GameDescriptor& d) { d.hd_texture_row = 1; }, launcher_toggle_hd_textures,
         [](const LauncherModel& m) { return m.settings.hd_pack_enabled; }, 1},
        {"frame blending", [](GameDescriptor& d) { d.frame_blending_offered = 1; }, launcher_toggle_frame_blending,
         [](const LauncherModel& m) { return m.settings.frame_blending; }, 1},
        {"virtual stylus", [](GameDescriptor& d) { d.virtual_stylus_offered = 1; }, launcher_toggle_virtual_stylus,
         [](const LauncherModel& m) { return m.settings.virtual_stylus; }, -1},
        {"shader", [](GameDescriptor& d) { d.shader_offered = 1; },
         [](LauncherModel* m) { launcher_set_shader_path(m, "crt.glsl"); },
         [](const LauncherModel& m) { return m.settings.output_method; }, 2},
    };
    for (const auto& c : cases) {
        auto off = model_for("snes");
        const int32_t before = c.read(*off);
        c.op(off.get());
        EXPECT_EQ(c.read(*off), before) << c.name << " not offered";
        // The gated model is new, so the first call's effect cannot leak into it.
        auto on = model_for("snes", c.gate);
        c.op(on.get());
        EXPECT_EQ(c.read(*on), c.offered) << c.name << " offered";
    }
}

TEST(LauncherRows, SolarTextsAreTrimmedAndCut) {
    auto m = model_for("gba", [](GameDescriptor& d) { d.solar_offered = 1; });
    // Leading and trailing spaces and tabs go, and the country keeps its first seven characters.
    launcher_set_solar_country(m.get(), "  Netherlands \t");
    EXPECT_STREQ(m->settings.solar_country, "Netherl");
    launcher_set_solar_postal_code(m.get(), " 1234 AB ");
    EXPECT_STREQ(m->settings.solar_postal_code, "1234 AB");
    // A null text clears the field instead of being refused.
    launcher_set_solar_postal_code(m.get(), nullptr);
    EXPECT_STREQ(m->settings.solar_postal_code, "");
}

TEST(LauncherRows, Labels) {
    auto m = model_for("snes");
    LauncherSettings& s = m->settings;
    const struct {
        int32_t width, aspect;
        const char* text;
    } sizes[] = {{1280, 0, "1280 \xC3\x97 960"}, {1280, 1, "1280 \xC3\x97 720"}, {1920, 2, "1920 \xC3\x97 822"},
                 {0, -1, "960 \xC3\x97 720"}};
    // The height follows the aspect index for the given width; a width of 0 with an aspect of -1
    // falls back to 960 wide by 720 high, and the separator is the same byte pair in each text.
    for (const auto& c : sizes) {
        s.window_width = c.width;
        s.aspect_index = c.aspect;
        EXPECT_STREQ(launcher_window_size_label(m.get()), c.text);
    }
    const struct {
        int32_t v;
        const char* text;
    } ss[] = {{-2, "1x"}, {0, "1x"}, {3, "3x"}, {7, "4x"}};
    // Values below 1 show as 1x and values above 4 as 4x.
    for (const auto& c : ss) {
        s.supersampling = c.v;
        EXPECT_STREQ(launcher_supersampling_label(m.get()), c.text);
    }
    s.antialiasing = 6;
    EXPECT_STREQ(launcher_antialiasing_label(m.get()), "On");
    s.vsync_mode = 0;
    EXPECT_STREQ(launcher_vsync_label(m.get()), "On");
    // The buffer label shows 50 for a stored 75, while the cycler above moves 75 up to 100.
    s.rewind_interval = 30;
    s.rewind_buffer = 75;
    EXPECT_STREQ(launcher_rewind_interval_label(m.get()), "30");
    EXPECT_STREQ(launcher_rewind_buffer_label(m.get()), "50");
    s.sample_rate = 44100;
    s.presentation_target = 144;
    const char* rate = launcher_sample_rate_label(m.get());
    const char* target = launcher_presentation_target_label(m.get());
    EXPECT_STREQ(rate, "44100 Hz");   // both formatted labels hold at once
    EXPECT_STREQ(target, "144 fps");
    s.scanline_strength = 0;
    EXPECT_EQ(launcher_scanline_strength(m.get()), 50);
    s.aspect_index = 5;
    EXPECT_STREQ(launcher_aspect_label(m.get()), "21:9 (Ultrawide)");
    EXPECT_STREQ(launcher_audio_device_label(m.get()), "(system default)");
    EXPECT_STREQ(launcher_screen_layout_label(m.get()), "Default");
    // Hotkey 17 is the last with a name; 18 already gets "?".
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_hotkey_name(18), "?");
    // Index 9 names a different model on each profile, since each profile brings its own list.
    s.screen_model_index = 9;
    EXPECT_STREQ(launcher_screen_model_label(m.get()), "Trinitron");
    auto gb = model_for("gb");
    gb->settings.screen_model_index = 9;
    EXPECT_STREQ(launcher_screen_model_label(gb.get()), "Super Game Boy (No Border)");
}

// Renderer rows come from the descriptor's parallel id and name arrays, static here because the
// descriptor borrows them.
TEST(LauncherRows, RendererChoice) {
    static const char* const ids[] = {"gl", "vk"};
    static const char* const names[] = {"OpenGL", ""};
    auto m = model_for("n64", [](GameDescriptor& d) {
        d.renderer_ids = ids;
        d.renderer_names = names;
        d.renderer_count = 2;
        d.shader_offered = 1;
    });
    EXPECT_TRUE(launcher_has_renderer_choice(m.get()));
    EXPECT_EQ(launcher_renderer_count(m.get()), 2);
    // An index past the list is clamped to the last entry, 1, and the chosen id is copied into
    // settings.
    launcher_select_renderer(m.get(), 5);
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(m->settings.renderer_id, "vk");
    EXPECT_STREQ(launcher_renderer_label(m.get(), 1), "vk");   // an empty name shows the id
    // An index past the count gives an empty label.
    EXPECT_STREQ(launcher_renderer_label(m.get(), 2), "");
    launcher_select_renderer(m.get(), 0);
    // After selecting renderer 0, setting a shader leaves output_method 2 and renderer 1 with id
    // vk, and clearing the shader keeps that method.
    launcher_set_shader_path(m.get(), "crt.glsl");
    EXPECT_EQ(m->settings.output_method, 2);
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(m->settings.renderer_id, "vk");
    launcher_clear_shader(m.get());
    EXPECT_STREQ(m->settings.shader_path, "");
    EXPECT_EQ(m->settings.output_method, 2);

    auto none = model_for("n64", [](GameDescriptor& d) {
        d.renderer_ids = ids;
        d.renderer_count = 0;
    });
    // A count of 0 means no choice even with ids present, and selecting leaves index 0.
    EXPECT_FALSE(launcher_has_renderer_choice(none.get()));
    launcher_select_renderer(none.get(), 1);
    EXPECT_EQ(none->settings.renderer_index, 0);

    // Without descriptor arrays the nes preset's own two names are used, and a request for 4
    // clamps to 1.
    auto nes = model_for("nes");   // the profile's own two names
    EXPECT_STREQ(launcher_renderer_label(nes.get(), 0), "Accelerated");
    EXPECT_STREQ(launcher_renderer_label(nes.get(), 1), "Software");
    launcher_select_renderer(nes.get(), 4);
    EXPECT_EQ(nes->settings.renderer_index, 1);
}

TEST(LauncherRows, PadTypesFollowTheProfileList) {
    auto genesis = model_for("genesis");
    launcher_set_pad_type(genesis.get(), 0, 5);   // not a listed type
    EXPECT_EQ(genesis->settings.pad_type[0], 0);
    launcher_set_pad_type(genesis.get(), 3, 1);   // player clamped to 1
    EXPECT_EQ(genesis->settings.pad_type[1], 1);
    // Player 1, now on type 1, has 12 binding rows; player 0, on type 0, has 8.
    EXPECT_EQ(launcher_binding_row_count(genesis.get(), 1), 12);
    EXPECT_EQ(launcher_binding_row_count(genesis.get(), 0), 8);

    auto psx = model_for("psx");   // no list: the keyboard takes only type 2
    // Source 1 is the keyboard and mouse, which forces type 2 and refuses type 1.
    launcher_set_input_source(psx.get(), 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(psx->settings.pad_type[0], 2);
    launcher_set_pad_type(psx.get(), 0, 1);
    EXPECT_EQ(psx->settings.pad_type[0], 2);
    launcher_set_input_source(psx.get(), 1, 2, 3, "Pad", "0300abcd");
    // On a pad the requested type is clamped into 1..2: 9 becomes 2 and -4 becomes 1.
    launcher_set_pad_type(psx.get(), 1, 9);
    EXPECT_EQ(psx->settings.pad_type[1], 2);
    launcher_set_pad_type(psx.get(), 1, -4);
    EXPECT_EQ(psx->settings.pad_type[1], 1);
}

// Four descriptor players show as two until the multitap is on; turning it off with player 3
// current moves the current player to 1, the last of two.
TEST(LauncherRows, MultitapMovesTheCurrentPlayer) {
    auto m = model_for("psx", [](GameDescriptor& d) { d.players = 4; });
    EXPECT_TRUE(launcher_multitap_available(m.get()));
    EXPECT_EQ(launcher_player_count(m.get()), 2);
    launcher_toggle_multitap(m.get());
    EXPECT_TRUE(launcher_multitap_enabled(m.get()));
    EXPECT_EQ(launcher_player_count(m.get()), 4);
    m->current_player = 3;
    launcher_toggle_multitap(m.get());
    EXPECT_EQ(m->current_player, 1);
    EXPECT_TRUE(launcher_multitap_analog_available(m.get()));

    // A fixed pad type from the descriptor makes the analog multitap unavailable, so its toggle
    // changes nothing.
    auto fixed = model_for("psx", [](GameDescriptor& d) {
        d.players = 4;
        d.pad_types_from_profile = 0;
        d.default_pad_type = 2;
    });
    EXPECT_FALSE(launcher_multitap_analog_available(fixed.get()));
    launcher_toggle_multitap_analog(fixed.get());
    EXPECT_EQ(fixed->settings.multitap_analog, 0);
    // With only two players there is no multitap to turn on.
    auto two = model_for("psx", [](GameDescriptor& d) { d.players = 2; });
    launcher_toggle_multitap(two.get());
    EXPECT_EQ(two->settings.multitap, 0);
}

// Once started, each launcher_map_all_next moves capture.row to the next row in the order below
// and sets wait_release; the sequence ends by clearing map_all, after which capture is inactive.
TEST(LauncherRows, MapAllBindingsWalksThePadInOrder) {
    auto m = model_for("psx");
    launcher_set_input_source(m.get(), 0, 2, 0, "Pad", "0300abcd");
    launcher_map_all_bindings(m.get());
    ASSERT_TRUE(m->capture.map_all);
    EXPECT_TRUE(m->capture.pad);
    std::vector<int> rows = {m->capture.row};
    while (m->capture.map_all) {
        // Cleared before each step, as a released control would leave it.
        m->capture.wait_release = false;
        launcher_map_all_next(m.get());
        if (m->capture.map_all) {
            EXPECT_TRUE(m->capture.wait_release);
            rows.push_back(m->capture.row);
        }
    }
    // 24 rows, not in index order: e.g. 16..19 come right after 0..3.
    const std::vector<int> order = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    EXPECT_EQ(rows, order);
    EXPECT_FALSE(m->capture.active);

    // A snes model with no pad chosen does not start the sequence.
    auto snes = model_for("snes");
    launcher_map_all_bindings(snes.get());
    EXPECT_FALSE(snes->capture.map_all);
}

TEST(LauncherRows, CaptureColumnsCameraAndKeyboardPlayer) {
    auto m = model_for("gb", [](GameDescriptor& d) { d.keyboard_mouse_input = 1; });
    // Column 1 of row 3 is accepted on a profile with keyboard and mouse input.
    EXPECT_TRUE(launcher_capture_key_column(m.get(), 3, 1));
    EXPECT_EQ(m->capture.column, 1);
    launcher_capture_hotkey(m.get(), 4);
    // Starting camera capture ends the hotkey capture begun just before, so only one capture kind
    // is active.
    launcher_capture_camera_key(m.get(), 11);
    EXPECT_FALSE(m->capture.hotkey);
    EXPECT_FALSE(m->capture.active);
    EXPECT_TRUE(m->capture.camera);
    launcher_camera_capture_end(m.get());
    EXPECT_FALSE(m->capture.camera);

    launcher_set_input_source(m.get(), 0, 2, 1, "Pad", "03ff");
    // Turning keyboard input on moves player 0 to source 1 and drops the pad's guid, so no pad
    // device is left.
    launcher_set_keyboard_input(m.get(), true);
    EXPECT_EQ(m->settings.input_source[0], 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    EXPECT_STREQ(launcher_input_source_label(m.get(), 0), "Keyboard + Mouse");
    EXPECT_FALSE(launcher_current_pad_has_device(m.get()));
}

TEST(LauncherRows, ZapperSwitchesInSettingsOrBindingFile) {
    auto host = model_for("nes", [](GameDescriptor& d) {
        d.zapper_offered = 1;
        d.host_managed_bindings = 1;
    });
    // With host-managed bindings the switch lives in settings and toggles between 1 and -1.
    host->settings.zapper_mouse = 1;
    launcher_toggle_zapper_mouse(host.get());
    EXPECT_EQ(host->settings.zapper_mouse, -1);
    launcher_toggle_zapper_mouse(host.get());
    EXPECT_EQ(host->settings.zapper_mouse, 1);

    static const std::string keybinds = test_scratch_dir("launcher_rows_zapper") + "/keybinds.ini";
    auto file = model_for("nes", [](GameDescriptor& d) {
        d.zapper_offered = 1;
        d.keybinds_path = keybinds.c_str();
    });
    // Without host-managed bindings the crosshair switch is flipped inside the keybinds file, and
    // the mouse switch there keeps its value.
    bool mouse = false, crosshair = false;
    nes_zapper_get(keybinds.c_str(), &mouse, &crosshair);
    launcher_toggle_zapper_crosshair(file.get());
    bool mouse2 = false, crosshair2 = false;
    nes_zapper_get(keybinds.c_str(), &mouse2, &crosshair2);
    EXPECT_EQ(mouse2, mouse);
    EXPECT_EQ(crosshair2, !crosshair);
    EXPECT_EQ(file->settings.zapper_crosshair, 0);   // the settings stay untouched
}

}  // namespace

namespace {

// Provider callbacks returning fixed strings; the void* argument is ignored.
const char* fake_name(void*) { return "Ann"; }
const char* fake_url(void*) { return "wss://lobby.invalid"; }

TEST(LauncherNetplayStart, ProviderNameServerAndAutostart) {
    // Static because the descriptor keeps a pointer to it.
    static NetplayProvider provider = {};
    provider.default_player_name = fake_name;
    provider.lobby_url = fake_url;
    auto m = model_for("psx", [](GameDescriptor& d) {
        d.netplay_enabled = 1;
        d.netplay = &provider;
        d.netplay_autostart = 1;
        d.autostart_address = "10.0.0.5";
    });
    // With no stored name the provider's default fills player_name, and the lobby name is that
    // name with "'s Lobby" appended.
    EXPECT_STREQ(m->settings.player_name, "Ann");
    EXPECT_STREQ(m->lobby_name, "Ann's Lobby");
    EXPECT_STREQ(m->netplay_server, "wss://lobby.invalid");
    // Autostart opens the lobby browser with a refresh pending and takes the autostart address as
    // the LAN address.
    EXPECT_EQ(m->view, VIEW_LOBBY_BROWSER);
    EXPECT_TRUE(m->lobby_refresh);
    EXPECT_STREQ(m->lan_address, "10.0.0.5");
    // Leaving the lobby browser drops the pending refresh.
    launcher_set_view(m.get(), VIEW_SETTINGS);
    EXPECT_FALSE(m->lobby_refresh);

    // A stored name wins; without the netplay flag the provider is not asked.
    LauncherSettings s = {};
    std::strcpy(s.player_name, "Bo");
    auto named = model_for("psx", [](GameDescriptor& d) {
        d.netplay_enabled = 1;
        d.netplay = &provider;
    }, &s);
    EXPECT_STREQ(named->settings.player_name, "Bo");
    // Without netplay_autostart the model opens on the dashboard.
    EXPECT_EQ(named->view, VIEW_DASHBOARD);
    auto off = model_for("psx", [](GameDescriptor& d) { d.netplay = &provider; });
    EXPECT_STREQ(off->settings.player_name, "");
    EXPECT_STREQ(off->netplay_server, "");
}

}  // namespace

namespace {

// Loading copies the model's profile and player sources into binds; a name the binding layer set
// for the same pad survives a sync with no connected pads and is copied back into pad_name.
TEST(LauncherBindingStores, PadNamesFromTheStoresSurviveTheFrameSync) {
    static const std::string keybinds = test_scratch_dir("launcher_rows_binds") + "/keybinds.ini";
    auto m = model_for("psx", [](GameDescriptor& d) { d.keybinds_path = keybinds.c_str(); });
    launcher_set_input_source(m.get(), 0, 2, 4, "Gamepad", "03000000aabb");
    launcher_binds_load(m.get());
    EXPECT_STREQ(m->binds.profile_id, "psx");
    EXPECT_EQ(m->binds.players[0].input_source, 2);
    // The binding layer renames the pad (a saved profile's name).
    std::strcpy(m->binds.players[0].display_name, "Arcade Stick");
    launcher_binds_sync_pads(m.get(), nullptr, 0);
    EXPECT_STREQ(m->binds.players[0].display_name, "Arcade Stick");
    EXPECT_STREQ(m->pad_name[0], "Arcade Stick");
    // Another pad for the player takes the model's name again.
    launcher_set_input_source(m.get(), 0, 2, 5, "Pad Two", "03000000ccdd");
    launcher_binds_sync_players(m.get());
    EXPECT_STREQ(m->binds.players[0].display_name, "Pad Two");
    EXPECT_STREQ(m->binds.players[0].guid, "03000000ccdd");
}

}  // namespace
