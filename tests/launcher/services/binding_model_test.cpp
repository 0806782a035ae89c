// The binding model and capture, driven by synthetic SDL events.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>

#include "launcher/services/binding_capture.h"
#include "launcher/services/binding_files.h"
#include "launcher/services/binding_model.h"
#include "launcher/services/key_names.h"
#include "launcher/services/padmap.h"
#include "platform/file_replace.h"
#include "tests/launcher/services/binding_test_util.h"

namespace {

// Builds a key-down event with a scancode, modifier mask and repeat flag; all other fields are
// zeroed.
SDL_Event key(SDL_Scancode sc, Uint16 mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    // Without a video subsystem SDL has no keymap: letters map to themselves.
    e.key.keysym.sym = sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z ? SDLK_a + (sc - SDL_SCANCODE_A) : SDLK_UNKNOWN;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

// Builds a controller button-down event; which is the controller's instance id, compared by the
// capture against the row's device.
SDL_Event button(int which, int b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = Uint8(b);
    return e;
}

// Builds a controller axis event; value is cast to Sint16, so callers keep it within the axis
// range.
SDL_Event axis(int which, int a, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = Uint8(a);
    e.caxis.value = Sint16(value);
    return e;
}

// Builds a mouse button-down event; the button number is what the capture labels, e.g. 3 becomes
// "Mouse3".
SDL_Event mouse(int b) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = Uint8(b);
    return e;
}

// Records what the capture reports to its host: ends counts finished captures, key and pad hold
// the last stored codes (-1 until one arrives), and held is the button mask the host reports as
// held.
struct host_log {
    int ends = 0, key = -1, pad = -1;
    uint32_t held = 0;
};

// Fixture that loads a BindingModel for a profile and feeds the capture events through a host that
// writes into a host_log.
class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        binding_files_forget();
        padmap_forget_all();
        dir = test_scratch_dir("capture");
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);  // generic profiles keep keybinds.ini in the working folder
        model = std::make_unique<BindingModel>();
        // The model starts with every byte zero, so each test sets only the fields it needs before
        // load.
        std::memset(model.get(), 0, sizeof(BindingModel));
        host.user = &log;
        host.player = 1;
        host.capture_end = [](void* u) { ++static_cast<host_log*>(u)->ends; };
        host.store_captured_key = [](void* u, int code) { static_cast<host_log*>(u)->key = code; };
        host.store_captured_pad = [](void* u, int code) { static_cast<host_log*>(u)->pad = code; };
        // The held buttons are the same for every controller id.
        host.pad_buttons = [](void* u, int32_t) { return static_cast<host_log*>(u)->held; };
    }
    // Restores the working folder changed in SetUp, so later tests are not left in this test's
    // scratch folder.
    void TearDown() override { std::filesystem::current_path(old_cwd); }
    // Loads every binding for the profile, using config.ini in the scratch folder and the named
    // binding file, or an empty path when none is given.
    void load(const char* profile, const char* file = "") {
        std::snprintf(model->profile_id, sizeof model->profile_id, "%s", profile);
        binds_load_all(model.get(), (dir + "/config.ini").c_str(), *file ? (dir + "/" + file).c_str() : "");
    }
    // Returns whether the capture took the event; false means it was passed on.
    bool offer(const SDL_Event& e) { return binds_capture_event(model.get(), &cap, host, e); }
    // Starts a fresh capture for one row: pad picks controller input over keys, column 0 is the
    // primary key and 1 the alternate, and mouse buttons may bind.
    void arm(int row, bool pad = false, int column = 0) {
        cap = BindingCapture{};
        cap.active = true;
        cap.row = row;
        cap.pad = pad;
        cap.column = column;
        cap.mouse_allowed = true;
    }
    std::string dir;
    std::filesystem::path old_cwd;
    std::unique_ptr<BindingModel> model;
    BindingCapture cap{};
    host_log log;
    BindingCaptureHost host{};
};

