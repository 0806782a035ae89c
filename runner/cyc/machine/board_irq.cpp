// board_irq.cpp - the boards' IRQ counters.
//
// Index
//   [SECTION] A12 counters: filter, MMC3, TC0690, RAMBO-1
//   [SECTION] Konami VRC scanline and cycle counters
//   [SECTION] 16-bit cycle counters
//   [SECTION] Clocks
#include "runner/cyc/machine/board_irq.h"

#include <cstdio>
#include <cstdlib>

#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/trace.h"

namespace {

// Short handle for the one board_regs every counter in this file shares; only one board's counter
// is live at a time, picked by cart.mapper in the clock dispatchers.
board_regs& R() { return cart.regs; }

// Marks the cycle after the write; arming_cycle() is true for exactly that one value of hw.cycles,
// and the armed counters' M2 handlers return early there.
void arm_cycle_mark() { cart.regs.cycle_mark = hw.cycles + 1; }
bool arming_cycle() { return hw.cycles == cart.regs.cycle_mark; }

constexpr uint8_t TC0690_IRQ_DELAY = 22;  // CPU cycles from the counter's zero to the IRQ on Taito's chip
// With vrc_m2 taking 3 per cycle and adding 338 on a step, a start of 341 gives steps after 114,
// 114 and 113 cycles: 341 cycles for every three scanlines.
constexpr int16_t VRC_PRESCALER_START = 341;
// ntdec2722_m2 counts from 0 up to this value, raises the IRQ on reaching it and then holds there
// until a $8000-$9FFF write clears it.
constexpr uint16_t NTDEC2722_PERIOD = 4096;

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] A12 counters: filter, MMC3, TC0690, RAMBO-1
//-----------------------------------------------------------------------------

// A rise counts only after A12 has been low for 3 CPU cycles: the sprite
// fetches at $1000 right after background fetches at $1000 do not clock.
bool irq_a12_rise(uint16_t ppu_address) {
    board_regs& r = R();
    // A low address only records the moment A12 fell; the timestamp is taken at the high-to-low
    // change, so a long low run still counts from its start.
    if (!(ppu_address & 0x1000)) {
        if (r.a12) {
            r.a12_low_cycle = hw.cycles;
            r.a12 = 0;
        }
        return false;
    }
    // Further high addresses are not rises, so each high run yields at most one clock.
    if (r.a12) return false;
    r.a12 = 1;
    return hw.cycles - r.a12_low_cycle >= 3;
}

void mmc3_irq_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    switch (address & 0xE001) {
    case 0xC000: r.irq_latch = value; break;
    // The counter is zeroed and the reload flag set, so the next counted rise loads the latch
    // instead of decrementing.
    case 0xC001: r.irq_counter = 0, r.irq_reload = 1; break;
    // Disabling also acknowledges: irq_out drops at once.
    case 0xE000: r.irq_enable = 0, r.irq_out = 0; break;
    case 0xE001: r.irq_enable = 1; break;
    default: break;
    }
}

void tc0690_irq_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    switch (address & 0xE003) {
    // The latch is stored inverted: writing $FE gives a latch of 1.
    case 0xC000: r.irq_latch = uint8_t(value ^ 0xFF); break;
    case 0xC001: r.irq_counter = 0, r.irq_reload = 1; break;
    case 0xC002: r.irq_enable = 1; break;
    // r.latch is TC0690's IRQ delay countdown, so disabling also cancels a delay already running.
    case 0xC003: r.irq_enable = 0, r.irq_out = 0, r.latch = 0; break;
    default: break;
    }
}

// Looked up once, at the first counted rise.
static bool mmc3_trace_wanted() {
    // -1 means not looked up yet; afterwards 0 or 1, so the environment is read only once.
    static int wanted = -1;
    if (wanted < 0) wanted = std::getenv("CYC_MMC3_TRACE") != nullptr;
    return wanted != 0;
}

