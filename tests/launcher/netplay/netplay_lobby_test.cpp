// Error codes, names, joining, local addresses, region flags and the blocked
// list, each checked against the fake service's call log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/netplay/netplay.h"
#include "tests/launcher/netplay/fake_netplay.h"

namespace {

// Fixture: every test gets a fresh fake, a provider wired to it and a default page state. The
// provider is passed by address, so a test can null out one callback and see how the code copes.
struct NetplayLobby : ::testing::Test {
    FakeNetplay fake;
    // The provider is built from fake, which is declared above it, so fake is constructed before
    // fake_netplay_provider reads it.
    NetplayProvider provider = fake_netplay_provider(fake);
    NetplayPageState state;
    // The tests pass sizeof player_name as the capacity, so the name functions see 64 bytes.
    char player_name[64] = "Ann";
};

// Bind callback that succeeds with a fixed address. The join tests expect this exact text as the
// third argument of join_lobby.
int bind_ok(char* out, size_t size) {
    snprintf(out, size, "0.0.0.0:7778");
    return 0;
}
// Bind callback that always fails. It is used to check that a join stops before join_lobby is
// called.
int bind_none(char*, size_t) { return -1; }

TEST_F(NetplayLobby, ErrorCodesBecomeTheirMessages) {
    struct Case {
        const char* code;
        const char* status;
    } cases[] = {
        {"need_players", "Need two players before starting."},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"Name_Rejected", "Lobby error: Name_Rejected"},   // compared case-sensitively
        {"server_on_fire", "Lobby error: server_on_fire"},
    };
    // Each case resets the state and the call log, so the status and the clear_error count belong
    // to this code alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        state = NetplayPageState{};
        fake.texts["error_code"] = c.code;
        fake.log.clear();
        // The player name must stay "Ann", because only the name-rejection codes clear it.
        EXPECT_TRUE(netplay_error_message(state, &provider, player_name, sizeof player_name));
        EXPECT_STREQ(state.status, c.status);
        EXPECT_STREQ(player_name, "Ann");
        EXPECT_EQ(fake.calls("clear_error").size(), 1u);
        // A second call with no new code must return false, so each code is reported once and
        // clear_error runs once.
        EXPECT_FALSE(netplay_error_message(state, &provider, player_name, sizeof player_name));
    }
}

