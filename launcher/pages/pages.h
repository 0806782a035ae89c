// pages.h - the launcher's pages: the registry that turns a console profile's
// card, section and page ids into draw functions, the window shell and its
// views, and the theme and widget helpers every page shares. Pages read the
// LauncherModel and change it only through the model operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_window.h"
#include "launcher/services/emoji.h"   // text_fit_end, shown_text

struct ImDrawList;
struct ImVec2;
struct ImVec4;

//-----------------------------------------------------------------------------
// Registry
//-----------------------------------------------------------------------------

enum PageKind : uint32_t { PAGE_CARD = 0, PAGE_SECTION = 1, PAGE_FULL = 2 };
enum PagePlacement : uint32_t { PLACE_LEFT = 0, PLACE_RIGHT = 1, PLACE_FULL_WIDTH = 2 };

using PageVisibleFn = bool (*)(const LauncherModel* m);
using PageDrawFn = void (*)(LauncherModel* m, const LauncherTheme* theme);

struct PageEntry {
    const char* id;
    uint32_t kind;        // PageKind
    uint32_t placement;   // PagePlacement; read by the settings page only
    PageVisibleFn visible;   // null: always applies
    PageDrawFn draw;
};

// Twelve rows, then a row whose id is null.
extern const PageEntry PageRegistry[13];

// The row for id when the null-terminated list names it, the registry knows it
// and its visibility test passes; else null.
const PageEntry* page_find(const char* const* ids, const char* id, const LauncherModel* m);

// Registry draw functions and visibility tests of the shell's own cards and sections.
// The game card, filling its column when the dashboard asks
void page_game(LauncherModel* m, const LauncherTheme* theme);
// A controller card per player, as many to a row as fit (none when the descriptor hides it)
void page_controller(LauncherModel* m, const LauncherTheme* theme);
bool page_identity_visible(const LauncherModel* m);  // The descriptor offers the online name
// ONLINE: the player name field and the descriptor's text
void page_identity(LauncherModel* m, const LauncherTheme* theme);
void page_video(LauncherModel* m, const LauncherTheme* theme);  // The DISPLAY section in its own panel
void page_audio(LauncherModel* m, const LauncherTheme* theme);  // The AUDIO section in its own panel
bool page_input_visible(const LauncherModel* m);  // A multitap or virtual stylus row applies
void page_input(LauncherModel* m, const LauncherTheme* theme);  // The INPUT section in its own panel
bool page_system_visible(const LauncherModel* m);  // A BIOS file is needed
void page_system(LauncherModel* m, const LauncherTheme* theme);  // The SYSTEM section in its own panel
bool page_solar_visible(const LauncherModel* m);  // The descriptor offers the solar sensor
void page_solar(LauncherModel* m, const LauncherTheme* theme);  // The SOLAR SENSOR section in its own panel
void page_hotkeys(LauncherModel* m, const LauncherTheme* theme);  // The HOTKEYS section in its own panel
void page_controller_config(LauncherModel* m, const LauncherTheme* theme);  // The controller configuration page

//-----------------------------------------------------------------------------
// Theme and widget helpers
//-----------------------------------------------------------------------------

// Theme colour roles (indices into LauncherTheme::colors).
enum ThemeColor {
    COL_BG = 0, COL_BG_MID = 1, COL_PLACEHOLDER = 2, COL_PANEL = 3, COL_BUTTON = 4, COL_BUTTON_HOVER = 5,
    COL_DIVIDER = 6, COL_GLOW = 7, COL_FILL = 8, COL_LABEL = 9, COL_ACCENT = 10, COL_TEXT = 11, COL_MUTED = 12,
    COL_SUCCESS = 13, COL_WARNING = 14, COL_FOCUS = 15, COL_SCANLINE = 16,
};