void mmc3_irq_clock() {
    board_regs& r = R();
    // A zero counter or a pending reload loads the latch, otherwise it decrements; with latch 0
    // the counter stays 0 and every counted rise fires while enabled.
    if (r.irq_counter == 0 || r.irq_reload)
        r.irq_counter = r.irq_latch;
    else
        --r.irq_counter;
    if (r.irq_counter == 0 && r.irq_enable) {
        // TC0690 does not raise at once: it starts the 22-cycle countdown in r.latch, unless one
        // is already running or the IRQ is already out.
        if (cart.mapper != 48)
            r.irq_out = 1;
        else if (r.latch == 0 && !r.irq_out)
            r.latch = TC0690_IRQ_DELAY;
    }
    // The reload flag is one-shot; it is cleared whether or not it was used.
    r.irq_reload = 0;
    if (mmc3_trace_wanted())
        std::fprintf(stderr, "MMC3 clk tc=%u sl=%u dot=%u ctr=%02X out=%u vbus=%04X\n", trace_cycle, ppu.st.scanline,
                     ppu.st.dot, r.irq_counter, r.irq_out, ppu.st.vbus);
}

void rambo1_irq_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    switch (address & 0xE001) {
    case 0xC000: r.irq_latch = value; break;
    // Besides requesting a reload, this picks the clock (bit 0: 1 = CPU cycles, 0 = A12) and
    // restarts the divide-by-4 prescaler.
    case 0xC001:
        r.irq_reload = 1;
        r.rambo1.cycle_mode = value & 1;
        r.rambo1.prescaler = 0;
        break;
    // Disabling also cancels a delayed IRQ still counting down in rambo1_m2.
    case 0xE000: r.irq_enable = 0, r.irq_out = 0, r.rambo1.irq_delay = 0; break;
    case 0xE001: r.irq_enable = 1; break;
    default: break;
    }
}

// A reload with a nonzero latch loads latch | 1: with latch 4 the counter
// starts at 5.
void rambo1_clock_counter(uint8_t delay) {
    board_regs& r = R();
    // Without a reload, a zero counter loads the plain latch (no | 1).
    if (r.irq_reload)
        r.irq_counter = r.irq_latch ? uint8_t(r.irq_latch | 1) : 0;
    else
        r.irq_counter = r.irq_counter ? uint8_t(r.irq_counter - 1) : r.irq_latch;
    r.irq_reload = 0;
    // Only starts a delay when none is pending and irq_out is clear, so repeated zero clocks do
    // not restart it; rambo1_m2 raises irq_out when it runs out.
    if (r.irq_counter == 0 && r.irq_enable && r.rambo1.irq_delay == 0 && !r.irq_out) r.rambo1.irq_delay = delay;
}

static void rambo1_m2() {
    board_regs& r = R();
    // The delay is counted before the prescaler step, so a delay of 1 set by this cycle's counter
    // clock fires on the next M2 call, not this one.
    if (r.rambo1.irq_delay && --r.rambo1.irq_delay == 0) r.irq_out = 1;
    if (!r.rambo1.cycle_mode) return;
    // The prescaler wraps 0..3; after a $C001 write resets it, the fourth M2 call clocks the
    // counter.
    r.rambo1.prescaler = uint8_t((r.rambo1.prescaler + 1) & 3);
    if (r.rambo1.prescaler == 0) rambo1_clock_counter(1);
}

