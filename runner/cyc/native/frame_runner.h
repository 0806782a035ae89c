// frame_runner.h - the frame runner and the dispatcher. run_frame steps the
// machine until the PPU ends the frame; each step runs, in this order of
// preference, a generated ROM routine, a validated RAM view, or one
// interpreted instruction. Every cycle passes through the bus primitives, so
// the machine state does not depend on which path ran; the counters only say
// where the cycles went.
#pragma once

#include <cstdint>

// Cycles by the path that spent them (machine cycles), plus the RAM-view
// counters the view index keeps.
struct native_stats_rec {
    uint64_t native_cycles;       // ROM routines and RAM views
    uint64_t view_cycles;         // RAM views alone (zeroed by ramview_reset)
    uint64_t interp_ram_cycles;   // interpreted, PC below $2000
    uint64_t interp_rom_cycles;   // interpreted, PC mapped to PRG ROM
    uint64_t interp_high_cycles;  // interpreted, PC $6000+ and not PRG ROM
    uint64_t interp_io_cycles;    // interpreted, anything else
    uint64_t view_entries, views_validated, views_rejected, views_invalidated, view_block_exits,
        ram_insns_interpreted;
};
extern native_stats_rec native_stats;

// Interpreted instruction starts for the miss log; allocated only with --miss-log.
struct miss_counters_rec {
    uint32_t* rom_starts;   // miss_counter_count() counters: (chunk << 15) | (pc & $7FFF)
    uint32_t* ram_starts;   // 65536, one per CPU address
    uint8_t* opcode_sets;   // 32 bytes (256 bits) per CPU address
};
extern miss_counters_rec miss_counters;
constexpr uint32_t MISS_COUNTER_MAX = 4294967295u;  // counters saturate

extern uint8_t native_enabled;              // cleared by --interp-only
using host_line_callback_fn = void (*)();
extern host_line_callback_fn host_line_callback;  // called when the PPU reaches host_line_callback_line

// A copy of the registers for the hash line: P packed with bits 5 and 4 clear.
struct cpu_regs_snapshot_rec {
    uint16_t pc;
    uint8_t a, x, y, s, p;
    uint8_t nmi_pending, irq_pending;
};

enum : int32_t { RUN_RETURNED = 0, RUN_STOPPED = 1, RUN_PAST_CALLER = 2, RUN_JAMMED = 3 };

void run_frame();                                           // one video frame
int32_t run_until_return(uint16_t target_pc, uint8_t target_s);  // RUN_*
void dispatch_step();                                       // one step
bool rom_native_entry(uint16_t pc);                         // pc is a generated entry of the mapped ROM
void rom_native_run();                                      // generated ROM routines back to back
void dispatch_power_on();                                   // CPU power-on state and RAM-view reset
void cpu_regs_snapshot(cpu_regs_snapshot_rec* out);
uint64_t miss_counter_count();                              // PRG 4 KB chunks x 32768
void miss_index_split(uint64_t index, uint32_t* chunk, uint16_t* address);
bool miss_counters_allocate();                              // zeroed; false when memory runs out
