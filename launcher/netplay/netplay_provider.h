// netplay_provider.h - the table of netplay callbacks a host may hand the
// launcher, and the records its slots fill.
//
// The records cross the boundary to a provider built apart from the launcher,
// so their layout is fixed: each is checked against its size below. Texts are
// NUL-terminated UTF-8 owned by the provider. Any slot may be null; callers
// test it first. Every slot takes the user word first.
//
// Conventions: counts are ints; an indexed slot (index, record) fills a zeroed
// record and returns nonzero when it did; a slot that fills a caller's text
// buffer returns nonzero when it did; actions return 0 on success
// (join_lobby: -2 wrong password, -3 no response; create_lobby: -4 port
// unusable).
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherSettings;

// One lobby of the list. LAN lobbies have an id "lan:" host ":" port.
struct LobbyInfo {
    char id[40];
    char name[160];
    int32_t players_seated;
    int32_t player_seats;
    int32_t locked;
    int32_t latency_ms;           // negative when not measured
    int32_t lobby_type;           // 1: two-console link lobby
    char region[4];               // two ASCII letters
    int32_t spectators_allowed;
    int32_t spectator_seats;
    int32_t spectators_present;
};
static_assert(sizeof(LobbyInfo) == 236);
static_assert(offsetof(LobbyInfo, players_seated) == 200 && offsetof(LobbyInfo, region) == 220);

struct OnlinePlayerInfo {
    char name[64];
    char account_id[40];
    char region[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_local;
};
static_assert(sizeof(OnlinePlayerInfo) == 184);

struct AutomatchQueueInfo {
    char id[48];
    char label[64];
    char description[128];
    char release[52];
};
static_assert(sizeof(AutomatchQueueInfo) == 292);

struct MatchOfferInfo {
    char opponent_name[64];
    char opponent_handle[64];
    char region[4];
    char queue_name[64];
    int32_t latency_ms;           // negative when not measured
    int32_t seconds_left;
};
static_assert(sizeof(MatchOfferInfo) == 204);
static_assert(offsetof(MatchOfferInfo, latency_ms) == 196);

struct LocalAddressInfo {
    char address[64];
    char label[64];
};
static_assert(sizeof(LocalAddressInfo) == 128);

// Seat: a player seat, or a spectator seat counted from first_spectator_seat.
struct LobbyMemberInfo {
    int32_t seat;
    char name[64];
    char account_id[40];
    int32_t has_mods;
    int32_t is_host;
    int32_t latency_ms;           // negative when not measured
    int32_t is_local;
    int32_t bios_reported;
    int32_t bios_proprietary;
    int32_t bios_open;
    int32_t spectator;
    int32_t memcard_capable;
    int32_t memcard_present;
    int32_t memcard_offered;
    char region[4];
};
static_assert(sizeof(LobbyMemberInfo) == 156);
static_assert(offsetof(LobbyMemberInfo, has_mods) == 108 && offsetof(LobbyMemberInfo, region) == 152);

// Opaque to the launcher apart from the first field; stored whole in the
// launcher settings as the netplay match record.
struct MatchSettingsInfo {
    int32_t ready;
    uint8_t opaque[236];
};
static_assert(sizeof(MatchSettingsInfo) == 240);

struct LobbyModInfo {
    char package_id[96];
    char version[32];
    char display_name[64];
    int32_t installed;
    char state_text[96];          // why it is unavailable; empty when fine
    int32_t built_in;
    int32_t reserved;
    char host_runs[192];          // one entry per line
};
static_assert(sizeof(LobbyModInfo) == 492);
static_assert(offsetof(LobbyModInfo, installed) == 192 && offsetof(LobbyModInfo, host_runs) == 300);

struct ChatMessage {
    char sender_name[64];
    char message_id[40];
    char sender_account_id[40];
    char text[256];
    int32_t from_local;
    int32_t system;
    int32_t sequence;
};
static_assert(sizeof(ChatMessage) == 412);
static_assert(offsetof(ChatMessage, text) == 144 && offsetof(ChatMessage, sequence) == 408);

struct NetplayProvider {
    void* user;

    // Lobby server, lobbies, members and the match.
    const char* (*lobby_url)(void* user);
    void (*set_lobby_url)(void* user, const char* url);
    int (*connect)(void* user);
    int (*is_connected)(void* user);
    void (*poll)(void* user);
    void (*set_player_name)(void* user, const char* name);
    const char* (*default_player_name)(void* user);
    void (*request_lobby_list)(void* user);
    int (*lobby_count)(void* user);
    int (*lobby_at)(void* user, int index, LobbyInfo* out);
    int (*local_address)(void* user, char* out, int size);
    int (*public_address)(void* user, char* out, int size);
    int (*create_lobby)(void* user, const char* name, const char* address, const char* password,
                        const LauncherSettings* settings, int lan_only, int max_players);
    int (*join_lobby)(void* user, const char* lobby_id, const char* password, const char* bind_address);
    int (*leave_lobby)(void* user);
    int (*in_lobby)(void* user);
    int (*is_host)(void* user);
    int (*member_count)(void* user);
    int (*member_at)(void* user, int index, LobbyMemberInfo* out);
    int (*move_member)(void* user, int from_seat, int to_seat);
    void (*set_mods_ready)(void* user, int ready);
    int (*start_match)(void* user, const LauncherSettings* settings);
    int (*match_started)(void* user);
    void (*match_handoff)(void* user);
    int (*match_settings)(void* user, MatchSettingsInfo* out);
    int (*local_address_at)(void* user, int index, LocalAddressInfo* out);
    int (*kick)(void* user, int seat);
    const char* (*error_code)(void* user);
    void (*clear_error)(void* user);

