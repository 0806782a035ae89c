// Match timing, the match snapshot and the seat drag rules.
#include <gtest/gtest.h>

#include <string>

#include "launcher/netplay/netplay.h"
#include "tests/launcher/netplay/fake_netplay.h"

namespace {

// With rollback the delay climbs in steps of 3, 4, 6, 7, 8, 9 and 10, changing at round trips of
// 50, 80, 120, 160, 200 and 260 ms, and then stays at 10, as 5000 shows. A delay of 5 never
// appears: 79 ms gives 4 and 80 ms gives 6. Without rollback the delay starts at 4, goes up one
// frame about every 33 ms (34 gives 5, 67 gives 6) and is capped at 20, which 560 ms already
// reaches.
TEST(NetplayTiming, AutomaticDelayFromRoundTrip) {
    struct Case {
        int rtt;
        bool rollback;
        int delay;
    } cases[] = {
        {0, true, 3},   {49, true, 3},   {50, true, 4},   {79, true, 4},   {80, true, 6},  {119, true, 6},
        {120, true, 7}, {159, true, 7},  {160, true, 8},  {199, true, 8},  {200, true, 9}, {259, true, 9},
        {260, true, 10}, {5000, true, 10},
        {0, false, 4},  {33, false, 4},  {34, false, 5},  {66, false, 5},  {67, false, 6}, {560, false, 20},
        {1000, false, 20},
    };
    // The message carries the round trip and the mode, so a failure points at its row of the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(netplay_auto_input_delay(c.rtt, c.rollback), c.delay) << c.rtt << (c.rollback ? " rollback" : "");
}

// The cases show prediction as delay plus 4, kept between 6 and 16: 3 gives 7 and 11 gives 15, 1
// and 2 both rise to 6, 12 and 20 both stop at 16. The manual clamps are probed at both ends:
// delay lies in 2..20 and prediction in 2..16.
TEST(NetplayTiming, PredictionAndClamps) {
    struct Case {
        int delay, prediction;
    } cases[] = {{1, 6}, {2, 6}, {3, 7}, {11, 15}, {12, 16}, {20, 16}};
    for (const Case& c : cases) EXPECT_EQ(netplay_auto_input_prediction(c.delay), c.prediction) << c.delay;
    EXPECT_EQ(netplay_clamp_input_delay(25), 20);
    EXPECT_EQ(netplay_clamp_input_delay(1), 2);
    EXPECT_EQ(netplay_clamp_input_prediction(17), 16);
    EXPECT_EQ(netplay_clamp_input_prediction(0), 2);
}

TEST(NetplayTiming, MatchStartAppliesAutomaticValues) {
    FakeNetplay fake;
    NetplayProvider provider = fake_netplay_provider(fake);
    fake.members = {fake_member(0, "Ann", 1, 1, 300), fake_member(1, "Bo", 0, 0, -1)};
    // This holds while no remote member has a measured latency.
    EXPECT_EQ(netplay_highest_rtt(&provider), 0);   // the local latency and an unmeasured one count for nothing

    // A remote member at 95 ms is now the highest round trip. Rollback is on by default, so the
    // delay falls in the 80–119 band and is 6, and the prediction is 6 + 4 = 10.
    fake.members.push_back(fake_member(2, "Cy", 0, 0, 95));
    NetplayPageState state;
    netplay_apply_match_timing(state, &provider);
    EXPECT_EQ(fake.calls("set_rollback_enabled"), std::vector<std::string>{"set_rollback_enabled(1)"});
    EXPECT_EQ(fake.calls("set_input_delay"), std::vector<std::string>{"set_input_delay(6)"});
    EXPECT_EQ(fake.calls("set_input_prediction"), std::vector<std::string>{"set_input_prediction(10)"});
    // The chosen delay goes back into the page state as well as to the provider.
    EXPECT_EQ(state.input_delay, 6);

    // Manual delay 2 keeps its value; prediction follows it with the floor of 6.
    fake.log.clear();
    state.manual_delay = true;
    state.input_delay = 2;
    netplay_apply_match_timing(state, &provider);
    // In manual mode set_input_delay is not called at all; the value 2 is not sent again.
    EXPECT_TRUE(fake.calls("set_input_delay").empty());
    EXPECT_EQ(fake.calls("set_input_prediction"), std::vector<std::string>{"set_input_prediction(6)"});

    // Delay-sync: no prediction at all.
    fake.log.clear();
    // Resetting the state also clears manual_delay, so the automatic delay of 6 comes back for the
    // delay-sync case.
    state = NetplayPageState{};
    state.rollback_on = false;
    netplay_apply_match_timing(state, &provider);
    EXPECT_EQ(fake.calls("set_rollback_enabled"), std::vector<std::string>{"set_rollback_enabled(0)"});
    EXPECT_EQ(fake.calls("set_input_delay"), std::vector<std::string>{"set_input_delay(6)"});
    EXPECT_TRUE(fake.calls("set_input_prediction").empty());
}

// Each test gets its own fake, provider, state and snapshot. take_snapshot rebuilds snap from
// whatever the fake holds at that moment, so a test changes fake values and then calls it again.
struct NetplaySeats : ::testing::Test {
    FakeNetplay fake;
    NetplayProvider provider = fake_netplay_provider(fake);
    NetplayPageState state;
    MatchSnapshot snap;

