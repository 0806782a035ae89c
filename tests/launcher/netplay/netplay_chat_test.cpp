// Start-up state, the Player Name dialog, chat sending and reports.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "launcher/netplay/netplay.h"
#include "tests/launcher/netplay/fake_netplay.h"

namespace {

// Fixture for every test below: each starts from the "host in lobby" scenario, and the provider's
// slots all reach `fake`, so a change to the fake's tables shows up through `provider`.
// player_name is 64 bytes, so it holds at most 63 characters.
struct NetplayChat : ::testing::Test {
    FakeNetplay fake;
    // Declared after `fake` so that `fake` is already constructed when the provider takes a
    // reference to it.
    NetplayProvider provider = fake_netplay_provider(fake);
    NetplayPageState state;
    char player_name[64] = "";
    void SetUp() override { fake_netplay_load_scenario(fake, "host in lobby"); }
};

// Three init calls reuse one state. The last argument comes back as host_max_players: 6 stays 6, 0
// becomes 2 and 12 becomes 8. The lobby name is built from the player name.
TEST_F(NetplayChat, StartUpTakesNamesFromTheProvider) {
    netplay_state_init(state, &provider, player_name, sizeof player_name, 6);
    EXPECT_STREQ(player_name, "Ann");
    EXPECT_STREQ(state.name_edit, "Ann");
    EXPECT_STREQ(state.lobby_name, "Ann's Lobby");
    EXPECT_STREQ(state.lobby_url_edit, "https://lobby.example.test");
    EXPECT_EQ(state.host_max_players, 6);

    // The 100-character default set on the next line is also what the following case uses once the
    // stored name is cleared.
    strcpy(player_name, "Bo");                    // a stored name wins
    fake.texts["default_player_name"] = std::string(100, 'x');
    netplay_state_init(state, &provider, player_name, sizeof player_name, 0);
    EXPECT_STREQ(player_name, "Bo");
    EXPECT_EQ(state.host_max_players, 2);

    player_name[0] = '\0';                        // a long default is cut to the field
    netplay_state_init(state, &provider, player_name, sizeof player_name, 12);
    // 63 characters: the 64-byte buffer minus its terminator.
    EXPECT_EQ(std::string(player_name), std::string(63, 'x'));
    EXPECT_EQ(state.host_max_players, 8);

    // With no stored name and an empty default, the lobby name stays empty rather than getting a
    // suffix.
    fake.texts["default_player_name"] = "";
    player_name[0] = '\0';
    netplay_state_init(state, &provider, player_name, sizeof player_name, 2);
    EXPECT_STREQ(state.lobby_name, "");
}

// Cancel returns true only when no name exists, which tells the caller to leave netplay. When a
// name exists, cancel restores the edit field from it and closes the dialog.
TEST_F(NetplayChat, NameDialogCancelWithoutANameLeavesNetplay) {
    strcpy(player_name, "Ann");
    netplay_player_name_dialog_open(state, &provider, player_name);
    EXPECT_TRUE(state.name_dialog_open);
    strcpy(state.name_edit, "typed but cancelled");
    EXPECT_FALSE(netplay_player_name_cancel(state, &provider, player_name));
    EXPECT_STREQ(state.name_edit, "Ann");
    EXPECT_FALSE(state.name_dialog_open);

    player_name[0] = '\0';
    // Set beforehand so the test can see that cancel clears it.
    state.name_prompted = true;
    EXPECT_TRUE(netplay_player_name_cancel(state, &provider, player_name));
    EXPECT_FALSE(state.name_prompted);

    // sign_in_state 2 is the signed-in value; the mode-chooser cases below also send 2 to the
    // browser.
    fake.values["sign_in_available"] = 1;        // a signed-in account name counts as a name
    fake.values["sign_in_state"] = 2;
    fake.texts["account_name"] = "AnnOnline";
    netplay_player_name_dialog_open(state, &provider, player_name);
    EXPECT_STREQ(state.name_edit, "AnnOnline");
    EXPECT_FALSE(netplay_player_name_cancel(state, &provider, player_name));
}

// Hook for netplay_chat_send: copies `text` into `out` in upper case, stops at size-1 characters
// and always terminates, so `size` must be at least 1.
void restore_upper(const char* text, char* out, size_t size) {
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i) out[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
    out[i] = '\0';
}

// Each case clears the log first, so calls("chat_send") sees only that case's call. The send
// returns true exactly when something was sent.
TEST_F(NetplayChat, SendingTrimsAndKeepsBlankLines) {
    NetplayChatSource lobby = netplay_chat_source(&provider, false);
    struct Case {
        const char* typed;
        const char* sent;   // null: nothing sent, the line stays
    } cases[] = {
        {"hello", "hello"}, {"  hi there  ", "hi there"}, {"   ", nullptr}, {"", nullptr}, {"\ttab\t", "\ttab\t"},
    };
    // Spaces are trimmed but tabs are kept ("\ttab\t" goes out unchanged). An empty or all-space
    // line sends nothing and leaves the edit as typed; a sent line empties the edit.
    for (const Case& c : cases) {
        char edit[256];
        strcpy(edit, c.typed);
        fake.log.clear();
        EXPECT_EQ(netplay_chat_send(state, lobby, edit, sizeof edit, nullptr, "Chat failed."), c.sent != nullptr);
        if (c.sent) {
            EXPECT_EQ(fake.calls("chat_send"), std::vector<std::string>{"chat_send(" + std::string(c.sent) + ")"});
            EXPECT_STREQ(edit, "");
        } else {
            EXPECT_TRUE(fake.calls("chat_send").empty());
            EXPECT_STREQ(edit, c.typed);
        }
    }

    char edit[256] = " gg ";
    // With the hook, " gg " goes out as the hook's output, "GG".
    EXPECT_TRUE(netplay_chat_send(state, lobby, edit, sizeof edit, restore_upper, "Chat failed."));
    EXPECT_EQ(fake.calls("chat_send").back(), "chat_send(GG)");

    // A non-zero result makes the server send fail. The caller's message becomes the status, and
    // the typed line is kept so it can be sent again.
    fake.results["server_chat_send"] = 1;
    strcpy(edit, "anyone?");
    NetplayChatSource server = netplay_chat_source(&provider, true);
    EXPECT_FALSE(netplay_chat_send(state, server, edit, sizeof edit, nullptr, "Server chat is not available right now."));
    EXPECT_STREQ(state.status, "Server chat is not available right now.");
    EXPECT_STREQ(edit, "anyone?");

    provider.server_chat_at = nullptr;            // a source missing any call is no source
    EXPECT_EQ(netplay_chat_source(&provider, true).send, nullptr);
}

// Reason 4 is sent as "spam", and an empty sender name is shown as "Player". A sent report closes
// the dialog and sets the status; a failed one stays open with report_error set.
TEST_F(NetplayChat, Reports) {
    netplay_report_open(state, "msg-1", "");
    EXPECT_STREQ(state.report_name, "Player");
    EXPECT_TRUE(netplay_report_ready(state, &provider));
    state.report_reason = 4;
    strcpy(state.report_note, "same link ten times");
    EXPECT_TRUE(netplay_report_send(state, &provider));
    EXPECT_EQ(fake.calls("report_message"),
              std::vector<std::string>{"report_message(msg-1, spam, same link ten times)"});
    EXPECT_FALSE(state.report_open);
    EXPECT_STREQ(state.status, "Report sent to the moderation queue.");

    netplay_report_open(state, "msg-2", "Bo");
    EXPECT_STREQ(state.report_note, "");
    state.report_reason = 9;                      // out of range: the first reason
    // Any non-zero result counts as a failed send.
    fake.results["report_message"] = 1;
    EXPECT_FALSE(netplay_report_send(state, &provider));
    EXPECT_EQ(fake.calls("report_message").back(), "report_message(msg-2, harassment, )");
    EXPECT_STREQ(state.report_error, "Could not send the report. Are you still connected?");
    EXPECT_TRUE(state.report_open);

    // A report needs both a message id and the report_message slot; without either it is not
    // ready.
    netplay_report_open(state, "", "Bo");
    EXPECT_FALSE(netplay_report_ready(state, &provider));
    provider.report_message = nullptr;
    netplay_report_open(state, "msg-3", "Bo");
    EXPECT_FALSE(netplay_report_ready(state, &provider));
}

// Sign-in is asked for only when the slot exists, it reports 1, and the state is not 2. Every
// other case goes to the browser in online mode, clears lobby_list_requested and shows the
// connecting status.
TEST_F(NetplayChat, ModeChooserAndSignIn) {
    struct Case {
        const char* what;
        bool offers_slot;   // sign_in_available present
        int available, sign_state;
        NetplayView next;
    } cases[] = {
        {"no sign-in slot: straight to the browser", false, 0, 0, NETPLAY_VIEW_BROWSER},
        {"server without sign-in", true, 0, 0, NETPLAY_VIEW_BROWSER},
        {"signed out", true, 1, 0, NETPLAY_VIEW_SIGN_IN},
        {"waiting for the browser", true, 1, 1, NETPLAY_VIEW_SIGN_IN},
        {"failed", true, 1, 3, NETPLAY_VIEW_SIGN_IN},
        {"signed in", true, 1, 2, NETPLAY_VIEW_BROWSER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of the provider, so clearing sign_in_available affects this case only.
        NetplayProvider p = provider;
        if (!c.offers_slot) p.sign_in_available = nullptr;
        fake.values["sign_in_available"] = c.available;
        fake.values["sign_in_state"] = c.sign_state;
        state = NetplayPageState{};
        // Set beforehand to check that choosing online clears it.
        state.lobby_list_requested = true;
        EXPECT_EQ(netplay_choose_online(state, &p), c.next);
        if (c.next == NETPLAY_VIEW_BROWSER) {
            EXPECT_EQ(state.mode, NETPLAY_MODE_ONLINE);
            EXPECT_FALSE(state.lobby_list_requested);
            EXPECT_STREQ(state.status, "Connecting to lobby server…");
        } else {
            EXPECT_EQ(state.mode, NETPLAY_MODE_NONE);
        }
    }

    // Choosing LAN clears a stale status.
    strcpy(state.status, "old");
    EXPECT_EQ(netplay_choose_lan(state), NETPLAY_VIEW_BROWSER);
    EXPECT_EQ(state.mode, NETPLAY_MODE_LAN);
    EXPECT_STREQ(state.status, "");

    // While the state is 1, each poll calls the provider's poll once and stays on sign-in. Once
    // the state is 2, the next poll moves to the browser in online mode.
    state = NetplayPageState{};
    fake.values["sign_in_available"] = 1;
    fake.values["sign_in_state"] = 1;
    fake.log.clear();
    EXPECT_EQ(netplay_sign_in_poll(state, &provider), NETPLAY_VIEW_SIGN_IN);
    EXPECT_EQ(fake.calls("poll").size(), 1u);
    fake.values["sign_in_state"] = 2;             // the browser finished
    EXPECT_EQ(netplay_sign_in_poll(state, &provider), NETPLAY_VIEW_BROWSER);
    EXPECT_EQ(state.mode, NETPLAY_MODE_ONLINE);
}

// The clock gives the seconds since the condition became true, and 0 while it is false or on its
// first true call. A false call resets it, so the 20.0 call restarts it and 26.0 gives 6.0, not
// 16.0.
TEST(NetplayWaitClock, RestartsWhenTheConditionEnds) {
    NetplayWaitClock clock;
    EXPECT_EQ(netplay_wait_clock(clock, false, 10.0), 0);
    EXPECT_EQ(netplay_wait_clock(clock, true, 10.0), 0);
    EXPECT_EQ(netplay_wait_clock(clock, true, 14.5), 4.5);
    EXPECT_EQ(netplay_wait_clock(clock, false, 15.0), 0);
    EXPECT_EQ(netplay_wait_clock(clock, true, 20.0), 0);
    EXPECT_EQ(netplay_wait_clock(clock, true, 26.0), 6.0);
}

// Ignore predicate that matches only the account "acct-Bo".
bool lists_bo(const char* account) { return strcmp(account, "acct-Bo") == 0; }

TEST_F(NetplayChat, IgnoredSendersDisappearFromTheLog) {
    // "host in lobby": Bo says hi (sequence 1), Ann answers (sequence 2).
    EXPECT_FALSE(netplay_chat_line_visible(fake.chat[0], lists_bo));
    // With a null predicate no sender is hidden.
    EXPECT_TRUE(netplay_chat_line_visible(fake.chat[0], nullptr));
    EXPECT_TRUE(netplay_chat_line_visible(fake.chat[1], lists_bo));
    // System lines stay visible even when their sender is ignored.
    ChatMessage notice = fake.chat[0];
    notice.system = 1;
    EXPECT_TRUE(netplay_chat_line_visible(notice, lists_bo));

    // new_lines moves last_seen to the newest sequence and is true only when it grows: from 0 it
    // reaches 2, a repeat call is false, and an added line with sequence 3 is true. An empty log
    // reports nothing new.
    NetplayChatSource lobby = netplay_chat_source(&provider, false);
    int last_seen = 0;
    EXPECT_TRUE(netplay_chat_new_lines(lobby, last_seen));
    EXPECT_EQ(last_seen, 2);
    EXPECT_FALSE(netplay_chat_new_lines(lobby, last_seen));
    fake.chat.push_back(fake.chat[0]);
    fake.chat.back().sequence = 3;
    EXPECT_TRUE(netplay_chat_new_lines(lobby, last_seen));
    fake.chat.clear();
    EXPECT_FALSE(netplay_chat_new_lines(lobby, last_seen));
}

}  // namespace
