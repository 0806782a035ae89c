// bus.cpp - the CPU bus and the master clock.
//
// A CPU cycle is split at its access point: bus_begin_cycle runs ticks 1..11
// (PAL 1..15) before the access, bus_end_cycle runs tick 0 of the next cycle
// after it. A PPU register port may pull ticks forward into the access with
// bus_run_ticks; the next cycle then starts from the advanced tick, so every
// cycle still accounts for exactly 12 (16) ticks.
//
// Index
//   [SECTION] Tick work
//   [SECTION] Cycle start and end
//   [SECTION] Read decode
//   [SECTION] Write decode
//   [SECTION] Queries and the Zapper light sensor

#include "runner/cyc/machine/bus.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bus_cycle.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/dma.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/machine/trace.h"

#define BUS_INLINE [[gnu::always_inline]] inline

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Tick work
//-----------------------------------------------------------------------------

// Events of one master-clock tick. tick_work runs them in this bit order; the
// two phase B bits exist because NTSC steps phase B before the APU and PAL
// after it.
enum : uint8_t {
    TICK_M2 = 1 << 0,
    TICK_NMI = 1 << 1,
    TICK_IRQ = 1 << 2,
    TICK_PHASE_A = 1 << 3,
    TICK_PHASE_B = 1 << 4,
    TICK_APU = 1 << 5,
    TICK_PHASE_B_LATE = 1 << 6,
    TICK_DISK = 1 << 7,
};

// NTSC: 4 ticks per dot, so align picks which ticks carry the half-steps.
constexpr uint8_t ntsc_events(int align, int t) {
    uint8_t ev = 0;
    if (t == 0) ev |= TICK_M2 | TICK_APU;
    if (t == BUS_NTSC_NMI_TICK) ev |= TICK_NMI;
    if (t == BUS_NTSC_IRQ_TICK) ev |= TICK_IRQ;
    if (((t + align) & 3) == 0) ev |= TICK_PHASE_A;
    if (((t + align) & 3) == 2) ev |= TICK_PHASE_B;
    if (t == BUS_TICKS_NTSC - 1) ev |= TICK_DISK;
    return ev;
}

// PAL: 5 ticks per dot against 16 per cycle, so the dots drift by one tick per
// cycle; phase carries that drift.
constexpr uint8_t pal_events(int phase, int t) {
    uint8_t ev = 0;
    if (t == 0) ev |= TICK_M2 | TICK_APU;
    if (t == 6) ev |= TICK_NMI;
    if (t == 9) ev |= TICK_IRQ;
    if ((t + phase) % 5 == 0) ev |= TICK_PHASE_A;
    if ((t + phase) % 5 == 2) ev |= TICK_PHASE_B_LATE;
    if (t == BUS_TICKS_PAL - 1) ev |= TICK_DISK;
    return ev;
}

constexpr uint8_t TICK_HALF_DOTS = TICK_PHASE_A | TICK_PHASE_B | TICK_PHASE_B_LATE;

// Per row, the events of each tick and the half-dots before each tick.
struct tick_tables {
    uint8_t ntsc[4][BUS_TICKS_NTSC];
    uint8_t pal[5][BUS_TICKS_PAL];
    uint8_t ntsc_halves[4][BUS_TICKS_NTSC + 1];
    uint8_t pal_halves[5][BUS_TICKS_PAL + 1];
};

constexpr tick_tables build_tick_tables() {
    tick_tables tt{};
    for (int a = 0; a < 4; ++a)
        for (int t = 0; t < BUS_TICKS_NTSC; ++t) {
            tt.ntsc[a][t] = ntsc_events(a, t);
            tt.ntsc_halves[a][t + 1] = tt.ntsc_halves[a][t] + ((tt.ntsc[a][t] & TICK_HALF_DOTS) ? 1 : 0);
        }
    for (int p = 0; p < 5; ++p)
        for (int t = 0; t < BUS_TICKS_PAL; ++t) {
            tt.pal[p][t] = pal_events(p, t);
            tt.pal_halves[p][t + 1] = tt.pal_halves[p][t] + ((tt.pal[p][t] & TICK_HALF_DOTS) ? 1 : 0);
        }
    return tt;
}

