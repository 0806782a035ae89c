// Every page and dialog of every console profile, drawn with the shipped
// fonts at 700, 1100 and 1600 pixels wide: no label may be wider or taller
// than the frame it is drawn in, and no panel may hold content wider than
// itself. ImGui clips such a label silently, so the test links with --wrap on
// ImGui::RenderTextClipped (what buttons, combos, selectables and tabs draw
// their labels with) and records every label that does not fit the box it is
// clipped to. Every other text is followed through ImDrawList::AddText
// (--wrap): a plain text or a page's drawn text that runs past its clip
// rectangle shows cut mid-glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/netplay/netplay_draw.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "launcher/services/picker.h"
#include "mod_manager/mod_host_ops.h"
#include "platform/imgui/imgui_compat.h"
#include "tests/launcher/pages/render_text_hook.h"
#include "tests/launcher/netplay/fake_netplay.h"
#include "tests/support/test_dir.h"

namespace {

std::vector<std::string>* clipped_labels;
std::vector<std::string>* cut_texts;
std::vector<std::string>* drawn_texts;

}  // namespace

#define ADD_TEXT _ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4
extern "C" void RENDER_TEXT_JOIN(__real_, ADD_TEXT)(ImDrawList*, const ImFont*, float, const ImVec2&, ImU32, const char*,
                                                    const char*, float, const ImVec4*);

// Every text ImGui draws (plain text, and what pages put on a draw list) ends
// here: one that runs past the right edge of its clip rectangle is cut mid-glyph.
extern "C" void RENDER_TEXT_JOIN(__wrap_, ADD_TEXT)(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos,
                                                    ImU32 col, const char* begin, const char* end, float wrap,
                                                    const ImVec4* clip) {
    if (drawn_texts && begin) drawn_texts->push_back(std::string(begin, end ? end : begin + std::strlen(begin)));
    if (cut_texts && begin) {
        const char* stop = end ? end : begin + std::strlen(begin);
        const ImFont* f = font ? font : list->_Data->Font;
        const float s = size > 0 ? size : list->_Data->FontSize;
        const float w = f->CalcTextSizeA(s, FLT_MAX, wrap, begin, stop).x;
        const ImVec4 box = clip ? *clip : list->_CmdHeader.ClipRect;
        if (begin < stop && pos.x + w > box.z + 0.5f) cut_texts->push_back(std::string(begin, stop));
    }
    RENDER_TEXT_JOIN(__real_, ADD_TEXT)(list, font, size, pos, col, begin, end, wrap, clip);
}

// The short form pages call draws in the current font; inside ImGui it does not pass the wrap above.
#define ADD_TEXT_SHORT _ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_
extern "C" void RENDER_TEXT_JOIN(__wrap_, ADD_TEXT_SHORT)(ImDrawList* list, const ImVec2& pos, ImU32 col,
                                                          const char* begin, const char* end) {
    RENDER_TEXT_JOIN(__wrap_, ADD_TEXT)(list, nullptr, 0.0f, pos, col, begin, end, 0.0f, nullptr);
}


// Where ImGui would put the text (its own rule), and whether it leaves the clip box.
extern "C" void RENDER_TEXT_CLIPPED_WRAP(const ImVec2& pos_min, const ImVec2& pos_max, const char* text,
                                         const char* text_end, const ImVec2* known, const ImVec2& align,
                                         const ImRect* clip) {
    const char* shown_end = ImGui::FindRenderedTextEnd(text, text_end);
    const ImVec2 size = known ? *known : ImGui::CalcTextSize(text, shown_end, false);
    ImVec2 pos = pos_min;
    if (align.x > 0) pos.x = std::max(pos.x, pos.x + (pos_max.x - pos.x - size.x) * align.x);
    if (align.y > 0) pos.y = std::max(pos.y, pos.y + (pos_max.y - pos.y - size.y) * align.y);
    const ImVec2 lo = clip ? clip->Min : pos_min, hi = clip ? clip->Max : pos_max;
    const float slack = 0.5f;
    if (clipped_labels && shown_end > text &&
        (pos.x + size.x > hi.x + slack || pos.y + size.y > hi.y + slack || pos.x < lo.x - slack || pos.y < lo.y - slack))
        clipped_labels->push_back(std::string(text, shown_end));
    RENDER_TEXT_CLIPPED_REAL(pos_min, pos_max, text, text_end, known, align, clip);
}

