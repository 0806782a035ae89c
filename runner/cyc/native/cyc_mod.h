// cyc_mod.h - isolated calls: a plugin runs the game's own 6502 routines as
// functions without disturbing the running game.
//
// cyc_mod_isolate_begin snapshots the whole machine and stops time (no PPU,
// APU, board or drive steps; hooks suspended; no events; no tracing);
// cyc_mod_call runs a routine to its RTS with a cycle budget; the plugin reads
// results with bus_peek; cyc_mod_isolate_end puts the machine back exactly.
// cyc_mod_call_commit runs one routine in a scope of its own and keeps its
// CPU RAM and PRG RAM changes and its A, X, Y and flags, unless it wrote to a
// device register. Failures return false and print one "[cyc mod] " line.
#pragma once

#include <cstddef>
#include <cstdint>

// The register record of a call.
struct mod_regs {
    uint8_t a, x, y;
    uint8_t s;     // stack pointer at the call; the return address goes below it
    uint8_t p;     // status on entry (bits 4, 5 ignored); on return bit 5 set, bit 4 clear
    uint8_t reserved;
    uint16_t pc;   // where the routine stopped: $5FFF after a proper return
};
static_assert(sizeof(mod_regs) == 8, "mod_regs is 8 bytes");

struct mod_call_totals {
    uint64_t scopes, calls, failures, cycles;
};

constexpr uint64_t MOD_CALL_BUDGET = 2000000;  // CPU cycles a call may take
constexpr uint16_t MOD_CALL_RETURN_PC = 0x5FFF;  // the pushed return lands here: nothing lives there

bool cyc_mod_isolate_begin();  // false: a scope is open, or no memory for the snapshot
void cyc_mod_isolate_end();    // nothing without an open scope
bool cyc_mod_call(uint16_t address, mod_regs* regs);  // true: returned properly
bool cyc_mod_call_commit(uint16_t address, mod_regs* regs, uint8_t keep_hooks);
bool mod_call_commit_unhooked(uint16_t address, mod_regs* regs);
void mod_regs_capture(mod_regs* out);
void mod_call_stats(mod_call_totals* out);
void mod_call_stats_flush();   // per-frame "mod.call" events of the frame's routines

uint8_t bus_peek(uint16_t address);                // side-effect-free read; 0 where it cannot read
bool bus_poke(uint16_t address, uint8_t value);    // a RAM store without bus cycles; false elsewhere

// Whole-machine snapshots.
struct machine_snapshot;
machine_snapshot* machine_snapshot_new();          // null when memory runs out
void machine_snapshot_take(machine_snapshot* snapshot);
void machine_snapshot_restore(machine_snapshot* snapshot);
void machine_snapshot_free(machine_snapshot* snapshot);
const uint8_t* machine_snapshot_ram(const machine_snapshot* snapshot);  // its 2 KB CPU RAM
const uint8_t* machine_snapshot_prg_ram(const machine_snapshot* snapshot, size_t* size);
