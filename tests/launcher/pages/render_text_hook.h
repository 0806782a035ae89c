// The link-time wrap of ImGui::RenderTextClipped through which page tests see
// the labels ImGui draws: the test program links with
// -Wl,--wrap=<RENDER_TEXT_CLIPPED> and defines RENDER_TEXT_CLIPPED_WRAP, which
// ends by calling RENDER_TEXT_CLIPPED_REAL.
#pragma once

#include "platform/imgui/imgui_compat.h"

#define RENDER_TEXT_CLIPPED _ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect
#define RENDER_TEXT_JOIN2(a, b) a##b
#define RENDER_TEXT_JOIN(a, b) RENDER_TEXT_JOIN2(a, b)
#define RENDER_TEXT_CLIPPED_REAL RENDER_TEXT_JOIN(__real_, RENDER_TEXT_CLIPPED)
#define RENDER_TEXT_CLIPPED_WRAP RENDER_TEXT_JOIN(__wrap_, RENDER_TEXT_CLIPPED)

extern "C" void RENDER_TEXT_CLIPPED_REAL(const ImVec2&, const ImVec2&, const char*, const char*, const ImVec2*,
                                         const ImVec2&, const ImRect*);
