// DMA unit tests: cycle counts of the OAM DMA and the DMC fetch at each
// parity, their interleaving, the dummy reads, and the implicit abort, with a
// fake bus that records every access.
#include <gtest/gtest.h>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/dma.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/trace.h"
#include "tests/machine/apu_fakes.h"

namespace {

constexpr uint16_t HALTED_AT = 0x8123;  // the address the halted CPU presents

// Brings the APU to the given parity for the first cycle the DMA takes.
void align_parity(uint8_t first_parity) {
    if (apu.put != first_parity) fake_cycle();
}

void start_oam(uint8_t page) {
    for (int i = 0; i < 256; ++i) fake.memory[page << 8 | i] = uint8_t(i ^ 0x5A);
    apu_write_register(0x4014, page);
}

// The $4014 write cycle ends with an apu_step, so the parity the DMA first
// sees is the one after that step.
void start_oam_with_first_parity(uint8_t page, uint8_t first_parity) {
    if (apu.put == first_parity) fake_cycle();
    start_oam(page);
    fake_cycle();
}

void request_dmc(uint16_t address, uint16_t bytes) {
    apu.dmc_playing = 1;
    apu.dmc_enable = 1;
    apu.dmc_addr = address;
    apu.dmc_bytes = bytes;
    apu.dmc_dma = apu.dmc_dma_halt = 1;
}

int count_dummy_reads() {
    int n = 0;
    for (const fake_access& a : fake.accesses) n += !a.write && a.address == HALTED_AT;
    return n;
}

TEST(DmaOam, CycleCountDependsOnTheFirstParity) {
    struct row {
        uint8_t parity;
        int cycles;
        int dummies;  // halt and alignment cycles
    };
    const row rows[] = {{0, 514, 2}, {1, 513, 1}};
    for (const row& r : rows) {
        fake_power_on(false);
        start_oam_with_first_parity(0x02, r.parity);
        ASSERT_EQ(apu.put, r.parity);
        fake.accesses.clear();
        EXPECT_EQ(fake_read_cycle(HALTED_AT), r.cycles) << "parity " << int(r.parity);
        EXPECT_FALSE(dma_oam_active());
        EXPECT_EQ(count_dummy_reads(), r.dummies + 1) << "plus the CPU's own read";

        // 256 reads of the page, each followed by its write to $2004.
        std::vector<fake_access> copy;
        for (const fake_access& a : fake.accesses)
            if (a.address != HALTED_AT) copy.push_back(a);
        ASSERT_EQ(copy.size(), 512u);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(copy[2 * i].address, 0x0200 + i);
            EXPECT_FALSE(copy[2 * i].write);
            EXPECT_EQ(copy[2 * i + 1].address, 0x2004);
            EXPECT_TRUE(copy[2 * i + 1].write);
            EXPECT_EQ(copy[2 * i + 1].value, uint8_t(i ^ 0x5A));
        }
    }
}

TEST(DmaDmc, FetchTakesThreeOrFourCycles) {
    struct row {
        uint8_t parity;
        int cycles;
    };
    const row rows[] = {{0, 3}, {1, 4}};
    for (const row& r : rows) {
        fake_power_on(false);
        align_parity(r.parity);
        fake.memory[0xC000] = 0x99;
        request_dmc(0xC000, 5);
        fake.accesses.clear();
        trace_on = 1;
        EXPECT_EQ(fake_read_cycle(HALTED_AT), r.cycles) << "parity " << int(r.parity);
        trace_on = 0;
        // The trace marks every taken cycle (0), and each re-read of the halted address (1).
        std::vector<uint8_t> marks;
        for (int i = 0; i < r.cycles - 1; ++i) marks.insert(marks.end(), {0, 1});
        marks.push_back(0);
        EXPECT_EQ(fake.dma_marks, marks);
        // Dummy reads of the halted address, then the fetch, then the CPU's read.
        ASSERT_EQ(fake.accesses.size(), size_t(r.cycles + 1));
        for (int i = 0; i < r.cycles - 1; ++i) EXPECT_EQ(fake.accesses[i].address, HALTED_AT);
        EXPECT_EQ(fake.accesses[r.cycles - 1].address, 0xC000);
        EXPECT_EQ(apu.dmc_buffer, 0x99);
        EXPECT_EQ(apu.dmc_have_buffer, 1);
        EXPECT_EQ(apu.dmc_bytes, 4);
        EXPECT_EQ(apu.dmc_addr, 0xC001);
        EXPECT_EQ(apu.dmc_dma, 0);
    }
}

TEST(DmaDmc, AddressWrapsToTheCartridgeSpace) {
    fake_power_on(false);
    request_dmc(0xFFFF, 3);
    fake_read_cycle(HALTED_AT);
    EXPECT_EQ(apu.dmc_addr, 0x8000);
}

TEST(DmaDmc, LastByteStopsOrLoopsAndRaisesTheIrq) {
    struct row {
        uint8_t reg4010;
        uint8_t playing, irq;
        uint16_t bytes, addr;
    };
    const row rows[] = {
        {0x00, 0, 0, 0, 0xC101},  // stop quietly
        {0x80, 0, 1, 0, 0xC101},  // stop with the interrupt
        {0x40, 1, 0, 33, 0xC040},  // loop: restart from the sample address
    };
    for (const row& r : rows) {
        fake_power_on(false);
        apu_write_register(0x4010, r.reg4010);
        apu_write_register(0x4012, 0x01);  // $C040
        apu_write_register(0x4013, 0x02);  // 33 bytes
        request_dmc(0xC100, 1);
        fake_read_cycle(HALTED_AT);
        EXPECT_EQ(apu.dmc_playing, r.playing) << int(r.reg4010);
        EXPECT_EQ(apu.dmc_irq, r.irq) << int(r.reg4010);
        EXPECT_EQ(apu.dmc_bytes, r.bytes) << int(r.reg4010);
        EXPECT_EQ(apu.dmc_addr, r.addr) << int(r.reg4010);
    }
}

