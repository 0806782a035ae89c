// The launcher's fonts and style: the UI font with its merged fonts, the
// emoji glyphs in the same atlas, and the ImGui style from the theme.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "launcher/services/emoji.h"
#include "launcher/services/font_check.h"
#include "platform/file_read.h"
#include "platform/imgui/imgui_compat.h"

namespace {

// Theme metrics, counted from 0.
enum { METRIC_SPACING_Y = 1, METRIC_SPACING_X = 2, METRIC_WINDOW_PADDING = 3, METRIC_FRAME_ROUNDING = 4,
       METRIC_WINDOW_ROUNDING = 5, METRIC_FONT_SIZE = 7 };

bool readable(const char* path) { return path && *path && access(path, R_OK) == 0; }

ImFontConfig base_config(float density) {
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 2;
    imgui_compat::set_rasterizer_density(config, density);
    return config;
}

// Latin-1 and the dashes, quotes and ellipsis.
constexpr ImWchar UI_RANGES[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};

constexpr uint64_t FONT_FILE_CAP = 64ull << 20;  // the Japanese subset is a few MB; whole CJK fonts stay below this

// Adds the font file at path to the atlas when it is there and passes the
// check; a missing file is skipped quietly, a bad one with a line on stderr,
// since ImGui's rasteriser would abort on it.
// The UI font's line height in ems, which a merged font's size is matched to.
float ui_line_ems;

ImFont* add_font(ImFontAtlas* atlas, const char* path, float size, ImFontConfig config, const ImWchar* ranges,
                 bool match_em = false) {
    if (!path || !*path) return nullptr;
    file_read_result result;
    size_t length = 0;
    uint8_t* bytes = file_read_whole(path, FONT_FILE_CAP, &length, &result);
    if (!bytes) {
        if (result.status != FILE_READ_MISSING)
            std::fprintf(stderr, "[zqu] font %s skipped: %s\n", path, file_read_why(&result));
        return nullptr;
    }
    std::string why;
    if (!font_data_check(bytes, length, &why)) {
        std::fprintf(stderr, "[zqu] font %s skipped: %s\n", path, why.c_str());
        std::free(bytes);
        return nullptr;
    }
    // ImGui sizes a font by its line height; a merged font whose line is taller
    // for its em (as CJK fonts' are) would draw its glyphs smaller than the text
    // around them, so its size is scaled until the two ems match.
    const float line_ems = font_data_line_ems(bytes, length);
    if (!config.MergeMode) ui_line_ems = line_ems;
    else if (match_em && line_ems > 0 && ui_line_ems > 0) size *= line_ems / ui_line_ems;
    const char* base = std::strrchr(path, '/');
    std::snprintf(config.Name, sizeof config.Name, "%s", base ? base + 1 : path);
    // The atlas owns and frees the data with ImGui's allocator.
    void* data = IM_ALLOC(length);
    std::memcpy(data, bytes, length);
    std::free(bytes);
    return atlas->AddFontFromMemoryTTF(data, int(length), size, &config, ranges);
}

void merge(ImFontAtlas* atlas, const char* path, float size, float density, const ImWchar* ranges, bool snap,
           bool match_em = false) {
    ImFontConfig config = base_config(density);
    config.MergeMode = true;
    config.PixelSnapH = snap;
    add_font(atlas, path, size, config, ranges, match_em);
}

void apply_style(const ImVec4* c, const float* m) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(m[METRIC_WINDOW_PADDING], m[METRIC_WINDOW_PADDING]);
    style.WindowRounding = style.ChildRounding = m[METRIC_WINDOW_ROUNDING];
    style.FramePadding = style.ItemSpacing = ImVec2(m[METRIC_SPACING_X], m[METRIC_SPACING_Y]);
    style.FrameRounding = style.GrabRounding = m[METRIC_FRAME_ROUNDING];
    style.ChildBorderSize = style.FrameBorderSize = 1;
    ImVec4* col = style.Colors;
    col[ImGuiCol_Text] = c[11];
    col[ImGuiCol_TextDisabled] = c[12];
    col[ImGuiCol_WindowBg] = c[0];
    col[ImGuiCol_ChildBg] = col[ImGuiCol_PopupBg] = col[ImGuiCol_ScrollbarBg] = c[2];
    col[ImGuiCol_Border] = col[ImGuiCol_ScrollbarGrab] = col[ImGuiCol_Separator] = c[6];
    col[ImGuiCol_FrameBg] = col[ImGuiCol_Button] = c[4];
    col[ImGuiCol_FrameBgHovered] = col[ImGuiCol_FrameBgActive] = col[ImGuiCol_ScrollbarGrabHovered] =
        col[ImGuiCol_ButtonHovered] = col[ImGuiCol_Header] = col[ImGuiCol_HeaderHovered] = c[5];
    col[ImGuiCol_CheckMark] = col[ImGuiCol_ButtonActive] = col[ImGuiCol_HeaderActive] = c[7];
    // The rest of ImGui's widgets would keep its default blue: title bars of
    // the dialogs, slider grabs, scroll bars, grips, tables, tabs, selections.
    col[ImGuiCol_TitleBg] = col[ImGuiCol_TitleBgCollapsed] = col[ImGuiCol_MenuBarBg] = c[2];
    col[ImGuiCol_TitleBgActive] = c[5];
    col[ImGuiCol_SliderGrab] = col[ImGuiCol_ScrollbarGrabActive] = col[ImGuiCol_SeparatorActive] =
        col[ImGuiCol_ResizeGripActive] = col[ImGuiCol_TabActive] = col[ImGuiCol_TabUnfocusedActive] = c[7];
    col[ImGuiCol_SliderGrabActive] = c[8];
    col[ImGuiCol_SeparatorHovered] = col[ImGuiCol_ResizeGripHovered] = col[ImGuiCol_TabHovered] = c[5];
    col[ImGuiCol_ResizeGrip] = col[ImGuiCol_Tab] = col[ImGuiCol_TabUnfocused] = col[ImGuiCol_TableHeaderBg] = c[3];
    col[ImGuiCol_TableBorderStrong] = col[ImGuiCol_TableBorderLight] = c[6];
    col[ImGuiCol_TextSelectedBg] = ImVec4(c[7].x, c[7].y, c[7].z, 0.35f);
    col[ImGuiCol_DragDropTarget] = c[10];
    imgui_compat::set_text_link_color(style, c[10]);
    col[imgui_compat::nav_cursor_color_index()] = c[15];
    ImGui::GetStyle() = style;
}

}  // namespace