// Colour role index of the theme (the current theme when null); white outside the roles
ImVec4 theme_color(const LauncherTheme* theme, int index);
// Style metrics by role; the defaults when the theme is null.
float theme_small_gap(const LauncherTheme* theme);   // 4
float theme_spacing_v(const LauncherTheme* theme);   // 8
float theme_spacing_h(const LauncherTheme* theme);   // 16
float theme_rounding(const LauncherTheme* theme);    // 6
float theme_focus_ring(const LauncherTheme* theme);  // 2.5

// The colour packed for drawing with its alpha multiplied by factor.
uint32_t color_with_alpha(const ImVec4& color, float factor);
// The size of a control with a label: the size the page gives it, larger on
// either axis where the label and the frame padding need more (a width or
// height of 0 or below keeps ImGui's meaning). Every fixed-size control whose
// label could outgrow it takes its size from here.
ImVec2 control_size(const char* label, const ImVec2& size);

// The window's background: the theme's gradient, top glow and stripes
void draw_background_gradient(const ImVec2& position, const ImVec2& size);
void draw_section_header(const char* title);  // A section title in the accent colour, letters spaced out, with the accent bar
// A shadow of layers growing rectangles behind a panel
void draw_soft_shadow(ImDrawList* list, const ImVec2& top_left, const ImVec2& bottom_right, float rounding,
                      const ImVec4& color, float strength, int layers);
// The image scaled to fit the box, keeping its shape; empty space without one
void draw_image_fit(const LauncherImage* image, float box_w, float box_h);
// The text shortened from the left with "…" until it fits width; whole UTF-8
// sequences only. Writes at most out_size bytes including the terminator.
void text_fit_ellipsis(const char* text, float width, char* out, size_t out_size);
// Where a launcher asset lives: absolute names unchanged, others under the
// executable's folder; "\" becomes "/".
std::string asset_path(const char* name);
// A table row: muted label, text, and a verdict icon when show_icon
void draw_checklist_row(const char* label, const char* text, const LauncherTheme* theme, bool show_icon, bool verdict);
void draw_verdict_icon(bool ok, const LauncherTheme* theme);  // A tick (ok) or a cross in the success or warning colour

// A muted label, then the cursor at x (or after a gap when x is 0 or below)
void draw_row_label(const char* label, const LauncherTheme* theme, float x);
// A muted label, then the cursor where a control width wide ends at the right edge
void draw_row_label_aligned(const char* label, const LauncherTheme* theme, float width);
struct ChoiceEntry {
    int32_t value;
    const char* label;
};
// A labelled combo of the table's labels; returns the chosen value (current when none)
int32_t draw_choice_combo(const char* label, const LauncherTheme* theme, const char* id, const ChoiceEntry* table,
                          int count, int32_t current);

// A modal dialog opened on every frame its flag is set, centred when it
// appears, sized to its content, closed once the flag is cleared. True while
// it is open (then EndPopup).
bool begin_launcher_dialog(const char* name, bool flag);

// The big PLAY button; true when pressed (never while disabled)
bool draw_play_button(const char* id, const char* label, const ImVec2& size, bool enabled, bool with_triangle);

// The pictures backend_run loaded; null when the slot is unknown.
enum PageImage {
    PAGE_IMG_BOXART, PAGE_IMG_PAD, PAGE_IMG_PAD_ANALOG, PAGE_IMG_PAD_DIGITAL, PAGE_IMG_BRAND, PAGE_IMG_WORDMARK,
    PAGE_IMG_VERDICT_OK, PAGE_IMG_VERDICT_WARN, PAGE_IMG_VERDICT_BAD, PAGE_IMG_VERDICT_NONE, PAGE_IMG_MEMCARD,
    PAGE_IMG_CART_EMPTY, PAGE_IMG_TPAK_EMPTY,
    PAGE_IMG_COUNT
};
void pages_set_image(int slot, const LauncherImage& image);  // Keeps the picture for a PageImage slot
const LauncherImage* pages_image(int slot);  // The picture of a slot; null outside the slots
// The pads backend_run refreshed this frame, with their gyro readings (at most
// 8 are kept); the MOTION card reads player 1's from here.
void pages_set_pads(const LauncherPad* pads, int count);

