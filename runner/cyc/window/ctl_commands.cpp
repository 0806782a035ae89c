// The game window's control-port commands.
//
// Index
//   [SECTION] Holds, protected files and the pending "ui" shot
//   [SECTION] Looking: ping, state, read_ram, mod_stats, video
//   [SECTION] Input: zapper, key, pad, action
//   [SECTION] Drive, menu and automation: disk, menu, hle
//   [SECTION] Files: screenshot, ring_dump, save_state, load_state
//   [SECTION] Window: window_size, quit
//   [SECTION] Set-up
#include "runner/cyc/window/ctl_commands.h"

#include <SDL2/SDL.h>

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <atomic>

#include "generated/native_tables.h"
#include "platform/file_replace.h"
#include "platform/platform_paths.h"
#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/disk/disk_hle.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/png.h"
#include "runner/cyc/runner/present.h"
#include "runner/cyc/runner/save_state.h"
#include "runner/cyc/runner/window_seam.h"
#include "runner/cyc/window/controllers_sdl.h"
#include "runner/cyc/window/ctl_server.h"
#include "runner/cyc/window/launcher_handoff.h"
#include "runner/cyc/window/window_host.h"

namespace {

// protect ignores any entry past 24, so a later path is simply not protected.
constexpr int PROTECTED_MAX = 24;
constexpr int MEMBERS_SIZE = 4096;
// read_ram caps len at 4096; the reply buffer holds two hex digits per byte plus the JSON framing.
constexpr int READ_RAM_MAX = 4096;
// No further controller entry is started once the text reaches this length, which keeps the rest
// of the 4096-byte buffer for the entries already begun and the closing bracket.
constexpr int STATE_PADS_LIMIT = 1984;   // "state" stops listing controllers here
constexpr const char* CANNOT_WRITE = "cannot write the file";
constexpr int WINDOW_SIZE_MAX_W = 3840;   // a "ui" shot of the largest window stays about 25 MB
constexpr int WINDOW_SIZE_MAX_H = 2160;

//-----------------------------------------------------------------------------
// [SECTION] Holds, protected files and the pending "ui" shot
//-----------------------------------------------------------------------------

struct ctl_hold_state {
    // Each counter is a number of frames remaining; a value above 0 means held. ctl_hold_tick
    // counts them down and ctl_holds_merge reads them.
    int32_t pad[PAD_BUTTON_COUNT];                      // virtual-controller buttons
    int32_t nes[BINDING_PLAYERS][NES_BUTTON_COUNT];     // a..right per player
    int32_t shortcuts[SHORTCUT_COUNT];
};
ctl_hold_state holds;

struct ui_shot_request {
    // While pending, dispatch_gate holds every request back until ctl_ui_shot_answer has taken the
    // shot.
    bool pending;
    char path[WINDOW_PATH_SIZE];
    ctl_reply_to to;
};
ui_shot_request ui_shot;

struct protected_files {
    char paths[PROTECTED_MAX][WINDOW_PATH_SIZE];
    // A folder entry also covers every path beneath it.
    bool folder[PROTECTED_MAX];   // everything below it
    int count;
};
protected_files protected_list;

void protect(const char* path, bool folder) {
    // Null or empty paths and entries beyond PROTECTED_MAX are dropped without a message.
    if (!path || !path[0] || protected_list.count >= PROTECTED_MAX) return;
    std::snprintf(protected_list.paths[protected_list.count], WINDOW_PATH_SIZE, "%s", path);
    protected_list.folder[protected_list.count++] = folder;
}

// "under" lies inside folder (its full path starts with the folder's, case
// folded as platform_same_file does).
bool path_inside(const char* folder, const char* under) {
    std::string a, b;
    // When either path cannot be resolved, the answer is "inside", so an unresolvable path counts
    // as protected.
    if (!platform_full_path(folder, &a) || !platform_full_path(under, &b)) return true;
    // The character after the folder's length must be a slash: "/a/mods/x" is inside "/a/mods",
    // but "/a/modsx" and "/a/mods" itself are not. The folder itself is matched by
    // platform_same_file in ctl_path_protected.
    if (b.size() <= a.size() || b[a.size()] != '/') return false;
    return strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Why the port will not write path, or null: a file the program owns, a
// folder that does not exist, a folder, or something else than a file.
const char* write_refusal(const char* path) {
    if (ctl_path_protected(path)) return "a file the program owns";
    struct stat st;
    // An existing regular file may be replaced; folders and special files are refused.
    if (::stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "a folder";
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        return nullptr;
    }
    // A missing file is allowed only when its folder exists: "shot.png" checks ".", and
    // "/shot.png" checks "/". Other stat failures return null, and the write itself then reports
    // the error.
    if (errno == ENOENT) {
        std::string folder = path;
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "no such folder";
    }
    return nullptr;
}

// "what: reason", the reply to a refused or failed write.
const char* write_error(const char* what, const char* reason) {
    // One static buffer: each call overwrites the previous text, so the reply must be sent before
    // the next call.
    static char text[160];
    std::snprintf(text, sizeof text, "%s: %s", what, reason);
    return text;
}

// Port outputs are written by a worker thread: each replacement syncs the
// disk, which can take longer than a frame. No request is dispatched while one
// is on its way, so replies keep their order and one write runs at a time.
struct output_write {
    std::thread worker;
    // Set by the worker with release ordering once ok and error are final; output_finish reads it
    // with acquire.
    std::atomic<bool> done{false};
    // Touched only on the main thread: true from output_start until output_finish has sent the
    // reply.
    bool active = false;
    char path[WINDOW_PATH_SIZE];
    uint8_t* bytes = nullptr;
    size_t length = 0;
    ctl_reply_to to{};
    // Together with the error text, this forms the error reply for a failed write.
    const char* what = nullptr;   // the first words of its error
    // The success reply's members, copied so the caller's buffer may go out of scope.
    char members[2 * WINDOW_PATH_SIZE + 64];
    bool ok = false;
    int error = 0;
};
output_write output;

void output_run() {
    // Temporaries left beside the target by a killed run are removed before the new file replaces
    // it.
    file_replace_sweep(output.path, false);   // a killed run's temporaries beside the target
    output.ok = file_replace_atomic(output.path, output.bytes, output.length);
    // errno is taken straight after the replace, before anything else can change it.
    output.error = errno;
    output.done.store(true, std::memory_order_release);
}

// Takes bytes (malloc'd) and answers `to` once they are on disk.
void output_start(const char* path, uint8_t* bytes, size_t length, ctl_reply_to to, const char* what,
                  const char* members) {
    std::snprintf(output.path, sizeof output.path, "%s", path);
    std::snprintf(output.members, sizeof output.members, "%s", members ? members : "");
    output.bytes = bytes;
    output.length = length;
    output.to = to;
    output.what = what;
    // done is cleared before the worker starts, so a poll cannot see a finished earlier write as
    // this one.
    output.done.store(false, std::memory_order_relaxed);
    output.active = true;
    try {
        output.worker = std::thread(output_run);
    } catch (const std::system_error&) {
        // The synchronous fallback sets done itself, and the worker stays unjoinable, which
        // output_finish allows for.
        output_run();   // no thread to be had: write it here
    }
}

// Answers a finished write (waiting for it when asked); true when none is on its way.
bool output_finish(bool wait) {
    if (!output.active) return true;
    // A non-waiting poll returns false while the worker runs, which keeps dispatch_gate closed.
    if (!wait && !output.done.load(std::memory_order_acquire)) return false;
    if (output.worker.joinable()) output.worker.join();
    output.active = false;
    // The bytes handed over by output_start are released here whether or not the write succeeded.
    std::free(output.bytes);
    output.bytes = nullptr;
    if (output.ok)
        ctl_reply_ok_to(output.to, output.members[0] ? output.members : nullptr);
    else
        ctl_reply_error_to(output.to, write_error(output.what, std::strerror(output.error)));
    return true;
}

// Null until ctl_set_menu_hooks is called; cmd_menu refuses while it is null.
const ctl_menu_hooks* menu_hooks;

int32_t hold_frames(const char* line) {
    // Without a frames field the default hold is used; values are clamped to 1..CTL_HOLD_MAX, so
    // frames=0 holds for one frame.
    int frames = CTL_HOLD_DEFAULT;
    ctl_get_int(line, "frames", &frames);
    return frames < 1 ? 1 : frames > CTL_HOLD_MAX ? CTL_HOLD_MAX : frames;
}

// A counter above 0 counts down; true when it just reached 0.
bool count_down(int32_t* counter) { return *counter > 0 && --*counter == 0; }

const char* json_bool(bool value) { return value ? "true" : "false"; }

// The x of the native 256 columns inside the picture being shown.
int native_origin(int width) {
    if (width <= 256) return 0;
    // When the presenter places the native picture itself, its x is used; otherwise the native
    // columns are centred.
    return window_host.native_picture_used ? present_native_x_for(width) : (width - 256) / 2;
}

//-----------------------------------------------------------------------------
// [SECTION] Looking: ping, state, read_ram, mod_stats, video
//-----------------------------------------------------------------------------

void cmd_ping(int id, const char*) {
    char members[64];
    std::snprintf(members, sizeof members, "\"frame\":%ld", long(window_host.frame));
    ctl_reply_ok(id, members);
}

// Side is -1 and sides 0 for a cartridge program; notice title and body are quoted as empty when
// no notice is shown.
void cmd_state(int id, const char*) {
    const window_host_state& h = window_host;
    const bool fds = h.disk_system;
    char title[160], body[600], hle[160], disk_save[600], binding_q[160], binding[64];
    ctl_quote(h.notice_shown ? h.notice_title : "", title, sizeof title);
    ctl_quote(h.notice_shown ? h.notice_body : "", body, sizeof body);
    ctl_quote(fds ? hle_status_text() : "", hle, sizeof hle);
    ctl_quote(fds ? disk_save_status() : "", disk_save, sizeof disk_save);
    binding_shortcut_text(&h.settings.bindings.shortcuts[SHORTCUT_DISK], binding, sizeof binding);
    ctl_quote(binding, binding_q, sizeof binding_q);
    int w = 0, ht = 0;
    window_picture(&w, &ht);
    // The reply and snapshot buffers are static because of their size, so this handler is not
    // reentrant.
    static char members[MEMBERS_SIZE];
    int n = std::snprintf(
        members, sizeof members,
        "\"frame\":%ld,\"menu_open\":%s,\"fds\":%s,\"side\":%d,\"sides\":%u,\"motor\":%s,\"writing\":%s,"
        "\"toast\":{\"visible\":%s,\"title\":%s,\"body\":%s},\"hle\":%s,\"disk_save\":%s,\"disk_binding\":%s,"
        "\"picture\":[%d,%d],\"dev_ui\":false,\"vormel_ui\":true,\"native\":%s,\"pads\":[",
        long(h.frame), json_bool(h.menu_open), json_bool(fds), fds ? int(fds_inserted_side()) : -1,
        fds ? unsigned(fds_side_count()) : 0u, json_bool(fds && fds_motor_running()),
        json_bool(fds && fds_write_pending()), json_bool(h.notice_shown), title, body, hle, disk_save, binding_q, w,
        ht, json_bool(native_enabled != 0));
    static input_snapshot snapshot;
    window_keyboard_snapshot(&snapshot);
    // Each controller is written as its GUID and its button mask, bit b being SDL button b.
    for (int i = 0; i < snapshot.controller_count && n < STATE_PADS_LIMIT; ++i)
        n += std::snprintf(members + n, sizeof members - size_t(n), "%s{\"guid\":\"%s\",\"buttons\":%u}", i ? "," : "",
                           snapshot.controllers[i].guid, snapshot.controllers[i].buttons);
    std::snprintf(members + n, sizeof members - size_t(n), "]");
    ctl_reply_ok(id, members);
}

void cmd_read_ram(int id, const char* line) {
    // Defaults are address 0 and one byte. addr+len may not pass 0x10000: addr 0xFFFF with len 1
    // is accepted, with len 2 refused.
    int addr = 0, len = 1;
    ctl_get_int(line, "addr", &addr);
    ctl_get_int(line, "len", &len);
    if (len < 1 || len > READ_RAM_MAX || addr < 0 || addr > 0x10000 - len) {
        ctl_reply_error(id, "read_ram: addr, len (<= 4096)");
        return;
    }
    static char members[16 + 2 * READ_RAM_MAX];
    int n = std::snprintf(members, sizeof members, "\"hex\":\"");
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < len; ++i) {
        uint8_t value = 0;
        // Bytes that machine_peek cannot read come back as 00 rather than failing the request.
        if (!machine_peek(uint16_t(addr + i), &value)) value = 0;
        // Two upper-case hex digits per byte, high nibble first: 0x3A becomes "3A".
        members[n++] = digits[value >> 4];
        members[n++] = digits[value & 15];
    }
    std::snprintf(members + n, sizeof members - size_t(n), "\"");
    ctl_reply_ok(id, members);
}

void cmd_mod_stats(int id, const char*) {
    // Counters are gathered from the hooks, the mod calls and the presenter into a single reply;
    // the structures start zeroed in case a source leaves fields unset.
    hooks_totals hooks{};
    hooks_stats(-1, &hooks);
    mod_call_totals calls{};
    mod_call_stats(&calls);
    present_counters present{};
    present_stats(&present);
    char members[512];
    std::snprintf(members, sizeof members,
                  "\"hook_sites\":%u,\"armed\":%s,\"fired\":%llu,\"handled\":%llu,\"mismatched\":%llu,\"scopes\":%llu,"
                  "\"calls\":%llu,\"call_cycles\":%llu,\"call_failures\":%llu,\"composed\":%llu,\"pillarboxed\":%llu,"
                  "\"native\":%llu",
                  unsigned(hook_site_table_count), json_bool(hooks_armed != 0), (unsigned long long)hooks.runs,
                  (unsigned long long)hooks.handled, (unsigned long long)hooks.mismatches,
                  (unsigned long long)calls.scopes, (unsigned long long)calls.calls, (unsigned long long)calls.cycles,
                  (unsigned long long)calls.failures, (unsigned long long)present.composed,
                  (unsigned long long)present.pillarboxed, (unsigned long long)present.native);
    ctl_reply_ok(id, members);
}

// "16x9", "16-9" and "16_9" all read as "16:9".
int32_t video_mode_from(const char* text) {
    char mode[16];
    size_t n = 0;
    // Input is lower-cased and cut to 15 characters, and '-', '_' and 'x' become ':' so "16X9"
    // matches "16:9". Unknown words give -1.
    for (; text[n] && n < sizeof mode - 1; ++n) {
        const char c = char(std::tolower(static_cast<unsigned char>(text[n])));
        mode[n] = (c == '-' || c == '_' || c == 'x') ? ':' : c;
    }
    mode[n] = 0;
    struct row {
        const char* word;
        int32_t mode;
    };
    static const row rows[] = {{"stock", VIEW_STOCK}, {"4:3", VIEW_STOCK}, {"off", VIEW_STOCK}, {"0", VIEW_STOCK},
                               {"16:9", VIEW_16_9},   {"21:9", VIEW_21_9},  {"32:9", VIEW_32_9}, {"fit", VIEW_FIT},
                               {"adaptive", VIEW_FIT}, {"auto", VIEW_FIT}};
    for (const row& r : rows)
        if (!std::strcmp(mode, r.word)) return r.mode;
    return -1;
}

void cmd_video(int id, const char* line) {
    char text[16];
    // Without a mode field the request only reports the current presentation.
    if (ctl_get_string(line, "mode", text, sizeof text)) {
        const int32_t mode = video_mode_from(text);
        if (mode < 0) {
            ctl_reply_error(id, "video: mode is stock, 16:9, 21:9, 32:9 or fit");
            return;
        }
        present_set_mode(mode);
    }
    int dw = 0, dh = 0;
    // With no renderer the drawable size is reported as 0 by 0.
    if (window_host.renderer) SDL_GetRendererOutputSize(window_host.renderer, &dw, &dh);
    char members[256];
    std::snprintf(members, sizeof members,
                  "\"mode\":\"%s\",\"width\":%d,\"native_x0\":%d,\"drawable\":[%d,%d],\"compositor\":%s",
                  present_mode_name(present_get_mode()), int(present_get_width()), int(present_native_x()), dw, dh,
                  json_bool(present_has_compositor()));
    ctl_reply_ok(id, members);
}

//-----------------------------------------------------------------------------
// [SECTION] Input: zapper, key, pad, action
//-----------------------------------------------------------------------------

constexpr unsigned AIM_OFF_SCREEN = 0xFFFFFFFFu;

void zapper_aim(int x, int y, bool trigger) {
    // Any negative coordinate aims off screen, keeping the trigger state.
    if (x < 0 || y < 0)
        machine_zapper_aim(AIM_OFF_SCREEN, AIM_OFF_SCREEN, trigger);
    else
        machine_zapper_aim(unsigned(x), unsigned(y), trigger);
}

void cmd_zapper(int id, const char* line) {
    zapper_status status;
    machine_zapper_status(&status);
    if (status.port == 0) {
        ctl_reply_error(id, "no Zapper attached");
        return;
    }
    // Starts from the current aim and trigger, so fields left out of the request keep their
    // present values.
    int x = status.x, y = status.y, wx = 0, wy = 0;
    bool trigger = status.trigger != 0, mouse = false;
    const bool has_trigger = ctl_get_bool(line, "trigger", &trigger);
    // A window position, given as a pair, takes precedence over x and y and is converted through
    // the same mapping the mouse uses; an off-picture position aims off screen.
    if (ctl_get_int(line, "window_x", &wx) && ctl_get_int(line, "window_y", &wy)) {
        zapper_window_to_nes(window_host.renderer, wx, wy, &x, &y, nullptr, nullptr);
        // Any aiming by the port takes the Zapper away from the mouse until a request sends mouse
        // true.
        zapper_mouse.ctl_driven = true;
        zapper_aim(x, y, trigger);
    } else {
        const bool has_x = ctl_get_int(line, "x", &x);
        const bool has_y = ctl_get_int(line, "y", &y);
        if (has_x || has_y || has_trigger) {
            zapper_mouse.ctl_driven = true;
            zapper_aim(x, y, trigger);
        }
    }
    if (ctl_get_bool(line, "mouse", &mouse)) zapper_mouse.ctl_driven = !mouse;
    // Status is read again so the reply shows the aim the machine actually holds.
    machine_zapper_status(&status);
    int w = 0, ht = 0;
    window_picture(&w, &ht);
    char members[512];
    std::snprintf(members, sizeof members,
                  "\"port\":%u,\"aim\":[%d,%d],\"trigger\":%s,\"light\":%s,\"mouse\":%s,\"mouse_enabled\":%s,"
                  "\"crosshair\":%s,\"picture_width\":%d,\"native_origin\":%d",
                  unsigned(status.port), int(status.x), int(status.y), json_bool(status.trigger != 0),
                  json_bool(status.light != 0), json_bool(!zapper_mouse.ctl_driven),
                  json_bool(window_host.settings.Mouse != 0), json_bool(window_host.settings.Crosshair != 0), w,
                  native_origin(w));
    ctl_reply_ok(id, members);
}

void cmd_key(int id, const char* line) {
    char name[64];
    int32_t scancode = 0;
    // Scancode 0 and scancodes outside the key table are refused, matching the range that ctl_keys
    // covers.
    if (!ctl_get_string(line, "name", name, sizeof name) || !binding_parse_key(name, &scancode) || scancode <= 0 ||
        scancode >= INPUT_KEY_COUNT) {
        ctl_reply_error(id, "key: name must be an SDL key name (\"D\", \"Return\", \"Escape\", \"F1\")");
        return;
    }
    int32_t& counter = window_controllers.ctl_keys[scancode];
    // A key-down event is pushed only when the key is not already held, so repeating the command
    // just extends the hold. ctl_hold_tick pushes the key-up when the counter reaches 0.
    if (counter <= 0) window_push_key(scancode, true);
    counter = hold_frames(line);
    ctl_reply_ok(id, nullptr);
}

void cmd_pad(int id, const char* line) {
    char text[128];
    if (!ctl_get_string(line, "buttons", text, sizeof text)) {
        ctl_reply_error(id, "pad: buttons is SDL controller button names joined by + (\"leftshoulder\", \"a+start\")");
        return;
    }
    int32_t code = 0;
    uint32_t mask = 0;
    // A chord gives its whole mask and a single button code n gives bit n-1; axis names leave the
    // mask at 0 and are refused below.
    if (binding_parse_pad(text, &code)) {
        if (code >= PAD_CODE_CHORD)
            mask = uint32_t(code - PAD_CODE_CHORD);
        else if (code >= 1 && code < PAD_CODE_AXIS_FIRST)
            mask = 1u << (code - 1);
    }
    if (!mask) {
        ctl_reply_error(id, "pad: unknown button names");
        return;
    }
    if (!vpad_attached()) {
        // The virtual controller is attached on first use; pumping events lets SDL list the new
        // device before the controllers are reopened to include it.
        if (!vpad_attach()) {
            ctl_reply_error(id, "pad: no virtual controller");
            return;
        }
        SDL_PumpEvents();
        window_open_controllers();
    }
    const int32_t frames = hold_frames(line);
    for (int b = 0; b < PAD_BUTTON_COUNT; ++b) {
        if (!(mask >> b & 1)) continue;
        // Each named button gets the same hold, and ctl_hold_tick releases it on the virtual
        // controller when its counter runs out.
        holds.pad[b] = frames;
        vpad_set_button(b, true);
    }
    ctl_reply_ok(id, nullptr);
}

void cmd_action(int id, const char* line) {
    char name[32];
    if (!ctl_get_string(line, "name", name, sizeof name)) {
        ctl_reply_error(id, "action: name");
        return;
    }
    int player = 1;
    ctl_get_int(line, "player", &player);
    const int32_t frames = hold_frames(line);
    // Shortcut names are matched before button names, and the player field applies only to
    // buttons.
    for (int s = 0; s < SHORTCUT_COUNT; ++s)
        if (!std::strcmp(name, shortcut_name(s))) {
            holds.shortcuts[s] = frames;
            ctl_reply_ok(id, nullptr);
            return;
        }
    for (int b = 0; b < NES_BUTTON_COUNT; ++b)
        if (!std::strcmp(name, nes_button_name(b)) && (player == 1 || player == 2)) {
            holds.nes[player - 1][b] = frames;
            ctl_reply_ok(id, nullptr);
            return;
        }
    ctl_reply_error(id, "action: a shortcut (disk, menu, fast_forward, screenshot, fullscreen) or a button (a ... right)");
}

//-----------------------------------------------------------------------------
// [SECTION] Drive, menu and automation: disk, menu, hle
//-----------------------------------------------------------------------------

void cmd_disk(int id, const char* line) {
    if (!window_host.disk_system) {
        ctl_reply_error(id, "disk: not a disk program");
        return;
    }
    // The default action is "press", the drive button; side defaults to -1, so choose and insert
    // without a side are refused.
    char what[16] = "press";
    ctl_get_string(line, "do", what, sizeof what);
    int side = -1;
    ctl_get_int(line, "side", &side);
    const uint64_t now = SDL_GetTicks64();
    const long frame = long(window_host.frame);
    bool done;
    if (!std::strcmp(what, "press"))
        done = disk_action_button(now, int32_t(frame)) != 0;
    else if (!std::strcmp(what, "choose"))
        done = side >= 0 && disk_request_side(now, int32_t(frame), side) != 0;
    else if (!std::strcmp(what, "eject"))
        done = disk_eject_now(frame);
    else if (!std::strcmp(what, "insert"))
        done = side >= 0 && disk_insert_now(frame, side);
    else {
        ctl_reply_error(id, "disk: do is press, choose, eject or insert");
        return;
    }
    if (done)
        ctl_reply_ok(id, nullptr);
    else
        ctl_reply_error(id, "disk: refused (see the drive state)");
}

void cmd_menu(int id, const char* line) {
    if (!window_host.menu_present || !menu_hooks) {
        ctl_reply_error(id, "menu: this window has no runtime menu");
        return;
    }
    bool open = false;
    // Toggles only when the requested state differs from the current one, so open true on an open
    // menu changes nothing.
    if (ctl_get_bool(line, "open", &open) && open != menu_hooks->is_open()) menu_hooks->toggle();
    char nav[16];
    if (ctl_get_string(line, "nav", nav, sizeof nav)) {
        static const char* const words[] = {"toggle", "back", "up", "down", "left", "right", "accept"};
        int code = -1;
        // The code passed to nav is the word's index in this list: toggle is 0 and accept is 6.
        for (int i = 0; i < 7; ++i)
            if (!std::strcmp(nav, words[i])) code = i;
        if (code < 0) {
            ctl_reply_error(id, "menu: nav is toggle, back, up, down, left, right or accept");
            return;
        }
        menu_hooks->nav(code, false);
    }
    ctl_reply_ok(id, menu_hooks->is_open() ? "\"open\":true" : "\"open\":false");
}

void cmd_hle(int id, const char* line) {
    char axis[32], value[16];
    if (!ctl_get_string(line, "axis", axis, sizeof axis) || !ctl_get_string(line, "value", value, sizeof value)) {
        ctl_reply_error(id, "hle: axis (auto-swap, fast-load, ...) and value (on, off, default)");
        return;
    }
    const hle_axis_info_row* row = nullptr;
    for (const hle_axis_info_row& r : hle_axis_info)
        if (!std::strcmp(axis, r.key)) row = &r;
    if (!row) {
        ctl_reply_error(id, "hle: unknown axis");
        return;
    }
    // "on" gives 1 and "off" 0; "default" and any other word give -1.
    const int8_t v = !std::strcmp(value, "on") ? 1 : !std::strcmp(value, "off") ? 0 : -1;
    if (int8_t* setting = settings_hle_value(&window_host.settings, row->settings_index)) *setting = v;
    hle_toggle(row->status_index, v);
    // The setting is saved right away, just as a change made in the menu would be.
    window_save_settings();
    char members[192], quoted[160];
    ctl_quote(hle_status_text(), quoted, sizeof quoted);
    std::snprintf(members, sizeof members, "\"hle\":%s", quoted);
    ctl_reply_ok(id, members);
}

//-----------------------------------------------------------------------------
// [SECTION] Files: screenshot, ring_dump, save_state, load_state
//-----------------------------------------------------------------------------

// The reply members of a written screenshot: "path" and "size".
void path_size_members(char* members, size_t size, const char* path, int w, int h) {
    char quoted[2 * WINDOW_PATH_SIZE];
    ctl_quote(path, quoted, sizeof quoted);
    std::snprintf(members, size, "\"path\":%s,\"size\":[%d,%d]", quoted, w, h);
}

void cmd_screenshot(int id, const char* line) {
    char path[WINDOW_PATH_SIZE], layer[16] = "picture";
    if (!ctl_get_string(line, "path", path, sizeof path) || !path[0]) {
        ctl_reply_error(id, "screenshot: path");
        return;
    }
    ctl_get_string(line, "layer", layer, sizeof layer);
    // Without a layer field the game picture alone is taken.
    const bool ui = !std::strcmp(layer, "ui");
    if (!ui && std::strcmp(layer, "picture") != 0) {
        ctl_reply_error(id, "screenshot: layer is picture (the game alone) or ui (what the window presents)");
        return;
    }
    // The refusal check runs before any work, so an owned or impossible path gets an error at
    // once.
    if (const char* reason = write_refusal(path)) {
        ctl_reply_error(id, write_error(CANNOT_WRITE, reason));
        return;
    }
    if (ui) {
        // Requests wait while a shot is pending (dispatch_gate), so none is replaced.
        ui_shot.pending = true;
        std::snprintf(ui_shot.path, sizeof ui_shot.path, "%s", path);
        ui_shot.to = ctl_defer_reply(id);
        return;
    }
    int w = 0, h = 0;
    // The picture layer is encoded now; the worker writes it and answers the deferred reply.
    const uint32_t* pixels = window_picture(&w, &h);
    uint8_t* png = nullptr;
    size_t length = 0;
    if (!png_encode(pixels, uint32_t(w), uint32_t(h), &png, &length)) {
        ctl_reply_error(id, write_error(CANNOT_WRITE, std::strerror(ENOMEM)));
        return;
    }
    char members[2 * WINDOW_PATH_SIZE + 64];
    path_size_members(members, sizeof members, path, w, h);
    output_start(path, png, length, ctl_defer_reply(id), CANNOT_WRITE, members);
}

void cmd_ring_dump(int id, const char* line) {
    char path[WINDOW_PATH_SIZE];
    if (!ctl_get_string(line, "path", path, sizeof path) || !path[0]) {
        ctl_reply_error(id, "ring_dump: path [first, last]");
        return;
    }
    // first defaults to 0 and negative values clamp to 0; a missing or negative last means up to
    // the newest event.
    int first = 0, last = -1;
    ctl_get_int(line, "first", &first);
    ctl_get_int(line, "last", &last);
    if (const char* reason = write_refusal(path)) {
        ctl_reply_error(id, write_error(CANNOT_WRITE, reason));
        return;
    }
    // The dump goes to memory first, then replaces the file in one step.
    char* text = nullptr;
    size_t length = 0;
    // open_memstream grows a malloc'd buffer; text and length are final only after fclose.
    FILE* memory = open_memstream(&text, &length);
    bool written = memory != nullptr;
    if (memory) {
        event_ring_dump(memory, uint32_t(first < 0 ? 0 : first), last < 0 ? UINT32_MAX : uint32_t(last));
        // The stream's error flag is read before fclose, then a failing fclose also counts as
        // failure.
        written = !std::ferror(memory);
        written = std::fclose(memory) == 0 && written;
    }
    if (!written) {
        std::free(text);
        ctl_reply_error(id, write_error(CANNOT_WRITE, std::strerror(ENOMEM)));
        return;
    }
    output_start(path, reinterpret_cast<uint8_t*>(text), length, ctl_defer_reply(id), CANNOT_WRITE, nullptr);
}

void reply_frame(int id) {
    char members[64];
    std::snprintf(members, sizeof members, "\"frame\":%ld", long(window_host.frame));
    ctl_reply_ok(id, members);
}

void cmd_save_state(int id, const char* line) {
    char path[WINDOW_PATH_SIZE], error[256] = "";
    if (!ctl_get_string(line, "path", path, sizeof path) || !path[0]) {
        ctl_reply_error(id, "save_state: path");
        return;
    }
    if (const char* reason = write_refusal(path)) {
        ctl_reply_error(id, write_error("cannot write the save state file", reason));
        return;
    }
    uint8_t* data = nullptr;
    size_t length = 0;
    // The state is serialized in memory on this thread; only the disk write goes to the worker.
    if (!state_serialize(&data, &length, error, sizeof error)) {
        ctl_reply_error(id, error);
        return;
    }
    char members[64];
    std::snprintf(members, sizeof members, "\"frame\":%ld", long(window_host.frame));
    output_start(path, data, length, ctl_defer_reply(id), "cannot write the save state file", members);
}

void cmd_load_state(int id, const char* line) {
    char path[WINDOW_PATH_SIZE], error[256] = "";
    if (!ctl_get_string(line, "path", path, sizeof path) || !path[0]) {
        ctl_reply_error(id, "load_state: path");
        return;
    }
    // Loading runs on this thread, and the reply is sent only after the state is in place.
    if (!state_load_file(path, error, sizeof error)) {
        ctl_reply_error(id, error);
        return;
    }
    // The host frame follows the restored counter, so later replies and holds count from the
    // loaded frame.
    window_host.frame = frame_counter;
    game_plugin_state_loaded();
    reply_frame(id);
}

//-----------------------------------------------------------------------------
// [SECTION] Window: window_size, quit
//-----------------------------------------------------------------------------

// The reply says the size the window has afterwards: a fullscreen window
// keeps its size (the request sets the windowed size it returns to).
void cmd_window_size(int id, const char* line) {
    int w = 0, h = 0;
    if (!ctl_get_int(line, "w", &w) || !ctl_get_int(line, "h", &h) || w < WINDOW_MIN_WIDTH || w > WINDOW_SIZE_MAX_W ||
        h < WINDOW_MIN_HEIGHT || h > WINDOW_SIZE_MAX_H) {
        char error[96];
        std::snprintf(error, sizeof error, "window_size: w %d..%d, h %d..%d", WINDOW_MIN_WIDTH, WINDOW_SIZE_MAX_W,
                      WINDOW_MIN_HEIGHT, WINDOW_SIZE_MAX_H);
        ctl_reply_error(id, error);
        return;
    }
    if (!window_host.window) {
        ctl_reply_error(id, "window_size: no window");
        return;
    }
    SDL_SetWindowSize(window_host.window, w, h);
    // The size is read back, so the reply holds what the window took, such as the unchanged size
    // of a fullscreen window.
    SDL_GetWindowSize(window_host.window, &w, &h);
    char members[48];
    std::snprintf(members, sizeof members, "\"size\":[%d,%d]", w, h);
    ctl_reply_ok(id, members);
}

void cmd_quit(int id, const char*) {
    // The reply is queued before the quit request so the client still receives it.
    ctl_reply_ok(id, nullptr);
    window_request_quit();
}

//-----------------------------------------------------------------------------
// [SECTION] Set-up
//-----------------------------------------------------------------------------

}  // namespace

