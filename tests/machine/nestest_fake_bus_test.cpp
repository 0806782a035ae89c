// nestest's automated run on flat memory: the CPU alone against the log.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/fake_bus.h"
#include "tests/machine/nestest_log.h"
#include "tests/support/test_roms.h"

namespace {

// The cycle source handed to nestest_run; each call reports whatever cycle count the fake bus has
// reached, and it is compared with the log's CYC field.
uint64_t fake_cycles() { return fake_bus.cycles; }

TEST(NestestFakeBus, EveryLogLineMatches) {
    SKIP_WITHOUT_TEST_ROM("nestest/nestest.nes");
    SKIP_WITHOUT_TEST_ROM("nestest/nestest.log");
    const std::string dir = test_rom_path("nestest/");
    const std::vector<uint8_t> rom = nestest_read_file(dir + "nestest.nes");
    const std::vector<uint8_t> log_bytes = nestest_read_file(dir + "nestest.log");
    // iNES layout: a 16-byte header, one 16 KB PRG bank and one 8 KB CHR bank; the copies below
    // depend on exactly this size.
    ASSERT_EQ(rom.size(), 16u + 16384u + 8192u) << "nestest.nes";
    const std::vector<nestest_line> log = nestest_parse_log(std::string(log_bytes.begin(), log_bytes.end()));
    ASSERT_FALSE(log.empty()) << "nestest.log";

    fake_bus_reset();
    fake_bus.record = false;
    fake_bus.probe_polls = false;
    // The single PRG bank is placed at both $8000 and $C000, so code and vectors read the same
    // bytes in either half.
    std::memcpy(fake_bus.mem + 0x8000, rom.data() + 16, 16384);
    std::memcpy(fake_bus.mem + 0xC000, rom.data() + 16, 16384);
    cpu_power_on();
    cpu_reset();
    // Overrides whatever reset chose; the log's first line starts at $C000.
    cpu.pc = 0xC000;

    EXPECT_EQ(nestest_run(log, fake_cycles), "");
    EXPECT_EQ(fake_bus.mem[0x02], 0);
    EXPECT_EQ(fake_bus.mem[0x03], 0);
}

}  // namespace
