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

// The colour of text links (ImGuiCol_TextLink in 1.91); text_link below draws with it.
inline ImVec4& text_link_color_slot() {
    static ImVec4 color(0.26f, 0.59f, 0.98f, 1.0f);
    return color;
}
inline void set_text_link_color(ImGuiStyle& style, const ImVec4& color) {
    (void)style;
    text_link_color_slot() = color;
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
// After the atlas changed: the next new_frame makes the font texture again.
inline void sdl_renderer_drop_font_texture() { ImGui_ImplSDLRenderer_DestroyFontsTexture(); }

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

// 1.91's keyboard navigation presses the focused item with Enter as with
// Space; 1.86 maps Enter only to text input. Call between the back-end's
// NewFrame (which clears the navigation inputs) and ImGui::NewFrame. A text
// field being edited keeps Enter for itself.
inline void enter_activates_focused() {
    ImGuiIO& io = ImGui::GetIO();
    if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) || io.WantTextInput) return;
    if (io.KeysDown[io.KeyMap[ImGuiKey_Enter]] || io.KeysDown[io.KeyMap[ImGuiKey_KeyPadEnter]])
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

// Whether Enter and Space would press the focused item: 1.86 ignores them
// while the navigation cursor is hidden (before any keyboard use, after a
// click), though the item keeps its focus.
inline bool nav_cursor_visible() { return !ImGui::GetCurrentContext()->NavDisableHighlight; }

}  // namespace imgui_compat

namespace imgui_compat {

// 1.91 queues input events, so a key pressed and released between two frames
// still counts as a press; 1.86's SDL2 back-end keeps only the key's last
// state. The launcher's loop holds such a release back to the next frame.
inline bool sdl2_loses_same_frame_release() { return IMGUI_VERSION_NUM < 18700; }

}  // namespace imgui_compat

namespace imgui_compat {

// 1.91's SDL2 back-end takes the mouse position from SDL's mouse events; 1.86
// polls SDL's mouse state, in window pixels, and only while the window has
// keyboard or mouse focus, so a click that arrives before focus lands
// nowhere. The caller's events are in its own units (window pixels divided
// by window_to_units); the polled position is divided the same way, and
// where 1.86 found none, the last mouse event's stands in.
inline void sdl2_mouse_from_events(bool have_event_position, float x, float y, float window_to_units) {
    if (IMGUI_VERSION_NUM >= 18700) return;
    ImGuiIO& io = ImGui::GetIO();
    if (io.MousePos.x != -FLT_MAX) {
        if (window_to_units > 0 && window_to_units != 1.0f)
            io.MousePos = ImVec2(io.MousePos.x / window_to_units, io.MousePos.y / window_to_units);
    } else if (have_event_position) {
        io.MousePos = ImVec2(x, y);
    }
}

}  // namespace imgui_compat

namespace imgui_compat {

// 1.91 built with 32-bit ImWchar types characters above U+FFFF into a text
// field; 1.86's 16-bit ImWchar turns each into U+FFFD, and its input filter
// drops the private-use code points that could stand in for them. True for
// a text event that would lose characters that way: the caller inserts its
// text into the field itself.
inline bool sdl2_text_lost_by_16_bit(const SDL_Event* e) {
    if (sizeof(ImWchar) > 2 || e->type != SDL_TEXTINPUT) return false;
    for (const char* p = e->text.text; *p;) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, nullptr);
        if (n <= 0) break;
        if (c == IM_UNICODE_CODEPOINT_INVALID || (c >= 0xE000 && c <= 0xF8FF)) return true;
        p += n;
    }
    return false;
}

}  // namespace imgui_compat

