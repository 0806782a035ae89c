// Interrupt timing: where polls fall decides which instruction an IRQ or NMI
// follows. The fake bus drives the IRQ and NMI inputs per cycle, the way the
// master clock samples them before the CPU's poll.
#include <gtest/gtest.h>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/trace.h"
#include "runner/cyc/native/hooks.h"
#include "tests/machine/fake_bus.h"

namespace {

// Exercises the CPU core's interrupt polling, NMI edge detection, reset and jam handling, the
// primitives used by generated code, trace output, and the host RAM-read and return hooks, all
// against the fake bus. Most interrupt tests call start to lay out vectors and a program, write
// sched, and then step the CPU. The fake bus calls drive_inputs once per cycle, so IRQ and NMI
// levels change at exact cycle indexes. Tests then read cpu fields and the stack page to see which
// handler ran and what return address was pushed. Hook and trace globals are put back at the end
// of each test that changes them.
constexpr uint16_t kNmiHandler = 0xA000, kResetHandler = 0x8000, kIrqHandler = 0x9000;

// Input schedule, in cycle indexes counted from fake_bus_reset.
struct {
    // Half-open range. With ~0ull in both, as start leaves it, no cycle index ever falls inside,
    // so the line stays low.
    uint64_t irq_from, irq_until;  // IRQ line asserted in [from, until)
    // ~0ull keeps the NMI low for the whole test.
    uint64_t nmi_from;             // NMI line rises here and stays up
} sched;

// The NMI goes through cpu_set_nmi_line so that a low-to-high change is recorded as an edge.
// irq_line is a plain level written straight into hw.
void drive_inputs(uint64_t cycle) {
    hw.irq_line = cycle >= sched.irq_from && cycle < sched.irq_until;
    cpu_set_nmi_line(cycle >= sched.nmi_from);
}

// Quiet bus with handlers of NOPs, the program at pc, the given P.
void start(uint16_t pc, const char* code, uint8_t p) {
    // Resetting first restarts the cycle count at zero, so sched indexes count from this call.
    fake_bus_reset();
    fake_bus.probe_polls = false;
    // Vectors are little-endian: NMI at $A000, reset at $8000, IRQ/BRK at $9000, each holding one
    // NOP, so every handler begins with a one-byte instruction.
    fake_bus_poke("FFFA=00 FFFB=A0 FFFC=00 FFFD=80 FFFE=00 FFFF=90 A000=EA 8000=EA 9000=EA");
    fake_bus_load_hex(pc, code);
    // All-ones keeps both lines idle until the test writes sched.
    sched = {~0ull, ~0ull, ~0ull};
    fake_bus.inputs = drive_inputs;
    cpu.pc = pc;
    // With S at $FD, a sequence pushes the return high byte to $01FD, the low byte to $01FC and P
    // to $01FB; pushed_return and the P checks read exactly those bytes.
    cpu.s = 0xFD;
    cpu_set_p(p);
}

void irq_always() { sched.irq_from = 0, sched.irq_until = ~0ull; }

// Only meaningful when S started at $FD. For example, $02 at $01FD and $02 at $01FC give $0202.
uint16_t pushed_return() { return uint16_t(fake_bus.mem[0x01FD] << 8 | fake_bus.mem[0x01FC]); }

// Bit 2 is interrupt disable and bit 3 is decimal, matching the positions cpu_set_p takes.
constexpr uint8_t P_I = 0x04, P_D = 0x08;

// The IRQ is taken only after the NOP, so the return pushed is $0202, the byte after that NOP.
TEST(CpuInterrupts, CliDelaysTheIrqByOneInstruction) {
    start(0x0200, "58 EA EA", P_I);
    irq_always();
    cpu_step();  // CLI: its own poll still saw I set
    EXPECT_EQ(cpu.irq_pending, 0);
    EXPECT_EQ(cpu.i, 0);
    cpu_step();  // NOP
    EXPECT_EQ(cpu.irq_pending, 1);
    cpu_step();
    EXPECT_EQ(cpu.pc, kIrqHandler);
    EXPECT_EQ(pushed_return(), 0x0202);
}

TEST(CpuInterrupts, SeiStillTakesTheIrqRightAfterIt) {
    start(0x0200, "78 EA", 0);
    irq_always();
    cpu_step();
    EXPECT_EQ(cpu.irq_pending, 1);
    cpu_step();
    EXPECT_EQ(cpu.pc, kIrqHandler);
    EXPECT_EQ(pushed_return(), 0x0201);
    EXPECT_EQ(cpu.i, 1);
}

TEST(CpuInterrupts, PlpChangesIOnlyAfterItsOwnPoll) {
    struct row {
        uint8_t i_before, pulled;
        bool pending_after_plp, pending_after_next;
    };
    const row rows[] = {
        {1, 0x00, false, true},  // I cleared by PLP: seen one instruction late
        {0, 0x04, true, false},  // I set by PLP: the IRQ still slips in after PLP
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.pulled));
        start(0x0200, "28 EA", r.i_before ? P_I : 0);
        // S at $FC makes PLP pull P from $01FD.
        cpu.s = 0xFC;
        fake_bus.mem[0x01FD] = r.pulled;
        irq_always();
        cpu_step();
        EXPECT_EQ(cpu.irq_pending, r.pending_after_plp);
        // Once the IRQ is pending, the next step would enter the sequence rather than run the NOP,
        // so the second check only applies to the other row.
        if (r.pending_after_plp) continue;
        cpu_step();
        EXPECT_EQ(cpu.irq_pending, r.pending_after_next);
    }
}