constexpr tick_tables k_ticks = build_tick_tables();

BUS_INLINE void tick_work(uint8_t ev) {
    if ((ev & TICK_M2) && cart.needs_m2) cart_m2_clock();
    // Behind the horizon the lagging vblank is the current one.
    if (ev & TICK_NMI) cpu_set_nmi_line((ppu.st.nmi_enable && ppu.st.vblank) ? 1 : 0);
    // Past the quiet cycle anything may move the line's inputs: the next
    // cycle samples it again.
    if (ev & TICK_IRQ) {
        apu_update_irq_line();
        apu_irq_dirty = 1;
    }
    if (ev & TICK_PHASE_A) bus_ppu_half_dot(ppu_phase_a);
    if (ev & TICK_PHASE_B) bus_ppu_half_dot(ppu_phase_b);
    if ((ev & TICK_APU) && !extra_lines.active) apu_clock();
    if (ev & TICK_PHASE_B_LATE) bus_ppu_half_dot(ppu_phase_b);
    if ((ev & TICK_DISK) && cart.is_fds) bus_disk_tick();
}

// t = tick; tick = t + 1; the work of t.
BUS_INLINE void run_one_tick() {
    const uint8_t t = hw.tick;
    hw.tick = static_cast<uint8_t>(t + 1);
    if (region.pal) {
        assert(t < BUS_TICKS_PAL && region.phase < 5);
        tick_work(k_ticks.pal[region.phase][t]);
    } else {
        assert(t < BUS_TICKS_NTSC && hw.align < 4);
        tick_work(k_ticks.ntsc[hw.align][t]);
    }
}

// Whether the PPU, running behind, can take the next n half-dots as a count
// without reaching its horizon: then no half-dot runs and the order of the
// counts against the other work of the ticks cannot be seen.
BUS_INLINE bool ppu_quiet_for(uint32_t n) { return ppu_behind && ppu_pending + n < ppu_horizon; }

// Runs the ticks from tick up to end; their half-dots are one count when the
// PPU is quiet for all of them.
void run_ticks_until(uint8_t end) {
    const uint8_t* row;
    const uint8_t* halves;
    if (region.pal) {
        assert(end <= BUS_TICKS_PAL && region.phase < 5);
        row = k_ticks.pal[region.phase];
        halves = k_ticks.pal_halves[region.phase];
    } else {
        assert(end <= BUS_TICKS_NTSC && hw.align < 4);
        row = k_ticks.ntsc[hw.align];
        halves = k_ticks.ntsc_halves[hw.align];
    }
    const uint8_t start = hw.tick;
    if (start >= end) return;
    const uint32_t n = static_cast<uint32_t>(halves[end] - halves[start]);
    if (!ppu_quiet_for(n)) {
        while (hw.tick < end) run_one_tick();
        return;
    }
    for (uint8_t t = start; t < end; ++t) {
        const uint8_t ev = row[t] & static_cast<uint8_t>(~TICK_HALF_DOTS);
        if (ev) {
            hw.tick = static_cast<uint8_t>(t + 1);
            tick_work(ev);
        }
    }
    ppu_pending += n;
    hw.tick = end;
}

// The common NTSC case (tick == 1) as one straight sequence per alignment:
// the same events in the same order as the loop, with tick stored only where
// some work can observe it.
template <int Align, int T>
BUS_INLINE void ntsc_fixed_tick() {
    constexpr uint8_t ev = ntsc_events(Align, T);
    if constexpr (ev != 0) {
        hw.tick = T + 1;
        tick_work(ev);
    }
}

template <int Align, int... T>
BUS_INLINE void ntsc_fixed_ticks(std::integer_sequence<int, T...>) {
    (ntsc_fixed_tick<Align, T + 1>(), ...);
}