// A rejected player name empties the name buffer, reopens the name dialog and sets no status. A
// rejected lobby name opens the host-lobby dialog instead.
TEST_F(NetplayLobby, NameErrorsReopenTheirDialogs) {
    fake.texts["error_code"] = "name_rejected";
    netplay_error_message(state, &provider, player_name, sizeof player_name);
    EXPECT_STREQ(state.name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(player_name, "");
    EXPECT_TRUE(state.name_dialog_open && state.name_prompted);
    EXPECT_STREQ(state.status, "");

    fake.texts["error_code"] = "lobby_name_rejected";
    netplay_error_message(state, &provider, player_name, sizeof player_name);
    EXPECT_STREQ(state.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(state.host_lobby_open);
}

// A cooldown status is "Matchmaking: " plus the automatch_error text. The fixed fallback is used
// when that text is absent or the callback is null.
TEST_F(NetplayLobby, CooldownNamesTheMatchmakersReason) {
    fake.texts["error_code"] = "cooldown";
    fake.texts["automatch_error"] = "Wait 30 s";
    netplay_error_message(state, &provider, player_name, sizeof player_name);
    EXPECT_STREQ(state.status, "Matchmaking: Wait 30 s");

    fake.texts["error_code"] = "cooldown";
    fake.texts.erase("automatch_error");
    netplay_error_message(state, &provider, player_name, sizeof player_name);
    EXPECT_STREQ(state.status, "Matchmaking: Cooldown For Declining");

    provider.automatch_error = nullptr;
    provider.clear_error = nullptr;       // a code is still handled, just never cleared
    fake.texts["error_code"] = "cooldown";
    // The status is blanked so the check sees the message from this call, not the one left by the
    // previous call.
    strcpy(state.status, "");
    netplay_error_message(state, &provider, player_name, sizeof player_name);
    EXPECT_STREQ(state.status, "Matchmaking: Cooldown For Declining");
}

// The lobby name follows a rename only when it is empty or equals the old name plus "'s Lobby".
// For example, Ann with "Bo's Lobby" renamed to Cy keeps "Bo's Lobby", because that is not Ann's
// default.
TEST_F(NetplayLobby, RenamingCarriesTheDefaultLobbyName) {
    struct Case {
        const char* old_name;
        const char* lobby;
        const char* new_name;
        const char* lobby_after;
    } cases[] = {
        {"Ann", "Ann's Lobby", "Bo", "Bo's Lobby"},
        {"Ann", "", "Bo", "Bo's Lobby"},
        {"Ann", "Speedrun night", "Bo", "Speedrun night"},
        {"Ann", "Bo's Lobby", "Cy", "Bo's Lobby"},
    };
    for (const Case& c : cases) {
        // Local 64- and 96-byte buffers are refilled for each case, so no case sees another case's
        // text.
        char name[64], lobby[96];
        strcpy(name, c.old_name);
        strcpy(lobby, c.lobby);
        netplay_rename_player(name, sizeof name, lobby, sizeof lobby, c.new_name);
        EXPECT_STREQ(name, c.new_name);
        EXPECT_STREQ(lobby, c.lobby_after) << c.lobby;
    }
}

// A name equal to rejected_name is refused before the service is told. Save returns false, sets
// name_error and leaves player_name alone. The valid name that follows updates the default lobby
// name and closes the dialog.
TEST_F(NetplayLobby, PlayerNameSaveRefusesRejectedNames) {
    strcpy(state.lobby_name, "Ann's Lobby");
    fake.texts["rejected_name"] = "Badname";
    strcpy(state.name_edit, "Badname");
    state.name_dialog_open = true;
    EXPECT_FALSE(netplay_player_name_save(state, &provider, player_name, sizeof player_name));
    EXPECT_STREQ(state.name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(player_name, "Ann");
    EXPECT_TRUE(fake.calls("set_player_name").empty());

    strcpy(state.name_edit, "Bo");
    EXPECT_TRUE(netplay_player_name_save(state, &provider, player_name, sizeof player_name));
    EXPECT_STREQ(player_name, "Bo");
    EXPECT_STREQ(state.lobby_name, "Bo's Lobby");
    EXPECT_FALSE(state.name_dialog_open);
    EXPECT_STREQ(state.name_error, "");
    EXPECT_EQ(fake.calls("set_player_name"), std::vector<std::string>{"set_player_name(Bo)"});
}

// With sign_in_available 1 and sign_in_state 2, the shown name comes from account_name. Saving
// sends the new name and calls display_name_rejected once but leaves the local player_name
// unchanged. With sign_in_state 3, the local name is shown again.
TEST_F(NetplayLobby, SignedInSaveSetsTheDisplayNameOnly) {
    fake.values["sign_in_available"] = 1;
    fake.values["sign_in_state"] = 2;
    fake.texts["account_name"] = "AnnOnline";
    EXPECT_STREQ(netplay_display_name(&provider, player_name), "AnnOnline");
    strcpy(state.name_edit, "Annie");
    EXPECT_TRUE(netplay_player_name_save(state, &provider, player_name, sizeof player_name));
    EXPECT_STREQ(player_name, "Ann");
    EXPECT_EQ(fake.calls("display_name_rejected").size(), 1u);
    EXPECT_EQ(fake.calls("set_player_name"), std::vector<std::string>{"set_player_name(Annie)"});

    fake.values["sign_in_state"] = 3;
    EXPECT_STREQ(netplay_display_name(&provider, player_name), "Ann");
}

// Only plain digits in 1..65535 pass. A leading space, a sign, letters, an empty string and an
// overflowing 20-digit value are refused. Readiness is checked with the port field left at the
// default state's value, so only the host text changes.
TEST_F(NetplayLobby, PortTextsForDirectJoin) {
    struct Case {
        const char* port;
        bool valid;
    } cases[] = {{"1", true},      {"7777", true},  {"65535", true}, {"0", false},
                 {"65536", false}, {"77a", false},  {"", false},     {"-1", false},
                 {" 7777", false}, {"99999999999999999999", false}};
    for (const Case& c : cases) EXPECT_EQ(netplay_port_text_valid(c.port), c.valid) << '"' << c.port << '"';
    strcpy(state.direct_host, "");
    EXPECT_FALSE(netplay_join_direct_ready(state));
    strcpy(state.direct_host, "10.0.0.9");
    EXPECT_TRUE(netplay_join_direct_ready(state));
}

// The join_lobby result picks the outcome. 0 joins, -2 and -3 have their own messages, and -1 gets
// the general failure text.
TEST_F(NetplayLobby, JoinDirectOutcomes) {
    struct Case {
        int result;
        bool joined;
        const char* status;
    } cases[] = {
        {0, true, ""},
        {-2, false, "Incorrect password."},
        {-3, false,
         "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
         "firewall allows the game port."},
        {-1, false, "Could not join (lobby full, already started, or game/version mismatch)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        state = NetplayPageState{};
        strcpy(state.direct_host, "192.168.1.20");
        strcpy(state.direct_port, "7780");
        strcpy(state.direct_password, "pw");
        state.join_direct_open = true;
        fake.log.clear();
        fake.results["join_lobby"] = c.result;
        EXPECT_EQ(netplay_join_direct(state, &provider, bind_ok, 3), c.joined);
        // The target is "lan:" plus host and port, followed by the password and the address
        // written by the bind callback.
        EXPECT_EQ(fake.calls("join_lobby"),
                  std::vector<std::string>{"join_lobby(lan:192.168.1.20:7780, pw, 0.0.0.0:7778)"});
        EXPECT_STREQ(state.status, c.status);
        EXPECT_EQ(state.in_lan_room, c.joined);
        // The direct-join dialog stays open after a failure so the user can correct the fields.
        EXPECT_EQ(state.join_direct_open, !c.joined);
        if (c.joined) {
            EXPECT_STREQ(state.room_address, "192.168.1.20:7780");
            // On success, the seat count is the last argument to netplay_join_direct, here 3.
            EXPECT_EQ(state.lobby_seats, 3);
        }
    }

    // With no bindable port, the join fails before join_lobby and the message names port 7778.
    state = NetplayPageState{};
    fake.log.clear();
    EXPECT_FALSE(netplay_join_direct(state, &provider, bind_none, 2));
    EXPECT_STREQ(state.status, "No free UDP port near 7778. Try again.");
    EXPECT_TRUE(fake.calls("join_lobby").empty());
}

TEST_F(NetplayLobby, JoiningListedLobbies) {
    fake_netplay_load_scenario(fake, "lobbies");
    // -1 means nothing is selected, so no join is attempted and only the status changes.
    state.selected_lobby = -1;
    netplay_join_selected(state, &provider, bind_ok, 2);
    EXPECT_STREQ(state.status, "Select a lobby from the server list.");

    state.selected_lobby = 2;   // lan:192.168.1.20:7777
    netplay_join_selected(state, &provider, bind_ok, 2);
    // A listed LAN lobby is joined with an empty password, and its room address drops the "lan:"
    // prefix.
    EXPECT_EQ(fake.calls("join_lobby"),
              std::vector<std::string>{"join_lobby(lan:192.168.1.20:7777, , 0.0.0.0:7778)"});
    EXPECT_TRUE(state.in_lan_room);
    EXPECT_STREQ(state.room_address, "192.168.1.20:7777");
    EXPECT_EQ(state.lobby_seats, 2);

    // Selecting index 0 afterwards must clear the LAN flag and room address left by the previous
    // join.
    state.selected_lobby = 0;   // an online lobby clears the LAN room
    netplay_join_selected(state, &provider, bind_ok, 2);
    EXPECT_FALSE(state.in_lan_room);
    EXPECT_STREQ(state.room_address, "");

    fake.log.clear();
    state.selected_lobby = 1;   // locked: ask for the password first
    strcpy(state.join_password, "old");
    // A locked lobby opens the password dialog and clears any stale password instead of joining.
    netplay_join_selected(state, &provider, bind_ok, 2);
    EXPECT_TRUE(state.join_lobby_open);
    EXPECT_STREQ(state.join_password, "");
    EXPECT_TRUE(fake.calls("join_lobby").empty());

    strcpy(state.join_password, "secret");
    fake.results["join_lobby"] = -2;
    // A wrong password keeps the dialog open so the user can retry.
    EXPECT_FALSE(netplay_join_with_password(state, &provider, bind_ok, 2));
    EXPECT_STREQ(state.status, "Incorrect password.");
    EXPECT_TRUE(state.join_lobby_open);
    fake.results["join_lobby"] = 0;
    EXPECT_TRUE(netplay_join_with_password(state, &provider, bind_ok, 2));
    EXPECT_EQ(fake.calls("join_lobby").back(), "join_lobby(srv-2, secret, 0.0.0.0:7778)");
    EXPECT_FALSE(state.join_lobby_open);
    // The expected 4 differs from the 2 passed in, so for this listed lobby the seat count is not
    // the argument.
    EXPECT_EQ(state.lobby_seats, 4);

    // Index 7 is past the scenario's list, so the join is refused with a message.
    state.selected_lobby = 7;
    netplay_join_selected(state, &provider, bind_ok, 2);
    EXPECT_STREQ(state.status, "Selected lobby is no longer available.");

    // For a lobby from the list, -3 gives a different message from the one for direct join.
    fake.results["join_lobby"] = -3;
    state.selected_lobby = 0;
    netplay_join_selected(state, &provider, bind_ok, 2);
    EXPECT_STREQ(state.status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
}

// The address list drops duplicates and advertises the preferred address when it is listed,
// otherwise the first one. With no list it falls back to the single local_address, and with
// neither the advertised address becomes "Unavailable".
TEST_F(NetplayLobby, LocalAddressesPickTheAdvertisedOne) {
    fake_netplay_load_scenario(fake, "lobbies");
    fake.addresses.push_back(fake.addresses[0]);               // a duplicate is listed once
    netplay_local_addresses(state, &provider);
    ASSERT_EQ(state.local_address_count, 2);
    EXPECT_STREQ(state.advertised_address, "192.168.1.10");  // "Detecting..." matches none: the first
    EXPECT_STREQ(state.preferred_address, "192.168.1.10");

    // A preferred address that is in the list wins over the first entry.
    strcpy(state.preferred_address, "10.0.0.5");
    netplay_local_addresses(state, &provider);
    EXPECT_STREQ(state.advertised_address, "10.0.0.5");

    fake.addresses.clear();
    // The single fallback address gets the label "Local network".
    fake.texts["local_address"] = "172.16.0.2";
    netplay_local_addresses(state, &provider);
    ASSERT_EQ(state.local_address_count, 1);
    EXPECT_STREQ(state.local_addresses[0].label, "Local network");
    EXPECT_STREQ(state.advertised_address, "172.16.0.2");

    fake.texts.erase("local_address");
    netplay_local_addresses(state, &provider);
    EXPECT_EQ(state.local_address_count, 0);
    EXPECT_STREQ(state.advertised_address, "Unavailable");
}

// Sheet lookup that has only the U/S pair. A non-colour backend can therefore show "us" as an
// emoji but must use text for "de".
bool sheet_has_us_only(char a, char b) { return a == 'U' && b == 'S'; }

// Two letters, in any case (see "Az"), give an emoji when the backend has colour or the sheet has
// the pair, otherwise an upper-case "[XX]". Any other length or a non-letter gives
// REGION_FLAG_NONE with empty text.
TEST(NetplayRegionFlag, CodesAndFallbacks) {
    struct Case {
        const char* code;
        bool colour_backend;
        RegionFlagKind kind;
        const char* text;
    } cases[] = {
        {"us", true, REGION_FLAG_EMOJI, "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"},
        {"us", false, REGION_FLAG_EMOJI, "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"},   // the sheet has it
        {"de", false, REGION_FLAG_TEXT, "[DE]"},
        {"Az", true, REGION_FLAG_EMOJI, "\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF"},
        {"u1", true, REGION_FLAG_NONE, ""},
        {"u", true, REGION_FLAG_NONE, ""},
        {"", true, REGION_FLAG_NONE, ""},
        {nullptr, true, REGION_FLAG_NONE, ""},
    };
    for (const Case& c : cases) {
        RegionFlag flag = netplay_region_flag(c.code, c.colour_backend, sheet_has_us_only);
        EXPECT_EQ(flag.kind, c.kind) << (c.code ? c.code : "null");
        EXPECT_STREQ(flag.text, c.text) << (c.code ? c.code : "null");
    }
    // A null sheet callback is accepted with a colour backend, and the tooltip is the code in
    // upper case.
    EXPECT_STREQ(netplay_region_flag("us", true, nullptr).tooltip, "US");
}

// The blocked list is sent only while connected, and only when it differs from the last sent list.
// A disconnect makes the next connected push send the list again.
TEST(NetplayBlockedList, SentOncePerChangeAndAgainAfterReconnect) {
    FakeNetplay fake;
    NetplayProvider provider = fake_netplay_provider(fake);
    NetplayBlockedPush push;
    fake.values["is_connected"] = 1;

    netplay_push_blocked_list(push, &provider, "a1;b22");
    // The identical second push is skipped, so only one call is logged.
    netplay_push_blocked_list(push, &provider, "a1;b22");
    EXPECT_EQ(fake.calls("set_blocked_accounts"), std::vector<std::string>{"set_blocked_accounts(a1;b22)"});

    netplay_push_blocked_list(push, &provider, "a1;b22;c3");
    EXPECT_EQ(fake.calls("set_blocked_accounts").size(), 2u);
    EXPECT_EQ(fake.blocked, "a1;b22;c3");

    fake.values["is_connected"] = 0;
    // Pushing while disconnected sends nothing. The reconnected push of the same list is still
    // sent, giving three calls.
    netplay_push_blocked_list(push, &provider, "a1;b22;c3");
    fake.values["is_connected"] = 1;
    netplay_push_blocked_list(push, &provider, "a1;b22;c3");
    EXPECT_EQ(fake.calls("set_blocked_accounts").size(), 3u);

    provider.is_connected = nullptr;   // no way to tell: counts as not connected
    netplay_push_blocked_list(push, &provider, "");
    provider.is_connected = fake_netplay_provider(fake).is_connected;
    // An empty list is sent as a real value once the connection can be seen again.
    netplay_push_blocked_list(push, &provider, "");
    EXPECT_EQ(fake.calls("set_blocked_accounts").back(), "set_blocked_accounts()");

    // With no set_blocked_accounts callback, or no provider at all, the push must log nothing and
    // must not crash.
    provider.set_blocked_accounts = nullptr;
    fake.log.clear();
    netplay_push_blocked_list(push, &provider, "x");
    netplay_push_blocked_list(push, nullptr, "x");
    EXPECT_TRUE(fake.log.empty());
}

// Each named scenario loads and returns true, and an unknown name returns false.
TEST(NetplayFake, ScenariosLoadByName) {
    FakeNetplay fake;
    for (const char* name : {"lobbies", "host in lobby", "guest missing mods", "automatch offer", "sign-in waiting",
                             "errors"})
        EXPECT_TRUE(fake_netplay_load_scenario(fake, name)) << name;
    EXPECT_FALSE(fake_netplay_load_scenario(fake, "nonsense"));
}

}  // namespace
