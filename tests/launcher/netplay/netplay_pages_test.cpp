// What the netplay pages do with the launcher model outside of drawing: the
// hand-over of a started match, the mods preparation that can stop it, and
// the footer's Host Lobby for a game that cannot go online.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/core/launcher_window.h"
#include "launcher/netplay/netplay_draw.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "mod_manager/mod_host_ops.h"
#include "tests/launcher/pages/imgui_frames.h"
#include "tests/launcher/pages/render_text_hook.h"
#include "tests/launcher/netplay/fake_netplay.h"

namespace {

// It points at a vector only while the draw loop runs and is set back to null afterwards, so the
// hook never writes into a vector that has gone out of scope.
std::vector<std::string>* drawn_labels;   // the button labels ImGui draws while set

}  // namespace

// Wraps ImGui's clipped text renderer. While drawn_labels is set it records each string, then
// draws it exactly as before.
extern "C" void RENDER_TEXT_CLIPPED_WRAP(const ImVec2& pos_min, const ImVec2& pos_max, const char* text,
                                         const char* text_end, const ImVec2* known, const ImVec2& align,
                                         const ImRect* clip) {
    // FindRenderedTextEnd stops before a "##" id suffix, so the recorded text is the label as
    // shown on screen.
    if (drawn_labels) drawn_labels->push_back(std::string(text, ImGui::FindRenderedTextEnd(text, text_end)));
    RENDER_TEXT_CLIPPED_REAL(pos_min, pos_max, text, text_end, known, align, clip);
}

namespace {

// Counts the prepare calls, returns result from each one, and holds the text that last_error hands
// back.
struct FakeMods {
    int prepared = 0;
    // 1 means preparation succeeds; the cases below use 0 for a refusal.
    int result = 1;
    const char* error = "";
};

// The ModUser is the FakeMods address stored in mods.user. The second argument is ignored.
int32_t prepare(ModUser user, const char*) {
    FakeMods* f = reinterpret_cast<FakeMods*>(user);
    ++f->prepared;
    return f->result;
}
const char* last_error(ModUser user) { return reinterpret_cast<FakeMods*>(user)->error; }

// The descriptor points at provider and mods, and mods.user points at fake_mods. A copy of this
// struct would still point into the original.
struct Launcher {
    FakeNetplay fake;
    NetplayProvider provider{};
    FakeMods fake_mods;
    ModHostOps mods{};
    GameDescriptor d{};
    LauncherSettings settings{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();

    explicit Launcher(const char* console = "nes") {
        fake_netplay_load_scenario(fake, "lobbies");
        provider = fake_netplay_provider(fake);
        launcher_descriptor_preset(console, &d);
        // Set after the preset so netplay is on whatever the preset chose.
        d.netplay_enabled = 1;
        d.netplay = &provider;
        mods.user = reinterpret_cast<ModUser>(&fake_mods);
        mods.prepare_online_match = prepare;
        mods.last_error = last_error;
        d.mods = &mods;
        // Called last, once the descriptor, provider and mods hooks are all in place.
        launcher_model_init(m.get(), &settings, &d, "");
        // Clears the netplay page state before each test uses it.
        netplay_pages_reset();
    }
};

// The lobby header names what the match runs: the lobby's mods, which a guest
// may lack, not the features installed here.
TEST(NetplayPages, LobbyHeaderNamesTheLobbysMods) {
    Launcher l;
    fake_netplay_load_scenario(l.fake, "guest missing mods");
    char label[128];
    lobby_mods_label(l.m.get(), label, sizeof label);
    // Three lobby mods: the first one is named and the other two are counted as "+2 more".
    EXPECT_STREQ(label, "Mods: Widescreen +2 more");
    l.fake.lobby_mods.resize(1);
    lobby_mods_label(l.m.get(), label, sizeof label);
    EXPECT_STREQ(label, "Mods: Widescreen");
    l.fake.lobby_mods.clear();
    lobby_mods_label(l.m.get(), label, sizeof label);
    // With no lobby mods the label says it is a vanilla match.
    EXPECT_STREQ(label, "Mods: vanilla match");
}

// Kick buttons stand only where a kick can be made: the host's view, on
// occupied seats that are not the host's own.
TEST(NetplayPages, KickButtonsOnlyWhereAKickCanBeMade) {
    // The expected kick count comes from can_kick on each player and spectator row. It is then
    // compared with the kick buttons actually drawn in the lobby view.
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host);
        ImGuiFrames ui{1100, 880};
        LauncherTheme theme;
        launcher_theme(&theme, "nes");
        Launcher l;
        fake_netplay_load_scenario(l.fake, host ? "host in lobby" : "guest missing mods");
        launcher_set_view(l.m.get(), VIEW_LOBBY);
        MatchSnapshot snap;
        netplay_match_snapshot(netplay_pages(l.m.get()).st, &l.provider, 2, snap);
        int expected = 0;
        for (int row = 0; row < snap.player_seats; ++row) {
            NetplaySeatRow info;
            netplay_seat_row(snap, &l.provider, false, row, info);
            expected += info.can_kick;
        }
        for (int row = 0; row < snap.spectator_seats; ++row) {
            NetplaySeatRow info;
            netplay_seat_row(snap, &l.provider, true, row, info);
            expected += info.can_kick;
        }
        char boot[16];
        emoji_sanitize_text("\xF0\x9F\xA5\xBE", boot, sizeof boot);
        std::vector<std::string> labels;
        // Four frames let the layout settle. The labels are cleared on every frame, so only the
        // last frame's buttons are counted.
        for (int i = 0; i < 4; ++i) {
            labels.clear();
            drawn_labels = &labels;
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            draw_launcher_window(l.m.get(), &theme, 1100, 880);
            ImGui::Render();
            drawn_labels = nullptr;
        }
        // Only labels that match the sanitised text exactly are counted.
        const long drawn = std::count(labels.begin(), labels.end(), std::string(boot));
        EXPECT_EQ(drawn, expected);
        // This rules out a pass where both counts are zero.
        if (host) EXPECT_GT(drawn, 0);   // the host's view has somebody to kick
        else EXPECT_EQ(drawn, 0);
    }
}

