// bus.h - the CPU bus and the master clock. Every CPU cycle is one
// bus_begin_cycle, at most one access, and one bus_end_cycle; time passes
// only inside these calls.
#pragma once

#include <cstdint>

enum : uint8_t {
    BUS_NO_ACCESS = 0,  // used by cpu_reset
    BUS_READ = 1,       // data read, dummy reads included
    BUS_WRITE = 2,
    BUS_OPCODE = 3,     // opcode fetch
};

// NTSC: 12 ticks per CPU cycle, 4 per dot. PAL: 16 per cycle, 5 per dot.
constexpr int BUS_TICKS_NTSC = 12;
constexpr int BUS_TICKS_PAL = 16;

void bus_begin_cycle(uint16_t address, uint8_t kind);  // ticks up to the access; DMA may take cycles first
void bus_end_cycle(bool last);                         // count the cycle, run tick 0 of the next
uint8_t bus_read(uint16_t address);                    // data phase of a read: decode, side effects, open bus
uint8_t bus_read_data(uint16_t address);               // bus_read under the name native routines call
uint8_t bus_known_read(uint16_t address, uint8_t value);  // side effects only; the bus takes value
void bus_write(uint16_t address, uint8_t value);       // data phase of a write (counted in isolated mode)
void bus_write_dma(uint16_t address, uint8_t value);   // bus_write without the isolated-mode count
void bus_run_ticks(int count);                         // advance inside the cycle (PAL: 7 runs 9)
void bus_tick_ntsc(int t);                             // the work of one master-clock tick
void bus_tick_pal(int t);
// Quiet runs (bus_cycle.h) for the frame runner while the PPU runs behind;
// off folds the run first, so everything after sees the counters whole.
void bus_quiet_allow(bool allow);
bool bus_irq_line();
uint32_t bus_prg_chunk(uint16_t address);              // prg_off entry >> 12: chunk, RAM flag bit 19, open bus bit 18
void zapper_sense_light(int x, int y, uint16_t pixel); // PPU output pixel; may start the light pulse
