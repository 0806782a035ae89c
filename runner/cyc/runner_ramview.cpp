// RAM views for a generated set without views (see runner_ramview.h).
#include "runner/cyc/runner_ramview.h"

#include "runner/cyc/event_ring.h"
#include "runner/cyc/frame_runner.h"

void ramview_reset() { native_stats.view_cycles = 0; }
int32_t ramview_find(uint16_t) { return -1; }
void ramview_exec(int32_t) {}

void ramview_interp_note(uint16_t pc) {
    native_stats.ram_insns_interpreted += 1;
    event_record(EV_RAM_INTERP, pc, pc & 0xFC00u);
}

void ramview_frame_stats() {}
uint32_t ramview_usable_count() { return 0; }
