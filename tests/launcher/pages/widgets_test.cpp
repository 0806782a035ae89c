// The shared widgets: the left ellipsis, asset paths, the section header and
// the PLAY button's press.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_window.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "tests/launcher/pages/imgui_frames.h"

namespace {

// True when every multi-byte sequence in s is whole.
bool utf8_whole(const char* s) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p;) {
        // Classifies the lead byte by its top bits: below 0x80 is one byte, 110xxxxx two, 1110xxxx
        // three, 11110xxx four; a lone continuation byte (10xxxxxx) or 0xF8 and above gives 0, so
        // the string fails. For example 0xE3 masked with 0xF0 is 0xE0, a three-byte lead.
        int n = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
        if (!n) return false;
        // Each following byte must be 10xxxxxx; a sequence cut short meets the terminator, whose
        // top bits are 00, so the check fails there without reading past the end.
        for (int i = 1; i < n; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += n;
    }
    return true;
}

// Three bytes long; the tests below compare and skip exactly three bytes for it.
const char* const ELLIPSIS = "\xE2\x80\xA6";

}  // namespace

TEST(TextFitEllipsis, KeepsWholeTextThatFitsAndCutsFromTheLeft) {
    ImGuiFrames ui;
    ui.frame([] {
        char out[192];
        text_fit_ellipsis("/short", 1000, out, sizeof out);
        EXPECT_STREQ(out, "/short");
        const char* path = "/home/player/games/disk/side-a.fds";
        // Exactly the width of the wanted tail plus the ellipsis, so the cut must land just before
        // "/disk".
        const float width = ImGui::CalcTextSize("/disk/side-a.fds").x + ImGui::CalcTextSize(ELLIPSIS).x;
        text_fit_ellipsis(path, width, out, sizeof out);
        EXPECT_EQ(std::string(out), std::string(ELLIPSIS) + "/disk/side-a.fds");
        // Even the ellipsis alone is wider than 1, yet the result is still the ellipsis rather
        // than an empty string.
        text_fit_ellipsis(path, 1, out, sizeof out);   // nothing fits
        EXPECT_STREQ(out, ELLIPSIS);
        text_fit_ellipsis(nullptr, 10, out, sizeof out);
        EXPECT_STREQ(out, "");
    });
}

// Multi-byte names: every width yields whole sequences and fits, and a small
// output buffer is cut on a sequence boundary.
TEST(TextFitEllipsis, NeverCutsInsideAUtf8Sequence) {
    ImGuiFrames ui;
    ui.frame([] {
        const char* names[] = {"/ゲーム/ディスク/サイドA.fds", "/música/çà/ñü.fds", "/a\xF0\x9F\x8E\xAE" "b\xF0\x9F\x8E\xAE" "c"};
        for (const char* name : names) {
            const float whole = ImGui::CalcTextSize(name).x;
            // One-pixel steps from 0 to past the full width reach every possible cut point,
            // including widths where the whole name fits.
            for (float w = 0; w <= whole + 8; w += 1) {
                char out[192];
                text_fit_ellipsis(name, w, out, sizeof out);
                ASSERT_TRUE(utf8_whole(out)) << name << " at " << w;
                // The bare ellipsis is exempt from the width check, since at small widths nothing
                // narrower can be returned.
                if (std::strcmp(out, ELLIPSIS)) {
                    ASSERT_LE(ImGui::CalcTextSize(out).x, w) << name;
                }
                const size_t n = std::strlen(out);
                // A cut result must be the ellipsis followed by the last n-3 bytes of the name, so
                // only a tail survives.
                if (std::strcmp(out, name)) {
                    ASSERT_EQ(std::strncmp(out, ELLIPSIS, 3), 0);
                    ASSERT_EQ(std::strcmp(name + std::strlen(name) - (n - 3), out + 3), 0) << "a tail of the text";
                }
            }
            // With a width of 10000 only the buffer limits the result: it must be a prefix of the
            // name, leave room for the terminator and still end on a whole character, down to size
            // 1, which leaves an empty string.
            for (size_t size = 1; size < 12; ++size) {
                char small[12];
                text_fit_ellipsis(name, 10000, small, size);
                EXPECT_TRUE(utf8_whole(small)) << name << " in " << size;
                EXPECT_LT(std::strlen(small), size);
                EXPECT_EQ(std::strncmp(small, name, std::strlen(small)), 0);
            }
        }
    });
}