namespace {

const char* const PROFILES[] = {"snes", "psx", "gba", "n64", "nes", "genesis", "gb", "gbc", "nds", "smsgg", "vb"};
const int WIDTHS[] = {700, 1100, 1600};
constexpr int HEIGHT = 800;

// A mod table with one feature and one package, so the Mods view has rows.
struct one_mod {
    ModFeatureInfo feature{};
    ModPackageInfo package{};
    ModHostOps ops{};
    one_mod() {
        std::snprintf(feature.package_id, sizeof feature.package_id, "kelvo.widescreen");
        std::snprintf(feature.feature_id, sizeof feature.feature_id, "wide");
        std::snprintf(feature.name, sizeof feature.name, "Widescreen");
        std::snprintf(feature.group, sizeof feature.group, "Display");
        std::snprintf(feature.package_name, sizeof feature.package_name, "Widescreen for the whole adventure, every area of it");
        std::snprintf(feature.version, sizeof feature.version, "1.2.3");
        std::snprintf(package.id, sizeof package.id, "kelvo.widescreen");
        std::snprintf(package.name, sizeof package.name, "Widescreen for the whole adventure");
        std::snprintf(package.version, sizeof package.version, "1.2.3");
        std::snprintf(package.author, sizeof package.author, "Kelvo and the widescreen team");
        ops.user = ModUser(reinterpret_cast<uintptr_t>(this));
        ops.feature_count = [](ModUser) { return int32_t(1); };
        ops.get_feature = [](ModUser u, int32_t i, ModFeatureInfo* out) -> int32_t {
            if (i != 0) return 0;
            *out = reinterpret_cast<one_mod*>(u)->feature;
            return 1;
        };
        ops.package_count = [](ModUser) { return int32_t(1); };
        ops.get_package = [](ModUser u, int32_t i, ModPackageInfo* out) -> int32_t {
            if (i != 0) return 0;
            *out = reinterpret_cast<one_mod*>(u)->package;
            return 1;
        };
        ops.last_error = [](ModUser) { return ""; };
        // What the Features tab needs; the feature has no options.
        ops.get_option = [](ModUser, const char*, const char*, int32_t, ModOptionInfo*) { return int32_t(0); };
        ops.set_feature_enabled = [](ModUser, const char*, const char*, int32_t) { return int32_t(1); };
        ops.set_option_value = [](ModUser, const char*, const char*, const char*, const char*) { return int32_t(1); };
    }
};

// Windows and cards whose content ran past their right edge this frame. The
// content region already leaves out a vertical scrollbar, so content under the
// scrollbar counts; a window that scrolls sideways may be wider than itself.
std::vector<std::string> overflowing_panels() {
    std::vector<std::string> out;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_HorizontalScrollbar)) continue;
        const float over = w->DC.CursorMaxPos.x - w->ContentRegionRect.Max.x;
        if (over > 0.5f) out.push_back(std::string(w->Name) + " by " + std::to_string(int(over + 0.5f)) + " px");
    }
    // A table column clips what runs past it, so a cell can hide half a button.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
        const ImGuiTable* t = g.Tables.TryGetMapData(i);
        if (!t || t->LastFrameActive != g.FrameCount) continue;
        for (int c = 0; c < t->ColumnsCount; ++c) {
            const ImGuiTableColumn& col = t->Columns[c];
            const float over = std::max(col.ContentMaxXFrozen, col.ContentMaxXUnfrozen) - col.WorkMaxX;
            if (col.IsVisibleX && over > 0.5f)
                out.push_back(std::string(t->OuterWindow->Name) + " table column " + std::to_string(c) + " by " +
                              std::to_string(int(over + 0.5f)) + " px");
        }
    }
    return out;
}

// One thing to look at: a view, or a dialog over the dashboard.
struct scene {
    const char* name;
    bool netplay;
    std::function<void(LauncherModel*)> set;
};