TEST(NetplayPages, StartedMatchIsHandedToTheGame) {
    struct Case {
        const char* name;
        int ready;            // the record's first field
        int prepare_result;   // mods preparation
        const char* mods_error;
        bool plays;
        const char* status;
    } cases[] = {
        {"ready", 1, 1, "", true, ""},
        {"record not ready", 0, 1, "", false, ""},
        {"mods refused with a reason", 1, 0, "palette pack is missing", false, "Cannot start: palette pack is missing"},
        {"mods refused silently", 1, 0, "", false,
         "Cannot start: this lobby's mods could not be applied on this machine."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher l;
        l.fake.match.ready = c.ready;
        // A marker byte in the match record. The test expects to find it at byte 4 of
        // settings.netplay_match after the hand-over, just past the int ready field.
        l.fake.match.opaque[0] = 0x5a;
        l.fake_mods.result = c.prepare_result;
        l.fake_mods.error = c.mods_error;
        netplay_begin_match(l.m.get());
        EXPECT_EQ(l.m->action, c.plays ? ACTION_PLAY : ACTION_NONE);
        EXPECT_EQ(l.fake.calls("match_handoff").size(), c.plays ? 1u : 0u);
        EXPECT_EQ(l.m->settings.netplay_match[4], c.plays ? 0x5a : 0);
        // Preparation runs only for a ready record. A refusal leaves action at ACTION_NONE and
        // makes no match_handoff call.
        EXPECT_EQ(l.fake_mods.prepared, c.ready ? 1 : 0);
        // A refusal shows "Cannot start: " followed by the mods error, or a fixed sentence when
        // the error is empty. Cases that do not reach the mods leave the status empty.
        EXPECT_STREQ(netplay_pages(l.m.get()).st.status, c.status);
    }
}

TEST(NetplayPages, NetplayOffTouchesNothing) {
    Launcher l;
    l.d.netplay_enabled = 0;
    // The model is initialised again because it reads the descriptor, which has just changed.
    launcher_model_init(l.m.get(), &l.settings, &l.d, "");
    netplay_pages_reset();
    // The log is cleared after init, so the check below covers only the three entry points.
    l.fake.log.clear();
    l.fake.match.ready = 1;
    netplay_begin_match(l.m.get());
    host_lobby_open(l.m.get());
    netplay_refresh(l.m.get());
    EXPECT_EQ(l.m->action, ACTION_NONE);
    // With netplay off none of the three makes a provider call, even with a ready match waiting.
    EXPECT_TRUE(l.fake.log.empty());
}

TEST(NetplayPages, EachLauncherRunStartsFresh) {
    Launcher l;
    host_lobby_open(l.m.get());
    // ASSERT, because the check after re-init is meaningless unless the lobby was open first.
    ASSERT_TRUE(netplay_pages(l.m.get()).st.host_lobby_open);
    // The next run's model may reuse the same memory.
    launcher_model_init(l.m.get(), &l.settings, &l.d, "");
    EXPECT_FALSE(netplay_pages(l.m.get()).st.host_lobby_open);
}

TEST(NetplayPages, HostLobbyNeedsAVerifiedDiscOnADiscConsole) {
    Launcher disc("psx");
    host_lobby_open(disc.m.get());
    NetplayPages& pages = netplay_pages(disc.m.get());
    EXPECT_FALSE(pages.st.host_lobby_open);
    // The disc console is refused, the lobby stays closed, and the status line says what is
    // missing.
    EXPECT_STREQ(pages.st.status, "Mount the supported .cue dump before hosting.");

    Launcher cart("nes");
    host_lobby_open(cart.m.get());
    EXPECT_TRUE(netplay_pages(cart.m.get()).st.host_lobby_open);
    // On the cartridge console the lobby opens with a default lobby name already filled in.
    EXPECT_STREQ(netplay_pages(cart.m.get()).st.lobby_name, "Ann's Lobby");
}

}  // namespace

