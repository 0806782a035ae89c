// Gamepads, binding capture, the file-type filter of the pickers, and the
// LNG_SCRIPT debug driver with its screenshots.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_window.h"

//-----------------------------------------------------------------------------
// Gamepads
//-----------------------------------------------------------------------------

namespace {

// This is one slot of the fixed table of opened controllers. A null controller marks a free slot.
// gyro records that the sensor was turned on, so it is turned off again before the close.
struct open_pad {
    int32_t instance_id;
    SDL_GameController* controller;
    bool gyro;
};
// This table is shared by pads_refresh, pad_buttons, pad_is_idle and the capture operations. Only
// pads_refresh opens slots.
open_pad open_pads[8];

void close_entry(open_pad& e) {
    if (e.gyro) SDL_GameControllerSetSensorEnabled(e.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(e.controller);
    // Zeroing the slot frees it and clears gyro for the next pad.
    e = {};
}

open_pad* find_pad(int32_t id) {
    for (open_pad& e : open_pads)
        if (e.controller && e.instance_id == id) return &e;
    return nullptr;
}

}  // namespace

int pads_refresh(LauncherPad* pads, int room, bool gyro) {
    // room is clamped to 0 to 8, the table size, and that many entries of pads are zeroed before
    // filling.
    room = room < 0 ? 0 : room > 8 ? 8 : room;
    std::memset(pads, 0, sizeof(LauncherPad) * size_t(room));
    int filled = 0;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n && filled < room; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        LauncherPad& r = pads[filled++];
        r.instance_id = id;
        const char* name = SDL_GameControllerNameForIndex(i);
        std::snprintf(r.name, sizeof r.name, "%s", name && name[0] ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), r.guid, sizeof r.guid);
        open_pad* e = find_pad(id);
        if (!e) {
            for (open_pad& slot : open_pads) {
                if (slot.controller) continue;
                slot.controller = SDL_GameControllerOpen(i);
                // When the open fails, the loop gives up on this pad. The pad stays listed without
                // a handle, so pad_buttons reports 0 for it.
                if (!slot.controller) break;
                slot.instance_id = id;
                char* mapping = SDL_GameControllerMapping(slot.controller);
                std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", unsigned(id),
                             r.name, r.guid[0] ? r.guid : "unknown", mapping ? mapping : "");
                SDL_free(mapping);
                e = &slot;
                break;
            }
        }
        // A listed pad that found no free slot gets no gyro reading.
        if (!e) continue;
        if (gyro) {
            if (!e->gyro && SDL_GameControllerHasSensor(e->controller, SDL_SENSOR_GYRO) &&
                SDL_GameControllerSetSensorEnabled(e->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
                e->gyro = true;
            float data[3];
            if (e->gyro && SDL_GameControllerGetSensorData(e->controller, SDL_SENSOR_GYRO, data, 3) == 0) {
                r.gyro_valid = 1;
                // Only the third sensor axis is reported, and only after a successful read.
                // Otherwise gyro_valid stays 0 from the memset.
                r.gyro = data[2];
            }
        } else if (e->gyro) {
            SDL_GameControllerSetSensorEnabled(e->controller, SDL_SENSOR_GYRO, SDL_FALSE);
            e->gyro = false;
        }
    }
    // Any open pad missing from this call's list is closed. That covers pads that were unplugged
    // and pads beyond room.
    for (open_pad& e : open_pads) {
        if (!e.controller) continue;
        bool listed = false;
        for (int i = 0; i < filled; ++i) listed |= pads[i].instance_id == e.instance_id;
        if (!listed) close_entry(e);
    }
    return filled;
}

void pads_close_all() {
    for (open_pad& e : open_pads)
        if (e.controller) close_entry(e);
}

// Bit b mirrors SDL controller button b for b from 0 to 20. An unknown id gives 0.
uint32_t pad_buttons(int32_t id) {
    const open_pad* e = find_pad(id);
    if (!e) return 0;
    uint32_t mask = 0;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(e->controller, SDL_GameControllerButton(b))) mask |= 1u << b;
    return mask;
}

bool pad_is_idle(int32_t id) {
    const open_pad* e = find_pad(id);
    if (!e) return true;
    if (pad_buttons(id)) return false;
    // Axes 0 to 5 count as idle within ±7999, so a stick at rest with slight drift does not break
    // idleness. An unknown id counts as idle.
    for (int a = 0; a <= 5; ++a) {
        const int v = SDL_GameControllerGetAxis(e->controller, SDL_GameControllerAxis(a));
        if (v < -7999 || v > 7999) return false;
    }
    return true;
}

//-----------------------------------------------------------------------------
// Binding capture: the next key or controller button becomes the binding
//-----------------------------------------------------------------------------

