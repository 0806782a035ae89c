// The inline forms of an instruction's first cycles that generated code
// calls (cpu_inline.h) against the out-of-line primitives, on the Disk System
// machine inside a quiet run, across its end and outside runs, with and
// without an interrupt due: the same result, value, registers, pending
// interrupts, bus block, counts the run owes, memory and disk-ID watch. And
// the interpreter's instructions done whole inside a run against the same
// instructions cycle by cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cpu_inline.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/machine/trace.h"
#include "tests/machine/fds_harness.h"

namespace {

constexpr uint16_t ANCHOR = 0xE445;  // the stand-in BIOS's disk-ID check

// After the fetch: a known read, a read of memory, two known reads; a known
// read (or two) and the read of the address they give; a branch's operand and,
// taken, its read of the next byte.
enum primitive { KNOWN, READ, KNOWN2, KNOWN_READ, KNOWN2_READ, BRANCH };

// Where the cycles fall against the quiet run: inside it, the second cycle
// the run's last, the second past it, the third (fourth) the run's last, the
// third (fourth) past it, all past it, no run.
enum run_place {
    IN_RUN,
    SECOND_LAST_OF_RUN,
    SECOND_PAST_RUN,
    THIRD_LAST_OF_RUN,
    THIRD_PAST_RUN,
    FOURTH_LAST_OF_RUN,
    FOURTH_PAST_RUN,
    PAST_RUN,
    NO_RUN
};

struct pair_case {
    const char* name;
    primitive kind;
    uint16_t pc;
    uint8_t value;  // the known byte
    unsigned flags;
    run_place place;
    uint8_t irq_pending;  // before the fetch, with the IRQ line low and an NMI edge seen
    uint8_t value2 = 0;   // KNOWN2: the byte after the known one, and its read's flags
    unsigned flags2 = 0;  // KNOWN_READ: the read's flags; BRANCH: those of the taken branch's read
    uint16_t address = 0; // KNOWN_READ, KNOWN2_READ: the address read
    unsigned flags3 = 0;  // KNOWN2_READ: the read's flags
    bool taken = false;   // BRANCH
};

// Everything a cycle can change that a later one or a hash sees.
struct machine_copy {
    cpu_regs c;
    hw_state h;
    run_control r;
    machine_settings m;
    bus_quiet_run q;
    uint32_t pending, horizon;
    apu_lazy_clock apu;
    fds_lazy_clock disk;
    fds_auto_state watch;
    uint8_t irq_dirty;
    ppu_block p;
    apu_state a;
    std::vector<uint8_t> prg_ram;

    void take() {
        c = cpu;
        h = hw;
        r = run_ctl;
        m = machine_cfg;
        q = bus_quiet;
        pending = ppu_pending;
        horizon = ppu_horizon;
        apu = apu_lazy;
        disk = fds_lazy;
        watch = fds_auto;
        irq_dirty = apu_irq_dirty;
        std::memcpy(&p, &ppu, sizeof p);
        std::memcpy(&a, &::apu, sizeof a);
        prg_ram.assign(cart.prg_ram, cart.prg_ram + CART_FDS_RAM_LAST - CART_FDS_RAM_FIRST + 1);
    }
    void put() const {
        cpu = c;
        hw = h;
        run_ctl = r;
        machine_cfg = m;
        bus_quiet = q;
        ppu_pending = pending;
        ppu_horizon = horizon;
        apu_lazy = apu;
        fds_lazy = disk;
        fds_auto = watch;
        apu_irq_dirty = irq_dirty;
        std::memcpy(&ppu, &p, sizeof p);
        std::memcpy(&::apu, &a, sizeof a);
        std::memcpy(cart.prg_ram, prg_ram.data(), prg_ram.size());
    }
};

struct outcome {
    bool interrupt;
    unsigned value;
    cpu_regs c;
    hw_state h;
    run_control r;
    uint8_t opcode_fetch;
    bus_quiet_run q;
    uint32_t pending, apu_owed, disk_owed;
    uint8_t anchor_seen;
    uint64_t anchor_cycle;
    uint32_t id_requests;
    std::vector<uint8_t> prg_ram;
};

class CycleInline : public ::testing::Test {
protected:
    void SetUp() override {
        fds_load_options o;
        fds_options_init(&o);
        ASSERT_TRUE(fds_harness_start("fds_game.fds", &o));
        fds_harness_auto(false, false);
        fds_harness_run(0, 2);
        hw.ram[0x011] = 0x11;
        cart.prg_ram[0x11] = 0x22;
        trace_on = 0;
        // Behind, as in a frame, with cycles run until one arms a run long
        // enough for every case.
        ppu_run_behind(true);
        bus_quiet_allow(true);
        for (int i = 0; i < 2000 && bus_quiet.end < hw.cycles + 8; i++) cpu_read_cycle(0x0000, 0);
        ASSERT_GE(bus_quiet.end, hw.cycles + 8);
        start_.take();
    }
    void TearDown() override {
        bus_quiet_allow(false);
        ppu_run_behind(false);
    }