//-----------------------------------------------------------------------------
// Shell, dashboard, settings
//-----------------------------------------------------------------------------

// The dashboard: the profile's cards in its columns
void draw_dashboard(LauncherModel* m, const LauncherTheme* theme, int logical_w);
// The bottom bar: view buttons, netplay state and PLAY with its reason when disabled
void draw_bottom_bar(LauncherModel* m, const LauncherTheme* theme, float height);
// Why PLAY is disabled: shown under the disabled button and as its tooltip.
const char* play_disabled_reason(const LauncherModel* m, char* out, size_t size);
// The game card's verdict line ("Disk verified", "Not checked: any image
// plays", ...); true when it is good news.
bool game_card_verdict(const LauncherModel* m, char* text, size_t size);
// The lobby view's header: "Mods: vanilla match", "Mods: NAME" or "Mods: NAME +N more" ("LOBBY" without mods).
void lobby_mods_label(const LauncherModel* m, char* out, size_t size);
// PLAY pressed: the ROM patch, then the mod selection; a refusal of either
// shows the Mods view, where its reason is.
void bottom_bar_play_pressed(LauncherModel* m);
// The game card: artwork, file, verdict, BIOS and save rows
void draw_game_card(LauncherModel* m, const LauncherTheme* theme, bool fill);
// The box art fitted to height and width, centred; a framed placeholder without one
// (the placeholder draws a cartridge when cartridge is set)
void draw_game_artwork(const LauncherImage* image, float height, float width, const LauncherTheme* theme,
                       bool cartridge = false);
struct PickerRequest;
// A request to open the game file: patterns, filter text, starting at the current game
void picker_request_game(PickerRequest* out, const LauncherModel* m, const char* title, const char* const* patterns,
                         int count, const char* description, bool embedded);
// Runs that request; the chosen file becomes the game
void game_file_browse(LauncherModel* m, const char* title, const char* const* patterns, int count,
                      const char* description, bool embedded);
