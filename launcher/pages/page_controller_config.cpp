// The controller configuration page (view 2) for the model's current player,
// the input-source entries it shares with the dashboard's controller card,
// the host-shortcut card, and the assist tools page (view 5) with the same
// shortcut table. Binding cells arm captures; launcher_capture_event turns the
// next input into the binding before the page sees it.
//
// Index of this file:
//   [SECTION] Small helpers
//   [SECTION] Input source
//   [SECTION] Cards of the other profiles (pad profiles, camera, Zapper)
//   [SECTION] Binding card and Auto Map
//   [SECTION] PlayStation binding tables
//   [SECTION] Host shortcuts and the assist tools page
//   [SECTION] Controller pak, mouse and motion cards
//   [SECTION] The page
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/pages/pages.h"
#include "launcher/services/binding_model.h"
#include "launcher/services/key_names.h"
#include "mod_manager/mod_host_ops.h"
#include "launcher/services/emoji.h"
#include "platform/imgui/imgui_compat.h"

//-----------------------------------------------------------------------------
// [SECTION] Small helpers
//-----------------------------------------------------------------------------

namespace {

// Shown in the warning colour under a card while one of its captures is armed; the same text
// serves the binding card, the camera card and both shortcut tables.
constexpr const char* LISTENING = "Listening... (Esc cancels, Backspace unbinds)";

// The Auto Map All sequence: next row and its player, both -1 when idle.
struct auto_map_state {
    // Index of the next row Auto Map will arm; it advances by one each time auto_map_step arms a
    // capture, so the row being captured is next - 1.
    int next = -1;
    // Zero-based player that owns the sequence; only one sequence exists at a time, so starting
    // Auto Map for one player replaces any other player's sequence.
    int player = -1;
} auto_map;

// Edit buffer for a rename popup. Setting open asks rename_modal to open the popup on its next
// call, which then clears the flag.
struct rename_dialog {
    char name[64];
    bool open;
};
// One dialog per profile, so a name typed for one profile's pad never appears in another profile's
// popup.
rename_dialog snes_rename, n64_rename, psx_rename;
// ImGui::GetTime() deadlines for the "Input Profile Saved!" notes. A note shows while the current
// time is below its deadline; being zero-initialised globals, they show nothing until a save sets
// them.
double n64_saved_until, psx_pad_saved_until, psx_keys_saved_until;

// False when no profile is loaded, so each profile-specific branch is skipped rather than
// dereferencing a null profile.
bool profile_is(const LauncherModel* m, const char* id) { return m->profile && !std::strcmp(m->profile->id, id); }

// When true, binding cells read the raw codes in settings (key_binding / pad_binding) instead of
// the binding model's label strings. The PlayStation profile is excluded because its tables always
// draw from m->binds.
bool settings_backed_rows(const LauncherModel* m) { return m->desc.host_managed_bindings && !profile_is(m, "psx"); }

// Returns "?" for a missing profile or a row outside 0..button_row_count-1, so label widths and
// status lines never index past the profile's table.
const char* row_name(const LauncherModel* m, int row) {
    if (!m->profile || row < 0 || row >= m->profile->button_row_count) return "?";
    return m->profile->button_rows[row].label;
}

// True only for a gamepad source that also has a stored GUID; an empty GUID string counts as no
// pad.
bool on_gamepad_with_guid(const LauncherModel* m, int p) {
    return m->settings.input_source[p] == BIND_SOURCE_GAMEPAD && m->settings.pad_guid[p][0];
}

}  // namespace

// The frame loop keeps the controllers open; this only lists them.
int connected_pads(ConnectedPad* out, int room) {
    // Counts only devices SDL recognises as game controllers, so plain joysticks are skipped, and
    // stops once `room` entries are filled; the return value is the number written.
    int n = 0;
    for (int i = 0; i < SDL_NumJoysticks() && n < room; ++i) {
        if (!SDL_IsGameController(i)) continue;
        ConnectedPad& pad = out[n++];
        // Stores the joystick instance ID, not the loop's device index, because the index can
        // change as devices come and go while the instance ID stays with the device.
        pad.device_id = SDL_JoystickGetDeviceInstanceID(i);
        const char* name = SDL_GameControllerNameForIndex(i);
        // A null or empty name falls back to "Gamepad", which device_list_add later shows as
        // "Controller".
        std::snprintf(pad.name, sizeof pad.name, "%s", name && name[0] ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), pad.guid, sizeof pad.guid);
    }
    return n;
}

namespace {

// Matches only row captures (never host-shortcut captures) of the same kind, row and column. The
// default column of 0 covers pad cells and single-column keyboard cells.
bool listening_row(const LauncherModel* m, int row, bool pad, int column = 0) {
    const BindingCapture& c = m->capture;
    return c.active && !c.host_shortcut && c.row == row && c.pad == pad && c.column == column;
}

void muted_tooltip(const char* text) {
    imgui_compat::item_tooltip(text, imgui_compat::HOVER_DELAY_NORMAL, true);
}

// A button whose text turns to the glow colour while it listens.
bool cell_button(const char* text, bool listening, float width, const LauncherTheme* theme) {
    // Push and pop stay paired on `listening`, so the style stack balances whatever Button
    // returns.
    if (listening) ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, COL_GLOW));
    const bool pressed = ImGui::Button(text, ImVec2(width, 0));
    if (listening) ImGui::PopStyleColor();
    return pressed;
}

// A row's name in the muted colour, then the cell at `width` from the name's start.
void label_then_cell(const LauncherModel* m, const LauncherTheme* theme, int row, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", row_name(m, row));
    // The gap is what remains of `width` after the name, but never less than 6 px. Example: width
    // 100, a name 60 wide → gap 40, so the cell starts 100 px from the name's start; a name 98
    // wide gets the 6 px minimum instead.
    ImGui::SameLine(0, std::max(6.0f, width - ImGui::CalcTextSize(row_name(m, row)).x));
}

