// The master clock: which tick of a cycle carries which event, ticks pulled
// forward by a PPU register port, cycles taken by DMA and isolated mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/bus_cycle.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/trace.h"
#include "tests/machine/fake_devices.h"

namespace {

// One piece of clock work and the tick it belongs to. The defaulted equality lets whole logged
// sequences be compared with a single EXPECT_EQ.
struct tick_event {
    fake_kind kind;
    int tick;
    bool operator==(const tick_event&) const = default;
};

// Lets gtest print a mismatched event as its kind number and tick instead of raw bytes.
void PrintTo(const tick_event& e, std::ostream* os) { *os << "{kind " << int(e.kind) << ", tick " << e.tick << "}"; }

// Keeps only the seven kinds of work tied to clock ticks. Reads, DMA, catch-ups and trace calls in
// fake_log are filtered out, so the sequences compare clock work alone.
bool is_tick_work(fake_kind k) {
    switch (k) {
        case FK_CART_M2: case FK_NMI_LINE: case FK_APU_IRQ: case FK_PHASE_A: case FK_PHASE_B:
        case FK_APU_STEP: case FK_CART_DISK_TICK:
            return true;
        default:
            return false;
    }
}

// Tick work as logged; the fakes see tick already advanced past the tick they belong to.
std::vector<tick_event> logged_ticks(size_t from = 0) {
    // Starting at from lets a test skip the calls logged before a saved fake_log size.
    std::vector<tick_event> out;
    for (size_t i = from; i < fake_log.size(); ++i)
        if (is_tick_work(fake_log[i].kind)) out.push_back({fake_log[i].kind, fake_log[i].tick - 1});
    return out;
}

// Plain linear search; a row holds at most four ticks.
bool has(const std::vector<int>& v, int t) {
    for (int x : v)
        if (x == t) return true;
    return false;
}

// Where each event of a region falls; phase A and B come from the row.
struct clock_layout {
    std::vector<fake_kind> order;  // order of events within one tick
    // The single tick in each cycle on which the NMI line sample, the APU IRQ update and the disk
    // tick run.
    int nmi, irq, disk;
};
// NTSC: ticks 0 to 11. M2 and the APU step are on tick 0, NMI and IRQ on tick 4, the disk on tick
// 11. Phase B is ordered before the APU step.
const clock_layout k_ntsc = {{FK_CART_M2, FK_NMI_LINE, FK_APU_IRQ, FK_PHASE_A, FK_PHASE_B, FK_APU_STEP, FK_CART_DISK_TICK},
                             4, 4, 11};
// PAL: ticks 0 to 15, with NMI on tick 6, IRQ on tick 9 and the disk on tick 15. Here the APU step
// comes before phase B, which matters only on a tick that has both, such as tick 0 in phase 2.
const clock_layout k_pal = {{FK_CART_M2, FK_NMI_LINE, FK_APU_IRQ, FK_PHASE_A, FK_APU_STEP, FK_PHASE_B, FK_CART_DISK_TICK},
                            6, 9, 15};

// The ticks that carry phase A and phase B for one alignment or phase. The behind test counts
// these two as the PPU's half-dots.
struct dot_row {
    int alignment;  // align (NTSC) or phase (PAL)
    std::vector<int> phase_a, phase_b;
};

// Walks the given ticks in the given order and, within each tick, the layout's order, and emits
// every kind whose tick matches. Example: NTSC, align 0, tick 0 gives M2, phase A and the APU
// step. Phase B is absent because it falls on 2, 6 and 10.
std::vector<tick_event> expected_ticks(const clock_layout& L, const dot_row& row, const std::vector<int>& ticks) {
    std::vector<tick_event> out;
    for (int t : ticks) {
        for (fake_kind k : L.order) {
            bool on = false;
            switch (k) {
                // M2 and the APU step both fall on tick 0 in either region.
                case FK_CART_M2: case FK_APU_STEP: on = t == 0; break;
                case FK_NMI_LINE: on = t == L.nmi; break;
                case FK_APU_IRQ: on = t == L.irq; break;
                case FK_CART_DISK_TICK: on = t == L.disk; break;
                case FK_PHASE_A: on = has(row.phase_a, t); break;
                case FK_PHASE_B: on = has(row.phase_b, t); break;
                default: break;
            }
            if (on) out.push_back({k, t});
        }
    }
    return out;
}

// Includes both ends, so range(1, 11) yields eleven ticks.
std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int t = first; t <= last; ++t) v.push_back(t);
    return v;
}

