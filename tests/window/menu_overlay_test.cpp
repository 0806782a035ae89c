// The menu overlay on a real SDL renderer under SDL's dummy video driver:
// which ImGui windows a frame draws at each width, the backdrop's darkening,
// the renderer state left behind, the toast's lifetime, the value texts and
// typed emoji in a text row.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/services/emoji.h"
#include "mod_manager/mod_host_ops.h"
#include "platform/imgui/imgui_compat.h"
#include "runner/cyc/window/menu_overlay.h"

namespace {

const bool dummy_video = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    return true;
}();

runtime_settings settings;
void no_op() {}
bool written(char*, size_t) { return true; }
uint32_t frame_zero() { return 0; }
uint64_t clock_zero() { return 1000; }

constexpr uint8_t PICTURE_R = 200, PICTURE_G = 120, PICTURE_B = 40;

// A package whose texts bring Japanese and an emoji (U+1F3AE), one name too
// long for any row, and an option whose choices are Japanese.
const char* const PACKAGE_NAME = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xF0\x9F\x8E\xAE";   // テスト🎮
const char* const LONG_NAME =
    "\xE3\x83\xAF\xE3\x82\xA4\xE3\x83\x89 Widescreen for every area, the castles and the caves, with its "
    "enemies kept alive \xF0\x9F\x8E\xAE";
int32_t fake_feature_count(ModUser) { return 2; }
int32_t fake_get_feature(ModUser, int32_t index, ModFeatureInfo* out) {
    if (index < 0 || index > 1) return 0;
    *out = ModFeatureInfo{};
    std::snprintf(out->package_id, sizeof out->package_id, "pkg");
    std::snprintf(out->feature_id, sizeof out->feature_id, "f%d", int(index));
    std::snprintf(out->name, sizeof out->name, "%s", index == 0 ? PACKAGE_NAME : LONG_NAME);
    std::snprintf(out->description, sizeof out->description, "\xE8\xAA\xAC\xE6\x98\x8E \xF0\x9F\x8E\xAE");  // 説明 🎮
    out->enabled = 1;
    return 1;
}
int32_t fake_get_option(ModUser, const char*, const char* feature, int32_t index, ModOptionInfo* out) {
    if (std::strcmp(feature, "f0") || index != 0) return 0;
    *out = ModOptionInfo{};
    std::snprintf(out->id, sizeof out->id, "mode");
    std::snprintf(out->label, sizeof out->label, "\xE3\x83\xA2\xE3\x83\xBC\xE3\x83\x89");   // モード
    std::snprintf(out->current_value, sizeof out->current_value, "hi");
    out->type = 1;
    out->choice_count = 2;
    return 1;
}
int32_t fake_get_choice(ModUser, const char*, const char*, const char*, int32_t index, ModChoiceInfo* out) {
    if (index < 0 || index > 1) return 0;
    std::snprintf(out->value, sizeof out->value, "%s", index ? "hi" : "lo");
    std::snprintf(out->label, sizeof out->label, "%s", index ? "\xE9\xAB\x98\xE3\x81\x84" : "\xE4\xBD\x8E\xE3\x81\x84");
    return 1;
}
ModHostOps fake_mods_table() {
    ModHostOps t{};
    t.feature_count = fake_feature_count;
    t.get_feature = fake_get_feature;
    t.get_option = fake_get_option;
    t.get_choice = fake_get_choice;
    return t;
}
const ModHostOps fake_mods = fake_mods_table();

// Emoji as plain squares, whatever colour font the machine has.
bool square_emoji(void*, const char*, size_t, int size, EmojiImage* out) {
    out->width = out->height = size;
    out->pixels.assign(size_t(size) * size_t(size) * 4, 0xFF);
    return true;
}
const EmojiRenderer square_renderer = {"squares", square_emoji, nullptr};

struct overlay_fixture : ::testing::Test {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;

