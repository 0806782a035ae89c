// runner_scripts.h - scripted runs: disk side words, scheduled disk events,
// the controller input script and the Zapper script. Lists are filled at
// start-up and played forward frame by frame; nothing is freed before exit.
#pragma once

#include <cstdint>

struct disk_event {
    int32_t frame;
    uint8_t kind;   // 'E' eject, 'I' insert, 'S' select, 'A' the disk button
    int32_t side;   // -1: none
};

struct input_step {
    int32_t frame;
    uint8_t pad;      // controller 0-3
    uint8_t buttons;  // A 0x80, B 0x40, SELECT 0x20, START 0x10, UP 0x08, DOWN 0x04, LEFT 0x02, RIGHT 0x01
};

struct zapper_step {
    int32_t frame, x, y, trigger;
};

// Scheduled disk events ordered by frame, same-frame events in the order added.
extern disk_event* disk_events;
extern int disk_event_count;

int disk_side_parse(const char* text);  // 0..255, or -1
bool disk_event_add(int32_t frame, const char* word, const char* argument);
bool disk_event_parse_option(const char* value);  // "FRAME:WORD[=SIDE]" of --fds-event

bool input_script_read(const char* path);   // prints "input: ..." on success, the reason on failure
void input_script_apply(int32_t frame, uint8_t pads[4]);  // steps due at frame set their pad bytes
bool input_script_loaded();
void input_script_free();  // the steps and the disk events (a fresh start)

// This frame's controller bytes as the window read them, before the game
// plugin's input filter.
extern uint8_t input_frame_pads[4];
void input_pads_record(const uint8_t* pads, int count);   // up to four bytes; missing ones read 0

bool zapper_script_read(const char* path);
void zapper_script_apply(int32_t frame);    // machine_zapper_aim for every step due
void zapper_script_skip_before(int32_t frame);
void zapper_script_free();