template <int Align>
void ntsc_ticks_1_to_11() {
    ntsc_fixed_ticks<Align>(std::make_integer_sequence<int, BUS_TICKS_NTSC - 1>{});
}

// Ticks 1..11 with the half-dots counted in one step (bus_cycle.h); only the
// NMI sample, the IRQ sample and the disk tick remain.
constexpr bool ntsc_quiet_layout_holds(int align) {
    for (int t = 1; t < BUS_TICKS_NTSC; ++t) {
        uint8_t want = 0;
        if (t == BUS_NTSC_NMI_TICK) want |= TICK_NMI;
        if (t == BUS_NTSC_IRQ_TICK) want |= TICK_IRQ;
        if (t == BUS_TICKS_NTSC - 1) want |= TICK_DISK;
        if ((ntsc_events(align, t) & ~(TICK_PHASE_A | TICK_PHASE_B)) != want) return false;
    }
    return k_ticks.ntsc_halves[align][BUS_TICKS_NTSC] - k_ticks.ntsc_halves[align][1] ==
           bus_ntsc_halves_to_access[align];
}

// Tick 0 as bus_ntsc_tick_0 runs it: M2, phase A (align 0) or B (align 2), APU.
constexpr bool ntsc_tick_0_layout_holds(int align) {
    const uint8_t half = align == 0 ? TICK_PHASE_A : align == 2 ? TICK_PHASE_B : 0;
    return ntsc_events(align, 0) == (TICK_M2 | TICK_APU | half);
}

static_assert(k_ticks.ntsc_halves[0][7] + bus_ntsc_halves_to_access[0] == BUS_NTSC_HALVES_TO_PORT_ACCESS &&
                  k_ticks.ntsc_halves[1][7] + bus_ntsc_halves_to_access[1] == BUS_NTSC_HALVES_TO_PORT_ACCESS &&
                  k_ticks.ntsc_halves[2][7] + bus_ntsc_halves_to_access[2] == BUS_NTSC_HALVES_TO_PORT_ACCESS &&
                  k_ticks.ntsc_halves[3][7] + bus_ntsc_halves_to_access[3] == BUS_NTSC_HALVES_TO_PORT_ACCESS,
              "a register port's access lies the same half-dots past tick 1 at every align");
static_assert(ntsc_quiet_layout_holds(0) && ntsc_quiet_layout_holds(1) && ntsc_quiet_layout_holds(2) &&
                  ntsc_quiet_layout_holds(3),
              "the quiet sequence must match the tick table");
static_assert(ntsc_tick_0_layout_holds(0) && ntsc_tick_0_layout_holds(1) && ntsc_tick_0_layout_holds(2) &&
                  ntsc_tick_0_layout_holds(3),
              "tick 0 must match the tick table");

BUS_INLINE void run_ticks_to_access() {
    if (region.pal) {
        run_ticks_until(BUS_TICKS_PAL);
        region.phase = static_cast<uint8_t>((region.phase + 1) % 5);
        return;
    }
    if (hw.tick == 1) {
        const uint32_t halves = bus_ntsc_halves_to_access[hw.align & 3];
        if (ppu_quiet_for(halves)) {
            bus_ntsc_quiet_to_access(halves);
            return;
        }
        switch (hw.align) {
            case 0: ntsc_ticks_1_to_11<0>(); return;
            case 1: ntsc_ticks_1_to_11<1>(); return;
            case 2: ntsc_ticks_1_to_11<2>(); return;
            case 3: ntsc_ticks_1_to_11<3>(); return;
        }
    }
    run_ticks_until(BUS_TICKS_NTSC);
}

//-----------------------------------------------------------------------------
// [SECTION] Cycle start and end
//-----------------------------------------------------------------------------