static void tc0690_m2() {
    board_regs& r = R();
    // A countdown of 22 set by mmc3_irq_clock raises irq_out on the 22nd call.
    if (r.latch && --r.latch == 0) r.irq_out = 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Konami VRC scanline and cycle counters
//-----------------------------------------------------------------------------

void vrc_irq_latch(uint8_t value) { R().irq_latch = value; }

void vrc_irq_latch_nibble(bool high, uint8_t value) {
    board_regs& r = R();
    // The uint8_t cast drops the value's high bits: latch $A5 with high nibble 3 becomes $35.
    if (high)
        r.irq_latch = uint8_t((r.irq_latch & 0x0F) | (value << 4));
    else
        r.irq_latch = uint8_t((r.irq_latch & 0xF0) | (value & 0x0F));
}

void vrc_irq_control(uint8_t value) {
    board_regs& r = R();
    r.irq_out = 0;
    // Bit 0 is the enable restored by vrc_irq_acknowledge, bit 1 the enable now, bit 2 selects
    // cycle mode (no prescaler) in vrc_m2.
    r.irq_mode = value & 7;
    r.irq_enable = (value >> 1) & 1;
    // Each control write restarts the scanline prescaler, even one that leaves the counter
    // disabled.
    r.irq_prescaler = VRC_PRESCALER_START;
    if (value & 2) {
        r.irq_counter = r.irq_latch;
        arm_cycle_mark();
    }
}

void vrc_irq_acknowledge() {
    board_regs& r = R();
    r.irq_out = 0;
    // Acknowledging re-enables counting only if mode bit 0 was set at the last control write.
    r.irq_enable = r.irq_mode & 1;
}

// Scanline mode steps every 113 or 114 cycles: 341 dots are 113 2/3 CPU cycles.
static void vrc_m2() {
    board_regs& r = R();
    if (!r.irq_enable || arming_cycle()) return;
    if (!(r.irq_mode & 4)) {
        const int16_t p = r.irq_prescaler;
        r.irq_prescaler = int16_t(p - 3);
        // Only a prescaler below 4 steps the counter; cycle mode (bit 2) skips this block and
        // steps every cycle.
        if (p >= 4) return;
        r.irq_prescaler = int16_t(p + 338);
    }
    // The counter counts up and reloads on passing $FF, so latch L fires every 256 - L steps:
    // latch $FE goes $FE, $FF, then reloads with the IRQ on the second step.
    if (r.irq_counter == 0xFF) {
        r.irq_counter = r.irq_latch;
        r.irq_out = 1;
    } else {
        ++r.irq_counter;
    }
}

void vrc3_irq_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    if (address < 0x8000) return;
    if (address < 0xC000) {
        // Bits 12-13 pick the nibble: $8000 bits 0-3, $9000 bits 4-7, $A000 bits 8-11, $B000 bits
        // 12-15.
        const int shift = ((address >> 12) & 3) * 4;
        r.irq_latch16 = uint16_t((r.irq_latch16 & ~(0xF << shift)) | ((value & 0xF) << shift));
    } else if (address < 0xD000) {
        r.irq_out = 0;
        r.irq_mode = value & 7;
        r.irq_enable = (value >> 1) & 1;
        if (value & 2) {
            r.irq_counter16 = r.irq_latch16;
            arm_cycle_mark();
        }
    } else if (address < 0xE000) {
        r.irq_out = 0;
        r.irq_enable = r.irq_mode & 1;
    }
}

static void vrc3_m2() {
    board_regs& r = R();
    if (!r.irq_enable || arming_cycle()) return;
    // Mode bit 2 counts only the low byte, reloading it from the latch's low byte; the high byte
    // is left as it was.
    if (r.irq_mode & 4) {
        const uint8_t low = r.irq_counter16 & 0xFF;
        if (low == 0xFF) {
            r.irq_out = 1;
            r.irq_counter16 = uint16_t((r.irq_counter16 & 0xFF00) | (r.irq_latch16 & 0xFF));
        } else {
            r.irq_counter16 = uint16_t((r.irq_counter16 & 0xFF00) | (low + 1));
        }
    } else if (r.irq_counter16 == 0xFFFF) {
        r.irq_out = 1;
        r.irq_counter16 = r.irq_latch16;
    } else {
        ++r.irq_counter16;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] 16-bit cycle counters
//-----------------------------------------------------------------------------

void fme7_irq_write(uint8_t command, uint8_t value) {
    board_regs& r = R();
    switch (command) {
    // Command 13 writes the control byte and acknowledges; 14 and 15 set the counter's low and
    // high byte.
    case 13: r.fme7.irq_ctrl = value, r.irq_out = 0; break;
    case 14: r.fme7.counter = uint16_t((r.fme7.counter & 0xFF00) | value); break;
    case 15: r.fme7.counter = uint16_t((r.fme7.counter & 0x00FF) | (value << 8)); break;
    default: break;
    }
}

static void fme7_m2() {
    board_regs& r = R();
    if (!(r.fme7.irq_ctrl & 0x80)) return;
    // Bit 7 runs the counter, bit 0 allows the IRQ; the post-decrement fires on the step that
    // wraps 0 to $FFFF, and counting continues.
    if (r.fme7.counter-- == 0 && (r.fme7.irq_ctrl & 1)) r.irq_out = 1;
}

// The LZ93D50 ($8000-$FFFF) writes the latch and copies it on enable; the
// FCG-1/2 ($6000-$7FFF) writes the counter itself.
void bandai_irq_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    const bool lz93d50 = address >= 0x8000;
    // The same $B/$C writes land in the latch on LZ93D50 and directly in the counter on FCG.
    uint16_t& target = lz93d50 ? r.irq_latch16 : r.irq_counter16;
    switch (address & 15) {
    case 0xA:
        r.irq_out = 0;
        r.irq_enable = value & 1;
        arm_cycle_mark();
        if (lz93d50) r.irq_counter16 = r.irq_latch16;
        break;
    case 0xB: target = uint16_t((target & 0xFF00) | value); break;
    case 0xC: target = uint16_t((target & 0x00FF) | (value << 8)); break;
    default: break;
    }
}

