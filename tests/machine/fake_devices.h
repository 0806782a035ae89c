// fake_devices.h - recording stand-ins for the PPU, APU, DMA, board, disk,
// event ring and trace entry points, linked by seam with bus.cpp and
// machine.cpp. Every call is logged with the master-clock tick it saw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum fake_kind : uint8_t {
    FK_PHASE_A, FK_PHASE_B, FK_PPU_READ, FK_PPU_WRITE, FK_PPU_POWER_ON, FK_PALETTE_BUILD,
    FK_APU_STEP, FK_APU_IRQ, FK_APU_STATUS, FK_APU_CONTROLLER, FK_APU_WRITE, FK_APU_POWER_ON,
    FK_DMA_RUN, FK_DMA_CLEAR_ABORT,
    FK_CART_M2, FK_CART_DISK_TICK, FK_CART_READ, FK_CART_WRITE, FK_CART_SIDE_EFFECTS, FK_CART_RESET,
    FK_FDS_LOAD, FK_NMI_LINE, FK_EVENT_RING_RESET, FK_TRACE_ACCESS, FK_TRACE_END_CYCLE,
    FK_PPU_CATCH_UP,
};

struct fake_call {
    fake_kind kind;
    uint8_t tick;  // hw.tick when the call was made
    uint32_t a;    // address, port, level or flag, by kind
    uint32_t b;    // value, by kind
};

// What the fakes answer. fake_reset restores these defaults.
struct fake_config {
    uint8_t ppu_read_value = 0;
    int ppu_read_ticks = 0;        // a register read first runs this many ticks, like the real port
    uint8_t apu_status = 0;
    uint8_t controller_bit[2] = {0, 0};
    int dma_cycles = 0;            // cycles DMA still wants to take
    uint16_t dma_address = 0;      // what each stolen cycle reads
    bool oam_active = false;
    bool cart_drives = false;
    uint8_t cart_value = 0;
    bool default_famicom = false;
    bool fds_load_ok = false;
    uint32_t horizon_after_catch_up = 1u << 30;  // what a catch-up leaves ppu_horizon at
};

extern std::vector<fake_call> fake_log;
extern fake_config fake;

void fake_reset();
size_t fake_count(fake_kind kind);
std::vector<fake_kind> fake_kinds();  // the log's kinds in call order
