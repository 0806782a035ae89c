// Frame runner and dispatcher.
#include "runner/cyc/frame_runner.h"

uint32_t frame_counter;
