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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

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
constexpr float METRICS[THEME_METRIC_COUNT] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

settings_overlay_theme_rec make_theme(const uint32_t (&palette)[THEME_COLOUR_COUNT]) {
    settings_overlay_theme_rec theme{};
    for (int i = 0; i < THEME_COLOUR_COUNT; ++i)
        for (int c = 0; c < 4; ++c) theme.colours[i][c] = float((palette[i] >> (24 - 8 * c)) & 0xFF) / 255.0f;
    std::memcpy(theme.metrics, METRICS, sizeof METRICS);
    return theme;
}

const settings_overlay_theme_rec THEME_DEFAULT = make_theme(DEFAULT_PALETTE);
const settings_overlay_theme_rec THEME_NES = make_theme(NES_PALETTE);

ImVec4 colour(const settings_overlay_theme_rec* t, int slot, float alpha_scale = 1.0f) {
    const float* c = t->colours[slot];
    return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}

constexpr int FOOTER_TEXT_SIZE = 160;
constexpr float MENU_FONT_SIZE = 16.0f;
constexpr float PAD_MARGIN = 48.0f, PAD_MAX_WIDTH = 780.0f, PAD_MAX_HEIGHT = 680.0f;
constexpr float PAD_TWO_PANE_WIDTH = 640.0f, TOUCH_TWO_PANE_WIDTH = 900.0f;
constexpr float PAD_SECTIONS_WIDTH = 190.0f;
constexpr float PAD_STEPPER_WIDTH = 38.0f, PAD_STEPPER_GAP = 6.0f;
constexpr float PAD_EDIT_WIDTH = 200.0f;
constexpr float DISABLED_LABEL_ALPHA = 0.65f;

// The mouse takes the selection only when it moves, so a pointer resting over
// the panel does not fight the keys.
bool hover_selects() {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return ImGui::IsItemHovered() && (d.x != 0.0f || d.y != 0.0f);
}

}  // namespace

const settings_overlay_theme_rec* settings_overlay_theme_default() { return &THEME_DEFAULT; }

const settings_overlay_theme_rec* settings_overlay_theme(const char* console_key) {
    return console_key && !std::strncmp(console_key, "nes", 3) ? &THEME_NES : &THEME_DEFAULT;
}

//-----------------------------------------------------------------------------
// [SECTION] Style and value texts
//-----------------------------------------------------------------------------

void settings_overlay_style(const settings_overlay_theme_rec* t, bool touch, float opacity) {
    const float* m = t->metrics;
    const ImGuiStyle& current = ImGui::GetStyle();
    const float scrollbar = touch ? std::max(1.5f * m[THEME_WINDOW_PADDING], 30.0f) : current.ScrollbarSize;
    const float grab = touch ? std::max(1.5f * m[THEME_WINDOW_PADDING], 30.0f) : current.GrabMinSize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m[THEME_WINDOW_ROUNDING]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, m[THEME_FRAME_ROUNDING]);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, m[THEME_FRAME_ROUNDING]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m[THEME_WINDOW_PADDING], m[THEME_WINDOW_PADDING]));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(m[THEME_ITEM_SPACING], m[THEME_ITEM_SPACING]));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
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

void settings_overlay_value_text(const SettingsMenu* menu, const SettingItem* item, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    if (item->type == SETTING_ACTION) {
        std::snprintf(buffer, size, "OPEN");
        return;
    }
    if (item->type == SETTING_TEXT) {
        settings_menu_get_text(menu, item, buffer, size);
        if (!buffer[0]) std::snprintf(buffer, size, "(not set)");
        return;
    }
    int32_t value = 0;
    if (!settings_menu_get_value(menu, item, &value)) {
        std::snprintf(buffer, size, "Unavailable");
        return;
    }
    if (item->type == SETTING_BOOL) {
        std::snprintf(buffer, size, "%s", value ? "On" : "Off");
        return;
    }
    if (item->type == SETTING_CHOICE && item->option_labels) {
        int64_t position = -1;
        if (item->option_values) {
            for (uint64_t i = 0; i < item->option_count && position < 0; ++i)
                if (item->option_values[i] == value) position = int64_t(i);
        } else {
            position = int64_t(value) - item->min;
        }
        const char* label =
            position >= 0 && uint64_t(position) < item->option_count ? item->option_labels[position] : nullptr;
        std::snprintf(buffer, size, "%s", label ? label : "Unavailable");
        return;
    }
    if (item->key && !std::strcmp(item->key, "input.gyro_sensitivity"))
        std::snprintf(buffer, size, "%.2fx", double(value) / 100.0);
    else
        std::snprintf(buffer, size, "%d", int(value));
}

