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

// The launcher's back-ends: SDL2 for input, OpenGL 3 for drawing. 1.91 names
// the SDL2 header imgui_impl_sdl2.h; 1.86 ships it as imgui_impl_sdl.h.
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

namespace imgui_compat {

// 1.91 rebuilds the font texture on its own when the atlas changes; 1.86
// needs the back-end's texture dropped and made again.
inline void opengl3_rebuild_font_texture() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

// 1.91's io.ConfigNavCursorVisibleAlways. 1.86 hides the navigation cursor
// after mouse use; showing it again each frame has the same effect.
inline void keep_nav_cursor_visible() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavDisableHighlight = false;
}

}  // namespace imgui_compat

namespace imgui_compat {

// 1.91 queues input events, so a key pressed and released between two frames
// still counts as a press; 1.86's SDL2 back-end keeps only the key's last
// state. The launcher's loop holds such a release back to the next frame.
inline bool sdl2_loses_same_frame_release() { return IMGUI_VERSION_NUM < 18700; }

}  // namespace imgui_compat

namespace imgui_compat {

// 1.91's SDL2 back-end takes the mouse position from SDL's mouse events; 1.86
// polls SDL's mouse state and only while the window has keyboard or mouse
// focus, so a click that arrives before focus lands nowhere. Where 1.86
// found no position, the last mouse event's stands in.
inline void sdl2_mouse_from_events(bool have_event_position, float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    if (IMGUI_VERSION_NUM < 18700 && have_event_position && io.MousePos.x == -FLT_MAX) io.MousePos = ImVec2(x, y);
}

}  // namespace imgui_compat