TEST(AssetPath, AbsoluteNamesStayAndOthersGoBesideTheProgram) {
    char* base = SDL_GetBasePath();
    std::string folder = base ? base : "";
    SDL_free(base);
    // Rows below expect the base folder to end in a slash.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const struct {
        const char* name;
        std::string expected;
    } rows[] = {
        {"/opt/a.tga", "/opt/a.tga"},
        {"D:\\art\\a.tga", "D:/art/a.tga"},
        {"\\share\\a.tga", "/share/a.tga"},
        {"assets\\img\\brand_nes.tga", folder + "assets/img/brand_nes.tga"},
        {"C:", folder + "C:"},
    };
    // Absolute forms (leading slash, drive letter with separator, leading backslash) stay put with
    // backslashes turned into slashes; a bare "C:" has no separator after it and is treated as
    // relative, so it gets the folder prefix.
    for (const auto& r : rows) EXPECT_EQ(asset_path(r.name), r.expected) << r.name;
    std::string alone = asset_path("");
    // An empty name yields the folder itself, or an empty string when SDL reports no base path.
    EXPECT_EQ(alone, base ? folder : std::string());
}

TEST(SectionHeader, TakesTheWidthOfItsSpacedLetters) {
    ImGuiFrames ui;
    ui.frame([] {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        draw_section_header("AUDIO");
        const ImVec2 item = ImGui::GetItemRectSize();
        float expected = 10;
        // Ten units of padding plus each letter's width and 2.2 of spacing per letter; for "AUDIO"
        // that is five letters, adding 11 of spacing.
        for (const char* c = "AUDIO"; *c; ++c) expected += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
        EXPECT_NEAR(item.x, expected, 0.01f);
        EXPECT_FLOAT_EQ(item.y, ImGui::GetFontSize());
        // The header leaves the cursor below its own line, not merely one font height down.
        EXPECT_GT(ImGui::GetCursorScreenPos().y, start.y + ImGui::GetFontSize());
    });
}

// A press counts only while the button is enabled.
TEST(PlayButton, PressedOnlyWhenEnabled) {
    // The button spans x 100 to 310 and y 100 to 146, so (205, 123) is its centre; the three
    // frames hover, press and release, and the press is registered only on the release frame.
    for (bool enabled : {true, false}) {
        ImGuiFrames ui;
        bool pressed = false;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            pressed |= draw_play_button("##play", "PLAY", ImVec2(210, 46), enabled, true);
        };
        ui.mouse(ImVec2(205, 123));
        ui.frame(draw);
        ui.mouse(ImVec2(205, 123), true);
        ui.frame(draw);
        ui.mouse(ImVec2(205, 123), false);
        ui.frame(draw);
        EXPECT_EQ(pressed, enabled);
    }
}

