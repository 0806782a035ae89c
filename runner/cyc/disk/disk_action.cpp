// disk_action.cpp - the disk-action controller and the services that run it
// over the drive for the window, the menu, the control port, the headless
// loop and scripted events.
//
// Index
//   [SECTION] Controller
//   [SECTION] The program's drive operations
//   [SECTION] Services over the singleton
#include "runner/cyc/disk/disk_action.h"

#include <cstdio>
#include <cstring>

#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"

//-----------------------------------------------------------------------------
// [SECTION] Controller
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t WINDOW_MS = 3000;
constexpr uint32_t DELAY_FRAMES = 30;

// These wrappers supply the header's defaults for missing operations: zero sides, -1 for an empty
// drive, not writing, and an eject that fails.
int32_t side_count(const disk_action_ctl* c) { return c->ops.side_count ? c->ops.side_count(c->ops.user) : 0; }
int32_t current_side(const disk_action_ctl* c) { return c->ops.current_side ? c->ops.current_side(c->ops.user) : -1; }
bool writing(const disk_action_ctl* c) { return c->ops.writing && c->ops.writing(c->ops.user); }
bool eject(disk_action_ctl* c) { return c->ops.eject && c->ops.eject(c->ops.user); }

}  // namespace

// Indexes by the DISK_ACTION_* value; any kind outside 0..DISK_ACTION_INSERT gives "?".
const char* disk_action_name(int32_t kind) {
    static const char* const names[] = {"none", "peek", "swap", "next side", "insert"};
    return kind >= 0 && kind <= DISK_ACTION_INSERT ? names[kind] : "?";
}

void disk_action_init(disk_action_ctl* c, const disk_action_ops* ops) {
    // Zeroes every field, counters and ops table included, before ops are copied, so a null ops
    // leaves every operation missing.
    std::memset(c, 0, sizeof *c);
    if (ops) c->ops = *ops;
    c->window_ms = WINDOW_MS;
    c->delay_frames = DELAY_FRAMES;
    c->pending_side = -1;
    // last_side starts from whatever side is in the drive, -1 when it is empty, so the first
    // cycling press continues from there.
    c->last_side = current_side(c);
}

// Cycles through the sides: -1 starts at side 0, and anything else wraps, so with 4 sides side 3
// gives 0. With no sides the result is -1.
int32_t disk_action_next_side(const disk_action_ctl* c, int32_t side) {
    const int32_t count = side_count(c);
    if (count <= 0) return -1;
    if (side < 0) return 0;
    return (side + 1) % count;
}

// Queues the target to be inserted delay_frames later; from frame 100 with 30 frames, tick inserts
// at frame 130. An empty drive needs no eject and reports INSERT.
int32_t disk_action_swap_to(disk_action_ctl* c, int32_t frame, int32_t side) {
    c->pending_side = side;
    c->insert_at_frame = frame + int32_t(c->delay_frames);
    const int32_t in_drive = current_side(c);
    if (in_drive < 0) return DISK_ACTION_INSERT;
    // swaps counts only changes that found a disk to remove; last_side keeps the removed side for
    // later cycling and for the status target.
    c->swaps += 1;
    c->last_side = in_drive;
    // The BIOS must not lose the disk in the middle of a write.
    if (writing(c)) c->waiting_for_write = 1;
    else eject(c);
    return DISK_ACTION_SWAP;
}

// The first press, or a press after the overlay has expired with nothing queued, only shows the
// overlay (peek). Only a press while it is live acts on the drive.
int32_t disk_action_press(disk_action_ctl* c, uint64_t now_ms, int32_t frame) {
    if (side_count(c) <= 0) return DISK_ACTION_NONE;
    c->presses += 1;
    // A queued or write-blocked change keeps the controller busy past the deadline, so a late
    // press still counts as a follow-up, not a new peek.
    const bool idle = c->pending_side < 0 && !c->waiting_for_write;
    if (!c->shown || (now_ms >= c->deadline_ms && idle)) {
        c->shown = 1;
        c->deadline_ms = now_ms + c->window_ms;
        c->peeks += 1;
        return DISK_ACTION_PEEK;
    }
    c->shown = 1;
    c->deadline_ms = now_ms + c->window_ms;
    // While a side is queued, more presses only advance the queued choice and never touch the
    // drive again. The insert is pushed back from this press, unless the eject still waits on a
    // write, in which case tick sets the time.
    if (c->pending_side >= 0) {
        c->pending_side = disk_action_next_side(c, c->pending_side);
        if (!c->waiting_for_write) c->insert_at_frame = frame + int32_t(c->delay_frames);
        return DISK_ACTION_NEXT_SIDE;
    }
    const int32_t in_drive = current_side(c);
    // With an empty drive, cycling continues from last_side, so after side 1 was ejected the next
    // press queues side 2.
    return disk_action_swap_to(c, frame, disk_action_next_side(c, in_drive >= 0 ? in_drive : c->last_side));
}

