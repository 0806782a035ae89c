// netplay.h - what the netplay pages decide without drawing anything: the page
// state they share, the error codes a provider reports, joining by lobby or
// by address, the player and lobby names, the network settings file, the
// match snapshot with its seat moves, automatic match timing, region flags
// and the upkeep of the blocked list.
//
// Everything here talks to the host's NetplayProvider (netplay_provider.h)
// and tests each slot before calling it. A null provider means netplay is off:
// the functions then do nothing. Texts written into the page state are cut to
// their field and always NUL-terminated.
#pragma once

#include <cstddef>
#include "launcher/netplay/netplay_provider.h"

// [SECTION] Page state

enum NetplayMode { NETPLAY_MODE_NONE = 0, NETPLAY_MODE_LAN = 1, NETPLAY_MODE_ONLINE = 2 };

constexpr int kNetplayMaxLocalAddresses = 8;

// The state the netplay pages keep between frames; the initialisers are the
// values a fresh launcher starts with.
struct NetplayPageState {
    int mode = NETPLAY_MODE_NONE;
    int selected_lobby = -1;
    bool lobby_list_requested = false;
    char status[160] = "";
    // The last status line that reported a success: while the status still
    // reads this, it is drawn in the success colour, any other text in the
    // error colour (a later message replaces the text, so never looks good).
    char status_success[160] = "";

    char name_edit[64] = "";
    bool name_dialog_open = false;
    bool name_prompted = false;
    char name_error[128] = "";

    char lobby_url_edit[256] = "";
    char lobby_name[96] = "";
    char host_password[64] = "";
    char lobby_name_error[128] = "";
    char preferred_port[16] = "7777";
    char advertised_address[64] = "Detecting...";
    char preferred_address[64] = "";
    LocalAddressInfo local_addresses[kNetplayMaxLocalAddresses] = {};
    int local_address_count = 0;
    char room_address[96] = "";
    bool host_lan_only = false;
    bool in_lan_room = false;

    char direct_host[64] = "127.0.0.1";
    char direct_port[16] = "7777";
    char direct_password[64] = "";
    char join_password[64] = "";

    int input_delay = 6;
    bool manual_delay = false;
    int input_prediction = 10;
    bool manual_prediction = false;
    bool rollback_on = true;
    int lobby_seats = 0;

    int host_max_players = 2;        // the launcher sets the game's count, clamped to 2..8
    char host_error[160] = "";       // the Host Lobby dialog's own error line

    bool host_lobby_open = false;
    bool join_lobby_open = false;
    bool join_direct_open = false;
    bool automatch_open = false;

    bool report_open = false;
    char report_message_id[40] = "";
    char report_name[64] = "";
    int report_reason = 0;
    char report_note[512] = "";
    char report_error[160] = "";

    char mods_error[256] = "";
    double swap_declined_until = 0;   // seconds on the caller's clock
    bool network_settings_open = false;
    bool match_settings_read = false; // the host reads the provider's timing once per opening
    bool lobby_settings_open = false;
    bool lobby_mods_open = false;
    bool match_found_opened = false;
};

// Fills what a fresh launcher takes from the provider: an empty player name
// from default_player_name, the lobby server URL, the default lobby name and
// the host's seat count.
void netplay_state_init(NetplayPageState& state, const NetplayProvider* provider, char* player_name,
                        size_t player_name_size, int game_players);

// Writes text into a fixed field, cut to size - 1 bytes.
void netplay_copy_text(char* out, size_t size, const char* text);

// The game's player count (0 means 2) clamped to the 2..8 seats a lobby offers.
int netplay_lobby_seat_cap(int game_players);

// [SECTION] Error codes

// Turns the provider's pending error code into the page's message and clears
// the code. name_rejected also empties player_name (the persisted player name,
// a field of player_name_size bytes) and opens the Player Name dialog. Returns
// true when a code was handled.
bool netplay_error_message(NetplayPageState& state, const NetplayProvider* provider,
                           char* player_name, size_t player_name_size);

// [SECTION] Mode chooser and sign-in

// The launcher views the netplay entry moves between.
enum NetplayView { NETPLAY_VIEW_BROWSER = 3, NETPLAY_VIEW_CHOOSER = 8, NETPLAY_VIEW_SIGN_IN = 9 };