//-----------------------------------------------------------------------------
// [SECTION] Rows
//-----------------------------------------------------------------------------

void settings_overlay_items(SettingsMenu* menu, const settings_overlay_theme_rec* t, bool touch) {
    const float* m = t->metrics;
    const float spacing = m[THEME_ITEM_SPACING], padding = m[THEME_ROW_PADDING];
    const int32_t count = settings_menu_category_size(menu, menu->selected_category);
    for (int32_t n = 0; n < count; ++n) {
        const SettingItem* item = settings_menu_category_item(menu, menu->selected_category, n);
        const bool enabled = settings_menu_item_enabled(menu, item);
        const bool has_help = item->help && item->help[0];
        const float row_height = m[THEME_ROW_HEIGHT] + (has_help ? spacing : 0.0f);
        const bool selected = menu->in_items && menu->selected_item == n;
        const bool own_controls = item->type == SETTING_INT || item->type == SETTING_TEXT;
        ImGui::PushID(n);
        if (!enabled) ImGui::BeginDisabled();

        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        if (ImGui::Selectable("##setting", selected, own_controls ? imgui_compat::SELECTABLE_ALLOW_OVERLAP : 0,
                              ImVec2(width, row_height))) {
            menu->in_items = true;
            menu->selected_item = n;
            if (item->type != SETTING_INT) settings_menu_change(menu, 1, true, false);
        }
        if (hover_selects()) {
            menu->in_items = true;
            menu->selected_item = n;
        }
        const ImVec2 next = ImGui::GetCursorScreenPos();

        ImDrawList* draw = ImGui::GetWindowDrawList();
        const float line = ImGui::GetTextLineHeight();
        draw->AddText(ImVec2(top.x + padding, top.y + spacing),
                      ImGui::GetColorU32(colour(t, THEME_TEXT, enabled ? 1.0f : DISABLED_LABEL_ALPHA)), item->label);
        if (has_help)
            draw->AddText(ImVec2(top.x + padding, top.y + spacing + line + spacing * 0.5f),
                          ImGui::GetColorU32(colour(t, THEME_DIM_TEXT)), item->help);

        const float stepper_w = touch ? std::max(0.9f * row_height, 76.0f) : PAD_STEPPER_WIDTH;
        const float stepper_gap = touch ? 12.0f : PAD_STEPPER_GAP;
        const bool steppers = item->type == SETTING_INT && enabled;
        const float stepper_room = steppers ? 2 * stepper_w + stepper_gap + spacing : 0.0f;
        const bool editing = menu->editing_text && selected && item->type == SETTING_TEXT;
        if (!editing) {
            char value[128];
            settings_overlay_value_text(menu, item, value, sizeof value);
            const float text_w = ImGui::CalcTextSize(value).x;
            draw->AddText(ImVec2(top.x + width - padding - stepper_room - text_w, top.y + spacing),
                          ImGui::GetColorU32(colour(t, selected && enabled ? THEME_SELECTED_VALUE : THEME_DIM_TEXT)),
                          value);
        }
        if (steppers) {
            const float y = top.y + (row_height - ImGui::GetFrameHeight()) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(top.x + width - padding - 2 * stepper_w - stepper_gap, y));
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
            const float edit_w = touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : PAD_EDIT_WIDTH;
            ImGui::SetCursorScreenPos(ImVec2(top.x + width - padding - edit_w, top.y + spacing));
            ImGui::SetNextItemWidth(edit_w);
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            if (ImGui::InputText("##edit", menu->edit_buffer, sizeof menu->edit_buffer,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                settings_menu_set_text(menu, item, menu->edit_buffer);
                menu->editing_text = false;
            } else if (ImGui::IsItemDeactivated()) {   // Escape or lost focus: nothing is kept
                menu->editing_text = false;
            }
        }
        ImGui::SetCursorScreenPos(next);

        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Panel and notice
//-----------------------------------------------------------------------------

namespace {

void category_list(SettingsMenu* menu, bool enter_on_click) {
    for (uint64_t c = 0; c < menu->category_count; ++c) {
        const int32_t index = int32_t(c);
        ImGui::PushID(index);
        if (ImGui::Selectable(menu->categories[c], menu->selected_category == index)) {
            if (enter_on_click)
                settings_menu_select_category(menu, index);
            else {
                menu->selected_category = index;
                menu->selected_item = 0;
            }
        }
        if (hover_selects() && menu->selected_category != index) {
            menu->selected_category = index;
            menu->selected_item = 0;
        }
        ImGui::PopID();
    }
}

void draw_panel(SettingsMenu* menu) {
    const settings_overlay_theme_rec* t = settings_overlay_theme(menu->config.console_key);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0 || display.y <= 0) return;
    const bool touch = (menu->config.flags & SETTINGS_MENU_TOUCH) != 0;

    const int backdrop = int(std::lround(menu->backdrop_alpha * 255.0f));
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, backdrop));

    settings_overlay_theme_rec scaled = *t;
    const float min_side = std::min(display.x, display.y);
    ImVec2 panel(std::min(display.x - PAD_MARGIN, PAD_MAX_WIDTH), std::min(display.y - PAD_MARGIN, PAD_MAX_HEIGHT));
    float threshold = PAD_TWO_PANE_WIDTH;
    if (touch) {
        const float scale = std::clamp(0.085f * min_side, 92.0f, 124.0f) / t->metrics[THEME_ROW_HEIGHT];
        for (float& metric : scaled.metrics) metric *= scale;
        const float margin = 2.0f * std::max(0.025f * min_side, 20.0f);
        panel = ImVec2(display.x - margin, display.y - margin);
        threshold = TOUCH_TWO_PANE_WIDTH;
    }
    t = &scaled;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(panel, ImGuiCond_Always);
    settings_overlay_style(t, touch, menu->opacity);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!menu->editing_text) flags |= ImGuiWindowFlags_NoNavInputs;
    if (ImGui::Begin("##vormel-runtime-ui", nullptr, flags)) {
        if (touch) {
            const float font = std::clamp(0.036f * min_side, 34.0f, 48.0f) / ImGui::GetFontSize();
            ImGui::SetWindowFontScale(std::clamp(font, 1.0f, 4.0f));
        }
        const char* title = menu->config.title && menu->config.title[0] ? menu->config.title : "Settings";
        ImGui::TextColored(colour(t, THEME_ACCENT), "%s", title);
        if (const char* console = menu->config.console_name; console && console[0]) {
            ImGui::SameLine();
            ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(console).x);
            ImGui::TextUnformatted(console);
        }
        ImGui::Separator();

        const ImGuiStyle& style = ImGui::GetStyle();
        const float footer = touch ? std::max(0.82f * t->metrics[THEME_ROW_HEIGHT], ImGui::GetFrameHeight()) +
                                         2 * style.WindowPadding.y
                                   : ImGui::GetFrameHeight() + 2 * style.ItemSpacing.y;
        // The toast gets lines of its own above the hints, wrapped to the
        // panel: a refusal's reason is read whole at any width.
        const bool toast = menu->toast_frames > 0 && menu->toast[0];
        const float toast_w = ImGui::GetContentRegionAvail().x;
        const float toast_h = toast ? ImGui::CalcTextSize(menu->toast, nullptr, false, toast_w).y + style.ItemSpacing.y
                                    : 0.0f;
        const float content_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer - toast_h);
        const char* category = menu->category_count ? menu->categories[menu->selected_category] : "";
        if (panel.x >= threshold) {
            const float sections_w = touch ? std::clamp(0.2f * panel.x, 280.0f, 520.0f) : PAD_SECTIONS_WIDTH;
            imgui_compat::begin_child("##sections", ImVec2(sections_w, content_h), true);
            category_list(menu, false);
            ImGui::EndChild();
            ImGui::SameLine();
            imgui_compat::begin_child("##items", ImVec2(0, content_h), true);
            ImGui::TextColored(colour(t, THEME_ACCENT), "%s", category);
            ImGui::Separator();
            settings_overlay_items(menu, t, touch);
            ImGui::EndChild();
        } else {
            imgui_compat::begin_child("##content", ImVec2(0, content_h), true);
            if (menu->in_items) {
                if (ImGui::Button("< Back")) settings_menu_back_to_categories(menu);
                ImGui::SameLine();
                ImGui::TextColored(colour(t, THEME_ACCENT), "%s", category);
                ImGui::Separator();
                settings_overlay_items(menu, t, touch);
            } else {
                category_list(menu, true);
            }
            ImGui::EndChild();
        }
        ImGui::Separator();

        char hints[FOOTER_TEXT_SIZE];
        if (touch)
            std::snprintf(hints, sizeof hints, "Tap a section or setting");
        else
            std::snprintf(hints, sizeof hints, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          menu->config.select_hint ? menu->config.select_hint : "Select",
                          menu->config.back_hint ? menu->config.back_hint : "Back");
        if (toast) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + toast_w);
            ImGui::TextColored(colour(t, THEME_ACCENT), "%s", menu->toast);
            ImGui::PopTextWrapPos();
        }
        if (menu->toast_frames > 0) menu->toast_frames -= 1;
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colour(t, THEME_DIM_TEXT), "%s", hints);
        const float resume_w = std::max(touch ? 320.0f : 0.0f,
                                        ImGui::CalcTextSize("Resume").x + 2 * style.FramePadding.x);
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - resume_w);
        if (ImGui::Button("Resume", ImVec2(resume_w, 0))) settings_menu_close(menu);
    }
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(7);
}

}  // namespace

