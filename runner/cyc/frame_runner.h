// frame_runner.h - the frame runner's counters that the machine reads.
#pragma once

#include <cstdint>

extern uint32_t frame_counter;  // frames run since power-on