// Sign-in is offered when the provider has the slots and says so.
bool netplay_sign_in_available(const NetplayProvider* provider);
// 0 signed out, 1 waiting for the browser, 2 signed in, 3 failed; 0 when absent.
int netplay_sign_in_state(const NetplayProvider* provider);

// The chooser's cards; each returns the view to show next.
NetplayView netplay_choose_lan(NetplayPageState& state);
NetplayView netplay_choose_online(NetplayPageState& state, const NetplayProvider* provider);
// The sign-in page's poll: a finished sign-in goes on to the lobby browser.
NetplayView netplay_sign_in_poll(NetplayPageState& state, const NetplayProvider* provider);

// A clock that runs while a condition holds and restarts when it ends; gives
// the seconds since the condition began (0 while it does not hold).
struct NetplayWaitClock {
    bool running = false;
    double since = 0;
};
double netplay_wait_clock(NetplayWaitClock& clock, bool condition, double now);

// [SECTION] Names

// The name other players see: the signed-in account name when there is one,
// else the local player name.
const char* netplay_display_name(const NetplayProvider* provider, const char* player_name);

// Stores a new local player name; a lobby still carrying the default name
// built from the old one ("Ann's Lobby") follows the rename.
void netplay_rename_player(char* player_name, size_t player_name_size,
                           char* lobby_name, size_t lobby_name_size, const char* new_name);

// The Player Name dialog's Save: refuses a rejected name (name error set, the
// dialog stays), else stores it locally or, signed in, as the display name.
// Returns true when the dialog may close.
bool netplay_player_name_save(NetplayPageState& state, const NetplayProvider* provider,
                              char* player_name, size_t player_name_size);

// Opens the Player Name dialog on the name other players see now.
void netplay_player_name_dialog_open(NetplayPageState& state, const NetplayProvider* provider,
                                     const char* player_name);

// The dialog's Cancel: restores the edit line and closes. True when nobody
// has a name yet, so the pages go back to the dashboard.
bool netplay_player_name_cancel(NetplayPageState& state, const NetplayProvider* provider,
                                const char* player_name);

// [SECTION] Chat and reports

// The lobby chat or the server chat of a provider.
struct NetplayChatSource {
    void* user;
    int (*send)(void* user, const char* text);
    int (*count)(void* user);
    int (*at)(void* user, int index, ChatMessage* out);
};
// The source, or one with null calls when the provider lacks any of them.
NetplayChatSource netplay_chat_source(const NetplayProvider* provider, bool server_chat);

// Turns what the edit line shows back into what was typed (emoji glyphs into
// their sequences); null passes the text unchanged.
using NetplayTextRestoreFn = void (*)(const char* text, char* out, size_t size);

// Sends the edit line without its surrounding spaces; an all-blank line sends
// nothing. On success the edit line is emptied; a refusal puts failure_text
// into the status line. True when sent.
bool netplay_chat_send(NetplayPageState& state, const NetplayChatSource& source, char* edit, size_t edit_size,
                       NetplayTextRestoreFn restore, const char* failure_text);

// Whether the chat log shows a line: system lines and the player's own always,
// others unless their sender is ignored or blocked (is_listed takes the
// account id; null hides nobody).
bool netplay_chat_line_visible(const ChatMessage& message, bool (*is_listed)(const char* account_id));

// True when the newest line's sequence differs from last_seen (the log then
// scrolls to its end); last_seen takes it.
bool netplay_chat_new_lines(const NetplayChatSource& source, int& last_seen);

struct NetplayReportReason {
    const char* key;     // what is sent
    const char* label;   // what the player reads
};
extern const NetplayReportReason kNetplayReportReasons[7];

// Opens the Report dialog for one chat line.
void netplay_report_open(NetplayPageState& state, const char* message_id, const char* sender_name);

// Whether Send Report may be pressed.
bool netplay_report_ready(const NetplayPageState& state, const NetplayProvider* provider);

// Sends the report of the open dialog; true when the server took it.
bool netplay_report_send(NetplayPageState& state, const NetplayProvider* provider);

// [SECTION] Joining