namespace {

// The capture reaches the model through its operations; the controller state
// comes from the pads the frame loop keeps open.
void capture_end_op(void* user) { launcher_capture_end(static_cast<LauncherModel*>(user)); }
void store_key_op(void* user, int code) { launcher_store_captured_key(static_cast<LauncherModel*>(user), code); }
void store_pad_op(void* user, int code) { launcher_store_captured_pad(static_cast<LauncherModel*>(user), code); }
// The user pointer is not needed, because pads come from the shared table above.
uint32_t pad_buttons_op(void*, int32_t id) { return pad_buttons(id); }
bool pad_is_idle_op(void*, int32_t id) { return pad_is_idle(id); }

// This scans every connected game controller, not only the opened ones, for a matching GUID text.
// It returns that device's instance id, or 0 for an empty GUID or no match.
int32_t pad_for_guid_op(void*, const char* guid) {
    if (!guid || !guid[0]) return 0;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        char text[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), text, sizeof text);
        if (!std::strcmp(text, guid)) return SDL_JoystickGetDeviceInstanceID(i);
    }
    return 0;
}

// The binding layer reads the profile, the host-managed flag and the players'
// sources from the model; the stores themselves stay where they were loaded.
void sync_bindings(LauncherModel* m) {
    // Runs before each captured event, so the binding layer sees the current profile, sources and
    // pad instances.
    BindingModel& b = m->binds;
    std::snprintf(b.profile_id, sizeof b.profile_id, "%s", m->profile && m->profile->id ? m->profile->id : "");
    b.host_managed = m->desc.host_managed_bindings != 0;
    // The config path is copied only while it is empty, so a path already set is kept.
    if (!b.config_path[0] && m->desc.config_path)
        std::snprintf(b.config_path, sizeof b.config_path, "%s", m->desc.config_path);
    for (int p = 0; p < BIND_PLAYERS; ++p) {
        b.players[p].input_source = m->settings.input_source[p];
        std::snprintf(b.players[p].guid, sizeof b.players[p].guid, "%s", m->settings.pad_guid[p]);
        // Non-gamepad sources get device id 0.
        b.labels.device_id[p] = m->settings.input_source[p] == BIND_SOURCE_GAMEPAD ? m->pad_instance[p] : 0;
    }
}

}  // namespace

bool launcher_capture_event(LauncherModel* m, const void* event) {
    // Without an active key, camera or hotkey capture, the event is left to the caller and false
    // is returned.
    if (!m || (!m->capture.active && !m->capture.camera && !m->capture.hotkey)) return false;
    sync_bindings(m);
    BindingCaptureHost host = {};
    host.user = m;
    // The capture host numbers players from 1.
    host.player = m->current_player + 1;
    host.capture_end = capture_end_op;
    host.store_captured_key = store_key_op;
    host.store_captured_pad = store_pad_op;
    host.pad_buttons = pad_buttons_op;
    host.pad_is_idle = pad_is_idle_op;
    host.pad_for_guid = pad_for_guid_op;
    return binds_capture_event(&m->binds, &m->capture, host, *static_cast<const SDL_Event*>(event));
}

//-----------------------------------------------------------------------------
// Debug script
//-----------------------------------------------------------------------------

namespace {

// This holds the commands parsed from LNG_SCRIPT, the index of the next one, the frames still to
// skip and the running frame count.
struct script_state {
    std::vector<std::string> commands;
    size_t next;
    long wait;
    bool active;
    std::string frame_file;  // frames:FILE, rewritten with the frame count every frame
    long frames;
} script;

bool starts(const std::string& s, const char* prefix, std::string* rest) {
    const size_t n = std::strlen(prefix);
    if (s.compare(0, n, prefix) != 0) return false;
    *rest = s.substr(n);
    return true;
}

// Motion events carry only a position. Button events are left-button, with the pressed or released
// state taken from the type.
void push_mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

}  // namespace

void debug_script_parse() {
    script = {};
    const char* text = std::getenv("LNG_SCRIPT");
    if (!text || !text[0]) return;
    // The variable is cut to 2047 characters before splitting.
    std::string copy(text, std::min<size_t>(std::strlen(text), 2047));
    size_t start = 0;
    // It is split on ';' into at most 64 commands, with only leading spaces stripped and blank
    // pieces dropped. The <= condition also examines the piece after the last ';'. For example
    // "view:settings; wait:5;shot:a.png" gives three commands.
    while (start <= copy.size() && script.commands.size() < 64) {
        size_t end = copy.find(';', start);
        if (end == std::string::npos) end = copy.size();
        std::string cmd = copy.substr(start, end - start);
        const size_t first = cmd.find_first_not_of(' ');
        if (first != std::string::npos) script.commands.push_back(cmd.substr(first));
        start = end + 1;
    }
    script.active = !script.commands.empty();
    if (script.active) std::fprintf(stderr, "[dbg] script: %d commands\n", int(script.commands.size()));
}

