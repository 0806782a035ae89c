// The launcher's page until the full pages exist: the game file and the BIOS
// with their verdicts, the display and audio rows this program offers, the
// skip-launcher switch, PLAY and QUIT. Widgets sit at fixed places so that a
// debug script can click them.
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_window.h"
#include "platform/imgui/imgui_compat.h"

namespace {

// Edit buffers that live across frames, since InputText edits them in place; bound records which
// model they were copied from, and they are refilled only when a different model is drawn.
struct page_buffers {
    const LauncherModel* bound;
    char game[LAUNCHER_PATH];
    char bios[LAUNCHER_PATH];
} buffers;

// Reads entry i of the theme's colour table; without a theme every colour is opaque white.
ImVec4 color(const LauncherTheme* t, int i) {
    return t ? ImVec4(t->colors[i].r, t->colors[i].g, t->colors[i].b, t->colors[i].a) : ImVec4(1, 1, 1, 1);
}

// Checks run in order: no file, an unreadable file (game_size "--"), a descriptor with no CRC32,
// SHA-256 or SHA-1 to compare against, and only then the recognition test.
const char* game_verdict(const LauncherModel* m) {
    if (!m->game_selected) return "No game file selected";
    if (!std::strcmp(m->game_size, "--")) return "Cannot read this file";
    const GameDescriptor& d = m->desc;
    if (!d.crc32_given && !d.sha256_count && !d.sha1_count) return "Not checked: this build expects no particular image";
    return launcher_game_recognized(m) ? "Recognised" : "Not recognised";
}

}  // namespace