    void open(int width, int height, const ModHostOps* mods = nullptr) {
        emoji_reset();
        emoji_set_renderer(&square_renderer);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("overlay", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        settings_defaults(&settings);
        const runtime_menu_hooks hooks = {&settings, nullptr,    0,       no_op,   written, no_op,   frame_zero,
                                          clock_zero, "Overlay", nullptr, nullptr, mods,    "",      nullptr};
        ASSERT_TRUE(runtime_menu_create(window, renderer, &hooks));
    }
    void TearDown() override {
        runtime_menu_destroy();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // The game's picture as the window draws it: a logical size with its viewport.
    void draw_picture() {
        SDL_RenderSetLogicalSize(renderer, 256, 240);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, PICTURE_R, PICTURE_G, PICTURE_B, 255);
        SDL_RenderFillRect(renderer, nullptr);
    }
    uint32_t output_pixel(int x, int y) {
        SDL_Rect viewport;
        SDL_RenderGetViewport(renderer, &viewport);
        int lw = 0, lh = 0;
        SDL_RenderGetLogicalSize(renderer, &lw, &lh);
        SDL_RenderSetLogicalSize(renderer, 0, 0);
        SDL_RenderSetViewport(renderer, nullptr);
        uint32_t pixel = 0;
        const SDL_Rect one = {x, y, 1, 1};
        EXPECT_EQ(SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0) << SDL_GetError();
        SDL_RenderSetLogicalSize(renderer, lw, lh);
        SDL_RenderSetViewport(renderer, &viewport);
        return pixel;
    }
};

struct width_case {
    int width;
    bool two_panes;
};

class OverlayWidths : public overlay_fixture, public ::testing::WithParamInterface<width_case> {};

TEST_P(OverlayWidths, PanesFollowTheWindowWidth) {
    open(GetParam().width, 480);
    runtime_menu_toggle();
    draw_picture();
    runtime_menu_draw();
    EXPECT_TRUE(imgui_compat::window_drawn("##vormel-runtime-ui"));
    EXPECT_EQ(imgui_compat::window_drawn("##sections"), GetParam().two_panes);
    EXPECT_EQ(imgui_compat::window_drawn("##items"), GetParam().two_panes);
    EXPECT_EQ(imgui_compat::window_drawn("##content"), !GetParam().two_panes);
    EXPECT_FALSE(imgui_compat::window_drawn("##vormel-runtime-ui-toast"));
}

INSTANTIATE_TEST_SUITE_P(Widths, OverlayWidths, ::testing::Values(width_case{700, true}, width_case{600, false}),
                         [](const auto& row) { return "Width" + std::to_string(row.param.width); });

TEST_F(overlay_fixture, BackdropDarkensThePictureAndTheRendererIsLeftAsFound) {
    open(700, 480);
    runtime_menu_toggle();
    draw_picture();
    SDL_Rect viewport_before;
    SDL_RenderGetViewport(renderer, &viewport_before);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    runtime_menu_draw();

    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    EXPECT_EQ(lw, 256);
    EXPECT_EQ(lh, 240);
    SDL_Rect viewport_after;
    SDL_RenderGetViewport(renderer, &viewport_after);
    EXPECT_TRUE(SDL_RectEquals(&viewport_before, &viewport_after));
    SDL_BlendMode mode;
    SDL_GetRenderDrawBlendMode(renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE);

    // Outside the panel (24-pixel margin at the top), inside the picture.
    const uint32_t pixel = output_pixel(350, 4);
    const double keep = 1.0 - 150.0 / 255.0;
    EXPECT_NEAR(double((pixel >> 16) & 0xFF), PICTURE_R * keep, 2.0);
    EXPECT_NEAR(double((pixel >> 8) & 0xFF), PICTURE_G * keep, 2.0);
    EXPECT_NEAR(double(pixel & 0xFF), PICTURE_B * keep, 2.0);
}

// The build places the launcher's fonts beside this test as beside the program.
TEST_F(overlay_fixture, MenuDrawsWithTheLaunchersUiFont) {
    open(700, 480);
    runtime_menu_toggle();
    draw_picture();
    runtime_menu_draw();
    const ImFont* font = ImGui::GetFont();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetDebugName(), "LatoLatin-Regular.ttf");
    // Proportional, unlike ImGui's built-in monospaced font.
    EXPECT_LT(font->FindGlyph('i')->AdvanceX * 2, font->FindGlyph('W')->AdvanceX);
}

