// The pages drawn in a display-less ImGui context: where the controller card,
// the dashboard and the hotkey table put things, the disabled PLAY's reasons,
// the focus moves of the bottom bar, the game picker's request, the shader
// presets found beside the program, and a binding change the file did not take.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_window.h"
#include "launcher/netplay/netplay_provider.h"
#include "launcher/pages/pages.h"
#include "launcher/services/binding_files.h"
#include "launcher/services/emoji.h"
#include "launcher/services/picker.h"
#include "mod_manager/mod_host_ops.h"
#include "platform/file_replace.h"
#include "tests/launcher/pages/imgui_frames.h"
#include "tests/support/test_dir.h"

namespace {

// The "nes" preset as this program fills it.
std::unique_ptr<LauncherModel> fds_model() {
    static const std::string rom_cfg = test_scratch_dir("launcher_pages_layout") + "/rom.cfg";
    static const char* const disk_patterns[] = {"*.fds", "*.qd"};
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.console_display_name = "FAMICOM DISK SYSTEM";
    d.media_noun = "Disk";
    d.bios_name = "FDS BIOS";
    d.bios_required = 1;
    d.integer_scaling_row = 1;
    d.game_patterns = disk_patterns;
    d.game_pattern_count = 2;
    d.rom_cfg_path = rom_cfg.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, "");
    return m;
}

// Child windows drawn in the last frame whose name ends in "/<prefix>..._<id>".
std::vector<ImGuiWindow*> children(const char* prefix) {
    std::vector<ImGuiWindow*> out;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active && !w->WasActive) continue;
        const char* slash = std::strrchr(w->Name, '/');
        if (slash && !std::strncmp(slash + 1, prefix, std::strlen(prefix))) out.push_back(w);
    }
    return out;
}

// Draws body in a child of the given inner width with no padding.
void in_area(float width, float height, const std::function<void()>& body) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("area", ImVec2(width, height), false);
    ImGui::PopStyleVar();
    body();
    ImGui::EndChild();
}

}  // namespace

TEST(ControllerCard, ColumnsFollowTheWidthAndSeatsAreClamped) {
    const struct {
        float width;
        int players;
        size_t cards;
        float card_width;
    } rows[] = {
        {620, 2, 2, 302}, {615, 2, 2, 615}, {980, 9, 8, 316}, {620, 0, 1, 620},
    };
    for (const auto& r : rows) {
        ImGuiFrames ui;
        auto m = fds_model();
        m->players = r.players;
        for (int i = 0; i < 2; ++i) ui.frame([&] { in_area(r.width, 700, [&] { page_controller(m.get(), nullptr); }); });
        const auto cards = children("pc");
        ASSERT_EQ(cards.size(), r.cards) << r.width << " " << r.players;
        EXPECT_NEAR(cards[0]->Size.x, r.card_width, 0.01f) << r.width;
        if (r.cards == 2) {
            const bool side_by_side = cards[1]->Pos.y == cards[0]->Pos.y;
            EXPECT_EQ(side_by_side, r.card_width < 600) << r.width;
        }
    }
}

TEST(ControllerCard, HiddenByTheDescriptor) {
    ImGuiFrames ui;
    auto m = fds_model();
    m->desc.hide_controller_card = 1;
    ui.frame([&] { page_controller(m.get(), nullptr); });
    EXPECT_TRUE(children("pc").empty());
}

// The player cards stand beside the game card at every width, so that nothing
// waits below the fold: one under the other below 820 logical pixels, side by
// side from 820.
TEST(Dashboard, PlayerCardsBesideTheGameCard) {
    for (int width : {700, 819, 820}) {
        ImGuiFrames ui(float(width), 800);
        auto m = fds_model();
        for (int i = 0; i < 3; ++i) ui.frame([&] { draw_dashboard(m.get(), nullptr, width); });
        const auto game = children("game"), one = children("player0"), two = children("player1");
        ASSERT_EQ(game.size(), 1u) << width;
        ASSERT_EQ(one.size(), 1u) << width;
        ASSERT_EQ(two.size(), 1u) << width;
        EXPECT_GT(one[0]->Pos.x, game[0]->Pos.x + game[0]->Size.x - 1) << width << ": right of the game card";
        EXPECT_LT(one[0]->Pos.y, game[0]->Pos.y + 50) << width;
        EXPECT_LE(two[0]->Pos.y + two[0]->Size.y, 800.5f) << width << ": inside the window";
        EXPECT_TRUE(two[0]->Pos.y > one[0]->Pos.y + one[0]->Size.y - 1 || two[0]->Pos.x > one[0]->Pos.x + one[0]->Size.x - 1)
            << width << ": under or beside player 1";
    }
}

