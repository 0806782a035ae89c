// netplay_pages.cpp - the entry to netplay: the page state bound to the
// model, shared widgets, the mode chooser, the sign-in page, the Player Name
// dialog, the provider's error codes and the hand-over of a started match.
//
// Index of this file:
// [SECTION] State and helpers
// [SECTION] Region flags and shared widgets
// [SECTION] Names
// [SECTION] Mode chooser
// [SECTION] Sign-in page
// [SECTION] Player Name dialog
// [SECTION] Errors and match start
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "launcher/netplay/netplay_draw.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "mod_manager/mod_host_ops.h"

//-----------------------------------------------------------------------------
// [SECTION] State and helpers
//-----------------------------------------------------------------------------

namespace {
// A single page state for the program. It is bound to one model at a time through netplay_pages.
NetplayPages pages_state;
}

void netplay_pages_reset() { pages_state = NetplayPages{}; }

// Rebinds when the model changes or its run_number advances. Rebinding throws away all page state,
// open dialogs included, and initialises it from the model's name and player count.
NetplayPages& netplay_pages(LauncherModel* m) {
    if (pages_state.bound != m || (m && pages_state.bound_run != m->run_number)) {
        pages_state = NetplayPages{};
        pages_state.bound = m;
        pages_state.bound_run = m ? m->run_number : 0;
        if (m) netplay_state_init(pages_state.st, netplay_provider(m), m->settings.player_name,
                                  sizeof m->settings.player_name, launcher_player_count(m));
    }
    return pages_state;
}

const NetplayProvider* netplay_provider(const LauncherModel* m) {
    // Null while netplay is off, and callers treat a null provider as having nothing to do.
    return m && m->netplay_on ? m->desc.netplay : nullptr;
}

// Monotonic seconds, used for wait clocks and swap decline windows, so wall-clock changes do not
// shift them.
double netplay_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

ImVec4 np_color(const LauncherTheme* theme, int index) {
    // A missing theme, or an index outside 0–16, gives opaque white instead of reading past the
    // colour table.
    if (!theme || index < 0 || index > 16) return ImVec4(1, 1, 1, 1);
    const LauncherColor& c = theme->colors[index];
    return ImVec4(c.r, c.g, c.b, c.a);
}
ImVec4 np_accent(const LauncherTheme* theme) { return np_color(theme, 10); }
ImVec4 np_heading(const LauncherTheme* theme) { return np_color(theme, 9); }
ImVec4 np_dim(const LauncherTheme* theme) { return np_color(theme, 12); }
ImVec4 np_error(const LauncherTheme*) { return ImVec4(1.0f, 0.42f, 0.42f, 1); }
ImVec4 np_success(const LauncherTheme* theme) { return np_color(theme, 13); }
ImVec4 np_status_color(const LauncherTheme* theme, const NetplayPageState& st) {
    // The success colour is used only when status_success is non-empty and equal to status, so any
    // other message, including an empty one, is drawn as an error.
    return st.status_success[0] && !std::strcmp(st.status, st.status_success) ? np_success(theme) : np_error(theme);
}
ImVec4 np_name(const LauncherTheme* theme) { return np_color(theme, 15); }

void np_text_emoji(const char* text) {
    char out[1024];
    // A null text is drawn as empty. The sanitized copy goes into a fixed 1024-byte buffer.
    emoji_sanitize_text(text ? text : "", out, sizeof out);
    ImGui::TextUnformatted(out);
}

void np_text_emoji_colored(const ImVec4& color, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    np_text_emoji(text);
    ImGui::PopStyleColor();
}

