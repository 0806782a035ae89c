// bus_cycle.h - the common CPU cycle, inline for the cycle primitives of
// cpu.cpp and for bus.cpp: NTSC, the clock at its usual tick, the PPU behind
// and short of its horizon, a read of internal RAM or of PRG memory. It runs
// the same work in the same order as the tick tables of bus.cpp (which check
// the layout at compile time); anything else goes out of line.
#pragma once

#include <cstdint>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/dma.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/trace.h"

#define BUS_CYCLE_INLINE [[gnu::always_inline]] inline

// Out of line, in bus.cpp.
void bus_begin_cycle_rest(uint8_t kind);  // after the access is recorded: ticks to the access and DMA
void bus_dma_cycles(uint8_t kind);        // DMA takes the cycle whose ticks have run, and perhaps more
void bus_end_cycle_rest();                // after the count: the next tick of PAL or of a pulled-forward clock

// NTSC ticks and their work: M2 and the APU at tick 0, the NMI sample at 4,
// the IRQ sample at 7, the disk at 11; phase A where (tick + align) & 3 is 0,
// phase B where it is 2.
constexpr int BUS_NTSC_NMI_TICK = 4;
constexpr int BUS_NTSC_IRQ_TICK = 7;
// Half-dots of NTSC ticks 1..11, by align.
inline constexpr uint8_t bus_ntsc_halves_to_access[4] = {5, 6, 5, 6};

// Running behind, a half-dot is a count; the PPU runs it when the count
// reaches the horizon or something looks at the PPU.
BUS_CYCLE_INLINE void bus_ppu_half_dot(void (*step)()) {
    if (!ppu_behind)
        step();
    else if (++ppu_pending >= ppu_horizon)
        ppu_catch_up();
}

// NTSC ticks 1..11 while the PPU can take their half-dots as one count.
BUS_CYCLE_INLINE void bus_ntsc_quiet_to_access(uint32_t halves) {
    // Behind the horizon the lagging vblank is the current one.
    hw.tick = BUS_NTSC_NMI_TICK + 1;
    cpu_set_nmi_line((ppu.st.nmi_enable && ppu.st.vblank) ? 1 : 0);
    hw.tick = BUS_NTSC_IRQ_TICK + 1;
    apu_update_irq_line();
    ppu_pending += halves;
    hw.tick = BUS_TICKS_NTSC;
    if (cart.is_fds) cart_disk_tick();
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

BUS_CYCLE_INLINE void bus_cycle_begin(uint16_t address, uint8_t kind) {
    hw.cpu_addr = address;
    run_ctl.dma_stolen = 0;
    hw.cpu_reading = (kind == BUS_READ || kind == BUS_OPCODE) ? 1 : 0;
    machine_cfg.opcode_fetch = (kind == BUS_OPCODE) ? 1 : 0;
    const uint32_t halves = bus_ntsc_halves_to_access[hw.align & 3];
    if ((run_ctl.isolated | region.pal) || hw.tick != 1 || !ppu_behind || ppu_pending + halves >= ppu_horizon)
        [[unlikely]] {
        bus_begin_cycle_rest(kind);
        return;
    }
    bus_ntsc_quiet_to_access(halves);
    hw.tick = 0;
    if (dma_wants_bus()) [[unlikely]]
        bus_dma_cycles(kind);
}

BUS_CYCLE_INLINE void bus_cycle_end(bool last) {
    if (run_ctl.isolated) return;
    dma_clear_implicit_abort();
    if (trace_on) [[unlikely]]
        trace_end_cycle(last, hw.data_bus);
    hw.cycles += 1;
    if (region.pal || hw.tick != 0) [[unlikely]] {
        bus_end_cycle_rest();
        return;
    }
    bus_ntsc_tick_0();
}

// Internal RAM and PRG memory: no register answers there and nothing but
// the board's read watch sees them.
BUS_CYCLE_INLINE uint8_t bus_cycle_read(uint16_t address) {
    if (trace_on || (hw.cpu_addr & 0xFFE0) == 0x4000) [[unlikely]]
        return bus_read(address);
    uint8_t value;
    if (address < 0x2000) {
        value = hw.ram[address & 0x7FF];
    } else if (address >= 0x8000) {
        const uint32_t entry = cart.prg_off[(address >> 12) & 7];
        if (entry & PRG_OFF_OPEN_BUS) [[unlikely]]
            return bus_read(address);
        const uint32_t offset = entry | (address & 0xFFFu);
        value = (entry & PRG_OFF_RAM) ? cart.prg_ram[offset & 0x1FFFF] : cart.prg[offset];
        hw.data_driven = 1;
        hw.data_bus = value;
        cart_read_side_effects(address, value);
        hw.internal_bus = hw.data_bus;
        return hw.data_bus;
    } else {
        return bus_read(address);
    }
    hw.data_driven = 1;
    hw.data_bus = value;
    hw.internal_bus = value;
    return value;
}
