// Shell pieces not drawn yet: each draws one disabled line in its place.
#include "launcher/pages/pages.h"
#include "platform/imgui/imgui_compat.h"

namespace {

// Holds the last value given to dashboard_set_game_fill and is read back by dashboard_game_fill.
// As a namespace-scope bool it starts false, so page_game draws its card without fill until a
// caller sets it.
bool game_fill;

}  // namespace

void dashboard_set_game_fill(bool fill) { game_fill = fill; }
bool dashboard_game_fill() { return game_fill; }
// Each drawing function here ignores its arguments and draws only the one placeholder line that
// draw_not_built makes from the label it is given.
void draw_dashboard(LauncherModel*, const LauncherTheme*, int) { draw_not_built("Dashboard"); }
void draw_bottom_bar(LauncherModel*, const LauncherTheme*, float) { draw_not_built("Bottom bar"); }
void draw_game_card(LauncherModel*, const LauncherTheme*, bool) { draw_not_built("Game"); }
void draw_game_artwork(const LauncherImage*, float, float, const LauncherTheme*) { draw_not_built("Artwork"); }
void draw_controller_card_player(LauncherModel*, const LauncherTheme*, int, float) { draw_not_built("Player"); }
void draw_pad_mode_toggle(LauncherModel*, const LauncherTheme*, int, float) { draw_not_built("Pad mode"); }
void draw_pak_kind_combo(LauncherModel*, int, float) { draw_not_built("Pak"); }
void draw_player_heading(int, const char*) { draw_not_built("Player"); }
void draw_settings_page(LauncherModel*, const LauncherTheme*) { draw_not_built("Settings"); }
// Returns true, so page_video and page_audio grow their sections only when display_has_extras or
// audio_has_extras is true. Both of those return false here, so those two sections fill the rest
// of their column.
bool settings_two_columns() { return true; }
bool display_uses_extended_layout(const LauncherModel*) { return false; }
bool display_has_extras(const LauncherModel*) { return false; }
bool audio_has_extras(const LauncherModel*) { return false; }
void draw_display_section(LauncherModel*, const LauncherTheme*) { draw_not_built("DISPLAY"); }
void draw_audio_section(LauncherModel*, const LauncherTheme*) { draw_not_built("AUDIO"); }
void draw_system_section(LauncherModel*, const LauncherTheme*) { draw_not_built("SYSTEM"); }
void draw_input_section(LauncherModel*, const LauncherTheme*) { draw_not_built("INPUT"); }
void draw_hotkeys_section(LauncherModel*, const LauncherTheme*) { draw_not_built("HOTKEYS"); }
void draw_solar_section(LauncherModel*, const LauncherTheme*) { draw_not_built("SOLAR SENSOR"); }
void draw_bios_row(LauncherModel*, const LauncherTheme*) { draw_not_built("BIOS"); }
// The two modals draw nothing at all, not even a placeholder line.
void draw_switch_bios_modal(LauncherModel*, const LauncherTheme*) {}
void draw_bios_not_ready_modal(LauncherModel*, const LauncherTheme*) {}
void draw_shader_section(LauncherModel*, const LauncherTheme*, float) { draw_not_built("Shader"); }
// Does nothing, so no BIOS picker opens.
void picker_request_bios(LauncherModel*, const char*, bool) {}
bool assist_pad_shortcuts_available(const LauncherModel*) { return true; }
bool page_input_visible(const LauncherModel*) { return false; }
