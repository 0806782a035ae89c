// The page registry: every card, settings section and full page the launcher
// knows, and the wrappers that place each in its child window.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "platform/imgui/imgui_compat.h"

// Each row gives the page id, its kind, its placement, an optional visibility test and its draw
// function. The all-null last row ends the table: page_find stops at the first null id. A null
// visibility test means the page is always shown.
const PageEntry PageRegistry[13] = {
    {"game", PAGE_CARD, PLACE_LEFT, nullptr, page_game},
    {"controller", PAGE_CARD, PLACE_RIGHT, nullptr, page_controller},
    {"identity", PAGE_CARD, PLACE_RIGHT, page_identity_visible, page_identity},
    {"save", PAGE_CARD, PLACE_FULL_WIDTH, page_save_visible, page_save},
    {"tpak", PAGE_CARD, PLACE_RIGHT, page_tpak_visible, page_tpak},
    {"video", PAGE_SECTION, PLACE_LEFT, nullptr, page_video},
    {"audio", PAGE_SECTION, PLACE_RIGHT, nullptr, page_audio},
    {"input", PAGE_SECTION, PLACE_RIGHT, page_input_visible, page_input},
    {"system", PAGE_SECTION, PLACE_RIGHT, page_system_visible, page_system},
    {"solar", PAGE_SECTION, PLACE_RIGHT, page_solar_visible, page_solar},
    {"hotkeys", PAGE_SECTION, PLACE_FULL_WIDTH, nullptr, page_hotkeys},
    {"controller_config", PAGE_FULL, PLACE_FULL_WIDTH, nullptr, page_controller_config},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Returns the registry entry for id only when three things hold: id appears in the null-terminated
// ids list, the registry has an entry with that id, and the entry's visibility test passes for m.
// For example, with ids {"game","save",nullptr}, asking for "save" gives nullptr when
// page_save_visible(m) is false. A null ids or id also gives nullptr.
const PageEntry* page_find(const char* const* ids, const char* id, const LauncherModel* m) {
    if (!ids || !id) return nullptr;
    bool listed = false;
    // Scans the caller's list until it finds a match or reaches the terminating null.
    for (const char* const* p = ids; *p && !listed; ++p) listed = !std::strcmp(*p, id);
    if (!listed) return nullptr;
    for (const PageEntry* e = PageRegistry; e->id; ++e) {
        if (std::strcmp(e->id, id)) continue;
        // Only the first entry with a matching id is checked. If that entry is hidden, the result
        // is nullptr and no later row is tried.
        if (e->visible && !e->visible(m)) return nullptr;
        return e;
    }
    return nullptr;
}

//-----------------------------------------------------------------------------
// Cards
//-----------------------------------------------------------------------------

void page_game(LauncherModel* m, const LauncherTheme* theme) { draw_game_card(m, theme, dashboard_game_fill()); }

void page_controller(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || m->desc.hide_controller_card) return;
    // The player count is kept between 1 and 8 whatever the model reports.
    const int n = std::clamp(launcher_player_count(m), 1, 8);
    const float g = theme_spacing_h(theme);
    const float a = ImGui::GetContentRegionAvail().x;
    // k is how many cards about 300 wide fit side by side with gap g, limited to 1..n. For
    // example, a=650 and g=20 give int(670/320)=2 columns, each (650-20)/2=315 wide.
    const int k = std::clamp(int((a + g) / (300 + g)), 1, n);
    float w = (a - float(k - 1) * g) / float(k);
    // Guards against a width that is too small to split, which happens on a very narrow region:
    // the card then takes the whole width.
    if (w < 1) w = a;
    // Cards that share the column's height: rows of k, the room split between the rows.
    const int rows = (n + k - 1) / k;
    // With player fill on, the height left after the gaps between rows (g plus two item spacings
    // per row break) is split evenly among the rows, at least 160 each. Otherwise h is 0 and cards
    // keep their natural height.
    const float h = dashboard_player_fill()
                        ? std::max(160.0f, (ImGui::GetContentRegionAvail().y -
                                            float(rows - 1) * (g + 2 * ImGui::GetStyle().ItemSpacing.y)) / float(rows))
                        : 0;
    for (int i = 0; i < n; ++i) {
        // Cards after the first in a row sit on the same line, g apart. The first card of every
        // later row starts below a gap of height g.
        if (i % k) ImGui::SameLine(0, g);
        else if (i) ImGui::Dummy(ImVec2(0, g));
        char id[16];
        // Gives each card child a distinct id from its index, so the ImGui ids of the children do
        // not collide.
        std::snprintf(id, sizeof id, "pc%d", i);
        // Makes the child's own background transparent, so only what the card draws is seen.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        imgui_compat::begin_child_auto(id, w, false);
        // The height is set only for this one card and reset to 0 straight after it, so no other
        // drawing sees a leftover height.
        dashboard_set_player_card_height(h);
        draw_controller_card_player(m, theme, i, w);
        dashboard_set_player_card_height(0);
        imgui_compat::end_child_auto();
        ImGui::PopStyleColor();
    }
}

