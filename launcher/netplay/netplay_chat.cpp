// netplay_chat.cpp - the chat panel of the lobby and of the server, the
// right-click player menu, the Ignored & Blocked dialog over moderation.ini
// and the Report Message dialog.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_net.h"
#include "launcher/netplay/netplay_draw.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"

namespace {

// Adapts moderation_is_listed's int result to the bool test that netplay_chat_line_visible takes.
// Any nonzero listing counts as listed.
bool listed(const char* account_id) { return moderation_is_listed(account_id) != 0; }

}  // namespace

// The panel struct carries the edit buffer, the last_seen counter and the refocus flag, so lobby
// and server chats keep separate state. PushID(panel.id) keeps the two panels' widget IDs apart.
void draw_lobby_chat(LauncherModel* m, const LauncherTheme* theme, const NetplayChatSource& source,
                     const NetplayChatPanel& panel) {
    NetplayPageState& st = netplay_pages(m).st;
    ImGui::PushID(panel.id);
    ImGui::TextColored(np_heading(theme), "%s", panel.title);
    // The log fills the space left after one frame row for the input line and 10 px, but never
    // drops below 80. With 300 available and a 24 px frame the log is 266; with 90 available, 56
    // clamps to 80.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10);
    if (ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true)) {
        ImGui::PushTextWrapPos(0);
        // A source with no count callback is treated as an empty log, so the hint is shown.
        const int count = source.count ? source.count(source.user) : 0;
        if (count <= 0) ImGui::TextColored(np_dim(theme), "%s", panel.hint);
        for (int i = 0; i < count; ++i) {
            ChatMessage msg{};
            // Entries the source can't deliver are skipped rather than drawn as blank lines.
            if (!source.at || !source.at(source.user, i, &msg)) continue;
            // Terminate each fixed buffer before anything reads it as a string, in case the source
            // filled it to the last byte.
            msg.sender_account_id[sizeof msg.sender_account_id - 1] = '\0';
            msg.text[sizeof msg.text - 1] = '\0';
            msg.sender_name[sizeof msg.sender_name - 1] = '\0';
            if (!netplay_chat_line_visible(msg, listed)) continue;
            // Each line gets its own ID because every player menu opens the same "##player_menu"
            // popup name.
            ImGui::PushID(i);
            if (msg.system) {
                np_text_emoji_colored(np_dim(theme), msg.text);
            } else {
                char name[128];
                // Only the displayed copy is sanitised, and an empty name shows as "?". The menu
                // below still receives the raw sender_name.
                emoji_sanitize_text(msg.sender_name[0] ? msg.sender_name : "?", name, sizeof name);
                ImGui::TextColored(msg.from_local ? np_accent(theme) : np_name(theme), "%s", name);
                // Must follow the name text directly, since the menu opens on a right-click over
                // the last drawn item. Your own lines get no menu.
                if (!msg.from_local) draw_player_menu(m, theme, msg.sender_account_id, msg.sender_name, msg.message_id);
                ImGui::SameLine();
                np_text_emoji(msg.text);
            }
            ImGui::PopID();
        }
        ImGui::PopTextWrapPos();
        // Scrolls to the bottom only when new lines arrived since *panel.last_seen, so a reader
        // who scrolled up isn't pulled back every frame.
        if (netplay_chat_new_lines(source, *panel.last_seen)) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();

    // Set when Enter sent a line. On the next frame, before the field is drawn, it puts keyboard
    // focus back on the input so typing can continue.
    if (*panel.refocus) {
        ImGui::SetKeyboardFocusHere();
        *panel.refocus = false;
    }
    // The button size is measured first so the text field can take the row width minus the button
    // and the item spacing.
    const ImVec2 send_size = control_size("Send", ImVec2(72, 0));
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - send_size.x - ImGui::GetStyle().ItemSpacing.x);
    bool send = emoji_text_field("##chat_edit", panel.placeholder, panel.edit, panel.edit_size, ImGuiInputTextFlags_EnterReturnsTrue);
    if (send) *panel.refocus = true;
    ImGui::SameLine();
    // Button is called before `|| send` so it is still drawn when Enter already set send. The
    // reverse order would short-circuit and skip it.
    send = ImGui::Button("Send", send_size) || send;
    if (send) netplay_chat_send(st, source, panel.edit, panel.edit_size, nullptr, panel.failure);
    ImGui::PopID();
}