// Each row is a name, the summary shown to clients and a handler; ctl_setup registers them in this
// order, before any plugin commands.
const ControlCommand ctl_window_commands[] = {
    {"ping", "liveness; the frame counter", cmd_ping},
    {"zapper", "aim x/y, trigger, mouse true; optional window_x/window_y", cmd_zapper},
    {"state", "frame, menu, drive, toast, HLE, disk save, bindings, build", cmd_state},
    {"key", "hold an SDL key through the bindings: name, frames", cmd_key},
    {"pad", "hold virtual game controller buttons: buttons (a+start), frames", cmd_pad},
    {"action", "hold an action: name (a..right, disk, menu, ...), player, frames", cmd_action},
    {"disk", "the drive: do press|choose|eject|insert, side", cmd_disk},
    {"menu", "the runtime menu: open true|false, nav up|down|left|right|accept|back|toggle", cmd_menu},
    {"hle", "an HLE axis as the menu sets it: axis, value on|off|default", cmd_hle},
    {"screenshot", "layer picture (the game) | ui (what the window presents), path", cmd_screenshot},
    {"read_ram", "CPU address space bytes: addr, len", cmd_read_ram},
    {"ring_dump", "the always-on event ring to a file: path, first, last", cmd_ring_dump},
    {"save_state", "write a save state (cyc_state.h): path", cmd_save_state},
    {"load_state", "load a save state: path", cmd_load_state},
    {"video", "the presented width: mode stock|16:9|21:9|32:9|fit (optional)", cmd_video},
    {"window_size", "resize the window (Fit follows its drawable): w, h", cmd_window_size},
    {"mod_stats", "hook sites, isolated calls, compositor counts", cmd_mod_stats},
    {"quit", "close the window (the disk save is written first)", cmd_quit},
};
const int ctl_window_command_count = int(sizeof ctl_window_commands / sizeof ctl_window_commands[0]);

