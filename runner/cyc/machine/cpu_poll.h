// cpu_poll.h - a cycle's interrupt poll, shared by the interpreter's cycles
// and the inline cycles of generated code (cpu_inline.h).
#pragma once

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine_state.h"

// The poll of a cycle's flags: the NMI edge and the IRQ line as sampled in
// this cycle's ticks. A taken branch across a page keeps an IRQ found earlier.
[[gnu::always_inline]] inline void cpu_poll(unsigned flags) {
    if (flags & CPU_POLL) {
        if (cpu.nmi_edge) cpu.nmi_pending = 1;
        cpu.irq_pending = hw.irq_line != 0 && cpu.i == 0;
    } else if (flags & CPU_POLL_KEEP) {
        if (cpu.nmi_edge) cpu.nmi_pending = 1;
        if (!cpu.irq_pending) cpu.irq_pending = hw.irq_line != 0 && cpu.i == 0;
    }
}
