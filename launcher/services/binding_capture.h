// binding_capture.h - modal rebinding: a page arms a capture (a player's key
// or controller input for a row, a host shortcut, a 3D-camera key, a host
// hotkey) and the next suitable SDL event becomes the binding. The frame loop
// offers every event to `binds_capture_event` first; while a capture is armed
// every event is consumed, so no stray input reaches the pages.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "launcher/services/binding_model.h"

struct BindingCapture {
    bool active;         // a player-binding or host-shortcut capture is armed
    int row;
    int column;          // 0 primary, 1 alternate
    bool pad;            // wants a controller input
    bool host_shortcut;
    bool map_all;        // the PlayStation "Map All Bindings" sequence runs
    int map_all_step;
    bool wait_release;   // ignore the controller until it is idle
    bool mouse_allowed;
    bool camera;
    int camera_action;
    bool hotkey;
    int hotkey_index;
};

// The model operations a capture reaches, with the model's user word; any
// may be null (a null end just disarms).
struct BindingCaptureHost {
    void* user;
    int player;  // the player whose page is open, 1..8
    void (*capture_end)(void* user);
    void (*map_all_next)(void* user);
    void (*store_captured_key)(void* user, int scancode);  // settings-backed captures
    void (*store_captured_pad)(void* user, int code);
    uint32_t (*pad_buttons)(void* user, int32_t instance_id);
    bool (*pad_is_idle)(void* user, int32_t instance_id);
    int32_t (*pad_for_guid)(void* user, const char* guid);  // connected pad's id, 0 when none
};

constexpr int CAPTURE_AXIS_THRESHOLD = 20000;
constexpr int CAPTURE_CHORD_BASE = 1000;
constexpr int CAPTURE_AXIS_BASE = 100;

// Returns whether the event was consumed.
bool binds_capture_event(BindingModel* m, BindingCapture* c, const BindingCaptureHost& host, const SDL_Event& e);
// The capture stores in the settings record rather than a console store.
bool binds_capture_settings_backed(const BindingModel* m, const BindingCapture* c);

// SDL's button name with the launcher's short words ("select", "l1", ...).
std::string pad_button_short_name(int button);
// Text of a settings-record controller code: button, axis or chord.
std::string binding_label_text(int code);
