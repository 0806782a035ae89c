// Frame runner and dispatcher.
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/machine/event_ring.h"

#include <cstdlib>

#include "generated/native_tables.h"
#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/native/runner_ramview.h"

native_stats_rec native_stats;
miss_counters_rec miss_counters;
uint8_t native_enabled = 1;
host_line_callback_fn host_line_callback;

namespace {

constexpr uint32_t MISS_RAM_COUNTERS = 65536;
constexpr uint32_t MISS_OPCODE_SET_BYTES = 32;

inline bool is_prg_rom(uint16_t pc) { return cart_is_prg_rom(pc); }

inline void saturating_add(uint32_t* counter) {
    if (*counter != MISS_COUNTER_MAX) *counter += 1;
}

// The table entry whose window holds pc, or null when pc cannot be native.
inline const rom_native_page* native_page_at(uint16_t pc) {
    if (!is_prg_rom(pc) || !cart_outer_bank_consistent()) return nullptr;
    const uint32_t entry = bus_prg_chunk(pc) * 8 + ((pc >> 12) & 7);
    if (entry >= rom_native_page_count) return nullptr;
    const rom_native_page* page = &rom_native_pages[entry];
    return page->entry_bitmap ? page : nullptr;
}

// Whether the generated set has any ROM routine; its tables are constant, so
// once known (at the first dispatch) it holds for the whole run.
bool rom_set_has_routines() {
    for (uint32_t i = 0; i < rom_native_page_count; i++)
        if (rom_native_pages[i].entry_bitmap) return true;
    return false;
}
inline bool rom_routines_exist() {
    static const bool exist = rom_set_has_routines();
    return exist;
}

inline bool page_marks(const rom_native_page* page, uint16_t pc) {
    return (page->entry_bitmap[(pc & 0xFFF) >> 3] >> (pc & 7)) & 1;
}

// The PPU runs behind, and the bus's quiet runs with it, only while nothing
// but the CPU looks at the machine.
inline void run_behind(bool on) {
    if (!on) bus_quiet_allow(false);
    ppu_run_behind(on);
    if (on) bus_quiet_allow(true);
}

// The cycle bucket of an instruction at pc.
inline uint64_t* interp_bucket(uint16_t pc, bool rom) {
    if (pc < 0x2000) return &native_stats.interp_ram_cycles;
    if (rom) return &native_stats.interp_rom_cycles;
    if (pc >= 0x6000) return &native_stats.interp_high_cycles;
    return &native_stats.interp_io_cycles;
}

// Code in RAM, which RAM views may be made from.
inline bool ram_code_at(uint16_t pc, bool rom) { return pc < 0x2000 || (pc >= 0x6000 && !rom); }

// One interpreted instruction at pc and its cycle bucket.
inline void interpret_at(uint16_t pc, bool rom) {
    const uint64_t start = hw.cycles;
    if (ram_code_at(pc, rom)) ramview_interp_note(pc);
    cpu_step();
    *interp_bucket(pc, rom) += hw.cycles - start;
}

// One interpreted instruction with its miss counting and cycle bucket.
void interpret_one() {
    const uint16_t pc = cpu.pc;
    const bool rom = is_prg_rom(pc);
    const bool ram_code = ram_code_at(pc, rom);
    if (miss_counters.rom_starts && rom) {
        const uint64_t index = uint64_t(bus_prg_chunk(pc) * 8 + ((pc >> 12) & 7)) << 12 | (pc & 0xFFF);
        saturating_add(&miss_counters.rom_starts[index]);
    } else if (miss_counters.ram_starts && ram_code) {
        saturating_add(&miss_counters.ram_starts[pc]);
        uint8_t opcode = 0;
        if (miss_counters.opcode_sets && machine_peek(pc, &opcode))
            miss_counters.opcode_sets[size_t(pc) * MISS_OPCODE_SET_BYTES + (opcode >> 3)] |= uint8_t(1u << (opcode & 7));
    }
    interpret_at(pc, rom);
}

// Instructions that only the interpreter can run, one after another: no hook
// armed, no stop, not jammed, no miss counting, no routine or RAM view that
// could start at pc. Each does what one pass of run_frame's loop does for it.
void interpret_run() {
    // Only the runner changes these, and it does not run in here; nor does
    // anything arm hooks.
    const bool native_may_start = native_enabled && !run_ctl.native_suspended;
    if (native_may_start && rom_routines_exist()) return;
    if (miss_counters.rom_starts || miss_counters.ram_starts || hooks_armed) return;
    // Views start only at the entries of usable ones, which only a reset of
    // the index changes.
    const bool views_may_start = native_may_start && ramview_index.usable_count != 0;
    // Nothing in here reads the buckets: a stretch of instructions in one
    // bucket adds its cycles once, when the bucket changes or the run ends.
    uint64_t* bucket = nullptr;
    uint64_t from = 0;
    // An instruction's bucket, and whether it runs RAM code, follow from its
    // 4 KB chunk and what is mapped there: found again only when either
    // changes.
    unsigned chunk = 16;
    uint32_t chunk_entry = 0;
    bool chunk_ram_code = false;
    while (!(run_ctl.cpu_stop | cpu.jammed)) {
        const uint16_t pc = cpu.pc;
        if (views_may_start && ramview_entry_pages[pc >> 8]) break;
        const unsigned here_chunk = pc >> 12;
        if (here_chunk != chunk || cart.prg_off[here_chunk & 7] != chunk_entry) [[unlikely]] {
            const bool rom = is_prg_rom(pc);
            uint64_t* const here = interp_bucket(pc, rom);
            if (here != bucket) {
                if (bucket) *bucket += hw.cycles - from;
                bucket = here;
                from = hw.cycles;
            }
            chunk = here_chunk;
            chunk_entry = cart.prg_off[here_chunk & 7];
            chunk_ram_code = ram_code_at(pc, rom);
        }
        if (chunk_ram_code) ramview_interp_note(pc);
        cpu_step();
    }
    if (bucket) *bucket += hw.cycles - from;
}

// Steps 2 and 3 of a dispatch: native code when allowed, else the interpreter.
inline void dispatch_unjammed() {
    // Only where a routine or a view may start: a set without routines and
    // pages without view entries go straight to the interpreter.
    if (native_enabled && !run_ctl.native_suspended) {
        if (rom_routines_exist() && rom_native_entry(cpu.pc)) {
            const uint64_t start = hw.cycles;
            rom_native_run();
            native_stats.native_cycles += hw.cycles - start;
            return;
        }
        const int32_t view = ramview_entry_pages[cpu.pc >> 8] ? ramview_find(cpu.pc) : -1;
        if (view >= 0) {
            const uint64_t start = hw.cycles;
            ramview_exec(view);
            const uint64_t spent = hw.cycles - start;
            native_stats.native_cycles += spent;
            native_stats.view_cycles += spent;
            return;
        }
    }
    interpret_one();
}

// Fire due hook sites at pc until none is due. Returns true when cpu_stop
// was raised by a callback.
inline bool run_due_hooks() {
    while (hooks_armed) {
        hook_exit = 0;
        const uint16_t pc = cpu.pc;
        if (!hooks_site_due(pc)) break;
        // Hook callbacks may look at anything; the PPU steps in lockstep under them.
        run_behind(false);
        hooks_fire(pc);
        run_behind(true);
        if (cpu.pc == pc) hook_site_handled = pc;
        if (run_ctl.cpu_stop) return true;
    }
    return false;
}

}  // namespace