TEST(GameCard, MsuOfferBlockAndItsSkip) {
    for (const bool offer : {false, true}) {
        ImGuiFrames ui(1100, 1400);
        auto m = fds_model();
        m->msu1_offer = offer;   // what initialisation sets for a matching game with a patch
        const auto draw = [&] { ui.frame([&] { draw_game_card(m.get(), nullptr, false); }); };
        for (int i = 0; i < 3; ++i) draw();
        const auto block = children("msu1_patch_block");
        ASSERT_EQ(block.size(), offer ? 1u : 0u);
        if (!offer) continue;
        // "Skip (Play Unpatched)" is the block's last row.
        const ImGuiWindow* w = block[0];
        const ImVec2 skip(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y - w->WindowPadding.y - 16);
        ui.mouse(skip);
        draw();
        ui.mouse(skip, true);
        draw();
        ui.mouse(skip);
        draw();
        EXPECT_FALSE(m->msu1_offer);
        EXPECT_TRUE(m->msu1_written);
        draw();
        draw();
        EXPECT_TRUE(children("msu1_patch_block").empty());
    }
}

// Textures the last frame drew with.
std::vector<uintptr_t> drawn_textures() {
    std::vector<uintptr_t> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data && i < data->CmdListsCount; ++i)
        for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) out.push_back(uintptr_t(cmd.TextureId));
    return out;
}

bool drew(uintptr_t texture) {
    const auto all = drawn_textures();
    return std::find(all.begin(), all.end(), texture) != all.end();
}

TEST(SaveCards, PicturesWhereTheCardsPlaceThem) {
    const int slots[] = {PAGE_IMG_MEMCARD, PAGE_IMG_TPAK_EMPTY, PAGE_IMG_CART_EMPTY, PAGE_IMG_VERDICT_NONE};
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "pictures loaded" : "no pictures");
        for (int i = 0; i < 4; ++i) pages_set_image(slots[i], loaded ? LauncherImage{uint32_t(70 + i), 90, 100} : LauncherImage{});
        ImGuiFrames ui(1100, 900);
        GameDescriptor d = {};
        launcher_descriptor_preset("n64", &d);
        d.pak_slots = 1;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &d, "");
        ui.frame([&] { draw_memory_card_slot(m.get(), nullptr, 0); });
        EXPECT_EQ(drew(70), loaded);
        ui.frame([&] { draw_transfer_pak_slot(m.get(), nullptr, 0, 400); });
        EXPECT_EQ(drew(71), loaded);    // no cartridge: the empty Transfer Pak
        EXPECT_EQ(drew(73), loaded);    // an unchecked slot's verdict badge
        EXPECT_FALSE(drew(72));
        std::snprintf(m->settings.pak_cartridge[0], sizeof m->settings.pak_cartridge[0], "/nonexistent/game.gb");
        ui.frame([&] { draw_transfer_pak_slot(m.get(), nullptr, 0, 400); });
        EXPECT_EQ(drew(72), loaded);    // the cartridge in it
        EXPECT_FALSE(drew(71));
    }
    for (const int slot : slots) pages_set_image(slot, LauncherImage{});
}

TEST(HotkeysSection, ColumnsFromTheAvailableWidth) {
    for (const auto& [width, columns] : {std::pair{559.0f, 1}, {560.0f, 2}, {1200.0f, 3}}) {
        ImGuiFrames ui;
        auto m = fds_model();
        int found = 0;
        ui.frame([&] {
            in_area(width, 600, [&] {
                draw_hotkeys_section(m.get(), nullptr);
                if (ImGuiTable* t = ImGui::TableFindByID(ImGui::GetID("hk"))) found = t->ColumnsCount;
            });
        });
        EXPECT_EQ(found, columns) << width;
    }
}

