// The launcher window: header with the title and brand, the view buttons, the
// body of the current view, the bottom bar and every dialog.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_media.h"
#include "launcher/netplay/netplay_provider.h"
#include "launcher/pages/pages.h"
#include "launcher/services/binding_capture.h"
#include "launcher/services/emoji.h"
#include "launcher/services/key_names.h"
#include "launcher/services/picker.h"
#include "mod_manager/mod_host_ops.h"
#include "platform/imgui/imgui_compat.h"

namespace {

// Draws the full-screen launcher window each frame. It starts by forcing the current view to agree
// with the netplay LAN session. It then draws a header with the brand image, the title, the
// wordmark or console name and buttons chosen by view, followed by an accent rule, a body child
// that dispatches on m->view, and the bottom bar. The dialogs come last. Each dialog shown here
// returns at once unless its model flag is open, and its buttons call model functions that act on
// that flag. lobby_mods_label is exported, and the header uses it to show which mods a lobby match
// runs.
constexpr float BAR_HEIGHT = 92;
constexpr float TOP_BUTTON_W = 110, TOP_BUTTON_H = 34, TOP_GAP = 6;

void wrapped(const char* text, float width, const ImVec4* color = nullptr) {
    // The wrap position is measured from the current cursor x, so indented text wraps at width
    // past its own start. The optional colour is pushed and popped around this one text item only.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
    ImGui::TextUnformatted(text);
    if (color) ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// Shared layout for both FMV prompts: the main text, the warning in warning colour, the note in
// muted colour, then the start and Cancel buttons. Either callback may be null, and its button
// then does nothing. Unlike the other dialogs here, it does not call CloseCurrentPopup.
void draw_fmv_dialog(const char* name, bool flag, const char* text, const char* warning, const char* note,
                     const char* start_label, float start_w, void (*start)(LauncherModel*), void (*cancel)(LauncherModel*),
                     LauncherModel* m, const LauncherTheme* theme) {
    if (!begin_launcher_dialog(name, flag)) return;
    const ImVec4 warn = theme_color(theme, COL_WARNING), muted = theme_color(theme, COL_MUTED);
    wrapped(text, 460);
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(warning, 460, &warn);
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(note, 460, &muted);
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(start_label, ImVec2(start_w, 32)) && start) start(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32)) && cancel) cancel(m);
    ImGui::EndPopup();
}

