// netplay_match.cpp - the match snapshot, seat moves and automatic match timing.
#include "launcher/netplay/netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// [SECTION] Match snapshot

void netplay_match_snapshot(NetplayPageState& state, const NetplayProvider* provider,
                            int game_players, MatchSnapshot& out) {
    memset(&out, 0, sizeof out);
    if (!provider) return;
    void* user = provider->user;
    // Host status is true only when the provider supplies is_host and it returns nonzero;
    // otherwise the local player is treated as a guest for the rest of the snapshot.
    out.local_is_host = provider->is_host && provider->is_host(user) != 0;
    int members = provider->member_count ? provider->member_count(user) : 0;

    // A reported size above 1 is stored in state.lobby_seats, so frames where the provider has no
    // answer keep the last known size instead of falling back.
    int lobby_max = provider->lobby_max_players ? provider->lobby_max_players(user) : 0;
    if (lobby_max > 1) {
        state.lobby_seats = lobby_max;
        out.player_seats = std::min(lobby_max, kNetplayMaxPlayerSeats);
    } else {
        // Fallback order: the remembered lobby size, else the cap netplay_lobby_seat_cap gives for
        // game_players. The clamp keeps at least two seats, so a stored 1 still shows P1 and P2.
        int seats = state.lobby_seats >= 1 ? state.lobby_seats : netplay_lobby_seat_cap(game_players);
        out.player_seats = std::clamp(seats, 2, kNetplayMaxPlayerSeats);
    }

    // The spectator table exists only while spectators are on. A first spectator seat below 1
    // empties it, so no spectator row can take a global seat number at or below zero.
    if (provider->spectators_on && provider->spectators_on(user)) {
        int seats = provider->max_spectators ? provider->max_spectators(user) : 0;
        out.spectator_seats = std::clamp(seats, 0, kNetplayMaxSpectatorSeats);
        out.first_spectator_seat = provider->first_spectator_seat ? provider->first_spectator_seat(user) : 0;
        if (out.first_spectator_seat < 1) out.spectator_seats = 0;
    }

    if (provider->member_at) {
        // member_count is read once before the loop; entries for which member_at fails are
        // skipped, not retried.
        for (int i = 0; i < members; ++i) {
            LobbyMemberInfo member;
            memset(&member, 0, sizeof member);
            if (!provider->member_at(user, i, &member)) continue;
            // The provider may fill these fields to the end, so the last byte is forced to a
            // terminator before any string use.
            member.name[sizeof member.name - 1] = '\0';
            member.account_id[sizeof member.account_id - 1] = '\0';
            if (!member.spectator) {
                // Players are stored by global seat number. Seats past kNetplayMaxPlayerSeats are
                // dropped, and a second member on the same seat overwrites the first.
                if (member.seat < 0 || member.seat >= kNetplayMaxPlayerSeats) continue;
                out.players[member.seat] = member;
                out.player_occupied[member.seat] = true;
            } else {
                // Spectator rows are relative to the first spectator seat. Example: first seat 4
                // and member seat 6 give row 2. With spectator_seats at 0, every spectator is
                // dropped.
                int row = member.seat - out.first_spectator_seat;
                if (row < 0 || row >= out.spectator_seats) continue;
                out.spectators[row] = member;
                out.spectator_occupied[row] = true;
            }
        }
    }

    // Only seats below player_seats are counted, so a member stored past the shown table is
    // neither seated nor checked for mods.
    for (int seat = 0; seat < out.player_seats; ++seat) {
        if (!out.player_occupied[seat]) continue;
        ++out.seated_players;
        const LobbyMemberInfo& member = out.players[seat];
        // The host and members who already have the mods never count as missing.
        if (member.is_host || member.has_mods) continue;
        // Appends to the name list, with ", " before every name but the first. Example: guests A
        // and B give "A, B" with missing_mod_players 2. snprintf truncates once the buffer is
        // full, but the count still rises.
        size_t used = strlen(out.missing_mod_names);
        snprintf(out.missing_mod_names + used, sizeof out.missing_mod_names - used, "%s%s",
                 out.missing_mod_players ? ", " : "", member.name);
        ++out.missing_mod_players;
    }

    // Link mode needs a table of at least four player seats, plus either a provider link mode of 1
    // or the provider reporting it available.
    bool link = (provider->link_mode && provider->link_mode(user) == 1) ||
                (provider->link_mode_available && provider->link_mode_available(user) != 0);
    out.link_lobby = out.player_seats >= 4 && link;
}