const scene SCENES[] = {
    {"dashboard", false, [](LauncherModel*) {}},
    {"settings", false, [](LauncherModel* m) { launcher_set_view(m, VIEW_SETTINGS); }},
    {"controller", false, [](LauncherModel* m) { launcher_open_controller_page(m, 0); }},
    {"controller, key asked for", false, [](LauncherModel* m) {
         launcher_open_controller_page(m, 0);
         launcher_capture_key(m, 0);
     }},
    {"controller, pad button asked for", false, [](LauncherModel* m) {
         launcher_set_input_source(m, 0, 2, 0, "Wireless Controller", "030000004c050000cc09000011810000");
         launcher_open_controller_page(m, 0);
         launcher_capture_pad(m, 0);
     }},
    {"controller, shortcut asked for", false, [](LauncherModel* m) {
         launcher_open_controller_page(m, 0);
         launcher_capture_host_shortcut(m, 0, false);
     }},
    {"settings, hotkey asked for", false, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_SETTINGS);
         launcher_capture_hotkey(m, 0);
     }},
    {"mod features", false, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_MODS);
         m->mods_tab = 0;
     }},
    {"mod packages", false, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_MODS);
         m->mods_tab = 1;
     }},
    {"assist tools", false, [](LauncherModel* m) { launcher_set_view(m, VIEW_ASSIST_TOOLS); }},
    {"credits", false, [](LauncherModel* m) { launcher_set_view(m, VIEW_CREDITS); }},
    {"skip launcher", false, [](LauncherModel* m) { m->skip_launcher_prompt = true; }},
    {"restore defaults", false, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_SETTINGS);
         m->restore_defaults_prompt = true;
     }},
    {"switch bios", false, [](LauncherModel* m) { m->switch_bios_prompt = true; }},
    {"bios not ready", false, [](LauncherModel* m) { m->bios_not_ready_prompt = true; }},
    {"fmv optimize", false, [](LauncherModel* m) { m->fmv_optimize_prompt = true; }},
    {"fmv timing", false, [](LauncherModel* m) { m->fmv_timing_prompt = true; }},
    {"first-run setup", false, [](LauncherModel* m) { m->setup_needed = true; }},
    {"built-in browser", false, [](LauncherModel* m) {
         PickerRequest r{};
         r.title = "Select Disk";
         picker_begin_builtin(r, m->game_path);
     }},
    {"netplay mode", true, [](LauncherModel* m) { launcher_set_view(m, VIEW_NETPLAY_MODE); }},
    {"sign in", true, [](LauncherModel* m) { launcher_set_view(m, VIEW_SIGN_IN); }},
    {"lobby browser", true, [](LauncherModel* m) { launcher_set_view(m, VIEW_LOBBY_BROWSER); }},
    {"lobby", true, [](LauncherModel* m) { launcher_set_view(m, VIEW_LOBBY); }},
    {"player name", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY_BROWSER);
         netplay_pages(m).st.name_dialog_open = true;
     }},
    {"network settings", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY_BROWSER);
         netplay_network_settings_open(netplay_pages(m).st, netplay_provider(m));
     }},
    {"host lobby", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY_BROWSER);
         netplay_pages(m).st.host_lobby_open = true;
     }},
    {"join password", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY_BROWSER);
         netplay_pages(m).st.join_lobby_open = true;
     }},
    {"join direct", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY_BROWSER);
         netplay_pages(m).st.join_direct_open = true;
     }},
    {"automatch", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY_BROWSER);
         netplay_pages(m).st.automatch_open = true;
     }},
    {"report", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY);
         netplay_report_open(netplay_pages(m).st, "m1", "Ann");
     }},
    {"moderation list", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY);
         netplay_pages(m).moderation_open = true;
     }},
    {"lobby settings", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY);
         netplay_lobby_settings_open(netplay_pages(m).st);
     }},
    {"lobby mods", true, [](LauncherModel* m) {
         launcher_set_view(m, VIEW_LOBBY);
         netplay_pages(m).st.lobby_mods_open = true;
     }},
};

// The lobby browser and its dialogs list lobbies; the rest sit in a lobby.
bool m_is_browser(const scene& s) {
    for (const char* name : {"lobby browser", "player name", "network settings", "host lobby", "join password",
                             "join direct", "automatch", "netplay mode", "sign in"})
        if (!std::strcmp(s.name, name)) return true;
    return false;
}

}  // namespace

