// The first-run setup wizard of hosts that ask for one: the build-tools
// stage, the BIOS / game / generate stage, the progress modal of a running
// job, the disc list of a multi-disc game and the disc verdict panel that the
// game card of disc-based profiles shares.
//
// Index
//   [SECTION] Shared helpers
//   [SECTION] The build-tools stage
//   [SECTION] The BIOS, game and generate stage
//   [SECTION] Platform ids and fitted text
//   [SECTION] Progress modal, disc list and disc verdict
//   [SECTION] The wizard
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/pages/pages.h"
#include "launcher/services/picker.h"
#include "platform/imgui/imgui_compat.h"

//-----------------------------------------------------------------------------
// [SECTION] Shared helpers
//-----------------------------------------------------------------------------

namespace {

// These pages are passed to platform_open_path by the text links in the tools stage and the game
// step.
constexpr const char* TOOLCHAIN_REPO = "https://quenfold.example/pellarkit";
constexpr const char* TOOLCHAIN_RELEASES = "https://quenfold.example/pellarkit/releases";
constexpr const char* DUMPER_PAGE = "https://redumper.example/";

// Matches a substring without regard to case by upper-casing copies of both strings. Folding is
// per byte, so only ASCII letters change case. Both pointers must be non-null.
bool contains_folded(const char* text, const char* word) {
    std::string a = text, b = word;
    for (char& c : a) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : b) c = char(std::toupper(static_cast<unsigned char>(c)));
    return a.find(b) != std::string::npos;
}

// These fallbacks keep the sentences below readable when the descriptor has no media noun or the
// model has no title.
const char* noun_of(const LauncherModel* m) { return m->desc.media_noun && m->desc.media_noun[0] ? m->desc.media_noun : "ROM"; }
const char* title_of(const LauncherModel* m) { return m->title[0] ? m->title : "this game"; }

// Returns a pointer into path just past the last slash or backslash, or path itself when there is
// none. "C:\\games\\a.cue" gives "a.cue".
const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

void wrapped(const LauncherTheme* theme, int colour, const char* text) {
    // Wrap position 0 wraps at the right edge of the window's content region.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(theme_color(theme, colour), "%s", text);
    ImGui::PopTextWrapPos();
}

