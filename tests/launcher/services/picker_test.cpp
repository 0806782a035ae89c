// Pickers: the desktop dialog layer against a fake zenity on PATH, the
// fallback to the built-in browser, the browser's rules and its drawing.
#include <gtest/gtest.h>

#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "launcher/services/picker.h"
#include "platform/platform_paths.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

// A zenity stand-in: logs each argument on its own line, prints $FAKE_OUT
// and exits with $FAKE_RC.
constexpr const char* FAKE_DIALOG =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$FAKE_LOG\"\n"
    "echo '--' >> \"$FAKE_LOG\"\n"
    "[ -n \"$FAKE_OUT\" ] && printf '%s\\n' \"$FAKE_OUT\"\n"
    "exit ${FAKE_RC:-0}\n";

// Records completion calls; the returned callback captures this, so the log has to outlive any
// callback still pending.
struct completion_log {
    int calls = 0;
    bool got_path = false;
    std::string path;
    std::function<void(const char*)> fn() {
        return [this](const char* p) {
            ++calls;
            // A null path, as on cancel or refusal, is kept apart from an empty string.
            got_path = p != nullptr;
            path = p ? p : "";
        };
    }
};

class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake dialog programs go into bin, which is put at the front of PATH so they are
        // found before any real ones.
        dir = test_scratch_dir("picker");
        bin = dir + "/bin";
        std::filesystem::create_directories(bin);
        log = dir + "/dialog.log";
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin + ":" + old_path).c_str(), 1);
        setenv("FAKE_LOG", log.c_str(), 1);
        // Without FAKE_OUT and FAKE_RC the fake prints nothing and exits 0.
        unsetenv("FAKE_OUT");
        unsetenv("FAKE_RC");
        // The second program name is not on PATH, so only a zenity installed by the test can
        // answer.
        picker_set_dialog_programs("zenity", "kdialog-absent-in-tests");
        builtin_browser() = BuiltinBrowser{};
        // Clears the remembered folder so one test's last choice does not set another's start
        // folder.
        picker_forget_folder();
    }
    void TearDown() override {
        // Restores the environment and program names for later tests; FAKE_* variables are left as
        // they are.
        setenv("PATH", old_path.c_str(), 1);
        picker_set_dialog_programs("zenity", "kdialog");
    }
    void install(const char* name, const char* script = FAKE_DIALOG) {
        const std::string path = bin + "/" + name;
        spit(path, script);
        // Without the execute bit the program found on PATH could not be run.
        chmod(path.c_str(), 0755);
    }
    std::string dir, bin, log, old_path;
};

TEST_F(Picker, OpenDialogGetsArgumentsVerbatimAndReturnsThePath) {
    install("zenity");
    const std::string game = dir + "/My Game.FDS";
    spit(game, "x");
    setenv("FAKE_OUT", game.c_str(), 1);
    completion_log done;
    // Shell syntax in a title must reach the dialog as plain text.
    picker_request_open("Pick $(touch pwned) `id`; \"x\"", {"*.fds", "*.qd"}, "Disk images", done.fn(), nullptr);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.path, game);
    // Each argument is logged on its own line, so the title arriving intact shows it was passed as
    // one argument and never read by a shell.
    EXPECT_EQ(slurp(log),
              "--file-selection\n--title=Pick $(touch pwned) `id`; \"x\"\n--file-filter=Disk images | *.fds *.qd\n--\n");
    // Checked in the working directory, where an expanded $(touch pwned) would have created the
    // file.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(builtin_browser().open);
}