// A success on the status line is drawn in the success colour until another
// message replaces it; errors keep the error colour.
TEST(NetplayPages, StatusLineColourFollowsWhatItSays) {
    FakeNetplay fake;
    NetplayProvider provider = fake_netplay_provider(fake);
    LauncherTheme theme;
    launcher_theme(&theme, "nes");
    const ImVec4 ok = np_success(&theme), bad = np_error(&theme);
    // All four channels must match exactly. Both colours come from the same theme, so no tolerance
    // is needed.
    auto same = [](const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
    NetplayPageState st;
    netplay_report_open(st, "msg-1", "Bo");
    ASSERT_TRUE(netplay_report_send(st, &provider));
    // A report that was sent successfully turns the status line to the success colour.
    EXPECT_TRUE(same(np_status_color(&theme, st), ok)) << st.status;
    // Any later message replaces the success, and its colour goes back to the error colour.
    std::snprintf(st.status, sizeof st.status, "Could not join lobby.");
    EXPECT_TRUE(same(np_status_color(&theme, st), bad)) << st.status;
    // A nonzero result makes report_message fail, so the send returns false and no success is
    // recorded.
    fake.results["report_message"] = 1;  // the server refuses: no success
    NetplayPageState refused;
    netplay_report_open(refused, "msg-2", "Bo");
    EXPECT_FALSE(netplay_report_send(refused, &provider));
    std::snprintf(refused.status, sizeof refused.status, "Lobby error: busy");
    EXPECT_TRUE(same(np_status_color(&theme, refused), bad));
}

// The chat's Send button ends at the chat column's right edge with the
// theme's spacing, in the lobby and beside the lobby list.
TEST(NetplayPages, ChatSendButtonStaysInsideItsColumn) {
    // Each entry names a scenario, the view to draw and the chat column's child window.
    for (const auto& [scenario, view, column] : {std::tuple{"host in lobby", VIEW_LOBBY, "lobby_side"},
                                                 {"lobbies", VIEW_LOBBY_BROWSER, "netplay_server_chat"}}) {
        SCOPED_TRACE(scenario);
        ImGuiFrames ui{1100, 880};
        LauncherTheme theme;
        launcher_theme(&theme, "nes");
        ImVec4 colors[17];
        // The 17 theme colours are copied into ImGui's format so the fonts and style can be built
        // from this theme.
        for (int i = 0; i < 17; ++i) colors[i] = ImVec4(theme.colors[i].r, theme.colors[i].g, theme.colors[i].b, theme.colors[i].a);
        launcher_fonts_build(colors, theme.metrics, 1.0f, LauncherFontPaths{"", "", "", ""}, nullptr);
        // ImGui's default horizontal item spacing is 8, so a wider spacing shows the theme's style
        // is in force.
        ASSERT_GT(ImGui::GetStyle().ItemSpacing.x, 8.0f) << "a theme spacing wider than ImGui's";
        Launcher l;
        fake_netplay_load_scenario(l.fake, scenario);
        launcher_set_view(l.m.get(), view);
        for (int i = 0; i < 4; ++i) {
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            draw_launcher_window(l.m.get(), &theme, 1100, 880);
            ImGui::Render();
        }
        const ImGuiWindow* side = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            // Child window names carry the parent path and an id suffix, so only the text after
            // the last slash is compared, as a prefix. The last active window that matches wins.
            const char* slash = std::strrchr(w->Name, '/');
            if (w->Active && slash && !std::strncmp(slash + 1, column, std::strlen(column))) side = w;
        }
        ASSERT_NE(side, nullptr);
        // The content width must fit inside the inner width less the padding on both sides, with
        // half a pixel of tolerance.
        EXPECT_LE(side->ContentSize.x, side->InnerRect.GetWidth() - 2 * side->WindowPadding.x + 0.5f);
    }
}