// The first rule that applies names the reason.
TEST(BottomBar, DisabledPlayExplainsItself) {
    auto m = fds_model();
    char why[160];
    m->bios_accepted = false;
    m->bios_no_file_needed = false;
    m->game_selected = true;
    EXPECT_STREQ(play_disabled_reason(m.get(), why, sizeof why), "Select the FDS BIOS first");
    m->bios_accepted = true;
    m->game_selected = false;
    EXPECT_STREQ(play_disabled_reason(m.get(), why, sizeof why), "Select a valid Disk first");
    m->game_selected = true;
    std::strcpy(m->game_size, "--");
    EXPECT_STREQ(play_disabled_reason(m.get(), why, sizeof why), "Select a valid Disk first");
    std::strcpy(m->game_size, "65,500 bytes");
    m->job_running = true;
    EXPECT_STREQ(play_disabled_reason(m.get(), why, sizeof why), "Wait for the current setup job to finish");
    m->desc.bios_name = nullptr;
    m->bios_accepted = false;
    EXPECT_STREQ(play_disabled_reason(m.get(), why, sizeof why),
                 "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
}

// A build that names no image plays any: its card must not call one "not recognized".
TEST(GameCard, VerdictSaysWhatWasChecked) {
    auto m = fds_model();
    static uint8_t digest[1][32] = {};
    char text[64];
    m->game_selected = false;
    EXPECT_FALSE(game_card_verdict(m.get(), text, sizeof text));
    EXPECT_STREQ(text, "No Disk loaded");
    m->game_selected = true;
    EXPECT_TRUE(game_card_verdict(m.get(), text, sizeof text));
    EXPECT_STREQ(text, "Not checked: any image plays");
    m->desc.expected_sha256 = digest;
    m->desc.sha256_count = 1;
    m->sha256_match = false;
    EXPECT_FALSE(game_card_verdict(m.get(), text, sizeof text));
    EXPECT_STREQ(text, "Disk not recognized");
    m->sha256_match = true;
    EXPECT_TRUE(game_card_verdict(m.get(), text, sizeof text));
    EXPECT_STREQ(text, "Disk verified");
}

// Backspace (like Start or the right face button) moves keyboard focus to
// the first control after it: PLAY here, QUIT GAME when opened in a game.
TEST(BottomBar, BackspaceFocusesTheNextControl) {
    for (bool in_game : {false, true}) {
        ImGuiFrames ui;
        auto m = fds_model();
        m->desc.in_game = in_game;
        ImGuiID play = 0, quit = 0;
        auto draw = [&] {
            draw_bottom_bar(m.get(), nullptr, 92);
            play = ImGui::GetID("##play");
            quit = ImGui::GetID("QUIT GAME");
        };
        ImGuiIO& io = ImGui::GetIO();
        ui.frame(draw);
        io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = true;
        ui.frame(draw);
        io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = false;
        ui.frame(draw);
        EXPECT_EQ(ImGui::GetCurrentContext()->NavId, in_game ? quit : play) << in_game;
    }
}

TEST(GamePicker, RequestAndDefaultPath) {
    const std::string dir = test_scratch_dir("launcher_pages_picker");
    const std::string disk = dir + "/side.fds";
    std::ofstream(disk) << "x";
    auto m = fds_model();
    unsetenv("VORMEL_DISC_HINT");
    PickerRequest r;
    picker_request_game(&r, m.get(), nullptr, m->desc.game_patterns, m->desc.game_pattern_count, "FDS", false);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.fds", "*.qd"}));
    EXPECT_EQ(r.default_path, "");
    setenv("VORMEL_DISC_HINT", dir.c_str(), 1);   // a folder is not a default
    EXPECT_EQ(game_picker_default_path(m.get()), "");
    setenv("VORMEL_DISC_HINT", disk.c_str(), 1);
    EXPECT_EQ(game_picker_default_path(m.get()), disk);
    unsetenv("VORMEL_DISC_HINT");
    launcher_set_game_file(m.get(), disk.c_str());
    EXPECT_EQ(game_picker_default_path(m.get()), std::string(m->game_path));
}

// Presets under assets/shaders beside the test program: hidden names are
// skipped, extensions match without case, names sort by byte value.
TEST(ShaderPresets, ScanNamesAndOrder) {
    namespace fs = std::filesystem;
    const fs::path folder = asset_path("assets/shaders");
    ASSERT_FALSE(fs::exists(folder)) << "left over from an earlier run: " << folder;
    for (const char* name : {"crt-lottes.glslp", "CRT.GLSLP", "_wip/test.glsl", ".hidden.glslp", "sub/zoom_x.glsl",
                             "crt-geom.glsl", "notes.txt"}) {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name) << "//";
    }
    std::vector<std::string> names;
    for (const ShaderPreset& p : shader_presets_scan()) names.push_back(p.name);
    fs::remove_all(folder.parent_path());
    EXPECT_EQ(names, (std::vector<std::string>{"CRT", "Crt Geom", "Crt Lottes", "Sub Zoom X"}));
    EXPECT_TRUE(shader_presets_scan().empty()) << "no folder, no presets";
    EXPECT_TRUE(shader_ext_supported("a/B.GlSl"));
    EXPECT_FALSE(shader_ext_supported("a.glsl.txt"));
}