    // game_players is the player count the game itself offers, passed through to the seat
    // calculation.
    void take_snapshot(int game_players = 2) { netplay_match_snapshot(state, &provider, game_players, snap); }
};

TEST_F(NetplaySeats, SnapshotPlacesMembers) {
    fake_netplay_load_scenario(fake, "host in lobby");
    fake.members.push_back(fake_member(9, "Far", 0, 0, 10));                 // no such seat
    fake.members.push_back(fake_member(7, "Gone", 0, 0, 10, 1, 1));          // beyond the spectator table
    take_snapshot();
    EXPECT_EQ(snap.player_seats, 4);
    // The snapshot writes the player seat count back into state.lobby_seats.
    EXPECT_EQ(state.lobby_seats, 4);
    EXPECT_EQ(snap.spectator_seats, 2);
    EXPECT_EQ(snap.first_spectator_seat, 4);
    EXPECT_TRUE(snap.player_occupied[0] && snap.player_occupied[1]);
    EXPECT_FALSE(snap.player_occupied[2] || snap.player_occupied[3]);
    EXPECT_TRUE(snap.spectator_occupied[0]);
    // Spectator rows count from first_spectator_seat, so the member at seat 4 fills row 0.
    EXPECT_STREQ(snap.spectators[0].name, "Cy");
    EXPECT_EQ(snap.seated_players, 2);
    EXPECT_TRUE(snap.local_is_host);
    EXPECT_FALSE(snap.link_lobby);
    // A member whose seat lies beyond every table must not appear among the players either.
    for (const LobbyMemberInfo& m : snap.players) EXPECT_STRNE(m.name, "Far");

    // A table of 4 spectator seats from seat 3: seat 5 lands in the third row.
    fake.values["max_spectators"] = 9;
    fake.values["first_spectator_seat"] = 3;
    fake.members = {fake_member(5, "Dee", 0, 0, 10, 1, 1)};
    take_snapshot();
    // The provider asks for 9 spectators, but the table holds only 4 rows here.
    EXPECT_EQ(snap.spectator_seats, 4);
    EXPECT_TRUE(snap.spectator_occupied[2]);

    fake.values["first_spectator_seat"] = 0;      // no valid first seat: no spectator table
    take_snapshot();
    EXPECT_EQ(snap.spectator_seats, 0);
}

// The cases show the precedence. A provider maximum of 0 or 1 is not used. Model seats come next
// (3 beats 6 game players). Then the game's count is used, raised to at least 2 and capped at 8,
// as 12 → 8 shows. A link lobby needs link mode to be available and more than 2 seats: 4 seats
// qualify and 2 do not.
TEST_F(NetplaySeats, SeatCountsAndLinkLobbies) {
    struct Case {
        int provider_max, model_seats, game_players;
        bool link_available;
        int seats;
        bool link;
    } cases[] = {
        {0, 0, 0, false, 2, false}, {0, 0, 1, false, 2, false}, {0, 0, 6, false, 6, false},
        {0, 3, 6, false, 3, false}, {1, 0, 12, false, 8, false}, {12, 0, 2, false, 8, false},
        {4, 0, 2, true, 4, true},   {2, 0, 2, true, 2, false},
    };
    for (const Case& c : cases) {
        fake.values["lobby_max_players"] = c.provider_max;
        fake.values["link_mode_available"] = c.link_available;
        // This is set on every pass because each snapshot writes its seat count back into
        // lobby_seats.
        state.lobby_seats = c.model_seats;
        take_snapshot(c.game_players);
        EXPECT_EQ(snap.player_seats, c.seats) << c.provider_max << "/" << c.model_seats << "/" << c.game_players;
        EXPECT_EQ(snap.link_lobby, c.link);
    }
    fake.values["link_mode_available"] = 0;
    // link_mode set on the provider makes a link lobby even when link_mode_available is 0.
    fake.values["link_mode"] = 1;
    fake.values["lobby_max_players"] = 4;
    take_snapshot();
    EXPECT_TRUE(snap.link_lobby);
}

TEST_F(NetplaySeats, PlayersMissingModsAreNamed) {
    fake_netplay_load_scenario(fake, "guest missing mods");
    // Three player seats put the added seat 2 inside the player table, so its member is counted.
    fake.values["lobby_max_players"] = 3;
    fake.members.push_back(fake_member(2, "Cy", 0, 0, 20, 0));
    take_snapshot();
    EXPECT_EQ(snap.missing_mod_players, 2);    // the host never counts as missing
    // Names are joined with ", " in seat order.
    EXPECT_STREQ(snap.missing_mod_names, "Ann, Cy");

    fake.members.clear();
    // Eight names of 40 characters would need 8×40 + 7×2 = 334 characters once joined.
    for (int seat = 0; seat < 8; ++seat) {
        std::string name(40, static_cast<char>('a' + seat));
        fake.members.push_back(fake_member(seat, name.c_str(), 0, 0, 20, 0));
    }
    fake.values["lobby_max_players"] = 8;
    take_snapshot();
    EXPECT_EQ(snap.missing_mod_players, 8);
    // The list is cut to fill the buffer, with the terminator in its last byte, while the count
    // still includes all eight members.
    EXPECT_EQ(std::string(snap.missing_mod_names).size(), sizeof snap.missing_mod_names - 1);
}

// The host moves any member with move_member, into either table. The host moving itself onto an
// open player seat uses take_seat, as a guest does. A guest dropping onto an occupied seat asks
// for a swap instead. Other guest drags, drops onto the source seat and drags from an empty seat
// make no call and set no status.
TEST_F(NetplaySeats, DragRules) {
    // Players: 0 host (Ann), 1 Bo, 2 and 3 open; spectators from seat 4: Cy at 4, 5 open.
    struct Case {
        const char* what;
        bool local_is_host;   // Ann is local when true, Bo otherwise
        // This is written into the fake's host_can_spectate value before the snapshot is taken.
        int host_can_spectate;
        int source;
        bool to_spectators;
        int target;
        const char* call;     // the one provider call expected, or "" for none
        // The expected status line after the drop; "" means it stays empty.
        const char* status;
    } cases[] = {
        {"host moves a guest", true, 0, 1, false, 3, "move_member(1, 3)", ""},
        {"host moves a guest out of play", true, 0, 1, true, 5, "move_member(1, 5)", ""},
        {"host to spectators refused", true, 0, 0, true, 5, "",
         "This room cannot run the match with the host in the spectator table."},
        {"host to spectators allowed", true, 1, 0, true, 5, "move_member(0, 5)", ""},
        {"host takes an open seat", true, 0, 0, false, 2, "take_seat(2)", ""},
        {"guest takes an open seat", false, 0, 1, false, 2, "take_seat(2)", ""},
        {"guest asks the host to swap", false, 0, 1, false, 0, "request_seat_swap(0)", ""},
        {"guest moves another member", false, 0, 0, false, 2, "", ""},
        {"drop on its own seat", true, 0, 1, false, 1, "", ""},
        {"nobody at the source", true, 0, 2, false, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_netplay_load_scenario(fake, "host in lobby");
        fake.values["host_can_spectate"] = c.host_can_spectate;
        // The guest view turns off the host flag and moves the local flag from seat 0 to seat 1.
        if (!c.local_is_host) {
            fake.values["is_host"] = 0;
            fake.members[0].is_local = 0;
            fake.members[1].is_local = 1;
        }
        // A fresh state keeps one case's status from leaking into the next case.
        state = NetplayPageState{};
        take_snapshot();
        // The log is cleared after the snapshot, so only calls made by the drop are counted.
        fake.log.clear();
        netplay_seat_drop(state, &provider, snap, c.source, c.to_spectators, c.target);
        std::vector<std::string> actions;
        // Only the three seat-changing calls are collected, and any other provider calls are
        // ignored. They are grouped by call name, not by the order they were made, which is enough
        // when at most one call is expected.
        for (const char* slot : {"move_member", "take_seat", "request_seat_swap"})
            for (const std::string& call : fake.calls(slot)) actions.push_back(call);
        EXPECT_EQ(actions, *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_STREQ(state.status, c.status);
    }
}

TEST_F(NetplaySeats, RefusedMovesExplainThemselves) {
    fake_netplay_load_scenario(fake, "host in lobby");
    take_snapshot();
    // A nonzero result makes the fake report failure for that call.
    fake.results["move_member"] = 1;
    netplay_seat_drop(state, &provider, snap, 1, true, 5);
    // Spectator seats are named S plus the row plus 1: seat 5 is row 1, so S2.
    EXPECT_STREQ(state.status, "Could not move Bo to S2.");

    fake.results["take_seat"] = 1;
    // The host moving itself onto open seat 3 goes through take_seat, and player seats are named P
    // plus the seat plus 1, so P4.
    netplay_seat_drop(state, &provider, snap, 0, false, 3);
    EXPECT_STREQ(state.status, "Could not move to P4 (seat refused by the host).");

    // Cy, a guest spectator, asks for Bo's seat.
    fake.values["is_host"] = 0;
    fake.members[0].is_local = 0;
    fake.members[2].is_local = 1;
    // The snapshot is taken again because the local and host flags have changed.
    take_snapshot();
    fake.results["request_seat_swap"] = 1;
    netplay_seat_drop(state, &provider, snap, 4, false, 1);
    EXPECT_STREQ(state.status, "Could not ask Bo to swap seats.");

    // Without request_seat_swap a guest cannot ask for an occupied seat, so the drop only reports
    // it: seat 1 gives P2.
    provider.request_seat_swap = nullptr;
    // Clearing the status means the next check sees only the new message.
    state.status[0] = '\0';
    netplay_seat_drop(state, &provider, snap, 4, false, 1);
    EXPECT_STREQ(state.status, "P2 is taken.");

    // A spectator dropping onto the host's seat would seat the host among spectators.
    netplay_seat_drop(state, &provider, snap, 4, false, 0);
    EXPECT_STREQ(state.status, "This room cannot run the match with the host in the spectator table.");
}

}  // namespace