// The end of every counted cycle, the CPU's and those DMA takes alike. A
// register port may have pulled the clock past tick 0 already.
BUS_INLINE void finish_cycle(bool last) {
    dma_clear_implicit_abort();
    if (trace_on) trace_end_cycle(last, hw.data_bus);
    hw.cycles += 1;
    if (!region.pal && hw.tick == 0)
        bus_ntsc_tick_0();
    else
        run_one_tick();
}

// From the access point of a cycle whose ticks have run: DMA takes cycles
// while it wants the bus, each followed by the ticks up to the next access.
void dma_then_ticks(uint8_t kind) {
    for (;;) {
        // PAL DMA halts the CPU only on an opcode fetch.
        if (region.pal && kind != BUS_OPCODE) return;
        if (!dma_wants_bus()) return;
        dma_run();
        finish_cycle(false);
        run_ctl.dma_stolen += 1;
        run_ticks_to_access();
        hw.tick = 0;
    }
}

}  // namespace

void bus_tick_ntsc(int t) {
    assert(t >= 0 && t < BUS_TICKS_NTSC && hw.align < 4);
    tick_work(k_ticks.ntsc[hw.align][t]);
}

void bus_tick_pal(int t) {
    assert(t >= 0 && t < BUS_TICKS_PAL && region.phase < 5);
    tick_work(k_ticks.pal[region.phase][t]);
}

bus_quiet_run bus_quiet;

namespace {

// Whether the next samples of the NMI and IRQ lines would find both as they
// stand. Inside a run nothing moves their inputs before the next sample (the
// PPU and the APU stay short of their horizons, and the run ends at the first
// register access), so the run may leave out a sample that changes nothing.
bool bus_lines_stand() {
    if (((ppu.st.nmi_enable && ppu.st.vblank) ? 1 : 0) != cpu.nmi_line) return false;
    return apu_irq_line_stands();
}

}  // namespace

void bus_quiet_arm() {
    if ((run_ctl.isolated | region.pal | trace_on | extra_lines.active | cart.needs_m2) || !ppu_behind || !dma_idle())
        return;
    // After a register port's access the clock stands at tick 8: ticks 1..7
    // of the next cycle have run, and the run counts that cycle whole less
    // their half-dots.
    uint32_t ahead = 0;
    if (hw.tick == 8)
        ahead = uint32_t(k_ticks.ntsc_halves[hw.align & 3][8] - k_ticks.ntsc_halves[hw.align & 3][1]);
    else if (hw.tick != 1)
        return;
    // A cycle is quiet while its six half-dots stay short of the PPU's
    // horizon, its APU clock (tick 0) short of the APU's and its disk clock
    // (tick 11) short of the Disk System's.
    const uint64_t pending = ppu_pending;
    if (uint64_t(ppu_horizon) + ahead <= pending + 6) return;
    uint64_t cycles = (ppu_horizon + ahead - pending - 1) / 6;
    const uint64_t owed = apu_lazy.owed;
    if (uint64_t(apu_lazy.horizon) <= owed + 1) return;
    cycles = std::min<uint64_t>(cycles, apu_lazy.horizon - owed - 1);
    if (cart.is_fds) {
        const uint64_t disk_owed = fds_lazy.owed;
        if (uint64_t(fds_lazy.horizon) <= disk_owed + 1) return;
        cycles = std::min<uint64_t>(cycles, fds_lazy.horizon - disk_owed - 1);
    }
    // A line to sample ends any run before it starts, unless its sample
    // would change nothing.
    if (apu_irq_dirty && !bus_lines_stand()) return;
    bus_quiet.base = hw.cycles;
    bus_quiet.end = hw.cycles + cycles;
    bus_quiet.lead_at = ahead ? hw.cycles : 0;
    bus_quiet.ahead = uint8_t(ahead);
    hw.tick = 1;
}

namespace {

// n whole cycles of the run, tick 1 to tick 1.
BUS_INLINE void quiet_fold_cycles(uint32_t n) {
    ppu_pending += 6 * n;
    apu_lazy.owed += n;
    if (cart.is_fds) fds_lazy.owed += n;
}

}  // namespace

