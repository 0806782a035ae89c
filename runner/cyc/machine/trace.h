// trace.h - the rolling trace hash and the bus trace. The cycle primitives
// call the trace functions only while trace_on is set; every traced cycle and
// instruction start is folded into trace_hash, and written as a text line
// when trace_file is set.
#pragma once

#include <cstdint>
#include <cstdio>

extern uint8_t trace_on;      // the bus and CPU call the functions below
extern FILE* trace_file;      // where bus-trace lines go; null: hash only
extern uint64_t trace_hash;   // rolling hash of everything traced (saved in save states)
extern uint32_t trace_cycle;  // traced bus cycles so far (saved in save states)

// seed ^ (value + golden ratio + (seed << 6) + (seed >> 2)), modulo 2^64.
inline uint64_t hash_combine(uint64_t seed, uint64_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

void trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);  // p: bits 4, 5 clear
void trace_latch_access(uint16_t address, uint8_t value, bool write);  // first access of a cycle only
void trace_mark_dma(uint8_t kind);  // 0: a cycle DMA took; 1: it re-read the CPU's address
void trace_end_cycle(bool last, uint8_t data_bus);