bool rom_native_entry(uint16_t pc) {
    const rom_native_page* page = native_page_at(pc);
    return page && page_marks(page, pc);
}

void rom_native_run() {
    if (run_ctl.cpu_stop) return;
    for (;;) {
        if (hook_exit || cpu.jammed) return;
        const uint16_t pc = cpu.pc;
        const rom_native_page* page = native_page_at(pc);
        if (!page || !page_marks(page, pc)) return;
        const native_routine routine = page->routines[(pc & 0xFFF) >> 10];
        if (!routine) return;
        routine();
        if (run_ctl.cpu_stop) return;
    }
}

void dispatch_step() {
    if (cpu.jammed) {
        cpu_jammed_cycle();
        return;
    }
    dispatch_unjammed();
}

void run_frame() {
    run_ctl.frame_done = 0;
    run_ctl.cpu_stop = 0;
    if (cpu.reset_pending) cpu_reset();
    run_behind(true);
    for (;;) {
        if (run_ctl.cpu_stop) {
            if (!run_ctl.line_callback_due) break;
            run_ctl.line_callback_due = 0;
            if (host_line_callback) {
                run_behind(false);
                host_line_callback();
                run_behind(true);
            }
            if (run_ctl.frame_done) break;
            run_ctl.cpu_stop = 0;
        }
        if (run_due_hooks()) continue;
        dispatch_step();
        hook_site_handled = -1;
        interpret_run();
    }
    run_behind(false);
    ramview_frame_stats();
    hooks_stats_flush();
    mod_call_stats_flush();
    if (machine_is_fds()) {
        fds_sound_frame_event();
        fds_auto_frame();
    }
    frame_counter += 1;
}