// Queues a key-down and then a key-up with the same key and scancode.
void debug_push_key(int32_t key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// Reads the back buffer, so it captures what the current frame drew there. Pack alignment 1 keeps
// rows tightly packed for any width.
bool debug_screenshot(const char* file, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4), rgb(size_t(width) * size_t(height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int y = 0; y < height; ++y) {
        // GL rows run bottom-up, so row y of the image comes from row height - 1 - y, and the
        // alpha byte is dropped.
        const uint8_t* src = rgba.data() + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t* dst = rgb.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    if (!stbi_write_png(file, width, height, 3, rgb.data(), width * 3)) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", file);
        return false;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", file, width, height);
    return true;
}

void debug_script_step(LauncherPlatform* p, LauncherModel* m) {
    // At most one command runs per frame, and none while a model action is pending.
    if (!script.active || m->action != ACTION_NONE) return;
    // A test that sends real X events waits on this count for the frames that
    // take them, however slowly frames come.
    if (!script.frame_file.empty()) {
        if (FILE* f = std::fopen(script.frame_file.c_str(), "w")) {
            std::fprintf(f, "%ld\n", ++script.frames);
            std::fclose(f);
        }
    }
    if (script.wait > 0) {
        --script.wait;
        return;
    }
    // Running past the last command ends the launcher.
    if (script.next >= script.commands.size()) {
        m->action = ACTION_QUIT;
        return;
    }
    const std::string cmd = script.commands[script.next++];
    std::string arg;
    if (starts(cmd, "view:", &arg)) {
        static const struct {
            const char* name;
            int view;
        } views[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"assist_tools", 5}, {"credits", 6},
                     {"netplay", 3}, {"lobby", 7}, {"netplay_mode", 8}};
        for (const auto& v : views) {
            if (arg != v.name) continue;
            // For the lobby browser view, refresh is turned off before switching.
            if (v.view == VIEW_LOBBY_BROWSER) m->lobby_refresh = false;
            launcher_set_view(m, v.view);
        }
    } else if (starts(cmd, "player:", &arg)) {
        const int n = std::atoi(arg.c_str());
        // The player index is clamped to 0 to 7.
        m->current_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if (starts(cmd, "capbtn:", &arg)) {
        launcher_capture_key(m, std::atoi(arg.c_str()));
    } else if (starts(cmd, "caphk:", &arg)) {
        launcher_capture_hotkey(m, std::atoi(arg.c_str()));
    } else if (starts(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        // Expects "WxH", for example "800x600", with both values positive. The scale is recomputed
        // after the resize.
        if (std::sscanf(arg.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            SDL_SetWindowSize(p->window, w, h);
            platform_update_scale(p);
        }
    } else if (starts(cmd, "click:", &arg)) {
        double x = 0, y = 0;
        // Expects "x,y". The values are read as doubles and cut to integers. The pointer is
        // warped, then motion, press and release are queued so the click lands there.
        if (std::sscanf(arg.c_str(), "%lf,%lf", &x, &y) == 2) {
            SDL_WarpMouseInWindow(p->window, int(x), int(y));
            push_mouse(SDL_MOUSEMOTION, int(x), int(y));
            push_mouse(SDL_MOUSEBUTTONDOWN, int(x), int(y));
            push_mouse(SDL_MOUSEBUTTONUP, int(x), int(y));
        }
    } else if (starts(cmd, "key:", &arg)) {
        // "escape" is mapped directly. Other words go through SDL's key names, and an unknown name
        // is only logged.
        const SDL_Keycode key = arg == "escape" ? SDLK_ESCAPE : SDL_GetKeyFromName(arg.c_str());
        if (key == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", arg.c_str());
        else debug_push_key(key);
    } else if (starts(cmd, "text:", &arg)) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // Text longer than SDL's text field is cut.
        std::snprintf(e.text.text, sizeof e.text.text, "%s", arg.c_str());
        SDL_PushEvent(&e);
    } else if (starts(cmd, "wait:", &arg)) {
        // wait:N skips the next N frames. Text that is not a number gives 0.
        script.wait = std::atol(arg.c_str());
    } else if (starts(cmd, "shot:", &arg)) {
        debug_screenshot(arg.c_str(), p->drawable_w, p->drawable_h);
    } else if (starts(cmd, "frames:", &arg)) {
        // The frame count file is first written on the next frame.
        script.frame_file = arg;
    } else if (cmd == "quit") {
        m->action = ACTION_QUIT;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd.c_str());
    }
}