namespace {

// A provider with only what the card's title asks for.
struct TitleProvider {
    int match_seat = -1;   // -1: no match record
    const char* members[3] = {"ann", "local", "bo"};
    int seats[3] = {0, 2, 1};
};
TitleProvider title_provider;

int title_match(void*, MatchSettingsInfo* out) {
    if (title_provider.match_seat < 0) return 0;
    out->ready = 1;
    std::memcpy(out->opaque, &title_provider.match_seat, sizeof(int32_t));
    return 1;
}
int title_member_count(void*) { return 3; }
int title_member_at(void*, int i, LobbyMemberInfo* out) {
    std::snprintf(out->name, sizeof out->name, "%s", title_provider.members[i]);
    out->seat = title_provider.seats[i];
    return 1;
}

}  // namespace

TEST(ControllerCard, TitleCarriesTheLocalNetplaySeat) {
    auto m = fds_model();
    char title[64];
    EXPECT_STREQ(controller_card_title(m.get(), 0, title, sizeof title), "PLAYER 1");
    NetplayProvider np = {};
    np.member_count = title_member_count;
    np.member_at = title_member_at;
    np.match_settings = title_match;
    m->desc.netplay = &np;
    m->netplay_on = true;
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "local");
    EXPECT_STREQ(controller_card_title(m.get(), 0, title, sizeof title), "PLAYER 3 / NETPLAY");   // by name
    title_provider.match_seat = 1;
    EXPECT_STREQ(controller_card_title(m.get(), 0, title, sizeof title), "PLAYER 2 / NETPLAY");   // the match record
    EXPECT_STREQ(controller_card_title(m.get(), 1, title, sizeof title), "PLAYER 2");
    title_provider.match_seat = -1;
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "nobody");
    EXPECT_STREQ(controller_card_title(m.get(), 0, title, sizeof title), "PLAYER 1 / NETPLAY");
}

namespace {

// One launcher frame with the mouse at pos (pressed or not) in a 1100-wide window.
void shell_frame(LauncherModel* m, ImVec2 pos, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.MousePos = pos;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    draw_launcher_window(m, nullptr, int(io.DisplaySize.x), int(io.DisplaySize.y));
    ImGui::Render();
}

void shell_click(LauncherModel* m, ImVec2 pos) {
    shell_frame(m, pos, false);
    shell_frame(m, pos, true);
    shell_frame(m, pos, false);
}

}  // namespace