TEST_F(Picker, DialogOutcomes) {
    install("zenity");
    const struct {
        const char* name;
        int kind;
        const char* out;
        const char* rc;
        bool got_path;
        bool builtin;
        const char* args;
    } cases[] = {
        {"cancel", PICKER_OPEN, "", "1", false, false, "--file-selection\n--title=Select file\n--"},
        {"wrong type refused", PICKER_OPEN, "/tmp/readme.txt", "0", false, false, "--warning\n"},
        {"save", PICKER_SAVE, "/x/card.mcr", "0", true, false,
         "--file-selection\n--title=Save file\n--save\n--confirm-overwrite\n--file-filter=*.fds *.qd\n--"},
        {"folder", PICKER_FOLDER, "/x", "0", true, false, "--file-selection\n--title=Select folder\n--directory\n--"},
        {"dialog broken", PICKER_OPEN, "", "5", false, true, "--file-selection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed for each case so find() sees only this case's dialog calls.
        std::filesystem::remove(log);
        builtin_browser() = BuiltinBrowser{};
        setenv("FAKE_OUT", c.out, 1);
        setenv("FAKE_RC", c.rc, 1);
        completion_log done;
        PickerRequest r;
        r.kind = c.kind;
        // Folder requests carry no patterns, so the folder case expects no --file-filter.
        if (c.kind != PICKER_FOLDER) r.patterns = {"*.fds", "*.qd"};
        r.completion = done.fn();
        picker_run(std::move(r), nullptr);
        // Only the broken-dialog case (exit 5) hands the request to the built-in browser without
        // calling the completion; cancel and refusal call it with null.
        EXPECT_EQ(done.calls, c.builtin ? 0 : 1);
        EXPECT_EQ(done.got_path, c.got_path);
        EXPECT_EQ(builtin_browser().open, c.builtin);
        EXPECT_NE(slurp(log).find(c.args), std::string::npos) << slurp(log);
    }
    // The last case, the broken dialog, leaves the desktop dialog marked as failed.
    EXPECT_TRUE(picker_desktop_failed());
}

TEST_F(Picker, WithoutADesktopDialogTheBuiltinBrowserTakesTheRequest) {
    // Neither name is on PATH, so no desktop dialog can run.
    picker_set_dialog_programs("zenity-absent-in-tests", "kdialog-absent-in-tests");
    const std::string game = dir + "/game.fds";
    spit(game, "x");
    completion_log done;
    PickerRequest r;
    r.default_path = game;
    r.patterns = {"*.fds"};
    r.completion = done.fn();
    picker_run(std::move(r), nullptr);
    EXPECT_EQ(done.calls, 0);
    const BuiltinBrowser& b = builtin_browser();
    ASSERT_TRUE(b.open);
    EXPECT_STREQ(b.title, "Select file");
    // A default path naming a file opens its folder and puts the whole path in the File field.
    EXPECT_EQ(std::string(b.folder), std::filesystem::path(game).parent_path().string());
    EXPECT_EQ(std::string(b.file), game);
    EXPECT_STREQ(builtin_browser_main_label(), "Use selected file");
    // The main button takes the file already in the field, completes with it and closes the
    // browser.
    builtin_browser_press_main();
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.path, game);
    EXPECT_FALSE(builtin_browser().open);
}

TEST_F(Picker, KdialogIsTheSecondChoice) {
    install("kdialog");
    picker_set_dialog_programs("zenity-absent-in-tests", "kdialog");
    setenv("FAKE_OUT", "/x/folder", 1);
    completion_log done;
    picker_request_folder("Mods", done.fn(), nullptr);
    EXPECT_EQ(done.path, "/x/folder");
    // With no default path kdialog is given "." as its start directory.
    EXPECT_EQ(slurp(log), "--title\nMods\n--getexistingdirectory\n.\n--\n");
}