namespace {

// Requests wait while a file is on its way to disk or a "ui" shot for the next picture.
bool dispatch_gate() { return output_finish(false) && !ui_shot.pending; }

// The files the program keeps besides those start-up names: the mods folder,
// the quick-save state, and the launcher's files beside config.ini, beside
// the program and in the working folder.
void protect_program_files() {
    const std::string dir = platform_exe_dir();
    // With no known program folder, the mods folder is taken relative to the working folder.
    const std::string exe = dir.empty() ? std::string(".") : dir;
    ctl_protect_folder((exe + "/mods").c_str());
    char path[WINDOW_PATH_SIZE];
    window_state_path(path, sizeof path);
    ctl_protect_file(path);
    launcher_rom_cfg_path(window_options.config_path, path, sizeof path);
    ctl_protect_file(path);
    // Drops the length of "rom.cfg" from the end, leaving the config folder with its trailing
    // separator, so the names below join directly.
    const std::string beside_config(path, std::strlen(path) - std::strlen("rom.cfg"));
    for (const char* name : {"keybinds.ini", "input.ini", "input.cfg", "settings.ini", "runtime_prefs.ini"})
        ctl_protect_file((beside_config + name).c_str());
    for (const char* name : {"moderation.ini", "keybinds.ini"}) ctl_protect_file((exe + "/" + name).c_str());
    ctl_protect_file("saves/netplay/network settings");
}

}  // namespace

