// Theme access and the small drawing routines every page shares.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "platform/imgui/imgui_compat.h"

namespace {

// Fallback metrics, read by metric() when no theme is available. Only indexes 0, 1, 2, 4 and 10
// are read, through the theme_* accessors below.
const float DEFAULT_METRICS[11] = {4, 8, 16, 0, 6, 0, 0, 0, 0, 0, 2.5f};

// Resolves the theme the same way for every accessor: the given theme, else the current one, else
// the built-in defaults. Callers pass only indexes 0..10, the size of DEFAULT_METRICS.
float metric(const LauncherTheme* theme, int index) {
    const LauncherTheme* t = theme ? theme : launcher_current_theme();
    return t ? t->metrics[index] : DEFAULT_METRICS[index];
}

// Image slots shared by all pages. pages_set_image fills them and pages_image reads them. A slot
// that is never set keeps its default-constructed value.
LauncherImage page_images[PAGE_IMG_COUNT];

}  // namespace

// Returns opaque white when no theme is available or when index is outside the 17 theme colours,
// so a bad index never reads past colors.
ImVec4 theme_color(const LauncherTheme* theme, int index) {
    const LauncherTheme* t = theme ? theme : launcher_current_theme();
    if (!t || index < 0 || index >= 17) return ImVec4(1, 1, 1, 1);
    const LauncherColor& c = t->colors[index];
    return ImVec4(c.r, c.g, c.b, c.a);
}

float theme_small_gap(const LauncherTheme* theme) { return metric(theme, 0); }
float theme_spacing_v(const LauncherTheme* theme) { return metric(theme, 1); }
float theme_spacing_h(const LauncherTheme* theme) { return metric(theme, 2); }
float theme_rounding(const LauncherTheme* theme) { return metric(theme, 4); }
float theme_focus_ring(const LauncherTheme* theme) { return metric(theme, 10); }

uint32_t color_with_alpha(const ImVec4& color, float factor) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(color.x, color.y, color.z, color.w * factor));
}

// Slots outside 0..PAGE_IMG_COUNT-1 are ignored without notice.
void pages_set_image(int slot, const LauncherImage& image) {
    if (slot >= 0 && slot < PAGE_IMG_COUNT) page_images[slot] = image;
}

// Returns nullptr for an out-of-range slot. Otherwise it returns a pointer into the static table,
// so later pages_set_image calls show through it.
const LauncherImage* pages_image(int slot) {
    return slot >= 0 && slot < PAGE_IMG_COUNT ? &page_images[slot] : nullptr;
}

void draw_background_gradient(const ImVec2& position, const ImVec2& size) {
    const LauncherTheme* t = launcher_current_theme();
    // Drawing on the background list puts the gradient behind every window.
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    const ImU32 c0 = color_with_alpha(theme_color(t, COL_BG), 1), c1 = color_with_alpha(theme_color(t, COL_BG_MID), 1);
    // The colour runs from COL_BG at the edges to COL_BG_MID 42% of the way down. With position.y
    // 0 and size.y 1000, the split lands at y 420.
    const float split = position.y + size.y * 0.42f;
    const float right = position.x + size.x, bottom = position.y + size.y;
    bg->AddRectFilledMultiColor(position, ImVec2(right, split), c0, c0, c1, c1);
    bg->AddRectFilledMultiColor(ImVec2(position.x, split), ImVec2(right, bottom), c1, c1, c0, c0);
    const ImVec4 glow = theme_color(t, COL_GLOW);
    const ImU32 g0 = color_with_alpha(glow, 0.1f), g1 = color_with_alpha(glow, 0);
    // A 90-pixel band at the top fades from 10% of COL_GLOW's alpha down to nothing.
    bg->AddRectFilledMultiColor(position, ImVec2(right, position.y + 90), g0, g0, g1, g1);
    if (t && t->stripes) {
        // Scanlines go on the foreground list, so they cover all windows. One 1-pixel line is
        // drawn every 3 pixels over the whole area.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = color_with_alpha(theme_color(t, COL_SCANLINE), 1);
        for (float y = position.y; y < bottom; y += 3) fg->AddLine(ImVec2(position.x, y), ImVec2(right, y), line, 1);
    }
}

