// imgui_compat.h - the one place where our ImGui code meets the library's
// version. The code is written against the 1.91 interface; Debian ships
// 1.86. Every call whose name, signature or behaviour differs between the two
// goes through a function here, so moving to a later ImGui changes this file
// alone. ImWchar stays 16-bit: the packaged library is built that way.
#pragma once

#include <imgui.h>

static_assert(sizeof(ImWchar) == 2, "the packaged ImGui is built with 16-bit ImWchar");

namespace imgui_compat {

// True when the running library is the one this header was written for.
inline bool version_matches() { return IMGUI_VERSION_NUM == 18600 && IMGUI_CHECKVERSION(); }

// Font rasteriser density (ImFontConfig::RasterizerDensity, 1.90+). 1.86
// rasterises at the font size alone, so the density has no effect there.
inline void set_rasterizer_density(ImFontConfig& config, float density) {
    (void)config;
    (void)density;
}

// The colour of the keyboard-navigation cursor: ImGuiCol_NavCursor in 1.91,
// ImGuiCol_NavHighlight in 1.86.
inline ImGuiCol nav_cursor_color_index() { return ImGuiCol_NavHighlight; }

// Text links (ImGuiCol_TextLink) arrived in 1.91; 1.86 draws none.
inline void set_text_link_color(ImGuiStyle& style, const ImVec4& color) {
    (void)style;
    (void)color;
}

}  // namespace imgui_compat
