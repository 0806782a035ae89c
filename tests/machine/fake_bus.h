// fake_bus.h - a flat 64 KB bus for CPU unit tests. It implements the bus.h
// entry points the CPU calls and the trace entry points, and records every
// cycle: its kind, address, data, the poll the CPU made in it and the
// last-cycle mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Poll observed in a cycle, in the CPU's flag values: 0 none, 1 full, 2 keeping.
struct fake_bus_cycle {
    char kind;  // 'N' no access, 'O' opcode fetch, 'R' read, 'W' write; 'o' / 'r' when
                // the data phase was bus_known_read
    uint16_t address;
    uint8_t data;
    uint8_t flags;  // observed poll (1 or 2) | 4 when bus_end_cycle was told "last"
};

struct fake_trace_line {
    uint16_t pc;
    uint8_t a, x, y, s, p;
};

// Called in every bus_begin_cycle before the CPU's poll, with the cycle's
// index since fake_bus_reset: where the master clock would sample the NMI
// and IRQ inputs.
using fake_bus_input_fn = void (*)(uint64_t cycle);

struct fake_bus_state {
    uint8_t mem[0x10000];
    std::vector<fake_bus_cycle> log;
    bool record;                 // append every cycle to log
    bool probe_polls;            // detect polls (needs quiet NMI and IRQ inputs; see fake_bus.cpp)
    fake_bus_input_fn inputs;    // null: inputs untouched
    int64_t dma_cycle;           // cycle index in which DMA "steals" one cycle, or -1
    uint64_t cycles;             // bus_end_cycle calls since reset
    std::vector<fake_trace_line> traces;
};

extern fake_bus_state fake_bus;

// Zeroes memory, the log, the counters, cpu_regs, hw_state and run_control;
// recording and poll probing on, no inputs, no DMA.
void fake_bus_reset();

// Loads bytes at an address: a vector, or hex text such as "A9 05".
void fake_bus_load(uint16_t address, const std::vector<uint8_t>& bytes);
void fake_bus_load_hex(uint16_t address, const char* hex);

// Pokes bytes given as text: "0010=42 1234=FF".
void fake_bus_poke(const char* pokes);

// Renders cycles as "O 0200 A9, R 0201 05 pL, ..." (p full poll, k keeping
// poll, L last cycle) so a test compares against a line a person can check.
std::string fake_bus_transcript(const std::vector<fake_bus_cycle>& cycles);