// [SECTION] Seat moves

namespace {
// Locates a member inside the snapshot: which table it is in and its row in that table.
struct SeatRef {
    bool spectator;
    int row;
};

// The member sitting at a global seat, looked up in the player table first.
bool find_seat(const MatchSnapshot& snap, int seat, SeatRef& ref) {
    if (seat >= 0 && seat < snap.player_seats && snap.player_occupied[seat]) {
        ref = {false, seat};
        return true;
    }
    // A seat counts as a spectator seat only if it is not an occupied player seat, because players
    // are checked first.
    int row = seat - snap.first_spectator_seat;
    if (row >= 0 && row < snap.spectator_seats && snap.spectator_occupied[row]) {
        ref = {true, row};
        return true;
    }
    return false;
}

// ref must come from a successful find_seat, which keeps row inside the table it names.
const LobbyMemberInfo& member_at(const MatchSnapshot& snap, SeatRef ref) {
    return ref.spectator ? snap.spectators[ref.row] : snap.players[ref.row];
}
}  // namespace

// Handles a drag of the member at source_seat onto target_seat; both are global seat numbers.
// state.status is written only when a step fails or is refused.
void netplay_seat_drop(NetplayPageState& state, const NetplayProvider* provider,
                       const MatchSnapshot& snap, int source_seat,
                       bool target_spectator_table, int target_seat) {
    if (!provider) return;
    void* user = provider->user;
    SeatRef source;
    // A drop onto its own seat, or a drag from an empty seat, does nothing.
    if (source_seat == target_seat || !find_seat(snap, source_seat, source)) return;

    // The target is turned into a row of the chosen table. Example: first spectator seat 4 and
    // target 5 give row 1, shown as S2 through target_number.
    int target_row = target_spectator_table ? target_seat - snap.first_spectator_seat : target_seat;
    int target_limit = target_spectator_table ? snap.spectator_seats : snap.player_seats;
    if (target_row < 0 || target_row >= target_limit) return;
    const bool* occupied = target_spectator_table ? snap.spectator_occupied : snap.player_occupied;
    const LobbyMemberInfo* occupant = nullptr;
    if (occupied[target_row])
        occupant = target_spectator_table ? &snap.spectators[target_row] : &snap.players[target_row];

    const LobbyMemberInfo& dragged = member_at(snap, source);
    const char* prefix = target_spectator_table ? "S" : "P";
    const int target_number = target_row + 1;
    // Crossing means either end of the move lies in the spectator table.
    bool crossing = source.spectator || target_spectator_table;
    bool self = dragged.is_local != 0;
    bool host_can_spectate = provider->host_can_spectate && provider->host_can_spectate(user) != 0;

    // The host moves any other member directly. The host moves itself this way only across tables,
    // and only when the room lets the host spectate. A nonzero move_member result is a failure.
    // Without move_member the drop is silently ignored.
    if (snap.local_is_host && (!self || (crossing && host_can_spectate))) {
        if (provider->move_member && provider->move_member(user, source_seat, target_seat) != 0)
            snprintf(state.status, sizeof state.status, "Could not move %s to %s%d.", dragged.name, prefix,
                     target_number);
        return;
    }
    // A guest, or a host whose own drag was not handled above, can only move itself.
    if (!self) return;

    // The host ends up watching in two cases: it is dragged into the spectator table, or a
    // spectator swaps onto the host's seat, which would send the host to the spectator row.
    bool host_into_spectators = (dragged.is_host && target_spectator_table) ||
                                (source.spectator && occupant && occupant->is_host);
    if (host_into_spectators && !host_can_spectate) {
        netplay_copy_text(state.status, sizeof state.status,
                          "This room cannot run the match with the host in the spectator table.");
        return;
    }
    // A missing take_seat is reported the same way as a refusal.
    if (!occupant) {
        if (!provider->take_seat || provider->take_seat(user, target_seat) != 0)
            snprintf(state.status, sizeof state.status, "Could not move to %s%d (seat refused by the host).",
                     prefix, target_number);
    } else if (provider->request_seat_swap) {
        if (provider->request_seat_swap(user, target_seat) != 0)
            snprintf(state.status, sizeof state.status, "Could not ask %s to swap seats.", occupant->name);
    } else if (crossing) {
        snprintf(state.status, sizeof state.status, "%s%d is taken.", prefix, target_number);
    }
}

