// Controller configuration, assist tools, Mods, the setup wizard and the save
// cards. Until each is built it draws one disabled line in its place.
#include "launcher/pages/pages.h"
#include "platform/imgui/imgui_compat.h"

void draw_controller_config_page(LauncherModel*, const LauncherTheme*) { draw_not_built("Controller configuration"); }
void draw_input_source_combo(LauncherModel*, int) { draw_not_built("Input sources"); }
void draw_assist_tools_page(LauncherModel*, const LauncherTheme*) { draw_not_built("Assist tools"); }
void draw_mods_view(LauncherModel*, const LauncherTheme*) { draw_not_built("Mods"); }
bool mods_apply_before_play(LauncherModel*) { return true; }
void draw_first_run_setup(LauncherModel*, const LauncherTheme*) {}
void draw_disc_verdict(LauncherModel*, const LauncherTheme*, float) { draw_not_built("Disc verdict"); }
void draw_battery_save_slot(LauncherModel*, const LauncherTheme*) { draw_not_built("Save slot"); }
bool page_save_visible(const LauncherModel*) { return false; }
void page_save(LauncherModel*, const LauncherTheme*) { draw_not_built("Saves"); }
bool page_tpak_visible(const LauncherModel*) { return false; }
void page_tpak(LauncherModel*, const LauncherTheme*) { draw_not_built("Transfer Pak"); }
