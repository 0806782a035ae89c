// disk_events.h - playing the scheduled disk events (eject, insert, select,
// the disk button) frame by frame, and the windowed run's scripted input.
// The events themselves are parsed and listed by runner_scripts.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Plays every event not yet played whose frame is at most this frame.
void disk_events_play(long frame);
// After a state load: events of frames before this one are not played.
void disk_events_skip_before(long frame);
// Windowed runs with an input script: applies the steps due, copies up to 4
// pad bytes and plays the due disk events. False (nothing touched) without a script.
bool window_input_step(long frame, uint8_t* pads, size_t capacity);
