// nestest's automated run on the whole machine: NROM loader, bus decode,
// master clock and the CPU together against the reference log.
#include <gtest/gtest.h>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/nestest_log.h"
#include "tests/support/test_roms.h"

namespace {

uint64_t machine_cycle_count() { return machine_cycles(); }

TEST(NestestMachine, EveryLogLineMatches) {
    SKIP_WITHOUT_TEST_ROM("nestest/nestest.nes");
    SKIP_WITHOUT_TEST_ROM("nestest/nestest.log");
    const std::string dir = test_rom_path("nestest/");
    const std::vector<uint8_t> rom = nestest_read_file(dir + "nestest.nes");
    const std::vector<uint8_t> log_bytes = nestest_read_file(dir + "nestest.log");
    ASSERT_FALSE(rom.empty()) << "nestest.nes";
    const std::vector<nestest_line> log = nestest_parse_log(std::string(log_bytes.begin(), log_bytes.end()));
    ASSERT_FALSE(log.empty()) << "nestest.log";

    ASSERT_TRUE(machine_load_cartridge(rom.data(), rom.size()));
    // nestest stores error codes in $02/$03 only when a test fails, so they
    // must start at zero for a clean result to show.
    machine_cfg.ram_init = RAM_INIT_ZEROS;
    machine_power_on(0);
    cpu_power_on();
    cpu_reset();
    cpu.pc = 0xC000;

    EXPECT_EQ(nestest_run(log, machine_cycle_count), "");
    EXPECT_EQ(machine_cpu_ram()[0x02], 0);
    EXPECT_EQ(machine_cpu_ram()[0x03], 0);
}

}  // namespace
