// window_seam.h - what the runner needs of the game window. The window sits
// above the runner: it fills runner_window with its operations before calling
// runner_main (window_main), so the runner never links against it. A build
// without a window leaves runner_window null and runs headless only.
#pragma once

#include <cstdint>

// Window options as the command line found them; the window reads them.
struct window_options_rec {
    const char* virtual_pad;
    long exit_after;
    char config_path[1024];
    int tcp_port;
    bool hidden, uncapped, pause_unfocused;
    bool show_launcher;   // --launcher: over SkipLauncher and TARVOLINE_NO_LAUNCHER
    // --save-file and --no-save, for the launcher's check of the disk save a start puts back.
    const char* save_file;
    bool no_save;
};
extern window_options_rec window_options;

void window_option(const char* name, const char* value);  // sets one; unknown names are ignored

struct runner_window_ops {
    // 0: start the game; 1: end the program with exit code 0; 2: with exit code 1.
    int (*prelaunch)(const char** image_path, const char* fds_bios, int8_t hle_out[2], const char** settings_bios);
    void (*set_rom_path)(const char* path);
    void (*set_periodic_shot)(const char* path, long every);
    int (*run_loop)(const char* title, int scale);  // the exit code
    bool (*error_box)(const char* title, const char* text);
    // The image did not start: shows the text in a box and forgets the image
    // the launcher remembered on this start.
    void (*image_refused)(const char* text);
    // A notice over the game for a few seconds (the quick-save box at the top).
    void (*notice)(const char* title, const char* body);
    // A file the control port must never write (the BIOS, a disk or battery save).
    void (*protect_file)(const char* path);
};
extern const runner_window_ops* runner_window;
