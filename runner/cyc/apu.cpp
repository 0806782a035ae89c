// APU: channels, frame counter, $4015 and the controller ports.
#include "runner/cyc/apu.h"

#include "runner/cyc/cart.h"
#include "runner/cyc/machine_state.h"

// Not yet modelled: no channel runs; the IRQ line carries only the board.
void apu_power_on() {}
void apu_step() {}
void apu_update_irq_line() { hw.irq_line = cart_irq_line() ? 1 : 0; }
uint8_t apu_read_status() { return hw.internal_bus; }
uint8_t apu_read_controller(int) { return 0; }
void apu_write_register(uint16_t, uint8_t) {}
