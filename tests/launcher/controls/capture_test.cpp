// Rebinding through the frame loop's capture hook: SDL events offered to
// launcher_capture_event land in the settings record for host-managed
// bindings, for the player whose page is open.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_window.h"
#include "launcher/pages/pages.h"
#include "tests/launcher/services/binding_test_util.h"
#include "tests/support/test_dir.h"

namespace {

// Builds an "nes" model with host-managed bindings and three host shortcuts. The path string is
// static so the c_str pointer stored in the descriptor stays valid after this function returns.
std::unique_ptr<LauncherModel> nes_model() {
    static const std::string rom_cfg = test_scratch_dir("controls_capture") + "/rom.cfg";
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.host_managed_bindings = 1;
    d.hotkey_count = 3;
    d.rom_cfg_path = rom_cfg.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, "");
    return m;
}

// A keydown for the scancode. Repeat marks the auto-repeat events that a held key keeps sending.
// The keycode comes from SDL's scancode map, which HotkeysSectionShowsStoredAndCapturedKeys
// overrides because video is not started.
SDL_Event key(SDL_Scancode code, bool repeat = false) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.repeat = repeat;
    return e;
}

// A game-controller axis motion. The value is truncated to the 16-bit range SDL uses for axes.
SDL_Event axis(int which, int value) {
    SDL_Event e = {};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = uint8_t(which);
    e.caxis.value = int16_t(value);
    return e;
}

// A game-controller button press. This carries SDL's raw button number, not the +1 form the
// settings store.
SDL_Event button(int which) {
    SDL_Event e = {};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = uint8_t(which);
    return e;
}

// A mouse button press, used to show which event kinds a key capture swallows.
SDL_Event mouse(int which) {
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = uint8_t(which);
    return e;
}

// With no capture armed, launcher_capture_event answers false so the frame loop handles the event
// itself. A null model gets the same answer.
TEST(ControlsCapture, NothingArmedPassesEventsOn) {
    auto m = nes_model();
    SDL_Event e = key(SDL_SCANCODE_Z);
    EXPECT_FALSE(launcher_capture_event(m.get(), &e));
    EXPECT_FALSE(launcher_capture_event(nullptr, &e));
}

// The capture is armed for row 4 while player 1's page is open, so the key must land in
// key_binding[1][4] and player 0's row must stay 0.
TEST(ControlsCapture, KeysLandInTheOpenPlayersRow) {
    auto m = nes_model();
    m->current_player = 1;
    launcher_capture_key(m.get(), 4);
    SDL_Event e = mouse(SDL_BUTTON_LEFT);   // one key column: mouse buttons are swallowed
    // The click is consumed but capture stays active: only a key ends a key-column capture.
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.active);
    e = key(SDL_SCANCODE_K);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.active);
    EXPECT_EQ(m->settings.key_binding[1][4], SDL_SCANCODE_K);
    EXPECT_EQ(m->settings.key_binding[0][4], 0);
}

// Escape ends the capture and keeps the old binding. Backspace ends it and stores 0, the unbound
// value.
TEST(ControlsCapture, EscapeCancelsAndBackspaceUnbindsOnce) {
    auto m = nes_model();
    m->settings.key_binding[0][2] = SDL_SCANCODE_A;
    launcher_capture_key(m.get(), 2);
    SDL_Event e = key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.active);
    EXPECT_EQ(m->settings.key_binding[0][2], SDL_SCANCODE_A);

    launcher_capture_key(m.get(), 2);
    e = key(SDL_SCANCODE_BACKSPACE);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.active);
    EXPECT_EQ(m->settings.key_binding[0][2], 0);

    // The held key's repeats arrive after the capture ended: they pass on and bind nothing.
    e = key(SDL_SCANCODE_BACKSPACE, true);
    EXPECT_FALSE(launcher_capture_event(m.get(), &e));
    EXPECT_EQ(m->settings.key_binding[0][2], 0);
}

