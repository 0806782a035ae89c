// The controller configuration page and the save cards drawn without a
// window: which cards a descriptor gets, and the texts that must fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/pages/pages.h"
#include "tests/launcher/controls/controls_fixtures.h"
#include "tests/support/test_dir.h"

namespace {

// An "nes" model with an optional mod table and two named shortcuts. SHORTCUTS is static so the
// name pointers outlive the call, and hotkey_count matches its two entries.
std::unique_ptr<LauncherModel> nes_model(const ModHostOps* mods, bool host_managed) {
    static const std::string rom_cfg = test_scratch_dir("controls_page") + "/rom.cfg";
    static const char* const SHORTCUTS[] = {"Disk (show / swap side)", "Menu"};
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.rom_cfg_path = rom_cfg.c_str();
    d.mods = mods;
    d.host_managed_bindings = host_managed;
    d.hotkey_names = SHORTCUTS;
    d.hotkey_count = 2;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, "");
    return m;
}

TEST(ControlsPage, CameraCardOnlyWhereItsKeysHaveAStore) {
    fake_table t;
    t.feature("voxel", "camera", "Voxel 3D", "View", 0, true);
    t.features.back().camera_controls = 1;
    headless_frame frame;
    const struct {
        bool host_managed;
        bool camera_enabled;
        int player;
        bool card;
    } rows[] = {
        {true, true, 0, false},    // host-managed: a captured camera key would be discarded
        {false, true, 0, true},
        {false, false, 0, false},  // no enabled feature with camera controls
        {false, true, 1, false},   // player 1's page only
    };
    for (const auto& r : rows) {
        // The one feature's enabled flag is set before each model is built. The draw below reads
        // it through ops.
        t.features.back().enabled = r.camera_enabled;
        auto m = nes_model(&t.ops, r.host_managed);
        m->current_player = r.player;
        frame.draw([&] { draw_controller_config_page(m.get(), nullptr); });
        // Cards are told apart by the child window names the page draws them under. The source and
        // both binding cards appear in every row.
        EXPECT_EQ(imgui_compat::window_drawn("cfg_camera"), r.card)
            << r.host_managed << r.camera_enabled << r.player;
        EXPECT_TRUE(imgui_compat::window_drawn("cfg_src"));
        EXPECT_TRUE(imgui_compat::window_drawn("cfg_binds"));
        EXPECT_TRUE(imgui_compat::window_drawn("cfg_assist_binds"));
    }
}

// Rows vary the console preset, pak slots, mouse and gyro offers, the open player and that
// player's input source. Source 1 is the keyboard and 2 a gamepad, as the row comments have it.
TEST(ControlsPage, PakMouseAndMotionCardsFollowTheDescriptor) {
    headless_frame frame;
    const struct {
        const char* console;
        int pak_slots;
        bool mouse, gyro;
        int player, source;
        bool pak_card, mouse_card, motion_card;
    } rows[] = {
        {"nes", 0, false, false, 0, 1, false, false, false},   // this program's page
        {"nes", 2, false, false, 1, 1, true, false, false},
        {"nes", 1, false, false, 1, 1, false, false, false},   // beyond the descriptor's pak slots
        {"psx", 0, true, true, 0, 1, false, true, true},
        {"psx", 0, true, true, 0, 2, false, false, true},      // on a gamepad: no mouse card
        {"psx", 0, true, true, 1, 1, false, true, false},      // motion on player 1's page only
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.console) + " player " + std::to_string(r.player));
        // Static, so the scratch path is made once and stays valid for every row's descriptor.
        static const std::string rom_cfg = test_scratch_dir("controls_page_cards") + "/rom.cfg";
        GameDescriptor d = {};
        launcher_descriptor_preset(r.console, &d);
        d.rom_cfg_path = rom_cfg.c_str();
        d.host_managed_bindings = 1;
        d.pak_slots = r.pak_slots;
        d.keyboard_mouse_input = r.mouse;
        d.gyro_offered = r.gyro;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &d, "");
        m->current_player = r.player;
        // The source is set for the player whose page is drawn, since the mouse card depends on
        // it.
        m->settings.input_source[r.player] = r.source;
        frame.draw([&] { draw_controller_config_page(m.get(), nullptr); });
        EXPECT_EQ(imgui_compat::window_drawn("cfg_pak"), r.pak_card);
        EXPECT_EQ(imgui_compat::window_drawn("cfg_mouse"), r.mouse_card);
        EXPECT_EQ(imgui_compat::window_drawn("cfg_motion"), r.motion_card);
    }
}