// Unlike a press, a request skips the peek and names an exact side; a side outside 0..count-1 is
// refused with 0.
int32_t disk_action_request(disk_action_ctl* c, uint64_t now_ms, int32_t frame, int32_t side) {
    if (side < 0 || side >= side_count(c)) return 0;
    c->deadline_ms = now_ms + c->window_ms;
    c->shown = 1;
    if (c->pending_side >= 0) {
        c->pending_side = side;
        if (!c->waiting_for_write) c->insert_at_frame = frame + int32_t(c->delay_frames);
        // Same value as DISK_ACTION_NEXT_SIDE.
        return 3;
    }
    if (current_side(c) == side) return 1;
    return disk_action_swap_to(c, frame, side);
}

// Called once per frame. It finishes a write-blocked eject first; only once nothing is waiting
// does it consider the timed insert.
bool disk_action_tick(disk_action_ctl* c, uint64_t now_ms, int32_t frame) {
    const int32_t in_drive = current_side(c);
    // While waiting, last_side is frozen at the side recorded when the swap began.
    if (in_drive >= 0 && !c->waiting_for_write) c->last_side = in_drive;
    if (c->waiting_for_write) {
        // The disk left the drive some other way during the write, so there is nothing to eject:
        // only the insert delay restarts, and false reports that no operation ran here.
        if (in_drive < 0) {
            c->waiting_for_write = 0;
            c->insert_at_frame = frame + int32_t(c->delay_frames);
            return false;
        }
        if (writing(c)) return false;
        c->waiting_for_write = 0;
        eject(c);
        c->insert_at_frame = frame + int32_t(c->delay_frames);
        // The insert now falls due delay_frames after this late eject, not after the original
        // press.
        return true;
    }
    // With insert_at_frame 130, the insert happens on the first tick whose frame is 130 or later.
    if (c->pending_side < 0 || frame < c->insert_at_frame) return false;
    const int32_t side = c->pending_side;
    // Cleared before the insert is tried, so a refused insert is dropped, not retried.
    c->pending_side = -1;
    // Something else put a disk in meanwhile: the change is dropped.
    if (in_drive >= 0 || !c->ops.insert || !c->ops.insert(c->ops.user, side)) return false;
    c->inserts += 1;
    c->last_side = side;
    c->deadline_ms = now_ms + c->window_ms;
    c->shown = 1;
    return true;
}

// Rebuilds the view on every call. target_side comes from the queued side, else the inserted side,
// else last_side, which is the same choice press makes.
bool disk_action_status(const disk_action_ctl* c, uint64_t now_ms, disk_action_view* out) {
    *out = disk_action_view{};
    const int32_t count = side_count(c);
    out->side_count = count;
    out->current_side = current_side(c);
    out->pending_side = c->pending_side;
    out->pending = c->pending_side >= 0;
    out->waiting = c->waiting_for_write;
    out->target_side = disk_action_next_side(
        c, c->pending_side >= 0 ? c->pending_side : out->current_side >= 0 ? out->current_side : c->last_side);
    // Shown only when sides exist, and kept up past the deadline while a change is queued or
    // waiting on a write.
    out->shown = count > 0 && c->shown && (now_ms < c->deadline_ms || out->pending || out->waiting);
    out->motor_on = out->current_side >= 0 && c->ops.motor_on && c->ops.motor_on(c->ops.user);
    const char* text = c->ops.save_text ? c->ops.save_text(c->ops.user) : nullptr;
    out->save_text = text && *text ? text : nullptr;
    return out->shown;
}

// Drops any queued side and any wait for a write. Counters, shown and deadline stay. The direct
// eject and insert use it so that a later tick does not act on the drive behind them.
void disk_action_cancel(disk_action_ctl* c) {
    c->pending_side = -1;
    c->waiting_for_write = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] The program's drive operations
//-----------------------------------------------------------------------------

