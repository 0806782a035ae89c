// Colour emoji: clusters, the glyph cache with a fake renderer, the flag
// sheet, text rewriting, the atlas, and a smoke test with the real font.
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image_write.h>

#include <cstring>
#include <string>

#include "launcher/services/emoji.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

std::string u8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t cp : cps) {
        char b[4];
        s.append(b, size_t(utf8_put_codepoint(cp, b)));
    }
    return s;
}

// Draws every sequence as a size x size square of one colour; counts calls.
struct fake_renderer {
    int calls = 0;
    bool fail = false;
    EmojiRenderer table{"fake", render, this};
    static bool render(void* user, const char*, size_t, int size, EmojiImage* out) {
        auto* self = static_cast<fake_renderer*>(user);
        ++self->calls;
        if (self->fail) return false;
        out->width = out->height = size;
        out->pixels.assign(size_t(size) * size_t(size) * 4, 0);
        for (size_t i = 0; i < out->pixels.size(); i += 4) {
            out->pixels[i] = 250;
            out->pixels[i + 3] = 255;
        }
        return true;
    }
};

class Emoji : public ::testing::Test {
protected:
    void SetUp() override {
        emoji_reset();
        emoji_set_renderer(&fake.table);
        emoji_atlas_prepare(nullptr, 16);  // the first font build sets the pixel size
        ASSERT_TRUE(emoji_backend_available());  // the probe draws one smiley
        fake.calls = 0;
    }
    void TearDown() override { emoji_reset(); }
    fake_renderer fake;
};

TEST(EmojiElements, MatchAndClusters) {
    const struct {
        const char* name;
        std::string text;
        size_t element;
    } elements[] = {
        {"keycap with VS16", u8({'1', 0xFE0F, 0x20E3}), 7},
        {"keycap without VS16", u8({'#', 0x20E3}), 4},
        {"digit and VS16 alone", u8({'1', 0xFE0F}), 0},
        {"thumbs up with skin tone", u8({0x1F44D, 0x1F3FD}), 8},
        {"copyright alone", u8({0xA9}), 0},
        {"copyright with VS16", u8({0xA9, 0xFE0F}), 5},
        {"flag pair", u8({0x1F1EF, 0x1F1F5}), 8},
        {"indicator then letter", u8({0x1F1EF, 'P'}), 4},
        {"subdivision flag", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F}), 28},
        {"tags without cancel", u8({0x1F3F4, 0xE0067, 0xE0062}), 4},
        {"modifier alone takes no second one", u8({0x1F3FB, 0x1F3FC}), 4},
        {"plain letter", "a", 0},
    };
    for (const auto& e : elements) EXPECT_EQ(emoji_match(e.text.data(), e.text.size()), e.element) << e.name;

    const std::string family = "hi " + u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}) + u8({0x200D}) + "!";
    size_t offset = 0, length = 0;
    ASSERT_TRUE(emoji_next_cluster(family.data(), family.size(), 0, &offset, &length));
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(length, 4u + 3 + 4 + 3 + 4);  // the trailing joiner is not part of it
    EXPECT_FALSE(emoji_next_cluster(family.data(), family.size(), offset + length, &offset, &length));

    size_t n = 0;
    // Cut short, overlong (U+E000 in four bytes, '/' in two), a surrogate, past U+10FFFF.
    for (const char* bad : {"\xE2\x82", "\xF0\x8E\x80\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_EQ(utf8_next_codepoint(bad, std::strlen(bad), &n), 0xFFFDu) << bad;
        EXPECT_EQ(n, 1u);
    }
    char a = 0, b = 0;
    const std::string jp = u8({0x1F1EF, 0x1F1F5});
    ASSERT_TRUE(flag_pair_letters(jp.data(), jp.size(), &a, &b));
    EXPECT_EQ(std::string() + a + b, "JP");
}

