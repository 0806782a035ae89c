// Refresh, hosting a lobby on busy ports, the host's PLAY and the automatch
// button, checked through the fake service's call log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "launcher/netplay/netplay.h"
#include "tests/launcher/netplay/fake_netplay.h"

namespace {

namespace fs = std::filesystem;

// The machine's UDP ports as the tests see them.
std::set<int> g_busy_ports;
// The probe calls in the order they were made, so a test can tell a free-port search from a single
// port check.
std::vector<std::string> g_probes;

// Port after the last colon. It falls back to 7777 when there is no colon or the value is outside
// 1..65535, so "h:0" and "h" both give 7777.
int test_port_from_address(const char* address) {
    const char* colon = strrchr(address, ':');
    int port = colon ? atoi(colon + 1) : 0;
    return port >= 1 && port <= 65535 ? port : 7777;
}
int test_address_with_port(char* address, size_t size, int port) {
    std::string host(address);
    host = host.substr(0, host.rfind(':'));
    return snprintf(address, size, "%s:%d", host.c_str(), port) < static_cast<int>(size) ? 0 : -1;
}
// Returns the first port in [start, start+tries) that is not in g_busy_ports, going no higher than
// 65535, or -1 when all are busy. Example: start 7777 with 7777 and 7778 busy returns 7779.
int test_find_free_port(int start, int tries) {
    g_probes.push_back("find_free_port(" + std::to_string(start) + ", " + std::to_string(tries) + ")");
    for (int port = start; port < start + tries && port <= 65535; ++port)
        if (!g_busy_ports.count(port)) return port;
    return -1;
}
// 1 when the port is not in g_busy_ports, 0 when it is.
int test_port_free(int port) {
    g_probes.push_back("port_free(" + std::to_string(port) + ")");
    return g_busy_ports.count(port) ? 0 : 1;
}
// Port operations for netplay_create_lobby that answer from g_busy_ports and never open a socket.
const NetplayPortOps kPorts = {test_port_from_address, test_address_with_port, test_find_free_port, test_port_free};

// Fixture: the "lobbies" scenario, cleared port globals (they are shared by all tests), and a host
// form ready to create a lobby with a name, an address without a port, 2 seats and the dialog
// open.
struct NetplayHost : ::testing::Test {
    FakeNetplay fake;
    NetplayProvider provider = fake_netplay_provider(fake);
    NetplayPageState state;
    fs::path root;