static void bandai_m2() {
    board_regs& r = R();
    if (!r.irq_enable || arming_cycle()) return;
    // Fires when the counter was 0, wrapping it to $FFFF and counting on: a counter of 2 fires on
    // the third step.
    if (r.irq_counter16-- == 0) r.irq_out = 1;
}

void n163_irq_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    if (address < 0x5000 || address > 0x5FFF) return;
    // $5000-$57FF is the low byte, $5800-$5FFF the high byte, whose bit 15 is the enable n163_m2
    // checks; every write acknowledges.
    if (address < 0x5800)
        r.n163.irq_counter = uint16_t((r.n163.irq_counter & 0xFF00) | value);
    else
        r.n163.irq_counter = uint16_t((r.n163.irq_counter & 0x00FF) | (value << 8));
    r.irq_out = 0;
}

uint8_t n163_irq_read(uint16_t address) {
    const uint16_t c = R().n163.irq_counter;
    return uint8_t(address < 0x5800 ? c & 0xFF : c >> 8);
}

// Counts up while bit 15 is set and stops at $7FFF, holding the IRQ.
static void n163_m2() {
    board_regs& r = R();
    uint16_t& c = r.n163.irq_counter;
    // From $FFFE one step gives $FFFF, raising the IRQ; after that the counter no longer moves.
    if (!(c & 0x8000) || (c & 0x7FFF) == 0x7FFF) return;
    ++c;
    if ((c & 0x7FFF) == 0x7FFF) r.irq_out = 1;
}

void ss88006_irq_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    ss88006_regs& s = r.ss88006;
    switch (address & 0xF003) {
    case 0xE000: case 0xE001: case 0xE002: case 0xE003: s.irq_reload[address & 3] = value & 15; break;
    case 0xF000:
        r.irq_out = 0;
        // reload[0] is the lowest nibble: reloads 1, 2, 3, 4 give $4321.
        s.irq_counter = uint16_t(s.irq_reload[0] | (s.irq_reload[1] << 4) | (s.irq_reload[2] << 8) |
                                 (s.irq_reload[3] << 12));
        break;
    case 0xF001:
        s.irq_ctrl = value & 15;
        r.irq_out = 0;
        break;
    default: break;
    }
}

// The counted width is 4, 8, 12 or 16 bits; the bits above it stay.
static void ss88006_m2() {
    board_regs& r = R();
    ss88006_regs& s = r.ss88006;
    if (!(s.irq_ctrl & 1)) return;
    // Control bit 3 wins over bit 2, which wins over bit 1; none of them means the full 16 bits.
    const uint16_t mask = (s.irq_ctrl & 8) ? 0x000F : (s.irq_ctrl & 4) ? 0x00FF : (s.irq_ctrl & 2) ? 0x0FFF : 0xFFFF;
    if ((s.irq_counter & mask) == 0) r.irq_out = 1;
    // The masked part wraps inside its width: in 4-bit mode $1230 fires and becomes $123F.
    s.irq_counter = uint16_t((s.irq_counter & ~mask) | ((s.irq_counter - 1) & mask));
}

void h3001_irq_write(int reg, uint8_t value) {
    board_regs& r = R();
    switch (reg) {
    // Bit 7 is the enable; reg 4 reloads the counter from the latch, both acknowledge.
    case 3: r.irq_enable = value >> 7, r.irq_out = 0; break;
    case 4: r.irq_counter16 = r.irq_latch16, r.irq_out = 0; break;
    case 5: r.irq_latch16 = uint16_t((r.irq_latch16 & 0x00FF) | (value << 8)); break;
    case 6: r.irq_latch16 = uint16_t((r.irq_latch16 & 0xFF00) | value); break;
    default: break;
    }
}