TEST_F(Emoji, SanitizeAndRestoreRoundTrip) {
    const std::string text = "gg " + u8({0x1F44D, 0x1F3FD}) + " and " + u8({0x1F600}) + u8({0xA9});
    char out[64], back[64];
    emoji_sanitize_text(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), "gg " + u8({0xE000}) + " and " + u8({0xE001}) + u8({0xA9}));
    // U+E000 spelled overlong is not our glyph: it comes back as it was.
    emoji_restore_text("x\xF0\x8E\x80\x80", back, sizeof back);
    EXPECT_EQ(std::string(back), "x\xF0\x8E\x80\x80");
    EXPECT_EQ(fake.calls, 2);
    EXPECT_TRUE(emoji_rebuild_requested());
    emoji_restore_text(out, back, sizeof back);
    EXPECT_EQ(std::string(back), text);
    emoji_sanitize_text(text.c_str(), out, sizeof out);  // known sequences are not drawn again
    EXPECT_EQ(fake.calls, 2);

    // Two letters and a glyph into 5 bytes: the 3-byte code point does not fit.
    char small[5];
    emoji_sanitize_text(("ab" + u8({0x1F600})).c_str(), small, sizeof small);
    EXPECT_STREQ(small, "ab");
    char cut[4];
    emoji_sanitize_text("abcdef", cut, sizeof cut);
    EXPECT_STREQ(cut, "abc");
    // A private code point that is no entry stays as it is.
    const std::string stranger = u8({0xE000 + 500}) + "x";
    emoji_restore_text(stranger.c_str(), back, sizeof back);
    EXPECT_EQ(std::string(back), stranger);
}

TEST_F(Emoji, FailedAndExcessSequencesStayText) {
    fake.fail = true;
    char out[32];
    const std::string smile = u8({0x1F600});
    emoji_sanitize_text(smile.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), smile);
    emoji_sanitize_text(smile.c_str(), out, sizeof out);
    EXPECT_EQ(fake.calls, 1);  // not retried at the same size
    fake.fail = false;
    emoji_atlas_prepare(nullptr, 20);  // a new size draws every entry again
    EXPECT_EQ(fake.calls, 2);
    EXPECT_EQ(emoji_glyph_for(smile.data(), smile.size()), EMOJI_FIRST_CODEPOINT);

    for (uint32_t i = 1; i < EMOJI_CACHE_MAX; ++i) {
        const std::string s = u8({0x1F300 + i % 0x300, 0x1F3FB + i / 0x300});
        EXPECT_NE(emoji_glyph_for(s.data(), s.size()), 0u);
    }
    const std::string one_more = u8({0x1F680});
    EXPECT_EQ(emoji_glyph_for(one_more.data(), one_more.size()), 0u);
    EXPECT_EQ(emoji_glyphs().size(), size_t(EMOJI_CACHE_MAX));
}

TEST_F(Emoji, NothingBeforeTheFirstFontBuild) {
    emoji_reset();
    emoji_set_renderer(&fake.table);
    const std::string smile = u8({0x1F600});
    EXPECT_EQ(emoji_glyph_for(smile.data(), smile.size()), 0u);
    EXPECT_EQ(fake.calls, 0);
    emoji_set_renderer(nullptr);
    EXPECT_STREQ(emoji_backend_name(), "none");
}