TEST_F(overlay_fixture, NoticeShowsWhileClosedAndNothingDrawsWithoutIt) {
    open(700, 480);
    draw_picture();
    runtime_menu_draw();   // closed, no notice: the picture stays untouched
    EXPECT_EQ(output_pixel(350, 4) & 0xFFFFFF, uint32_t(PICTURE_R << 16 | PICTURE_G << 8 | PICTURE_B));
    runtime_menu_notice("STATE SAVED", "");
    runtime_menu_draw();   // an auto-sized window measures itself unseen in its first frame
    runtime_menu_draw();
    EXPECT_TRUE(imgui_compat::window_drawn("##vormel-runtime-ui-toast"));
    EXPECT_FALSE(imgui_compat::window_drawn("##vormel-runtime-ui"));
    EXPECT_NE(output_pixel(350, 30) & 0xFFFFFF, uint32_t(PICTURE_R << 16 | PICTURE_G << 8 | PICTURE_B));
}

TEST_F(overlay_fixture, ToastLastsNinetyDrawnFramesOfAnOpenMenu) {
    open(700, 480);
    SettingsMenu* menu = runtime_menu_model();
    runtime_menu_toggle();
    settings_menu_input(menu, MENU_NAV_ACCEPT, true, false);   // Display
    settings_menu_input(menu, MENU_NAV_ACCEPT, true, false);   // Fullscreen: Windowed -> Borderless
    ASSERT_STREQ(menu->toast, "Saved");
    for (int i = 0; i < 89; ++i) runtime_menu_draw();
    EXPECT_EQ(menu->toast_frames, 1);
    runtime_menu_toggle();
    runtime_menu_notice("DISK", "");   // drawn while closed: the toast does not count down
    runtime_menu_draw();
    EXPECT_EQ(menu->toast_frames, 1);
    runtime_menu_toggle();
    runtime_menu_draw();
    EXPECT_EQ(menu->toast_frames, 0);
}

// Glyphs drawn in the accent colour (four textured vertices each), and those
// whose centre lies inside a rectangle.
struct accent_glyphs {
    int total = 0;
    int inside = 0;
};

accent_glyphs count_accent_glyphs(const ImVec4& box) {
    const ImU32 accent = IM_COL32(0xE5, 0x32, 0x27, 0xFF);
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    accent_glyphs out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size;) {
            if (v[i].col != accent || (v[i].uv.x == white.x && v[i].uv.y == white.y)) {
                ++i;
                continue;
            }
            out.total += 1;
            const float x = (v[i].pos.x + v[i + 2].pos.x) * 0.5f, y = (v[i].pos.y + v[i + 2].pos.y) * 0.5f;
            if (x >= box.x && x <= box.z && y >= box.y && y <= box.w) out.inside += 1;
            i += 4;
        }
    }
    return out;
}

// The button-coloured vertices of the panel itself (the rows' buttons live in
// child windows): the footer's Resume button.
ImVec4 resume_button() {
    const ImU32 button = IM_COL32(0x20, 0x23, 0x27, 0xFF);
    ImVec4 box(1e9f, 1e9f, -1e9f, -1e9f);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        if (!list->_OwnerName || std::strcmp(list->_OwnerName, "##vormel-runtime-ui") != 0) continue;
        for (const ImDrawVert& vert : list->VtxBuffer)
            if (vert.col == button)
                box = ImVec4(std::min(box.x, vert.pos.x), std::min(box.y, vert.pos.y), std::max(box.z, vert.pos.x),
                             std::max(box.w, vert.pos.y));
    }
    return box;
}

