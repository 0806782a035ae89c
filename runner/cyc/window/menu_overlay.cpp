// The menu overlay: Dear ImGui over the game picture.
//
// Index
//   [SECTION] Themes
//   [SECTION] Style and value texts
//   [SECTION] Rows
//   [SECTION] Panel and notice
//   [SECTION] Lifecycle on the game window
#include "runner/cyc/window/menu_overlay.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/services/emoji.h"
#include "platform/imgui/imgui_compat.h"
#include "platform/platform_paths.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Themes
//-----------------------------------------------------------------------------

constexpr uint32_t DEFAULT_PALETTE[THEME_COLOUR_COUNT] = {
    0x0A0D16FF, 0x121725FF, 0x141A28FF, 0x202A3EFF, 0x1B2335FF, 0x253047FF, 0x2B3550FF, 0x9A5CFFFF, 0x6E3FCFFF,
    0xFFFFFFFF, 0x9A5CFFFF, 0xECEEF6FF, 0x8790A8FF, 0x46E39BFF, 0xF5B23CFF, 0x38E1E6FF, 0x0000002E,
};
constexpr uint32_t NES_PALETTE[THEME_COLOUR_COUNT] = {
    0x0D0E10FF, 0x16181BFF, 0x191B1EFF, 0x26292EFF, 0x202327FF, 0x2C3036FF, 0x33373DFF, 0xE53227FF, 0xA81E17FF,
    0xFFFFFFFF, 0xE53227FF, 0xECECEEFF, 0x8A8E96FF, 0x46E39BFF, 0xF5B23CFF, 0x38E1E6FF, 0x0000002E,
};
// Shared by both themes through make_theme. settings_overlay_items divides the scaled row height
// by this array's THEME_ROW_HEIGHT entry to recover how far the rows were scaled, so this array is
// the unscaled reference.
constexpr float METRICS[THEME_METRIC_COUNT] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

// Turns each packed 32-bit entry into four float channels, highest byte first. For c = 0 the shift
// is 24, so the top byte becomes channel 0. For c = 3 the shift is 0, so the lowest byte becomes
// channel 3. Each byte is divided by 255, so 0xFF gives 1.0 and 0x80 gives about 0.502.
settings_overlay_theme_rec make_theme(const uint32_t (&palette)[THEME_COLOUR_COUNT]) {
    settings_overlay_theme_rec theme{};
    for (int i = 0; i < THEME_COLOUR_COUNT; ++i)
        for (int c = 0; c < 4; ++c) theme.colours[i][c] = float((palette[i] >> (24 - 8 * c)) & 0xFF) / 255.0f;
    // Both arrays have THEME_METRIC_COUNT floats, so the copy fills the theme's metrics exactly.
    std::memcpy(theme.metrics, METRICS, sizeof METRICS);
    return theme;
}

// Built once at static initialization. settings_overlay_theme and settings_overlay_theme_default
// hand out their addresses, which stay valid for the whole run.
const settings_overlay_theme_rec THEME_DEFAULT = make_theme(DEFAULT_PALETTE);
const settings_overlay_theme_rec THEME_NES = make_theme(NES_PALETTE);

// Only the alpha channel is scaled. For example, a slot with alpha 1.0 and alpha_scale 0.98 yields
// 0.98, and the colour channels are unchanged.
ImVec4 colour(const settings_overlay_theme_rec* t, int slot, float alpha_scale = 1.0f) {
    const float* c = t->colours[slot];
    return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}

// settings_overlay_font_size returns this size when the window's fit to the design size is exactly
// 1.
constexpr float MENU_FONT_SIZE = 16.0f;                    // at the 768x720 window the metrics are made for
// The lower and upper bounds on the menu font in pixels, before rounding.
constexpr float MENU_FONT_MIN = 12.0f, MENU_FONT_MAX = 64.0f;
// The window size is divided by these to get the fit factor for fonts, panel_scale and the font
// curve.
constexpr float DESIGN_WIDTH = 768.0f, DESIGN_HEIGHT = 720.0f;
// The margin is scaled by the space factor. The maximum sizes are scaled by the text factor, so a
// larger font widens the panel's cap.
constexpr float PAD_MARGIN = 48.0f, PAD_MAX_WIDTH = 780.0f, PAD_MAX_HEIGHT = 680.0f;
// A gamepad panel at least PAD_TWO_PANE_WIDTH (times the text scale when above 1) wide shows
// sections and rows side by side. The touch layout uses the fixed TOUCH_TWO_PANE_WIDTH instead.
constexpr float PAD_TWO_PANE_WIDTH = 640.0f, TOUCH_TWO_PANE_WIDTH = 900.0f;
// The gamepad widths here and below are multiplied by the row text scale when used. Touch layouts
// compute their own sizes.
constexpr float PAD_SECTIONS_WIDTH = 190.0f;
constexpr float PAD_STEPPER_WIDTH = 38.0f, PAD_STEPPER_GAP = 6.0f;
constexpr float PAD_EDIT_WIDTH = 200.0f;
constexpr float DISABLED_LABEL_ALPHA = 0.65f;
// This also sizes the help-line arrays passed to wrap_lines, so raising it adds room for more
// lines.
constexpr int HELP_LINES_MAX = 3;
// Placed between two hints that share a footer line. It counts toward the width test in
// flow_hints.
const char* const HINT_GAP = "    ";

// The mouse takes the selection only when it moves, so a pointer resting over
// the panel does not fight the keys.
bool hover_selects() {
    // MouseDelta is zero on frames where the pointer did not move.
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return ImGui::IsItemHovered() && (d.x != 0.0f || d.y != 0.0f);
}

