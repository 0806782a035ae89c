// DMA on the whole machine: the CPU, the bus and the DMA engine together.
// A ca65 program provides the instructions; the test arranges for the DMC
// fetch to land on a chosen cycle of one instruction and checks what the CPU
// and the bus make of it: cycle counts, the SH* high-byte rule, open bus, and
// the controller port clocked by the halted read.
#include <gtest/gtest.h>

#include <set>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/apu_harness.h"

namespace {

constexpr uint16_t ENTRY_OAM_COPY = 0xC100;
constexpr uint16_t ENTRY_PAD_READ = 0xC103;
constexpr uint16_t ENTRY_SH_STORE = 0xC106;
constexpr uint16_t ENTRY_OPEN_BUS = 0xC109;
constexpr uint16_t ENTRY_STORES = 0xC10C;
constexpr uint16_t STOP = 0xC10F;
constexpr uint64_t BUDGET = 100000;

// Cycles a DMC fetch takes: halt and alignment cycles until a clock step.
int dmc_cycles(int parity) { return parity ? 4 : 3; }

class DmaMachine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(apu_machine_start(apu_program_path("apu_dma_cross")));
        ASSERT_TRUE(apu_machine_run_to(STOP, BUDGET));
    }

    // Enters a routine from stop with the APU at the given parity, then runs
    // to the instruction whose bytes are given.
    void enter(uint16_t entry, int parity, const std::vector<uint8_t>& code) {
        ASSERT_TRUE(apu_machine_run_to(STOP, BUDGET));
        while (apu_parity() != parity) cpu_step();  // each turn of stop is 3 cycles
        cpu.pc = entry;
        ASSERT_TRUE(apu_machine_run_to_code(code, BUDGET));
    }

    // Runs one instruction with the DMC fetch armed for the given step (0:
    // none); returns its cycles and the next instruction's.
    std::pair<int, int> run_two(int arm_step) {
        if (arm_step) apu_arm_dmc_fetch(arm_step);
        const uint64_t start = hw.cycles;
        cpu_step();
        const uint64_t middle = hw.cycles;
        cpu_step();
        return {int(middle - start), int(hw.cycles - middle)};
    }
};

TEST_F(DmaMachine, OamDmaHaltsTheNextOpcodeFetchFor513Or514Cycles) {
    std::set<int> parities;
    for (int parity : {0, 1}) {
        enter(ENTRY_OAM_COPY, parity, {0x8D, 0x14, 0x40});  // STA $4014
        cpu_step();
        const int put = apu_parity();  // parity of the first stolen cycle
        parities.insert(put);
        const uint64_t start = hw.cycles;
        cpu_step();  // NOP
        EXPECT_EQ(int(hw.cycles - start), 2 + (put ? 513 : 514)) << "parity " << put;
        // Sprite attribute bytes have no bits 2-4.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(machine_oam()[i], uint8_t((i ^ 0xA5) & (i % 4 == 2 ? 0xE3 : 0xFF))) << i;
    }
    EXPECT_EQ(parities.size(), 2u);
}

TEST_F(DmaMachine, DmcFetchTakesOnlyReadCycles) {
    struct row {
        const char* what;
        std::vector<uint8_t> code;
        int base_cycles, next_base_cycles;
        int arm_step;
        int landing_cycle;  // counted from the instruction's first; past the end: the next instruction
    };
    // STA abs is followed by INC abs, INC abs by NOP.
    const row rows[] = {
        {"STA abs, third cycle", {0x8D, 0x00, 0x03}, 4, 6, 2, 3},
        {"STA abs, write cycle", {0x8D, 0x00, 0x03}, 4, 6, 3, 5},
        {"INC abs, read cycle", {0xEE, 0x01, 0x03}, 6, 2, 3, 4},
        {"INC abs, dummy write", {0xEE, 0x01, 0x03}, 6, 2, 4, 7},
        {"INC abs, write", {0xEE, 0x01, 0x03}, 6, 2, 5, 7},
    };
    for (const row& r : rows) {
        for (int parity : {0, 1}) {
            enter(ENTRY_STORES, parity, r.code);
            const int put0 = apu_parity();
            const auto [first, second] = run_two(r.arm_step);
            const int stolen = dmc_cycles(put0 ^ ((r.landing_cycle - 1) & 1));
            const bool in_first = r.landing_cycle <= r.base_cycles;
            EXPECT_EQ(first, r.base_cycles + (in_first ? stolen : 0)) << r.what << ", parity " << put0;
            EXPECT_EQ(second, r.next_base_cycles + (in_first ? 0 : stolen)) << r.what << ", parity " << put0;
        }
    }
}

TEST_F(DmaMachine, ShxKeepsItsHighByteOnlyWhenDmaTookTheDummyRead) {
    struct row {
        int arm_step;  // 0: no DMA
        uint8_t stored;
    };
    // SHX abs,Y: opcode, two operand reads, a dummy read, the write.
    const row rows[] = {{0, 0x03}, {2, 0x03}, {3, 0xF7}, {4, 0x03}};
    for (const row& r : rows) {
        for (int parity : {0, 1}) {
            enter(ENTRY_SH_STORE, parity, {0x9E, 0x00, 0x02});
            hw.ram[0x210] = 0;
            run_two(r.arm_step);
            EXPECT_EQ(hw.ram[0x210], r.stored) << "arm step " << r.arm_step << ", parity " << parity;
        }
    }
}

TEST_F(DmaMachine, OpenBusReadAfterADmcFetchSeesTheSampleByte) {
    struct row {
        int arm_step;
        uint8_t read;
    };
    // Nothing answers at $5000: the read returns the last byte on the bus,
    // the operand's high byte, unless the DMC fetch came just before it.
    const row rows[] = {{0, 0x50}, {2, 0x50}, {3, 0xA5}};
    for (const row& r : rows) {
        for (int parity : {0, 1}) {
            enter(ENTRY_OPEN_BUS, parity, {0xAD, 0x00, 0x50});
            run_two(r.arm_step);
            EXPECT_EQ(hw.ram[0x11], r.read) << "arm step " << r.arm_step << ", parity " << parity;
        }
    }
}

TEST_F(DmaMachine, DmcHaltOnAControllerReadDeletesABit) {
    struct row {
        int arm_step;
        uint8_t bit;
    };
    // Pad 1 holds A only: the first read gives 1. The halted read's dummy
    // reads clock the shift register, so the CPU then sees the second bit.
    const row rows[] = {{0, 1}, {2, 1}, {3, 0}};
    for (const row& r : rows) {
        for (int parity : {0, 1}) {
            machine_set_buttons(0, 0x80);
            enter(ENTRY_PAD_READ, parity, {0xAD, 0x16, 0x40});
            run_two(r.arm_step);
            EXPECT_EQ(hw.ram[0x10] & 1, r.bit) << "arm step " << r.arm_step << ", parity " << parity;
        }
    }
}

}  // namespace