// A refusal's reason at the default window size: every glyph of it drawn,
// none of them under the Resume button.
TEST_F(overlay_fixture, LongToastIsWholeAndClearOfResumeAtTheDefaultWindow) {
    open(768, 720);
    SettingsMenu* menu = runtime_menu_model();
    runtime_menu_toggle();
    draw_picture();
    runtime_menu_draw();
    const accent_glyphs without = count_accent_glyphs(ImVec4(0, 0, -1, -1));
    const char* reason = "HD pack asset is missing or is a link: packs/hd/assets/hires.txt (the pack cannot be used)";
    settings_menu_toast(menu, reason);
    draw_picture();
    runtime_menu_draw();
    const ImVec4 resume = resume_button();
    ASSERT_LT(resume.x, resume.z) << "no Resume button found";
    const accent_glyphs with = count_accent_glyphs(resume);
    int glyphs = 0;
    for (const char* c = reason; *c; ++c) glyphs += *c != ' ';
    EXPECT_EQ(with.total - without.total, glyphs);
    EXPECT_EQ(with.inside, 0);
}

// What the last rendered frame drew, read back from ImGui's draw data: each
// glyph's box with the part its clip rectangle leaves visible, and the
// buttons' frames (runs of vertices in the button colour).
struct drawn_glyph {
    ImVec4 box, visible;   // x0, y0, x1, y1
    ImVec2 uv;             // of its top-left corner: tells which glyph it is
    int list, order;       // draw list, and position in it
};
struct drawn_frame {
    std::vector<drawn_glyph> glyphs;
    std::vector<ImVec4> buttons;
};

ImVec4 box_of(const ImDrawVert* const* v, int n) {
    ImVec4 b(1e9f, 1e9f, -1e9f, -1e9f);
    for (int i = 0; i < n; ++i)
        b = ImVec4(std::min(b.x, v[i]->pos.x), std::min(b.y, v[i]->pos.y), std::max(b.z, v[i]->pos.x),
                   std::max(b.w, v[i]->pos.y));
    return b;
}
ImVec4 intersect(const ImVec4& a, const ImVec4& b) {
    return ImVec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}
bool overlaps(const ImVec4& a, const ImVec4& b, float by) {
    const ImVec4 i = intersect(a, b);
    return i.z - i.x > by && i.w - i.y > by;
}
bool inside(const ImVec4& inner, const ImVec4& outer, float slack) {
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.z <= outer.z + slack &&
           inner.w <= outer.w + slack;
}