TEST(CpuInterrupts, RtiPullsIBeforeItsLastPoll) {
    start(0x0200, "40", P_I);
    cpu.s = 0xFA;
    fake_bus_poke("01FB=00 01FC=00 01FD=03 0300=EA");
    irq_always();
    cpu_step();
    EXPECT_EQ(cpu.pc, 0x0300);
    EXPECT_EQ(cpu.irq_pending, 1);
}

TEST(CpuInterrupts, IrqIgnoredWhileIIsSet) {
    start(0x0200, "EA EA", P_I);
    irq_always();
    cpu_step();
    cpu_step();
    EXPECT_EQ(cpu.irq_pending, 0);
    // Both NOPs ran and PC moved on normally.
    EXPECT_EQ(cpu.pc, 0x0202);
}

// BNE +2 at $0200 to $0204 (cycles 0-2), then NOPs at $0204 (cycles 3-4).
TEST(CpuInterrupts, TakenBranchInPageDoesNotPollItsLastCycle) {
    struct row {
        uint64_t irq_from;
        uint16_t return_address;  // where the IRQ pushes its return
    };
    const row rows[] = {
        {1, 0x0204},  // seen by the operand-cycle poll: taken after the branch
        {2, 0x0205},  // arrives in the last cycle: waits for the next instruction
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.irq_from);
        start(0x0200, "D0 02 00 00 EA EA", 0);
        sched.irq_from = r.irq_from;
        sched.irq_until = ~0ull;
        while (cpu.pc != kIrqHandler && fake_bus.cycles < 20) cpu_step();
        EXPECT_EQ(pushed_return(), r.return_address);
    }
}

// BNE +$10 at $02F0 crosses to $0302: cycles 0-3.
TEST(CpuInterrupts, TakenBranchAcrossPageKeepsAnIrqItFound) {
    struct row {
        uint64_t irq_from, irq_until;
        uint8_t pending;
    };
    const row rows[] = {
        {1, 2, 1},  // found in the operand cycle, gone by the last: stays pending
        {3, 4, 1},  // only in the last cycle: the keeping poll still finds it
        {2, 3, 0},  // only in the un-polled middle cycle
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.irq_from);
        // $02F2 plus $10 is $0302, so the branch crosses into page $03 and takes four cycles.
        start(0x02F0, "D0 10", 0);
        sched.irq_from = r.irq_from;
        sched.irq_until = r.irq_until;
        cpu_step();
        EXPECT_EQ(cpu.pc, 0x0302);
        EXPECT_EQ(cpu.irq_pending, r.pending);
    }
}