    // The pair from the same starting state, inline or out of line.
    outcome run(const pair_case& c, bool inline_form) {
        start_.put();
        switch (c.place) {
            case IN_RUN: break;
            case SECOND_LAST_OF_RUN: bus_quiet.end = hw.cycles + 2; break;
            case SECOND_PAST_RUN: bus_quiet.end = hw.cycles + 1; break;
            case THIRD_LAST_OF_RUN: bus_quiet.end = hw.cycles + 3; break;
            case THIRD_PAST_RUN: bus_quiet.end = hw.cycles + 2; break;
            case FOURTH_LAST_OF_RUN: bus_quiet.end = hw.cycles + 4; break;
            case FOURTH_PAST_RUN: bus_quiet.end = hw.cycles + 3; break;
            case PAST_RUN: bus_quiet.end = hw.cycles; break;
            case NO_RUN: bus_quiet_fold(); break;
        }
        cpu.nmi_edge = 1;
        cpu.nmi_pending = 0;
        cpu.irq_pending = c.irq_pending;
        cpu.i = 0;
        hw.irq_line = 0;
        outcome o{};
        const uint8_t opcode = 0xA9;
        const uint16_t next = uint16_t(c.pc + 1);
        if (inline_form) {
            int read = 0;
            switch (c.kind) {
                case KNOWN: read = cpu_insn_begin_known_inline(c.pc, opcode, c.value, c.flags) ? -1 : c.value; break;
                case KNOWN2:
                    read = cpu_insn_begin_known2_inline(c.pc, opcode, c.value, c.flags, c.value2, c.flags2) ? -1
                                                                                                           : c.value2;
                    break;
                case READ: read = cpu_insn_begin_read_inline(c.pc, opcode, c.flags); break;
                case KNOWN_READ:
                    read = cpu_insn_begin_known_read_inline(c.pc, opcode, c.value, c.flags, c.address, c.flags2);
                    break;
                case KNOWN2_READ:
                    read = cpu_insn_begin_known2_read_inline(c.pc, opcode, c.value, c.flags, c.value2, c.flags2,
                                                             c.address, c.flags3);
                    break;
                case BRANCH: read = cpu_insn_begin_branch_inline(c.pc, opcode, c.value, c.taken, c.flags2) ? -1 : 0; break;
            }
            o.interrupt = read < 0;
            o.value = o.interrupt ? 0 : unsigned(read);
        } else {
            // The primitives one cycle at a time.
            o.interrupt = cpu_insn_begin(c.pc, opcode);
            if (!o.interrupt) {
                const unsigned flags = c.kind == BRANCH ? (c.taken ? CPU_POLL : CPU_POLL | CPU_LAST) : c.flags;
                o.value = c.kind == READ ? cpu_read_cycle(next, flags) : cpu_known_read_cycle(next, c.value, flags);
                if (c.kind == KNOWN2 || c.kind == KNOWN2_READ)
                    o.value = cpu_known_read_cycle(uint16_t(c.pc + 2), c.value2, c.flags2);
                if (c.kind == KNOWN_READ) o.value = cpu_read_cycle(c.address, c.flags2);
                if (c.kind == KNOWN2_READ) o.value = cpu_read_cycle(c.address, c.flags3);
                if (c.kind == BRANCH) o.value = 0;
                if (c.kind == BRANCH && c.taken) cpu_read_cycle(uint16_t(c.pc + 2), c.flags2);
            }
        }
        o.c = cpu;
        o.h = hw;
        o.r = run_ctl;
        o.opcode_fetch = machine_cfg.opcode_fetch;
        o.q = bus_quiet;
        o.pending = ppu_pending;
        o.apu_owed = apu_lazy.owed;
        o.disk_owed = fds_lazy.owed;
        o.anchor_seen = fds_auto.anchor_seen;
        o.anchor_cycle = fds_auto.anchor_cycle;
        o.id_requests = fds_auto.id_requests;
        o.prg_ram.assign(cart.prg_ram, cart.prg_ram + CART_FDS_RAM_LAST - CART_FDS_RAM_FIRST + 1);
        start_.put();
        return o;
    }

