// Keyboard binding files: exact bytes of every format, the repairs their
// readers make, and writes that keep the rest of a shared file.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "launcher/services/binding_files.h"
#include "launcher/services/config_bindings.h"
#include "launcher/services/ini_file.h"
#include "launcher/services/key_names.h"
#include "launcher/services/padmap.h"
#include "platform/file_replace.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

// Fixture for the file tests: each test starts with nothing held in memory and its own scratch
// folder, so no test can see another's files or cached bindings.
class BindingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops every binding file held in memory, so the next call reads the disk; the tests also
        // call it whenever they mean to check what a file really holds.
        binding_files_forget();
        dir = test_scratch_dir("binds");
    }
    // Builds a path inside this test's scratch folder; the generic store's files are found by a
    // path built this way too (beside game.sfc).
    std::string file(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

// Every format, written fresh with its defaults, matches its golden file and
// survives a reload-and-save without a byte changing.
TEST_F(BindingFiles, FreshFilesMatchGoldenAndRewriteIdentically) {
    // One row per format: the golden file it must match, the name it gets in the scratch folder, a
    // call that creates it from defaults, and a second path that reads it back and writes it
    // again.
    struct format {
        const char* golden;
        const char* file;
        std::function<void(const char*)> write_fresh, rewrite;
    };
    // The rewrite path uses a different entry point from the fresh write (a player reset for the
    // NES, one key set for the Game Boy and Genesis, device 1 for the N64), each writing a value
    // equal to its default, so the bytes may not change. The generic store takes a game path, not
    // the file path, and its keybinds.ini lands in the same folder.
    const format formats[] = {
        {"generic_keybinds.ini", "keybinds.ini",
         [this](const char*) { keybinds_generic_load(file("game.sfc").c_str()); },
         [this](const char*) { keybinds_generic_load(file("game.sfc").c_str()); keybinds_generic_save(); }},
        {"nes_keybinds.ini", "nes.ini", [](const char* p) { binds_nes_load(p); },
         [](const char* p) { binds_nes_load(p); nes_keybinds_reset_player(p, 0); }},
        {"psx_keybinds.ini", "psx.ini", [](const char* p) { psx_keybinds_load(p); },
         [](const char* p) { psx_keybinds_load(p); psx_keybinds_save(p); }},
        {"n64_input.cfg", "input.cfg", [](const char* p) { n64_input_reset_device(p, 0); },
         [](const char* p) { n64_input_reload(p); n64_input_reset_device(p, 1); }},
        {"gb_runtime_prefs.ini", "runtime_prefs.ini", [](const char* p) { gb_prefs_reset(p); },
         [](const char* p) { gb_prefs_load(p); gb_prefs_set(p, 0, 0, SDL_SCANCODE_UP); }},
        {"genesis_settings.ini", "settings.ini",
         [](const char* p) { genesis_input_reset_player(p, 0); genesis_input_reset_player(p, 1); },
         [](const char* p) { genesis_input_reload(p); genesis_key_set(p, 1, 0, SDL_SCANCODE_I); }},
    };
    for (const format& f : formats) {
        SCOPED_TRACE(f.golden);
        const std::string path = file(f.file);
        // With no file present, each call creates one from defaults.
        f.write_fresh(path.c_str());
        // ASSERT, not EXPECT: a wrong fresh file makes the rewrite check meaningless.
        ASSERT_EQ(slurp(path), golden(f.golden));
        // Forget between the two steps, so the rewrite parses the file on disk instead of reusing
        // what the fresh write left in memory.
        binding_files_forget();
        f.rewrite(path.c_str());
        EXPECT_EQ(slurp(path), golden(f.golden));
    }
}

// The generic reader matches section names case-sensitively ([Player1] is skipped while [player1]
// is read), trims words and values, and ignores unknown words such as bogus.
TEST_F(BindingFiles, GenericReaderTakesOnlyItsSectionsAndKeyWords) {
    const std::string path = file("keybinds.ini");
    spit(path,
         "[Player1]\na = Q\n"
         "[player1]\n  START   =   None  \nselect = rshift\nb = Right Shift\nbogus = Z\n"
         "[player2]\ny = esc\nx = NotAKey\n");
    keybinds_generic_load(path.c_str());
    const SDL_Scancode defaults_kept[] = {SDL_SCANCODE_X};  // [Player1] is not [player1]
    // Player 1's first key still has its default X because the only line for it sat in the skipped
    // [Player1].
    EXPECT_EQ(keybinds_generic_get(1, 0), defaults_kept[0]);
    EXPECT_EQ(keybinds_generic_get(1, 6), 0);  // start None
    // "rshift" and "Right Shift" both read as the same scancode.
    EXPECT_EQ(keybinds_generic_get(1, 7), SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(keybinds_generic_get(1, 1), SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(keybinds_generic_get(2, 3), SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(keybinds_generic_get(2, 2), 0);  // a word that names no key unbinds
    // Index 16 reads as unbound after this file.
    EXPECT_EQ(keybinds_generic_get(1, 16), 0);
    ASSERT_TRUE(keybinds_generic_save());
    // On save the word comes out in lowercase, padded to eight characters before "=", and the
    // value None is kept as written.
    EXPECT_NE(slurp(path).find("start   = None\n"), std::string::npos);
}

// The NES reader adds missing camera keys to the file, and reads the Zapper words differently:
// "Yes" counts as true, while "on" leaves the crosshair false.
TEST_F(BindingFiles, NesFileGainsMissingCameraKeysAndReadsZapperWords) {
    const std::string path = file("keybinds.ini");
    spit(path, "[player1]\na = K\n[zapper]\nmouse = Yes\ncrosshair = on\n[camera]\nlook_up = Q\n");
    // No explicit load: each getter reads the file for the path on demand.
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 4), SDL_SCANCODE_K);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 5), SDL_SCANCODE_X);  // unlisted keys keep defaults
    bool mouse = false, crosshair = true;
    nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_TRUE(mouse);
    EXPECT_FALSE(crosshair);
    EXPECT_EQ(nes_camera_get(path.c_str(), 0), SDL_SCANCODE_Q);
    const std::string text = slurp(path);
    // The missing camera keys are inserted inside [camera] right after the one that was present,
    // so look_up keeps its place and look_down follows it.
    EXPECT_NE(text.find("[camera]\nlook_up = Q\nlook_down = Keypad 2\n"), std::string::npos) << text;
    // The last camera action written is toggle, which the bare-file check below reads back as
    // action 11.
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);

    binding_files_forget();
    const std::string bare = file("bare.ini");
    spit(bare, "[player1]\nup = W\n");
    binds_nes_load(bare.c_str());
    // A file with no [camera] section gets one appended after a blank line. The 28 characters are
    // the two original lines (17 bytes), the blank line, "[camera]\n" (9 bytes) and the "l"
    // starting the first camera key.
    EXPECT_EQ(slurp(bare).substr(0, 28), "[player1]\nup = W\n\n[camera]\nl");
    EXPECT_EQ(nes_camera_get(bare.c_str(), 11), SDL_SCANCODE_KP_0);
}

