// The frame runner and dispatcher on the busy fixture cartridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/native/frame_runner.h"

namespace {

struct FrameRunner : testing::Test {
    void SetUp() override {
        std::ifstream in(RUNNER_BUSY_ROM, std::ios::binary);
        const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_TRUE(machine_load_cartridge(rom.data(), rom.size()));
        machine_power_on(0);
        dispatch_power_on();
        native_enabled = 1;
        native_stats = {};
        host_line_callback = nullptr;
        host_line_callback_line = -1;
        run_frame();  // the reset and the first frame
    }
    void TearDown() override {
        host_line_callback = nullptr;
        host_line_callback_line = -1;
    }
    uint64_t interpreted() const {
        return native_stats.interp_ram_cycles + native_stats.interp_rom_cycles + native_stats.interp_high_cycles +
               native_stats.interp_io_cycles;
    }
};

TEST_F(FrameRunner, EveryCycleLandsInAnInterpreterBucketWithoutNativeCode) {
    const uint64_t before = machine_cycles() - interpreted();
    const uint32_t frames = frame_counter;
    for (int i = 0; i < 5; ++i) run_frame();
    EXPECT_EQ(frame_counter, frames + 5);
    EXPECT_EQ(native_stats.native_cycles, 0u);
    EXPECT_EQ(machine_cycles() - interpreted(), before);  // reset cycles aside, all accounted
    EXPECT_GT(native_stats.interp_rom_cycles, 5u * 29000u);
}

int line_calls;
void count_line() { ++line_calls; }

TEST_F(FrameRunner, HostLineCallbackRunsOncePerFrameWithoutEndingIt) {
    line_calls = 0;
    host_line_callback = count_line;
    host_line_callback_line = 240;
    const uint64_t start = machine_cycles();
    run_frame();
    run_frame();
    EXPECT_EQ(line_calls, 2);
    const double cycles_per_frame = double(machine_cycles() - start) / 2;
    EXPECT_NEAR(cycles_per_frame, 29780.5, 2.0);  // the frames still run whole
}

TEST_F(FrameRunner, AJammedCpuBurnsCyclesUntilTheFrameEnds) {
    cpu.jammed = 1;
    const uint64_t start = machine_cycles();
    run_frame();
    EXPECT_NEAR(double(machine_cycles() - start), 29780.5, 2.0);
    EXPECT_EQ(run_until_return(0x1234, 0xFD), RUN_STOPPED);  // the end of the frame is tested first
    run_ctl.cpu_stop = 0;
    EXPECT_EQ(run_until_return(0x1234, 0xFD), RUN_JAMMED);
    cpu.jammed = 0;
}

// A routine in CPU RAM called the way an isolated call does: the return
// address is on the stack and the runner stops when PC and S come back.
void call_setup(std::initializer_list<uint8_t> code, uint16_t return_to) {
    uint16_t at = 0x0300;
    for (uint8_t b : code) hw.ram[at++] = b;
    const uint16_t pushed = uint16_t(return_to - 1);
    hw.ram[0x100 + cpu.s] = uint8_t(pushed >> 8);
    hw.ram[0x100 + uint8_t(cpu.s - 1)] = uint8_t(pushed);
    cpu.s = uint8_t(cpu.s - 2);
    cpu.pc = 0x0300;
    cpu.i = 1;  // keep the frame's NMI out of the way
    run_ctl.cpu_stop = 0;
}

TEST_F(FrameRunner, RunUntilReturnStopsAtTheCallerOrPastIt) {
    const uint8_t s = cpu.s;
    call_setup({0xA9, 0x42, 0x60}, 0x8123);  // LDA #$42; RTS
    EXPECT_EQ(run_until_return(0x8123, s), RUN_RETURNED);
    EXPECT_EQ(cpu.a, 0x42);
    EXPECT_EQ(cpu.s, s);

    cpu.s = s;
    call_setup({0x68, 0x68, 0x60}, 0x8123);  // PLA; PLA; RTS: returns past its caller
    EXPECT_EQ(run_until_return(0x8123, s), RUN_PAST_CALLER);
}

TEST_F(FrameRunner, MissCountersCountInterpretedStarts) {
    ASSERT_TRUE(miss_counters_allocate());
    EXPECT_EQ(miss_counter_count(), 8u * 32768u);  // 32 KB of PRG: eight 4 KB chunks
    run_frame();
    uint64_t starts = 0;
    for (uint64_t i = 0; i < miss_counter_count(); ++i) starts += miss_counters.rom_starts[i];
    EXPECT_GT(starts, 1000u);
    uint32_t chunk = 0;
    uint16_t address = 0;
    miss_index_split((3u << 15) | 0x1234, &chunk, &address);
    EXPECT_EQ(chunk, 3u);
    EXPECT_EQ(address, 0x9234);
    std::free(miss_counters.rom_starts);
    std::free(miss_counters.ram_starts);
    std::free(miss_counters.opcode_sets);
    miss_counters = {};
}

// A 48 KB image sits in a 64 KB buffer. Mapper 180 switches its upper bank
// to the fourth 16 KB, past the image, where the code then runs: its 4 KB
// chunk (12) must still have counters.
TEST(MissCounters, CoverTheWholePowerOfTwoBufferOfA48KbImage) {
    std::vector<uint8_t> image(16 + 3 * 16384, 0xEA);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 3, 0, 0x40, 0xB0};
    std::copy(std::begin(header), std::end(header), image.begin());
    // $8000: LDA #3; STA $8008 (holds $FF, so the bus conflict keeps 3); JMP $C000
    const uint8_t code[] = {0xA9, 0x03, 0x8D, 0x08, 0x80, 0x4C, 0x00, 0xC0, 0xFF};
    std::copy(std::begin(code), std::end(code), image.begin() + 16);
    for (int bank = 0; bank < 3; ++bank)
        for (int v = 0; v < 6; v += 2) {   // NMI, reset and IRQ to $8000 in every bank
            image[size_t(16 + bank * 16384 + 0x3FFA + v)] = 0x00;
            image[size_t(16 + bank * 16384 + 0x3FFB + v)] = 0x80;
        }
    ASSERT_TRUE(machine_load_cartridge(image.data(), image.size()));
    machine_power_on(0);
    dispatch_power_on();
    native_enabled = 0;
    ASSERT_TRUE(miss_counters_allocate());
    run_frame();
    const uint64_t index = (12u << 15) | 0x4000;   // chunk 12, $C000
    ASSERT_GT(miss_counter_count(), index);
    EXPECT_GE(miss_counters.rom_starts[index], 1u);
    std::free(miss_counters.rom_starts);
    std::free(miss_counters.ram_starts);
    std::free(miss_counters.opcode_sets);
    miss_counters = {};
    native_enabled = 1;
}