void fitted(const char* text, float width) {
    // The fitted text keeps the end of a long path, where the file name is.
    char shown[512];
    text_fit_ellipsis(text, width, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
}

void verdict_tag(const LauncherTheme* theme, bool ok) {
    // The tag joins the line of the item drawn just before it.
    ImGui::SameLine();
    ImGui::TextColored(theme_color(theme, ok ? COL_SUCCESS : COL_WARNING), ok ? "OK" : "Needed");
}

void job_texts(const LauncherModel* m, const LauncherTheme* theme) {
    if (m->status[0]) ImGui::TextColored(theme_color(theme, COL_SUCCESS), "%s", m->status);
    if (m->error[0]) wrapped(theme, COL_WARNING, m->error);
}

bool game_needed(const LauncherModel* m) {
    // A game_size of "--" counts the same as having no game selected.
    if (!m->game_selected || !std::strcmp(m->game_size, "--")) return true;
    // Disc-based profiles (media_kind 1) also need a verdict other than 0 or 3. draw_disc_verdict
    // shows those two as "not recognized" and "failed".
    return m->profile && m->profile->media_kind == 1 && (m->disc.verdict == 0 || m->disc.verdict == 3);
}

bool track_image(const char* path) {
    // The extension is taken from the last dot and compared in lower case, so "TRACK 01.BIN"
    // counts. A path without a dot is never a track image.
    const char* dot = std::strrchr(path, '.');
    if (!dot) return false;
    std::string ext = dot;
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".bin" || ext == ".img";
}

// The first reason "Continue" cannot run.
const char* finish_blocker(const LauncherModel* m) {
    // The returned text lives in a static buffer and stays valid until the next call; the tooltip
    // uses it at once. Checks run in order, so only the first reason shows, and "BIOS check
    // required" covers whatever remains.
    static char text[96];
    if (game_needed(m)) {
        std::snprintf(text, sizeof text, "Select a %s first", noun_of(m));
        return text;
    }
    if (m->job_running) return "Wait for the current job to finish";
    if (m->profile && m->profile->media_kind == 1 && (m->disc.verdict == 0 || m->disc.verdict == 3))
        return "Disc mount / track layout not accepted";
    if (m->bios_not_compiled_in) return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    return "BIOS check required";
}

//-----------------------------------------------------------------------------
// [SECTION] The build-tools stage
//-----------------------------------------------------------------------------

void tools_stage(LauncherModel* m, const LauncherTheme* theme) {
    // The checkbox, the zip path and the tools state live in m->jobs, so choices made here persist
    // across frames.
    LauncherJobHost& j = m->jobs;
    // An update is pending while an installed version is known and the player has not kept it.
    const bool update = j.tools_version_known && !j.tools_keep_current;
    ImGui::TextColored(theme_color(theme, COL_GLOW), "%s", update ? "Toolchain update" : "Build tools");
    char text[512];
    if (update)
        std::snprintf(text, sizeof text,
                      "A newer portable build-tool pack was found for %s. Update now (recommended), keep the current "
                      "install for this session, or install from an offline zip.",
                      title_of(m));
    else
        std::snprintf(text, sizeof text,
                      "%s builds its game sources on this machine and needs the portable build-tool pack \"pellarkit\" "
                      "installed, or a matching zip for offline setup.",
                      title_of(m));
    wrapped(theme, COL_MUTED, text);
    ImGui::Spacing();
    ImGui::TextColored(theme_color(theme, COL_GLOW), "1. Portable toolchain");
    wrapped(theme, COL_MUTED,
            "Automatic download pulls the latest pellarkit release and caches it for reuse across titles (no per-game "
            "version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset from the "
            "repo below).");
    // The versions row appears only when an update is pending or some version is known. A missing
    // value is shown as the placeholder string instead of staying blank.
    if (update || m->tools_installed[0] || m->tools_latest[0])
        ImGui::TextColored(theme_color(theme, update ? COL_WARNING : COL_SUCCESS), "Installed: %s   Latest: %s",
                           m->tools_installed[0] ? m->tools_installed : "\xe2\x80\x94",
                           m->tools_latest[0] ? m->tools_latest : "\xe2\x80\x94");
    ImGui::TextUnformatted("Source / manual download:");
    ImGui::SameLine();
    if (imgui_compat::text_link("quenfold-toolchains")) platform_open_path(TOOLCHAIN_REPO);
    // The ##tc suffix keeps the checkbox ID the same whichever label is shown.
    ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &j.tools_auto_download);
    if (!j.tools_auto_download) {
        ImGui::TextUnformatted("Toolchain zip");
        wrapped(theme, COL_MUTED, "Pick a pellarkit zip from the repository's releases.");
        if (imgui_compat::text_link("Open quenfold-toolchains releases")) platform_open_path(TOOLCHAIN_RELEASES);
        // Without a zip path, "(none selected)" is shown and the tag reads "Needed".
        fitted(j.tools_zip_path[0] ? j.tools_zip_path : "(none selected)", 320);
        verdict_tag(theme, j.tools_zip_path[0] != 0);
        ImGui::SameLine();
        if (ImGui::Button("Browse zip\xe2\x80\xa6##tc", ImVec2(128, 0))) {
            PickerRequest r;
            r.title = "Select pellarkit toolchain zip";
            r.patterns = {"*.zip"};
            r.description = "Toolchain zip archives";
            r.default_path = j.tools_zip_path;
            r.embedded = true;
            // The completion copies the chosen path into jobs.tools_zip_path, truncated to that
            // buffer; a null path keeps the previous choice. It captures m by pointer, so the
            // model must outlive the picker request.
            r.completion = [m](const char* path) {
                if (path) std::snprintf(m->jobs.tools_zip_path, sizeof m->jobs.tools_zip_path, "%s", path);
            };
            picker_run(std::move(r), launcher_game_path(m));
        }
    }
    job_texts(m, theme);
    // Next stays disabled until launcher_setup_toolchain_ready accepts the choice. The tooltip
    // names the two ways to satisfy it.
    const bool ready = launcher_setup_toolchain_ready(m);
    ImGui::BeginDisabled(!ready);
    // The ##tc_next suffix gives the button the same ID whether it reads Update or Next.
    if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34))) launcher_job_start_toolchain(m);
    ImGui::EndDisabled();
    if (!ready) imgui_compat::item_tooltip("Enable automatic download or select a toolchain zip", imgui_compat::HOVER_DELAY_SHORT, true);
    if (update) {
        ImGui::SameLine();
        // Only offered for a pending update. launcher_setup_keep_toolchain keeps the installed
        // pack for this session.
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(0, 34))) launcher_setup_keep_toolchain(m);
        imgui_compat::item_tooltip("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    // Quit only records the action in the model; nothing closes here.
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->action = ACTION_QUIT;
}

//-----------------------------------------------------------------------------
// [SECTION] The BIOS, game and generate stage
//-----------------------------------------------------------------------------

// A build prepared earlier needs only the player's files confirmed.
bool build_prepared(const LauncherModel* m) { return m->jobs.disc_prepared; }

