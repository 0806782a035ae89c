// netplay_room.cpp - the lobby view (view 7): seat tables with drag-and-drop
// moves, swaps and kicks, the lobby chat, the Lobby Settings dialog with the
// ROOM panel and MATCH SETTINGS, the seat-swap prompt, Lobby Mods and the
// lobby's footer.
//
// Index of this file:
// [SECTION] Seat tables
// [SECTION] ROOM and MATCH SETTINGS
// [SECTION] Lobby Mods
// [SECTION] Lobby view
// [SECTION] Lobby footer
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_media.h"
#include "launcher/netplay/netplay_draw.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "mod_manager/mod_host_ops.h"

namespace {

// Type tag shared by the drag source in draw_seat_row and every row's drop target; ImGui matches
// payloads by this string, and the payload carries the dragged seat number as one int.
constexpr const char* kSeatPayload = "NETPLAY_MEMBER_SLOT";

// One seat table: player seats from 0, or spectator seats from the first
// spectator seat number.
struct SeatTable {
    // Parallel to occupied: both are indexed by row (0-based within the table), not by seat
    // number, and both point into the MatchSnapshot, which must outlive the table.
    const LobbyMemberInfo* seats;
    const bool* occupied;
    // Upper bound on rows; draw_seat_table stops at this even when asked for a wider row range.
    int count;
    // Added to the row index to get the seat number handed to the provider, for example row 1 of a
    // table with first_seat 4 is seat 5.
    int first_seat;
    // Chooses the column title, the open-row wording and the spectator tooltip, and is passed on
    // to netplay_seat_row and netplay_seat_drop.
    bool spectator;
    // Shown before the 1-based row number, so row 0 of the player table reads "P1".
    const char* prefix;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Seat tables
//-----------------------------------------------------------------------------

// A read-only text field in a darkened frame.
static void draw_address_field(const char* id, const char* text, const ImVec2& size, const LauncherTheme* theme) {
    // The frame colour is darkened to 65% with its alpha kept, and the same colour is pushed for
    // hovered and active so the read-only field does not light up under the mouse.
    ImVec4 frame = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg);
    frame = ImVec4(frame.x * 0.65f, frame.y * 0.65f, frame.z * 0.65f, frame.w);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::PushStyleColor(ImGuiCol_Text, np_color(theme, 11));
    // InputText needs a writable buffer, so the text is copied into a local one; with ReadOnly
    // nothing typed ever reaches the caller's string.
    char buffer[256];
    netplay_copy_text(buffer, sizeof buffer, text);
    ImGui::SetNextItemWidth(size.x);
    ImGui::InputText(id, buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
    // Pops the three frame colours and the text colour pushed above.
    ImGui::PopStyleColor(4);
}

// The offer to bring a memory card; only the PlayStation profile has one.
static int lobby_memcard_offer(const LauncherModel* m) {
    // Returns -1 outside the "psx" profile, 0 when slot 1's card is switched off, 1 when no path
    // is set or the media is not yet known, else bit 0 of the media status: status 3 gives 1,
    // status 2 gives 0. Callers read >= 0 as "the profile has memory cards" and > 0 as "offer it".
    if (!m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return -1;
    if (m->settings.memcard_on[0] < 0) return 0;
    if (!m->settings.memcard_path[0][0] || !m->media_known[0]) return 1;
    return m->media_status[0] & 1;
}

// P2's memory card beside the name (PlayStation): in, off, or why not.
static void draw_p2_memory_card(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p,
                                const MatchSnapshot& snap, const LobbyMemberInfo& member) {
    // A provider without the guest_memcards_allowed slot counts as allowing guest cards.
    const bool allowed = !p->guest_memcards_allowed || p->guest_memcards_allowed(p->user);
    // The card counts as in only when the host allows guest cards and the member can bring one,
    // has one and has offered it.
    const bool card_in = allowed && member.memcard_capable && member.memcard_present && member.memcard_offered;
    // The seated P2 may toggle their own offer whenever their launcher supports cards and has one,
    // even while the host has guest cards turned off.
    const bool local_click = member.is_local && member.memcard_capable && member.memcard_present;
    // The host may click to turn an inserted card off, or to re-allow guest cards when they are
    // off; nothing else is a host action.
    const bool host_click = snap.local_is_host && (card_in || !allowed);
    const bool clickable = local_click || (host_click && p->set_guest_memcards_allowed);

    ImGui::SameLine();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The button always exists so hovering shows the tooltip, but a click only counts when this
    // viewer may act on it.
    const bool clicked = ImGui::InvisibleButton("##p2_card", ImVec2(26, 18)) && clickable;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Accent outline when the card is in, dim otherwise; the fill below only adds a 35%-alpha
    // accent wash in the in state.
    const ImU32 line = ImGui::ColorConvertFloat4ToU32(card_in ? np_accent(theme) : np_dim(theme));
    const ImVec2 bottom(top.x + 26, top.y + 18);
    if (card_in) {
        ImVec4 fill = np_accent(theme);
        fill.w *= 0.35f;
        dl->AddRectFilled(top, bottom, ImGui::ColorConvertFloat4ToU32(fill), 3);
    }
    dl->AddRect(top, bottom, line, 3, 0, 1.5f);
    dl->AddLine(ImVec2(top.x + 4, top.y + 5), ImVec2(top.x + 22, top.y + 5), line, 1.5f);   // label strip
    // A triangle in the window background colour cuts the lower right corner to draw the card's
    // notch.
    dl->AddTriangleFilled(ImVec2(top.x + 19, bottom.y), ImVec2(top.x + 26, bottom.y), ImVec2(top.x + 26, bottom.y - 6),
                          ImGui::GetColorU32(ImGuiCol_WindowBg));                         // notch

    // The branches are tested in order: card in, guest cards blocked, no capability, no card,
    // local offer possible, remote offer not made; the first match picks the text.
    char tip[320];
    if (card_in) {
        std::snprintf(tip, sizeof tip,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      member.name, clickable ? "\nClick to turn it off." : "");
    } else if (!allowed && member.memcard_capable) {
        std::snprintf(tip, sizeof tip,
                      "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.%s",
                      snap.local_is_host ? "\nClick to allow P2's card." : "");
    } else if (!member.memcard_capable) {
        std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", member.name);
    } else if (!member.memcard_present) {
        if (member.is_local)
            std::snprintf(tip, sizeof tip, "No memory card enabled in your slot 1. Enable one on the\ndashboard to "
                                           "bring it to the match.");
        else
            std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", member.name);
    } else if (member.is_local) {
        std::snprintf(tip, sizeof tip, "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this "
                                       "match instead of the host's slot-2 card. Click to turn it on.");
    } else {
        std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                      member.name, member.name);
    }
    np_tooltip(tip);
    if (!clicked) return;
    // The first argument repeats the availability that draw_lobby_view sends every frame; the
    // third flips the member's current offered flag, where the per-frame call passes -1.
    if (local_click && p->set_memcard_offer)
        p->set_memcard_offer(p->user, lobby_memcard_offer(m) > 0 ? 1 : 0, member.memcard_offered ? 0 : 1);
    else if (host_click && p->set_guest_memcards_allowed)
        p->set_guest_memcards_allowed(p->user, card_in ? 0 : 1);
}

// Draws three horizontal bars 4 px apart around y + 21, the middle of a 42 px row, on the last
// item's rectangle, so it must follow the handle button directly.
static void draw_drag_handle(bool bright, const LauncherTheme* theme) {
    const ImVec2 top = ImGui::GetItemRectMin();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 color = ImGui::ColorConvertFloat4ToU32(bright ? np_color(theme, 11) : np_dim(theme));
    for (int i = -1; i <= 1; ++i) {
        const float y = top.y + 21 + float(i) * 4;
        dl->AddLine(ImVec2(top.x + 7, y), ImVec2(top.x + 21, y), color, 1.5f);
    }
}

static void draw_seat_row(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p,
                          const MatchSnapshot& snap, const SeatTable& table, int row, float row_width) {
    NetplayPageState& st = netplay_pages(m).st;
    // Seat numbers, not rows, go to the provider, the drop handler and the ID stack.
    const int seat = table.first_seat + row;
    NetplaySeatRow info;
    // netplay_seat_row decides from the snapshot whether the row is occupied, draggable and
    // kickable and supplies its status, latency and kick tooltip texts.
    netplay_seat_row(snap, p, table.spectator, row, info);
    // Seats are read by row, matching the SeatTable's row indexing.
    const LobbyMemberInfo* member = info.occupied ? &table.seats[row] : nullptr;
    const float row_h = 42, text_h = ImGui::GetTextLineHeight();
    // Scoping by seat number keeps "##seat_drop", "##kick" and the other fixed IDs distinct per
    // row.
    ImGui::PushID(seat);
    ImGui::TableNextRow(0, row_h);

    // The whole row takes drops.
    ImGui::TableNextColumn();
    // The drop rectangle starts at the first cell and spans row_width, the table width measured
    // before BeginTable, so a drop anywhere on the row lands.
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const ImRect row_rect(row_min, ImVec2(row_min.x + row_width, row_min.y + row_h));
    // The cell clips to its column; the target spans the row.
    ImGui::PushClipRect(row_rect.Min, row_rect.Max, false);
    if (ImGui::BeginDragDropTargetCustom(row_rect, ImGui::GetID("##seat_drop"))) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kSeatPayload)) {
            int source = 0;
            // The payload holds the int written by SetDragDropPayload below; memcpy reads it
            // without assuming the buffer's alignment.
            std::memcpy(&source, payload->Data, sizeof source);
            // The source seat, the target table's kind and the target seat go to
            // netplay_seat_drop, which owns the move, swap or rejection.
            netplay_seat_drop(st, p, snap, source, table.spectator, seat);
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::PopClipRect();
    // The handle is disabled rather than hidden on rows that cannot be dragged, so every row keeps
    // the same column layout.
    ImGui::BeginDisabled(!info.draggable);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, row_h));
    ImGui::EndDisabled();
    draw_drag_handle(info.draggable, theme);
    if (info.draggable && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        // ImGui copies the payload when it is set, so passing the address of the local seat is
        // enough.
        ImGui::SetDragDropPayload(kSeatPayload, &seat, sizeof seat);
        // The drag preview repeats the slot label, name and status of the dragged row.
        ImGui::Text("%s%d", table.prefix, row + 1);
        ImGui::SameLine();
        ImGui::TextUnformatted(member->name);
        ImGui::SameLine();
        ImGui::TextColored(np_dim(theme), "%s", info.status);
        ImGui::EndDragDropSource();
    }

    ImGui::TableNextColumn();
    center_vertically(row_h, text_h);
    ImGui::Text("%s%d", table.prefix, row + 1);

    ImGui::TableNextColumn();
    center_vertically(row_h, text_h);
    if (member) {
        draw_region_flag(theme, member->region);
        np_text_emoji(member->name);
        // The local player gets no player menu on their own row.
        if (!member->is_local) draw_player_menu(m, theme, member->account_id, member->name, nullptr);
        // The memory card control appears only on row 1 of the player table (P2), only with a
        // provider that takes offers and a profile that has cards.
        if (!table.spectator && row == 1 && p->set_memcard_offer && lobby_memcard_offer(m) >= 0)
            draw_p2_memory_card(m, theme, p, snap, *member);
    } else {
        ImGui::TextColored(np_dim(theme), "%s", table.spectator ? "Open seat" : "Open slot");
    }

    ImGui::TableNextColumn();
    center_vertically(row_h, text_h);
    if (member) {
        ImGui::TextUnformatted(info.status);
        if (table.spectator) np_tooltip("Runs the match in sync. Its controllers do not reach the game.");
        // The BIOS line is shown only for members that reported one: OpenBIOS or SCPH-1001, with a
        // note when no proprietary dump was reported.
        if (member->bios_reported)
            ImGui::TextColored(np_dim(theme), "BIOS: %s%s", member->bios_open ? "OpenBIOS" : "SCPH-1001",
                               member->bios_proprietary ? "" : " (no SCPH dump)");
    } else {
        ImGui::TextColored(np_dim(theme), "%s", info.status);
    }

    ImGui::TableNextColumn();
    center_vertically(row_h, text_h);
    ImGui::TextUnformatted(info.latency);

    // Only a seat the player can kick gets the button: a dimmed one on every
    // other row (the host's own, open seats, each row of a guest's view) said nothing.
    ImGui::TableNextColumn();
    // Only rows the viewer may kick from get the button, per netplay_seat_row.
    if (info.can_kick) {
        center_vertically(row_h, 34);
        char boot[16];
        // The boot emoji is passed through emoji_sanitize_text into a 16-byte buffer; the "##kick"
        // suffix keeps the button's ID the same whatever that label becomes.
        emoji_sanitize_text("🥾", boot, sizeof boot);
        char label[32];
        std::snprintf(label, sizeof label, "%s##kick", boot);
        if (ImGui::Button(label, control_size(label, ImVec2(34, 34)))) p->kick(p->user, seat);
        np_tooltip(info.kick_tooltip);
    }
    ImGui::PopID();
}