ImFont* launcher_ui_font_add(ImFontAtlas* atlas, const char* path, float size, float density) {
    return add_font(atlas, path, size, base_config(density), UI_RANGES);
}

std::string text_fit_end(const char* text, float width) {
    std::string t = text ? text : "";
    if (ImGui::CalcTextSize(t.c_str()).x <= width) return t;
    while (!t.empty()) {
        size_t cut = t.size() - 1;
        while (cut > 0 && (uint8_t(t[cut]) & 0xC0) == 0x80) --cut;  // to the start of the last sequence
        t.resize(cut);
        if (ImGui::CalcTextSize((t + "\xE2\x80\xA6").c_str()).x <= width) break;
    }
    return t + "\xE2\x80\xA6";
}

std::string shown_text(const char* text) {
    char out[2048];
    emoji_sanitize_text(text ? text : "", out, sizeof out);
    return out;
}

const char* launcher_font_path(const char* wanted) {
    static const char* const stand_ins[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", nullptr};
    if (readable(wanted)) return wanted;
    for (const char* const* p = stand_ins; *p; ++p)
        if (readable(*p)) return *p;
    return "";
}

ImFont* launcher_fonts_atlas_build(ImFontAtlas* atlas, const LauncherFontPaths& paths, float size, float density,
                                   const ImWchar* japanese_ranges, const ImWchar* symbol_ranges) {
    atlas->Clear();
    ui_line_ems = 0;   // the UI font sets it; ImGui's own font does not
    ImFont* font = launcher_ui_font_add(atlas, paths.ui, size, density);
    if (!font) {
        ImFontConfig config;
        config.SizePixels = size;
        font = atlas->AddFontDefault(&config);
    }
    merge(atlas, paths.japanese, size, density, japanese_ranges, false, true);
    merge(atlas, paths.symbols, size, density, symbol_ranges, true);
    // The monochrome emoji font's ranges (U+1F300..1F9FF) lie beyond the
    // packaged ImGui's 16-bit characters, so it has nothing to merge; emoji
    // without a colour glyph stay as their bytes.
    (void)paths.mono_emoji;

    emoji_atlas_prepare(font, size);
    atlas->Build();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const EmojiGlyph& g : emoji_glyphs()) {
        if (!g.ready || g.rect_id < 0 || !pixels) continue;
        // The picture keeps its own colours in text of any colour.
        if (ImFontGlyph* glyph = const_cast<ImFontGlyph*>(font->FindGlyphNoFallback(ImWchar(g.codepoint))))
            glyph->Colored = 1;
        const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(g.rect_id);
        const int rows = std::min<int>(g.height, rect->Height), cols = std::min<int>(g.width, rect->Width);
        for (int y = 0; y < rows; ++y)
            std::memcpy(pixels + (size_t(rect->Y + y) * size_t(width) + rect->X) * 4, &g.pixels[size_t(y) * size_t(g.width) * 4],
                        size_t(cols) * 4);
    }
    return font;
}

void launcher_fonts_build(const ImVec4* theme_colors, const float* theme_metrics, float ui_scale,
                          const LauncherFontPaths& paths, void (*recreate_font_texture)()) {
    // Merged glyphs never replace the UI font's own, so Latin-1 comes from
    // here only for a UI font without it.
    static constexpr ImWchar SYMBOL_RANGES[] = {0x00A0, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF,
                                                0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    launcher_fonts_atlas_build(atlas, paths, theme_metrics[METRIC_FONT_SIZE], ui_scale > 0 ? ui_scale : 1,
                               atlas->GetGlyphRangesJapanese(), SYMBOL_RANGES);
    emoji_clear_rebuild_request();
    static bool logged;
    if (!logged) {
        logged = true;
        std::fprintf(stderr, "[zqu] color emoji backend: %s; flags: %s\n", emoji_backend_name(),
                     emoji_sheet_loaded() ? "bundled sheet" : "provider");
    }
    if (recreate_font_texture) recreate_font_texture();
    apply_style(theme_colors, theme_metrics);
}