drawn_frame read_frame() {
    const ImU32 button = IM_COL32(0x20, 0x23, 0x27, 0) & 0x00FFFFFF;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    drawn_frame out;
    const ImDrawData* data = ImGui::GetDrawData();
    // The notice window lies over the panel: what it covers is hidden, not overlapped.
    const ImGuiWindow* notice = ImGui::FindWindowByName("##vormel-runtime-ui-toast");
    int notice_list = -1;
    for (int l = 0; l < data->CmdListsCount && notice && notice->Active; ++l)
        if (data->CmdLists[l] == notice->DrawList) notice_list = l;
    const ImVec4 notice_box = notice_list < 0 ? ImVec4(0, 0, -1, -1)
                                              : ImVec4(notice->Pos.x, notice->Pos.y, notice->Pos.x + notice->Size.x,
                                                       notice->Pos.y + notice->Size.y);
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const ImDrawIdx* idx = list->IdxBuffer.Data;
        int order = 0;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            // Glyphs are textured quads: two triangles (a, b, c), (a, c, d).
            for (unsigned i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount;) {
                const ImDrawVert* a = &vtx[cmd.VtxOffset + idx[i]];
                const bool textured = a->uv.x != white.x || a->uv.y != white.y;
                if (!textured || i + 5 >= cmd.IdxOffset + cmd.ElemCount || idx[i + 3] != idx[i]) {
                    i += 3;
                    continue;
                }
                const ImDrawVert* quad[4] = {a, &vtx[cmd.VtxOffset + idx[i + 1]], &vtx[cmd.VtxOffset + idx[i + 2]],
                                             &vtx[cmd.VtxOffset + idx[i + 5]]};
                const ImVec4 box = box_of(quad, 4);
                const ImVec4 visible = intersect(box, cmd.ClipRect);
                const bool covered = l < notice_list && overlaps(visible, notice_box, 0.0f);
                if (visible.z > visible.x && visible.w > visible.y && !covered)
                    out.glyphs.push_back({box, visible, a->uv, l, order});
                order += 1;
                i += 6;
            }
        }
        // A button's frame: a run of vertices in the button colour (its
        // anti-aliased fringe shares the colour at alpha 0), less the fringe.
        for (int v = 0; v < list->VtxBuffer.Size;) {
            if ((vtx[v].col & 0x00FFFFFF) != button || (vtx[v].uv.x != white.x || vtx[v].uv.y != white.y)) {
                ++v;
                continue;
            }
            std::vector<const ImDrawVert*> run;
            while (v < list->VtxBuffer.Size && (vtx[v].col & 0x00FFFFFF) == button) run.push_back(&vtx[v++]);
            const ImVec4 b = box_of(run.data(), int(run.size()));
            out.buttons.push_back(ImVec4(b.x + 1, b.y + 1, b.z - 1, b.w - 1));
        }
    }
    return out;
}

// Text that collides with other text or a button, text cut at the side of
// its frame, and anything outside the window.
std::vector<std::string> layout_faults(const drawn_frame& f, const ImVec2& display) {
    std::vector<std::string> faults;
    auto where = [](const ImVec4& b) {
        char text[64];
        std::snprintf(text, sizeof text, "(%.0f,%.0f)-(%.0f,%.0f)", b.x, b.y, b.z, b.w);
        return std::string(text);
    };
    const ImVec4 window(0, 0, display.x, display.y);
    for (size_t a = 0; a < f.glyphs.size(); ++a) {
        const drawn_glyph& g = f.glyphs[a];
        if (!inside(g.visible, window, 0.5f)) faults.push_back("glyph outside the window at " + where(g.box));
        if (g.visible.x > g.box.x + 0.5f || g.visible.z < g.box.z - 0.5f)
            faults.push_back("glyph cut at the side at " + where(g.box));
        for (size_t b = a + 1; b < f.glyphs.size(); ++b) {
            const drawn_glyph& h = f.glyphs[b];
            const bool neighbours = g.list == h.list && std::abs(g.order - h.order) == 1;   // kerned pairs touch
            if (!neighbours && overlaps(g.visible, h.visible, 1.0f))
                faults.push_back("glyphs overlap at " + where(g.box) + " and " + where(h.box));
        }
        for (const ImVec4& button : f.buttons)
            if (overlaps(g.visible, button, 1.0f) && !inside(g.visible, button, 1.0f))
                faults.push_back("glyph at " + where(g.box) + " runs into the button " + where(button));
    }
    for (const ImVec4& button : f.buttons)
        if (!inside(button, window, 0.5f)) faults.push_back("button outside the window at " + where(button));
    return faults;
}

struct size_case {
    int width, height;
};

class OverlaySizes : public overlay_fixture, public ::testing::WithParamInterface<size_case> {
protected:
    // Two frames: a new selection scrolls into view in the second.
    std::vector<std::string> draw_and_check(const char* what) {
        draw_picture();
        runtime_menu_draw();
        draw_picture();
        runtime_menu_draw();
        std::vector<std::string> faults = layout_faults(read_frame(), ImGui::GetIO().DisplaySize);
        for (std::string& fault : faults) fault = std::string(what) + ": " + fault;
        return faults;
    }
};

