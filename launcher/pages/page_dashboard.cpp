// The dashboard: its layout, the game card, the controller card, and the
// bottom bar with PLAY.
//
// Index
//   [SECTION] Game card verdict and shared state
//   [SECTION] Dashboard layout
//   [SECTION] Game card
//   [SECTION] Controller card
//   [SECTION] Bottom bar
//   [SECTION] Controller card helpers
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "launcher/netplay/netplay_provider.h"
#include "launcher/services/picker.h"
#include "platform/imgui/imgui_compat.h"

//-----------------------------------------------------------------------------
// [SECTION] Game card verdict and shared state
//-----------------------------------------------------------------------------

bool game_card_verdict(const LauncherModel* m, char* text, size_t size) {
    // Picks one of five verdicts in a fixed order: nothing loaded, then refused, then no checks
    // named, then verified, else not recognized. It returns whether the game counts as good. For
    // example, a selected file whose descriptor gives no CRC32 and no SHA-1 or SHA-256 hashes, and
    // which is not refused, yields "Not checked: any image plays" and true, whatever
    // launcher_game_recognized says.
    const GameDescriptor& d = m->desc;
    // A null or empty media noun reads as "ROM", so every message below names something.
    const char* noun = d.media_noun && d.media_noun[0] ? d.media_noun : "ROM";
    // A build that names no image takes any: nothing was checked, and nothing is wrong.
    const bool checks = d.crc32_given || d.sha256_count > 0 || d.sha1_count > 0;
    // A sound file whose start is refused for what goes with it (its disk save) keeps its verdict.
    const bool refused = m->game_selected && m->game_refused[0] && m->game_kind == GAME_KIND_REFUSED;
    // The return value is worked out apart from the text. draw_game_card uses it to choose the
    // icon and the success or warning colour.
    const bool ok = !refused && (launcher_game_recognized(m) || (m->game_selected && !checks));
    if (!m->game_selected) std::snprintf(text, size, "No %s loaded", noun);
    else if (refused) std::snprintf(text, size, "Cannot play this file");
    else if (!checks) std::snprintf(text, size, "Not checked: any image plays");
    else if (ok) std::snprintf(text, size, "%s verified", noun);
    else std::snprintf(text, size, "%s not recognized", noun);
    return ok;
}