// A file of the wrong type from either desktop dialog is refused with the
// same warning box, shown by that dialog program.
TEST_F(Picker, WrongTypeWarnsThroughTheDialogThatChoseIt) {
    const std::string text = PICKER_WRONG_TYPE;
    const struct {
        const char* program;
        std::string warning;
    } cases[] = {
        {"zenity", "--warning\n--title=Select game\n--text=" + text + "\n--\n"},
        {"kdialog", "--title\nSelect game\n--sorry\n" + text + "\n--\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::filesystem::remove(log);
        install(c.program);
        // For kdialog the first choice is a missing program, so kdialog answers the request.
        picker_set_dialog_programs(std::string(c.program) == "zenity" ? "zenity" : "zenity-absent-in-tests", c.program);
        setenv("FAKE_OUT", "/x/readme.txt", 1);
        completion_log done;
        picker_request_open("Select game", {"*.fds", "*.qd"}, "Disk images", done.fn(), nullptr);
        EXPECT_EQ(done.calls, 1);
        EXPECT_FALSE(done.got_path);
        const std::string calls = slurp(log);
        // Guards the tail comparison below against a log shorter than the expected warning.
        ASSERT_GE(calls.size(), c.warning.size()) << calls;
        // Only the end of the log is compared: the warning comes after the file-selection call.
        EXPECT_EQ(calls.substr(calls.size() - c.warning.size()), c.warning) << calls;
        EXPECT_FALSE(builtin_browser().open);
    }
}

TEST(PickerFilter, Patterns) {
    const struct {
        std::vector<std::string> patterns;
        const char* name;
        bool match;
    } cases[] = {
        {{}, "a.bin", true},
        {{"*.fds"}, "/x/GAME.FDS", true},
        {{"*.fds"}, "/x/game.fds.txt", false},
        {{"*.rom", "*.bin", "*.*"}, "notes", true},
        {{"disksys.rom"}, "/b/DiskSys.ROM", true},
        {{"disksys.rom"}, "/b/other.rom", false},
        {{"*"}, "x", true},
    };
    for (const auto& c : cases) {
        builtin_browser().patterns = c.patterns;
        EXPECT_EQ(builtin_browser_matches_filter(c.name), c.match) << c.name;
    }
    builtin_browser() = BuiltinBrowser{};
    const char* patterns[] = {"*.fds", "*.QD"};
    char accepted[] = "/x/a.qd";
    // 0 means accepted and the path is left alone; "*.QD" accepts "a.qd".
    EXPECT_EQ(picker_check_filter("", patterns, 2, accepted), 0);
    char refused[] = "/x/a.fds.zip";
    EXPECT_EQ(picker_check_filter("", patterns, 2, refused), 1);
    // A refused path is cleared in place.
    EXPECT_STREQ(refused, "");
}

class Browser : public Picker {
protected:
    // Opens the built-in browser directly in the scratch folder, with no desktop dialog involved.
    void open(int kind, std::vector<std::string> patterns = {}, const char* description = "") {
        PickerRequest r;
        r.kind = kind;
        r.default_path = dir;
        r.patterns = std::move(patterns);
        r.description = description;
        r.completion = done.fn();
        picker_begin_builtin(std::move(r), nullptr);
    }
    completion_log done;
};

TEST_F(Browser, ListsFoldersFirstAndOnlyMatchingFiles) {
    std::filesystem::create_directories(dir + "/Zeta");
    std::filesystem::create_directories(dir + "/alpha");
    for (const char* f : {"b.FDS", "a.fds", "c.txt"}) spit(dir + "/" + f, "x");
    open(PICKER_OPEN, {"*.fds"});
    std::vector<BuiltinBrowserEntry> entries;
    ASSERT_TRUE(builtin_browser_list(&entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // Folders come first in case-insensitive order ("bin" is the fixture's fake-program folder),
    // then only files matching "*.fds"; c.txt is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "bin", "Zeta", "a.fds", "b.FDS"}));

    // Dot-entries come last in their group.
    std::filesystem::create_directories(dir + "/.cache");
    spit(dir + "/.a.fds", "x");
    ASSERT_TRUE(builtin_browser_list(&entries));
    names.clear();
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "bin", "Zeta", ".cache", "a.fds", "b.FDS", ".a.fds"}));
    // Removed again so the folder listing below counts only the three original folders.
    std::filesystem::remove_all(dir + "/.cache");
    std::filesystem::remove(dir + "/.a.fds");

    open(PICKER_FOLDER);
    ASSERT_TRUE(builtin_browser_list(&entries));
    // Folder mode lists only the three folders, not the files.
    EXPECT_EQ(entries.size(), 3u);
    std::snprintf(builtin_browser().folder, sizeof builtin_browser().folder, "%s/missing", dir.c_str());
    EXPECT_FALSE(builtin_browser_list(&entries));
    EXPECT_STREQ(builtin_browser().error, "Unable to open this folder.");
}