    machine_copy start_;
};

TEST_F(CycleInline, InlineFetchMatchesTheOutOfLinePrimitives) {
    const unsigned LAST_POLL = CPU_POLL | CPU_LAST;
    const pair_case cases[] = {
        {"known", KNOWN, 0xE000, 0x12, 0, IN_RUN, 0},
        {"known, poll", KNOWN, 0xE000, 0x12, CPU_POLL, IN_RUN, 0},
        {"known, last", KNOWN, 0xE000, 0x12, CPU_LAST, IN_RUN, 0},
        {"known, last with poll", KNOWN, 0xE000, 0x12, LAST_POLL, IN_RUN, 0},
        {"known, poll keeping an IRQ", KNOWN, 0xE000, 0x12, CPU_POLL_KEEP, IN_RUN, 0},
        {"known with an IRQ due", KNOWN, 0xE000, 0x12, LAST_POLL, IN_RUN, 1},
        {"known, second cycle the run's last", KNOWN, 0xE000, 0x12, LAST_POLL, SECOND_LAST_OF_RUN, 0},
        {"known, second cycle past the run", KNOWN, 0xE000, 0x12, LAST_POLL, SECOND_PAST_RUN, 0},
        {"known past the run", KNOWN, 0xE000, 0x12, LAST_POLL, PAST_RUN, 0},
        {"known outside runs", KNOWN, 0xE000, 0x12, LAST_POLL, NO_RUN, 0},
        {"known, fetch at the watched anchor", KNOWN, ANCHOR, 0x00, LAST_POLL, IN_RUN, 0},
        {"known, second byte the watched anchor", KNOWN, ANCHOR - 1, 0xAD, 0, IN_RUN, 0},
        {"known from disk RAM", KNOWN, 0x6010, 0x22, LAST_POLL, IN_RUN, 0},
        {"RAM", READ, 0x0010, 0, 0, IN_RUN, 0},
        {"RAM, last with poll", READ, 0x0010, 0, LAST_POLL, IN_RUN, 0},
        {"RAM mirror, poll keeping an IRQ", READ, 0x1810, 0, CPU_POLL_KEEP, IN_RUN, 0},
        {"RAM at the end of its page", READ, 0x07FF, 0, LAST_POLL, IN_RUN, 0},
        {"RAM with an IRQ due", READ, 0x0010, 0, LAST_POLL, IN_RUN, 1},
        {"RAM, second cycle the run's last", READ, 0x0010, 0, LAST_POLL, SECOND_LAST_OF_RUN, 0},
        {"RAM, second cycle past the run", READ, 0x0010, 0, LAST_POLL, SECOND_PAST_RUN, 0},
        {"RAM outside runs", READ, 0x0010, 0, LAST_POLL, NO_RUN, 0},
        {"disk RAM", READ, 0x6010, 0, LAST_POLL, IN_RUN, 0},
        {"disk RAM across $8000", READ, 0x7FFF, 0, 0, IN_RUN, 0},
        {"disk RAM's last byte", READ, 0xDFFE, 0, LAST_POLL, IN_RUN, 0},
        {"disk RAM into the BIOS", READ, 0xDFFF, 0, LAST_POLL, IN_RUN, 0},
        {"BIOS", READ, 0xE000, 0, LAST_POLL, IN_RUN, 0},
        {"BIOS, second byte the watched anchor", READ, ANCHOR - 1, 0, 0, IN_RUN, 0},
        {"BIOS, fetch at the watched anchor", READ, ANCHOR, 0, 0, IN_RUN, 0},
        {"into the drive's registers", READ, 0x401F, 0, LAST_POLL, IN_RUN, 0},
        {"into open bus", READ, 0x4FFF, 0, LAST_POLL, IN_RUN, 0},
        {"into a PPU register", READ, 0x2001, 0, LAST_POLL, IN_RUN, 0},
        {"two known", KNOWN2, 0xE000, 0x12, 0, IN_RUN, 0, 0x34, LAST_POLL},
        {"two known, both polling", KNOWN2, 0xE000, 0x12, CPU_POLL, IN_RUN, 0, 0x34, CPU_POLL_KEEP},
        {"two known, the last not polling", KNOWN2, 0xE000, 0x12, 0, IN_RUN, 0, 0x34, CPU_LAST},
        {"two known, only the first polling", KNOWN2, 0xE000, 0x12, CPU_POLL, IN_RUN, 0, 0x34, CPU_LAST},
        {"two known with an IRQ due", KNOWN2, 0xE000, 0x12, 0, IN_RUN, 1, 0x34, LAST_POLL},
        {"two known, second cycle past the run", KNOWN2, 0xE000, 0x12, 0, SECOND_PAST_RUN, 0, 0x34, LAST_POLL},
        {"two known, third cycle the run's last", KNOWN2, 0xE000, 0x12, 0, THIRD_LAST_OF_RUN, 0, 0x34, LAST_POLL},
        {"two known, third cycle past the run", KNOWN2, 0xE000, 0x12, 0, THIRD_PAST_RUN, 0, 0x34, LAST_POLL},
        {"two known outside runs", KNOWN2, 0xE000, 0x12, 0, NO_RUN, 0, 0x34, LAST_POLL},
        {"two known, the third byte the watched anchor", KNOWN2, ANCHOR - 2, 0x12, 0, IN_RUN, 0, 0xAD, LAST_POLL},
        {"two known, the second byte the watched anchor", KNOWN2, ANCHOR - 1, 0xAD, 0, IN_RUN, 0, 0x00, LAST_POLL},
        {"two known from disk RAM", KNOWN2, 0x6010, 0x22, 0, IN_RUN, 0, 0x00, LAST_POLL},
        // An operand byte and the zero-page, RAM or memory byte it names.
        {"zero page", KNOWN_READ, 0xE000, 0x11, 0, IN_RUN, 0, 0, LAST_POLL, 0x0011},
        {"zero page, the operand polling", KNOWN_READ, 0xE000, 0x11, CPU_POLL, IN_RUN, 0, 0, CPU_LAST, 0x0011},
        {"zero page with an IRQ due", KNOWN_READ, 0xE000, 0x11, 0, IN_RUN, 1, 0, LAST_POLL, 0x0011},
        {"zero page, second cycle past the run", KNOWN_READ, 0xE000, 0x11, 0, SECOND_PAST_RUN, 0, 0, LAST_POLL, 0x0011},
        {"zero page, third cycle the run's last", KNOWN_READ, 0xE000, 0x11, 0, THIRD_LAST_OF_RUN, 0, 0, LAST_POLL, 0x0011},
        {"zero page, third cycle past the run", KNOWN_READ, 0xE000, 0x11, 0, THIRD_PAST_RUN, 0, 0, LAST_POLL, 0x0011},
        {"zero page outside runs", KNOWN_READ, 0xE000, 0x11, 0, NO_RUN, 0, 0, LAST_POLL, 0x0011},
        {"zero page, the operand the watched anchor", KNOWN_READ, ANCHOR - 1, 0x11, 0, IN_RUN, 0, 0, LAST_POLL, 0x0011},
        {"disk RAM named", KNOWN_READ, 0x6010, 0x11, 0, IN_RUN, 0, 0, LAST_POLL, 0x6011},
        {"the watched anchor named", KNOWN_READ, 0xE000, 0x45, 0, IN_RUN, 0, 0, LAST_POLL, ANCHOR},
        {"a PPU register named", KNOWN_READ, 0xE000, 0x02, 0, IN_RUN, 0, 0, LAST_POLL, 0x2002},
        {"absolute RAM", KNOWN2_READ, 0xE000, 0x11, 0, IN_RUN, 0, 0x08, 0, 0x0811, LAST_POLL},
        {"absolute, both operands polling", KNOWN2_READ, 0xE000, 0x11, CPU_POLL, IN_RUN, 0, 0x08, CPU_POLL_KEEP, 0x0811,
         CPU_LAST},
        {"absolute, the second operand polling", KNOWN2_READ, 0xE000, 0x11, 0, IN_RUN, 0, 0x08, CPU_POLL, 0x0811,
         CPU_LAST},
        {"absolute with an IRQ due", KNOWN2_READ, 0xE000, 0x11, 0, IN_RUN, 1, 0x08, 0, 0x0811, LAST_POLL},
        {"absolute, third cycle past the run", KNOWN2_READ, 0xE000, 0x11, 0, THIRD_PAST_RUN, 0, 0x08, 0, 0x0811,
         LAST_POLL},
        {"absolute, fourth cycle the run's last", KNOWN2_READ, 0xE000, 0x11, 0, FOURTH_LAST_OF_RUN, 0, 0x08, 0, 0x0811,
         LAST_POLL},
        {"absolute, fourth cycle past the run", KNOWN2_READ, 0xE000, 0x11, 0, FOURTH_PAST_RUN, 0, 0x08, 0, 0x0811,
         LAST_POLL},
        {"absolute outside runs", KNOWN2_READ, 0xE000, 0x11, 0, NO_RUN, 0, 0x08, 0, 0x0811, LAST_POLL},
        {"absolute, the second operand the watched anchor", KNOWN2_READ, ANCHOR - 2, 0x11, 0, IN_RUN, 0, 0x08, 0,
         0x0811, LAST_POLL},
        {"absolute disk RAM", KNOWN2_READ, 0xE000, 0x11, 0, IN_RUN, 0, 0x60, 0, 0x6011, LAST_POLL},
        {"absolute BIOS", KNOWN2_READ, 0xE000, 0x00, 0, IN_RUN, 0, 0xE0, 0, 0xE000, LAST_POLL},
        {"absolute, the watched anchor", KNOWN2_READ, 0xE000, 0x45, 0, IN_RUN, 0, 0xE4, 0, ANCHOR, LAST_POLL},
        {"absolute, the drive's status", KNOWN2_READ, 0xE000, 0x32, 0, IN_RUN, 0, 0x40, 0, 0x4032, LAST_POLL},
        // A branch: not taken, taken within the page (its read is the last
        // cycle) and taken across it (a cycle follows).
        {"branch not taken", BRANCH, 0xE000, 0xFB, 0, IN_RUN, 0},
        {"branch taken", BRANCH, 0xE000, 0xFB, 0, IN_RUN, 0, 0, CPU_LAST, 0, 0, true},
        {"branch taken across a page", BRANCH, 0xE000, 0xFB, 0, IN_RUN, 0, 0, 0, 0, 0, true},
        {"branch with an IRQ due", BRANCH, 0xE000, 0xFB, 0, IN_RUN, 1, 0, CPU_LAST, 0, 0, true},
        {"branch not taken, second cycle past the run", BRANCH, 0xE000, 0xFB, 0, SECOND_PAST_RUN, 0},
        {"branch taken, second cycle the run's last", BRANCH, 0xE000, 0xFB, 0, SECOND_LAST_OF_RUN, 0, 0, CPU_LAST, 0, 0,
         true},
        {"branch taken, third cycle the run's last", BRANCH, 0xE000, 0xFB, 0, THIRD_LAST_OF_RUN, 0, 0, CPU_LAST, 0, 0,
         true},
        {"branch taken outside runs", BRANCH, 0xE000, 0xFB, 0, NO_RUN, 0, 0, CPU_LAST, 0, 0, true},
        {"branch taken in disk RAM", BRANCH, 0x6010, 0xFB, 0, IN_RUN, 0, 0, CPU_LAST, 0, 0, true},
        {"branch taken in RAM", BRANCH, 0x0010, 0xFB, 0, IN_RUN, 0, 0, CPU_LAST, 0, 0, true},
        {"branch taken, its next byte the watched anchor", BRANCH, ANCHOR - 2, 0xFB, 0, IN_RUN, 0, 0, CPU_LAST, 0, 0,
         true},
        {"branch, its operand the watched anchor", BRANCH, ANCHOR - 1, 0xFB, 0, IN_RUN, 0, 0, CPU_LAST, 0, 0, true},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome reference = run(c, false);
        const outcome fast = run(c, true);
        EXPECT_EQ(fast.interrupt, reference.interrupt);
        EXPECT_EQ(fast.value, reference.value);
        EXPECT_EQ(0, std::memcmp(&fast.c, &reference.c, sizeof fast.c)) << "cpu_regs";
        EXPECT_EQ(0, std::memcmp(&fast.h, &reference.h, sizeof fast.h)) << "hw_state";
        EXPECT_EQ(0, std::memcmp(&fast.r, &reference.r, sizeof fast.r)) << "run_control";
        EXPECT_EQ(fast.opcode_fetch, reference.opcode_fetch);
        EXPECT_EQ(fast.q.end, reference.q.end);
        EXPECT_EQ(fast.q.base, reference.q.base);
        EXPECT_EQ(fast.pending, reference.pending);
        EXPECT_EQ(fast.apu_owed, reference.apu_owed);
        EXPECT_EQ(fast.disk_owed, reference.disk_owed);
        EXPECT_EQ(fast.anchor_seen, reference.anchor_seen);
        EXPECT_EQ(fast.anchor_cycle, reference.anchor_cycle);
        EXPECT_EQ(fast.id_requests, reference.id_requests);
        EXPECT_TRUE(fast.prg_ram == reference.prg_ram) << "disk RAM";
    }
}

// The table reaches what it means to: the run goes on through a quiet group,
// a watched read ends it, a due interrupt stops the pair after the fetch, and
// the polls take the NMI edge.
TEST_F(CycleInline, CasesReachTheRunTheWatchAndThePoll) {
    const outcome ram = run({"RAM", READ, 0x0010, 0, CPU_POLL, IN_RUN, 0}, true);
    EXPECT_FALSE(ram.interrupt);
    EXPECT_EQ(ram.value, 0x11u);
    EXPECT_EQ(ram.q.end, start_.q.end);
    EXPECT_EQ(ram.h.cycles, start_.h.cycles + 2);
    EXPECT_EQ(ram.c.nmi_pending, 1);
    const outcome disk = run({"disk RAM", READ, 0x6010, 0, 0, IN_RUN, 0}, true);
    EXPECT_EQ(disk.value, 0x22u);
    EXPECT_EQ(disk.q.end, start_.q.end);
    // A watched read folds the run at its access; the cycle's end may arm the next.
    const outcome watched = run({"anchor", READ, ANCHOR - 1, 0, 0, IN_RUN, 0}, true);
    EXPECT_TRUE(watched.q.end == 0 || watched.q.base != start_.q.base);
    EXPECT_GT(watched.pending, start_.pending);
    const outcome due = run({"IRQ due", KNOWN, 0xE000, 0x12, 0, IN_RUN, 1}, true);
    EXPECT_TRUE(due.interrupt);
    EXPECT_EQ(due.h.cycles, start_.h.cycles + 1);
    const outcome three = run({"two known", KNOWN2, 0xE000, 0x12, CPU_POLL, IN_RUN, 0, 0x34, CPU_LAST}, true);
    EXPECT_FALSE(three.interrupt);
    EXPECT_EQ(three.h.cycles, start_.h.cycles + 3);
    EXPECT_EQ(three.h.cpu_addr, 0xE002);
    EXPECT_EQ(three.h.data_bus, 0x34);
    EXPECT_EQ(three.q.end, start_.q.end);
    EXPECT_EQ(three.c.nmi_pending, 1);
    const outcome absolute =
        run({"absolute", KNOWN2_READ, 0xE000, 0x11, 0, IN_RUN, 0, 0x60, 0, 0x6011, CPU_POLL | CPU_LAST}, true);
    EXPECT_EQ(absolute.value, 0x22u);
    EXPECT_EQ(absolute.h.cycles, start_.h.cycles + 4);
    EXPECT_EQ(absolute.h.cpu_addr, 0x6011);
    EXPECT_EQ(absolute.q.end, start_.q.end);
    const outcome taken = run({"taken", BRANCH, 0x0010, 0xFB, 0, IN_RUN, 0, 0, CPU_LAST, 0, 0, true}, true);
    EXPECT_FALSE(taken.interrupt);
    EXPECT_EQ(taken.h.cycles, start_.h.cycles + 3);
    EXPECT_EQ(taken.h.cpu_addr, 0x0012);
    EXPECT_EQ(taken.q.end, start_.q.end);
    EXPECT_EQ(taken.c.nmi_pending, 1);
}


// What the host hooks saw of the machine when they ran.
uint64_t hook_cycles;
uint16_t hook_address;
uint8_t read_hook(uint16_t, uint16_t offset, uint8_t value) {
    hook_cycles = hw.cycles;
    hook_address = hw.cpu_addr;
    return uint8_t(value ^ offset);
}
void return_hook_seen() {
    hook_cycles = hw.cycles;
    hook_address = hw.cpu_addr;
}

// Every opcode run by cpu_step against the same instruction in its
// cycle-by-cycle form (cpu_step_reference, each cycle testing the run and
// storing for itself), from the same state: deep inside a run (the
// instruction's cycles done in place and stored once at its end), with the
// run ending at the instruction's last cycle (done whole in place when no
// opcode's form can take longer) and one cycle earlier (which only the
// cycle-by-cycle form may run): the same registers, bus block, memory,
// counts the run owes and interrupt polls. The places cover code and
// operands in RAM, in the Disk System's RAM below and above $8000, page
// crossings and branches taken across a page, a register read or written in
// the middle (where the instruction leaves its place), a store a RAM view
// hears of, both host hooks, and the NMI and IRQ lines up.
TEST_F(CycleInline, InterpretedInstructionsInsideTheRunMatchTheCycleByCycleForm) {
    struct place {
        const char* name;
        uint16_t pc;
        uint8_t lo, hi;      // the operand bytes: zero page lo, absolute hi:lo
        uint8_t index;       // X and Y
        uint8_t p;           // the flags
        uint16_t pointer;    // what the zero-page pointer at lo holds
        uint8_t nmi_edge, irq_line;
        bool view_store;     // a RAM view was made from the absolute target's page
        bool hooks;
    };
    const place places[] = {
        {"RAM", 0x0300, 0x11, 0x02, 0x05, 0x00, 0x0280, 0, 0, false, false},
        {"RAM, flags set", 0x0300, 0x11, 0x02, 0x05, 0xC3, 0x0280, 0, 0, false, false},
        {"RAM, page crossings", 0x0300, 0x11, 0x02, 0xF0, 0x00, 0x0280, 0, 0, false, false},
        {"RAM, branches back across a page", 0x0300, 0x90, 0x02, 0xF0, 0x00, 0x0280, 0, 0, false, false},
        {"RAM, branches taken back across a page", 0x0300, 0x90, 0x02, 0xF0, 0xC3, 0x0280, 0, 0, false, false},
        {"RAM mirror", 0x1B00, 0x11, 0x1A, 0x05, 0x01, 0x0A80, 0, 0, false, false},
        {"disk RAM", 0x6300, 0x11, 0x62, 0x05, 0x82, 0x6280, 0, 0, false, false},
        {"disk RAM above $8000", 0x9300, 0x11, 0x92, 0xF0, 0x41, 0x9280, 0, 0, false, false},
        {"a register named", 0x0300, 0x15, 0x40, 0x00, 0x00, 0x4015, 0, 0, false, false},
        {"a register crossed into", 0x0300, 0xF5, 0x3F, 0x20, 0x00, 0x3FF5, 0, 0, false, false},
        {"a store a RAM view hears of", 0x0300, 0x11, 0x02, 0x05, 0x00, 0x0280, 0, 0, true, false},
        {"host hooks", 0x0300, 0x11, 0x02, 0x05, 0x00, 0x0280, 0, 0, false, true},
        {"NMI edge", 0x0300, 0x11, 0x02, 0x05, 0x00, 0x0280, 1, 0, false, false},
        {"IRQ line", 0x0300, 0x11, 0x02, 0x05, 0x00, 0x0280, 0, 1, false, false},
        {"IRQ line, I set", 0x6300, 0x11, 0x62, 0x05, 0x04, 0x6280, 0, 1, false, false},
    };
    int compared = 0;
    unsigned most_cycles[256] = {};
    for (const place& pl : places) {
        for (unsigned opcode = 0; opcode < 256; opcode++) {
            SCOPED_TRACE(std::string(pl.name) + ", opcode " + std::to_string(opcode));
            start_.put();
            auto poke = [](uint16_t address, uint8_t value) {
                if (address < 0x2000)
                    hw.ram[address & 0x7FF] = value;
                else
                    cart.prg_ram[address - CART_FDS_RAM_FIRST] = value;
            };
            poke(pl.pc, uint8_t(opcode));
            poke(uint16_t(pl.pc + 1), pl.lo);
            poke(uint16_t(pl.pc + 2), pl.hi);
            hw.ram[pl.lo] = uint8_t(pl.pointer);
            hw.ram[uint8_t(pl.lo + 1)] = uint8_t(pl.pointer >> 8);
            hw.ram[uint8_t(pl.lo + pl.index)] = uint8_t(pl.pointer);
            hw.ram[uint8_t(pl.lo + pl.index + 1)] = uint8_t(pl.pointer >> 8);
            // RTS and RTI come back to the code's page.
            hw.ram[0x1F1] = 0x40;
            hw.ram[0x1F2] = 0x20;
            hw.ram[0x1F3] = uint8_t(pl.pc >> 8);
            cpu.pc = pl.pc;
            cpu.a = 0x5C;
            cpu.x = cpu.y = pl.index;
            cpu.s = 0xF0;
            cpu_set_p(pl.p);
            cpu.nmi_edge = pl.nmi_edge;
            cpu.nmi_pending = cpu.irq_pending = 0;
            hw.irq_line = pl.irq_line;
            const uint32_t view_slot = (uint32_t(pl.hi) << 8 & 0x700);
            if (pl.view_store) std::memset(&code_byte_map[view_slot], 1, 0x100);
            ram_read_hook = pl.hooks ? read_hook : nullptr;
            return_hook = pl.hooks ? return_hook_seen : nullptr;
            machine_copy before;
            before.take();

            struct after_step {
                machine_copy m;
                uint64_t hook_cycles;
                uint16_t hook_address;
            };
            auto step = [&](void (*form)(), uint64_t run_end) {
                before.put();
                bus_quiet.end = run_end;
                hook_cycles = 0;
                hook_address = 0;
                form();
                after_step after;
                after.m.take();
                after.hook_cycles = hook_cycles;
                after.hook_address = hook_address;
                return after;
            };
            auto expect_same = [&](const after_step& fast, const after_step& reference) {
                compared++;
                EXPECT_EQ(0, std::memcmp(&fast.m.c, &reference.m.c, sizeof fast.m.c)) << "cpu_regs";
                EXPECT_EQ(0, std::memcmp(&fast.m.h, &reference.m.h, sizeof fast.m.h)) << "hw_state";
                EXPECT_EQ(0, std::memcmp(&fast.m.r, &reference.m.r, sizeof fast.m.r)) << "run_control";
                EXPECT_EQ(fast.m.m.opcode_fetch, reference.m.m.opcode_fetch);
                EXPECT_EQ(fast.m.q.end, reference.m.q.end);
                EXPECT_EQ(fast.m.q.base, reference.m.q.base);
                EXPECT_EQ(fast.m.q.lead_at, reference.m.q.lead_at);
                EXPECT_EQ(fast.m.pending, reference.m.pending);
                EXPECT_EQ(fast.m.apu.owed, reference.m.apu.owed);
                EXPECT_EQ(fast.m.disk.owed, reference.m.disk.owed);
                EXPECT_EQ(fast.m.irq_dirty, reference.m.irq_dirty);
                EXPECT_TRUE(fast.m.prg_ram == reference.m.prg_ram) << "disk RAM";
                EXPECT_EQ(fast.hook_cycles, reference.hook_cycles);
                EXPECT_EQ(fast.hook_address, reference.hook_address);
            };
            ASSERT_GE(before.q.end, before.h.cycles + 8);
            const after_step inside = step(cpu_step, before.q.end);
            {
                SCOPED_TRACE("deep inside the run");
                expect_same(inside, step(cpu_step_reference, before.q.end));
            }
            const uint64_t cycles = inside.m.h.cycles - before.h.cycles;
            most_cycles[opcode] = std::max(most_cycles[opcode], unsigned(cycles));
            for (uint64_t short_by = 0; short_by < 2; short_by++) {
                SCOPED_TRACE(short_by ? "last cycle past the run" : "last cycle the run's last");
                const uint64_t run_end = before.h.cycles + cycles - short_by;
                expect_same(step(cpu_step, run_end), step(cpu_step_reference, run_end));
            }
            if (pl.view_store) std::memset(&code_byte_map[view_slot], 0, 0x100);
            ram_read_hook = nullptr;
            return_hook = nullptr;
        }
    }
    EXPECT_EQ(compared, int(std::size(places)) * 256 * 3);
    // The places reach every opcode's longest form: 8 cycles for a
    // read-modify-write through a pointer, a taken branch across a page.
    EXPECT_EQ(most_cycles[0x03], 8u);
    EXPECT_EQ(most_cycles[0xF3], 8u);
    EXPECT_EQ(most_cycles[0xD0], 4u);
    EXPECT_EQ(most_cycles[0xB1], 6u);
}

// A read of a PPU port as an instruction's last cycle, which takes a path of
// its own out of line, polls the lines there, inside a run and outside one:
// an NMI edge seen or the IRQ line up before it is pending after it.
TEST_F(CycleInline, APpuPortReadAsTheLastCyclePollsTheLines) {
    struct port_case {
        const char* name;
        uint8_t opcode, lo, hi;
        bool in_run;
        uint8_t nmi_edge, irq_line;
    };
    const port_case cases[] = {
        {"LDA $2002 inside the run, NMI edge", 0xAD, 0x02, 0x20, true, 1, 0},
        {"LDA $2002 inside the run, IRQ line", 0xAD, 0x02, 0x20, true, 0, 1},
        {"BIT $3FFA inside the run, IRQ line", 0x2C, 0xFA, 0x3F, true, 0, 1},
        {"LDX $2007 inside the run, NMI edge", 0xAE, 0x07, 0x20, true, 1, 0},
        {"LDA $2002 outside runs, NMI edge", 0xAD, 0x02, 0x20, false, 1, 0},
        {"BIT $2002 outside runs, NMI edge", 0x2C, 0x02, 0x20, false, 1, 0},
    };
    for (const port_case& k : cases) {
        SCOPED_TRACE(k.name);
        start_.put();
        if (!k.in_run) bus_quiet_fold();
        hw.ram[0x300] = k.opcode;
        hw.ram[0x301] = k.lo;
        hw.ram[0x302] = k.hi;
        cpu.pc = 0x0300;
        cpu.nmi_edge = k.nmi_edge;
        cpu.nmi_pending = cpu.irq_pending = 0;
        cpu.i = 0;
        hw.irq_line = k.irq_line;
        const uint64_t start = hw.cycles;
        cpu_step();
        EXPECT_EQ(hw.cycles - start, 4u);
        EXPECT_EQ(cpu.pc, 0x0303);
        EXPECT_EQ(cpu.nmi_pending, k.nmi_edge);
        EXPECT_EQ(cpu.irq_pending, k.irq_line);
    }
}

}  // namespace
