// Input bindings: defaults, evaluation and the binding texts.
//
// Index
//   [SECTION] Defaults and names
//   [SECTION] Evaluation
//   [SECTION] Binding texts
#include "runner/cyc/window/input_bindings.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// A shortcut held on a stick or trigger: past half travel, whatever the deadzone.
constexpr int SHORTCUT_AXIS_LIMIT = 16383;
// Deadzones are percentages of full stick travel; player_pad clamps any stored value into this
// range before using it.
constexpr int DEADZONE_MIN = 5, DEADZONE_MAX = 95;
// Axis numbers in SDL's game controller order. The left stick also acts as a d-pad in player_pad.
constexpr int AXIS_LEFT_X = 0, AXIS_LEFT_Y = 1;
// Indices into nes_button_names and the pressed array. They must stay in step with the order of
// that table.
enum : int { BUTTON_UP = 4, BUTTON_DOWN = 5, BUTTON_LEFT = 6, BUTTON_RIGHT = 7 };

// The index of each name also fixes its bit in a pad byte: player_pad gives button i the bit 0x80
// >> i, so "a" is 0x80 and "right" is 0x01.
const char* const nes_button_names[NES_BUTTON_COUNT] = {"a", "b", "select", "start", "up", "down", "left", "right"};

// One shortcut: its text name, its human-readable label and its default binding. bindings_defaults
// copies each row's defaults by index.
struct shortcut_row {
    const char* name;
    const char* label;
    key_pad_binding defaults;
};
// Pad codes here follow the file's encoding. A button is its SDL button number plus one, so 0
// means no pad binding. An axis direction is PAD_CODE_AXIS_FIRST + 2 * axis, plus 1 for the
// positive side, so fast-forward is held on the right trigger.
const shortcut_row shortcut_rows[SHORTCUT_COUNT] = {
    {"disk", "Disk (show / swap side)", {SDL_SCANCODE_D, 1 + SDL_CONTROLLER_BUTTON_LEFTSHOULDER}},
    {"menu", "Menu", {SDL_SCANCODE_ESCAPE, 1 + SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}},
    {"fast_forward", "Fast-forward (hold)", {SDL_SCANCODE_TAB, PAD_CODE_AXIS_FIRST + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1}},
    {"screenshot", "Screenshot", {SDL_SCANCODE_F12, 0}},
    {"fullscreen", "Fullscreen", {SDL_SCANCODE_F11, 0}},
    {"save_state", "Save state", {SDL_SCANCODE_F8, 0}},
    {"load_state", "Load state", {SDL_SCANCODE_F9, 0}},
};