// What the launcher's pages take from 1.91 that 1.86 lacks.
namespace imgui_compat {

// An invisible button that keyboard and gamepad navigation can reach (1.91
// needs ImGuiButtonFlags_EnableNav; in 1.86 every invisible button is a nav target).
inline bool invisible_button_nav(const char* id, const ImVec2& size) { return ImGui::InvisibleButton(id, size); }

// Hover delays of 1.91's ImGuiHoveredFlags_DelayShort / _DelayNormal.
constexpr float HOVER_DELAY_SHORT = 0.15f;
constexpr float HOVER_DELAY_NORMAL = 0.40f;

// The last item hovered for at least delay seconds. Items without an id
// (text) are told apart by their rectangle.
inline bool item_hovered_for(float delay, bool allow_when_disabled = false) {
    static ImGuiID hovered_key;
    static double since;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiID key = g.LastItemData.ID;
    if (!key) key = ImHashData(&g.LastItemData.Rect, sizeof g.LastItemData.Rect, g.CurrentWindow ? g.CurrentWindow->ID : 0);
    const ImGuiHoveredFlags flags = allow_when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
    if (!ImGui::IsItemHovered(flags)) {
        if (hovered_key == key) hovered_key = 0;
        return false;
    }
    if (hovered_key != key) {
        hovered_key = key;
        since = ImGui::GetTime();
    }
    return ImGui::GetTime() - since >= double(delay);
}

// 1.91's SetItemTooltip / IsItemHovered(ImGuiHoveredFlags_ForTooltip): the
// text after the normal delay; wrap > 0 wraps it at that many pixels.
inline bool item_tooltip(const char* text, float delay = HOVER_DELAY_NORMAL, bool allow_when_disabled = false,
                         float wrap = 0) {
    if (!text || !item_hovered_for(delay, allow_when_disabled)) return false;
    ImGui::BeginTooltip();
    if (wrap > 0) ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    return true;
}

// A child that grows with its content (ImGuiChildFlags_AutoResizeY): 1.86
// sizes it from the height its content took in the previous frame, kept in
// the parent window's storage. Pair with end_child_auto.
struct AutoChildFrame {
    ImGuiStorage* storage;
    ImGuiID key;
};
inline ImVector<AutoChildFrame>& auto_child_stack() {
    static ImVector<AutoChildFrame> stack;
    return stack;
}
inline bool begin_child_auto(const char* id, float width, bool border, ImGuiWindowFlags flags = 0) {
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID key = ImGui::GetID(id) ^ 0x9E3779B9u;
    const float height = parent->StateStorage.GetFloat(key, 1.0f);
    auto_child_stack().push_back({&parent->StateStorage, key});
    return ImGui::BeginChild(id, ImVec2(width, height), border,
                             flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}
inline void end_child_auto() {
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    const float used = child->DC.CursorMaxPos.y - child->Pos.y + child->Scroll.y + child->WindowPadding.y;
    if (!auto_child_stack().empty()) {
        const AutoChildFrame frame = auto_child_stack().back();
        auto_child_stack().pop_back();
        frame.storage->SetFloat(frame.key, used > 1 ? used : 1.0f);
    }
    ImGui::EndChild();
}

// 1.91's TextLink: the label in the link colour, underlined while hovered;
// true when clicked.
inline bool text_link(const char* label) {
    const char* end = ImGui::FindRenderedTextEnd(label);
    const ImVec2 size = ImGui::CalcTextSize(label, end);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(label);
    const bool pressed = ImGui::InvisibleButton("##link", size);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(text_link_color_slot());
    dl->AddText(pos, col, label, end);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), col, 1);
    }
    return pressed;
}

// Named keys (1.91's ImGuiKey_Backspace, ImGuiKey_GamepadStart, ...). 1.86
// reads the keyboard through io.KeyMap and has no Start button, so gamepad
// keys come from SDL's game controllers, edge-detected once per frame.
enum class NamedKey { Backspace, Escape, Enter, GamepadStart, GamepadBack, GamepadFaceDown, GamepadFaceRight, Count };
inline bool gamepad_button_down(SDL_GameControllerButton button) {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return false;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* c = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (c && SDL_GameControllerGetButton(c, button)) return true;
    }
    return false;
}
inline bool key_down(NamedKey key) {
    switch (key) {
    case NamedKey::Backspace: return ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Backspace));
    case NamedKey::Escape: return ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Escape));
    case NamedKey::Enter: return ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Enter));
    case NamedKey::GamepadStart: return gamepad_button_down(SDL_CONTROLLER_BUTTON_START);
    case NamedKey::GamepadBack: return gamepad_button_down(SDL_CONTROLLER_BUTTON_BACK);
    case NamedKey::GamepadFaceDown: return gamepad_button_down(SDL_CONTROLLER_BUTTON_A);
    case NamedKey::GamepadFaceRight: return gamepad_button_down(SDL_CONTROLLER_BUTTON_B);
    default: return false;
    }
}
// Pressed this frame (no repeat).
inline bool key_pressed(NamedKey key) {
    if (key == NamedKey::Backspace) return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
    if (key == NamedKey::Escape) return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (key == NamedKey::Enter) return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    struct Sample {
        int frame = -1;
        bool now = false, before = false;
    };
    static Sample samples[int(NamedKey::Count)];
    Sample& s = samples[int(key)];
    const int frame = ImGui::GetFrameCount();
    if (s.frame != frame) {
        const bool down = key_down(key);
        s.before = s.frame == frame - 1 ? s.now : down;
        s.now = down;
        s.frame = frame;
    }
    return s.now && !s.before;
}

// Keyboard focus and the visible nav cursor on the item just drawn (1.91:
// SetKeyboardFocusHere(-1) with the nav cursor shown; 1.86 moves the nav id).
inline void focus_previous_item() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.LastItemData.ID || !g.CurrentWindow) return;
    ImGui::FocusWindow(g.CurrentWindow);
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    g.NavInitRequest = g.NavInitRequestFromMove = false;   // a pending default focus would win otherwise
    g.NavInitResultId = 0;
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

}  // namespace imgui_compat