void draw_section_header(const char* title) {
    const LauncherTheme* t = launcher_current_theme();
    const float f = ImGui::GetFontSize();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 accent = color_with_alpha(theme_color(t, COL_ACCENT), 1);
    // The accent bar is 3 pixels wide and spans 12% to 90% of the font height, left of the title,
    // which starts 10 pixels further in.
    dl->AddRectFilled(ImVec2(p.x, p.y + f * 0.12f), ImVec2(p.x + 3, p.y + f * 0.9f), accent, 1.5f);
    float x = p.x + 10;
    const char* s = title ? title : "";
    // The title is drawn one UTF-8 character at a time so that 2.2 extra pixels can follow each
    // glyph. A decode that consumes no bytes ends the loop.
    while (*s) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, s, nullptr);
        if (n <= 0) break;
        dl->AddText(ImVec2(x, p.y), accent, s, s + n);
        x += ImGui::CalcTextSize(s, s + n).x + 2.2f;
        s += n;
    }
    // Only this Dummy moves the layout cursor: it reserves the drawn width and one font height, so
    // the next widget starts below the header.
    ImGui::Dummy(ImVec2(x - p.x, f));
    ImGui::Spacing();
}

void draw_soft_shadow(ImDrawList* list, const ImVec2& top_left, const ImVec2& bottom_right, float rounding,
                      const ImVec4& color, float strength, int layers) {
    // Draws nothing for a null list or fewer than one layer.
    if (!list || layers < 1) return;
    // Layers are drawn outermost first. Layer k is inflated by d = 2*(layers+1-k) with alpha
    // strength*0.1*k/layers. With 6 layers at strength 1, k=1 spreads 12 pixels at about 0.017 and
    // k=6 spreads 2 pixels at 0.1. The overlaps add up, so the shadow darkens towards the box.
    // Rounding grows by d, keeping the corners concentric.
    for (int k = 1; k <= layers; ++k) {
        const float d = 2.0f * float(layers + 1 - k);
        list->AddRectFilled(ImVec2(top_left.x - d, top_left.y - d), ImVec2(bottom_right.x + d, bottom_right.y + d),
                            color_with_alpha(color, strength * 0.1f * float(k) / float(layers)), d + rounding);
    }
}

void draw_image_fit(const LauncherImage* image, float box_w, float box_h) {
    if (image && image->texture && image->width > 0 && image->height > 0) {
        // The smaller ratio keeps the aspect ratio inside the box. A 200×100 image in a 100×100
        // box scales by min(0.5, 1) = 0.5, to 100×50. Only the scaled size is reserved, not the
        // whole box.
        const float scale = std::min(box_w / float(image->width), box_h / float(image->height));
        ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(image->texture)),
                     ImVec2(float(image->width) * scale, float(image->height) * scale));
    } else {
        // Without a usable texture the full box is still reserved, so the surrounding layout does
        // not shift.
        ImGui::Dummy(ImVec2(box_w, box_h));
    }
}

