// The dashboard's SAVES and Transfer Pak cards: the battery save with its
// game password, the two memory-card slots, and one Transfer Pak slot per
// player. Files are chosen through the pickers; every change goes through the
// model's slot operations.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/pages/pages.h"
#include "launcher/services/picker.h"
#include "launcher/services/emoji.h"
#include "platform/imgui/imgui_compat.h"

namespace {

// Turns the image's texture handle into an ImTextureID by way of an integer cast.
ImTextureID texture_id(const LauncherImage* image) { return reinterpret_cast<ImTextureID>(uintptr_t(image->texture)); }

bool stretch_request;   // set by the caller of page_save, read by the memory-card slots
// Stays set across frames while the password row is in edit mode. password_edit holds the draft
// text: it is seeded from m->password when Edit is pressed and handed to password_save when Save
// is pressed.
bool password_editing;
char password_edit[128];

// Returns a pointer into path just past the last '/' or '\\'. For example, "a/b\\c.mcd" gives
// "c.mcd". A path with no separator is returned whole, and a path that ends with a separator gives
// an empty name.
const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Reads the first save_card_kinds entry of the profile, or 0 when there is no profile. Elsewhere 2
// selects memory cards and 1 selects a battery save.
int save_kind(const LauncherModel* m) { return m->profile ? m->profile->save_card_kinds[0] : 0; }

int memory_card_slots(const LauncherModel* m) {
    const int n = m->profile ? m->profile->save_card_kinds[1] : 0;
    // Gives one slot only when the profile says exactly 1. Any other value, or no profile at all,
    // gives two slots.
    return n == 1 ? 1 : 2;
}

ImU32 packed(const LauncherTheme* theme, int index, float alpha = 1) {
    return color_with_alpha(theme_color(theme, index), alpha);
}

// Pak kinds and the widget each brings.
struct pak_kind_row {
    int kind;
    const char* label;
    void (*slot)(LauncherModel* m, const LauncherTheme* theme, int player, float width);
};

void transfer_pak_slot(LauncherModel* m, const LauncherTheme* theme, int player, float width) {
    draw_transfer_pak_slot(m, theme, player, width);
}

// A row with a null slot has no card: page_tpak and page_tpak_visible skip any player whose kind
// has no widget.
const pak_kind_row PAK_KINDS[] = {{0, "None", nullptr}, {1, "Transfer Pak", transfer_pak_slot}};

const pak_kind_row& pak_kind_of(const LauncherModel* m, int player) {
    // Any nonzero pak state maps to kind 1 (Transfer Pak). If no row matches, the "None" row is
    // returned.
    const int kind = launcher_pak_state(m, player) ? 1 : 0;
    for (const pak_kind_row& row : PAK_KINDS)
        if (row.kind == kind) return row;
    return PAK_KINDS[0];
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Text that fits
//-----------------------------------------------------------------------------

void text_fit_end_ellipsis(const char* text, float width, char* out, size_t out_size) {
    // A null or zero-sized out gets nothing written. A null text leaves out as an empty string.
    if (!out || !out_size) return;
    out[0] = 0;
    if (!text) return;
    static const char ELLIPSIS[] = "\xe2\x80\xa6";
    // The text fits whole, but snprintf may still cut it at out_size. For example, "a\xc3\xa9"
    // with out_size 3 becomes "a\xc3", and the loop below backs up over the continuation byte to
    // leave just "a".
    if (ImGui::CalcTextSize(text).x <= width) {
        std::snprintf(out, out_size, "%s", text);
        // A cut result must still end on a whole UTF-8 sequence.
        size_t n = std::strlen(out);
        if (n < std::strlen(text)) {
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
            out[n] = 0;
        }
        return;
    }
    std::string kept = text;
    // Drops one code point per step until the kept text plus the ellipsis fits the width. If
    // nothing fits, kept ends up empty and the result is the ellipsis alone.
    while (!kept.empty()) {
        // Drop one whole UTF-8 sequence from the end.
        size_t n = kept.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(kept[n]) & 0xC0) == 0x80) --n;
        kept.resize(n);
        if (ImGui::CalcTextSize((kept + ELLIPSIS).c_str()).x <= width) break;
    }
    kept += ELLIPSIS;
    // When even the fitted result is too long for out, it is cut to at most out_size-1 bytes at a
    // sequence start. This cut can take off part or all of the ellipsis.
    if (kept.size() >= out_size) {
        size_t n = out_size - 1;
        while (n > 0 && (static_cast<unsigned char>(kept[n]) & 0xC0) == 0x80) --n;
        kept.resize(n);
    }
    std::snprintf(out, out_size, "%s", kept.c_str());
}

