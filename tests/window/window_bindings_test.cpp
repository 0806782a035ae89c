// Binding evaluation and the binding texts, on hand-built input snapshots.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/cyc/window/input_bindings.h"

namespace {

// Bits of the NES pad byte as the tests expect them in r.pads: A is the top bit and Right is bit
// 0, so A+Start+Up is 0x80|0x10|0x08 = 0x98.
enum : uint8_t { PAD_A = 0x80, PAD_B = 0x40, PAD_SELECT = 0x20, PAD_START = 0x10, PAD_UP = 0x08, PAD_DOWN = 0x04, PAD_LEFT = 0x02, PAD_RIGHT = 0x01 };

// Each test starts from the default bindings and an empty snapshot with no keys down, no
// controllers and every axis at zero, then edits only what it checks.
struct bindings_fixture : ::testing::Test {
    input_bindings b;
    input_snapshot snap;
    bindings_result r;
    void SetUp() override {
        bindings_defaults(&b);
        std::memset(&snap, 0, sizeof snap);
    }
    // Controllers are appended in call order, so the first one added has index 0; that index is
    // what r.player_controller and bindings_assign_pads report.
    input_controller_view& add_controller(const char* guid = "guid0") {
        input_controller_view& c = snap.controllers[snap.controller_count++];
        c.guid = guid;
        return c;
    }
    void evaluate() { bindings_evaluate(&b, &snap, &r); }
};

// Bit mask of one SDL controller button, as held in input_controller_view::buttons and in chord
// codes; for example BACK (4) gives 0x10.
uint32_t button(int sdl_button) { return 1u << sdl_button; }

TEST_F(bindings_fixture, KeyboardPlayerOneUsesTheDefaultKeys) {
    // Z, Return and Up are player 1's default A, Start and Up, because player 1 reads the keyboard
    // by default.
    snap.keys[SDL_SCANCODE_Z] = snap.keys[SDL_SCANCODE_RETURN] = snap.keys[SDL_SCANCODE_UP] = 1;
    evaluate();
    EXPECT_EQ(r.pads[0], PAD_A | PAD_START | PAD_UP);
    EXPECT_EQ(r.pads[1], 0);
}

// Left and Right cancel out and Down survives; adding Up then cancels Down as well, leaving 0.
TEST_F(bindings_fixture, OppositeDirectionsCancelEachOther) {
    snap.keys[SDL_SCANCODE_LEFT] = snap.keys[SDL_SCANCODE_RIGHT] = snap.keys[SDL_SCANCODE_DOWN] = 1;
    evaluate();
    EXPECT_EQ(r.pads[0], PAD_DOWN);
    snap.keys[SDL_SCANCODE_UP] = 1;
    evaluate();
    EXPECT_EQ(r.pads[0], 0);
}

// Tab is also the default fast-forward key, so the shortcut claims it and player 1's A stays
// released.
TEST_F(bindings_fixture, AHeldShortcutKeyNeverReachesAPlayer) {
    b.buttons[0][0].key = SDL_SCANCODE_TAB;  // a on the fast-forward key
    snap.keys[SDL_SCANCODE_TAB] = 1;
    evaluate();
    EXPECT_EQ(r.shortcuts[SHORTCUT_FAST_FORWARD], 1);
    EXPECT_EQ(r.pads[0], 0);
}

TEST_F(bindings_fixture, ShortcutKeysSetTheirLevels) {
    // keys[s] is shortcut s's default key, in shortcut index order; index 2, fast_forward, is Tab.
    const SDL_Scancode keys[SHORTCUT_COUNT] = {SDL_SCANCODE_D,   SDL_SCANCODE_ESCAPE, SDL_SCANCODE_TAB, SDL_SCANCODE_F12,
                                               SDL_SCANCODE_F11, SDL_SCANCODE_F8,     SDL_SCANCODE_F9};
    for (int s = 0; s < SHORTCUT_COUNT; ++s) {
        std::memset(snap.keys, 0, sizeof snap.keys);
        snap.keys[keys[s]] = 1;
        evaluate();
        // Each pass must set exactly the one shortcut whose key is down.
        for (int t = 0; t < SHORTCUT_COUNT; ++t) EXPECT_EQ(r.shortcuts[t], s == t ? 1 : 0) << shortcut_name(s);
    }
}

TEST_F(bindings_fixture, AShortcutButtonNeverPressesTheNesButtonBoundToIt) {
    b.source[0] = INPUT_SOURCE_CONTROLLER;
    // Pad codes 1 to PAD_BUTTON_COUNT are 1 plus the SDL button index, so both players' A sit on
    // the right shoulder, which is the default menu button.
    b.buttons[0][0].pad = b.buttons[1][0].pad = 1 + SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;  // a on the menu button
    add_controller("p1").buttons = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    add_controller("p2");
    evaluate();
    EXPECT_EQ(r.shortcuts[SHORTCUT_MENU], 1);
    EXPECT_EQ(r.pads[0], 0);
    // The press now comes from player 2's controller; menu still fires and player 2's A is
    // withheld in the same way.
    snap.controllers[1].buttons = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    snap.controllers[0].buttons = 0;
    evaluate();
    EXPECT_EQ(r.pads[0], 0);
    EXPECT_EQ(r.pads[1], 0);
    EXPECT_EQ(r.shortcuts[SHORTCUT_MENU], 1);
}

// With the default sources player 1 is on the keyboard, so the first controller goes to player 2;
// its X is NES B and Back is Select.
TEST_F(bindings_fixture, ControllerButtonsAndTheLeftStick) {
    input_controller_view& c = add_controller();
    c.buttons = button(SDL_CONTROLLER_BUTTON_A) | button(SDL_CONTROLLER_BUTTON_X) | button(SDL_CONTROLLER_BUTTON_BACK);
    evaluate();
    EXPECT_EQ(r.player_controller[1], 0);
    EXPECT_EQ(r.pads[1], PAD_A | PAD_B | PAD_SELECT);
    c.buttons = 0;
    // Left-stick axes drive the D-pad directions: x at -32768 gives Left and y at +32767 gives
    // Down.
    c.axes[0] = -32768;  // left x fully left
    c.axes[1] = 32767;   // left y fully down
    evaluate();
    EXPECT_EQ(r.pads[1], PAD_LEFT | PAD_DOWN);
}

// Once player 1 takes the only controller, player 2 gets -1 and an all-released pad rather than
// sharing it.
TEST_F(bindings_fixture, PlayerTwoWithoutASecondControllerGetsNothing) {
    b.source[0] = INPUT_SOURCE_CONTROLLER;
    add_controller().buttons = button(SDL_CONTROLLER_BUTTON_START);
    evaluate();
    EXPECT_EQ(r.player_controller[0], 0);
    EXPECT_EQ(r.player_controller[1], -1);
    EXPECT_EQ(r.pads[0], PAD_START);
    EXPECT_EQ(r.pads[1], 0);
}

// A non-empty device GUID is matched against the controllers' guid strings; an unmatched player
// takes the lowest free index.
TEST_F(bindings_fixture, APreferredDeviceIsMatchedByItsGuid) {
    b.source[0] = INPUT_SOURCE_CONTROLLER;
    std::strcpy(b.device[1], "second");
    add_controller("first");
    add_controller("second");
    int32_t assigned[2];
    bindings_assign_pads(&b, &snap, assigned);
    EXPECT_EQ(assigned[0], 0);
    EXPECT_EQ(assigned[1], 1);
    // Player 1 is assigned first, so when both prefer "second" it takes index 1 and player 2 falls
    // back to index 0.
    std::strcpy(b.device[0], "second");  // both prefer it: player 1 wins, player 2 takes what is left
    bindings_assign_pads(&b, &snap, assigned);
    EXPECT_EQ(assigned[0], 1);
    EXPECT_EQ(assigned[1], 0);
}

TEST_F(bindings_fixture, DeadzoneIsClampedToFiveAndNinetyFive) {
    // Axis codes are 100 + 2 × axis, plus 1 for the positive direction; RIGHTX is axis 2, so this
    // is 105.
    b.buttons[1][0].pad = 100 + 2 * SDL_CONTROLLER_AXIS_RIGHTX + 1;  // a on right x+
    input_controller_view& c = add_controller();
    struct row {
        int deadzone;
        int16_t axis;
        bool pressed;
    } rows[] = {
        {0, 5 * 32767 / 100, true},     {0, 5 * 32767 / 100 - 1, false},
        {100, 95 * 32767 / 100, true},  {100, 95 * 32767 / 100 - 1, false},
        {30, 30 * 32767 / 100, true},   {30, 30 * 32767 / 100 - 1, false},
    };
    // The threshold is deadzone percent of 32767, with the percentage clamped to 5..95; for
    // example 30 gives 30 × 32767 / 100 = 9830, so 9830 presses and 9829 does not.
    for (const row& t : rows) {
        b.deadzone[1] = t.deadzone;
        c.axes[SDL_CONTROLLER_AXIS_RIGHTX] = t.axis;
        evaluate();
        EXPECT_EQ((r.pads[1] & PAD_A) != 0, t.pressed) << t.deadzone << " " << t.axis;
    }
}

// A trigger shortcut fires only past half of 32767: 16384 fires and 16383 does not, even though
// the binding deadzone is lower.
TEST_F(bindings_fixture, ATriggerShortcutNeedsMoreThanHalfTravel) {
    input_controller_view& c = add_controller();
    c.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 16383;
    evaluate();
    EXPECT_EQ(r.shortcuts[SHORTCUT_FAST_FORWARD], 0);
    c.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 16384;
    evaluate();
    EXPECT_EQ(r.shortcuts[SHORTCUT_FAST_FORWARD], 1);
}

TEST_F(bindings_fixture, AHeldAxisShortcutTakesOnlyThatAxisCode) {
    // RIGHTTRIGGER is axis 5, code 111, which is the default fast-forward; LEFTTRIGGER gives 109.
    b.buttons[1][0].pad = 100 + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1;  // a on the fast-forward trigger
    b.buttons[1][1].pad = 100 + 2 * SDL_CONTROLLER_AXIS_TRIGGERLEFT + 1;   // b on the other trigger
    input_controller_view& c = add_controller();
    c.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = c.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 32767;
    // Only code 111 is consumed by the shortcut, so B on the other trigger still reaches player 2.
    evaluate();
    EXPECT_EQ(r.shortcuts[SHORTCUT_FAST_FORWARD], 1);
    EXPECT_EQ(r.pads[1], PAD_B);
}

TEST_F(bindings_fixture, AChordNeedsAllItsButtons) {
    // Chord codes are 1000 plus an OR of button bits; Back+Y is 0x10|0x08, which gives 1024.
    b.shortcuts[SHORTCUT_SCREENSHOT].pad = 1000 + int32_t(button(SDL_CONTROLLER_BUTTON_BACK) | button(SDL_CONTROLLER_BUTTON_Y));
    input_controller_view& c = add_controller();
    // With only part of the chord held it stays off, and Back acts as plain Select.
    c.buttons = button(SDL_CONTROLLER_BUTTON_BACK);
    evaluate();
    EXPECT_EQ(r.shortcuts[SHORTCUT_SCREENSHOT], 0);
    EXPECT_EQ(r.pads[1], PAD_SELECT);
    c.buttons |= button(SDL_CONTROLLER_BUTTON_Y);
    evaluate();
    EXPECT_EQ(r.shortcuts[SHORTCUT_SCREENSHOT], 1);
    EXPECT_EQ(r.pads[1], 0);  // back is taken by the chord
}

// Parsing ignores case and surrounding spaces. A chord of one distinct button gives the plain
// code, so "a+a" is 1. Anything after a comma is ignored. An axis needs a + or - sign, and "none"
// or empty means 0.
TEST(binding_texts, PadNamesParse) {
    struct row {
        const char* text;
        bool ok;
        int32_t code;
    } rows[] = {
        {"a+b", true, 1000 + 3},       {"a+a", true, 1},           {"leftx-", true, 100},
        {"lefttrigger+", true, 109},   {"a, b", true, 1},          {"  Start ", true, 7},
        {"none", true, 0},             {"", true, 0},              {"dpup", true, 12},
        {"frobnicate", false, 0},      {"leftx", false, 0},        {"a+", false, 0},
        {"sideways+", false, 0},       {"a+frob", false, 0},
    };
    for (const row& t : rows) {
        // -7 marks an untouched output; the value is compared only when the parse succeeds.
        int32_t code = -7;
        EXPECT_EQ(binding_parse_pad(t.text, &code), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(code, t.code) << t.text;
        }
    }
}

// Key names ignore case and leading spaces. "enter" and "esc" are aliases, and shift and ctrl use
// short l/r names.
TEST(binding_texts, KeyNamesParse) {
    struct row {
        const char* text;
        bool ok;
        int32_t code;
    } rows[] = {
        {"Z", true, SDL_SCANCODE_Z},         {"return", true, SDL_SCANCODE_RETURN}, {"enter", true, 40},
        {"ESC", true, 41},                   {"lshift", true, 225},                 {"rshift", true, 229},
        {"lctrl", true, 224},                {"rctrl", true, 228},                  {"  F12", true, SDL_SCANCODE_F12},
        {"None", true, 0},                   {"", true, 0},                         {"NotAKey", false, 0},
    };
    for (const row& t : rows) {
        int32_t code = -7;
        EXPECT_EQ(binding_parse_key(t.text, &code), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(code, t.code) << t.text;
        }
    }
}

// Every scancode must format to text that parses again. Formatting the parsed code a second time
// must give the same text, which allows for shared names such as Return.
TEST(binding_texts, EveryFormattedCodeParsesBack) {
    char text[160];
    for (int32_t key = 0; key < INPUT_KEY_COUNT; ++key) {
        binding_format_key(key, text, sizeof text);
        int32_t back = -1;
        ASSERT_TRUE(binding_parse_key(text, &back)) << key << " " << text;
        // Unnamed scancodes format as "None" (no key); two scancodes share
        // the name "Return", so the check is on the name, not the number.
        char again[160];
        binding_format_key(back, again, sizeof again);
        EXPECT_STREQ(again, std::strcmp(text, "None") ? text : "None") << key;
    }
    // Pad codes cover none, the smallest real chord, the chord of all 15 button bits, every single
    // button and all twelve axis directions.
    std::vector<int32_t> codes = {0, 1000 + 0x3, 1000 + 0x7FFF};
    for (int32_t c = 1; c <= PAD_BUTTON_COUNT; ++c) codes.push_back(c);
    for (int32_t c = 100; c < 112; ++c) codes.push_back(c);
    for (int32_t code : codes) {
        binding_format_pad(code, text, sizeof text);
        int32_t back = -1;
        ASSERT_TRUE(binding_parse_pad(text, &back)) << code << " " << text;
        EXPECT_EQ(back, code) << text;
    }
    // Out-of-range codes format as "no binding": "None" for keys and "none" for pads, including a
    // chord with no bits.
    binding_format_key(600, text, sizeof text);
    EXPECT_STREQ(text, "None");
    binding_format_pad(-3, text, sizeof text);
    EXPECT_STREQ(text, "none");
    binding_format_pad(1000, text, sizeof text);
    EXPECT_STREQ(text, "none");
}

// The text shows the key and the pad joined by " / " and upper-cased; a zero key or pad code is
// left out.
TEST(binding_texts, ShortcutTextIsUpperCase) {
    struct row {
        key_pad_binding binding;
        const char* text;
    } rows[] = {
        {{SDL_SCANCODE_D, 10}, "D / LB"},
        {{0, 0}, "DISK"},
        {{SDL_SCANCODE_F8, 0}, "F8"},
        {{0, 111}, "RT"},
        {{0, 1}, "A"},
        {{0, 1000 + 3}, "A+B"},
        {{0, 100}, "LEFTX-"},
        {{SDL_SCANCODE_TAB, 12}, "TAB / DPUP"},
        {{0, -1}, "NONE"},
    };
    for (const row& t : rows) {
        char text[128];
        binding_shortcut_text(&t.binding, text, sizeof text);
        EXPECT_STREQ(text, t.text);
    }
}

// Names are lower-case identifiers and labels are readable text; an index outside the table gives
// "" rather than failing.
TEST(binding_names, OutOfRangeIndexesGiveEmptyTexts) {
    EXPECT_STREQ(nes_button_name(0), "a");
    EXPECT_STREQ(nes_button_name(7), "right");
    EXPECT_STREQ(nes_button_name(8), "");
    EXPECT_STREQ(shortcut_name(2), "fast_forward");
    EXPECT_STREQ(shortcut_label(0), "Disk (show / swap side)");
    EXPECT_STREQ(shortcut_label(-1), "");
}

}  // namespace