// Where the game picker starts: the selected game, else VORMEL_DISC_HINT, else ""
std::string game_picker_default_path(const LauncherModel* m);
// The game file's picker patterns and filter text: the descriptor's, else the
// profile's default list (null and 0 when neither has any).
void game_patterns(const LauncherModel* m, const char* const** patterns, int* count, const char** description);
// One player's controller card: source, status, pad mode and pak
void draw_controller_card_player(LauncherModel* m, const LauncherTheme* theme, int player, float width);
// "PLAYER %d", or for player 1 during netplay "PLAYER %d / NETPLAY" with the local seat.
const char* controller_card_title(const LauncherModel* m, int player, char* out, size_t size);
// What a controller card says of its player's input: not assigned (no
// source), connected (the keyboard, or a game controller that is plugged in)
// or not connected (a game controller chosen but not plugged in).
enum ControllerCardStatus { CARD_NOT_ASSIGNED, CARD_CONNECTED, CARD_NOT_CONNECTED };
ControllerCardStatus controller_card_status(const LauncherModel* m, int player, const ConnectedPad* pads, int count);
// The connected game controllers, read without opening them.
int connected_pads(ConnectedPad* out, int room);
// Buttons for the profile's pad types (Analog and D-Pad by default)
void draw_pad_mode_toggle(LauncherModel* m, const LauncherTheme* theme, int player, float width);
void draw_pak_kind_combo(LauncherModel* m, int player, float width);  // None or Transfer Pak for the player
void draw_player_heading(int player, const char* name);  // "PLAYER n - NAME" as a section header, in capitals
// Whether the dashboard's game card fills its column (set by draw_dashboard for page_game).
void dashboard_set_game_fill(bool fill);
bool dashboard_game_fill();  // What the dashboard set for this frame
// While the dashboard draws the player cards to share its column's height,
// and the height the next player card takes (0: as its content).
bool dashboard_player_fill();
void dashboard_set_player_card_height(float height);
// The settings page: its sections in one or two columns as the width allows
void draw_settings_page(LauncherModel* m, const LauncherTheme* theme);
// The settings page's layout of this frame, read by the "video" and "audio" wrappers.
bool settings_two_columns();
// The descriptor offers a row only the extended DISPLAY layout has
bool display_uses_extended_layout(const LauncherModel* m);
bool display_has_extras(const LauncherModel* m);  // DISPLAY has more than the rows every profile shows
bool audio_has_extras(const LauncherModel* m);  // AUDIO has more than sample rate and volume
void draw_display_section(LauncherModel* m, const LauncherTheme* theme);  // DISPLAY, compact or extended
// AUDIO: sample rate, volume and the descriptor's extra rows
void draw_audio_section(LauncherModel* m, const LauncherTheme* theme);
// SYSTEM: the BIOS row, or for other profiles the BIOS path with its picker
void draw_system_section(LauncherModel* m, const LauncherTheme* theme);
// INPUT: multitap, multitap analog and virtual stylus checkboxes where they apply
void draw_input_section(LauncherModel* m, const LauncherTheme* theme);
// HOTKEYS: a capture button per hotkey of the profile's mask
void draw_hotkeys_section(LauncherModel* m, const LauncherTheme* theme);
// The text of hotkey index's button in the HOTKEYS section when no capture waits.
const char* hotkey_button_text(const LauncherModel* m, int index);
// SOLAR SENSOR: live or fixed light, and its level or location
void draw_solar_section(LauncherModel* m, const LauncherTheme* theme);
// The BIOS path (or what was found) with its picker button and verdict
void draw_bios_row(LauncherModel* m, const LauncherTheme* theme);
// The "Switch BIOS?" dialog while its flag is set
void draw_switch_bios_modal(LauncherModel* m, const LauncherTheme* theme);
// The "BIOS not ready to Play" dialog while its flag is set
void draw_bios_not_ready_modal(LauncherModel* m, const LauncherTheme* theme);
// The shader row: presets, browse and clear (only where shaders are offered)
void draw_shader_section(LauncherModel* m, const LauncherTheme* theme, float x);
struct ShaderPreset {
    std::string name;   // display name
    std::string path;   // full path under the shaders folder
};
// The presets under assets/shaders, sorted by display name (rebuilt on every call).
const std::vector<ShaderPreset>& shader_presets_scan();
bool shader_ext_supported(const std::string& path);  // The file ends in .glsl or .glslp (any case)
bool shader_file_hidden(const std::string& relative);  // A part of the relative path starts with "_" or "."
// The relative path without its extension, separators as spaces, words capitalised
std::string shader_preset_display_name(const std::string& relative);
// chosen names the preset's file (as given or under the program's folder)
bool same_file_path(const std::string& preset, const std::string& chosen);
// Asks for the BIOS file with the descriptor's patterns; the choice goes to launcher_choose_bios
void picker_request_bios(LauncherModel* m, const char* title, bool embedded);
// Pad shortcuts can be captured: always, except a PlayStation player 1 without a connected pad
bool assist_pad_shortcuts_available(const LauncherModel* m);

//-----------------------------------------------------------------------------
// Controllers, assist tools, mods, setup wizard and save cards
//-----------------------------------------------------------------------------

struct ModHostOps;
struct ModFeatureInfo;
struct ModPackageInfo;
struct ModOptionInfo;
struct ModAuthorLink;

// Controller configuration page (view 2) and the input-source entries the
// dashboard's controller card shares.
// The controller configuration page of the current player
void draw_controller_config_page(LauncherModel* m, const LauncherTheme* theme);
// The entries of a player's input source combo (none, keyboard, each connected pad)
void draw_input_source_combo(LauncherModel* m, int player);
// The host or assist shortcut table under the controller page
void draw_controller_shortcuts(LauncherModel* m, const LauncherTheme* theme);

// Assist tools page (view 5) and the host-shortcut table it shares.
// The assist tools page: its switch, text and controls
void draw_assist_tools_page(LauncherModel* m, const LauncherTheme* theme);
// The host-shortcut table, row_limit rows, with a reset button when asked
void draw_assist_bindings(LauncherModel* m, const LauncherTheme* theme, const char* table_id, int row_limit,
                          bool reset_button);