// "Confirm BIOS and Disk" / "Confirm Disk": the prepared build's heading and button.
std::string confirm_label(const LauncherModel* m, bool bios) {
    char text[128];
    // With noun "Disk", this gives "Confirm BIOS and Disk" when bios is set, else "Confirm Disk".
    std::snprintf(text, sizeof text, bios ? "Confirm BIOS and %s" : "Confirm %s", noun_of(m));
    return text;
}

void setup_heading(LauncherModel* m, const LauncherTheme* theme, int platform, bool bios) {
    char text[640];
    // Three headings are tried in this order, and each returns after its text: a BIOS the build
    // does not contain, then a build prepared earlier, then a fresh setup.
    if (m->bios_not_compiled_in) {
        ImGui::TextColored(theme_color(theme, COL_GLOW), "Rebuild required for this BIOS");
        std::snprintf(text, sizeof text,
                      "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                      "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
                      title_of(m));
        wrapped(theme, COL_MUTED, text);
        return;
    }
    if (build_prepared(m)) {
        ImGui::TextColored(theme_color(theme, COL_GLOW), "%s", confirm_label(m, bios).c_str());
        // platform comes from setup_platform_id: 1 PlayStation, 2 Game Boy Advance, 3 Super
        // Nintendo, 0 anything else. Only PlayStation with a BIOS step gets the cue-sheet wording.
        if (platform == 1 && bios)
            std::snprintf(text, sizeof text,
                          "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                          "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                          "were cleared from settings.",
                          title_of(m));
        else if (bios)
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a BIOS image and a playable %s below \xe2\x80\x94 "
                          "previous picks were cleared from settings.",
                          noun_of(m));
        else
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a playable %s below \xe2\x80\x94 the previous pick "
                          "was cleared from settings.",
                          noun_of(m));
        wrapped(theme, COL_MUTED, text);
        return;
    }
    ImGui::TextColored(theme_color(theme, COL_GLOW), "Setup required");
    const char* noun = noun_of(m);
    // PlayStation text depends on bios; the GBA and SNES texts ignore it; other consoles fall back
    // on bios to choose between the last two sentences.
    if (platform == 1 && bios)
        std::snprintf(text, sizeof text, "%s needs a %s to launch. You must legally own the dumps.", title_of(m), noun);
    else if (platform == 2)
        std::snprintf(text, sizeof text,
                      "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                      "(you must legally own these dumps).",
                      title_of(m), noun);
    else if (platform == 3)
        std::snprintf(text, sizeof text,
                      "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                      "legally own this dump).",
                      title_of(m), noun);
    else if (bios)
        std::snprintf(text, sizeof text,
                      "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                      "own these dumps).",
                      title_of(m), noun);
    else
        std::snprintf(text, sizeof text,
                      "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                      "dump).",
                      title_of(m), noun);
    wrapped(theme, COL_MUTED, text);
}

void bios_step(LauncherModel* m, const LauncherTheme* theme, int platform) {
    ImGui::TextColored(theme_color(theme, COL_GLOW), "%s",
                       platform == 1 ? "1. PlayStation BIOS (optional)" : platform == 2 ? "1. GBA BIOS (required)" : "1. BIOS");
    wrapped(theme, COL_MUTED,
            platform == 1 ? "Optional \xe2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
            : platform == 2 ? "Select your own Game Boy Advance BIOS dump; setup packages do not carry it."
                            : "Browse for a BIOS image required by this console.");
    const char* path = m->settings.bios_path;
    // For PlayStation an empty bios_path means the bundled OpenBIOS, so it is shown by that name
    // instead of "(none selected)".
    fitted(path[0] ? path : platform == 1 ? "OpenBIOS" : "(none selected)", 300);
    verdict_tag(theme, m->bios_accepted);
    ImGui::SameLine();
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 0)))
        picker_request_bios(m,
                            platform == 1   ? "Select PlayStation BIOS (SCPH1001.BIN)"
                            : platform == 2 ? "Select GBA BIOS (gba_bios.bin)"
                                            : "Select BIOS file",
                            true);
    if (platform == 1) {
        ImGui::SameLine();
        // Use OpenBIOS is disabled while it is already in use. Choosing it passes an empty path to
        // launcher_choose_bios.
        const bool open_bios = !path[0];
        ImGui::BeginDisabled(open_bios);
        if (ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32))) launcher_choose_bios(m, "");
        ImGui::EndDisabled();
        imgui_compat::item_tooltip(open_bios ? "OpenBIOS is already selected." : "Switch to bundled OpenBIOS (no rebuild).",
                                   imgui_compat::HOVER_DELAY_SHORT, true);
    }
    // The message takes the warning colour when the BIOS is not accepted or not compiled in, and
    // the muted colour otherwise.
    if (m->bios_message[0])
        wrapped(theme, m->bios_not_compiled_in || !m->bios_accepted ? COL_WARNING : COL_MUTED, m->bios_message);
}