// The top-right row ends at the content's right edge R: "Settings" alone at
// R - 110, or first of four buttons from R - 458 with Mods, Assist Tools and
// Credits; "< Back" at R - 110 goes to the dashboard, or to the netplay mode
// chooser from the lobby browser and the sign-in view.
TEST(Shell, ViewButtonsAndBack) {
    ImGuiFrames ui(1100, 880);
    const float r = 1100 - ImGui::GetStyle().WindowPadding.x, y = ImGui::GetStyle().WindowPadding.y + 6 + 17;
    auto m = fds_model();
    m->desc.mods = nullptr;
    shell_click(m.get(), ImVec2(r - 110 + 5, y));
    EXPECT_EQ(m->view, VIEW_SETTINGS);
    launcher_set_view(m.get(), VIEW_DASHBOARD);
    shell_click(m.get(), ImVec2(r - 110 - 6 - 5, y));   // left of Settings: nothing
    EXPECT_EQ(m->view, VIEW_DASHBOARD);

    ModHostOps ops = {};
    m->desc.mods = &ops;
    m->desc.assist_tools_offered = 1;
    m->desc.credits_text = "us";
    shell_click(m.get(), ImVec2(r - 458 + 5, y));
    EXPECT_EQ(m->view, VIEW_SETTINGS);
    launcher_set_view(m.get(), VIEW_DASHBOARD);
    shell_click(m.get(), ImVec2(r - 110 + 5, y));
    EXPECT_EQ(m->view, VIEW_CREDITS);

    for (const auto& [from, to] : {std::pair{VIEW_CONTROLLER, VIEW_DASHBOARD}, {VIEW_CREDITS, VIEW_DASHBOARD},
                                   {VIEW_LOBBY_BROWSER, VIEW_NETPLAY_MODE}, {VIEW_SIGN_IN, VIEW_NETPLAY_MODE}}) {
        launcher_set_view(m.get(), from);
        shell_click(m.get(), ImVec2(r - 55, y));
        EXPECT_EQ(m->view, to) << from;
    }
}

namespace {

// The "nes" theme and the fonts shipped beside the test, as the launcher builds them.
bool use_shipped_fonts(LauncherTheme* theme) {
    const std::string fonts = std::string(TARVOLINE_ASSETS) + "/fonts/";
    const std::string ui_font = fonts + "LatoLatin-Regular.ttf", japanese = fonts + "NotoSansJP-Subset.ttf",
                      symbols = fonts + "NotoSansSymbols2-Regular.ttf";
    launcher_theme(theme, "nes");
    ImVec4 colors[17];
    for (int i = 0; i < 17; ++i) colors[i] = ImVec4(theme->colors[i].r, theme->colors[i].g, theme->colors[i].b, theme->colors[i].a);
    launcher_fonts_build(colors, theme->metrics, 1.0f, LauncherFontPaths{ui_font.c_str(), japanese.c_str(), symbols.c_str(), ""},
                         nullptr);
    return std::string(ImGui::GetIO().Fonts->Fonts[0]->ConfigData->Name).find("Lato") != std::string::npos;
}

// The whole launcher window drawn for a few frames, so that sizes measured
// in one frame have settled in the next.
void draw_window_frames(LauncherModel* m, const LauncherTheme* theme, int width, int height, int frames) {
    for (int i = 0; i < frames; ++i) {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        draw_launcher_window(m, theme, width, height);
        ImGui::Render();
    }
}

// Mods with what the Features tab needs and nothing in them.
int32_t no_mods(ModUser) { return 0; }
int32_t no_option(ModUser, const char*, const char*, int32_t, ModOptionInfo*) { return 0; }
int32_t switch_feature(ModUser, const char*, const char*, int32_t) { return 1; }
int32_t set_option(ModUser, const char*, const char*, const char*, const char*) { return 1; }
const char* no_error(ModUser) { return ""; }

}  // namespace

// With save cards beside it the game card grows with its content; its
// artwork still takes the height the window offers (up to the bound), not
// the least it may have.
TEST(GameCard, BesideSaveCardsTheArtworkUsesTheWindowsHeight) {
    const std::string rom_cfg = test_scratch_dir("launcher_pages_layout") + "/rom.cfg";
    float short_card = 0;
    for (const auto& [width, height] : {std::pair{1100, 880}, {1600, 880}, {1100, 1400}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ImGuiFrames ui{float(width), float(height)};
        LauncherTheme theme;
        ASSERT_TRUE(use_shipped_fonts(&theme));
        GameDescriptor d = {};
        ASSERT_TRUE(launcher_descriptor_preset("psx", &d));
        d.rom_cfg_path = rom_cfg.c_str();
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &d, "");
        draw_window_frames(m.get(), &theme, width, height, 6);
        const auto game = children("game"), body = children("body");
        ASSERT_EQ(game.size(), 1u);
        ASSERT_EQ(body.size(), 1u);
        if (height == 880) {
            EXPECT_NEAR(game[0]->Size.y, body[0]->Size.y, 1.0f) << "the card reaches the window's bottom";
            short_card = game[0]->Size.y;
        } else {
            EXPECT_GT(game[0]->Size.y, short_card + 100) << "a taller window gives the artwork more";
            EXPECT_LT(game[0]->Size.y, body[0]->Size.y - 100) << "up to its bound";
        }
    }
}