// A name too long for its row keeps its start and ends in "…", never in half a character.
TEST(Widgets, TextFitEndCutsWholeCharacters) {
    ImGuiFrames ui;
    ui.frame([] {
        EXPECT_EQ(text_fit_end("Widescreen", 1000), "Widescreen");
        const struct {
            const char* text;
            float width;
        } rows[] = {{"A package whose name is far too long for the list", 120},
                    {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B\xE3\x81\x8D", 40},
                    {"xyz", 1}};
        for (const auto& r : rows) {
            const std::string out = text_fit_end(r.text, r.width);
            // Each row must end in the ellipsis with a prefix of the text before it; the width
            // check is skipped when only the ellipsis is left, as for "xyz" at width 1.
            EXPECT_TRUE(utf8_whole(out.c_str())) << r.text;
            ASSERT_GE(out.size(), 3u);
            EXPECT_EQ(out.substr(out.size() - 3), ELLIPSIS) << out;
            EXPECT_EQ(std::string(r.text).compare(0, out.size() - 3, out, 0, out.size() - 3), 0) << out;
            if (out.size() > 3) {
                EXPECT_LE(ImGui::CalcTextSize(out.c_str()).x, r.width) << out;
            }
        }
    });
}

// Names from packages go through the emoji glyphs like player names do.
TEST(Widgets, ShownTextTakesTheEmojiGlyphs) {
    static const EmojiRenderer square{"square",
                                      [](void*, const char*, size_t, int size, EmojiImage* out) {
                                          // Any sequence becomes a size by size RGBA image with
                                          // every byte 255.
                                          out->width = out->height = size;
                                          out->pixels.assign(size_t(size) * size_t(size) * 4, 255);
                                          return true;
                                      },
                                      nullptr};
    // Emoji state is global, so it is reset before and after the test.
    emoji_reset();
    emoji_set_renderer(&square);
    emoji_atlas_prepare(nullptr, 18);
    // The emoji is replaced by the glyph code the atlas gives it, while the surrounding ASCII
    // passes through unchanged.
    EXPECT_EQ(shown_text("Pack \xF0\x9F\x98\x80!"), "Pack \xEE\x80\x80!");
    EXPECT_EQ(shown_text(nullptr), "");
    emoji_reset();
}

namespace {

// Every sequence drawn as a size x size opaque square.
const EmojiRenderer square_emoji{"square",
                                 [](void*, const char*, size_t, int size, EmojiImage* out) {
                                     out->width = out->height = size;
                                     out->pixels.assign(size_t(size) * size_t(size) * 4, 255);
                                     return true;
                                 },
                                 nullptr};

// Text as SDL delivers what a player types: an SDL_TEXTINPUT event through
// SDL's queue, handed to the launcher's event handling.
void type_text(LauncherModel* m, const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // snprintf cuts the text to SDL's fixed event buffer.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    SDL_Event got{};
    // Drains the whole queue but hands only text events to the launcher.
    while (SDL_PollEvent(&got))
        if (got.type == SDL_TEXTINPUT) launcher_ui_event(m, &got);
}

ImGuiWindow* drawn_child(const char* name) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const char* slash = std::strrchr(w->Name, '/');
        // Child windows are named parent/child; matching a prefix of the part after the last slash
        // also accepts suffixed names, and Active limits the match to windows drawn this frame.
        if (w->Active && slash && !std::strncmp(slash + 1, name, std::strlen(name))) return w;
    }
    return nullptr;
}

}  // namespace