// Every category, on its list and on its rows, with the first and the last
// row selected, and a long toast: nothing overlaps, nothing is cut at the
// side and nothing leaves the window, at each size the window can have.
TEST_P(OverlaySizes, NothingOverlapsOrLeavesTheWindow) {
    open(GetParam().width, GetParam().height, &fake_mods);
    SettingsMenu* menu = runtime_menu_model();
    runtime_menu_toggle();
    std::vector<std::string> faults = draw_and_check("categories");
    for (uint64_t c = 0; c < menu->category_count; ++c) {
        settings_menu_select_category(menu, int32_t(c));
        const std::string name = menu->categories[c];
        for (const std::string& f : draw_and_check((name + ", first row").c_str())) faults.push_back(f);
        menu->selected_item = settings_menu_category_size(menu, int32_t(c)) - 1;
        for (const std::string& f : draw_and_check((name + ", last row").c_str())) faults.push_back(f);
    }
    settings_menu_toast(menu, "HD pack asset is missing or is a link: packs/hd/assets/hires.txt (the pack cannot be used)");
    runtime_menu_notice("DISK SAVES OFF", "saves/ cannot be made here: Permission denied");
    for (const std::string& f : draw_and_check("toast and notice")) faults.push_back(f);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << (faults.empty() ? "" : faults[0]);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OverlaySizes,
                         ::testing::Values(size_case{256, 240}, size_case{512, 480}, size_case{768, 720},
                                           size_case{1280, 720}, size_case{1920, 1080}),
                         [](const auto& row) {
                             return std::to_string(row.param.width) + "x" + std::to_string(row.param.height);
                         });

// The rows grow with the window: text at 12 pixels in the smallest window,
// 16 at the default size and larger beyond it.
TEST(overlay_font_size, FollowsTheWindow) {
    EXPECT_EQ(settings_overlay_font_size(256, 240), 12.0f);
    EXPECT_EQ(settings_overlay_font_size(512, 480), 14.0f);
    EXPECT_EQ(settings_overlay_font_size(768, 720), 16.0f);
    EXPECT_EQ(settings_overlay_font_size(1920, 1080), 24.0f);
    EXPECT_EQ(settings_overlay_font_size(4000, 4000), 64.0f);
}

// How often the last frame drew a glyph of the font's atlas.
int drawn_count(const drawn_frame& f, const ImFontGlyph* glyph) {
    int n = 0;
    for (const drawn_glyph& g : f.glyphs) n += glyph && g.uv.x == glyph->U0 && g.uv.y == glyph->V0;
    return n;
}

// The Mods section draws package texts with the launcher's Japanese font and
// the emoji as their glyphs: no "?" anywhere, and a name cut with "…".
TEST_F(overlay_fixture, ModsSectionDrawsJapaneseAndEmoji) {
    open(512, 480, &fake_mods);
    SettingsMenu* menu = runtime_menu_model();
    runtime_menu_toggle();
    int32_t mods_category = -1;
    for (uint64_t c = 0; c < menu->category_count; ++c)
        if (!std::strcmp(menu->categories[c], "Mods")) mods_category = int32_t(c);
    ASSERT_GE(mods_category, 0);
    settings_menu_select_category(menu, mods_category);
    draw_picture();
    runtime_menu_draw();
    draw_picture();
    runtime_menu_draw();
    const drawn_frame f = read_frame();
    const ImFont* font = ImGui::GetFont();
    uint32_t pad = 0;
    for (const EmojiGlyph& g : emoji_glyphs())
        if (g.text == "\xF0\x9F\x8E\xAE" && g.ready) pad = g.codepoint;
    ASSERT_NE(pad, 0u) << "no glyph made for the emoji";
    const struct {
        const char* what;
        ImWchar c;
        int at_least;
    } drawn[] = {
        {"katakana te", 0x30C6, 1}, {"kanji of the description", 0x8AAC, 1}, {"katakana mo", 0x30E2, 1},
        {"kanji of the choice", 0x9AD8, 1}, {"the emoji", ImWchar(pad), 3}, {"ellipsis", 0x2026, 1},
    };
    for (const auto& d : drawn) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(d.c);
        ASSERT_NE(glyph, nullptr) << d.what << " is not in the atlas";
        EXPECT_GE(drawn_count(f, glyph), d.at_least) << d.what;
    }
    EXPECT_EQ(drawn_count(f, font->FindGlyphNoFallback('?')), 0);
    EXPECT_EQ(drawn_count(f, font->FallbackGlyph), 0);
}