void bus_quiet_fold() {
    if (!bus_quiet.end) return;
    quiet_fold_cycles(uint32_t(hw.cycles - bus_quiet.base));
    ppu_pending -= bus_quiet.ahead;
    if (hw.cycles == bus_quiet.lead_at) {
        ppu_pending += uint32_t(k_ticks.ntsc_halves[hw.align][8] - k_ticks.ntsc_halves[hw.align][1]);
        hw.tick = 8;
    }
    bus_quiet.end = 0;
    bus_quiet.lead_at = 0;
    bus_quiet.ahead = 0;
}

void bus_quiet_fold_at_access() {
    if (!bus_quiet.end) return;
    // The whole cycles before this one, then this one's ticks 1..11.
    quiet_fold_cycles(uint32_t(hw.cycles - bus_quiet.base));
    ppu_pending += bus_ntsc_halves_to_access[hw.align & 3] - bus_quiet.ahead;
    if (cart.is_fds) fds_lazy.owed += 1;
    hw.tick = 0;
    bus_quiet.end = 0;
    bus_quiet.ahead = 0;
}

void bus_quiet_allow(bool allow) {
    bus_quiet_fold();
    bus_quiet.allowed = allow ? 1 : 0;
}

// The cycles outside a run take the tick tables' path: the quiet ticks as
// one count where the PPU allows, DMA, and the tick-0 work at the end.
void bus_cycle_begin_outside_run(uint8_t kind) {
    // The run, if any, ended with the last cycle.
    if (bus_quiet.end) bus_quiet_fold();
    if (run_ctl.isolated) {
        run_ctl.isolated_cycles += 1;
        if (run_ctl.isolated_cycles > run_ctl.isolated_budget) run_ctl.cpu_stop = 1;
        return;
    }
    run_ticks_to_access();
    hw.tick = 0;
    dma_then_ticks(kind);
}

void bus_cycle_end_outside_run(bool last) {
    if (run_ctl.isolated) return;
    finish_cycle(last);
    if (bus_quiet.allowed) bus_quiet_arm();
}

void bus_begin_cycle(uint16_t address, uint8_t kind) { bus_cycle_begin(address, kind); }

void bus_end_cycle(bool last) { bus_cycle_end(last); }

void bus_run_ticks(int count) {
    if (run_ctl.isolated) return;
    bus_quiet_fold_at_access();
    // The register ports place their access 7 NTSC ticks in; the same moment is 9 PAL ticks.
    if (region.pal && count == 7) count = 9;
    run_ticks_until(static_cast<uint8_t>(hw.tick + count));
}

//-----------------------------------------------------------------------------
// [SECTION] Read decode
//-----------------------------------------------------------------------------