    void SetUp() override {
        fake_netplay_load_scenario(fake, "lobbies");
        g_busy_ports.clear();
        g_probes.clear();
        strcpy(state.lobby_name, "Ann's Lobby");
        strcpy(state.advertised_address, "192.168.1.10");
        state.host_max_players = 2;
        state.host_lobby_open = true;
        // The directory name uses the test name and the process id, so parallel runs never share
        // it. It is wiped before use and again in TearDown.
        root = fs::path(TARVOLINE_TEST_BIN) /
               ("netplay_host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Settings are saved under `root`, so each test inspects and deletes only its own files.
    bool create(int game_players = 2) {
        return netplay_create_lobby(state, &provider, kPorts, nullptr, game_players, "Ann", root.c_str());
    }
    // The whole saved settings file as one string.
    std::string saved_settings() const {
        std::ifstream in(root / "saves" / "netplay" / "network settings");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Online hosting with 7777 and 7778 busy: one find_free_port(7777, 32) probe yields 7779. That
// port goes into the create_lobby address (empty password, flag 0), becomes the preferred port and
// is written to the saved settings.
TEST_F(NetplayHost, OnlineLobbyMovesOffABusyPort) {
    g_busy_ports = {7777, 7778};
    ASSERT_TRUE(create());
    EXPECT_EQ(g_probes, std::vector<std::string>{"find_free_port(7777, 32)"});
    EXPECT_EQ(fake.calls("create_lobby"),
              std::vector<std::string>{"create_lobby(Ann's Lobby, 192.168.1.10:7779, , 0, 2)"});
    EXPECT_STREQ(state.preferred_port, "7779");
    EXPECT_STREQ(state.room_address, "192.168.1.10:7779");
    EXPECT_STREQ(state.preferred_address, "192.168.1.10");
    EXPECT_EQ(state.lobby_seats, 2);
    EXPECT_FALSE(state.in_lan_room);          // connected to the server: an online room
    EXPECT_FALSE(state.host_lobby_open);
    EXPECT_EQ(fake.calls("request_lobby_list").size(), 1u);
    EXPECT_EQ(saved_settings(),
              "lobby_url=\npreferred_ip=192.168.1.10\npreferred_port=7779\n");
    // Timing goes to the provider before the lobby exists.
    EXPECT_EQ(fake.calls("set_input_delay"), std::vector<std::string>{"set_input_delay(6)"});
}

// Every failure keeps the dialog open, leaves the preferred port at 7777 and writes no saves
// directory. A result of -4 from the provider gives different errors online and on LAN.
TEST_F(NetplayHost, PortsThatCannotBeUsed) {
    struct Case {
        const char* what;
        bool lan_only;
        std::set<int> busy;
        int create_result;
        const char* error;
    } cases[] = {
        {"no free port near", false, {}, 0, nullptr},
        {"LAN port taken", true, {7777}, 0, "Port 7777 is already in use. Choose a different port for this LAN lobby."},
        {"provider finds it unusable online", false, {}, -4, "No free UDP port near 7777. Try again."},
        {"provider finds it unusable on LAN", true, {}, -4,
         "Port 7777 is already in use. Choose a different port for this LAN lobby."},
        {"provider fails", false, {}, 1, "Could not create lobby."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.error) {   // every port from 7777 on is taken
            // With all 32 ports from 7777 busy, find_free_port returns -1.
            for (int port = 7777; port < 7777 + 32; ++port) c.busy.insert(port);
            c.error = "No free UDP port near 7777. Try again.";
        }
        state.host_lan_only = c.lan_only;
        state.host_lobby_open = true;
        g_busy_ports = c.busy;
        // Set on every case, so a result never carries over from an earlier case.
        fake.results["create_lobby"] = c.create_result;
        EXPECT_FALSE(create());
        EXPECT_STREQ(state.host_error, c.error);
        EXPECT_TRUE(state.host_lobby_open);
        EXPECT_STREQ(state.preferred_port, "7777");
        EXPECT_FALSE(fs::exists(root / "saves"));
    }
}

// LAN hosting checks only port_free(7777) and does no search. An empty name becomes "Netplay
// Lobby", the game's 4 players replace the 9 asked for, and the password and LAN flag 1 reach
// create_lobby.
TEST_F(NetplayHost, LanLobbyKeepsItsPortAndSeats) {
    state.host_lan_only = true;
    state.host_max_players = 9;
    strcpy(state.lobby_name, "");
    strcpy(state.host_password, "pw");
    ASSERT_TRUE(create(4));
    EXPECT_EQ(g_probes, std::vector<std::string>{"port_free(7777)"});
    EXPECT_TRUE(fake.calls("request_lobby_list").empty());   // LAN rooms skip the server
    EXPECT_EQ(fake.calls("create_lobby"),
              std::vector<std::string>{"create_lobby(Netplay Lobby, 192.168.1.10:7777, pw, 1, 4)"});
    EXPECT_EQ(state.host_max_players, 4);
    EXPECT_EQ(state.lobby_seats, 4);
    EXPECT_TRUE(state.in_lan_room);
}

// A name the provider rejects stops creation before any port probe or create_lobby call.
TEST_F(NetplayHost, RejectedLobbyNameStopsBeforeAnyProbe) {
    fake.texts["rejected_name"] = "Ann's Lobby";
    EXPECT_FALSE(create());
    EXPECT_STREQ(state.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(g_probes.empty());
    EXPECT_TRUE(fake.calls("create_lobby").empty());
}

// Ready needs game_ok, a known address (not "Detecting...", "Unavailable" or empty) and a non-zero
// port. The loop overwrites both fields in every case.
TEST_F(NetplayHost, CreateNeedsAPortAndAKnownAddress) {
    struct Case {
        const char* address;
        const char* port;
        bool game_ok;
        bool ready;
    } cases[] = {
        {"192.168.1.10", "7777", true, true},   {"192.168.1.10", "7777", false, false},
        {"Detecting...", "7777", true, false},  {"Unavailable", "7777", true, false},
        {"", "7777", true, false},              {"192.168.1.10", "0", true, false},
        {"192.168.1.10", "", true, false},
    };
    for (const Case& c : cases) {
        strcpy(state.advertised_address, c.address);
        strcpy(state.preferred_port, c.port);
        EXPECT_EQ(netplay_create_lobby_ready(state, c.game_ok), c.ready) << c.address << " " << c.port;
    }
}

// When neither connected nor connecting, refresh sends the name, connects and marks the list as
// requested. While already connecting with an empty name, it calls neither connect nor
// set_player_name and only requests the list.
TEST_F(NetplayHost, RefreshConnectsOnlyWhenIdle) {
    fake.values["is_connected"] = 0;
    netplay_refresh(state, &provider, "Ann");
    EXPECT_EQ(fake.calls("set_player_name"), std::vector<std::string>{"set_player_name(Ann)"});
    EXPECT_EQ(fake.calls("connect").size(), 1u);
    EXPECT_TRUE(state.lobby_list_requested);
    EXPECT_STREQ(state.status, "Connecting to lobby server…");

    fake.log.clear();
    fake.values["is_connected"] = 0;
    fake.values["is_connecting"] = 1;
    netplay_refresh(state, &provider, "");
    EXPECT_TRUE(fake.calls("connect").empty());
    EXPECT_TRUE(fake.calls("set_player_name").empty());
    EXPECT_EQ(fake.calls("request_lobby_list").size(), 1u);
}

// The first PLAY reports mods ready and sends the input delay, then returns WAITING until
// match_started is set. After that it returns BEGIN, clears the status and reports mods not ready
// because one mod is missing. A failing start_match result or a missing slot gives FAILED and a
// status.
TEST_F(NetplayHost, PlayStartsTheMatch) {
    fake_netplay_load_scenario(fake, "host in lobby");
    EXPECT_EQ(netplay_start_match(state, &provider, nullptr), NETPLAY_START_WAITING);
    EXPECT_STREQ(state.status, "Starting match…");
    EXPECT_EQ(fake.calls("set_mods_ready"), std::vector<std::string>{"set_mods_ready(1)"});
    EXPECT_EQ(fake.calls("set_input_delay"), std::vector<std::string>{"set_input_delay(6)"});   // Bo at 80 ms
    EXPECT_EQ(fake.calls("start_match").size(), 1u);

    fake.values["match_started"] = 1;
    fake.values["missing_mod_count"] = 1;
    EXPECT_EQ(netplay_start_match(state, &provider, nullptr), NETPLAY_START_BEGIN);
    EXPECT_STREQ(state.status, "");
    EXPECT_EQ(fake.calls("set_mods_ready").back(), "set_mods_ready(0)");

    fake.results["start_match"] = 1;
    EXPECT_EQ(netplay_start_match(state, &provider, nullptr), NETPLAY_START_FAILED);
    EXPECT_STREQ(state.status, "Could not start lobby (need at least two players, or server rejected start).");
    provider.start_match = nullptr;
    state.status[0] = '\0';
    EXPECT_EQ(netplay_start_match(state, &provider, nullptr), NETPLAY_START_FAILED);
    EXPECT_STRNE(state.status, "");
}

// When not queued, several queues open the chooser, while a single queue is joined at once. The
// third toggle is expected to leave. On a failed join, the status is the provider's
// automatch_error text when it has one, or a generic message otherwise.
TEST_F(NetplayHost, AutomatchButton) {
    fake_netplay_load_scenario(fake, "automatch offer");
    fake.values["automatch_state"] = 0;
    netplay_automatch_toggle(state, &provider);          // two queues: choose one
    EXPECT_TRUE(state.automatch_open);
    EXPECT_TRUE(fake.calls("join_automatch").empty());

    state.automatch_open = false;
    fake.queues.resize(1);                               // one queue: join it straight away
    netplay_automatch_toggle(state, &provider);
    EXPECT_FALSE(state.automatch_open);
    EXPECT_EQ(fake.calls("join_automatch"), std::vector<std::string>{"join_automatch()"});

    netplay_automatch_toggle(state, &provider);          // queued: leave
    EXPECT_EQ(fake.calls("leave_automatch").size(), 1u);

    fake.results["join_automatch"] = 1;
    netplay_automatch_toggle(state, &provider);
    EXPECT_STREQ(state.status, "Could not join the automatch queue.");
    fake.texts["automatch_error"] = "Queue closed for maintenance";
    netplay_automatch_toggle(state, &provider);
    EXPECT_STREQ(state.status, "Queue closed for maintenance");
}

// Upkeep changes only the connecting status, and only once the list was requested. Being connected
// clears it, being connecting keeps it, and being neither replaces it with the "Could not reach"
// message. Other statuses are never touched.
TEST_F(NetplayHost, BrowserStatusUpkeep) {
    struct Case {
        const char* status;
        int connected, connecting;
        bool requested;
        const char* after;
    } cases[] = {
        {"Connecting to lobby server…", 1, 0, true, ""},
        {"Connecting to lobby server…", 0, 1, true, "Connecting to lobby server…"},
        {"Connecting to lobby server…", 0, 0, true, "Could not reach lobby server."},
        {"Connecting to lobby server…", 0, 0, false, "Connecting to lobby server…"},
        {"Incorrect password.", 1, 0, true, "Incorrect password."},
        {"Incorrect password.", 0, 0, true, "Incorrect password."},
    };
    for (const Case& c : cases) {
        strcpy(state.status, c.status);
        state.lobby_list_requested = c.requested;
        fake.values["is_connected"] = c.connected;
        fake.values["is_connecting"] = c.connecting;
        netplay_browser_status_upkeep(state, &provider);
        EXPECT_STREQ(state.status, c.after) << c.status << " " << c.connected << c.connecting << c.requested;
    }
}

// Block predicate that matches only the account "acct-Bo".
bool blocks_bo(const char* account) { return strcmp(account, "acct-Bo") == 0; }

// online[1] must be acct-Bo for the first expectation to hold. Blocked accounts are hidden except
// the local player, and a null predicate hides no one.
TEST_F(NetplayHost, BlockedPlayersAreNotListedButTheLocalOneIs) {
    OnlinePlayerInfo bo = fake.online[1];
    EXPECT_FALSE(netplay_online_player_listed(bo, blocks_bo));
    EXPECT_TRUE(netplay_online_player_listed(bo, nullptr));
    bo.is_local = 1;
    EXPECT_TRUE(netplay_online_player_listed(bo, blocks_bo));
    EXPECT_TRUE(netplay_online_player_listed(fake.online[0], blocks_bo));
}

// Hosting first needs a mounted game: the caller's error text is shown, or a default message when
// it is empty. Next it needs a name; without one it opens the name dialog instead. LAN mode skips
// the list request, clears the old password and names the lobby after the player. When signed in
// online with no player name, the lobby is named after the account.
TEST_F(NetplayHost, HostLobbyButton) {
    state = NetplayPageState{};
    EXPECT_FALSE(netplay_host_lobby_open(state, &provider, false, "", "Ann"));
    EXPECT_STREQ(state.status, "Mount the supported .cue dump before hosting.");
    EXPECT_FALSE(netplay_host_lobby_open(state, &provider, false, "Wrong disk image.", "Ann"));
    EXPECT_STREQ(state.status, "Wrong disk image.");

    EXPECT_FALSE(netplay_host_lobby_open(state, &provider, true, "", ""));   // a name comes first
    EXPECT_TRUE(state.name_dialog_open);
    EXPECT_FALSE(state.host_lobby_open);

    state = NetplayPageState{};
    state.mode = NETPLAY_MODE_LAN;
    strcpy(state.host_password, "old");
    EXPECT_TRUE(netplay_host_lobby_open(state, &provider, true, "", "Ann"));
    EXPECT_TRUE(state.host_lan_only);
    EXPECT_TRUE(fake.calls("request_lobby_list").empty());
    EXPECT_STREQ(state.lobby_name, "Ann's Lobby");
    EXPECT_STREQ(state.host_password, "");
    EXPECT_STREQ(state.advertised_address, "192.168.1.10");
    EXPECT_TRUE(state.host_lobby_open);

    state = NetplayPageState{};                    // online and signed in: named after the account
    state.mode = NETPLAY_MODE_ONLINE;
    fake.values["sign_in_available"] = 1;
    fake.values["sign_in_state"] = 2;
    fake.texts["account_name"] = "AnnOnline";
    EXPECT_TRUE(netplay_host_lobby_open(state, &provider, true, "", ""));
    EXPECT_FALSE(state.host_lan_only);
    EXPECT_EQ(fake.calls("request_lobby_list").size(), 1u);
    EXPECT_STREQ(state.lobby_name, "AnnOnline's Lobby");
}

// Cancel restores the URL from the provider. Saving an empty URL fails without calling
// set_lobby_url. A good save sets the URL, requests the list, closes the dialog and writes all
// three settings lines.
TEST_F(NetplayHost, NetworkSettingsDialog) {
    netplay_network_settings_open(state, &provider);
    EXPECT_STREQ(state.lobby_url_edit, "https://lobby.example.test");
    EXPECT_TRUE(state.network_settings_open);
    strcpy(state.lobby_url_edit, "https://edited.test");
    netplay_network_settings_cancel(state, &provider);
    EXPECT_STREQ(state.lobby_url_edit, "https://lobby.example.test");
    EXPECT_FALSE(state.network_settings_open);

    netplay_network_settings_open(state, &provider);
    state.lobby_url_edit[0] = '\0';
    EXPECT_FALSE(netplay_network_settings_save(state, &provider, "Ann", root.c_str()));
    EXPECT_TRUE(fake.calls("set_lobby_url").empty());

    strcpy(state.lobby_url_edit, "https://new.test");
    fake.log.clear();
    EXPECT_TRUE(netplay_network_settings_save(state, &provider, "Ann", root.c_str()));
    EXPECT_EQ(fake.calls("set_lobby_url"), std::vector<std::string>{"set_lobby_url(https://new.test)"});
    EXPECT_EQ(fake.calls("request_lobby_list").size(), 1u);
    EXPECT_FALSE(state.network_settings_open);
    EXPECT_EQ(saved_settings(), "lobby_url=https://new.test\npreferred_ip=192.168.1.10\npreferred_port=7777\n");
}

// A guest read turns a delay of 25 into 20 and a prediction of 1 into 2. The host reads only while
// match_settings_read is false, so 9 appears only after that flag is cleared. Guests read again on
// every call.
TEST_F(NetplayHost, MatchSettingsReadByRole) {
    fake.values["input_delay"] = 25;
    fake.values["input_prediction"] = 1;
    fake.values["rollback_enabled"] = 0;
    netplay_match_settings_read(state, &provider, false);
    EXPECT_EQ(state.input_delay, 20);
    EXPECT_EQ(state.input_prediction, 2);
    EXPECT_FALSE(state.rollback_on);

    fake.values["input_delay"] = 9;                // the host reads once per opening
    netplay_match_settings_read(state, &provider, true);
    EXPECT_EQ(state.input_delay, 20);
    state.match_settings_read = false;
    netplay_match_settings_read(state, &provider, true);
    EXPECT_EQ(state.input_delay, 9);
    netplay_match_settings_read(state, &provider, false);   // guests follow every frame
    fake.values["input_delay"] = 4;
    netplay_match_settings_read(state, &provider, false);
    EXPECT_EQ(state.input_delay, 4);
}

}  // namespace