void ctl_set_menu_hooks(const ctl_menu_hooks* hooks) { menu_hooks = hooks; }

void ctl_setup(int cli_port) {
    const int port = ctl_port_from_environment(cli_port);
    // Port 0 or a negative port leaves the control port off, and nothing is protected or
    // registered.
    if (port == 0 || port < 0) return;
    protect_program_files();
    // The gate is installed before the listener opens, so the first request already waits for
    // pending writes and shots.
    ctl_dispatch_gate = dispatch_gate;
    for (const ControlCommand& row : ctl_window_commands) ctl_register(row.name, row.summary, row.handler);
    const game_plugin_descriptor* plugin = window_host.plugin;
    // Plugin commands are added after the window's own commands.
    if (plugin && plugin->commands) plugin->commands(plugin->user);
    if (ctl_open(port))
        std::printf("[cyc tcp] listening on 127.0.0.1:%d\n", port);
    else
        std::fprintf(stderr, "[cyc tcp] cannot listen on port %d\n", port);
    std::fflush(stdout);
}

void ctl_shutdown() {
    // The worker is joined before the listener closes, so a file in flight is finished.
    output_finish(true);   // the file is written whole; its client may still get the reply
    ctl_dispatch_gate = nullptr;
    ctl_close();
    // Holds, the pending shot and the protected list are cleared so a later ctl_setup starts
    // fresh.
    holds = ctl_hold_state{};
    ui_shot.pending = false;
    protected_list.count = 0;
}

