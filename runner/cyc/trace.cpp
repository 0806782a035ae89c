// Bus and instruction trace.
#include "runner/cyc/trace.h"

uint8_t trace_on;

// Not yet written: the trace outputs arrive with the runner's diagnostics.
void trace_instruction(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void trace_latch_access(uint16_t, uint8_t, bool) {}
void trace_end_cycle(bool, uint8_t) {}