//-----------------------------------------------------------------------------
// [SECTION] SAVES card
//-----------------------------------------------------------------------------

bool page_save_visible(const LauncherModel* m) {
    // A memory-card profile is always shown. A battery-save profile is shown only when the save
    // path is non-empty. Every other kind is hidden.
    if (!m) return false;
    const int kind = save_kind(m);
    if (kind == 2) return true;
    return kind == 1 && m->desc.battery_save_path && m->desc.battery_save_path[0];
}

// The request is read and then cleared by the next page_save call, so the caller must set it again
// every frame it wants a stretched card.
void page_save_stretch(bool on) { stretch_request = on; }

// Counts the set bits among bits 0..14. Bit 15 is ignored, so 0x8003 gives 2.
int memory_card_used_blocks(uint16_t status) {
    int used = 0;
    for (int bit = 0; bit < 15; ++bit) used += (status >> bit) & 1;
    return used;
}

void draw_memory_card_slot(LauncherModel* m, const LauncherTheme* theme, int slot) {
    // Only slots 0 and 1 exist, so any other value is pulled to the nearer of the two.
    slot = std::clamp(slot, 0, 1);
    const LauncherSettings& s = m->settings;
    const bool stretch = stretch_request;
    const float width = ImGui::GetContentRegionAvail().x;
    float picture_h = 108;
    if (stretch)
        picture_h = std::clamp(std::min(width * 0.5f * 1.1081082f, ImGui::GetContentRegionAvail().y - 110), 92.0f, 200.0f);
    // Scopes the widget ids, so that "Enabled", "Browse" and "New" stay distinct between the two
    // slots. It is popped at the end.
    ImGui::PushID(slot);
    const ImVec2 top = ImGui::GetCursorPos();
    const LauncherImage* card = pages_image(PAGE_IMG_MEMCARD);
    const bool card_shown = card->texture && card->width > 0 && card->height > 0;
    // With a usable texture the picture width follows the image's aspect ratio. Without one, a
    // fixed fraction of the height keeps the same space empty.
    const float picture_w = card_shown ? picture_h * float(card->width) / float(card->height) : 0.902439f * picture_h;
    if (card_shown) ImGui::Image(texture_id(card), ImVec2(picture_w, picture_h));
    else ImGui::Dummy(ImVec2(picture_w, picture_h));   // no picture: its place stays blank
    const bool enabled = s.memcard_on[slot] > 0;   // 1 on, 0 off once the model has started
    // The checkbox and text column starts 14 to the right of the picture, level with its top.
    ImGui::SetCursorPos(ImVec2(top.x + picture_w + 14, top.y));
    ImGui::BeginGroup();
    bool on = enabled;
    // on is only a local copy. A click asks the model to toggle the card rather than writing
    // settings, which are read-only here.
    if (ImGui::Checkbox("Enabled", &on)) launcher_toggle_memory_card(m, slot);
    char name[40];
    // The shown name is cut to 39 bytes by snprintf. An empty path shows the numbered default name
    // instead.
    if (s.memcard_path[slot][0]) std::snprintf(name, sizeof name, "%s", file_name_of(s.memcard_path[slot]));
    else std::snprintf(name, sizeof name, "%s %d", "Memory Card", slot + 1);
    ImGui::TextColored(theme_color(theme, enabled ? COL_ACCENT : COL_MUTED), "%s", name);
    const uint16_t status = launcher_media_slot_status(m, slot);
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%d / 15", memory_card_used_blocks(status));
    ImGui::EndGroup();
    // Moves the cursor back to the left edge just below the picture, whatever height the text
    // group took.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + picture_h + ImGui::GetStyle().ItemSpacing.y));

    // Fifteen squares with 14 gaps of 4 need 15*side+56 of width, so side shrinks to fit and is
    // capped at 18. For example, width 200 gives 9.6. When width is 56 or less, side is not
    // positive and no squares are drawn.
    const float side = std::min(18.0f, (width - 56) / 15);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float alpha = enabled ? 1.0f : 0.4f;
    for (int b = 0; b < 15 && side > 0; ++b) {
        const ImVec2 a(at.x + b * (side + 4), at.y), z(a.x + side, a.y + side);
        // A used block is filled with the accent colour and a free block with the panel colour.
        // Both are dimmed to 0.4 alpha while the card is disabled.
        list->AddRectFilled(a, z, packed(theme, (status >> b) & 1 ? COL_ACCENT : COL_PANEL, alpha), 3);
        list->AddRect(a, z, packed(theme, COL_DIVIDER, alpha), 3, 0, 1);
    }
    ImGui::Dummy(ImVec2(width, std::max(side, 0.0f)));
    // When stretched, the gap pushes the 32-high buttons to the bottom of the child, with at least
    // 16 left above them.
    const float gap = stretch ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16;
    ImGui::Dummy(ImVec2(0, gap));
    // Two buttons with one item spacing between them fill the width.
    const float half = (width - ImGui::GetStyle().ItemSpacing.x) / 2;
    if (ImGui::Button("Browse", ImVec2(half, 32))) {
        // The callback ignores a null path. A real path goes to launcher_memcard_select for this
        // slot, using the m and slot it captured.
        picker_request_open("Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                            [m, slot](const char* path) {
                                if (path) launcher_memcard_select(m, slot, path);
                            },
                            launcher_game_path(m));
    }
    ImGui::SameLine();
    if (ImGui::Button("New", ImVec2(half, 32))) {
        picker_request_save("Create new memory card", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd)",
                            [m, slot](const char* path) {
                                if (path) launcher_memcard_create(m, slot, path);
                            },
                            launcher_game_path(m));
    }
    ImGui::PopID();
}