// The child window drawn as `name` in the last frame.
ImGuiWindow* child_window(const char* name) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const char* slash = std::strrchr(w->Name, '/');
        if (w->Active && slash && !std::strncmp(slash + 1, name, std::strlen(name))) return w;
    }
    return nullptr;
}

// The MOTION card reads player 1's pad from the pads the frame loop hands the
// pages: its name, gyro rate and the output the meter shows, or what is missing.
TEST(ControlsPage, MotionCardShowsThePadsGyro) {
    headless_frame frame;
    LauncherTheme theme;
    launcher_theme(&theme, "psx");
    static const std::string rom_cfg = test_scratch_dir("controls_page_motion") + "/rom.cfg";
    GameDescriptor d = {};
    launcher_descriptor_preset("psx", &d);
    d.rom_cfg_path = rom_cfg.c_str();
    d.host_managed_bindings = 1;
    d.gyro_offered = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, "");
    // Each pad gives a device index, a name, a GUID, a gyro flag and a rate in rad/s. a_plain
    // differs from a_still only in the gyro flag.
    const LauncherPad a_still = {3, "Pad A", "guid-a", 1, 0.0f}, a_plain = {3, "Pad A", "guid-a", 0, 0.0f},
                      a_turning = {3, "Pad A", "guid-a", 1, 1.5f}, a_fast = {3, "Pad A", "guid-a", 1, -20.0f},
                      b_gyro = {6, "Pad B", "guid-b", 1, 0.5f};
    const struct {
        const char* name;
        std::vector<LauncherPad> pads;
        int source, device_index;
        const char* guid;
        float sensitivity;
        const char* numbers;
        const char* pad_line;
        bool has_gyro;
        float output;
    } rows[] = {
        {"no pad", {}, 1, 0, "", 1, "Output +0 / 1536   Sensor +0.00 rad/s", "No gyro controller detected", false, 0},
        {"chosen pad without gyro", {a_plain, b_gyro}, 2, 4, "guid-a", 1, "Output +0 / 1536   Sensor +0.00 rad/s",
         "Selected controller has no gyro sensor", false, 0},
        {"still pad", {a_still}, 2, 4, "guid-a", 1, "Output +0 / 1536   Sensor +0.00 rad/s", "Pad A", true, 0},
        {"turning", {a_turning}, 2, 4, "guid-a", 1, "Output -192 / 1536   Sensor +1.50 rad/s", "Pad A", true, -192},
        {"clamped", {a_fast}, 2, 0, "guid-a", 2, "Output +1536 / 1536   Sensor -20.00 rad/s", "Pad A", true, 1536},
        {"keyboard: first gyro pad", {a_plain, b_gyro}, 1, 0, "", 1, "Output -64 / 1536   Sensor +0.50 rad/s", "Pad B",
         true, -64},
        {"chosen pad, not the first", {a_turning, b_gyro}, 2, 7, "guid-b", 4, "Output -256 / 1536   Sensor +0.50 rad/s",
         "Pad B", true, -256},
        {"stale device, GUID agrees", {a_plain, b_gyro}, 2, 4, "guid-b", 1, "Output -64 / 1536   Sensor +0.50 rad/s",
         "Pad B", true, -64},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Only player 0's settings change, because the MOTION card shows on player 1's page only.
        m->settings.input_source[0] = r.source;
        m->settings.pad_device_index[0] = r.device_index;
        std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "%s", r.guid);
        m->settings.gyro_sensitivity = r.sensitivity;
        // The pages are given the row's pads. The vector's storage lives until the draw is done.
        pages_set_pads(r.pads.data(), int(r.pads.size()));
        const std::string text = frame.draw_text([&] { draw_controller_config_page(m.get(), &theme); });
        EXPECT_NE(text.find(r.numbers), std::string::npos) << text;
        // The pad line must be a whole line of its own, so a name that merely appears inside other
        // text does not match.
        EXPECT_NE(text.find(std::string("\n") + r.pad_line + "\n"), std::string::npos) << text;

        // The marker: the card's only shape in the success or warning colour, placed at the output.
        ImGuiWindow* card = child_window("cfg_motion");
        ASSERT_NE(card, nullptr);
        const ImVec4 c = theme_color(&theme, r.has_gyro ? COL_SUCCESS : COL_WARNING);
        const ImU32 marker = ImGui::ColorConvertFloat4ToU32(c);
        // lo and hi collect the leftmost and rightmost x of vertices in the marker colour. They
        // must end up apart, or no marker was drawn.
        float lo = 1e9f, hi = -1e9f;
        for (const ImDrawVert& v : card->DrawList->VtxBuffer)
            if (v.col == marker) lo = std::min(lo, v.pos.x), hi = std::max(hi, v.pos.x);
        ASSERT_LT(lo, hi) << "no marker in the colour";
        // The meter's centre is 180 past the content's left edge, with a half-span of 178.5. For
        // example, -192 / 1536 x 178.5 = -22.3, checked within 0.75.
        const float centre = card->ContentRegionRect.Min.x + 180;
        EXPECT_NEAR((lo + hi) / 2, centre + r.output / 1536 * (180 - 1.5f), 0.75f);
    }
    // The pads are cleared so later tests draw with no pads.
    pages_set_pads(nullptr, 0);
}

