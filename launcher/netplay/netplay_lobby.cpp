// netplay_lobby.cpp - error codes, names, joining, local addresses, region
// flags and the blocked-list upkeep.
#include "launcher/netplay/netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Writes text into out as a terminated string and cuts it to fit size. A null text is written as
// an empty string. A null out or a size of zero writes nothing, so callers can pass buffers they
// have not checked.
void netplay_copy_text(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    snprintf(out, size, "%s", text ? text : "");
}

// Example: 0 players gives 2, 1 gives 2, 5 gives 5 and 12 gives 8. A negative count is raised to 1
// by the first clamp and then to 2 by the second.
int netplay_lobby_seat_cap(int game_players) {
    // Zero is treated as two players. The first clamp keeps the value at 1 to 8 before the seat
    // range is applied.
    int players = game_players == 0 ? 2 : std::clamp(game_players, 1, 8);
    return std::clamp(players, 2, 8);
}

// The field size is taken from the array type, so only real char arrays can be passed, not
// pointers.
template <size_t N> static void set_text(char (&field)[N], const char* text) {
    netplay_copy_text(field, N, text);
}

// A null pointer and an empty string are treated as the same thing.
static bool is_empty(const char* text) { return !text || !*text; }

// [SECTION] Error codes

namespace {
// Chooses what a matched code changes. NAME reopens the player-name dialog, LOBBY_NAME reopens the
// host dialog, COOLDOWN builds its text at run time, and STATUS just shows the row text.
enum ErrorEffect { EFFECT_STATUS, EFFECT_NAME, EFFECT_LOBBY_NAME, EFFECT_COOLDOWN };
struct ErrorRow {
    const char* code;
    ErrorEffect effect;
    const char* text;
};
// Searched from the top, and the first exact match wins. The cooldown row has no text because its
// message comes from the provider's automatch error or a built-in fallback.
const ErrorRow kErrorTable[] = {
    {"name_rejected", EFFECT_NAME, "That name can't be used. Please pick another one."},
    {"lobby_name_rejected", EFFECT_LOBBY_NAME, "That lobby name can't be used. Please rename the lobby."},
    {"password_invalid", EFFECT_STATUS, "That password can't be used. Use a shorter one without control characters."},
    {"need_players", EFFECT_STATUS, "Need two players before starting."},
    {"missing_endpoints", EFFECT_STATUS, "Peer connection info missing — have guests rejoin, then retry Play."},
    {"relay_unavailable", EFFECT_STATUS,
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", EFFECT_STATUS, "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", EFFECT_STATUS, "Only the host can start the match."},
    {"not_all_ready", EFFECT_STATUS,
     "Lobby server is outdated (ready gate). Retry Play, or redeploy vormel-net-server main."},
    {"connect_timeout_ice", EFFECT_STATUS,
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan", EFFECT_STATUS,
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", EFFECT_STATUS, "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", EFFECT_STATUS,
     "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", EFFECT_STATUS, "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", EFFECT_STATUS,
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", EFFECT_STATUS, "Game version does not match the lobby."},
    {"game_mismatch", EFFECT_STATUS, "This lobby is for a different game."},
    {"peer_needs_mods", EFFECT_STATUS,
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", EFFECT_STATUS,
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", EFFECT_STATUS,
     "Too many mods installed to announce to the lobby. Remove some and try again."},
    {"cooldown", EFFECT_COOLDOWN, nullptr},
};
}  // namespace

// Returns false when no provider, no error_code callback or no pending code is present, and the
// page is left unchanged. A code not in the table is shown raw after "Lobby error:", so new server
// codes still reach the user.
bool netplay_error_message(NetplayPageState& state, const NetplayProvider* provider,
                           char* player_name, size_t player_name_size) {
    if (!provider || !provider->error_code) return false;
    const char* code = provider->error_code(provider->user);
    if (is_empty(code)) return false;

    const ErrorRow* row = nullptr;
    for (const ErrorRow& candidate : kErrorTable)
        if (strcmp(candidate.code, code) == 0) {
            row = &candidate;
            break;
        }
    if (!row) {
        snprintf(state.status, sizeof state.status, "Lobby error: %s", code);
    } else if (row->effect == EFFECT_NAME) {
        set_text(state.name_error, row->text);
        // Clears the rejected name and sets both dialog flags. The user is then prompted again
        // instead of keeping a name the server refused.
        netplay_copy_text(player_name, player_name_size, "");
        state.name_dialog_open = true;
        state.name_prompted = true;
    } else if (row->effect == EFFECT_LOBBY_NAME) {
        set_text(state.lobby_name_error, row->text);
        state.host_lobby_open = true;
    } else if (row->effect == EFFECT_COOLDOWN) {
        // When the provider has no automatch reason, or the reason is empty, the text falls back
        // to the fixed cooldown label.
        const char* why = provider->automatch_error ? provider->automatch_error(provider->user) : nullptr;
        snprintf(state.status, sizeof state.status, "Matchmaking: %s",
                 is_empty(why) ? "Cooldown For Declining" : why);
    } else {
        set_text(state.status, row->text);
    }
    // The code is cleared only when the provider offers clear_error. Without that callback, the
    // same code is handled again on the next call.
    if (provider->clear_error) provider->clear_error(provider->user);
    return true;
}

// [SECTION] Names

static bool signed_in_with_name(const NetplayProvider* provider) {
    // Each needed callback must exist. A sign-in state of 2 is the only state treated as signed in
    // here, and the account name must also be non-empty.
    if (!provider || !provider->sign_in_state || !provider->account_name) return false;
    if (provider->sign_in_state(provider->user) != 2) return false;
    return !is_empty(provider->account_name(provider->user));
}

const char* netplay_display_name(const NetplayProvider* provider, const char* player_name) {
    // A signed-in account name takes priority over the local player name.
    if (signed_in_with_name(provider)) return provider->account_name(provider->user);
    return player_name ? player_name : "";
}

// The lobby name follows the player name only when it is empty or still equals the old default.
// Example: player "Ann" with lobby "Ann's Lobby" renamed to "Bo" gives "Bo's Lobby", while a
// custom lobby name is kept as it is.
void netplay_rename_player(char* player_name, size_t player_name_size,
                           char* lobby_name, size_t lobby_name_size, const char* new_name) {
    char default_lobby[96];
    // Built before the rename, because the old default must be compared against the old player
    // name.
    snprintf(default_lobby, sizeof default_lobby, "%s's Lobby", player_name);
    bool follows = lobby_name[0] == '\0' || strcmp(lobby_name, default_lobby) == 0;
    netplay_copy_text(player_name, player_name_size, new_name);
    if (follows) snprintf(lobby_name, lobby_name_size, "%s's Lobby", player_name);
}

// Requires sign_in_state as well as begin_sign_in, so callers that see true can call sign_in_state
// without checking it.
bool netplay_sign_in_available(const NetplayProvider* provider) {
    return provider && provider->sign_in_state && provider->begin_sign_in && provider->sign_in_available &&
           provider->sign_in_available(provider->user) != 0;
}

// Missing provider or callback reads as state 0.
int netplay_sign_in_state(const NetplayProvider* provider) {
    return provider && provider->sign_in_state ? provider->sign_in_state(provider->user) : 0;
}

NetplayView netplay_choose_lan(NetplayPageState& state) {
    state.mode = NETPLAY_MODE_LAN;
    state.lobby_list_requested = false;
    state.status[0] = '\0';
    return NETPLAY_VIEW_BROWSER;
}

// Clears the list request so the browser asks for a fresh lobby list. The "Connecting" status set
// here is later cleared or replaced by netplay_browser_status_upkeep.
static NetplayView go_online(NetplayPageState& state) {
    state.mode = NETPLAY_MODE_ONLINE;
    state.lobby_list_requested = false;
    set_text(state.status, "Connecting to lobby server…");
    return NETPLAY_VIEW_BROWSER;
}

NetplayView netplay_choose_online(NetplayPageState& state, const NetplayProvider* provider) {
    // The sign-in view is shown only when sign-in is offered and the state is not 2. Without
    // sign-in support the page goes straight online.
    if (netplay_sign_in_available(provider) && netplay_sign_in_state(provider) != 2) return NETPLAY_VIEW_SIGN_IN;
    return go_online(state);
}

// Lets the provider advance its sign-in work before the state is read. The page moves to the
// browser only once the state reaches 2.
NetplayView netplay_sign_in_poll(NetplayPageState& state, const NetplayProvider* provider) {
    if (provider && provider->poll) provider->poll(provider->user);
    return netplay_sign_in_state(provider) == 2 ? go_online(state) : NETPLAY_VIEW_SIGN_IN;
}

// Reports how long condition has held. Example: true first at now=10 gives 0, true again at now=13
// gives 3, and any false resets the clock to 0.
double netplay_wait_clock(NetplayWaitClock& clock, bool condition, double now) {
    if (!condition) {
        clock.running = false;
        return 0;
    }
    if (!clock.running) {
        clock.running = true;
        clock.since = now;
    }
    return now - clock.since;
}

bool netplay_player_name_save(NetplayPageState& state, const NetplayProvider* provider,
                              char* player_name, size_t player_name_size) {
    static const char kRejected[] = "That name can't be used. Please pick another one.";
    // An empty edit is refused without an error message.
    if (state.name_edit[0] == '\0') return false;
    if (provider && provider->name_rejected && provider->name_rejected(provider->user, state.name_edit)) {
        set_text(state.name_error, kRejected);
        return false;
    }
    // Safe to call sign_in_state directly here, because netplay_sign_in_available already requires
    // that callback.
    bool signed_in = netplay_sign_in_available(provider) && provider->sign_in_state(provider->user) == 2;
    // Signed-out users rename the local player, which may also carry the lobby name along.
    // Signed-in users only send the edit to the provider, so the local player_name buffer is left
    // unchanged.
    if (!signed_in) {
        netplay_rename_player(player_name, player_name_size, state.lobby_name, sizeof state.lobby_name,
                              state.name_edit);
        if (provider && provider->set_player_name) provider->set_player_name(provider->user, player_name);
    } else {
        // Signed-in names get the extra display-name check as well as the general name check
        // above.
        if (provider->display_name_rejected && provider->display_name_rejected(provider->user, state.name_edit)) {
            set_text(state.name_error, kRejected);
            return false;
        }
        if (provider->set_player_name) provider->set_player_name(provider->user, state.name_edit);
    }
    state.name_dialog_open = false;
    state.name_error[0] = '\0';
    return true;
}

// [SECTION] Joining

bool netplay_port_text_valid(const char* text) {
    // Accepts only decimal digits in 1..65535. Example: "080" is 80 and valid, while "0", "65536",
    // "" and "12a" are not. Checking after each digit stops the long from growing past the limit
    // on long input.
    if (is_empty(text)) return false;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > 65535) return false;
    }
    return value >= 1;
}

