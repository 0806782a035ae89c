// The Mods view: the features and installed packages of the host's mod table,
// their options and files, the ROM PATCH section above them, and the commit
// that PLAY runs. Every change goes through ModHostOps and stays in the mod
// manager's pending selection until that commit.
//
// Index of this file:
//   [SECTION] Records, listing rules, search and order
//   [SECTION] Operations that report to the mods message
//   [SECTION] Option editors
//   [SECTION] Features tab
//   [SECTION] Installed packages tab
//   [SECTION] View, ROM PATCH section and the commit before PLAY
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_media.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "launcher/services/picker.h"
#include "mod_manager/mod_host_ops.h"
#include "platform/imgui/imgui_compat.h"

namespace {

// Yields null when no model is given or when the description carries no table. draw_mods_view
// tests for that before any tab or editor runs, and the helpers below it then use the table
// without checking again.
const ModHostOps* table(const LauncherModel* m) { return m ? m->desc.mods : nullptr; }

// All five per-feature entry points must be present. draw_mods_view uses this to decide whether to
// offer the Features tab. draw_mod_packages uses it to switch into features mode, where the
// per-package Enabled checkbox and the package option editors are left out.
bool has_feature_slots(const ModHostOps* t) {
    return t && t->feature_count && t->get_feature && t->get_option && t->set_feature_enabled && t->set_option_value;
}

void set_message(LauncherModel* m, const char* text) {
    // The text goes through "%s" rather than as the format itself, so a percent sign in host error
    // text prints as written. It is cut at the size of the message buffer.
    std::snprintf(m->mods_message, sizeof m->mods_message, "%s", text);
}

std::string lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127, such as those in UTF-8 names, a valid
    // argument to tolower.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool contains_folded(const std::string& haystack, const char* search) {
    // Both sides are folded on every call, so "Cam" finds "CAMERA" and "camera" alike.
    return lower(haystack).find(lower(search)) != std::string::npos;
}

const char* stability_explanation(int stability) {
    // Only the codes 1 and 2 have a text. Every other value gets an empty string, and both callers
    // test for 1 or 2 before showing it.
    if (stability == 1)
        return "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
               "wrong.";
    if (stability == 2)
        return "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
               "seeing it because this is a local build.";
    return "";
}

const char* file_name_of(const char* path) {
    const char* name = path;
    // Both separators count, so "C:\dir/sub\x.bin" gives "x.bin". A path that ends in a separator
    // gives an empty name.
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

std::vector<ModFeatureInfo> read_features(const ModHostOps* t) {
    std::vector<ModFeatureInfo> out;
    if (!t || !t->feature_count || !t->get_feature) return out;
    const int32_t n = t->feature_count(t->user);
    for (int32_t i = 0; i < n; ++i) {
        out.emplace_back();
        // A record the host cannot deliver is zeroed rather than dropped. Vector position i then
        // still equals host index i, which mods_feature_index and feature_row rely on. A zeroed
        // record has all-empty strings.
        if (!t->get_feature(t->user, i, &out.back())) std::memset(&out.back(), 0, sizeof out.back());
    }
    return out;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Records, listing rules, search and order
//-----------------------------------------------------------------------------

bool mod_feature_matches(const char* search, const ModFeatureInfo& f) {
    // A null or empty search matches every feature.
    if (!search || !search[0]) return true;
    // The fields are joined with spaces, so words from neighbouring fields do not run together
    // into one word that a search could match.
    std::string hay = std::string(f.name) + " " + f.feature_id + " " + f.group + " " + f.author + " " + f.description +
                      " " + f.package_name + " " + f.package_id + " " + f.status;
    // These tags let a search for the shown stability find features by it. Because matching folds
    // case, "exp" finds every stability 1 feature.
    if (f.stability == 1) hay += " EXPERIMENTAL";
    if (f.stability == 2) hay += " DEVELOPER";
    return contains_folded(hay, search);
}

bool mod_package_matches(const char* search, const ModPackageInfo& p) {
    // As above, a null or empty search matches every package.
    if (!search || !search[0]) return true;
    return contains_folded(std::string(p.name) + " " + p.id + " " + p.author + " " + p.description, search);
}

bool mod_record_less(const ModFeatureInfo& a, const ModFeatureInfo& b) {
    // Records compare by group, then name, then package id, then feature id. Each step falls
    // through only on an exact tie, so this is a strict ordering that std::stable_sort can use.
    if (int c = std::strcmp(a.group, b.group)) return c < 0;
    if (int c = std::strcmp(a.name, b.name)) return c < 0;
    if (int c = std::strcmp(a.package_id, b.package_id)) return c < 0;
    return std::strcmp(a.feature_id, b.feature_id) < 0;
}

// The result holds host indices into features, not list positions. visible counts every feature
// that passes mod_feature_in_match whether or not the search matches it. draw_mod_features uses
// that count to tell "No matching features." apart from "No mod features installed."
std::vector<int> mod_feature_list(const ModHostOps* t, const ModFeatureInfo* features, int count, const char* search,
                                  int* visible) {
    std::vector<int> list;
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        if (!mod_feature_in_match(t, &features[i])) continue;
        ++shown;
        if (mod_feature_matches(search, features[i])) list.push_back(i);
    }
    // The sort is stable, so features whose four keys all tie keep the host's order.
    std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return mod_record_less(features[a], features[b]); });
    if (visible) *visible = shown;
    return list;
}

int mod_feature_selection(const ModHostOps* t, const ModFeatureInfo* features, int count, const std::vector<int>& list,
                          int selected) {
    // The stored index is clamped first. For example, with count 5 a selection of 9 becomes 4, and
    // with count 0 it becomes 0.
    selected = count <= 0 ? 0 : std::clamp(selected, 0, count - 1);
    if (std::find(list.begin(), list.end(), selected) != list.end()) return selected;
    // When the selection was filtered out, the first row of the sorted list takes its place.
    if (!list.empty()) return list.front();
    // When the search hides every feature, the first feature that passes mod_feature_in_match is
    // chosen instead. The detail panel can then still show it.
    for (int i = 0; i < count; ++i)
        if (mod_feature_in_match(t, &features[i])) return i;
    // This is reached only when no feature passes the match. The clamped value is returned, and
    // draw_mod_features checks mod_feature_in_match again before drawing detail for it.
    return selected;
}