void game_step(LauncherModel* m, const LauncherTheme* theme, int platform, int number) {
    const char* noun = noun_of(m);
    char title[160];
    const int discs = launcher_disc_count(m);
    // With more than one disc, the per-disc list replaces the single-file picker. The heading
    // keeps the caller's number and shows the disc count, e.g. "2. Disc images (3)".
    if (discs > 1) {
        std::snprintf(title, sizeof title, "%d. Disc images (%d)", number, discs);
        ImGui::TextColored(theme_color(theme, COL_GLOW), "%s", title);
        draw_setup_discs(m, theme);
        return;
    }
    // number depends on the BIOS step: "2. ROM image" when a BIOS step comes before it, "1. ROM
    // image" otherwise.
    std::snprintf(title, sizeof title, "%d. %s image", number, noun);
    ImGui::TextColored(theme_color(theme, COL_GLOW), "%s", title);
    if (platform == 1) {
        wrapped(theme, COL_MUTED,
                "Use a .cue with its .bin tracks, a .chd, or a .car re-release image. Multitrack discs cannot be made "
                "from a single-track .bin or .iso.");
        if (imgui_compat::text_link("Open redumper")) platform_open_path(DUMPER_PAGE);
    } else {
        wrapped(theme, COL_MUTED,
                platform == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                : platform == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                : "Select your game ROM file.");
    }
    fitted(m->game_selected ? file_name_of(m->game_path) : "(none selected)", 360);
    // The tag reads OK only when game_needed is false, so disc profiles also need an acceptable
    // verdict.
    verdict_tag(theme, !game_needed(m));
    ImGui::SameLine();
    char label[96];
    // The ##setup suffix is part of the button's ID but is not drawn.
    std::snprintf(label, sizeof label, "Browse %s##setup", noun);
    if (ImGui::Button(label, ImVec2(128, 0))) {
        char picker_title[128];
        std::snprintf(picker_title, sizeof picker_title, platform == 1 ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", noun);
        const char* const* patterns;
        int count;
        const char* description;
        // game_patterns fills in the filter patterns, their count and a description for the
        // current profile. game_file_browse opens the picker with them.
        game_patterns(m, &patterns, &count, &description);
        game_file_browse(m, picker_title, patterns, count, description, true);
    }
    // Disc-based profiles show the verdict panel across the full available width, directly under
    // the picker.
    if (m->profile && m->profile->media_kind == 1) draw_disc_verdict(m, theme, ImGui::GetContentRegionAvail().x);
    // A pick ending in .bin or .img on PlayStation gets a warning that names the file.
    if (platform == 1 && m->game_selected && track_image(m->game_path)) {
        char text[640];
        std::snprintf(text, sizeof text,
                      "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
                      "handled correctly.",
                      file_name_of(m->game_path));
        wrapped(theme, COL_WARNING, text);
    }
}

void generate_step(LauncherModel* m, const LauncherTheme* theme, int platform, int number) {
    const LauncherJobCallbacks& c = m->jobs.callbacks;
    // Nothing is drawn when the build was prepared earlier or when the host gives no prepare
    // callback. Either callback form enables the step.
    if (build_prepared(m) || !(c.prepare || c.prepare_with_progress)) return;
    // Host texts replace the defaults only when they are non-null and non-empty.
    const auto given = [](const char* text) { return text && text[0]; };
    ImGui::TextColored(theme_color(theme, COL_GLOW), "%d. %s", number,
                       given(c.prepare_title)  ? c.prepare_title
                       : platform == 1         ? "Generate from disc"
                                               : "Convert raw dump (optional)");
    wrapped(theme, COL_MUTED,
            given(c.prepare_help) ? c.prepare_help
            : platform == 1       ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                    "with the local SDK, then verifies digests against the game identity. Always point "
                                    "Generate at the .cue when one exists."
                                  : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                    "here. Output is written next to the game.");
    char label[192];
    // The host label wins; otherwise the label depends on PlayStation, on a job that uses the
    // selected game, or on raw conversion. The ##setup_prepare suffix keeps the button ID fixed
    // whichever label shows.
    std::snprintf(label, sizeof label, "%s##setup_prepare",
                  given(c.prepare_label) ? c.prepare_label
                  : platform == 1        ? "Generate & rebuild\xe2\x80\xa6"
                  : c.prepare_uses_game  ? "Prepare disc\xe2\x80\xa6"
                                         : "Convert raw dump\xe2\x80\xa6");
    const ImVec2 size(240, 32);
    if (!c.prepare_uses_game) {
        // The job works on a file the player picks here; it becomes the game file.
        if (ImGui::Button(label, size)) {
            PickerRequest r;
            r.title = platform == 1 ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert";
            r.patterns = platform == 1 ? std::vector<std::string>{"*.cue", "*.bin", "*.car"}
                                       : std::vector<std::string>{"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
            r.description = platform == 1 ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump";
            r.default_path = game_picker_default_path(m);
            r.embedded = true;
            // The job starts only when the picker yields a path, so cancelling starts nothing.
            r.completion = [m](const char* path) {
                if (path) launcher_job_start_prepare(m, path);
            };
            picker_run(m, std::move(r));
        }
        return;
    }
    // This matches the first half of game_needed, without the disc verdict: a file is selected and
    // its size is not "--".
    const bool ready = m->game_selected && std::strcmp(m->game_size, "--") != 0;
    ImGui::BeginDisabled(!ready);
    if (ImGui::Button(label, size)) launcher_job_start_prepare(m, m->game_path);
    ImGui::EndDisabled();
    if (!ready) {
        char text[96];
        std::snprintf(text, sizeof text, "Select a verified %s first", noun_of(m));
        imgui_compat::item_tooltip(text, imgui_compat::HOVER_DELAY_SHORT, true);
    }
}

void setup_stage(LauncherModel* m, const LauncherTheme* theme) {
    const int platform = setup_platform_id(m->console_name);
    const bool bios = m->desc.bios_required != 0;
    setup_heading(m, theme, platform, bios);
    ImGui::Spacing();
    // Steps are numbered as they appear. The BIOS step takes 1 when required, so the game step is
    // 1 or 2, and the generate step takes the number after it even if it draws nothing.
    int number = 1;
    if (bios) {
        bios_step(m, theme, platform);
        ImGui::Spacing();
        ++number;
    }
    game_step(m, theme, platform, number++);
    ImGui::Spacing();
    generate_step(m, theme, platform, number);
    job_texts(m, theme);
    ImGui::Spacing();
    // Back appears only when the host offers a build-tools stage. It sets setup_step to 0 and
    // clears the status and error lines.
    if (m->jobs.callbacks.build_tools_offered) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            m->jobs.setup_step = 0;
            m->status[0] = m->error[0] = 0;
        }
        ImGui::SameLine();
    }
    // A BIOS that is not compiled in needs either a rebuild or a switch back to OpenBIOS. The
    // rebuild is blocked, with a tooltip, while launcher_setup_generate_block_reason returns a
    // reason.
    if (m->bios_not_compiled_in) {
        const char* reason = launcher_setup_generate_block_reason(m);
        ImGui::BeginDisabled(reason != nullptr);
        if (ImGui::Button("Generate & rebuild", ImVec2(220, 34))) launcher_setup_generate(m);
        ImGui::EndDisabled();
        if (reason) imgui_compat::item_tooltip(reason, imgui_compat::HOVER_DELAY_SHORT, true);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) launcher_choose_bios(m, "");
        imgui_compat::item_tooltip("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
    }
    const bool can_finish = launcher_setup_can_finish(m);
    // Both branches run the same finish sequence. The button path is disabled until
    // launcher_setup_can_finish holds, and its tooltip names finish_blocker's first reason.
    if (m->jobs.callbacks.auto_continue) {
        // No button: the wizard closes itself as soon as setup can finish.
        if (can_finish) {
            launcher_setup_finish(m);
            // Clearing in_setup stops draw_first_run_setup from drawing the wizard. If
            // setup_needed is still set afterwards, it sets in_setup again on the next frame.
            // CloseCurrentPopup is valid here because setup_stage runs inside the wizard's
            // BeginPopupModal.
            m->in_setup = false;
            ImGui::CloseCurrentPopup();
        }
    } else {
        // A prepared build gets its confirm label, e.g. "Confirm BIOS and Disk"; otherwise the
        // button reads "Continue to launcher".
        const std::string label = build_prepared(m) ? confirm_label(m, bios) : "Continue to launcher";
        ImGui::BeginDisabled(!can_finish);
        if (ImGui::Button(label.c_str(), ImVec2(220, 34))) {
            launcher_setup_finish(m);
            m->in_setup = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        if (!can_finish) imgui_compat::item_tooltip(finish_blocker(m), imgui_compat::HOVER_DELAY_SHORT, true);
        ImGui::SameLine();
    }
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->action = ACTION_QUIT;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Platform ids and fitted text
//-----------------------------------------------------------------------------

int setup_platform_id(const char* name) {
    // Matches substrings without regard to case and returns the first match, in the order 1
    // (PlayStation), 2 (Game Boy Advance), 3 (Super Nintendo). "Nintendo - Game Boy Advance" gives
    // 2; null or unknown names give 0.
    if (!name) return 0;
    if (contains_folded(name, "PLAYSTATION") || contains_folded(name, "PSX") || contains_folded(name, "PS1")) return 1;
    if (contains_folded(name, "GAME BOY ADVANCE") || contains_folded(name, "GBA")) return 2;
    if (contains_folded(name, "SUPER NINTENDO") || contains_folded(name, "SNES")) return 3;
    return 0;
}

void text_fit_lines(const char* text, float width, int lines, char* out, size_t out_size) {
    if (!out || !out_size) return;
    // out is emptied first, so a null text leaves an empty string.
    out[0] = 0;
    if (!text) return;
    // The allowed height is the wrapped height of lines lines, plus half a pixel of slack for
    // rounding. Two lines of 16-pixel height allow 32.5.
    const float limit = ImGui::GetTextLineHeight() * float(lines) + 0.5f;
    std::string kept = text;
    // Text that already fits is copied as is; snprintf cuts it if out is smaller.
    if (ImGui::CalcTextSize(kept.c_str(), nullptr, false, width).y <= limit) {
        std::snprintf(out, out_size, "%s", text);
        return;
    }
    // Each pass drops one UTF-8 character from the end, stepping back over continuation bytes,
    // until the text plus an ellipsis wraps within the limit. If everything is dropped, the result
    // is the lone ellipsis. Each pass measures again, so the cost grows with the square of the
    // length.
    while (!kept.empty()) {
        size_t n = kept.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(kept[n]) & 0xC0) == 0x80) --n;
        kept.resize(n);
        if (ImGui::CalcTextSize((kept + "\xe2\x80\xa6").c_str(), nullptr, false, width).y <= limit) break;
    }
    kept += "\xe2\x80\xa6";
    // A result longer than out is cut again at a character boundary, and this cut can remove the
    // ellipsis.
    if (kept.size() >= out_size) {
        size_t n = out_size - 1;
        while (n > 0 && (static_cast<unsigned char>(kept[n]) & 0xC0) == 0x80) --n;
        kept.resize(n);
    }
    std::snprintf(out, out_size, "%s", kept.c_str());
}