bool netplay_join_direct_ready(const NetplayPageState& state) {
    return state.direct_host[0] != '\0' && netplay_port_text_valid(state.direct_port);
}

// Shown whenever the bind-address callback is missing or returns nonzero.
static constexpr char kNoBindPort[] = "No free UDP port near 7778. Try again.";

// The bind address must be fetched before every join, and any failure puts kNoBindPort in the
// status.
static bool get_bind_address(NetplayPageState& state, NetplayBindAddressFn bind_address, char (&out)[64]) {
    if (!bind_address || bind_address(out, sizeof out) != 0) {
        set_text(state.status, kNoBindPort);
        return false;
    }
    return true;
}

// A successful join into a listed lobby: LAN ids carry the room address.
static void entered_listed_lobby(NetplayPageState& state, const LobbyInfo& lobby, int game_players) {
    if (strncmp(lobby.id, "lan:", 4) == 0) {
        state.in_lan_room = true;
        set_text(state.room_address, lobby.id + 4);
    } else {
        state.in_lan_room = false;
        state.room_address[0] = '\0';
    }
    // A listed seat count below 2 is replaced by the seat cap of the local game.
    state.lobby_seats = lobby.player_seats >= 2 ? lobby.player_seats : netplay_lobby_seat_cap(game_players);
    // Cleared so that the match settings of the new room are read again.
    state.match_settings_read = false;
}