TEST_F(FrameRunner, RegisterSnapshotPacksTheFlags) {
    cpu.n = cpu.v = cpu.d = cpu.i = cpu.z = cpu.c = 1;
    cpu_regs_snapshot_rec r;
    cpu_regs_snapshot(&r);
    EXPECT_EQ(r.p, 0xCF);  // bits 5 and 4 clear
    cpu.n = cpu.v = cpu.d = cpu.z = cpu.c = 0;
    cpu_regs_snapshot(&r);
    EXPECT_EQ(r.p, 0x04);
}

}  // namespace

// The interpreter's own loop adds the cycles of a stretch of instructions in
// one bucket at once. With code alternating between RAM (a loop) and ROM (the
// NMI handler that interrupts it every frame) the buckets come out as the one
// instruction at a time path has them, which the loop leaves to while miss
// counters count.
TEST_F(FrameRunner, InterpreterLoopFillsTheBucketsAsOneInstructionAtATime) {
    auto run = [this](bool one_at_a_time) {
        SetUp();
        native_enabled = 0;
        for (int i = 0; i < 3; ++i) run_frame();  // past the start-up, NMI on
        const uint8_t loop[] = {0xE6, 0x10, 0xA5, 0x10, 0x4C, 0x00, 0x03};  // INC $10; LDA $10; JMP $0300
        std::copy(std::begin(loop), std::end(loop), &hw.ram[0x300]);
        cpu.pc = 0x0300;
        if (one_at_a_time) {
            EXPECT_TRUE(miss_counters_allocate());
        }
        native_stats = {};
        for (int i = 0; i < 3; ++i) run_frame();
        std::free(miss_counters.rom_starts);
        std::free(miss_counters.ram_starts);
        std::free(miss_counters.opcode_sets);
        miss_counters = {};
        return native_stats;
    };
    const native_stats_rec loop = run(false);
    const native_stats_rec single = run(true);
    EXPECT_GT(loop.interp_ram_cycles, 0u);
    EXPECT_GT(loop.interp_rom_cycles, 0u);
    EXPECT_EQ(loop.interp_ram_cycles, single.interp_ram_cycles);
    EXPECT_EQ(loop.interp_rom_cycles, single.interp_rom_cycles);
    EXPECT_EQ(loop.interp_high_cycles, single.interp_high_cycles);
    EXPECT_EQ(loop.interp_io_cycles, single.interp_io_cycles);
    EXPECT_EQ(loop.ram_insns_interpreted, single.ram_insns_interpreted);
}
