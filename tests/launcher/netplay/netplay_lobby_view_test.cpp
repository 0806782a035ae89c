// Seat swap prompts, lobby list rows, the PLAY gate and the guest's mod plan.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/netplay/netplay.h"
#include "tests/launcher/netplay/fake_netplay.h"

namespace {

// Fixture shared by the lobby-view tests. snap and prompt are reused and overwritten by each
// snapshot or poll call.
struct NetplayLobbyView : ::testing::Test {
    FakeNetplay fake;
    NetplayProvider provider = fake_netplay_provider(fake);
    NetplayPageState state;
    MatchSnapshot snap;
    NetplaySwapPrompt prompt;

    // Arms a pending swap request for the next poll: the flag, the requester's name and the seat
    // index, where -1 means no seat is known.
    void ask(const char* name, int seat) {
        fake.values["swap_request"] = 1;
        fake.texts["swap_request"] = name;
        fake.values["swap_seat"] = seat;
    }
};

// Seat indices below the spectator start show as P(n+1), and those at or above it show as
// S(n-start+1). With spectators from 4, index 1 gives P2 and index 5 gives S2. An empty name with
// seat -1 gives the generic question and no detail.
TEST_F(NetplayLobbyView, SwapPromptNamesTheSeat) {
    fake_netplay_load_scenario(fake, "host in lobby");   // spectators from seat 4
    netplay_match_snapshot(state, &provider, 2, snap);
    struct Case {
        const char* name;
        int seat;
        const char* question;
        const char* detail;
    } cases[] = {
        {"Bo", 1, "Bo wants to swap seats with you.", "They are in P2; you would move there."},
        {"Cy", 5, "Cy wants to swap seats with you.",
         "They are watching from S2; you would move there and they would take your seat."},
        {"", -1, "Another player wants to swap seats with you.", ""},
    };
    for (const Case& c : cases) {
        ask(c.name, c.seat);
        ASSERT_TRUE(netplay_swap_poll(state, &provider, snap, 100.0, prompt));
        EXPECT_STREQ(prompt.question, c.question);
        EXPECT_STREQ(prompt.detail, c.detail);
    }
    // Without spectator seats no seat number means a spectator.
    fake.values["spectators_on"] = 0;
    // The snapshot is taken again, because the poll reads spectator settings from snap, not from
    // the fake.
    netplay_match_snapshot(state, &provider, 2, snap);
    ask("Bo", 1);
    ASSERT_TRUE(netplay_swap_poll(state, &provider, snap, 100.0, prompt));
    EXPECT_STREQ(prompt.detail, "They are in P2; you would move there.");

    // With no pending request, the poll shows no prompt.
    fake.values["swap_request"] = 0;
    EXPECT_FALSE(netplay_swap_poll(state, &provider, snap, 100.0, prompt));
}

// Declining at 100.0 opens a 30 s window. The remaining count is 31 at its start, 1 at 129.5 and 0
// from 130.0, so it stays positive until the window ends exactly.
TEST_F(NetplayLobbyView, KeepingTheSeatDeclinesForThirtySeconds) {
    fake_netplay_load_scenario(fake, "host in lobby");
    netplay_match_snapshot(state, &provider, 2, snap);
    ask("Bo", 1);
    ASSERT_TRUE(netplay_swap_poll(state, &provider, snap, 100.0, prompt));
    netplay_swap_answer(state, &provider, false, 100.0);
    EXPECT_EQ(fake.calls("answer_swap_request"), std::vector<std::string>{"answer_swap_request(0)"});
    EXPECT_EQ(netplay_swap_decline_seconds(state, 100.0), 31);
    EXPECT_EQ(netplay_swap_decline_seconds(state, 129.5), 1);

    ask("Bo", 1);                                   // within the window: declined without a prompt
    EXPECT_FALSE(netplay_swap_poll(state, &provider, snap, 129.9, prompt));
    // A request inside the window is still answered with a decline to the service, making a second
    // answer call, but no prompt is shown.
    EXPECT_EQ(fake.calls("answer_swap_request").size(), 2u);

    ask("Bo", 1);                                   // after it: asked again
    EXPECT_EQ(netplay_swap_decline_seconds(state, 130.0), 0);
    EXPECT_TRUE(netplay_swap_poll(state, &provider, snap, 130.0, prompt));
    // Accepting leaves no decline window, so the count stays 0.
    netplay_swap_answer(state, &provider, true, 130.0);
    EXPECT_EQ(fake.calls("answer_swap_request").back(), "answer_swap_request(1)");
    EXPECT_EQ(netplay_swap_decline_seconds(state, 131.0), 0);
}

// A row label is the name, or "Unnamed lobby", plus "  [Tandemo]" for type 1 and "  [locked]" for
// locked lobbies. Spectators show "No" unless they are both allowed and given seats, otherwise
// present/seats. A negative latency shows "—", while 0 still shows "0 ms".
TEST(NetplayLobbyRows, Cells) {
    struct Case {
        LobbyInfo lobby;
        int type, allowed, spectator_seats, present;
        const char *label, *players, *spectators, *latency;
    } cases[] = {
        {fake_lobby("a", "Bo's Lobby", 1, 2, "us", 42), 0, 0, 0, 0, "Bo's Lobby", "1/2", "No", "42 ms"},
        {fake_lobby("a", "", 2, 4, "us", -1, 1), 1, 1, 4, 1, "Unnamed lobby  [Tandemo] [locked]", "2/4", "1/4", "—"},
        {fake_lobby("a", "Link", 1, 4, "us", 0), 1, 1, 0, 0, "Link  [Tandemo]", "1/4", "No", "0 ms"},
        {fake_lobby("a", "Secret", 1, 2, "us", 5, 1), 0, 0, 2, 0, "Secret  [locked]", "1/2", "No", "5 ms"},
    };
    // The cases are edited in place, so the loop takes a non-const reference.
    for (Case& c : cases) {
        c.lobby.lobby_type = c.type;
        c.lobby.spectators_allowed = c.allowed;
        c.lobby.spectator_seats = c.spectator_seats;
        c.lobby.spectators_present = c.present;
        NetplayLobbyRow row;
        netplay_lobby_row(c.lobby, row);
        EXPECT_STREQ(row.label, c.label);
        EXPECT_STREQ(row.players, c.players);
        EXPECT_STREQ(row.spectators, c.spectators);
        EXPECT_STREQ(row.latency, c.latency);
    }
    // A name filling its whole field, unterminated, is cut to 96 characters.
    LobbyInfo full = fake_lobby("a", "", 1, 2, "us", 1, 1);
    // memset fills the whole name array, leaving no terminator for the row code to find.
    memset(full.name, 'n', sizeof full.name);
    NetplayLobbyRow row;
    netplay_lobby_row(full, row);
    EXPECT_EQ(std::string(row.label), std::string(96, 'n'));
}

// PLAY is blocked first by any player missing mods and then by there being only one member. It
// returns nullptr when neither applies.
TEST_F(NetplayLobbyView, PlayWaitsForPlayersAndMods) {
    fake_netplay_load_scenario(fake, "guest missing mods");
    netplay_match_snapshot(state, &provider, 2, snap);
    EXPECT_STREQ(netplay_play_blocker(snap), "Waiting for every player to install this lobby's mods");
    fake.members[1].has_mods = 1;
    netplay_match_snapshot(state, &provider, 2, snap);
    EXPECT_EQ(netplay_play_blocker(snap), nullptr);
    // Dropping the last member leaves the host alone in the lobby.
    fake.members.pop_back();
    netplay_match_snapshot(state, &provider, 2, snap);
    EXPECT_STREQ(netplay_play_blocker(snap), "Waiting for another player to join");
}

// With two of three mods missing, the button is "Download All", and with one it is "Download". The
// missing count is read from the service value, not counted from the list.
TEST_F(NetplayLobbyView, GuestModPlanOffersDownloads) {
    fake_netplay_load_scenario(fake, "guest missing mods");
    NetplayGuestMods mods;
    netplay_guest_mods(&provider, mods);
    EXPECT_EQ(mods.count, 3);
    EXPECT_EQ(mods.missing, 2);
    EXPECT_STREQ(mods.download_label, "Download All");
    EXPECT_FALSE(mods.other_dump);

    fake.values["missing_mod_count"] = 1;
    // A mod whose state text is this phrase makes other_dump true in this test.
    snprintf(fake.lobby_mods[2].state_text, sizeof fake.lobby_mods[2].state_text, "targets another image");
    netplay_guest_mods(&provider, mods);
    EXPECT_STREQ(mods.download_label, "Download");
    EXPECT_TRUE(mods.other_dump);

    fake.values["mod_download_progress"] = 40;      // downloading: progress instead of the button
    netplay_guest_mods(&provider, mods);
    EXPECT_EQ(mods.download_label, nullptr);
    // Progress 100 counts as finished, so the button returns.
    fake.values["mod_download_progress"] = 100;
    netplay_guest_mods(&provider, mods);
    EXPECT_STREQ(mods.download_label, "Download");

    // When the service reports no download support, the plan has no downloads and no button.
    fake.values["mod_downloads_supported"] = 0;
    netplay_guest_mods(&provider, mods);
    EXPECT_FALSE(mods.downloads);
    EXPECT_EQ(mods.download_label, nullptr);

    provider.mod_downloads_supported = nullptr;     // absent: downloads assumed
    provider.mod_download_progress = nullptr;
    // With both callbacks null, downloads are assumed and progress is -1, meaning none is running.
    netplay_guest_mods(&provider, mods);
    EXPECT_TRUE(mods.downloads);
    EXPECT_EQ(mods.progress, -1);
    EXPECT_STREQ(mods.download_label, "Download");
}

// An uninstalled mod shows "not installed" or, with progress -2, "download failed". An installed
// mod shows its own state text, which is empty unless set, whatever the progress.
TEST_F(NetplayLobbyView, ModStateTextsAndDownloadErrors) {
    LobbyModInfo entry{};
    EXPECT_STREQ(netplay_lobby_mod_state(entry, -1), "not installed");
    EXPECT_STREQ(netplay_lobby_mod_state(entry, -2), "download failed");
    entry.installed = 1;
    EXPECT_STREQ(netplay_lobby_mod_state(entry, -1), "");
    strcpy(entry.state_text, "version differs");
    EXPECT_STREQ(netplay_lobby_mod_state(entry, 50), "version differs");

    fake_netplay_load_scenario(fake, "guest missing mods");
    // A download result of -2 means another download is running. Other nonzero results give a
    // general failure, and 0 clears the error.
    fake.results["download_mod"] = -2;
    netplay_download_mod(state, &provider, 1, "Speedrun timer");
    EXPECT_STREQ(state.mods_error, "Already downloading — let it finish, then get Speedrun timer.");
    fake.results["download_mod"] = 3;
    netplay_download_mod(state, &provider, 1, "Speedrun timer");
    EXPECT_STREQ(state.mods_error, "Could not start the download for Speedrun timer.");
    fake.results["download_mod"] = 0;
    netplay_download_mod(state, &provider, 1, "Speedrun timer");
    EXPECT_STREQ(state.mods_error, "");
    EXPECT_EQ(fake.calls("download_mod").back(), "download_mod(1)");

    // Any nonzero result from download_all_mods gives the leave-and-rejoin advice, and 0 clears
    // it.
    fake.results["download_all_mods"] = 1;
    netplay_download_all(state, &provider);
    EXPECT_STREQ(state.mods_error,
                 "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
    fake.results["download_all_mods"] = 0;
    netplay_download_all(state, &provider);
    EXPECT_STREQ(state.mods_error, "");
}

// The table checks which seat rows can be dragged or kicked, their status and latency, and the
// tooltip, from the host's view and from Bo's view.
TEST_F(NetplayLobbyView, SeatRowCells) {
    fake_netplay_load_scenario(fake, "host in lobby");   // Ann (local host) P1, Bo P2 at 80 ms, Cy S1
    struct Case {
        bool host_view;
        bool spectators;
        int row;
        bool draggable;
        const char *status, *latency;
        bool can_kick;
        const char* tooltip;
    } cases[] = {
        {true, false, 0, true, "Host", "—", false, "Cannot kick the host"},
        {true, false, 1, true, "Connected", "80 ms", true, "Kick player"},
        {true, false, 2, false, "Waiting", "—", false, "Open slot"},
        {true, true, 0, true, "Watching", "35 ms", true, "Kick player"},
        {true, true, 1, false, "Waiting", "—", false, "Open seat"},
        {false, false, 0, false, "Host", "60 ms", false, "Only the host can kick"},
        {false, false, 1, true, "Connected", "—", false, "Only the host can kick"},
        {false, true, 0, false, "Watching", "35 ms", false, "Only the host can kick"},
    };
    for (const Case& c : cases) {
        // The trace text joins the view flag, the table flag and the row, for example "101" for
        // the host's view, the spectator table and row 1.
        SCOPED_TRACE(std::to_string(c.host_view) + std::to_string(c.spectators) + std::to_string(c.row));
        fake_netplay_load_scenario(fake, "host in lobby");
        if (!c.host_view) {   // Bo's view
            fake.values["is_host"] = 0;
            fake.members[0].is_local = 0;
            fake.members[0].latency_ms = 60;
            fake.members[1].is_local = 1;
        }
        // Rows are built from a fresh snapshot after any changes to the members.
        netplay_match_snapshot(state, &provider, 2, snap);
        NetplaySeatRow row;
        netplay_seat_row(snap, &provider, c.spectators, c.row, row);
        EXPECT_EQ(row.draggable, c.draggable);
        EXPECT_STREQ(row.status, c.status);
        EXPECT_STREQ(row.latency, c.latency);
        EXPECT_EQ(row.can_kick, c.can_kick);
        EXPECT_STREQ(row.kick_tooltip, c.tooltip);
    }
    fake_netplay_load_scenario(fake, "host in lobby");
    netplay_match_snapshot(state, &provider, 2, snap);
    // With kick and move callbacks removed, even the host cannot kick or drag, and the tooltip
    // says kicking is unavailable.
    provider.kick = nullptr;
    provider.move_member = nullptr;
    NetplaySeatRow row;
    netplay_seat_row(snap, &provider, false, 1, row);
    EXPECT_FALSE(row.can_kick);
    EXPECT_FALSE(row.draggable);
    EXPECT_STREQ(row.kick_tooltip, "Kick unavailable");
}

// Choosing a queue closes the automatch dialog whether or not the join succeeds. Only a nonzero
// result sets a status.
TEST_F(NetplayLobbyView, AutomatchQueueAndSignIn) {
    fake_netplay_load_scenario(fake, "automatch offer");
    state.automatch_open = true;
    netplay_automatch_choose(state, &provider, "ranked");
    EXPECT_EQ(fake.calls("join_automatch"), std::vector<std::string>{"join_automatch(ranked)"});
    EXPECT_FALSE(state.automatch_open);
    EXPECT_STREQ(state.status, "");
    fake.results["join_automatch"] = 1;
    state.automatch_open = true;
    netplay_automatch_choose(state, &provider, "casual");
    EXPECT_STREQ(state.status, "Could not join the automatch queue.");
    EXPECT_FALSE(state.automatch_open);

    fake_netplay_load_scenario(fake, "sign-in waiting");
    netplay_begin_sign_in(state, &provider);
    EXPECT_STREQ(state.name_error, "");
    EXPECT_EQ(fake.calls("begin_sign_in").size(), 1u);
    fake.results["begin_sign_in"] = 1;
    // A failed sign-in uses a fixed message unless the service supplies sign_in_error text, which
    // then takes its place.
    netplay_begin_sign_in(state, &provider);
    EXPECT_STREQ(state.name_error, "Could not start the sign-in.");
    fake.texts["sign_in_error"] = "Browser could not be opened.";
    netplay_begin_sign_in(state, &provider);
    EXPECT_STREQ(state.name_error, "Browser could not be opened.");
}

// The offer dialog is urgent at 5 s left but not at 6. Automatch state 3 means we already accepted
// and are waiting for the opponent. Without an offer record, "the other player" stands in for the
// name.
TEST_F(NetplayLobbyView, MatchFoundDialog) {
    fake_netplay_load_scenario(fake, "automatch offer");   // Bo, 48 ms, 5 s left
    NetplayMatchOffer offer;
    netplay_match_offer(state, &provider, offer);
    EXPECT_TRUE(offer.show && offer.open_now && !offer.waiting);
    EXPECT_STREQ(offer.opponent, "Bo");
    EXPECT_STREQ(offer.latency, "Estimated latency: ~48 ms");
    EXPECT_STREQ(offer.countdown, "Auto-declines in 5s");
    EXPECT_TRUE(offer.urgent);
    netplay_match_offer(state, &provider, offer);
    EXPECT_FALSE(offer.open_now);                   // opened once

    fake.offer.seconds_left = 6;
    // A latency of -1 is shown as "unknown".
    fake.offer.latency_ms = -1;
    fake.values["automatch_state"] = 3;
    netplay_match_offer(state, &provider, offer);
    EXPECT_FALSE(offer.urgent);
    EXPECT_TRUE(offer.waiting);
    EXPECT_STREQ(offer.latency, "Estimated latency: unknown");
    EXPECT_STREQ(offer.waiting_text, "Waiting for Bo to accept...");

    fake.has_offer = false;
    netplay_match_offer(state, &provider, offer);
    EXPECT_FALSE(offer.has_record);
    EXPECT_STREQ(offer.waiting_text, "Waiting for the other player to accept...");

    fake.values["automatch_state"] = 1;             // back in the queue: the dialog closes
    netplay_match_offer(state, &provider, offer);
    EXPECT_FALSE(offer.show);
    fake.values["automatch_state"] = 2;
    netplay_match_offer(state, &provider, offer);
    // Once the dialog has closed, a new offer sets open_now again, so the open-once flag resets
    // when show goes false.
    EXPECT_TRUE(offer.open_now);
}

// Leaving returns to the browser view, calls leave_lobby once and resets the room: LAN flag,
// settings dialog, list request, match-settings flag and seat count.
TEST_F(NetplayLobbyView, LeavingTheLobbyResetsTheRoom) {
    fake_netplay_load_scenario(fake, "host in lobby");
    state.in_lan_room = true;
    state.lobby_seats = 4;
    state.lobby_list_requested = true;
    netplay_lobby_settings_open(state);
    // The third argument marks the match settings as read, so the reset on leaving can be checked.
    netplay_match_settings_read(state, &provider, true);
    EXPECT_TRUE(state.lobby_settings_open && state.match_settings_read);
    EXPECT_EQ(netplay_leave_lobby(state, &provider), NETPLAY_VIEW_BROWSER);
    EXPECT_EQ(fake.calls("leave_lobby").size(), 1u);
    EXPECT_FALSE(state.in_lan_room || state.lobby_settings_open || state.lobby_list_requested);
    EXPECT_FALSE(state.match_settings_read);
    EXPECT_EQ(state.lobby_seats, 0);
}

}  // namespace