void draw_battery_save_slot(LauncherModel* m, const LauncherTheme* theme) {
    if (!m) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The password row appears only when the descriptor names a password text file or save file.
    const bool password_offered = m->desc.password_text_file || m->desc.password_save_file;
    if (password_offered) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Password");
        ImGui::SameLine();
        if (password_editing) {
            // The field's width leaves room for the two 84-wide buttons and two spacings, and
            // never drops below 80.
            ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * style.ItemSpacing.x));
            emoji_text_field("##pwedit", nullptr, password_edit, sizeof password_edit);
            ImGui::SameLine();
            if (ImGui::Button("Save", ImVec2(84, 30))) {
                password_save(m, password_edit);
                // Save sends the draft to password_save and leaves edit mode. Cancel only leaves
                // edit mode, so m->password stays as it was.
                password_editing = false;
            }
            ImGui::SameLine();
            if (ImGui::Button("Cancel", ImVec2(84, 30))) password_editing = false;
        } else {
            if (m->password[0]) ImGui::TextUnformatted(m->password);
            else ImGui::TextColored(theme_color(theme, COL_MUTED), "(Not set)");
            // Puts the Edit button at the right edge of the content region.
            ImGui::SameLine(ImGui::GetContentRegionMax().x - 84);
            if (ImGui::Button("Edit", ImVec2(84, 30))) {
                // The draft is reseeded from the current password on every Edit, so text from a
                // cancelled edit never carries over.
                std::snprintf(password_edit, sizeof password_edit, "%s", m->password);
                password_editing = true;
            }
        }
        // With no battery save path the card ends after the password row, without the spacer.
        if (!m->desc.battery_save_path) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    const char* save = m->desc.battery_save_path;
    if (!save) return;
    struct stat st;
    const bool present = ::stat(save, &st) == 0 && S_ISREG(st.st_mode);   // not opened: a FIFO would block
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Save");
    ImGui::SameLine(76);
    // The name is fitted to the width that is left after the two buttons and their spacing.
    const float buttons = 84 * 2 + style.ItemSpacing.x * 2;
    if (!present) {
        ImGui::TextColored(theme_color(theme, COL_MUTED), "no save yet");
    } else {
        char shown[256];
        text_fit_end_ellipsis(file_name_of(save), ImGui::GetContentRegionAvail().x - buttons, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    }
    // The Import and Clear pair is pushed to the right edge, but never left of x=76, where the
    // name starts.
    ImGui::SameLine(std::max(76.0f, ImGui::GetContentRegionMax().x - 84 * 2 - style.ItemSpacing.x));
    if (ImGui::Button("Import", ImVec2(84, 30))) {
        picker_request_open("Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                            [m](const char* path) {
                                if (path) launcher_import_save(m, path);
                            },
                            launcher_game_path(m));
    }
    ImGui::SameLine();
    // Clear is disabled unless a regular file exists at the save path.
    ImGui::BeginDisabled(!present);
    if (ImGui::Button("Clear", ImVec2(84, 30))) launcher_move_to_backup(m);
    ImGui::EndDisabled();
}

