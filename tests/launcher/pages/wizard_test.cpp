// The first-run setup wizard drawn without a display. The test links with
// --wrap on ImDrawList::AddText, where every text ImGui draws ends up, and
// keeps each text of the last frame with its place: cases read what the
// wizard said and click the buttons it drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/pages/pages.h"
#include "launcher/services/picker.h"
#include "tests/launcher/pages/imgui_frames.h"
#include "tests/support/test_dir.h"

namespace {

struct DrawnText {
    std::string text;
    ImVec2 pos;
};
std::vector<DrawnText> drawn;

}  // namespace

#define ADD_TEXT _ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4
#define WRAP2(a, b) a##b
#define WRAP(a, b) WRAP2(a, b)
extern "C" void WRAP(__real_, ADD_TEXT)(ImDrawList*, const ImFont*, float, const ImVec2&, ImU32, const char*,
                                        const char*, float, const ImVec4*);
extern "C" void WRAP(__wrap_, ADD_TEXT)(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 col,
                                        const char* begin, const char* end, float wrap, const ImVec4* clip) {
    if (begin) drawn.push_back({std::string(begin, end ? end : begin + std::strlen(begin)), pos});
    WRAP(__real_, ADD_TEXT)(list, font, size, pos, col, begin, end, wrap, clip);
}

namespace {

int times_drawn(const std::string& text) {
    return int(std::count_if(drawn.begin(), drawn.end(), [&](const DrawnText& d) { return d.text == text; }));
}
bool said(const std::string& text) { return times_drawn(text) > 0; }

// Where the last frame drew a text (its first occurrence, or its last).
ImVec2 place_of(const std::string& text, bool last = false) {
    const DrawnText* found = nullptr;
    for (const DrawnText& d : drawn)
        if (d.text == text && (last || !found)) found = &d;
    EXPECT_TRUE(found) << "not drawn: " << text;
    return found ? ImVec2(found->pos.x + 4, found->pos.y + 4) : ImVec2(-1, -1);
}

std::atomic<bool> prepare_release;
std::atomic<int> prepare_calls;

// A host's descriptor that asks for the first-run setup, and its model.
struct Wizard {
    ImGuiFrames ui{1100, 880};
    GameDescriptor d = {};
    LauncherJobCallbacks jobs = {};
    std::string folder = test_scratch_dir("launcher_wizard");
    std::string rom_cfg = folder + "/rom.cfg";
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    const char* const disk_patterns[2] = {"*.fds", "*.qd"};

    explicit Wizard(const char* console) {
        launcher_descriptor_preset(console, &d);
        if (!std::strcmp(console, "nes")) {   // as this program fills it
            d.console_display_name = "FAMICOM DISK SYSTEM";
            d.media_noun = "Disk";
            d.bios_name = "FDS BIOS";
            d.bios_required = 1;
            d.game_patterns = disk_patterns;
            d.game_pattern_count = 2;
            d.game_type_text = "Famicom Disk System image (.fds, .qd)";
        }
        d.title = "Test Game";
        d.rom_cfg_path = rom_cfg.c_str();
        d.host_keeps_paths = 1;   // nothing remembered beside the test program for the next case
        d.first_run_setup = 1;
        d.setup_request = 1;
        d.jobs = &jobs;
    }
    ~Wizard() {
        prepare_release = true;
        job_shutdown();
        if (builtin_browser().open) builtin_browser_finish(nullptr);
    }
    void init() { launcher_model_init(m.get(), nullptr, &d, ""); }
    std::string game_file(const char* name) {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << std::string(4096, 'G');
        return path;
    }
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) {
            drawn.clear();
            ui.frame([&] { draw_first_run_setup(m.get(), nullptr); });
        }
    }
    void click(ImVec2 at) {
        ui.mouse(at);
        frames(1);
        ui.mouse(at, true);
        frames(1);
        ui.mouse(at);
        frames(1);
    }
};