// The panel's sizes follow the window. `text` scales what holds text (rows,
// buttons, the panel's largest size), `space` the margins and gaps, which
// shrink further than the text so a 256x240 window still shows its rows.
struct panel_scale {
    // The menu font in whole pixels from settings_overlay_font_size.
    float font;
    // font / MENU_FONT_SIZE, so it is at least 0.75, because the font never drops below 12.
    float text;
    // The fit factor clamped to [1/3, text], which keeps margins from outgrowing the text.
    float space;
};

// At 768x720 the fit is 1, the font 16, text 1 and space 1. At 256x240 the fit is 1/3 and the font
// is max(12, 16 − 6·2/3) = 12, so text is 0.75 and space clamps to 1/3. At 1536x1440 the fit is 2,
// the font 32, and text and space are both 2. The clamp's lower bound 1/3 is always below text,
// because text is at least 0.75.
panel_scale panel_scale_for(const ImVec2& display) {
    const float font = settings_overlay_font_size(display.x, display.y);
    const float text = font / MENU_FONT_SIZE;
    const float fit = std::min(display.x / DESIGN_WIDTH, display.y / DESIGN_HEIGHT);
    return {font, text, std::clamp(fit, 1.0f / 3.0f, text)};
}

// The font's size before the window's own scale (which outlives the frame).
float base_font_size() { return ImGui::GetFont()->FontSize * ImGui::GetIO().FontGlobalScale; }

// Characters beyond Latin-1 that the menu has drawn. The atlas holds these
// alone from the Japanese and symbols fonts, so it stays small at any size.
struct shown_characters {
    // One bit per code point in the Basic Multilingual Plane. Only bits from 0x100 up are ever
    // set.
    std::bitset<0x10000> seen;
    // shown sets this, and fonts_build clears it. runtime_menu_draw rebuilds the atlas when it is
    // true.
    bool new_since_build;
};
// One file-level record shared by every call to shown and by fonts_build. It is not cleared when
// the context is destroyed.
shown_characters characters;

// Text as drawn: outside text (package names, descriptions, option labels)
// with its emoji turned into their glyphs, its characters noted for the atlas.
std::string shown(const char* text) {
    // shown_text swaps emoji for their glyph code points first, so the scan below sees the glyphs
    // rather than the original sequences.
    std::string out = shown_text(text);
    const char* s = out.c_str();
    // The loop advances by the byte length of each decoded code point.
    for (size_t pos = 0, n = 0; pos < out.size(); pos += n) {
        const uint32_t cp = utf8_next_codepoint(s + pos, out.size() - pos, &n);
        // A zero length would make no progress, so the scan stops there.
        if (n == 0) break;
        // Emoji glyphs live in their own cached range and are not taken from the fonts, so they
        // need no bit.
        const bool emoji_glyph = cp >= EMOJI_FIRST_CODEPOINT && cp < EMOJI_FIRST_CODEPOINT + EMOJI_CACHE_MAX;
        // Latin-1 needs no bit. Code points beyond the BMP cannot index the bitset. Already-seen
        // ones change nothing, so the rebuild flag is raised only for a new character.
        if (cp < 0x100 || cp >= 0x10000 || emoji_glyph || characters.seen[cp]) continue;
        characters.seen[cp] = true;
        characters.new_since_build = true;
    }
    return out;
}

// Up to HELP_LINES_MAX lines of text wrapped to width; the last one ends in
// an ellipsis when more would follow.
int wrap_lines(const std::string& text, float width, std::string (&lines)[HELP_LINES_MAX]) {
    // CalcWordWrapPositionA measures at the font's own size times scale. For example, a 16-pixel
    // font drawn at 24 pixels gives scale 1.5.
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const char* s = text.c_str();
    const char* end = s + text.size();
    int n = 0;
    // Empty text returns 0 lines. Otherwise at least one line is produced, even if trimming
    // empties it.
    while (s < end && n < HELP_LINES_MAX) {
        // The last slot takes all remaining text, fitted to the width by text_fit_end, rather than
        // breaking at a word.
        if (n == HELP_LINES_MAX - 1) {
            lines[n++] = text_fit_end(s, width);
            break;
        }
        const char* brk = font->CalcWordWrapPositionA(scale, s, end, width);
        if (brk <= s) {   // not even one character fits: take one whole sequence
            // This skips UTF-8 continuation bytes (10xxxxxx), so one whole multi-byte character is
            // taken and the loop always moves forward.
            brk = s + 1;
            while (brk < end && (uint8_t(*brk) & 0xC0) == 0x80) ++brk;
        }
        // Trailing spaces and newlines are trimmed from the line, and the next line skips its
        // leading ones, so no line starts or ends blank.
        std::string line(s, brk);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
        lines[n++] = line;
        s = brk;
        while (s < end && (*s == ' ' || *s == '\n')) ++s;
    }
    return n;
}

// The footer's key hints flowed into lines of at most width: a hint that does
// not fit after the previous one starts a line of its own.
std::vector<std::string> flow_hints(const std::string* hints, int count, float width) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        // Each hint is first fitted to the full width on its own, so no single hint can exceed a
        // line.
        const std::string hint = text_fit_end(hints[i].c_str(), width);
        // The join is measured with the gap included. For example, three hints where only the
        // first two fit together become two lines: the first two joined by HINT_GAP, then the
        // third alone.
        if (!lines.empty() && ImGui::CalcTextSize((lines.back() + HINT_GAP + hint).c_str()).x <= width)
            lines.back() += HINT_GAP + hint;
        else
            lines.push_back(hint);
    }
    // With count ≥ 1 the result holds at least one line, and draw_panel's height calculation
    // counts on that.
    return lines;
}