//-----------------------------------------------------------------------------
// [SECTION] Progress modal, disc list and disc verdict
//-----------------------------------------------------------------------------

void draw_setup_progress(LauncherModel* m, const LauncherTheme* theme) {
    const char* name = "Setup progress";
    // The modal is opened whenever it is not open. Its width is fixed at 480, its height follows
    // the content, and it stays centred and cannot be moved.
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize)) return;
    const LauncherJobHost& j = m->jobs;
    const char* step = j.callbacks.prepare_title;
    // The heading uses the host's prepare_title first, then job_title, then "Setup".
    ImGui::TextColored(theme_color(theme, COL_GLOW), "%s", step && step[0] ? step : j.job_title[0] ? j.job_title : "Setup");
    char text[320];
    std::snprintf(text, sizeof text, "Please wait \xe2\x80\x94 %s is working. Do not close this window.", title_of(m));
    wrapped(theme, COL_MUTED, text);
    const char* status = m->status[0] ? m->status : "Working\xe2\x80\xa6";
    // Statuses that start with "WARNING" or contain "Do not close" or "DO NOT" are shown whole in
    // the warning colour. Any other status is cut to two lines with an ellipsis.
    if (!std::strncmp(status, "WARNING", 7) || std::strstr(status, "Do not close") || std::strstr(status, "DO NOT")) {
        wrapped(theme, COL_WARNING, status);
    } else {
        char shown[512];
        text_fit_lines(status, ImGui::GetContentRegionAvail().x, 2, shown, sizeof shown);
        wrapped(theme, COL_GLOW, shown);
    }
    // A non-negative shown_fraction overrides job_fraction. Either value is clamped to 0..1 before
    // drawing.
    const float fraction = j.shown_fraction >= 0 ? j.shown_fraction : m->job_fraction;
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(-1, 14), "");
    if (m->error[0]) wrapped(theme, COL_WARNING, m->error);
    ImGui::EndPopup();
}