static bool read_selected_lobby(NetplayPageState& state, const NetplayProvider* provider, LobbyInfo& lobby) {
    // Reset first so that fields the provider does not fill read as zero.
    lobby = LobbyInfo{};
    if (!provider->lobby_at || !provider->lobby_at(provider->user, state.selected_lobby, &lobby)) {
        set_text(state.status, "Selected lobby is no longer available.");
        return false;
    }
    // Forces a terminator, because the id is later used as a C string in strncmp and the join
    // call.
    lobby.id[sizeof lobby.id - 1] = '\0';
    return true;
}

void netplay_join_selected(NetplayPageState& state, const NetplayProvider* provider,
                           NetplayBindAddressFn bind_address, int game_players) {
    if (!provider) return;
    if (state.selected_lobby < 0) {
        set_text(state.status, "Select a lobby from the server list.");
        return;
    }
    LobbyInfo lobby;
    if (!read_selected_lobby(state, provider, lobby)) return;
    // A locked lobby opens the password dialog with an empty password. The join itself then
    // happens in netplay_join_with_password.
    if (lobby.locked) {
        state.join_password[0] = '\0';
        state.join_lobby_open = true;
        return;
    }
    char bind[64];
    if (!get_bind_address(state, bind_address, bind)) return;
    // A missing join_lobby callback counts as -1, the generic failure. Result -3 gets its own
    // message and every other nonzero result gets the generic one.
    int result = provider->join_lobby ? provider->join_lobby(provider->user, lobby.id, "", bind) : -1;
    if (result == 0)
        entered_listed_lobby(state, lobby, game_players);
    else if (result == -3)
        set_text(state.status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    else
        set_text(state.status, "Could not join lobby.");
}

bool netplay_join_with_password(NetplayPageState& state, const NetplayProvider* provider,
                                NetplayBindAddressFn bind_address, int game_players) {
    if (!provider) return false;
    LobbyInfo lobby;
    if (!read_selected_lobby(state, provider, lobby)) return false;
    char bind[64];
    if (!get_bind_address(state, bind_address, bind)) return false;
    // Same flow as netplay_join_selected, but it sends the typed password. On success it also
    // closes the dialog and clears the status.
    int result = provider->join_lobby ? provider->join_lobby(provider->user, lobby.id, state.join_password, bind) : -1;
    if (result == 0) {
        entered_listed_lobby(state, lobby, game_players);
        state.status[0] = '\0';
        state.join_lobby_open = false;
        return true;
    }
    set_text(state.status, result == -2   ? "Incorrect password."
                           : result == -3 ? "No LAN/Direct IP lobby at that address."
                                          : "Could not join lobby.");
    return false;
}

bool netplay_join_direct(NetplayPageState& state, const NetplayProvider* provider,
                         NetplayBindAddressFn bind_address, int game_players) {
    // Does nothing unless a host is typed and the port text is valid.
    if (!provider || !netplay_join_direct_ready(state)) return false;
    char lobby_id[96];
    // Builds the same "lan:host:port" id form that listed LAN lobbies use.
    snprintf(lobby_id, sizeof lobby_id, "lan:%s:%s", state.direct_host, state.direct_port);
    char bind[64];
    if (!get_bind_address(state, bind_address, bind)) return false;
    int result =
        provider->join_lobby ? provider->join_lobby(provider->user, lobby_id, state.direct_password, bind) : -1;
    if (result == 0) {
        state.in_lan_room = true;
        snprintf(state.room_address, sizeof state.room_address, "%s:%s", state.direct_host, state.direct_port);
        // A direct join has no lobby record to read seats from, so the local game's seat cap is
        // used.
        state.lobby_seats = netplay_lobby_seat_cap(game_players);
        state.match_settings_read = false;
        state.status[0] = '\0';
        state.join_direct_open = false;
        return true;
    }
    // -2 is shown as a wrong password and -3 as no reply. Any other nonzero result is shown as a
    // general refusal.
    set_text(state.status,
             result == -2   ? "Incorrect password."
             : result == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                              "forwarded, and the firewall allows the game port."
                            : "Could not join (lobby full, already started, or game/version mismatch).");
    return false;
}

// Rebuilds the address list, then chooses which address to advertise. The preferred address wins,
// then the current advertised one, and otherwise the first address in the list.
void netplay_local_addresses(NetplayPageState& state, const NetplayProvider* provider) {
    if (!provider) return;
    state.local_address_count = 0;
    if (provider->local_address_at) {
        // Asks for index 0 upward and stops at the first index the provider refuses. Empty
        // addresses are skipped and duplicates are dropped, so the count never goes past
        // kNetplayMaxLocalAddresses.
        for (int i = 0; i < kNetplayMaxLocalAddresses; ++i) {
            LocalAddressInfo info{};
            if (!provider->local_address_at(provider->user, i, &info)) break;
            // Forces terminators before the strings are compared or copied.
            info.address[63] = '\0';
            info.label[63] = '\0';
            if (info.address[0] == '\0') continue;
            bool listed = false;
            for (int k = 0; k < state.local_address_count; ++k)
                listed = listed || strcmp(state.local_addresses[k].address, info.address) == 0;
            if (!listed) state.local_addresses[state.local_address_count++] = info;
        }
    }
    // The single-address callback is used only as a fallback when the indexed callback gave
    // nothing.
    if (state.local_address_count == 0 && provider->local_address) {
        char address[64] = "";
        if (provider->local_address(provider->user, address, sizeof address) && address[0]) {
            LocalAddressInfo& entry = state.local_addresses[state.local_address_count++];
            entry = LocalAddressInfo{};
            netplay_copy_text(entry.address, sizeof entry.address, address);
            netplay_copy_text(entry.label, sizeof entry.label, "Local network");
        }
    }
    // With no address, "Unavailable" is advertised, which also makes netplay_create_lobby_ready
    // refuse to host.
    if (state.local_address_count == 0) {
        set_text(state.advertised_address, "Unavailable");
        return;
    }
    // If the wanted address is no longer listed, the first entry is used.
    const char* want = state.preferred_address[0] ? state.preferred_address : state.advertised_address;
    const LocalAddressInfo* chosen = &state.local_addresses[0];
    for (int k = 0; k < state.local_address_count; ++k)
        if (strcmp(state.local_addresses[k].address, want) == 0) {
            chosen = &state.local_addresses[k];
            break;
        }
    // The chosen address is copied once, then written to both the advertised and the preferred
    // fields.
    char address[64];
    set_text(address, chosen->address);
    set_text(state.advertised_address, address);
    set_text(state.preferred_address, address);
}

// [SECTION] Region flags

RegionFlag netplay_region_flag(const char* code, bool colour_emoji_backend,
                               bool (*sheet_has_flag)(char first, char second)) {
    RegionFlag flag{};
    flag.kind = REGION_FLAG_NONE;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!code || !letter(code[0]) || !letter(code[1])) return flag;
    auto upper = [](char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; };
    char a = upper(code[0]);
    char b = upper(code[1]);
    // Emoji output is used when the backend draws colour emoji or the sheet callback says it has
    // this pair. Otherwise a bracketed text tag such as "[US]" is produced.
    if (colour_emoji_backend || (sheet_has_flag && sheet_has_flag(a, b))) {
        // Regional indicator symbols U+1F1E6..U+1F1FF share their first three UTF-8 bytes.
        const unsigned char lead[3] = {0xF0, 0x9F, 0x87};
        unsigned char* out = reinterpret_cast<unsigned char*>(flag.text);
        for (int i = 0; i < 2; ++i) {
            memcpy(out + 4 * i, lead, 3);
            // Each letter becomes its own 4-byte symbol, with the last byte offset from 'A'.
            // Example: 'U' is 20, which gives 0xA6+20 = 0xBA.
            out[4 * i + 3] = static_cast<unsigned char>(0xA6 + ((i ? b : a) - 'A'));
        }
        snprintf(flag.tooltip, sizeof flag.tooltip, "%c%c", a, b);
        flag.kind = REGION_FLAG_EMOJI;
    } else {
        snprintf(flag.text, sizeof flag.text, "[%c%c]", a, b);
        flag.kind = REGION_FLAG_TEXT;
    }
    return flag;
}

