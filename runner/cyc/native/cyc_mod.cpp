// Isolated calls and machine snapshots.
//
// Index
//   [SECTION] Snapshots
//   [SECTION] Scopes
//   [SECTION] Calls
//   [SECTION] Peek and poke
#include "runner/cyc/native/cyc_mod.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/expansion_audio.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/machine/trace.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/native/runner_ramview.h"

//-----------------------------------------------------------------------------
// [SECTION] Snapshots
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t DISK_PRG_RAM_SIZE = 32768;  // $6000-$DFFF
// CPU RAM takes slots 0-$7FF, so $6000 maps to slot $800. bus_poke gets this as address - $5800.
constexpr uint32_t DISK_PRG_RAM_SLOT = 0x0800;  // RAM slots of $6000 onwards follow the 2 KB CPU RAM

// Copies of the RAM-view counters in native_stats. Putting them back on restore keeps work done
// inside a scope out of the statistics.
struct view_counters {
    uint64_t view_cycles, view_entries, views_validated, views_rejected, views_invalidated, view_block_exits,
        ram_insns_interpreted;
    uint8_t code_store_flag;
};

}  // namespace

// The heap buffers are sized when the snapshot is made. A snapshot fits the machine only while the
// CHR RAM size and view count still match, which shared_snapshot checks.
struct machine_snapshot {
    cpu_regs cpu;
    hw_state hw;
    zapper_state zapper;
    region_state region;
    extra_lines_state extra_lines;
    cart_state cart;
    uint8_t* chr_ram;  // chr_ram_size bytes (at least one allocated)
    uint32_t chr_ram_size;
    ppu_block ppu;
    apu_state apu;
    uint8_t* drive;    // fds_drive_size bytes
    fds_auto_state disk_auto;
    uint8_t* fm_core;      // the VRC7's FM core object, fm_core_size bytes
    size_t fm_core_size;
    uint8_t* view_states;  // one per RAM view
    uint32_t view_count;
    view_counters views;
    uint8_t cpu_stop, line_callback_due, frame_done;
    int32_t dma_stolen;
};

machine_snapshot* machine_snapshot_new() {
    // calloc leaves every pointer null, so a failed malloc below leaves nulls that
    // machine_snapshot_free can pass to free.
    machine_snapshot* s = static_cast<machine_snapshot*>(std::calloc(1, sizeof(machine_snapshot)));
    if (!s) return nullptr;
    s->chr_ram_size = cart.chr_ram_size;
    s->view_count = ramview_index.states ? ramview_index.view_count : 0;
    // Each buffer gets at least one byte, so a zero size is never taken for a failed allocation.
    s->chr_ram = static_cast<uint8_t*>(std::malloc(s->chr_ram_size ? s->chr_ram_size : 1));
    s->drive = static_cast<uint8_t*>(std::malloc(fds_drive_size() ? fds_drive_size() : 1));
    s->view_states = static_cast<uint8_t*>(std::malloc(s->view_count ? s->view_count : 1));
    s->fm_core_size = cart_vrc7_size();
    s->fm_core = static_cast<uint8_t*>(std::malloc(s->fm_core_size ? s->fm_core_size : 1));
    if (!s->chr_ram || !s->drive || !s->view_states || !s->fm_core) {
        machine_snapshot_free(s);
        return nullptr;
    }
    return s;
}

void machine_snapshot_free(machine_snapshot* s) {
    if (!s) return;
    std::free(s->chr_ram);
    std::free(s->drive);
    std::free(s->view_states);
    std::free(s->fm_core);
    std::free(s);
}