void page_save(LauncherModel* m, const LauncherTheme* theme) {
    if (!m) return;
    // The stretch request holds only while there is room for a taller card.
    stretch_request = stretch_request && ImGui::GetContentRegionAvail().y > 180;
    // Any kind other than memory cards draws the single battery-save card.
    if (save_kind(m) != 2) {
        imgui_compat::begin_child_auto("save", 0, true);
        draw_section_header("SAVES");
        draw_battery_save_slot(m, theme);
        imgui_compat::end_child_auto();
        stretch_request = false;
        return;
    }
    const int slots = memory_card_slots(m);
    const float s = theme_spacing_h(theme);
    const float width = ImGui::GetContentRegionAvail().x;
    const int columns = std::max(1, int((width + s) / (s + 300)));
    // Cards are 300 wide unless the region is narrower than one card. For example, width 250 gives
    // one card 250 wide; width 620 with s=16 gives int(636/316)=2 per row, clamped to the slot
    // count.
    const float card_w = columns == 1 && width < 300 ? width : 300;
    const int per_row = std::clamp(int((width + s) / (card_w + s)), 1, slots);
    for (int slot = 0; slot < slots; ++slot) {
        // The first card of each row after the first row starts below a gap of height s. The other
        // cards sit on the same line.
        if (slot % per_row == 0) {
            if (slot) ImGui::Dummy(ImVec2(0, s));
        } else {
            ImGui::SameLine(0, s);
        }
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", slot);
        std::snprintf(inner, sizeof inner, "mcp%d", slot);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (stretch_request) {
            // When stretched, the outer child takes all the remaining height and the inner child
            // fills it, so the slot's free height drives its stretched picture and gap.
            imgui_compat::begin_child(outer, ImVec2(card_w, ImGui::GetContentRegionAvail().y), false,
                                      ImGuiWindowFlags_NoScrollbar);
            // The colour is popped straight after the outer child begins, so only the outer child
            // is transparent and the inner, bordered child keeps its normal background.
            ImGui::PopStyleColor();
            imgui_compat::begin_child(inner, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            draw_memory_card_slot(m, theme, slot);
            // Both EndChild calls run unconditionally, matching the two begin_child calls in
            // reverse order.
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            imgui_compat::begin_child_auto(outer, card_w, false);
            ImGui::PopStyleColor();
            imgui_compat::begin_child_auto(inner, 0, true);
            draw_memory_card_slot(m, theme, slot);
            imgui_compat::end_child_auto();
            imgui_compat::end_child_auto();
        }
    }
    stretch_request = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Transfer Pak card
//-----------------------------------------------------------------------------

bool page_tpak_visible(const LauncherModel* m) {
    if (!m) return false;
    // The card shows when any pak slot has a kind that brings a widget, which means a slot whose
    // pak state is nonzero.
    for (int p = 0; p < launcher_pak_slot_count(m); ++p)
        if (pak_kind_of(m, p).slot) return true;
    return false;
}

bool pak_check_record(const LauncherModel* m, int player, PakCheckRecord* out) {
    // A record is given only for players 0..3 whose pak_ok flag is set. out must point to writable
    // storage.
    if (!m || player < 0 || player > 3 || !m->pak_ok[player]) return false;
    std::memcpy(out, m->pak_result[player], sizeof *out);
    // Forces a terminating zero into each of the three text fields, so they print bounded even if
    // the copied data had none.
    out->title[sizeof out->title - 1] = out->save_name[sizeof out->save_name - 1] = out->save_id[sizeof out->save_id - 1] = 0;
    return true;
}

void draw_transfer_pak_slot(LauncherModel* m, const LauncherTheme* theme, int player, float width) {
    // The slot is at most 420 wide. The text keeps 100 of that for the 88-wide picture column and
    // its 12 gap, and is never narrower than 80.
    width = std::min(width, 420.0f);
    const float text_w = std::max(80.0f, width - 100);
    const LauncherSettings& s = m->settings;
    const char* cartridge = s.pak_cartridge[player];
    PakCheckRecord record;
    const PakCheckRecord* check = pak_check_record(m, player, &record) ? &record : nullptr;
    ImGui::PushID(player);
    const ImVec2 top = ImGui::GetCursorPos();
    // The pak picture fitted into 88 x 112: the empty Transfer Pak, or the cartridge in it.
    const LauncherImage* pak = pages_image(cartridge[0] ? PAGE_IMG_CART_EMPTY : PAGE_IMG_TPAK_EMPTY);
    if (pak->texture && pak->width > 0 && pak->height > 0) {
        // Scales the picture to fit 88 x 112 while keeping its shape. For example, 176 x 112 gives
        // f=0.5, a 88 x 56 picture drawn 28 down to centre it.
        const float f = std::min(88.0f / float(pak->width), 112.0f / float(pak->height));
        const ImVec2 size(float(pak->width) * f, float(pak->height) * f);
        ImGui::SetCursorPos(ImVec2(top.x + (88 - size.x) / 2, top.y + (112 - size.y) / 2));
        ImGui::Image(texture_id(pak), size);
    } else {
        ImGui::Dummy(ImVec2(88, 112));
    }
    ImGui::SetCursorPos(ImVec2(top.x + 88 + 12, top.y));
    ImGui::BeginGroup();
    // Only verdicts 1..4 are used. A missing record or an out-of-range value falls back to 4, so
    // entry 0 of both tables is never read.
    const int verdict = check && check->verdict >= 1 && check->verdict <= 4 ? check->verdict : 4;
    const ImVec2 icon = ImGui::GetCursorScreenPos();
    static const int VERDICT_PICTURE[5] = {PAGE_IMG_VERDICT_NONE, PAGE_IMG_VERDICT_OK, PAGE_IMG_VERDICT_WARN,
                                           PAGE_IMG_VERDICT_BAD, PAGE_IMG_VERDICT_NONE};
    static const int VERDICT_COLOUR[5] = {COL_MUTED, COL_SUCCESS, COL_WARNING, COL_WARNING, COL_MUTED};
    const LauncherImage* badge = pages_image(VERDICT_PICTURE[verdict]);
    // Draws straight onto the window's draw list at the cursor's screen position. The Dummy below
    // then reserves the 28 x 28 space.
    if (badge->texture)
        ImGui::GetWindowDrawList()->AddImage(texture_id(badge), icon, ImVec2(icon.x + 28, icon.y + 28));
    else   // without the picture a dot in the verdict's colour stands in
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(icon.x + 14, icon.y + 14), 12,
                                                    packed(theme, VERDICT_COLOUR[verdict], verdict == 4 ? 0.4f : 1.0f));
    ImGui::Dummy(ImVec2(28, 28));
    char line[256];
    // The title is "Empty" with no cartridge. Otherwise it is the record's title when that is
    // non-empty, or else the cartridge's file name.
    const char* title = !cartridge[0] ? "Empty" : check && check->title[0] ? check->title : file_name_of(cartridge);
    text_fit_end_ellipsis(title, text_w, line, sizeof line);
    ImGui::TextUnformatted(line);
    char detail[128];
    // With no cartridge the detail says so. With a cartridge but no record it shows "No save
    // data". Otherwise it shows the save name, followed by the save ID when there is one.
    if (!cartridge[0]) std::snprintf(detail, sizeof detail, "No cartridge");
    else if (!check) std::snprintf(detail, sizeof detail, "No save data");
    else if (check->save_id[0]) std::snprintf(detail, sizeof detail, "%s  \xc2\xb7  ID %s", check->save_name, check->save_id);
    else std::snprintf(detail, sizeof detail, "%s", check->save_name);
    text_fit_end_ellipsis(detail, text_w, line, sizeof line);
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", line);
    if (ImGui::Button(cartridge[0] ? "Change cartridge..." : "Insert cartridge...", ImVec2(0, 28))) {
        picker_request_open("Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                            [m, player](const char* path) {
                                if (path) launcher_set_pak_cartridge(m, player, path);
                            },
                            launcher_game_path(m));
    }
    if (cartridge[0]) {
        ImGui::SameLine();
        if (ImGui::Button("Remove", ImVec2(0, 26))) {
            launcher_cart_slot_clear(m, player);
            // A pak that came on only with its cartridge stays on once it is removed.
            if (!launcher_pak_state(m, player)) launcher_toggle_pak_kind(m, player);
        }
    }
    ImGui::EndGroup();
    // Continues below whichever is taller: the text group, or the 112-high picture box plus
    // spacing.
    ImGui::SetCursorPos(ImVec2(top.x, std::max(ImGui::GetCursorPosY(), top.y + 112 + ImGui::GetStyle().ItemSpacing.y)));
    if (s.pak_cartridge[player][0]) {
        ImGui::TextUnformatted("Battery save");
        ImGui::SameLine();
        ImGui::TextColored(theme_color(theme, COL_MUTED), "%s",
                           s.pak_save[player][0] ? file_name_of(s.pak_save[player]) : "Default (runtime chooses)");
        if (ImGui::Button("Browse save...")) {
            picker_request_open("Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                                [m, player](const char* path) {
                                    if (path) launcher_set_pak_save(m, player, path);
                                },
                                launcher_game_path(m));
        }
        ImGui::SameLine();
        // An empty path asks the model to go back to the default battery save.
        if (ImGui::Button("Use default")) launcher_set_pak_save(m, player, "");
    }
    ImGui::PopID();
}