    // Match timing and room options.
    int (*input_delay)(void* user);
    void (*set_input_delay)(void* user, int frames);
    int (*lobby_max_players)(void* user);
    int (*rollback_enabled)(void* user);
    void (*set_rollback_enabled)(void* user, int on);
    int (*input_prediction)(void* user);
    void (*set_input_prediction)(void* user, int frames);
    int (*multitap_analog)(void* user);
    void (*set_multitap_analog)(void* user, int on);
    int (*is_connecting)(void* user);

    // Lobby mods and their transfer.
    void (*cancel_mod_downloads)(void* user);
    int (*mod_download_progress)(void* user);            // 0..100, -1 idle
    int (*mod_transfer_error)(void* user, char* out, int size);
    int (*link_mode_available)(void* user);
    int (*link_mode)(void* user);
    void (*set_link_mode)(void* user, int mode);
    void (*lobby_mods_changed)(void* user);
    int (*lobby_mod_count)(void* user);
    int (*lobby_mod_at)(void* user, int index, LobbyModInfo* out);
    int (*missing_mod_count)(void* user);
    int (*download_all_mods)(void* user);
    int (*mod_downloads_supported)(void* user);
    int (*download_mod)(void* user, int index);          // -2 already downloading
    int (*mod_download_percent)(void* user, int index);  // 0..100, -1 idle, -2 failed

    // Seats, swaps, spectators and memory cards.
    int (*take_seat)(void* user, int seat);
    int (*request_seat_swap)(void* user, int seat);
    int (*swap_request)(void* user, char* name, int size, int* seat);
    void (*answer_swap_request)(void* user, int accept);
    int (*swap_request_state)(void* user);               // 1 waiting, -1 refused, 2 done
    void (*clear_swap_state)(void* user);
    int (*spectators_allowed)(void* user);
    void (*set_spectators_allowed)(void* user, int on);
    int (*spectators_on)(void* user);
    int (*max_spectators)(void* user);
    int (*first_spectator_seat)(void* user);
    void (*set_memcard_offer)(void* user, int offer, int slot);
    int (*guest_memcards_allowed)(void* user);
    void (*set_guest_memcards_allowed)(void* user, int on);

    // Chat and who is online.
    int (*chat_send)(void* user, const char* text);
    int (*chat_count)(void* user);
    int (*chat_at)(void* user, int index, ChatMessage* out);
    int (*host_can_spectate)(void* user);
    int (*online_player_count)(void* user);
    int (*online_player_at)(void* user, int index, OnlinePlayerInfo* out);
    int (*server_chat_send)(void* user, const char* text);
    int (*server_chat_count)(void* user);
    int (*server_chat_at)(void* user, int index, ChatMessage* out);

    // Names, sign-in and moderation.
    int (*name_rejected)(void* user, const char* name);
    int (*sign_in_available)(void* user);
    int (*begin_sign_in)(void* user);
    int (*sign_in_state)(void* user);                    // 0 out, 1 waiting, 2 in, 3 failed
    const char* (*account_name)(void* user);
    const char* (*account_handle)(void* user);
    const char* (*sign_in_error)(void* user);
    void (*sign_out)(void* user);
    int (*display_name_rejected)(void* user, const char* name);
    int (*report_message)(void* user, const char* const* message_ids, int count,
                          const char* reason, const char* note);
    void (*set_blocked_accounts)(void* user, const char* ids);   // joined by ";"
    void (*set_browse_mode)(void* user, int mode);               // 1 LAN, 2 online

    // Automatch and the connection type.
    int (*automatch_supported)(void* user);
    int (*automatch_queue_count)(void* user);
    int (*automatch_queue_at)(void* user, int index, AutomatchQueueInfo* out);
    int (*join_automatch)(void* user, const char* queue_id);
    void (*leave_automatch)(void* user);
    int (*automatch_state)(void* user);                  // 0 idle, 1 queued, 2 offered, 3 accepted
    int (*automatch_seconds)(void* user);
    int (*automatch_waiting)(void* user);
    int (*automatch_match)(void* user, MatchOfferInfo* out);
    void (*answer_match)(void* user, int accept);
    const char* (*automatch_error)(void* user);
    int (*connection_type_count)(void* user);
    int (*connection_type_at)(void* user, int index, int* id, char* label, int label_size);
    int (*connection_type)(void* user);
    void (*set_connection_type)(void* user, int id);
};
