// bus_cycle.h - the common CPU cycle, inline for the cycle primitives of
// cpu.cpp: a cycle of a quiet run (below), which only stores its access and
// counts; a read or write of internal RAM, of PRG memory or of the Disk
// System's RAM, or a read whose value the caller knows. Here too are the
// quiet ticks and tick 0 of bus.cpp's out-of-line cycle, the same work in the
// same order as its tick tables (which check the layout at compile time);
// the accesses do what bus_read, bus_known_read and bus_write do, and
// anything else goes out of line.
#pragma once

#include <cstdint>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/dma.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/machine/trace.h"

#define BUS_CYCLE_INLINE [[gnu::always_inline]] inline

// A quiet run: while hw.cycles < bus_quiet.end every CPU cycle is quiet (NTSC
// at tick 1, the PPU, the APU and the Disk System short of their horizons for
// the whole run, no DMA, no interrupt line to sample, no trace, no M2 work,
// not isolated), so a cycle only stores its access and counts. The half-dots
// and steps the run's cycles owe are added to the lazy counters by a fold
// before anything can read them: by the first cycle past the run, by every
// out-of-line access or watch (at the access point of its cycle) and by the
// frame runner before it lets the PPU stop running behind. A run is armed at
// the end of a cycle that is not quiet, and only while the frame runner
// allows it.
//
// A $2002 read inside a run (bus.cpp) ends 7 ticks into the next cycle, and
// the cycle that ends it runs tick 7 too: between that cycle and the next the
// clock stands at tick 8, the next cycle running only ticks 8..11 and 0. A
// fold at that boundary (lead_at) adds ticks 1..7 and leaves tick 8; folds
// anywhere else see the same counts either way. A run armed where the clock
// stands at tick 8 (after a register port's access) starts with such a
// boundary: its first cycle is counted whole, less the half-dots of ticks
// 1..7 that have run already (ahead).
struct bus_quiet_run {
    uint64_t end;      // first cycle past the run; 0: no run
    uint64_t base;     // hw.cycles at the last fold
    uint64_t lead_at;  // the boundary where the clock stands at tick 8, or 0
    uint8_t ahead;     // half-dots of its first cycle the clock had run when the run was armed
    uint8_t allowed;   // runs may be armed
};
extern bus_quiet_run bus_quiet;

// Out of line, in bus.cpp.
void bus_quiet_arm();            // starts a run if the next cycles are quiet
void bus_quiet_fold();           // between cycles: adds what the run's cycles owe and ends it
void bus_quiet_fold_at_access(); // the same inside a run's cycle, which has reached its access point

// NTSC ticks and their work: M2 and the APU at tick 0, the NMI and IRQ
// samples at 4, the disk at 11; phase A where (tick + align) & 3 is 0, phase B
// where it is 2. The CPU polls both lines in the same part of its cycle, and
// tick 4 lies on the 4-tick grid of the access point: a line a PPU half-dot
// raises (the MMC3's A12 counter) is seen at the same dot at every alignment,
// which a sample off that grid would not do.
constexpr int BUS_NTSC_NMI_TICK = 4;
constexpr int BUS_NTSC_IRQ_TICK = 4;
// Half-dots of NTSC ticks 1..11, by align.
inline constexpr uint8_t bus_ntsc_halves_to_access[4] = {5, 6, 5, 6};

#if defined(TARVOLINE_BUS_DEVICE_FAKES)
// The bus's unit tests record every call the bus makes into the board.
BUS_CYCLE_INLINE bool bus_read_watched(uint16_t) { return true; }
BUS_CYCLE_INLINE void bus_read_watch(uint16_t address, uint8_t value) {
    if (bus_quiet.end) bus_quiet_fold_at_access();
    cart_read_side_effects(address, value);
}
BUS_CYCLE_INLINE void bus_disk_tick() { cart_disk_tick(); }
#else
// Where cart_read_side_effects can act: the Disk System at the two bytes of
// its disk-ID watch, MMC5 at every read.
BUS_CYCLE_INLINE bool bus_read_watched(uint16_t address) {
    return cart.mapper == CART_MAPPER_FDS ? fds_auto_watches(address) : cart.mapper == CART_MAPPER_MMC5;
}
BUS_CYCLE_INLINE void bus_read_watch(uint16_t address, uint8_t value) {
    if (bus_read_watched(address)) {
        if (bus_quiet.end) bus_quiet_fold_at_access();
        cart_read_side_effects(address, value);
    }
}
// cart_disk_tick as a counter step.
BUS_CYCLE_INLINE void bus_disk_tick() { fds_disk_clock(); }
#endif