// [SECTION] Blocked list upkeep

void netplay_push_blocked_list(NetplayBlockedPush& push, const NetplayProvider* provider,
                               const char* blocked_ids) {
    if (!provider || !provider->set_blocked_accounts) return;
    bool connected = provider->is_connected && provider->is_connected(provider->user) != 0;
    // Marks the list as unsent while offline, so it is sent again after a reconnect even if it did
    // not change.
    if (!connected) {
        push.sent = false;
        return;
    }
    const char* list = blocked_ids ? blocked_ids : "";
    if (push.sent && strcmp(push.last, list) == 0) return;
    netplay_copy_text(push.last, sizeof push.last, list);
    push.sent = true;
    provider->set_blocked_accounts(provider->user, push.last);
}

// [SECTION] Refresh, hosting and automatch

void netplay_refresh(NetplayPageState& state, const NetplayProvider* provider, const char* player_name) {
    if (!provider) return;
    void* user = provider->user;
    if (!is_empty(player_name) && provider->set_player_name) provider->set_player_name(user, player_name);
    bool connected = provider->is_connected && provider->is_connected(user) != 0;
    bool connecting = provider->is_connecting && provider->is_connecting(user) != 0;
    if (!connected && !connecting && provider->connect) provider->connect(user);
    if (provider->request_lobby_list) provider->request_lobby_list(user);
    state.lobby_list_requested = true;
    if (!connected) set_text(state.status, "Connecting to lobby server…");
}