void draw_skip_launcher_dialog(LauncherModel* m) {
    if (!begin_launcher_dialog("Skip the launcher on boot?", m->skip_launcher_prompt)) return;
    wrapped("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
            "\"SkipLauncher = 0\" in config.ini to bring it back.",
            420);
    ImGui::Spacing();
    // Each button updates the model first and then closes the popup in the same frame. The restore
    // dialog below follows the same pattern.
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        launcher_skip_launcher_prompt_close(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) {
        launcher_skip_launcher_confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_restore_defaults_dialog(LauncherModel* m) {
    if (!begin_launcher_dialog("Restore default settings?", m->restore_defaults_prompt)) return;
    wrapped("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states "
            "are not changed.",
            420);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        launcher_restore_defaults_prompt_close(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Restore Defaults", ImVec2(150, 0))) {
        launcher_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A captured key or controller input that a shortcut (or a game button) already holds.
void draw_binding_conflict_dialog(LauncherModel* m) {
    const auto& c = m->conflict;
    if (!begin_launcher_dialog("Already in use", c.open)) return;
    // Pad conflicts are named with binding_label_text and keyboard conflicts with binds_key_name,
    // both by the same integer code.
    auto code_name = [&](int32_t code) { return c.pad ? binding_label_text(code) : binds_key_name(code); };
    // A negative player means a shortcut row; any other value is a player's button row, shown
    // counting from 1. A missing table or an out-of-range row prints "?". Output is capped by the
    // 128-byte buffer.
    auto holder_name = [&](int32_t player, int32_t row) {
        char text[128];
        if (player < 0) {
            const char* name = m->desc.hotkey_names && row < m->desc.hotkey_count ? m->desc.hotkey_names[row] : "?";
            std::snprintf(text, sizeof text, "the shortcut %s", name);
        } else {
            const ConsoleProfile* prof = m->profile;
            const char* name = prof && prof->button_rows && row < prof->button_row_count ? prof->button_rows[row].label : "?";
            std::snprintf(text, sizeof text, "player %d's %s", player + 1, name);
        }
        return std::string(text);
    };
    const LauncherSettings& s = m->settings;
    // Picks the cell being edited from the hotkey or per-player table, pad or keyboard half, so
    // the message can state what the other holder receives on a swap.
    const int32_t* cells = c.player < 0 ? (c.pad ? s.hotkey_pad : s.hotkey_key)
                                        : (c.pad ? s.pad_binding[c.player] : s.key_binding[c.player]);
    // Codes of zero or less are reported as "no binding".
    const int32_t old = cells[c.row];
    char text[512];
    // snprintf truncates an over-long message at 512 bytes instead of writing past the buffer.
    std::snprintf(text, sizeof text,
                  "%s is already used by %s, which would win over %s in the game.\n\nSwap them (%s then gets "
                  "%s), or cancel and keep both as they were?",
                  code_name(c.code).c_str(), holder_name(c.other_player, c.other_row).c_str(),
                  holder_name(c.player, c.row).c_str(), holder_name(c.other_player, c.other_row).c_str(),
                  old > 0 ? code_name(old).c_str() : "no binding");
    wrapped(text, 420);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        launcher_conflict_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
        launcher_conflict_swap(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_builtin_picker_dialog(const LauncherTheme* theme) {
    BuiltinBrowser& b = builtin_browser();
    // Skipped while the browser is closed or drawn inside a page. While it is open, OpenPopup runs
    // every frame to keep the modal requested.
    if (!b.open || b.embedded) return;
    ImGui::OpenPopup("##builtin_picker_modal");
    // Recentred every frame through ImGuiCond_Always. A height of 0 lets ImGui fit the height to
    // the content.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Narrower in a small window, so that the whole dialog stays on screen.
    ImGui::SetNextWindowSize(ImVec2(std::min(720.0f, vp->Size.x - 2 * PICKER_DIALOG_MARGIN), 0));
    if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr, ImGuiWindowFlags_NoMove)) {
        ImVec4 colors[17];
        // Theme colours 0 through 16 are copied by index into the array the browser draws with.
        for (int i = 0; i < 17; ++i) colors[i] = theme_color(theme, i);
        draw_builtin_file_browser(colors, true);
        ImGui::EndPopup();
    }
}

// "Mods: ..." over the lobby: the features that count for the match.
}  // namespace

// Writes "Mods: vanilla match" when nothing counts, "Mods: X" for one, and "Mods: X +2 more" for
// three. If the provider supplies both lobby functions, every entry that lobby_mod_at fills
// counts. Otherwise the count is the enabled local features that mod_feature_in_match accepts.
// Without mod ops the label is just "LOBBY".
void lobby_mods_label(const LauncherModel* m, char* out, size_t size) {
    // The match runs the lobby's mods, which a guest may not have installed:
    // the provider's list names them; the local features only without one.
    const NetplayProvider* np = m->desc.netplay;
    if (np && np->lobby_mod_count && np->lobby_mod_at) {
        // mod is reset before each query so a failed call leaves no stale fields; only the first
        // counted entry is kept, for its name.
        static LobbyModInfo mod, first;
        int counting = 0;
        for (int i = 0, n = np->lobby_mod_count(np->user); i < n; ++i) {
            mod = {};
            if (np->lobby_mod_at(np->user, i, &mod) && !counting++) first = mod;
        }
        // An empty display name falls back to the package id.
        const char* name = first.display_name[0] ? first.display_name : first.package_id;
        if (!counting) std::snprintf(out, size, "Mods: vanilla match");
        else if (counting == 1) std::snprintf(out, size, "Mods: %s", name);
        else std::snprintf(out, size, "Mods: %s +%d more", name, counting - 1);
        return;
    }
    const ModHostOps* ops = m->desc.mods;
    if (!ops) {
        std::snprintf(out, size, "LOBBY");
        return;
    }
    int counting = 0;
    static ModFeatureInfo feature, first;
    // A missing count function means zero features, and a null get_feature skips every index.
    const int n = ops->feature_count ? ops->feature_count(ops->user) : 0;
    for (int i = 0; i < n; ++i) {
        feature = {};
        if (!ops->get_feature || !ops->get_feature(ops->user, i, &feature)) continue;
        if (!feature.enabled || !mod_feature_in_match(ops, &feature)) continue;
        if (!counting++) first = feature;
    }
    if (!counting) std::snprintf(out, size, "Mods: vanilla match");
    else if (counting == 1) std::snprintf(out, size, "Mods: %s", first.name);
    else std::snprintf(out, size, "Mods: %s +%d more", first.name, counting - 1);
}

namespace {

// Through after it reports the cursor below the title block, and through right the content
// region's right edge. The dashboard and lobby branches return early; every other view ends with a
// Back button at the right edge.
void draw_header(LauncherModel* m, const LauncherTheme* theme, ImVec2* after, float* right) {
    const float y0 = ImGui::GetCursorPosY();
    const float f = ImGui::GetFontSize();
    const LauncherImage* brand = pages_image(PAGE_IMG_BRAND);
    if (brand && brand->texture && brand->width > 0) {
        // The default box is 44 by 33. A profile that names a brand picture gets a box 32 high
        // whose width follows the image's aspect ratio, capped at 130: a 400 by 100 image gives
        // 128.
        float bw = 44, bh = 33;
        const bool named = m->profile && m->profile->brand_picture && m->profile->brand_picture[0];
        if (named && brand->height > 0) {
            bh = 32;
            bw = std::min(130.0f, float(brand->width) * 32 / float(brand->height));
        }
        // This is the image's height once fitted into the box. It centres the image against the
        // 1.55-scale title, the item spacing and one normal line. For a 128 by 32 box and a 400 by
        // 100 image, the scale is min(0.32, 0.32), so the drawn height is 32.
        const float drawn = brand->height > 0
                                ? float(brand->height) * std::min(bw / float(brand->width), bh / float(brand->height))
                                : bh;
        ImGui::SetCursorPosY(y0 + (f * 1.55f + ImGui::GetStyle().ItemSpacing.y + f - drawn) / 2);
        draw_image_fit(brand, bw, bh);
        ImGui::SameLine(0, 12);
        // Moving the cursor back to y0 starts the title group level with the top, beside the
        // image.
        ImGui::SetCursorPosY(y0);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title);
    ImGui::SetWindowFontScale(1);
    const LauncherImage* mark = pages_image(PAGE_IMG_WORDMARK);
    if (mark && mark->texture && mark->width > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        if (mark->height > 0) {
            // The wordmark is fitted into 240 by 20 and keeps its aspect ratio. A zero height
            // reserves the empty box instead.
            const float s = std::min(240.0f / float(mark->width), 20.0f / float(mark->height));
            ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(mark->texture)),
                         ImVec2(float(mark->width) * s, float(mark->height) * s));
        } else {
            ImGui::Dummy(ImVec2(240, 20));
        }
    } else if (m->console_name[0]) {
        ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", m->console_name);
    }
    ImGui::EndGroup();
    *after = ImGui::GetCursorPos();
    *right = ImGui::GetWindowContentRegionMax().x;
    const float r = *right, top = y0 + 6;

    const int view = m->view;
    if (view == VIEW_DASHBOARD) {
        const bool credits = m->desc.credits_text && m->desc.credits_text[0];
        const bool assist = m->desc.assist_tools_offered != 0;
        const bool mods = m->desc.mods != nullptr;
        const int n = int(credits) + int(assist) + int(mods);
        // Right-aligns Settings plus n optional buttons: n+1 widths and n gaps. With all three
        // shown, x is r - (4*110 + 3*6) = r - 458.
        ImGui::SetCursorPos(ImVec2(r - (float(n + 1) * TOP_BUTTON_W + float(n) * TOP_GAP), top));
        const ImVec2 size(TOP_BUTTON_W, TOP_BUTTON_H);
        if (ImGui::Button("Settings", size)) launcher_set_view(m, VIEW_SETTINGS);
        const struct {
            bool shown;
            const char* label;
            int view;
        } more[] = {{mods, "Mods", VIEW_MODS}, {assist, "Assist Tools", VIEW_ASSIST_TOOLS}, {credits, "Credits", VIEW_CREDITS}};
        for (const auto& b : more) {
            if (!b.shown) continue;
            ImGui::SameLine(0, TOP_GAP);
            if (ImGui::Button(b.label, size)) launcher_set_view(m, b.view);
        }
        return;
    }
    if (view == VIEW_LOBBY) {
        char label[160];
        lobby_mods_label(m, label, sizeof label);
        const ImVec2 ts = ImGui::CalcTextSize(label);
        // The label is right-aligned and vertically centred within the button row's height.
        ImGui::SetCursorPos(ImVec2(r - ts.x, top + (TOP_BUTTON_H - ts.y) / 2));
        ImGui::TextColored(theme_color(theme, COL_ACCENT), "%s", label);
        return;
    }
    if ((view == VIEW_LOBBY_BROWSER || view == VIEW_NETPLAY_MODE) && m->netplay_on) {
        const char* name = netplay_display_name(m);
        char label[96];
        // A null or empty name shows "Set player name"; the text goes through emoji_sanitize_text
        // into the 96-byte label.
        emoji_sanitize_text(name && name[0] ? name : "Set player name", label, sizeof label);
        // The 170-wide name button sits left of Back, with one gap between them.
        ImGui::SetCursorPos(ImVec2(r - TOP_BUTTON_W - 170 - TOP_GAP, top));
        ImGui::PushID("player_name");
        if (ImGui::Button(label, ImVec2(170, TOP_BUTTON_H))) player_name_dialog_open(m);
        ImGui::PopID();
    }
    ImGui::SetCursorPos(ImVec2(r - TOP_BUTTON_W, top));
    // The lobby browser and sign-in go back to the netplay mode page; every other view that
    // reaches here goes back to the dashboard.
    if (ImGui::Button("< Back", ImVec2(TOP_BUTTON_W, TOP_BUTTON_H)))
        launcher_set_view(m, view == VIEW_LOBBY_BROWSER || view == VIEW_SIGN_IN ? VIEW_NETPLAY_MODE : VIEW_DASHBOARD);
}

void draw_credits(const LauncherModel* m, const LauncherTheme* theme) {
    if (imgui_compat::begin_child_auto("credits_page", 0, true)) {
        draw_section_header("CREDITS");
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, COL_TEXT));
        const char* text = m->desc.credits_text;
        // An empty or missing credits string shows the fallback sentence.
        ImGui::TextWrapped("%s", text && text[0] ? text : "Credits have not been supplied for this title.");
        ImGui::PopStyleColor();
    }
    imgui_compat::end_child_auto();
}