// 16-bit ImWchar turns a typed emoji into U+FFFD; the player name field keeps
// it: the model holds its UTF-8 and the field draws it with the emoji's image.
TEST(TextField, TypedEmojiReachesTheModelAndDrawsAsItsImage) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    emoji_reset();
    emoji_set_renderer(&square_emoji);
    ImGuiFrames ui;
    LauncherTheme theme;
    launcher_theme(&theme, "nes");
    ImVec4 colors[17];
    // The 17 theme colours are copied into ImVec4 form for the font builder.
    for (int i = 0; i < 17; ++i) colors[i] = ImVec4(theme.colors[i].r, theme.colors[i].g, theme.colors[i].b, theme.colors[i].a);
    const auto build_fonts = [&] { launcher_fonts_build(colors, theme.metrics, 1.0f, LauncherFontPaths{"", "", "", ""}, nullptr); };
    build_fonts();
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.identity_offered = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, "");
    m->settings.player_name[0] = '\0';
    const auto draw = [&] { ui.frame([&] { page_identity(m.get(), &theme); }); };
    // Two frames before reading the card's rectangle, so its size comes from a finished layout.
    draw();
    draw();
    const ImGuiWindow* card = drawn_child("identity");
    ASSERT_NE(card, nullptr);
    // Horizontal centre of the card and half a frame height above its bottom padding, where the
    // name field sits.
    const ImVec2 field(card->Pos.x + card->Size.x / 2, card->Pos.y + card->Size.y - card->WindowPadding.y - ImGui::GetFrameHeight() / 2);
    // Press and release on the field to start editing it.
    ui.mouse(field, true);
    draw();
    ui.mouse(field, false);
    draw();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the name field is being edited";

    const std::string grin = "\xF0\x9F\x98\x80", thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", letter = "\xF0\x9D\x94\xB8";
    // Typed in three events, including a two-sequence cluster and a letter outside the 16-bit
    // range.
    for (const std::string& typed : {"A" + grin, thumbs, " " + letter}) {
        type_text(m.get(), typed);
        draw();
    }
    EXPECT_EQ(std::string(m->settings.player_name), "A" + grin + thumbs + " " + letter);
    const ImVector<ImWchar>& edited = ImGui::GetCurrentContext()->InputTextState.TextW;
    // Each emoji becomes one code in order from 0xE000, the two-sequence cluster included as a
    // single 0xE001; only the first six entries, terminator included, are compared.
    const std::vector<ImWchar> expected = {'A', 0xE000, 0xE001, ' ', 0xE002, 0};
    EXPECT_EQ(std::vector<ImWchar>(edited.begin(), edited.begin() + std::min<int>(edited.Size, 6)), expected);

    // New glyphs need a font rebuild before the field can draw them; afterwards the glyph exists,
    // differs from the '?' fallback and has the image's width.
    ASSERT_TRUE(emoji_rebuild_requested()) << "new glyphs ask for the font build";
    build_fonts();
    draw();
    const ImFont* font = ImGui::GetFont();
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(0xE000);
    ASSERT_NE(glyph, nullptr);
    EXPECT_NE(glyph, font->FindGlyph('?'));
    EXPECT_NEAR(glyph->X1 - glyph->X0, float(emoji_glyphs()[0].width), 0.5f) << "the emoji's own bitmap";
    emoji_reset();
}

// A field refuses what would not fit the model's buffer once the emoji are
// UTF-8 again, and never cuts one in half.
TEST(TextField, FullBufferRefusesWholeCharacters) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    emoji_reset();
    emoji_set_renderer(&square_emoji);
    emoji_atlas_prepare(nullptr, 18);
    ImGuiFrames ui;
    LauncherModel m;
    char name[10] = "ab";
    bool focus = true;
    const auto draw = [&] {
        ui.frame([&] {
            // Focus is requested once, which selects the existing "ab".
            if (focus) ImGui::SetKeyboardFocusHere();
            focus = false;
            emoji_text_field("##small", nullptr, name, sizeof name);
        });
    };
    // Several frames let the focus request take effect before typing.
    for (int i = 0; i < 3; ++i) draw();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    const std::string grin = "\xF0\x9F\x98\x80";
    type_text(&m, grin + grin + grin);   // replaces the selected "ab" that focusing selects
    draw();
    // Each emoji is four bytes: two need 9 with the terminator and fit the 10-byte buffer, three
    // would need 13, so only the whole emoji that fit are kept.
    EXPECT_EQ(std::string(name), grin + grin) << "a third emoji would need 13 bytes with the terminator";
    type_text(&m, "c");
    draw();
    // One ASCII byte brings the text to 9 bytes plus the terminator, filling the buffer exactly.
    EXPECT_EQ(std::string(name), grin + grin + "c");
    type_text(&m, "d");   // 16 bits hold it: ImGui's own path, the same limit
    draw();
    EXPECT_EQ(std::string(name), grin + grin + "c");
    emoji_reset();
}