namespace {

// The Disk System's RAM at $6000-$DFFF: the only board space the PPU can
// neither see nor change, and the busiest.
BUS_INLINE bool fds_work_ram(uint16_t address) {
    return cart.mapper == CART_MAPPER_FDS && address >= 0x6000 && address < 0xE000;
}

BUS_INLINE void trace_read(uint16_t address, uint8_t value) {
    if (trace_on) trace_latch_access(address, value, false);
}

// $4015-$4017 answer by the low five bits of the address while the CPU cycle
// sits in $4000-$401F: a DMA read during a halted register read reaches them
// too. Returns true when the read is finished (value in *out).
bool read_internal_register(uint16_t address, uint8_t* out) {
    const unsigned reg = address & 0x1F;
    if (reg == 0x15) {
        // The status read does not drive the external bus.
        const uint8_t value = apu_read_status();
        trace_read(address, value);
        *out = value;
        return true;
    }
    if (reg != 0x16 && reg != 0x17) return false;

    const int port = static_cast<int>(reg - 0x16);
    const uint8_t open = hw.data_bus & 0xE0;
    const uint8_t pad_bit = apu_read_controller(port);  // clocked even when the gun answers
    uint8_t value = static_cast<uint8_t>(open | pad_bit);
    if (zapper.port == port + 1) {
        const bool light = zapper.dot_counter < zapper.light_until;
        value = static_cast<uint8_t>(open | (light ? 0 : 0x08) | (zapper.trigger ? 0x10 : 0));
    }
    if (dma_oam_active() && hw.data_driven) {
        // The driven DMA read wins; the register's answer never reaches the bus.
        trace_read(address, hw.data_bus);
        *out = hw.data_bus;
        return true;
    }
    hw.data_bus = value;
    return false;
}

// A $2002 read the PPU answers where it stands (ppu_read_status_ahead): the
// port's ticks then only count their half-dots. Inside a quiet run whose next
// cycle is quiet too they are the run's own, and the run goes on (lead_at).
bool read_status_ahead(uint8_t* out) {
    if (region.pal || !dma_idle()) return false;
    const unsigned align = hw.align & 3;
    if (hw.cycles + 1 < bus_quiet.end) {
        const uint32_t halves = ppu_pending + 6 * uint32_t(hw.cycles - bus_quiet.base) - bus_quiet.ahead +
                                bus_ntsc_halves_to_access[align] + k_ticks.ntsc_halves[align][7];
        if (!ppu_read_status_ahead(halves, out)) {
            bus_quiet_fold_at_access();
            return false;
        }
        bus_quiet.lead_at = hw.cycles + 1;
    } else {
        bus_quiet_fold_at_access();
        if (hw.tick != 0 || !ppu_read_status_ahead(ppu_pending + k_ticks.ntsc_halves[align][7], out)) return false;
        run_ticks_until(7);
    }
    hw.data_bus = *out;
    hw.data_driven = 1;
    hw.internal_bus = *out;
    return true;
}

// bus_read past a $2002 read answered ahead: out of line, so that the polls
// of $2002, which most often end there, keep a short call.
[[gnu::noinline]] uint8_t read_decode(uint16_t address) {
    bus_quiet_fold_at_access();
    // Register reads acknowledge IRQs.
    apu_irq_dirty = 1;
    hw.data_driven = 0;
    if (address >= 0x8000) {
        const uint32_t entry = cart.prg_off[(address >> 12) & 7];
        uint8_t value;
        if (entry & PRG_OFF_OPEN_BUS) {
            value = hw.data_bus;
        } else {
            const uint32_t offset = entry | (address & 0xFFFu);
            value = (entry & PRG_OFF_RAM) ? cart.prg_ram[offset & 0x1FFFF] : cart.prg[offset];
            hw.data_driven = 1;
        }
        hw.data_bus = value;
        bus_read_watch(address, value);
    } else if (address < 0x2000) {
        hw.data_bus = hw.ram[address & 0x7FF];
        hw.data_driven = 1;
    } else if (address < 0x4000) {
        hw.data_bus = ppu_read_register(address);
        hw.data_driven = 1;
    } else if (address >= 0x4020) {
        // Board registers may show what the PPU's fetches did (a scanline
        // flag, a latch); work RAM cannot.
        if (!fds_work_ram(address)) ppu_catch_up();
        uint8_t value = hw.data_bus;
        if (cart_cpu_read(address, &value)) {
            hw.data_bus = value;
            hw.data_driven = 1;
        }
    }

    if ((hw.cpu_addr & 0xFFE0) == 0x4000 && (address & 0xE000) != 0x2000) {
        uint8_t value;
        if (read_internal_register(address, &value)) return value;
    }

    hw.internal_bus = hw.data_bus;
    trace_read(address, hw.data_bus);
    return hw.data_bus;
}

}  // namespace

uint8_t bus_read(uint16_t address) {
    if ((address & 0xE007) == 0x2002 && !(trace_on | run_ctl.isolated)) {
        // The tests' stand-in PPU neither answers nor writes it; GCC cannot tell the two go together.
        uint8_t value = 0;
        if (read_status_ahead(&value)) return value;
    }
    return read_decode(address);
}