TEST(LabelFit, EveryPageAndDialogOfEveryProfileAtThreeWidths) {
    const std::string fonts = std::string(TARVOLINE_ASSETS) + "/fonts/";
    const std::string ui = fonts + "LatoLatin-Regular.ttf", japanese = fonts + "NotoSansJP-Subset.ttf",
                      symbols = fonts + "NotoSansSymbols2-Regular.ttf";
    const std::string rom_cfg = test_scratch_dir("label_fit") + "/rom.cfg";
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = 100 + key;
    one_mod mods;
    std::vector<std::string> failures;
    {
        // The hook sees a label that cannot fit, and leaves one that fits alone.
        std::vector<std::string> seen;
        clipped_labels = &seen;
        io.DisplaySize = ImVec2(400, 300);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // The second frame has the scrollbar the first one's content asked for.
        for (int frame = 0; frame < 2; ++frame) {
            seen.clear();
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("probe");
            ImGui::Button("A label far wider than its button##probe", ImVec2(60, 30));
            ImGui::Button("Fits", ImVec2(200, 30));
            ImGui::Button("Too tall", ImVec2(200, 8));
            // A card or table column narrower than its button is flagged; a scrolled list filling its width is not.
            ImGui::BeginChild("narrow", ImVec2(100, 60), true);
            ImGui::Button("##wide", ImVec2(150, 20));
            ImGui::EndChild();
            if (ImGui::BeginTable("cut", 1, ImGuiTableFlags_SizingFixedFit)) {
                ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 50);
                ImGui::TableNextColumn();
                ImGui::Button("##in a cell", ImVec2(100, 20));
                ImGui::EndTable();
            }
            ImGui::BeginChild("scrolled", ImVec2(200, 60), true);
            for (int i = 0; i < 10; ++i) ImGui::Button("##row", ImVec2(-FLT_MIN, 20));
            ImGui::EndChild();
            ImGui::End();
            ImGui::Render();
        }
        clipped_labels = nullptr;
        ASSERT_EQ(seen, (std::vector<std::string>{"A label far wider than its button", "Too tall"}));
        const std::vector<std::string> panels = overflowing_panels();
        ASSERT_EQ(panels.size(), 2u);
        EXPECT_NE(panels[0].find("narrow"), std::string::npos) << panels[0];
        EXPECT_NE(panels[1].find("probe table column 0 by 50 px"), std::string::npos) << panels[1];
    }
    for (const char* profile : PROFILES) {
        LauncherTheme theme;
        launcher_theme(&theme, profile);
        ImVec4 colors[17];
        for (int i = 0; i < 17; ++i) colors[i] = ImVec4(theme.colors[i].r, theme.colors[i].g, theme.colors[i].b, theme.colors[i].a);
        launcher_fonts_build(colors, theme.metrics, 1.0f, LauncherFontPaths{ui.c_str(), japanese.c_str(), symbols.c_str(), ""},
                             nullptr);
        ASSERT_NE(std::string(io.Fonts->Fonts[0]->ConfigData->Name).find("Lato"), std::string::npos) << "the shipped font";
        for (const scene& s : SCENES) {
            for (int width : WIDTHS) {
                FakeNetplay fake;
                fake_netplay_load_scenario(fake, m_is_browser(s) ? "lobbies" : "host in lobby");
                NetplayProvider provider = fake_netplay_provider(fake);
                GameDescriptor d = {};
                launcher_descriptor_preset(profile, &d);
                d.rom_cfg_path = rom_cfg.c_str();
                d.mods = &mods.ops;
                if (s.netplay) {
                    d.netplay_enabled = 1;
                    d.netplay = &provider;
                }
                auto m = std::make_unique<LauncherModel>();
                netplay_pages_reset();
                launcher_model_init(m.get(), nullptr, &d, "");
                s.set(m.get());
                io.DisplaySize = ImVec2(float(width), float(HEIGHT));
                std::vector<std::string> clipped, overflowing;
                // Dialogs open and size themselves over the first frames; the last one counts.
                for (int frame = 0; frame < 4; ++frame) {
                    clipped.clear();
                    clipped_labels = frame == 3 ? &clipped : nullptr;
                    cut_texts = frame == 3 ? &clipped : nullptr;
                    io.DeltaTime = 1.0f / 60;
                    ImGui::NewFrame();
                    draw_launcher_window(m.get(), &theme, width, HEIGHT);
                    ImGui::Render();
                    if (frame == 3) overflowing = overflowing_panels();
                }
                clipped_labels = nullptr;
                cut_texts = nullptr;
                builtin_browser().open = false;
                for (const std::string& label : std::set<std::string>(clipped.begin(), clipped.end()))
                    failures.push_back(std::string(profile) + " / " + s.name + " @" + std::to_string(width) + ": \"" + label + "\"");
                for (const std::string& panel : overflowing)
                    failures.push_back(std::string(profile) + " / " + s.name + " @" + std::to_string(width) + ": panel " + panel);
            }
        }
    }
    ImGui::DestroyContext();
    std::string all;
    for (const std::string& f : failures) all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " labels or panels wider than their frames:\n" << all;
}

