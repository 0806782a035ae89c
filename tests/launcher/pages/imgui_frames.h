// A display-less ImGui context for page tests: frames are run by hand, with
// the mouse and keys set before each one.
#pragma once

#include <functional>

#include "platform/imgui/imgui_compat.h"

struct ImGuiFrames {
    ImGuiFrames(float width = 1280, float height = 800) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;   // as the launcher runs
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = 100 + key;   // keyboard navigation needs all
    }
    ~ImGuiFrames() { ImGui::DestroyContext(); }
    ImGuiFrames(const ImGuiFrames&) = delete;
    ImGuiFrames& operator=(const ImGuiFrames&) = delete;

    // One frame of body inside a full-size window "test".
    void frame(const std::function<void()>& body, float dt = 1.0f / 60) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = dt;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
    }
    void mouse(ImVec2 pos, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[0] = down;
    }
};
