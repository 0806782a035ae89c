// ctl_commands.h - the game window's control-port commands: what a tool can
// look at (state, RAM, screenshots) and do (hold keys, pad buttons and
// actions, drive the disk, the menu and the automation switches, save and
// load states, resize, quit). They run between frames on the window's thread.
//
// Holds: "key", "pad" and "action" hold their input for N loop iterations.
// The bindings see a hold in the iteration that set it and in the N - 1 that
// follow, so a hold of N frames reaches the game in N frames.
#pragma once

#include <cstdint>

#include "runner/cyc/window/ctl_server.h"
#include "runner/cyc/window/input_bindings.h"

constexpr int CTL_HOLD_DEFAULT = 3;
constexpr int CTL_HOLD_MAX = 36000;

// What the in-game menu lends the "menu" command once it exists. Without it
// the command answers that this window has no runtime menu.
struct ctl_menu_hooks {
    bool (*is_open)();
    void (*toggle)();
    void (*nav)(int code, bool repeat);   // 0 toggle, 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept
};
void ctl_set_menu_hooks(const ctl_menu_hooks* hooks);   // null removes them

// The window's commands in the order ctl_setup registers them ("help" is the
// server's own). README's command table lists exactly these and "help".
extern const ControlCommand ctl_window_commands[];
extern const int ctl_window_command_count;

// At window set-up: choose the port (--tcp, TARVOLINE_CYC_TCP, debug.ini),
// register the window's commands, then the plugin's, and listen. Prints
// "[cyc tcp] listening on 127.0.0.1:%d" or "[cyc tcp] cannot listen on port %d".
void ctl_setup(int cli_port);
void ctl_shutdown();   // closes the port and forgets holds and a pending "ui" shot

// Held NES buttons and shortcuts ORed into the evaluated bindings.
void ctl_holds_merge(uint8_t pads[BINDING_PLAYERS], uint8_t shortcuts[SHORTCUT_COUNT]);
// Once per loop iteration after the bindings ran: counts every hold down and
// lets go of keys and virtual buttons that reach 0.
void ctl_hold_tick();

// After the window drew its picture (and overlays), before it is shown:
// writes a pending "ui" screenshot of the whole output and answers it.
void ctl_ui_shot_answer();

// Files the port never writes: the game image, the BIOS, config.ini, the
// disk and battery saves (named by the start-up), and from ctl_setup the mods
// folder and everything in it, the quick-save state and the launcher's files.
// Compared as platform_same_file does (full paths, and device and inode).
void ctl_protect_file(const char* path);
void ctl_protect_folder(const char* path);   // the folder and everything below it
bool ctl_path_protected(const char* path);