void machine_snapshot_take(machine_snapshot* s) {
    // The PPU and drive are caught up first, and the APU is synced before it is copied, so the
    // copied blocks match the current clock.
    ppu_catch_up();  // the copy holds the PPU and the Disk System at the clock
    fds_catch_up();
    s->cpu = cpu;
    s->hw = hw;
    s->zapper = zapper;
    s->region = region;
    s->extra_lines = extra_lines;
    s->cart = cart;
    // The struct copy of cart copies the chr pointer, not the data, so the CHR RAM bytes at
    // chr_ram_offset are copied on their own.
    if (s->chr_ram_size && cart.chr) std::memcpy(s->chr_ram, cart.chr + cart.chr_ram_offset, s->chr_ram_size);
    s->ppu = ppu;
    apu_sync();
    s->apu = apu;
    fds_drive_save(s->drive);
    s->disk_auto = fds_auto;
    // The FM core is copied only while the board's core is still the size recorded at creation.
    if (s->fm_core_size && s->fm_core_size == cart_vrc7_size()) cart_vrc7_copy_out(s->fm_core);
    if (s->view_count) std::memcpy(s->view_states, ramview_index.states, s->view_count);
    const native_stats_rec& n = native_stats;
    s->views = {n.view_cycles,       n.view_entries,     n.views_validated,      n.views_rejected,
                n.views_invalidated, n.view_block_exits, n.ram_insns_interpreted, code_store_flag};
    s->cpu_stop = run_ctl.cpu_stop;
    s->line_callback_due = run_ctl.line_callback_due;
    s->frame_done = run_ctl.frame_done;
    s->dma_stolen = run_ctl.dma_stolen;
}

void machine_snapshot_restore(machine_snapshot* s) {
    // The drive is synced before its state is overwritten. The PPU path cache is invalidated last,
    // after its block has been replaced.
    fds_sync();
    cpu = s->cpu;
    hw = s->hw;
    zapper = s->zapper;
    region = s->region;
    extra_lines = s->extra_lines;
    cart = s->cart;
    if (s->chr_ram_size && cart.chr) std::memcpy(cart.chr + cart.chr_ram_offset, s->chr_ram, s->chr_ram_size);
    ppu = s->ppu;
    apu_sync();
    apu = s->apu;
    fds_drive_restore(s->drive);
    fds_auto = s->disk_auto;
    if (s->fm_core_size && s->fm_core_size == cart_vrc7_size()) cart_vrc7_copy_in(s->fm_core);
    // View states go back only when the index still has the same number of views as when the
    // snapshot was taken.
    if (s->view_count && s->view_count == ramview_index.view_count && ramview_index.states)
        std::memcpy(ramview_index.states, s->view_states, s->view_count);
    native_stats_rec& n = native_stats;
    n.view_cycles = s->views.view_cycles;
    n.view_entries = s->views.view_entries;
    n.views_validated = s->views.views_validated;
    n.views_rejected = s->views.views_rejected;
    n.views_invalidated = s->views.views_invalidated;
    n.view_block_exits = s->views.view_block_exits;
    n.ram_insns_interpreted = s->views.ram_insns_interpreted;
    code_store_flag = s->views.code_store_flag;
    run_ctl.cpu_stop = s->cpu_stop;
    run_ctl.line_callback_due = s->line_callback_due;
    run_ctl.frame_done = s->frame_done;
    run_ctl.dma_stolen = s->dma_stolen;
    ppu_invalidate_path_cache();
}

const uint8_t* machine_snapshot_ram(const machine_snapshot* s) { return s->hw.ram; }

const uint8_t* machine_snapshot_prg_ram(const machine_snapshot* s, size_t* size) {
    uint32_t n = 0;
    // Mapper 20 always reports the 32 KB disk RAM; other boards report the header size, or 0
    // without PRG RAM. Either is clamped to the array, so 8 KB from the header gives 8192.
    if (s->cart.mapper == 20)
        n = DISK_PRG_RAM_SIZE;
    else if (s->cart.prg_ram_present)
        n = s->cart.prg_ram_size;
    *size = n < sizeof s->cart.prg_ram ? n : sizeof s->cart.prg_ram;
    return s->cart.prg_ram;
}

//-----------------------------------------------------------------------------
// [SECTION] Scopes
//-----------------------------------------------------------------------------