TEST(DmaDmc, WaitsWhileTheDmcIsNotPlaying) {
    fake_power_on(false);
    request_dmc(0xC000, 1);
    apu.dmc_playing = 0;
    EXPECT_EQ(fake_read_cycle(HALTED_AT), 0);
    EXPECT_EQ(apu.dmc_dma, 1);
}

TEST(DmaBoth, DmcFetchDuringOamCostsTheFetchAndARealignment) {
    for (uint8_t parity : {0, 1}) {
        fake_power_on(false);
        start_oam_with_first_parity(0x03, parity);
        ASSERT_EQ(apu.put, parity);
        fake.memory[0xC000] = 0x77;
        int cycles = 0;
        // Let the OAM DMA copy ten bytes, then raise the DMC request.
        hw.cpu_addr = HALTED_AT;
        hw.cpu_reading = 1;
        fake.accesses.clear();
        while (apu.oam_dma_index < 10) {
            ASSERT_TRUE(dma_wants_bus());
            dma_run();
            dma_clear_implicit_abort();
            apu_step();
            ++cycles;
        }
        request_dmc(0xC000, 5);
        bool saw_unaligned_after_fetch = false;
        while (dma_wants_bus()) {
            const bool had_dmc = apu.dmc_dma;
            dma_run();
            if (had_dmc && !apu.dmc_dma) saw_unaligned_after_fetch = apu.oam_dma_aligned == 0;
            dma_clear_implicit_abort();
            apu_step();
            ++cycles;
        }
        EXPECT_EQ(cycles, (parity ? 513 : 514) + 2) << "parity " << int(parity);
        EXPECT_TRUE(saw_unaligned_after_fetch);

        // Every OAM byte is still written once, in order, with its value.
        int next = 0;
        bool fetched = false;
        for (const fake_access& a : fake.accesses) {
            if (a.address == 0xC000) fetched = true;
            if (!a.write) continue;
            EXPECT_EQ(a.value, uint8_t(next ^ 0x5A));
            ++next;
        }
        EXPECT_EQ(next, 256);
        EXPECT_TRUE(fetched);
        EXPECT_EQ(apu.dmc_buffer, 0x77);
    }
}

TEST(DmaBus, WritesAreNeverTaken) {
    fake_power_on(false);
    start_oam(0x02);
    request_dmc(0xC000, 1);
    hw.cpu_reading = 0;
    EXPECT_FALSE(dma_wants_bus());
    hw.cpu_reading = 1;
    EXPECT_TRUE(dma_wants_bus());
}

TEST(DmaBus, ExtraLinesUseTheCycleCounterForParity) {
    for (uint64_t cycles : {0, 1}) {
        fake_power_on(false);
        start_oam(0x02);
        extra_lines.active = 1;
        hw.cycles = cycles;
        hw.cpu_addr = HALTED_AT;
        hw.cpu_reading = 1;
        dma_run();
        // Parity 0 makes the first cycle the halt cycle; parity 1 makes it the
        // alignment cycle. Either way it is a dummy read.
        EXPECT_EQ(apu.oam_dma_halt, 0);
        EXPECT_EQ(apu.oam_dma_first, 0);
        ASSERT_EQ(fake.accesses.size(), 1u);
        EXPECT_EQ(fake.accesses[0].address, HALTED_AT);
        hw.cycles += 1;
        dma_run();
        // The second cycle reads (parity 0) or is the alignment cycle (parity 1).
        const bool second_is_read = (cycles + 1) % 2 == 0;
        EXPECT_EQ(fake.accesses[1].address, second_is_read ? 0x0200 : HALTED_AT) << "cycles " << cycles;
    }
}

TEST(DmaDmc, ImplicitAbortTakesOneCycle) {
    fake_power_on(false);
    // The DMC stopped, but its output unit asked for one more fetch.
    apu.dmc_playing = 0;
    apu.dmc_dma = apu.dmc_dma_halt = 1;
    apu.implicit_abort = 1;
    if (apu.put) fake_cycle();
    fake.accesses.clear();
    EXPECT_EQ(fake_read_cycle(HALTED_AT), 1);
    EXPECT_EQ(apu.implicit_abort, 0);
    EXPECT_EQ(count_dummy_reads(), 2);
    EXPECT_EQ(fake_read_cycle(HALTED_AT), 0);
}

TEST(DmaDmc, ImplicitAbortWithoutARequestLeavesTheBusAlone) {
    // The output unit can carry the abort over while its request was blocked
    // by the cooldown; with nothing to fetch, the DMA must not take cycles
    // (nothing would ever end them).
    fake_power_on(false);
    apu.implicit_abort = 1;
    apu.dmc_dma = 0;
    hw.cpu_reading = 1;
    EXPECT_FALSE(dma_wants_bus());
    EXPECT_EQ(fake_read_cycle(HALTED_AT), 0);
}

TEST(DmaDmc, ImplicitAbortArmsOnlyAtTheCriticalTimerValues) {
    struct row {
        uint16_t timer;
        uint8_t put;
        uint8_t armed;
    };
    const row rows[] = {{10, 0, 1}, {8, 1, 1}, {10, 1, 0}, {8, 0, 0}, {12, 0, 0}};
    for (const row& r : rows) {
        fake_power_on(false);
        apu.put = r.put;
        apu.dmc_timer = r.timer;
        apu_write_register(0x4015, 0x10);
        EXPECT_EQ(apu.implicit_abort_armed, r.armed) << "timer " << r.timer << " put " << int(r.put);
    }
}

}  // namespace