// "connected" only for the keyboard or a game controller that is plugged in.
TEST(ControlsPage, CardSaysConnectedOnlyWithThePad) {
    // Rows vary player 1's source, device index and GUID, and count limits how many of the two
    // pads are passed as plugged in. For example, count 1 leaves only Pad A, so guid-b is not
    // connected.
    auto m = nes_model(nullptr, true);
    const ConnectedPad pads[] = {{3, "Pad A", "guid-a"}, {7, "Pad B", "guid-b"}};
    const struct {
        int source, device_index;
        const char* guid;
        int count;
        ControllerCardStatus want;
    } rows[] = {
        {0, 0, "", 2, CARD_NOT_ASSIGNED},
        {1, 0, "", 0, CARD_CONNECTED},           // the keyboard is always there
        {2, 0, "guid-b", 2, CARD_CONNECTED},
        {2, 0, "guid-b", 1, CARD_NOT_CONNECTED},  // its pad unplugged
        {2, 0, "guid-c", 2, CARD_NOT_CONNECTED},
        {2, 8, "", 2, CARD_CONNECTED},           // chosen by device
        {2, 5, "", 2, CARD_NOT_CONNECTED},
        {2, 0, "", 1, CARD_CONNECTED},           // any pad will do
        {2, 0, "", 0, CARD_NOT_CONNECTED},
    };
    for (const auto& r : rows) {
        m->settings.input_source[1] = r.source;
        m->settings.pad_device_index[1] = r.device_index;
        std::snprintf(m->settings.pad_guid[1], sizeof m->settings.pad_guid[1], "%s", r.guid);
        EXPECT_EQ(controller_card_status(m.get(), 1, pads, r.count), r.want)
            << r.source << " " << r.device_index << " " << r.guid << " " << r.count;
    }
}

// With controller_page_flag set, the page draws the source card and then stops, so neither binding
// card appears.
TEST(ControlsPage, HiddenBindingsEndThePageAfterTheSource) {
    auto m = nes_model(nullptr, true);
    m->desc.controller_page_flag = 1;
    headless_frame frame;
    frame.draw([&] { draw_controller_config_page(m.get(), nullptr); });
    EXPECT_TRUE(imgui_compat::window_drawn("cfg_src"));
    EXPECT_FALSE(imgui_compat::window_drawn("cfg_binds"));
    EXPECT_FALSE(imgui_compat::window_drawn("cfg_assist_binds"));
}

