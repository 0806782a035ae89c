// window_seam.h - the game window's operations as the entry and the start-up
// call them (the window host in window_host.cpp implements them).
#pragma once

#include <cstdint>

struct window_options_rec {
    const char* virtual_pad;
    long exit_after;
    char config_path[1024];
    int tcp_port;
    bool hidden, uncapped, pause_unfocused;
};
extern window_options_rec window_options;

void window_option(const char* name, const char* value);
// 0: start the game; 1: end the program with exit code 0.
int window_prelaunch(const char** image_path, const char* fds_bios, int8_t hle_out[2], const char** settings_bios);
void window_set_rom_path(const char* path);
void window_set_periodic_shot(const char* path, long every);
int window_run_loop(const char* title, int scale);   // the exit code
bool window_error_box(const char* title, const char* text);
