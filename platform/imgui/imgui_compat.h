// imgui_compat.h - the one place where our ImGui code meets the library's
// version. The code is written against the 1.91 interface; Debian ships
// 1.86. Every call whose name, signature or behaviour differs between the two
// goes through a function here, so moving to a later ImGui changes this file
// alone. ImWchar stays 16-bit: the packaged library is built that way.
#pragma once

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#include <cstring>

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

// SDL2 platform back-end for a window drawn with an SDL_Renderer (1.91 also
// takes the renderer).
inline bool sdl2_init_for_renderer(SDL_Window* window, SDL_Renderer*) {
    return ImGui_ImplSDL2_InitForSDLRenderer(window);
}

// The SDL_Renderer back-end: "ImGui_ImplSDLRenderer2_*" in 1.91, where the
// draw call also names the renderer.
inline bool sdl_renderer_init(SDL_Renderer* renderer) { return ImGui_ImplSDLRenderer_Init(renderer); }
inline void sdl_renderer_shutdown() { ImGui_ImplSDLRenderer_Shutdown(); }
inline void sdl_renderer_new_frame() { ImGui_ImplSDLRenderer_NewFrame(); }
inline void sdl_renderer_render(ImDrawData* data, SDL_Renderer*) { ImGui_ImplSDLRenderer_RenderDrawData(data); }

// A selectable that later widgets on the same row may overlap
// (ImGuiSelectableFlags_AllowOverlap in 1.91).
constexpr ImGuiSelectableFlags SELECTABLE_ALLOW_OVERLAP = ImGuiSelectableFlags_AllowItemOverlap;

// A child window with or without a border (1.91 takes ImGuiChildFlags_Borders).
inline bool begin_child(const char* id, const ImVec2& size, bool border, ImGuiWindowFlags flags = 0) {
    return ImGui::BeginChild(id, size, border, flags);
}

// The mouse as the next frame sees it: io.AddMousePosEvent and
// io.AddMouseButtonEvent in 1.91; 1.86 reads the io fields.
inline void feed_mouse(const ImVec2& position, bool left_down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    io.MouseDown[0] = left_down;
}

// Whether a window whose name is `name` (a top-level window) or ends in
// "/<name>_" followed by its id (a child) was submitted in the frame last
// rendered. Windows outlive the frames that stop drawing them, so existence
// alone says nothing.
inline bool window_drawn(const char* name) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return false;
    const size_t length = std::strlen(name);
    for (ImGuiWindow* w : g->Windows) {
        if (!w->Active) continue;
        if (!std::strcmp(w->Name, name)) return true;
        const char* slash = std::strrchr(w->Name, '/');
        if (slash && !std::strncmp(slash + 1, name, length) && slash[1 + length] == '_') return true;
    }
    return false;
}

}  // namespace imgui_compat