uint8_t bus_read_data(uint16_t address) { return bus_read(address); }

uint8_t bus_known_read(uint16_t address, uint8_t value) {
    bus_quiet_fold_at_access();
    bus_read_watch(address, value);
    hw.data_driven = 1;
    hw.data_bus = value;
    hw.internal_bus = value;
    trace_read(address, value);
    return value;
}

//-----------------------------------------------------------------------------
// [SECTION] Write decode
//-----------------------------------------------------------------------------

void bus_write(uint16_t address, uint8_t value) {
    if (run_ctl.isolated && address >= 0x2000) {
        // Work RAM is the Disk System's $6000-$DFFF, a cartridge's $6000-$7FFF.
        const uint16_t ram_end = (cart.mapper == CART_MAPPER_FDS) ? 0xDFFF : 0x7FFF;
        const bool work_ram = address >= 0x6000 && address <= ram_end;
        if (!work_ram) run_ctl.isolated_device_writes += 1;
    }
    bus_write_dma(address, value);
}

void bus_write_dma(uint16_t address, uint8_t value) {
    bus_quiet_fold_at_access();
    apu_irq_dirty = 1;
    if (trace_on) trace_latch_access(address, value, true);
    // A board write may switch CHR banks or mirroring under the PPU.
    if ((address >= 0x4020 && !fds_work_ram(address)) || cart.mapper == CART_MAPPER_MMC5) ppu_catch_up();
    // MMC5 watches the PPU and APU register writes as well as its own.
    if (cart.mapper == CART_MAPPER_MMC5 && address < 0x4020) cart_cpu_write(address, value);

    if (address < 0x2000) {
        const uint32_t offset = address & 0x7FF;
        // RAM views must see the store before the byte changes.
        if (code_byte_map[offset] && hw.ram[offset] != value) ram_store_hook(offset, value);
        hw.ram[offset] = value;
    } else if (address < 0x4000) {
        ppu_write_register(address, value);
    } else if (address < 0x4018) {
        apu_write_register(address, value);
    } else if (address >= 0x4020) {
        cart_cpu_write(address, value);
    }

    hw.data_bus = value;
    hw.internal_bus = value;
}

//-----------------------------------------------------------------------------
// [SECTION] Queries and the Zapper light sensor
//-----------------------------------------------------------------------------

bool bus_irq_line() { return hw.irq_line != 0; }

uint32_t bus_prg_chunk(uint16_t address) { return cart.prg_off[(address >> 12) & 7] >> 12; }

// The gun's photodiode sees a 9 x 9 pixel square around the aim.
constexpr int ZAPPER_SENSE_RADIUS = 4;
// 77R + 150G + 29B above this is a brightness of at least 85 of 255.
constexpr uint32_t ZAPPER_LIGHT_THRESHOLD = 21759;
// How long the sensor keeps reporting light after a bright pixel, in PPU dots.
constexpr uint64_t ZAPPER_LIGHT_DOTS = 6820;

void zapper_sense_light(int x, int y, uint16_t pixel) {
    if (zapper.port == 0 || zapper.aim_x < 0) return;
    const int dx = x - zapper.aim_x;
    const int dy = y - zapper.aim_y;
    if (dx < -ZAPPER_SENSE_RADIUS || dx > ZAPPER_SENSE_RADIUS) return;
    if (dy < -ZAPPER_SENSE_RADIUS || dy > ZAPPER_SENSE_RADIUS) return;
    const uint32_t rgb = rgb_palette[pixel & 0x1FF];
    const uint32_t brightness = 77 * ((rgb >> 16) & 0xFF) + 150 * ((rgb >> 8) & 0xFF) + 29 * (rgb & 0xFF);
    if (brightness > ZAPPER_LIGHT_THRESHOLD) zapper.light_until = zapper.dot_counter + ZAPPER_LIGHT_DOTS;
}
