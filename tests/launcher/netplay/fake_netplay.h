// fake_netplay.h - a scripted stand-in for a netplay service. Every slot of
// the provider it hands out is a trampoline into a FakeNetplay: queries read
// its tables, actions return the result set for them, setters store what
// they were given, and every call is logged with its arguments, so a test
// (or a scripted window run) can check exactly what the pages asked for.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/netplay/netplay_provider.h"

struct FakeNetplay {
    std::vector<std::string> log;                 // "join_lobby(lan:1.2.3.4:7777, , 0.0.0.0:7778)"
    std::map<std::string, int> values;            // int queries by slot name, and what setters stored
    std::map<std::string, int> results;           // action results by slot name (0 when unset)
    std::map<std::string, std::string> texts;     // text queries by slot name
    std::vector<LobbyInfo> lobbies;
    std::vector<LobbyMemberInfo> members;
    std::vector<LocalAddressInfo> addresses;
    std::vector<LobbyModInfo> lobby_mods;
    std::vector<int> mod_percent;                 // by lobby mod index; -1 when unset
    std::vector<ChatMessage> chat, server_chat;
    std::vector<OnlinePlayerInfo> online;
    std::vector<AutomatchQueueInfo> queues;
    std::vector<std::pair<int, std::string>> connection_types;
    MatchOfferInfo offer{};
    bool has_offer = false;
    MatchSettingsInfo match{};
    std::vector<int> busy_ports;                  // create_lobby answers -4 for these
    std::string blocked;                          // last list handed to set_blocked_accounts
    // Print each distinct call when it is first made ("netplay call: ..."),
    // flushed, so a test driving a window can wait for it.
    bool echo = false;
    std::set<std::string> echoed;

    int value(const std::string& slot) const;
    const char* text(const std::string& slot) const;
    int result(const std::string& slot) const;
    // Log entries of one slot, in call order.
    std::vector<std::string> calls(const std::string& slot) const;
};

// A provider whose every slot reaches `fake`.
NetplayProvider fake_netplay_provider(FakeNetplay& fake);

// Fills `fake` with a named situation: "lobbies", "host in lobby", "guest
// missing mods", "automatch offer", "sign-in waiting" or "errors". False for
// an unknown name.
bool fake_netplay_load_scenario(FakeNetplay& fake, const std::string& name);

// Record builders for tests and scenarios.
LobbyInfo fake_lobby(const char* id, const char* name, int seated, int seats, const char* region,
                     int latency_ms, int locked = 0);
LobbyMemberInfo fake_member(int seat, const char* name, int is_local, int is_host, int latency_ms,
                            int has_mods = 1, int spectator = 0);
