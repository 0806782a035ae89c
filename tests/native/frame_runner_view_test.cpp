// The frame runner's interpreter loop hands a RAM view its entry: a loop in
// RAM whose jump back is a view, on a cartridge of no-operation code, runs
// the view at every pass and the interpreter for the rest. And it sees a
// switch between RAM and ROM under the code it is running.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/native_tables.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/runner_ramview.h"

// This test brings its own generated set: one view, the JMP $0300 at $0305.
namespace {
constexpr uint16_t LOOP = 0x0300;
constexpr uint16_t JUMP = 0x0305;
const uint16_t view_entries[] = {JUMP};
const ram_view_run view_runs[] = {{JUMP, 3}};
const uint8_t view_bytes[] = {0x4C, 0x00, 0x03};

uint64_t view_passes;

void view_jump_back() {
    view_passes++;
    if (cpu_insn_begin_known2(JUMP, 0x4C, 0x00, 0, 0x03, CPU_POLL | CPU_LAST)) {
        cpu.pc = JUMP;
        cpu_interrupt(false);
        return;
    }
    cpu.pc = LOOP;
}

const ram_view view = {view_jump_back, view_entries, view_runs, view_bytes, 1, 1, 1, 0, 0};
const ram_view* const views[] = {&view};
}  // namespace

const rom_native_page rom_native_pages[ROM_NATIVE_PAGE_COUNT] = {};
const uint32_t rom_native_page_count = ROM_NATIVE_PAGE_COUNT;
const ram_view* const* ram_view_table = views;
const uint32_t ram_view_table_count = 1;
const hook_site* const hook_site_table = nullptr;
const uint32_t hook_site_table_count = 0;

namespace {

// NROM with 16 KB of NOPs: reset jumps to the loop in RAM, NMI and IRQ return.
std::vector<uint8_t> nop_cartridge() {
    std::vector<uint8_t> image(16 + 0x4000 + 0x2000, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1};
    std::copy(header, header + 16, image.begin());
    uint8_t* prg = &image[16];
    std::fill(prg, prg + 0x4000, 0xEA);
    const uint8_t reset[] = {0x4C, uint8_t(LOOP), uint8_t(LOOP >> 8), 0x40};  // JMP $0300; RTI
    std::copy(reset, reset + 4, prg);
    const uint8_t vectors[] = {0x03, 0xC0, 0x00, 0xC0, 0x03, 0xC0};  // NMI $C003, reset $C000, IRQ $C003
    std::copy(vectors, vectors + 6, prg + 0x3FFA);
    return image;
}

TEST(FrameRunnerViews, TheInterpreterLoopStopsAtAViewEntry) {
    const std::vector<uint8_t> image = nop_cartridge();
    ASSERT_TRUE(machine_load_cartridge(image.data(), image.size()));
    machine_power_on(0);
    dispatch_power_on();
    const uint8_t loop[] = {0xE8, 0xEA, 0xEA, 0xEA, 0xEA, 0x4C, 0x00, 0x03};  // INX; NOP x4; JMP $0300
    std::copy(loop, loop + sizeof loop, &hw.ram[LOOP]);
    native_enabled = 1;
    native_stats = {};
    view_passes = 0;
    for (int i = 0; i < 3; ++i) run_frame();
    // A pass is 13 cycles: INX and the NOPs interpreted (10), the jump the
    // view's (3); three frames hold about 6,870 of them.
    EXPECT_GT(view_passes, 6500u);
    EXPECT_EQ(native_stats.view_entries, view_passes);
    EXPECT_EQ(native_stats.view_cycles, 3 * view_passes);
    EXPECT_GE(native_stats.interp_ram_cycles, 10 * view_passes);
    EXPECT_LT(native_stats.interp_ram_cycles, 10 * view_passes + 13);
}

// MMC5 with 8 KB of PRG RAM: reset (in the fixed last bank) maps the RAM at
// $8000, copies a stub there and jumps to it; the stub maps ROM bank 0 in its
// place, and the code after it, in the same 4 KB, is that bank's endless loop.
std::vector<uint8_t> switching_cartridge() {
    constexpr size_t PRG = 0x8000, CHR = 0x2000;
    std::vector<uint8_t> image(16 + PRG + CHR, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0x50, 0x08, 0, 0, 0x07};  // NES 2.0, 8 KB PRG RAM
    std::copy(header, header + 16, image.begin());
    uint8_t* bank0 = &image[16];
    const uint8_t loop[] = {0x4C, 0x05, 0x80};  // $8005: JMP $8005
    std::copy(loop, loop + sizeof loop, bank0 + 5);
    uint8_t* last = &image[16 + 3 * 0x2000];
    const uint8_t reset[] = {
        0xA9, 0x02, 0x8D, 0x02, 0x51,        // $E000: LDA #2; STA $5102
        0xA9, 0x01, 0x8D, 0x03, 0x51,        // LDA #1; STA $5103: RAM writable
        0xA9, 0x00, 0x8D, 0x14, 0x51,        // LDA #0; STA $5114: RAM page 0 at $8000
        0xA2, 0x00,                          // LDX #0
        0xBD, 0x20, 0xE0, 0x9D, 0x00, 0x80,  // $E011: LDA $E020,X; STA $8000,X
        0xE8, 0xE0, 0x05, 0xD0, 0xF5,        // INX; CPX #5; BNE $E011
        0x4C, 0x00, 0x80,                    // JMP $8000
        0x40,                                // $E01F: RTI
        0xA9, 0x80, 0x8D, 0x14, 0x51,        // $E020, the stub: LDA #$80; STA $5114: ROM bank 0
    };
    std::copy(reset, reset + sizeof reset, last);
    const uint8_t vectors[] = {0x1F, 0xE0, 0x00, 0xE0, 0x1F, 0xE0};
    std::copy(vectors, vectors + 6, last + 0x1FFA);
    return image;
}

TEST(FrameRunnerViews, TheInterpreterLoopSeesRamTurnToRomUnderItsCode) {
    const std::vector<uint8_t> image = switching_cartridge();
    ASSERT_TRUE(machine_load_cartridge(image.data(), image.size()));
    machine_power_on(0);
    dispatch_power_on();
    native_enabled = 0;
    native_stats = {};
    for (int i = 0; i < 2; ++i) run_frame();
    ASSERT_EQ(cpu.pc, 0x8005) << "the loop in ROM bank 0 runs";
    // Only the stub's two instructions ran from RAM at $8000.
    EXPECT_EQ(native_stats.interp_high_cycles, 6u);
    EXPECT_GT(native_stats.interp_rom_cycles, 50000u);
}

}  // namespace

