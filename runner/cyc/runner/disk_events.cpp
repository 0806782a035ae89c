// disk_events.cpp - scheduled disk events played against the drive.
#include "runner/cyc/runner/disk_events.h"

#include <cstdio>

#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/runner/runner_scripts.h"

namespace {

// This is the index of the next unplayed event in disk_events. It only moves forward, so each
// event plays at most once.
int g_next_event;
// These pad bytes keep their values between frames and are passed to input_script_apply. Callers
// get a copy of at most four of them.
uint8_t g_window_pads[4];

const char* const REFUSED = " (refused: drive not empty or no such side)";

void flush_line() { std::fflush(stdout); }

void play(const disk_event& e, long frame) {
    switch (e.kind) {
    case 'E': {
        // The side is read before the eject empties the drive, so it can be remembered for a later
        // insert that names no side.
        const int32_t side = fds_inserted_side();
        const bool ejected = fds_eject();
        if (ejected) disk_set_last_side(side);
        std::printf("[cyc disk] f=%ld eject%s\n", frame, ejected ? "" : " (drive already empty)");
        flush_line();
        if (ejected) disk_save_write(DISK_SAVE_EJECT);
        break;
    }
    case 'A': disk_action_button(disk_frame_time_ms(frame), int32_t(frame)); break;
    case 'I': {
        // A negative side in the event means the side that was last ejected is inserted again.
        const int32_t side = e.side >= 0 ? e.side : disk_last_ejected_side();
        const bool inserted = fds_insert(side);
        if (inserted) disk_set_last_side(side);
        std::printf("[cyc disk] f=%ld insert side %u%s\n", frame, unsigned(side), inserted ? "" : REFUSED);
        flush_line();
        break;
    }
    case 'S': {
        // A select changes no disk. It only records the side, and only while the drive is empty
        // and the side exists.
        const bool ok = fds_inserted_side() < 0 && e.side >= 0 && uint32_t(e.side) < fds_side_count();
        if (ok) disk_set_last_side(e.side);  // a later insert without a side takes it
        std::printf("[cyc disk] f=%ld select side %d%s\n", frame, e.side, ok ? "" : REFUSED);
        flush_line();
        break;
    }
    default: break;
    }
}

}  // namespace

// When several events fall on one frame, all of them play in list order. The walk stops at the
// first event that is due later, so the list must be sorted by frame.
void disk_events_play(long frame) {
    disk_frontend_set_frame(frame);
    while (g_next_event < disk_event_count && disk_events[g_next_event].frame <= frame) play(disk_events[g_next_event++], frame);
}

void disk_events_skip_before(long frame) {
    while (g_next_event < disk_event_count && disk_events[g_next_event].frame < frame) g_next_event += 1;
}

bool window_input_step(long frame, uint8_t* pads, size_t capacity) {
    if (!input_script_loaded()) return false;
    input_script_apply(int32_t(frame), g_window_pads);
    for (size_t i = 0; i < capacity && i < sizeof g_window_pads; ++i) pads[i] = g_window_pads[i];
    disk_events_play(frame);
    return true;
}
