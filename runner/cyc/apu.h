// apu.h - the APU as the bus sees it: one step per CPU cycle, the IRQ line,
// $4000-$4017 and the controller ports.
#pragma once

#include <cstdint>

void apu_power_on();
void apu_step();                                   // once per CPU cycle at tick 0
void apu_update_irq_line();                        // hw.irq_line = board | DMC | frame IRQ
uint8_t apu_read_status();                         // $4015; also sets hw.internal_bus
uint8_t apu_read_controller(int port);             // next serial bit in bit 0, clocking the register
void apu_write_register(uint16_t address, uint8_t value);  // $4000-$4017
