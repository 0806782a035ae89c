// runner_cli.h - the program's command line: one record of everything the
// parse found, and the parse itself. Text values point into the argument
// vector. Window options go to window_options (window_seam.h) and game
// options to the game plugin as the parse meets them. Every refusal prints
// one line on stderr.
#pragma once

#include <cstdint>
#include <cstdio>

enum : int32_t { FRAME_LOG_AT_VBLANK = 0, FRAME_LOG_AT_MESEN = 1 };

struct run_options {
    const char* image_path;
    bool headless;
    bool frames_given;
    long frames;                     // 600
    // Input, harness and machine.
    int spam_page, spam_row;         // page -1: off
    unsigned long spam_seed;         // 1
    bool spam_no_dpad;
    const char* input_path;          // --input or --window-input, the later wins
    const char* datach_save_file;
    const char* barcode;
    long barcode_frame;
    unsigned long barcode_module_cycles;  // 1000
    const char* save_file;
    int align;
    int32_t ram_init;                // RAM_INIT_*
    int scale;
    int zapper_port;                 // -1: none given
    const char* zapper_input;
    int region;                      // -1: the image's own
    int extra_scanlines;             // -1: none given
    bool acccoin;
    // Headless outputs.
    const char* hash_out;
    long trace_frame;                // -1
    const char* trace_out;
    const char* screenshot;
    long shot_every;
    long state_frame;                // -1
    const char* state_out;
    const char* wav_out;
    bool console_given;
    int console;                     // AUDIO_STAGE_*
    long mem_frame;                  // -1
    const char* mem_out;
    bool interp_only;
    const char* ring_out;
    const char* frame_log;
    int32_t frame_log_at;            // FRAME_LOG_AT_*
    long ring_first, ring_last;      // 0, -1
    long frame_log_first, frame_log_last;  // 0, -1
    // Disk System.
    const char* fds_bios;
    int fds_boot_side;               // 0; -1 for "none"
    int fds_profile;                 // 0 mesen, 1 mesen2, 2 hardware
    int fds_crc_mode;                // 0 computed, 1 mesen
    bool fds_crc_check;
    bool fds_write_protect;
    int fds_write_at;                // 0 head, 1 mesen
    const char* fds_import_ips;
    const char* fds_export_ips;
    bool no_save;
    const char* fds_hle;
    bool realtime;
    // Presentation and state.
    const char* present_out;
    long present_every;
    int present_width, present_height;  // 0: not given
    const char* load_state;
    const char* mods_root;
    // Seed logs.
    const char* miss_log;
    const char* capture_log;
    const char* ram_view_list;
};

struct save_request {
    int32_t frame;
    const char* file;
};
// --save-state pairs in command-line order (the headless loop reads them).
extern save_request* save_requests;
extern int save_request_count;

void run_options_defaults(run_options* o);

// Parses argv[1..]. Returns -1 to go on with the start-up, or the exit code
// (2) after printing the refusal.
int runner_parse_args(int argc, char** argv, run_options* o);

// The usage text, formatted with the program's name, then the plugin's options.
void runner_print_usage(FILE* file, const char* program);
