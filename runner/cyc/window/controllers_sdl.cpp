// Live inputs: controllers, keyboard snapshot, virtual controller, Zapper mouse.
//
// Index
//   [SECTION] Controllers and the keyboard
//   [SECTION] Virtual controller
//   [SECTION] Zapper from the mouse
#include "runner/cyc/window/controllers_sdl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_read.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/window/window_host.h"

// Shared with the control-port commands, which write ctl_keys; the snapshot reads it every time
// inputs are sampled.
window_controllers_state window_controllers;
// Crosshair -1,-1 means no crosshair is drawn until the mouse is first over the picture.
zapper_mouse_state zapper_mouse = {-1, -1, false, false};

//-----------------------------------------------------------------------------
// [SECTION] Controllers and the keyboard
//-----------------------------------------------------------------------------

void window_close_controllers() {
    window_controllers_state& wc = window_controllers;
    // Every open handle is closed and the count reset, so the handle and GUID arrays can be
    // refilled from index 0.
    for (int i = 0; i < wc.count; ++i) SDL_GameControllerClose(wc.handles[i]);
    wc.count = 0;
}

void window_open_controllers() {
    window_controllers_state& wc = window_controllers;
    // Closing first keeps a reopen from holding two handles for the same device; this runs again
    // after a virtual controller is attached.
    window_close_controllers();
    const int devices = SDL_NumJoysticks();
    // Joysticks that SDL does not map as game controllers, and devices that fail to open, take no
    // slot, so list index i can differ from SDL's device index d.
    for (int d = 0; d < devices && wc.count < INPUT_MAX_CONTROLLERS; ++d) {
        if (!SDL_IsGameController(d)) continue;
        SDL_GameController* pad = SDL_GameControllerOpen(d);
        if (!pad) continue;
        const int i = wc.count++;
        wc.handles[i] = pad;
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(d), wc.guids[i], DEVICE_GUID_SIZE);
        const char* name = SDL_GameControllerName(pad);
        std::printf("[cyc input] controller %d: %s (%s)\n", i, name ? name : "", wc.guids[i]);
    }
    std::fflush(stdout);
}

int window_controller_instance(int index) {
    // Answers -1 for any index outside the open list, including every index when no controller is
    // open.
    if (index < 0 || index >= window_controllers.count) return -1;
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(window_controllers.handles[index]));
}

void window_keys_begin_events() { std::memset(window_controllers.tapped, 0, sizeof window_controllers.tapped); }

void window_keys_note_event(const SDL_Event* event) {
    if (event->type != SDL_KEYDOWN) return;
    const int sc = event->key.keysym.scancode;
    // Scancode 0 and scancodes beyond the table are dropped, so tapped is never written out of
    // range.
    if (sc > 0 && sc < INPUT_KEY_COUNT) window_controllers.tapped[sc] = 1;
}

void window_keyboard_snapshot(input_snapshot* out) {
    const window_controllers_state& wc = window_controllers;
    int sdl_count = 0;
    const Uint8* state = SDL_GetKeyboardState(&sdl_count);
    // A key reads down if SDL reports it held, the control port holds it (counter above 0), or a
    // key-down arrived during this iteration's events. Keys past SDL's own array use only the last
    // two sources.
    for (int k = 0; k < INPUT_KEY_COUNT; ++k)
        out->keys[k] = (k < sdl_count && state[k]) || wc.ctl_keys[k] > 0 || wc.tapped[k];
    out->controller_count = wc.count;
    for (int i = 0; i < wc.count; ++i) {
        input_controller_view& c = out->controllers[i];
        c.buttons = 0;
        // Bit b of buttons is SDL controller button b, the same layout that
        // virtual_pad_step.buttons uses.
        for (int b = 0; b < PAD_BUTTON_COUNT; ++b)
            if (SDL_GameControllerGetButton(wc.handles[i], static_cast<SDL_GameControllerButton>(b))) c.buttons |= 1u << b;
        for (int a = 0; a < PAD_AXIS_COUNT; ++a)
            c.axes[a] = SDL_GameControllerGetAxis(wc.handles[i], static_cast<SDL_GameControllerAxis>(a));
        // The GUID points into window_controllers, so it is valid only until the controllers are
        // reopened.
        c.guid = wc.guids[i];
    }
}

void window_push_key(int scancode, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    // Without a window the event carries window id 0; it is queued with the real events and read
    // on the next poll.
    e.key.windowID = window_host.window ? SDL_GetWindowID(window_host.window) : 0;
    SDL_PushEvent(&e);
}

//-----------------------------------------------------------------------------
// [SECTION] Virtual controller
//-----------------------------------------------------------------------------