void draw_body(LauncherModel* m, const LauncherTheme* theme, int logical_w) {
    switch (m->view) {
    case VIEW_DASHBOARD: draw_dashboard(m, theme, logical_w); break;
    case VIEW_SETTINGS: draw_settings_page(m, theme); break;
    // Draws whatever page the profile registers as "controller_config". With no profile or no such
    // page, the body stays empty.
    case VIEW_CONTROLLER:
        if (const PageEntry* e = page_find(m->profile ? m->profile->pages : nullptr, "controller_config", m))
            e->draw(m, theme);
        break;
    case VIEW_LOBBY_BROWSER: draw_lobby_browser(m, theme); break;
    case VIEW_MODS: draw_mods_view(m, theme); break;
    case VIEW_ASSIST_TOOLS: draw_assist_tools_page(m, theme); break;
    case VIEW_CREDITS: draw_credits(m, theme); break;
    case VIEW_LOBBY: draw_lobby_view(m, theme); break;
    case VIEW_NETPLAY_MODE: draw_netplay_mode_page(m, theme); break;
    case VIEW_SIGN_IN: draw_sign_in_page(m, theme); break;
    default: break;
    }
}

}  // namespace

void draw_launcher_window(LauncherModel* m, const LauncherTheme* theme, int logical_w, int logical_h) {
    (void)logical_h;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_background_gradient(vp->Pos, vp->Size);
    // A transparent window background lets the gradient drawn just before show through.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();

    // Keeps the view in step with the LAN session. In the lobby without a session, the session is
    // ended and the view returns to the browser. An active session pulls any other view into the
    // lobby. This runs before the header and body, so both read the corrected view.
    if (m->netplay_on) {
        const bool lan = netplay_lan_session_active(m);
        if (!lan && m->view == VIEW_LOBBY) {
            netplay_lan_session_end(m);
            launcher_set_view(m, VIEW_LOBBY_BROWSER);
        } else if (lan && m->view != VIEW_LOBBY) {
            launcher_set_view(m, VIEW_LOBBY);
        }
    }

    ImVec2 after;
    float right = 0;
    draw_header(m, theme, &after, &right);

    // The header's buttons moved the cursor, so it is put back below the title block.
    ImGui::SetCursorPos(after);
    ImGui::Dummy(ImVec2(0, 8));
    {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        const ImVec4 accent = theme_color(theme, COL_ACCENT);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // A soft shadow under the left half, then a 2-pixel bar whose accent alpha fades from 0.9
        // on the left to 0.15 on the right.
        draw_soft_shadow(dl, p, ImVec2(p.x + w / 2, p.y + 2), 0, accent, 0.5f, 3);
        const ImU32 left = color_with_alpha(accent, 0.9f), rightc = color_with_alpha(accent, 0.15f);
        dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), left, rightc, rightc, left);
    }
    ImGui::Dummy(ImVec2(0, 12));

    // The body gets the space left after BAR_HEIGHT for the bottom bar, but never less than 80.
    // For example, 500 available gives 408; in a very short window the bar sits lower.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - BAR_HEIGHT);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (imgui_compat::begin_child("body", ImVec2(0, body_h), false)) draw_body(m, theme, logical_w);
    // EndChild is called whatever begin_child returned, as ImGui's child windows require.
    ImGui::EndChild();
    ImGui::PopStyleColor();

    draw_bottom_bar(m, theme, BAR_HEIGHT);
    // Dialogs are drawn after the body and bar inside the same window, so they layer over the
    // page.
    draw_first_run_setup(m, theme);
    draw_switch_bios_modal(m, theme);
    draw_bios_not_ready_modal(m, theme);
    // Both FMV prompts use the shared layout and differ only in their text, the start label and
    // width, and the job and close functions.
    draw_fmv_dialog("Optimize FMV Playback?", m->fmv_optimize_prompt,
                    "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window "
                    "open \xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. "
                    "Existing generated C is reused; the setup wizard is not run.",
                    "Expect several minutes. Keep this launcher open until training finishes, then the optimized "
                    "binary relaunches.",
                    "Each peer may run this independently for rollback netplay. Digests must still match.",
                    "Start training", 160, launcher_job_start_fmv_optimize, launcher_fmv_optimize_prompt_close, m, theme);
    draw_fmv_dialog("Apply FMV Timing Opt?", m->fmv_timing_prompt,
                    "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then "
                    "rebuilds. It does not disable load-delay and does not run PGO training.",
                    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
                    "Both peers need the same load_charge_batch setting for matching rollback digests.",
                    "Generate & rebuild", 180, launcher_job_start_fmv_timing, launcher_fmv_timing_prompt_close, m, theme);
    draw_builtin_picker_dialog(theme);
    draw_skip_launcher_dialog(m);
    draw_player_name_modal(m, theme);
    draw_network_settings_modal(m, theme);
    draw_host_lobby_modal(m, theme);
    draw_join_password_modal(m, theme);
    draw_join_direct_modal(m, theme);
    draw_automatch_modal(m, theme);
    draw_moderation_modal(m, theme);
    draw_report_modal(m, theme);
    draw_restore_defaults_dialog(m);
    draw_binding_conflict_dialog(m);
    ImGui::End();
}