namespace {

// Set by draw_dashboard around the card it is drawing, and read back through dashboard_game_fill.
// True while that card should take its child's whole height rather than size to its content.
bool game_fill;
float card_room;   // the body's visible height while a game card that grows with its content is drawn, else 0
bool player_fill;  // the player cards share the column's height
float player_card_height;   // the height of the player card about to be drawn; 0: as its content

// The text with its first letter in capitals, as a line of its own.
void sentence_case(const char* text, char* out, size_t size) {
    // snprintf copies and truncates to size, so a reason longer than the buffer is cut. Only an
    // ASCII lowercase first letter changes, e.g. "missing save" becomes "Missing save"; a digit or
    // an uppercase letter stays as it is.
    std::snprintf(out, size, "%s", text);
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
}

// Null and empty paths are turned away before stat, so the result of getenv can be passed straight
// in. Directories and other non-regular entries give false.
bool regular_file(const char* path) {
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Same "ROM" fallback as game_card_verdict, shared by the card, its buttons and
// play_disabled_reason.
const char* media_noun(const LauncherModel* m) {
    const char* noun = m->desc.media_noun;
    return noun && noun[0] ? noun : "ROM";
}

// Returns 0 for a game with fewer than two discs, or when no disc is set (a value below 1), so
// labels then carry no number. For example, disc_count 3 with current_disc 2 gives 2, and
// current_disc 0 gives 0.
int current_disc_number(const LauncherModel* m) {
    if (m->disc_count < 2) return 0;
    const int n = m->settings.current_disc;
    return n >= 1 ? n : 0;
}

}  // namespace

// These accessors are the only way code outside this namespace reads or sets the layout flags. The
// player card height must be set before each player card is drawn, because
// draw_controller_card_player reads it at its start.
void dashboard_set_game_fill(bool fill) { game_fill = fill; }
bool dashboard_game_fill() { return game_fill; }
bool dashboard_player_fill() { return player_fill; }
void dashboard_set_player_card_height(float height) { player_card_height = height; }

//-----------------------------------------------------------------------------
// [SECTION] Dashboard layout
//-----------------------------------------------------------------------------

void draw_dashboard(LauncherModel* m, const LauncherTheme* theme, int logical_w) {
    // Without a profile the card list is null. Any lookup may yield null, and every draw below is
    // guarded, because the draw lambda dereferences its entry.
    const char* const* cards = m->profile ? m->profile->dashboard_cards : nullptr;
    const PageEntry* game = page_find(cards, "game", m);
    const PageEntry* controller = page_find(cards, "controller", m);
    const PageEntry* save = page_find(cards, "save", m);
    const PageEntry* tpak = page_find(cards, "tpak", m);
    const PageEntry* identity = page_find(cards, "identity", m);
    const float g = theme_spacing_h(theme);
    auto draw = [&](const PageEntry* e) { e->draw(m, theme); };
    auto spacer = [&] { ImGui::Dummy(ImVec2(0, g)); };

    // Only the game card and the player cards (at most two): they share the
    // body side by side at every width, so that every card shows at once.
    const bool just_players = game && controller && !save && !tpak && !identity && launcher_player_count(m) <= 2;
    // Narrow window with only game and player cards: two side-by-side children. The left one is
    // (available width - g) / 2 wide and the right takes the rest; e.g. 700 available with g 12
    // gives 344 each.
    if (logical_w < 820 && just_players) {
        // A transparent child background leaves only the cards' own frames visible. It is popped
        // before the early return at the end of this branch.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        game_fill = true;
        imgui_compat::begin_child("dash_l", ImVec2((ImGui::GetContentRegionAvail().x - g) / 2, 0), false);
        draw(game);
        ImGui::EndChild();
        ImGui::SameLine(0, g);
        // player_fill is true only while the controller entry draws, so no other card sees it.
        player_fill = true;
        imgui_compat::begin_child("dash_r", ImVec2(0, 0), false);
        draw(controller);
        ImGui::EndChild();
        player_fill = false;
        ImGui::PopStyleColor();
        return;
    }
    // Narrow window with other cards: one stacked column. card_room carries the body's full
    // visible height to the game card so its artwork can size to the screen. It is cleared right
    // after, so the cards that follow draw as their content.
    if (logical_w < 820) {
        game_fill = false;
        card_room = ImGui::GetContentRegionAvail().y;
        if (game) draw(game);
        card_room = 0;
        if (controller) {
            if (game) ImGui::Spacing();
            draw(controller);
        }
        // The extra cards follow in this order: Transfer Pak, identity, save, each after a spacing
        // line.
        for (const PageEntry* e : {tpak, identity, save})
            if (e) {
                ImGui::Spacing();
                draw(e);
            }
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Wide window with a save card: the game card sits in a 400-wide auto-sized child on the left,
    // and the player and other cards form the right column.
    if (save) {
        game_fill = false;
        if (game) {
            // card_room is measured in the parent body before the child opens, so it is the height
            // the card has on screen.
            card_room = ImGui::GetContentRegionAvail().y;
            imgui_compat::begin_child_auto("dash_l", 400, false);
            draw(game);
            imgui_compat::end_child_auto();
            card_room = 0;
        }
        if (controller) {
            if (game) ImGui::SameLine(0, g);
            // Up to two players: one auto-sized column stacks the controller entry and every other
            // card, the save card included.
            if (launcher_player_count(m) <= 2) {
                imgui_compat::begin_child_auto("dash_r", 0, false);
                draw(controller);
                for (const PageEntry* e : {tpak, identity, save})
                    if (e) {
                        spacer();
                        draw(e);
                    }
                imgui_compat::end_child_auto();
            } else {
                // More players: a fixed-height column at least 80 high. The controller entry gets
                // a scrolling inner child that leaves 300 + g for the cards below, with at least
                // 100. E.g. 700 available and g 12 gives 388; 350 available gives 38, raised to
                // 100.
                const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
                imgui_compat::begin_child("dash_r", ImVec2(0, h), false, ImGuiWindowFlags_NoScrollbar);
                const float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - g);
                imgui_compat::begin_child("dash_ctrl", ImVec2(0, ctrl_h), false);
                draw(controller);
                ImGui::EndChild();
                for (const PageEntry* e : {tpak, identity})
                    if (e) {
                        spacer();
                        draw(e);
                    }
                spacer();
                game_fill = true;   // the save card fills the rest of the column
                draw(save);
                game_fill = false;
                ImGui::EndChild();
            }
        }
    } else {
        // Wide window without a save card: the game card fills its child's height.
        game_fill = true;
        if (game) {
            // A wide window gives the game card, and its artwork, a third of the room.
            const float w = std::clamp(ImGui::GetContentRegionAvail().x * 0.36f, 400.0f, 600.0f);
            imgui_compat::begin_child("dash_l", ImVec2(w, 0), false);
            draw(game);
            ImGui::EndChild();
        }
        if (controller) {
            if (game) ImGui::SameLine(0, g);
            imgui_compat::begin_child("dash_r", ImVec2(0, 0), false);
            // Player cards share the column's height only in the game-plus-players layout.
            player_fill = just_players;
            draw(controller);
            player_fill = false;
            for (const PageEntry* e : {tpak, identity})
                if (e) {
                    spacer();
                    draw(e);
                }
            ImGui::EndChild();
        }
    }
    // Pairs with the transparent background pushed before the wide layouts.
    ImGui::PopStyleColor();
}

//-----------------------------------------------------------------------------
// [SECTION] Game card
//-----------------------------------------------------------------------------

// The descriptor's game patterns, else the profile's default list.
void game_patterns(const LauncherModel* m, const char* const** patterns, int* count, const char** description) {
    *patterns = nullptr;
    *count = 0;
    *description = nullptr;
    // The descriptor's list wins only when it has both a pointer and a positive count; otherwise
    // the profile's list is used, else all stay null and zero. The outputs are reset first, so
    // callers always read set values.
    if (m->desc.game_patterns && m->desc.game_pattern_count > 0) {
        *patterns = m->desc.game_patterns;
        *count = m->desc.game_pattern_count;
        *description = m->desc.game_type_text;
    } else if (m->profile && m->profile->game_patterns && m->profile->game_pattern_count > 0) {
        *patterns = m->profile->game_patterns;
        *count = m->profile->game_pattern_count;
        *description = m->profile->game_type_text;
    }
}

// Order of preference: the selected game if it is still a regular file, then the VORMEL_DISC_HINT
// path if that is a regular file, else an empty string.
std::string game_picker_default_path(const LauncherModel* m) {
    if (m->game_selected && regular_file(m->game_path)) return m->game_path;
    const char* hint = std::getenv("VORMEL_DISC_HINT");
    if (regular_file(hint)) return hint;
    return std::string();
}

// The request is reset before filling, so nothing from a reused request remains. A null or empty
// title falls back to a default text.
void picker_request_game(PickerRequest* out, const LauncherModel* m, const char* title, const char* const* patterns,
                         int count, const char* description, bool embedded) {
    *out = PickerRequest();
    out->kind = PICKER_OPEN;
    out->title = title && title[0] ? title : "Select game file";
    for (int i = 0; i < count; ++i)
        if (patterns && patterns[i]) out->patterns.emplace_back(patterns[i]);
    out->description = description ? description : "";
    out->default_path = game_picker_default_path(m);
    out->embedded = embedded;
}

void game_file_browse(LauncherModel* m, const char* title, const char* const* patterns, int count,
                      const char* description, bool embedded) {
    PickerRequest request;
    picker_request_game(&request, m, title, patterns, count, description, embedded);
    // The completion keeps m as a raw pointer, so the model must outlive the picker run. A null
    // path leaves the current game as it is.
    request.completion = [m](const char* path) {
        if (path) launcher_set_game_file(m, path);
    };
    picker_run(m, std::move(request));
}

// Draws at the cursor into the window's draw list. A real image is scaled to the given height and
// then narrowed to the width, keeping its aspect ratio. Without one, a drawn placeholder is used.
void draw_game_artwork(const LauncherImage* image, float height, float width, const LauncherTheme* theme, bool cartridge) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 divider = color_with_alpha(theme_color(theme, COL_DIVIDER), 1);
    const ImVec2 start = ImGui::GetCursorPos();
    if (image && image->texture && image->width > 0 && image->height > 0) {
        // g starts as the image width at full height. E.g. a 300x400 image at height 368 gives g
        // 276; with width 200 that is too wide, so g becomes 200 and h 266.67.
        float h = height, g = height / float(image->height) * float(image->width);
        if (width < g) {
            g = width;
            h = width / float(image->width) * float(image->height);
        }
        // Centres the artwork across the width it was given.
        ImGui::SetCursorPosX(start.x + (width - g) / 2);
        const ImVec2 p = ImGui::GetCursorScreenPos(), q(p.x + g, p.y + h);
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(uintptr_t(image->texture)), p, q, ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, 4);
        dl->AddRect(p, q, divider, 4, 0, 1);
        // Draw-list shapes do not move the cursor, so a Dummy of the drawn size reserves the space
        // and advances the layout.
        ImGui::Dummy(ImVec2(g, h));
        return;
    }
    // The placeholder is at most 0.72 of the height wide, and no wider than the room. E.g. height
    // 368 and width 352 give 264.96.
    const float e = std::min(width, height * 0.72f);
    ImGui::SetCursorPosX(start.x + (width - e) / 2);
    const ImVec2 p = ImGui::GetCursorScreenPos(), q(p.x + e, p.y + height);
    dl->AddRectFilled(p, q, color_with_alpha(theme_color(theme, COL_PANEL), 1), 6);
    dl->AddRect(p, q, divider, 6);
    // The cartridge shell is 0.62 of the placeholder wide and 0.86 of that tall, centred in the
    // panel.
    if (cartridge) {
        // A cartridge: a shell wider than tall, its label, and the edge of contacts under it.
        const float cw = e * 0.62f, ch = cw * 0.86f;
        const float cx = p.x + (e - cw) / 2, cy = p.y + (height - ch) / 2;
        dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + cw, cy + ch), color_with_alpha(theme_color(theme, COL_BUTTON), 1),
                          cw * 0.05f);
        dl->AddRectFilled(ImVec2(cx + cw * 0.04f, cy + ch * 0.06f), ImVec2(cx + cw * 0.96f, cy + ch * 0.16f),
                          color_with_alpha(theme_color(theme, COL_PANEL), 1), cw * 0.02f);
        dl->AddRectFilled(ImVec2(cx + cw * 0.14f, cy + ch * 0.24f), ImVec2(cx + cw * 0.86f, cy + ch * 0.7f),
                          color_with_alpha(theme_color(theme, COL_FILL), 1), cw * 0.03f);
        const ImU32 pin = color_with_alpha(theme_color(theme, COL_PLACEHOLDER), 1);
        // Seven contact bars start at 0.17 of the shell width and step 0.1, so the last begins at
        // 0.77. Each bar is 0.05 wide.
        for (int i = 0; i < 7; ++i) {
            const float x = cx + cw * (0.17f + 0.1f * float(i));
            dl->AddRectFilled(ImVec2(x, cy + ch * 0.8f), ImVec2(x + cw * 0.05f, cy + ch * 0.95f), pin, cw * 0.01f);
        }
        ImGui::Dummy(ImVec2(e, height));
        return;
    }
    // The other shape is 0.52 of the placeholder wide and 1.04 times that tall. Its three bars
    // start 0.05 of its height above its top edge, so they stick out of it.
    const float ew = e * 0.52f, t = ew * 1.04f;
    const float bx = p.x + (e - ew) / 2, by = p.y + (height - t) / 2;
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + ew, by + t), color_with_alpha(theme_color(theme, COL_FILL), 1), ew * 0.1f);
    const ImU32 ridge = color_with_alpha(theme_color(theme, COL_GLOW), 1);
    for (int i = 0; i < 3; ++i) {
        const float x = bx + (0.2f + 0.24f * float(i)) * ew;
        dl->AddRectFilled(ImVec2(x, by - 0.05f * t), ImVec2(x + 0.12f * ew, by + 0.1f * t), ridge, ew * 0.03f);
    }
    dl->AddRectFilled(ImVec2(bx + 0.16f * ew, by + 0.3f * t), ImVec2(bx + ew - 0.16f * ew, by + t - 0.16f * t),
                      color_with_alpha(theme_color(theme, COL_PLACEHOLDER), 1), ew * 0.04f);
    ImGui::Dummy(ImVec2(e, height));
}