namespace {

// Script steps start with room for 32 and double as needed.
constexpr int VPAD_FIRST_CAPACITY = 32;
constexpr int VPAD_LINE_SIZE = 256;
// Axis indices from this one up are the two triggers, in the axis order of virtual_pad_step.
constexpr int AXIS_TRIGGER_LEFT = 4;

struct vpad_state {
    // Steps are kept in file order; next is the index of the first step not yet applied; joystick
    // is null until attached.
    virtual_pad_step* steps;
    int count, capacity, next;
    SDL_Joystick* joystick;
};
vpad_state vpad;

bool vpad_append(const virtual_pad_step& step) {
    // Capacity grows 0, 32, 64, 128 and so on. When realloc fails, the old array and count stay
    // untouched and the step is not added.
    if (vpad.count == vpad.capacity) {
        const int capacity = vpad.capacity ? vpad.capacity * 2 : VPAD_FIRST_CAPACITY;
        void* grown = std::realloc(vpad.steps, sizeof(virtual_pad_step) * size_t(capacity));
        if (!grown) return false;
        vpad.steps = static_cast<virtual_pad_step*>(grown);
        vpad.capacity = capacity;
    }
    vpad.steps[vpad.count++] = step;
    return true;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One script line into a step; false after reporting an input that does not parse.
bool vpad_parse_inputs(const char* path, char* rest, virtual_pad_step* step) {
    // Each token is null-terminated in place for parsing, and the saved character is put back
    // before moving on. A lone "-" ends the line, so a step of "120 -" releases everything at
    // frame 120.
    for (char* token = rest;;) {
        while (is_separator(*token)) ++token;
        if (!*token) return true;
        char* end = token;
        while (*end && !is_separator(*end)) ++end;
        const char saved = *end;
        *end = 0;
        if (!std::strcmp(token, "-")) return true;
        int32_t code = 0;
        if (!binding_parse_pad(token, &code)) {
            std::fprintf(stderr, "%s: unknown controller input %s\n", path, token);
            return false;
        }
        // Codes at or above the chord base carry a whole button mask. Axis codes come in pairs per
        // axis, and an odd code pushes the axis to +32767, an even one to -32768. Button code n
        // sets bit n-1, and code 0 adds nothing.
        if (code >= PAD_CODE_CHORD) {
            step->buttons |= uint32_t(code - PAD_CODE_CHORD);
        } else if (code >= PAD_CODE_AXIS_FIRST) {
            const int axis = (code - PAD_CODE_AXIS_FIRST) / 2;
            if (axis < PAD_AXIS_COUNT) step->axes[axis] = (code & 1) ? 32767 : -32768;
        } else if (code > 0) {
            step->buttons |= 1u << (code - 1);
        }
        *end = saved;
        token = end;
    }
}

}  // namespace

void vpad_reset() {
    std::free(vpad.steps);
    vpad.steps = nullptr;
    vpad.count = vpad.capacity = vpad.next = 0;
}

bool vpad_script_read(const char* path) {
    // Any earlier script is dropped first, so a failed read leaves no steps.
    vpad_reset();
    file_read_result read;
    FILE* file = file_open_regular(path, "r", FILE_CAP_SCRIPT, &read);
    if (!file) {
        std::fprintf(stderr, "cannot read %s%s%s\n", path, read.reason[0] ? ": " : "", read.reason);
        return false;
    }
    char line[VPAD_LINE_SIZE];
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, file)) {
        char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        // Blank lines and lines starting with # are skipped, and so is any line with no leading
        // frame number.
        if (!*p || *p == '#' || *p == '\r' || *p == '\n') continue;
        char* end = nullptr;
        const long frame = std::strtol(p, &end, 10);
        if (end == p) continue;
        if (frame < 0 || frame > INT32_MAX) {  // refused rather than wrapped onto another frame
            std::fprintf(stderr, "%s: frame number out of range: %s", path, line);
            ok = false;
            break;
        }
        virtual_pad_step step{};
        step.frame = int32_t(frame);
        // Parsing stops at the first bad input or failed append, and the reset after the loop
        // discards every step read so far.
        ok = vpad_parse_inputs(path, end, &step) && vpad_append(step);
    }
    std::fclose(file);
    if (!ok) vpad_reset();
    return ok;
}

bool vpad_attach() {
    // The device is declared as a game controller with the same axis and button counts as the
    // snapshot, so the window opens it like a real pad.
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = PAD_AXIS_COUNT;
    desc.nbuttons = PAD_BUTTON_COUNT;
    desc.nhats = 0;
    desc.name = "Tarvoline virtual controller";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    vpad.joystick = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
    if (!vpad.joystick) {
        std::fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        return false;
    }
    const int16_t idle[PAD_AXIS_COUNT] = {};
    // Starts from all buttons up and idle triggers, which the trigger mapping turns into fully
    // released.
    vpad_set_state(0, idle);
    std::printf("[cyc input] virtual controller attached (%d steps)\n", vpad.count);
    std::fflush(stdout);
    return true;
}

bool vpad_attached() { return vpad.joystick != nullptr; }
int vpad_step_count() { return vpad.count; }