// [SECTION] Match timing

int netplay_clamp_input_delay(int frames) { return std::clamp(frames, 2, 20); }
// Prediction uses the range 2–16, the same cap that netplay_auto_input_prediction applies.
int netplay_clamp_input_prediction(int frames) { return std::clamp(frames, 2, 16); }

// Rollback mode returns the delay of the first step whose bound exceeds the round trip. Example:
// 100 ms gives 6, and 260 ms or more gives 10.
int netplay_auto_input_delay(int rtt_ms, bool rollback) {
    if (rollback) {
        // Steps up with the round trip; the lobby's measure runs low, hence the floor of 3.
        static const struct { int below_ms, delay; } kSteps[] = {
            {50, 3}, {80, 4}, {120, 6}, {160, 7}, {200, 8}, {260, 9}};
        for (const auto& step : kSteps)
            if (rtt_ms < step.below_ms) return step.delay;
        return 10;
    }
    // Delay-sync waits out the round trip in 33 ms steps (two frames at 60 Hz) plus a 3-frame jitter pad.
    int q = (rtt_ms + 32) / 33;
    // Only round trips of 0 ms or less reach this branch. Example: 100 ms gives q = 132/33 = 4 and
    // a delay of 7, while 700 ms gives 21 + 3, capped at 20.
    if (q <= 0) return 4;
    return std::min(q + 3, 20);
}

// Prediction is the delay plus four, capped at 16. Example: delay 6 gives 10. A delay below 2
// falls back to 6.
int netplay_auto_input_prediction(int delay) {
    if (delay < 2) return 6;
    return std::min(delay + 4, 16);
}

// Returns the highest latency among remote members. The local member is skipped, and the result is
// 0 when there are none, when the provider lacks the callbacks, or when every latency is negative.
int netplay_highest_rtt(const NetplayProvider* provider) {
    if (!provider || !provider->member_count || !provider->member_at) return 0;
    int highest = 0;
    int count = provider->member_count(provider->user);
    for (int i = 0; i < count; ++i) {
        LobbyMemberInfo member;
        memset(&member, 0, sizeof member);
        if (!provider->member_at(provider->user, i, &member) || member.is_local) continue;
        highest = std::max(highest, member.latency_ms);
    }
    return highest;
}

void netplay_apply_match_timing(NetplayPageState& state, const NetplayProvider* provider) {
    if (!provider) return;
    void* user = provider->user;
    // The rollback flag is sent first and on every call, even when delay and prediction are both
    // manual.
    if (provider->set_rollback_enabled) provider->set_rollback_enabled(user, state.rollback_on ? 1 : 0);
    int rtt = netplay_highest_rtt(provider);
    if (!state.manual_delay && provider->set_input_delay) {
        // A manual delay is neither recomputed nor re-sent here.
        state.input_delay = netplay_auto_input_delay(rtt, state.rollback_on);
        provider->set_input_delay(user, state.input_delay);
    }
    // Prediction is derived from state.input_delay, which holds either the delay just computed or
    // the player's manual value. With rollback off it is left untouched.
    if (state.rollback_on && !state.manual_prediction && provider->set_input_prediction) {
        state.input_prediction = netplay_auto_input_prediction(state.input_delay);
        provider->set_input_prediction(user, state.input_prediction);
    }
}

