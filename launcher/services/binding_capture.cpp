// Binding capture from SDL events.
#include "launcher/services/binding_capture.h"

#include <cstring>

#include "launcher/services/config_bindings.h"
#include "launcher/services/key_names.h"

namespace {

bool is_psx(const BindingModel* m) { return std::strcmp(m->profile_id, "psx") == 0; }
bool is_n64(const BindingModel* m) { return std::strcmp(m->profile_id, "n64") == 0; }
bool two_key_columns(const BindingModel* m) { return is_psx(m) || binds_profile_is_gb(m); }

// When a map-all sequence is running and the host supplies map_all_next, the capture stays armed
// and the host moves on to the next step; otherwise the capture disarms, map_all is cleared and
// capture_end is told. A null map_all_next therefore ends a map-all sequence after its first
// binding.
void end(BindingCapture* c, const BindingCaptureHost& h) {
    if (c->map_all && h.map_all_next) {
        h.map_all_next(h.user);
        return;
    }
    c->active = false;
    c->map_all = false;
    if (h.capture_end) h.capture_end(h.user);
}

// Escape cancels every kind of capture at once. map_all is cleared before end is called so that
// end takes its disarm path instead of advancing the sequence.
void end_all(BindingCapture* c, const BindingCaptureHost& h) {
    c->camera = false;
    c->hotkey = false;
    c->map_all = false;
    if (c->active) end(c, h);
}

// Picks the destination by profile: settings-backed captures go through the host callback,
// two-column profiles write the armed column, and every other profile writes the row's single key.
// A code of 0 clears the binding in each case.
void store_key(BindingModel* m, const BindingCapture* c, const BindingCaptureHost& h, int code) {
    if (binds_capture_settings_backed(m, c)) {
        if (h.store_captured_key) h.store_captured_key(h.user, code);
    } else if (two_key_columns(m)) {
        binds_set_key_slot(m, h.player, c->row, c->column, code);
    } else {
        binds_set_key(m, h.player, c->row, code);
    }
}

bool is_controller_event(const SDL_Event& e) {
    return e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP || e.type == SDL_CONTROLLERAXISMOTION;
}

// Axis events carry the device in caxis and button events in cbutton, so the caller must first
// pass is_controller_event.
int32_t controller_of(const SDL_Event& e) {
    return e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which;
}

// The threshold is symmetric, so a stick pushed to 25000 or to -25000 counts while 15000 does not;
// small drift never binds.
bool strong_axis(const SDL_Event& e) {
    return e.type == SDL_CONTROLLERAXISMOTION && (e.caxis.value >= CAPTURE_AXIS_THRESHOLD || e.caxis.value <= -CAPTURE_AXIS_THRESHOLD);
}

bool is_dpad(int button) { return button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; }

// Settings-backed controller capture: buttons (chords) and strong axes.
void capture_settings_pad(BindingCapture* c, const BindingCaptureHost& h, const SDL_Event& e) {
    // Codes are packed into one int: 0 is unbound, button N becomes N + 1, and an axis becomes
    // CAPTURE_AXIS_BASE + 2 * axis, plus 1 when positive. For example, axis 2 pushed positive
    // gives 100 + 4 + 1 = 105.
    int code = 0;
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        uint32_t mask = h.pad_buttons ? h.pad_buttons(h.user, e.cbutton.which) : 0;
        // OR-ing in the event's own bit makes the pressed button count even when the host's held
        // mask does not include it yet. With buttons 0 and 1 both down, the mask is 3 and the code
        // is 1000 + 3 = 1003.
        mask |= 1u << e.cbutton.button;
        if (__builtin_popcount(mask) >= 2) {
            code = CAPTURE_CHORD_BASE + int(mask);
        } else {
            if (pad_button_short_name(e.cbutton.button) == "select") return;  // Select alone: keep listening
            code = e.cbutton.button + 1;
        }
    } else if (strong_axis(e)) {
        code = CAPTURE_AXIS_BASE + 2 * e.caxis.axis + (e.caxis.value > 0 ? 1 : 0);
    } else {
        return;
    }
    // This path stores and disarms directly instead of calling end, so a map-all sequence never
    // advances from here.
    if (h.store_captured_pad) h.store_captured_pad(h.user, code);
    c->active = false;
    if (h.capture_end) h.capture_end(h.user);
}