// Returns true only on the frame the user confirms a non-empty name; the caller then applies
// d.name. Cancel and closing both return false and leave the model untouched.
bool rename_modal(const char* title, const char* prompt, const char* id, rename_dialog& d) {
    bool confirmed = false;
    if (d.open) {
        // OpenPopup is called only once per request because the flag is cleared right away;
        // calling it every frame would reopen the popup and reset its state.
        ImGui::OpenPopup(title);
        d.open = false;
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(prompt);
        ImGui::SetNextItemWidth(320);
        // With EnterReturnsTrue, Enter in the field reports true even though the OK button is
        // disabled, which is why the check below tests d.name[0] again.
        const bool enter = emoji_text_field(id, nullptr, d.name, sizeof d.name, ImGuiInputTextFlags_EnterReturnsTrue);
        if (ImGui::Button("Cancel", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        ImGui::BeginDisabled(!d.name[0]);
        if ((ImGui::Button("OK", ImVec2(120, 0)) || enter) && d.name[0]) {
            confirmed = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::EndPopup();
    }
    return confirmed;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Input source
//-----------------------------------------------------------------------------

namespace {

// One entry in the merged device list built by draw_input_source_combo; a device that is not
// plugged in has connected false and device_id 0.
struct device_entry {
    char guid[40];
    char name[64];
    int32_t device_id;
    bool connected;
};

// Adds nothing for an empty or listed GUID or a full list; a blank or generic name reads "Controller".
void device_list_add(device_entry* list, int* count, const char* guid, const char* name, int32_t id, bool connected) {
    // The limit of 32 matches the list array in draw_input_source_combo. Because duplicates are
    // rejected, the first add for a GUID wins, so saved PlayStation entries keep their names over
    // the live pad entries added after them.
    if (!guid || !guid[0] || *count >= 32) return;
    for (int i = 0; i < *count; ++i)
        if (!std::strcmp(list[i].guid, guid)) return;
    device_entry& e = list[(*count)++];
    std::snprintf(e.guid, sizeof e.guid, "%s", guid);
    // "Gamepad" is the fallback name connected_pads writes, so a nameless device reads
    // "Controller" both ways.
    std::snprintf(e.name, sizeof e.name, "%s", !name || !name[0] || !std::strcmp(name, "Gamepad") ? "Controller" : name);
    e.device_id = id;
    e.connected = connected;
}

// Rebuilds the label strings the binding cells show, after a source change has altered which
// mapping is in effect.
void relabel(LauncherModel* m) { binds_refresh_labels(&m->binds); }

}  // namespace

// Draws the Selectable items inside an already open combo; the caller owns BeginCombo/EndCombo.
// Source codes passed to launcher_set_input_source are 0 for none, 1 for keyboard and 2 for a
// gamepad.
void draw_input_source_combo(LauncherModel* m, int p) {
    // Clamped to 0..7, matching the eight-slot per-player arrays in settings.
    p = std::clamp(p, 0, 7);
    const LauncherSettings& s = m->settings;
    const bool psx = profile_is(m, "psx"), snes = profile_is(m, "snes"), n64 = profile_is(m, "n64");
    if (ImGui::Selectable("None", s.input_source[p] == 0)) {
        launcher_set_input_source(m, p, 0, 0, nullptr, nullptr);
        if (psx) relabel(m);
    }
    // Keyboard is split into "Keyboard + Mouse" and plain "Keyboard" only for player 1 and only
    // when the title offers keyboard-and-mouse input. Every other player, and titles without it,
    // get a single "Keyboard" item.
    if (m->desc.keyboard_mouse_input && p == 0) {
        if (ImGui::Selectable("Keyboard + Mouse", s.input_source[p] == 1 && s.keyboard_with_mouse))
            launcher_set_keyboard_input(m, true);
        if (ImGui::Selectable("Keyboard", s.input_source[p] == 1 && !s.keyboard_with_mouse))
            launcher_set_keyboard_input(m, false);
    } else if (ImGui::Selectable("Keyboard", s.input_source[p] == 1)) {
        launcher_set_input_source(m, p, 1, 0, nullptr, nullptr);
    }
    ConnectedPad pads[8];
    const int n = connected_pads(pads, 8);
    // The NES profile lists only connected pads and returns early: it has no saved-profile entries
    // and no "taken" check.
    if (profile_is(m, "nes")) {
        for (int i = 0; i < n; ++i) {
            const bool on_pad = s.input_source[p] == BIND_SOURCE_GAMEPAD;
            // pad_device_index holds instance ID + 1, so 0 means "no device chosen". Example: a
            // pad with instance 3 is stored as 4. With an index stored, the device must match;
            // otherwise the GUID decides.
            const bool selected = on_pad && (s.pad_device_index[p] ? s.pad_device_index[p] == pads[i].device_id + 1
                                                                  : !std::strcmp(s.pad_guid[p], pads[i].guid));
            ImGui::PushID(i);
            if (ImGui::Selectable(pads[i].name, selected))
                launcher_set_input_source(m, p, 2, pads[i].device_id, pads[i].name, pads[i].guid);
            ImGui::PopID();
        }
        if (!n) {
            ImGui::BeginDisabled();
            ImGui::Selectable("(no gamepad connected)");
            ImGui::EndDisabled();
        }
        return;
    }
    // Every other profile builds one list, in this order: saved PlayStation pads, the player's
    // current pad, then live pads. The list is deduplicated by GUID, so each device appears once.
    device_entry list[32];
    int count = 0;
    if (psx) {
        const int saved = binds_psx_saved_pad_count(&m->binds);
        for (int i = 0; i < saved; ++i) {
            char guid[40], name[64];
            // A saved entry that cannot be read is skipped and does not stop the rest of the list.
            if (!binds_psx_saved_pad(&m->binds, i, guid, sizeof guid, name, sizeof name)) continue;
            int32_t id = 0;
            bool connected = false;
            for (int k = 0; k < n; ++k) {
                if (std::strcmp(pads[k].guid, guid) != 0) continue;
                connected = true;
                id = pads[k].device_id;
                // A live pad's name replaces the saved name only when the user never named the pad
                // and the live name is not the generic fallback.
                if (!binds_psx_pad_named(&m->binds, guid) && std::strcmp(pads[k].name, "Gamepad") != 0)
                    std::snprintf(name, sizeof name, "%s", pads[k].name);
            }
            device_list_add(list, &count, guid, name, id, connected);
        }
        // Keeps the player's current pad in the list even when it is unplugged. Its label is the
        // display name if one is set, else the remembered pad name.
        if (s.input_source[p] == BIND_SOURCE_GAMEPAD) {
            bool connected = false;
            for (int k = 0; k < n; ++k) connected |= !std::strcmp(pads[k].guid, s.pad_guid[p]);
            device_list_add(list, &count, s.pad_guid[p], m->binds.players[p].display_name[0] ? m->binds.players[p].display_name
                                                                                              : m->pad_name[p],
                            m->pad_instance[p], connected);
        }
    }
    // Live pads come last, so a GUID already added above keeps that entry's name and state.
    for (int k = 0; k < n; ++k) device_list_add(list, &count, pads[k].guid, pads[k].name, pads[k].device_id, true);
    for (int i = 0; i < count; ++i) {
        const device_entry& e = list[i];
        bool taken = false;
        // A device is greyed out when any other player already uses it as a gamepad, so this combo
        // cannot give one pad to two players.
        for (int q = 0; q < launcher_player_count(m); ++q)
            taken |= q != p && s.input_source[q] == BIND_SOURCE_GAMEPAD && !std::strcmp(s.pad_guid[q], e.guid);
        // The "##" suffix gives every entry a unique ImGui ID by GUID, so two pads with the same
        // name stay separate items.
        const std::string label = std::string(e.name) + (e.connected ? "" : " (disconnected)") + "##" + e.guid;
        ImGui::BeginDisabled(taken);
        if (ImGui::Selectable(label.c_str(), s.input_source[p] == BIND_SOURCE_GAMEPAD && !std::strcmp(s.pad_guid[p], e.guid))) {
            launcher_set_input_source(m, p, 2, e.device_id, e.name, e.guid);
            // After the switch, the profile's stored mapping for that pad is applied. The
            // PlayStation call takes the zero-based player and the SNES call takes p + 1, as
            // written.
            if (psx) binds_psx_apply_pad_profile(&m->binds, p);
            if (snes) binds_snes_apply_pad_profile(&m->binds, p + 1);
            if (psx || snes || n64) relabel(m);
        }
        ImGui::EndDisabled();
    }
    // The placeholder shows only when the merged list is empty, for example with no pads plugged
    // in and nothing saved.
    if (!count) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)");
        ImGui::EndDisabled();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Cards of the other profiles (pad profiles, camera, Zapper)
//-----------------------------------------------------------------------------

namespace {

// Draws the save, rename and delete controls for the current player's pad, one set per profile;
// other profiles draw nothing. The binding-model calls take the player as p + 1.
void pad_profile_buttons(LauncherModel* m, const LauncherTheme* theme, int p) {
    const bool usable = on_gamepad_with_guid(m, p);
    const double now = ImGui::GetTime();
    BindingModel* b = &m->binds;
    if (profile_is(m, "snes")) {
        // All three buttons are disabled unless the player is on a gamepad with a GUID, because
        // profiles are keyed by the pad.
        ImGui::BeginDisabled(!usable);
        if (ImGui::Button("Save Profile")) binds_snes_save_pad_profile(b, p + 1);
        muted_tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
        ImGui::SameLine();
        if (ImGui::Button("Rename")) {
            std::snprintf(snes_rename.name, sizeof snes_rename.name, "%s", m->binds.players[p].display_name);
            snes_rename.open = true;
        }
        // Right-aligns Delete by placing it 130 px, its own width, before the content region's
        // right edge.
        ImGui::SameLine(ImGui::GetContentRegionMax().x - 130);
        if (ImGui::Button("Delete Profile", ImVec2(130, 0))) binds_snes_delete_pad_profile(b, p + 1);
        muted_tooltip("Forget this controller's saved profile. The mapping in use is not changed.");
        ImGui::EndDisabled();
        // The modal is called outside the disabled block, so an open popup stays usable;
        // confirming renames the pad for player p + 1.
        if (rename_modal("Rename Controller", "Display name for this controller:", "##snes_rename_pad", snes_rename))
            binds_snes_rename_pad(b, p + 1, snes_rename.name);
    } else if (profile_is(m, "n64")) {
        ImGui::BeginDisabled(!usable);
        if (ImGui::Button("Save Profile")) {
            binds_n64_save_pad_profile(b, p + 1);
            // Keeps the saved note visible for 2.5 seconds after the click.
            n64_saved_until = now + 2.5;
        }
        ImGui::SameLine();
        if (ImGui::Button("Rename Gamepad")) {
            std::snprintf(n64_rename.name, sizeof n64_rename.name, "%s", m->binds.players[p].display_name);
            n64_rename.open = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Delete Gamepad")) binds_n64_delete_pad(b, p + 1);
        muted_tooltip("Forget this controller's saved mapping, name and deadzone.");
        ImGui::EndDisabled();
        if (now < n64_saved_until) ImGui::TextColored(theme_color(theme, COL_ACCENT), "Input Profile Saved!");
        if (rename_modal("Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", n64_rename))
            binds_n64_rename_pad(b, p + 1, n64_rename.name);
    } else if (profile_is(m, "psx")) {
        ImGui::BeginDisabled(!usable);
        if (ImGui::Button("Rename Gamepad")) {
            std::snprintf(psx_rename.name, sizeof psx_rename.name, "%s", m->binds.players[p].display_name);
            psx_rename.open = true;
        }
        const ImVec2 delete_size = control_size("Delete Gamepad", ImVec2(130, 0));
        // Right-aligns Delete using the size returned by control_size, so the button ends at the
        // content edge whatever width it takes.
        ImGui::SameLine(ImGui::GetContentRegionMax().x - delete_size.x);
        if (ImGui::Button("Delete Gamepad", delete_size)) binds_psx_delete_pad(b, p + 1);
        ImGui::EndDisabled();
        if (rename_modal("Rename Gamepad", "Display name for this gamepad:", "##rename_pad", psx_rename))
            binds_psx_rename_pad(b, p + 1, psx_rename.name);
    }
}

// True when any mod reports a feature that is both enabled and has camera controls. A missing mod
// table or callbacks, or zero features, give false, which hides the camera card.
bool camera_feature_enabled(const LauncherModel* m) {
    const ModHostOps* t = m->desc.mods;
    if (!t || !t->feature_count || !t->get_feature) return false;
    const int32_t n = t->feature_count(t->user);
    for (int32_t i = 0; i < n; ++i) {
        ModFeatureInfo f;
        if (t->get_feature(t->user, i, &f) && f.enabled && f.camera_controls) return true;
    }
    return false;
}

void camera_card(LauncherModel* m, const LauncherTheme* theme) {
    // One label per camera action, indexed by action number; the table below walks all
    // BIND_CAMERA_CELLS of them.
    static const char* const ACTIONS[BIND_CAMERA_CELLS] = {
        "Look up", "Look down", "Look left", "Look right", "Roll left", "Roll right", "Zoom in", "Zoom out",
        "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
    // Only the first four actions have a gamepad default; the table shows "-" for the rest.
    static const char* const PAD[4] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right"};
    // Refreshes the camera key labels before drawing, so a capture that finished last frame shows
    // its new key.
    binds_nes_camera_labels(&m->binds);
    imgui_compat::begin_child_auto("cfg_camera", 0, true);
    draw_section_header("3D CAMERA");
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_color(theme, COL_MUTED), "Active while the enabled Voxel mod is running. Right-stick look is "
                                                      "the gamepad default; keyboard actions use the numpad.");
    ImGui::PopTextWrapPos();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Action");
        ImGui::TableSetupColumn("Keyboard");
        ImGui::TableSetupColumn("Gamepad default");
        ImGui::TableHeadersRow();
        for (int a = 0; a < BIND_CAMERA_CELLS; ++a) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(ACTIONS[a]);
            ImGui::TableNextColumn();
            // Camera captures use their own camera flag and action index, not row/column, so they
            // never light up a binding row cell.
            const bool listening = m->capture.camera && m->capture.camera_action == a;
            ImGui::PushID(a);
            if (cell_button(listening ? "[ press a key... ]" : m->binds.labels.camera[a], listening, -1, theme))
                launcher_capture_camera_key(m, a);
            ImGui::PopID();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(a < 4 ? PAD[a] : "-");
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset Camera Bindings")) binds_nes_reset_camera(&m->binds);
    if (m->capture.camera) ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", LISTENING);
    imgui_compat::end_child_auto();
}

void zapper_card(LauncherModel* m, const LauncherTheme* theme) {
    imgui_compat::begin_child_auto("cfg_zapper", 0, true);
    ImGui::TextColored(theme_color(theme, COL_GLOW), "ZAPPER (LIGHT GUN)");
    ImGui::TextColored(theme_color(theme, COL_MUTED), "The mouse is the Zapper: move to aim, left-click to fire.");
    // The settings store ints; any value above zero reads as on. The checkboxes call toggle
    // functions instead of writing the local bools back.
    bool mouse = m->settings.zapper_mouse > 0, crosshair = m->settings.zapper_crosshair > 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) launcher_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair)) launcher_toggle_zapper_crosshair(m);
    imgui_compat::end_child_auto();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Binding card and Auto Map
//-----------------------------------------------------------------------------

namespace {

// Settings-backed rows hold one key per row, so the column is ignored and the stored code is named
// directly. Otherwise an empty label string reads "(unbound)".
std::string key_cell_text(const LauncherModel* m, int p, int row, int column) {
    if (settings_backed_rows(m)) return binds_key_name(m->settings.key_binding[p][row]);
    const char* cell = column ? m->binds.labels.key_alternate[p][row] : m->binds.labels.key_primary[p][row];
    return cell[0] ? cell : "(unbound)";
}

// Same split as key_cell_text: a raw pad code from settings, or the model's label with "(unbound)"
// for empty.
std::string pad_cell_text(const LauncherModel* m, int p, int row) {
    if (settings_backed_rows(m)) return binding_label_text(m->settings.pad_binding[p][row]);
    return m->binds.labels.pad[p][row][0] ? m->binds.labels.pad[p][row] : "(unbound)";
}

// Advances Auto Map by at most one capture per frame; binding_card calls it before drawing cells.
// Trace with 3 rows: it arms row 0 and sets next to 1; once that capture ends it arms 1, then 2;
// on the frame after the last capture, next (3) ≥ rows, so the sequence resets to idle.
void auto_map_step(LauncherModel* m, int p, int rows, bool controller, bool* waiting) {
    *waiting = false;
    // Another player's sequence is left alone, and waiting stays false.
    if (auto_map.player != p) return;
    // Escape ends the sequence only while no capture is armed, because during a capture Escape
    // already cancels that capture.
    if (!m->capture.active && imgui_compat::key_pressed(imgui_compat::NamedKey::Escape)) {
        auto_map = {};
        return;
    }
    // A capture is still in progress; arming the next row now would replace it.
    if (m->capture.active) return;
    const int32_t device = m->pad_instance[p];
    // With a controller, the next row is not armed until the pad is idle, so the button still held
    // from the last capture is not taken for the next row. A device of 0 skips this wait.
    if (controller && device && !pad_is_idle(device)) {
        *waiting = true;
        return;
    }
    if (auto_map.next >= rows) {
        auto_map = {};
        return;
    }
    if (controller) launcher_capture_pad(m, auto_map.next);
    else launcher_capture_key(m, auto_map.next);
    ++auto_map.next;
}

// The generic binding card used by every profile except PlayStation: a grid of row cells plus Auto
// Map and Reset. Clicking a cell arms a capture, and the capture handler writes the binding.
void binding_card(LauncherModel* m, const LauncherTheme* theme, int p) {
    const bool settings_rows = settings_backed_rows(m);
    // Settings-backed rows always use one column; otherwise the profile's keyboard_columns value,
    // at least 1.
    const int columns = settings_rows ? 1 : std::max(1, m->profile ? m->profile->keyboard_columns : 1);
    binds_refresh_labels(&m->binds);
    const bool gamepad_title = m->desc.host_managed_bindings != 0;
    // Pad cells are drawn only when the host manages bindings and this player uses a gamepad;
    // every other case draws keyboard cells.
    const bool controller = gamepad_title && m->settings.input_source[p] == BIND_SOURCE_GAMEPAD;
    imgui_compat::begin_child_auto("cfg_binds", 0, true);
    char title[64];
    std::snprintf(title, sizeof title, gamepad_title ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "%s", title);

    const int rows = launcher_binding_row_count(m, p);
    bool waiting = false;
    // Runs before the cells so a row armed this frame is drawn in the listening state at once.
    auto_map_step(m, p, rows, controller, &waiting);

    float label_w = 0;
    for (int r = 0; r < rows; ++r) label_w = std::max(label_w, ImGui::CalcTextSize(row_name(m, r)).x);
    // Label width is the widest row name plus 20, at least 70, so all cells line up.
    label_w = std::max(label_w + 20, 70.0f);
    const float button_w = columns == 1 ? 160 : 118;
    // Width of one grid column. Example: one column with label_w 90 gives 90 + 160 + 16 = 266;
    // with 600 px available that is 2 grid columns (600 / 266 rounds down), clamped to 1..4.
    const float column_w = columns == 1 ? label_w + 160 + 16 : label_w + 118 + 6 + 118 + 16;
    const int grid = std::clamp(int(ImGui::GetContentRegionAvail().x / column_w), 1, 4);
    if (ImGui::BeginTable("binds_grid", grid)) {
        for (int k = 0; k < rows; ++k) {
            ImGui::TableNextColumn();
            ImGui::PushID(k);
            label_then_cell(m, theme, k, label_w);
            if (controller) {
                const bool listening = listening_row(m, k, true);
                const std::string text = listening ? "[ press a button... ]" : pad_cell_text(m, p, k);
                if (cell_button(text.c_str(), listening, button_w, theme)) launcher_capture_pad(m, k);
            } else {
                for (int c = 0; c < columns; ++c) {
                    if (c) ImGui::SameLine(0, 6);
                    const bool listening = listening_row(m, k, false, c);
                    const std::string text = listening ? "[ press a key... ]" : key_cell_text(m, p, k, c);
                    ImGui::PushID(c);
                    if (cell_button(text.c_str(), listening, button_w, theme)) {
                        // A single-column layout arms a whole-row capture; multi-column layouts
                        // arm the clicked column.
                        if (columns == 1) launcher_capture_key(m, k);
                        else launcher_capture_key_column(m, k, c);
                    }
                    ImGui::PopID();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (auto_map.player == p) {
        if (ImGui::Button("Cancel Auto Map")) auto_map = {};
    } else if (ImGui::Button("Auto Map All")) {
        // Starting sets the row to 0 and the owner to p. Nothing is armed here; the next frame's
        // auto_map_step arms row 0.
        auto_map.next = 0;
        auto_map.player = p;
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) {
        // Host-managed titles reset through the launcher, which owns those settings; others reset
        // the binding model for player p + 1.
        if (m->desc.host_managed_bindings) launcher_reset_player_bindings(m, p);
        else binds_reset_player(&m->binds, p + 1);
    }
    // Status priority: waiting for release, then Auto Map progress naming row next - 1 (the one
    // just armed), then the generic listening line.
    if (auto_map.player == p && waiting) {
        ImGui::TextColored(theme_color(theme, COL_WARNING), "Auto Map - release the controller to continue");
    } else if (auto_map.player == p && auto_map.next > 0) {
        ImGui::TextColored(theme_color(theme, COL_GLOW), "Auto Map %d/%d - press %s%s", auto_map.next, rows,
                           row_name(m, auto_map.next - 1), controller ? " on the controller" : "");
    } else if (m->capture.active && !m->capture.host_shortcut) {
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", LISTENING);
    }
    imgui_compat::end_child_auto();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] PlayStation binding tables
//-----------------------------------------------------------------------------

namespace {

// Drawing order of the 24 PlayStation rows in both tables; each row 0..23 appears exactly once, so
// every row gets one cell.
constexpr int PSX_ORDER[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// At least 90 px, widened to the longest of the 24 row names.
float psx_label_width(const LauncherModel* m) {
    float w = 90;
    for (int r = 0; r < 24; ++r) w = std::max(w, ImGui::CalcTextSize(row_name(m, r)).x);
    return w;
}

// Three columns of cells as wide as their name and buttons; fewer when the card
// is too narrow, so no cell is cut (the cells keep their order).
bool begin_psx_table(const char* id, float cell_width) {
    // Each column also takes the cell padding on both sides. Example: cell 238 and padding 8 → 246
    // per column; 600 px available gives 2 columns, clamped to 1..3.
    const float pad = 2 * ImGui::GetStyle().CellPadding.x;
    const int columns = std::clamp(int(ImGui::GetContentRegionAvail().x / (cell_width + pad)), 1, 3);
    if (!ImGui::BeginTable(id, columns, ImGuiTableFlags_SizingFixedFit)) return false;
    for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_width);
    return true;
}

void psx_pad_table(LauncherModel* m, const LauncherTheme* theme, int p) {
    const BindingCapture& c = m->capture;
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    const float label_w = psx_label_width(m);
    // Cell width = label, an 8 px gap, and one 140 px pad button.
    if (begin_psx_table("psx_pad_binds", label_w + 8 + 140)) {
        for (int k = 0; k < 24; ++k) {
            const int row = PSX_ORDER[k];
            ImGui::TableNextColumn();
            ImGui::PushID(row);
            label_then_cell(m, theme, row, label_w + 8);
            const bool listening = listening_row(m, row, true);
            const char* text = listening ? (c.wait_release ? "[ release button... ]" : "[ press a button... ]")
                                         : (m->binds.labels.pad[p][row][0] ? m->binds.labels.pad[p][row] : "(unbound)");
            // A click arms one row outside Map All mode. If the pad still has an input held,
            // wait_release is set so the cell reads "[ release button... ]" until the pad is idle.
            if (cell_button(text, listening, 140, theme)) {
                m->capture.map_all = false;
                launcher_capture_pad(m, row);
                if (m->pad_instance[p] && !pad_is_idle(m->pad_instance[p])) m->capture.wait_release = true;
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Map All Bindings")) {
        launcher_map_all_bindings(m);
        // Map All also sets wait_release when the pad is not idle at the moment the sequence
        // starts.
        if (m->pad_instance[p] && !pad_is_idle(m->pad_instance[p])) m->capture.wait_release = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) binds_reset_player(&m->binds, p + 1);
    const ImVec2 save_size = control_size("Save Profile", ImVec2(120, 0));
    ImGui::SameLine(ImGui::GetContentRegionMax().x - save_size.x);
    if (ImGui::Button("Save Profile", save_size)) {
        binds_psx_save_pad_profile(&m->binds, p + 1);
        psx_pad_saved_until = ImGui::GetTime() + 2.5;
    }
    if (ImGui::GetTime() < psx_pad_saved_until) ImGui::TextColored(theme_color(theme, COL_ACCENT), "Input Profile Saved!");
    // The status line reads the capture state: it says "release" while wait_release is set,
    // otherwise it names the armed row; a row of 24 or above reads "?".
    if (c.active && c.pad) {
        const char* map_all = c.map_all ? " \xe2\x80\x94 Map All" : "";
        if (c.wait_release)
            ImGui::TextColored(theme_color(theme, COL_WARNING), "Release Button (Esc cancels, Backspace unbinds)%s", map_all);
        else
            ImGui::TextColored(theme_color(theme, COL_WARNING), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                               c.row < 24 ? row_name(m, c.row) : "?", map_all);
    }
}

// The PlayStation keyboard table: two columns per row (primary and alternate), rows that share a
// key shown in the warning colour, and right-click to clear a slot.
void psx_key_table(LauncherModel* m, const LauncherTheme* theme, int p) {
    const BindingCapture& c = m->capture;
    const BindingLabels& l = m->binds.labels;
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    const char* hint = "  (click to rebind, right-click to clear; yellow = bound more than once)";
    ImGui::SameLine();
    if (ImGui::CalcTextSize(hint).x > ImGui::GetContentRegionAvail().x) {
        ImGui::NewLine();
        // When the hint does not fit after the title, it moves to its own line and skips its two
        // leading spaces.
        hint += 2;  // its own line needs no gap from the title
    }
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", hint);
    ImGui::PopTextWrapPos();
    const float label_w = psx_label_width(m);
    // Column 0 reads the primary label and column 1 the alternate, both for player p.
    auto cell_of = [&](int row, int column) { return column ? l.key_alternate[p][row] : l.key_primary[p][row]; };
    if (begin_psx_table("psx_key_binds", label_w + 8 + 112 + 6 + 112)) {
        for (int k = 0; k < 24; ++k) {
            const int row = PSX_ORDER[k];
            ImGui::TableNextColumn();
            ImGui::PushID(row);
            label_then_cell(m, theme, row, label_w + 8);
            for (int column = 0; column < 2; ++column) {
                if (column) ImGui::SameLine(0, 6);
                const char* text = cell_of(row, column);
                // A slot counts as bound only with a non-empty label that is not "(unbound)", so
                // empty slots are never reported as duplicates of each other.
                const bool bound = text[0] && std::strcmp(text, "(unbound)") != 0;
                std::string others;  // the other rows holding the same key, each named once
                // Each other row is tested once against both of its columns, so it is named once
                // even when it holds the key twice. The slot's own row is skipped, so the same key
                // in this row's primary and alternate is not flagged.
                for (int r = 0; r < 24 && bound; ++r) {
                    if (r == row || (std::strcmp(cell_of(r, 0), text) && std::strcmp(cell_of(r, 1), text))) continue;
                    if (!others.empty()) others += ", ";
                    others += row_name(m, r);
                }
                // Caps the list at 159 characters for the tooltip.
                if (others.size() > 159) others.resize(159);
                const bool listening = listening_row(m, row, false, column);
                // Listening shows the prompt; an unbound alternate shows "-"; an unbound primary
                // shows "(unbound)"; otherwise the key name.
                const char* shown = listening ? "[ press... ]" : (!bound && column ? "-" : (bound ? text : "(unbound)"));
                ImGui::PushID(column);
                // Colour priority: glow while listening, warning for a shared key, muted for an
                // empty alternate. -1 keeps the default, and in that case nothing is pushed or
                // popped.
                int colour = listening ? COL_GLOW : !others.empty() ? COL_WARNING : (!bound && column) ? COL_MUTED : -1;
                if (colour >= 0) ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, colour));
                if (ImGui::Button(shown, ImVec2(112, 0))) {
                    m->capture.map_all = false;
                    launcher_capture_key_column(m, row, column);
                }
                if (colour >= 0) ImGui::PopStyleColor();
                // Right-click writes 0 to the slot, but only for a bound slot and only while no
                // capture is armed, so a capture in progress cannot be disturbed.
                if (bound && !c.active && ImGui::IsItemClicked(ImGuiMouseButton_Right))
                    binds_set_key_slot(&m->binds, p + 1, row, column, 0);
                if (ImGui::IsItemHovered()) {
                    const char* which = column ? "Alternate" : "Primary";
                    if (!others.empty())
                        ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
                                          "right-click to clear",
                                          which, text, others.c_str());
                    else
                        ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which,
                                          text);
                }
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Map All Bindings")) launcher_map_all_bindings(m);
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) binds_reset_player(&m->binds, p + 1);
    ImGui::SameLine();
    if (ImGui::Button("Save Profile")) {
        binds_psx_save_keys(&m->binds, p + 1);
        psx_keys_saved_until = ImGui::GetTime() + 2.5;
    }
    if (ImGui::GetTime() < psx_keys_saved_until) ImGui::TextColored(theme_color(theme, COL_ACCENT), "Input Profile Saved!");
    if (c.active && !c.pad)
        ImGui::TextColored(theme_color(theme, COL_WARNING), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                           c.column ? "an alternate key / mouse button" : "a key", c.row < 24 ? row_name(m, c.row) : "?",
                           c.map_all ? " \xe2\x80\x94 Map All" : "");
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Host shortcuts and the assist tools page
//-----------------------------------------------------------------------------

namespace {

// Matches only host-shortcut captures, for shortcut row i and the pad or key kind.
bool shortcut_listening(const LauncherModel* m, int i, bool pad) {
    const BindingCapture& c = m->capture;
    return c.active && c.host_shortcut && c.row == i && c.pad == pad;
}

std::string shortcut_pad_text(const LauncherModel* m, int code) {
    // On PlayStation, codes 1..999 are single buttons that fire with Select held, so they read
    // "select + …". Any other code is shown as binding_label_text names it.
    if (profile_is(m, "psx") && code >= 1 && code <= 999) return "select + " + binding_label_text(code);
    return binding_label_text(code);
}

// With a controller column it shows the PlayStation chord hint. Without one it says why: player
// 1's source is a gamepad that is not available, or player 1 is not on a gamepad at all.
void controller_column_note(const LauncherModel* m, const LauncherTheme* theme, bool controller_column) {
    if (controller_column) {
        draw_assist_chord_hint(m, theme);
        return;
    }
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s",
                       m->settings.input_source[0] == BIND_SOURCE_GAMEPAD
                           ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                           : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

}  // namespace

// Shows the hint once, and only on PlayStation, and only when at least one shortcut's pad code is
// a single button (1..999).
void draw_assist_chord_hint(const LauncherModel* m, const LauncherTheme* theme) {
    if (!profile_is(m, "psx")) return;
    for (int i = 0; i < m->hotkey_count; ++i) {
        if (m->settings.hotkey_pad[i] >= 1 && m->settings.hotkey_pad[i] <= 999) {
            ImGui::TextColored(theme_color(theme, COL_MUTED),
                               "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                               "without Select.");
            return;
        }
    }
}

// A fixed-width shortcut table. row_limit picks how many rows to show: a value from 1 to
// hotkey_count is used as given, anything else means all. Example with 8 shortcuts: 3 gives 3
// rows, while 0 or 10 give 8.
void draw_assist_bindings(LauncherModel* m, const LauncherTheme* theme, const char* table_id, int row_limit,
                          bool reset_button) {
    // Needs both the names array and at least one shortcut; otherwise nothing is drawn, not even
    // the title.
    if (!m->desc.hotkey_names || m->hotkey_count <= 0) return;
    const bool assist = m->desc.assist_tools_offered != 0;
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "%s", assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s",
                       assist ? "Global controls; they only operate while Assist Tools is enabled."
                              : "Press a controller button or chord.");
    // Decides whether the Controller column exists; the table's column count follows it.
    const bool pad_column = assist_pad_shortcuts_available(m);
    const int rows = row_limit >= 1 && row_limit <= m->hotkey_count ? row_limit : m->hotkey_count;
    if (ImGui::BeginTable(table_id, pad_column ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int i = 0; i < rows; ++i) {
            ImGui::TableNextRow();
            ImGui::PushID(i);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(text_or_empty(m->desc.hotkey_names[i]));
            ImGui::TableNextColumn();
            bool listening = shortcut_listening(m, i, false);
            std::string text = listening ? "[ press a key... ]" : binds_key_name(m->settings.hotkey_key[i]);
            if (cell_button(text.c_str(), listening, 170, theme)) launcher_capture_host_shortcut(m, i, false);
            if (pad_column) {
                ImGui::TableNextColumn();
                listening = shortcut_listening(m, i, true);
                text = listening ? "[ press a button... ]" : shortcut_pad_text(m, m->settings.hotkey_pad[i]);
                // The pad button gets its own ID scope, so it does not clash with the key button
                // in the same row when both show the same text.
                ImGui::PushID("pad");
                if (cell_button(text.c_str(), listening, 170, theme)) launcher_capture_host_shortcut(m, i, true);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    controller_column_note(m, theme, pad_column);
    if (reset_button && ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
        launcher_reset_host_shortcuts(m);
    if (m->capture.active && m->capture.host_shortcut)
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", LISTENING);
}

// The same shortcut rows as draw_assist_bindings, but with stretch columns, every row and no reset
// button. A null names array gives blank action names instead of returning early.
void draw_controller_shortcuts(LauncherModel* m, const LauncherTheme* theme) {
    const bool assist = m->desc.assist_tools_offered != 0;
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "%s", assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s",
                       assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    const bool pad_column = assist_pad_shortcuts_available(m);
    if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < m->hotkey_count; ++i) {
            ImGui::TableNextRow();
            ImGui::PushID(i);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->desc.hotkey_names ? text_or_empty(m->desc.hotkey_names[i]) : "");
            ImGui::TableNextColumn();
            bool listening = shortcut_listening(m, i, false);
            std::string text = listening ? "[ key... ]" : binds_key_name(m->settings.hotkey_key[i]);
            if (cell_button(text.c_str(), listening, -1, theme)) launcher_capture_host_shortcut(m, i, false);
            if (pad_column) {
                ImGui::TableNextColumn();
                listening = shortcut_listening(m, i, true);
                text = listening ? "[ button... ]" : shortcut_pad_text(m, m->settings.hotkey_pad[i]);
                ImGui::PushID("pad");
                if (cell_button(text.c_str(), listening, -1, theme)) launcher_capture_host_shortcut(m, i, true);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    controller_column_note(m, theme, pad_column);
    if (m->capture.active && m->capture.host_shortcut)
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", LISTENING);
}

void draw_assist_tools_page(LauncherModel* m, const LauncherTheme* theme) {
    imgui_compat::begin_child_auto("assist_tools_page", 0, true);
    draw_section_header("ASSIST TOOLS / CHEATS");
    bool on = m->settings.assist_enabled != 0;
    // The checkbox writes the setting directly as 0 or 1.
    if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on)) m->settings.assist_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushTextWrapPos(0);
    // A missing or empty host text falls back to a generic description.
    const char* text = m->desc.assist_tools_text && m->desc.assist_tools_text[0]
                           ? m->desc.assist_tools_text
                           : "This optional host mode enables game-specific convenience features. The game window should "
                             "disclose when it is active.";
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", text);
    ImGui::PopTextWrapPos();
    // The speed slider appears only when the host gives a non-empty range; AlwaysClamp keeps typed
    // values inside it.
    if (m->assist_min < m->assist_max) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(theme_color(theme, COL_ACCENT), "FAST-FORWARD SPEED");
        ImGui::TextColored(theme_color(theme, COL_MUTED), "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.assist_count, m->assist_min, m->assist_max, "%dx",
                         ImGuiSliderFlags_AlwaysClamp);
    }
    if (m->desc.host_managed_bindings) {
        ImGui::Dummy(ImVec2(0, 8));
        // Table id "assist_binds" with row_limit 0, so all rows are shown, plus the reset button.
        draw_assist_bindings(m, theme, "assist_binds", 0, true);
    }
    imgui_compat::end_child_auto();
}

//-----------------------------------------------------------------------------
// [SECTION] Controller pak, mouse and motion cards
//-----------------------------------------------------------------------------

namespace {

void pak_card(LauncherModel* m, const LauncherTheme* theme, int p) {
    imgui_compat::begin_child_auto("cfg_pak", 0, true);
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "CONTROLLER PAK");
    draw_pak_kind_combo(m, p, 200);
    ImGui::Dummy(ImVec2(0, 8));
    // The transfer slot is drawn only when launcher_pak_state reports a non-zero state for this
    // player.
    if (launcher_pak_state(m, p)) draw_transfer_pak_slot(m, theme, p, ImGui::GetContentRegionAvail().x);
    imgui_compat::end_child_auto();
}

void mouse_card(LauncherModel* m, const LauncherTheme* theme) {
    LauncherSettings& s = m->settings;
    imgui_compat::begin_child_auto("cfg_mouse", 0, true);
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "MOUSE");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Sensitivity");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(240);
    float sensitivity = s.mouse_sensitivity;
    // A local copy is edited and changes go through the setter; AlwaysClamp holds the value to
    // 0.01–0.5.
    if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        launcher_set_mouse_sensitivity(m, sensitivity);
    // The checkboxes call toggles, so the local bools only reflect the current state.
    bool invert_x = s.mouse_invert_x != 0, invert_y = s.mouse_invert_y != 0;
    if (ImGui::Checkbox("Invert X", &invert_x)) launcher_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox("Invert Y", &invert_y)) launcher_toggle_mouse_invert_y(m);
    const ConsoleProfile* prof = m->profile;
    // With no profile there are no rows, so each combo offers only "None".
    const int rows = prof ? prof->button_row_count : 0;
    static const char* const CLICKS[3] = {"Left click", "Right click", "Middle click"};
    for (int b = 0; b < 3; ++b) {
        ImGui::PushID(b);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(CLICKS[b]);
        ImGui::SameLine(120);
        ImGui::SetNextItemWidth(200);
        const int32_t current = s.mouse_buttons[b];
        const char* shown = "None";
        // The preview is the label of the row whose row value matches the stored code, the last
        // one if several match. No match reads "None".
        for (int r = 0; r < rows; ++r)
            if (prof->button_rows[r].row == current) shown = prof->button_rows[r].label;
        if (ImGui::BeginCombo("##mbtn", shown)) {
            // -1 is the stored "no action" value; "None" is selected for any negative code.
            if (ImGui::Selectable("None", current < 0)) launcher_set_mouse_button(m, b, -1);
            for (int r = 0; r < rows; ++r)
                if (ImGui::Selectable(prof->button_rows[r].label, current == prof->button_rows[r].row))
                    launcher_set_mouse_button(m, b, prof->button_rows[r].row);
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    imgui_compat::end_child_auto();
}

// This frame's pads, copied by pages_set_pads; player_one_pad and read_motion read only this copy.
LauncherPad frame_pads[8];
int frame_pad_count;

// Player 1's pad among this frame's pads: by the device chosen (when its GUID
// still agrees), else by GUID, else, with neither remembered, the first pad.
const LauncherPad* player_one_pad(const LauncherSettings& s) {
    // Only a gamepad source has a pad. The first pass requires the stored instance + 1 to match
    // and, when a GUID is stored, the GUID too. Example: a stored index 5 matches the pad with
    // instance 4.
    if (s.input_source[0] != BIND_SOURCE_GAMEPAD) return nullptr;
    const char* guid = s.pad_guid[0];
    for (int i = 0; i < frame_pad_count; ++i)
        if (s.pad_device_index[0] && s.pad_device_index[0] == frame_pads[i].instance_id + 1 &&
            (!guid[0] || !std::strcmp(guid, frame_pads[i].guid)))
            return &frame_pads[i];
    for (int i = 0; i < frame_pad_count; ++i)
        if (guid[0] && !std::strcmp(guid, frame_pads[i].guid)) return &frame_pads[i];
    // The first-pad fallback applies only when neither an index nor a GUID is stored; a remembered
    // pad that is absent gives null.
    return !s.pad_device_index[0] && !guid[0] && frame_pad_count > 0 ? &frame_pads[0] : nullptr;
}

// What the MOTION card shows: player 1's pad when it is connected, else the
// first pad with a gyro (the one a motion sensor is taken from).
struct motion_readout {
    // False when no pad was found or the chosen pad has no gyro; output and sensor are then 0.
    bool has_gyro;
    float sensor;   // rad/s
    float output;   // -sensor x 128 x sensitivity, within +-1536
    const char* line;
};

// Picks player 1's pad, or, only when player 1 has none this frame, the first pad with a valid
// gyro. When player 1's pad exists but lacks a gyro, the result reports that and does not fall
// back.
motion_readout read_motion(const LauncherModel* m) {
    const LauncherPad* pad = player_one_pad(m->settings);
    for (int i = 0; !pad && i < frame_pad_count; ++i)
        if (frame_pads[i].gyro_valid) pad = &frame_pads[i];
    if (!pad) return {false, 0, 0, "No gyro controller detected"};
    if (!pad->gyro_valid) return {false, 0, 0, "Selected controller has no gyro sensor"};
    // Example: 2 rad/s at sensitivity 1 gives -2 × 128 = -256. The ±1536 limit is reached at 12
    // rad/s with sensitivity 1, or 3 rad/s with sensitivity 4.
    const float output = std::clamp(-pad->gyro * 128.0f * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
    return {true, pad->gyro, output == 0 ? 0.0f : output, pad->name};   // no "-0" on the line
}

// A bar 26 high and at most 360 wide: ticks at -1536, -768, 0, 768 and 1536,
// a fill from the centre to the output and a marker at it.
void motion_meter(float output, const ImVec4& color, const LauncherTheme* theme) {
    // Nothing is drawn, and no space is taken, when 4 px or less is available.
    const float width = std::min(360.0f, ImGui::GetContentRegionAvail().x), height = 26;
    if (width <= 4) return;
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + width, a.y + height);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg));
    const ImU32 tick = color_with_alpha(theme_color(theme, COL_MUTED), 0.7f);
    for (int t = 0; t < 5; ++t) {
        // Five ticks evenly spread over width - 1; tick 2 (the centre) spans the full height, the
        // others only the bottom 7 px.
        const float x = a.x + 0.5f + (width - 1) * float(t) / 4;
        list->AddLine(ImVec2(x, t == 2 ? a.y : b.y - 7), ImVec2(x, b.y), tick);
    }
    const float centre = a.x + width / 2, half = width / 2 - 1.5f;
    // Maps ±1536 onto ±half. Example: width 360 gives half 178.5, so an output of 768 lands 89.25
    // px right of centre.
    const float x = centre + output / 1536.0f * half;
    // The fill runs between the centre and the marker whichever side it is on, inset 7 px top and
    // bottom; the marker is 3 px wide.
    list->AddRectFilled(ImVec2(std::min(centre, x), a.y + 7), ImVec2(std::max(centre, x), b.y - 7),
                        color_with_alpha(color, 0.4f));
    list->AddRectFilled(ImVec2(x - 1.5f, a.y + 2), ImVec2(x + 1.5f, b.y - 2), ImGui::GetColorU32(color));
    // Reserves the bar's space in the layout, since drawing to the draw list alone does not
    // advance the cursor.
    ImGui::Dummy(ImVec2(width, height));
}

void motion_card(LauncherModel* m, const LauncherTheme* theme) {
    imgui_compat::begin_child_auto("cfg_motion", 0, true);
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "MOTION");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Gyro sensitivity");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(240);
    float sensitivity = m->settings.gyro_sensitivity;
    // Edited through a local copy and the setter, kept to 0.25–4 by AlwaysClamp.
    if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx", ImGuiSliderFlags_AlwaysClamp))
        launcher_set_gyro_sensitivity(m, sensitivity);
    const motion_readout r = read_motion(m);
    motion_meter(r.output, theme_color(theme, r.has_gyro ? COL_SUCCESS : COL_WARNING), theme);
    // %+ prints an explicit sign, so 0 reads "+0"; read_motion keeps negative zero off this line.
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(r.output), double(r.sensor));
    if (r.has_gyro) ImGui::TextUnformatted(r.line);
    else ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", r.line);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s",
                       "A compatible controller motion sensor is used automatically. Mouse drag remains available as "
                       "a fallback.");
    ImGui::PopTextWrapPos();
    imgui_compat::end_child_auto();
}

}  // namespace

void pages_set_pads(const LauncherPad* pads, int count) {
    // A null array clears the list; otherwise at most 8 pads are copied. It should be called each
    // frame before the page draws, so the motion readout stays current.
    frame_pad_count = pads ? std::clamp(count, 0, 8) : 0;
    for (int i = 0; i < frame_pad_count; ++i) frame_pads[i] = pads[i];
}

//-----------------------------------------------------------------------------
// [SECTION] The page
//-----------------------------------------------------------------------------

void draw_controller_config_page(LauncherModel* m, const LauncherTheme* theme) {
    if (!m) return;
    // Clamped to 0..7, so every per-player array index below stays in range.
    const int p = std::clamp(m->current_player, 0, 7);
    LauncherSettings& s = m->settings;
    // Loads the PlayStation pad names when the current player's pad has none yet, so the source
    // combo and rename popup have a name to show.
    if (profile_is(m, "psx") && on_gamepad_with_guid(m, p) && !m->binds.players[p].display_name[0])
        binds_psx_pad_names(&m->binds);

    // A binding change the file did not take was undone: say so above the cards.
    if (m->binds.write_error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, COL_WARNING));
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(m->binds.write_error);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }

    imgui_compat::begin_child_auto("cfg_src", 0, true);
    // Opens the source card: the input combo, the pad-profile buttons and, for gamepads only, the
    // deadzone slider.
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "%s %d", "CONTROLLER - PLAYER", p + 1);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Input source");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", launcher_input_source_label(m, p))) {
        draw_input_source_combo(m, p);
        ImGui::EndCombo();
    }
    pad_profile_buttons(m, theme, p);
    // Only a pad's sticks have a deadzone: keys and no source have nothing it could change.
    if (s.input_source[p] == BIND_SOURCE_GAMEPAD) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Deadzone");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(240);
        int deadzone = s.deadzone[p];
        // The slider's top is 50 while the stored value is 50 or less, and 100 otherwise. Example:
        // a stored 70 shows a 0–100 slider.
        if (ImGui::SliderInt("##dz", &deadzone, 0, s.deadzone[p] <= 50 ? 50 : 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
            launcher_set_deadzone(m, p, deadzone);
    }
    imgui_compat::end_child_auto();

    // Only players that have a pak slot get the pak card.
    if (p < launcher_pak_slot_count(m)) pak_card(m, theme, p);
    // The mouse card needs both a title with keyboard-and-mouse input and a keyboard source for
    // this player.
    if (m->desc.keyboard_mouse_input && s.input_source[p] == BIND_SOURCE_KEYBOARD) mouse_card(m, theme);
    if (p == 0 && m->desc.gyro_offered) motion_card(m, theme);

    // Under host-managed bindings the camera keys have no store here (they
    // belong to another program's binding file): a capture would be lost.
    if (p == 0 && !m->desc.host_managed_bindings && camera_feature_enabled(m)) camera_card(m, theme);

    if (m->desc.controller_page_flag) return;   // the host hides the bindings
    // PlayStation draws its own card, which shows the pad table for a gamepad with a GUID and the
    // keyboard table otherwise; every other profile uses the shared binding card.
    if (profile_is(m, "psx")) {
        imgui_compat::begin_child_auto("cfg_binds", 0, true);
        if (on_gamepad_with_guid(m, p)) psx_pad_table(m, theme, p);
        else psx_key_table(m, theme, p);
        imgui_compat::end_child_auto();
    } else {
        binding_card(m, theme, p);
    }
    if (m->desc.zapper_offered) zapper_card(m, theme);
    // The shortcut table appears only when the title names its shortcuts and has at least one.
    if (m->desc.hotkey_names && m->hotkey_count > 0) {
        imgui_compat::begin_child_auto("cfg_assist_binds", 0, true);
        draw_controller_shortcuts(m, theme);
        imgui_compat::end_child_auto();
    }
}