// Cycle indexes of a sequence: 0 fetch, 1 dummy read, 2-3 pushes, 4 P push
// (with the poll), 5-6 vector. For the reset the pushes are reads and cycle
// 0 is the no-access cycle.
TEST(CpuInterrupts, NmiEdgeUpToThePollHijacksTheSequence) {
    enum kind { brk, irq, reset };
    struct row {
        kind k;
        uint64_t nmi_from;
        uint16_t handler;
    };
    // With nmi_from at 4 or earlier, the edge arrives by the P-push poll and the vector becomes
    // the NMI one; at 5 it is too late and the sequence keeps its own vector.
    const row rows[] = {
        {brk, 2, kNmiHandler},   {brk, 4, kNmiHandler},   {brk, 5, kIrqHandler},
        {irq, 4, kNmiHandler},   {irq, 5, kIrqHandler},   {reset, 4, kNmiHandler},
        {reset, 5, kResetHandler},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << int(r.k) << " nmi at " << r.nmi_from);
        start(0x0280, "00", 0);
        sched.nmi_from = r.nmi_from;
        if (r.k == reset) {
            cpu_power_on();
            cpu_reset();
        } else {
            // Pending before the step, the IRQ sequence replaces BRK, so the pushed return is
            // $0280 rather than BRK's $0282.
            if (r.k == irq) cpu.irq_pending = 1;
            cpu_step();
        }
        EXPECT_EQ(cpu.pc, r.handler);
        // Every sequence, whether hijacked or not, lasts seven cycles.
        EXPECT_EQ(fake_bus.cycles, 7u);
        EXPECT_EQ(cpu.i, 1);
        if (r.k != reset) {
            // BRK pushes B = 1 even when the NMI takes it over.
            EXPECT_EQ(fake_bus.mem[0x01FB] & 0x30, r.k == brk ? 0x30 : 0x20);
            EXPECT_EQ(pushed_return(), r.k == brk ? 0x0282 : 0x0280);
        }
        // An edge that came too late is serviced after the handler's first instruction.
        const bool hijacked = r.handler == kNmiHandler;
        // A hijacking edge was consumed by the sequence. A late edge remains and becomes
        // nmi_pending during the handler's first NOP.
        EXPECT_EQ(cpu.nmi_edge, hijacked ? 0 : 1);
        cpu_step();
        EXPECT_EQ(cpu.nmi_pending, hijacked ? 0 : 1);
    }
}

TEST(CpuInterrupts, SequencesSetIAndLeaveD) {
    start(0x0280, "00", P_D);
    cpu_step();
    EXPECT_EQ(cpu.i, 1);
    EXPECT_EQ(cpu.d, 1);
    EXPECT_EQ(fake_bus.mem[0x01FB], 0x38);
}

TEST(CpuInterrupts, NmiLineEdges) {
    fake_bus_reset();
    cpu_set_nmi_line(1);
    EXPECT_EQ(cpu.nmi_edge, 1);
    cpu.nmi_edge = 0;  // serviced
    cpu_set_nmi_line(1);
    // Setting the line to the same level again does not re-arm the edge.
    EXPECT_EQ(cpu.nmi_edge, 0) << "a held line is not a new edge";
    cpu_set_nmi_line(0);
    EXPECT_EQ(cpu.nmi_edge, 0);
    cpu_set_nmi_line(2);
    EXPECT_EQ(cpu.nmi_edge, 1) << "any nonzero level after a low one is an edge";
    EXPECT_EQ(cpu.nmi_line, 2);
}

TEST(CpuInterrupts, PollsNeverClearNmiPending) {
    fake_bus_reset();
    fake_bus.probe_polls = false;
    cpu.nmi_pending = 1;
    // Neither a last-cycle poll nor a keeping poll drops an NMI that is already pending.
    cpu_read_cycle(0x0000, CPU_POLL | CPU_LAST);
    cpu_read_cycle(0x0000, CPU_POLL_KEEP);
    EXPECT_EQ(cpu.nmi_pending, 1);
}

TEST(CpuInterrupts, PowerOnAndReset) {
    fake_bus_reset();
    fake_bus_poke("FFFC=34 FFFD=C2");
    cpu.a = 0x55;
    cpu.jammed = 1;
    // Power-on clears registers and the jam, and leaves a reset both pending and active.
    cpu_power_on();
    EXPECT_EQ(cpu.a, 0);
    EXPECT_EQ(cpu.jammed, 0);
    EXPECT_EQ(cpu.reset_pending, 1);
    EXPECT_EQ(cpu.reset_active, 1);
    cpu_reset();
    EXPECT_EQ(fake_bus.cycles, 7u);
    EXPECT_EQ(cpu.s, 0xFD);
    EXPECT_EQ(cpu.i, 1);
    // The PC comes from $FFFC/$FFFD, little-endian, which gives $C234.
    EXPECT_EQ(cpu.pc, 0xC234);
    EXPECT_EQ(cpu.reset_pending, 0);
    EXPECT_EQ(cpu.reset_active, 0);
    for (int a = 0x0100; a < 0x0200; ++a) ASSERT_EQ(fake_bus.mem[a], 0) << "reset wrote the stack";
}

