// fake_netplay.cpp - the trampolines of the fake netplay provider and its scenarios.
#include "tests/launcher/netplay/fake_netplay.h"

#include <cstdio>
#include <cstring>

// Returns the integer stored under slot, or 0 when the slot was never set, so any query a scenario
// does not configure reads back as zero.
int FakeNetplay::value(const std::string& slot) const {
    auto it = values.find(slot);
    return it == values.end() ? 0 : it->second;
}

// The returned pointer aims into the stored string, so it stays valid only until that map entry is
// changed or erased; unset slots give a literal empty string.
const char* FakeNetplay::text(const std::string& slot) const {
    auto it = texts.find(slot);
    return it == texts.end() ? "" : it->second.c_str();
}

// Scripted return codes for actions default to 0, which the connect, create_lobby, join_lobby,
// move_member and automatch handlers treat as success.
int FakeNetplay::result(const std::string& slot) const {
    auto it = results.find(slot);
    return it == results.end() ? 0 : it->second;
}

// Matches on the slot name plus the opening parenthesis, so asking for "connect" finds "connect()"
// but not "connection_type_count()". The result keeps the order of the calls.
std::vector<std::string> FakeNetplay::calls(const std::string& slot) const {
    std::vector<std::string> out;
    for (const std::string& entry : log)
        if (entry.compare(0, slot.size() + 1, slot + "(") == 0) out.push_back(entry);
    return out;
}

namespace {

// Every trampoline reaches the fake only through the user pointer set in fake_netplay_provider, so
// that pointer must still point at a live FakeNetplay.
FakeNetplay& fake_of(void* user) { return *static_cast<FakeNetplay*>(user); }

// Each provider call is logged as "slot(args)", for example "kick(3)". When echo is on, a log line
// is printed only the first time that exact text appears, because echoed.insert reports whether it
// was new; a repeated poll() is printed once.
void note(void* user, const char* slot, const std::string& args = "") {
    FakeNetplay& fake = fake_of(user);
    fake.log.push_back(std::string(slot) + "(" + args + ")");
    if (fake.echo && fake.echoed.insert(fake.log.back()).second) {
        std::printf("netplay call: %s\n", fake.log.back().c_str());
        std::fflush(stdout);
    }
}

// Null strings are logged and stored as "(null)" rather than being handed to std::string, so a
// null argument shows up in the log instead of crashing.
std::string str(const char* text) { return text ? text : "(null)"; }

// Logs the query with empty arguments and then answers from values under the same name.
int query(void* user, const char* slot) {
    note(user, slot);
    return fake_of(user).value(slot);
}

const char* query_text(void* user, const char* slot) {
    note(user, slot);
    return fake_of(user).text(slot);
}

// set_x stores under x, so the matching query reads back what was set.
void store(void* user, const char* slot, int value) {
    // The slot + 4 skips the four characters of "set_", so "set_input_delay" with 6 stores
    // values["input_delay"] = 6 while the log still reads "set_input_delay(6)".
    note(user, slot, std::to_string(value));
    fake_of(user).values[slot + 4] = value;
}

// The call is logged before the scripted result is looked up, so failing calls are recorded too.
int act(void* user, const char* slot, const std::string& args = "") {
    note(user, slot, args);
    return fake_of(user).result(slot);
}

// Copies table[index] into out and returns 1. A null out or an index outside the table returns 0
// without writing, but the call is still logged.
template <typename T>
int fill(void* user, const char* slot, int index, T* out, const std::vector<T>& table) {
    note(user, slot, std::to_string(index));
    if (!out || index < 0 || index >= static_cast<int>(table.size())) return 0;
    *out = table[static_cast<size_t>(index)];
    return 1;
}

int fill_text(char* out, int size, const std::string& text) {
    if (!out || size <= 0 || text.empty()) return 0;
    snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
    return 1;
}

// A move the service granted: the member at `from` takes `to`, and whoever
// sat there takes `from`, so the next frame's seat tables show it.
void move_seat(FakeNetplay& f, int from, int to) {
    // Seats count as spectator seats only while spectators_on is set. Otherwise first_spectator is
    // 0 and seat_kind gives 0 for every seat.
    const int first_spectator = f.value("spectators_on") ? f.value("first_spectator_seat") : 0;
    auto seat_kind = [&](int seat) { return first_spectator > 0 && seat >= first_spectator ? 1 : 0; };
    // Example from the "host in lobby" scenario, where the first spectator seat is 4: moving seat
    // 1 to seat 4 puts Bo on seat 4 with spectator 1, and Cy moves to seat 1 with spectator 0.
    // Seats nobody holds are left alone.
    for (LobbyMemberInfo& member : f.members) {
        if (member.seat == from) {
            member.seat = to;
            member.spectator = seat_kind(to);
        } else if (member.seat == to) {
            member.seat = from;
            member.spectator = seat_kind(from);
        }
    }
}

int port_of(const char* address) {
    const char* colon = address ? strrchr(address, ':') : nullptr;
    return colon ? atoi(colon + 1) : 0;
}

}  // namespace

