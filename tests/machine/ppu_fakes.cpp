// Fakes of the board hooks and the master clock for the PPU unit tests.
#include "tests/machine/ppu_fakes.h"

#include <cstring>

#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"

ppu_fake_board fake_board;

// --- board hooks ---------------------------------------------------------

uint8_t cart_chr_read(uint16_t pattern_address) { return fake_board.chr[pattern_address & 0x1FFF]; }
void cart_chr_write(uint16_t pattern_address, uint8_t value) {
    if (cart.chr_writable[(pattern_address >> 10) & 7]) fake_board.chr[pattern_address & 0x1FFF] = value;
}
uint16_t cart_nametable_offset(uint16_t ppu_address) { return ppu_address & 0x0400; }
bool cart_nametable_read(uint16_t, bool, uint8_t*) { return false; }
bool cart_nametable_write(uint16_t, uint8_t) { return false; }
// The fake's patterns live outside cart.chr, so the PPU must ask the hook.
bool cart_ppu_reads_plain() { return false; }
void cart_ppu_addr_watch(uint16_t) { fake_board.addr_watch_calls++; }
void cart_ppu_read_end(uint8_t read_strobe) {
    if (!read_strobe) fake_board.read_end_low++;
}
void cart_ppudata_read() { fake_board.ppudata_reads++; }

// --- master clock --------------------------------------------------------

namespace {

void tick_work(int t) {
    if (t == 4) {
        // The real bus samples NMI here; the unit tests read the PPU fields.
    }
    const int phase = (t + hw.align) & 3;
    if (phase == 0) ppu_phase_a();
    if (phase == 2) ppu_phase_b();
}

}  // namespace

void bus_run_ticks(int count) {
    for (int i = 0; i < count; i++) tick_work(hw.tick++);
}

void zapper_sense_light(int, int, uint16_t) {}

void fake_machine_reset(uint8_t align, bool pal) {
    std::memset(&fake_board, 0, sizeof fake_board);
    std::memset(&cart, 0, sizeof cart);
    std::memset(&hw, 0, sizeof hw);
    std::memset(&run_ctl, 0, sizeof run_ctl);
    std::memset(&extra_lines, 0, sizeof extra_lines);
    std::memset(&zapper, 0, sizeof zapper);
    region.pal = pal;
    region.phase = 0;
    hw.align = align & 3;
    cart.mirroring = MIRROR_VERTICAL;
    cart.chr_is_ram = 1;
    std::memset(cart.chr_writable, 1, sizeof cart.chr_writable);
    host_line_callback_line = -1;
    ppu_power_on();
    hw.tick = 1;
}

void fake_dot() {
    ppu_phase_a();
    ppu_phase_b();
}

void fake_dots(long count) {
    for (long i = 0; i < count; i++) fake_dot();
}

void fake_run_to(uint16_t line, uint16_t dot) {
    // Bounded: two frames at most.
    for (long i = 0; i < 2L * 312 * 341; i++) {
        ppu_phase_a();
        if (ppu.st.scanline == line && ppu.st.dot == dot) return;
        ppu_phase_b();
    }
}

// Ticks 1..11, the access point, then tick 0 of the next cycle (NTSC).
static void cycle_begin() {
    while (hw.tick < 12) tick_work(hw.tick++);
    hw.tick = 0;
}
static void cycle_end() { tick_work(hw.tick++); }

void fake_cycle() {
    cycle_begin();
    cycle_end();
}

uint8_t fake_cpu_read(uint16_t address) {
    cycle_begin();
    const uint8_t value = ppu_read_register(address);
    hw.data_bus = value;
    cycle_end();
    return value;
}

void fake_cpu_write(uint16_t address, uint8_t value) {
    cycle_begin();
    ppu_write_register(address, value);
    hw.data_bus = value;
    cycle_end();
}