namespace {

// The offer of an MSU-1 patched copy, for games whose descriptor carries the patch.
void draw_msu1_offer(LauncherModel* m, const LauncherTheme* theme, float width) {
    // A bordered auto-sized child with a warning-coloured border. Its two style colours are popped
    // together at the end.
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_color(theme, COL_PANEL));
    ImGui::PushStyleColor(ImGuiCol_Border, theme_color(theme, COL_WARNING));
    imgui_compat::begin_child_auto("msu1_patch_block", width, true, ImGuiWindowFlags_NoScrollbar);
    ImGui::TextColored(theme_color(theme, COL_WARNING), "MSU-1 patch available");
    ImGui::PushTextWrapPos(0);
    // The descriptor's note, when it is non-empty, replaces the default text.
    const char* note = m->desc.msu1_note && m->desc.msu1_note[0]
                           ? m->desc.msu1_note
                           : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never "
                             "modified)?";
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", note);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    // Each button hands the choice to the launcher; the offer is drawn only while m->msu1_offer is
    // set.
    if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) launcher_write_msu1_rom(m);
    ImGui::Dummy(ImVec2(0, theme_small_gap(theme)));
    if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) launcher_skip_msu1_patch(m);
    imgui_compat::end_child_auto();
    ImGui::PopStyleColor(2);
}

}  // namespace