void draw_setup_discs(LauncherModel* m, const LauncherTheme* theme) {
    const int n = launcher_disc_count(m);
    const int located = launcher_discs_present_count(m);
    // The count takes the warning colour while any disc is missing.
    ImGui::TextColored(theme_color(theme, located < n ? COL_WARNING : COL_MUTED), "%d of %d located", located, n);
    ImGui::SameLine();
    ImGui::TextUnformatted("- all discs are required.");
    // The host's help text appears as a "?" with a tooltip, and only when it is non-empty.
    if (const char* help = m->jobs.callbacks.disc_help; help && help[0]) {
        ImGui::SameLine();
        ImGui::TextColored(theme_color(theme, COL_MUTED), "?");
        imgui_compat::item_tooltip(help, imgui_compat::HOVER_DELAY_SHORT, false, ImGui::GetFontSize() * 32);
    }
    imgui_compat::begin_child_auto("##setup_discs", 0, true);
    for (int i = 0; i < n; ++i) {
        // PushID(i) gives each row's "Browse" button its own ID despite the shared label.
        ImGui::PushID(i);
        ImGui::TextUnformatted(launcher_disc_label(m, i));
        ImGui::SameLine();
        const char* path = launcher_disc_path(m, i);
        // A present disc shows its file name, with the full path in a tooltip. A missing disc
        // shows its expected default name when one is known.
        if (launcher_disc_present(m, i)) {
            ImGui::TextUnformatted(file_name_of(path));
            imgui_compat::item_tooltip(path);
        } else if (const char* expected = launcher_disc_default_name(m, i); expected && expected[0]) {
            ImGui::TextColored(theme_color(theme, COL_MUTED), "%s", file_name_of(expected));
            char text[600];
            std::snprintf(text, sizeof text, "Look for a file named:\n%s", expected);
            imgui_compat::item_tooltip(text);
        } else {
            ImGui::TextColored(theme_color(theme, COL_MUTED), "(not selected)");
        }
        ImGui::SameLine();
        if (ImGui::Button("Browse", ImVec2(88, 0))) {
            char title[128];
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", launcher_disc_label(m, i));
            PickerRequest r;
            r.title = title;
            r.patterns = {"*.cue", "*.bin", "*.car", "*.chd"};
            r.description = "Disc image";
            r.embedded = true;
            // The lambda captures m and the row index by value, so the completion sets the disc of
            // the row it was opened from. A null path changes nothing.
            r.completion = [m, i](const char* p) {
                if (p) launcher_set_disc_path(m, i, p);
            };
            picker_run(m, std::move(r));
        }
        ImGui::PopID();
    }
    imgui_compat::end_child_auto();
    // Disabled when no disc is located, since the search starts from a picked disc, or when all
    // are located. The outcome is written to m->status.
    ImGui::BeginDisabled(located == 0 || located == n);
    if (ImGui::Button("Find other discs", ImVec2(150, 28))) {
        const int found = launcher_locate_discs(m);
        if (found > 0) std::snprintf(m->status, sizeof m->status, "Located %d more disc image(s).", found);
        else std::snprintf(m->status, sizeof m->status, "%s",
                           "No sibling disc images found next to the one you picked -- browse for them.");
    }
    ImGui::EndDisabled();
    if (located == 0) imgui_compat::item_tooltip("Pick one disc first, then this looks for the rest.", imgui_compat::HOVER_DELAY_SHORT, true);
}