// PlayStation: the note on Select and chords once a pad shortcut is bound
void draw_assist_chord_hint(const LauncherModel* m, const LauncherTheme* theme);

// Mods view (view 4). Every failed table call reports through
// mods_report_failure into the model's mods message.
// The Mods view: ROM PATCH, then features or packages (ROM PATCH alone without a table)
void draw_mods_view(LauncherModel* m, const LauncherTheme* theme);
// The feature list with search, install and enable or disable all, and the selected feature
void draw_mod_features(LauncherModel* m, const LauncherTheme* theme);
// The package list and the selected package's options and files
void draw_mod_packages(LauncherModel* m, const LauncherTheme* theme);
// A feature option's editor; a change goes to the table
void draw_mod_option(LauncherModel* m, const ModFeatureInfo& feature, const ModOptionInfo& option);
// A package option's editor; a change goes to the table
void draw_mod_package_option(LauncherModel* m, const ModPackageInfo& package, const ModOptionInfo& option);
// The integer field; true with the committed value text in out
bool draw_mod_option_integer(const ModOptionInfo& option, char* out, size_t size);
// The text field; true with the entered text in out
bool draw_mod_option_text(const ModOptionInfo& option, char* out, size_t size);
// The feature's status and its validation issues
void draw_mod_issues(LauncherModel* m, const LauncherTheme* theme, const ModFeatureInfo& feature);
// "by: AUTHOR" with the author's links as clickable names
void draw_mod_byline(const char* author, const ModAuthorLink* links, int count, const LauncherTheme* theme);
// An empty search matches; otherwise a case-folded substring of the record's texts.
bool mod_feature_matches(const char* search, const ModFeatureInfo& feature);
bool mod_package_matches(const char* search, const ModPackageInfo& package);
// Group, feature name, package id, feature id, each byte by byte.
bool mod_record_less(const ModFeatureInfo& a, const ModFeatureInfo& b);
// Indexes of the listed features that match the search, in display order;
// *visible (optional) counts every listed feature.
std::vector<int> mod_feature_list(const ModHostOps* table, const ModFeatureInfo* features, int count, const char* search,
                                  int* visible);
// The selection kept while it is in the list, else the list's first entry,
// else the first listed feature.
int mod_feature_selection(const ModHostOps* table, const ModFeatureInfo* features, int count,
                          const std::vector<int>& list, int selected);
// An integer option's value as the editor starts it (the minimum for a text
// that is not wholly a number), and what a typed value commits as.
int64_t mod_option_integer_value(const ModOptionInfo& option);
int64_t mod_option_integer_commit(const ModOptionInfo& option, int64_t typed);
// Enables or disables every installed feature; false after reporting a failed call
bool mods_enable_all(LauncherModel* m, bool on);
void mods_report_failure(LauncherModel* m);  // The table's last error (or a general one) into the mods message
// ROM PATCH section and the commit PLAY runs: true when there is nothing to
// commit or the commit succeeded; a failure lands in the mods message.
void draw_rom_patch_section(LauncherModel* m, const LauncherTheme* theme);
bool mods_apply_before_play(LauncherModel* m);

// First-run setup wizard of hosts that ask for one.
// The setup wizard while setup is needed (the progress modal while a job runs)
void draw_first_run_setup(LauncherModel* m, const LauncherTheme* theme);
void draw_setup_progress(LauncherModel* m, const LauncherTheme* theme);  // The progress modal of the running job
// The disc list: how many are located, each disc's row, and locate the others
void draw_setup_discs(LauncherModel* m, const LauncherTheme* theme);
// The disc's verdict badge (or "No disc selected") and the disc's details
void draw_disc_verdict(LauncherModel* m, const LauncherTheme* theme, float width);
// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, else 0 (case-folded
// substrings of the console's display name).
int setup_platform_id(const char* console_name);
// The text cut at a whole UTF-8 sequence and ended with "…" so that it wraps
// into at most `lines` lines of `width`.
void text_fit_lines(const char* text, float width, int lines, char* out, size_t out_size);