// The mouse on the panel, in a context of the test's own: moving over a
// section selects it, a click enters it (one pane), a click on a row changes it.
TEST(overlay_mouse, HoverSelectsAndClicksEnterAndChange) {
    settings_defaults(&settings);
    const runtime_menu_hooks hooks = {&settings, nullptr,    0,       no_op,   written, no_op,   frame_zero,
                                      clock_zero, "Overlay", nullptr, nullptr, nullptr, "",      nullptr};
    SettingsMenu* menu = runtime_menu_build(&hooks);
    ASSERT_NE(menu, nullptr);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(600, 480);   // one pane
    unsigned char* atlas = nullptr;
    int atlas_w = 0, atlas_h = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlas, &atlas_w, &atlas_h);
    auto frame = [&](float x, float y, bool down) {
        imgui_compat::feed_mouse(ImVec2(x, y), down);
        ImGui::NewFrame();
        settings_overlay_draw(menu);
        ImGui::Render();
    };
    // Sweeps down a column until the model's selection says the pointer is over the wanted entry.
    auto find = [&](float x, auto selected) {
        for (float y = 0; y < 480; y += 2) {
            frame(x, y, false);
            if (selected()) return y;
        }
        return -1.0f;
    };
    settings_menu_open(menu);
    frame(0, 0, false);
    const float audio_y = find(100, [&] { return menu->selected_category == 2; });
    ASSERT_GE(audio_y, 0) << "hovering never reached the third section";
    EXPECT_FALSE(menu->in_items);
    frame(100, audio_y, true);
    frame(100, audio_y, false);
    ASSERT_TRUE(menu->in_items);
    EXPECT_STREQ(menu->categories[menu->selected_category], "Audio");

    // The first row ("Audio", on): a second sweep from the top selects it, a click turns it off.
    menu->selected_item = 1;
    const float row_y = find(100, [&] { return menu->in_items && menu->selected_item == 0; });
    ASSERT_GE(row_y, 0);
    frame(100, row_y, true);
    frame(100, row_y, false);
    EXPECT_EQ(settings.Enabled, 0);
    EXPECT_STREQ(menu->toast, "Saved");

    ImGui::DestroyContext();
    runtime_menu_free();
}

bool read_value(void*, const SettingItem* item, int32_t* out) {
    if (item->key[0] == '!') return false;
    *out = item->min == 7 ? 150 : item->max;   // a row's own max is its value, except the gyro row
    return true;
}