void np_tooltip(const char* text) {
    // AllowWhenDisabled keeps tooltips working on items inside BeginDisabled blocks.
    if (text && text[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void np_open_modal(const char* name, bool flag) {
    // Opens once while flag is set, and is centred on the main viewport only when it appears, so a
    // moved dialog stays where the player put it.
    if (!flag || ImGui::IsPopupOpen(name)) return;
    ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

void np_text_wrapped(float width, const char* text) {
    // The wrap position is relative to the current cursor, so width is measured from where the
    // text starts.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

static void text_wrapped_colored_at(float width, const ImVec4& color, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    np_text_wrapped(width, text);
    ImGui::PopStyleColor();
}

//-----------------------------------------------------------------------------
// [SECTION] Region flags and shared widgets
//-----------------------------------------------------------------------------

static bool sheet_has_flag(char first, char second) { return emoji_flag_available(first, second); }

void draw_region_flag(const LauncherTheme* theme, const char* code) {
    // Colour flags are requested only when an emoji backend exists and it is not the directwrite
    // one.
    const bool colour = emoji_backend_available() && std::strcmp(emoji_backend_name(), "directwrite") != 0;
    const RegionFlag flag = netplay_region_flag(code, colour, sheet_has_flag);
    // No flag means nothing is drawn and no SameLine is taken, so the following text starts where
    // the flag would have been.
    if (flag.kind == REGION_FLAG_NONE) return;
    if (flag.kind == REGION_FLAG_EMOJI) {
        np_text_emoji(flag.text);
        np_tooltip(flag.tooltip);
    } else {
        ImGui::TextColored(np_dim(theme), "%s", flag.text);
    }
    ImGui::SameLine(0, 6);
}

void center_vertically(float row_height, float text_height) {
    // A negative gap, from text taller than the row, is ignored rather than moving the cursor up.
    const float gap = (row_height - text_height) * 0.5f;
    if (gap > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap);
}

void draw_view_size_control(LauncherModel* m) {
    const GameDescriptor& d = m->desc;
    const int count = m->lobby_view_size_count;
    // The combo appears only when there are at least two sizes to choose from.
    if (!d.lobby_view_sizes || count <= 1) return;
    int& index = m->settings.lobby_view_size_index;
    // An out-of-range stored index is reset to 0 and written back to the settings.
    if (index < 0 || index >= count) index = 0;
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", d.lobby_view_sizes[index]);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("Your display##netplay_view", preview)) {
        for (int i = 0; i < count; ++i) {
            char label[24];
            // The "##size" suffix gives each entry its own ID even if two sizes are equal.
            std::snprintf(label, sizeof label, "%d##size%d", d.lobby_view_sizes[i], i);
            if (ImGui::Selectable(label, i == index)) index = i;
        }
        ImGui::EndCombo();
    }
    np_tooltip("Only changes your view. Other players can use a different size.");
    ImGui::Spacing();
}

//-----------------------------------------------------------------------------
// [SECTION] Names
//-----------------------------------------------------------------------------

const char* netplay_display_name(const LauncherModel* m) {
    // A null model is passed as an empty player name.
    return netplay_display_name(netplay_provider(m), m ? m->settings.player_name : "");
}

void player_name_dialog_open(LauncherModel* m) {
    NetplayPages& pages = netplay_pages(m);
    netplay_player_name_dialog_open(pages.st, netplay_provider(m), m->settings.player_name);
}

// The session the shell follows: the provider's word on whether the player
// is in a lobby, else the LAN room the pages entered.
bool netplay_lan_session_active(const LauncherModel* m) {
    const NetplayProvider* p = netplay_provider(m);
    if (!p) return false;
    // When the provider can answer, its answer decides. Otherwise the LAN flag counts only if the
    // pages are bound to this model, and nothing is rebound here.
    if (p->in_lobby) return p->in_lobby(p->user) != 0;
    return pages_state.bound == m && pages_state.st.in_lan_room;
}

void netplay_lan_session_end(LauncherModel* m) {
    // netplay_pages may rebind first, in which case these fields are already reset.
    NetplayPageState& st = netplay_pages(m).st;
    st.in_lan_room = false;
    st.lobby_seats = 0;
    st.room_address[0] = '\0';
    st.match_settings_read = false;
    st.lobby_settings_open = false;
    st.lobby_mods_open = false;
    pages_state.public_fetched = false;
}

int netplay_mode(const LauncherModel* m) {
    // An unbound model reports no mode without triggering a rebind.
    return pages_state.bound == m ? pages_state.st.mode : NETPLAY_MODE_NONE;
}

//-----------------------------------------------------------------------------
// [SECTION] Mode chooser
//-----------------------------------------------------------------------------

// A clickable card of the chooser; true when clicked.
bool draw_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* text, float width,
                    bool primary) {
    // PushID keeps the "##card" IDs of different cards apart.
    ImGui::PushID(id);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float height = 150;
    // The invisible button provides the click and hover area; the card itself is painted through
    // the draw list.
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, height));
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    // Disabled state comes from an enclosing BeginDisabled, which dims both title and body.
    const bool disabled = ImGui::GetItemFlags() & ImGuiItemFlags_Disabled;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + width, top.y + height);
    dl->AddRectFilled(top, bottom, ImGui::GetColorU32(hot ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg), 10);
    const ImVec4 border = hot ? (primary ? np_accent(theme) : np_color(theme, 8)) : np_color(theme, 6);
    dl->AddRect(top, bottom, ImGui::ColorConvertFloat4ToU32(border), 10, 0, hot ? 2.0f : 1.0f);
    ImVec4 title_color = primary ? np_heading(theme) : np_color(theme, 11);
    if (disabled) title_color.w *= 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(top.x + 20, top.y + 18));
    ImGui::SetWindowFontScale(1.25f);
    ImGui::TextColored(title_color, "%s", title);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 20, top.y + 50));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 48);
    ImGui::TextColored(disabled ? np_dim(theme) : np_color(theme, 11), "%s", text);
    ImGui::PopTextWrapPos();
    // The cursor is left 164 px below the top, 14 px under the 150 px card, so the next item does
    // not overlap it.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 164));
    ImGui::PopID();
    return clicked;
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPages& pages = netplay_pages(m);
    const NetplayProvider* p = netplay_provider(m);
    draw_view_size_control(m);
    if (p && p->poll) p->poll(p->user);

    const float avail = ImGui::GetContentRegionAvail().x;
    // Wide windows get two 420 px cards. Otherwise the width is split around a 30 px gap; 700 px
    // available gives 335 px per card.
    const float card = avail > 900 ? 420 : (avail - 30) / 2;
    ImGui::TextColored(np_heading(theme), "NETPLAY");
    np_text_wrapped(std::fmin(760.0f, avail), "How do you want to play? You can change this any time by coming back here.");
    ImGui::Dummy(ImVec2(0, 18));

    const float cards_x = ImGui::GetCursorPosX(), cards_y = ImGui::GetCursorPosY();
    if (draw_mode_card(theme, "lan", "LAN / Direct IP",
                       "Play with someone on your network, or connect straight to an address they give you. No "
                       "account, no lobby server.",
                       card, false))
        launcher_set_view(m, netplay_choose_lan(pages.st));

    const bool sign_in = netplay_sign_in_available(p);
    const int state = netplay_sign_in_state(p);
    // The clock runs only while a saved sign-in is being checked (state 1). For the first 5 s the
    // Online card is disabled, after which the player may continue as a guest.
    const double waited = netplay_wait_clock(pages.chooser_wait, sign_in && state == 1, netplay_now());
    const bool checking = sign_in && state == 1 && waited < 5;
    const char* online_text =
        checking ? "Checking your saved sign-in…"
        : sign_in ? "Find players on the lobby server. Sign in with Discord so your name is yours across sessions."
                  : "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
    ImGui::SetCursorPos(ImVec2(cards_x + card + 24, cards_y));
    ImGui::BeginDisabled(checking);
    if (draw_mode_card(theme, "online", "Online", online_text, card, true))
        launcher_set_view(m, netplay_choose_online(pages.st, p));
    ImGui::EndDisabled();

    // The status line sits 190 px below the cards' top, under both cards.
    ImGui::SetCursorPos(ImVec2(cards_x, cards_y + 190));
    if (!sign_in) return;
    if (state == 2) {
        ImGui::TextUnformatted("Signed in as");
        ImGui::SameLine();
        np_text_emoji_colored(np_accent(theme), p->account_name ? p->account_name(p->user) : "");
    } else if (state == 1) {
        ImGui::TextUnformatted(waited < 5 ? "Checking your saved sign-in…"
                                          : "Still checking your saved sign-in — you can continue as a guest.");
    } else if (state == 3) {
        const char* why = p->sign_in_error ? p->sign_in_error(p->user) : nullptr;
        char line[320];
        // The dash and reason are added only when the provider supplies a non-empty reason.
        std::snprintf(line, sizeof line, "Not signed in%s%s", why && why[0] ? " — " : "", why && why[0] ? why : "");
        text_wrapped_colored_at(760, np_error(theme), line);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Sign-in page
//-----------------------------------------------------------------------------

void draw_sign_in_page(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPages& pages = netplay_pages(m);
    const NetplayProvider* p = netplay_provider(m);
    if (p && p->poll) p->poll(p->user);
    // Once signed in (state 2), netplay_sign_in_poll picks the next view and this page draws
    // nothing more.
    if (netplay_sign_in_state(p) == 2) {
        launcher_set_view(m, netplay_sign_in_poll(pages.st, p));
        return;
    }
    ImGui::TextColored(np_heading(theme), "SIGN IN");
    np_text_wrapped(640, "Signing in with Discord gives you a name that is yours across sessions and devices, on this "
                         "server and any other that uses it.");
    np_text_wrapped(640, "Online play on this server needs an account. LAN and Direct IP do not — go back and pick those "
                         "to play without signing in.");
    ImGui::Dummy(ImVec2(0, 16));

    const int state = netplay_sign_in_state(p);
    const double waited = netplay_wait_clock(pages.sign_in_wait, state == 1, netplay_now());
    if (state == 1) {
        ImGui::TextUnformatted("Waiting for Discord…");
        np_text_wrapped(640, "Finish signing in on the page that opened in your browser. This screen will move on by itself.");
        // After 10 s of waiting, a retry is offered. It resets the clock and starts it again
        // before asking the provider to begin sign-in anew.
        if (waited >= 10) {
            np_text_wrapped(640, "Still waiting. If the browser never opened, or you closed the page, start again:");
            if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36))) {
                pages.sign_in_wait = NetplayWaitClock{};
                netplay_wait_clock(pages.sign_in_wait, true, netplay_now());
                if (p && p->begin_sign_in) p->begin_sign_in(p->user);
            }
        }
    } else {
        if (ImGui::Button("Sign in with Discord", ImVec2(240, 40)) && p && p->begin_sign_in) p->begin_sign_in(p->user);
        const char* why = state == 3 && p && p->sign_in_error ? p->sign_in_error(p->user) : nullptr;
        if (why && why[0]) text_wrapped_colored_at(640, np_error(theme), why);
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button("Back", ImVec2(120, 34))) launcher_set_view(m, VIEW_NETPLAY_MODE);
}