TEST_F(Emoji, FlagSheet) {
    const std::string dir = test_scratch_dir("flags");
    auto write_sheet = [&](const char* name, int w, int h) {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
        // Cell J,P (row 9, column 15): left half red, right half blue, all opaque.
        const int cw = w / 26, ch = h / 26;
        for (int y = 9 * ch; y < 10 * ch; ++y)
            for (int x = 15 * cw; x < 16 * cw; ++x) {
                uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[x < 15 * cw + cw / 2 ? 0 : 2] = 255;
                p[3] = 255;
            }
        const std::string path = dir + "/" + name;
        stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4);
        return path;
    };
    EXPECT_FALSE(flag_sheet_load(write_sheet("odd.png", 500, 390).c_str()));
    EXPECT_FALSE(flag_sheet_load((dir + "/missing.png").c_str()));
    spit(dir + "/not.png", "GIF89a");
    EXPECT_FALSE(flag_sheet_load((dir + "/not.png").c_str()));
    ASSERT_TRUE(flag_sheet_load(write_sheet("flags.png", 520, 390).c_str()));
    EXPECT_TRUE(emoji_flag_available('j', 'P'));
    EXPECT_FALSE(emoji_flag_available('P', 'J'));

    EmojiImage image;
    ASSERT_TRUE(flag_sheet_render('J', 'P', 30, &image));
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 30);
    const uint8_t* left = &image.pixels[0];
    const uint8_t* right = &image.pixels[size_t(39) * 4];
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(right[2], 255);
    EXPECT_EQ(left[3], 255);

    // The sheet wins over the renderer for a flag it holds.
    const std::string jp = u8({0x1F1EF, 0x1F1F5});
    EXPECT_NE(emoji_glyph_for(jp.data(), jp.size()), 0u);
    EXPECT_EQ(fake.calls, 0);
}

// A text field edits a 16-bit copy: every emoji cluster and every character
// above U+FFFF takes a private code point, with a glyph or without one, and
// restoring the copy gives the typed text back.
TEST_F(Emoji, FieldTextKeepsEveryWideCharacter) {
    const struct {
        const char* name;
        bool render_fails;
        std::string typed, edited;
    } rows[] = {
        {"emoji with a glyph", false, "hi" + u8({0x1F600}) + "!", "hi" + u8({0xE000}) + "!"},
        {"the same emoji again", false, u8({0x1F600, 0x1F600}), u8({0xE000, 0xE000})},
        {"skin-toned cluster", false, u8({0x1F44D, 0x1F3FD}), u8({0xE001})},
        {"emoji without a glyph", true, u8({0x1F3AE}), u8({0xE002})},
        {"letter above U+FFFF", true, "x" + u8({0x1D538}), "x" + u8({0xE003})},
        {"16-bit text stays", true, "caf" + u8({0xE9, 0x263A, 0x3042}), "caf" + u8({0xE9, 0x263A, 0x3042})},
    };
    for (const auto& r : rows) {
        fake.fail = r.render_fails;
        char edited[64], restored[64];
        emoji_field_text(r.typed.c_str(), edited, sizeof edited);
        EXPECT_EQ(std::string(edited), r.edited) << r.name;
        emoji_restore_text(edited, restored, sizeof restored);
        EXPECT_EQ(std::string(restored), r.typed) << r.name;
    }
    char sanitized[64];
    emoji_sanitize_text(u8({0x1F3AE}).c_str(), sanitized, sizeof sanitized);
    EXPECT_EQ(std::string(sanitized), u8({0x1F3AE})) << "shown text keeps what has no glyph as it was";
}

// The font build puts each ready glyph's pixels into the atlas at its code point.
TEST_F(Emoji, FontBuildCarriesTheGlyphs) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    const std::string smile = u8({0x1F600});
    EXPECT_NE(emoji_glyph_for(smile.data(), smile.size()), 0u);
    ImVec4 colors[17];
    for (int i = 0; i < 17; ++i) colors[i] = ImVec4(i / 16.0f, 0, 0, 1);
    float metrics[11] = {0, 4, 8, 12, 3, 6, 0, 18, 0, 0, 0};
    static int recreated;
    recreated = 0;
    launcher_fonts_build(colors, metrics, 1.0f, LauncherFontPaths{"", "", "", ""}, [] { ++recreated; });
    EXPECT_EQ(recreated, 1);
    EXPECT_FALSE(emoji_rebuild_requested());
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(ImWchar(EMOJI_FIRST_CODEPOINT));
    ASSERT_NE(glyph, nullptr);
    EXPECT_FLOAT_EQ(glyph->AdvanceX, 19.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const ImFontAtlasCustomRect* rect = ImGui::GetIO().Fonts->GetCustomRectByIndex(emoji_glyphs()[0].rect_id);
    const unsigned char* p = pixels + (size_t(rect->Y) * size_t(w) + rect->X) * 4;
    EXPECT_EQ(p[0], 250);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Text].x, colors[11].x);

    // Coloured text leaves the emoji's own colours alone: its quad is white
    // (keeping the text's alpha), the letters around it take the colour.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(200, 100);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("w");
    ImGui::TextColored(ImVec4(1, 0, 0, 1), "a%sb", u8({EMOJI_FIRST_CODEPOINT}).c_str());
    ImGui::End();
    ImGui::Render();
    int emoji_vertices = 0, red_vertices = 0;
    for (int l = 0; l < ImGui::GetDrawData()->CmdListsCount; ++l)
        for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[l]->VtxBuffer) {
            const bool in_emoji = v.uv.x >= glyph->U0 && v.uv.x <= glyph->U1 && v.uv.y >= glyph->V0 && v.uv.y <= glyph->V1;
            if (in_emoji) {
                ++emoji_vertices;
                EXPECT_EQ(v.col, IM_COL32_WHITE);
            } else if (v.col == IM_COL32(255, 0, 0, 255)) {
                ++red_vertices;
            }
        }
    EXPECT_EQ(emoji_vertices, 4);
    EXPECT_EQ(red_vertices, 8) << "a and b";
    ImGui::DestroyContext();
}