// Draws one frame of the immediate-mode page; each widget reports a change through its return
// value, and the change goes to a launcher_* function instead of being written into the model
// here.
void draw_launcher_window(LauncherModel* m, const LauncherTheme* theme, int logical_w, int logical_h) {
    if (buffers.bound != m) {
        buffers.bound = m;
        std::snprintf(buffers.game, sizeof buffers.game, "%s", m->game_path);
        std::snprintf(buffers.bios, sizeof buffers.bios, "%s", m->settings.bios_path);
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(logical_w), float(logical_h)));
    // The window covers the whole logical area from the origin, cannot be moved and keeps no saved
    // layout, so positions stay exactly those given below.
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    const char* noun = text_or_empty(m->desc.media_noun);
    const char* bios_name = m->desc.bios_name ? m->desc.bios_name : "BIOS";

    ImGui::SetCursorPos(ImVec2(32, 24));
    ImGui::TextColored(color(theme, 7), "%s", m->title);
    ImGui::SetCursorPos(ImVec2(32, 48));
    ImGui::TextColored(color(theme, 12), "%s", m->console_name);

    // Game file: typed or pasted path, taken on Enter.
    ImGui::SetCursorPos(ImVec2(32, 96));
    ImGui::Text("%s file", noun[0] ? noun : "Game");
    ImGui::SetCursorPos(ImVec2(160, 92));
    ImGui::SetNextItemWidth(560);
    // EnterReturnsTrue means the path is handed over only on Enter, not on each keystroke.
    if (ImGui::InputText("##game", buffers.game, sizeof buffers.game, ImGuiInputTextFlags_EnterReturnsTrue))
        launcher_set_game_file(m, buffers.game);
    ImGui::SetCursorPos(ImVec2(160, 124));
    ImGui::Text("%s   %s", m->game_name, m->game_size);
    ImGui::SetCursorPos(ImVec2(160, 148));
    ImGui::TextColored(launcher_game_recognized(m) ? color(theme, 13) : color(theme, 14), "%s", game_verdict(m));
    if (m->error[0]) {
        ImGui::SetCursorPos(ImVec2(160, 172));
        ImGui::TextColored(color(theme, 14), "%s", m->error);
    }

    // BIOS row.
    if (launcher_bios_file_needed(m)) {
        ImGui::SetCursorPos(ImVec2(32, 216));
        ImGui::Text("%s", bios_name);
        ImGui::SetCursorPos(ImVec2(160, 212));
        ImGui::SetNextItemWidth(560);
        if (ImGui::InputText("##bios", buffers.bios, sizeof buffers.bios, ImGuiInputTextFlags_EnterReturnsTrue)) {
            launcher_choose_bios(m, buffers.bios);
            // Refills the field from settings after the choice, so it shows the path actually kept
            // rather than what was typed.
            std::snprintf(buffers.bios, sizeof buffers.bios, "%s", m->settings.bios_path);
        }
        ImGui::SetCursorPos(ImVec2(160, 244));
        ImGui::TextColored(m->bios_accepted ? color(theme, 13) : color(theme, 14), "%s", m->bios_message);
        if (launcher_bios_missing(m)) {
            ImGui::SetCursorPos(ImVec2(160, 268));
            ImGui::TextColored(color(theme, 12), "Select the %s first", bios_name);
        }
    }

    // Display and audio.
    LauncherSettings& s = m->settings;
    ImGui::SetCursorPos(ImVec2(32, 320));
    ImGui::TextColored(color(theme, 12), "DISPLAY");
    ImGui::SetCursorPos(ImVec2(32, 348));
    // Sliders and checkboxes work on local copies; the setters and toggles decide what reaches
    // settings.
    int scale = s.window_scale;
    ImGui::SetNextItemWidth(240);
    if (ImGui::SliderInt("Window scale", &scale, 1, 6)) launcher_set_window_scale(m, scale);
    static const char* const FULLSCREEN[] = {"Windowed", "Borderless", "Exclusive"};
    // A stored mode outside 0..2 is shown as Windowed so Combo never gets an index beyond its
    // three names.
    int mode = s.fullscreen_mode < 0 || s.fullscreen_mode > 2 ? 0 : s.fullscreen_mode;
    ImGui::SetCursorPos(ImVec2(32, 380));
    ImGui::SetNextItemWidth(240);
    if (ImGui::Combo("Fullscreen", &mode, FULLSCREEN, 3)) launcher_set_fullscreen(m, mode);
    if (m->desc.integer_scaling_row) {
        bool integer = s.integer_scaling != 0;
        ImGui::SetCursorPos(ImVec2(32, 412));
        if (ImGui::Checkbox("Integer scaling", &integer)) launcher_toggle_integer_scaling(m);
    }
    bool linear = s.linear_filter != 0;
    ImGui::SetCursorPos(ImVec2(32, 444));
    if (ImGui::Checkbox("Linear filtering", &linear)) launcher_toggle_linear_filter(m);
    ImGui::SetCursorPos(ImVec2(32, 492));
    ImGui::TextColored(color(theme, 12), "AUDIO");
    int volume = s.volume;
    ImGui::SetCursorPos(ImVec2(32, 520));
    ImGui::SetNextItemWidth(240);
    // launcher_change_volume takes a step rather than a level: dragging from 40 to 55 passes 15.
    if (ImGui::SliderInt("Volume", &volume, 0, 100)) launcher_change_volume(m, volume - s.volume);
    bool skip = s.skip_launcher != 0;
    ImGui::SetCursorPos(ImVec2(32, 568));
    if (ImGui::Checkbox("Skip the launcher on boot", &skip)) launcher_toggle_skip_launcher(m);

    // OpenPopup is repeated each frame while the flag is set; BeginPopupModal then draws the modal
    // until one of its buttons closes it.
    if (m->skip_launcher_prompt) ImGui::OpenPopup("Skip the launcher on boot?");
    if (ImGui::BeginPopupModal("Skip the launcher on boot?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("The game will start directly. Set SkipLauncher = 0 in config.ini to see the launcher again.");
        if (ImGui::Button("Skip it")) {
            launcher_skip_launcher_confirm(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) {
            launcher_skip_launcher_prompt_close(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    // Bottom bar.
    const float bottom = float(logical_h) - 72;
    // Patch status wins over the general status; one line is shown 32 units above the buttons.
    if (m->status[0] || m->patch_status[0]) {
        ImGui::SetCursorPos(ImVec2(32, bottom - 32));
        ImGui::Text("%s", m->patch_status[0] ? m->patch_status : m->status);
    }
    // bottom is 72 above the lower edge and the buttons are 48 tall, leaving a 24-unit margin
    // below them.
    ImGui::SetCursorPos(ImVec2(32, bottom));
    if (ImGui::Button("QUIT", ImVec2(160, 48))) m->action = ACTION_QUIT;
    const bool can_play = launcher_can_play(m);
    // PLAY is right-aligned, 200 wide with a 32-unit margin: on a 1280-wide page it starts at
    // 1048.
    ImGui::SetCursorPos(ImVec2(float(logical_w) - 32 - 200, bottom));
    // BeginDisabled and the two PushStyleColor calls must stay paired with EndDisabled and
    // PopStyleColor(2), or ImGui's style and disabled stacks go out of balance.
    ImGui::BeginDisabled(!can_play);
    ImGui::PushStyleColor(ImGuiCol_Button, color(theme, 7));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color(theme, 8));
    // The && means ACTION_PLAY is set only when launcher_apply_rom_patch succeeds after the click.
    if (ImGui::Button("PLAY", ImVec2(200, 48)) && launcher_apply_rom_patch(m)) m->action = ACTION_PLAY;
    ImGui::PopStyleColor(2);
    ImGui::EndDisabled();
    ImGui::End();
}