// Running behind, a half-dot is a count; the PPU runs it when the count
// reaches the horizon or something looks at the PPU.
BUS_CYCLE_INLINE void bus_ppu_half_dot(void (*step)()) {
    if (!ppu_behind) {
        step();
    } else if (++ppu_pending >= ppu_horizon) {
        ppu_catch_up();
        // The board's fetch hooks ran.
        apu_irq_dirty = 1;
    }
}

// NTSC ticks 1..11 while the PPU can take their half-dots as one count.
BUS_CYCLE_INLINE void bus_ntsc_quiet_to_access(uint32_t halves) {
    // Behind the horizon the lagging vblank is the current one: it moves only
    // at the horizon's catch-up and on a $2002 read, NMI enable on a $2000
    // write, and both mark apu_irq_dirty as the IRQ line's inputs do, so
    // unmarked samples of either line would repeat the last ones.
    if (apu_irq_dirty) {
        hw.tick = BUS_NTSC_NMI_TICK + 1;
        const uint8_t nmi_line = cpu.nmi_line;
        cpu_set_nmi_line((ppu.st.nmi_enable && ppu.st.vblank) ? 1 : 0);
        hw.tick = BUS_NTSC_IRQ_TICK + 1;
        apu_update_irq_line();
        if (cpu.nmi_line != nmi_line) apu_irq_dirty = 1;
    }
    ppu_pending += halves;
    hw.tick = BUS_TICKS_NTSC;
    if (cart.is_fds) bus_disk_tick();
}

// NTSC tick 0 at the end of a cycle.
BUS_CYCLE_INLINE void bus_ntsc_tick_0() {
    hw.tick = 1;
    if (cart.needs_m2) cart_m2_clock();
    if (hw.align == 0)
        bus_ppu_half_dot(ppu_phase_a);
    else if (hw.align == 2)
        bus_ppu_half_dot(ppu_phase_b);
    if (!extra_lines.active) apu_clock();
}

// A cycle outside a run: out of line, so that a run's cycle, which only
// stores and counts, keeps its callers free of the registers this one needs.
void bus_cycle_begin_outside_run(uint8_t kind);
void bus_cycle_end_outside_run(bool last);

BUS_CYCLE_INLINE void bus_cycle_begin(uint16_t address, uint8_t kind) {
    hw.cpu_addr = address;
    run_ctl.dma_stolen = 0;
    hw.cpu_reading = (kind == BUS_READ || kind == BUS_OPCODE) ? 1 : 0;
    machine_cfg.opcode_fetch = (kind == BUS_OPCODE) ? 1 : 0;
    if (hw.cycles < bus_quiet.end) [[likely]]
        return;
    bus_cycle_begin_outside_run(kind);
}

BUS_CYCLE_INLINE void bus_cycle_end(bool last) {
    if (hw.cycles < bus_quiet.end) [[likely]] {
        hw.cycles += 1;
        return;
    }
    bus_cycle_end_outside_run(last);
}

// Half-dots from tick 1 of a cycle to a register port's access 7 ticks into
// the next: 9 at every align (bus.cpp checks).
constexpr uint32_t BUS_NTSC_HALVES_TO_PORT_ACCESS = 9;