// Draws rows from first_row up to but not including end_row, clipped to table.count, so one
// SeatTable can be split across several ImGui tables.
static void draw_seat_table(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p,
                            const MatchSnapshot& snap, const char* id, const char* title, const SeatTable& table,
                            int first_row, int end_row) {
    if (title) ImGui::TextColored(np_heading(theme), "%s", title);
    // Measured before BeginTable so every row's drop rectangle spans the full table width.
    const float width = ImGui::GetContentRegionAvail().x;
    // A table that is not visible this frame returns early; EndTable is only called after a
    // successful BeginTable.
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(table.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int row = first_row; row < end_row && row < table.count; ++row) draw_seat_row(m, theme, p, snap, table, row, width);
    ImGui::EndTable();
}

// Which BIOS a PlayStation session runs, from what the seated players report.
static void draw_bios_note(const LauncherTheme* theme, const MatchSnapshot& snap) {
    // The host is looked for only among occupied player seats, so a host seated as a spectator
    // produces no note.
    const LobbyMemberInfo* host = nullptr;
    bool all_proprietary = true;
    for (int i = 0; i < snap.player_seats; ++i) {
        if (!snap.player_occupied[i]) continue;
        const LobbyMemberInfo& member = snap.players[i];
        if (member.is_host) host = &member;
        // A single seated player who did not report a BIOS, or reported no proprietary one, clears
        // all_proprietary.
        if (!(member.bios_reported && member.bios_proprietary)) all_proprietary = false;
    }
    if (!host) return;
    static const char* const kNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    char text[256];
    // The host's choice wins first: no report or OpenBIOS means OpenBIOS; otherwise SCPH1001 only
    // when every seated player has it, else the fallback text in the error colour. Example: host
    // reports proprietary, guest reports none, third message.
    if (!host->bios_reported || host->bios_open) {
        std::snprintf(text, sizeof text, "Host has selected OpenBIOS for this session.%s", kNote);
        ImGui::TextUnformatted(text);
    } else if (all_proprietary) {
        std::snprintf(text, sizeof text, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", kNote);
        ImGui::TextUnformatted(text);
    } else {
        std::snprintf(text, sizeof text,
                      "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", kNote);
        ImGui::TextColored(np_error(theme), "%s", text);
    }
}

static void draw_lobby_seats(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p,
                             const MatchSnapshot& snap) {
    NetplayPageState& st = netplay_pages(m).st;
    ImGui::TextColored(np_heading(theme), "PLAYERS");
    ImGui::SameLine(0, 0);
    ImGui::TextColored(np_dim(theme), "  %d / %d seated", snap.seated_players, snap.player_seats);
    // The page's status text, if any, is wrapped below the seat count in the colour
    // np_status_color picks for it.
    if (st.status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, np_status_color(theme, st));
        np_text_wrapped(ImGui::GetContentRegionAvail().x, st.status);
        ImGui::PopStyleColor();
    }
    // Player seats start at seat 0 with the "P" prefix.
    const SeatTable players = {snap.players, snap.player_occupied, snap.player_seats, 0, false, "P"};
    // A link lobby shows the same player table as two halves, rows 0..1 for console A and rows
    // 2..3 for console B.
    if (snap.link_lobby) {
        ImGui::TextUnformatted("Tandemo lobby");
        ImGui::SameLine(0, 0);
        ImGui::TextColored(np_dim(theme), " — two linked consoles, 2 players each");
        draw_seat_table(m, theme, p, snap, "lobby_players_a", "Console A — Players 1 & 2", players, 0, 2);
        draw_seat_table(m, theme, p, snap, "lobby_players_b", "Console B — Players 3 & 4", players, 2, 4);
        // Console B counts as empty only when neither seat 2 nor seat 3 is occupied.
        if (!snap.player_occupied[2] && !snap.player_occupied[3])
            ImGui::TextColored(np_dim(theme), "Console B is empty — the match will start as a standard 2-player race.");
    } else {
        // The player table gets its "Players" title only when a spectator table follows to tell
        // them apart.
        draw_seat_table(m, theme, p, snap, "lobby_players", snap.spectator_seats > 0 ? "Players" : nullptr, players, 0,
                        snap.player_seats);
    }
    const LobbyMemberInfo& p2 = snap.players[1];
    // Same conditions as the memory card icon's "in" state, plus the profile and provider checks,
    // so this line appears exactly when P2's card replaces slot 2.
    if (snap.player_occupied[1] && p->set_memcard_offer && lobby_memcard_offer(m) >= 0 && p2.memcard_capable &&
        p2.memcard_present && p2.memcard_offered &&
        (!p->guest_memcards_allowed || p->guest_memcards_allowed(p->user))) {
        ImGui::TextColored(np_dim(theme), "P2 (%s) brings their memory card — it is slot 2 for everyone this match.",
                           p2.name);
    }
    if (snap.spectator_seats > 0) {
        // Spectator seat numbers start at the snapshot's first spectator seat, so drops and kicks
        // there address the provider's spectator seats.
        const SeatTable spectators = {snap.spectators, snap.spectator_occupied, snap.spectator_seats,
                                      snap.first_spectator_seat, true, "S"};
        draw_seat_table(m, theme, p, snap, "lobby_spectators", "Spectators", spectators, 0, snap.spectator_seats);
        // One line for each host found in the spectator table, worded for the host themself or for
        // the guests.
        for (int i = 0; i < snap.spectator_seats; ++i) {
            if (!snap.spectator_occupied[i] || !snap.spectators[i].is_host) continue;
            ImGui::TextColored(np_dim(theme), "%s",
                               snap.local_is_host ? "You are hosting from the spectator table: you keep save states and "
                                                    "the host controls; your controller is not in the game."
                                                  : "The host is spectating and still runs the match.");
        }
    }

    if (m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx")) draw_bios_note(theme, snap);

    // Provider swap states: 1 waiting, -1 refused and kept until the user presses OK, 2 done and
    // cleared at once with no message; a missing slot reads 0.
    const int swap_state = p->swap_request_state ? p->swap_request_state(p->user) : 0;
    if (swap_state == 1) {
        ImGui::TextColored(np_dim(theme), "Waiting for the other player to accept the seat swap…");
    } else if (swap_state == -1) {
        ImGui::TextUnformatted("That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && p->clear_swap_state) p->clear_swap_state(p->user);
    } else if (swap_state == 2 && p->clear_swap_state) {
        p->clear_swap_state(p->user);
    }
    // Counts seconds left on the local window of automatically declined seat requests, taken from
    // st and the current time.
    const int declining = netplay_swap_decline_seconds(st, netplay_now());
    if (declining > 0) ImGui::TextColored(np_dim(theme), "Declining seat requests for another %d s.", declining);
    // The drag hint is for the host only and only when the provider can move or kick.
    if (snap.local_is_host && (p->move_member || p->kick)) {
        ImGui::PushStyleColor(ImGuiCol_Text, np_dim(theme));
        np_text_wrapped(ImGui::GetContentRegionAvail().x,
                        snap.spectator_seats > 0
                            ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                            : "Drag a row to move a player to another seat.");
        ImGui::PopStyleColor();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] ROOM and MATCH SETTINGS
//-----------------------------------------------------------------------------

static void draw_room_address(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p) {
    NetplayPages& pages = netplay_pages(m);
    NetplayPageState& st = pages.st;
    ImGui::TextColored(np_heading(theme), "ROOM");
    const float width = ImGui::GetContentRegionAvail().x;
    // Outside a LAN room the panel only shows the lobby server: the provider's URL, else the
    // edited URL, else the literal "lobby server".
    if (!st.in_lan_room) {
        const char* url = p->lobby_url ? p->lobby_url(p->user) : nullptr;
        if (!url || !url[0]) url = st.lobby_url_edit[0] ? st.lobby_url_edit : "lobby server";
        ImGui::TextUnformatted("Lobby Server");
        draw_address_field("##lobby_server", url, ImVec2(width, 0), theme);
        return;
    }
    char address[64] = "", port[16] = "7777";
    const char* colon = std::strrchr(st.room_address, ':');
    if (colon) {
        // The host part is capped at 63 bytes so it always fits the 64-byte buffer with its
        // terminator.
        const size_t n = std::min<size_t>(size_t(colon - st.room_address), 63);
        std::memcpy(address, st.room_address, n);
        address[n] = '\0';
        netplay_copy_text(port, sizeof port, colon + 1);
    } else {
        netplay_copy_text(address, sizeof address, st.room_address);
    }
    // The public address is asked for once, the first time this panel draws; the footer's Leave
    // Lobby clears public_fetched so the next room asks again.
    if (!pages.public_fetched) {
        pages.public_fetched = true;
        // A missing slot, a failed call or an empty result all show "Unavailable".
        if (!p->public_address || !p->public_address(p->user, pages.public_address, sizeof pages.public_address) ||
            !pages.public_address[0])
            netplay_copy_text(pages.public_address, sizeof pages.public_address, "Unavailable");
    }
    // The saved start x lets the Port label and field line up 96 px from the right edge; the
    // address field's width - 108 leaves a 12 px gap before them.
    const float x = ImGui::GetCursorPosX();
    ImGui::TextUnformatted("LAN IP Address");
    ImGui::SameLine(x + width - 96);
    ImGui::TextUnformatted("Port");
    draw_address_field("##lobby_ip", address, ImVec2(width - 108, 0), theme);
    ImGui::SameLine(x + width - 96);
    draw_address_field("##lobby_port", port, ImVec2(96, 0), theme);
    ImGui::TextUnformatted("Public IP Address");
    draw_address_field("##lobby_public_ip", pages.public_address, ImVec2(width - 40, 0), theme);
    ImGui::SameLine();
    // The button does nothing when clicked; it only carries the port-forwarding tooltip.
    ImGui::Button("?##public_ip_help", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(
            "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the "
            "Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join "
            "Direct with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP "
            "Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they "
            "connect.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// Sits on the line of the previous item; AllowWhenDisabled keeps the tooltip working inside the
// guests' disabled block.
static void help_button(const char* id, const char* text) {
    ImGui::SameLine();
    ImGui::Button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text);
    ImGui::EndTooltip();
}

static void draw_match_settings(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p, bool host) {
    NetplayPageState& st = netplay_pages(m).st;
    ImGui::TextColored(np_heading(theme), "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0, 0);
        ImGui::TextColored(np_dim(theme), " (set by the host)");
    }
    // Runs before the widgets below, which read and write st's manual flags and frame values.
    netplay_match_settings_read(st, p, host);
    // Every control up to the EndDisabled at the end of this function is read-only for guests.
    ImGui::BeginDisabled(!host);

    // The combo needs the count, the indexed entry and the current id; setting the type is
    // optional and checked on selection.
    const int types = p->connection_type_count && p->connection_type_at && p->connection_type
                          ? p->connection_type_count(p->user) : 0;
    if (types > 0) {
        const int current = p->connection_type(p->user);
        // Stays as this text when no entry has the current id; when several match, the last one
        // wins.
        char preview[64] = "Unsupported connection type";
        for (int i = 0; i < types; ++i) {
            int id = 0;
            char label[64] = "";
            if (p->connection_type_at(p->user, i, &id, label, sizeof label) && id == current && label[0])
                netplay_copy_text(preview, sizeof preview, label);
        }
        if (ImGui::BeginCombo("Connection type", preview)) {
            for (int i = 0; i < types; ++i) {
                int id = 0;
                char label[64] = "";
                // Entries that fail or have no label are left out; PushID(i) keeps two entries
                // with the same label apart.
                if (!p->connection_type_at(p->user, i, &id, label, sizeof label) || !label[0]) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(label, id == current) && p->set_connection_type) p->set_connection_type(p->user, id);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    ImGui::TextColored(np_dim(theme), "(frames)");
    ImGui::Checkbox("##manual_input_delay", &st.manual_delay);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted("Off (default): at match start the host sets input delay from the highest peer latency in "
                               "the lobby.\n\nOn: use the frame value to the right for every player.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!st.manual_delay);
    ImGui::SetNextItemWidth(140);
    // Both a step or edit and the end of an edit commit; the value is clamped first, so what st
    // keeps and what the provider gets always agree.
    if (ImGui::InputInt("##lobby_input_delay", &st.input_delay, 1) || ImGui::IsItemDeactivatedAfterEdit()) {
        st.input_delay = netplay_clamp_input_delay(st.input_delay);
        if (p->set_input_delay) p->set_input_delay(p->user, st.input_delay);
    }
    ImGui::EndDisabled();
    help_button("?##input_delay_help",
                "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
                "peer RTT (§59/§60 WAN-aware):\n  0–50 ms → 3, 50–80 → 4, 80–120 → 6,\n  120–160 → 7, then steps up "
                "(floor 3).\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
                "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = "
                "ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds "
                "input lag for everyone.");

    // The whole prediction block is disabled unless rollback is on; the inner block further
    // disables the value while the manual box is off.
    ImGui::BeginDisabled(!st.rollback_on);
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    ImGui::TextColored(np_dim(theme), "(frames)");
    ImGui::Checkbox("##manual_input_prediction", &st.manual_prediction);
    np_tooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
               "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    ImGui::BeginDisabled(!st.manual_prediction);
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputInt("##lobby_input_prediction", &st.input_prediction, 1) || ImGui::IsItemDeactivatedAfterEdit()) {
        st.input_prediction = netplay_clamp_input_prediction(st.input_prediction);
        if (p->set_input_prediction) p->set_input_prediction(p->user, st.input_prediction);
    }
    ImGui::EndDisabled();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
                "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the "
                "same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes "
                "until the buffer refills; sustained freezes raise delay.");
    ImGui::EndDisabled();

    if (launcher_multitap_analog_available(m)) {
        // The provider's value is shown when it has the slot, else the launcher setting; a toggle
        // updates both.
        bool analog = p->multitap_analog ? p->multitap_analog(p->user) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
            m->settings.multitap_analog = analog ? 1 : 0;
            if (p->set_multitap_analog) p->set_multitap_analog(p->user, analog ? 1 : 0);
        }
        np_tooltip("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
                   "Off = faithful digital taps. Peers apply the host setting at launch.");
    }
    // Closes the guest-wide disable begun right after the settings were read.
    ImGui::EndDisabled();
}

//-----------------------------------------------------------------------------
// [SECTION] Lobby Mods
//-----------------------------------------------------------------------------

// A square icon button: an arrow into a tray.
static bool draw_download_button(const char* id, float s, bool enabled, const LauncherTheme* theme,
                                 const char* tooltip) {
    // The icon is drawn over an invisible button at the cursor, so the caller's layout sees only
    // an s by s square.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(s, s));
    ImGui::EndDisabled();
    // AllowWhenDisabled lets a disabled button still show its tooltip explaining why.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec4 icon = np_color(theme, 11);
    if (!enabled) {
        icon = np_dim(theme);
        icon.w *= 0.45f;
    } else if (hovered) {
        ImVec4 fill = np_accent(theme);
        fill.w *= 0.14f;
        dl->AddRectFilled(top, ImVec2(top.x + s, top.y + s), ImGui::ColorConvertFloat4ToU32(fill), 0.2f * s);
        icon = np_accent(theme);
    }
    const ImU32 col = ImGui::ColorConvertFloat4ToU32(icon);
    const ImVec2 c(top.x + s * 0.5f, top.y + s * 0.5f);
    // Stroke width scales with the size but never drops below 1 px: s = 20 gives 1.8, s = 8 gives
    // 1.
    const float w = std::max(1.0f, 0.09f * s);
    dl->AddLine(ImVec2(c.x, c.y - 0.3f * s), ImVec2(c.x, c.y + 0.105f * s), col, w);
    dl->AddTriangleFilled(ImVec2(c.x - 0.24f * s, c.y + 0.015f * s), ImVec2(c.x + 0.24f * s, c.y + 0.015f * s),
                          ImVec2(c.x, c.y + 0.186f * s), col);
    const float tray = c.y + 0.24f * s;
    dl->AddLine(ImVec2(c.x - 0.324f * s, tray), ImVec2(c.x + 0.324f * s, tray), col, w);
    dl->AddLine(ImVec2(c.x - 0.324f * s, tray), ImVec2(c.x - 0.324f * s, c.y + 0.126f * s), col, w);
    dl->AddLine(ImVec2(c.x + 0.324f * s, tray), ImVec2(c.x + 0.324f * s, c.y + 0.126f * s), col, w);
    if (hovered && tooltip && tooltip[0]) ImGui::SetTooltip("%s", tooltip);
    // Reports a click only for an enabled button.
    return clicked && enabled;
}

static void draw_host_mods(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p) {
    NetplayPageState& st = netplay_pages(m).st;
    // Not null here: draw_lobby_mods returns before calling this when the launcher has no mod
    // host.
    const ModHostOps* mods = m->desc.mods;
    ImGui::TextUnformatted("Everyone in this lobby runs the mods you pick here.");
    int rows = 0;
    if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true)) {
        const int count = mods->feature_count ? mods->feature_count(mods->user) : 0;
        for (int i = 0; i < count; ++i) {
            ModFeatureInfo f{};
            // Only features that mod_feature_in_match accepts are listed; rows counts them for the
            // empty-list message.
            if (!mods->get_feature || !mods->get_feature(mods->user, i, &f) || !mod_feature_in_match(mods, &f)) continue;
            ++rows;
            // Package and feature IDs together scope each row's widgets.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.feature_id);
            bool enabled = f.enabled != 0;
            // A successful toggle tells the provider the lobby's mod set changed; a failed one
            // stores the mod host's error, or a generic text, which the modal shows under the
            // list.
            if (ImGui::Checkbox("##en", &enabled)) {
                if (mods->set_feature_enabled && mods->set_feature_enabled(mods->user, f.package_id, f.feature_id, enabled)) {
                    if (p->lobby_mods_changed) p->lobby_mods_changed(p->user);
                } else {
                    const char* why = mods->last_error ? mods->last_error(mods->user) : nullptr;
                    netplay_copy_text(st.mods_error, sizeof st.mods_error,
                                      why && why[0] ? why : "The mod operation failed.");
                }
            }
            ModIssueInfo issue{};
            // Only the first reported issue is shown, as a red "!" with its message as tooltip.
            if (mods->issue_count && mods->get_issue && mods->issue_count(mods->user, f.package_id, f.feature_id) > 0 &&
                mods->get_issue(mods->user, f.package_id, f.feature_id, 0, &issue)) {
                ImGui::SameLine();
                ImGui::TextColored(np_error(theme), "!");
                np_tooltip(issue.message);
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(f.name);
            if (f.package_name[0] || f.package_id[0] || f.version[0]) {
                // The package's name gives way, with an ellipsis, to the version at the list's edge.
                const std::string version = std::string(" ") + f.version + ")";
                ImGui::SameLine();
                const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(version.c_str()).x -
                                   ImGui::CalcTextSize("(").x;
                const std::string name = text_fit_end(f.package_name[0] ? f.package_name : f.package_id, std::max(0.0f, room));
                ImGui::TextColored(np_dim(theme), "(%s%s", name.c_str(), version.c_str());
            }
            // Options are drawn only for enabled features, indented under them.
            if (f.enabled && f.option_count > 0 && mods->get_option) {
                ImGui::Indent(24);
                for (int o = 0; o < f.option_count; ++o) {
                    ModOptionInfo option{};
                    if (!mods->get_option(mods->user, f.package_id, f.feature_id, o, &option)) continue;
                    ImGui::PushID(o);
                    draw_mod_option(m, f, option);
                    ImGui::PopID();
                }
                ImGui::Unindent(24);
            }
            ImGui::Separator();
            ImGui::PopID();
            ImGui::PopID();
        }
        // With no rows the text tells "none enabled" apart from "none installed" by counting match
        // features.
        if (rows == 0)
            ImGui::TextColored(np_dim(theme), "%s",
                               mod_count_match_features(mods) > 0 ? "No mods enabled — vanilla match."
                                                                  : "No mod features installed.");
    }
    ImGui::EndChild();
}

static void draw_guest_mods(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p) {
    NetplayPageState& st = netplay_pages(m).st;
    const ModHostOps* mods = m->desc.mods;
    ImGui::TextUnformatted("The host picks this lobby's mods. You will run this set when the match starts.");
    NetplayGuestMods plan;
    // The plan supplies the mod count, the missing count, whether downloads work, other-dump and
    // progress state, and the download button label.
    netplay_guest_mods(p, plan);
    if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true)) {
        for (int i = 0; i < plan.count; ++i) {
            LobbyModInfo entry{};
            if (!p->lobby_mod_at || !p->lobby_mod_at(p->user, i, &entry)) continue;
            // The record comes from the provider, so the package id is terminated before the local
            // lookup.
            entry.package_id[sizeof entry.package_id - 1] = '\0';
            // Rows the provider marks installed are skipped when the mod host does not find the
            // package.
            if (entry.installed && !mod_lobby_entry_present(mods, entry.package_id)) continue;
            ImGui::PushID(i);
            // A missing slot reads as idle.
            const int percent = p->mod_download_percent ? p->mod_download_percent(p->user, i) : -1;
            if (entry.installed) ImGui::TextColored(np_success(theme), "OK");
            else ImGui::TextColored(np_error(theme), "--");
            ImGui::SameLine();
            ImGui::TextUnformatted(entry.display_name);
            ImGui::SameLine();
            const char* state = netplay_lobby_mod_state(entry, percent);
            ImGui::TextColored(np_dim(theme), "%s%s%s%s", entry.version, state[0] ? "  — " : "", state,
                               entry.built_in ? "  [built-in]" : "");
            const float s = ImGui::GetFrameHeight();
            // The square control sits at the right edge of the list, 4 px in.
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - s - 4);
            // A download in progress (0..99) shows a tiny progress bar; idle, failed or 100 shows
            // the download button instead.
            if (percent >= 0 && percent <= 99) {
                ImGui::ProgressBar(float(percent) / 100.0f, ImVec2(s, s), "");
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading… %d%%", percent);
            } else {
                char tip[256];
                if (!plan.downloads)
                    std::snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build",
                                  entry.display_name, entry.version);
                else if (entry.installed)
                    std::snprintf(tip, sizeof tip,
                                  "Get %s %s from the host again (replaces your copy — use this if the mod is not working)",
                                  entry.display_name, entry.version);
                else
                    std::snprintf(tip, sizeof tip, "Download %s %s from the host", entry.display_name, entry.version);
                // The button stays visible but disabled when this build cannot download, so its
                // tooltip can say so.
                if (draw_download_button("##get", s, plan.downloads, theme, tip))
                    netplay_download_mod(st, p, i, entry.display_name);
            }
            // host_runs holds one entry per line; each line is printed indented, and a trailing
            // newline adds no empty line: "a\nb" gives two lines, "a\n" one.
            const char* runs = entry.host_runs;
            while (*runs) {
                const char* end = std::strchr(runs, '\n');
                const int n = end ? int(end - runs) : int(std::strlen(runs));
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 24);
                ImGui::TextColored(np_dim(theme), "host runs: %.*s", n, runs);
                runs += n + (end ? 1 : 0);
            }
            ImGui::Separator();
            ImGui::PopID();
        }
        if (plan.count <= 0) ImGui::TextColored(np_dim(theme), "The host has not enabled any mods — vanilla match.");
    }
    ImGui::EndChild();

    // The summary: a non-empty plan with nothing missing is green; anything missing gets the count
    // and what the guest can do about it.
    if (plan.missing == 0 && plan.count > 0) {
        ImGui::TextColored(np_success(theme), "You have every mod this lobby needs.");
    } else if (plan.missing > 0) {
        ImGui::TextColored(np_error(theme), "%d mod(s) unavailable. The match cannot start until they are.", plan.missing);
        if (plan.other_dump)
            np_text_wrapped(520, "One or more mods target a different dump of this game than yours. Downloading will not "
                                 "help — the host and you need the same disc image.");
        if (plan.downloads) {
            char text[320];
            std::snprintf(text, sizeof text,
                          "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                          "just that one. Downloading runs the host's code on your machine — only accept mods from a "
                          "host you trust.",
                          plan.missing);
            np_text_wrapped(520, text);
            // Without a download label the plan's progress bar and Cancel take the button's place.
            if (plan.download_label) {
                if (ImGui::Button(plan.download_label, ImVec2(200, 0))) netplay_download_all(st, p);
            } else {
                ImGui::ProgressBar(float(plan.progress) / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                if (ImGui::Button("Cancel", ImVec2(100, 0)) && p->cancel_mod_downloads) p->cancel_mod_downloads(p->user);
            }
        } else {
            np_text_wrapped(520, "This build cannot download mods from the host yet. Install them yourself to play. You "
                                 "can stay in the lobby — the match simply will not start until every player has them.");
        }
    }
    // Any transfer error the provider reports is shown under the plan, whatever the missing count.
    char transfer[256] = "";
    if (p->mod_transfer_error && p->mod_transfer_error(p->user, transfer, sizeof transfer) && transfer[0])
        ImGui::TextColored(np_error(theme), "Transfer failed: %s", transfer);
}