// fill picks a child that takes all the room left, or one sized by its content. The matching end
// call at the bottom must follow the same choice.
void draw_game_card(LauncherModel* m, const LauncherTheme* theme, bool fill) {
    const bool opened = fill ? imgui_compat::begin_child("game", ImVec2(0, 0), true)
                             : imgui_compat::begin_child_auto("game", 0, true);
    (void)opened;
    const float k = ImGui::GetContentRegionAvail().x;
    const GameDescriptor& d = m->desc;
    // A profile with media kind 1 is treated as disc-based. It gets the disc verdict in place of
    // the text verdict, no Region row, and a larger first-frame guess.
    const bool disc_based = m->profile && m->profile->media_kind == 1;
    const bool names_bios = d.bios_name && d.bios_name[0];
    const bool battery = d.battery_save_path && d.battery_save_path[0];
    const bool password = d.password_text_file && d.password_text_file[0];
    // The artwork takes what the rows under it leave of the card's height on
    // screen, so the verdict, file and BIOS rows show without scrolling. The
    // rows' height is what they took in the last frame; before that, a guess.
    float reserve = disc_based ? 318 : 198;
    // Each optional block adds its guessed height. E.g. a cartridge game with a battery save
    // starts at 198 + 96 = 294.
    if (m->disc_count >= 2) reserve += 62;
    if (battery) reserve += 96;
    if (password) reserve += 96;
    if (names_bios && launcher_bios_missing(m)) reserve += 110;
    if (m->msu1_offer) reserve += 198;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID rows_key = ImGui::GetID("##rows_height");
    // The rows' height from the last frame is kept in the window's state storage under this ID.
    // The guess is used only until one is stored.
    const float rows_h = storage->GetFloat(rows_key, reserve);
    // When the card fills its child, or no card_room was given, the child's free height is used.
    // Otherwise it is card_room less the top and bottom window padding, since an auto-sized child
    // has no height of its own yet.
    const float room = fill || card_room <= 0 ? ImGui::GetContentRegionAvail().y
                                              : card_room - 2 * ImGui::GetStyle().WindowPadding.y;
    // The artwork grows past its usual 368 only in a card wider than the usual 400.
    constexpr float ART_MIN = 120, ART_MAX = 368, USUAL_WIDTH = 352;
    // E.g. a 528-wide card raises the cap to 552; any card at or under 352 keeps 368.
    const float art_max = ART_MAX * std::max(1.0f, k / USUAL_WIDTH);
    // E.g. room 700, rows 294 and spacing 4 give 402, capped at 368 on a 352-wide card. Room 300
    // gives 2, raised to the 120 minimum.
    const float art_h = std::clamp(room - rows_h - ImGui::GetStyle().ItemSpacing.y, ART_MIN, art_max);
    // The cartridge placeholder is drawn only for a selected game of cartridge kind.
    draw_game_artwork(pages_image(PAGE_IMG_BOXART), art_h, k, theme, m->game_selected && m->game_kind == GAME_KIND_CARTRIDGE);
    // Recorded after the artwork, so the stored height covers only the rows below it.
    const float rows_top = ImGui::GetCursorPosY();
    ImGui::Dummy(ImVec2(0, 10));

    const char* noun = media_noun(m);
    if (disc_based) {
        draw_disc_verdict(m, theme, k);
    } else {
        char text[64];
        const bool ok = game_card_verdict(m, text, sizeof text);
        const float f = ImGui::GetFontSize();
        // A narrow card (or a wide fallback font) cuts the verdict with an ellipsis, never mid-glyph at its edge.
        const std::string shown = text_fit_end(text, std::max(0.0f, k - f - 6));
        // The line is the icon (one font size), a 6-pixel gap and the text. It is centred, and max
        // with 0 keeps a wider line from shifting left of the card's edge.
        const float line = f + 6 + ImGui::CalcTextSize(shown.c_str()).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (k - line) / 2));
        draw_verdict_icon(ok, theme);
        ImGui::SameLine(0, 6);
        ImGui::TextColored(theme_color(theme, ok ? COL_SUCCESS : COL_WARNING), "%s", shown.c_str());
        // Why the loader would refuse it, in its own words.
        if (m->game_selected && m->game_refused[0] && m->game_kind == GAME_KIND_REFUSED) {
            // The buffer has the size of game_refused, so the copy always fits without losing
            // text.
            char reason[sizeof m->game_refused];
            sentence_case(m->game_refused, reason, sizeof reason);
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", reason);
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::Dummy(ImVec2(0, 10));

    const ImVec4 muted = theme_color(theme, COL_MUTED);
    // Label column fixed at 76, value column stretching over the rest.
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        if (!disc_based && m->region[0]) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextColored(muted, "Region");
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(m->region);
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(muted, "File");
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(m->game_selected ? m->game_name : "(none)");
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));

    // E.g. noun "Disc", disc 2 and an SBI descriptor give "Browse For Disc 2 / SBI". The picker
    // title for a numbered disc leaves " / SBI" out.
    const int disc = current_disc_number(m);
    const char* sbi = d.add_sbi ? " / SBI" : "";
    char label[48];
    if (disc) std::snprintf(label, sizeof label, "%s %s %d%s", "Browse For", noun, disc, sbi);
    else std::snprintf(label, sizeof label, "%s %s%s", "Browse For", noun, sbi);
    // The patterns are looked up before either button, so the desktop and built-in pickers offer
    // the same list.
    const char* const* patterns;
    int count;
    const char* description;
    game_patterns(m, &patterns, &count, &description);
    if (ImGui::Button(label, ImVec2(k, 34))) {
        char title[96];
        if (disc) std::snprintf(title, sizeof title, "Select %s %d", noun, disc);
        else std::snprintf(title, sizeof title, "Select %s%s", noun, sbi);
        game_file_browse(m, title, patterns, count, description, false);
    }

    // When the desktop picker failed or is absent, a second button starts the built-in picker
    // through picker_begin_builtin instead of picker_run. It uses the same request and completion.
    if (picker_desktop_failed() || !picker_desktop_available()) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(muted, "%s", picker_desktop_failed() ? "The desktop file picker could not run."
                                                                : "No desktop file picker (zenity/kdialog) found.");
        ImGui::PopTextWrapPos();
        char builtin[64];
        std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", "Browse For", noun);
        if (ImGui::Button(builtin, ImVec2(k, 28))) {
            char title[96];
            std::snprintf(title, sizeof title, "Select %s", noun);
            PickerRequest request;
            picker_request_game(&request, m, title, patterns, count, description, false);
            request.completion = [m](const char* path) {
                if (path) launcher_set_game_file(m, path);
            };
            picker_begin_builtin(m, std::move(request));
        }
    }

    // Same test as the height guess above, so the guess and the drawn block agree.
    if (names_bios && launcher_bios_missing(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s %s", d.bios_name, "required");
        if (m->bios_message[0]) ImGui::TextColored(muted, "%s", m->bios_message);
        ImGui::TextColored(muted, "Select it in Settings > System.");
        ImGui::PopTextWrapPos();
    }
    // A sound file whose start is refused for what goes with it (its disk save), in the start's words.
    if (m->game_selected && m->game_refused[0] && m->game_kind != GAME_KIND_REFUSED) {
        char reason[sizeof m->game_refused];
        sentence_case(m->game_refused, reason, sizeof reason);
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", "Cannot start the game");
        ImGui::TextColored(muted, "%s", reason);
        ImGui::TextColored(muted, "Once it is mended, browse for the %s again.", noun);
        ImGui::PopTextWrapPos();
    }
    // Any model error is shown whatever the game's state.
    if (m->error[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", m->error);
        ImGui::PopTextWrapPos();
    }
    if (m->msu1_offer) draw_msu1_offer(m, theme, k);
    // A divider line, then the save slot block, whenever the descriptor names a battery save or a
    // password file.
    if (battery || password) {
        ImGui::Dummy(ImVec2(0, 8));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + k, p.y), color_with_alpha(theme_color(theme, COL_DIVIDER), 1));
        ImGui::Dummy(ImVec2(0, 6));
        draw_battery_save_slot(m, theme);
    }
    // Stores this frame's rows height: the cursor less the trailing item spacing less the rows'
    // top. The next frame reads it to size the artwork.
    storage->SetFloat(rows_key, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y - rows_top);
    if (fill) ImGui::EndChild();
    else imgui_compat::end_child_auto();
}