// Controller capture into the console stores.
void capture_store_pad(BindingModel* m, BindingCapture* c, const BindingCaptureHost& h, const SDL_Event& e) {
    // Players are 1-based here; binds_capture_event has already rejected players outside
    // 1..BIND_PLAYERS while a capture is active.
    const BindingPlayer& player = m->players[h.player - 1];
    int32_t id = m->labels.device_id[h.player - 1];
    if (id == 0 && player.input_source == BIND_SOURCE_GAMEPAD && h.pad_for_guid) id = h.pad_for_guid(h.user, player.guid);
    // With a known device, only events from that controller count. With no device, PlayStation and
    // N64 ignore every controller, while the other profiles accept any controller.
    if (id != 0 ? controller_of(e) != id : (is_psx(m) || is_n64(m))) return;
    if (c->wait_release) {
        // Events are dropped until the host reports the pad idle, or until there is no idle
        // callback at all. This keeps a button still held from arming the capture from being
        // bound, and the event that clears the flag is itself discarded.
        if (!h.pad_is_idle || h.pad_is_idle(h.user, controller_of(e))) c->wait_release = false;
        return;
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        // Rows 0..3 follow SDL's D-pad order. For example, row 2 accepts only DPAD_UP + 2, and a
        // D-pad press on any other row is ignored.
        if (is_psx(m)) {
            // The D-pad rows take only their own direction; other rows no D-pad at all.
            if (c->row >= 0 && c->row <= 3 ? button != SDL_CONTROLLER_BUTTON_DPAD_UP + c->row : is_dpad(button)) return;
        }
        binds_set_pad_input(m, h.player, c->row, PAD_INPUT_BUTTON, button, 0);
        end(c, h);
    } else if (strong_axis(e)) {
        const int axis = e.caxis.axis;
        // On PlayStation, stick axes, which are the axes up to RIGHTY, bind only in rows 16..23.
        // Trigger axes bind on any row.
        if (is_psx(m) && axis <= SDL_CONTROLLER_AXIS_RIGHTY && (c->row < 16 || c->row > 23)) return;
        binds_set_pad_input(m, h.player, c->row, PAD_INPUT_AXIS, axis, e.caxis.value > 0 ? 1 : -1);
        end(c, h);
    }
}

}  // namespace

// A host shortcut is always settings-backed. Host-managed profiles are settings-backed too, except
// PlayStation, which keeps its own console store.
bool binds_capture_settings_backed(const BindingModel* m, const BindingCapture* c) {
    return c->host_shortcut || (m->host_managed && !is_psx(m));
}