// The dashboard of this program (a disk build that checks no image) with a
// chosen image and player 2 on an unplugged gamepad, drawn with the shipped
// fonts and with ImGui's built-in one (what the launcher falls back to without
// its font files): the game card's verdict and the player cards' status beside
// Configure end in an ellipsis where they do not fit, never at the card's edge.
TEST(LabelFit, DashboardTextsEndInAnEllipsisWithEitherFont) {
    const std::string fonts = std::string(TARVOLINE_ASSETS) + "/fonts/";
    const std::string ui = fonts + "LatoLatin-Regular.ttf", japanese = fonts + "NotoSansJP-Subset.ttf",
                      symbols = fonts + "NotoSansSymbols2-Regular.ttf";
    const std::string rom_cfg = test_scratch_dir("label_fit_dashboard") + "/rom.cfg";
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = 100 + key;
    LauncherTheme theme;
    launcher_theme(&theme, "nes");
    ImVec4 colors[17];
    for (int i = 0; i < 17; ++i) colors[i] = ImVec4(theme.colors[i].r, theme.colors[i].g, theme.colors[i].b, theme.colors[i].a);
    std::vector<std::string> failures;
    const struct {
        const char* name;
        LauncherFontPaths paths;
    } FONTS[] = {{"shipped fonts", {ui.c_str(), japanese.c_str(), symbols.c_str(), ""}}, {"built-in font", {"", "", "", ""}}};
    for (const auto& font : FONTS) {
        launcher_fonts_build(colors, theme.metrics, 1.0f, font.paths, nullptr);
        for (int width : WIDTHS) {
            static const char* const disk_patterns[] = {"*.fds"};
            GameDescriptor d = {};
            launcher_descriptor_preset("nes", &d);
            d.console_display_name = "FAMICOM DISK SYSTEM";
            d.media_noun = "Disk";
            d.bios_name = "FDS BIOS";
            d.bios_required = 1;
            d.game_patterns = disk_patterns;
            d.game_pattern_count = 1;
            d.rom_cfg_path = rom_cfg.c_str();
            d.crc32_given = 0;
            d.sha1_count = 0;
            d.sha256_count = 0;
            auto m = std::make_unique<LauncherModel>();
            launcher_model_init(m.get(), nullptr, &d, "");
            m->game_selected = true;
            std::snprintf(m->game_name, sizeof m->game_name, "demo.fds");
            launcher_set_input_source(m.get(), 1, 2, 0, "Wireless Controller", "030000004c050000cc09000011810000");
            char verdict[64];
            ASSERT_TRUE(game_card_verdict(m.get(), verdict, sizeof verdict));
            ASSERT_STREQ(verdict, "Not checked: any image plays");
            io.DisplaySize = ImVec2(float(width), float(HEIGHT));
            std::vector<std::string> cut, drawn;
            for (int frame = 0; frame < 4; ++frame) {
                cut.clear();
                drawn.clear();
                cut_texts = frame == 3 ? &cut : nullptr;
                drawn_texts = frame == 3 ? &drawn : nullptr;
                io.DeltaTime = 1.0f / 60;
                ImGui::NewFrame();
                draw_launcher_window(m.get(), &theme, width, HEIGHT);
                ImGui::Render();
            }
            cut_texts = nullptr;
            drawn_texts = nullptr;
            const std::string where = std::string(font.name) + " @" + std::to_string(width);
            for (const std::string& text : std::set<std::string>(cut.begin(), cut.end()))
                failures.push_back(where + ": \"" + text + "\"");
            // Shortened, each is still there: whole, or its start with the ellipsis.
            for (const char* whole : {"Not checked: any image plays", "not connected"}) {
                const bool shown = std::any_of(drawn.begin(), drawn.end(), [&](const std::string& t) {
                    if (t == whole) return true;
                    const std::string ellipsis = "\xE2\x80\xA6";
                    return t.size() > ellipsis.size() + 2 && t.compare(t.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0 &&
                           std::string(whole).compare(0, t.size() - ellipsis.size(), t, 0, t.size() - ellipsis.size()) == 0;
                });
                if (!shown) failures.push_back(where + ": \"" + whole + "\" not drawn");
            }
        }
    }
    ImGui::DestroyContext();
    std::string all;
    for (const std::string& f : failures) all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " texts cut at their frame's edge:\n" << all;
}
