// input_bindings.h - the window's binding scheme: which keyboard keys and
// controller inputs press the two players' NES buttons, and the seven
// shortcuts. Evaluation turns one input snapshot into two pad bytes and seven
// shortcut levels; a held shortcut takes its inputs away from the players for
// that evaluation, so one key can serve both roles without double action.
//
// Key codes: 0 none, 1..511 an SDL scancode. Pad codes: 0 none; 1..99 one SDL
// game-controller button (code - 1); 100..999 an axis direction (axis =
// (code - 100) / 2, positive when odd); 1000 and above a chord, code - 1000
// being a mask of buttons 0..20 that must all be held.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BINDING_PLAYERS = 2;
constexpr int NES_BUTTON_COUNT = 8;   // a, b, select, start, up, down, left, right
constexpr int SHORTCUT_COUNT = 7;
constexpr int INPUT_KEY_COUNT = 512;
constexpr int INPUT_MAX_CONTROLLERS = 8;
constexpr int PAD_BUTTON_COUNT = 21;  // SDL game-controller buttons 0..20
constexpr int PAD_AXIS_COUNT = 6;     // left x, left y, right x, right y, left trigger, right trigger
constexpr int DEVICE_GUID_SIZE = 40;

enum : int32_t { INPUT_SOURCE_NONE = 0, INPUT_SOURCE_KEYBOARD = 1, INPUT_SOURCE_CONTROLLER = 2 };
enum : int32_t {
    SHORTCUT_DISK = 0,
    SHORTCUT_MENU,
    SHORTCUT_FAST_FORWARD,
    SHORTCUT_SCREENSHOT,
    SHORTCUT_FULLSCREEN,
    SHORTCUT_SAVE_STATE,
    SHORTCUT_LOAD_STATE,
};
enum : int32_t { PAD_CODE_AXIS_FIRST = 100, PAD_CODE_CHORD = 1000 };

struct key_pad_binding {
    int32_t key;
    int32_t pad;
};

struct input_bindings {
    int32_t source[BINDING_PLAYERS];                   // INPUT_SOURCE_*
    char device[BINDING_PLAYERS][DEVICE_GUID_SIZE];    // preferred controller's GUID string, or empty
    int32_t deadzone[BINDING_PLAYERS];                 // percent; clamped to 5..95 when used
    key_pad_binding buttons[BINDING_PLAYERS][NES_BUTTON_COUNT];
    key_pad_binding shortcuts[SHORTCUT_COUNT];
};

// What evaluation reads: built fresh for each use, never kept.
struct input_controller_view {
    uint32_t buttons;                 // bit n: SDL button n held
    int16_t axes[PAD_AXIS_COUNT];
    const char* guid;                 // SDL's text form of the joystick GUID
};
struct input_snapshot {
    uint8_t keys[INPUT_KEY_COUNT];    // nonzero: scancode down
    int32_t controller_count;         // at most INPUT_MAX_CONTROLLERS
    input_controller_view controllers[INPUT_MAX_CONTROLLERS];
};

struct bindings_result {
    uint8_t pads[BINDING_PLAYERS];            // bit 7 a, 6 b, 5 select, 4 start, 3 up, 2 down, 1 left, 0 right
    uint8_t shortcuts[SHORTCUT_COUNT];        // 0 or 1
    int32_t player_controller[BINDING_PLAYERS];  // controller index, -1 none
};

void bindings_defaults(input_bindings* b);
const char* nes_button_name(int index);   // "a".."right"; "" outside 0..7
const char* shortcut_name(int index);     // "disk".."load_state"; "" outside 0..6
const char* shortcut_label(int index);    // what the menu shows; "" outside 0..6

void bindings_evaluate(const input_bindings* b, const input_snapshot* snap, bindings_result* out);
// Player 1 then player 2: a preferred device by exact GUID first, then the first free controller.
void bindings_assign_pads(const input_bindings* b, const input_snapshot* snap, int32_t out[BINDING_PLAYERS]);

// Texts as config.ini keeps them. The parsers return false for a name they cannot read.
bool binding_parse_key(const char* text, int32_t* code);
void binding_format_key(int32_t code, char* buffer, size_t size);
bool binding_parse_pad(const char* text, int32_t* code);
void binding_format_pad(int32_t code, char* buffer, size_t size);
// Upper-case "KEY / PAD" text for overlays and the menu; "DISK" when neither is bound.
void binding_shortcut_text(const key_pad_binding* binding, char* buffer, size_t size);
