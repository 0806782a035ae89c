// Recording fakes of the bus's and the power-on's collaborators.
#include "tests/machine/fake_devices.h"

#include <cstdlib>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/dma.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/palette.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/trace.h"

std::vector<fake_call> fake_log;
fake_config fake;

void fake_reset() {
    fake_log.clear();
    fake = fake_config{};
}

size_t fake_count(fake_kind kind) {
    size_t n = 0;
    for (const fake_call& c : fake_log) n += c.kind == kind;
    return n;
}

std::vector<fake_kind> fake_kinds() {
    std::vector<fake_kind> kinds;
    for (const fake_call& c : fake_log) kinds.push_back(c.kind);
    return kinds;
}

static void note(fake_kind kind, uint32_t a = 0, uint32_t b = 0) { fake_log.push_back({kind, hw.tick, a, b}); }

// PPU
ppu_frame ppu_picture;
uint32_t rgb_palette[512];
void ppu_power_on() { note(FK_PPU_POWER_ON); }
void ppu_phase_a() { note(FK_PHASE_A); }
void ppu_phase_b() { note(FK_PHASE_B); }
uint8_t ppu_read_register(uint16_t address) {
    note(FK_PPU_READ, address);
    if (fake.ppu_read_ticks) bus_run_ticks(fake.ppu_read_ticks);
    return fake.ppu_read_value;
}
// Every $2002 read goes through the port, so the bus's calls stay in the log.
bool ppu_read_status_ahead(uint32_t, uint8_t*) { return false; }
void ppu_status_window_drop() {}
void ppu_write_register(uint16_t address, uint8_t value) { note(FK_PPU_WRITE, address, value); }
void ppu_build_palette() { note(FK_PALETTE_BUILD); }
// Unless a test lets it run behind, the fake records each half-dot as the
// clock reaches it; behind, it records each catch-up with the count it took.
uint8_t ppu_behind;
uint32_t ppu_pending;
uint32_t ppu_horizon = 1;
void ppu_catch_up() {
    if (!ppu_behind) return;
    note(FK_PPU_CATCH_UP, ppu_pending);
    ppu_pending = 0;
    ppu_horizon = fake.horizon_after_catch_up;
}

// APU
void apu_power_on() { note(FK_APU_POWER_ON); }
void apu_step() { note(FK_APU_STEP); }
// The horizon stays 1, so every clock the bus gives is one recorded step.
apu_lazy_clock apu_lazy = {0, 1};
uint8_t apu_reference_step;
void apu_run_owed() {
    apu_lazy.owed = 0;
    apu_step();
}
void apu_sync() {}
// The mark stays set, so every cycle records its IRQ sample.
uint8_t apu_irq_dirty = 1;
void apu_update_irq_line() { note(FK_APU_IRQ); }
// Nor does a sample ever go without.
bool apu_irq_line_stands() { return false; }
uint8_t apu_read_status() {
    note(FK_APU_STATUS);
    hw.internal_bus = fake.apu_status;
    return fake.apu_status;
}
uint8_t apu_read_controller(int port) {
    note(FK_APU_CONTROLLER, static_cast<uint32_t>(port));
    return fake.controller_bit[port & 1];
}
void apu_write_register(uint16_t address, uint8_t value) { note(FK_APU_WRITE, address, value); }

// DMA
bool dma_wants_bus() { return fake.dma_cycles > 0; }
void dma_run() {
    note(FK_DMA_RUN, fake.dma_address);
    fake.dma_cycles -= 1;
    bus_read(fake.dma_address);
}
void dma_clear_implicit_abort() { note(FK_DMA_CLEAR_ABORT); }
bool dma_oam_active() { return fake.oam_active; }
bool dma_idle() { return fake.dma_cycles == 0 && !fake.oam_active; }

// Board and disk
void cart_reset() { note(FK_CART_RESET); }
uint8_t* cart_buffer_new(size_t size) { return static_cast<uint8_t*>(std::calloc(size, 1)); }
void cart_buffer_free(uint8_t* buffer) { std::free(buffer); }
bool cart_cpu_read(uint16_t address, uint8_t* value) {
    note(FK_CART_READ, address, *value);
    if (fake.cart_drives) *value = fake.cart_value;
    return fake.cart_drives;
}
void cart_cpu_write(uint16_t address, uint8_t value) { note(FK_CART_WRITE, address, value); }
void cart_read_side_effects(uint16_t address, uint8_t value) { note(FK_CART_SIDE_EFFECTS, address, value); }
void cart_m2_clock() { note(FK_CART_M2); }
void cart_disk_tick() { note(FK_CART_DISK_TICK); }
// The disk clock is a recorded call every cycle: no quiet run on the Disk System.
fds_lazy_clock fds_lazy = {0, 1};
bool cart_default_output_stage() { return fake.default_famicom; }
bool fds_load_disk(const uint8_t*, size_t size, const fds_load_options*) {
    note(FK_FDS_LOAD, static_cast<uint32_t>(size));
    return fake.fds_load_ok;
}

// CPU input, event ring, trace
void cpu_set_nmi_line(uint8_t level) { note(FK_NMI_LINE, level); }
void event_ring_reset() { note(FK_EVENT_RING_RESET); }
uint8_t trace_on;
void trace_instruction(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void trace_latch_access(uint16_t address, uint8_t value, bool write) { note(FK_TRACE_ACCESS, address, value | (write ? 0x100u : 0)); }
void trace_end_cycle(bool last, uint8_t data_bus) { note(FK_TRACE_END_CYCLE, last, data_bus); }