NetplayStartResult netplay_start_match(NetplayPageState& state, const NetplayProvider* provider,
                                       const LauncherSettings* settings) {
    if (!provider) return NETPLAY_START_FAILED;
    void* user = provider->user;
    // Timing is pushed before start_match, so the provider starts with the current delay and
    // prediction.
    netplay_apply_match_timing(state, provider);
    if (provider->set_mods_ready) {
        // Mods count as ready when the provider cannot report a missing count, or reports zero.
        bool ready = !provider->missing_mod_count || provider->missing_mod_count(user) == 0;
        provider->set_mods_ready(user, ready ? 1 : 0);
    }
    // A missing start_match is treated the same as a nonzero result.
    if (!provider->start_match || provider->start_match(user, settings) != 0) {
        netplay_copy_text(state.status, sizeof state.status,
                          "Could not start lobby (need at least two players, or server rejected start).");
        return NETPLAY_START_FAILED;
    }
    state.status[0] = '\0';
    // If the match is already running, the status stays empty and the caller can begin at once.
    if (provider->match_started && provider->match_started(user)) return NETPLAY_START_BEGIN;
    netplay_copy_text(state.status, sizeof state.status, "Starting match…");
    // Copying the text into status_success makes np_status_color draw this status in the success
    // colour instead of the error colour.
    netplay_copy_text(state.status_success, sizeof state.status_success, state.status);
    return NETPLAY_START_WAITING;
}

const char* netplay_play_blocker(const MatchSnapshot& snapshot) {
    // Seats are checked before mods. nullptr means nothing blocks play.
    if (snapshot.seated_players < 2) return "Waiting for another player to join";
    if (snapshot.missing_mod_players > 0) return "Waiting for every player to install this lobby's mods";
    return nullptr;
}

// [SECTION] Seat swaps

static constexpr double kSwapDeclineSeconds = 30.0;

// Polled each frame. The prompt is zeroed first, and the result is true only when a request should
// be shown to the player.
bool netplay_swap_poll(NetplayPageState& state, const NetplayProvider* provider, const MatchSnapshot& snapshot,
                       double now, NetplaySwapPrompt& prompt) {
    memset(&prompt, 0, sizeof prompt);
    if (!provider || !provider->swap_request) return false;
    char name[64] = "";
    int seat = -1;
    if (!provider->swap_request(provider->user, name, sizeof name, &seat)) return false;
    name[sizeof name - 1] = '\0';
    // Inside the window opened by a decline, new requests are refused automatically and never
    // shown.
    if (now < state.swap_declined_until) {
        if (provider->answer_swap_request) provider->answer_swap_request(provider->user, 0);
        return false;
    }
    snprintf(prompt.question, sizeof prompt.question, "%s wants to swap seats with you.",
             name[0] ? name : "Another player");
    // Seat numbers from the first spectator seat on only mean spectators when the lobby has any.
    if (seat >= 0 && snapshot.spectator_seats > 0 && seat >= snapshot.first_spectator_seat)
        snprintf(prompt.detail, sizeof prompt.detail,
                 "They are watching from S%d; you would move there and they would take your seat.",
                 seat - snapshot.first_spectator_seat + 1);
    else if (seat >= 0)
        snprintf(prompt.detail, sizeof prompt.detail, "They are in P%d; you would move there.", seat + 1);
    return true;
}

void netplay_swap_answer(NetplayPageState& state, const NetplayProvider* provider, bool swap, double now) {
    if (provider && provider->answer_swap_request) provider->answer_swap_request(provider->user, swap ? 1 : 0);
    // Only a refusal opens the window; accepting leaves any earlier window as it was.
    if (!swap) state.swap_declined_until = now + kSwapDeclineSeconds;
}

int netplay_swap_decline_seconds(const NetplayPageState& state, double now) {
    if (now >= state.swap_declined_until) return 0;
    // Rounds up to whole seconds. Example: 12.3 s left shows 13, and 0 is returned once the window
    // has passed.
    return static_cast<int>(state.swap_declined_until - now) + 1;
}