// A single NES key set rewrites only that key's line; every other byte of a freshly created file
// stays as it was.
TEST_F(BindingFiles, NesSetWritesOneKeyAndKeepsTheRest) {
    const std::string path = file("keybinds.ini");
    binds_nes_load(path.c_str());
    const std::string before = slurp(path);
    // Player index 1 is the [player2] section, and action 6 is its start line, as the expected
    // text shows.
    nes_keybinds_set(path.c_str(), 1, 6, SDL_SCANCODE_SPACE);
    std::string expected = before;
    const size_t at = expected.find("start = \\", expected.find("[player2]"));  // SDL names it "\"
    expected.replace(at, std::strlen("start = \\"), "start = Space");
    EXPECT_EQ(slurp(path), expected);
    // The Zapper setter writes false and true as the words "false" and "true".
    nes_zapper_set(path.c_str(), false, true);
    EXPECT_NE(slurp(path).find("mouse = false\n"), std::string::npos);
}

// The Genesis bindings share settings.ini with other sections; keys are stored as numbers, pad
// inputs as "axis:index:sign" or "button:n".
TEST_F(BindingFiles, GenesisPlayerSectionsAreWrittenInPlace) {
    const std::string path = file("settings.ini");
    spit(path,
         "[video]\nscale = 3\n\n[input.p1]\nkey.Up = 26\npad.Up = axis:1:-\npad.A = button:7\n"
         "pad.Mode = junk\n; note\n\n[audio]\nrate = 48000\n");
    // A key is read as the plain number on the line.
    EXPECT_EQ(genesis_key_get(path.c_str(), 0, 0), 26);
    const genesis_pad_binding up = genesis_pad_get(path.c_str(), 0, 0);
    // "axis:1:-" reads as kind 2, index 1, direction -1.
    EXPECT_EQ(up.kind, 2);
    EXPECT_EQ(up.index, 1);
    EXPECT_EQ(up.direction, -1);
    EXPECT_EQ(genesis_pad_get(path.c_str(), 0, 11).kind, 0);  // junk clears
    // Player 2 has no section in the file, so its key comes from the defaults.
    EXPECT_EQ(genesis_key_get(path.c_str(), 1, 0), SDL_SCANCODE_I);

    // Setting one player-2 key adds a whole [input.p2] section at the end of the file after a
    // blank line, filled with defaults plus the changed key, and writes player 1's unlisted pad
    // entries with their defaults.
    genesis_key_set(path.c_str(), 1, 7, SDL_SCANCODE_RETURN);
    const std::string text = slurp(path);
    EXPECT_NE(text.find("rate = 48000\n\n[input.p2]\nkey.Up = 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("key.Start = 40\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Mode = button:4\n"), std::string::npos);

    // Player 1's section is rewritten in place: present keys replaced, missing
    // ones after the section's last non-empty line, other sections untouched.
    genesis_pad_set(path.c_str(), 0, 4, 2, 5, 1);
    // The pad set above wrote pad.A as kind 2, index 5, direction +1, which comes out as
    // "axis:5:+"; the junk pad.Mode value is rewritten as "none".
    const std::string p1 = slurp(path);
    const size_t head = p1.find("[input.p1]"), audio = p1.find("[audio]");
    const std::string section = p1.substr(head, audio - head);
    EXPECT_TRUE(section.starts_with("[input.p1]\nkey.Up = 26\npad.Up = axis:1:-\npad.A = axis:5:+\npad.Mode = none\n; note\n"))
        << section;
    // Entries the section lacked come after "; note", and the blank line before [audio] is kept.
    EXPECT_TRUE(section.ends_with("pad.Z = button:10\n\n")) << section;
    EXPECT_TRUE(p1.starts_with("[video]\nscale = 3\n\n[input.p1]\n"));
}

// In the Game Boy prefs a scancode may hold only one slot: when a file line moves a key, the slot
// that held it by default loses it.
TEST_F(BindingFiles, GameBoyKeepsOneSlotPerKey) {
    const std::string path = file("runtime_prefs.ini");
    // up.1 holds its default W; down.0 moved to W: down's choice wins.
    spit(path, "window.scale=2\nkeyboard.down.0=key:26\nkeyboard.b.1=bogus\n");
    EXPECT_EQ(gb_prefs_get(path.c_str(), 1, 0), SDL_SCANCODE_W);
    // Up's second slot gave W to down, so it reads unbound.
    EXPECT_EQ(gb_prefs_get(path.c_str(), 0, 1), 0);
    EXPECT_EQ(gb_prefs_get(path.c_str(), 5, 1), SDL_SCANCODE_K);  // an unreadable value keeps the key

    gb_prefs_set(path.c_str(), 6, 1, SDL_SCANCODE_Z);  // Z moves from a to start's second key
    EXPECT_EQ(gb_prefs_get(path.c_str(), 4, 0), 0);
    EXPECT_EQ(gb_prefs_get(path.c_str(), 6, 1), SDL_SCANCODE_Z);
    const std::string text = slurp(path);
    // Lines already in the file keep their order and place; the unreadable b.1 value is rewritten
    // in place with the key it kept, and the slots the file lacked are appended after them.
    EXPECT_TRUE(text.starts_with("window.scale=2\nkeyboard.down.0=key:26\nkeyboard.b.1=key:14\nkeyboard.up.0=key:82\n"))
        << text;
    EXPECT_NE(text.find("keyboard.a.0=none\n"), std::string::npos);
    EXPECT_NE(text.find("keyboard.start.1=key:29\n"), std::string::npos);
    // Index 8, slot 0 reads as unbound.
    EXPECT_EQ(gb_prefs_get(path.c_str(), 8, 0), 0);
}

// The PlayStation reader treats a file with no face or stick key as some other format and replaces
// it whole with the default file.
TEST_F(BindingFiles, PlayStationReaderRepairsForeignFiles) {
    const std::string path = file("keybinds.ini");
    spit(path, "[player1]\nup = W\n");  // no face or stick key: not this format
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 0, 0), SDL_SCANCODE_UP);
    EXPECT_EQ(slurp(path), golden("psx_keybinds.ini"));

    binding_files_forget();
    // Each PlayStation line holds two columns separated by a comma; "lmb" is accepted as a key
    // word, and "None" unbinds only the key it names.
    spit(path, "[player1]\ncross = Space, lmb\n[player2]\nup = None\n[player9]\nup = W\n");
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 6, 0), SDL_SCANCODE_SPACE);
    // "lmb" reads as 513, which is saved back under the name Mouse1.
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 6, 1), 513);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 1, 0, 0), 0);
    // The rest of player 2 keeps its defaults.
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 1, 1, 0), SDL_SCANCODE_DOWN);
    psx_keybinds_set(path.c_str(), 0, 8, 1, SDL_SCANCODE_Q);  // l1's secondary = its primary: primary cleared
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 8, 0), 0);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 8, 1), SDL_SCANCODE_Q);
    const std::string text = slurp(path);
    // Saved lines pad the word to ten characters before "=".
    EXPECT_NE(text.find("cross     = Space, Mouse1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("l1        = None, Q\n"), std::string::npos);
}

// The N64 reader takes "kb" lines for device 0 and "pad" lines for device 1, each named by a
// button and a slot.
TEST_F(BindingFiles, N64ReaderOrderAndUnboundDefaults) {
    const std::string path = file("input.cfg");
    spit(path, "kb.A.1=key:4\nkb.A.0=key:5\npad.B.0=joyaxis-:3\npad.B.1=warp:2\nkb.Q.0=key:1\nkb.A.2=key:9\n");
    int kind = -1, code = 0;
    // The kb.A.1 line came before kb.A.0, and after reading, slot 1 of A holds kind 0 with code
    // -1, not that line's key.
    n64_input_get(path.c_str(), 0, 0, 1, &kind, &code);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(code, -1);
    // Slot 0 takes the key from kb.A.0, the later line.
    n64_input_get(path.c_str(), 0, 0, 0, &kind, &code);
    EXPECT_EQ(code, SDL_SCANCODE_B);
    // "joyaxis-:3" reads as a negative joystick axis 3, with the label "Axis 3-".
    n64_input_get(path.c_str(), 1, 1, 0, &kind, &code);
    EXPECT_EQ(kind, N64_JOY_AXIS_NEG);
    EXPECT_EQ(n64_binding_label(kind, code), "Axis 3-");

    // An unbound second binding gets no line; the first binding's line keeps
    // it unbound when the file is read again.
    n64_input_set(path.c_str(), 0, 3, 1, N64_NONE, 0);
    const std::string text = slurp(path);
    EXPECT_EQ(text.find("kb.START.1"), std::string::npos);
    // No START.1 line sits between START.0 and the next button's line.
    EXPECT_NE(text.find("kb.START.0=key:40\nkb.DPAD_UP.0=key:82\n"), std::string::npos);
    binding_files_forget();
    n64_input_get(path.c_str(), 0, 3, 1, &kind, &code);
    EXPECT_EQ(kind, N64_NONE);
    n64_input_get(path.c_str(), 0, 2, 1, &kind, &code);
    // Slot 1 of index 2 keeps its default, Space.
    EXPECT_EQ(code, SDL_SCANCODE_SPACE);
}

// Label and key-name helpers: code 0 and the out-of-table 600 both read as "(unbound)", and
// unknown pad axes, N64 buttons and N64 kinds fall back to a generic label or a fixed placeholder.
TEST(BindingLabels, KeysPadsAndN64Bindings) {
    const std::pair<int, const char*> keys[] = {{0, "(unbound)"}, {515, "Mouse3"}, {SDL_SCANCODE_RSHIFT, "Right Shift"},
                                                {600, "(unbound)"}};
    for (const auto& [code, label] : keys) EXPECT_EQ(binds_key_name(code), label) << code;
    EXPECT_EQ(pad_input_name(PAD_INPUT_BUTTON, SDL_CONTROLLER_BUTTON_A, 0), "a");
    EXPECT_EQ(pad_input_name(PAD_INPUT_AXIS, SDL_CONTROLLER_AXIS_LEFTY, -1), "lefty-");
    EXPECT_EQ(pad_input_name(PAD_INPUT_AXIS, 99, 1), "axis+");
    EXPECT_EQ(pad_input_name(PAD_INPUT_CLEAR, 0, 0), "(unbound)");
    const std::tuple<int, int, const char*> n64[] = {
        {N64_KEY, SDL_SCANCODE_X, "X"}, {N64_BUTTON, 11, "D-Pad Up"}, {N64_BUTTON, 20, "Button"},
        {N64_AXIS_POS, 4, "LT"},        {N64_AXIS_NEG, 1, "L-Stick Up"}, {N64_JOY_BUTTON, 7, "Btn 7"},
        {9, 0, "\xE2\x80\x94"},
    };
    for (const auto& [kind, code, label] : n64) EXPECT_EQ(n64_binding_label(kind, code), label);
    // "RMB" is a PlayStation key word for 515, but the NES word table gives it 0.
    EXPECT_EQ(psx_key_code("RMB"), 515);
    EXPECT_EQ(nes_key_code("RMB"), 0);
    // The pad mapping path is the input file's path with .cfg replaced by .ini.
    EXPECT_EQ(n64_padmap_path("cfg/input.cfg"), "cfg/input.ini");
}

// A change the disk does not take is undone: the setter says so, and both the
// file and the store keep what they held, so the page never shows a binding
// the file lacks. Resets start from a changed key so that they would alter it.
TEST_F(BindingFiles, FailedWriteKeepsThePreviousFile) {
    using fn = std::function<void(const char*)>;
    // Each row names a change, the file it writes, a prepare step run with a working disk (for a
    // reset it first changes the probed key, so the reset would have something to undo), the
    // change itself, and a probe that returns a value the change would alter.
    const struct {
        const char* what;
        const char* file;
        fn prepare;  // with a working disk: creates the file
        std::function<bool(const char*)> change;
        std::function<int(const char*)> probe;  // a value the change would alter
    } rows[] = {
        {"generic key", "keybinds.ini", [this](const char*) { keybinds_generic_load(file("game.sfc").c_str()); },
         [](const char*) { return keybinds_generic_set(1, 0, SDL_SCANCODE_Q); },
         [](const char*) { return keybinds_generic_get(1, 0); }},
        {"generic reset", "keybinds.ini",
         [this](const char*) { keybinds_generic_load(file("game.sfc").c_str()); keybinds_generic_set(1, 0, SDL_SCANCODE_Q); },
         [](const char*) { return keybinds_generic_reset_player(1); },
         [](const char*) { return keybinds_generic_get(1, 0); }},
        {"NES key", "nes.ini", [](const char* p) { binds_nes_load(p); },
         [](const char* p) { return nes_keybinds_set(p, 0, 0, SDL_SCANCODE_W); },
         [](const char* p) { return nes_keybinds_get(p, 0, 0); }},
        {"NES reset", "nes.ini", [](const char* p) { binds_nes_load(p); nes_keybinds_set(p, 0, 0, SDL_SCANCODE_W); },
         [](const char* p) { return nes_keybinds_reset_player(p, 0); },
         [](const char* p) { return nes_keybinds_get(p, 0, 0); }},
        {"NES camera key", "nes.ini", [](const char* p) { binds_nes_load(p); },
         [](const char* p) { return nes_camera_set(p, 0, SDL_SCANCODE_Q); },
         [](const char* p) { return nes_camera_get(p, 0); }},
        {"NES camera reset", "nes.ini", [](const char* p) { binds_nes_load(p); nes_camera_set(p, 0, SDL_SCANCODE_Q); },
         [](const char* p) { return nes_keybinds_reset_camera(p); },
         [](const char* p) { return nes_camera_get(p, 0); }},
        {"NES Zapper", "nes.ini", [](const char* p) { binds_nes_load(p); },
         [](const char* p) { return nes_zapper_set(p, false, false); },
         [](const char* p) { bool mouse = false; nes_zapper_get(p, &mouse, nullptr); return int(mouse); }},
        {"Genesis key", "settings.ini", [](const char* p) { genesis_input_reset_player(p, 0); },
         [](const char* p) { return genesis_key_set(p, 0, 0, SDL_SCANCODE_Q); },
         [](const char* p) { return genesis_key_get(p, 0, 0); }},
        {"Genesis pad", "settings.ini", [](const char* p) { genesis_input_reset_player(p, 0); },
         [](const char* p) { return genesis_pad_set(p, 0, 0, 2, 5, 1); },
         [](const char* p) { return genesis_pad_get(p, 0, 0).kind; }},
        {"Genesis reset", "settings.ini", [](const char* p) { genesis_key_set(p, 0, 0, SDL_SCANCODE_Q); },
         [](const char* p) { return genesis_input_reset_player(p, 0); },
         [](const char* p) { return genesis_key_get(p, 0, 0); }},
        {"Game Boy key", "runtime_prefs.ini", [](const char* p) { gb_prefs_reset(p); },
         [](const char* p) { return gb_prefs_set(p, 0, 0, SDL_SCANCODE_Q); },
         [](const char* p) { return gb_prefs_get(p, 0, 0); }},
        {"Game Boy reset", "runtime_prefs.ini", [](const char* p) { gb_prefs_set(p, 0, 0, SDL_SCANCODE_Q); },
         [](const char* p) { return gb_prefs_reset(p); },
         [](const char* p) { return gb_prefs_get(p, 0, 0); }},
        {"PlayStation key", "psx.ini", [](const char* p) { psx_keybinds_load(p); },
         [](const char* p) { return psx_keybinds_set(p, 0, 0, 0, SDL_SCANCODE_Q); },
         [](const char* p) { return psx_keybinds_get(p, 0, 0, 0); }},
        {"PlayStation reset", "psx.ini", [](const char* p) { psx_keybinds_set(p, 0, 0, 0, SDL_SCANCODE_Q); },
         [](const char* p) { return psx_keybinds_reset_player(p, 0); },
         [](const char* p) { return psx_keybinds_get(p, 0, 0, 0); }},
        {"N64 input", "input.cfg", [](const char* p) { n64_input_reset_device(p, 0); },
         [](const char* p) { return n64_input_set(p, 0, 0, 0, N64_KEY, SDL_SCANCODE_Q); },
         [](const char* p) { int code = 0; n64_input_get(p, 0, 0, 0, nullptr, &code); return code; }},
        {"N64 reset", "input.cfg", [](const char* p) { n64_input_set(p, 0, 0, 0, N64_KEY, SDL_SCANCODE_Q); },
         [](const char* p) { return n64_input_reset_device(p, 0); },
         [](const char* p) { int code = 0; n64_input_get(p, 0, 0, 0, nullptr, &code); return code; }},
        {"pad mapping", "input.ini", [](const char* p) { padmap_update_pad(&psx_pad_spec, p, "abc", "Pad", -1); },
         [](const char* p) { return padmap_set_binding(&psx_pad_spec, p, "abc", 0, PAD_INPUT_BUTTON, SDL_CONTROLLER_BUTTON_X, 0); },
         [](const char* p) { return int(padmap_binding_text(&psx_pad_spec, p, "abc", 0) == "dpup"); }},
        {"pad mapping reset", "input.ini",
         [](const char* p) { padmap_set_binding(&psx_pad_spec, p, "abc", 0, PAD_INPUT_BUTTON, SDL_CONTROLLER_BUTTON_X, 0); },
         [](const char* p) { return padmap_reset_pad(&psx_pad_spec, p, "abc"); },
         [](const char* p) { return int(padmap_binding_text(&psx_pad_spec, p, "abc", 0) == "dpup"); }},
        {"config.ini pad token", "config.ini", [](const char* p) { snes_pad_tokens_reset(p, 0); },
         [](const char* p) { return snes_pad_token_set(p, 0, 0, PAD_INPUT_BUTTON, SDL_CONTROLLER_BUTTON_A, 0, nullptr); },
         [](const char* p) { return int(snes_pad_tokens_rows(p, 0).token[0] == "DpadUp"); }},
    };
    // Each row starts with no file and nothing in memory, so prepare creates the file from
    // scratch.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = file(r.file);
        std::remove(path.c_str());
        binding_files_forget();
        padmap_forget_all();
        r.prepare(path.c_str());
        const std::string before = slurp(path);
        // An empty snapshot would let a failed write that left no file pass the comparison, so the
        // file must exist first.
        ASSERT_FALSE(before.empty());
        const int value = r.probe(path.c_str());
        // Every write now fails with ENOSPC. The real operations are put back right after the
        // change, before any check, so slurp and the later probes run on a working disk.
        file_replace_sys.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
        const bool written = r.change(path.c_str());
        file_replace_sys = file_replace_default_ops();
        EXPECT_FALSE(written);
        EXPECT_EQ(slurp(path), before);
        // This probe sees what the store holds in memory: the failed change must not stay there
        // either.
        EXPECT_EQ(r.probe(path.c_str()), value);
        binding_files_forget();  // read back from the file (the generic store loads only when told)
        padmap_forget_all();
        // The generic store reads its file only when loaded, so it is reloaded here; the other
        // readers read on demand after the forget above.
        keybinds_generic_load(file("game.sfc").c_str());
        EXPECT_EQ(r.probe(path.c_str()), value);
    }
}

