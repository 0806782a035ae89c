// launcher_picker_window - the launcher's file picker in a real window for
// the Xvfb tests: a game-file request through the model runs the desktop
// dialog found on PATH, or, without one, the built-in browser, which is drawn
// frame by frame and driven by LNG_SCRIPT. Prints the model's game file and
// the browser's message line afterwards.
//
// usage: launcher_picker_window START_PATH [PATTERN...]
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_window.h"
#include "platform/imgui/imgui_compat.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: launcher_picker_window START_PATH [PATTERN...]\n");
        return 2;
    }
    std::vector<std::string> patterns(argv + 2, argv + argc);
    auto m = std::make_unique<LauncherModel>();
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.host_keeps_paths = 1;
    launcher_model_init(m.get(), nullptr, &d, argv[1]);

    static LauncherPlatform p;
    if (!platform_open(&p, "Picker", 900, 700)) return 2;
    ImGui::CreateContext();
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.gl);
    ImGui_ImplOpenGL3_Init("#version 330");
    debug_script_parse();

    // The desktop dialog runs here when one is on PATH; otherwise the request
    // moves to the built-in browser drawn below.
    picker_request_open(m.get(), "Select game file", patterns, "Disk images", [&](const char* path) {
        std::printf("completion %s\n", path ? path : "(cancelled)");
        if (path) launcher_set_game_file(m.get(), path);
    });
    std::printf("builtin %s\n", builtin_browser().open ? "open" : "closed");

    ImVec4 colors[17];
    for (ImVec4& c : colors) c = ImVec4(1, 1, 1, 1);
    std::vector<SDL_Event> held;
    for (int frame = 0; frame < 900 && builtin_browser().open && m->action == ACTION_NONE; ++frame) {
        // A key pressed and released between two frames would be lost: the
        // release waits for the next frame.
        std::vector<SDL_Event> later;
        for (SDL_Event& e : held) ImGui_ImplSDL2_ProcessEvent(&e);
        held.clear();
        SDL_Event e;
        bool down[SDL_NUM_SCANCODES] = {};
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_KEYDOWN && e.key.keysym.scancode < SDL_NUM_SCANCODES) down[e.key.keysym.scancode] = true;
            if (e.type == SDL_KEYUP && e.key.keysym.scancode < SDL_NUM_SCANCODES && down[e.key.keysym.scancode]) {
                held.push_back(e);
                continue;
            }
            ImGui_ImplSDL2_ProcessEvent(&e);
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##picker", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        draw_builtin_file_browser(colors, false);
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, p.drawable_w, p.drawable_h);
        glClearColor(0.1f, 0.1f, 0.12f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        debug_script_step(&p, m.get());
        platform_swap(&p);
    }
    std::printf("browser %s\n", builtin_browser().open ? "still open" : "closed");
    std::printf("message=%s\n", builtin_browser().error);
    std::printf("game_path=%s\n", m->game_path);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    platform_close(&p);
    return 0;
}
