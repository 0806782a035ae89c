// The launcher's fonts: the files the build ships, and font files that are
// empty, cut short or no font at all, which are skipped instead of handed to
// ImGui's rasteriser (which aborts on them).
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "launcher/services/emoji.h"
#include "launcher/services/font_check.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

const std::string FONTS = std::string(TARVOLINE_ASSETS) + "/fonts/";
const std::string UI = FONTS + "LatoLatin-Regular.ttf", JAPANESE = FONTS + "NotoSansJP-Subset.ttf",
                  SYMBOLS = FONTS + "NotoSansSymbols2-Regular.ttf";

struct built_fonts {
    built_fonts(const LauncherFontPaths& paths) {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImVec4 colors[17] = {};
        float metrics[11] = {0, 4, 8, 12, 3, 6, 0, 18, 0, 0, 0};
        launcher_fonts_build(colors, metrics, 1.0f, paths, nullptr);
        font = ImGui::GetIO().Fonts->Fonts[0];
    }
    ~built_fonts() { ImGui::DestroyContext(); }
    bool has(ImWchar c) const { return font->FindGlyphNoFallback(c) != nullptr; }
    std::string name() const { return font->ConfigData ? font->ConfigData->Name : ""; }
    ImFont* font = nullptr;
};

}  // namespace

// The shipped fonts pass the check, and merged they give Latin-1 from the UI
// font, kana and the common kanji from the Japanese subset, and the symbols.
TEST(LauncherFonts, ShippedFontsCoverTheirRanges) {
    for (const std::string& path : {UI, JAPANESE, SYMBOLS}) {
        const std::string bytes = slurp(path);
        ASSERT_FALSE(bytes.empty()) << path;
        std::string why;
        EXPECT_TRUE(font_data_check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why)) << path << ": " << why;
    }
    built_fonts fonts({UI.c_str(), JAPANESE.c_str(), SYMBOLS.c_str(), ""});
    EXPECT_NE(fonts.name().find("Lato"), std::string::npos) << fonts.name();
    for (ImWchar c : {ImWchar('A'), ImWchar(0xE9), ImWchar(0x2026), ImWchar(0x3042), ImWchar(0x30AB), ImWchar(0x65E5),
                      ImWchar(0x672C), ImWchar(0x2715), ImWchar(0x2714)})
        EXPECT_TRUE(fonts.has(c)) << "U+" << std::hex << c;
}

// Fonts size their glyphs by their own line height, and the Japanese font's
// is far taller for its em: merged at the same size its kanji came out smaller
// than the Latin capitals beside them. Its em now matches the UI font's.
TEST(LauncherFonts, JapaneseGlyphsAreNotSmallerThanTheLatinText) {
    built_fonts fonts({UI.c_str(), JAPANESE.c_str(), SYMBOLS.c_str(), ""});
    const ImFontGlyph* kanji = fonts.font->FindGlyphNoFallback(0x65E5);   // 日
    const ImFontGlyph* capital = fonts.font->FindGlyphNoFallback('H');
    const ImFontGlyph* kana = fonts.font->FindGlyphNoFallback(0x30AB);    // カ
    ASSERT_TRUE(kanji && capital && kana);
    EXPECT_GT(kanji->Y1 - kanji->Y0, (capital->Y1 - capital->Y0) * 1.05f);
    EXPECT_GT(kana->AdvanceX, fonts.font->FontSize * 0.78f);   // a full-width glyph is an em of the UI font (1/1.2 of its size)
    // Still on the Latin baseline and inside the line.
    EXPECT_LE(kanji->Y1, capital->Y1 + fonts.font->FontSize * 0.15f);
    EXPECT_GE(kanji->Y0, 0.0f);
}