namespace {

// Both lists stop growing at 64 addresses. Later routines go untallied, and failures at unlisted
// addresses print every time.
constexpr int ROUTINE_LIST_MAX = 64;
constexpr int REPORTED_MAX = 64;

struct routine_tally {
    uint16_t address;
    uint32_t calls;
    uint32_t cycles;
};

struct isolation_rec {
    machine_snapshot* snapshot;
    uint8_t scope_open;
    uint8_t hooks_kept;
    uint8_t saved_trace_on;
    uint64_t budget;
    mod_call_totals totals;
    routine_tally routines[ROUTINE_LIST_MAX];
    int routine_count;
    uint16_t reported[REPORTED_MAX];
    int reported_count;
};
// One state serves every scope, and the call budget starts at MOD_CALL_BUDGET.
isolation_rec iso = {nullptr, 0, 0, 0, MOD_CALL_BUDGET, {}, {}, 0, {}, 0};

// The snapshot is reused across scopes while its sizes still fit. Otherwise it is freed and made
// again, with a message when memory runs out.
bool shared_snapshot() {
    if (iso.snapshot && iso.snapshot->chr_ram_size == cart.chr_ram_size &&
        iso.snapshot->view_count == (ramview_index.states ? ramview_index.view_count : 0))
        return true;
    machine_snapshot_free(iso.snapshot);
    iso.snapshot = machine_snapshot_new();
    if (!iso.snapshot) std::fprintf(stderr, "[cyc mod] out of memory for the machine snapshot\n");
    return iso.snapshot != nullptr;
}

// Steps 2-4 of a begin: snapshot, counters, time stopped, interrupts dropped.
bool open_scope() {
    if (!shared_snapshot()) return false;
    // The snapshot is taken before the interrupt lines and run flags are cleared, so ending the
    // scope brings any pending NMI or IRQ back.
    machine_snapshot_take(iso.snapshot);
    iso.totals.scopes += 1;
    iso.scope_open = 1;
    iso.hooks_kept = 0;
    run_ctl.isolated = 1;
    cpu.nmi_edge = cpu.nmi_pending = cpu.irq_pending = cpu.reset_active = 0;
    hw.irq_line = 0;
    run_ctl.frame_done = run_ctl.line_callback_due = run_ctl.cpu_stop = 0;
    hooks_suspend(1);
    // The trace switch is saved so cyc_mod_isolate_end can put it back as it was.
    iso.saved_trace_on = trace_on;
    trace_on = 0;
    event_ring_set_suppressed(true);
    return true;
}

uint8_t pack_status() {
    // Bit 5 is always set and bit 4 always clear, as mod_regs documents for returned status.
    return uint8_t(cpu.n << 7 | cpu.v << 6 | 0x20 | cpu.d << 3 | cpu.i << 2 | cpu.z << 1 | cpu.c);
}

// A linear search adds to an address's calls and cycles, or starts a new entry while there is
// room.
void tally(uint16_t address, uint32_t cycles) {
    for (int i = 0; i < iso.routine_count; ++i) {
        if (iso.routines[i].address != address) continue;
        iso.routines[i].calls += 1;
        iso.routines[i].cycles += cycles;
        return;
    }
    if (iso.routine_count < ROUTINE_LIST_MAX) iso.routines[iso.routine_count++] = {address, 1, cycles};
}

// False when the address's failure was printed before.
bool first_report(uint16_t address) {
    for (int i = 0; i < iso.reported_count; ++i)
        if (iso.reported[i] == address) return false;
    if (iso.reported_count < REPORTED_MAX) iso.reported[iso.reported_count++] = address;
    return true;
}

const char* failure_name(int32_t code) {
    // Any code other than a stop or a jam, such as RUN_PAST_CALLER, is reported as "stack".
    return code == RUN_STOPPED ? "budget" : code == RUN_JAMMED ? "jam" : "stack";
}

// A store under the RAM-view store contract: the hook sees a changed mapped byte first.
void store_watched(uint32_t slot, uint8_t* cell, uint8_t value) {
    // The hook runs before the store, so it can still read the old byte at cell. It runs only when
    // the slot holds mapped code and the value changes.
    if (slot < RAM_SLOT_COUNT && code_byte_map[slot] && *cell != value && ram_store_hook) ram_store_hook(slot, value);
    *cell = value;
}

}  // namespace

bool cyc_mod_isolate_begin() {
    if (iso.scope_open) {
        std::fprintf(stderr, "[cyc mod] isolated scopes do not nest\n");
        return false;
    }
    return open_scope();
}

