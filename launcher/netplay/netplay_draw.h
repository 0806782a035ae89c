// netplay_draw.h - what the netplay page files share: the page state the
// launcher keeps for one model, the provider it talks to, theme colours by
// role and the small widgets every netplay page uses. Not for other pages:
// those reach the netplay pages through the entry points in pages.h.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_window.h"
#include "launcher/netplay/netplay.h"
#include "platform/imgui/imgui_compat.h"

// The netplay pages' state for the model they were last drawn for; a new
// model or a new launcher run (even on a model at the same address) starts
// from fresh defaults.
struct NetplayPages {
    const LauncherModel* bound = nullptr;
    uint32_t bound_run = 0;
    NetplayPageState st;
    NetplayBlockedPush blocked;
    NetplayWaitClock chooser_wait, sign_in_wait;
    bool browser_started = false;        // settings file and local addresses read once
    bool public_fetched = false;
    char public_address[64] = "";
    char lobby_chat[256] = "";
    char server_chat[256] = "";
    int lobby_chat_seen = -1, server_chat_seen = -1;
    bool lobby_chat_focus = false, server_chat_focus = false;
    bool moderation_open = false;
    bool swap_prompt_up = false;
    NetplaySwapPrompt swap_prompt{};
};

// Binds the state to the model (initialising it on a new one).
NetplayPages& netplay_pages(LauncherModel* m);
// Forgets the state, so the next model starts fresh even at the same address.
void netplay_pages_reset();
// The provider when netplay is on, else null.
const NetplayProvider* netplay_provider(const LauncherModel* m);
// Seconds on a monotonic clock, for the waits and the swap decline window.
double netplay_now();

// Theme colours by role.
ImVec4 np_color(const LauncherTheme* theme, int index);
ImVec4 np_accent(const LauncherTheme* theme);
ImVec4 np_heading(const LauncherTheme* theme);
ImVec4 np_dim(const LauncherTheme* theme);
ImVec4 np_error(const LauncherTheme* theme);
ImVec4 np_success(const LauncherTheme* theme);
// The status line's colour: success while it still reads the last success, else error.
ImVec4 np_status_color(const LauncherTheme* theme, const NetplayPageState& st);
ImVec4 np_name(const LauncherTheme* theme);

// Text that may hold emoji, drawn through the emoji glyph cache.
void np_text_emoji(const char* text);
void np_text_emoji_colored(const ImVec4& color, const char* text);
// Text wrapped at width pixels from the cursor.
void np_text_wrapped(float width, const char* text);
// A tooltip while the last item is hovered, also when it is disabled.
void np_tooltip(const char* text);
// Opens the modal on each frame its flag is set, centred when it opens.
void np_open_modal(const char* name, bool flag);

// The provider's pending error code as a page message.
void np_error_upkeep(LauncherModel* m, NetplayPages& pages);
// A started match goes to the game.
void netplay_begin_match(LauncherModel* m);

// Two-letter region flag, then stays on the line.
void draw_region_flag(const LauncherTheme* theme, const char* code);
// Moves the cursor down to centre a text of text_height in a row.
void center_vertically(float row_height, float text_height);

// Chat panel shared by the lobby chat and the server chat.
struct NetplayChatPanel {
    const char* id;
    const char* title;
    const char* hint;
    const char* placeholder;
    const char* failure;
    char* edit;
    size_t edit_size;
    int* last_seen;
    bool* refocus;
};
void draw_lobby_chat(LauncherModel* m, const LauncherTheme* theme, const NetplayChatSource& source,
                     const NetplayChatPanel& panel);
// The right-click menu of the item drawn just before it.
void draw_player_menu(LauncherModel* m, const LauncherTheme* theme, const char* account_id, const char* name,
                      const char* message_id);

// Widgets of the chooser and the Player Name dialog.
void draw_view_size_control(LauncherModel* m);
bool draw_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* text, float width,
                    bool primary);
bool draw_sign_in_status(LauncherModel* m, const LauncherTheme* theme);