//-----------------------------------------------------------------------------
// [SECTION] Operations that report to the mods message
//-----------------------------------------------------------------------------

void mods_report_failure(LauncherModel* m) {
    if (!m) return;
    const ModHostOps* t = table(m);
    // The host's own last error is preferred. The generic sentence is used only when the host has
    // no last_error slot or returns null or empty text.
    const char* error = t && t->last_error ? t->last_error(t->user) : nullptr;
    set_message(m, error && error[0] ? error : "The mod operation failed.");
}

bool mods_enable_all(LauncherModel* m, bool on) {
    const ModHostOps* t = table(m);
    // Only these three slots are needed here. Bulk changes never touch options.
    if (!t || !t->feature_count || !t->get_feature || !t->set_feature_enabled) return false;
    const int32_t n = t->feature_count(t->user);
    // std::max keeps a negative count from turning into a huge size_t.
    std::vector<ModFeatureInfo> features(size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) {
        // Every record is read before anything is changed, so a failed read leaves all features as
        // they were.
        if (!t->get_feature(t->user, i, &features[size_t(i)])) {
            mods_report_failure(m);
            return false;
        }
    }
    std::vector<const ModFeatureInfo*> changed;
    for (const ModFeatureInfo& f : features) {
        // Features that are bulk-locked, or already in the wanted state, are left alone. changed
        // holds pointers into features, which is never resized after this point, so those pointers
        // stay valid.
        if (mod_feature_bulk_locked(t, &f) || (f.enabled != 0) == on) continue;
        if (t->set_feature_enabled(t->user, f.package_id, f.feature_id, on)) {
            changed.push_back(&f);
            continue;
        }
        // The error text is copied now because the rollback calls below may replace what
        // last_error returns.
        const char* error = t->last_error ? t->last_error(t->user) : nullptr;
        const std::string kept = error ? error : "";
        // Rollback undoes the changes newest first, restoring each changed feature's enabled value
        // from the snapshot taken before the change. The results of these calls are not checked.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            t->set_feature_enabled(t->user, (*it)->package_id, (*it)->feature_id, (*it)->enabled);
        // With no saved text, mods_report_failure reads last_error again after the rollback, or
        // falls back to the generic sentence.
        if (kept.empty()) mods_report_failure(m);
        else set_message(m, kept.c_str());
        return false;
    }
    set_message(m, on ? "All mod features enabled. Changes apply on PLAY." : "All mod features disabled. Changes apply on PLAY.");
    return true;
}

