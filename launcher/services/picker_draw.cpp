// The built-in file browser, drawn with Dear ImGui.
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "launcher/services/picker.h"
#include "launcher/services/emoji.h"
#include "platform/imgui/imgui_compat.h"

namespace {

// These index into the caller's colors array, so that array must hold at least 15 entries for
// COLOR_WARNING to be in range.
constexpr int COLOR_GLOW = 7;
constexpr int COLOR_DIM = 12;
constexpr int COLOR_WARNING = 14;

}  // namespace

// Draws one frame from the shared browser state and draws nothing while the browser is closed.
// When as_dialog is set, the entry list shrinks to fit the viewport, and the main and Cancel
// buttons close the current popup.
void draw_builtin_file_browser(const ImVec4* colors, bool as_dialog) {
    BuiltinBrowser& b = builtin_browser();
    if (!b.open) return;
    ImGui::TextColored(colors[COLOR_GLOW], "%s", b.title);
    ImGui::TextColored(colors[COLOR_DIM], "Built-in browser (no desktop file-picker service required)");
    if (!b.description.empty()) ImGui::TextColored(colors[COLOR_DIM], "Showing: %s", b.description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::TextUnformatted("Folder");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::min(500.0f, ImGui::GetContentRegionAvail().x));
    // With EnterReturnsTrue, the typed folder is confirmed only when Enter is pressed, not on
    // every keystroke.
    if (emoji_text_field("##builtin_picker_directory", nullptr, b.folder, sizeof b.folder, ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_browser_confirm_folder();
    if (ImGui::Button("Up", ImVec2(82, 30))) builtin_browser_up();
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) builtin_browser_home();

    // The list is rebuilt every frame from the browser's current folder.
    std::vector<BuiltinBrowserEntry> entries;
    builtin_browser_list(&entries);
    // The click is only recorded while the list is drawn and is handled after EndChild. If several
    // rows report a click in one frame, the last one wins.
    const BuiltinBrowserEntry* clicked = nullptr;
    // As a dialog the list gives up height first in a small window, down to
    // a few rows, so that the file field and the buttons below stay on screen.
    float list_h = 300;
    if (as_dialog) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float line = ImGui::GetTextLineHeightWithSpacing(), field = ImGui::GetFrameHeightWithSpacing();
        const float below = style.ItemSpacing.y + (b.kind != PICKER_FOLDER ? line + field : 0) +
                            (b.error[0] ? 2 * line : 0) + 6 + style.ItemSpacing.y + 34 + style.WindowPadding.y;
        const float room = ImGui::GetMainViewport()->Size.y - 2 * PICKER_DIALOG_MARGIN - ImGui::GetCursorPosY() - below;
        // The list keeps at least three text rows plus padding and never grows past 300 pixels.
        list_h = std::clamp(room, 3 * line + 2 * style.WindowPadding.y, 300.0f);
    }
    if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(-1, list_h), true)) {
        for (const BuiltinBrowserEntry& e : entries) {
            // The text after ## is not shown, but it makes each row's ImGui ID unique per path, so
            // entries with the same visible name don't share state.
            const std::string label = (e.folder ? "[Folder] " + e.name : e.name) + "##" + e.path;
            // Only files can appear selected, matched by full path against the file field.
            const bool selected = !e.folder && e.path == b.file;
            if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) clicked = &e;
        }
    }
    ImGui::EndChild();
    if (clicked) builtin_browser_pick(*clicked);

    if (b.kind != PICKER_FOLDER) {
        ImGui::TextUnformatted(b.kind == PICKER_SAVE ? "Save as" : "File");
        ImGui::SetNextItemWidth(-1);
        // focus_file_field is a one-shot request; it is cleared once focus is set so the field
        // doesn't grab keyboard focus every frame.
        if (b.focus_file_field) {
            ImGui::SetKeyboardFocusHere();
            b.focus_file_field = false;
        }
        // The browser is told about every edit to the file field, not only when Enter is pressed.
        if (emoji_text_field("##builtin_picker_selected", nullptr, b.file, sizeof b.file)) builtin_browser_file_edited();
    }
    if (b.error[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(colors[COLOR_WARNING], "%s", b.error);
        ImGui::PopTextWrapPos();
    }
    ImGui::Dummy(ImVec2(0, 6));

    // The popup closes before the completion runs, so a picker that the
    // completion opens starts in a fresh popup.
    const bool pressed_main = ImGui::Button(builtin_browser_main_label(), ImVec2(180, 34));
    ImGui::SameLine();
    const bool pressed_cancel = ImGui::Button("Cancel", ImVec2(110, 34));
    // In a dialog, the unary + turns the captureless lambda into a plain function pointer that
    // builtin_browser_press_main can call to close the popup; outside a dialog it gets nullptr.
    if (pressed_main) {
        builtin_browser_press_main(as_dialog ? +[] { ImGui::CloseCurrentPopup(); } : nullptr);
    } else if (pressed_cancel) {
        // Cancel closes the popup itself and then finishes with a null result.
        if (as_dialog) ImGui::CloseCurrentPopup();
        builtin_browser_finish(nullptr);
    }
}