// Each macro stringizes the slot, so the field name, the log name and the map key are the same
// text. QUERY(in_lobby) logs "in_lobby()" and reads values["in_lobby"]. The lambdas capture
// nothing; all state travels through the void* argument.
#define QUERY(slot) p.slot = [](void* u) { return query(u, #slot); }
#define QUERY_TEXT(slot) p.slot = [](void* u) { return query_text(u, #slot); }
#define STORE(slot) p.slot = [](void* u, int v) { store(u, #slot, v); }
#define ACTION(slot) p.slot = [](void* u) { return act(u, #slot); }
#define NOTICE(slot) p.slot = [](void* u) { act(u, #slot); }
#define FILL(slot, Record, table) \
    p.slot = [](void* u, int i, Record* out) { return fill(u, #slot, i, out, fake_of(u).table); }

NetplayProvider fake_netplay_provider(FakeNetplay& fake) {
    // Value-initialising the provider leaves every field zero until it is assigned below.
    NetplayProvider p{};
    p.user = &fake;

    QUERY_TEXT(lobby_url);
    // The URL is stored under the lobby_url text slot, so a later lobby_url query returns what was
    // set.
    p.set_lobby_url = [](void* u, const char* url) {
        note(u, "set_lobby_url", str(url));
        fake_of(u).texts["lobby_url"] = str(url);
    };
    p.connect = [](void* u) {
        // Only a zero result marks the fake connected. A scripted failure, as in the "errors"
        // scenario, leaves is_connected at 0.
        int r = act(u, "connect");
        if (r == 0) fake_of(u).values["is_connected"] = 1;
        return r;
    };
    QUERY(is_connected);
    NOTICE(poll);
    p.set_player_name = [](void* u, const char* name) { note(u, "set_player_name", str(name)); };
    QUERY_TEXT(default_player_name);
    NOTICE(request_lobby_list);
    p.lobby_count = [](void* u) { note(u, "lobby_count"); return static_cast<int>(fake_of(u).lobbies.size()); };
    FILL(lobby_at, LobbyInfo, lobbies);
    p.local_address = [](void* u, char* out, int size) {
        note(u, "local_address");
        return fill_text(out, size, fake_of(u).text("local_address"));
    };
    p.public_address = [](void* u, char* out, int size) {
        note(u, "public_address");
        return fill_text(out, size, fake_of(u).text("public_address"));
    };
    // The call is logged and its scripted result read before the port check. An address whose port
    // is in busy_ports returns -4 even when the scripted result is 0, and the lobby flags stay
    // unset.
    p.create_lobby = [](void* u, const char* name, const char* address, const char* password,
                        const LauncherSettings*, int lan_only, int max_players) {
        FakeNetplay& f = fake_of(u);
        int r = act(u, "create_lobby", str(name) + ", " + str(address) + ", " + str(password) + ", " +
                                           std::to_string(lan_only) + ", " + std::to_string(max_players));
        for (int busy : f.busy_ports)
            if (busy == port_of(address)) return -4;
        if (r != 0) return r;
        f.values["in_lobby"] = f.values["is_host"] = 1;
        // The host's own member entry is created only when the scenario supplied none, named from
        // the default_player_name text with latency -1.
        if (f.members.empty()) f.members = {fake_member(0, f.text("default_player_name"), 1, 1, -1)};
        return r;
    };
    p.join_lobby = [](void* u, const char* id, const char* password, const char* bind) {
        FakeNetplay& f = fake_of(u);
        int r = act(u, "join_lobby", str(id) + ", " + str(password) + ", " + str(bind));
        if (r != 0) return r;
        f.values["in_lobby"] = 1;
        // The room the service puts a joiner in: its host, then the joiner.
        if (f.members.empty())
            f.members = {fake_member(0, "Bo", 0, 1, 42), fake_member(1, f.text("default_player_name"), 1, 0, -1)};
        return r;
    };
    p.leave_lobby = [](void* u) {
        // in_lobby is cleared before the scripted result is read, so leaving always drops the
        // flag, whatever code the call returns.
        fake_of(u).values["in_lobby"] = 0;
        return act(u, "leave_lobby");
    };
    QUERY(in_lobby);
    QUERY(is_host);
    p.member_count = [](void* u) { note(u, "member_count"); return static_cast<int>(fake_of(u).members.size()); };
    FILL(member_at, LobbyMemberInfo, members);
    p.move_member = [](void* u, int from, int to) {
        int r = act(u, "move_member", std::to_string(from) + ", " + std::to_string(to));
        // Seats are rearranged only when the scripted result is 0.
        if (r == 0) move_seat(fake_of(u), from, to);
        return r;
    };
    STORE(set_mods_ready);
    p.start_match = [](void* u, const LauncherSettings*) { return act(u, "start_match"); };
    QUERY(match_started);
    NOTICE(match_handoff);
    // The current match record is copied out on every call, and the call always returns 1.
    p.match_settings = [](void* u, MatchSettingsInfo* out) {
        note(u, "match_settings");
        *out = fake_of(u).match;
        return 1;
    };
    FILL(local_address_at, LocalAddressInfo, addresses);
    p.kick = [](void* u, int seat) { return act(u, "kick", std::to_string(seat)); };
    QUERY_TEXT(error_code);
    p.clear_error = [](void* u) {
        note(u, "clear_error");
        // Erasing the entry makes error_code read back as an empty string until a scenario sets it
        // again.
        fake_of(u).texts.erase("error_code");
    };

    QUERY(input_delay);
    STORE(set_input_delay);
    QUERY(lobby_max_players);
    QUERY(rollback_enabled);
    STORE(set_rollback_enabled);
    QUERY(input_prediction);
    STORE(set_input_prediction);
    QUERY(multitap_analog);
    STORE(set_multitap_analog);
    QUERY(is_connecting);

    NOTICE(cancel_mod_downloads);
    QUERY(mod_download_progress);
    p.mod_transfer_error = [](void* u, char* out, int size) {
        note(u, "mod_transfer_error");
        return fill_text(out, size, fake_of(u).text("mod_transfer_error"));
    };
    QUERY(link_mode_available);
    QUERY(link_mode);
    STORE(set_link_mode);
    NOTICE(lobby_mods_changed);
    p.lobby_mod_count = [](void* u) {
        note(u, "lobby_mod_count");
        return static_cast<int>(fake_of(u).lobby_mods.size());
    };
    FILL(lobby_mod_at, LobbyModInfo, lobby_mods);
    QUERY(missing_mod_count);
    ACTION(download_all_mods);
    QUERY(mod_downloads_supported);
    p.download_mod = [](void* u, int index) { return act(u, "download_mod", std::to_string(index)); };
    // Indices outside mod_percent return -1 rather than 0, so a test can tell "no entry" apart
    // from a download at zero percent.
    p.mod_download_percent = [](void* u, int index) {
        note(u, "mod_download_percent", std::to_string(index));
        const std::vector<int>& percent = fake_of(u).mod_percent;
        return index >= 0 && index < static_cast<int>(percent.size()) ? percent[static_cast<size_t>(index)] : -1;
    };

    p.take_seat = [](void* u, int seat) { return act(u, "take_seat", std::to_string(seat)); };
    p.request_seat_swap = [](void* u, int seat) { return act(u, "request_seat_swap", std::to_string(seat)); };
    p.swap_request = [](void* u, char* name, int size, int* seat) {
        note(u, "swap_request");
        FakeNetplay& f = fake_of(u);
        // While the swap_request value is zero the call returns 0 and fills nothing. Otherwise the
        // name comes from the swap_request text and the seat from swap_seat.
        if (!f.value("swap_request")) return 0;
        fill_text(name, size, f.text("swap_request"));
        if (seat) *seat = f.value("swap_seat");
        return 1;
    };
    p.answer_swap_request = [](void* u, int accept) {
        act(u, "answer_swap_request", std::to_string(accept));
        // Answering clears the pending request whatever accept was, so the next swap_request call
        // returns 0.
        fake_of(u).values["swap_request"] = 0;
    };
    QUERY(swap_request_state);
    p.clear_swap_state = [](void* u) {
        act(u, "clear_swap_state");
        // Clearing the state likewise makes swap_request_state read back as 0.
        fake_of(u).values["swap_request_state"] = 0;
    };
    QUERY(spectators_allowed);
    STORE(set_spectators_allowed);
    QUERY(spectators_on);
    QUERY(max_spectators);
    QUERY(first_spectator_seat);
    p.set_memcard_offer = [](void* u, int offer, int slot) {
        note(u, "set_memcard_offer", std::to_string(offer) + ", " + std::to_string(slot));
    };
    QUERY(guest_memcards_allowed);
    STORE(set_guest_memcards_allowed);

    p.chat_send = [](void* u, const char* text) { return act(u, "chat_send", str(text)); };
    p.chat_count = [](void* u) { note(u, "chat_count"); return static_cast<int>(fake_of(u).chat.size()); };
    FILL(chat_at, ChatMessage, chat);
    QUERY(host_can_spectate);
    p.online_player_count = [](void* u) {
        note(u, "online_player_count");
        return static_cast<int>(fake_of(u).online.size());
    };
    FILL(online_player_at, OnlinePlayerInfo, online);
    p.server_chat_send = [](void* u, const char* text) { return act(u, "server_chat_send", str(text)); };
    p.server_chat_count = [](void* u) {
        note(u, "server_chat_count");
        return static_cast<int>(fake_of(u).server_chat.size());
    };
    FILL(server_chat_at, ChatMessage, server_chat);

    p.name_rejected = [](void* u, const char* name) {
        note(u, "name_rejected", str(name));
        // The count check comes first so that operator[] cannot insert an empty rejected_name
        // entry. The call returns 1 only when the name equals the configured one exactly.
        return fake_of(u).texts.count("rejected_name") && fake_of(u).texts["rejected_name"] == str(name) ? 1 : 0;
    };
    QUERY(sign_in_available);
    ACTION(begin_sign_in);
    QUERY(sign_in_state);
    QUERY_TEXT(account_name);
    QUERY_TEXT(account_handle);
    QUERY_TEXT(sign_in_error);
    p.sign_out = [](void* u) {
        act(u, "sign_out");
        // Signing out logs the call and resets sign_in_state to 0 without checking any result.
        fake_of(u).values["sign_in_state"] = 0;
    };
    p.display_name_rejected = [](void* u, const char* name) {
        note(u, "display_name_rejected", str(name));
        return fake_of(u).texts.count("rejected_name") && fake_of(u).texts["rejected_name"] == str(name) ? 1 : 0;
    };
    // The ids are joined with ';'. For ids {"a", "b"}, reason "spam" and a null note, the log
    // entry is "report_message(a;b, spam, (null))". The count must not exceed the length of ids.
    p.report_message = [](void* u, const char* const* ids, int count, const char* reason, const char* note_text) {
        std::string joined;
        for (int i = 0; i < count; ++i) {
            if (i) joined += ';';
            joined += str(ids[i]);
        }
        return act(u, "report_message", joined + ", " + str(reason) + ", " + str(note_text));
    };
    p.set_blocked_accounts = [](void* u, const char* ids) {
        note(u, "set_blocked_accounts", str(ids));
        // The list is kept as one string exactly as passed, with null stored as "(null)".
        fake_of(u).blocked = str(ids);
    };
    STORE(set_browse_mode);

    QUERY(automatch_supported);
    p.automatch_queue_count = [](void* u) {
        note(u, "automatch_queue_count");
        return static_cast<int>(fake_of(u).queues.size());
    };
    FILL(automatch_queue_at, AutomatchQueueInfo, queues);
    p.join_automatch = [](void* u, const char* queue) {
        int r = act(u, "join_automatch", str(queue));
        // Only a zero result moves automatch_state to 1.
        if (r == 0) fake_of(u).values["automatch_state"] = 1;
        return r;
    };
    p.leave_automatch = [](void* u) {
        act(u, "leave_automatch");
        fake_of(u).values["automatch_state"] = 0;
    };
    QUERY(automatch_state);
    QUERY(automatch_seconds);
    QUERY(automatch_waiting);
    p.automatch_match = [](void* u, MatchOfferInfo* out) {
        note(u, "automatch_match");
        // Without has_offer the call returns 0 and out is not written.
        if (!fake_of(u).has_offer) return 0;
        *out = fake_of(u).offer;
        return 1;
    };
    p.answer_match = [](void* u, int accept) {
        act(u, "answer_match", std::to_string(accept));
        // Accepting sets automatch_state to 3 and declining sets it to 0, whether or not an offer
        // was present.
        fake_of(u).values["automatch_state"] = accept ? 3 : 0;
    };
    QUERY_TEXT(automatch_error);
    p.connection_type_count = [](void* u) {
        note(u, "connection_type_count");
        return static_cast<int>(fake_of(u).connection_types.size());
    };
    p.connection_type_at = [](void* u, int index, int* id, char* label, int size) {
        note(u, "connection_type_at", std::to_string(index));
        const auto& types = fake_of(u).connection_types;
        // Out-of-range indices return 0 and write neither id nor label. In range, a null id is
        // skipped and an empty label leaves the buffer as it was.
        if (index < 0 || index >= static_cast<int>(types.size())) return 0;
        if (id) *id = types[static_cast<size_t>(index)].first;
        fill_text(label, size, types[static_cast<size_t>(index)].second);
        return 1;
    };
    QUERY(connection_type);
    STORE(set_connection_type);
    return p;
}

// [SECTION] Records and scenarios

LobbyInfo fake_lobby(const char* id, const char* name, int seated, int seats, const char* region,
                     int latency_ms, int locked) {
    // Starts from a zeroed record, so strings copied below are terminated and untouched fields
    // stay 0.
    LobbyInfo lobby{};
    snprintf(lobby.id, sizeof lobby.id, "%s", id);
    snprintf(lobby.name, sizeof lobby.name, "%s", name);
    lobby.players_seated = seated;
    lobby.player_seats = seats;
    lobby.locked = locked;
    lobby.latency_ms = latency_ms;
    // Copies at most two characters of the region with no terminator, relying on the zeroed record
    // for the rest of the field.
    memcpy(lobby.region, region, strnlen(region, 2));
    return lobby;
}

LobbyMemberInfo fake_member(int seat, const char* name, int is_local, int is_host, int latency_ms,
                            int has_mods, int spectator) {
    LobbyMemberInfo member{};
    member.seat = seat;
    snprintf(member.name, sizeof member.name, "%s", name);
    // The account id is "acct-" plus the name, so "Bo" gets "acct-Bo", the same id the "lobbies"
    // scenario gives its online player Bo.
    snprintf(member.account_id, sizeof member.account_id, "acct-%s", name);
    member.is_local = is_local;
    member.is_host = is_host;
    member.latency_ms = latency_ms;
    member.has_mods = has_mods;
    member.spectator = spectator;
    memcpy(member.region, "us", 2);
    return member;
}

static LobbyModInfo fake_mod(const char* id, const char* name, int installed, const char* state) {
    LobbyModInfo mod{};
    snprintf(mod.package_id, sizeof mod.package_id, "%s", id);
    snprintf(mod.version, sizeof mod.version, "1.0");
    snprintf(mod.display_name, sizeof mod.display_name, "%s", name);
    mod.installed = installed;
    snprintf(mod.state_text, sizeof mod.state_text, "%s", state);
    // host_runs repeats the package id, and the version is always "1.0".
    snprintf(mod.host_runs, sizeof mod.host_runs, "%s", id);
    return mod;
}

static ChatMessage fake_chat(int sequence, const char* sender, const char* text, int local) {
    ChatMessage message{};
    snprintf(message.sender_name, sizeof message.sender_name, "%s", sender);
    // The message id is derived from the sequence, so sequence 2 gives "msg-2".
    snprintf(message.message_id, sizeof message.message_id, "msg-%d", sequence);
    snprintf(message.sender_account_id, sizeof message.sender_account_id, "acct-%s", sender);
    snprintf(message.text, sizeof message.text, "%s", text);
    message.from_local = local;
    message.sequence = sequence;
    return message;
}

// Baseline shared by every scenario: connected, rollback on, two local addresses and a public
// address. Mod download progress starts at -1 rather than the default 0.
static void connected_server(FakeNetplay& f) {
    f.texts["lobby_url"] = "https://lobby.example.test";
    f.texts["default_player_name"] = "Ann";
    f.values["is_connected"] = 1;
    f.values["rollback_enabled"] = 1;
    f.values["input_delay"] = 6;
    f.values["input_prediction"] = 10;
    f.values["mod_downloads_supported"] = 1;
    f.values["mod_download_progress"] = -1;
    LocalAddressInfo lan{}, wifi{};
    snprintf(lan.address, sizeof lan.address, "192.168.1.10");
    snprintf(lan.label, sizeof lan.label, "Ethernet");
    snprintf(wifi.address, sizeof wifi.address, "10.0.0.5");
    snprintf(wifi.label, sizeof wifi.label, "Wi-Fi");
    f.addresses = {lan, wifi};
    f.texts["public_address"] = "203.0.113.7";
}

bool fake_netplay_load_scenario(FakeNetplay& f, const std::string& name) {
    // Resets the fake to its default state first, so nothing carries over between scenarios. An
    // unknown name returns false and leaves the fake in that reset state.
    f = FakeNetplay{};
    if (name == "lobbies") {
        connected_server(f);
        f.lobbies = {fake_lobby("srv-1", "Bo's Lobby", 1, 2, "us", 42),
                     fake_lobby("srv-2", "Locked Room", 1, 4, "de", -1, 1),
                     fake_lobby("lan:192.168.1.20:7777", "Cy's Lobby", 1, 2, "fr", 3)};
        // The local player gets no account id, while Bo's id and lobby name match the "Bo's Lobby"
        // entry above.
        OnlinePlayerInfo me{}, bo{};
        snprintf(me.name, sizeof me.name, "Ann");
        me.is_local = 1;
        snprintf(bo.name, sizeof bo.name, "Bo");
        snprintf(bo.account_id, sizeof bo.account_id, "acct-Bo");
        snprintf(bo.lobby_name, sizeof bo.lobby_name, "Bo's Lobby");
        bo.in_lobby = bo.hosting = 1;
        f.online = {me, bo};
        f.server_chat = {fake_chat(1, "Bo", "anyone up for a race?", 0)};
    } else if (name == "host in lobby") {
        connected_server(f);
        f.values["in_lobby"] = f.values["is_host"] = 1;
        f.values["lobby_max_players"] = 4;
        f.values["spectators_on"] = f.values["spectators_allowed"] = 1;
        f.values["max_spectators"] = 2;
        // With the first spectator seat at 4 and four players allowed, Cy on seat 4 is created as
        // a spectator with has_mods 1.
        f.values["first_spectator_seat"] = 4;
        f.members = {fake_member(0, "Ann", 1, 1, -1), fake_member(1, "Bo", 0, 0, 80),
                     fake_member(4, "Cy", 0, 0, 35, 1, 1)};
        f.chat = {fake_chat(1, "Bo", "hi!", 0), fake_chat(2, "Ann", "hello", 1)};
    } else if (name == "guest missing mods") {
        connected_server(f);
        f.values["in_lobby"] = 1;
        f.values["lobby_max_players"] = 2;
        // Ann is the local guest on seat 1 with has_mods 0.
        f.members = {fake_member(0, "Bo", 0, 1, 60), fake_member(1, "Ann", 1, 0, -1, 0)};
        f.lobby_mods = {fake_mod("kelvo.widescreen", "Widescreen", 1, ""),
                        fake_mod("kelvo.speedrun", "Speedrun timer", 0, ""),
                        fake_mod("kelvo.palette", "Palette pack", 0, "")};
        // The missing count is set by hand to match the two mods whose installed flag is 0. It is
        // not derived from lobby_mods.
        f.values["missing_mod_count"] = 2;
    } else if (name == "automatch offer") {
        connected_server(f);
        f.values["automatch_supported"] = 1;
        AutomatchQueueInfo casual{}, ranked{};
        snprintf(casual.id, sizeof casual.id, "casual");
        snprintf(casual.label, sizeof casual.label, "Casual");
        snprintf(ranked.id, sizeof ranked.id, "ranked");
        snprintf(ranked.label, sizeof ranked.label, "Ranked");
        f.queues = {casual, ranked};
        // The scenario starts with an offer already present, so automatch_match returns it at
        // once.
        f.values["automatch_state"] = 2;
        f.has_offer = true;
        snprintf(f.offer.opponent_name, sizeof f.offer.opponent_name, "Bo");
        snprintf(f.offer.opponent_handle, sizeof f.offer.opponent_handle, "bo");
        memcpy(f.offer.region, "us", 2);
        snprintf(f.offer.queue_name, sizeof f.offer.queue_name, "Casual");
        f.offer.latency_ms = 48;
        f.offer.seconds_left = 5;
    } else if (name == "sign-in waiting") {
        connected_server(f);
        f.values["sign_in_available"] = 1;
        f.values["sign_in_state"] = 1;
    } else if (name == "errors") {
        connected_server(f);
        // Overrides the baseline so the fake starts disconnected. Because connect's scripted
        // result is 1, calling connect does not flip it back.
        f.values["is_connected"] = 0;
        f.results["connect"] = 1;
        f.results["join_lobby"] = -3;
        f.results["create_lobby"] = -4;
        f.results["start_match"] = 1;
        f.results["chat_send"] = 1;
        f.results["download_all_mods"] = 1;
        f.texts["error_code"] = "need_players";
        f.texts["sign_in_error"] = "The browser closed before sign-in finished.";
        // A single lobby is kept so join_lobby can be tried against srv-1 and return the scripted
        // -3.
        f.lobbies = {fake_lobby("srv-1", "Bo's Lobby", 1, 2, "us", 42)};
    } else {
        return false;
    }
    return true;
}
