// The menu overlay on a real SDL renderer under SDL's dummy video driver:
// which ImGui windows a frame draws at each width, the backdrop's darkening,
// the renderer state left behind, the toast's lifetime and the value texts.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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

struct overlay_fixture : ::testing::Test {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;

    void open(int width, int height) {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("overlay", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        settings_defaults(&settings);
        const runtime_menu_hooks hooks = {&settings, nullptr,    0,       no_op,   written, no_op,   frame_zero,
                                          clock_zero, "Overlay", nullptr, nullptr, nullptr, "",      nullptr};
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