// Bad files as the UI font fall back to ImGui's own font, as merged fonts
// they are left out; each leaves a line on stderr that names the file and why.
TEST(LauncherFonts, BadFontFilesAreSkipped) {
    const std::string dir = test_scratch_dir("bad_fonts");
    const std::string lato = slurp(UI);
    ASSERT_GT(lato.size(), 1000u);
    std::string bad_head = lato;
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty.ttf", "", "the file is empty"},
        {"cut.ttf", lato.substr(0, lato.size() / 2), "cut short"},
        {"directory_only.ttf", lato.substr(0, 40), "cut short (table directory)"},
        {"text.ttf", "This is not a font, only some text.\n", "not a TrueType or OpenType font"},
        {"tiny.ttf", std::string("\x00\x01\x00", 3), "not a TrueType or OpenType font"},
        {"collection.ttf", "ttcf" + lato.substr(4), "not a TrueType or OpenType font"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        spit(path, c.bytes);
        std::string why;
        EXPECT_FALSE(font_data_check(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        for (int slot = 0; slot < 2; ++slot) {
            testing::internal::CaptureStderr();
            // Slot 0: the bad file as the UI font; slot 1: merged under the real UI font.
            built_fonts fonts(slot == 0 ? LauncherFontPaths{path.c_str(), "", "", ""}
                                        : LauncherFontPaths{UI.c_str(), path.c_str(), path.c_str(), ""});
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("[zqu] font " + path + " skipped: " + why), std::string::npos) << c.name << ": " << err;
            EXPECT_TRUE(fonts.has('A')) << c.name;
            EXPECT_EQ(fonts.name().find("Lato") != std::string::npos, slot == 1) << c.name << ": " << fonts.name();
        }
    }
    // A missing file is skipped without a word.
    testing::internal::CaptureStderr();
    built_fonts missing({(dir + "/none.ttf").c_str(), (dir + "/none.ttf").c_str(), "", ""});
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[zqu] font"), std::string::npos);
}

// Damage inside the tables the rasteriser reads first: each is caught.
TEST(LauncherFonts, DamagedTablesAreRefused) {
    const std::string lato = slurp(UI);
    ASSERT_GT(lato.size(), 1000u);
    auto table_offset = [&](const char* tag) -> size_t {
        const auto* d = reinterpret_cast<const uint8_t*>(lato.data());
        const size_t count = size_t(d[4] << 8 | d[5]);
        for (size_t i = 0; i < count; ++i)
            if (lato.compare(12 + 16 * i, 4, tag) == 0)
                return size_t(d[12 + 16 * i + 8]) << 24 | size_t(d[12 + 16 * i + 9]) << 16 | size_t(d[12 + 16 * i + 10]) << 8 |
                       d[12 + 16 * i + 11];
        return 0;
    };
    const struct {
        const char* table;
        size_t at;
        const char* why;
    } cases[] = {
        {"head", 12, "head table is damaged"},       // the magic number
        {"maxp", 4, "maxp table is damaged"},        // no glyphs
        {"hhea", 34, "hmtx table is cut short"},     // more metrics than hmtx holds
        {"loca", 8, "glyph lies outside"},           // a glyph offset past glyf
        {"cmap", 2, "cmap table is cut short"},      // more encodings than the table holds
    };
    for (const auto& c : cases) {
        const size_t at = table_offset(c.table);
        ASSERT_NE(at, 0u) << c.table;
        std::string bytes = lato;
        if (std::string(c.table) == "maxp") bytes[at + c.at] = bytes[at + c.at + 1] = 0;
        else bytes[at + c.at] = bytes[at + c.at + 1] = char(0xFF);
        std::string why;
        EXPECT_FALSE(font_data_check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why)) << c.table;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.table << ": " << why;
    }
}

// Every widget colour that ImGui's dark style paints blue takes a theme
// colour instead (title bars, slider grabs, scroll bars, grips, tabs...).
TEST(LauncherFonts, NoWidgetKeepsImGuisBlue) {
    ImVec4 colors[17];
    for (int i = 0; i < 17; ++i) colors[i] = ImVec4(0.5f + i / 64.0f, 0.2f, 0.1f, 1);  // a red theme
    ImGui::CreateContext();
    float metrics[11] = {0, 4, 8, 12, 3, 6, 0, 18, 0, 0, 0};
    launcher_fonts_build(colors, metrics, 1.0f, LauncherFontPaths{"", "", "", ""}, nullptr);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        const ImVec4 d = dark.Colors[i], c = ImGui::GetStyle().Colors[i];
        if (d.z < d.x + 0.2f || d.z < d.y) continue;  // not blue in ImGui's own style
        if (i == ImGuiCol_ModalWindowDimBg || i == ImGuiCol_NavWindowingDimBg || i == ImGuiCol_PlotHistogram) continue;
        EXPECT_FALSE(c.z > c.x + 0.2f && c.z > c.y) << ImGui::GetStyleColorName(i) << " is still blue";
    }
    ImGui::DestroyContext();
}