// True when what the keys select changed since this window's last frame: the
// list then scrolls to it. Changes the mouse makes leave the scroll alone.
bool selection_moved(const SettingsMenu* menu) {
    // State storage belongs to the current window, so the sections list and the items list each
    // keep their own last value under this key.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##shown-selection");
    // Packs the selection into one int: bit 24 for in_items, the category from bit 12, the item in
    // the low 12 bits. For example, in_items true, category 2 and item 5 give 16777216 + 8192 + 5
    // = 16785413.
    const int now = (menu->in_items ? 1 << 24 : 0) | (menu->selected_category << 12) | (menu->selected_item & 0xFFF);
    // A missing entry reads as -1, so a window's first frame counts as a change and scrolls to the
    // selection.
    const int before = storage->GetInt(key, -1);
    // The new value is stored on every call, so a change is reported on one frame only.
    storage->SetInt(key, now);
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    // A change reported while the mouse moves is swallowed, because the mouse both made it and has
    // the row in view.
    return before != now && d.x == 0.0f && d.y == 0.0f;
}

}  // namespace

const settings_overlay_theme_rec* settings_overlay_theme_default() { return &THEME_DEFAULT; }

// A null key gives the default theme. Only the first three characters are compared, so any key
// that begins with "nes" gets the NES theme.
const settings_overlay_theme_rec* settings_overlay_theme(const char* console_key) {
    return console_key && !std::strncmp(console_key, "nes", 3) ? &THEME_NES : &THEME_DEFAULT;
}

//-----------------------------------------------------------------------------
// [SECTION] Style and value texts
//-----------------------------------------------------------------------------

void settings_overlay_style(const settings_overlay_theme_rec* t, bool touch, float opacity) {
    // Pushes 7 style variables and 11 colours. The caller must pop them after its window ends, as
    // draw_panel does.
    const float* m = t->metrics;
    const ImGuiStyle& current = ImGui::GetStyle();
    // On touch, the scrollbar and grab are at least 30 pixels, or 1.5 times the window padding if
    // larger. For example, padding 24 gives 36. Otherwise the sizes already in the style stay.
    const float scrollbar = touch ? std::max(1.5f * m[THEME_WINDOW_PADDING], 30.0f) : current.ScrollbarSize;
    const float grab = touch ? std::max(1.5f * m[THEME_WINDOW_PADDING], 30.0f) : current.GrabMinSize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m[THEME_WINDOW_ROUNDING]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, m[THEME_FRAME_ROUNDING]);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, m[THEME_FRAME_ROUNDING]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m[THEME_WINDOW_PADDING], m[THEME_WINDOW_PADDING]));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(m[THEME_ITEM_SPACING], m[THEME_ITEM_SPACING]));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    // Opacity scales only the panel and row backgrounds. Text, borders and buttons keep their full
    // alpha.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t, THEME_PANEL, 0.98f * opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(t, THEME_ROW, 0.96f * opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t, THEME_BORDER));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, THEME_TEXT));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(t, THEME_DIM_TEXT));
    ImGui::PushStyleColor(ImGuiCol_Header, colour(t, THEME_HEADER));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(t, THEME_HEADER_HOVERED));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(t, THEME_ACTIVE));
    ImGui::PushStyleColor(ImGuiCol_Button, colour(t, THEME_BUTTON));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(t, THEME_HEADER));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(t, THEME_ACTIVE));
}

// Chooses the value text by item type in order: action, text, then, once a value is read, bool,
// labelled choice, and finally plain numbers.
void settings_overlay_value_text(const SettingsMenu* menu, const SettingItem* item, char* buffer, size_t size) {
    // With no buffer or zero size, nothing is written.
    if (!buffer || size == 0) return;
    if (item->type == SETTING_ACTION) {
        std::snprintf(buffer, size, "OPEN");
        return;
    }
    if (item->type == SETTING_TEXT) {
        settings_menu_get_text(menu, item, buffer, size);
        // An empty stored text shows a placeholder instead of a blank value.
        if (!buffer[0]) std::snprintf(buffer, size, "(not set)");
        return;
    }
    int32_t value = 0;
    // Every type below needs a value, and a failed read shows "Unavailable".
    if (!settings_menu_get_value(menu, item, &value)) {
        std::snprintf(buffer, size, "Unavailable");
        return;
    }
    if (item->type == SETTING_BOOL) {
        std::snprintf(buffer, size, "%s", value ? "On" : "Off");
        return;
    }
    // With option_values, the label index is the first entry equal to the value. Without them, the
    // value counts from item->min. For example, min 1 and value 3 give index 2.
    if (item->type == SETTING_CHOICE && item->option_labels) {
        int64_t position = -1;
        if (item->option_values) {
            for (uint64_t i = 0; i < item->option_count && position < 0; ++i)
                if (item->option_values[i] == value) position = int64_t(i);
        } else {
            position = int64_t(value) - item->min;
        }
        // An index outside [0, option_count), or a null label there, prints "Unavailable".
        const char* label =
            position >= 0 && uint64_t(position) < item->option_count ? item->option_labels[position] : nullptr;
        std::snprintf(buffer, size, "%s", label ? label : "Unavailable");
        return;
    }
    // This one setting is stored in hundredths, so a value of 150 prints as "1.50x". Every other
    // number prints as an integer, including choices that have no labels.
    if (item->key && !std::strcmp(item->key, "input.gyro_sensitivity"))
        std::snprintf(buffer, size, "%.2fx", double(value) / 100.0);
    else
        std::snprintf(buffer, size, "%d", int(value));
}

//-----------------------------------------------------------------------------
// [SECTION] Rows
//-----------------------------------------------------------------------------