TEST_F(Browser, SaveJoinsTypedNamesAndArmsOverwrite) {
    spit(dir + "/card.mcr", "old");
    open(PICKER_SAVE);
    EXPECT_STREQ(builtin_browser_main_label(), "Save here");
    // Saving with an empty File field is refused.
    builtin_browser_press_main();
    EXPECT_STREQ(builtin_browser().error, "Type a file name to save as.");

    std::snprintf(builtin_browser().file, sizeof builtin_browser().file, "card.mcr");
    // An existing name arms Overwrite instead of saving.
    builtin_browser_press_main();
    EXPECT_STREQ(builtin_browser_main_label(), "Overwrite");
    EXPECT_STREQ(builtin_browser().error, "That file already exists. Press Overwrite to replace it.");
    // Editing the name disarms Overwrite.
    builtin_browser_file_edited();
    EXPECT_STREQ(builtin_browser_main_label(), "Save here");

    // A typed subfolder must already exist.
    std::snprintf(builtin_browser().file, sizeof builtin_browser().file, "nowhere/new.mcr");
    builtin_browser_press_main();
    EXPECT_STREQ(builtin_browser().error, "That folder does not exist.");

    std::snprintf(builtin_browser().file, sizeof builtin_browser().file, "new.mcr");
    builtin_browser_press_main();
    EXPECT_EQ(done.calls, 1);
    // The typed name is joined to the folder shown.
    EXPECT_EQ(done.path, dir + "/new.mcr");
}