// Each player's default key and pad binding, in NES button order. bindings_defaults gives the keys
// to player 1 only, and the pad codes to both players.
const key_pad_binding default_buttons[NES_BUTTON_COUNT] = {
    {SDL_SCANCODE_Z, 1 + SDL_CONTROLLER_BUTTON_A},
    {SDL_SCANCODE_X, 1 + SDL_CONTROLLER_BUTTON_X},
    {SDL_SCANCODE_BACKSLASH, 1 + SDL_CONTROLLER_BUTTON_BACK},
    {SDL_SCANCODE_RETURN, 1 + SDL_CONTROLLER_BUTTON_START},
    {SDL_SCANCODE_UP, 1 + SDL_CONTROLLER_BUTTON_DPAD_UP},
    {SDL_SCANCODE_DOWN, 1 + SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {SDL_SCANCODE_LEFT, 1 + SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {SDL_SCANCODE_RIGHT, 1 + SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
};

// Button codes run from 1 up to the first axis code; 0 is "none" and so is never a button.
bool is_button_code(int32_t code) { return code >= 1 && code < PAD_CODE_AXIS_FIRST; }
// Axis codes fill the range between PAD_CODE_AXIS_FIRST and PAD_CODE_CHORD, two per axis.
bool is_axis_code(int32_t code) { return code >= PAD_CODE_AXIS_FIRST && code < PAD_CODE_CHORD; }
// Integer division drops the direction: PAD_CODE_AXIS_FIRST + 2 * axis + 1 gives axis back.
int axis_of(int32_t code) { return (code - PAD_CODE_AXIS_FIRST) / 2; }
// The direction is read from the lowest bit. This matches the +1 added for the positive side as
// long as PAD_CODE_AXIS_FIRST is even.
bool axis_positive(int32_t code) { return (code & 1) != 0; }

// The buttons a button or chord code needs; 0 for axes, none and button numbers past 31.
uint32_t code_button_mask(int32_t code) {
    // Code 1 (SDL button 0) gives mask 1. The check keeps the shift below 32 bits.
    if (is_button_code(code)) return code - 1 < 32 ? 1u << (code - 1) : 0;
    // A chord code carries its button mask directly above PAD_CODE_CHORD.
    if (code >= PAD_CODE_CHORD) return uint32_t(code - PAD_CODE_CHORD);
    return 0;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Defaults and names
//-----------------------------------------------------------------------------

void bindings_defaults(input_bindings* b) {
    // Zeroing leaves both device strings empty, so bindings_assign_pads hands out controllers in
    // connection order until a device is chosen.
    std::memset(b, 0, sizeof *b);
    b->source[0] = INPUT_SOURCE_KEYBOARD;
    b->source[1] = INPUT_SOURCE_CONTROLLER;
    // A 30 percent deadzone becomes a threshold of 30 * 32767 / 100 = 9830 in player_pad.
    b->deadzone[0] = b->deadzone[1] = 30;
    for (int p = 0; p < BINDING_PLAYERS; ++p)
        for (int i = 0; i < NES_BUTTON_COUNT; ++i) {
            b->buttons[p][i].pad = default_buttons[i].pad;
            // Player 2 starts with no keys (0), so one keyboard press never moves both players.
            b->buttons[p][i].key = p == 0 ? default_buttons[i].key : 0;
        }
    for (int s = 0; s < SHORTCUT_COUNT; ++s) b->shortcuts[s] = shortcut_rows[s].defaults;
}

// Out-of-range indices give "" rather than null, so callers can print the result directly.
const char* nes_button_name(int index) { return index >= 0 && index < NES_BUTTON_COUNT ? nes_button_names[index] : ""; }
const char* shortcut_name(int index) { return index >= 0 && index < SHORTCUT_COUNT ? shortcut_rows[index].name : ""; }
const char* shortcut_label(int index) { return index >= 0 && index < SHORTCUT_COUNT ? shortcut_rows[index].label : ""; }

//-----------------------------------------------------------------------------
// [SECTION] Evaluation
//-----------------------------------------------------------------------------

namespace {

// Inputs consumed by active shortcuts this frame. player_pad skips them, so a shortcut does not
// also press an NES button.
struct taken_inputs {
    uint8_t keys[INPUT_KEY_COUNT];
    uint32_t buttons[INPUT_MAX_CONTROLLERS];
    int32_t axis_code[INPUT_MAX_CONTROLLERS];   // 0: none
};

// Key 0 means unbound, and codes past the snapshot's key array are treated as released.
bool key_down(const input_snapshot* snap, int32_t key) { return key >= 1 && key < INPUT_KEY_COUNT && snap->keys[key]; }

// Inclusive in both directions: a threshold of 9830 counts 9830 and -9830.
bool axis_reaches(int16_t value, bool positive, int threshold) {
    return positive ? value >= threshold : value <= -threshold;
}

// Buttons and chords by their bits; an axis code when it passes limit (strictly
// for shortcuts, inclusive for players: the two rules differ by one unit).
bool pad_held(const input_controller_view& c, int32_t code, int limit, bool strict) {
    // Zero and negative codes are unbound and never held.
    if (code <= 0) return false;
    if (is_axis_code(code)) {
        const int axis = axis_of(code);
        // Guards the axes array, because codes up to PAD_CODE_CHORD can name axes the view does
        // not have.
        if (axis >= PAD_AXIS_COUNT) return false;
        const int v = c.axes[axis];
        // Strict shortcut test: with a limit of 16383, a value of 16384 triggers and 16383 does
        // not.
        if (strict) return axis_positive(code) ? v > limit : v < -limit;
        return axis_reaches(c.axes[axis], axis_positive(code), limit);
    }
    const uint32_t mask = code_button_mask(code);
    // Every button of a chord must be down; holding extra buttons does not block it.
    return mask != 0 && (c.buttons & mask) == mask;
}

int controller_count(const input_snapshot* snap) {
    // Never reads past the controllers array, whatever count the snapshot reports.
    return snap->controller_count < INPUT_MAX_CONTROLLERS ? snap->controller_count : INPUT_MAX_CONTROLLERS;
}

// A shortcut is active when its key is down or its pad code is held on any controller. Each one
// that fires records what it used in taken.
void evaluate_shortcuts(const input_bindings* b, const input_snapshot* snap, bindings_result* out, taken_inputs* taken) {
    for (int s = 0; s < SHORTCUT_COUNT; ++s) {
        const key_pad_binding& sc = b->shortcuts[s];
        if (key_down(snap, sc.key)) {
            out->shortcuts[s] = 1;
            // Marking the key lets a player bound to that same key ignore it this frame.
            taken->keys[sc.key] = 1;
        }
        for (int c = 0; c < controller_count(snap); ++c) {
            if (!pad_held(snap->controllers[c], sc.pad, SHORTCUT_AXIS_LIMIT, true)) continue;
            out->shortcuts[s] = 1;
            // A chord shortcut takes all of its buttons, so a player binding that shares even one
            // of them is suppressed.
            taken->buttons[c] |= code_button_mask(sc.pad);
            // Only one axis code is kept per controller; a later shortcut on another axis replaces
            // an earlier one.
            if (is_axis_code(sc.pad)) taken->axis_code[c] = sc.pad;
        }
    }
}

// Builds one player's NES pad byte from keyboard or controller according to that player's source.
// controller is the index chosen by bindings_assign_pads.
uint8_t player_pad(const input_bindings* b, const input_snapshot* snap, const taken_inputs* taken, int player,
                   int controller) {
    uint8_t pressed[NES_BUTTON_COUNT] = {};
    const key_pad_binding* buttons = b->buttons[player];
    // A keyboard player reads keys only; controllers do not affect that player.
    if (b->source[player] == INPUT_SOURCE_KEYBOARD) {
        for (int i = 0; i < NES_BUTTON_COUNT; ++i)
            pressed[i] = key_down(snap, buttons[i].key) && !taken->keys[buttons[i].key];
    } else if (b->source[player] == INPUT_SOURCE_CONTROLLER && controller >= 0) {
        int deadzone = b->deadzone[player];
        deadzone = deadzone < DEADZONE_MIN ? DEADZONE_MIN : deadzone > DEADZONE_MAX ? DEADZONE_MAX : deadzone;
        // Clamped deadzones give thresholds from 5 * 32767 / 100 = 1638 up to 95 * 32767 / 100 =
        // 31128.
        const int threshold = deadzone * 32767 / 100;
        const input_controller_view& c = snap->controllers[controller];
        for (int i = 0; i < NES_BUTTON_COUNT; ++i) {
            const int32_t code = buttons[i].pad;
            // A binding loses out when it shares any button bit with a shortcut's buttons or is
            // the same axis code a shortcut holds.
            pressed[i] = pad_held(c, code, threshold, false) && !(code_button_mask(code) & taken->buttons[controller]) &&
                         code != taken->axis_code[controller];
        }
        // The left stick doubles as a d-pad.
        if (c.axes[AXIS_LEFT_Y] <= -threshold) pressed[BUTTON_UP] = 1;
        // The stick directions are added on top of the bindings and are not checked against taken
        // inputs.
        if (c.axes[AXIS_LEFT_Y] >= threshold) pressed[BUTTON_DOWN] = 1;
        if (c.axes[AXIS_LEFT_X] <= -threshold) pressed[BUTTON_LEFT] = 1;
        if (c.axes[AXIS_LEFT_X] >= threshold) pressed[BUTTON_RIGHT] = 1;
    }
    // The NES pad cannot press opposite directions; games misbehave when it does.
    if (pressed[BUTTON_UP] && pressed[BUTTON_DOWN]) pressed[BUTTON_UP] = pressed[BUTTON_DOWN] = 0;
    // After this cancelling, each axis of the d-pad has at most one direction set.
    if (pressed[BUTTON_LEFT] && pressed[BUTTON_RIGHT]) pressed[BUTTON_LEFT] = pressed[BUTTON_RIGHT] = 0;
    // Example: A and right held gives 0x80 | 0x01 = 0x81.
    uint8_t bits = 0;
    for (int i = 0; i < NES_BUTTON_COUNT; ++i)
        if (pressed[i]) bits |= uint8_t(0x80 >> i);
    return bits;
}

}  // namespace

// Works in two passes. First, each controller player whose device string is set gets the first
// unused controller with that exact GUID. Then each controller player still unassigned, including
// one whose device is absent, gets the lowest unused index. So if player 2's GUID matches
// controller 0, player 1 falls back to controller 1.
void bindings_assign_pads(const input_bindings* b, const input_snapshot* snap, int32_t out[BINDING_PLAYERS]) {
    bool used[INPUT_MAX_CONTROLLERS] = {};
    const int count = controller_count(snap);
    // -1 marks a keyboard player or one left without a controller.
    out[0] = out[1] = -1;
    for (int p = 0; p < BINDING_PLAYERS; ++p) {
        if (b->source[p] != INPUT_SOURCE_CONTROLLER || !b->device[p][0]) continue;
        for (int c = 0; c < count; ++c) {
            const char* guid = snap->controllers[c].guid;
            // Two controllers with the same GUID go to the players in order, because used blocks
            // the first from matching twice.
            if (!used[c] && guid && !std::strcmp(guid, b->device[p])) {
                out[p] = c;
                used[c] = true;
                break;
            }
        }
    }
    for (int p = 0; p < BINDING_PLAYERS; ++p) {
        if (b->source[p] != INPUT_SOURCE_CONTROLLER || out[p] >= 0) continue;
        for (int c = 0; c < count; ++c) {
            if (!used[c]) {
                out[p] = c;
                used[c] = true;
                break;
            }
        }
    }
}

// Shortcuts are evaluated before players, because player_pad reads the taken inputs they fill.
void bindings_evaluate(const input_bindings* b, const input_snapshot* snap, bindings_result* out) {
    std::memset(out, 0, sizeof *out);
    // Being static, the scratch data is shared between calls and wiped each time, so calls must
    // not overlap.
    static taken_inputs taken;   // 2.5 KB: kept off the stack of the frame loop
    std::memset(&taken, 0, sizeof taken);
    evaluate_shortcuts(b, snap, out, &taken);
    bindings_assign_pads(b, snap, out->player_controller);
    for (int p = 0; p < BINDING_PLAYERS; ++p) out->pads[p] = player_pad(b, snap, &taken, p, out->player_controller[p]);
}

//-----------------------------------------------------------------------------
// [SECTION] Binding texts
//-----------------------------------------------------------------------------

namespace {

struct alias_row {
    const char* name;
    int32_t code;
};
// Extra key names, tried only after SDL's own scancode name lookup fails. Matched without regard
// to case.
const alias_row key_aliases[] = {
    {"enter", SDL_SCANCODE_RETURN}, {"esc", SDL_SCANCODE_ESCAPE},  {"lshift", SDL_SCANCODE_LSHIFT},
    {"rshift", SDL_SCANCODE_RSHIFT}, {"lctrl", SDL_SCANCODE_LCTRL}, {"rctrl", SDL_SCANCODE_RCTRL},
};

// Short pad names for the overlays, where SDL's long names do not fit.
const alias_row pad_short_names[] = {
    {"LB", 1 + SDL_CONTROLLER_BUTTON_LEFTSHOULDER}, {"RB", 1 + SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {"L3", 1 + SDL_CONTROLLER_BUTTON_LEFTSTICK},    {"R3", 1 + SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {"BACK", 1 + SDL_CONTROLLER_BUTTON_BACK},       {"START", 1 + SDL_CONTROLLER_BUTTON_START},
    {"GUIDE", 1 + SDL_CONTROLLER_BUTTON_GUIDE},
    {"LT", PAD_CODE_AXIS_FIRST + 2 * SDL_CONTROLLER_AXIS_TRIGGERLEFT + 1},
    {"RT", PAD_CODE_AXIS_FIRST + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1},
};

// Case-insensitive comparison that also requires both strings to end together, so "esc" does not
// match "escape".
bool equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

const char* skip_blanks(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

// Null for codes outside the key array or scancodes SDL gives no name.
const char* key_name(int32_t code) {
    if (code < 1 || code >= INPUT_KEY_COUNT) return nullptr;
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name && name[0] ? name : nullptr;
}

const char* button_name(int button) {
    return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
}
const char* axis_name(int axis) { return SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis)); }

// Names of a chord's buttons joined by '+'; false when no bit is set.
bool format_chord(uint32_t mask, char* buffer, size_t size) {
    // used keeps counting what snprintf wanted. Once it reaches size, later names are passed size
    // 0 and dropped, so the text is cut off but stays terminated.
    size_t used = 0;
    bool any = false;
    buffer[0] = 0;
    for (int bit = 0; bit < PAD_BUTTON_COUNT; ++bit) {
        if (!(mask & (1u << bit))) continue;
        const char* name = button_name(bit);
        const int n = std::snprintf(buffer + used, used < size ? size - used : 0, "%s%s", any ? "+" : "", name ? name : "?");
        if (n > 0) used += size_t(n);
        any = true;
    }
    return any;
}

// SDL's axis name followed by the direction; for example, the negative left stick X gives
// "leftx-".
void format_axis(int32_t code, char* buffer, size_t size) {
    const char* name = axis_name(axis_of(code));
    if (!name) {
        std::snprintf(buffer, size, "none");
        return;
    }
    std::snprintf(buffer, size, "%s%c", name, axis_positive(code) ? '+' : '-');
}

}  // namespace

// Only leading blanks are skipped. Empty text or "none" in any case unbinds (0). On false, *code
// is left unchanged.
bool binding_parse_key(const char* text, int32_t* code) {
    text = skip_blanks(text);
    if (!text[0] || equal_nocase(text, "none")) {
        *code = 0;
        return true;
    }
    const SDL_Scancode sc = SDL_GetScancodeFromName(text);
    if (sc != SDL_SCANCODE_UNKNOWN) {
        *code = sc;
        return true;
    }
    for (const alias_row& alias : key_aliases) {
        if (equal_nocase(text, alias.name)) {
            *code = alias.code;
            return true;
        }
    }
    return false;
}

void binding_format_key(int32_t code, char* buffer, size_t size) {
    const char* name = key_name(code);
    std::snprintf(buffer, size, "%s", name ? name : "None");
}

// Accepts "none", an axis such as "leftx-", a button such as "a", or a chord such as "a+b". The
// text is copied into 128 bytes (longer text is cut), ended at the first comma, stripped of
// trailing blanks and lowercased.
bool binding_parse_pad(const char* text, int32_t* code) {
    char work[128];
    std::snprintf(work, sizeof work, "%s", skip_blanks(text));
    if (char* comma = std::strchr(work, ',')) *comma = 0;
    size_t len = std::strlen(work);
    while (len > 0 && (work[len - 1] == ' ' || work[len - 1] == '\t')) work[--len] = 0;
    for (size_t i = 0; i < len; ++i) work[i] = char(std::tolower(static_cast<unsigned char>(work[i])));
    if (len == 0 || !std::strcmp(work, "none")) {
        *code = 0;
        return true;
    }
    // A trailing sign always selects the axis form, so "a+" fails instead of reading as button a.
    if (work[len - 1] == '+' || work[len - 1] == '-') {
        const bool positive = work[len - 1] == '+';
        work[len - 1] = 0;
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(work);
        // The axis name must equal SDL's own name for that axis exactly.
        if (axis == SDL_CONTROLLER_AXIS_INVALID || !axis_name(axis) || std::strcmp(axis_name(axis), work)) return false;
        *code = PAD_CODE_AXIS_FIRST + 2 * axis + (positive ? 1 : 0);
        return true;
    }
    uint32_t mask = 0;
    for (char* part = work;;) {
        char* plus = std::strchr(part, '+');
        if (plus) *plus = 0;
        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(part);
        // Buttons at or past PAD_BUTTON_COUNT are refused, so the mask holds only buttons
        // format_chord can name.
        if (button == SDL_CONTROLLER_BUTTON_INVALID || button >= PAD_BUTTON_COUNT) return false;
        mask |= 1u << button;
        if (!plus) break;
        part = plus + 1;
    }
    // Scanning from high bits down leaves first at the lowest set bit. So "a" yields code 1, "a+a"
    // collapses to that same button code, and "a+b" yields PAD_CODE_CHORD + 3.
    int count = 0, first = 0;
    for (int bit = PAD_BUTTON_COUNT - 1; bit >= 0; --bit)
        if (mask & (1u << bit)) {
            ++count;
            first = bit;
        }
    *code = count == 1 ? first + 1 : PAD_CODE_CHORD + int32_t(mask);
    return true;
}

// Writes the lowercase SDL names that binding_parse_pad reads back, or "none" for an unbound code.
void binding_format_pad(int32_t code, char* buffer, size_t size) {
    if (code <= 0) {
        std::snprintf(buffer, size, "none");
    } else if (is_button_code(code)) {
        const char* name = button_name(code - 1);
        std::snprintf(buffer, size, "%s", name ? name : "none");
    } else if (is_axis_code(code)) {
        format_axis(code, buffer, size);
    } else if (!format_chord(code_button_mask(code), buffer, size)) {
        std::snprintf(buffer, size, "none");
    }
}

// Builds an uppercase overlay label from the key name and pad name, joined by " / "; the disk
// defaults give "D / LB". A pad code of 0 adds no pad text, so screenshot shows only "F12". If
// both parts are empty, the label is "DISK".
void binding_shortcut_text(const key_pad_binding* binding, char* buffer, size_t size) {
    char key_part[64] = "";
    char pad_part[160] = "";
    if (binding->key != 0) {
        const char* name = key_name(binding->key);
        std::snprintf(key_part, sizeof key_part, "%s", name ? name : "None");
    }
    const int32_t pad = binding->pad;
    const char* short_name = nullptr;
    for (const alias_row& row : pad_short_names)
        if (row.code == pad) short_name = row.name;
    if (short_name) {
        std::snprintf(pad_part, sizeof pad_part, "%s", short_name);
    } else if (pad < 0) {
        std::snprintf(pad_part, sizeof pad_part, "none");
    } else if (is_button_code(pad)) {
        const char* name = button_name(pad - 1);
        std::snprintf(pad_part, sizeof pad_part, "%s", name ? name : "none");
    } else if (pad >= PAD_CODE_CHORD) {
        format_chord(code_button_mask(pad), pad_part, sizeof pad_part);
    } else if (is_axis_code(pad)) {
        format_axis(pad, pad_part, sizeof pad_part);
    }
    if (key_part[0] && pad_part[0])
        std::snprintf(buffer, size, "%s / %s", key_part, pad_part);
    else if (key_part[0] || pad_part[0])
        std::snprintf(buffer, size, "%s", key_part[0] ? key_part : pad_part);
    else
        std::snprintf(buffer, size, "DISK");
    // Uppercases the whole label, so SDL's lowercase pad names show as, for example, "A+B".
    for (char* c = buffer; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
}
