// controllers_sdl.h - the window's live inputs besides the window events: the
// open SDL game controllers, the input snapshot that bindings evaluate, keys
// held by the control port, the virtual controller that a --virtual-pad
// script drives, and the mouse as the Zapper.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "runner/cyc/window/input_bindings.h"

struct window_controllers_state {
    SDL_GameController* handles[INPUT_MAX_CONTROLLERS];   // SDL's device order
    char guids[INPUT_MAX_CONTROLLERS][DEVICE_GUID_SIZE];
    int count;
    int32_t ctl_keys[INPUT_KEY_COUNT];   // keys held by the control port: down while above 0
    uint8_t tapped[INPUT_KEY_COUNT];     // went down during this iteration's events
};
extern window_controllers_state window_controllers;

// One step of a virtual-pad script.
struct virtual_pad_step {
    int32_t frame;
    uint32_t buttons;                 // bit n: SDL button n
    int16_t axes[PAD_AXIS_COUNT];     // left x, left y, right x, right y, left trigger, right trigger
};

struct zapper_mouse_state {
    int32_t crosshair_x, crosshair_y;  // picture pixels; -1 none
    bool ctl_driven;                   // the control port aims the Zapper
    bool menu_release;                 // the menu just closed: trigger released until let go
};
extern zapper_mouse_state zapper_mouse;

// (Re)opens every game controller SDL knows, up to eight, printing each.
void window_open_controllers();
void window_close_controllers();
int window_controller_instance(int index);   // joystick instance id; -1 outside the list

// Events of this iteration: clears the taps; a key-down event records one, so
// a key pressed and let go between two iterations still counts as down once.
void window_keys_begin_events();
void window_keys_note_event(const SDL_Event* event);
void window_keyboard_snapshot(input_snapshot* out);
void window_push_key(int scancode, bool down);   // a synthetic key event for the window

// Virtual controller. The script is read once; attach makes SDL report a
// controller that the window then opens like a real one.
bool vpad_script_read(const char* path);   // false: "cannot read" or a bad input, no steps kept
bool vpad_attach();
bool vpad_attached();
int vpad_step_count();
// Applies every step due at frame (printing the batch); the last step's state stays.
void vpad_play(uint32_t frame);
// Sets all buttons and axes. An idle trigger (0) is driven to its rest end so
// it reads released, not half pulled.
void vpad_set_state(uint32_t buttons, const int16_t axes[PAD_AXIS_COUNT]);
void vpad_set_button(int button, bool down);   // one button, for the control port's holds
void vpad_close();
void vpad_reset();                          // drops the script (tests)

// Zapper: from the mouse once per frame; window position to NES pixels.
void zapper_from_mouse(SDL_Window* window, SDL_Renderer* renderer, int32_t mouse_setting);
void zapper_window_to_nes(SDL_Renderer* renderer, int window_x, int window_y, int* nes_x, int* nes_y, int* picture_x,
                          int* picture_y);   // -1 -1 when off the picture; the last two may be null