//-----------------------------------------------------------------------------
// [SECTION] Controller card
//-----------------------------------------------------------------------------

namespace {

// The local player's seat in a netplay match: the match record's seat, else
// the lobby member carrying the local name, else 0.
int netplay_local_seat(const LauncherModel* m) {
    // Returns a 0-based seat; 0 when there is no provider or nothing matches.
    const NetplayProvider* np = m->desc.netplay;
    if (!np) return 0;
    MatchSettingsInfo match = {};
    // match_settings is optional. A ready record carries the seat in the first four bytes of its
    // opaque block. memcpy reads them without any alignment need, and a negative seat falls
    // through to the lobby search.
    if (np->match_settings && np->match_settings(np->user, &match) && match.ready) {
        int32_t seat;
        std::memcpy(&seat, match.opaque, sizeof seat);
        if (seat >= 0) return seat;
    }
    // The local name comes from the settings, else from the provider's default, else there is none
    // and the seat is 0.
    const char* name = m->settings.player_name[0] ? m->settings.player_name
                       : np->default_player_name ? np->default_player_name(np->user)
                                                 : nullptr;
    if (!name || !np->member_count || !np->member_at) return 0;
    for (int i = 0, n = np->member_count(np->user); i < n; ++i) {
        LobbyMemberInfo member = {};
        // The first member with an equal name wins. Its own seat is used when it is non-negative,
        // else its list index; e.g. index 2 with seat -1 gives 2.
        if (!np->member_at(np->user, i, &member) || std::strcmp(member.name, name)) continue;
        return member.seat >= 0 ? member.seat : i;
    }
    return 0;
}

}  // namespace

// Only player 0 under netplay shows the local seat, as seat + 1: seat 1 gives "PLAYER 2 /
// NETPLAY". Every other card shows player + 1. out is returned for inline use.
const char* controller_card_title(const LauncherModel* m, int player, char* out, size_t size) {
    if (player == 0 && m->netplay_on && m->desc.netplay)
        std::snprintf(out, size, "%s %d / %s", "PLAYER", netplay_local_seat(m) + 1, "NETPLAY");
    else
        std::snprintf(out, size, "%s %d", "PLAYER", player + 1);
    return out;
}

ControllerCardStatus controller_card_status(const LauncherModel* m, int player, const ConnectedPad* pads, int count) {
    // The index is kept to 0..7, so a player out of range reads an edge slot; e.g. 9 reads slot 7.
    const int p = std::clamp(player, 0, 7);
    const LauncherSettings& s = m->settings;
    // Source 0 means not assigned. Every source other than 2 counts as connected without looking
    // at pads; only source 2 is matched against the pad list.
    if (s.input_source[p] == 0) return CARD_NOT_ASSIGNED;
    if (s.input_source[p] != 2) return CARD_CONNECTED;
    // The pad the player chose by its GUID, else by its device, else any pad
    // (the first free one is taken when the game starts).
    for (int i = 0; i < count; ++i) {
        // A stored GUID must equal the pad's GUID. Otherwise a device index of 0 matches any pad,
        // and a nonzero one is the device id plus one; e.g. 3 matches device 2. With no pads the
        // result is not connected.
        if (s.pad_guid[p][0] ? !std::strcmp(s.pad_guid[p], pads[i].guid)
                             : !s.pad_device_index[p] || s.pad_device_index[p] == pads[i].device_id + 1)
            return CARD_CONNECTED;
    }
    return CARD_NOT_CONNECTED;
}