// A $2002 read inside a run whose next cycle is quiet too, which the PPU
// answers inside the reach of the last read ahead: bus_read's read ahead
// without the checks the run has made (NTSC, no DMA), and the cycle's end.
// -1 with nothing done: take bus_read and bus_cycle_end.
BUS_CYCLE_INLINE int bus_cycle_quiet_status_read() {
    if (hw.cycles + 1 >= bus_quiet.end || (trace_on | run_ctl.isolated)) return -1;
    const uint32_t halves = ppu_pending + 6 * uint32_t(hw.cycles - bus_quiet.base) - bus_quiet.ahead +
                            BUS_NTSC_HALVES_TO_PORT_ACCESS;
    const int value = ppu_read_status_reach(halves);
    if (value < 0) return -1;
    bus_quiet.lead_at = hw.cycles + 1;
    hw.data_bus = uint8_t(value);
    hw.data_driven = 1;
    hw.internal_bus = uint8_t(value);
    hw.cycles += 1;
    return value;
}

// Internal RAM, mapped PRG memory and the Disk System's RAM below $8000: no
// register answers there and nothing but the board's read watch (at $8000
// and up) sees them. Null for anything else.
BUS_CYCLE_INLINE const uint8_t* bus_plain_byte(uint16_t address) {
    if (address < 0x2000) return &hw.ram[address & 0x7FF];
    if (address >= 0x8000) {
        const uint32_t entry = cart.prg_off[(address >> 12) & 7];
        if (entry & PRG_OFF_OPEN_BUS) [[unlikely]]
            return nullptr;
        const uint32_t offset = entry | (address & 0xFFFu);
        return (entry & PRG_OFF_RAM) ? &cart.prg_ram[offset & 0x1FFFF] : &cart.prg[offset];
    }
    if (address >= CART_FDS_RAM_FIRST && cart.mapper == CART_MAPPER_FDS)
        return &cart.prg_ram[address - CART_FDS_RAM_FIRST];
    return nullptr;
}

// bus_read where the byte is plain memory.
BUS_CYCLE_INLINE uint8_t bus_cycle_read(uint16_t address) {
    if (trace_on || (hw.cpu_addr & 0xFFE0) == 0x4000) [[unlikely]]
        return bus_read(address);
    const uint8_t* byte = bus_plain_byte(address);
    if (!byte) [[unlikely]]
        return bus_read(address);
    const uint8_t value = *byte;
    hw.data_driven = 1;
    hw.data_bus = value;
    if (address >= 0x8000) {
        bus_read_watch(address, value);
        hw.internal_bus = hw.data_bus;
        return hw.data_bus;
    }
    hw.internal_bus = value;
    return value;
}

// bus_known_read.
BUS_CYCLE_INLINE uint8_t bus_cycle_known_read(uint16_t address, uint8_t value) {
    if (trace_on) [[unlikely]]
        return bus_known_read(address, value);
    bus_read_watch(address, value);
    hw.data_driven = 1;
    hw.data_bus = value;
    hw.internal_bus = value;
    return value;
}

// Stores to internal RAM and to the Disk System's RAM. RAM views hear of a
// store that changes a byte they were made from before the byte changes.
BUS_CYCLE_INLINE void bus_cycle_write(uint16_t address, uint8_t value) {
    if ((run_ctl.isolated | trace_on) || cart.mapper == CART_MAPPER_MMC5) [[unlikely]] {
        bus_write(address, value);
        return;
    }
    uint8_t* byte;
    uint32_t slot;
    if (address < 0x2000) {
        slot = address & 0x7FFu;
        byte = &hw.ram[slot];
    } else if (cart.mapper == CART_MAPPER_FDS && address >= CART_FDS_RAM_FIRST && address <= CART_FDS_RAM_LAST) {
        slot = address - CART_FDS_RAM_SLOT_BASE;
        byte = &cart.prg_ram[address - CART_FDS_RAM_FIRST];
    } else {
        bus_write(address, value);
        return;
    }
    if (code_byte_map[slot] && *byte != value) {
        if (bus_quiet.end) bus_quiet_fold_at_access();
        ram_store_hook(slot, value);
    }
    *byte = value;
    hw.data_bus = value;
    hw.internal_bus = value;
}