// Fitting texts never cut inside a UTF-8 sequence and end in one ellipsis.
TEST(ControlsText, FittingKeepsWholeSequences) {
    headless_frame frame;
    frame.draw([] {
        const std::string text = "Sauvegarde \xc3\xa9t\xc3\xa9 \xe2\x98\x85\xe2\x98\x85 caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9";
        const float whole = ImGui::CalcTextSize(text.c_str()).x;
        // Widths step by 3 from 0 to 10 past the full width. From the full width on, the text must
        // come back unchanged.
        for (float width = 0; width <= whole + 10; width += 3) {
            char out[256];
            text_fit_end_ellipsis(text.c_str(), width, out, sizeof out);
            const std::string got = out;
            if (width >= whole) {
                EXPECT_EQ(got, text);
                continue;
            }
            ASSERT_GE(got.size(), 3u);
            // The ellipsis is three bytes long, so the rest of the output is the kept prefix of
            // the original.
            EXPECT_EQ(got.substr(got.size() - 3), "\xe2\x80\xa6") << width;
            const std::string kept = got.substr(0, got.size() - 3);
            EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << width;
            // The kept part ends where a sequence ends: the next byte starts one.
            if (kept.size() < text.size()) {
                // A byte of the form 10xxxxxx continues a sequence. The byte after the kept part
                // must not be one, or a sequence was split.
                EXPECT_NE(static_cast<unsigned char>(text[kept.size()]) & 0xC0, 0x80) << width;
            }
            // The fit is checked only when some text is kept, since the ellipsis alone may be
            // wider than a very small width.
            if (!kept.empty()) {
                EXPECT_LE(ImGui::CalcTextSize(got.c_str()).x, width) << width;
            }
        }
        char small[6];
        // The width is ample but the buffer holds 6 bytes. The four two-byte sequences need 8, so
        // two (4 bytes plus the NUL) fit and a third would need 7. Nothing is kept of a split
        // sequence, and no ellipsis is added.
        text_fit_end_ellipsis("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 1000, small, sizeof small);
        EXPECT_STREQ(small, "\xc3\xa9\xc3\xa9");   // cut to the buffer at a sequence boundary
    });
}

TEST(ControlsText, StatusLongerThanTwoLinesEndsInAnEllipsis) {
    headless_frame frame;
    frame.draw([] {
        std::string status;
        // Forty repeats of a phrase with a multi-byte character far exceed two lines at width 300.
        for (int i = 0; i < 40; ++i) status += "Compiling \xc3\xa9tape ";
        char out[1024];
        const float width = 300;
        text_fit_lines(status.c_str(), width, 2, out, sizeof out);
        const std::string got = out;
        ASSERT_GT(got.size(), 3u);
        EXPECT_EQ(got.substr(got.size() - 3), "\xe2\x80\xa6");
        // Wrapped at the same width, the result must take no more than two line heights, with 0.5
        // of slack.
        EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, width).y, ImGui::GetTextLineHeight() * 2 + 0.5f);
        // Text that already fits comes back unchanged, with no ellipsis.
        text_fit_lines("short", width, 2, out, sizeof out);
        EXPECT_STREQ(out, "short");
    });
}

TEST(ControlsSetup, PlatformFromTheConsoleName) {
    const struct {
        const char* name;
        int id;
    } rows[] = {{"SONY PLAYSTATION", 1}, {"playstation", 1}, {"My psx box", 1}, {"PS1", 1},
                {"GAME BOY ADVANCE", 2}, {"gba", 2},     {"SUPER NINTENDO", 3}, {"snes", 3},
                {"FAMICOM DISK SYSTEM", 0}, {"", 0},     {nullptr, 0}};
    // The rows show case-insensitive matching and matching within a longer name ("My psx box").
    // Unknown names, empty text and null all give 0.
    for (const auto& r : rows) EXPECT_EQ(setup_platform_id(r.name), r.id) << (r.name ? r.name : "(null)");
}

// Only the low 15 bits count: 0xFFFF gives 15, 0x8000 gives 0 since its only set bit is bit 15,
// and 0x0005 gives 2.
TEST(ControlsSaves, UsedBlocksCountFifteenBits) {
    EXPECT_EQ(memory_card_used_blocks(0xFFFF), 15);
    EXPECT_EQ(memory_card_used_blocks(0x8000), 0);
    EXPECT_EQ(memory_card_used_blocks(0x0005), 2);
}

}  // namespace

// The deadzone slider's label appears only when the source is a gamepad. No source (0) and the
// keyboard draw none.
TEST(ControlsPage, DeadzoneOnlyForAGamepadSource) {
    headless_frame frame;
    const struct {
        int source;
        bool slider;
    } rows[] = {{0, false}, {BIND_SOURCE_KEYBOARD, false}, {BIND_SOURCE_GAMEPAD, true}};
    for (const auto& r : rows) {
        auto m = nes_model(nullptr, true);
        m->settings.input_source[0] = r.source;
        const std::string text = frame.draw_text([&] { draw_controller_config_page(m.get(), nullptr); });
        EXPECT_EQ(text.find("Deadzone") != std::string::npos, r.slider) << r.source << "\n" << text;
    }
}