TEST(CpuInterrupts, JamHaltsUntilPowerOn) {
    start(0x0200, "F2", 0);
    cpu_step();
    // The JAM opcode consumes five cycles and leaves PC on itself.
    EXPECT_EQ(fake_bus.cycles, 5u);
    EXPECT_EQ(cpu.jammed, 1);
    EXPECT_EQ(cpu.pc, 0x0200);
    cpu_jammed_cycle();
    // Each jammed cycle adds exactly one cycle and never moves PC.
    EXPECT_EQ(fake_bus.cycles, 6u);
    EXPECT_EQ(cpu.pc, 0x0200);
}

//-----------------------------------------------------------------------------
// Primitives for generated code
//-----------------------------------------------------------------------------

TEST(CpuPrimitives, InsnBeginReportsDueInterrupts) {
    struct row {
        uint8_t reset_active, irq_pending, nmi_pending;
        bool due;
    };
    // Any one of reset_active, irq_pending or nmi_pending makes cpu_insn_begin report an interrupt
    // as due.
    const row rows[] = {{0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {0, 0, 1, true}};
    for (const row& r : rows) {
        fake_bus_reset();
        fake_bus.probe_polls = false;
        cpu.reset_active = r.reset_active;
        cpu.irq_pending = r.irq_pending;
        cpu.nmi_pending = r.nmi_pending;
        EXPECT_EQ(cpu_insn_begin(0x0200, 0xEA), r.due);
        // The opcode fetch cycle is spent whether or not an interrupt is due.
        EXPECT_EQ(fake_bus.cycles, 1u);
    }
}

TEST(CpuPrimitives, HookSiteExit) {
    struct row {
        const char* what;
        uint8_t armed, irq_pending;
        int32_t handled;
        bool exits;
        int32_t handled_after;
        uint8_t hook_exit_after;
    };
    // An unarmed site or a pending IRQ never exits. A site equal to the handled PC passes once and
    // resets hook_site_handled to -1. Otherwise the call exits and sets hook_exit to 1.
    const row rows[] = {
        {"not armed", 0, 0, -1, false, -1, 0},
        {"interrupt comes first", 1, 1, -1, false, -1, 0},
        {"site just handled: pass once", 1, 0, 0x8123, false, -1, 0},
        {"another site was handled", 1, 0, 0x9000, true, 0x9000, 1},
        {"armed, nothing handled", 1, 0, -1, true, -1, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_bus_reset();
        hooks_armed = r.armed;
        cpu.irq_pending = r.irq_pending;
        hook_site_handled = r.handled;
        hook_exit = 0;
        EXPECT_EQ(cpu_hook_site_exit(0x8123), r.exits);
        EXPECT_EQ(hook_site_handled, r.handled_after);
        EXPECT_EQ(hook_exit, r.hook_exit_after);
        // The decision touches no bus cycles.
        EXPECT_EQ(fake_bus.cycles, 0u);
    }
    // Disarm and clear the hooks so later tests start from a neutral state.
    hooks_armed = 0;
    hook_site_handled = -1;
    hook_exit = 0;
}

TEST(CpuTrace, InstructionTraceOnlyWhileOnWithBits4And5Clear) {
    fake_bus_reset();
    fake_bus_load_hex(0x0200, "EA EA");
    cpu.pc = 0x0200;
    cpu.a = 1, cpu.x = 2, cpu.y = 3, cpu.s = 0xF0;
    // P is given as $FF, but traces expect $CF, with bits 4 and 5 clear.
    cpu_set_p(0xFF);
    cpu_step();
    // The first NOP runs with tracing off and leaves no line.
    EXPECT_TRUE(fake_bus.traces.empty());
    trace_on = 1;
    cpu_step();
    cpu_insn_begin(0x0300, 0xEA);
    trace_on = 0;
    ASSERT_EQ(fake_bus.traces.size(), 2u);
    for (const fake_trace_line& t : fake_bus.traces) {
        EXPECT_EQ(t.a, 1);
        EXPECT_EQ(t.x, 2);
        EXPECT_EQ(t.y, 3);
        EXPECT_EQ(t.s, 0xF0);
        EXPECT_EQ(t.p, 0xCF);
    }
    EXPECT_EQ(fake_bus.traces[0].pc, 0x0201);
    // cpu_insn_begin traces with the PC it is passed, not the CPU's current PC.
    EXPECT_EQ(fake_bus.traces[1].pc, 0x0300);
}

//-----------------------------------------------------------------------------
// Host hooks
//-----------------------------------------------------------------------------

struct hook_call {
    uint16_t pc, offset;
    uint8_t value;
};
// Holds the arguments of the most recent invert_hook call.
hook_call last_hook_call;
int hook_calls;

// Records the call and returns the complement, so a hooked load differs from memory: $0F becomes
// $F0.
uint8_t invert_hook(uint16_t pc, uint16_t offset, uint8_t value) {
    last_hook_call = {pc, offset, value};
    ++hook_calls;
    return uint8_t(~value);
}

TEST(CpuHooks, RamReadHookSeesOnlyFinalOperandReadsOfRam) {
    struct row {
        const char* what;
        const char* code;   // at $0200
        const char* memory;
        uint8_t y;
        int calls;
        uint16_t offset;    // RAM offset the hook receives
        uint8_t a_after;
    };
    // The mirror at $0810 reaches the hook as offset $010. For (zp),Y, the pointer $0300 plus Y=5
    // gives $0305, and only that final read is hooked.
    const row rows[] = {
        {"LDA zp", "A5 10", "0010=0F", 0, 1, 0x010, 0xF0},
        {"LDA abs of a RAM mirror passes the offset", "AD 10 08", "0810=0F", 0, 1, 0x010, 0xF0},
        {"LDA (zp),Y: the pointer bytes are not hooked", "B1 20", "0020=00 0021=03 0305=0F", 5, 1, 0x305, 0xF0},
        {"LDA imm is not hooked", "A9 0F", "", 0, 0, 0, 0x0F},
        {"above $1FFF is not hooked", "AD 00 20", "2000=0F", 0, 0, 0, 0x0F},
        {"PLA is not hooked", "68", "01FD=0F", 0, 0, 0, 0x0F},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_bus_reset();
        fake_bus_load_hex(0x0200, r.code);
        fake_bus_poke(r.memory);
        cpu.pc = 0x0200;
        // S at $FC makes PLA pull from $01FD.
        cpu.s = 0xFC;
        cpu.y = r.y;
        hook_calls = 0;
        ram_read_hook = invert_hook;
        cpu_step();
        ram_read_hook = nullptr;
        EXPECT_EQ(hook_calls, r.calls);
        EXPECT_EQ(cpu.a, r.a_after);
        if (r.calls) {
            EXPECT_EQ(last_hook_call.pc, 0x0200);
            EXPECT_EQ(last_hook_call.offset, r.offset);
            EXPECT_EQ(last_hook_call.value, 0x0F);
        }
    }
}

TEST(CpuHooks, RamReadHookLeavesMemoryAndRmwAlone) {
    fake_bus_reset();
    fake_bus_load_hex(0x0200, "E6 10 A5 10");  // INC $10; LDA $10
    fake_bus.mem[0x10] = 0x40;
    cpu.pc = 0x0200;
    hook_calls = 0;
    ram_read_hook = invert_hook;
    cpu_step();
    // INC is a read-modify-write and is not hooked; memory goes from $40 to $41.
    EXPECT_EQ(hook_calls, 0);
    EXPECT_EQ(fake_bus.mem[0x10], 0x41);
    cpu_step();
    ram_read_hook = nullptr;
    EXPECT_EQ(hook_calls, 1);
    // LDA is hooked and loads the complement of $41, which is $BE, while memory stays $41.
    EXPECT_EQ(cpu.a, 0xBE);
    EXPECT_EQ(fake_bus.mem[0x10], 0x41);
}

int returns_seen;
uint16_t pc_at_return;

TEST(CpuHooks, ReturnHookRunsAfterEveryRtsCompleted) {
    fake_bus_reset();
    fake_bus_load_hex(0x0200, "20 00 03 EA");  // JSR $0300; NOP
    fake_bus_load_hex(0x0300, "60");            // RTS
    cpu.pc = 0x0200;
    cpu.s = 0xFD;
    returns_seen = 0;
    // The hook runs after the RTS has completed, so it sees the final PC.
    return_hook = [] {
        ++returns_seen;
        pc_at_return = cpu.pc;
    };
    cpu_step();
    EXPECT_EQ(returns_seen, 0);
    cpu_step();
    return_hook = nullptr;
    EXPECT_EQ(returns_seen, 1);
    // $0203 is the NOP after the three-byte JSR, which shows that RTS had already set PC when the
    // hook ran.
    EXPECT_EQ(pc_at_return, 0x0203);
}

}  // namespace
