// menu_overlay.h - draws a settings menu model with Dear ImGui over the game
// picture: a centred panel (title row, categories, the selected category's
// rows, a footer with hints, the toast and "Resume"), and apart from it a
// small notice window at the top of the screen that shows even while the
// menu is closed. The in-game menu owns an ImGui context of its own on the
// window's SDL_Renderer; it never coexists with the launcher's.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>

#include "runner/cyc/window/menu_items.h"
#include "runner/cyc/window/menu_model.h"

enum : int {
    THEME_PANEL = 0,
    THEME_SURFACE,
    THEME_ROW,
    THEME_HEADER_HOVERED,
    THEME_BUTTON,
    THEME_HEADER,
    THEME_BORDER,
    THEME_ACCENT,
    THEME_ACTIVE,
    THEME_WHITE,
    THEME_SELECTED_VALUE,
    THEME_TEXT,
    THEME_DIM_TEXT,
    THEME_GREEN,
    THEME_ORANGE,
    THEME_CYAN,
    THEME_SHADOW,
    THEME_COLOUR_COUNT
};
enum : int {
    THEME_BASE = 0,
    THEME_ITEM_SPACING,
    THEME_ROW_PADDING,
    THEME_WINDOW_PADDING,
    THEME_FRAME_ROUNDING,
    THEME_WINDOW_ROUNDING,
    THEME_ROW_HEIGHT,
    THEME_METRIC_COUNT = 11
};

struct settings_overlay_theme_rec {
    float colours[THEME_COLOUR_COUNT][4];   // RGBA 0..1
    float metrics[THEME_METRIC_COUNT];      // pixels
    unsigned flags;
};

// By the console key's first letters; anything unknown gets the default.
const settings_overlay_theme_rec* settings_overlay_theme(const char* console_key);
const settings_overlay_theme_rec* settings_overlay_theme_default();

// Drawing, inside an ImGui frame.
void settings_overlay_draw(SettingsMenu* menu);
void settings_overlay_items(SettingsMenu* menu, const settings_overlay_theme_rec* theme, bool touch);
void settings_overlay_toast(const SettingsMenu* menu, const settings_overlay_theme_rec* theme);
// Pushes 7 style variables and 11 colours; the caller pops them.
void settings_overlay_style(const settings_overlay_theme_rec* theme, bool touch, float opacity);
// The menu's text size in pixels for a window of that size: 16 at 768x720,
// growing with larger windows and down to 12 at 256x240.
float settings_overlay_font_size(float width, float height);
// "OPEN" for actions, the text or "(not set)" for text rows, else the value;
// "Unavailable" when it cannot be read or has no label.
void settings_overlay_value_text(const SettingsMenu* menu, const SettingItem* item, char* buffer, size_t size);

// The in-game menu's lifecycle on the game window. False (after a line on
// stderr) leaves the window without a menu.
bool runtime_menu_create(SDL_Window* window, SDL_Renderer* renderer, const runtime_menu_hooks* hooks);
void runtime_menu_event(const SDL_Event* event);
// Draws the menu and the notice in output pixels, restoring the renderer's
// logical size, viewport and blend mode afterwards. Nothing while both are absent.
void runtime_menu_draw();
void runtime_menu_destroy();