// Hosting needs a valid port and a real advertised address. The placeholder texts "Unavailable"
// and "Detecting..." count as no address.
bool netplay_create_lobby_ready(const NetplayPageState& state, bool game_ok) {
    const char* address = state.advertised_address;
    return game_ok && netplay_port_text_valid(state.preferred_port) && address[0] != '\0' &&
           strcmp(address, "Unavailable") != 0 && strcmp(address, "Detecting...") != 0;
}

static void port_refused(NetplayPageState& state, bool lan_only) {
    if (lan_only)
        snprintf(state.host_error, sizeof state.host_error,
                 "Port %s is already in use. Choose a different port for this LAN lobby.", state.preferred_port);
    else
        snprintf(state.host_error, sizeof state.host_error, "No free UDP port near %s. Try again.",
                 state.preferred_port);
}

// Returns false without opening a lobby when the lobby name is rejected, create_lobby is missing,
// no port is available or the provider fails. On success it stores the final port and address,
// saves the settings and closes the host dialog.
bool netplay_create_lobby(NetplayPageState& state, const NetplayProvider* provider, const NetplayPortOps& ports,
                          const LauncherSettings* settings, int game_players, const char* player_name,
                          const char* settings_root) {
    if (!provider) return false;
    void* user = provider->user;
    if (provider->name_rejected && state.lobby_name[0] && provider->name_rejected(user, state.lobby_name)) {
        set_text(state.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!provider->create_lobby) return false;
    const bool lan_only = state.host_lan_only;
    if (!lan_only) netplay_refresh(state, provider, player_name);

    char address[96];   // the room address it becomes holds 96
    snprintf(address, sizeof address, "%s:%s", state.advertised_address[0] ? state.advertised_address : "127.0.0.1",
             state.preferred_port[0] ? state.preferred_port : "7777");
    const int port = ports.port_from_address(address);
    // Online hosting takes the free port the helper returns and rewrites the address when that
    // port differs. LAN hosting needs the exact port typed and refuses it when it is busy.
    if (!lan_only) {
        int free_port = ports.find_free_port(port, 32);
        if (free_port < 0 || (free_port != port && ports.address_with_port(address, sizeof address, free_port) != 0)) {
            port_refused(state, false);
            return false;
        }
    } else if (!ports.port_free(port)) {
        port_refused(state, true);
        return false;
    }

    // Keeps the requested player count within 2 up to the game's seat cap, and writes it back so
    // the dialog shows the value actually used.
    const int max_players = std::clamp(state.host_max_players, 2, netplay_lobby_seat_cap(game_players));
    state.host_max_players = max_players;
    // These settings are pushed before create_lobby so the new lobby starts with them.
    if (provider->set_rollback_enabled) provider->set_rollback_enabled(user, state.rollback_on ? 1 : 0);
    if (provider->set_input_prediction) provider->set_input_prediction(user, state.input_prediction);
    if (provider->set_input_delay) provider->set_input_delay(user, state.input_delay);

    int result = provider->create_lobby(user, state.lobby_name[0] ? state.lobby_name : "Netplay Lobby", address,
                                        state.host_password, settings, lan_only ? 1 : 0, max_players);
    // Result -4 is reported as a port problem, using the LAN or online wording.
    if (result == -4) {
        port_refused(state, lan_only);
        return false;
    }
    if (result != 0) {
        set_text(state.host_error, "Could not create lobby.");
        return false;
    }
    // Takes the text after the last colon, so a port swapped in by the free-port search is
    // remembered as the preferred port.
    set_text(state.preferred_port, strrchr(address, ':') + 1);
    set_text(state.room_address, address);
    char advertised[64];
    set_text(advertised, state.advertised_address);
    set_text(state.preferred_address, advertised);
    netplay_settings_save(state, settings_root);
    state.lobby_seats = max_players;
    state.match_settings_read = false;
    state.host_error[0] = '\0';
    // The room counts as a LAN room when it was hosted LAN-only or when no lobby server connection
    // exists.
    state.in_lan_room = lan_only || !(provider->is_connected && provider->is_connected(user) != 0);
    state.host_lobby_open = false;
    return true;
}

// On failure the provider's automatch reason is shown when it has one, otherwise a fixed message.
static void automatch_join_result(NetplayPageState& state, const NetplayProvider* provider, int result) {
    if (result == 0) {
        state.status[0] = '\0';
        return;
    }
    const char* why = provider->automatch_error ? provider->automatch_error(provider->user) : nullptr;
    set_text(state.status, is_empty(why) ? "Could not join the automatch queue." : why);
}

// Joins the chosen queue, with a null queue id sent as "". The chooser is closed whatever the
// result.
void netplay_automatch_choose(NetplayPageState& state, const NetplayProvider* provider, const char* queue_id) {
    if (!provider) return;
    int result = provider->join_automatch ? provider->join_automatch(provider->user, queue_id ? queue_id : "") : -1;
    automatch_join_result(state, provider, result);
    state.automatch_open = false;
}

void netplay_begin_sign_in(NetplayPageState& state, const NetplayProvider* provider) {
    if (!provider || !provider->begin_sign_in) return;
    // Zero means the sign-in started, and any old name error is cleared.
    if (provider->begin_sign_in(provider->user) == 0) {
        state.name_error[0] = '\0';
        return;
    }
    const char* why = provider->sign_in_error ? provider->sign_in_error(provider->user) : nullptr;
    set_text(state.name_error, is_empty(why) ? "Could not start the sign-in." : why);
}

// A state of 1 leaves the queue. Otherwise more than one queue opens the chooser, and a single
// queue is joined at once with the empty queue id.
void netplay_automatch_toggle(NetplayPageState& state, const NetplayProvider* provider) {
    if (!provider) return;
    void* user = provider->user;
    if (provider->automatch_state && provider->automatch_state(user) == 1) {
        if (provider->leave_automatch) provider->leave_automatch(user);
    } else if (provider->automatch_queue_count && provider->automatch_queue_count(user) > 1) {
        state.automatch_open = true;
    } else if (provider->join_automatch) {
        automatch_join_result(state, provider, provider->join_automatch(user, ""));
    }
}

// [SECTION] State, names, chat and reports

void netplay_state_init(NetplayPageState& state, const NetplayProvider* provider, char* player_name,
                        size_t player_name_size, int game_players) {
    // Resets the whole page state before any field is filled.
    state = NetplayPageState{};
    state.host_max_players = netplay_lobby_seat_cap(game_players);
    if (!provider) return;
    // Only an empty player name is replaced by the provider's default, and the copy is capped at
    // 64 bytes even when the buffer is larger.
    if (player_name[0] == '\0' && provider->default_player_name)
        netplay_copy_text(player_name, std::min<size_t>(player_name_size, 64),
                          provider->default_player_name(provider->user));
    set_text(state.name_edit, player_name);
    if (provider->lobby_url) set_text(state.lobby_url_edit, provider->lobby_url(provider->user));
    // Starts the lobby name as "<name>'s Lobby", the same default form that netplay_rename_player
    // follows.
    if (player_name[0]) snprintf(state.lobby_name, sizeof state.lobby_name, "%s's Lobby", player_name);
}

void netplay_player_name_dialog_open(NetplayPageState& state, const NetplayProvider* provider,
                                     const char* player_name) {
    set_text(state.name_edit, netplay_display_name(provider, player_name));
    state.name_error[0] = '\0';
    state.name_dialog_open = true;
}

bool netplay_player_name_cancel(NetplayPageState& state, const NetplayProvider* provider,
                                const char* player_name) {
    const char* name = netplay_display_name(provider, player_name);
    set_text(state.name_edit, name);
    state.name_dialog_open = false;
    state.name_error[0] = '\0';
    // Returns true only when no name exists after cancelling. It also clears name_prompted so the
    // prompt can be shown again.
    if (name[0] != '\0') return false;
    state.name_prompted = false;
    return true;
}

NetplayChatSource netplay_chat_source(const NetplayProvider* provider, bool server_chat) {
    NetplayChatSource source{};
    if (!provider) return source;
    source.user = provider->user;
    if (server_chat) {
        source.send = provider->server_chat_send;
        source.count = provider->server_chat_count;
        source.at = provider->server_chat_at;
    } else {
        source.send = provider->chat_send;
        source.count = provider->chat_count;
        source.at = provider->chat_at;
    }
    // All three callbacks are needed. A partial set yields an empty source, so callers can test
    // any one member.
    if (!source.send || !source.count || !source.at) source = NetplayChatSource{};
    return source;
}

bool netplay_chat_send(NetplayPageState& state, const NetplayChatSource& source, char* edit, size_t edit_size,
                       NetplayTextRestoreFn restore, const char* failure_text) {
    // Trims only spaces, not tabs. Text made of spaces alone sends nothing.
    if (!source.send || !edit || edit_size == 0) return false;
    const char* begin = edit;
    while (*begin == ' ') ++begin;
    size_t length = strlen(begin);
    while (length > 0 && begin[length - 1] == ' ') --length;
    if (length == 0) return false;
    std::string trimmed(begin, length);
    char text[1024];
    // The restore callback, when given, turns the trimmed text into what is sent, within 1024
    // bytes. Otherwise the text is copied as it is.
    if (restore)
        restore(trimmed.c_str(), text, sizeof text);
    else
        set_text(text, trimmed.c_str());
    if (source.send(source.user, text) != 0) {
        set_text(state.status, failure_text);
        return false;
    }
    // The edit box is cleared only after a successful send, so failed text stays for a retry.
    edit[0] = '\0';
    return true;
}

const NetplayReportReason kNetplayReportReasons[7] = {
    {"harassment", "Harassment"},   {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

void netplay_report_open(NetplayPageState& state, const char* message_id, const char* sender_name) {
    set_text(state.report_message_id, message_id);
    set_text(state.report_name, is_empty(sender_name) ? "Player" : sender_name);
    state.report_note[0] = '\0';
    state.report_error[0] = '\0';
    state.report_reason = 0;
    state.report_open = true;
}

bool netplay_report_ready(const NetplayPageState& state, const NetplayProvider* provider) {
    return provider && provider->report_message && state.report_message_id[0] != '\0';
}

bool netplay_report_send(NetplayPageState& state, const NetplayProvider* provider) {
    if (!netplay_report_ready(state, provider)) return false;
    // A reason index outside 0..6 is reset to the first reason.
    if (state.report_reason < 0 || state.report_reason >= 7) state.report_reason = 0;
    const char* ids[1] = {state.report_message_id};
    // Reports one message id at a time. A nonzero return keeps the dialog open with an error.
    if (provider->report_message(provider->user, ids, 1, kNetplayReportReasons[state.report_reason].key,
                                 state.report_note) != 0) {
        set_text(state.report_error, "Could not send the report. Are you still connected?");
        return false;
    }
    state.report_open = false;
    set_text(state.status, "Report sent to the moderation queue.");
    // The success text is copied into status_success as well.
    set_text(state.status_success, state.status);
    return true;
}

// [SECTION] Browser upkeep, Host Lobby and Network Settings

void netplay_browser_status_upkeep(NetplayPageState& state, const NetplayProvider* provider) {
    if (!provider) return;
    void* user = provider->user;
    const bool connecting_text = strncmp(state.status, "Connecting", 10) == 0;
    const bool connected = provider->is_connected && provider->is_connected(user) != 0;
    const bool connecting = provider->is_connecting && provider->is_connecting(user) != 0;
    if (connected && connecting_text)
        state.status[0] = '\0';
    else if (!connected && !connecting && state.lobby_list_requested && connecting_text)
        set_text(state.status, "Could not reach lobby server.");
}

// The local player is always listed. Others are hidden when the blocked-check callback matches
// their account.
bool netplay_online_player_listed(const OnlinePlayerInfo& player, bool (*is_blocked)(const char* account_id)) {
    if (player.is_local) return true;
    char account[sizeof player.account_id];
    // Copied so the id passed to the callback is always terminated.
    set_text(account, player.account_id);
    return !(is_blocked && is_blocked(account));
}

// Needs a usable game and a name, and opens the name dialog when neither an account nor a player
// name exists. LAN mode hosts LAN-only without contacting the lobby server.
bool netplay_host_lobby_open(NetplayPageState& state, const NetplayProvider* provider, bool game_ok,
                             const char* disc_message, const char* player_name) {
    if (!provider) return false;
    if (!game_ok) {
        set_text(state.status, is_empty(disc_message) ? "Mount the supported .cue dump before hosting." : disc_message);
        return false;
    }
    const bool account = signed_in_with_name(provider);
    if (!account && is_empty(player_name)) {
        netplay_player_name_dialog_open(state, provider, player_name);
        return false;
    }
    state.host_lan_only = state.mode == NETPLAY_MODE_LAN;
    if (!state.host_lan_only) netplay_refresh(state, provider, player_name);
    netplay_local_addresses(state, provider);
    // The lobby name default uses the account name when signed in, otherwise the player name.
    if (state.lobby_name[0] == '\0')
        snprintf(state.lobby_name, sizeof state.lobby_name, "%s's Lobby",
                 account ? provider->account_name(provider->user) : player_name);
    state.host_password[0] = '\0';
    state.host_lobby_open = true;
    return true;
}

// Loads the provider's current lobby URL into the edit field, or empty when the provider has none.
static void take_provider_url(NetplayPageState& state, const NetplayProvider* provider) {
    set_text(state.lobby_url_edit, provider && provider->lobby_url ? provider->lobby_url(provider->user) : "");
}

void netplay_network_settings_open(NetplayPageState& state, const NetplayProvider* provider) {
    take_provider_url(state, provider);
    state.network_settings_open = true;
}

void netplay_network_settings_cancel(NetplayPageState& state, const NetplayProvider* provider) {
    take_provider_url(state, provider);
    state.network_settings_open = false;
}

// An empty URL is refused. Otherwise it saves the URL and reconnects through netplay_refresh.
bool netplay_network_settings_save(NetplayPageState& state, const NetplayProvider* provider,
                                   const char* player_name, const char* settings_root) {
    if (state.lobby_url_edit[0] == '\0') return false;
    if (provider && provider->set_lobby_url) provider->set_lobby_url(provider->user, state.lobby_url_edit);
    netplay_settings_save(state, settings_root);
    netplay_refresh(state, provider, player_name);
    state.network_settings_open = false;
    return true;
}

// Shows the offer only in automatch states 2 and 3, with 3 meaning this side is waiting. open_now
// is true only on the first call of each run of those states, and leaving them resets it.
void netplay_match_offer(NetplayPageState& state, const NetplayProvider* provider, NetplayMatchOffer& out) {
    out = NetplayMatchOffer{};
    const int status = provider && provider->automatch_state ? provider->automatch_state(provider->user) : 0;
    if (status != 2 && status != 3) {
        state.match_found_opened = false;
        return;
    }
    out.show = true;
    out.open_now = !state.match_found_opened;
    state.match_found_opened = true;
    out.waiting = status == 3;
    MatchOfferInfo offer;
    // Zeroed so the fields read as 0 when the provider gives no record. That makes the latency
    // show as 0 ms and the countdown as 0s, which counts as urgent.
    memset(&offer, 0, sizeof offer);
    out.has_record = provider->automatch_match && provider->automatch_match(provider->user, &offer);
    offer.opponent_name[sizeof offer.opponent_name - 1] = '\0';
    const char* name = out.has_record && offer.opponent_name[0] ? offer.opponent_name : nullptr;
    set_text(out.opponent, name ? name : "Opponent");
    if (offer.latency_ms < 0)
        set_text(out.latency, "Estimated latency: unknown");
    else
        snprintf(out.latency, sizeof out.latency, "Estimated latency: ~%d ms", offer.latency_ms);
    snprintf(out.countdown, sizeof out.countdown, "Auto-declines in %ds", offer.seconds_left);
    // Five seconds or less left marks the offer as urgent.
    out.urgent = offer.seconds_left <= 5;
    snprintf(out.waiting_text, sizeof out.waiting_text, "Waiting for %s to accept...",
             name ? name : "the other player");
}

// System lines and the local player's own lines always show. Other lines are hidden when the
// callback lists the sender.
bool netplay_chat_line_visible(const ChatMessage& message, bool (*is_listed)(const char* account_id)) {
    if (message.system || message.from_local) return true;
    char account[sizeof message.sender_account_id];
    set_text(account, message.sender_account_id);
    return !(is_listed && is_listed(account));
}

// Detects new chat by comparing the last message's sequence with last_seen, and updates last_seen
// when it changes. An empty chat or a failed read reports nothing new.
bool netplay_chat_new_lines(const NetplayChatSource& source, int& last_seen) {
    if (!source.count || !source.at) return false;
    int count = source.count(source.user);
    if (count <= 0) return false;
    ChatMessage last;
    memset(&last, 0, sizeof last);
    if (!source.at(source.user, count - 1, &last) || last.sequence == last_seen) return false;
    last_seen = last.sequence;
    return true;
}