// Save cards: SAVES (battery save, password, memory cards) and Transfer Pak.
// The record a sibling host's pak check fills.
struct PakCheckRecord {
    int32_t verdict;   // 1 ok, 2 warnings, 3 bad, 4 unknown
    char title[64];
    char save_name[48];
    char save_id[36];
};
static_assert(sizeof(PakCheckRecord) == 152, "the pak check fills 152 bytes");
bool page_save_visible(const LauncherModel* m);  // The profile has memory cards, or a battery save it shows
// Asks the next page_save to stretch its cards to the height left.
void page_save_stretch(bool on);
// The SAVES card: battery save and password, or memory cards
void page_save(LauncherModel* m, const LauncherTheme* theme);
bool page_tpak_visible(const LauncherModel* m);  // Some player has a Transfer Pak
void page_tpak(LauncherModel* m, const LauncherTheme* theme);  // A Transfer Pak card per player that has one
// The password row and the battery save's backup and import buttons
void draw_battery_save_slot(LauncherModel* m, const LauncherTheme* theme);
// Memory card slot 0..1: picture, file, blocks used, select and create
void draw_memory_card_slot(LauncherModel* m, const LauncherTheme* theme, int slot);
// The player's pak: cartridge and save files and the check's verdict
void draw_transfer_pak_slot(LauncherModel* m, const LauncherTheme* theme, int player, float width);
// The player's last good pak check; false when none
bool pak_check_record(const LauncherModel* m, int player, PakCheckRecord* out);
// Used blocks of a memory card's status map (bits 0..14).
int memory_card_used_blocks(uint16_t status);
// The text cut at its end (whole UTF-8 sequences) with "…" until it fits.
void text_fit_end_ellipsis(const char* text, float width, char* out, size_t out_size);

//-----------------------------------------------------------------------------
// Netplay views and dialogs
//-----------------------------------------------------------------------------

// The lobby browser view (starts a refresh on first show)
void draw_lobby_browser(LauncherModel* m, const LauncherTheme* theme);
void draw_lobby_view(LauncherModel* m, const LauncherTheme* theme);  // The lobby (waiting room) view
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* theme);  // The netplay mode chooser
// The sign-in page; a finished sign-in moves to the next view
void draw_sign_in_page(LauncherModel* m, const LauncherTheme* theme);
// The lobby's bottom bar: leave, settings or room info, mods, and the host's PLAY
void draw_lobby_footer(LauncherModel* m, const LauncherTheme* theme, const ImVec2& position, float height, float width);
// Dialogs the shell draws every frame, each opening while its flag is set.
void draw_player_name_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_network_settings_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_host_lobby_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_join_password_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_join_direct_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_automatch_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_moderation_modal(LauncherModel* m, const LauncherTheme* theme);
void draw_report_modal(LauncherModel* m, const LauncherTheme* theme);
// What the header and the bottom bar ask of the netplay state.
// The provider's display name, else the settings' player name
const char* netplay_display_name(const LauncherModel* m);
void player_name_dialog_open(LauncherModel* m);  // Opens the player name dialog
bool netplay_lan_session_active(const LauncherModel* m);
void netplay_lan_session_end(LauncherModel* m);   // clears the LAN flag and the lobby's cached state
int netplay_mode(const LauncherModel* m);         // the mode chooser's mode; 1 LAN / direct IP
void host_lobby_open(LauncherModel* m);  // Opens the host dialog (with the disc's message when this game cannot host)
void network_settings_open(LauncherModel* m);  // Opens the network settings dialog
void netplay_refresh(LauncherModel* m);           // also clears the lobby selection
void join_direct_open(LauncherModel* m);  // Opens the join-by-address dialog
void automatch_toggle_queue(LauncherModel* m);  // Joins or leaves the automatch queue