// [SECTION] Lobby list rows

void netplay_lobby_row(const LobbyInfo& lobby, NetplayLobbyRow& row) {
    char name[sizeof lobby.name];
    netplay_copy_text(name, sizeof name, lobby.name);   // a provider may fill the field to its end
    // A lobby_type of 1 selects the link marks, which combine with the locked mark.
    const bool link = lobby.lobby_type == 1;
    const char* marks = link && lobby.locked ? "  [Tandemo] [locked]"
                        : link               ? "  [Tandemo]"
                        : lobby.locked       ? "  [locked]"
                                             : "";
    std::string label = std::string(name[0] ? name : "Unnamed lobby") + marks;
    netplay_copy_text(row.label, sizeof row.label, label.c_str());
    snprintf(row.players, sizeof row.players, "%d/%d", lobby.players_seated, lobby.player_seats);
    if (lobby.spectators_allowed && lobby.spectator_seats > 0)
        snprintf(row.spectators, sizeof row.spectators, "%d/%d", lobby.spectators_present, lobby.spectator_seats);
    else
        snprintf(row.spectators, sizeof row.spectators, "No");
    // A negative latency means none was measured, and is shown as a dash.
    if (lobby.latency_ms < 0)
        snprintf(row.latency, sizeof row.latency, "—");
    else
        snprintf(row.latency, sizeof row.latency, "%d ms", lobby.latency_ms);
}

// [SECTION] Lobby mods (guest)

const char* netplay_lobby_mod_state(const LobbyModInfo& entry, int download_percent) {
    // A progress of -2 marks a failed download and takes precedence over the provider's own state
    // text.
    if (download_percent == -2) return "download failed";
    if (entry.state_text[0]) return entry.state_text;
    return entry.installed ? "" : "not installed";
}

void netplay_guest_mods(const NetplayProvider* provider, NetplayGuestMods& out) {
    // Defaults: progress -1 means no download is running. Downloads are assumed supported unless
    // the provider says otherwise.
    out = NetplayGuestMods{};
    out.progress = -1;
    out.downloads = true;
    if (!provider) return;
    void* user = provider->user;
    out.count = provider->lobby_mod_count ? provider->lobby_mod_count(user) : 0;
    out.missing = provider->missing_mod_count ? provider->missing_mod_count(user) : 0;
    if (provider->mod_download_progress) out.progress = provider->mod_download_progress(user);
    if (provider->mod_downloads_supported) out.downloads = provider->mod_downloads_supported(user) != 0;
    if (provider->lobby_mod_at) {
        for (int i = 0; i < out.count; ++i) {
            LobbyModInfo entry;
            memset(&entry, 0, sizeof entry);
            // Only mods not yet installed are inspected. other_dump is set when any of them has
            // "image" in its state text.
            if (!provider->lobby_mod_at(user, i, &entry) || entry.installed) continue;
            entry.state_text[sizeof entry.state_text - 1] = '\0';
            if (strstr(entry.state_text, "image")) out.other_dump = true;
        }
    }
    // Progress 0–99 counts as in flight and hides the download button; -1 or 100 shows it again.
    const bool downloading = out.progress >= 0 && out.progress <= 99;
    if (out.missing > 0 && out.downloads && !downloading)
        out.download_label = out.missing > 1 ? "Download All" : "Download";
}

void netplay_download_all(NetplayPageState& state, const NetplayProvider* provider) {
    if (!provider) return;
    // A missing download_all_mods is reported like a failed start. Success clears any earlier
    // message.
    if (!provider->download_all_mods || provider->download_all_mods(provider->user) != 0)
        netplay_copy_text(state.mods_error, sizeof state.mods_error,
                          "The download did not start. Leave and re-join to be offered these mods, or install "
                          "them yourself.");
    else
        state.mods_error[0] = '\0';
}

