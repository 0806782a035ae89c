// The packaged ImGui links with the back-end we compile ourselves: a window
// drawn through the SDL_Renderer back-end onto a software surface changes
// its pixels where the window is and leaves them elsewhere.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_impl_sdlrenderer.h>

#include "platform/imgui/imgui_compat.h"

namespace {

uint32_t pixel(SDL_Surface* s, int x, int y) {
    return static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x];
}

TEST(imgui_layer, AWindowDrawnThroughTheRendererBackEndLandsOnTheSurface) {
    ASSERT_TRUE(imgui_compat::version_matches());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(320, 200);
    ASSERT_TRUE(ImGui_ImplSDLRenderer_Init(renderer));
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(150, 80));
    ImGui::Begin("layer");
    ImGui::TextUnformatted("text");
    ImGui::End();
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->TotalVtxCount, 0);
    ImGui_ImplSDLRenderer_RenderDrawData(data);
    SDL_RenderPresent(renderer);

    EXPECT_NE(pixel(surface, 80, 50) & 0xFFFFFF, 0u);   // inside the window
    EXPECT_EQ(pixel(surface, 250, 150) & 0xFFFFFF, 0u);  // outside it
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

}  // namespace

namespace {

// imgui_compat::window_drawn: windows and child windows drawn in the frame
// last rendered are found by their own names; one drawn only in an earlier
// frame is not.
TEST(imgui_layer, WindowDrawnSeesOnlyTheLastFramesWindowsAndChildren) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(320, 200);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);   // a font atlas without a renderer
    auto frame = [](bool with_extra) {
        ImGui::NewFrame();
        ImGui::Begin("##panel");
        imgui_compat::begin_child("##pane", ImVec2(50, 50), true);
        ImGui::EndChild();
        ImGui::End();
        if (with_extra) {
            ImGui::Begin("##extra");
            ImGui::End();
        }
        ImGui::Render();
    };
    frame(true);
    EXPECT_TRUE(imgui_compat::window_drawn("##panel"));
    EXPECT_TRUE(imgui_compat::window_drawn("##pane"));
    EXPECT_TRUE(imgui_compat::window_drawn("##extra"));
    EXPECT_FALSE(imgui_compat::window_drawn("##pan"));   // a prefix is not the name
    frame(false);
    EXPECT_TRUE(imgui_compat::window_drawn("##pane"));
    EXPECT_FALSE(imgui_compat::window_drawn("##extra"));
    ImGui::DestroyContext();
}

}  // namespace
