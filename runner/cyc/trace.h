// trace.h - the bus and instruction trace switch and its entry points, called
// from the cycle primitives only while trace_on is set.
#pragma once

#include <cstdint>

extern uint8_t trace_on;

void trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);
void trace_latch_access(uint16_t address, uint8_t value, bool write);
void trace_end_cycle(bool last, uint8_t data_bus);