class BusClock : public ::testing::Test {
protected:
    // Zeroes every global the bus reads, then sets a baseline. The clock starts at tick 1, the
    // board wants M2 and disk ticks so those events show, the PPU is not behind and the APU IRQ is
    // marked dirty. Tests that loop over rows call SetUp again so that each row starts from this
    // state.
    void SetUp() override {
        std::memset(&hw, 0, sizeof hw);
        std::memset(&run_ctl, 0, sizeof run_ctl);
        std::memset(&region, 0, sizeof region);
        std::memset(&extra_lines, 0, sizeof extra_lines);
        std::memset(&ppu, 0, sizeof ppu);
        std::memset(&machine_cfg, 0, sizeof machine_cfg);
        // Only the PRG offsets are cleared, which maps every slot to offset 0.
        std::memset(cart.prg_off, 0, sizeof cart.prg_off);
        cart.mapper = 0;
        cart.needs_m2 = 1;
        cart.is_fds = 1;
        trace_on = 0;
        hw.tick = 1;
        ppu_behind = 0;
        ppu_pending = 0;
        ppu_horizon = 1;
        apu_lazy = {0, 1, 0, 0, 0};
        apu_irq_dirty = 1;
        bus_quiet = {};
        // Runs last so that the calls and counts each test checks start after this baseline.
        fake_reset();
    }

    // One whole CPU read cycle in the order the bus requires: begin, access, end.
    void read_cycle(uint16_t address, uint8_t kind = BUS_READ) {
        bus_begin_cycle(address, kind);
        bus_read(address);
        bus_end_cycle(false);
    }
};

// Per NTSC alignment, phase A repeats every 4 ticks and moves one tick earlier at each step of the
// alignment. Phase B sits 2 ticks after A, modulo 4. Each row has three of each in a 12-tick
// cycle.
const dot_row k_ntsc_rows[] = {
    {0, {0, 4, 8}, {2, 6, 10}},
    {1, {3, 7, 11}, {1, 5, 9}},
    {2, {2, 6, 10}, {0, 4, 8}},
    {3, {1, 5, 9}, {3, 7, 11}},
};

// Per PAL phase, phase A repeats every 5 ticks and moves one tick earlier at each phase, and phase
// B sits 2 ticks after A, modulo 5. A row holds three or four of each. Over five phases A totals
// 16, matching 80 ticks.
const dot_row k_pal_rows[] = {
    {0, {0, 5, 10, 15}, {2, 7, 12}},
    {1, {4, 9, 14}, {1, 6, 11}},
    {2, {3, 8, 13}, {0, 5, 10, 15}},
    {3, {2, 7, 12}, {4, 9, 14}},
    {4, {1, 6, 11}, {3, 8, 13}},
};

// From tick 1, begin runs ticks 1 to 11 and leaves tick 0. Only bus_end_cycle runs tick 0, after
// which the clock is back at tick 1.
TEST_F(BusClock, NtscCycleFromTickOneRunsTicksOneToElevenThenTickZero) {
    for (const dot_row& row : k_ntsc_rows) {
        SetUp();
        hw.align = static_cast<uint8_t>(row.alignment);
        bus_begin_cycle(0x0000, BUS_READ);
        EXPECT_EQ(hw.tick, 0);
        bus_end_cycle(false);
        EXPECT_EQ(hw.tick, 1);
        std::vector<int> order = range(1, 11);
        order.push_back(0);
        EXPECT_EQ(logged_ticks(), expected_ticks(k_ntsc, row, order)) << "align " << row.alignment;
    }
}

// A cycle that starts elsewhere than tick 1 takes the general loop.
TEST_F(BusClock, NtscGeneralLoopHasTheSameLayout) {
    // Starting at tick 0 puts all twelve ticks in the begin.
    for (const dot_row& row : k_ntsc_rows) {
        SetUp();
        hw.align = static_cast<uint8_t>(row.alignment);
        hw.tick = 0;
        bus_begin_cycle(0x0000, BUS_READ);
        EXPECT_EQ(logged_ticks(), expected_ticks(k_ntsc, row, range(0, 11))) << "align " << row.alignment;
    }
}