// Does nothing before attach. Trigger values are stretched so 0 maps to -32768, 16384 to 1 and
// 32767 to 32767; stick axes pass through unchanged.
void vpad_set_state(uint32_t buttons, const int16_t axes[PAD_AXIS_COUNT]) {
    if (!vpad.joystick) return;
    for (int b = 0; b < PAD_BUTTON_COUNT; ++b) SDL_JoystickSetVirtualButton(vpad.joystick, b, (buttons >> b) & 1);
    for (int a = 0; a < PAD_AXIS_COUNT; ++a) {
        int value = axes[a];
        // SDL maps a trigger's full raw range onto 0..32767, so a raw 0 would
        // read as half pulled (16383) and hold a trigger shortcut or button.
        if (a >= AXIS_TRIGGER_LEFT) value = value > 0 ? 2 * value - 32767 : -32768;
        SDL_JoystickSetVirtualAxis(vpad.joystick, a, int16_t(value));
    }
}

void vpad_set_button(int button, bool down) {
    // Out-of-range buttons and calls before attach are ignored.
    if (vpad.joystick && button >= 0 && button < PAD_BUTTON_COUNT)
        SDL_JoystickSetVirtualButton(vpad.joystick, button, down ? 1 : 0);
}

void vpad_play(uint32_t frame) {
    if (!vpad.joystick) return;
    bool applied = false;
    // Steps are applied in file order while their frame is due, so several due steps collapse into
    // the last one's state. A step listed after a later frame waits until that earlier-listed
    // frame has passed. The frame is widened so the unsigned frame and the signed step frame
    // compare correctly.
    while (vpad.next < vpad.count && vpad.steps[vpad.next].frame <= int64_t(frame)) {
        const virtual_pad_step& step = vpad.steps[vpad.next++];
        vpad_set_state(step.buttons, step.axes);
        applied = true;
    }
    if (!applied) return;
    // The printed number is how many steps have been applied so far.
    std::printf("[cyc input] f=%ld virtual controller step %d\n", long(frame), vpad.next);
    std::fflush(stdout);
}

void vpad_close() {
    // The script stays loaded, so vpad_attached turns false while vpad_step_count still reports
    // the steps.
    if (vpad.joystick) SDL_JoystickClose(vpad.joystick);
    vpad.joystick = nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Zapper from the mouse
//-----------------------------------------------------------------------------

namespace {

// Passed as both coordinates when the aim is off the 240 by 256 native screen.
constexpr unsigned AIM_OFF_SCREEN = 0xFFFFFFFFu;

// Offset of the native 256 columns inside the picture being shown.
int native_x_offset(int width) {
    // Wider pictures centre the native columns: a width of 456 gives an offset of 100.
    if (width <= 256) return 0;
    return (width - 256) / 2;
}

}  // namespace

void zapper_window_to_nes(SDL_Renderer* renderer, int window_x, int window_y, int* nes_x, int* nes_y, int* picture_x,
                          int* picture_y) {
    float lx = 0, ly = 0;
    // SDL converts the window position to logical picture coordinates, so scaling and letterboxing
    // are already removed.
    SDL_RenderWindowToLogical(renderer, window_x, window_y, &lx, &ly);
    int w = 0, h = 0;
    window_picture(&w, &h);
    const bool inside = lx >= 0 && ly >= 0 && lx < float(w) && ly < float(h);
    if (picture_x) *picture_x = inside ? int(lx) : -1;
    if (picture_y) *picture_y = inside ? int(ly) : -1;
    const float nx = lx - float(native_x_offset(w));
    // NES coordinates are relative to the centred native columns: on a 456-wide picture, logical x
    // 150 becomes NES x 50, and logical x 80 falls off screen.
    const bool on_screen = nx >= 0 && ly >= 0 && nx < 256.0f && ly < 240.0f;
    *nes_x = on_screen ? int(nx) : -1;
    *nes_y = on_screen ? int(ly) : -1;
}

void zapper_from_mouse(SDL_Window* window, SDL_Renderer* renderer, int32_t mouse_setting) {
    zapper_status status;
    machine_zapper_status(&status);
    // The mouse does nothing when no Zapper is plugged in or when the control port has taken over
    // aiming.
    if (status.port == 0 || zapper_mouse.ctl_driven) return;
    int mx = 0, my = 0;
    const Uint32 mouse_buttons = SDL_GetMouseState(&mx, &my);
    bool trigger = (mouse_buttons & SDL_BUTTON_LMASK) != 0;
    // After the menu closes, a held left button is ignored until it has been released once, so the
    // click that closed the menu does not fire.
    if (zapper_mouse.menu_release) {
        if (trigger)
            trigger = false;
        else
            zapper_mouse.menu_release = false;
    }
    int nes_x = -1, nes_y = -1;
    // The mouse aims only when the setting is on and the mouse is over this window; otherwise the
    // crosshair is hidden and the trigger is released.
    if (mouse_setting && window && SDL_GetMouseFocus() == window) {
        zapper_window_to_nes(renderer, mx, my, &nes_x, &nes_y, &zapper_mouse.crosshair_x, &zapper_mouse.crosshair_y);
    } else {
        zapper_mouse.crosshair_x = zapper_mouse.crosshair_y = -1;
        trigger = false;
    }
    if (nes_x < 0)
        machine_zapper_aim(AIM_OFF_SCREEN, AIM_OFF_SCREEN, trigger);
    else
        machine_zapper_aim(unsigned(nes_x), unsigned(nes_y), trigger);
}