bool binds_capture_event(BindingModel* m, BindingCapture* c, const BindingCaptureHost& h, const SDL_Event& e) {
    // The function returns false only when nothing is armed; every other path consumes the event.
    if (!m || !c || (!c->active && !c->camera && !c->hotkey)) return false;
    // An out-of-range player swallows the event and leaves the capture armed, so nothing is bound
    // for a page without a valid player.
    if (c->active && (h.player < 1 || h.player > BIND_PLAYERS)) return true;
    const bool key_down = e.type == SDL_KEYDOWN;
    if (key_down && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        end_all(c, h);
        return true;
    }
    if (key_down && e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE) {
        if (e.key.repeat) return true;  // a held Backspace clears once and binds nothing
        if (c->camera) {
            binds_nes_set_camera_key(m, c->camera_action, 0);
            c->camera = false;
        } else if (c->hotkey) {
            // Zero sym and zero mod clear the hotkey. The returned label is copied into the cell
            // only when the index lies inside the label table, and snprintf truncates it to
            // BIND_CELL.
            const std::string label = hotkeys_set_key(m->config_path[0] ? m->config_path : "config.ini", c->hotkey_index, 0, 0);
            if (c->hotkey_index >= 0 && c->hotkey_index < BIND_HOTKEY_CELLS)
                std::snprintf(m->labels.hotkey[c->hotkey_index], BIND_CELL, "%s", label.c_str());
            c->hotkey = false;
        } else if (c->active) {
            if (binds_capture_settings_backed(m, c)) {
                if (c->pad && h.store_captured_pad) h.store_captured_pad(h.user, 0);
                if (!c->pad && h.store_captured_key) h.store_captured_key(h.user, 0);
            } else if (c->pad) {
                binds_set_pad_input(m, h.player, c->row, PAD_INPUT_CLEAR, 0, 0);
            } else {
                store_key(m, c, h, 0);
            }
            end(c, h);
        }
        return true;
    }
    // A camera capture takes the next key press as a scancode; mouse and controller events are
    // swallowed while it waits.
    if (c->camera) {
        if (key_down) {
            binds_nes_set_camera_key(m, c->camera_action, e.key.keysym.scancode);
            c->camera = false;
        }
        return true;
    }
    if (c->active && c->pad) {
        // A controller capture ignores keyboard and mouse input; only Backspace and Escape,
        // handled above, can end it without a controller event.
        if (!is_controller_event(e)) return true;
        if (binds_capture_settings_backed(m, c))
            capture_settings_pad(c, h, e);
        else
            capture_store_pad(m, c, h, e);
        return true;
    }
    if (c->active) {
        // Mouse buttons 1..5 bind only in two-column profiles that allow the mouse and are not
        // settings-backed. They are stored as 512 + button, so button 3 gives 515. Any other click
        // is swallowed and the capture stays armed.
        if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button >= 1 && e.button.button <= 5) {
            if (two_key_columns(m) && c->mouse_allowed && !binds_capture_settings_backed(m, c)) {
                binds_set_key_slot(m, h.player, c->row, c->column, 512 + e.button.button);
                end(c, h);
            }
            return true;
        }
        // Key repeats are ignored during map-all, so a key held from one step does not immediately
        // bind the next step.
        if (key_down && !(c->map_all && e.key.repeat)) {
            store_key(m, c, h, e.key.keysym.scancode);
            end(c, h);
        }
        return true;
    }
    if (c->hotkey && key_down) {
        const int scancode = e.key.keysym.scancode;
        // A modifier pressed alone does not end the capture; the next non-modifier key binds with
        // the modifiers then held, taken from keysym.mod.
        if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return true;  // a modifier alone
        const std::string label = hotkeys_set_key(m->config_path[0] ? m->config_path : "config.ini", c->hotkey_index,
                                                  e.key.keysym.sym, e.key.keysym.mod);
        if (c->hotkey_index >= 0 && c->hotkey_index < BIND_HOTKEY_CELLS)
            std::snprintf(m->labels.hotkey[c->hotkey_index], BIND_CELL, "%s", label.c_str());
        c->hotkey = false;
    }
    return true;
}

// Maps SDL's controller names to the shorter words listed in SHORT, falling back to "button" when
// SDL has no name.
std::string pad_button_short_name(int button) {
    static constexpr std::pair<const char*, const char*> SHORT[] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    const std::string name = pad_button_name(button);
    if (name.empty()) return "button";
    for (const auto& [sdl, word] : SHORT)
        if (name == sdl) return word;
    return name;
}

// Decodes the ranges written by capture_settings_pad: values of 0 or below are unbound, values
// below 100 are a button plus one, values of 1000 and up are a chord mask, and the rest are axes.
// For example, 1003 gives mask 3 and the short names of buttons 0 and 1 joined by " + ", while 105
// gives axis 2 with "+".
std::string binding_label_text(int code) {
    if (code <= 0) return "(unbound)";
    if (code < CAPTURE_AXIS_BASE) return pad_button_short_name(code - 1);
    if (code >= CAPTURE_CHORD_BASE) {
        const uint32_t mask = uint32_t(code - CAPTURE_CHORD_BASE);
        std::string out;
        for (int bit = 0; bit < 32; ++bit)
            if (mask & (1u << bit)) out += (out.empty() ? "" : " + ") + pad_button_short_name(bit);
        return out.empty() ? "(unbound)" : out;
    }
    std::string axis = pad_axis_name((code - CAPTURE_AXIS_BASE) / 2);
    if (axis.empty()) axis = "axis";
    // The parity test works because CAPTURE_AXIS_BASE is even, so the low bit of the code is the
    // direction bit added at capture.
    return axis + ((code & 1) ? "+" : "-");
}
