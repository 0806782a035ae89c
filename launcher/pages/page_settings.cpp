// The settings page: its one- or two-column layout, the DISPLAY section in
// both layouts, AUDIO, SYSTEM with the BIOS row and dialogs, INPUT, HOTKEYS,
// SOLAR SENSOR and the shader row.
//
// Index
//   [SECTION] Shared rows and helpers
//   [SECTION] Layout
//   [SECTION] DISPLAY
//   [SECTION] AUDIO
//   [SECTION] SYSTEM and the BIOS
//   [SECTION] INPUT, HOTKEYS, SOLAR SENSOR
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher/pages/pages.h"
#include "launcher/services/picker.h"
#include "launcher/services/emoji.h"
#include "platform/imgui/imgui_compat.h"

//-----------------------------------------------------------------------------
// [SECTION] Shared rows and helpers
//-----------------------------------------------------------------------------

namespace {

// Draws the launcher's settings page with Dear ImGui in immediate mode: each function runs every
// frame, reads the LauncherModel's descriptor and settings to decide which rows appear, and on a
// click calls a launcher_* function instead of writing settings itself. draw_settings_page
// measures the available width and stores in two_columns whether video and audio fit side by side.
// It then places each section entry found through page_find in its own child region, stacking
// later right-side sections under the audio column. DISPLAY picks a compact or an extended row set
// from descriptor flags, and SYSTEM shows either a named-BIOS row or a generic BIOS row with
// PlayStation-only actions. Two modal dialogs offer rebuild or OpenBIOS choices, file pickers
// report back through callbacks that capture the model pointer, and the SOLAR SENSOR edit buffers
// live in a file-scope struct.
bool two_columns = true;

// Each ChoiceEntry pairs the stored integer with its label. window_scale_row passes the count 8 by
// hand, so adding a scale here also means changing that count.
const ChoiceEntry WINDOW_SCALES[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"},
                                     {7, "7x"}, {8, "8x"}};
// Stored values 0 to 2; fullscreen_row passes the count 3 by hand.
const ChoiceEntry FULLSCREEN_MODES[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// Depth 0 to 4 frames; draw_run_ahead_row passes the count 5 by hand.
const ChoiceEntry RUN_AHEAD[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Values are not in label order: 2 is Off, 1 On, 3 Adaptive. The compact checkbox counts any value
// other than 2 as on, while the extended combo walks this table with a range loop, so it needs no
// separate count.
const ChoiceEntry VSYNC_MODES[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

const char* const FRAME_BLEND_TIP =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";

// Plain hover tip with imgui_compat's default arguments; rows that need a hover delay or a tip on
// a disabled item call item_tooltip directly with extra arguments.
void tooltip(const char* text) { imgui_compat::item_tooltip(text); }

// A checkbox right-aligned in its row; true when clicked.
bool row_checkbox(const char* label, const LauncherTheme* theme, const char* id, bool value) {
    // The label is aligned against one frame height because that is the checkbox's width. value is
    // a by-value copy, so the click flips only the local; callers toggle the model on a true
    // return and the new state shows next frame.
    draw_row_label_aligned(label, theme, ImGui::GetFrameHeight());
    return ImGui::Checkbox(id, &value);
}

// A right-aligned button showing the setting's text; true when pressed.
bool row_button(const char* label, const LauncherTheme* theme, const char* id, const char* text, float width) {
    draw_row_label_aligned(label, theme, width);
    ImGui::PushID(id);
    // The pushed id keeps the button's ImGui identity stable while its visible text changes as the
    // setting cycles, and keeps rows with the same text apart.
    const bool pressed = ImGui::Button(text, ImVec2(width, 30));
    ImGui::PopID();
    return pressed;
}

// Needs both a names pointer and a count of at least 1; a name list with count 0 hides the row.
bool has_screen_layouts(const LauncherModel* m) { return m->desc.screen_layout_names && m->desc.screen_layout_count >= 1; }
// Unlike screen layouts, the aspect row also appears when the descriptor sets only
// display_aspect_offered and gives no name list.
bool has_aspect_row(const LauncherModel* m) {
    return (m->desc.aspect_names && m->desc.aspect_count >= 1) || m->desc.display_aspect_offered;
}

void window_scale_row(LauncherModel* m, const LauncherTheme* theme) {
    // Clamped so a stored 0 or negative scale is passed as 1 rather than a value missing from
    // WINDOW_SCALES.
    const int32_t scale = std::max(1, m->settings.window_scale);
    // The combo's result goes to launcher_set_window_scale on every frame, not only when the user
    // picks a new entry.
    launcher_set_window_scale(m, draw_choice_combo("Window scale", theme, "##window_scale", WINDOW_SCALES, 8, scale));
}

void fullscreen_row(LauncherModel* m, const LauncherTheme* theme) {
    launcher_set_fullscreen(
        m, draw_choice_combo("Fullscreen", theme, "##fullscreen", FULLSCREEN_MODES, 3, m->settings.fullscreen_mode));
}

void screen_layout_row(LauncherModel* m, const LauncherTheme* theme) {
    // The button text is the current layout's label, and each press advances to the next layout.
    if (row_button("Screen layout", theme, "screen_layout", launcher_screen_layout_label(m), 180))
        launcher_cycle_screen_layout(m);
}

void integer_scaling_row(LauncherModel* m, const LauncherTheme* theme) {
    if (row_checkbox("Integer scaling", theme, "##intscale", m->settings.integer_scaling != 0))
        launcher_toggle_integer_scaling(m);
}

void linear_filter_row(LauncherModel* m, const LauncherTheme* theme) {
    // Shown only when the descriptor offers no scaling filter; see the branches in both DISPLAY
    // layouts.
    if (row_checkbox("Linear filtering", theme, "##filter", m->settings.linear_filter != 0)) launcher_toggle_linear_filter(m);
}

// width is 180 in the compact layout and 150 in the extended one, so the button lines up with its
// neighbours in each.
void scaling_filter_row(LauncherModel* m, const LauncherTheme* theme, float width) {
    if (row_button("Scaling filter", theme, "scaling_filter", launcher_scaling_filter_label(m), width))
        launcher_cycle_scaling_filter(m);
}

void affine_row(LauncherModel* m, const LauncherTheme* theme) {
    if (row_checkbox("Affine background smoothing", theme, "##affine_filter", m->settings.affine_smoothing != 0))
        launcher_toggle_affine_smoothing(m);
}

void frame_blend_row(LauncherModel* m, const LauncherTheme* theme) {
    if (row_checkbox("Frame blending", theme, "##frame_blend", m->settings.frame_blending != 0))
        launcher_toggle_frame_blending(m);
    // Attached to the checkbox, the last item drawn, so it appears when hovering the box.
    tooltip(FRAME_BLEND_TIP);
}

// Picks a folder and stores it with the setter (at most 511 bytes).
void browse_folder(LauncherModel* m, const char* title, void (*store)(LauncherModel*, const char*)) {
    // store runs only when the picker reports a path; a null path, such as a cancelled pick,
    // leaves the setting alone. The lambda captures the model pointer, so the model must still
    // exist when the picker reports.
    picker_request_folder(m, title, [m, store](const char* path) {
        if (path) store(m, path);
    });
}

}  // namespace

// Returns the decision made by the latest draw_settings_page call; before the first call it is
// true.
bool settings_two_columns() { return two_columns; }

// Any one of these descriptor flags, or a renderer choice, sends DISPLAY to extended_display; with
// none set compact_display is used.
bool display_uses_extended_layout(const LauncherModel* m) {
    const GameDescriptor& d = m->desc;
    return d.window_size_row || launcher_has_renderer_choice(m) || d.supersampling_row || d.antialiasing_row ||
           d.texture_filter_row || d.screen_model_row || d.scanlines_offered || d.fmv_filter_row ||
           d.frame_interpolation_row || d.skip_fmvs_row || d.perspective_textures_row || d.rewind_row;
}

// In two-column mode, false gives the video column a fixed 240-pixel child instead of one sized to
// its content. In the compact layout false leaves only window scale, fullscreen and linear
// filtering.
bool display_has_extras(const LauncherModel* m) {
    const GameDescriptor& d = m->desc;
    return display_uses_extended_layout(m) || has_aspect_row(m) || d.shader_offered || d.scaling_filter_offered ||
           d.affine_smoothing_offered || d.frame_blending_offered || d.vsync_row || d.run_ahead_offered ||
           has_screen_layouts(m) || d.integer_scaling_row || d.hd_texture_row;
}

// Same role for the audio column: false gives it the fixed 240-pixel child in two-column mode. The
// MSU-1 row is not counted here.
bool audio_has_extras(const LauncherModel* m) {
    const GameDescriptor& d = m->desc;
    return d.hq_spu_row || (d.language_names && d.language_count > 0) || (d.audio_device_names && d.audio_device_count > 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Layout
//-----------------------------------------------------------------------------

void draw_settings_page(LauncherModel* m, const LauncherTheme* theme) {
    // g is the horizontal gap used between the columns and between stacked sections.
    const float g = theme_spacing_h(theme);
    const float a = ImGui::GetContentRegionAvail().x;
    const float half = (a - g) / 2;
    // Each column must fit the longest row label plus 150 pixels of control and three gaps. With a
    // 180-pixel label and g of 12, the minimum is 366; 1000 pixels available gives a half of 494,
    // so two columns, while 700 gives 344 and one column.
    const float minimum = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * g;
    // Stored at file scope so settings_two_columns reports it to other code after this frame's
    // layout.
    two_columns = half >= minimum;
    const float w = two_columns ? half : a;
    // Without a profile, sections is null and the loop over the remaining sections does nothing.
    const char* const* sections = m->profile ? m->profile->settings_sections : nullptr;
    const PageEntry* video = page_find(sections, "video", m);
    const PageEntry* audio = page_find(sections, "audio", m);
    const PageEntry* hotkeys = page_find(sections, "hotkeys", m);
    // True only for the profile id psx; it decides whether HOTKEYS joins the right column or is
    // drawn last.
    const bool psx = m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");

    // Transparent child background so every section child blends into the page; popped at the very
    // end.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const float x0 = ImGui::GetCursorScreenPos().x;
    float y_left = ImGui::GetCursorScreenPos().y, y_right = y_left, x_right = x0;
    // Draws one section entry in a child w wide, either fixed at 240 pixels tall or sized to its
    // content, and returns the child's bottom edge in screen space so later sections can be
    // stacked below it.
    auto column_child = [&](const char* id, bool fixed, const PageEntry* e) {
        if (fixed) {
            imgui_compat::begin_child(id, ImVec2(w, 240), false);
            e->draw(m, theme);
            ImGui::EndChild();
        } else {
            imgui_compat::begin_child_auto(id, w, false);
            e->draw(m, theme);
            imgui_compat::end_child_auto();
        }
        return ImGui::GetItemRectMax().y;
    };
    // The video child goes at the starting cursor; y_left keeps the starting y when there is no
    // video entry.
    if (video) y_left = column_child("set_l", !display_has_extras(m) && two_columns, video);
    if (audio) {
        // In two columns audio sits beside video with a gap g; in one column it is placed under
        // the video child, g below it. Without video it starts at the current cursor.
        if (video && two_columns) ImGui::SameLine(0, g);
        else if (video) ImGui::SetCursorScreenPos(ImVec2(x0, y_left + g));
        // Remembers where the audio column starts so right-placed sections line up under it.
        x_right = ImGui::GetCursorScreenPos().x;
        y_right = column_child("set_r", !audio_has_extras(m) && two_columns, audio);
    }
    bool drew_right = false, hotkeys_drawn = false;
    // Walks the profile's sections in order, skipping video and audio, which were drawn above.
    for (const char* const* id = sections; id && *id; ++id) {
        if (!std::strcmp(*id, "video") || !std::strcmp(*id, "audio")) continue;
        const bool is_hotkeys = !std::strcmp(*id, "hotkeys");
        // HOTKEYS joins this loop only on the psx profile; every other profile reaches the draw
        // after the loop.
        if (is_hotkeys && !psx) continue;
        const PageEntry* e = page_find(sections, *id, m);
        // Only entries placed right, or HOTKEYS, are drawn by this loop; other placements are
        // skipped here.
        if (!e || !(e->placement == PLACE_RIGHT || is_hotkeys)) continue;
        if (audio) {
            // Each section is stacked g below the previous right-column child, in its own
            // auto-sized child named after the section id, for example set_r_hotkeys; snprintf
            // cuts an id longer than 41 characters.
            ImGui::SetCursorScreenPos(ImVec2(x_right, y_right + g));
            char child[48];
            std::snprintf(child, sizeof child, "set_r_%s", *id);
            imgui_compat::begin_child_auto(child, w, false);
            e->draw(m, theme);
            imgui_compat::end_child_auto();
            y_right = ImGui::GetItemRectMax().y;
        } else {
            // With no audio column there is nothing to stack under, so the entry draws at the
            // current cursor.
            e->draw(m, theme);
        }
        drew_right = true;
        hotkeys_drawn |= is_hotkeys;
    }
    // Moves the cursor below whichever column ended lower, so what follows clears both; without an
    // audio column the cursor is left where it is.
    if (drew_right && audio) ImGui::SetCursorScreenPos(ImVec2(x0, std::max(y_left, y_right) + g));
    // HOTKEYS drawn in the right column is not drawn again here; otherwise it follows the columns
    // at full width.
    if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, theme);
    ImGui::PopStyleColor();
}

//-----------------------------------------------------------------------------
// [SECTION] DISPLAY
//-----------------------------------------------------------------------------

void draw_aspect_ratio_row(LauncherModel* m, const LauncherTheme* theme) {
    // Nothing is drawn without names or display_aspect_offered.
    if (!has_aspect_row(m)) return;
    const GameDescriptor& d = m->desc;
    // Entry 0 of aspect_texts replaces the label when non-empty and entry 1 supplies a tooltip
    // when non-empty; either may be null.
    const char* label = d.aspect_texts[0] && d.aspect_texts[0][0] ? d.aspect_texts[0] : "Aspect ratio";
    const bool experimental = d.aspect_flag != 0;
    // When experimental, the label is aligned against the 180-pixel button, an 8-pixel gap and the
    // EXPERIMENTAL text, so the whole group ends at the row's right edge.
    const float width = experimental ? 180 + 8 + ImGui::CalcTextSize("EXPERIMENTAL").x : 180;
    draw_row_label_aligned(label, theme, width);
    // The button shows the current aspect and each press cycles to the next.
    if (ImGui::Button(launcher_aspect_label(m), ImVec2(180, 30))) launcher_cycle_aspect(m);
    if (d.aspect_texts[1] && d.aspect_texts[1][0]) tooltip(d.aspect_texts[1]);
    if (experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        // Warning colour marks the option as experimental next to the button.
        ImGui::TextColored(theme_color(theme, COL_WARNING), "EXPERIMENTAL");
    }
}

void draw_run_ahead_row(LauncherModel* m, const LauncherTheme* theme) {
    // As with window scale, the combo's result goes to the setter every frame.
    launcher_set_run_ahead(m, draw_choice_combo("Run-ahead", theme, "##run_ahead", RUN_AHEAD, 5, m->settings.run_ahead));
    tooltip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
            "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
            "netplay,\nwhere a peer's input cannot be predicted.");
}

namespace {

// Row set used when no extended-only flag is set; the order here is the order on screen.
void compact_display(LauncherModel* m, const LauncherTheme* theme) {
    const GameDescriptor& d = m->desc;
    window_scale_row(m, theme);
    fullscreen_row(m, theme);
    // Screen layout appears only when the descriptor gives at least one layout name.
    if (has_screen_layouts(m)) screen_layout_row(m, theme);
    draw_aspect_ratio_row(m, theme);
    if (d.integer_scaling_row) integer_scaling_row(m, theme);
    // A cycling scaling filter replaces the linear-filtering checkbox, so exactly one of the two
    // rows is shown.
    if (d.scaling_filter_offered) scaling_filter_row(m, theme, 180);
    else linear_filter_row(m, theme);
    if (d.affine_smoothing_offered) affine_row(m, theme);
    if (d.frame_blending_offered) frame_blend_row(m, theme);
    if (d.run_ahead_offered) draw_run_ahead_row(m, theme);
    if (d.vsync_row) {
        // The compact layout offers only on or off: the box is checked for On or Adaptive, and the
        // change goes through launcher_toggle_vsync instead of choosing a mode here.
        if (row_checkbox("VSync", theme, "##vsync", m->settings.vsync_mode != 2)) launcher_toggle_vsync(m);
        tooltip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
                "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, "
                "so Off does not run the game fast.");
    }
    if (d.shader_offered) draw_shader_section(m, theme, 0);
    // The checkbox uses a local copy like row_checkbox; the folder text gets the width left after
    // the 78-pixel Browse button and a vertical-spacing gap, never less than 50 pixels.
    if (d.hd_texture_row) {
        bool on = m->settings.hd_pack_enabled != 0;
        if (ImGui::Checkbox("HD texture pack", &on)) launcher_toggle_hd_textures(m);
        ImGui::SameLine(0, 14);
        const float v = theme_spacing_v(theme);
        char shown[192];
        // An empty folder setting shows (not set) instead of a blank.
        const char* folder = m->settings.hd_pack_folder[0] ? m->settings.hd_pack_folder : "(not set)";
        text_fit_ellipsis(folder, std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - v), shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", shown);
        ImGui::SameLine();
        // The Browse button is pushed to the right edge unless the folder text already reaches
        // past that point.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 78));
        if (ImGui::Button("Browse##hdpack", ImVec2(78, 30)))
            browse_folder(m, "Select HD pack folder (contains hires.txt)", launcher_set_hd_pack_folder);
    }
}

// Row set for descriptors with any extended-only flag; rows shared with compact_display use
// 150-pixel controls here.
void extended_display(LauncherModel* m, const LauncherTheme* theme) {
    const GameDescriptor& d = m->desc;
    const float g = theme_spacing_h(theme);
    // A window-size row, when offered, replaces the window-scale combo.
    if (d.window_size_row) {
        if (row_button("Window size", theme, "window_size", launcher_window_size_label(m), 150)) launcher_cycle_window_size(m);
    } else {
        window_scale_row(m, theme);
    }
    if (d.integer_scaling_row) integer_scaling_row(m, theme);
    // Renderer indexes run from 0 to launcher_renderer_count minus 1. Entries with empty names are
    // skipped but keep their index, so the selected index still matches the model's
    // renderer_index.
    if (launcher_has_renderer_choice(m)) {
        draw_row_label_aligned("Renderer", theme, 150);
        ImGui::SetNextItemWidth(150);
        const int current = m->settings.renderer_index;
        if (ImGui::BeginCombo("##renderer", launcher_renderer_label(m, current))) {
            for (int i = 0, n = launcher_renderer_count(m); i < n; ++i) {
                const char* name = launcher_renderer_name(m, i);
                if (!name || !name[0]) continue;
                // Pushed so entries with the same name stay distinct ImGui items.
                ImGui::PushID(i);
                if (ImGui::Selectable(name, i == current)) launcher_select_renderer(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // Shows the current renderer's full name on hover, in case it is cut off in the 150-pixel
        // combo.
        tooltip(launcher_renderer_name(m, current));
        const char* note = launcher_renderer_note(m);
        // An optional muted note about the chosen renderer appears under the combo only when
        // non-empty.
        if (note && note[0]) ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", note);
    }
    if (d.supersampling_row) {
        if (row_button("Supersampling", theme, "supersampling", launcher_supersampling_label(m), 150))
            launcher_cycle_supersampling(m);
        tooltip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
    fullscreen_row(m, theme);
    if (has_screen_layouts(m)) screen_layout_row(m, theme);
    draw_aspect_ratio_row(m, theme);
    // Filter priority: a scaling filter first, then a texture-filter toggle, then the plain
    // linear-filtering checkbox; one row is shown.
    if (d.scaling_filter_offered) scaling_filter_row(m, theme, 150);
    else if (d.texture_filter_row) {
        if (row_button("Texture filtering", theme, "texture_filter", launcher_texture_filter_label(m), 150))
            launcher_toggle_texture_filter(m);
    } else {
        linear_filter_row(m, theme);
    }
    if (d.frame_blending_offered) frame_blend_row(m, theme);
    if (d.antialiasing_row) {
        if (row_button("Antialiasing", theme, "antialiasing", launcher_antialiasing_label(m), 150))
            launcher_cycle_antialiasing(m);
    }
    if (d.fmv_filter_row) {
        // With an antialiasing row and antialiasing at 0, the FMV filter is disabled and labelled
        // Nearest whatever its stored value; the stored setting is not changed.
        const bool hard = d.antialiasing_row && m->settings.antialiasing == 0;
        ImGui::BeginDisabled(hard);
        if (row_button("FMV filtering", theme, "fmv_filter", hard ? "Nearest" : launcher_fmv_filter_label(m), 150))
            launcher_cycle_fmv_filter(m);
        ImGui::EndDisabled();
        // The hover tip explains the disabled state and is only added while hard is true.
        if (hard)
            imgui_compat::item_tooltip("Antialiasing is off, so video is presented with hard pixels.",
                                       imgui_compat::HOVER_DELAY_NORMAL, true);
    }
    if (d.affine_smoothing_offered) affine_row(m, theme);
    if (d.shader_offered) draw_shader_section(m, theme, 0);
    if (d.perspective_textures_row) {
        if (row_checkbox("Perspective textures", theme, "##persptex", m->settings.perspective_textures != 0))
            launcher_toggle_perspective_textures(m);
        tooltip("Interpolates textures with perspective, which stops large floors and walls from warping as the "
                "camera moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art "
                "and menus are left alone.");
    }
    if (d.screen_model_row) {
        // A wider 220-pixel button than the other extended rows.
        if (row_button("Screen model", theme, "screen_model", launcher_screen_model_label(m), 220))
            launcher_cycle_screen_model(m);
    }
    if (d.scanlines_offered) {
        // The label uses draw_row_label, so the checkbox follows it directly instead of being
        // right-aligned.
        draw_row_label("Scanlines", theme, 0);
        bool on = m->settings.scanlines != 0;
        if (ImGui::Checkbox("##scanlines", &on)) launcher_toggle_scanlines(m);
        tooltip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
                "pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
        // The strength slider appears only while scanlines are on; its range is 1 to 100 and the
        // format prints a value such as 40%.
        if (m->settings.scanlines) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(theme_color(theme, COL_MUTED), "Scanline strength");
            ImGui::SameLine(0, g);
            int strength = launcher_scanline_strength(m);
            ImGui::SetNextItemWidth(150);
            if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%")) launcher_set_scanline_strength(m, strength);
        }
    }
    // Frame interpolation is hidden while renderer index 0 is selected, even when offered; the
    // presentation-target row appears only while interpolation is on.
    if (d.frame_interpolation_row && m->settings.renderer_index != 0) {
        if (row_checkbox("Frame interpolation", theme, "##fi", m->settings.frame_interpolation != 0))
            launcher_toggle_frame_interpolation(m);
        if (m->settings.frame_interpolation) {
            if (row_button("Presentation target", theme, "presentation", launcher_presentation_target_label(m), 150))
                launcher_cycle_presentation_target(m);
        }
    }
    if (d.vsync_row) {
        draw_row_label_aligned("VSync", theme, 150);
        ImGui::SetNextItemWidth(150);
        // Each table entry is marked selected when its value equals the stored vsync_mode;
        // choosing one stores that exact value.
        if (ImGui::BeginCombo("##vsync_mode", launcher_vsync_label(m))) {
            for (const ChoiceEntry& e : VSYNC_MODES)
                if (ImGui::Selectable(e.label, e.value == m->settings.vsync_mode)) launcher_set_vsync_mode(m, e.value);
            ImGui::EndCombo();
        }
        tooltip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
                "display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below "
                "the refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off "
                "does not run the game fast.");
    }
    if (d.skip_fmvs_row) {
        if (row_checkbox("Skip FMVs", theme, "##skipfmv", m->settings.skip_fmvs != 0)) launcher_toggle_skip_fmvs(m);
    }
    // Rewind's buffer and interval rows stay visible but disabled while rewind is off, so their
    // values can still be read.
    if (d.rewind_row) {
        if (row_checkbox("Rewind", theme, "##rewind_enabled", m->settings.rewind_on != 0)) launcher_toggle_rewind(m);
        tooltip("Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine "
                "snapshots in memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off "
                "frees that immediately.");
        ImGui::BeginDisabled(!m->settings.rewind_on);
        if (row_button("Rewind buffer", theme, "rewind_buffer", launcher_rewind_buffer_label(m), 150))
            launcher_cycle_rewind_buffer(m);
        // The tip is passed true unlike plain tooltips, as it sits on a row that may be disabled;
        // the same holds for the interval tip.
        imgui_compat::item_tooltip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few "
                                   "MB of machine state.\nTakes effect on the next launch.",
                                   imgui_compat::HOVER_DELAY_NORMAL, true);
        if (row_button("Rewind interval", theme, "rewind_interval", launcher_rewind_interval_label(m), 150))
            launcher_cycle_rewind_interval(m);
        imgui_compat::item_tooltip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward "
                                   "4 when this is sparser.\nTakes effect on the next launch.",
                                   imgui_compat::HOVER_DELAY_NORMAL, true);
        ImGui::EndDisabled();
    }
    if (d.run_ahead_offered) draw_run_ahead_row(m, theme);
    // This variant has no Browse button; it shows only the folder's last path component.
    if (d.hd_texture_row) {
        bool on = m->settings.hd_pack_enabled != 0;
        if (ImGui::Checkbox("HD textures", &on)) launcher_toggle_hd_textures(m);
        ImGui::SameLine(0, 14);
        const char* folder = m->settings.hd_pack_folder;
        const char* last = folder;
        // Scans for either slash kind, so both Windows and POSIX paths work: C:\packs\hires shows
        // hires. A path ending in a slash leaves last at the terminator, giving an empty name.
        for (const char* p = folder; *p; ++p)
            if (*p == '/' || *p == '\\') last = p + 1;
        char shown[192];
        text_fit_ellipsis(folder[0] ? last : "(none selected)", ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", shown);
        // The full folder path appears on hover only when a folder is set.
        if (folder[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", folder);
    }
}

}  // namespace

// Chooses the layout every frame, so toggling a descriptor flag switches layouts at once.
void draw_display_section(LauncherModel* m, const LauncherTheme* theme) {
    draw_section_header("DISPLAY");
    if (display_uses_extended_layout(m)) extended_display(m, theme);
    else compact_display(m, theme);
}

//-----------------------------------------------------------------------------
// [SECTION] AUDIO
//-----------------------------------------------------------------------------

void draw_audio_section(LauncherModel* m, const LauncherTheme* theme) {
    draw_section_header("AUDIO");
    const GameDescriptor& d = m->desc;
    const float v = theme_spacing_v(theme);
    // Sample rate is hidden only when a profile sets hide_sample_rate; with no profile it is
    // shown.
    if (!(m->profile && m->profile->hide_sample_rate)) {
        if (row_button("Sample rate", theme, "sample_rate", launcher_sample_rate_label(m), 150)) launcher_cycle_sample_rate(m);
    }
    draw_row_label("Volume", theme, 0);
    ImGui::PushID("vol");
    // Each press asks launcher_change_volume for a step of 5 down; the plus button steps 5 up.
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_change_volume(m, -5);
    ImGui::SameLine(0, 6);
    {
        char text[16];
        // The %s with a literal percent sign prints the stored volume, for example 80 becomes 80%.
        std::snprintf(text, sizeof text, "%d%s", m->settings.volume, "%");
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 ts = ImGui::CalcTextSize(text);
        // The text is centred by hand in a 74 by 30 box: a 30-pixel-wide text starts 22 pixels in.
        ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + (74 - ts.x) / 2, p.y + (30 - ts.y) / 2),
                                            ImGui::GetColorU32(ImGuiCol_Text), text);
        // AddText draws without moving the cursor, so this dummy reserves the box and the plus
        // button lands after it.
        ImGui::Dummy(ImVec2(74, 30));
    }
    ImGui::SameLine(0, 6);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_change_volume(m, 5);
    ImGui::PopID();
    if (d.audio_device_names && d.audio_device_count > 0) {
        draw_row_label("Output device", theme, 0);
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::BeginCombo("##audiodev", launcher_audio_device_label(m))) {
            // The system-default entry is selected when the stored device name is empty and stores
            // an empty name.
            if (ImGui::Selectable("(system default)", !m->settings.audio_device[0])) launcher_set_audio_device(m, "");
            for (uint32_t i = 0; i < d.audio_device_count; ++i) {
                const char* name = d.audio_device_names[i];
                // Empty or null device names are skipped; PushID with the index keeps duplicate
                // names distinct.
                if (!name || !name[0]) continue;
                ImGui::PushID(int(i));
                // Selection is an exact string match against the stored device name.
                if (ImGui::Selectable(name, !std::strcmp(name, m->settings.audio_device))) launcher_set_audio_device(m, name);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (d.hq_spu_row) {
        if (row_checkbox("High-quality SPU", theme, "##spuhq", m->settings.hq_spu != 0)) launcher_toggle_hq_spu(m);
    }
    if (d.msu1_offered) {
        bool on = m->settings.msu1_music != 0;
        if (ImGui::Checkbox("Enable MSU-1 music", &on)) launcher_toggle_msu1_music(m);
        // A note marker with a tooltip wrapped at 360 pixels appears only when the descriptor
        // supplies a non-empty note.
        if (d.msu1_note && d.msu1_note[0]) {
            ImGui::SameLine(0, 6);
            ImGui::TextColored(theme_color(theme, COL_GLOW), "(?)");
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::PushTextWrapPos(360);
                ImGui::TextUnformatted(d.msu1_note);
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
        }
        ImGui::SameLine(0, 14);
        char shown[192];
        // Same folder layout as the compact HD pack row: muted text, then a 78-pixel Browse button
        // held at the right edge.
        const char* folder = m->settings.msu1_folder[0] ? m->settings.msu1_folder : "(not set)";
        text_fit_ellipsis(folder, std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - v), shown, sizeof shown);
        ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", shown);
        ImGui::SameLine();
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 78));
        if (ImGui::Button("Browse##msu1", ImVec2(78, 30))) browse_folder(m, "Select MSU-1 music folder", launcher_set_msu1_folder);
    }
    // Language gets its own LOCALIZATION header inside the audio column, after a 6-pixel gap.
    if (d.language_names && d.language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        draw_section_header("LOCALIZATION");
        if (row_button("Language", theme, "language", launcher_language_label(m), 150)) launcher_cycle_language(m);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] SYSTEM and the BIOS
//-----------------------------------------------------------------------------

void picker_request_bios(LauncherModel* m, const char* title, bool embedded) {
    PickerRequest r;
    r.kind = PICKER_OPEN;
    // An empty or null title falls back to a generic one.
    r.title = title && title[0] ? title : "Select BIOS file";
    const GameDescriptor& d = m->desc;
    // The descriptor's patterns are copied, skipping null entries; only when it gives no pattern
    // list do *.bin and *.rom apply, with a matching description.
    if (d.bios_patterns && d.bios_pattern_count > 0) {
        for (int i = 0; i < d.bios_pattern_count; ++i)
            if (d.bios_patterns[i]) r.patterns.emplace_back(d.bios_patterns[i]);
        r.description = d.bios_type_text && d.bios_type_text[0] ? d.bios_type_text : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.description = "BIOS image (.bin .rom)";
    }
    // The dialog starts from the currently saved BIOS path.
    r.default_path = m->settings.bios_path;
    r.embedded = embedded;
    // A null path, such as a cancelled pick, chooses nothing; any real path goes to
    // launcher_choose_bios.
    r.completion = [m](const char* path) {
        if (path) launcher_choose_bios(m, path);
    };
    // The request is moved into picker_run, so r is not used afterwards.
    picker_run(m, std::move(r));
}

void draw_bios_row(LauncherModel* m, const LauncherTheme* theme) {
    const float g = theme_spacing_h(theme), v = theme_spacing_v(theme);
    // Used in the button's dialog title, the status line and the Clear tooltip; an empty
    // descriptor name becomes BIOS.
    const char* name = m->desc.bios_name && m->desc.bios_name[0] ? m->desc.bios_name : "BIOS";
    const char* path = m->settings.bios_path;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme, COL_MUTED), "BIOS");
    ImGui::SameLine(0, g);
    char shown[LAUNCHER_PATH];
    // Status text: the saved path when set, otherwise whether a BIOS was accepted without a saved
    // path.
    const char* text = path[0] ? path : m->bios_accepted ? "Found automatically" : "Not selected";
    // 120 wide unless the label and the section's frame padding need more.
    const float bw = std::max(120.0f, ImGui::CalcTextSize("Select BIOS...").x + 2 * ImGui::GetStyle().FramePadding.x);
    // The path text gets the remaining width minus the button and a gap, at least 50: with 600
    // available, bw 120 and v 8 it gets 472 pixels.
    text_fit_ellipsis(text, std::max(50.0f, ImGui::GetContentRegionAvail().x - bw - v), shown, sizeof shown);
    ImGui::TextColored(theme_color(theme, path[0] ? COL_TEXT : COL_MUTED), "%s", shown);
    ImGui::SameLine();
    // Holds the button at the right edge unless the text already runs past it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - bw));
    if (ImGui::Button("Select BIOS...", ImVec2(bw, 34))) {
        char title[160];
        // The picker title names the descriptor's BIOS, for example Select BIOS when no name is
        // given.
        std::snprintf(title, sizeof title, "Select %s", name);
        picker_request_bios(m, title, false);
    }
    // A warning colour is used when the BIOS is not accepted or was rejected; otherwise the
    // success colour.
    const bool bad = !m->bios_accepted || m->bios_rejected;
    ImGui::PushTextWrapPos(0);
    // A non-empty bios_message replaces the default status line of the name followed by OK or
    // required.
    if (m->bios_message[0]) ImGui::TextColored(theme_color(theme, bad ? COL_WARNING : COL_SUCCESS), "%s", m->bios_message);
    else ImGui::TextColored(theme_color(theme, bad ? COL_WARNING : COL_SUCCESS), "%s %s", name, m->bios_accepted ? "OK" : "required");
    ImGui::PopTextWrapPos();
    // Clear appears only with an explicit saved path; it chooses the empty path.
    if (path[0]) {
        if (ImGui::Button("Clear", ImVec2(0, 34))) launcher_choose_bios(m, "");
        char tip[256];
        std::snprintf(tip, sizeof tip, "Forget this file and look for %s automatically (beside the game, then in bios/).", name);
        tooltip(tip);
    }
}

void draw_system_section(LauncherModel* m, const LauncherTheme* theme) {
    draw_section_header("SYSTEM");
    // The larger frame padding covers every control in the section; both return paths pop it.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    // A descriptor that names its BIOS uses the dedicated row and skips the rest of this section.
    if (m->desc.bios_name && m->desc.bios_name[0]) {
        draw_bios_row(m, theme);
        ImGui::PopStyleVar();
        return;
    }
    const float g = theme_spacing_h(theme), v = theme_spacing_v(theme);
    const char* id = m->profile && m->profile->id ? m->profile->id : "";
    // An empty or missing profile id matches neither flag.
    const bool gba = !std::strcmp(id, "gba"), psx = !std::strcmp(id, "psx");
    const char* path = m->settings.bios_path;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme, COL_MUTED), "BIOS");
    ImGui::SameLine(0, g);
    char shown[LAUNCHER_PATH];
    // With no saved path the placeholder depends on the profile: gba names the required retail
    // BIOS, others show OpenBIOS.
    text_fit_ellipsis(path[0] ? path : gba ? "Retail GBA BIOS required" : "OpenBIOS",
                      std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - v), shown, sizeof shown);
    ImGui::TextColored(theme_color(theme, path[0] ? COL_TEXT : COL_MUTED), "%s", shown);
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 96));
    if (ImGui::Button("Browse", ImVec2(96, 34)))
        picker_request_bios(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    // A second row appears only on psx or when a path is saved, indented by the BIOS label's width
    // plus a gap to line up under the path text.
    if (psx || path[0]) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + g + ImGui::CalcTextSize("BIOS").x);
        if (psx) {
            // Disabled when no path is saved, since choosing the empty path would change nothing.
            ImGui::BeginDisabled(!path[0]);
            if (ImGui::Button("Use OpenBIOS", ImVec2(0, 34))) launcher_choose_bios(m, "");
            ImGui::EndDisabled();
            imgui_compat::item_tooltip(path[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.",
                                       imgui_compat::HOVER_DELAY_NORMAL, true);
            // The FMV optimisation block appears only when the jobs layer provides an fmv_optimize
            // callback.
            if (m->jobs.callbacks.fmv_optimize) {
                ImGui::Dummy(ImVec2(0, 14));
                ImGui::PushTextWrapPos(0);
                ImGui::TextColored(theme_color(theme, COL_MUTED), "%s",
                                   "Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                   "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently.");
                ImGui::PopTextWrapPos();
                ImGui::Dummy(ImVec2(0, 8));
                // Needs a selected game, a game_size other than the -- text, and no job running.
                const bool ready = m->game_selected && std::strcmp(m->game_size, "--") && !m->job_running;
                ImGui::BeginDisabled(!ready);
                if (ImGui::Button("Optimize FMV Playback", ImVec2(0, 34))) launcher_fmv_optimize_prompt_open(m);
                ImGui::EndDisabled();
                // The hover tip explains whichever condition currently blocks the button, or
                // describes the action when ready.
                if (ready)
                    tooltip("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                            "generated C (no setup wizard).");
                else
                    imgui_compat::item_tooltip(m->job_running ? "A build job is already running." : "Select a disc image first.",
                                               imgui_compat::HOVER_DELAY_NORMAL, true);
            }
        } else {
            // Non-psx profiles get Clear instead, which chooses the empty path.
            if (ImGui::Button("Clear", ImVec2(0, 34))) launcher_choose_bios(m, "");
            tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                        : "Stop using this BIOS and go back to the one included with this build.");
        }
    }
    ImGui::PopStyleVar();
}

