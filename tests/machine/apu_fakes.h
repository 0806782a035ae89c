// Stand-ins for the APU's and DMA's collaborators (the board and the bus), so
// the unit tests can drive apu_step and dma_run directly and see every access.
#pragma once

#include <cstdint>
#include <vector>

struct fake_access {
    uint16_t address;
    uint8_t value;
    bool write;
};

struct fake_world {
    bool board_irq = false;
    bool famicom_default = false;
    double board_audio = 0.0;
    uint8_t memory[0x10000] = {};
    std::vector<fake_access> accesses;
    std::vector<uint8_t> dma_marks;  // trace_mark_dma kinds, while trace_on is set
};
extern fake_world fake;

// A fresh world and a freshly powered APU, as machine_power_on leaves it (one
// apu_step already run), with audio output on at 48 kHz or off.
void fake_power_on(bool audio, bool pal = false);

// One CPU cycle as the bus runs it around the APU: the IRQ line update
// inside the cycle, then the step at tick 0 of the next cycle.
void fake_cycle();
void fake_cycles(int count);

// One CPU read cycle of address with DMA: the bus hands whole cycles to the
// DMA first. Returns the number of cycles the DMA took.
int fake_read_cycle(uint16_t address);