// A pad capture consumes keys without binding them. An axis binds only at 20000 or more, so 19999
// is swallowed while the capture keeps listening.
TEST(ControlsCapture, ControllerAxesNeedAFirmPushAndKeysAreIgnored) {
    auto m = nes_model();
    launcher_capture_pad(m.get(), 1);
    SDL_Event e = key(SDL_SCANCODE_J);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    e = axis(SDL_CONTROLLER_AXIS_LEFTY, 19999);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.active);
    EXPECT_EQ(m->settings.pad_binding[0][1], 0);
    e = axis(SDL_CONTROLLER_AXIS_LEFTY, 20000);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.active);
    // A positive push on LEFTY is stored as 103, which binding_label_text renders as "lefty+". The
    // key row for the same slot stays untouched.
    EXPECT_EQ(m->settings.pad_binding[0][1], 103);
    EXPECT_EQ(binding_label_text(103), "lefty+");
    EXPECT_EQ(m->settings.key_binding[0][1], 0);
}

// BACK alone is consumed with the capture still armed. A is then stored as SDL_CONTROLLER_BUTTON_A
// + 1, because SDL numbers A as 0 and a stored 0 means unbound.
TEST(ControlsCapture, SelectAloneKeepsListeningOtherButtonsBind) {
    auto m = nes_model();
    launcher_capture_pad(m.get(), 7);
    SDL_Event e = button(SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.active);
    e = button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_EQ(m->settings.pad_binding[0][7], SDL_CONTROLLER_BUTTON_A + 1);
}

// The bool picks the column. With false, F7 goes to hotkey_key[2]. With true, Y goes to
// hotkey_pad[0] as Y + 1. The game buttons keep their defaults.
TEST(ControlsCapture, HostShortcutsTakeKeysAndButtons) {
    auto m = nes_model();
    launcher_capture_host_shortcut(m.get(), 2, false);
    SDL_Event e = key(SDL_SCANCODE_F7);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_EQ(m->settings.hotkey_key[2], SDL_SCANCODE_F7);
    launcher_capture_host_shortcut(m.get(), 0, true);
    e = button(SDL_CONTROLLER_BUTTON_Y);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_EQ(m->settings.hotkey_pad[0], SDL_CONTROLLER_BUTTON_Y + 1);
    EXPECT_EQ(m->settings.key_binding[0][0], m->defaults.key_binding[0][0]);
}