namespace {

// "Generate & rebuild…", disabled without a game file or the rebuild callback.
bool generate_button(const LauncherModel* m) {
    // The button is offered only when the jobs layer provides a rebuild callback, and enabled only
    // with a game selected as well.
    const bool offered = m->jobs.callbacks.rebuild != nullptr;
    const bool enabled = offered && m->game_selected;
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button("Generate & rebuild\xE2\x80\xA6", ImVec2(200, 32));
    ImGui::EndDisabled();
    // AllowWhenDisabled is needed because a disabled item does not otherwise report hover; the tip
    // names which requirement is missing.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", offered ? "Select a disc image first"
                                        : "Generate is unavailable (project/SDK not found).\nLaunch from Orvale "
                                          "Launcher, or run the game from its source tree (src/current).");
    // Returns true only for a press while enabled.
    return pressed && enabled;
}

void bios_dialog_selection(const LauncherModel* m, const LauncherTheme* theme, const char* label, const char* path,
                           float wrap) {
    // Shows the given path wrapped to wrap pixels, or the label followed by OpenBIOS when the path
    // is empty or null.
    const ImVec4 muted = theme_color(theme, COL_MUTED);
    if (path && path[0]) {
        ImGui::TextColored(muted, "%s", label);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::TextUnformatted(path);
        ImGui::PopTextWrapPos();
    } else {
        ImGui::TextColored(muted, "%s OpenBIOS", label);
    }
    // Any BIOS message is repeated in the warning colour under the selection.
    if (m->bios_message[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", m->bios_message);
        ImGui::PopTextWrapPos();
    }
    ImGui::Dummy(ImVec2(0, 12));
}

}  // namespace