// Writes a bindable local UDP address ("0.0.0.0:port") for a joiner; 0 on
// success, -1 when no port was free or the text does not fit.
using NetplayBindAddressFn = int (*)(char* out, size_t size);

// A port text the pages accept: digits only, 1..65535.
bool netplay_port_text_valid(const char* text);

// Whether Join Direct may be pressed: a host and a valid port.
bool netplay_join_direct_ready(const NetplayPageState& state);

// Joins the selected lobby without a password; a locked lobby opens the
// password dialog instead. The outcome goes to the status line.
void netplay_join_selected(NetplayPageState& state, const NetplayProvider* provider,
                           NetplayBindAddressFn bind_address, int game_players);

// The password dialog's Join; true when joined (the dialog closes).
bool netplay_join_with_password(NetplayPageState& state, const NetplayProvider* provider,
                                NetplayBindAddressFn bind_address, int game_players);

// The Join Direct dialog's button: joins "lan:host:port"; true when joined.
bool netplay_join_direct(NetplayPageState& state, const NetplayProvider* provider,
                         NetplayBindAddressFn bind_address, int game_players);

// Rebuilds the local address list (at most 8, no duplicates) and picks the
// advertised address: the preferred one when listed, else the current one,
// else the first; "Unavailable" when the machine offers none.
void netplay_local_addresses(NetplayPageState& state, const NetplayProvider* provider);

// Connects when neither connected nor connecting, asks for the lobby list and
// marks it requested.
void netplay_refresh(NetplayPageState& state, const NetplayProvider* provider, const char* player_name);

// Once per lobby browser frame: clears "Connecting…" once connected and
// reports an unreachable server once the attempt is over.
void netplay_browser_status_upkeep(NetplayPageState& state, const NetplayProvider* provider);

// Whether PLAYERS ONLINE lists a player: the local one always, others unless
// blocked (is_blocked takes the account id; null blocks nobody).
bool netplay_online_player_listed(const OnlinePlayerInfo& player, bool (*is_blocked)(const char* account_id));

// [SECTION] Hosting

// The port services hosting relies on: the text helpers for "host:port" and
// the UDP probes of the machine's ports.
struct NetplayPortOps {
    int (*port_from_address)(const char* address);                      // 7777 when none
    int (*address_with_port)(char* address, size_t size, int port);     // 0 when it fit
    int (*find_free_port)(int start, int tries);                        // -1 when none
    int (*port_free)(int port);                                          // 1 when bindable
};

// The footer's Host Lobby: refuses a game that cannot go online (status:
// disc_message, or a default), asks for a player name first, else prepares
// and opens the dialog. True when it opened.
bool netplay_host_lobby_open(NetplayPageState& state, const NetplayProvider* provider, bool game_ok,
                             const char* disc_message, const char* player_name);

// The Network Settings dialog: opening and Cancel take the provider's URL;
// Save hands the edited one over, stores it and reconnects.
void netplay_network_settings_open(NetplayPageState& state, const NetplayProvider* provider);
void netplay_network_settings_cancel(NetplayPageState& state, const NetplayProvider* provider);
bool netplay_network_settings_save(NetplayPageState& state, const NetplayProvider* provider,
                                   const char* player_name, const char* settings_root);

// Whether Create Lobby may be pressed: a valid port, a known address, a game
// that can go online.
bool netplay_create_lobby_ready(const NetplayPageState& state, bool game_ok);

// The Host Lobby dialog's Create: finds a usable port (online: the next free
// one from the preferred port; LAN: exactly that port), hands the timing and
// the lobby to the provider and, on success, remembers the address in the
// network settings below settings_root. Errors go to the dialog's error line;
// true when the lobby exists.
bool netplay_create_lobby(NetplayPageState& state, const NetplayProvider* provider, const NetplayPortOps& ports,
                          const LauncherSettings* settings, int game_players, const char* player_name,
                          const char* settings_root);

// [SECTION] Network settings file

// The file below root ("" or null: the working directory).
void netplay_settings_path(const char* root, char* out, size_t size);

// Reads "key=value" lines into the state; unknown keys, empty values and
// lines without "=" are skipped. Never fails: bad text changes nothing.
void netplay_settings_parse(NetplayPageState& state, const char* text, size_t length);

