// board_irq.h - the boards' own IRQ counters: every board counter but MMC5's
// and the Disk System's. Each keeps its state in board_regs and drives
// cart.regs.irq_out, which cart_irq_line returns.
//
// Three kinds of clock: PPU A12 rises seen through cart_ppu_addr_watch and a
// filter of 3 CPU cycles (MMC3 family, TC0690, RAMBO-1), M2 once per CPU cycle
// through cart_m2_clock, and M2 divided by 341/3 (the VRC scanline mode).
// The board decoders call the register entry points below with the write
// they decoded; nothing here decides which board answers at which address
// beyond what each entry point states.
//
// Counters armed by a write (VRC, VRC3, Bandai, NTDEC 2722) store
// cycle_mark = cycle + 1 and do not step in that next cycle, so a counter
// never moves in the cycle of the write that armed it.
#pragma once

#include <cstdint>

// Clocks, called by the framework.
void irq_m2_clock();                         // one CPU cycle for the counter of cart.mapper
void irq_ppu_watch(uint16_t ppu_address);    // the A12 counters (4, 118, 119, 48, 64, 158)
bool irq_a12_rise(uint16_t ppu_address);     // the A12 filter: true on a rise that counts

// MMC3 (4, 118, 119) and TC0690 (48).
void mmc3_irq_write(uint16_t address, uint8_t value);    // $C000-$FFFF, decoded by A & $E001
void tc0690_irq_write(uint16_t address, uint8_t value);  // $C000-$C003, decoded by A & $E003
void mmc3_irq_clock();                                   // one counted A12 rise

// RAMBO-1 (64, 158).
void rambo1_irq_write(uint16_t address, uint8_t value);  // $C000-$FFFF, decoded by A & $E001
void rambo1_clock_counter(uint8_t delay);                // one counter clock; delay: cycles until irq_out

// Konami VRC4, VRC6, VRC7 (21, 23, 25 as VRC4, 24, 26, 85).
void vrc_irq_latch(uint8_t value);                     // VRC6, VRC7: the whole latch
void vrc_irq_latch_nibble(bool high, uint8_t value);   // VRC4: one nibble of the latch
void vrc_irq_control(uint8_t value);
void vrc_irq_acknowledge();

// The 16-bit cycle counters.
void vrc3_irq_write(uint16_t address, uint8_t value);       // 73: $8000-$DFFF
void fme7_irq_write(uint8_t command, uint8_t value);        // 69: commands 13 (control), 14, 15 (counter)
void bandai_irq_write(uint16_t address, uint8_t value);     // 16, 153, 157, 159: registers $xxxA-$xxxC
void n163_irq_write(uint16_t address, uint8_t value);       // 19: $5000-$5FFF
uint8_t n163_irq_read(uint16_t address);                    // 19: $5000-$5FFF
void ss88006_irq_write(uint16_t address, uint8_t value);    // 18: $E000-$E003, $F000, $F001 (A & $F003)
void h3001_irq_write(int reg, uint8_t value);               // 65: reg 3..6 of $9003-$9006
void sunsoft3_irq_write(uint16_t address, uint8_t value);   // 67: $8000-$87FF, $C800-$CFFF, $D800-$DFFF
void ntdec2722_irq_write(uint16_t address, uint8_t value);  // 40: $8000-$BFFF