// Drives bus_tick_ntsc directly. hw.tick is set one past the tick being run, as the bus has it,
// which is why logged_ticks subtracts one.
TEST_F(BusClock, NtscSingleTickWorkFollowsTheTable) {
    for (const dot_row& row : k_ntsc_rows) {
        SetUp();
        hw.align = static_cast<uint8_t>(row.alignment);
        for (int t = 0; t < BUS_TICKS_NTSC; ++t) {
            hw.tick = static_cast<uint8_t>(t + 1);
            bus_tick_ntsc(t);
        }
        EXPECT_EQ(logged_ticks(), expected_ticks(k_ntsc, row, range(0, 11))) << "align " << row.alignment;
    }
}

// From tick 0 a PAL begin runs all sixteen ticks and advances the phase by one modulo 5, so phase
// 4 wraps to 0.
TEST_F(BusClock, PalCycleLayoutPerPhaseAndPhaseAdvances) {
    for (const dot_row& row : k_pal_rows) {
        SetUp();
        region.pal = 1;
        region.phase = static_cast<uint8_t>(row.alignment);
        hw.tick = 0;
        bus_begin_cycle(0x0000, BUS_OPCODE);
        EXPECT_EQ(logged_ticks(), expected_ticks(k_pal, row, range(0, 15))) << "phase " << row.alignment;
        EXPECT_EQ(region.phase, (row.alignment + 1) % 5);
    }
}

TEST_F(BusClock, PalTickZeroAtCycleEndUsesTheNextPhase) {
    region.pal = 1;
    region.phase = 1;
    bus_begin_cycle(0x0000, BUS_READ);
    // Begin has already moved the phase from 1 to 2, so the tick 0 that the end runs follows row
    // 2.
    const size_t mark = fake_log.size();
    bus_end_cycle(false);
    // Phase 2 puts phase B on tick 0, after the APU step.
    EXPECT_EQ(logged_ticks(mark), expected_ticks(k_pal, k_pal_rows[2], {0}));
}