namespace {

void install_button(LauncherModel* m, const char* label_word) {
    const ModHostOps* t = table(m);
    // An empty or absent extension or dialog label falls back to the defaults. For example, the
    // button then reads "Install .corbmod" and filters on "*.corbmod".
    const char* ext = t->package_extension && t->package_extension[0] ? t->package_extension : ".corbmod";
    const char* filter = t->package_dialog_label && t->package_dialog_label[0] ? t->package_dialog_label
                                                                               : "Corbinate mod package (.corbmod)";
    char label[96];
    std::snprintf(label, sizeof label, "%s %s", label_word, ext);
    if (!ImGui::Button(label)) return;
    // The picker calls back after this frame. The callback therefore looks the table up again from
    // m rather than capturing this frame's pointer. A null path means the dialog was closed
    // without a choice.
    picker_request_open(
        "Install Mod Package", {std::string("*") + ext}, filter,
        [m](const char* path) {
            if (!path) return;
            const ModHostOps* ops = table(m);
            if (ops->install_package && ops->install_package(ops->user, path))
                set_message(m, "Package installed. Changes apply when you press PLAY.");
            else
                mods_report_failure(m);
        },
        launcher_game_path(m));
}

void search_field(LauncherModel* m, const char* hint) {
    // With a narrow window the field takes whatever width remains. Otherwise it is held at 300
    // pixels.
    ImGui::SetNextItemWidth(std::min(300.0f, ImGui::GetContentRegionAvail().x));   // a narrow window's row ends at its edge
    emoji_text_field("##mod_search", hint, m->mods_search, sizeof m->mods_search);
}

void open_link(const char* label, const char* url) {
    // The path is opened only when the link is clicked and the url is not empty. An empty url
    // still draws a link that does nothing.
    if (imgui_compat::text_link(label) && url && url[0]) platform_open_path(url);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Option editors
//-----------------------------------------------------------------------------

int64_t mod_option_integer_value(const ModOptionInfo& o) {
    // The option's value text is read as a decimal integer. Empty text, trailing characters or an
    // out-of-range number give the minimum, and the result is then clamped. For example, with min
    // 0 and max 100, "12abc" gives 0 and "500" gives 100. If max is below min, the lower clamp
    // runs last, so the result is min.
    const char* text = o.current_value;
    char* end = nullptr;
    // errno is reset so that an ERANGE left over from an earlier call is not mistaken for this
    // parse's.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (!text[0] || *end || errno == ERANGE) v = o.min;
    int64_t value = v;
    if (value > o.max) value = o.max;
    if (value < o.min) value = o.min;
    return value;
}

int64_t mod_option_integer_commit(const ModOptionInfo& o, int64_t typed) {
    // A step of zero or less acts as 1.
    const int64_t step = o.step > 0 ? o.step : 1;
    // std::max(o.min, o.max) keeps the clamp's upper bound from falling below its lower bound,
    // which std::clamp requires.
    int64_t v = std::clamp(typed, o.min, std::max(o.min, o.max));
    // Steps count from the minimum; an odd value moves down to the step below.
    v = o.min + (v - o.min) / step * step;
    return v;
}

namespace {

// The number an integer editor shows between frames. Without it, each frame would reload the
// host's text and undo what the player is typing.
struct integer_field {
    std::string source;   // the value text the field was loaded from
    int64_t value;
};
// Entries are keyed by the decimal ImGui ID of each editor.
std::map<std::string, integer_field> integer_fields;
// Only one text field at a time owns the shared buffer. Its ImGui ID is stored here as text.
std::string text_field_id;   // the text field under edit
// The buffer that the field under edit types into across frames. Its 128 bytes match the value
// buffers the callers pass in.
char text_field[128];

// Draws the label at the left and places the next widget at x 260 with width 230. The choice, text
// and integer editors use it. The checkbox draws its own label.
void option_label(const ModOptionInfo& o) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(shown_text(o.label).c_str());
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
}

}  // namespace

bool draw_mod_option_integer(const ModOptionInfo& o, char* out, size_t size) {
    // GetID folds in the ID stack, so the package, feature and option IDs pushed by the callers
    // give each option its own entry.
    const std::string key = std::to_string(ImGui::GetID("##integer"));
    integer_field& field = integer_fields[key];
    // While the player types, the host text stays the same and the typed number is kept. After a
    // commit the host text changes, so the entry reloads from it on the next frame.
    if (field.source != o.current_value) {
        field.source = o.current_value;
        field.value = mod_option_integer_value(o);
    }
    option_label(o);
    const int64_t step = o.step > 0 ? o.step : 1;
    bool commit = false;
    // A step button commits at once (it is no longer active when it reports
    // the change); typing waits for the field to be left.
    if (ImGui::InputScalar("##integer", ImGuiDataType_S64, &field.value, &step, &step, "%" PRId64))
        commit = !ImGui::IsItemActive();
    // This is true when Enter ends the edit or focus leaves an edited field.
    if (ImGui::IsItemDeactivatedAfterEdit()) commit = true;
    if (!commit) return false;
    // The committed number is snapped to the range and step, and written back into the cache. The
    // decimal text goes to out for the caller to send.
    field.value = mod_option_integer_commit(o, field.value);
    std::snprintf(out, size, "%" PRId64, field.value);
    return true;
}

bool draw_mod_option_text(const ModOptionInfo& o, char* out, size_t size) {
    option_label(o);
    const std::string id = std::to_string(ImGui::GetID("##text"));
    if (text_field_id != id) std::snprintf(text_field, sizeof text_field, "%s", o.current_value);
    // Only the field that owns the shared buffer edits it. Every other text field shows a fresh
    // local copy of the host value each frame.
    char* buffer = text_field_id == id ? text_field : nullptr;
    char shown[128];
    if (!buffer) {
        std::snprintf(shown, sizeof shown, "%s", o.current_value);
        buffer = shown;
    }
    // The length 128 matches both text_field and shown.
    emoji_text_field("##text", nullptr, buffer, 128);
    // On the activation frame the buffer is still the local copy. Its contents move into the
    // shared buffer, which the following frames edit.
    if (ImGui::IsItemActivated()) {
        text_field_id = id;
        std::snprintf(text_field, sizeof text_field, "%s", buffer);
    }
    // Clearing the owner before returning frees the shared buffer, so the next text field
    // activated can take it.
    if (ImGui::IsItemDeactivated() && text_field_id == id) {
        const bool edited = ImGui::IsItemDeactivatedAfterEdit();
        text_field_id.clear();
        if (edited) {
            std::snprintf(out, size, "%s", buffer);
            return true;
        }
    }
    return false;
}

namespace {

// One option's editor; true with the new value text when the player changed it.
bool option_editor(const ModOptionInfo& o, const std::function<bool(int, ModChoiceInfo*)>& read_choice, char* value,
                   size_t size) {
    bool commit = false;
    // Read-only options are drawn but cannot be used. The final return refuses their commits as
    // well.
    ImGui::BeginDisabled(o.read_only != 0);
    if (o.type == 0) {
        // Only the exact text "true" counts as checked. A checked box sends "true" and an
        // unchecked one "false".
        bool checked = std::strcmp(o.current_value, "true") == 0;
        if (ImGui::Checkbox(shown_text(o.label).c_str(), &checked)) {
            std::snprintf(value, size, "%s", checked ? "true" : "false");
            commit = true;
        }
    } else if (o.type == 1) {
        // Choices are read again on every frame. One that cannot be read is zeroed, so it appears
        // with empty value and label.
        std::vector<ModChoiceInfo> choices(size_t(std::max(o.choice_count, 0)));
        const char* preview = o.current_value;
        for (int i = 0; i < o.choice_count; ++i) {
            ModChoiceInfo& c = choices[size_t(i)];
            if (!read_choice(i, &c)) std::memset(&c, 0, sizeof c);
            // The preview is the matching choice's label, or its value when the label is empty.
            // When no choice matches, the raw current value is shown.
            if (!std::strcmp(c.value, o.current_value)) preview = c.label[0] ? c.label : c.value;
        }
        option_label(o);
        if (ImGui::BeginCombo("##choice", shown_text(preview).c_str())) {
            for (const ModChoiceInfo& c : choices) {
                const bool current = !std::strcmp(c.value, o.current_value);
                // Choices are keyed by value, so two choices with the same label still get
                // distinct IDs.
                ImGui::PushID(c.value);
                if (ImGui::Selectable(shown_text(c.label[0] ? c.label : c.value).c_str(), current)) {
                    std::snprintf(value, size, "%s", c.value);
                    commit = true;
                }
                if (current) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    } else if (o.type == 3) {
        commit = draw_mod_option_text(o, value, size);
    } else {
        commit = draw_mod_option_integer(o, value, size);
    }
    // The tooltip belongs to the last item drawn: the checkbox, the combo, or the text or integer
    // field. AllowWhenDisabled keeps it working on read-only options.
    if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::TextUnformatted(shown_text(o.description).c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::EndDisabled();
    return commit && !o.read_only;
}

}  // namespace

// The read lambda reports false when the host has no get_choice. Choices then come out zeroed.
// set_option_value is called without a test because this runs only from the Features tab, which
// has_feature_slots gates.
void draw_mod_option(LauncherModel* m, const ModFeatureInfo& f, const ModOptionInfo& o) {
    const ModHostOps* t = table(m);
    ImGui::PushID(o.id);
    char value[128] = "";
    const auto read = [&](int i, ModChoiceInfo* out) {
        return t->get_choice && t->get_choice(t->user, f.package_id, f.feature_id, o.id, i, out);
    };
    if (option_editor(o, read, value, sizeof value) &&
        !t->set_option_value(t->user, f.package_id, f.feature_id, o.id, value))
        mods_report_failure(m);
    ImGui::PopID();
}

void draw_mod_package_option(LauncherModel* m, const ModPackageInfo& p, const ModOptionInfo& o) {
    const ModHostOps* t = table(m);
    // No editor is drawn at all when the host cannot store package options.
    if (!t->set_package_option) return;
    ImGui::PushID(o.id);
    char value[128] = "";
    const auto read = [&](int i, ModChoiceInfo* out) {
        return t->get_package_option_choice && t->get_package_option_choice(t->user, p.id, o.id, i, out);
    };
    if (option_editor(o, read, value, sizeof value) && !t->set_package_option(t->user, p.id, o.id, value))
        mods_report_failure(m);
    ImGui::PopID();
}

namespace {

// The next text on this line when it fits there, else on the next line.
void same_line_if_fits(const char* text) {
    // The test runs after SameLine, so the available width is what remains beside the previous
    // item. Text wider than that starts a new line.
    ImGui::SameLine();
    if (ImGui::CalcTextSize(text).x > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
}

}  // namespace

// The author text is split into plain runs and links. Each round finds the earliest place where
// any link label occurs in what remains. For example, with "Ann and Bob" and links for Bob and
// Ann, "Ann" becomes a link, " and " is drawn muted, then "Bob" becomes a link. At most 8 links
// are read, and there are at most as many rounds as links.
void draw_mod_byline(const char* author, const ModAuthorLink* links, int count, const LauncherTheme* theme) {
    const ImVec4 muted = theme_color(theme, COL_MUTED);
    ImGui::TextColored(muted, "by: ");
    std::string rest = shown_text(author);
    count = std::clamp(count, 0, 8);
    for (int used = 0; used < count && !rest.empty(); ++used) {
        size_t at = std::string::npos;
        int which = -1;
        for (int i = 0; i < count; ++i) {
            if (!links[i].label[0]) continue;
            // npos is never less than the starting npos, so a label not found is ignored. When two
            // labels start at the same place, the lower index wins.
            const size_t p = rest.find(links[i].label);
            if (p < at) at = p, which = i;
        }
        if (which < 0) break;
        if (at > 0) {
            ImGui::SameLine(0, 0);
            ImGui::TextColored(muted, "%s", rest.substr(0, at).c_str());
        }
        ImGui::SameLine(0, 0);
        // The same label can be linked twice, so each round gets its own ID.
        ImGui::PushID(used);
        open_link(links[which].label, links[which].url);
        ImGui::PopID();
        // Drawing resumes just after the linked label.
        rest = rest.substr(at + std::strlen(links[which].label));
    }
    if (!rest.empty()) {
        ImGui::SameLine(0, 0);
        ImGui::PushTextWrapPos(0);   // a long name wraps at the panel's edge
        ImGui::TextColored(muted, "%s", rest.c_str());
        ImGui::PopTextWrapPos();
    }
}

void draw_mod_issues(LauncherModel* m, const LauncherTheme* theme, const ModFeatureInfo& f) {
    const ModHostOps* t = table(m);
    // The status is always shown. It is in the warning colour when the feature needs attention.
    ImGui::TextColored(theme_color(theme, f.needs_attention ? COL_WARNING : COL_MUTED), "%s", f.status);
    if (!t->issue_count || !t->get_issue) return;
    // The Validation heading appears only when the host reports at least one issue.
    const int32_t n = t->issue_count(t->user, f.package_id, f.feature_id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::TextColored(theme_color(theme, COL_GLOW), "Validation");
    ImGui::Separator();
    for (int32_t i = 0; i < n; ++i) {
        ModIssueInfo issue;
        // An issue that cannot be read is skipped.
        if (!t->get_issue(t->user, f.package_id, f.feature_id, i, &issue)) continue;
        ImGui::PushTextWrapPos(0);
        // Issues of kind 2 are drawn in the warning colour, and every other kind muted.
        ImGui::TextColored(theme_color(theme, issue.kind == 2 ? COL_WARNING : COL_MUTED), "%s", issue.message);
        if (issue.key[0]) ImGui::Text("Resource: %s", issue.key);
        if (issue.other_package_id[0] || issue.other_feature_id[0])
            ImGui::Text("Also involved: %s%s%s", issue.other_package_id, issue.other_feature_id[0] ? " / " : "",
                        issue.other_feature_id);
        ImGui::PopTextWrapPos();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Features tab
//-----------------------------------------------------------------------------

namespace {

void stability_badge(const ModFeatureInfo& f, const LauncherTheme* theme) {
    // Only stability codes 1 and 2 get a badge. The short tag stays narrow in the list row, and
    // the full word and explanation go in its tooltip.
    if (f.stability != 1 && f.stability != 2) return;
    ImGui::SameLine();
    ImGui::TextColored(theme_color(theme, f.stability == 1 ? COL_WARNING : COL_ACCENT), f.stability == 1 ? "EXP" : "DEV");
    const std::string tip = std::string(f.stability == 1 ? "EXPERIMENTAL" : "DEVELOPER") + "\n" + stability_explanation(f.stability);
    imgui_compat::item_tooltip(tip.c_str());
}

void feature_row(LauncherModel* m, const LauncherTheme* theme, const ModFeatureInfo& f, int index) {
    const ModHostOps* t = table(m);
    // Both IDs are pushed, so one feature id used by two packages still gives two distinct rows.
    ImGui::PushID(f.feature_id);
    ImGui::PushID(f.package_id);
    bool enabled = f.enabled != 0;
    // A successful change clears the mods message. A refusal shows the host's error instead.
    if (ImGui::Checkbox("##enabled", &enabled)) {
        if (t->set_feature_enabled(t->user, f.package_id, f.feature_id, enabled)) m->mods_message[0] = 0;
        else mods_report_failure(m);
    }
    // The tooltip follows this frame's snapshot of the feature, not the click just made.
    imgui_compat::item_tooltip((std::string(f.enabled ? "Disable " : "Enable ") + f.name).c_str());
    if (f.needs_attention) {
        ImGui::SameLine();
        ImGui::TextColored(theme_color(theme, COL_WARNING), "!");
        imgui_compat::item_tooltip(f.status);
    }
    stability_badge(f, theme);
    ImGui::SameLine();
    // Names from packages: emoji as pictures, a name too long for the row cut with an ellipsis.
    const float room = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().FramePadding.x;
    // The version stays whole: the package name before it gives way.
    const std::string version = f.version[0] ? std::string("  ") + f.version : std::string();
    // For example, with 200 pixels of room and a 30-pixel version, the package name is cut to fit
    // 170 pixels.
    const float package_room = std::max(0.0f, room - ImGui::CalcTextSize(version.c_str()).x);
    const std::string from =
        text_fit_end(shown_text(f.package_name[0] ? f.package_name : f.package_id).c_str(), package_room) + version;
    // The row has two lines, the feature name and then the package with its version. A height of
    // 44 holds both.
    char text[1200];
    std::snprintf(text, sizeof text, "%s\n%s", text_fit_end(shown_text(f.name).c_str(), room).c_str(),
                  text_fit_end(from.c_str(), room).c_str());
    // The selection stores the host index, not the position in the sorted list.
    if (ImGui::Selectable(text, m->mods_feature_index == index, 0, ImVec2(0, 44))) m->mods_feature_index = index;
    ImGui::PopID();
    ImGui::PopID();
}

void feature_files(LauncherModel* m, const LauncherTheme* theme, const ModFeatureInfo& f) {
    const ModHostOps* t = table(m);
    // Without all three file slots, the Files block is not drawn at all.
    if (!t->file_count || !t->get_file || !t->set_file) return;
    const int32_t n = t->file_count(t->user, f.package_id, f.feature_id);
    if (n <= 0) return;
    ImGui::Separator();
    ImGui::TextColored(theme_color(theme, COL_GLOW), "Files");
    for (int32_t i = 0; i < n; ++i) {
        ModFileInfo file;
        if (!t->get_file(t->user, f.package_id, f.feature_id, i, &file)) continue;
        ImGui::PushID(file.id);
        if (file.required) ImGui::TextUnformatted(shown_text(file.label).c_str());
        else ImGui::Text("%s %s", shown_text(file.label).c_str(), "(optional)");
        if (file.description[0]) {
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(shown_text(file.description).c_str());
            ImGui::PopTextWrapPos();
        }
        // A verified file is shown in the accent colour. A chosen but unverified path, or a
        // required file, is shown as a warning. An optional file with nothing chosen is muted.
        const int colour = file.verified ? COL_ACCENT : (file.path[0] || file.required) ? COL_WARNING : COL_MUTED;
        ImGui::TextColored(theme_color(theme, colour), "%s", file.status[0] ? file.status : "Not selected");
        if (file.path[0]) {
            ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", file_name_of(file.path));
            imgui_compat::item_tooltip(file.path);
        }
        // The kinds "directory" and "folder" get a folder picker. Every other kind gets a file
        // picker.
        const bool folder = !std::strcmp(file.kind, "directory") || !std::strcmp(file.kind, "folder");
        const char* label = folder ? (file.path[0] ? "Change folder" : "Select folder")
                                   : (file.path[0] ? "Change file" : "Select file");
        // The picker calls back after this frame, when f and file are gone, so their ids and label
        // are copied into the callback.
        const std::string package = f.package_id, feature = f.feature_id, resource = file.id, name = file.label;
        auto done = [m, package, feature, resource, name](const char* path) {
            // A null path means the picker was closed without a choice.
            if (!path) return;
            const ModHostOps* ops = table(m);
            if (!ops->set_file(ops->user, package.c_str(), feature.c_str(), resource.c_str(), path)) {
                mods_report_failure(m);
                return;
            }
            char text[256];
            std::snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", name.c_str());
            set_message(m, text);
        };
        if (ImGui::Button(label)) {
            if (folder) {
                picker_request_folder(file.label, done, launcher_game_path(m));
            } else {
                std::vector<std::string> patterns;
                std::string list = file.patterns;
                // The comma list is split and each piece trimmed of spaces. For example, " *.bin,
                // *.rom ,," gives "*.bin" and "*.rom". Empty pieces are dropped.
                for (size_t start = 0; start < list.size();) {
                    size_t end = list.find(',', start);
                    if (end == std::string::npos) end = list.size();
                    std::string p = list.substr(start, end - start);
                    p.erase(0, p.find_first_not_of(' '));
                    p.erase(p.find_last_not_of(' ') + 1);
                    if (!p.empty()) patterns.push_back(p);
                    start = end + 1;
                }
                picker_request_open(file.label, patterns, file.filter_label, done, launcher_game_path(m));
            }
        }
        // Only an optional file that has a path gets Clear. It sends an empty path for that
        // resource.
        if (!file.required && file.path[0]) {
            ImGui::SameLine();
            if (ImGui::Button("Clear selection")) {
                if (t->set_file(t->user, f.package_id, f.feature_id, file.id, "")) {
                    char text[256];
                    std::snprintf(text, sizeof text, "%s selection cleared. Changes apply on PLAY.", file.label);
                    set_message(m, text);
                } else {
                    mods_report_failure(m);
                }
            }
        }
        ImGui::PopID();
    }
}

// The heading over a run of options of one group, drawn where the group
// changes ("Configuration" for options without one).
struct option_group_heading {
    bool first = true;
    std::string group;
    void draw(const LauncherTheme* theme, const ModOptionInfo& o) {
        if (!first && group == o.group) return;
        first = false;
        group = o.group;
        ImGui::Spacing();
        ImGui::TextColored(theme_color(theme, COL_GLOW), "%s", o.group[0] ? shown_text(o.group).c_str() : "Configuration");
        ImGui::Separator();
    }
};

void feature_options(LauncherModel* m, const LauncherTheme* theme, const ModFeatureInfo& f) {
    const ModHostOps* t = table(m);
    option_group_heading heading;
    // option_count comes from this frame's snapshot of the feature. Options that cannot be read
    // are skipped.
    for (int32_t i = 0; i < f.option_count; ++i) {
        ModOptionInfo o;
        if (!t->get_option(t->user, f.package_id, f.feature_id, i, &o)) continue;
        heading.draw(theme, o);
        draw_mod_option(m, f, o);
    }
}

// The detail panel runs top to bottom: header, byline, source link, stability note, description,
// camera section, files, validation, then options.
void feature_detail(LauncherModel* m, const LauncherTheme* theme, const ModFeatureInfo& f) {
    // A narrow panel wraps the header at word ends, and a word that would not fit beside the name starts a line.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "%s", shown_text(f.name).c_str());
    if (f.stability == 1 || f.stability == 2) {
        const char* badge = f.stability == 1 ? "EXPERIMENTAL" : "DEVELOPER";
        same_line_if_fits(badge);
        ImGui::TextColored(theme_color(theme, f.stability == 1 ? COL_WARNING : COL_ACCENT), "%s", badge);
    }
    if (f.group[0]) {
        const std::string group = shown_text(f.group);
        same_line_if_fits(group.c_str());
        ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", group.c_str());
    }
    // The package name is used when present, otherwise the package id. The version follows after a
    // space when there is one.
    ImGui::Text("From %s%s%s", shown_text(f.package_name[0] ? f.package_name : f.package_id).c_str(), f.version[0] ? " " : "",
                f.version);
    ImGui::PopTextWrapPos();
    if (f.author[0]) draw_mod_byline(f.author, f.author_links, f.author_link_count, theme);
    if (f.source_url[0]) {
        ImGui::TextUnformatted("Source: ");
        ImGui::SameLine(0, 0);
        open_link(f.source_label[0] ? f.source_label : "Project page", f.source_url);
    }
    ImGui::PushTextWrapPos(0);
    if (f.stability == 1 || f.stability == 2)
        ImGui::TextColored(theme_color(theme, f.stability == 1 ? COL_WARNING : COL_ACCENT), "%s",
                           stability_explanation(f.stability));
    ImGui::TextUnformatted(shown_text(f.description).c_str());
    // The camera bindings live in another program's binding file; under
    // host-managed bindings the controller page has no card to review them.
    if (f.camera_controls && !m->desc.host_managed_bindings) {
        ImGui::Separator();
        ImGui::TextColored(theme_color(theme, COL_GLOW), "3D camera controls");
        ImGui::TextUnformatted(f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                                           "bindings before playing."
                                         : "Enable this feature to expose its camera bindings on the Controller page.");
        // The button appears only when the feature is enabled, matching the text above it.
        if (f.enabled && ImGui::Button("Review Camera Bindings")) launcher_open_controller_page(m, 0);
    }
    ImGui::PopTextWrapPos();
    feature_files(m, theme, f);
    draw_mod_issues(m, theme, f);
    feature_options(m, theme, f);
}

}  // namespace

// Features are read again from the host every frame. A change made this frame therefore shows on
// the next one.
void draw_mod_features(LauncherModel* m, const LauncherTheme* theme) {
    const ModHostOps* t = table(m);
    install_button(m, "Install");
    ImGui::SameLine();
    if (ImGui::Button("Enable all")) mods_enable_all(m, true);
    imgui_compat::item_tooltip("Enable every installed mod feature");
    ImGui::SameLine();
    if (ImGui::Button("Disable all")) mods_enable_all(m, false);
    imgui_compat::item_tooltip("Disable every installed mod feature");
    ImGui::SameLine();
    search_field(m, "Search features, groups, packages...");
    if (m->mods_message[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", m->mods_message);
        ImGui::PopTextWrapPos();
    }

    const std::vector<ModFeatureInfo> features = read_features(t);
    const int count = int(features.size());
    int visible = 0;
    const std::vector<int> list = mod_feature_list(t, features.data(), count, m->mods_search, &visible);
    // The stored selection is normalised before the list is drawn, so the highlighted row and the
    // detail panel agree.
    m->mods_feature_index = mod_feature_selection(t, features.data(), count, list, m->mods_feature_index);

    imgui_compat::begin_child("##mod_feature_list", ImVec2(330, 0), true);
    if (list.empty()) {
        // A nonzero visible count means features exist but the search hid them all.
        ImGui::TextColored(theme_color(theme, COL_MUTED), visible ? "No matching features." : "No mod features installed.");
    }
    bool open = true;
    for (size_t k = 0; k < list.size(); ++k) {
        const ModFeatureInfo& f = features[size_t(list[k])];
        // The list is sorted by group first, so each group forms one run, and a header starts
        // where the group changes.
        if (k == 0 || std::strcmp(f.group, features[size_t(list[k - 1])].group) != 0) {
            // While a search is active, every header is forced open so matches are not hidden in a
            // collapsed group.
            if (m->mods_search[0]) ImGui::SetNextItemOpen(true);
            // The position keeps header IDs distinct. For example, an empty group and one named
            // "General" both read "General".
            ImGui::PushID(int(k));
            open = ImGui::CollapsingHeader(f.group[0] ? f.group : "General", ImGuiTreeNodeFlags_DefaultOpen);
            ImGui::PopID();
        }
        // The open state of the last header applies to every row of its group.
        if (open) feature_row(m, theme, f, list[k]);
    }
    ImGui::EndChild();
    ImGui::SameLine();
    imgui_compat::begin_child("##mod_feature_detail", ImVec2(0, 0), true);
    const int s = m->mods_feature_index;
    // The index is checked again because mod_feature_selection can return one that fails
    // mod_feature_in_match when no feature passes it.
    if (s >= 0 && s < count && mod_feature_in_match(t, &features[size_t(s)])) feature_detail(m, theme, features[size_t(s)]);
    else ImGui::TextColored(theme_color(theme, COL_MUTED), "Install or select a feature to configure it.");
    ImGui::EndChild();
}

//-----------------------------------------------------------------------------
// [SECTION] Installed packages tab
//-----------------------------------------------------------------------------

namespace {

// The Remove buttons open the dialog on one frame and remove_dialog acts on later frames. What to
// remove is therefore kept here, as copied strings, between those frames.
struct pending_removal {
    std::string id, name, version;
} removal;

void package_versions(LauncherModel* m, const ModPackageInfo& p) {
    const ModHostOps* t = table(m);
    if (!t->version_count || !t->get_version || !t->select_version) return;
    const int32_t n = t->version_count(t->user, p.id);
    // The version combo appears only when two or more versions are installed. The loaded version
    // is shown as selected.
    if (n < 2) return;
    std::vector<ModVersionInfo> versions(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        if (!t->get_version(t->user, p.id, i, &versions[size_t(i)])) std::memset(&versions[size_t(i)], 0, sizeof versions[0]);
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", p.version)) {
        for (const ModVersionInfo& v : versions) {
            if (ImGui::Selectable(v.version, v.loaded != 0) && !t->select_version(t->user, p.id, v.version))
                mods_report_failure(m);
        }
        ImGui::EndCombo();
    }
    imgui_compat::item_tooltip("Select an installed version (rollback)");
}

void remove_dialog(LauncherModel* m) {
    const ModHostOps* t = table(m);
    // ImGui matches the popup name against the current ID stack, so each caller runs this in the
    // scope where it opened the popup.
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Remove %s %s from this installation?", shown_text(removal.name.c_str()).c_str(), removal.version.c_str());
        if (ImGui::Button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        if (ImGui::Button("Remove", ImVec2(110, 0))) {
            if (t->remove_version && t->remove_version(t->user, removal.id.c_str(), removal.version.c_str())) {
                // Stepping the selection back one keeps it in range when the last package goes.
                // draw_mod_packages checks it again on the next frame.
                if (m->mods_package_index > 0) --m->mods_package_index;
                set_message(m, "");   // a refusal that named the removed package no longer holds
            } else {
                mods_report_failure(m);
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace

void draw_mod_packages(LauncherModel* m, const LauncherTheme* theme) {
    const ModHostOps* t = table(m);
    if (!t->package_count || !t->get_package) return;
    // In features mode the per-package Enabled checkbox and the package options are left out.
    // Those belong to the Features tab.
    const bool features_mode = has_feature_slots(t);
    install_button(m, "Install");
    ImGui::SameLine();
    search_field(m, "Search mods and options...");
    if (m->mods_message[0]) {
        ImGui::SameLine();
        ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", m->mods_message);
    }

    const int32_t n = t->package_count(t->user);
    std::vector<ModPackageInfo> packages(size_t(std::max(n, 0)));
    std::vector<int> list;
    for (int32_t i = 0; i < n; ++i) {
        if (!t->get_package(t->user, i, &packages[size_t(i)])) continue;
        // A package is listed only if mod_lobby_entry_present accepts its id and the search
        // matches it. Packages that cannot be read are left out.
        if (mod_lobby_entry_present(t, packages[size_t(i)].id) && mod_package_matches(m->mods_search, packages[size_t(i)]))
            list.push_back(i);
    }
    // A selection that is no longer listed moves to the first listed package. With an empty list
    // it is left as it is.
    if (!list.empty() && std::find(list.begin(), list.end(), m->mods_package_index) == list.end())
        m->mods_package_index = list.front();

    imgui_compat::begin_child("##mod_list", ImVec2(300, 0), true);
    for (int i : list) {
        const ModPackageInfo& p = packages[size_t(i)];
        // A package name too long for the list is cut with an ellipsis; its emoji show as pictures.
        const std::string name =
            text_fit_end(shown_text(p.name).c_str(), ImGui::GetContentRegionAvail().x - ImGui::GetStyle().FramePadding.x);
        char text[1200];
        if (features_mode) std::snprintf(text, sizeof text, "%s\n%s", name.c_str(), p.version);
        else std::snprintf(text, sizeof text, "%s\n%s  %s", name.c_str(), p.version, p.enabled ? "[enabled]" : "[disabled]");
        ImGui::PushID(i);
        // The selection stores the host index of the package, not its row.
        if (ImGui::Selectable(text, m->mods_package_index == i, 0, ImVec2(0, 52))) m->mods_package_index = i;
        if (p.needs_attention) ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", p.status);
        ImGui::PopID();
    }
    if (list.empty()) ImGui::TextColored(theme_color(theme, COL_MUTED), "No matching packages.");
    ImGui::EndChild();
    ImGui::SameLine();
    imgui_compat::begin_child("##mod_detail", ImVec2(0, 0), true);
    const int s = m->mods_package_index;
    // The dialog is still drawn on this early return, so a removal popup that is already open
    // keeps working.
    if (list.empty() || s < 0 || s >= n) {
        ImGui::TextColored(theme_color(theme, COL_MUTED), "Install or select a package to configure it.");
        ImGui::EndChild();
        remove_dialog(m);
        return;
    }
    const ModPackageInfo& p = packages[size_t(s)];
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_color(theme, COL_ACCENT), "%s", shown_text(p.name).c_str());
    // The version sits beside the name when it fits, and on its own line otherwise.
    same_line_if_fits(p.version);
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", p.version);
    ImGui::PopTextWrapPos();
    if (p.author[0]) draw_mod_byline(p.author, p.author_links, p.author_link_count, theme);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(shown_text(p.description).c_str());
    ImGui::PopTextWrapPos();
    if (p.source_url[0]) {
        ImGui::TextUnformatted("Source: ");
        ImGui::SameLine(0, 0);
        open_link(p.source_label[0] ? p.source_label : "Project page", p.source_url);
    }
    if (p.license[0]) ImGui::Text("License: %s", p.license);
    if (!features_mode && t->set_package_enabled) {
        bool enabled = p.enabled != 0;
        if (ImGui::Checkbox("Enabled", &enabled) && !t->set_package_enabled(t->user, p.id, enabled)) mods_report_failure(m);
    }
    package_versions(m, p);
    if (p.removable && ImGui::Button("Remove")) {
        // The id, name and version are copied, so the dialog text outlives this frame's package
        // list.
        removal = {p.id, p.name, p.version};
        ImGui::OpenPopup("Remove mod package?");
    }
    remove_dialog(m);
    if (!features_mode && t->get_package_option) {
        ImGui::Separator();
        option_group_heading heading;
        for (int32_t i = 0; i < p.option_count; ++i) {
            ModOptionInfo o;
            if (!t->get_package_option(t->user, p.id, i, &o)) continue;
            // A search also filters the package's options. A probe copy of the package takes the
            // option's label as its name and the option's description and group as its
            // description. The package id and author stay in the probe, so a search that matches
            // either of them shows every option.
            if (m->mods_search[0]) {
                ModPackageInfo probe = p;
                std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
                const std::string words = std::string(o.description) + " " + o.group;
                std::snprintf(probe.description, sizeof probe.description, "%s", words.c_str());
                if (!mod_package_matches(m->mods_search, probe)) continue;
            }
            heading.draw(theme, o);
            draw_mod_package_option(m, p, o);
        }
    }
    ImGui::EndChild();
}

//-----------------------------------------------------------------------------
// [SECTION] View, ROM PATCH section and the commit before PLAY
//-----------------------------------------------------------------------------

void draw_rom_patch_section(LauncherModel* m, const LauncherTheme* theme) {
    // The section is drawn only when the description offers a ROM patch.
    if (!m || !m->desc.rom_patch_offered) return;
    imgui_compat::begin_child("##rom_patch", ImVec2(0, 170), true);
    draw_section_header("ROM PATCH");
    bool on = m->settings.rom_patch_on != 0;
    if (ImGui::Checkbox("Enable ROM patch", &on)) launcher_toggle_rom_patch(m);
    // For example, in an 800-pixel region the Browse button starts at 627, so Browse (95), the gap
    // (8) and Clear (70) end at the right edge.
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
    if (ImGui::Button("Browse...", ImVec2(95, 28))) {
        // Only .ips, .ips32 and .bps files are offered. A null path means the picker was closed,
        // and the setting is left unchanged.
        picker_request_open("Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                            [m](const char* path) {
                                if (path) launcher_set_rom_patch_path(m, path);
                            },
                            launcher_game_path(m));
    }
    ImGui::SameLine(0, 8);
    const bool chosen = m->settings.rom_patch_path[0] != 0;
    ImGui::BeginDisabled(!chosen);
    if (ImGui::Button("Clear", ImVec2(70, 28))) launcher_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    // The path is cut with an ellipsis to the remaining width. The full path is in the tooltip.
    text_fit_ellipsis(chosen ? m->settings.rom_patch_path : "No patch selected", ImGui::GetContentRegionAvail().x, shown,
                      sizeof shown);
    ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", shown);
    if (chosen) imgui_compat::item_tooltip(m->settings.rom_patch_path);
    if (m->desc.rom_patch_text && m->desc.rom_patch_text[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(m->desc.rom_patch_text);
        ImGui::PopTextWrapPos();
    }
    if (m->patch_status[0]) ImGui::TextColored(theme_color(theme, COL_GLOW), "%s", m->patch_status);
    ImGui::EndChild();
}

void draw_mods_view(LauncherModel* m, const LauncherTheme* theme) {
    if (!m) return;
    const ModHostOps* t = table(m);
    // Without a mod table only the ROM PATCH section is drawn, and that too only when it is
    // offered.
    if (!t) {
        draw_rom_patch_section(m, theme);
        return;
    }
    if (m->desc.rom_patch_offered) {
        draw_rom_patch_section(m, theme);
        ImGui::Dummy(ImVec2(0, 8));
    }
    // Both failed-package slots are required, or the block is skipped.
    const int32_t failed = t->failed_package_count && t->get_failed_package ? t->failed_package_count(t->user) : 0;
    if (failed > 0) {
        char title[96];
        std::snprintf(title, sizeof title, failed == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded",
                      failed);
        if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
            ImGui::TextColored(theme_color(theme, COL_MUTED),
                               "These are not installed. Fix the manifest and restart, or remove the package.");
            for (int32_t i = 0; i < failed; ++i) {
                ModIssueInfo issue;
                if (!t->get_failed_package(t->user, i, &issue)) continue;
                ImGui::TextColored(theme_color(theme, COL_WARNING), "%s", issue.message);
                ImGui::PushTextWrapPos(0);
                ImGui::TextUnformatted(issue.key);
                ImGui::PopTextWrapPos();
                // The folder the scan left out can go from here, as an installed version can.
                ImGui::PushID(i);
                // The Remove button is offered only when the host can remove versions.
                const bool remove = t->remove_version && ImGui::Button("Remove");
                ImGui::PopID();
                if (remove) {
                    // The issue record's other_package_id serves as both the id and the shown
                    // name, and its other_feature_id as the version.
                    removal = {issue.other_package_id, issue.other_package_id, issue.other_feature_id};
                    ImGui::OpenPopup("Remove mod package?");
                }
            }
            remove_dialog(m);
        }
        ImGui::Separator();
        ImGui::Spacing();
    }
    // Without feature slots there is no Features tab, and the packages tab is forced.
    if (has_feature_slots(t)) {
        if (ImGui::RadioButton("Features", m->mods_tab == 0)) m->mods_tab = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton("Installed packages", m->mods_tab == 1)) m->mods_tab = 1;
        ImGui::Spacing();
    } else {
        m->mods_tab = 1;
    }
    if (m->mods_tab == 0) draw_mod_features(m, theme);
    else draw_mod_packages(m, theme);
}

bool mods_apply_before_play(LauncherModel* m) {
    const ModHostOps* t = table(m);
    // A host without a commit slot lets PLAY go ahead unchanged.
    if (!t || !t->commit) return true;
    // The commit receives the path from launcher_play_path. On failure the host error goes to the
    // mods message and false is returned.
    if (t->commit(t->user, launcher_play_path(m))) return true;
    mods_report_failure(m);
    return false;
}