void settings_overlay_toast(const SettingsMenu* menu, const settings_overlay_theme_rec* t) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, t->metrics[THEME_WINDOW_PADDING]), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.92f * menu->opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t->metrics[THEME_WINDOW_ROUNDING]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(t->metrics[THEME_WINDOW_PADDING], t->metrics[THEME_WINDOW_PADDING]));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t, THEME_PANEL));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(t, THEME_ACCENT, 0.85f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##vormel-runtime-ui-toast", nullptr, flags)) {
        if (menu->notice_title[0]) ImGui::TextColored(colour(t, THEME_ACCENT), "%s", menu->notice_title);
        if (menu->notice_body[0]) ImGui::TextColored(colour(t, THEME_TEXT), "%s", menu->notice_body);
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

void settings_overlay_draw(SettingsMenu* menu) {
    if (menu->open) draw_panel(menu);
    if (settings_menu_has_notice(menu)) settings_overlay_toast(menu, settings_overlay_theme(menu->config.console_key));
}

//-----------------------------------------------------------------------------
// [SECTION] Lifecycle on the game window
//-----------------------------------------------------------------------------

namespace {

struct runtime_overlay_state {
    ImGuiContext* context;
    SDL_Renderer* renderer;
};
runtime_overlay_state overlay;

void context_destroy() {
    ImGui::DestroyContext(overlay.context);
    overlay.context = nullptr;
    overlay.renderer = nullptr;
}

}  // namespace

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
    ImGui::StyleColorsDark();
    // The launcher's UI font; missing or bad, ImGui's built-in font stays.
    const std::string ui_font = platform_exe_dir() + "/assets/fonts/LatoLatin-Regular.ttf";
    launcher_ui_font_add(io.Fonts, ui_font.c_str(), MENU_FONT_SIZE, 1.0f);
    if (!imgui_compat::sdl2_init_for_renderer(window, renderer)) {
        std::fprintf(stderr, "cyc ui: ImGui SDL2 platform initialization failed\n");
        context_destroy();
        return false;
    }
    if (!imgui_compat::sdl_renderer_init(renderer)) {
        std::fprintf(stderr, "cyc ui: ImGui SDL_Renderer2 initialization failed\n");
        ImGui_ImplSDL2_Shutdown();
        context_destroy();
        return false;
    }
    overlay.renderer = renderer;
    return true;
}

void runtime_menu_event(const SDL_Event* event) {
    if (!overlay.context) return;
    ImGui::SetCurrentContext(overlay.context);
    ImGui_ImplSDL2_ProcessEvent(event);
}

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
    imgui_compat::sdl_renderer_new_frame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    settings_overlay_draw(menu);
    ImGui::Render();
    imgui_compat::sdl_renderer_render(ImGui::GetDrawData(), r);

    SDL_RenderSetLogicalSize(r, logical_w, logical_h);
    SDL_RenderSetViewport(r, &viewport);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
}

void runtime_menu_destroy() {
    if (overlay.context) {
        ImGui::SetCurrentContext(overlay.context);
        imgui_compat::sdl_renderer_shutdown();
        ImGui_ImplSDL2_Shutdown();
        context_destroy();
    }
    runtime_menu_free();
}