// Reads the file when it exists, then hands a non-empty URL to the provider.
void netplay_settings_load(NetplayPageState& state, const NetplayProvider* provider, const char* root);

// Creates the folders and replaces the file atomically; false when that failed
// (the previous file is then untouched).
bool netplay_settings_save(const NetplayPageState& state, const char* root);

// [SECTION] Match snapshot and seats

constexpr int kNetplayMaxPlayerSeats = 8;
constexpr int kNetplayMaxSpectatorSeats = 4;

struct MatchSnapshot {
    LobbyMemberInfo players[kNetplayMaxPlayerSeats];
    bool player_occupied[kNetplayMaxPlayerSeats];
    LobbyMemberInfo spectators[kNetplayMaxSpectatorSeats];
    bool spectator_occupied[kNetplayMaxSpectatorSeats];
    int player_seats;
    int spectator_seats;
    int first_spectator_seat;
    int seated_players;
    int missing_mod_players;
    char missing_mod_names[160];      // joined by ", "
    bool local_is_host;
    bool link_lobby;                  // two consoles, two players each
};

// Reads the members into their seats. Adopts the provider's lobby size into
// state.lobby_seats when it gives one.
void netplay_match_snapshot(NetplayPageState& state, const NetplayProvider* provider,
                            int game_players, MatchSnapshot& out);

// A dragged member (carried by global seat) dropped on a seat of the player
// or spectator table: moves, takes the seat or asks for a swap as the local
// player's role allows. Refusals go to the status line.
void netplay_seat_drop(NetplayPageState& state, const NetplayProvider* provider,
                       const MatchSnapshot& snapshot, int source_seat,
                       bool target_spectator_table, int target_seat);

// Why the host's PLAY is disabled, or null when it may be pressed.
const char* netplay_play_blocker(const MatchSnapshot& snapshot);

// One row of a seat table: whether its handle can be dragged, the texts of
// its Status and Latency cells, and its kick button (enabled, tooltip).
struct NetplaySeatRow {
    bool occupied;
    bool draggable;
    const char* status;    // "Host", "Watching", "Connected", or "Waiting" when empty
    char latency[24];      // "%d ms", or "—" for an empty seat, the local player or no measure
    bool can_kick;
    const char* kick_tooltip;
};
void netplay_seat_row(const MatchSnapshot& snapshot, const NetplayProvider* provider, bool spectator_table,
                      int row, NetplaySeatRow& out);

// [SECTION] Seat swaps

struct NetplaySwapPrompt {
    char question[128];   // "Bo wants to swap seats with you."
    char detail[128];     // where they sit now; empty when unknown
};

// Polls for a swap request. Within 30 s of "Keep my seat" it is declined at
// once; otherwise the prompt is filled and true returned.
bool netplay_swap_poll(NetplayPageState& state, const NetplayProvider* provider, const MatchSnapshot& snapshot,
                       double now, NetplaySwapPrompt& prompt);

// The prompt's answer; keeping the seat starts the 30-second decline window.
void netplay_swap_answer(NetplayPageState& state, const NetplayProvider* provider, bool swap, double now);

// Whole seconds of the decline window left (rounded up), 0 when closed.
int netplay_swap_decline_seconds(const NetplayPageState& state, double now);

// [SECTION] Lobby list rows

struct NetplayLobbyRow {
    char label[97];       // name and its [Tandemo] / [locked] marks, 96 characters at most
    char players[24];
    char spectators[24];
    char latency[24];
};
void netplay_lobby_row(const LobbyInfo& lobby, NetplayLobbyRow& row);

// [SECTION] Lobby mods (guest)

struct NetplayGuestMods {
    int count;                  // entries of the host's plan
    int missing;
    int progress;               // overall download, -1 when idle
    bool downloads;             // the provider can fetch mods from the host
    bool other_dump;            // a missing entry targets a different dump of the game
    const char* download_label; // "Download All", "Download", or null when no button shows
};
void netplay_guest_mods(const NetplayProvider* provider, NetplayGuestMods& out);

// The state text of one plan entry: "download failed", its own text, or
// "not installed"; empty when fine.
const char* netplay_lobby_mod_state(const LobbyModInfo& entry, int download_percent);