void settings_overlay_items(SettingsMenu* menu, const settings_overlay_theme_rec* t, bool touch) {
    // Each row is a full-width Selectable. Its label, help and value are drawn on the window draw
    // list over the Selectable, and the stepper buttons or the text field are placed on top by
    // setting the cursor.
    const float* m = t->metrics;
    const float spacing = m[THEME_ITEM_SPACING], padding = m[THEME_ROW_PADDING];
    // For example, a row height scaled from R to 2R gives 2, so gamepad widths grow with the rows.
    const float text_scale = m[THEME_ROW_HEIGHT] / METRICS[THEME_ROW_HEIGHT];
    const float line = ImGui::GetTextLineHeight();
    // Called once before the loop, so the stored selection updates once per frame for this window.
    const bool scroll_to_selected = selection_moved(menu);
    const int32_t count = settings_menu_category_size(menu, menu->selected_category);
    for (int32_t n = 0; n < count; ++n) {
        const SettingItem* item = settings_menu_category_item(menu, menu->selected_category, n);
        const bool enabled = settings_menu_item_enabled(menu, item);
        const bool selected = menu->in_items && menu->selected_item == n;
        // Int rows carry steppers and text rows carry an edit field. Allowing overlap lets those
        // widgets take clicks over the Selectable.
        const bool own_controls = item->type == SETTING_INT || item->type == SETTING_TEXT;
        ImGui::PushID(n);
        // Matched by EndDisabled at the bottom of the loop body, so every row leaves the disabled
        // stack balanced.
        if (!enabled) ImGui::BeginDisabled();

        // The row's top-left corner is taken before the Selectable advances the cursor. All
        // drawing below is placed relative to it.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        const float inner = width - 2 * padding;

        // A touch stepper is at least 76 pixels wide, or 0.9 times the row height if larger.
        const float stepper_w = touch ? std::max(0.9f * m[THEME_ROW_HEIGHT], 76.0f) : PAD_STEPPER_WIDTH * text_scale;
        const float stepper_gap = touch ? 12.0f : PAD_STEPPER_GAP * text_scale;
        const bool steppers = item->type == SETTING_INT && enabled;
        // Room for both buttons, the gap between them and one spacing before the value. It is zero
        // for disabled ints and for other types.
        const float stepper_room = steppers ? 2 * stepper_w + stepper_gap + spacing : 0.0f;
        const bool editing = menu->editing_text && selected && item->type == SETTING_TEXT;
        // On touch, 42% of the row clamped to 240–520 pixels. For example, a 1000-pixel row gives
        // 420.
        const float edit_w = touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : PAD_EDIT_WIDTH * text_scale;
        // The value keeps at most half the row; the label takes what is left.
        std::string value;
        // While editing, the field replaces the value text, so none is built or drawn.
        if (!editing) {
            char text[128];
            settings_overlay_value_text(menu, item, text, sizeof text);
            // The value is cut to half the inner width minus the steppers. For example, an inner
            // width of 600 with no steppers allows 300 pixels.
            value = text_fit_end(shown(text).c_str(), std::max(0.0f, inner * 0.5f - stepper_room));
        }
        const float value_w = editing ? edit_w : ImGui::CalcTextSize(value.c_str()).x;
        // The label gets what remains after the steppers, the value and one spacing.
        const float label_room = inner - stepper_room - (value_w > 0 ? value_w + spacing : 0.0f);
        const std::string label = text_fit_end(shown(item->label).c_str(), std::max(0.0f, label_room));
        std::string help[HELP_LINES_MAX];
        // The steppers sit across both lines of the row, so the help stays left of them.
        const int help_lines =
            item->help && item->help[0] ? wrap_lines(shown(item->help), std::max(1.0f, inner - stepper_room), help) : 0;
        const float row_height =
            std::max(m[THEME_ROW_HEIGHT] + (help_lines ? spacing : 0.0f),
                     spacing + line + (help_lines ? spacing * 0.5f + float(help_lines) * line : 0.0f) + spacing);

        // A click selects the row. Every type but int is changed one step forward through
        // settings_menu_change. Ints change only through the steppers here.
        if (ImGui::Selectable("##setting", selected, own_controls ? imgui_compat::SELECTABLE_ALLOW_OVERLAP : 0,
                              ImVec2(width, row_height))) {
            menu->in_items = true;
            menu->selected_item = n;
            if (item->type != SETTING_INT) settings_menu_change(menu, 1, true, false);
        }
        // Scrolls only when the keys moved the selection this frame, keeping the row's top or
        // bottom edge in view.
        if (selected && scroll_to_selected) ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
        if (hover_selects()) {
            menu->in_items = true;
            menu->selected_item = n;
        }
        // The position below the row is taken before the steppers and field move the cursor, and
        // is restored at the end.
        const ImVec2 next = ImGui::GetCursorScreenPos();

        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddText(ImVec2(top.x + padding, top.y + spacing),
                      ImGui::GetColorU32(colour(t, THEME_TEXT, enabled ? 1.0f : DISABLED_LABEL_ALPHA)), label.c_str());
        for (int l = 0; l < help_lines; ++l)
            draw->AddText(ImVec2(top.x + padding, top.y + spacing + line + spacing * 0.5f + float(l) * line),
                          ImGui::GetColorU32(colour(t, THEME_DIM_TEXT)), help[l].c_str());
        // The value's right edge sits at the row's right padding, left of any steppers.
        if (!editing)
            draw->AddText(ImVec2(top.x + width - padding - stepper_room - value_w, top.y + spacing),
                          ImGui::GetColorU32(colour(t, selected && enabled ? THEME_SELECTED_VALUE : THEME_DIM_TEXT)),
                          value.c_str());
        if (steppers) {
            // The buttons are centred vertically in the row, which may be taller than one line
            // when there is help.
            const float y = top.y + (row_height - ImGui::GetFrameHeight()) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(top.x + width - padding - 2 * stepper_w - stepper_gap, y));
            // Each button also selects its row before changing it, so the change applies to the
            // row the button is on.
            if (ImGui::Button("-", ImVec2(stepper_w, 0))) {
                menu->in_items = true;
                menu->selected_item = n;
                settings_menu_change(menu, -1, true, false);
            }
            ImGui::SameLine(0.0f, stepper_gap);
            if (ImGui::Button("+", ImVec2(stepper_w, 0))) {
                menu->in_items = true;
                menu->selected_item = n;
                settings_menu_change(menu, 1, true, false);
            }
        }
        if (editing) {
            ImGui::SetCursorScreenPos(ImVec2(top.x + width - padding - edit_w, top.y + spacing));
            ImGui::SetNextItemWidth(edit_w);
            // Focus is requested only while no widget is active, so the field takes the keyboard
            // when editing starts and is not re-grabbed each frame.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // Enter makes the field return true, which stores the buffer's text and ends editing.
            if (emoji_text_field("##edit", nullptr, menu->edit_buffer, sizeof menu->edit_buffer,
                                  ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                settings_menu_set_text(menu, item, menu->edit_buffer);
                menu->editing_text = false;
            } else if (ImGui::IsItemDeactivated()) {   // Escape or lost focus: nothing is kept
                menu->editing_text = false;
            }
        }
        // Restoring the cursor starts the next row directly below this row's Selectable.
        ImGui::SetCursorScreenPos(next);

        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Panel and notice
//-----------------------------------------------------------------------------

namespace {

// In the one-pane layout a click enters the category through settings_menu_select_category. In two
// panes it only switches which category's rows show, resetting the item to 0.
void category_list(SettingsMenu* menu, bool enter_on_click) {
    const bool scroll_to_selected = selection_moved(menu);
    for (uint64_t c = 0; c < menu->category_count; ++c) {
        const int32_t index = int32_t(c);
        ImGui::PushID(index);
        // Category names are cut to the list's width, never wrapped.
        const std::string name = text_fit_end(shown(menu->categories[c]).c_str(), ImGui::GetContentRegionAvail().x);
        if (ImGui::Selectable(name.c_str(), menu->selected_category == index)) {
            if (enter_on_click)
                settings_menu_select_category(menu, index);
            else {
                menu->selected_category = index;
                menu->selected_item = 0;
            }
        }
        if (menu->selected_category == index && scroll_to_selected)
            ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
        // The mouse changes the category only when it is a different one, so the item index is not
        // reset to 0 on every frame the pointer moves over the same row.
        if (hover_selects() && menu->selected_category != index) {
            menu->selected_category = index;
            menu->selected_item = 0;
        }
        ImGui::PopID();
    }
}

// The title on the left, the console name right-aligned on the same row; a
// long one is cut rather than run into the other.
void title_row(const SettingsMenu* menu, const settings_overlay_theme_rec* t) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const char* console = menu->config.console_name && menu->config.console_name[0] ? menu->config.console_name : "";
    const char* title = menu->config.title && menu->config.title[0] ? menu->config.title : "Settings";
    const std::string console_full = shown(console), title_full = shown(title);
    // When both do not fit, the longer one gives way.
    float console_room = ImGui::CalcTextSize(console_full.c_str()).x;
    const float title_w = ImGui::CalcTextSize(title_full.c_str()).x;
    // For example, with avail 400 and gap 8, a 300-pixel title and 200-pixel console give the
    // console max(196, 92) = 196. A 100-pixel title and 400-pixel console give it max(196, 292) =
    // 292, and the title keeps its 100.
    if (console_room > 0 && title_w + gap + console_room > avail)
        console_room = std::max((avail - gap) * 0.5f, avail - gap - title_w);
    const std::string console_text = text_fit_end(console_full.c_str(), std::max(0.0f, console_room));
    const float console_w = ImGui::CalcTextSize(console_text.c_str()).x;
    const std::string title_text =
        text_fit_end(title_full.c_str(), std::max(0.0f, avail - (console_w > 0 ? console_w + gap : 0.0f)));
    ImGui::TextColored(colour(t, THEME_ACCENT), "%s", title_text.c_str());
    if (console_w > 0) {
        ImGui::SameLine();
        // Right-aligned to the window's content edge.
        ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - console_w);
        ImGui::TextUnformatted(console_text.c_str());
    }
}

// Scales a copy of the theme to the window, pushes style, then lays out the title, one or two
// panes, the toast and the footer. All pushes are popped after End.
void draw_panel(SettingsMenu* menu) {
    const settings_overlay_theme_rec* t = settings_overlay_theme(menu->config.console_key);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Returns before anything is pushed, so the pop counts below always match.
    if (display.x <= 0 || display.y <= 0) return;
    const bool touch = (menu->config.flags & SETTINGS_MENU_TOUCH) != 0;

    // Darkens the whole game picture behind the panel. For example, backdrop_alpha 0.5 rounds to
    // 128.
    const int backdrop = int(std::lround(menu->backdrop_alpha * 255.0f));
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, backdrop));

    // A stack copy. t points to it from here on and is valid only during this call.
    settings_overlay_theme_rec scaled = *t;
    const float min_side = std::min(display.x, display.y);
    const panel_scale ps = panel_scale_for(display);
    float text_scale = ps.text, space_scale = ps.space;
    float margin = PAD_MARGIN * space_scale;
    // At 768x720 with margin 48, the panel is min(720, 780) by min(672, 680) = 720x672.
    ImVec2 panel(std::min(display.x - margin, PAD_MAX_WIDTH * text_scale),
                 std::min(display.y - margin, PAD_MAX_HEIGHT * text_scale));
    // The threshold never falls below 640. A 768x720 window gives a 720-pixel panel and two panes.
    // A 256x240 window (margin 16) gives a 240-pixel panel and one pane.
    float threshold = PAD_TWO_PANE_WIDTH * std::max(1.0f, text_scale);   // one pane below a 640-pixel panel
    if (touch) {
        // On touch one scale serves text and space: the target row height divided by the theme's.
        // For example, a 1080-pixel shorter side gives 91.8, raised to 92.
        text_scale = space_scale = std::clamp(0.085f * min_side, 92.0f, 124.0f) / t->metrics[THEME_ROW_HEIGHT];
        // For example, a 1080-pixel shorter side gives max(27, 20) = 27, so the margin is 54.
        margin = 2.0f * std::max(0.025f * min_side, 20.0f);
        panel = ImVec2(display.x - margin, display.y - margin);
        threshold = TOUCH_TWO_PANE_WIDTH;
    }
    // Whole pixels: ImGui packs selectables across the item spacing, and a
    // fraction there would let two rows claim the same pointer position.
    for (int i = 0; i < THEME_METRIC_COUNT; ++i)
        scaled.metrics[i] = std::round(scaled.metrics[i] * (i == THEME_ROW_HEIGHT ? text_scale : space_scale));
    // From here every metric read through t is the scaled, whole-pixel value.
    t = &scaled;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(panel, ImGuiCond_Always);
    const ImGuiStyle& base = ImGui::GetStyle();
    // These two pushes plus settings_overlay_style's seven make the nine style variables popped at
    // the end.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(std::round(base.FramePadding.x * text_scale), std::round(base.FramePadding.y * text_scale)));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, std::round(base.ScrollbarSize * text_scale));
    settings_overlay_style(t, touch, menu->opacity);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // ImGui's own keyboard navigation is off except while a text is being edited.
    if (!menu->editing_text) flags |= ImGuiWindowFlags_NoNavInputs;
    // End is called below even when Begin returns false, as ImGui requires.
    if (ImGui::Begin("##vormel-runtime-ui", nullptr, flags)) {
        // For example, a 1080-pixel shorter side on touch gives 38.88 pixels.
        const float font = touch ? std::clamp(0.036f * min_side, 34.0f, 48.0f) : ps.font;
        ImGui::SetWindowFontScale(std::clamp(font / base_font_size(), touch ? 1.0f : 0.25f, 4.0f));
        title_row(menu, t);
        ImGui::Separator();

        const ImGuiStyle& style = ImGui::GetStyle();
        const float content_w = ImGui::GetContentRegionAvail().x;
        // Resume fits its label plus frame padding, and is at least 320 pixels on touch.
        const float resume_w = std::max(touch ? 320.0f : 0.0f, ImGui::CalcTextSize("Resume").x + 2 * style.FramePadding.x);
        // The hints flow left of Resume onto as many lines as they need.
        std::string hint_parts[3];
        int hint_count = 1;
        if (touch) {
            hint_parts[0] = "Tap a section or setting";
        } else {
            // Configured key names replace the defaults when given.
            hint_parts[0] = std::string(menu->config.select_hint ? menu->config.select_hint : "Select") + "  Select";
            hint_parts[1] = std::string(menu->config.back_hint ? menu->config.back_hint : "Back") + "  Back";
            hint_parts[2] = "D-pad / Arrows  Navigate";
            hint_count = 3;
        }
        const std::vector<std::string> hints =
            flow_hints(hint_parts, hint_count, std::max(0.0f, content_w - resume_w - style.ItemSpacing.x));
        // hint_count is at least 1, so hints is never empty and size() − 1 cannot wrap.
        const float hints_h = float(hints.size()) * ImGui::GetTextLineHeight() +
                              float(hints.size() - 1) * style.ItemSpacing.y;
        const float footer = touch ? std::max(0.82f * t->metrics[THEME_ROW_HEIGHT], ImGui::GetFrameHeight()) +
                                         2 * style.WindowPadding.y
                                   : std::max(ImGui::GetFrameHeight(), hints_h) + 2 * style.ItemSpacing.y;
        // The toast gets lines of its own above the hints, wrapped to the
        // panel: a refusal's reason is read whole at any width.
        const bool toast = menu->toast_frames > 0 && menu->toast[0];
        const std::string toast_text = toast ? shown(menu->toast) : "";
        // The toast's height is measured wrapped at the content width, matching how it is drawn
        // below.
        const float toast_h =
            toast ? ImGui::CalcTextSize(toast_text.c_str(), nullptr, false, content_w).y + style.ItemSpacing.y : 0.0f;
        // The panes take the height left after the footer and the toast, at least 1 pixel.
        const float content_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer - toast_h);
        const std::string category =
            shown(menu->category_count ? menu->categories[menu->selected_category] : "");
        // Wide panels show sections beside rows. Narrow ones show either the category list or one
        // category's rows.
        if (panel.x >= threshold) {
            const float sections_w =
                touch ? std::clamp(0.2f * panel.x, 280.0f, 520.0f) : PAD_SECTIONS_WIDTH * text_scale;
            imgui_compat::begin_child("##sections", ImVec2(sections_w, content_h), true);
            category_list(menu, false);
            ImGui::EndChild();
            ImGui::SameLine();
            imgui_compat::begin_child("##items", ImVec2(0, content_h), true);
            ImGui::TextColored(colour(t, THEME_ACCENT), "%s",
                               text_fit_end(category.c_str(), ImGui::GetContentRegionAvail().x).c_str());
            ImGui::Separator();
            settings_overlay_items(menu, t, touch);
            ImGui::EndChild();
        } else {
            imgui_compat::begin_child("##content", ImVec2(0, content_h), true);
            // One pane shows the rows with a Back button once inside a category, and otherwise the
            // list, where a click enters.
            if (menu->in_items) {
                if (ImGui::Button("< Back")) settings_menu_back_to_categories(menu);
                ImGui::SameLine();
                ImGui::TextColored(colour(t, THEME_ACCENT), "%s",
                                   text_fit_end(category.c_str(), ImGui::GetContentRegionAvail().x).c_str());
                ImGui::Separator();
                settings_overlay_items(menu, t, touch);
            } else {
                category_list(menu, true);
            }
            ImGui::EndChild();
        }
        ImGui::Separator();

        if (toast) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content_w);
            ImGui::TextColored(colour(t, THEME_ACCENT), "%s", toast_text.c_str());
            ImGui::PopTextWrapPos();
        }
        // Counts down once per frame the panel is shown, until the toast is gone.
        if (menu->toast_frames > 0) menu->toast_frames -= 1;
        // Remembered so Resume sits on the first hint line's row.
        const ImVec2 footer_top = ImGui::GetCursorPos();
        // A single line is aligned to the button's frame padding, so it lines up with Resume.
        if (hints.size() == 1) ImGui::AlignTextToFramePadding();
        for (const std::string& hint : hints) ImGui::TextColored(colour(t, THEME_DIM_TEXT), "%s", hint.c_str());
        ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMax().x - resume_w, footer_top.y));
        if (ImGui::Button("Resume", ImVec2(resume_w, 0))) settings_menu_close(menu);
    }
    ImGui::End();
    // 11 colours and 9 style variables, matching this function's pushes plus
    // settings_overlay_style's.
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(9);
}

}  // namespace

