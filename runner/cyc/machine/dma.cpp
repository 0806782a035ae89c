// DMA engine: the DMC's sample fetch and the OAM DMA, both taking whole CPU
// read cycles from a halted CPU. All of their state lives in apu_state.
//
// The two units share one get/put rhythm: reads happen on the APU's clock
// steps (parity 0) and the OAM writes on the others, so a unit that starts on
// the wrong parity spends extra halt and alignment cycles first.
#include "runner/cyc/machine/dma.h"

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/trace.h"

namespace {

// A cycle in which the DMA holds the bus without using it: the halted CPU's
// address is read again, with all of that read's side effects.
void dummy_read() {
    if (trace_on) trace_mark_dma(1);
    bus_read(hw.cpu_addr);
}

void dmc_fetch() {
    // A request the stopped DMC left waiting is served by an OAM DMA while
    // the APU's steps may run late: they run now, and the cooldown the fetch
    // sets makes the next one run in full.
    apu_sync();
    apu.dmc_buffer = bus_read(apu.dmc_addr);
    apu.dmc_have_buffer = 1;
    apu.dmc_addr = apu.dmc_addr == 0xFFFF ? 0x8000 : uint16_t(apu.dmc_addr + 1);
    if (apu.dmc_bytes > 1) {
        --apu.dmc_bytes;
    } else {
        apu.dmc_bytes = 0;
        if (apu.dmc_loop) {
            apu.dmc_addr = apu.dmc_sample_addr;
            apu.dmc_bytes = apu.dmc_sample_len;
        } else {
            apu.dmc_playing = 0;
            if (apu.dmc_irq_enable) apu.dmc_irq = 1;
        }
    }
    apu.dmc_dma = 0;
    apu.oam_dma_aligned = 0;  // the OAM DMA must read its byte again before writing
    apu.dmc_dma_cooldown = 2;
}

void oam_copy() {
    if (!apu.oam_dma_aligned) {
        dummy_read();  // alignment cycle: nothing read yet to write
        return;
    }
    bus_write_dma(0x2004, apu.oam_dma_value);
    if (apu.oam_dma_index == 255) {
        apu.oam_dma = 0;
        apu.oam_dma_aligned = 0;
    } else {
        ++apu.oam_dma_index;
    }
}

}  // namespace

bool dma_wants_bus() {
    if (!hw.cpu_reading) return false;
    return (apu.dmc_dma && (apu.dmc_playing || apu.implicit_abort)) || apu.oam_dma;
}

void dma_run() {
    // While extra scanlines run the APU is not stepped, so the cycle counter
    // stands in for its parity; otherwise every step the lazy clock still
    // owes turns it once more.
    const unsigned parity = extra_lines.active ? unsigned(hw.cycles & 1) : apu.put ^ (apu_lazy.owed & 1);
    if (trace_on) trace_mark_dma(0);
    bool first_halt = false;
    if (apu.oam_dma && apu.oam_dma_first) {
        apu.oam_dma_first = 0;
        first_halt = parity == 0;
    }

    bool halt;
    if (first_halt) {
        apu.oam_dma_halt = 1;
        halt = true;
    } else if (parity == 1) {
        if ((!apu.dmc_dma || apu.oam_dma) && !apu.oam_dma_halt)
            oam_copy();
        else
            dummy_read();
        return;
    } else {
        halt = apu.oam_dma_halt != 0;
    }

    if (apu.dmc_dma) {
        if (!apu.oam_dma) {
            if (apu.dmc_dma_halt)
                dummy_read();
            else
                dmc_fetch();
            apu.dmc_dma_halt = apu.oam_dma_halt = 0;
            return;
        }
        if (!apu.dmc_dma_halt) {
            dmc_fetch();
            apu.dmc_dma_halt = apu.oam_dma_halt = 0;
            return;
        }
    }

    if (halt) {
        dummy_read();
    } else {
        apu.oam_dma_aligned = 1;
        apu.oam_dma_value = bus_read(uint16_t(apu.oam_dma_page << 8 | apu.oam_dma_index));
    }
    apu.dmc_dma_halt = apu.oam_dma_halt = 0;
}

void dma_clear_implicit_abort() {
    if (apu.dmc_dma) apu.implicit_abort = 0;
}

bool dma_oam_active() { return apu.oam_dma != 0; }

bool dma_idle() { return !apu.oam_dma && !apu.dmc_dma; }