// The Download All button and one row's download button; refusals go to the
// mods error line, success clears it.
void netplay_download_all(NetplayPageState& state, const NetplayProvider* provider);
void netplay_download_mod(NetplayPageState& state, const NetplayProvider* provider, int index,
                          const char* display_name);

// The lobby footer's Leave Lobby; returns the view to show next.
NetplayView netplay_leave_lobby(NetplayPageState& state, const NetplayProvider* provider);

// The footer's Settings / Room Info: the host reads the match timing afresh.
void netplay_lobby_settings_open(NetplayPageState& state);

// [SECTION] Match timing

int netplay_clamp_input_delay(int frames);        // 2..20
int netplay_clamp_input_prediction(int frames);   // 2..16

// Input delay chosen from the highest peer round trip (ms).
int netplay_auto_input_delay(int rtt_ms, bool rollback);

// Prediction runway for a delay: four frames beyond it.
int netplay_auto_input_prediction(int delay);

// The highest latency of the other members; unmeasured ones count as 0.
int netplay_highest_rtt(const NetplayProvider* provider);

// MATCH SETTINGS reads the provider's timing: guests every frame, the host
// once until state.match_settings_read is cleared.
void netplay_match_settings_read(NetplayPageState& state, const NetplayProvider* provider, bool host);

// At match start: hands rollback to the provider and, unless set by hand,
// picks delay and prediction from the lobby's latencies.
void netplay_apply_match_timing(NetplayPageState& state, const NetplayProvider* provider);

enum NetplayStartResult { NETPLAY_START_FAILED, NETPLAY_START_WAITING, NETPLAY_START_BEGIN };

// The host's PLAY: timing, the mods-ready mark, then the start request.
// NETPLAY_START_BEGIN means the match already runs and must be handed over now.
NetplayStartResult netplay_start_match(NetplayPageState& state, const NetplayProvider* provider,
                                       const LauncherSettings* settings);

// [SECTION] Automatch

// The footer's queue button: leaves the queue, opens the queue chooser when
// the server has several, or joins its only queue.
void netplay_automatch_toggle(NetplayPageState& state, const NetplayProvider* provider);

// A queue picked in the Automatch chooser: joins it and closes the chooser.
void netplay_automatch_choose(NetplayPageState& state, const NetplayProvider* provider, const char* queue_id);

// The Match found dialog's texts for the current offer.
struct NetplayMatchOffer {
    bool show;             // the dialog is up (an offer, or accepted and waiting)
    bool open_now;         // the first frame of it: open the popup
    bool waiting;          // accepted, waiting for the opponent
    bool has_record;
    char opponent[80];     // the name, or "Opponent"
    char latency[48];      // "Estimated latency: ~%d ms" or "... unknown"
    char countdown[32];    // "Auto-declines in %ds"
    bool urgent;           // five seconds or less
    char waiting_text[96]; // "Waiting for %s to accept..."
};
void netplay_match_offer(NetplayPageState& state, const NetplayProvider* provider, NetplayMatchOffer& out);

// "Sign in with Discord" in the Player Name dialog; a refusal goes to the
// name error line.
void netplay_begin_sign_in(NetplayPageState& state, const NetplayProvider* provider);

// [SECTION] Region flags

enum RegionFlagKind { REGION_FLAG_NONE, REGION_FLAG_EMOJI, REGION_FLAG_TEXT };

struct RegionFlag {
    RegionFlagKind kind;
    char text[16];      // two regional indicators in UTF-8, or "[US]"
    char tooltip[4];    // "US" for the emoji form
};

// How to show a region code: as the flag emoji when a colour-emoji backend can
// draw it (or the flag sheet holds it), else as bracketed letters; nothing for
// a code that does not start with two letters.
RegionFlag netplay_region_flag(const char* code, bool colour_emoji_backend,
                               bool (*sheet_has_flag)(char first, char second));

// [SECTION] Blocked list upkeep

struct NetplayBlockedPush {
    bool sent = false;
    char last[10496] = "";
};

// Once per lobby browser frame: sends the blocked ids (joined by ";") while
// connected, and only when they changed since the last send; a lost connection
// makes the next one send them again.
void netplay_push_blocked_list(NetplayBlockedPush& push, const NetplayProvider* provider,
                               const char* blocked_ids);