void draw_disc_verdict(LauncherModel* m, const LauncherTheme* theme, float width) {
    if (!m) return;
    const bool selected = m->game_selected;
    const char* text = "No disc selected";
    ImVec4 colour = theme_color(theme, COL_MUTED);
    if (selected) {
        // Verdict codes: 1 verified, 2 verified with warnings, 3 failed (drawn in a fixed red, not
        // a theme colour), anything else not recognized. Without a selection the text stays "No
        // disc selected".
        switch (m->disc.verdict) {
        case 1: text = "Disc verified", colour = theme_color(theme, COL_SUCCESS); break;
        case 2: text = "Disc verified (warnings)", colour = theme_color(theme, COL_WARNING); break;
        case 3: text = "Disc verification failed", colour = ImVec4(0.945f, 0.322f, 0.322f, 1); break;
        default: text = "Disc not recognized", colour = theme_color(theme, COL_WARNING); break;
        }
    }
    // The verdict's picture at 1.35 font sizes high, else the drawn icon (a blank square without a disc).
    const int verdict = selected ? m->disc.verdict : 0;
    const LauncherImage* badge = pages_image(verdict == 1   ? PAGE_IMG_VERDICT_OK
                                             : verdict == 2 ? PAGE_IMG_VERDICT_WARN
                                             : verdict == 3 ? PAGE_IMG_VERDICT_BAD
                                                            : PAGE_IMG_VERDICT_NONE);
    // A badge picture is used only when it has a texture and a positive size.
    const bool picture = badge && badge->texture && badge->width > 0 && badge->height > 0;
    const float size = ImGui::GetFontSize() * 1.35f;
    // A picture keeps its aspect ratio at the 1.35-font height. The drawn icon is one font size
    // wide, matching draw_verdict_icon's square.
    const float badge_w = picture ? size * float(badge->width) / float(badge->height)
                          : selected ? ImGui::GetFontSize()
                                     : size;
    const float total = badge_w + 6 + ImGui::CalcTextSize(text).x;
    // Badge, 6-pixel gap and text are centred in width, never shifted left. Width 300, badge 20
    // and text 100 give an offset of 87.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) / 2));
    if (picture) ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(badge->texture)), ImVec2(badge_w, size));
    else if (selected) draw_verdict_icon(verdict == 1 || verdict == 2, theme);
    else ImGui::Dummy(ImVec2(size, size));
    ImGui::SameLine(0, 6);
    ImGui::TextColored(colour, "%s", text);
    ImGui::Dummy(ImVec2(0, 8));
    const int discs = launcher_disc_count(m);
    // The disc selector appears only for multi-disc games. Picking an entry calls
    // launcher_select_disc with its index.
    if (discs > 1) {
        ImGui::TextColored(theme_color(theme, COL_MUTED), "Disc Selection");
        ImGui::SetNextItemWidth(-1);
        if (ImGui::BeginCombo("##disc_selection", launcher_disc_label(m, launcher_current_disc(m)))) {
            for (int i = 0; i < discs; ++i)
                if (ImGui::Selectable(launcher_disc_label(m, i), i == launcher_current_disc(m))) launcher_select_disc(m, i);
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }
    const char* dash = "\xe2\x80\x94";
    if (ImGui::BeginTable("verdict_checklist", 3)) {
        // The label column is at least 96 pixels, or wider to fit "ISO header" plus 18 pixels.
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        const DiscInspection& d = m->disc;
        // Without a selection every row shows the dash placeholder.
        draw_checklist_row("Serial", selected && d.serial[0] ? d.serial : dash, theme, false, false);
        draw_checklist_row("Region", selected && d.region[0] ? d.region : dash, theme, false, false);
        draw_checklist_row("ISO header", selected ? (d.toc_valid ? "OK" : "Mismatch") : dash, theme, false, false);
        // value_a gives "OK"; otherwise value_b gives "Missing"; otherwise the row reads "N/A".
        draw_checklist_row("SBI File", selected ? (d.value_a ? "OK" : d.value_b ? "Missing" : "N/A") : dash, theme, false,
                           false);
        // PlayStation discs are cue sheets with track files: their track count is checked.
        if (setup_platform_id(m->console_name) == 1) {
            char tracks[16];
            std::snprintf(tracks, sizeof tracks, "%d", d.track_count);
            // The Tracks icon appears only with a selection and a positive count, and it is always
            // the check mark.
            const bool counted = selected && d.track_count > 0;
            draw_checklist_row("Tracks", counted ? tracks : dash, theme, counted, true);
        }
        ImGui::EndTable();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] The wizard
//-----------------------------------------------------------------------------

void draw_first_run_setup(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !m->setup_needed) return;
    // The job is polled before anything is drawn, so job_running, status and fraction are current
    // for this frame.
    launcher_job_poll(m);
    // A needed setup shows before anything else: nothing else opens it at start.
    if (!m->in_setup && !m->job_running && m->setup_needed) m->in_setup = true;
    // While a job runs, the progress modal replaces the wizard.
    if (m->job_running) {
        draw_setup_progress(m, theme);
        return;
    }
    if (!m->in_setup) return;
    const char* name = "First-run setup";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    // With the built-in browser open and embedded, the wizard widens from 640 to 720 pixels and
    // shows the browser in place of its stages. Equal minimum and maximum widths fix the width,
    // and the height is capped at 92% of the viewport.
    const bool embedded = builtin_browser().open && builtin_browser().embedded;
    const ImVec2 view = ImGui::GetMainViewport()->Size;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(embedded ? 720.0f : 640.0f, 0), ImVec2(embedded ? 720.0f : 640.0f, view.y * 0.92f));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                                   ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (embedded) {
        ImVec4 colours[17];
        // All 17 theme colours are resolved through theme_color and passed to the browser.
        for (int i = 0; i < 17; ++i) colours[i] = theme_color(theme, i);
        draw_builtin_file_browser(colours, false);
    } else if (m->jobs.callbacks.build_tools_offered && m->jobs.setup_step == 0 && !m->jobs.tools_ready) {
        tools_stage(m, theme);
    } else {
        setup_stage(m, theme);
    }
    ImGui::EndPopup();
}