void draw_player_menu(LauncherModel* m, const LauncherTheme* theme, const char* account_id, const char* name,
                      const char* message_id) {
    NetplayPages& pages = netplay_pages(m);
    // Moderation needs the online mode; in other modes the name has no menu.
    if (pages.st.mode != NETPLAY_MODE_ONLINE) return;
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("##player_menu");
    if (!ImGui::BeginPopup("##player_menu")) return;
    const char* shown = name && name[0] ? name : "Player";
    ImGui::TextColored(np_dim(theme), "%s", shown);
    ImGui::Separator();
    // Without an account id there is nothing to store in the list, so the menu shows only the
    // explanation.
    if (!account_id || !account_id[0]) {
        ImGui::TextUnformatted("Signed-out players cannot be ignored:");
        ImGui::TextUnformatted("there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    // kind 0 is unlisted, 1 ignored and 2 blocked, matching the modal's labels. Ignore toggles 0
    // and 1 and is disabled while blocked.
    const int kind = moderation_kind(account_id);
    ImGui::BeginDisabled(kind == 2);
    if (ImGui::MenuItem("Ignore Player", nullptr, kind != 0)) {
        moderation_set(account_id, name, kind == 0 ? 1 : 0);
    }
    ImGui::EndDisabled();
    np_tooltip(kind == 2 ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
    // Block toggles between 2 and 0, so unblocking clears the entry entirely rather than falling
    // back to ignored.
    if (ImGui::MenuItem("Block Player", nullptr, kind == 2)) {
        moderation_set(account_id, name, kind == 2 ? 0 : 2);
    }
    np_tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    const NetplayProvider* p = netplay_provider(m);
    // Report is offered only for lines with a message id and when the provider implements
    // report_message.
    if (message_id && message_id[0] && p && p->report_message) {
        ImGui::Separator();
        if (ImGui::MenuItem("Report Message...")) netplay_report_open(pages.st, message_id, name);
        np_tooltip("Send this line to the server's moderation queue. The server records what IT relayed, not text from "
                   "here.");
    }
    ImGui::Separator();
    // Only sets the flag; draw_moderation_modal opens the dialog on its next call.
    if (ImGui::MenuItem("Moderation list...")) pages.moderation_open = true;
    ImGui::EndPopup();
}

void draw_moderation_modal(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPages& pages = netplay_pages(m);
    // The 520 px width is applied only while the popup isn't open yet, so it takes effect when the
    // modal first appears.
    if (pages.moderation_open && !ImGui::IsPopupOpen("Ignored & Blocked")) ImGui::SetNextWindowSize(ImVec2(520, 0));
    np_open_modal("Ignored & Blocked", pages.moderation_open);
    if (!ImGui::BeginPopupModal("Ignored & Blocked", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const int count = moderation_count();
    if (count > 0) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 500);
        ImGui::TextUnformatted("Names are only labels -- the list follows the account, so renaming does not escape it.");
        ImGui::PopTextWrapPos();
        if (ImGui::BeginTable("##mod_list", 3)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; ++i) {
                char id[40], label[64];
                int kind = 0;
                // Entries that can't be read into the 40- and 64-byte buffers are skipped.
                if (!moderation_get(i, id, sizeof id, label, sizeof label, &kind)) continue;
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                np_text_emoji(label[0] ? label : "(unknown)");
                ImGui::TableNextColumn();
                if (kind == 2) ImGui::TextColored(np_error(theme), "Blocked");
                else ImGui::TextColored(np_dim(theme), "Ignored");
                ImGui::TableNextColumn();
                const bool remove = ImGui::Button("Remove", ImVec2(84, 0));
                // The ID is popped before acting, so the ID stack stays balanced even when the
                // loop breaks.
                ImGui::PopID();
                if (remove) {
                    // Stop iterating after a removal, because it can change the count and the
                    // order that i walks.
                    moderation_set(id, label, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    } else {
        ImGui::TextUnformatted("Nobody is ignored or blocked.");
        ImGui::TextColored(np_dim(theme), "Right-click a player's name to add one.");
    }
    if (ImGui::Button("Close", ImVec2(120, 0))) pages.moderation_open = false;
    // Closes the popup whether Close was pressed or the flag was cleared elsewhere.
    if (!pages.moderation_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_report_modal(LauncherModel* m, const LauncherTheme* theme) {
    NetplayPageState& st = netplay_pages(m).st;
    const NetplayProvider* p = netplay_provider(m);
    if (st.report_open && !ImGui::IsPopupOpen("Report Message")) ImGui::SetNextWindowSize(ImVec2(520, 0));
    np_open_modal("Report Message", st.report_open);
    if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Reporting a message from");
    ImGui::SameLine();
    np_text_emoji_colored(np_accent(theme), st.report_name);
    // Clamps the reason to 0..6, the seven entries the combo reads from kNetplayReportReasons, so
    // a stray value can't index outside it.
    if (st.report_reason < 0 || st.report_reason > 6) st.report_reason = 0;
    ImGui::TextUnformatted("Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", kNetplayReportReasons[st.report_reason].label)) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(kNetplayReportReasons[i].label, i == st.report_reason)) st.report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted("Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    emoji_text_field("##report_note", "What happened, in a sentence", st.report_note, sizeof st.report_note);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    ImGui::TextColored(np_dim(theme), "%s",
                       "The server already has the message and records its own copy, along with a little of the "
                       "conversation around it. Nothing is sent from here except the reason and your note.");
    ImGui::PopTextWrapPos();
    if (st.report_error[0]) ImGui::TextColored(np_error(theme), "%s", st.report_error);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) st.report_open = false;
    ImGui::SameLine();
    // Send stays disabled until netplay_report_ready allows it; any report_error is shown above
    // the buttons.
    ImGui::BeginDisabled(!netplay_report_ready(st, p));
    if (ImGui::Button("Send Report", ImVec2(150, 0))) netplay_report_send(st, p);
    ImGui::EndDisabled();
    // Closes the popup when report_open has been cleared, whether by Cancel or by any other step
    // that cleared it.
    if (!st.report_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