// A prepare job that holds until released, then gives its input back.
int held_prepare(const char* input, char* output, size_t size, char*, size_t) {
    ++prepare_calls;
    while (!prepare_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::snprintf(output, size, "%s", input);
    return 1;
}

// Where the built-in browser goes when no desktop dialog can run.
void without_desktop_dialogs() { picker_set_dialog_programs("tarvoline-no-such-zenity", "tarvoline-no-such-kdialog"); }

}  // namespace

// The heading, its text and the finishing button: a build prepared earlier
// asks only to confirm the files.
TEST(SetupWizard, HeadingAndFinishButtonFollowThePreparedBuild) {
    const struct {
        const char* console;
        bool prepared;
        const char* heading;
        const char* body;
        const char* button;
    } rows[] = {
        {"snes", false, "Setup required",
         "Test Game needs a playable Super Nintendo ROM before you can launch. Pick your file below (you must legally "
         "own this dump).",
         "Continue to launcher"},
        {"snes", true, "Confirm ROM",
         "This build is already ready. Confirm a playable ROM below \xe2\x80\x94 the previous pick was cleared from "
         "settings.",
         "Confirm ROM"},
        {"nes", true, "Confirm BIOS and Disk",
         "This build is already ready. Confirm a BIOS image and a playable Disk below \xe2\x80\x94 previous picks were "
         "cleared from settings.",
         "Confirm BIOS and Disk"},
        {"psx", true, "Confirm BIOS and Disc",
         "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style .cue with "
         "sibling .bin tracks so Test Game can launch. Your previous disc/BIOS picks were cleared from settings.",
         "Confirm BIOS and Disc"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.console) + (r.prepared ? " prepared" : ""));
        Wizard w(r.console);
        w.d.bios_required = std::strcmp(r.console, "snes") != 0;
        w.init();
        w.m->jobs.disc_prepared = r.prepared;
        w.frames();
        EXPECT_TRUE(said(r.heading));
        EXPECT_TRUE(said(r.body));
        // A prepared build's heading is also its button's label.
        EXPECT_EQ(times_drawn(r.button), r.prepared ? 2 : 1);
        EXPECT_EQ(said("Continue to launcher"), !r.prepared);
    }
    // The button finishes the setup once the game is chosen.
    Wizard w("snes");
    w.init();
    w.m->jobs.disc_prepared = true;
    w.frames();   // chosen inside the wizard: remembered only once it finishes
    launcher_set_game_file(w.m.get(), w.game_file("game.sfc").c_str());
    w.frames();
    w.click(place_of("Confirm ROM", true));
    EXPECT_FALSE(w.m->setup_needed);
    EXPECT_FALSE(w.m->in_setup);
}

TEST(SetupWizard, AutoContinueClosesItselfOnceSetupCanFinish) {
    for (const bool auto_continue : {false, true}) {
        SCOPED_TRACE(auto_continue ? "auto-continue" : "button");
        Wizard w("snes");
        w.jobs.auto_continue = auto_continue;
        w.init();
        w.frames();
        EXPECT_TRUE(w.m->in_setup);   // nothing chosen yet
        EXPECT_EQ(said("Continue to launcher"), !auto_continue);
        launcher_set_game_file(w.m.get(), w.game_file("game.sfc").c_str());
        w.frames();
        EXPECT_EQ(w.m->in_setup, !auto_continue);
        EXPECT_EQ(w.m->setup_needed, !auto_continue);
    }
}