bool page_identity_visible(const LauncherModel* m) { return m && m->desc.identity_offered; }

void page_identity(LauncherModel* m, const LauncherTheme* theme) {
    // end_child_auto is called whether or not the begin call returned true, so the begin and end
    // calls stay paired.
    if (imgui_compat::begin_child_auto("identity", 0, true)) {
        draw_section_header("ONLINE");
        ImGui::TextUnformatted("Player name");
        ImGui::SetNextItemWidth(-FLT_MIN);
        // Edits the player name in place in the settings buffer, bounded by that buffer's size.
        emoji_text_field("##identity_name", "console default", m->settings.player_name, sizeof m->settings.player_name);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the default.");
        if (m->desc.identity_text && m->desc.identity_text[0]) {
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, COL_MUTED));
            ImGui::TextWrapped("%s", m->desc.identity_text);
            ImGui::PopStyleColor();
        }
    }
    imgui_compat::end_child_auto();
}

//-----------------------------------------------------------------------------
// Settings sections
//-----------------------------------------------------------------------------

namespace {

// A bordered child that grows with its content, or fills the rest of its
// column without scrolling.
void section_child(const char* id, bool grow, LauncherModel* m, const LauncherTheme* theme,
                   void (*draw)(LauncherModel*, const LauncherTheme*)) {
    // grow makes a child that takes the height of its content. Otherwise the child fills the rest
    // of the column, with scrolling turned off for both the scrollbar and the mouse wheel.
    if (grow) {
        if (imgui_compat::begin_child_auto(id, 0, true)) draw(m, theme);
        imgui_compat::end_child_auto();
    } else {
        if (imgui_compat::begin_child(id, ImVec2(0, 0), true,
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
            draw(m, theme);
        // EndChild runs even when begin_child returned false, as ImGui requires.
        ImGui::EndChild();
    }
}

}  // namespace

void page_video(LauncherModel* m, const LauncherTheme* theme) {
    // The display section grows when it has extras or when the settings use a single column.
    // Otherwise it fills the column.
    section_child("disp", display_has_extras(m) || !settings_two_columns(), m, theme, draw_display_section);
}

void page_audio(LauncherModel* m, const LauncherTheme* theme) {
    section_child("audio", audio_has_extras(m) || !settings_two_columns(), m, theme, draw_audio_section);
}

// The input section shows when any one of the multitap, analog multitap or virtual stylus features
// is available.
bool page_input_visible(const LauncherModel* m) {
    return launcher_multitap_available(m) || launcher_multitap_analog_available(m) || launcher_has_virtual_stylus(m);
}
void page_input(LauncherModel* m, const LauncherTheme* theme) { section_child("input", true, m, theme, draw_input_section); }
bool page_system_visible(const LauncherModel* m) { return launcher_bios_file_needed(m); }
void page_system(LauncherModel* m, const LauncherTheme* theme) { section_child("system", true, m, theme, draw_system_section); }
bool page_solar_visible(const LauncherModel* m) { return m && m->desc.solar_offered; }
void page_solar(LauncherModel* m, const LauncherTheme* theme) { section_child("solar", true, m, theme, draw_solar_section); }
void page_hotkeys(LauncherModel* m, const LauncherTheme* theme) {
    section_child("hotkeys", true, m, theme, draw_hotkeys_section);
}

void page_controller_config(LauncherModel* m, const LauncherTheme* theme) { draw_controller_config_page(m, theme); }