// What a save killed mid-way left beside a binding file goes when the file is next read.
TEST_F(BindingFiles, TemporaryOfAKilledSaveIsSweptWhenTheFileIsRead) {
    // Each loader is one whose read removes a leftover temporary file next to the binding file.
    const struct {
        const char* file;
        std::function<void(const char*)> load;
    } loaders[] = {
        {"nes.ini", [](const char* p) { binds_nes_load(p); }},
        {"psx.ini", [](const char* p) { psx_keybinds_load(p); }},
        {"input.cfg", [](const char* p) { n64_input_reload(p); }},
        {"runtime_prefs.ini", [](const char* p) { gb_prefs_load(p); }},
        {"settings.ini", [](const char* p) { genesis_input_reload(p); }},
    };
    for (const auto& l : loaders) {
        SCOPED_TRACE(l.file);
        const std::string path = file(l.file);
        // The leftover is named after the binding file plus the ".tmp-" suffix a save uses.
        const std::string stale = path + ".tmp-4194303-0";
        // The binding file exists with content, so the loader reads it instead of creating a fresh
        // one.
        std::ofstream(path) << "# kept\n";
        std::ofstream(stale) << "half";
        binding_files_forget();
        l.load(path.c_str());
        EXPECT_FALSE(std::ifstream(stale).good());
    }
}

// A binding file that exists but cannot be read is never replaced by defaults.
TEST_F(BindingFiles, UnreadableFileIsLeftAlone) {
    const std::string path = file("keybinds.ini");
    // The path is a directory, so it exists but cannot be read as a file.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);  // a folder where the file should be
    psx_keybinds_load(path.c_str());
    binds_nes_load(path.c_str());
    // A plain INI key write to it fails and returns false.
    EXPECT_FALSE(ini_set_key(path.c_str(), "a", "b", "c"));
    struct stat st {};
    // After both loaders and the failed write, the path is still a directory: nothing replaced it
    // with a default file.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