static void h3001_m2() {
    board_regs& r = R();
    // The counter stops at 0; it runs again only after a reg 4 reload.
    if (!r.irq_enable || r.irq_counter16 == 0) return;
    if (--r.irq_counter16 == 0) r.irq_out = 1;
}

// $C800 takes the high byte first, then the low byte; irq_mode is the toggle.
void sunsoft3_irq_write(uint16_t address, uint8_t value) {
    board_regs& r = R();
    if (address >= 0x8000 && address <= 0x87FF) {
        r.irq_out = 0;
    } else if (address >= 0xC800 && address <= 0xCFFF) {
        if (r.irq_mode == 0)
            r.irq_counter16 = uint16_t((r.irq_counter16 & 0x00FF) | (value << 8));
        else
            r.irq_counter16 = uint16_t((r.irq_counter16 & 0xFF00) | value);
        // The toggle flips after each byte, so a third write starts over with the high byte.
        r.irq_mode ^= 1;
    } else if (address >= 0xD800 && address <= 0xDFFF) {
        // A $D800 write resets the toggle, so the next $C800 write is the high byte again; bit 4
        // is the enable.
        r.irq_mode = 0;
        r.irq_enable = (value >> 4) & 1;
    }
}

static void sunsoft3_m2() {
    board_regs& r = R();
    if (!r.irq_enable) return;
    // The IRQ comes on the wrap from 0, which also disables counting, leaving the counter at
    // $FFFF.
    if (r.irq_counter16-- == 0) {
        r.irq_enable = 0;
        r.irq_out = 1;
    }
}

void ntdec2722_irq_write(uint16_t address, uint8_t value) {
    (void)value;
    board_regs& r = R();
    if (address >= 0x8000 && address <= 0x9FFF) {
        r.irq_counter16 = 0;
        r.irq_enable = 0;
        r.irq_out = 0;
    } else if (address >= 0xA000 && address <= 0xBFFF) {
        // Arms only when counting was off, so repeated $A000 writes do not hold off a running
        // counter.
        if (!r.irq_enable) arm_cycle_mark();
        r.irq_enable = 1;
    }
}

static void ntdec2722_m2() {
    board_regs& r = R();
    if (!r.irq_enable || arming_cycle() || r.irq_counter16 >= NTDEC2722_PERIOD) return;
    if (++r.irq_counter16 == NTDEC2722_PERIOD) r.irq_out = 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Clocks
//-----------------------------------------------------------------------------

void irq_m2_clock() {
    // Mappers not listed have no M2-clocked counter here; TC0690 only counts down its IRQ delay on
    // M2, its counter being clocked by A12.
    switch (cart.mapper) {
    case 48: tc0690_m2(); return;
    case 64: case 158: rambo1_m2(); return;
    case 21: case 23: case 24: case 25: case 26: case 85: vrc_m2(); return;
    case 73: vrc3_m2(); return;
    case 69: fme7_m2(); return;
    case 16: case 153: case 157: case 159: bandai_m2(); return;
    case 19: n163_m2(); return;
    case 18: ss88006_m2(); return;
    case 65: h3001_m2(); return;
    case 67: sunsoft3_m2(); return;
    case 40: ntdec2722_m2(); return;
    default: return;
    }
}

// RAMBO-1 follows A12 in both modes but counts the rises only in A12 mode.
void irq_ppu_watch(uint16_t ppu_address) {
    switch (cart.mapper) {
    // The MMC3 family and TC0690 share one counter; TC0690 differs only inside mmc3_irq_clock.
    case 4: case 118: case 119: case 48:
        if (irq_a12_rise(ppu_address)) mmc3_irq_clock();
        return;
    case 64: case 158:
        // irq_a12_rise runs first in both modes, keeping the filter's state current; A12-mode
        // clocks raise the IRQ two cycles after the zero.
        if (irq_a12_rise(ppu_address) && !cart.regs.rambo1.cycle_mode) rambo1_clock_counter(2);
        return;
    default: return;
    }
}