namespace {

// g_frame is the frame number stamped into log lines. g_last_used is the side most recently
// ejected or inserted here or set by disk_set_last_side; it is -1 until then.
long g_frame;
int32_t g_last_used = -1;

// Every log line of the front end is flushed at once.
void log_line(const char* format, long frame, long side) {
    std::printf(format, frame, side);
    std::fflush(stdout);
}

int32_t disk_op_current_side(void*) { return fds_inserted_side(); }
// Reports no sides on a machine that is not a disk system, which makes press return NONE and
// request refuse every side.
int32_t disk_op_side_count(void*) { return machine_is_fds() ? int32_t(fds_side_count()) : 0; }

// The side is read before the eject because the drive reports empty afterwards. Only a successful
// eject records the side and writes the save with DISK_SAVE_EJECT.
bool disk_op_eject(void*) {
    const int32_t side = fds_inserted_side();
    if (!fds_eject()) return false;
    g_last_used = side;
    log_line("[cyc disk] f=%ld eject side %ld (disk action)\n", g_frame, side);
    disk_save_write(DISK_SAVE_EJECT);
    return true;
}

bool disk_op_insert(void*, int32_t side) {
    if (!fds_insert(side)) return false;
    g_last_used = side;
    log_line("[cyc disk] f=%ld insert side %ld (disk action)\n", g_frame, side);
    return true;
}

bool disk_op_motor(void*) { return fds_motor_running(); }
bool disk_op_writing(void*) { return fds_write_pending(); }
const char* disk_op_save_text(void*) { return disk_save_status(); }

// user is null because these operations ignore their user word and work on the drive's own state.
const disk_action_ops k_drive_ops = {nullptr,       disk_op_current_side, disk_op_side_count, disk_op_eject,
                                     disk_op_insert, disk_op_motor,        disk_op_writing,    disk_op_save_text};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Services over the singleton
//-----------------------------------------------------------------------------

disk_action_ctl* disk_action_controller() {
    // Initialised with the drive's operations on the first call; every later call returns the same
    // controller.
    static disk_action_ctl ctl;
    static bool made = false;
    if (!made) {
        disk_action_init(&ctl, &k_drive_ops);
        made = true;
    }
    return &ctl;
}

void disk_frontend_set_frame(long frame) { g_frame = frame; }
long disk_frontend_frame() { return g_frame; }

// Frame 60 gives 60000 / 60.0988 = 998.35, truncated to 998 ms.
uint64_t disk_frame_time_ms(long frame) { return uint64_t(double(frame) * 1000.0 / 60.0988); }

int32_t disk_action_button(uint64_t now_ms, int32_t frame) {
    g_frame = frame;
    disk_action_ctl* c = disk_action_controller();
    const int32_t kind = disk_action_press(c, now_ms, frame);
    disk_action_view view;
    disk_action_status(c, now_ms, &view);
    std::printf("[cyc disk] f=%ld disk action: %s (side %d, target %d)\n", g_frame, disk_action_name(kind),
                view.current_side, view.pending_side);
    std::fflush(stdout);
    return kind;
}

int32_t disk_request_side(uint64_t now_ms, int32_t frame, int32_t side) {
    g_frame = frame;
    return disk_action_request(disk_action_controller(), now_ms, frame, side);
}

bool disk_eject_now(long frame) {
    g_frame = frame;
    // Cancelling first keeps a queued side from being inserted by a later tick into the drive this
    // call empties.
    disk_action_cancel(disk_action_controller());
    const int32_t side = fds_inserted_side();
    if (!fds_eject()) return false;
    g_last_used = side;
    log_line("[cyc disk] f=%ld eject side %ld\n", frame, side);
    disk_save_write(DISK_SAVE_EJECT);
    return true;
}

bool disk_insert_now(long frame, int32_t side) {
    g_frame = frame;
    // Cancelling first stops a queued swap from later ejecting or replacing the side inserted
    // here.
    disk_action_cancel(disk_action_controller());
    if (!fds_insert(side)) return false;
    g_last_used = side;
    log_line("[cyc disk] f=%ld insert side %ld\n", frame, side);
    return true;
}

// On a disk system, g_frame is set before the tick, so any eject or insert the tick logs carries
// this frame.
void disk_action_frame(uint64_t now_ms, int32_t frame) {
    if (!machine_is_fds()) return;
    g_frame = frame;
    disk_action_tick(disk_action_controller(), now_ms, frame);
}

// Returns the last side ejected or inserted through this file, or the side set by
// disk_set_last_side.
int32_t disk_last_ejected_side() { return g_last_used; }
void disk_set_last_side(int32_t side) { g_last_used = side; }

double run_frame_seconds() { return machine_frame_seconds(); }