// Without the fonts beside the program a system font merged under ImGui's
// own gives the pages' dashes, ellipses and marks glyphs, and leaves the
// font's own glyphs, and so every layout, as they were.
TEST_F(Emoji, SystemSymbolsFontFillsTheBuiltInFont) {
    const char* symbols = launcher_font_path("no/such/NotoSansSymbols2-Regular.ttf");
    if (!*symbols) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    EXPECT_STREQ(launcher_font_path(symbols), symbols);
    ImVec4 colors[17] = {};
    float metrics[11] = {0, 4, 8, 12, 3, 6, 0, 18, 0, 0, 0};
    float advance_a[2] = {};
    for (int merged = 0; merged < 2; ++merged) {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        launcher_fonts_build(colors, metrics, 1.0f, LauncherFontPaths{"", "", merged ? symbols : "", ""}, nullptr);
        const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
        for (ImWchar c : {ImWchar(0x2026), ImWchar(0x2014), ImWchar(0x2715)})
            EXPECT_EQ(font->FindGlyphNoFallback(c) != nullptr, merged == 1) << "U+" << std::hex << c;
        advance_a[merged] = font->FindGlyphNoFallback(ImWchar('A'))->AdvanceX;
        ImGui::DestroyContext();
    }
    EXPECT_EQ(advance_a[0], advance_a[1]);
}

// The real colour font: a smiley is a coloured picture, a flag pair and a
// joined family each come out as one picture.
TEST(EmojiFreetype, RealFontSmoke) {
    const char* font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    const EmojiRenderer* r = emoji_freetype_renderer(font);
    if (!r) GTEST_SKIP() << "no colour emoji font at " << font << " (fonts-noto-color-emoji)";
    EmojiImage image;
    const std::string smile = u8({0x1F600});
    ASSERT_TRUE(r->render(r->user, smile.data(), smile.size(), 32, &image));
    EXPECT_EQ(image.height, 32);
    bool coloured = false;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const uint8_t* p = &image.pixels[i];
        coloured |= p[3] > 200 && (p[0] != p[1] || p[1] != p[2]);
    }
    EXPECT_TRUE(coloured);

    const std::string single[] = {u8({0x1F1EF, 0x1F1F5}), u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}),
                                  u8({0x1F44D, 0x1F3FD})};
    for (const std::string& s : single) {
        EmojiImage one;
        ASSERT_TRUE(r->render(r->user, s.data(), s.size(), 32, &one));
        EXPECT_LE(one.width, 40) << "drawn as several glyphs";
    }
    EmojiImage none;
    EXPECT_FALSE(r->render(r->user, "A", 1, 32, &none));

    emoji_reset();
    emoji_set_renderer(r);
    EXPECT_STREQ(emoji_backend_name(), "freetype");
    emoji_reset();
}

}  // namespace