static void draw_lobby_mods(LauncherModel* m, const LauncherTheme* theme, const NetplayProvider* p, bool host) {
    NetplayPageState& st = netplay_pages(m).st;
    // No mod host means no Lobby Mods modal at all.
    if (!m->desc.mods) return;
    np_open_modal("Lobby Mods", st.lobby_mods_open);
    // BeginPopupModal's close box writes lobby_mods_open, so the X and the Close button both end
    // in CloseCurrentPopup below.
    if (!ImGui::BeginPopupModal("Lobby Mods", &st.lobby_mods_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Wraps text at 520 px from the current x, the width of the mod lists.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    if (host) draw_host_mods(m, theme, p);
    else draw_guest_mods(m, theme, p);
    ImGui::PopTextWrapPos();
    if (st.mods_error[0]) ImGui::TextColored(np_error(theme), "%s", st.mods_error);
    if (ImGui::Button("Close", ImVec2(120, 0))) st.lobby_mods_open = false;
    if (!st.lobby_mods_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Lobby view
//-----------------------------------------------------------------------------

static void draw_swap_prompt(LauncherModel* m, const NetplayProvider* p, const MatchSnapshot& snap) {
    NetplayPages& pages = netplay_pages(m);
    // A new request is polled only while no prompt is up, so the question shown cannot change
    // under the player.
    if (!pages.swap_prompt_up && netplay_swap_poll(pages.st, p, snap, netplay_now(), pages.swap_prompt)) {
        pages.swap_prompt_up = true;
        np_open_modal("Swap seats?", true);
    }
    // No open flag is passed, so the modal has no close box and stays until Swap or Keep my seat
    // is pressed.
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(pages.swap_prompt.question);
    if (pages.swap_prompt.detail[0]) ImGui::TextUnformatted(pages.swap_prompt.detail);
    bool answered = false;
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
        netplay_swap_answer(pages.st, p, true, netplay_now());
        answered = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
        netplay_swap_answer(pages.st, p, false, netplay_now());
        answered = true;
    }
    // Either answer clears swap_prompt_up so the next request can be polled.
    if (answered) {
        pages.swap_prompt_up = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_view(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPages& pages = netplay_pages(m);
    NetplayPageState& st = pages.st;
    const NetplayProvider* p = netplay_provider(m);
    draw_view_size_control(m);
    if (!p) return;
    // Polling first lets every read below see this frame's provider state.
    if (p->poll) p->poll(p->user);
    np_error_upkeep(m, pages);
    const int offer = lobby_memcard_offer(m);
    // The card offer is resent every frame with -1 as the last argument; the P2 card icon is the
    // only place that passes 0 or 1 there.
    if (p->set_memcard_offer && offer >= 0) p->set_memcard_offer(p->user, offer, -1);
    // netplay_begin_match is called while the view goes on drawing this frame.
    if (p->match_started && p->match_started(p->user)) netplay_begin_match(m);

    // Without an in_lobby slot, being in the LAN room counts as being in a lobby.
    const bool in_lobby = p->in_lobby ? p->in_lobby(p->user) != 0 : st.in_lan_room;
    if (!in_lobby) {
        ImGui::TextColored(np_dim(theme), "Leaving lobby…");
        return;
    }
    MatchSnapshot snap;
    // One snapshot per frame feeds the seat tables, the settings dialog, the swap prompt and the
    // mods modal.
    netplay_match_snapshot(st, p, launcher_player_count(m), snap);
    const float avail = ImGui::GetContentRegionAvail().x;
    // At 920 px or more the seats and the 380 px side column sit side by side with a 20 px gap;
    // narrower, the side column stacks below at 320 px high.
    const bool wide = avail >= 920;
    // Transparent child backgrounds, popped after both children end.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("lobby_seats", ImVec2(wide ? avail - 400 : 0, wide ? 0 : 0),
                          false, wide ? 0 : ImGuiWindowFlags_AlwaysAutoResize))
        draw_lobby_seats(m, theme, p, snap);
    ImGui::EndChild();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : 320))) {
        // Lobby chat needs all three chat slots; otherwise a note takes the chat panel's place.
        if (p->chat_send && p->chat_count && p->chat_at) {
            NetplayChatPanel panel = {"lobby_chat",
                                      "CHAT",
                                      "Say hello — everyone in the room sees this.",
                                      "Message the lobby…",
                                      "Chat is not available in this room.",
                                      pages.lobby_chat,
                                      sizeof pages.lobby_chat,
                                      &pages.lobby_chat_seen,
                                      &pages.lobby_chat_focus};
            draw_lobby_chat(m, theme, netplay_chat_source(p, false), panel);
        } else {
            ImGui::TextColored(np_heading(theme), "CHAT");
            ImGui::TextColored(np_dim(theme), "This build does not have lobby chat.");
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();

    // The 520 px width is set only on the frame the dialog is about to open, so a user resize
    // afterwards holds.
    if (st.lobby_settings_open && !ImGui::IsPopupOpen("Lobby Settings")) ImGui::SetNextWindowSize(ImVec2(520, 0));
    np_open_modal("Lobby Settings", st.lobby_settings_open);
    if (ImGui::BeginPopupModal("Lobby Settings", &st.lobby_settings_open)) {
        draw_room_address(m, theme, p);
        ImGui::Dummy(ImVec2(0, 14));
        // The host flag from the snapshot decides whether the match settings can be edited.
        draw_match_settings(m, theme, p, snap.local_is_host);
        if (ImGui::Button("Close", ImVec2(120, 0))) st.lobby_settings_open = false;
        if (!st.lobby_settings_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    draw_swap_prompt(m, p, snap);
    draw_lobby_mods(m, theme, p, snap.local_is_host);
}

//-----------------------------------------------------------------------------
// [SECTION] Lobby footer
//-----------------------------------------------------------------------------

void draw_lobby_footer(LauncherModel* m, const LauncherTheme* theme, const ImVec2& origin, float height,
                       float width) {
    // The footer builds its own snapshot, so it only needs the provider and the page state.
    NetplayPages& pages = netplay_pages(m);
    NetplayPageState& st = pages.st;
    const NetplayProvider* p = netplay_provider(m);
    if (!p) return;
    MatchSnapshot snap;
    netplay_match_snapshot(st, p, launcher_player_count(m), snap);
    const bool host = snap.local_is_host;

    ImGui::SetCursorPos(origin);
    // The Leave Lobby button's four red colours are popped right after it.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    if (ImGui::Button("Leave Lobby", ImVec2(150, height))) {
        // netplay_leave_lobby leaves and returns the view to show next; clearing public_fetched
        // makes the next room fetch its public address again.
        launcher_set_view(m, netplay_leave_lobby(st, p));
        pages.public_fetched = false;
    }
    ImGui::PopStyleColor(4);

    ImGui::SetCursorPos(ImVec2(origin.x + 160, origin.y));
    // The host and a guest open the same dialog; only the label and tooltip differ.
    if (ImGui::Button(host ? "Settings" : "Room Info", ImVec2(130, height))) netplay_lobby_settings_open(st);
    np_tooltip(host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose");

    if (m->desc.mods) {
        ImGui::SetCursorPos(ImVec2(origin.x + 300, origin.y));
        // Offered only when the launcher has a mod host, matching the early return in
        // draw_lobby_mods.
        if (ImGui::Button(host ? "Mods" : "View Mods", ImVec2(130, height))) st.lobby_mods_open = true;
        np_tooltip(host ? "Pick the mods everyone in this lobby will run" : "See the mods the host has enabled for this lobby");
    }

    // The last 210 px of the footer belong to the PLAY button or to the text that stands in for
    // it.
    const float right = origin.x + width - 210;
    ImGui::SetCursorPos(ImVec2(right, origin.y));
    if (!host) {
        // Right-aligned: the text is wider than the PLAY button it stands in for.
        const char* waiting = "Waiting for the host to start…";
        const float text_w = ImGui::CalcTextSize(waiting).x;
        // The text starts at the PLAY column or far enough left to end at the footer's edge: width
        // 1000 from 0 puts right at 790, and text 300 wide starts at 700.
        ImGui::SetCursorPosX(std::min(right, origin.x + width - text_w));
        center_vertically(height, ImGui::GetTextLineHeight());
        ImGui::TextColored(np_dim(theme), "%s", waiting);
        return;
    }
    // A non-null blocker disables PLAY and becomes its tooltip.
    const char* blocker = netplay_play_blocker(snap);
    const bool play = draw_play_button("##lobby_play", "PLAY", ImVec2(210, height), blocker == nullptr, true);
    if (blocker) np_tooltip(blocker);
    // The match view opens only when the start call reports NETPLAY_START_BEGIN; any other result
    // leaves the lobby in place.
    if (play && !blocker && netplay_start_match(st, p, &m->settings) == NETPLAY_START_BEGIN) netplay_begin_match(m);
}