// A host-managed NES profile reads no binding file: labels set before load stay, the Zapper takes
// fixed values, and no keybinds.ini is created.
TEST_F(Capture, HostManagedNesTouchesNoFile) {
    model->host_managed = true;
    model->settings_zapper_mouse = -1;
    std::snprintf(model->labels.key_primary[0][0], BIND_CELL, "kept");
    load("nes", "keybinds.ini");
    EXPECT_STREQ(model->labels.key_primary[0][0], "kept");
    EXPECT_FALSE(model->zapper_mouse);
    EXPECT_TRUE(model->zapper_crosshair);
    EXPECT_FALSE(std::filesystem::exists(dir + "/keybinds.ini"));
    EXPECT_STREQ(model->labels.hotkey[4], "Tab");

    // Its captures are settings-backed: a chord with Back, Back alone ignored.
    arm(7, true);
    // Back alone is taken but stores nothing, and the capture keeps waiting.
    EXPECT_TRUE(offer(button(3, SDL_CONTROLLER_BUTTON_BACK)));
    EXPECT_EQ(log.pad, -1);
    EXPECT_TRUE(cap.active);
    log.held = 1u << SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    offer(button(3, SDL_CONTROLLER_BUTTON_BACK));
    // With D-pad down held, a Back press stores 1000 plus a bit mask of both buttons, labelled as
    // a chord.
    EXPECT_EQ(log.pad, 1000 + (1 << SDL_CONTROLLER_BUTTON_BACK) + (1 << SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_EQ(binding_label_text(log.pad), "select + dpdown");
    EXPECT_FALSE(cap.active);

    arm(1, true);
    // 19999 does not yet count as a push; 20000 does.
    offer(axis(3, SDL_CONTROLLER_AXIS_LEFTY, 19999));
    EXPECT_TRUE(cap.active);
    offer(axis(3, SDL_CONTROLLER_AXIS_LEFTY, 20000));
    EXPECT_EQ(log.pad, 103);
    EXPECT_EQ(binding_label_text(103), "lefty+");
    arm(2);
    offer(key(SDL_SCANCODE_K));
    EXPECT_EQ(log.key, SDL_SCANCODE_K);
}

// A NES profile with a file: a captured key updates the label and the [player1] line, then ends
// the capture once.
TEST_F(Capture, NesFileKeysAndCameraKeys) {
    load("nes", "keybinds.ini");
    EXPECT_STREQ(model->labels.key_primary[1][4], "K");
    EXPECT_STREQ(model->labels.camera[0], "Keypad 8");
    arm(4);
    EXPECT_TRUE(offer(key(SDL_SCANCODE_J)));
    EXPECT_STREQ(model->labels.key_primary[0][4], "J");
    EXPECT_NE(slurp(dir + "/keybinds.ini").find("[player1]\na = J\n"), std::string::npos);
    EXPECT_EQ(log.ends, 1);

    // A camera capture works on a camera action instead of a row; Backspace unbinds it.
    cap = BindingCapture{};
    cap.camera = true;
    cap.camera_action = 11;
    offer(key(SDL_SCANCODE_BACKSPACE));
    EXPECT_STREQ(model->labels.camera[11], "(unbound)");
    EXPECT_FALSE(offer(key(SDL_SCANCODE_A)));  // nothing armed: passed on
}

// PlayStation keys take a second column and mouse buttons; pad captures listen only to device 7,
// the id set for player 1.
TEST_F(Capture, PlayStationKeysMouseAndPads) {
    std::snprintf(model->players[0].guid, sizeof model->players[0].guid, "03000000aa");
    model->players[0].input_source = BIND_SOURCE_GAMEPAD;
    model->labels.device_id[0] = 7;
    load("psx", "keybinds.ini");
    EXPECT_STREQ(model->labels.key_primary[0][6], "X");
    EXPECT_STREQ(model->labels.pad[0][6], "a");

    arm(6, false, 1);
    offer(mouse(3));
    EXPECT_STREQ(model->labels.key_alternate[0][6], "Mouse3");
    arm(6, false, 0);
    offer(key(SDL_SCANCODE_BACKSPACE, 0, true));  // a held Backspace's repeat binds nothing
    EXPECT_TRUE(cap.active);
    offer(key(SDL_SCANCODE_BACKSPACE));
    EXPECT_STREQ(model->labels.key_primary[0][6], "(unbound)");
    EXPECT_FALSE(cap.active);

    // A D-pad row binds only its own direction from the player's controller.
    arm(0, true);
    offer(button(9, SDL_CONTROLLER_BUTTON_DPAD_UP));  // another controller
    offer(button(7, SDL_CONTROLLER_BUTTON_A));         // not a D-pad direction
    offer(button(7, SDL_CONTROLLER_BUTTON_DPAD_DOWN)); // not this row's direction
    EXPECT_TRUE(cap.active);
    offer(button(7, SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_FALSE(cap.active);
    EXPECT_STREQ(model->labels.pad[0][0], "dpup");

    arm(4, true);
    offer(axis(7, SDL_CONTROLLER_AXIS_LEFTX, 30000));  // sticks only bind stick rows
    EXPECT_TRUE(cap.active);
    offer(axis(7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000));
    EXPECT_STREQ(model->labels.pad[0][4], "righttrigger+");
    // The pad binding is saved to the separate mapping file, where row 4 is the triangle line.
    EXPECT_NE(slurp(model->psx_mapping_path).find("triangle  = righttrigger+"), std::string::npos);

    // A player reset restores the default pad label.
    binds_reset_player(model.get(), 1);
    EXPECT_STREQ(model->labels.pad[0][4], "y");
}

// A one-column profile takes a mouse press but binds nothing, leaving the capture armed for a key.
TEST_F(Capture, OneColumnProfilesSwallowTheMouse) {
    load("genesis", "settings.ini");
    arm(4);
    EXPECT_TRUE(offer(mouse(1)));
    EXPECT_TRUE(cap.active);
    offer(key(SDL_SCANCODE_Q));
    EXPECT_STREQ(model->labels.key_primary[0][4], "Q");
    arm(4, true);
    offer(button(2, SDL_CONTROLLER_BUTTON_Y));
    EXPECT_STREQ(model->labels.pad[0][4], "y");
    // Row 4's pad binding is saved as the pad.A entry in settings.ini.
    EXPECT_NE(slurp(dir + "/settings.ini").find("pad.A = button:3\n"), std::string::npos);
}

// A generic profile creates keybinds.ini in the working folder and fills labels for two players
// only; label row 2 is never written, even by a key set for player 3.
TEST_F(Capture, GenericProfilesLabelTwoPlayers) {
    std::snprintf(model->labels.key_primary[2][0], BIND_CELL, "left alone");
    load("snes");
    EXPECT_TRUE(std::filesystem::exists(dir + "/keybinds.ini"));
    EXPECT_STREQ(model->labels.key_primary[1][4], "X");
    EXPECT_STREQ(model->labels.pad[0][4], "B");
    EXPECT_STREQ(model->labels.key_primary[2][0], "left alone");
    binds_set_key(model.get(), 3, 0, SDL_SCANCODE_A);
    EXPECT_STREQ(model->labels.key_primary[2][0], "left alone");

    host.player = 2;
    arm(0, true);
    // With the host's player set to 2, the pad capture writes player 2's entry in config.ini.
    offer(button(1, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
    EXPECT_STREQ(model->labels.pad[1][0], "R1");
    EXPECT_NE(slurp(dir + "/config.ini").find("ControlsP2 = Rb, DpadDown"), std::string::npos);
}

// A hotkey capture ignores a press of a lone modifier and waits for a key to go with it.
TEST_F(Capture, HotkeysIgnoreLoneModifiers) {
    load("snes");
    cap = BindingCapture{};
    cap.hotkey = true;
    cap.hotkey_index = 1;
    offer(key(SDL_SCANCODE_LCTRL, KMOD_LCTRL));
    EXPECT_TRUE(cap.hotkey);
    offer(key(SDL_SCANCODE_R, KMOD_LCTRL));
    EXPECT_FALSE(cap.hotkey);
    EXPECT_STREQ(model->labels.hotkey[1], "Ctrl+R");
    // Hotkey 1 is saved as the Reset line under [KeyMap].
    EXPECT_NE(slurp(dir + "/config.ini").find("[KeyMap]\nReset = Ctrl+R\n"), std::string::npos);
}

// N64 labels come from input.cfg; a joystick button set for slot 1 shows as "Btn 4" and is saved
// as "joybtn:4" on the kb.Z.1 line.
TEST_F(Capture, Nintendo64TablesAndLabels) {
    load("n64", "input.cfg");
    EXPECT_STREQ(model->labels.key_primary[0][2], "Left Shift");
    EXPECT_STREQ(model->labels.key_alternate[0][2], "Space");
    binds_n64_set_input(model.get(), 1, 2, 1, N64_JOY_BUTTON, 4);
    EXPECT_STREQ(model->labels.key_alternate[0][2], "Btn 4");
    EXPECT_NE(slurp(dir + "/input.cfg").find("kb.Z.1=joybtn:4\n"), std::string::npos);
    EXPECT_EQ(pad_button_short_name(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), "l1");
    EXPECT_EQ(pad_button_short_name(99), "button");
}

// Only files whose name holds this cannot be written (a full disk there).
const char* full_file = "";
// Stands in for the exclusive open: any path containing full_file fails with ENOSPC, any other
// path uses the default operation.
int open_unless_full(const char* path) {
    if (std::strstr(path, full_file)) {
        errno = ENOSPC;
        return -1;
    }
    return file_replace_default_ops().open_exclusive(path);
}

// A pad binding or reset that one of its files does not take leaves every
// binding file as it was, the row's label with it, and says why; for a change
// spread over two files the one already written is put back.
TEST_F(Capture, PadChangesTheFilesDidNotTakeChangeNothing) {
    // Binds player 1's first row to the X button on the pad.
    const auto bind_x = [](BindingModel* m) {
        return binds_set_pad_input(m, 1, 0, PAD_INPUT_BUTTON, SDL_CONTROLLER_BUTTON_X, 0);
    };
    const auto reset = [](BindingModel* m) { return binds_reset_player(m, 1); };
    const auto nothing = [](BindingModel*) {};
    // Each row names the file that will refuse writes; the N64 and generic profiles spread a pad
    // change over two files, so the rows cover a failure in either one.
    const struct {
        const char* what;
        const char* profile;
        const char* file;  // the profile's binding file
        const char* full;
        std::function<void(BindingModel*)> prepare;  // with a working disk
        std::function<bool(BindingModel*)> change;
    } rows[] = {
        {"PlayStation pad", "psx", "keybinds.ini", "input.ini", nothing, bind_x},
        {"PlayStation pad reset", "psx", "keybinds.ini", "input.ini", bind_x, reset},
        {"N64 pad, input.cfg full", "n64", "input.cfg", "input.cfg", nothing, bind_x},
        {"N64 pad, input.ini full", "n64", "input.cfg", "input.ini", nothing, bind_x},
        {"N64 pad reset, input.cfg full", "n64", "input.cfg", "input.cfg", bind_x, reset},
        {"SUPER NINTENDO pad", "snes", "", "config.ini", nothing,
         [](BindingModel* m) { return binds_set_pad_input(m, 1, 0, PAD_INPUT_BUTTON, SDL_CONTROLLER_BUTTON_A, 0); }},
        {"SUPER NINTENDO reset, keybinds.ini full", "snes", "", "keybinds.ini",
         [](BindingModel* m) {
             binds_set_key(m, 1, 0, SDL_SCANCODE_Q);
             binds_set_pad_input(m, 1, 0, PAD_INPUT_BUTTON, SDL_CONTROLLER_BUTTON_A, 0);
         },
         reset},
    };
    const char* files[] = {"input.ini", "input.cfg", "config.ini", "keybinds.ini"};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row starts with no binding files, nothing cached, and a zeroed model given a
        // gamepad so pad bindings apply.
        for (const char* f : files) std::remove((dir + "/" + f).c_str());
        binding_files_forget();
        padmap_forget_all();
        std::memset(model.get(), 0, sizeof(BindingModel));
        std::snprintf(model->players[0].guid, sizeof model->players[0].guid, "03000000aa");
        model->players[0].input_source = BIND_SOURCE_GAMEPAD;
        load(r.profile, r.file);
        r.prepare(model.get());
        std::string before[std::size(files)];
        // Snapshot all four files, including ones the profile does not use, to show that none of
        // them changes.
        for (size_t f = 0; f < std::size(files); ++f) before[f] = slurp(dir + "/" + files[f]);
        const std::string label = model->labels.pad[0][0], key = model->labels.key_primary[0][0];

        full_file = r.full;
        // Only the open fails, and it is restored right after the change, before any check.
        file_replace_sys.open_exclusive = open_unless_full;
        const bool written = r.change(model.get());
        file_replace_sys = file_replace_default_ops();
        EXPECT_FALSE(written);
        for (size_t f = 0; f < std::size(files); ++f) EXPECT_EQ(slurp(dir + "/" + files[f]), before[f]) << files[f];
        EXPECT_EQ(model->labels.pad[0][0], label);
        EXPECT_EQ(model->labels.key_primary[0][0], key);
        // The model's write error names the file that failed and the system's text for ENOSPC.
        EXPECT_NE(std::string(model->write_error).find(std::string(r.full) + " (No space left on device)"),
                  std::string::npos)
            << model->write_error;
        // Reading the files again must give the same pad label, proving the files hold no partial
        // change.
        load(r.profile, r.file);  // what the files hold
        EXPECT_EQ(model->labels.pad[0][0], label);
    }
}

}  // namespace