void draw_controller_card_player(LauncherModel* m, const LauncherTheme* theme, int player, float width) {
    (void)width;
    char title[64];
    controller_card_title(m, player, title, sizeof title);
    char id[16];
    // "playerN" names both the child and the storage key for its rows' height, so each player
    // keeps a separate value.
    std::snprintf(id, sizeof id, "player%d", player);
    // A card that fills its share of the column grows its picture into the
    // room its rows leave (their height is what they took in the last frame).
    const float fill_h = player_card_height;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID rows_key = ImGui::GetID(id);
    // A positive height set by the dashboard gives a fixed-height child, else an auto-sized one.
    // The end call below follows the same test.
    const bool opened = fill_h > 0 ? imgui_compat::begin_child(id, ImVec2(0, fill_h), true)
                                   : imgui_compat::begin_child_auto(id, 0, true);
    if (opened) {
        draw_section_header(title);
        const float a = ImGui::GetContentRegionAvail().x;
        const ConsoleProfile* prof = m->profile;
        const int source = m->settings.input_source[player];
        const LauncherImage* picture = pages_image(PAGE_IMG_PAD);
        if (prof && prof->analog_pad_picture && prof->digital_pad_picture) {
            // With both pictures in the profile, the digital one is shown for pad type 2, or for
            // source 1 when the profile lists no pad types.
            const bool digital = (source == 1 && prof->pad_type_count == 0) || m->settings.pad_type[player] == 2;
            picture = pages_image(digital ? PAGE_IMG_PAD_DIGITAL : PAGE_IMG_PAD_ANALOG);
        }
        // The default box of 120x78 is used when the card sizes to its content.
        float max_w = 120, max_h = 78;
        bool show_picture = true;
        if (fill_h > 0) {
            // The picture gives way first: a short card keeps its controls.
            const float room = ImGui::GetContentRegionAvail().y - storage->GetFloat(rows_key, 150);
            show_picture = room >= 30;
            max_h = std::clamp(room, 30.0f, 220.0f);
            max_w = std::min(a * 0.85f, max_h * 120 / 78);
        }
        float pw = max_w, ph = max_h;
        if (picture && picture->texture && picture->width > 0 && picture->height > 0) {
            // One scale fits both limits. E.g. a 240x156 picture in a 120x78 box gives a scale of
            // 0.5, so it is drawn at 120x78.
            const float s = std::min(max_w / float(picture->width), max_h / float(picture->height));
            pw = float(picture->width) * s;
            ph = float(picture->height) * s;
        }
        const ImGuiStyle& style = ImGui::GetStyle();
        if (fill_h > 0) {
            // What the picture leaves of a tall card is shared above and below the card's content.
            const float spare = ImGui::GetContentRegionAvail().y - storage->GetFloat(rows_key, 150) -
                                (show_picture ? ph + 6 + 2 * style.ItemSpacing.y : 0);
            if (spare > 2) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + spare / 2);
        }
        // Where the rows begin; the rows' height stored at the end is measured from here.
        const float picture_end = ImGui::GetCursorPosY() + (show_picture ? ph + 6 + 2 * style.ItemSpacing.y : 0);
        if (show_picture) {
            if (a > pw) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (a - pw) / 2);
            if (picture && picture->texture && picture->width > 0 && picture->height > 0)
                ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(picture->texture)), ImVec2(pw, ph));
            else
                ImGui::Dummy(ImVec2(pw, ph));
            ImGui::Dummy(ImVec2(0, 6));
        }
        if (m->desc.pad_types_offered && m->desc.pad_types_from_profile) {
            draw_pad_mode_toggle(m, theme, player, a);
            ImGui::Dummy(ImVec2(0, 6));
        }
        ImGui::SetNextItemWidth(a);
        if (ImGui::BeginCombo("##src", launcher_input_source_label(m, player))) {
            draw_input_source_combo(m, player);
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 4));
        const float gap = theme_small_gap(theme);
        // Configure and the status share the row in two equal halves; e.g. width 300 and gap 8
        // give 146 each.
        const float bw = (a - gap) / 2;
        if (ImGui::Button("Configure", ImVec2(bw, 32))) launcher_open_controller_page(m, player);
        ImGui::SameLine(0, gap);
        ConnectedPad pads[8];
        // Up to 8 connected pads are queried each frame, and the returned count bounds the search.
        const ControllerCardStatus state = controller_card_status(m, player, pads, connected_pads(pads, 8));
        const bool connected = state == CARD_CONNECTED;
        // The status shares the row with Configure: past its half it is cut with an ellipsis.
        const std::string status = text_fit_end(
            connected ? "connected" : state == CARD_NOT_CONNECTED ? "not connected" : "not assigned", std::max(0.0f, bw - 18));
        const ImVec4 col = theme_color(theme, connected ? COL_SUCCESS : state == CARD_NOT_CONNECTED ? COL_WARNING : COL_MUTED);
        const ImVec2 ts = ImGui::CalcTextSize(status.c_str());
        // The dot is 10 wide with 8 to the text. The group is centred in its half and drawn on the
        // draw list, so a Dummy reserves the 32-high cell.
        const float group = 10 + 8 + ts.x;
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float x = p.x + std::max(0.0f, (bw - group) / 2);
        const float ty = p.y + (32 - ts.y) / 2;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 centre(x + 5, ty + ts.y / 2);
        // A filled dot means connected; an outlined one means not connected or not assigned.
        if (connected) dl->AddCircleFilled(centre, 5, color_with_alpha(col, 1));
        else dl->AddCircle(centre, 5, color_with_alpha(col, 1), 0, 1.5f);
        dl->AddText(ImVec2(x + 18, ty), color_with_alpha(col, 1), status.c_str());
        ImGui::Dummy(ImVec2(bw, 32));
        // The pak chooser is shown only for players below the model's pak slot count.
        if (player < m->pak_slots) {
            ImGui::Dummy(ImVec2(0, 6));
            draw_pak_kind_combo(m, player, a);
        }
        // Stores the rows' height plus the window padding, read at the top of the next frame for
        // the picture room and the spare space.
        storage->SetFloat(rows_key, ImGui::GetCursorPosY() - picture_end + style.WindowPadding.y);
    }
    if (fill_h > 0) ImGui::EndChild();
    else imgui_compat::end_child_auto();
}

//-----------------------------------------------------------------------------
// [SECTION] Bottom bar
//-----------------------------------------------------------------------------

namespace {

// One line of text right-aligned to `right` just under a bottom-bar control
// whose bottom is y, cut with an ellipsis at `left`.
void draw_reason_under(const char* text, float left, float right, float y, const ImVec4& colour) {
    // Draws on the draw list, so the cursor and layout do not move. The fitted text is
    // right-aligned at right, 2 pixels below y, and cut with an ellipsis to the width between left
    // and right.
    char fitted[320];
    text_fit_ellipsis(text, right - left, fitted, sizeof fitted);
    const float w = ImGui::CalcTextSize(fitted).x;
    ImGui::GetWindowDrawList()->AddText(ImVec2(right - w, y + 2), color_with_alpha(colour, 1), fitted);
}

}  // namespace