void ctl_holds_merge(uint8_t pads[BINDING_PLAYERS], uint8_t shortcuts[SHORTCUT_COUNT]) {
    // Button b sets bit 0x80>>b: a (index 0) sets 0x80 and index 3 sets 0x10. The bits are ORed
    // in, so held and live inputs combine.
    for (int p = 0; p < BINDING_PLAYERS; ++p)
        for (int b = 0; b < NES_BUTTON_COUNT; ++b)
            if (holds.nes[p][b] > 0) pads[p] |= uint8_t(0x80 >> b);
    for (int s = 0; s < SHORTCUT_COUNT; ++s)
        if (holds.shortcuts[s] > 0) shortcuts[s] = 1;
}

void ctl_hold_tick() {
    // Every counter drops by one per call. Keys and virtual buttons get their release when they
    // reach 0, while NES buttons and shortcuts simply stop reading as held in ctl_holds_merge.
    for (int k = 0; k < INPUT_KEY_COUNT; ++k)
        if (count_down(&window_controllers.ctl_keys[k])) window_push_key(k, false);
    for (int b = 0; b < PAD_BUTTON_COUNT; ++b)
        if (count_down(&holds.pad[b])) vpad_set_button(b, false);
    for (auto& player : holds.nes)
        for (int32_t& counter : player) count_down(&counter);
    for (int32_t& counter : holds.shortcuts) count_down(&counter);
}