//-----------------------------------------------------------------------------
// [SECTION] Player Name dialog
//-----------------------------------------------------------------------------

// The sign-in block of the Player Name dialog; true when signed in.
bool draw_sign_in_status(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPages& pages = netplay_pages(m);
    const NetplayProvider* p = netplay_provider(m);
    // Returns false without drawing when the provider offers no sign-in.
    if (!netplay_sign_in_available(p)) return false;
    const int state = netplay_sign_in_state(p);
    if (state == 2) {
        const char* name = p->account_name ? p->account_name(p->user) : "";
        const char* handle = p->account_handle ? p->account_handle(p->user) : "";
        ImGui::TextUnformatted("Signed in as");
        ImGui::SameLine();
        np_text_emoji_colored(np_accent(theme), name && name[0] ? name : "Signed in");
        if (handle && handle[0]) ImGui::TextColored(np_dim(theme), "@%s", handle);
        if (ImGui::Button("Sign out", ImVec2(120, 0))) {
            if (p->sign_out) p->sign_out(p->user);
            // A name error from before signing out is cleared, since it may no longer apply.
            pages.st.name_error[0] = '\0';
        }
    } else if (state == 1) {
        ImGui::TextUnformatted("Waiting for Discord…");
        np_text_wrapped(360, "Finish signing in on the page that opened in your browser, then come back here.");
    } else {
        np_text_wrapped(360, "Sign in with Discord so your name is yours across sessions. Optional — you can play as a guest.");
        if (ImGui::Button("Sign in with Discord", ImVec2(200, 0))) netplay_begin_sign_in(pages.st, p);
        const char* why = state == 3 && p->sign_in_error ? p->sign_in_error(p->user) : nullptr;
        if (why && why[0]) text_wrapped_colored_at(360, np_error(theme), why);
    }
    ImGui::Separator();
    return state == 2;
}

