// The netplay views and dialogs. Until each is built it draws one disabled
// line in its place; the dialogs draw nothing.
#include "launcher/pages/pages.h"
#include "platform/imgui/imgui_compat.h"

void draw_lobby_browser(LauncherModel*, const LauncherTheme*) { draw_not_built("Lobby browser"); }
void draw_lobby_view(LauncherModel*, const LauncherTheme*) { draw_not_built("Lobby"); }
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) { draw_not_built("Netplay"); }
void draw_sign_in_page(LauncherModel*, const LauncherTheme*) { draw_not_built("Sign in"); }
void draw_lobby_footer(LauncherModel*, const LauncherTheme*, const ImVec2&, float, float) { draw_not_built("Lobby footer"); }
void draw_player_name_modal(LauncherModel*, const LauncherTheme*) {}
void draw_network_settings_modal(LauncherModel*, const LauncherTheme*) {}
void draw_host_lobby_modal(LauncherModel*, const LauncherTheme*) {}
void draw_join_password_modal(LauncherModel*, const LauncherTheme*) {}
void draw_join_direct_modal(LauncherModel*, const LauncherTheme*) {}
void draw_automatch_modal(LauncherModel*, const LauncherTheme*) {}
void draw_moderation_modal(LauncherModel*, const LauncherTheme*) {}
void draw_report_modal(LauncherModel*, const LauncherTheme*) {}
const char* netplay_display_name(const LauncherModel* m) { return m ? m->settings.player_name : ""; }
void player_name_dialog_open(LauncherModel*) {}
bool netplay_lan_session_active(const LauncherModel*) { return false; }
void netplay_lan_session_end(LauncherModel*) {}
int netplay_mode(const LauncherModel*) { return 0; }
void host_lobby_open(LauncherModel*) {}
void network_settings_open(LauncherModel*) {}
void netplay_refresh(LauncherModel*) {}
void join_direct_open(LauncherModel*) {}
void automatch_toggle_queue(LauncherModel*) {}