TEST(overlay_value_text, EachRowTypeReadsAsItShould) {
    static const char* const labels[] = {"Low", "High"};
    static const int32_t values[] = {4, 9};
    static const SettingItem rows[] = {
        {"b.on", "", "", "", SETTING_BOOL, 0, 1, 1, nullptr, 0, nullptr},
        {"b.off", "", "", "", SETTING_BOOL, 0, 0, 1, nullptr, 0, nullptr},
        {"i", "", "", "", SETTING_INT, 0, 42, 1, nullptr, 0, nullptr},
        {"c.index", "", "", "", SETTING_CHOICE, 0, 1, 1, labels, 2, nullptr},
        {"c.values", "", "", "", SETTING_CHOICE, 0, 9, 1, labels, 2, values},
        {"c.unlisted", "", "", "", SETTING_CHOICE, 0, 5, 1, labels, 2, values},
        {"c.plain", "", "", "", SETTING_CHOICE, 0, 3, 1, nullptr, 0, nullptr},
        {"input.gyro_sensitivity", "", "", "", SETTING_INT, 7, 0, 1, nullptr, 0, nullptr},
        {"a", "", "", "", SETTING_ACTION, 0, 0, 0, nullptr, 0, nullptr},
        {"t", "", "", "", SETTING_TEXT, 0, 0, 0, nullptr, 0, nullptr},
        {"!unreadable", "", "", "", SETTING_INT, 0, 0, 1, nullptr, 0, nullptr},
    };
    const char* const expected[] = {"On", "Off", "42", "High", "High", "Unavailable", "3", "1.50x", "OPEN",
                                    "(not set)", "Unavailable"};
    SettingsMenuConfig config{};
    config.get_value = read_value;
    config.items = rows;
    config.item_count = sizeof rows / sizeof rows[0];
    SettingsMenu* menu = settings_menu_create(&config);
    ASSERT_NE(menu, nullptr);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        char text[64];
        settings_overlay_value_text(menu, &rows[i], text, sizeof text);
        EXPECT_STREQ(text, expected[i]) << rows[i].key;
    }
    settings_menu_free(menu);
}

}  // namespace

namespace {

std::string stored_text;
bool store_text(void*, const SettingItem*, const char* text) {
    stored_text = text;
    return true;
}

// One frame of a menu of our own in the overlay's context.
void draw_menu(SettingsMenu* menu) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(700, 480);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    settings_overlay_draw(menu);
    ImGui::Render();
}

// An event through SDL's own queue, as the window's loop gets it; the dummy
// window's own events are left out.
void send(SDL_Event e) {
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    int sent = 0;
    for (SDL_Event got; SDL_PollEvent(&got);) {
        if (got.type != e.type) continue;
        runtime_menu_event(&got);
        sent += 1;
    }
    ASSERT_EQ(sent, 1);
}

}  // namespace

// ImGui's 16-bit characters would turn a typed emoji into U+FFFD; the row
// gets what the player typed.
TEST_F(overlay_fixture, TypedEmojiReachesTheTextRowWhole) {
    open(700, 480);
    runtime_menu_toggle();
    runtime_menu_draw();   // the fonts
    runtime_menu_toggle();
    const SettingItem rows[] = {{"t", "Names", "Name", "", SETTING_TEXT, 0, 0, 0, nullptr, 0, nullptr}};
    SettingsMenuConfig config{};
    config.items = rows;
    config.item_count = 1;
    config.set_text = store_text;
    SettingsMenu* menu = settings_menu_create(&config);
    ASSERT_NE(menu, nullptr);
    menu->open = true;
    menu->in_items = true;
    settings_menu_change(menu, 0, true, false);
    ASSERT_TRUE(menu->editing_text);
    for (int frame = 0; frame < 3; ++frame) draw_menu(menu);
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the field has the keyboard";

    const std::string grin = "\xF0\x9F\x98\x80", thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    for (const std::string& typed : {"A" + grin, thumbs + "b"}) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", typed.c_str());
        send(e);
        draw_menu(menu);
    }
    EXPECT_EQ(std::string(menu->edit_buffer), "A" + grin + thumbs + "b");
    SDL_Event enter{};
    enter.type = SDL_KEYDOWN;
    enter.key.keysym.scancode = SDL_SCANCODE_RETURN;
    enter.key.keysym.sym = SDLK_RETURN;
    send(enter);
    draw_menu(menu);
    EXPECT_FALSE(menu->editing_text);
    EXPECT_EQ(stored_text, "A" + grin + thumbs + "b");
    settings_menu_free(menu);
}
