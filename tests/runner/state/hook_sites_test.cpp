// Hook sites on the state_calls cartridge, interpreted: registrations made by
// static initialisers before main are matched at set-up, fire at the declared
// PC, "handled" performs the routine's return, and a site whose bytes changed
// never fires. Each test leaves the registry and the sites as it found them, so
// the program passes whole as well as one test per process.
#include <gtest/gtest.h>

#include <string>

#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/png.h"
#include "state_fixture.h"

extern hook_site hook_test_sites[3];

namespace {

constexpr uint16_t COUNT_ROM = 0x0320, COUNT_RAM = 0x0321;

struct hook_log {
    int rom = 0, ram = 0;
    bool handle_rom = false;
    uint16_t last_pc = 0;
} fired;

int32_t on_rom(uint16_t pc) {
    fired.rom += 1;
    fired.last_pc = pc;
    return fired.handle_rom ? 1 : 0;
}
int32_t on_ram(uint16_t pc) {
    fired.ram += 1;
    fired.last_pc = pc;
    return 0;
}

// Registered before main, as a plugin does.
const int registered = hook_register("test.bump", 0x8012, on_rom) + hook_register("test.ram-bump", 0x0400, on_ram);

uint32_t crc_at(uint16_t pc) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = bus_peek(uint16_t(pc + i));
    return crc32_update(0, bytes, 8);
}

struct HookSites : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(state_start_cartridge(STATE_CALLS_ROM));
        run_frame();  // the RAM copy is in place
        for (hook_site& s : hook_test_sites) s.crc32 = crc_at(s.pc);
        fired = {};
    }
};

TEST_F(HookSites, RegisteredBeforeMainArmOnlyOnceEnabled) {
    EXPECT_EQ(registered, 2);
    EXPECT_EQ(hook_register("test.bump", 0x8012, on_rom), 1);  // same name, address and callback
    EXPECT_EQ(hook_register("test.bump", 0x8013, on_rom), 0);
    EXPECT_EQ(hook_count(), 2);
    ASSERT_TRUE(hooks_setup());
    EXPECT_FALSE(hooks_armed);
    run_frame();
    EXPECT_EQ(fired.rom, 0);
    ASSERT_EQ(hook_enable("test.bump", 1), 1);
    EXPECT_TRUE(hooks_armed);
    ASSERT_EQ(hook_enable("test.bump", 0), 1);
    EXPECT_FALSE(hooks_armed);
    EXPECT_EQ(hook_site_handled, -1);
    EXPECT_EQ(hook_enable("no.such.hook", 1), 0);
}

TEST_F(HookSites, FireAtTheDeclaredPcAndHandledSkipsTheRoutine) {
    ASSERT_TRUE(hooks_setup());
    hook_enable("test.bump", 1);
    hook_enable("test.ram-bump", 1);
    const uint8_t rom_before = bus_peek(COUNT_ROM), ram_before = bus_peek(COUNT_RAM);
    run_frame();
    ASSERT_GT(fired.rom, 100);
    EXPECT_NEAR(fired.ram, fired.rom, 1);  // one call of each per loop; the frame may end between them
    // Not handled: the game's routine ran after the callback, once per call.
    EXPECT_EQ(uint8_t(bus_peek(COUNT_ROM) - rom_before), uint8_t(fired.rom));
    EXPECT_EQ(uint8_t(bus_peek(COUNT_RAM) - ram_before), uint8_t(fired.ram));

    fired = {};
    fired.handle_rom = true;
    const uint8_t skipped = bus_peek(COUNT_ROM);
    run_frame();
    ASSERT_GT(fired.rom, 100);
    EXPECT_EQ(bus_peek(COUNT_ROM), skipped);  // the runner returned for the routine
    hooks_totals t;
    hooks_stats(0, &t);
    EXPECT_EQ(t.handled, uint64_t(fired.rom));
    hook_enable("test.bump", 0);
    hook_enable("test.ram-bump", 0);
}

TEST_F(HookSites, ASiteWhoseBytesChangedNeverFires) {
    ASSERT_TRUE(hooks_setup());
    hook_enable("test.ram-bump", 1);
    ASSERT_TRUE(bus_poke(0x0405, 0xEA));  // a byte inside the site's eight
    run_frame();
    EXPECT_EQ(fired.ram, 0);
    hooks_totals t;
    hooks_stats(1, &t);
    EXPECT_GT(t.mismatches, 100u);
    EXPECT_EQ(t.runs, 0u);
    hook_enable("test.ram-bump", 0);
}

TEST_F(HookSites, HandledReturnWrapsTheStackPage) {
    ASSERT_TRUE(hooks_setup());
    hook_enable("test.bump", 1);
    fired.handle_rom = true;
    cpu.pc = 0x8012;
    cpu.s = 0xFE;
    hw.ram[0x1FF] = 0x33;  // low byte of the return address minus one
    hw.ram[0x100] = 0x81;
    cpu.nmi_pending = cpu.irq_pending = cpu.reset_active = 0;
    hook_site_handled = -1;
    ASSERT_TRUE(hooks_site_due(0x8012));
    hooks_fire(0x8012);
    EXPECT_EQ(cpu.pc, 0x8134);
    EXPECT_EQ(cpu.s, 0x00);
    cpu.nmi_pending = 1;
    EXPECT_FALSE(hooks_site_due(0x8012));  // the interrupt is taken first
    cpu.nmi_pending = 0;
    hook_enable("test.bump", 0);
}

int32_t stray(uint16_t) { return 0; }

TEST_F(HookSites, ACallbackAtAnotherAddressOrUndeclaredFailsSetUp) {
    ASSERT_EQ(hook_register("test.bump.elsewhere", 0x9000, stray), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hooks_setup());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cyc hooks] plugin test.bump.elsewhere registered at $9000: this program declares no such "
              "[[mod_function_hook]] site (game.toml)\n");
    EXPECT_FALSE(hooks_armed);
    EXPECT_EQ(hook_unregister("test.bump.elsewhere"), 1);
    EXPECT_EQ(hook_count(), 2);
    EXPECT_EQ(hook_unregister("test.bump.elsewhere"), 0);
}

TEST_F(HookSites, ANamedSiteAtTheWrongAddressPrintsBothMessages) {
    hook_test_sites[0].pc = 0x8013;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hooks_setup());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cyc hooks] plugin test.bump registered at $8012, but game.toml declares that site at $8013\n"
              "[cyc hooks] plugin test.bump registered at $8012: this program declares no such [[mod_function_hook]] "
              "site (game.toml)\n");
    hook_test_sites[0].pc = 0x8012;
}

TEST_F(HookSites, IsolatedScopesSuspendTheHooks) {
    ASSERT_TRUE(hooks_setup());
    hook_enable("test.bump", 1);
    ASSERT_TRUE(hooks_armed);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(hooks_armed);
    cyc_mod_isolate_end();
    EXPECT_TRUE(hooks_armed);
    hook_enable("test.bump", 0);
}

}  // namespace