// The sampled NMI level is 1 only when both nmi_enable and vblank are set. A begin from tick 1
// passes tick 4 once, so exactly one sample is logged.
TEST_F(BusClock, NmiSampleIsEnableAndVblank) {
    struct row { uint8_t enable, vblank, level; };
    const row rows[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    for (const row& r : rows) {
        SetUp();
        ppu.st.nmi_enable = r.enable;
        ppu.st.vblank = r.vblank;
        bus_begin_cycle(0x0000, BUS_READ);
        ASSERT_EQ(fake_count(FK_NMI_LINE), 1u);
        for (const fake_call& c : fake_log)
            if (c.kind == FK_NMI_LINE) {
                EXPECT_EQ(c.a, r.level) << int(r.enable) << int(r.vblank);
            }
    }
}

// Clearing needs_m2 and is_fds drops the M2 and disk work. While extra_lines.active is set the APU
// step is skipped too. Phase A still comes three times per cycle, nine over three cycles, and
// clearing the flag brings back one step per cycle.
TEST_F(BusClock, BoardClockDiskTickAndApuStepFollowTheirSwitches) {
    cart.needs_m2 = 0;
    cart.is_fds = 0;
    extra_lines.active = 1;
    for (int i = 0; i < 3; ++i) read_cycle(0x0000);
    EXPECT_EQ(fake_count(FK_CART_M2), 0u);
    EXPECT_EQ(fake_count(FK_CART_DISK_TICK), 0u);
    EXPECT_EQ(fake_count(FK_APU_STEP), 0u);
    EXPECT_EQ(fake_count(FK_PHASE_A), 9u);

    extra_lines.active = 0;
    read_cycle(0x0000);
    EXPECT_EQ(fake_count(FK_APU_STEP), 1u);
}

// From tick 1 the begin runs ticks 1 to 11. The register read then pulls ticks 0 to 6 of the
// following cycle into the access, leaving tick 7, and the end runs only tick 7.
TEST_F(BusClock, PpuRegisterReadPullsSevenTicksIntoTheAccess) {
    fake.ppu_read_ticks = 7;
    bus_begin_cycle(0x2002, BUS_READ);
    bus_read(0x2002);
    EXPECT_EQ(hw.tick, 7);
    bus_end_cycle(false);
    EXPECT_EQ(hw.tick, 8);
    // The second cycle begins at tick 8, so its begin covers only ticks 8 to 11 and its plain end
    // runs tick 0 and restores tick 1. The two cycles together still hold six of each half-dot and
    // two APU steps.
    EXPECT_EQ(hw.cycles, 1u);

    const size_t mark = fake_log.size();
    bus_begin_cycle(0x0000, BUS_READ);
    std::vector<int> next;
    for (const tick_event& e : logged_ticks(mark)) next.push_back(e.tick);
    EXPECT_EQ(next, (std::vector<int>{8, 10, 11}));  // align 0: A 8, B 10, disk 11
    bus_read(0x0000);
    bus_end_cycle(false);
    EXPECT_EQ(hw.cycles, 2u);
    EXPECT_EQ(hw.tick, 1);
    EXPECT_EQ(fake_count(FK_PHASE_A), 6u);
    EXPECT_EQ(fake_count(FK_PHASE_B), 6u);
    EXPECT_EQ(fake_count(FK_APU_STEP), 2u);
}

// Running behind, the half-dots are a count until the one that reaches the
// horizon: the catch-up must come at that tick, after the work that tick does
// before its half-dot and before the work of every later tick, and the count
// must hold exactly the half-dots passed since.
TEST_F(BusClock, BehindTheHalfDotsAreCountedAndTheCatchUpFallsOnTheHorizonTick) {
    struct scenario {
        const char* name;
        int port_ticks;  // a register read's ticks pulled into the access (0: plain reads)
        std::vector<int> order;
    };
    // Two plain cycles from tick 1 give 1..11, 0, 1..11, 0. Two $2002 cycles give 1..11 then 0..7
    // (the pull plus the end's tick 7), followed by 8..11 then 0..7.
    std::vector<int> plain = range(1, 11), ported = range(1, 11);
    plain.push_back(0);
    for (int t : range(1, 11)) plain.push_back(t);
    plain.push_back(0);
    for (int t : range(0, 7)) ported.push_back(t);
    for (int t : range(8, 11)) ported.push_back(t);
    for (int t : range(0, 7)) ported.push_back(t);
    const scenario scenarios[] = {{"plain reads", 0, plain}, {"$2002 reads", 7, ported}};

    for (const scenario& sc : scenarios)
        for (const dot_row& row : k_ntsc_rows) {
            // The work the two cycles would log with the PPU not behind. total counts their
            // half-dots; for plain reads at align 0 it is 12.
            const std::vector<tick_event> plain_work = expected_ticks(k_ntsc, row, sc.order);
            uint32_t total = 0;
            for (const tick_event& e : plain_work) total += e.kind == FK_PHASE_A || e.kind == FK_PHASE_B;
            // Horizons run from 1 to total + 1. The last one is never reached within the two
            // cycles.
            for (uint32_t horizon = 1; horizon <= total + 1; ++horizon) {
                SetUp();
                hw.align = static_cast<uint8_t>(row.alignment);
                fake.ppu_read_ticks = sc.port_ticks;
                ppu_behind = 1;
                ppu_horizon = horizon;
                const uint16_t address = sc.port_ticks ? 0x2002 : 0x0000;
                read_cycle(address);
                read_cycle(address);

                // Expected: every other event in place, with the half-dots themselves gone, plus
                // one catch-up at the tick of the horizon-th half-dot.
                std::vector<tick_event> want;
                uint32_t halves = 0, catch_up_count = 0;
                for (const tick_event& e : plain_work) {
                    if (e.kind != FK_PHASE_A && e.kind != FK_PHASE_B) {
                        want.push_back(e);
                        continue;
                    }
                    if (++halves == horizon) want.push_back({FK_PPU_CATCH_UP, e.tick});
                }
                std::vector<tick_event> got;
                for (const fake_call& c : fake_log) {
                    // A catch-up's argument is the number of half-dots it takes, which should
                    // equal the horizon.
                    if (c.kind == FK_PPU_CATCH_UP) catch_up_count = c.a;
                    if (is_tick_work(c.kind) || c.kind == FK_PPU_CATCH_UP) got.push_back({c.kind, c.tick - 1});
                }
                SCOPED_TRACE(std::string(sc.name) + ", align " + std::to_string(row.alignment) + ", horizon " +
                             std::to_string(horizon));
                EXPECT_EQ(got, want);
                EXPECT_EQ(catch_up_count, horizon <= total ? horizon : 0u);
                // Example: plain reads, align 0, horizon 5. The catch-up takes 5, leaving 12 - 5 =
                // 7 half-dots pending. An unreached horizon leaves all 12 pending.
                EXPECT_EQ(ppu_pending, horizon <= total ? total - horizon : total);
                EXPECT_EQ(hw.cycles, 2u);
            }
        }
}

// PAL begin from tick 1 runs up to tick 15, and the register read leaves tick 9. The end then
// leaves tick 10, so the next begin runs only ticks 10 and above and ends at tick 0.
TEST_F(BusClock, PalRegisterReadPullsNineTicks) {
    region.pal = 1;
    fake.ppu_read_ticks = 7;
    bus_begin_cycle(0x2002, BUS_READ);
    bus_read(0x2002);
    EXPECT_EQ(hw.tick, 9);
    bus_end_cycle(false);
    const size_t mark = fake_log.size();
    bus_begin_cycle(0x0000, BUS_READ);
    for (const tick_event& e : logged_ticks(mark)) EXPECT_GE(e.tick, 10);
    EXPECT_EQ(hw.tick, 0);
}

// A $2002 read every third cycle pulls ticks forward, yet after 100 cycles the clock is back at
// tick 1. The cycles hold exactly three of each half-dot and one APU step apiece.
TEST_F(BusClock, EveryCycleStillAccountsForThreeDots) {
    fake.ppu_read_ticks = 7;
    for (int i = 0; i < 100; ++i) read_cycle(i % 3 == 1 ? 0x2002 : 0x0000);
    EXPECT_EQ(hw.cycles, 100u);
    EXPECT_EQ(hw.tick, 1);
    EXPECT_EQ(fake_count(FK_PHASE_A), 300u);
    EXPECT_EQ(fake_count(FK_PHASE_B), 300u);
    EXPECT_EQ(fake_count(FK_APU_STEP), 100u);
}

// Each stolen cycle ends exactly as bus_end_cycle ends a cycle: even when the
// DMA's read pulled ticks forward, no tick runs twice.
TEST_F(BusClock, DmaStolenCycleEndsLikeACycleEnd) {
    // trace_on makes each cycle end log FK_TRACE_END_CYCLE, which the last check reads.
    trace_on = 1;
    fake.ppu_read_ticks = 7;
    fake.dma_cycles = 2;
    fake.dma_address = 0x2007;
    bus_begin_cycle(0x0300, BUS_READ);
    EXPECT_EQ(run_ctl.dma_stolen, 2);
    EXPECT_EQ(hw.cycles, 2u);
    EXPECT_EQ(hw.tick, 0);
    bus_read(0x0300);
    // The CPU cycle's own end is the third counted cycle, after the two stolen ones.
    bus_end_cycle(true);
    EXPECT_EQ(hw.cycles, 3u);

    std::vector<int> seen;  // ticks with work, repeats folded
    for (const tick_event& e : logged_ticks())
        if (seen.empty() || seen.back() != e.tick) seen.push_back(e.tick);
    // The CPU's begin from tick 1 logs work on ticks 2 to 11. Each stolen cycle then covers 0 to
    // 11 once, and the CPU's end runs the final tick 0. Phase A comes three times per cycle, nine
    // in all, and abort clearing runs once per cycle end.
    const std::vector<int> cpu_ticks = {2, 4, 6, 8, 10, 11};
    const std::vector<int> dma_ticks = {0, 2, 4, 6, 8, 10, 11};
    std::vector<int> want = cpu_ticks;
    want.insert(want.end(), dma_ticks.begin(), dma_ticks.end());
    want.insert(want.end(), dma_ticks.begin(), dma_ticks.end());
    want.push_back(0);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(fake_count(FK_PHASE_A), 9u);
    EXPECT_EQ(fake_count(FK_DMA_CLEAR_ABORT), 3u);

    std::vector<uint32_t> lasts;
    for (const fake_call& c : fake_log)
        if (c.kind == FK_TRACE_END_CYCLE) lasts.push_back(c.a);
    // The two stolen cycles end with 0; the CPU's end, called with true, logs 1.
    EXPECT_EQ(lasts, (std::vector<uint32_t>{0, 0, 1}));
}

// On NTSC, DMA steals at any read. On PAL it steals only at an opcode fetch, so a PAL plain read
// leaves dma_stolen at 0 and logs no FK_DMA_RUN.
TEST_F(BusClock, DmaTakesReadsAnywhereOnNtscButOnlyOpcodeFetchesOnPal) {
    struct row { uint8_t pal, kind; int stolen; };
    const row rows[] = {
        {0, BUS_READ, 1}, {0, BUS_OPCODE, 1}, {1, BUS_READ, 0}, {1, BUS_OPCODE, 1},
    };
    for (const row& r : rows) {
        SetUp();
        region.pal = r.pal;
        fake.dma_cycles = 1;
        bus_begin_cycle(0x0000, r.kind);
        EXPECT_EQ(run_ctl.dma_stolen, r.stolen) << "pal " << int(r.pal) << " kind " << int(r.kind);
        EXPECT_EQ(fake_count(FK_DMA_RUN), size_t(r.stolen));
    }
}

// On PAL, plain reads leave the pending DMA waiting. The next opcode fetch runs it, so two read
// cycles plus one stolen cycle make three.
TEST_F(BusClock, PalDmaWaitsForTheNextOpcodeFetch) {
    region.pal = 1;
    fake.dma_cycles = 1;
    read_cycle(0x0000, BUS_READ);
    read_cycle(0x0001, BUS_READ);
    EXPECT_EQ(fake_count(FK_DMA_RUN), 0u);
    bus_begin_cycle(0x8000, BUS_OPCODE);
    EXPECT_EQ(fake_count(FK_DMA_RUN), 1u);
    EXPECT_EQ(machine_cfg.opcode_fetch, 1);
    EXPECT_EQ(hw.cycles, 3u);
}

// Begin stores the address and whether the CPU reads; an opcode fetch counts as a read and also
// sets the fetch flag. It also zeroes a dma_stolen left from an earlier cycle, which is seeded
// with 5 here to show this.
TEST_F(BusClock, BeginCycleRecordsTheAccess) {
    struct row { uint8_t kind, reading, fetch; };
    const row rows[] = {{BUS_NO_ACCESS, 0, 0}, {BUS_READ, 1, 0}, {BUS_WRITE, 0, 0}, {BUS_OPCODE, 1, 1}};
    for (const row& r : rows) {
        SetUp();
        run_ctl.dma_stolen = 5;
        bus_begin_cycle(0x1234, r.kind);
        EXPECT_EQ(hw.cpu_addr, 0x1234);
        EXPECT_EQ(hw.cpu_reading, r.reading);
        EXPECT_EQ(machine_cfg.opcode_fetch, r.fetch);
        EXPECT_EQ(run_ctl.dma_stolen, 0);
    }
}

// In isolated mode, neither the cycles within the budget nor bus_run_ticks move the clock, and
// pending DMA is never run. RAM writes still land. isolated_cycles counts each begin, and only the
// 101st, past the budget of 100, sets cpu_stop.
TEST_F(BusClock, IsolatedModeStopsTheClockAndStopsAfterTheBudget) {
    run_ctl.isolated = 1;
    run_ctl.isolated_budget = 100;
    fake.dma_cycles = 1;
    for (int i = 0; i < 100; ++i) {
        bus_begin_cycle(0x0000, BUS_READ);
        bus_write(0x0010, static_cast<uint8_t>(i));
        bus_run_ticks(7);
        bus_end_cycle(true);
    }
    EXPECT_EQ(run_ctl.cpu_stop, 0);
    bus_begin_cycle(0x0000, BUS_READ);
    EXPECT_EQ(run_ctl.cpu_stop, 1);
    EXPECT_EQ(run_ctl.isolated_cycles, 101u);
    EXPECT_EQ(hw.cycles, 0u);
    EXPECT_EQ(hw.tick, 1);
    EXPECT_EQ(hw.ram[0x10], 99);  // memory is still reached
    EXPECT_TRUE(logged_ticks().empty());
    EXPECT_EQ(fake_count(FK_DMA_RUN), 0u);
    EXPECT_EQ(fake_count(FK_DMA_CLEAR_ABORT), 0u);
}

// A quiet run only counts its cycles; folded at a register access, at the run's
// end or when runs stop, the calls the devices see (with their ticks and the
// counts catch-ups take) and the counters left must be those of the same
// cycles run one by one. Horizons sit at, just before and just after the
// ends of runs.
TEST_F(BusClock, QuietRunsFoldIntoTheCountsOfCyclesRunOneByOne) {
    // A snapshot of one 40-cycle run, so the runs with and without quiet runs can be compared
    // field by field.
    struct outcome {
        std::vector<fake_call> log;
        uint32_t pending, owed;
        uint8_t tick;
        uint64_t cycles;
        bool ran_quiet;
    };
    // Runs 40 cycles, with every third one an opcode fetch and a single $2002 read at
    // port_read_at. Passing -1 means no register read.
    const auto run = [&](bool allowed, int align, uint32_t ppu_at, uint32_t apu_at, int port_read_at) {
        SetUp();
        hw.align = static_cast<uint8_t>(align);
        cart.needs_m2 = 0;
        cart.is_fds = 0;
        ppu_behind = 1;
        ppu_horizon = ppu_at;
        fake.horizon_after_catch_up = ppu_at + 13;
        fake.ppu_read_ticks = 7;
        apu_lazy.horizon = apu_at;
        // With the IRQ inputs marked settled, the bus is free to start quiet runs when allowed.
        apu_irq_dirty = 0;
        bus_quiet_allow(allowed);
        outcome o{};
        for (int i = 0; i < 40; ++i) {
            const uint16_t address = i == port_read_at ? 0x2002 : 0x0000;
            bus_begin_cycle(address, i % 3 == 0 ? BUS_OPCODE : BUS_READ);
            // The inline RAM read leaves the run going; the register read folds it.
            if (address == 0x2002)
                bus_read(address);
            else
                bus_cycle_read(address);
            bus_end_cycle(false);
            // A quiet run shows as bus_quiet.end lying beyond the cycles counted so far.
            o.ran_quiet |= bus_quiet.end > hw.cycles;
            // The line's inputs settle again (the fake IRQ update leaves the mark set).
            if (i % 4 == 3) apu_irq_dirty = 0;
        }
        // Withdrawing permission folds any run still open, so the final counters are comparable
        // with the one-by-one run.
        bus_quiet_allow(false);
        // With DMA idle the implicit-abort bookkeeping has nothing to clear: a
        // quiet cycle skips it.
        for (const fake_call& c : fake_log)
            if (c.kind != FK_DMA_CLEAR_ABORT) o.log.push_back(c);
        o.pending = ppu_pending;
        o.owed = apu_lazy.owed;
        o.tick = hw.tick;
        o.cycles = hw.cycles;
        return o;
    };
    // Makes sure the grid of horizons and read positions started a quiet run at least once, so the
    // equalities test something.
    bool any_quiet = false;
    for (int align = 0; align < 4; ++align)
        for (uint32_t ppu_at : {7u, 12u, 13u, 61u, 62u, 100000u})
            for (uint32_t apu_at : {2u, 9u, 10u, 1000u})
                for (int port_read_at : {-1, 0, 5, 17}) {
                    SCOPED_TRACE("align " + std::to_string(align) + ", PPU horizon " + std::to_string(ppu_at) +
                                 ", APU horizon " + std::to_string(apu_at) + ", $2002 at " +
                                 std::to_string(port_read_at));
                    const outcome one = run(false, align, ppu_at, apu_at, port_read_at);
                    const outcome runs = run(true, align, ppu_at, apu_at, port_read_at);
                    // Without permission no quiet run may start.
                    EXPECT_FALSE(one.ran_quiet);
                    any_quiet |= runs.ran_quiet;
                    // Stops before the per-call loop if the logs differ in length, so it never
                    // indexes past the shorter one.
                    ASSERT_EQ(runs.log.size(), one.log.size());
                    for (size_t i = 0; i < one.log.size(); ++i) {
                        EXPECT_EQ(runs.log[i].kind, one.log[i].kind) << "call " << i;
                        EXPECT_EQ(runs.log[i].tick, one.log[i].tick) << "call " << i;
                        EXPECT_EQ(runs.log[i].a, one.log[i].a) << "call " << i;
                    }
                    EXPECT_EQ(runs.pending, one.pending);
                    EXPECT_EQ(runs.owed, one.owed);
                    EXPECT_EQ(runs.tick, one.tick);
                    EXPECT_EQ(runs.cycles, one.cycles);
                }
    EXPECT_TRUE(any_quiet);
}

}  // namespace
