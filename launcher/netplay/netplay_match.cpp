// netplay_match.cpp - the match snapshot, seat moves and automatic match timing.
#include "launcher/netplay/netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// [SECTION] Match snapshot

void netplay_match_snapshot(NetplayPageState& state, const NetplayProvider* provider,
                            int game_players, MatchSnapshot& out) {
    memset(&out, 0, sizeof out);
    if (!provider) return;
    void* user = provider->user;
    out.local_is_host = provider->is_host && provider->is_host(user) != 0;
    int members = provider->member_count ? provider->member_count(user) : 0;

    int lobby_max = provider->lobby_max_players ? provider->lobby_max_players(user) : 0;
    if (lobby_max > 1) {
        state.lobby_seats = lobby_max;
        out.player_seats = std::min(lobby_max, kNetplayMaxPlayerSeats);
    } else {
        int seats = state.lobby_seats >= 1 ? state.lobby_seats : netplay_lobby_seat_cap(game_players);
        out.player_seats = std::clamp(seats, 2, kNetplayMaxPlayerSeats);
    }

    if (provider->spectators_on && provider->spectators_on(user)) {
        int seats = provider->max_spectators ? provider->max_spectators(user) : 0;
        out.spectator_seats = std::clamp(seats, 0, kNetplayMaxSpectatorSeats);
        out.first_spectator_seat = provider->first_spectator_seat ? provider->first_spectator_seat(user) : 0;
        if (out.first_spectator_seat < 1) out.spectator_seats = 0;
    }

    if (provider->member_at) {
        for (int i = 0; i < members; ++i) {
            LobbyMemberInfo member;
            memset(&member, 0, sizeof member);
            if (!provider->member_at(user, i, &member)) continue;
            member.name[sizeof member.name - 1] = '\0';
            member.account_id[sizeof member.account_id - 1] = '\0';
            if (!member.spectator) {
                if (member.seat < 0 || member.seat >= kNetplayMaxPlayerSeats) continue;
                out.players[member.seat] = member;
                out.player_occupied[member.seat] = true;
            } else {
                int row = member.seat - out.first_spectator_seat;
                if (row < 0 || row >= out.spectator_seats) continue;
                out.spectators[row] = member;
                out.spectator_occupied[row] = true;
            }
        }
    }

    for (int seat = 0; seat < out.player_seats; ++seat) {
        if (!out.player_occupied[seat]) continue;
        ++out.seated_players;
        const LobbyMemberInfo& member = out.players[seat];
        if (member.is_host || member.has_mods) continue;
        size_t used = strlen(out.missing_mod_names);
        snprintf(out.missing_mod_names + used, sizeof out.missing_mod_names - used, "%s%s",
                 out.missing_mod_players ? ", " : "", member.name);
        ++out.missing_mod_players;
    }

    bool link = (provider->link_mode && provider->link_mode(user) == 1) ||
                (provider->link_mode_available && provider->link_mode_available(user) != 0);
    out.link_lobby = out.player_seats >= 4 && link;
}

// [SECTION] Seat moves

namespace {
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
    int row = seat - snap.first_spectator_seat;
    if (row >= 0 && row < snap.spectator_seats && snap.spectator_occupied[row]) {
        ref = {true, row};
        return true;
    }
    return false;
}

const LobbyMemberInfo& member_at(const MatchSnapshot& snap, SeatRef ref) {
    return ref.spectator ? snap.spectators[ref.row] : snap.players[ref.row];
}
}  // namespace

void netplay_seat_drop(NetplayPageState& state, const NetplayProvider* provider,
                       const MatchSnapshot& snap, int source_seat,
                       bool target_spectator_table, int target_seat) {
    if (!provider) return;
    void* user = provider->user;
    SeatRef source;
    if (source_seat == target_seat || !find_seat(snap, source_seat, source)) return;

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
    bool crossing = source.spectator || target_spectator_table;
    bool self = dragged.is_local != 0;
    bool host_can_spectate = provider->host_can_spectate && provider->host_can_spectate(user) != 0;

    if (snap.local_is_host && (!self || (crossing && host_can_spectate))) {
        if (provider->move_member && provider->move_member(user, source_seat, target_seat) != 0)
            snprintf(state.status, sizeof state.status, "Could not move %s to %s%d.", dragged.name, prefix,
                     target_number);
        return;
    }
    if (!self) return;

    bool host_into_spectators = (dragged.is_host && target_spectator_table) ||
                                (source.spectator && occupant && occupant->is_host);
    if (host_into_spectators && !host_can_spectate) {
        netplay_copy_text(state.status, sizeof state.status,
                          "This room cannot run the match with the host in the spectator table.");
        return;
    }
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
int netplay_clamp_input_prediction(int frames) { return std::clamp(frames, 2, 16); }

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
    if (q <= 0) return 4;
    return std::min(q + 3, 20);
}

int netplay_auto_input_prediction(int delay) {
    if (delay < 2) return 6;
    return std::min(delay + 4, 16);
}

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
    if (provider->set_rollback_enabled) provider->set_rollback_enabled(user, state.rollback_on ? 1 : 0);
    int rtt = netplay_highest_rtt(provider);
    if (!state.manual_delay && provider->set_input_delay) {
        state.input_delay = netplay_auto_input_delay(rtt, state.rollback_on);
        provider->set_input_delay(user, state.input_delay);
    }
    if (state.rollback_on && !state.manual_prediction && provider->set_input_prediction) {
        state.input_prediction = netplay_auto_input_prediction(state.input_delay);
        provider->set_input_prediction(user, state.input_prediction);
    }
}

NetplayStartResult netplay_start_match(NetplayPageState& state, const NetplayProvider* provider,
                                       const LauncherSettings* settings) {
    if (!provider) return NETPLAY_START_FAILED;
    void* user = provider->user;
    netplay_apply_match_timing(state, provider);
    if (provider->set_mods_ready) {
        bool ready = !provider->missing_mod_count || provider->missing_mod_count(user) == 0;
        provider->set_mods_ready(user, ready ? 1 : 0);
    }
    if (!provider->start_match || provider->start_match(user, settings) != 0) {
        netplay_copy_text(state.status, sizeof state.status,
                          "Could not start lobby (need at least two players, or server rejected start).");
        return NETPLAY_START_FAILED;
    }
    state.status[0] = '\0';
    if (provider->match_started && provider->match_started(user)) return NETPLAY_START_BEGIN;
    netplay_copy_text(state.status, sizeof state.status, "Starting match…");
    return NETPLAY_START_WAITING;
}