namespace {

// Bytes of text that end on a whole UTF-8 sequence, at most limit.
size_t utf8_prefix(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    // Here length > limit, so text[limit] exists. Stepping back while that byte is a continuation
    // byte (10xxxxxx) moves the cut before a lead byte. For example, limit 5 with a three-byte
    // sequence starting at byte 4 returns 4.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

void text_fit_ellipsis(const char* text, float width, char* out, size_t out_size) {
    // Nothing is written when there is no room even for the terminator.
    if (!out || !out_size) return;
    const char* s = text ? text : "";
    const size_t length = std::strlen(s);
    // Three bytes plus the terminator, so sizeof ELLIPSIS is 4.
    static const char ELLIPSIS[] = "\xE2\x80\xA6";
    // result may end up pointing into this buffer, so the final copy must happen before the
    // function returns.
    char candidate[320];
    const char* result = ELLIPSIS;
    if (ImGui::CalcTextSize(s).x <= width) {
        result = s;
    } else {
        // Keeps the end of the text and drops leading characters. Each character start i is tried
        // in increasing order, so the first ellipsis-plus-tail that fits is the longest one. If
        // none fits, the result stays the lone ellipsis.
        for (size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;   // inside a sequence
            // The tail is capped at 316 bytes (320 minus the 4 of ELLIPSIS), so 3 + tail + 1
            // always fits in candidate.
            const size_t tail = utf8_prefix(s + i, length - i, sizeof candidate - sizeof ELLIPSIS);
            std::memcpy(candidate, ELLIPSIS, 3);
            std::memcpy(candidate + 3, s + i, tail);
            candidate[3 + tail] = 0;
            if (ImGui::CalcTextSize(candidate).x <= width) {
                result = candidate;
                break;
            }
        }
    }
    // The final copy is trimmed to out_size - 1 bytes at a character boundary, so even a small out
    // gets whole characters and a terminator.
    const size_t n = utf8_prefix(result, std::strlen(result), out_size - 1);
    std::memcpy(out, result, n);
    out[n] = 0;
}

std::string asset_path(const char* name) {
    std::string n = name ? name : "";
    // Backslashes become forward slashes first, so Windows paths also pass the absolute-path tests
    // below.
    std::replace(n.begin(), n.end(), '\\', '/');
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Absolute names are returned unchanged: those with a leading slash, or with a drive letter
    // followed by ":/".
    if ((!n.empty() && n[0] == '/') || (n.size() >= 3 && letter(n[0]) && n[1] == ':' && n[2] == '/')) return n;
    std::string folder;
    // SDL_GetBasePath returns the executable's directory in memory that must be released with
    // SDL_free. If the call fails, the folder stays empty and the name comes back relative.
    if (char* base = SDL_GetBasePath()) {
        folder = base;
        SDL_free(base);
    }
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // A slash is added only when both parts are present. Base "/opt/app" with "img\\logo.png"
    // gives "/opt/app/img/logo.png".
    if (!folder.empty() && !n.empty() && folder.back() != '/') folder += '/';
    return folder + n;
}

void draw_verdict_icon(bool ok, const LauncherTheme* theme) {
    const float f = ImGui::GetFontSize();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The check (ok) or cross is drawn inside a font-size square at the cursor, centred on the
    // line. The Dummy below then reserves that square so the next item follows it.
    const float c = p.y + f / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = color_with_alpha(theme_color(theme, ok ? COL_SUCCESS : COL_WARNING), 1);
    if (ok) {
        const ImVec2 pts[3] = {ImVec2(p.x + 0.16f * f, c), ImVec2(p.x + 0.4f * f, c + 0.26f * f),
                               ImVec2(p.x + 0.84f * f, c - 0.26f * f)};
        dl->AddPolyline(pts, 3, col, ImDrawFlags_None, 2);
    } else {
        dl->AddLine(ImVec2(p.x + 0.22f * f, c - 0.24f * f), ImVec2(p.x + 0.78f * f, c + 0.24f * f), col, 2);
        dl->AddLine(ImVec2(p.x + 0.22f * f, c + 0.24f * f), ImVec2(p.x + 0.78f * f, c - 0.24f * f), col, 2);
    }
    ImGui::Dummy(ImVec2(f, f));
}

void draw_checklist_row(const char* label, const char* text, const LauncherTheme* theme, bool show_icon, bool verdict) {
    // Must run inside a table with at least three columns. Column 2 stays empty unless show_icon
    // is set.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", label ? label : "");
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::TableSetColumnIndex(2);
    if (show_icon) draw_verdict_icon(verdict, theme);
}

void draw_row_label(const char* label, const LauncherTheme* theme, float x) {
    const float start = ImGui::GetCursorPosX();
    // Lowers the text baseline to match a framed widget placed on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", label ? label : "");
    // With x > 0 the next item starts x pixels from where the label began, so rows that share x
    // line up their controls. Otherwise the item follows the label after the theme's horizontal
    // gap.
    if (x > 0) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(start + x);
    } else {
        ImGui::SameLine(0, theme_spacing_h(theme));
    }
}

void draw_row_label_aligned(const char* label, const LauncherTheme* theme, float width) {
    const float start = ImGui::GetCursorPosX();
    const char* text = label ? label : "";
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", text);
    ImGui::SameLine();
    const float after_label = start + ImGui::CalcTextSize(text, nullptr, true).x + theme_spacing_h(theme);
    // The next item is placed to end at the content region's right edge, with width pixels
    // reserved, but never over the label. With content max 600 and width 150 it starts at 450,
    // unless the label plus the gap already ends further right.
    ImGui::SetCursorPosX(std::max(after_label, ImGui::GetContentRegionMax().x - width));
}

int32_t draw_choice_combo(const char* label, const LauncherTheme* theme, const char* id, const ChoiceEntry* table,
                          int count, int32_t current) {
    // Reserves the same 150 pixels that the combo below is given.
    draw_row_label_aligned(label, theme, 150);
    const char* preview = "";
    // The preview is the label of the last entry matching current, or empty when none matches.
    for (int i = 0; i < count; ++i)
        if (table[i].value == current) preview = table[i].label;
    // Stays current unless an entry is clicked this frame; the caller stores the returned value.
    int32_t result = current;
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo(id, preview)) {
        for (int i = 0; i < count; ++i) {
            const bool selected = table[i].value == current;
            if (ImGui::Selectable(table[i].label, selected)) result = table[i].value;
            // Keyboard and gamepad navigation starts on the current entry when the list opens.
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return result;
}

ImVec2 control_size(const char* label, const ImVec2& size) {
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // Positive dimensions grow to fit the label plus frame padding on both sides. Zero or negative
    // ones pass through for ImGui's auto and fill sizing. For example, width 50 with 80-pixel text
    // and 4-pixel padding becomes ceil(88) = 88.
    return ImVec2(size.x > 0 ? std::max(size.x, std::ceil(text.x + 2 * pad.x)) : size.x,
                  size.y > 0 ? std::max(size.y, std::ceil(text.y + 2 * pad.y)) : size.y);
}

bool draw_play_button(const char* id, const char* label, const ImVec2& size, bool enabled, bool with_triangle) {
    const LauncherTheme* t = launcher_current_theme();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    bool pressed = false, hovered = false;
    // The invisible button only handles input; everything visible is drawn by hand below.
    if (enabled) {
        pressed = imgui_compat::invisible_button_nav(id, size);
        hovered = ImGui::IsItemHovered();
    } else {
        // A disabled button is still submitted, so it keeps its layout space and the item queries
        // below refer to it. Its press result is dropped.
        ImGui::BeginDisabled();
        imgui_compat::invisible_button_nav(id, size);
        ImGui::EndDisabled();
    }
    // The ring only where Enter and Space press the button.
    const bool focused = ImGui::IsItemFocused() && imgui_compat::nav_cursor_visible();
    const float r = theme_rounding(t);
    const ImVec2 q(p.x + size.x, p.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec4 glow = theme_color(t, COL_GLOW), fill = theme_color(t, COL_FILL);
    if (enabled) {
        // Hovering strengthens the glow shadow from 1.0 to 1.6.
        draw_soft_shadow(dl, p, q, r, glow, hovered ? 1.6f : 1.0f, 6);
        dl->AddRectFilled(p, q, color_with_alpha(fill, 1), r);
        // The vertical glow-to-fill gradient is clipped to the button rectangle.
        dl->PushClipRect(p, q, true);
        dl->AddRectFilledMultiColor(p, q, color_with_alpha(glow, 1), color_with_alpha(glow, 1), color_with_alpha(fill, 1),
                                    color_with_alpha(fill, 1));
        dl->PopClipRect();
        dl->AddRect(p, q, color_with_alpha(glow, hovered ? 0.9f : 0.5f), r, 0, 1);
    } else {
        // Dimmed and without the glow, so a button that cannot be pressed never looks like one that can.
        dl->AddRectFilled(p, q, color_with_alpha(theme_color(t, COL_BUTTON), 1), r);
        dl->AddRectFilled(p, q, color_with_alpha(fill, 0.25f), r);
        dl->AddRect(p, q, color_with_alpha(theme_color(t, COL_DIVIDER), 1), r, 0, 1);
    }
    // The ring sits 2 pixels outside the button, its rounding grows to match, and its thickness
    // comes from the theme's focus metric.
    if (focused)
        dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), color_with_alpha(theme_color(t, COL_FOCUS), 1),
                    r + 2, 0, theme_focus_ring(t));
    const char* text = label ? label : "";
    const ImVec2 ts = ImGui::CalcTextSize(text, nullptr, true);
    // The triangle is 11 pixels wide with a 10-pixel gap, so the label starts 21 pixels after the
    // triangle, and the whole group is centred. A 200-wide button with 60-pixel text centres an
    // 81-pixel group 59.5 pixels in.
    const float group = with_triangle ? 11 + 10 + ts.x : ts.x;
    const float x0 = p.x + (size.x - group) / 2, c = p.y + size.y / 2;
    const ImU32 label_col = color_with_alpha(theme_color(t, enabled ? COL_LABEL : COL_MUTED), 1);
    float text_x = x0;
    if (with_triangle) {
        dl->AddTriangleFilled(ImVec2(x0, c - 6.05f), ImVec2(x0, c + 6.05f), ImVec2(x0 + 11, c), label_col);
        text_x += 21;
    }
    // FindRenderedTextEnd stops at "##", so an ID suffix is not drawn. The text is vertically
    // centred on the button's middle.
    dl->AddText(ImVec2(text_x, c - ImGui::GetFontSize() / 2), label_col, text, ImGui::FindRenderedTextEnd(text));
    return pressed && enabled;
}

bool begin_launcher_dialog(const char* name, bool flag) {
    // flag says whether the dialog should be open. True opens it; false closes it below if it is
    // still open.
    if (flag) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // With ImGuiCond_Appearing, the centred position applies only on the frame the dialog appears.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // The caller must call EndPopup only when this returns true.
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    // When flag has gone false, the popup is closed and ended here, so the caller draws nothing
    // this frame.
    if (!flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}