void page_tpak(LauncherModel* m, const LauncherTheme* theme) {
    if (!m) return;
    // At most four players are collected, however many pak slots the model reports.
    int players[4], n = 0;
    for (int p = 0; p < launcher_pak_slot_count(m) && n < 4; ++p)
        if (pak_kind_of(m, p).slot) players[n++] = p;
    if (!n) return;
    const float s = theme_spacing_h(theme);
    const float width = ImGui::GetContentRegionAvail().x;
    // The column count lies between 1 and the number of cards, and the width is split evenly among
    // the columns. Only SameLine separates columns, so a new row starts with no extra gap.
    const int columns = std::clamp(int((width + s) / (s + 300)), 1, n);
    float card_w = (width - float(columns - 1) * s) / float(columns);
    if (card_w < 1) card_w = width;
    for (int k = 0; k < n; ++k) {
        const int p = players[k];
        if (k % columns) ImGui::SameLine(0, s);
        char id[16];
        // The buffer is reused for the inner id "pak%d" below. Outer and inner ids differ, so the
        // two children do not share an id.
        std::snprintf(id, sizeof id, "pk%d", p);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        imgui_compat::begin_child_auto(id, card_w, false);
        ImGui::PopStyleColor();
        std::snprintf(id, sizeof id, "pak%d", p);
        imgui_compat::begin_child_auto(id, 0, true);
        const pak_kind_row& kind = pak_kind_of(m, p);
        ImGui::PushID(p);
        draw_player_heading(p, kind.label);
        // slot is non-null here, because only players whose kind has a widget were collected
        // above.
        kind.slot(m, theme, p, ImGui::GetContentRegionAvail().x);
        ImGui::PopID();
        imgui_compat::end_child_auto();
        imgui_compat::end_child_auto();
    }
}