int32_t run_until_return(uint16_t target_pc, uint8_t target_s) {
    for (;;) {
        if (cpu.pc == target_pc && cpu.s == target_s) return RUN_RETURNED;
        if (run_ctl.cpu_stop) return RUN_STOPPED;
        if (cpu.jammed) return RUN_JAMMED;
        if (int8_t(uint8_t(cpu.s - target_s)) > 0) return RUN_PAST_CALLER;
        if (hooks_armed) {
            hook_exit = 0;
            const uint16_t pc = cpu.pc;
            if (hooks_site_due(pc)) {
                hooks_fire(pc);
                if (cpu.pc == pc) hook_site_handled = pc;
                continue;
            }
        }
        dispatch_unjammed();
        hook_site_handled = -1;
    }
}

void dispatch_power_on() {
    cpu_power_on();
    // The NMI line starts low again: the next cycle samples it.
    apu_irq_dirty = 1;
    ramview_reset();
}

void cpu_regs_snapshot(cpu_regs_snapshot_rec* out) {
    out->pc = cpu.pc;
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    out->p = uint8_t(cpu.n << 7 | cpu.v << 6 | cpu.d << 3 | cpu.i << 2 | cpu.z << 1 | cpu.c);
    out->nmi_pending = cpu.nmi_pending;
    out->irq_pending = cpu.irq_pending;
}

// Chunks are numbered through the power-of-two PRG buffer the banks mask
// into, which may reach past the image (48 KB in a 64 KB buffer).
uint64_t miss_counter_count() { return uint64_t(cart.prg_banks) * 32768; }

void miss_index_split(uint64_t index, uint32_t* chunk, uint16_t* address) {
    *chunk = uint32_t(index >> 15);
    *address = uint16_t(0x8000 + (index & 0x7FFF));
}

bool miss_counters_allocate() {
    miss_counters.rom_starts = static_cast<uint32_t*>(std::calloc(miss_counter_count() + 1, sizeof(uint32_t)));
    miss_counters.ram_starts = static_cast<uint32_t*>(std::calloc(MISS_RAM_COUNTERS, sizeof(uint32_t)));
    miss_counters.opcode_sets =
        static_cast<uint8_t*>(std::calloc(size_t(MISS_RAM_COUNTERS) * MISS_OPCODE_SET_BYTES, 1));
    return miss_counters.rom_starts && miss_counters.ram_starts && miss_counters.opcode_sets;
}
