// Isolated calls on the state_calls cartridge: a routine that returns, one
// that loops past the budget, one that pulls its return address, one that
// jams, one that writes a device register; scopes restore the machine.
#include <gtest/gtest.h>

#include <string>

#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/frame_runner.h"
#include "state_fixture.h"

namespace {

// Entry points of the state_calls cartridge's routines, three bytes apart. Each test picks its
// routine by address, and the expected results below come from what each routine does when called
// with regs().
constexpr uint16_t RETURNS = 0x8000, SPINS = 0x8003, PULLS = 0x8006, JAMS = 0x8009, WRITES_DEVICE = 0x800C,
                   WRITES_PRG_RAM = 0x800F;

// Each test starts the cartridge and runs three frames first, so every call begins from a machine
// that has already been running.
struct IsolatedCalls : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(state_start_cartridge(STATE_CALLS_ROM));
        for (int i = 0; i < 3; ++i) run_frame();
    }
    // Rebuilt for every call, because a call writes its results back into the struct it is given.
    static mod_regs regs() { return mod_regs{1, 2, 3, 0xF0, 0x00, 0, 0}; }
};

TEST_F(IsolatedCalls, EachKindOfRoutineGivesItsResultAndMessageAndTheScopeRestoresEverything) {
    // Snapshot of the whole machine, compared after cyc_mod_isolate_end to show that nothing done
    // inside the scope survives it.
    const std::vector<uint8_t> before = state_capture();
    const struct {
        uint16_t address;
        bool returns;
        const char* message;  // null: none
    } cases[] = {
        {RETURNS, true, nullptr},
        {SPINS, false, "[cyc mod] isolated call to $8003 did not return (budget after 200000"},
        {PULLS, false, "[cyc mod] isolated call to $8006 did not return (stack after "},
        {JAMS, false, "[cyc mod] isolated call to $8009 did not return (jam after "},
        {WRITES_DEVICE, true, nullptr},  // allowed inside a scope; only a commit refuses it
    };
    // Totals taken before the scope, so only deltas are checked. Seven calls are made: five cases,
    // one more RETURNS and a repeated SPINS. Four of them fail: SPINS twice, PULLS and JAMS.
    mod_call_totals t0;
    mod_call_stats(&t0);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        mod_regs r = regs();
        testing::internal::CaptureStderr();
        EXPECT_EQ(cyc_mod_call(c.address, &r), c.returns);
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind at position 0 checks only the prefix, because each message continues with numbers
        // that vary.
        if (c.message)
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        else
            EXPECT_EQ(err, "");
        // A call that returns leaves the PC at the return sentinel, not at any game address.
        if (c.returns) {
            EXPECT_EQ(r.pc, MOD_CALL_RETURN_PC);
        }
    }
    // After three failing calls in the same scope, RETURNS still gives its full results.
    mod_regs r = regs();
    EXPECT_TRUE(cyc_mod_call(RETURNS, &r));
    EXPECT_EQ(r.a, 0x33);
    EXPECT_EQ(r.x, 0x11);
    EXPECT_EQ(r.y, 0x22);
    EXPECT_EQ(r.s, 0xF0);
    // Mask 0x31 keeps bits 0, 4 and 5 of P.
    EXPECT_EQ(r.p & 0x31, 0x21);  // carry set, bit 5 set, bit 4 clear
    EXPECT_EQ(bus_peek(0x0310), 0x5A);
    // A repeated failure of the same routine stays silent.
    testing::internal::CaptureStderr();
    // SPINS already failed and was reported above, so its second failure prints nothing but still
    // counts toward failures.
    EXPECT_FALSE(cyc_mod_call(SPINS, &r));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    cyc_mod_isolate_end();

    // This also covers JAMS: the jam it caused does not outlast the scope.
    EXPECT_EQ(state_capture(), before);
    EXPECT_FALSE(cpu.jammed);
    mod_call_totals t;
    mod_call_stats(&t);
    EXPECT_EQ(t.scopes - t0.scopes, 1u);
    EXPECT_EQ(t.calls - t0.calls, 7u);
    EXPECT_EQ(t.failures - t0.failures, 4u);
    // Both SPINS calls ran past MOD_CALL_BUDGET, so the cycle total must exceed twice the budget.
    EXPECT_GT(t.cycles - t0.cycles, 2 * MOD_CALL_BUDGET);
}

TEST_F(IsolatedCalls, ScopesRefuseToNestAndCallsNeedAScope) {
    mod_regs r = regs();
    mod_call_totals t0, t1;
    mod_call_stats(&t0);
    testing::internal::CaptureStderr();
    // A call outside any scope is refused before it is counted.
    EXPECT_FALSE(cyc_mod_call(RETURNS, &r));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cyc mod] cyc_mod_call($8000) outside cyc_mod_isolate_begin/end\n");
    mod_call_stats(&t1);
    EXPECT_EQ(t1.calls, t0.calls);
    cyc_mod_isolate_end();  // nothing open: nothing happens

    ASSERT_TRUE(cyc_mod_isolate_begin());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_mod_isolate_begin());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cyc mod] isolated scopes do not nest\n");
    EXPECT_TRUE(cyc_mod_call(RETURNS, &r));  // the first scope is still open
    testing::internal::CaptureStderr();
    // A commit cannot run while an isolated scope is open.
    EXPECT_FALSE(cyc_mod_call_commit(RETURNS, &r, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cyc mod] cyc_mod_call_commit($8000) inside an isolated scope\n");
    cyc_mod_isolate_end();
}