// The first matching case wins: a missing named BIOS, a required BIOS not accepted, no game or a
// game size of "--", a refused file, a disc-based game whose disc verdict is 0 or 3, a running
// job. Any other case falls back to the generic "select" text.
const char* play_disabled_reason(const LauncherModel* m, char* out, size_t size) {
    const GameDescriptor& d = m->desc;
    const char* noun = media_noun(m);
    if (d.bios_name && d.bios_name[0] && launcher_bios_missing(m)) {
        std::snprintf(out, size, "Select the %s first", d.bios_name);
    } else if (d.bios_required && !m->bios_accepted) {
        std::snprintf(out, size, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    } else if (!m->game_selected || !std::strcmp(m->game_size, "--")) {
        std::snprintf(out, size, "Select a valid %s first", noun);
    } else if (m->game_refused[0]) {
        // The prefix tells a refused file apart from a start refused for what goes with it,
        // followed by the refusal's own words.
        std::snprintf(out, size, "%s: %s", m->game_kind == GAME_KIND_REFUSED ? "Cannot play this file" : "Cannot start the game",
                      m->game_refused);
    } else if (m->profile && m->profile->media_kind == 1 && (m->disc.verdict == 0 || m->disc.verdict == 3)) {
        std::snprintf(out, size, "Select a verified %s first", noun);
    } else if (m->job_running) {
        std::snprintf(out, size, "Wait for the current setup job to finish");
    } else {
        std::snprintf(out, size, "Select a valid %s first", noun);
    }
    return out;
}

// A needed BIOS rebuild opens its prompt and stops there. Otherwise the ROM patch is applied; on
// success, play starts if the mods apply, else the Mods view opens. A failed patch opens the Mods
// view only when a patch is offered and turned on; otherwise nothing happens. With the
// mods_apply_before_play shown here, which returns true, a successful patch always sets the play
// action.
void bottom_bar_play_pressed(LauncherModel* m) {
    if (launcher_play_needs_bios_rebuild(m)) {
        launcher_bios_prompt_open(m);
        return;
    }
    if (launcher_apply_rom_patch(m)) {
        if (mods_apply_before_play(m)) m->action = ACTION_PLAY;
        else launcher_set_view(m, VIEW_MODS);  // where the refusal is shown, above the list
    } else if (m->desc.rom_patch_offered && m->settings.rom_patch_on) {
        launcher_set_view(m, VIEW_MODS);
    }
}

namespace {

// What the lobby browser's automatch control shows, from the provider's slots.
struct AutomatchControl {
    // label holds the sanitized text; tooltip points at a fixed string; waiting is the provider's
    // count of others in the queue.
    char label[80];
    bool enabled;
    bool queued;
    int waiting;
    const char* tooltip;
};

// Every provider slot is optional, and a missing one reads as false or 0. State 1 is queued, and
// states 2 and 3 stand for an open match offer, which disables the control.
AutomatchControl automatch_control(const NetplayProvider* np) {
    AutomatchControl c = {};
    const bool has_slot = np && np->automatch_supported;
    const bool offered = has_slot && np->automatch_supported(np->user);
    const int state = np && np->automatch_state ? np->automatch_state(np->user) : 0;
    c.queued = state == 1;
    c.waiting = np && np->automatch_waiting ? np->automatch_waiting(np->user) : 0;
    const bool offer_waiting = state == 2 || state == 3;
    char raw[80];
    if (c.queued) {
        // A negative time reads as 0; e.g. 75 seconds shows as 1:15.
        const int seconds = np && np->automatch_seconds ? std::max(0, np->automatch_seconds(np->user)) : 0;
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", "Queued", seconds / 60, seconds % 60);
    } else {
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", "Automatch");
    }
    // The raw label goes through emoji_sanitize_text into the control's label buffer.
    emoji_sanitize_text(raw, c.label, sizeof c.label);
    c.enabled = offered && !offer_waiting;
    // The tooltip order: not offered (told apart by whether the provider has the slot at all),
    // then a pending offer, then queued with or without others waiting, then the invitation to
    // queue.
    if (!offered) c.tooltip = has_slot ? "This lobby server does not offer automatch" : "This build has no automatch support yet";
    else if (offer_waiting) c.tooltip = "Answer the match offer to continue";
    else if (c.queued) c.tooltip = c.waiting > 0 ? "Others are waiting in this queue - click to leave"
                                                 : "Nobody else is waiting yet - click to leave";
    else c.tooltip = "Queue for a match against anyone else waiting";
    return c;
}

// Wide footers (708 or more) place fixed buttons: Host at x, Network Settings at x+200, Refresh at
// x+380, and a 190-wide control at the right edge. Narrower footers fold all of them into one
// Actions popup with a scrolling list.
void draw_netplay_footer(LauncherModel* m, const LauncherTheme* theme, float x, float y, float a) {
    const AutomatchControl am = automatch_control(m->desc.netplay);
    const bool lan_mode = netplay_mode(m) == 1;
    const char* refresh_tip = "Reload server lobbies and rescan LAN/Direct IP";
    if (a >= 708) {
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (draw_play_button("##np_host", "Host Lobby", ImVec2(190, 46), true, false)) host_lobby_open(m);
        ImGui::SetCursorScreenPos(ImVec2(x + 200, y));
        if (ImGui::Button("Network Settings", ImVec2(170, 46))) network_settings_open(m);
        ImGui::SetCursorScreenPos(ImVec2(x + 380, y));
        if (ImGui::Button("Refresh", ImVec2(120, 46))) netplay_refresh(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refresh_tip);
        ImGui::SetCursorScreenPos(ImVec2(x + a - 190, y));
        // LAN mode offers Join Direct in place of automatch and returns before the queue display.
        if (lan_mode) {
            if (ImGui::Button("Join Direct", ImVec2(190, 46))) join_direct_open(m);
            return;
        }
        if (draw_play_button("##np_automatch", am.label, ImVec2(190, 46), am.enabled, false)) automatch_toggle_queue(m);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", am.tooltip);
        // A disabled automatch shows its reason on the line below, from x+510 to the right edge.
        if (!am.enabled) draw_reason_under(am.tooltip, x + 510, x + a, y + 46, theme_color(theme, COL_WARNING));
        if (am.queued) {
            char waiting[32];
            std::snprintf(waiting, sizeof waiting, "%d waiting", am.waiting);
            const float w = ImGui::CalcTextSize(waiting).x;
            // The waiting count is centred under the 190-wide automatch button, 2 pixels below it.
            ImGui::SetCursorScreenPos(ImVec2(x + a - 190 + (190 - w) / 2, y + 48));
            ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", waiting);
        }
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ImGui::Button("Actions##np_footer", ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
        imgui_compat::begin_child("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
        if (ImGui::Selectable("Host Lobby")) host_lobby_open(m);
        if (ImGui::Selectable("Network Settings")) network_settings_open(m);
        if (ImGui::Selectable("Refresh")) netplay_refresh(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refresh_tip);
        if (lan_mode) {
            if (ImGui::Selectable("Join Direct")) join_direct_open(m);
        } else {
            // Only the automatch entry is disabled; the tooltip still shows on hover.
            ImGui::BeginDisabled(!am.enabled);
            if (ImGui::Selectable(am.label)) automatch_toggle_queue(m);
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", am.tooltip);
        }
        ImGui::EndChild();
        ImGui::EndPopup();
    }
}

}  // namespace

// A 1.5-pixel gradient runs along the top, from the divider colour at 20% on the left to the
// accent at 70% on the right. top centres 46-high controls in the rest; e.g. height 80 puts them
// 16.25 below the line.
void draw_bottom_bar(LauncherModel* m, const LauncherTheme* theme, float height) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float a = ImGui::GetContentRegionAvail().x;
    const float x = origin.x, y = origin.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 left = color_with_alpha(theme_color(theme, COL_DIVIDER), 0.2f);
    const ImU32 right = color_with_alpha(theme_color(theme, COL_ACCENT), 0.7f);
    dl->AddRectFilledMultiColor(origin, ImVec2(x + a, y + 1.5f), left, right, right, left);
    const float top = y + 1.5f + (height - 1.5f - 46) / 2;
    const int view = m->view;

    if (view == VIEW_DASHBOARD) {
        ImGui::SetCursorScreenPos(ImVec2(x, top + (46 - ImGui::GetFrameHeight()) / 2));
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox("Skip launcher on boot", &skip)) launcher_toggle_skip_launcher(m);
    } else if (view == VIEW_SETTINGS && launcher_has_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(x, top + 6));
        if (ImGui::Button("Restore Defaults", control_size("Restore Defaults", ImVec2(150, 34))))
            launcher_restore_defaults_prompt_open(m);
    }
    // The lobby and lobby browser views draw their own footers and return, so they show no PLAY.
    if (view == VIEW_LOBBY) {
        draw_lobby_footer(m, theme, ImVec2(x, top), 46, a);
        return;
    }
    if (view == VIEW_LOBBY_BROWSER) {
        if (m->netplay_on) draw_netplay_footer(m, theme, x, top, a);
        return;
    }
    using imgui_compat::NamedKey;
    // Shortcuts act only when no text field, active item or popup of any level is present. The
    // bitwise | evaluates every key test.
    const bool quiet = !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
                       !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool start = imgui_compat::key_pressed(NamedKey::GamepadFaceRight) |
                       imgui_compat::key_pressed(NamedKey::GamepadStart) | imgui_compat::key_pressed(NamedKey::Backspace);
    // The shortcut is used right after the first of QUIT GAME, NETPLAY or PLAY is drawn, then
    // cleared, so one press acts on one button.
    bool focus_next = quiet && start;

    // PLAY is 210 wide at the right edge, and a 170-wide QUIT GAME or NETPLAY sits 12 pixels to
    // its left.
    const float p = x + a - 210;
    const bool in_game = m->desc.in_game != 0;
    if (in_game) {
        ImGui::SetCursorScreenPos(ImVec2(p - 170 - 12, top));
        if (ImGui::Button("QUIT GAME", ImVec2(170, 46))) m->action = ACTION_QUIT;
        if (focus_next) imgui_compat::focus_previous_item();
        focus_next = false;
    } else if (m->netplay_on && (view == VIEW_DASHBOARD || view == VIEW_SETTINGS || view == VIEW_CONTROLLER)) {
        ImGui::SetCursorScreenPos(ImVec2(p - 170 - 12, top));
        if (ImGui::Button("NETPLAY", ImVec2(170, 46))) launcher_set_view(m, VIEW_NETPLAY_MODE);
        if (focus_next) imgui_compat::focus_previous_item();
        focus_next = false;
    }
    if (view != VIEW_NETPLAY_MODE) {
        ImGui::SetCursorScreenPos(ImVec2(p, top));
        // A needed BIOS rebuild also enables the button; pressing it then opens the BIOS prompt.
        const bool enabled = launcher_can_play(m) || launcher_play_needs_bios_rebuild(m);
        if (draw_play_button("##play", in_game ? "RESUME" : "PLAY", ImVec2(210, 46), enabled, true))
            bottom_bar_play_pressed(m);
        if (focus_next) imgui_compat::focus_previous_item();
        if (enabled) {
            // The first screen's PLAY takes the keyboard focus, and with it Enter,
            // Space and a pad's A, on the frame after the window appears.
            ImGui::SetItemDefaultFocus();
            // The armed flag is set on the frame the window appears. On the next frame it is
            // cleared, and the focus action runs only if PLAY holds the focus.
            ImGuiStorage* storage = ImGui::GetStateStorage();
            const ImGuiID armed = ImGui::GetID("##play_default_focus");
            if (ImGui::IsWindowAppearing()) {
                storage->SetBool(armed, true);
            } else if (storage->GetBool(armed)) {
                storage->SetBool(armed, false);
                if (ImGui::IsItemFocused()) imgui_compat::focus_previous_item();
            }
        } else {
            // The reason stands under the button, so nobody has to hover to learn it.
            char why[480];   // a reason may name a file by its whole path
            // The reason spans the whole bar width under the button.
            play_disabled_reason(m, why, sizeof why);
            draw_reason_under(why, x, x + a, top + 46, theme_color(theme, COL_WARNING));
            // AllowWhenDisabled lets the disabled button still show its full reason, wrapped at 36
            // font sizes.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                ImGui::BeginTooltip();
                ImGui::PushTextWrapPos(ImGui::GetFontSize() * 36);
                ImGui::TextUnformatted(why);
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Controller card helpers
//-----------------------------------------------------------------------------

void draw_pad_mode_toggle(LauncherModel* m, const LauncherTheme* theme, int player, float width) {
    // Modes with ids 1 and 2 are used when the profile lists none. A listed profile shows at most
    // 8.
    static const PadTypeInfo DEFAULT_MODES[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const ConsoleProfile* prof = m->profile;
    const bool listed = prof && prof->pad_types && prof->pad_type_count > 0;
    const PadTypeInfo* modes = listed ? prof->pad_types : DEFAULT_MODES;
    const int n = listed ? std::min(prof->pad_type_count, 8) : 2;
    // Equal buttons with 4-pixel gaps; e.g. width 300 with two modes gives 148 each.
    const float w = (width - float(n - 1) * 4) / float(n);
    // For source 1 with no profile list, mode id 1 is drawn muted and disabled.
    const bool keyboard_only = m->settings.input_source[player] == 1 && !listed;
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine(0, 4);
        const bool selected = modes[i].id == m->settings.pad_type[player];
        const bool blocked = keyboard_only && modes[i].id == 1;
        // A blocked mode never takes the selected colour, even when it is the stored pad type.
        const int button = blocked ? COL_BUTTON : selected ? COL_GLOW : COL_BUTTON;
        ImGui::PushStyleColor(ImGuiCol_Button, theme_color(theme, button));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(theme, selected ? COL_GLOW : COL_BUTTON_HOVER));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(theme, COL_GLOW));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, blocked ? COL_MUTED : selected ? COL_LABEL : COL_TEXT));
        // PushID keeps buttons that share a name apart, and the four colours are popped after each
        // button.
        ImGui::PushID(i);
        ImGui::BeginDisabled(blocked);
        if (ImGui::Button(modes[i].name, ImVec2(w, 28))) launcher_set_pad_type(m, player, modes[i].id);
        ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopStyleColor(4);
    }
}

void draw_pak_kind_combo(LauncherModel* m, int player, float width) {
    // Picking an entry toggles the pak only when it differs from the current state, so picking the
    // current one does nothing.
    const bool pak = launcher_pak_state(m, player);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", pak ? "Transfer Pak" : "None")) {
        if (ImGui::Selectable("None", !pak) && pak) launcher_toggle_pak_kind(m, player);
        if (ImGui::Selectable("Transfer Pak", pak) && !pak) launcher_toggle_pak_kind(m, player);
        ImGui::EndCombo();
    }
}

void draw_player_heading(int player, const char* name) {
    char text[128];
    // A null name leaves the text after the dash empty. The heading is cut at 127 characters, then
    // every ASCII lowercase letter is uppercased; e.g. player 0 named "pad" gives "PLAYER 1 -
    // PAD".
    std::snprintf(text, sizeof text, "PLAYER %d - %s", player + 1, name ? name : "");
    for (char* c = text; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    draw_section_header(text);
}