// The Mods page's row of buttons and search field ends inside a 700-wide window.
TEST(ModsPage, ToolbarStaysInsideANarrowWindow) {
    ImGuiFrames ui{700, 880};
    LauncherTheme theme;
    ASSERT_TRUE(use_shipped_fonts(&theme));
    ModHostOps ops = {};
    ops.feature_count = ops.package_count = no_mods;
    ops.get_feature = [](ModUser, int32_t, ModFeatureInfo*) { return int32_t(0); };
    ops.get_option = no_option;
    ops.set_feature_enabled = switch_feature;
    ops.set_option_value = set_option;
    ops.last_error = no_error;
    auto m = fds_model();
    m->desc.mods = &ops;
    launcher_set_view(m.get(), VIEW_MODS);
    m->mods_tab = 0;
    draw_window_frames(m.get(), &theme, 700, 880, 4);
    ASSERT_EQ(children("##mod_feature_list").size(), 1u) << "the Features tab";
    const auto body = children("body");
    ASSERT_EQ(body.size(), 1u);
    EXPECT_LE(body[0]->ContentSize.x, body[0]->InnerRect.GetWidth() + 0.5f) << "a control runs past the window's edge";
}

// The game card in the whole launcher window with the shipped fonts: at the
// default width and the common shorter windows it does not scroll; where the
// cards stack, the artwork leaves the verdict, file and BIOS rows (the card's
// end) on screen.
TEST(GameCard, FitsTheWindowWithTheShippedFonts) {
    std::vector<float> tall_cards;
    for (const auto& [width, height] : {std::pair{1100, 880}, {1100, 768}, {1280, 800}, {700, 880}, {700, 768}, {700, 1400}, {700, 2000}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ImGuiFrames ui{float(width), float(height)};
        LauncherTheme theme;
        ASSERT_TRUE(use_shipped_fonts(&theme));
        auto m = fds_model();
        m->bios_accepted = false;   // as a BIOS path that does not open leaves it
        std::snprintf(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
        ASSERT_TRUE(launcher_bios_missing(m.get())) << "the card shows its BIOS rows";
        draw_window_frames(m.get(), &theme, width, height, 4);
        const auto game = children("game"), body = children("body");
        ASSERT_EQ(game.size(), 1u);
        ASSERT_EQ(body.size(), 1u);
        EXPECT_EQ(game[0]->ScrollMax.y, 0.0f);
        EXPECT_LE(game[0]->Pos.y + game[0]->Size.y, body[0]->Pos.y + body[0]->Size.y + 0.5f) << "the card's end is on screen";
        if (width < 820 && height >= 1400) tall_cards.push_back(game[0]->ContentSize.y);
    }
    ASSERT_EQ(tall_cards.size(), 2u);
    EXPECT_EQ(tall_cards[0], tall_cards[1]) << "the artwork stops growing in a taller window";
}

// HOTKEYS joins the right column on "psx" and spans both columns on "snes";
// a narrow page puts AUDIO under DISPLAY.
TEST(SettingsPage, WhereTheSectionsGo) {
    const std::string rom_cfg = test_scratch_dir("launcher_pages_settings") + "/rom.cfg";
    for (const char* console : {"psx", "snes"}) {
        ImGuiFrames ui(1100, 1400);
        GameDescriptor d = {};
        ASSERT_TRUE(launcher_descriptor_preset(console, &d));
        d.rom_cfg_path = rom_cfg.c_str();
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &d, "");
        for (int i = 0; i < 3; ++i) ui.frame([&] { draw_settings_page(m.get(), nullptr); });
        const auto right = children("set_r_hotkeys");
        const auto hotkeys = children("hotkeys");
        const auto left = children("set_l");
        ASSERT_EQ(hotkeys.size(), 1u) << console;
        ASSERT_EQ(left.size(), 1u) << console;
        if (!std::strcmp(console, "psx")) {
            EXPECT_EQ(right.size(), 1u);
            EXPECT_GT(hotkeys[0]->Pos.x, left[0]->Pos.x + left[0]->Size.x);
        } else {
            EXPECT_TRUE(right.empty());
            EXPECT_FLOAT_EQ(hotkeys[0]->Pos.x, left[0]->Pos.x);
            EXPECT_GT(hotkeys[0]->Size.x, 1000);
        }
    }
    ImGuiFrames ui(600, 1400);
    auto m = fds_model();
    for (int i = 0; i < 3; ++i) ui.frame([&] { draw_settings_page(m.get(), nullptr); });
    const auto left = children("set_l"), right = children("set_r");
    ASSERT_EQ(left.size(), 1u);
    ASSERT_GE(right.size(), 1u);
    EXPECT_FALSE(settings_two_columns());
    EXPECT_FLOAT_EQ(right[0]->Pos.x, left[0]->Pos.x);
    EXPECT_GT(right[0]->Pos.y, left[0]->Pos.y + left[0]->Size.y);
}

// The pictures the build draws for the picture slots load as RGBA with a
// shape in them (some opaque and some transparent pixels).
TEST(Pictures, EverySlotThatTheBuildFillsLoads) {
    for (const char* name : {"verdict_ok", "verdict_warn", "verdict_bad", "verdict_none", "memcard", "cart_empty",
                             "cart_red", "cart_blue", "cart_yellow", "cart_green", "tpak_empty", "pad_nes", "pad",
                             "brand_nes", "brand_mark"}) {
        const std::string path = std::string(TARVOLINE_ASSETS) + "/img/" + name + ".tga";
        int w = 0, h = 0;
        uint8_t* rgba = image_load_rgba(path.c_str(), &w, &h);
        ASSERT_NE(rgba, nullptr) << path;
        int opaque = 0, clear = 0;
        for (int i = 0; i < w * h; ++i) {
            opaque += rgba[i * 4 + 3] == 255;
            clear += rgba[i * 4 + 3] == 0;
        }
        std::free(rgba);
        EXPECT_GT(opaque, w * h / 10) << name;
        EXPECT_GT(clear, 0) << name;
    }
}

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The texts one frame of body drew, as ImGui's log records them.
std::string drawn_text(ImGuiFrames& ui, const std::function<void()>& body) {
    std::string text;
    ui.frame([&] {
        ImGui::LogToBuffer();
        body();
        text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    return text;
}

}  // namespace

// A rebinding the binding file did not take (a full disk): the controls page
// says why and keeps the key the file holds; the next saved change clears it.
TEST(ControlsPage, ABindingTheFileDidNotTakeIsShownUndone) {
    static const std::string dir = test_scratch_dir("launcher_pages_binds");
    static const std::string keybinds = dir + "/keybinds.ini", rom_cfg = dir + "/rom.cfg";
    std::remove(keybinds.c_str());
    binding_files_forget();
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.keybinds_path = keybinds.c_str();
    d.rom_cfg_path = rom_cfg.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, "");
    launcher_binds_load(m.get());   // as the window does when it opens
    const std::string before = slurp(keybinds);
    ASSERT_NE(before.find("a = Z\n"), std::string::npos);
    SDL_Event q = {};
    q.type = SDL_KEYDOWN;
    q.key.keysym.scancode = SDL_SCANCODE_Q;

    ImGuiFrames ui(1100, 880);
    const auto page = [&] { draw_controller_config_page(m.get(), nullptr); };
    const std::string failure = "Could not save " + keybinds + " (No space left on device); the change was undone.";
    launcher_capture_key(m.get(), 4);   // player 1's A
    file_replace_sys.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
    EXPECT_TRUE(launcher_capture_event(m.get(), &q));
    file_replace_sys = file_replace_default_ops();
    EXPECT_NE(drawn_text(ui, page).find(failure), std::string::npos);
    EXPECT_STREQ(m->binds.labels.key_primary[0][4], "Z");
    EXPECT_EQ(slurp(keybinds), before);

    launcher_capture_key(m.get(), 4);
    EXPECT_TRUE(launcher_capture_event(m.get(), &q));
    EXPECT_EQ(drawn_text(ui, page).find("Could not save"), std::string::npos);
    EXPECT_STREQ(m->binds.labels.key_primary[0][4], "Q");
    EXPECT_NE(slurp(keybinds).find("a = Q\n"), std::string::npos);
}