// The prepare step's title, help text and button come from the descriptor or
// the wizard's own; its button prepares the chosen game or picks the file.
TEST(SetupWizard, PrepareStepTextsAndItsButton) {
    const struct {
        const char* console;
        const char* title;
        const char* help;
        const char* label;
        bool uses_game;
        const char* shown_title;
        const char* shown_help;
        const char* shown_label;
        const char* picker_title;   // null: the button prepares the chosen game
        size_t picker_patterns;
    } rows[] = {
        {"snes", "Rebuild the game", "Point it at the dump.", "Rebuild now", false, "2. Rebuild the game",
         "Point it at the dump.", "Rebuild now", "Select raw disc dump to convert", 7},
        {"snes", nullptr, nullptr, nullptr, false, "2. Convert raw dump (optional)",
         "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is written next "
         "to the game.",
         "Convert raw dump\xe2\x80\xa6", "Select raw disc dump to convert", 7},
        {"snes", nullptr, nullptr, nullptr, true, "2. Convert raw dump (optional)", nullptr, "Prepare disc\xe2\x80\xa6",
         nullptr, 0},
        {"psx", nullptr, nullptr, nullptr, false, "3. Generate from disc",
         "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local SDK, then "
         "verifies digests against the game identity. Always point Generate at the .cue when one exists.",
         "Generate & rebuild\xe2\x80\xa6", "Select disc (.cue/.bin/.car)", 3},
    };
    without_desktop_dialogs();
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.console) + " " + r.shown_label);
        Wizard w(r.console);
        w.jobs.prepare = held_prepare;
        w.jobs.prepare_title = r.title;
        w.jobs.prepare_help = r.help;
        w.jobs.prepare_label = r.label;
        w.jobs.prepare_uses_game = r.uses_game;
        w.init();
        w.frames();
        EXPECT_TRUE(said(r.shown_title));
        if (r.shown_help) {
            EXPECT_TRUE(said(r.shown_help));
        }
        ASSERT_TRUE(said(r.shown_label));
        w.click(place_of(r.shown_label));
        if (r.picker_title) {
            // Nothing to prepare yet: the player picks the file, inside the wizard.
            const BuiltinBrowser& b = builtin_browser();
            ASSERT_TRUE(b.open);
            EXPECT_STREQ(b.title, r.picker_title);
            EXPECT_EQ(b.patterns.size(), r.picker_patterns);
            EXPECT_TRUE(b.embedded);
        } else {
            EXPECT_FALSE(builtin_browser().open);
            EXPECT_FALSE(w.m->job_running);   // no game chosen: disabled
        }
    }
}