void draw_player_name_modal(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPages& pages = netplay_pages(m);
    NetplayPageState& st = pages.st;
    const NetplayProvider* p = netplay_provider(m);
    np_open_modal("Player Name", st.name_dialog_open);
    // BeginPopupModal returns false while the popup is closed, and EndPopup must only follow a
    // true result.
    if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const bool signed_in = draw_sign_in_status(m, theme);
    ImGui::TextUnformatted(signed_in ? "Display name (other players see this)" : "Player name");
    ImGui::SetNextItemWidth(320);
    // Pressing Enter in the field counts as Save.
    bool save = emoji_text_field("##player_name", nullptr, st.name_edit, 64, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) st.name_error[0] = '\0';
    if (st.name_error[0]) text_wrapped_colored_at(320, np_error(theme), st.name_error);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        // A true result from the cancel helper sends the player back to the dashboard.
        if (netplay_player_name_cancel(st, p, m->settings.player_name)) launcher_set_view(m, VIEW_DASHBOARD);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(st.name_edit[0] == '\0');
    save = ImGui::Button("Save", ImVec2(120, 0)) || save;
    ImGui::EndDisabled();
    // The non-empty check also guards the Enter path, which the disabled Save button does not
    // cover.
    if (save && st.name_edit[0]) {
        netplay_player_name_save(st, p, m->settings.player_name, sizeof m->settings.player_name);
    }
    // The save and cancel helpers may clear name_dialog_open, and the popup closes on that same
    // frame.
    if (!st.name_dialog_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Errors and match start
//-----------------------------------------------------------------------------

void np_error_upkeep(LauncherModel* m, NetplayPages& pages) {
    // A host lobby dialog that netplay_error_message has just opened starts without a leftover
    // error.
    const bool was_open = pages.st.host_lobby_open;
    netplay_error_message(pages.st, netplay_provider(m), m->settings.player_name, sizeof m->settings.player_name);
    if (pages.st.host_lobby_open && !was_open) pages.st.host_error[0] = '\0';
}

void netplay_begin_match(LauncherModel* m) {
    const NetplayProvider* p = netplay_provider(m);
    if (!p || !p->match_settings) return;
    MatchSettingsInfo match{};
    // Nothing happens until the provider reports settings that are marked ready.
    if (!p->match_settings(p->user, &match) || !match.ready) return;
    NetplayPageState& st = netplay_pages(m).st;
    const ModHostOps* mods = m->desc.mods;
    // A failed mod preparation stops the start. Its reason goes into mods_error and a "Cannot
    // start" status, with a general message when the reason is empty.
    if (mods && mods->prepare_online_match && !mods->prepare_online_match(mods->user, launcher_game_path(m))) {
        const char* why = mods->last_error ? mods->last_error(mods->user) : nullptr;
        netplay_copy_text(st.mods_error, sizeof st.mods_error, why ? why : "");
        char line[300];
        std::snprintf(line, sizeof line, "Cannot start: %s",
                      st.mods_error[0] ? st.mods_error : "this lobby's mods could not be applied on this machine.");
        netplay_copy_text(st.status, sizeof st.status, line);
        return;
    }
    // The byte copy needs the settings field to be exactly the size of the match struct.
    static_assert(sizeof match == sizeof m->settings.netplay_match);
    std::memcpy(m->settings.netplay_match, &match, sizeof match);
    // The provider is handed the match before the launcher's action switches to play.
    if (p->match_handoff) p->match_handoff(p->user);
    m->action = ACTION_PLAY;
}