void cyc_mod_isolate_end() {
    // run_ctl.isolated is cleared before the restore, and the restore puts the machine back before
    // tracing, events and hooks resume.
    if (!iso.scope_open) return;
    run_ctl.isolated = 0;
    machine_snapshot_restore(iso.snapshot);
    trace_on = iso.saved_trace_on;
    event_ring_set_suppressed(false);
    hooks_suspend(0);
    iso.scope_open = 0;
    iso.hooks_kept = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Calls
//-----------------------------------------------------------------------------

bool cyc_mod_call(uint16_t address, mod_regs* regs) {
    if (!iso.scope_open) {
        std::fprintf(stderr, "[cyc mod] cyc_mod_call($%04X) outside cyc_mod_isolate_begin/end\n", address);
        return false;
    }
    cpu.a = regs->a;
    cpu.x = regs->x;
    cpu.y = regs->y;
    // Status bits 4 and 5 of regs->p are not loaded.
    cpu.c = regs->p & 1;
    cpu.z = (regs->p >> 1) & 1;
    cpu.i = (regs->p >> 2) & 1;
    cpu.d = (regs->p >> 3) & 1;
    cpu.v = (regs->p >> 6) & 1;
    cpu.n = (regs->p >> 7) & 1;
    cpu.pc = address;
    cpu.jammed = 0;
    run_ctl.isolated_cycles = 0;
    run_ctl.cpu_stop = 0;
    run_ctl.isolated_budget = iso.budget;

    const uint8_t s = regs->s;
    // This stands in for a JSR: the bytes of MOD_CALL_RETURN_PC - 1 go at s and s-1. With s=$FD,
    // $01FD=$5F, $01FC=$FE and cpu.s=$FB. The RTS pulls $5FFE, adds 1 and leaves S at $FD, which
    // is what run_until_return waits for.
    hw.ram[0x100 + s] = uint8_t(MOD_CALL_RETURN_PC >> 8);
    hw.ram[0x100 + uint8_t(s - 1)] = uint8_t((MOD_CALL_RETURN_PC - 1) & 0xFF);
    cpu.s = uint8_t(s - 2);

    // This ends at that return, on a budget stop, on a jam, or when S climbs above the entry s.
    const int32_t code = run_until_return(MOD_CALL_RETURN_PC, s);
    const uint64_t cycles = run_ctl.isolated_cycles;
    iso.totals.calls += 1;
    run_ctl.cpu_stop = 0;
    mod_regs_capture(regs);
    iso.totals.cycles += cycles;

    // Events are unsuppressed only long enough to record a failure, then suppressed again because
    // the scope stays open.
    event_ring_set_suppressed(false);
    // The count is clamped to 32 bits for the tally and the event record.
    const uint32_t cycles32 = cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles);
    tally(address, cycles32);
    if (code != RUN_RETURNED) {
        iso.totals.failures += 1;
        event_record_ex(EV_MOD_FAIL, address, uint32_t(code), cycles32);
        if (first_report(address))
            std::fprintf(stderr, "[cyc mod] isolated call to $%04X did not return (%s after %llu cycles, pc $%04X)\n",
                         address, failure_name(code), static_cast<unsigned long long>(cycles), cpu.pc);
    }
    event_ring_set_suppressed(true);
    return code == RUN_RETURNED;
}

