// netplay_browser.cpp - the lobby browser (view 3) with PLAYERS ONLINE and
// the server chat, joining by list or by address, hosting a lobby, the
// network settings and automatch.
//
// Index of this file:
// [SECTION] Footer actions
// [SECTION] Lobby list
// [SECTION] Players online
// [SECTION] Lobby browser
// [SECTION] Join dialogs
// [SECTION] Host Lobby and Network Settings
// [SECTION] Automatch
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_net.h"
#include "launcher/netplay/netplay_draw.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"

namespace {

const NetplayPortOps kPortOps = {port_from_address, address_with_port, udp_find_free_port, udp_port_free};

// Adapters from the moderation service's int results to the bool callbacks the netplay helpers
// take: listed marks a player as ignored here, blocked hides them from PLAYERS ONLINE.
bool listed(const char* account_id) { return moderation_is_listed(account_id) != 0; }
bool blocked(const char* account_id) { return moderation_is_blocked(account_id) != 0; }

// True only when the sign-in state is 2 (signed in), the provider has the account_name slot and it
// returns a non-empty name. A null provider gives state 0, so it returns false before p is
// dereferenced. The browser uses this to decide whether a local player name is still needed.
bool signed_in_with_name(const NetplayProvider* p) {
    if (netplay_sign_in_state(p) != 2 || !p->account_name) return false;
    const char* name = p->account_name(p->user);
    return name && name[0];
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Footer actions
//-----------------------------------------------------------------------------

void netplay_refresh(LauncherModel* m) {
    // The model's persisted player name is the one sent on connect; draw_lobby_browser calls this
    // whenever the lobby list has not been requested yet.
    netplay_refresh(netplay_pages(m).st, netplay_provider(m), m->settings.player_name);
}

void host_lobby_open(LauncherModel* m) {
    NetplayPages& pages = netplay_pages(m);
    const NetplayProvider* p = netplay_provider(m);
    const bool ok = launcher_netplay_game_ok(m);
    // When the game cannot go online, the disc message is passed as the refusal text (the shared
    // helper falls back to its own default when it is empty). When it can, "" is passed and never
    // shown. A successful open clears the dialog's old error line so an earlier Create failure
    // does not reappear.
    if (netplay_host_lobby_open(pages.st, p, ok, ok ? "" : m->disc.message, m->settings.player_name))
        pages.st.host_error[0] = '\0';
}

void network_settings_open(LauncherModel* m) {
    netplay_network_settings_open(netplay_pages(m).st, netplay_provider(m));
}

void join_direct_open(LauncherModel* m) {
    NetplayPages& pages = netplay_pages(m);
    // The Join Direct dialog draws st.status, so it is emptied first; otherwise the dialog would
    // open showing a message left over from the browser.
    pages.st.status[0] = '\0';
    pages.st.join_direct_open = true;
}

void automatch_toggle_queue(LauncherModel* m) { netplay_automatch_toggle(netplay_pages(m).st, netplay_provider(m)); }

//-----------------------------------------------------------------------------
// [SECTION] Lobby list
//-----------------------------------------------------------------------------

static void join_selected(LauncherModel* m) {
    // Joins the lobby at st.selected_lobby, so callers must set the selection first.
    // udp_local_bind_address supplies the joiner's local UDP address and launcher_player_count the
    // game's seat count. The outcome lands in the status line.
    netplay_join_selected(netplay_pages(m).st, netplay_provider(m), udp_local_bind_address, launcher_player_count(m));
}

static void draw_lobby_table(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p) {
    NetplayPageState& st = netplay_pages(m).st;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // The cell padding is pushed before BeginTable, so it must be popped on the early return as
    // well as after EndTable, or the style stack would stay unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (!ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    const float row_h = 32, text_h = ImGui::GetTextLineHeight();
    // A provider without lobby_count is treated as having no lobbies.
    const int count = p->lobby_count ? p->lobby_count(p->user) : 0;
    // An empty list still draws one placeholder row and steps through the other four columns, so
    // the row is complete before EndTable.
    if (count <= 0) {
        ImGui::TableNextRow(0, row_h);
        ImGui::TableNextColumn();
        center_vertically(row_h, text_h);
        ImGui::TextColored(np_dim(theme), "No lobbies yet - host one.");
        for (int c = 1; c < 5; ++c) ImGui::TableNextColumn();
    }
    const bool game_ok = launcher_netplay_game_ok(m);
    // A lobby that lobby_at cannot read is skipped but keeps its index i. selected_lobby therefore
    // always holds the provider's index, not the number of the drawn row.
    for (int i = 0; i < count; ++i) {
        LobbyInfo lobby{};
        if (!p->lobby_at || !p->lobby_at(p->user, i, &lobby)) continue;
        NetplayLobbyRow row;
        netplay_lobby_row(lobby, row);
        ImGui::PushID(i);
        ImGui::TableNextRow(0, row_h);
        ImGui::TableNextColumn();
        // The row's y is remembered so that, after the full-width selectable, SameLine and
        // SetCursorPosY put the flag and label on that same row. AllowItemOverlap lets the Join
        // button in the last column still take clicks.
        const float y = ImGui::GetCursorPosY();
        if (ImGui::Selectable("##lobby_row", st.selected_lobby == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                  ImGuiSelectableFlags_AllowDoubleClick,
                              ImVec2(0, row_h))) {
            st.selected_lobby = i;
            st.status[0] = '\0';
            // A double click first makes the row the selection (above) and then joins it at once.
            if (ImGui::IsMouseDoubleClicked(0)) join_selected(m);
        }
        ImGui::SameLine();
        ImGui::SetCursorPosY(y);
        center_vertically(row_h, text_h);
        draw_region_flag(theme, lobby.region);
        np_text_emoji(row.label);
        const char* cells[3] = {row.players, row.spectators, row.latency};
        for (const char* cell : cells) {
            ImGui::TableNextColumn();
            center_vertically(row_h, text_h);
            ImGui::TextUnformatted(cell);
        }
        ImGui::TableNextColumn();
        center_vertically(row_h, 24);
        ImGui::BeginDisabled(!game_ok);
        // The button sets the selection and clears the status before joining, because
        // join_selected reads st.selected_lobby.
        if (ImGui::Button("Join", control_size("Join", ImVec2(64, 24)))) {
            st.selected_lobby = i;
            st.status[0] = '\0';
            join_selected(m);
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

//-----------------------------------------------------------------------------
// [SECTION] Players online
//-----------------------------------------------------------------------------

static void draw_players_online(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p) {
    // Only called when the provider has both online_player_count and online_player_at (see side in
    // draw_lobby_browser), so neither is checked here.
    const int count = p->online_player_count(p->user);
    ImGui::TextColored(np_heading(theme), "PLAYERS ONLINE");
    ImGui::SameLine();
    // The number shown is the provider's count, taken before the blocked filter below.
    ImGui::TextColored(np_dim(theme), "%d", count);
    np_tooltip("Players on the lobby server for this game.");
    if (count <= 0) {
        ImGui::TextColored(np_dim(theme), "Nobody else is online for this game.");
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
        ImGui::TableHeadersRow();
        for (int i = 0; i < count; ++i) {
            OnlinePlayerInfo player{};
            if (!p->online_player_at(p->user, i, &player)) continue;
            // Blocked players are left out of the table; the local player is always kept.
            if (!netplay_online_player_listed(player, blocked)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableNextColumn();
            draw_region_flag(theme, player.region);
            // An empty name is shown as "Player".
            const char* name = player.name[0] ? player.name : "Player";
            if (player.is_local) {
                np_text_emoji_colored(np_heading(theme), name);
                ImGui::SameLine();
                ImGui::TextColored(np_dim(theme), "(you)");
            } else {
                np_text_emoji(name);
                // Only other players get the player menu, keyed by their account id; the local row
                // has none.
                draw_player_menu(m, theme, player.account_id, player.name, nullptr);
                if (listed(player.account_id)) {
                    ImGui::SameLine();
                    ImGui::TextColored(np_dim(theme), "(ignored)");
                }
            }
            ImGui::TableNextColumn();
            // Hosting wins over in_lobby; either way the tooltip names the lobby.
            if (player.hosting || player.in_lobby) {
                ImGui::TextUnformatted(player.hosting ? "Hosting" : "In lobby");
                np_tooltip(player.lobby_name);
            } else {
                ImGui::TextColored(np_dim(theme), "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

//-----------------------------------------------------------------------------
// [SECTION] Lobby browser
//-----------------------------------------------------------------------------

void draw_lobby_browser(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPages& pages = netplay_pages(m);
    NetplayPageState& st = pages.st;
    const NetplayProvider* p = netplay_provider(m);
    // The size control is drawn even without a provider; a null provider means netplay is off, so
    // nothing else is drawn.
    draw_view_size_control(m);
    if (!p) return;
    // Runs once per page lifetime: it loads the network settings from the working directory (root
    // "") and builds the local address list. Both feed the Host Lobby dialog's address and port.
    if (!pages.browser_started) {
        pages.browser_started = true;
        netplay_settings_load(st, p, "");
        netplay_local_addresses(st, p);
    }
    // Prompts for a local name only when there is neither a signed-in account name nor a stored
    // name. name_prompted keeps a cancelled dialog from reopening every frame.
    if (!signed_in_with_name(p) && !m->settings.player_name[0] && !st.name_dialog_open && !st.name_prompted) {
        st.name_prompted = true;
        player_name_dialog_open(m);
    }
    // Until the list has been requested, this connects and asks for it. The selection is reset
    // because old indices need not match the new list.
    if (!st.lobby_list_requested) {
        netplay_refresh(m);
        st.selected_lobby = -1;
    }
    // The provider is polled before errors and match start are read, so this frame acts on fresh
    // state.
    if (p->poll) p->poll(p->user);
    np_error_upkeep(m, pages);
    // A match the provider reports as started is handed over at once, even from the browser.
    if (p->match_started && p->match_started(p->user)) netplay_begin_match(m);
    netplay_browser_status_upkeep(st, p);

    const bool lan = st.mode == NETPLAY_MODE_LAN;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The PLAYERS ONLINE panel needs online mode, both provider slots and at least 880 px of
    // width.
    const bool side = !lan && p->online_player_count && p->online_player_at && avail.x >= 880;
    // Server chat needs online mode, all three chat slots and a live connection.
    const bool chat = !lan && p->server_chat_send && p->server_chat_count && p->server_chat_at && p->is_connected &&
                      p->is_connected(p->user);
    float list_h = 0;
    // Leaves room under the list for the 230 px chat child plus spacing. For example, avail.y 600
    // with item spacing 4 gives max(10, 8) = 10, so list_h = 600 - 242 = 358. At 430 px or less
    // list_h stays 0, the list fills the height and the chat is not drawn.
    if (chat && avail.y > 430)
        list_h = avail.y - (230 + std::max(10.0f, 2 * ImGui::GetStyle().ItemSpacing.y) + 2);
    // The list leaves 320 px: 300 for the online panel and 20 for the SameLine gap.
    const float list_w = side ? avail.x - 320 : 0;

    if (ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h))) {
        ImGui::TextColored(np_heading(theme), "LOBBIES");
        if (st.status[0]) ImGui::TextColored(np_status_color(theme, st), "%s", st.status);
        // Sized like NetplayBlockedPush::last. The push compares against the last send, so
        // building the list every frame costs no traffic.
        char ids[10496];
        moderation_blocked_list(ids, sizeof ids);
        netplay_push_blocked_list(pages.blocked, p, ids);
        // Browse mode 1 is LAN and 2 is online; it is set on every frame the list is drawn.
        if (p->set_browse_mode) p->set_browse_mode(p->user, lan ? 1 : 2);
        draw_lobby_table(m, theme, p);
    }
    ImGui::EndChild();
    if (side) {
        ImGui::SameLine(0, 20);
        if (ImGui::BeginChild("netplay_online", ImVec2(300, list_h))) draw_players_online(m, theme, p);
        ImGui::EndChild();
    }
    if (chat && list_h > 0) {
        if (ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230))) {
            // Selecting the provider's server chat with true. The edit buffer, last-seen sequence
            // and focus flag live in NetplayPages, so they persist between frames.
            NetplayChatPanel panel = {"server_chat",
                                      "SERVER CHAT",
                                      "Everyone online for this game sees this — no history, only what is said while "
                                      "you are here.",
                                      "Message everyone playing this game…",
                                      "Server chat is not available right now.",
                                      pages.server_chat,
                                      sizeof pages.server_chat,
                                      &pages.server_chat_seen,
                                      &pages.server_chat_focus};
            draw_lobby_chat(m, theme, netplay_chat_source(p, true), panel);
        }
        ImGui::EndChild();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Join dialogs
//-----------------------------------------------------------------------------

void draw_join_password_modal(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPageState& st = netplay_pages(m).st;
    // The popup follows st.join_lobby_open: it is opened while the flag is set and closed below
    // once it is cleared.
    np_open_modal("Join Lobby", st.join_lobby_open);
    if (!ImGui::BeginPopupModal("Join Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Password");
    ImGui::SetNextItemWidth(320);
    emoji_text_field("##join_password", nullptr, st.join_password, 64, ImGuiInputTextFlags_Password);
    if (st.status[0]) ImGui::TextColored(np_status_color(theme, st), "%s", st.status);
    // Cancel only clears the flag; the CloseCurrentPopup below does the closing, the same path a
    // successful join takes.
    if (ImGui::Button("Cancel", ImVec2(120, 0))) st.join_lobby_open = false;
    ImGui::SameLine();
    if (ImGui::Button("Join", ImVec2(120, 0)))
        netplay_join_with_password(st, netplay_provider(m), udp_local_bind_address, launcher_player_count(m));
    if (!st.join_lobby_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_join_direct_modal(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPageState& st = netplay_pages(m).st;
    np_open_modal("Join Direct", st.join_direct_open);
    if (!ImGui::BeginPopupModal("Join Direct", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    np_text_wrapped(460, "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts "
                         "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
                         "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                         "port-forwarded to the host PC. Online lobbies are joined from the server list instead.");
    ImGui::TextUnformatted("Host IP");
    ImGui::SetNextItemWidth(280);
    emoji_text_field("##direct_host", nullptr, st.direct_host, 64);
    ImGui::TextUnformatted("Port");
    ImGui::SetNextItemWidth(160);
    // CharsDecimal only limits the characters that can be typed; the 1..65535 range is checked by
    // netplay_join_direct_ready.
    ImGui::InputText("##direct_port", st.direct_port, 16, ImGuiInputTextFlags_CharsDecimal);
    ImGui::TextUnformatted("Password (optional)");
    ImGui::SetNextItemWidth(280);
    emoji_text_field("##direct_password", nullptr, st.direct_password, 64, ImGuiInputTextFlags_Password);
    if (st.status[0]) ImGui::TextColored(np_status_color(theme, st), "%s", st.status);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) st.join_direct_open = false;
    ImGui::SameLine();
    // Join Direct stays disabled until there is a host and a valid port.
    ImGui::BeginDisabled(!netplay_join_direct_ready(st));
    if (ImGui::Button("Join Direct", ImVec2(140, 0)))
        netplay_join_direct(st, netplay_provider(m), udp_local_bind_address, launcher_player_count(m));
    ImGui::EndDisabled();
    if (!st.join_direct_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Host Lobby and Network Settings
//-----------------------------------------------------------------------------

static void draw_host_address_row(NetplayPageState& st) {
    // The Host Lobby dialog's address and port row; every change made here is written to the
    // network settings file at once.
    if (!ImGui::BeginTable("##host_lan_conn", 2)) return;
    ImGui::TableSetupColumn("Advertised IP Address", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("Port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableHeadersRow();
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    // With fewer than two addresses there is nothing to choose, so advertised_address is shown
    // read-only; it may read "Detecting..." or "Unavailable".
    if (st.local_address_count < 2) {
        ImGui::InputText("##host_ip", st.advertised_address, sizeof st.advertised_address, ImGuiInputTextFlags_ReadOnly);
    } else {
        // Finds the list entry equal to the advertised address. If none matches, the first entry
        // is shown; if several match, the last one wins.
        int shown = 0;
        for (int i = 0; i < st.local_address_count; ++i)
            if (!std::strcmp(st.local_addresses[i].address, st.advertised_address)) shown = i;
        // Formats an entry as "address (label)", or just the address when it has no label.
        auto entry = [&](int i, char* out, size_t size) {
            const LocalAddressInfo& a = st.local_addresses[i];
            if (a.label[0]) std::snprintf(out, size, "%s (%s)", a.address, a.label);
            else std::snprintf(out, size, "%s", a.address);
        };
        char preview[160];
        entry(shown, preview, sizeof preview);
        if (ImGui::BeginCombo("##host_ip", preview)) {
            for (int i = 0; i < st.local_address_count; ++i) {
                char label[160];
                entry(i, label, sizeof label);
                ImGui::PushID(i);
                // The pick becomes both the advertised and the preferred address and is saved.
                // netplay_local_addresses then keeps choosing it while it is listed.
                if (ImGui::Selectable(label, i == shown)) {
                    netplay_copy_text(st.advertised_address, sizeof st.advertised_address, st.local_addresses[i].address);
                    netplay_copy_text(st.preferred_address, sizeof st.preferred_address, st.local_addresses[i].address);
                    netplay_settings_save(st, "");
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", st.preferred_port, sizeof st.preferred_port, ImGuiInputTextFlags_CharsDecimal);
    // The port is saved once editing ends, not on every keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) netplay_settings_save(st, "");
    ImGui::EndTable();
}

void draw_host_lobby_modal(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPageState& st = netplay_pages(m).st;
    const NetplayProvider* p = netplay_provider(m);
    // While the dialog is fully closed its error line is cleared, so the next opening starts
    // clean.
    if (!st.host_lobby_open && !ImGui::IsPopupOpen("Host Lobby")) st.host_error[0] = '\0';
    // The width is set only on the frame the popup opens, so it does not fight later
    // auto-resizing.
    if (st.host_lobby_open && !ImGui::IsPopupOpen("Host Lobby")) ImGui::SetNextWindowSize(ImVec2(520, 0));
    np_open_modal("Host Lobby", st.host_lobby_open);
    if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

    ImGui::TextUnformatted("Lobby name");
    ImGui::SetNextItemWidth(430);
    // Any edit of the name clears the error the last Create attempt set for it.
    if (emoji_text_field("##host_lobby_name", nullptr, st.lobby_name, 96)) st.lobby_name_error[0] = '\0';
    if (st.lobby_name_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430);
        ImGui::TextColored(np_error(theme), "%s", st.lobby_name_error);
        ImGui::PopTextWrapPos();
    }

    const bool type_control = p && p->link_mode_available && p->link_mode_available(p->user);
    int type = p && p->link_mode ? p->link_mode(p->user) : 0;
    if (type_control) {
        static const char* const kTypes[] = {"Standard — 1 console, 2 players", "Tandemo — 2 consoles, 4 players"};
        ImGui::TextUnformatted("Lobby Type");
        ImGui::SetNextItemWidth(220);
        // Any link mode other than 1 is shown as Standard.
        int chosen = type == 1 ? 1 : 0;
        if (ImGui::Combo("##host_lobby_kind", &chosen, kTypes, 2) && p->set_link_mode) p->set_link_mode(p->user, chosen);
        // The mode is read back after setting it, so the label and seat count follow what the
        // provider actually holds.
        type = p->link_mode ? p->link_mode(p->user) : 0;
        if (type == 1) {
            ImGui::SameLine();
            ImGui::TextColored(np_dim(theme), "P1/P2 on console A, P3/P4 on console B");
        }
        // Link lobbies seat 4 and standard ones 2; the combo below is then fixed.
        st.host_max_players = type == 1 ? 4 : 2;
    }

    const int players = launcher_player_count(m);
    const int cap = netplay_lobby_seat_cap(players);
    // The seat count is fixed when the game has fewer than 3 players or the lobby type decides it.
    const bool fixed = players < 3 || type_control;
    // Clamped every frame. For example, a 2-player game (cap 2) with host_max_players 4 gives 2,
    // while an 8-player game with a Tandemo type keeps 4.
    st.host_max_players = std::clamp(st.host_max_players, 2, cap);
    ImGui::TextUnformatted("Max Players");
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", st.host_max_players);
    ImGui::BeginDisabled(fixed);
    ImGui::SetNextItemWidth(140);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= cap; ++n) {
            char label[16];
            std::snprintf(label, sizeof label, "%d", n);
            if (ImGui::Selectable(label, n == st.host_max_players)) st.host_max_players = n;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (fixed) {
        ImGui::SameLine();
        ImGui::TextColored(np_dim(theme), "%s",
                           !type_control ? "(this game is 2-player)"
                           : type == 1   ? "(set by lobby type)"
                                         : "(one console seats 2)");
    }

    // The spectator toggle is hidden for LAN-only lobbies and when the provider lacks either slot.
    if (p && p->spectators_allowed && p->set_spectators_allowed && !st.host_lan_only) {
        bool allowed = p->spectators_allowed(p->user) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allowed)) p->set_spectators_allowed(p->user, allowed ? 1 : 0);
        ImGui::SameLine();
        // The 4 matches kNetplayMaxSpectatorSeats.
        ImGui::TextColored(np_dim(theme), "up to %d, on top of the players", 4);
    }

    draw_host_address_row(st);
    ImGui::TextUnformatted("Password (optional)");
    ImGui::SetNextItemWidth(430);
    emoji_text_field("##host_password", nullptr, st.host_password, 64, ImGuiInputTextFlags_Password);

    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        st.host_error[0] = '\0';
        st.host_lobby_open = false;
    }
    ImGui::SameLine();
    const bool game_ok = launcher_netplay_game_ok(m);
    ImGui::BeginDisabled(!netplay_create_lobby_ready(st, game_ok));
    // Errors go to st.host_error, which is drawn below. Settings are saved under the working
    // directory (root "").
    if (ImGui::Button("Create Lobby", ImVec2(150, 0)))
        netplay_create_lobby(st, p, kPortOps, &m->settings, players, m->settings.player_name, "");
    ImGui::EndDisabled();
    // The tooltip attaches to the disabled Create button, the last item drawn. It uses a fixed
    // hint when the disc gives no message.
    if (!game_ok)
        np_tooltip(m->disc.message[0] ? m->disc.message : "Mount the supported .cue dump for netplay.");
    if (st.host_error[0]) ImGui::TextColored(np_error(theme), "%s", st.host_error);
    if (!st.host_lobby_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_network_settings_modal(LauncherModel* m, const LauncherTheme*) {
    NetplayPageState& st = netplay_pages(m).st;
    const NetplayProvider* p = netplay_provider(m);
    if (st.network_settings_open && !ImGui::IsPopupOpen("Network Settings")) ImGui::SetNextWindowSize(ImVec2(520, 0));
    np_open_modal("Network Settings", st.network_settings_open);
    if (!ImGui::BeginPopupModal("Network Settings", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Lobby server URL");
    ImGui::SetNextItemWidth(440);
    // Enter in the field counts as Save.
    bool save = emoji_text_field("##lobby_server_url", nullptr, st.lobby_url_edit, 256, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) netplay_network_settings_cancel(st, p);
    ImGui::SameLine();
    ImGui::BeginDisabled(!st.lobby_url_edit[0]);
    save = ImGui::Button("Save", ImVec2(120, 0)) || save;
    ImGui::EndDisabled();
    // The URL is checked again because Enter reaches here without the disabled Save button. Saving
    // hands the URL to the provider, stores it and reconnects.
    if (save && st.lobby_url_edit[0]) netplay_network_settings_save(st, p, m->settings.player_name, "");
    if (!st.network_settings_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Automatch
//-----------------------------------------------------------------------------

void draw_automatch_modal(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPageState& st = netplay_pages(m).st;
    const NetplayProvider* p = netplay_provider(m);

    np_open_modal("Automatch", st.automatch_open);
    if (ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        np_text_wrapped(460, "Pick a queue. The server owns these settings for the whole match -- both players agreed to "
                             "them by queueing here, so neither side can change them once a pair is found.");
        // Without a provider or the queue slots the count is 0, and the "no queues" line shows.
        const int count = p && p->automatch_queue_count ? p->automatch_queue_count(p->user) : 0;
        for (int i = 0; i < count; ++i) {
            AutomatchQueueInfo queue{};
            if (!p->automatch_queue_at || !p->automatch_queue_at(p->user, i, &queue)) continue;
            ImGui::PushID(i);
            // A queue without a label is shown by its id.
            if (ImGui::Button(queue.label[0] ? queue.label : queue.id, ImVec2(280, 34)))
                netplay_automatch_choose(st, p, queue.id);
            if (queue.description[0]) np_text_wrapped(460, queue.description);
            if (queue.release[0]) ImGui::TextColored(np_dim(theme), "Release %s", queue.release);
            ImGui::PopID();
        }
        if (count == 0) ImGui::TextColored(np_error(theme), "This server has no automatch queues.");
        if (ImGui::Button("Cancel", ImVec2(120, 0))) st.automatch_open = false;
        if (!st.automatch_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // The offer is read every frame, even with the chooser closed, so an offer raises the Match
    // found popup on its first frame through open_now.
    NetplayMatchOffer offer;
    netplay_match_offer(st, p, offer);
    if (offer.open_now) np_open_modal("Match found", true);
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Once the offer is gone, because it was answered, declined or expired, the popup closes
    // itself.
    if (!offer.show) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    MatchOfferInfo record{};
    // The opponent details come from the provider's current match record. Without a record, or
    // when it cannot be read, only a generic line shows.
    if (offer.has_record && p->automatch_match && p->automatch_match(p->user, &record)) {
        draw_region_flag(theme, record.region);
        np_text_emoji(offer.opponent);
        if (record.opponent_handle[0]) ImGui::TextColored(np_dim(theme), "@%s", record.opponent_handle);
        if (record.queue_name[0]) ImGui::Text("Queue: %s", record.queue_name);
        ImGui::TextUnformatted(offer.latency);
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
    }
    // After accepting, the buttons give way to the waiting text; until then the countdown and the
    // Accept and Decline buttons show.
    if (offer.waiting) {
        ImGui::TextUnformatted(offer.waiting_text);
        np_text_wrapped(460, "If they decline you go back to the front of the queue, not the back.");
    } else {
        if (offer.has_record)
            ImGui::TextColored(offer.urgent ? np_error(theme) : np_color(theme, 11), "%s", offer.countdown);
        // answer_match takes 1 to accept and 0 to decline. Without the slot both buttons do
        // nothing.
        if (ImGui::Button("Accept", ImVec2(140, 34)) && p->answer_match) p->answer_match(p->user, 1);
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(140, 34)) && p->answer_match) p->answer_match(p->user, 0);
        np_text_wrapped(460, "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}