// Draws the notice title and body in a borderless-input window at the top centre. It sizes itself
// to the text up to the display minus padding.
void settings_overlay_toast(const SettingsMenu* menu, const settings_overlay_theme_rec* theme) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0 || display.y <= 0) return;
    const panel_scale ps = panel_scale_for(display);
    float m[THEME_METRIC_COUNT];
    // Metrics are scaled by the space factor only and rounded into a local array. The theme itself
    // is read unscaled for colours.
    for (int i = 0; i < THEME_METRIC_COUNT; ++i) m[i] = std::round(theme->metrics[i] * ps.space);
    const settings_overlay_theme_rec* t = theme;
    // Long notices wrap inside the window instead of running past its edges.
    const float max_w = display.x - 2 * m[THEME_WINDOW_PADDING];
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, m[THEME_WINDOW_PADDING]), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // With auto-resize, the window grows to its text up to these limits.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(max_w, display.y - 2 * m[THEME_WINDOW_PADDING]));
    ImGui::SetNextWindowBgAlpha(0.92f * menu->opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m[THEME_WINDOW_ROUNDING]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m[THEME_WINDOW_PADDING], m[THEME_WINDOW_PADDING]));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t, THEME_PANEL));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t, THEME_ACCENT, 0.85f));
    // The window takes no mouse, focus or navigation, so it never takes input from the game or the
    // panel.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##vormel-runtime-ui-toast", nullptr, flags)) {
        ImGui::SetWindowFontScale(std::clamp(ps.font / base_font_size(), 0.25f, 4.0f));
        // Text wraps at the widest the window may be, less its padding.
        ImGui::PushTextWrapPos(max_w - m[THEME_WINDOW_PADDING]);
        if (menu->notice_title[0]) ImGui::TextColored(colour(t, THEME_ACCENT), "%s", shown(menu->notice_title).c_str());
        if (menu->notice_body[0]) ImGui::TextColored(colour(t, THEME_TEXT), "%s", shown(menu->notice_body).c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    // Matches the two colours and three style variables pushed above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

// The panel and the notice are independent, so both may appear in the same frame.
void settings_overlay_draw(SettingsMenu* menu) {
    if (menu->open) draw_panel(menu);
    if (settings_menu_has_notice(menu)) settings_overlay_toast(menu, settings_overlay_theme(menu->config.console_key));
}

// At or above the design size the font grows in proportion, capped at 64. Below it, the font
// shrinks more slowly and never falls under 12. For example, 1536x1440 gives 32, 384x360 gives 16
// − 3 = 13, and 256x240 gives 12. The result is rounded to whole pixels.
float settings_overlay_font_size(float width, float height) {
    const float fit = std::min(width / DESIGN_WIDTH, height / DESIGN_HEIGHT);
    const float font = fit >= 1.0f ? std::min(MENU_FONT_SIZE * fit, MENU_FONT_MAX)
                                   : std::max(MENU_FONT_MIN, MENU_FONT_SIZE - 6.0f * (1.0f - fit));
    return std::round(font);
}

//-----------------------------------------------------------------------------
// [SECTION] Lifecycle on the game window
//-----------------------------------------------------------------------------

namespace {

struct runtime_overlay_state {
    // Null before runtime_menu_create succeeds and after context_destroy. Event and draw calls
    // return early while it is null.
    ImGuiContext* context;
    SDL_Renderer* renderer;
    // Compared each frame with the size the window needs, to decide on a rebuild.
    float font_size;   // of the atlas
    // Kept in the global because the atlas reads the ranges through the pointer it is given, so
    // they must stay alive after fonts_build returns.
    ImVector<ImWchar> ranges;   // the characters shown, as the atlas's merged ranges
};
runtime_overlay_state overlay;

// Clears both pointers, so later event and draw calls see no context and return.
void context_destroy() {
    ImGui::DestroyContext(overlay.context);
    overlay.context = nullptr;
    overlay.renderer = nullptr;
}

// The atlas at size: the launcher's UI font with the characters shown so far
// from its Japanese and symbols fonts, and the emoji glyphs.
void fonts_build(float size) {
    // The paths are computed once, on first use.
    static const std::string dir = platform_exe_dir() + "/assets/fonts/";
    static const std::string ui = dir + "LatoLatin-Regular.ttf", japanese = dir + "NotoSansJP-Subset.ttf",
                             symbols = dir + "NotoSansSymbols2-Regular.ttf";
    ImFontGlyphRangesBuilder builder;
    // Each BMP character noted by shown becomes part of the atlas's ranges.
    for (uint32_t cp = 0x100; cp < 0x10000; ++cp)
        if (characters.seen[cp]) builder.AddChar(ImWchar(cp));
    overlay.ranges.clear();
    builder.BuildRanges(&overlay.ranges);
    // BuildRanges ends the list with a zero, so a size of 1 means no characters were noted. In
    // that case the Japanese and symbols fonts are left out.
    const bool extra = overlay.ranges.Size > 1;
    const LauncherFontPaths paths = {ui.c_str(), extra ? japanese.c_str() : "",
                                     extra ? launcher_font_path(symbols.c_str()) : "", ""};
    launcher_fonts_atlas_build(ImGui::GetIO().Fonts, paths, size, 1.0f, overlay.ranges.Data, overlay.ranges.Data);
    // Both rebuild triggers are cleared and the size recorded, so runtime_menu_draw does not
    // rebuild again until something changes.
    emoji_clear_rebuild_request();
    characters.new_since_build = false;
    overlay.font_size = size;
}

// Every text the rows can show, noted before the first frame so that it
// draws whole from the start.
void note_menu_texts(const SettingsMenu* menu) {
    // The strings from shown are discarded. Only its noting of characters is wanted here.
    for (uint64_t i = 0; i < menu->config.item_count; ++i) {
        const SettingItem& item = menu->config.items[i];
        shown(item.label);
        shown(item.help);
        for (uint64_t c = 0; item.option_labels && c < item.option_count; ++c) shown(item.option_labels[c]);
    }
    shown(menu->config.title);
}

}  // namespace

// Builds the menu model, checks the library, creates the context and fonts, then starts the SDL2
// and renderer backends. Each failure prints a reason and returns false. Failures after the
// context exists destroy it again.
bool runtime_menu_create(SDL_Window* window, SDL_Renderer* renderer, const runtime_menu_hooks* hooks) {
    if (!runtime_menu_build(hooks)) {
        std::fprintf(stderr, "cyc ui: the runtime menu could not be created\n");
        return false;
    }
    if (!imgui_compat::version_matches()) {
        std::fprintf(stderr, "cyc ui: the ImGui library is not the version this program was built for\n");
        return false;
    }
    overlay.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(overlay.context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;   // a settings file beside the game would be litter
    io.LogFilename = nullptr;
    // Dark colours form the base, and the panel pushes its own theme over them each frame.
    ImGui::StyleColorsDark();
    // The launcher's fonts; a missing or bad UI font leaves ImGui's built-in one.
    int window_w = 0, window_h = 0;
    SDL_GetWindowSize(window, &window_w, &window_h);
    // The first atlas matches the window's size at creation. runtime_menu_draw rebuilds it when
    // the size changes.
    const float size = settings_overlay_font_size(float(window_w), float(window_h));
    fonts_build(size);   // first: emoji glyphs are made at the atlas's size
    note_menu_texts(runtime_menu_model());
    // The second build includes the characters just noted from the menu's texts.
    fonts_build(size);
    if (!imgui_compat::sdl2_init_for_renderer(window, renderer)) {
        std::fprintf(stderr, "cyc ui: ImGui SDL2 platform initialization failed\n");
        context_destroy();
        return false;
    }
    // On failure the SDL2 backend is shut down before the context is destroyed, the reverse of
    // their start order.
    if (!imgui_compat::sdl_renderer_init(renderer)) {
        std::fprintf(stderr, "cyc ui: ImGui SDL_Renderer2 initialization failed\n");
        ImGui_ImplSDL2_Shutdown();
        context_destroy();
        return false;
    }
    // The renderer is recorded only once every step has succeeded.
    overlay.renderer = renderer;
    return true;
}

// Events arriving before creation or after destruction are ignored. Text events the emoji field
// takes are not passed on to ImGui.
void runtime_menu_event(const SDL_Event* event) {
    if (!overlay.context) return;
    ImGui::SetCurrentContext(overlay.context);
    if (!emoji_field_take_text_event(event)) ImGui_ImplSDL2_ProcessEvent(event);
}

// Draws only when the menu is open or has a notice. The renderer's logical size and viewport are
// saved, cleared for the overlay, and restored afterwards.
void runtime_menu_draw() {
    SettingsMenu* menu = runtime_menu_model();
    if (!overlay.context || !menu || (!menu->open && !settings_menu_has_notice(menu))) return;
    runtime_menu_refresh();
    SDL_Renderer* r = overlay.renderer;
    int logical_w = 0, logical_h = 0;
    SDL_Rect viewport;
    SDL_RenderGetLogicalSize(r, &logical_w, &logical_h);
    SDL_RenderGetViewport(r, &viewport);
    SDL_RenderSetLogicalSize(r, 0, 0);   // the overlay draws in output pixels
    SDL_RenderSetViewport(r, nullptr);

    ImGui::SetCurrentContext(overlay.context);
    ImGui_ImplSDL2_NewFrame();   // the display size
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float font_size = settings_overlay_font_size(display.x, display.y);
    // The atlas is rebuilt before NewFrame when the window size changes the font, a new character
    // was noted, or emoji glyphs ask for it. The old texture is dropped so the renderer makes it
    // again.
    if (font_size != overlay.font_size || characters.new_since_build || emoji_rebuild_requested()) {
        fonts_build(font_size);
        imgui_compat::sdl_renderer_drop_font_texture();   // made again from the new atlas
    }
    imgui_compat::sdl_renderer_new_frame();
    ImGui::NewFrame();
    settings_overlay_draw(menu);
    ImGui::Render();
    imgui_compat::sdl_renderer_render(ImGui::GetDrawData(), r);

    SDL_RenderSetLogicalSize(r, logical_w, logical_h);
    SDL_RenderSetViewport(r, &viewport);
    // The game's blend mode is set back to none after the overlay's blended draw.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
}

// Shuts the backends down in reverse order of their start, then the context. The menu model is
// freed even if no context was ever made.
void runtime_menu_destroy() {
    if (overlay.context) {
        ImGui::SetCurrentContext(overlay.context);
        imgui_compat::sdl_renderer_shutdown();
        ImGui_ImplSDL2_Shutdown();
        context_destroy();
    }
    runtime_menu_free();
}