bool cyc_mod_call_commit(uint16_t address, mod_regs* regs, uint8_t keep_hooks) {
    if (iso.scope_open) {
        std::fprintf(stderr, "[cyc mod] cyc_mod_call_commit($%04X) inside an isolated scope\n", address);
        return false;
    }
    // Refused inside an open scope. The call gets a scope of its own, with hooks kept or suspended
    // as keep_hooks says.
    if (!open_scope()) return false;
    iso.hooks_kept = keep_hooks;
    hooks_suspend(keep_hooks ? 0 : 1);
    run_ctl.isolated_device_writes = 0;
    // The call works on a copy, so regs stays unchanged on any failure.
    mod_regs result = *regs;
    bool ok = cyc_mod_call(address, &result);
    if (ok && run_ctl.isolated_device_writes) {
        std::fprintf(stderr, "[cyc mod] committed call to $%04X stored to %llu device register(s); not committed\n",
                     address, static_cast<unsigned long long>(run_ctl.isolated_device_writes));
        ok = false;
    }
    // The routine's memory, and the same memory as it was before the call.
    static uint8_t after_ram[2048], before_ram[2048];
    static uint8_t after_prg[131072], before_prg[131072];
    size_t prg_size = 0;
    if (ok) {
        std::memcpy(after_ram, hw.ram, sizeof after_ram);
        std::memcpy(before_ram, machine_snapshot_ram(iso.snapshot), sizeof before_ram);
        const uint8_t* prg = machine_snapshot_prg_ram(iso.snapshot, &prg_size);
        std::memcpy(after_prg, cart.prg_ram, prg_size);
        std::memcpy(before_prg, prg, prg_size);
    }
    // Always restores, so a failed call leaves no trace in the machine.
    cyc_mod_isolate_end();
    if (!ok) return false;

    // Only bytes that differ are replayed. For CPU RAM the index is the slot, so the store hook
    // sees each change as an ordinary store.
    for (uint32_t i = 0; i < sizeof after_ram; ++i)
        if (after_ram[i] != before_ram[i]) store_watched(i, &hw.ram[i], after_ram[i]);
    const bool disk = cart.mapper == 20;
    for (size_t i = 0; i < prg_size; ++i) {
        if (after_prg[i] == before_prg[i]) continue;
        // Disk RAM has slots starting at $800 and goes through the hook. Other boards' PRG RAM has
        // no slots and is stored directly.
        if (disk)
            store_watched(DISK_PRG_RAM_SLOT + uint32_t(i), &cart.prg_ram[i], after_prg[i]);
        else
            cart.prg_ram[i] = after_prg[i];
    }
    // A, X, Y and flags are taken from the call. S and PC keep their restored values, so the game
    // resumes where it was.
    cpu.a = result.a;
    cpu.x = result.x;
    cpu.y = result.y;
    cpu.c = result.p & 1;
    cpu.z = (result.p >> 1) & 1;
    cpu.i = (result.p >> 2) & 1;
    cpu.d = (result.p >> 3) & 1;
    cpu.v = (result.p >> 6) & 1;
    cpu.n = (result.p >> 7) & 1;
    *regs = result;
    return true;
}

bool mod_call_commit_unhooked(uint16_t address, mod_regs* regs) { return cyc_mod_call_commit(address, regs, 0); }

void mod_regs_capture(mod_regs* out) {
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    out->p = pack_status();
    out->reserved = 0;
    out->pc = cpu.pc;
}

void mod_call_stats(mod_call_totals* out) { *out = iso.totals; }

void mod_call_stats_flush() {
    // One event per tallied routine, then the list empties, so the counts cover only the time
    // since the last flush.
    for (int i = 0; i < iso.routine_count; ++i)
        event_record_ex(EV_MOD_CALL, iso.routines[i].address, iso.routines[i].calls, iso.routines[i].cycles);
    iso.routine_count = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Peek and poke
//-----------------------------------------------------------------------------

uint8_t bus_peek(uint16_t address) {
    uint8_t value = 0;
    // A failed read also returns 0, which looks the same as a real 0 byte.
    return machine_peek(address, &value) ? value : 0;
}

bool bus_poke(uint16_t address, uint8_t value) {
    if (address < 0x2000) {
        // $0000-$1FFF mirrors the 2 KB, so $1803 stores to slot $003.
        const uint32_t slot = address & 0x7FF;
        store_watched(slot, &hw.ram[slot], value);
        return true;
    }
    if (cart.mapper == 20 && address >= 0x6000 && address <= 0xDFFF) {
        // $6000 maps to slot $800 and index 0, and $DFFF maps to index $7FFF.
        store_watched(uint32_t(address - 0x5800), &cart.prg_ram[address - 0x6000], value);
        return true;
    }
    if (cart.mapper != 20 && address >= 0x6000 && address <= 0x7FFF && cart.prg_ram_present && cart.prg_ram_size) {
        // The 8 KB window is offset by prg_ram_window and wrapped by the size, with no store hook.
        // With window $2000 and size $4000, $7FFF stores to (0x1FFF + 0x2000) % 0x4000 = $3FFF.
        cart.prg_ram[((address & 0x1FFFu) + cart.prg_ram_window) % cart.prg_ram_size] = value;
        return true;
    }
    return false;
}