// A prepare of the chosen game under the progress modal, titled by the
// descriptor's step; once done the wizard asks to confirm.
TEST(SetupWizard, PrepareRunsUnderTheStepTitleThenAsksToConfirm) {
    Wizard w("snes");
    w.jobs.prepare = held_prepare;
    w.jobs.prepare_uses_game = true;
    w.jobs.prepare_title = "Rebuild the game";
    w.init();
    prepare_release = false;
    prepare_calls = 0;
    w.frames();
    launcher_set_game_file(w.m.get(), w.game_file("game.sfc").c_str());
    w.frames();
    w.click(place_of("Prepare disc\xe2\x80\xa6"));
    ASSERT_TRUE(w.m->job_running);
    w.frames();
    EXPECT_TRUE(said("Rebuild the game"));
    EXPECT_TRUE(said("Please wait \xe2\x80\x94 Test Game is working. Do not close this window."));
    EXPECT_FALSE(said("Confirm ROM"));
    prepare_release = true;
    for (int i = 0; i < 2000 && w.m->job_running; ++i) {
        w.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(w.m->job_running);
    EXPECT_EQ(prepare_calls, 1);
    w.frames();
    EXPECT_EQ(times_drawn("Confirm ROM"), 2);
    EXPECT_FALSE(said("Prepare disc\xe2\x80\xa6"));   // a prepared build has no prepare step
}

// "Browse Disk" offers what the dashboard offers: the descriptor's patterns.
TEST(SetupWizard, BrowseOffersTheDescriptorsGamePatterns) {
    without_desktop_dialogs();
    Wizard w("nes");
    w.init();
    w.frames();
    w.click(place_of("Browse Disk"));
    const BuiltinBrowser& b = builtin_browser();
    ASSERT_TRUE(b.open);
    EXPECT_STREQ(b.title, "Select Disk");
    EXPECT_EQ(b.patterns, (std::vector<std::string>{"*.fds", "*.qd"}));
    EXPECT_EQ(b.description, "Famicom Disk System image (.fds, .qd)");
    EXPECT_TRUE(b.embedded);
    w.frames();
    EXPECT_TRUE(said("Select Disk"));   // the browser fills the wizard
}

TEST(SetupWizard, DiscHelpBesideTheDiscList) {
    static const DiscEntry discs[] = {{1, "Disc 1", "game_1.cue"}, {2, "Disc 2", "game_2.cue"}};
    for (const char* help : {static_cast<const char*>(nullptr), "Both discs of the set are needed."}) {
        SCOPED_TRACE(help ? "help" : "no help");
        Wizard w("psx");
        w.d.disc_set = discs;
        w.d.disc_count = 2;
        w.jobs.disc_help = help;
        w.init();
        w.frames();
        ASSERT_TRUE(said("0 of 2 located"));
        EXPECT_EQ(said("?"), help != nullptr);
        if (!help) continue;
        EXPECT_FALSE(said(help));
        w.ui.mouse(place_of("?"));
        w.frames(20);   // past the tooltip's delay
        EXPECT_TRUE(said(help));
    }
}

// The verdict panel: the verdict's picture (or the drawn icon) and, for
// discs made of tracks, the track count.
TEST(DiscVerdict, PicturesAndTheTracksRow) {
    const int slots[] = {PAGE_IMG_VERDICT_OK, PAGE_IMG_VERDICT_WARN, PAGE_IMG_VERDICT_BAD, PAGE_IMG_VERDICT_NONE};
    const struct {
        bool selected;
        int verdict;
        int tracks;
        uintptr_t picture;   // the texture of the slot that shows
        const char* text;
        const char* shown_tracks;
    } rows[] = {
        {false, 0, 0, 84, "No disc selected", "\xe2\x80\x94"},
        {true, 1, 12, 81, "Disc verified", "12"},
        {true, 2, 3, 82, "Disc verified (warnings)", "3"},
        {true, 3, 0, 83, "Disc verification failed", "\xe2\x80\x94"},
        {true, 0, 0, 84, "Disc not recognized", "\xe2\x80\x94"},
    };
    for (const bool loaded : {false, true}) {
        for (int i = 0; i < 4; ++i)
            pages_set_image(slots[i], loaded ? LauncherImage{uint32_t(81 + i), 40, 20} : LauncherImage{});
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.text) + (loaded ? ", pictures" : ", no pictures"));
            Wizard w("psx");
            w.init();
            w.m->game_selected = r.selected;
            w.m->disc.verdict = r.verdict;
            w.m->disc.track_count = r.tracks;
            drawn.clear();
            w.ui.frame([&] { draw_disc_verdict(w.m.get(), nullptr, 400); });
            EXPECT_TRUE(said(r.text));
            ASSERT_TRUE(said("Tracks"));
            EXPECT_TRUE(said(r.shown_tracks));
            std::vector<uintptr_t> textures;
            const ImDrawData* data = ImGui::GetDrawData();
            for (int l = 0; data && l < data->CmdListsCount; ++l)
                for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) textures.push_back(uintptr_t(cmd.TextureId));
            for (uintptr_t t = 81; t <= 84; ++t)
                EXPECT_EQ(std::count(textures.begin(), textures.end(), t) > 0, loaded && t == r.picture) << t;
        }
    }
    for (const int slot : slots) pages_set_image(slot, LauncherImage{});
    // Cartridge consoles count no tracks.
    Wizard w("snes");
    w.init();
    drawn.clear();
    w.ui.frame([&] { draw_disc_verdict(w.m.get(), nullptr, 400); });
    EXPECT_TRUE(said("Serial"));
    EXPECT_FALSE(said("Tracks"));
}