void draw_switch_bios_modal(LauncherModel* m, const LauncherTheme* theme) {
    // begin_launcher_dialog returns false while the dialog is closed, so nothing is drawn and
    // EndPopup is only reached when it returned true.
    if (!begin_launcher_dialog("Switch BIOS?", m->switch_bios_prompt)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextUnformatted("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit "
                           "its BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS "
                           "switches never need this \xE2\x80\x94 use Use OpenBIOS instead.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    // This dialog shows the candidate in bios_new_path, not the saved setting.
    bios_dialog_selection(m, theme, "Selected:", m->bios_new_path, 420);
    if (generate_button(m)) launcher_switch_bios_rebuild(m);
    ImGui::SameLine();
    // Use OpenBIOS cancels the pending switch before choosing the empty path.
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) {
        launcher_switch_bios_cancel(m);
        launcher_choose_bios(m, "");
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_switch_bios_cancel(m);
    ImGui::EndPopup();
}

void draw_bios_not_ready_modal(LauncherModel* m, const LauncherTheme* theme) {
    // Same shape as the switch dialog, but driven by bios_not_ready_prompt and its own rebuild,
    // OpenBIOS and close handlers.
    if (!begin_launcher_dialog("BIOS not ready to Play", m->bios_not_ready_prompt)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
    ImGui::TextUnformatted("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same "
                           "disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the "
                           "current selection.");
    ImGui::PopTextWrapPos();
    // Shows the saved selection, since no new path is pending here.
    bios_dialog_selection(m, theme, "Current selection:", m->settings.bios_path, 440);
    if (generate_button(m)) launcher_bios_prompt_rebuild(m);
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) launcher_bios_prompt_use_open_bios(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_bios_prompt_close(m);
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] INPUT, HOTKEYS, SOLAR SENSOR
//-----------------------------------------------------------------------------

void draw_input_section(LauncherModel* m, const LauncherTheme* theme) {
    draw_section_header("INPUT");
    const float v = theme_spacing_v(theme);
    bool first = true;
    // Each shown row after the first gets a v-tall spacer above it, so hidden rows leave no gap.
    auto row = [&](const char* label, bool shown, bool (*enabled)(const LauncherModel*), void (*toggle)(LauncherModel*),
                   const char* tip) {
        if (!shown) return;
        if (!first) ImGui::Dummy(ImVec2(0, v));
        first = false;
        bool on = enabled(m);
        // toggle runs only when the checkbox's new state differs from what the model reports, so a
        // click never toggles twice.
        if (ImGui::Checkbox(label, &on) && on != enabled(m)) toggle(m);
        if (tip) imgui_compat::item_tooltip(tip, imgui_compat::HOVER_DELAY_NORMAL, false, 320);
    };
    // Each row appears only when its availability check passes.
    row("Multitap", launcher_multitap_available(m), launcher_multitap_enabled, launcher_toggle_multitap,
        "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
        "Netplay lobbies with 3 or more players always use multitap.");
    row("Multitap analog (hack)", launcher_multitap_analog_available(m), launcher_multitap_analog_enabled,
        launcher_toggle_multitap_analog,
        "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
        "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    row("Virtual Stylus", launcher_has_virtual_stylus(m), launcher_virtual_stylus_enabled, launcher_toggle_virtual_stylus,
        nullptr);
}

const char* hotkey_button_text(const LauncherModel* m, int index) {
    // Any index outside the hotkey cells shows (unbound) instead of reading past the label array.
    if (index < 0 || index >= BIND_HOTKEY_CELLS) return "(unbound)";
    const char* label = m->binds.labels.hotkey[index];   // filled by the binding layer and its captures
    return label[0] ? label : "(unbound)";
}

void draw_hotkeys_section(LauncherModel* m, const LauncherTheme* theme) {
    draw_section_header("HOTKEYS");
    // Without a profile, mask 2047 enables hotkey indices 0 to 10; the solar sensor adds 11 to 13.
    uint32_t mask = m->profile ? m->profile->hotkey_mask : 2047;
    if (m->desc.solar_offered) mask |= (1u << 11) | (1u << 12) | (1u << 13);
    if (m->desc.hotkeys_section_flag) mask |= 1u << 16;   // the running game can reopen the launcher
    float widest = 0;
    // The widest visible name sets a shared offset, so every button starts at the same x in every
    // column.
    for (int i = 0; i < 18; ++i)
        if (mask & (1u << i)) widest = std::max(widest, ImGui::CalcTextSize(launcher_hotkey_name(i)).x);
    // One column per 280 pixels, kept between 1 and 3: 700 pixels gives 2 columns.
    const int columns = std::clamp(int(ImGui::GetContentRegionAvail().x / 280), 1, 3);
    // EndTable must only follow a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("hk", columns)) return;
    for (int i = 0; i < 18; ++i) {
        if (!(mask & (1u << i))) continue;
        ImGui::TableNextColumn();
        ImGui::PushID(i);
        const float start = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", launcher_hotkey_name(i));
        ImGui::SameLine();
        ImGui::SetCursorPosX(start + widest + 16);
        // The cell being captured shows a prompt in the glow colour; a click on any cell starts
        // capture for that index.
        const bool capturing = m->capture.hotkey && m->capture.hotkey_index == i;
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, theme_color(theme, COL_GLOW));
        const char* text = capturing ? "[ press... ]" : hotkey_button_text(m, i);
        if (ImGui::Button(text, ImVec2(130, 0))) launcher_capture_hotkey(m, i);
        if (capturing) ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

namespace {

// Holds each SOLAR SENSOR row's edit buffer and editing flag across frames at file scope; static
// storage starts zeroed, so no row starts in edit mode.
struct SolarEdit {
    char zip[16];
    bool zip_editing;
    char country[8];
    bool country_editing;
} solar;

// One editable text row of the SOLAR SENSOR section.
void solar_text_row(LauncherModel* m, const LauncherTheme* theme, const char* label, const char* field_id, char* buffer,
                    size_t size, bool* editing, const char* value, const char* empty, float min_width, const char* suffix,
                    void (*store)(LauncherModel*, const char*)) {
    // Each row is either a text field with Save and Cancel or the stored value with an Edit
    // button.
    const float v = theme_spacing_v(theme);
    ImGui::Dummy(ImVec2(0, 4));
    draw_row_label(label, theme, 0);
    // Button ids are built from suffix so the two rows stay distinct: with suffix ##cc the button
    // still reads Save but has a separate ImGui id from the plain Save.
    char save_id[24], cancel_id[24], edit_id[24];
    std::snprintf(save_id, sizeof save_id, "Save%s", suffix);
    std::snprintf(cancel_id, sizeof cancel_id, "Cancel%s", suffix);
    std::snprintf(edit_id, sizeof edit_id, "Edit%s", suffix);
    if (*editing) {
        // The field takes the space left after two 78-pixel buttons and two gaps, but no less than
        // min_width.
        ImGui::SetNextItemWidth(std::max(min_width, ImGui::GetContentRegionAvail().x - 156 - 2 * v));
        const bool entered = emoji_text_field(field_id, nullptr, buffer, size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0, v);
        const bool saved = ImGui::Button(save_id, ImVec2(78, 28));
        ImGui::SameLine(0, v);
        const bool cancelled = ImGui::Button(cancel_id, ImVec2(78, 28));
        // Enter or Save stores the buffer and leaves edit mode; Cancel just leaves it, discarding
        // the typed text.
        if (entered || saved) {
            store(m, buffer);
            *editing = false;
        } else if (cancelled) {
            *editing = false;
        }
        // While editing, the stored value and Edit button are not drawn.
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (value[0]) ImGui::TextColored(theme_color(theme, COL_TEXT), "%s", value);
    else ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", empty);
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 78));
    if (ImGui::Button(edit_id, ImVec2(78, 28))) {
        // Entering edit mode copies the stored value into the buffer, cut to fit size including
        // the terminator.
        std::snprintf(buffer, size, "%s", value);
        *editing = true;
    }
}

}  // namespace

void draw_solar_section(LauncherModel* m, const LauncherTheme* theme) {
    draw_section_header("SOLAR SENSOR");
    const float v = theme_spacing_v(theme);
    // In fixed mode only the level slider is shown; live mode shows the postal code, country and
    // full-sun rows.
    const bool fixed = m->settings.solar_fixed != 0;
    draw_row_label("Light source", theme, 0);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 96 * 2 - v));
    // The two buttons' labels swap between plain and marked text to show which mode is active;
    // each sets the mode outright.
    if (ImGui::Button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96, 28))) launcher_set_solar_fixed(m, 0);
    tooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0, v);
    if (ImGui::Button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28))) launcher_set_solar_fixed(m, 1);
    tooltip("Hold a chosen level. Makes no network request.");
    if (fixed) {
        ImGui::Dummy(ImVec2(0, 4));
        draw_row_label("Level", theme, 0);
        int level = m->settings.solar_level;
        ImGui::SetNextItemWidth(200);
        // Levels run from 0 to 8, printed as for example 5 / 8.
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_set_solar_level(m, level);
        // Returns here so the live-mode rows are hidden while fixed.
        return;
    }
    solar_text_row(m, theme, "Postal code", "##solarzip", solar.zip, sizeof solar.zip, &solar.zip_editing,
                   m->settings.solar_postal_code, "(not set \xE2\x80\x94 sensor stays dark)", 80, "",
                   launcher_set_solar_postal_code);
    solar_text_row(m, theme, "Country", "##solarcc", solar.country, sizeof solar.country, &solar.country_editing,
                   m->settings.solar_country, "us", 60, "##cc", launcher_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    draw_row_label("Full sun", theme, 0);
    // A stored value of 0 or less shows as 900; the slider allows 300 to 1200.
    int watts = m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m\xC2\xB2")) launcher_set_solar_full_sun(m, watts);
    tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

bool assist_pad_shortcuts_available(const LauncherModel* m) {
    // Any model other than the psx profile, including a null model, profile or id, always has the
    // shortcuts.
    if (!m || !m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx")) return true;
    if (m->settings.input_source[0] != 2) return false;
    // Without SDL's game-controller subsystem running there is no device list to check.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return false;
    const char* saved_guid = m->settings.pad_guid[0];
    // A device matches either by live instance id against pad_instance[0] or by GUID string
    // against the saved pad_guid[0]; joysticks that are not game controllers are skipped.
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        if (SDL_JoystickGetDeviceInstanceID(i) == m->pad_instance[0]) return true;
        char guid[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        // An empty saved GUID never matches, so only the instance id can succeed then.
        if (saved_guid[0] && !std::strcmp(guid, saved_guid)) return true;
    }
    // No connected controller matched the live instance or the saved GUID.
    return false;
}