void ctl_ui_shot_answer() {
    if (!ui_shot.pending) return;
    // pending is cleared first, so the gate reopens even when the shot fails or is skipped.
    ui_shot.pending = false;
    // Nobody waits for a shot whose client has gone; it is not taken.
    if (!ctl_reply_target_alive(ui_shot.to)) return;
    const uint64_t start = SDL_GetPerformanceCounter();
    int w = 0, h = 0;
    // The window's presented output is read back; on failure SDL's error text becomes the reply.
    uint32_t* pixels = window_read_output(&w, &h);
    uint8_t* png = nullptr;
    size_t length = 0;
    if (!pixels) {
        ctl_reply_error_to(ui_shot.to, SDL_GetError());
    } else if (!png_encode(pixels, uint32_t(w), uint32_t(h), &png, &length)) {
        ctl_reply_error_to(ui_shot.to, write_error(CANNOT_WRITE, std::strerror(ENOMEM)));
    } else {
        char members[2 * WINDOW_PATH_SIZE + 64];
        path_size_members(members, sizeof members, ui_shot.path, w, h);
        // The PNG is handed to the worker, which frees it and answers the deferred reply.
        output_start(ui_shot.path, png, length, ui_shot.to, CANNOT_WRITE, members);
    }
    std::free(pixels);
    // The time spent reading and encoding is charged as port work, in microseconds.
    ctl_charge_work((SDL_GetPerformanceCounter() - start) * 1000000 / SDL_GetPerformanceFrequency());
}

void ctl_protect_file(const char* path) { protect(path, false); }
void ctl_protect_folder(const char* path) { protect(path, true); }

bool ctl_path_protected(const char* path) {
    // The ROM and config paths are always protected when set; empty ones are skipped.
    const char* fixed[] = {window_host.rom_path, window_options.config_path};
    for (const char* p : fixed)
        if (p[0] && platform_same_file(p, path)) return true;
    for (int i = 0; i < protected_list.count; ++i) {
        const char* owned = protected_list.paths[i];
        // Folder entries match the folder itself and anything beneath it; file entries match only
        // the same file.
        if (protected_list.folder[i] ? path_inside(owned, path) || platform_same_file(owned, path)
                                     : platform_same_file(owned, path))
            return true;
    }
    return false;
}