TEST_F(IsolatedCalls, ACommitKeepsMemoryAndRegistersButNotSAndPc) {
    const uint8_t counter = bus_peek(0x0311);
    const uint16_t pc = cpu.pc;
    const uint8_t s = cpu.s;
    mod_regs r = regs();
    ASSERT_TRUE(cyc_mod_call_commit(RETURNS, &r, 0));
    EXPECT_EQ(bus_peek(0x0311), uint8_t(counter + 1));
    EXPECT_EQ(bus_peek(0x0310), 0x5A);
    EXPECT_EQ(bus_peek(0x6004), 0xA5);  // PRG RAM committed too
    EXPECT_EQ(cpu.a, 0x33);
    EXPECT_EQ(cpu.x, 0x11);
    EXPECT_EQ(cpu.c, 1);
    // A commit keeps memory, A, X and carry, but puts PC and S back as they were.
    EXPECT_EQ(cpu.pc, pc);
    EXPECT_EQ(cpu.s, s);
    EXPECT_EQ(r.pc, MOD_CALL_RETURN_PC);

    r = regs();
    // The unhooked commit also keeps what the routine stored to PRG RAM.
    ASSERT_TRUE(mod_call_commit_unhooked(WRITES_PRG_RAM, &r));
    EXPECT_EQ(bus_peek(0x6005), 0x77);
}

TEST_F(IsolatedCalls, ACommitThatWritesADeviceRegisterChangesNothing) {
    const std::vector<uint8_t> before = state_capture();
    mod_regs r = regs();
    const mod_regs given = r;
    testing::internal::CaptureStderr();
    // Storing to one device register makes the whole commit refuse.
    EXPECT_FALSE(cyc_mod_call_commit(WRITES_DEVICE, &r, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cyc mod] committed call to $800C stored to 1 device register(s); not committed\n");
    EXPECT_EQ(state_capture(), before);
    // Compared byte for byte: a refused commit leaves the register struct exactly as it was given.
    EXPECT_EQ(std::memcmp(&r, &given, sizeof r), 0);
}

// 0xFFFFFFFF means the hook has not been called; the test resets it to this value before each
// check.
uint32_t hooked_slot = 0xFFFFFFFF;
uint8_t hooked_value;
void note_store(uint32_t slot, uint8_t value) {
    hooked_slot = slot;
    hooked_value = value;
}

TEST_F(IsolatedCalls, CommittedStoresAndPokesFollowTheStoreHookContract) {
    ram_store_hook_fn saved = ram_store_hook;
    ram_store_hook = note_store;
    // $0311 is marked in code_byte_map only while the hook is installed, and is cleared again
    // before the hook is restored.
    code_byte_map[0x0311] = 1;
    mod_regs r = regs();
    const uint8_t counter = bus_peek(0x0311);
    ASSERT_TRUE(cyc_mod_call_commit(RETURNS, &r, 0));
    EXPECT_EQ(hooked_slot, 0x0311u);
    EXPECT_EQ(hooked_value, uint8_t(counter + 1));

    hooked_slot = 0xFFFFFFFF;
    EXPECT_TRUE(bus_poke(0x0311, bus_peek(0x0311)));  // same value: no hook
    EXPECT_EQ(hooked_slot, 0xFFFFFFFFu);
    // $0B11 is $0311 plus 0x800, so the hook reports the base offset 0x0311.
    EXPECT_TRUE(bus_poke(0x0B11, 0x42));              // mirror of $0311
    EXPECT_EQ(hooked_slot, 0x0311u);
    EXPECT_EQ(bus_peek(0x0311), 0x42);
    code_byte_map[0x0311] = 0;
    ram_store_hook = saved;

    EXPECT_TRUE(bus_poke(0x6010, 0x99));
    EXPECT_EQ(bus_peek(0x6010), 0x99);
    // Pokes to ROM at $8000 and to the register at $2000 are refused.
    EXPECT_FALSE(bus_poke(0x8000, 0));
    EXPECT_FALSE(bus_poke(0x2000, 0));
}

TEST_F(IsolatedCalls, FrameRoutineListBecomesModCallEvents) {
    ASSERT_TRUE(cyc_mod_isolate_begin());
    mod_regs r = regs();
    cyc_mod_call(RETURNS, &r);
    r = regs();
    cyc_mod_call(RETURNS, &r);
    const uint64_t events = event_ring_count();
    cyc_mod_isolate_end();
    // Calls inside a scope add no events; their tallies become EV_MOD_CALL events only at
    // mod_call_stats_flush. The newest event holds the address, the count of 2 and a nonzero c.
    EXPECT_EQ(event_ring_count(), events);  // nothing recorded inside the scope
    mod_call_stats_flush();
    event_rec e;
    ASSERT_TRUE(event_ring_newest(&e));
    EXPECT_EQ(e.kind, EV_MOD_CALL);
    EXPECT_EQ(e.a, RETURNS);
    EXPECT_EQ(e.b, 2u);
    EXPECT_GT(e.c, 0u);
}

}  // namespace
