// runner_ramview.h - the RAM-view entry points the dispatcher and the
// end-of-run report call. This build's generated set has no RAM view, so
// these answer for an empty view table: no view is ever found, validated or
// invalidated. The RAM-view index replaces this file when views are built.
#pragma once

#include <cstdint>

void ramview_reset();                  // rebuild the index for the loaded machine; zeroes view_cycles
int32_t ramview_find(uint16_t pc);     // index of a validated view with an entry at pc, or -1
void ramview_exec(int32_t index);      // run validated views back to back from pc
void ramview_interp_note(uint16_t pc); // an interpreted instruction started in RAM code
void ramview_frame_stats();            // per-frame "view.frame" event
uint32_t ramview_usable_count();       // views that can run on this machine
