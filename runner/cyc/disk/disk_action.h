// disk_action.h - the disk-action controller: turns presses of the one disk
// button, and requests for a side, into timed drive operations (eject now,
// insert the chosen side 30 frames later, after a running disk write), and the
// disk status overlay drawn with a built-in 3x5 pixel font.
//
// The controller is pure logic over a table of drive operations, so it runs
// without the machine; the program's singleton uses the drive's operations.
#pragma once

#include <cstddef>
#include <cstdint>

// Drive operations; each takes the user word first. Missing ones read as: no
// sides, empty drive, not writing, motor off, no save text.
struct disk_action_ops {
    void* user;
    int32_t (*current_side)(void* user);  // -1 when empty
    int32_t (*side_count)(void* user);
    bool (*eject)(void* user);
    bool (*insert)(void* user, int32_t side);
    bool (*motor_on)(void* user);
    bool (*writing)(void* user);
    const char* (*save_text)(void* user);
};

struct disk_action_ctl {
    disk_action_ops ops;
    uint32_t window_ms;       // 3000: the overlay stays up; a press within it is a follow-up
    uint32_t delay_frames;    // 30: frames between the eject and the insert
    uint64_t deadline_ms;
    uint8_t shown;
    int32_t pending_side;     // -1: none
    uint8_t waiting_for_write;
    int32_t insert_at_frame;
    int32_t last_side;
    uint32_t presses, peeks, swaps, inserts;
};

struct disk_action_view {
    uint8_t shown;
    uint8_t pending;
    uint8_t waiting;
    int32_t current_side;
    int32_t pending_side;
    int32_t target_side;   // what the next press would choose; -1 without sides
    int32_t side_count;
    uint8_t motor_on;
    const char* save_text; // null when absent or empty
};

enum : int32_t {
    DISK_ACTION_NONE = 0,
    DISK_ACTION_PEEK = 1,
    DISK_ACTION_SWAP = 2,
    DISK_ACTION_NEXT_SIDE = 3,
    DISK_ACTION_INSERT = 4,
};
const char* disk_action_name(int32_t kind);  // "none", "peek", "swap", "next side", "insert"

// Controller.
void disk_action_init(disk_action_ctl* c, const disk_action_ops* ops);
int32_t disk_action_press(disk_action_ctl* c, uint64_t now_ms, int32_t frame);
// 0 no such side, 1 already in the drive, 3 a pending side was replaced, else swap_to's kind.
int32_t disk_action_request(disk_action_ctl* c, uint64_t now_ms, int32_t frame, int32_t side);
int32_t disk_action_swap_to(disk_action_ctl* c, int32_t frame, int32_t side);
bool disk_action_tick(disk_action_ctl* c, uint64_t now_ms, int32_t frame);  // true: ejected or inserted
bool disk_action_status(const disk_action_ctl* c, uint64_t now_ms, disk_action_view* out);
void disk_action_cancel(disk_action_ctl* c);
int32_t disk_action_next_side(const disk_action_ctl* c, int32_t side);

// Services over the program's singleton (the drive's operations). Log lines
// carry the front end's frame number: the one given to the latest call, or
// set by the headless loop with disk_frontend_set_frame.
disk_action_ctl* disk_action_controller();
void disk_frontend_set_frame(long frame);
long disk_frontend_frame();
int32_t disk_action_button(uint64_t now_ms, int32_t frame);
int32_t disk_request_side(uint64_t now_ms, int32_t frame, int32_t side);
bool disk_eject_now(long frame);
bool disk_insert_now(long frame, int32_t side);
void disk_action_frame(uint64_t now_ms, int32_t frame);  // the per-frame tick, on a disk system only
int32_t disk_last_ejected_side();
void disk_set_last_side(int32_t side);  // eject, insert and select events, save-state loads
double run_frame_seconds();
// The headless clock: frame v is at v x 1000 / 60.0988 ms.
uint64_t disk_frame_time_ms(long frame);

// Drawing.
void disk_side_label(char* out, size_t capacity, int32_t side);  // "DISK 1 SIDE A", or "NO DISK"
void disk_status_text(const disk_action_view* view, const char* button_name, char* line1, size_t cap1, char* line2,
                      size_t cap2);
// Pixels are 0xAARRGGBB rows of `width`. Returns the x after the text.
int overlay_draw_text(uint32_t* pixels, int width, int height, int x, int y, int scale, uint32_t colour,
                      const char* text);
void overlay_draw_box(uint32_t* pixels, int width, int height, const char* title, const char* body);