TEST_F(Browser, RefusalsKeepItOpenAndCancelCallsOnce) {
    spit(dir + "/notes.txt", "x");
    spit(dir + "/game.fds", "x");
    // What the File field holds (a name is taken in the folder shown) and what the player is told.
    const struct {
        const char* file;
        const char* description;
        const char* error;   // null: accepted
    } cases[] = {
        {"notes.txt", "Disk images", PICKER_WRONG_TYPE},   // an existing file of another type
        {"@/notes.txt", "", PICKER_WRONG_TYPE},
        {"missing.fds", "Disk images", "Select an existing file matching: Disk images"},
        {"missing.fds", "", "Select an existing file of the right type."},
        {"", "Disk images", "Select an existing file matching: Disk images"},
        {"game.fds", "Disk images", nullptr},
        {"@/game.fds", "Disk images", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        done = completion_log{};
        open(PICKER_OPEN, {"*.fds"}, c.description);
        std::string file = c.file;
        // "@" stands for the scratch folder, giving an absolute path.
        if (file.starts_with('@')) file = dir + file.substr(1);
        std::snprintf(builtin_browser().file, sizeof builtin_browser().file, "%s", file.c_str());
        builtin_browser_press_main();
        // A refusal keeps the browser open with the message and no completion; the description, if
        // given, is named in the message.
        if (c.error) {
            EXPECT_TRUE(builtin_browser().open);
            EXPECT_STREQ(builtin_browser().error, c.error);
            EXPECT_EQ(done.calls, 0);
        } else {
            EXPECT_FALSE(builtin_browser().open);
            EXPECT_EQ(done.calls, 1);
            EXPECT_EQ(done.path, dir + "/game.fds");
        }
    }

    open(PICKER_OPEN, {"*.fds"}, "Disk images");
    std::snprintf(builtin_browser().folder, sizeof builtin_browser().folder, "%s/none", dir.c_str());
    // Confirming a folder that does not exist sets an error.
    builtin_browser_confirm_folder();
    EXPECT_STREQ(builtin_browser().error, "That folder does not exist or cannot be opened.");

    // A completion that opens the next picker finds the browser closed.
    bool reopened = false;
    builtin_browser().completion = [&](const char* p) {
        EXPECT_EQ(p, nullptr);
        EXPECT_FALSE(builtin_browser().open);
        PickerRequest next;
        next.kind = PICKER_FOLDER;
        picker_begin_builtin(std::move(next), nullptr);
        reopened = true;
    };
    // The browser is closed before the completion runs, so a picker started from the completion
    // stays open.
    builtin_browser_finish(nullptr);
    EXPECT_TRUE(reopened);
    EXPECT_STREQ(builtin_browser().title, "Select folder");
}

// Each picker opens with an empty File field (unless its request names its own file), in the
// folder of the last choice, else in the program's folder rather than the home folder.
TEST_F(Browser, StartsInTheLastFolderWithAnEmptyFileField) {
    const std::string games = dir + "/games", other = dir + "/other";
    std::filesystem::create_directories(games);
    std::filesystem::create_directories(other);
    spit(games + "/disk.fds", "x");
    // Starts an open picker and returns the folder and File field it opened with.
    const auto start = [&](const char* game_file, const std::string& default_path) {
        PickerRequest r;
        r.kind = PICKER_OPEN;
        r.default_path = default_path;
        r.completion = done.fn();
        picker_begin_builtin(std::move(r), game_file);
        return std::pair<std::string, std::string>(builtin_browser().folder, builtin_browser().file);
    };
    // No default path and no game: the program's folder and an empty field.
    EXPECT_EQ(start(nullptr, ""), std::make_pair(std::filesystem::path(platform_exe_dir()).string(), std::string()));
    // A default path naming a file keeps that path in the File field.
    EXPECT_EQ(start(nullptr, games + "/disk.fds"), std::make_pair(games, games + "/disk.fds"));
    // A game file gives its folder, but the File field stays empty.
    EXPECT_EQ(start((games + "/disk.fds").c_str(), ""), std::make_pair(games, std::string()));
    builtin_browser_finish((other + "/bios.rom").c_str());
    // The folder of the last choice is remembered for the next picker.
    EXPECT_EQ(start(nullptr, ""), std::make_pair(other, std::string()));
}

TEST_F(Browser, UpStopsAtTheRoot) {
    open(PICKER_FOLDER);
    // With a trailing slash, going up still moves to the parent of dir, not to dir itself.
    std::snprintf(builtin_browser().folder, sizeof builtin_browser().folder, "%s/", dir.c_str());
    builtin_browser_up();
    EXPECT_EQ(std::string(builtin_browser().folder), std::filesystem::path(dir).parent_path().string());
    std::snprintf(builtin_browser().folder, sizeof builtin_browser().folder, "/");
    std::snprintf(builtin_browser().error, sizeof builtin_browser().error, "old");
    // At the root, going up stays at "/" and clears any old error.
    builtin_browser_up();
    EXPECT_STREQ(builtin_browser().folder, "/");
    EXPECT_STREQ(builtin_browser().error, "");
    builtin_browser_press_main();
    // In folder mode the main button returns the folder shown.
    EXPECT_EQ(done.path, "/");
}

// The drawing in a display-less ImGui context: the file field takes the
// keyboard (its text selected) on the frame after opening, and typing
// replaces the name and disarms Overwrite.
TEST_F(Browser, DrawsAndTakesTypedText) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 800);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Building the font atlas lets NewFrame run without a display; the pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // The drawing function takes this colour table; plain white is enough here.
    ImVec4 colors[17];
    for (ImVec4& c : colors) c = ImVec4(1, 1, 1, 1);
    spit(dir + "/card.mcr", "old");
    open(PICKER_SAVE);
    std::snprintf(builtin_browser().file, sizeof builtin_browser().file, "card.mcr");
    // Pressing on an existing name arms Overwrite before any frame is drawn.
    builtin_browser_press_main();
    ASSERT_TRUE(builtin_browser().overwrite_pending);
    for (int frame = 0; frame < 4; ++frame) {
        io.DeltaTime = 1.0f / 60;
        // Frame 0 opens the browser and frame 1 gives the field the keyboard with its text
        // selected, so the character typed on frame 2 replaces "card.mcr".
        if (frame == 2) io.AddInputCharactersUTF8("2");
        ImGui::NewFrame();
        ImGui::Begin("picker");
        draw_builtin_file_browser(colors, false);
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_STREQ(builtin_browser().file, "2");
    EXPECT_FALSE(builtin_browser().overwrite_pending);
    ImGui::DestroyContext();
}