// A shortcut's key or button wins over a game button's in the game window:
// capturing it for a game button (or the other way round) asks first.
TEST(ControlsCapture, AnInputAShortcutHoldsIsSwappedOrCancelled) {
    // Five cases of swap (accept or cancel the dialog), pad (button or key column) and
    // for_shortcut (which side is being captured when the other side already holds the input).
    const struct {
        bool swap;
        bool pad;
        bool for_shortcut;
    } rows[] = {{true, false, false}, {false, false, false}, {true, true, false}, {true, false, true}, {false, true, true}};
    for (const auto& r : rows) {
        auto m = nes_model();
        LauncherSettings& s = m->settings;
        // disk is shortcut 0's slot and b_row is game button 5's slot, both in the column the row
        // tests.
        int32_t* disk = r.pad ? &s.hotkey_pad[0] : &s.hotkey_key[0];
        int32_t* b_row = r.pad ? &s.pad_binding[0][5] : &s.key_binding[0][5];
        // held is the input offered during capture, already owned by the other side. b_old is what
        // the captured side held before.
        const int32_t held = r.pad ? SDL_CONTROLLER_BUTTON_LEFTSHOULDER + 1 : SDL_SCANCODE_D;
        const int32_t b_old = r.pad ? SDL_CONTROLLER_BUTTON_X + 1 : SDL_SCANCODE_X;
        *disk = r.for_shortcut ? b_old : held;
        *b_row = r.for_shortcut ? held : b_old;
        SDL_Event e = r.pad ? button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER) : key(SDL_SCANCODE_D);
        // The capture is armed on the side that does not hold `held`, so the offered input
        // collides.
        if (r.for_shortcut) launcher_capture_host_shortcut(m.get(), 0, r.pad);
        else if (r.pad) launcher_capture_pad(m.get(), 5);
        else launcher_capture_key(m.get(), 5);
        EXPECT_TRUE(launcher_capture_event(m.get(), &e));
        EXPECT_FALSE(m->capture.active);
        // The capture ends and a conflict dialog opens. Both slots must still be as they were
        // until the dialog is answered.
        ASSERT_TRUE(m->conflict.open) << r.pad << r.for_shortcut;   // nothing stored without a word
        EXPECT_EQ(*disk, r.for_shortcut ? b_old : held);
        EXPECT_EQ(*b_row, r.for_shortcut ? held : b_old);
        if (r.swap) launcher_conflict_swap(m.get());
        else launcher_conflict_cancel(m.get());
        EXPECT_FALSE(m->conflict.open);
        const bool changed = r.swap;
        // Swap trades the two inputs and cancel keeps both. For example, with swap=true and
        // for_shortcut=false, the row takes held and shortcut 0 takes the row's old b_old.
        EXPECT_EQ(*disk, r.for_shortcut == changed ? held : b_old) << r.swap << r.pad << r.for_shortcut;
        EXPECT_EQ(*b_row, r.for_shortcut == changed ? b_old : held) << r.swap << r.pad << r.for_shortcut;
    }
    // An input nobody else holds is stored at once.
    auto m = nes_model();
    // Shortcut 0 holds D but K is offered, so there is no collision and no dialog.
    m->settings.hotkey_key[0] = SDL_SCANCODE_D;
    launcher_capture_key(m.get(), 5);
    SDL_Event e = key(SDL_SCANCODE_K);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_FALSE(m->conflict.open);
    EXPECT_EQ(m->settings.key_binding[0][5], SDL_SCANCODE_K);
}

// An "snes" model whose config.ini already maps Reset to F5. This checks that stored hotkeys are
// read from that file and that captured ones show in the hotkeys section's texts.
TEST(ControlsCapture, HotkeysSectionShowsStoredAndCapturedKeys) {
    const std::string dir = test_scratch_dir("controls_capture_hotkeys");
    const std::string config = dir + "/config.ini";
    std::FILE* f = std::fopen(config.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("[KeyMap]\nReset = F5\n", f);
    std::fclose(f);
    GameDescriptor d = {};
    launcher_descriptor_preset("snes", &d);
    d.config_path = config.c_str();
    const std::string rom_cfg = dir + "/rom.cfg", keybinds = dir + "/keybinds.ini";
    d.rom_cfg_path = rom_cfg.c_str();
    d.keybinds_path = keybinds.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, "");
    // Loading writes the keybinds file at the path the descriptor gives, with a [player1] section.
    launcher_binds_load(m.get());
    EXPECT_NE(slurp(keybinds).find("[player1]"), std::string::npos);  // the given file, not the working folder's
    // Hotkey 1 shows the F5 read from the file's [KeyMap] section.
    EXPECT_STREQ(hotkey_button_text(m.get(), 1), "F5");
    launcher_capture_hotkey(m.get(), 0);
    SDL_Event e = key(SDL_SCANCODE_F10);
    e.key.keysym.sym = SDLK_F10;   // the key map is SDL video's, not started here
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    EXPECT_STREQ(hotkey_button_text(m.get(), 0), "F10");
    launcher_capture_hotkey(m.get(), 1);
    e = key(SDL_SCANCODE_BACKSPACE);
    EXPECT_TRUE(launcher_capture_event(m.get(), &e));
    // Backspace unbinds hotkey 1, and the section then shows "(unbound)" instead of the key's
    // name.
    EXPECT_STREQ(hotkey_button_text(m.get(), 1), "(unbound)");
}

}  // namespace