void netplay_download_mod(NetplayPageState& state, const NetplayProvider* provider, int index,
                          const char* display_name) {
    if (!provider) return;
    // A missing download_mod counts as a generic failure (-1). A result of -2 means another
    // download is busy.
    int result = provider->download_mod ? provider->download_mod(provider->user, index) : -1;
    if (result == 0)
        state.mods_error[0] = '\0';
    else if (result == -2)
        snprintf(state.mods_error, sizeof state.mods_error, "Already downloading — let it finish, then get %s.",
                 display_name);
    else
        snprintf(state.mods_error, sizeof state.mods_error, "Could not start the download for %s.", display_name);
}

void netplay_match_settings_read(NetplayPageState& state, const NetplayProvider* provider, bool host) {
    // The host reads only once, until match_settings_read is cleared by leaving or by opening
    // lobby settings. A guest re-reads on every call, so it follows the host's values.
    if (!provider || (host && state.match_settings_read)) return;
    void* user = provider->user;
    if (provider->input_delay) state.input_delay = netplay_clamp_input_delay(provider->input_delay(user));
    if (provider->input_prediction)
        state.input_prediction = netplay_clamp_input_prediction(provider->input_prediction(user));
    if (provider->rollback_enabled) state.rollback_on = provider->rollback_enabled(user) != 0;
    state.match_settings_read = true;
}

void netplay_seat_row(const MatchSnapshot& snap, const NetplayProvider* provider, bool spectator_table, int row,
                      NetplaySeatRow& out) {
    out = NetplaySeatRow{};
    const int seats = spectator_table ? snap.spectator_seats : snap.player_seats;
    const bool in_range = row >= 0 && row < seats;
    // Out-of-range rows are drawn as empty seats rather than read past the table.
    out.occupied = in_range && (spectator_table ? snap.spectator_occupied[row] : snap.player_occupied[row]);
    const LobbyMemberInfo* member = out.occupied ? (spectator_table ? &snap.spectators[row] : &snap.players[row])
                                                 : nullptr;
    const bool host = snap.local_is_host;
    const bool has = provider != nullptr;
    if (member) {
        // The host can drag anyone when move_member exists. Any player can drag its own row when
        // taking or swapping seats is available.
        out.draggable = (host && has && provider->move_member) ||
                        (member->is_local && has && (provider->take_seat || provider->request_seat_swap));
        out.status = member->is_host ? "Host" : spectator_table ? "Watching" : "Connected";
    } else {
        out.status = "Waiting";
    }
    // A dash is shown for empty seats, for the local player and for unmeasured latency.
    if (!member || member->is_local || member->latency_ms < 0)
        snprintf(out.latency, sizeof out.latency, "—");
    else
        snprintf(out.latency, sizeof out.latency, "%d ms", member->latency_ms);

    out.can_kick = host && member && !member->is_host && has && provider->kick;
    // The tooltip names the first reason that applies: not host, empty seat, host target, then a
    // missing kick callback.
    out.kick_tooltip = out.can_kick ? "Kick player"
                       : !host      ? "Only the host can kick"
                       : !member    ? (spectator_table ? "Open seat" : "Open slot")
                       : member->is_host ? "Cannot kick the host"
                                         : "Kick unavailable";
}

NetplayView netplay_leave_lobby(NetplayPageState& state, const NetplayProvider* provider) {
    // Lobby-local state is reset. With lobby_seats at 0, the next snapshot falls back to the
    // game's seat cap, and match settings are read afresh in the next lobby.
    state.in_lan_room = false;
    state.lobby_settings_open = false;
    state.lobby_mods_open = false;
    state.lobby_seats = 0;
    state.match_settings_read = false;
    if (provider && provider->leave_lobby) provider->leave_lobby(provider->user);
    state.lobby_list_requested = false;
    return NETPLAY_VIEW_BROWSER;
}

void netplay_lobby_settings_open(NetplayPageState& state) {
    // Clearing the flag forces the next netplay_match_settings_read to refresh, even for the host,
    // so the dialog opens with the provider's current values.
    state.match_settings_read = false;
    state.lobby_settings_open = true;
}