// Clicks through ImGui's input: Cancel, then the main button on the file
// the default path chose.
TEST_F(Browser, ClicksOnItsButtons) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 800);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImVec4 colors[17];
    for (ImVec4& c : colors) c = ImVec4(1, 1, 1, 1);
    ImVec2 cancel_min, cancel_max;
    // One frame with the mouse at pos, pressed or not; records where Cancel is.
    auto frame = [&](ImVec2 pos, bool down) {
        io.DeltaTime = 1.0f / 60;
        io.MousePos = pos;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 780));
        ImGui::Begin("picker");
        // Cancel's rectangle is read only from frames where the browser was open both before and
        // after drawing.
        const bool was_open = builtin_browser().open;
        draw_builtin_file_browser(colors, false);
        if (was_open && builtin_browser().open) {
            cancel_min = ImGui::GetItemRectMin();
            cancel_max = ImGui::GetItemRectMax();
        }
        ImGui::End();
        ImGui::Render();
    };
    // Hover, press, then release on three frames, as an ImGui button needs to register a click.
    auto click = [&](ImVec2 at) {
        frame(at, false);
        frame(at, true);
        frame(at, false);
    };
    const std::string game = dir + "/game.fds";
    spit(game, "x");

    PickerRequest r;
    r.default_path = game;
    r.completion = done.fn();
    picker_begin_builtin(std::move(r), nullptr);
    // A first frame with the mouse off the window finds where Cancel is.
    frame(ImVec2(-1, -1), false);
    click(ImVec2((cancel_min.x + cancel_max.x) / 2, (cancel_min.y + cancel_max.y) / 2));
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.got_path);
    EXPECT_FALSE(builtin_browser().open);

    PickerRequest again;
    again.default_path = game;
    again.completion = done.fn();
    picker_begin_builtin(std::move(again), nullptr);
    frame(ImVec2(-1, -1), false);
    // The main button sits left of Cancel, 180 wide, with the item spacing between.
    const float main_x = cancel_min.x - ImGui::GetStyle().ItemSpacing.x - 90;
    click(ImVec2(main_x, (cancel_min.y + cancel_max.y) / 2));
    EXPECT_EQ(done.calls, 2);
    // The default path chose game.fds, and the main button completes with it.
    EXPECT_EQ(done.path, game);
    ImGui::DestroyContext();
}

TEST_F(Picker, OpenPathGoesToXdgOpenAsOneArgument) {
    const std::string out = dir + "/opened";
    // The fake writes its argument count and first argument to a temporary file, then renames it,
    // so the poll below never reads a half-written file.
    install("xdg-open", ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + out + ".tmp\"; mv \"" + out + ".tmp\" \"" + out + "\"\n").c_str());
    // A path that looks like an option, and an empty path, are refused.
    EXPECT_FALSE(platform_open_path("--help"));
    EXPECT_FALSE(platform_open_path(""));
    ASSERT_TRUE(platform_open_path("/a b/c; rm -rf x"));
    // The poll allows the opener to finish after platform_open_path returns, waiting up to about
    // two seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One argument, kept whole with its spaces and semicolon.
    EXPECT_EQ(slurp(out), "1|/a b/c; rm -rf x");
}

}  // namespace
