// cpu_inline.h - an instruction's first cycles for generated code: the opcode
// fetch and the read of the byte after it, which every instruction makes, or
// with a second known operand byte read next, the three; with the read of the
// address known operand bytes give, or a branch's read of its next byte, the
// whole instruction. Inside a quiet run (bus_cycle.h) none of them does more
// than store its access and count, so they are done in place with one test;
// otherwise they go through the out-of-line forms of cpu.h with the same
// arguments, which do the whole cycles. One test per instruction keeps the
// routines small: the other cycles call the primitives of cpu.h.
//
// The fast path is taken only where the out-of-line cycles would take the
// same path: every cycle inside the run, no trace, no interrupt to service
// (a quiet opcode fetch polls nothing, so what is due after it is due
// before), no read one the board watches or one outside the inline decode.
// The polls of the operand cycles sample lines that stay put inside the run,
// so they are applied in order at the end.
#pragma once

#include <cstdint>

#include "runner/cyc/machine/bus_cycle.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/cpu_poll.h"
#include "runner/cyc/machine/machine_state.h"

#define CPU_CYCLE_INLINE [[gnu::always_inline]] inline

// The instruction's first `cycles` cycles fall inside the run, untraced, with
// no interrupt due and no watch on the opcode's address.
CPU_CYCLE_INLINE bool cpu_fetch_in_quiet_run(uint16_t pc, unsigned cycles) {
    return hw.cycles + (cycles - 1) < bus_quiet.end && !trace_on &&
           (cpu.reset_active | cpu.irq_pending | cpu.nmi_pending) == 0 && !bus_read_watched(pc);
}

// The byte bus_cycle_read takes without a call or a fold, or null.
CPU_CYCLE_INLINE const uint8_t* cpu_quiet_read_byte(uint16_t address) {
    if (address >= 0x8000 && bus_read_watched(address)) return nullptr;
    return bus_plain_byte(address);
}

// What the last cycle, a driven read of address, leaves; the cycles counted.
CPU_CYCLE_INLINE void cpu_fetch_end(uint16_t address, uint8_t value, unsigned flags, unsigned cycles) {
    hw.cpu_addr = address;
    run_ctl.dma_stolen = 0;
    hw.cpu_reading = 1;
    machine_cfg.opcode_fetch = 0;
    cpu_poll(flags);
    hw.data_driven = 1;
    hw.data_bus = value;
    hw.internal_bus = value;
    hw.cycles += cycles;
}

#if defined(TARVOLINE_FETCH_PAIR_OUT_OF_LINE)
// A set compiled for a sanitizer build calls the out-of-line pair.
CPU_CYCLE_INLINE bool cpu_insn_begin_known_inline(uint16_t pc, uint8_t opcode, uint8_t value, unsigned flags) {
    return cpu_insn_begin_known(pc, opcode, value, flags);
}
CPU_CYCLE_INLINE int cpu_insn_begin_read_inline(uint16_t pc, uint8_t opcode, unsigned flags) {
    return cpu_insn_begin_read(pc, opcode, flags);
}
CPU_CYCLE_INLINE bool cpu_insn_begin_known2_inline(uint16_t pc, uint8_t opcode, uint8_t value1, unsigned flags1,
                                                    uint8_t value2, unsigned flags2) {
    return cpu_insn_begin_known2(pc, opcode, value1, flags1, value2, flags2);
}
CPU_CYCLE_INLINE int cpu_insn_begin_known_read_inline(uint16_t pc, uint8_t opcode, uint8_t value, unsigned flags,
                                                      uint16_t address, unsigned read_flags) {
    return cpu_insn_begin_known_read(pc, opcode, value, flags, address, read_flags);
}
CPU_CYCLE_INLINE int cpu_insn_begin_known2_read_inline(uint16_t pc, uint8_t opcode, uint8_t value1, unsigned flags1,
                                                       uint8_t value2, unsigned flags2, uint16_t address,
                                                       unsigned read_flags) {
    return cpu_insn_begin_known2_read(pc, opcode, value1, flags1, value2, flags2, address, read_flags);
}
CPU_CYCLE_INLINE bool cpu_insn_begin_branch_inline(uint16_t pc, uint8_t opcode, uint8_t offset, bool taken,
                                                   unsigned taken_flags) {
    return cpu_insn_begin_branch(pc, opcode, offset, taken, taken_flags);
}
#else
// cpu_insn_begin(pc, opcode), then, unless an interrupt is due,
// cpu_known_read_cycle(pc + 1, value, flags). True: service the interrupt.
CPU_CYCLE_INLINE bool cpu_insn_begin_known_inline(uint16_t pc, uint8_t opcode, uint8_t value, unsigned flags) {
    const uint16_t next = uint16_t(pc + 1);
    if (cpu_fetch_in_quiet_run(pc, 2) && !bus_read_watched(next)) [[likely]] {
        cpu_fetch_end(next, value, flags, 2);
        return false;
    }
    return cpu_insn_begin_known(pc, opcode, value, flags);
}

// cpu_insn_begin_known_inline(pc, opcode, value1, flags1), then, unless an
// interrupt is due, cpu_known_read_cycle(pc + 2, value2, flags2).
CPU_CYCLE_INLINE bool cpu_insn_begin_known2_inline(uint16_t pc, uint8_t opcode, uint8_t value1, unsigned flags1,
                                                    uint8_t value2, unsigned flags2) {
    const uint16_t last = uint16_t(pc + 2);
    if (cpu_fetch_in_quiet_run(pc, 3) && !bus_read_watched(uint16_t(pc + 1)) && !bus_read_watched(last)) [[likely]] {
        cpu_poll(flags1);
        cpu_fetch_end(last, value2, flags2, 3);
        return false;
    }
    return cpu_insn_begin_known2(pc, opcode, value1, flags1, value2, flags2);
}

// cpu_insn_begin(pc, opcode), then, unless an interrupt is due,
// cpu_read_cycle(pc + 1, flags). The byte read, or -1: service the interrupt.
CPU_CYCLE_INLINE int cpu_insn_begin_read_inline(uint16_t pc, uint8_t opcode, unsigned flags) {
    const uint16_t next = uint16_t(pc + 1);
    if (cpu_fetch_in_quiet_run(pc, 2)) [[likely]] {
        if (const uint8_t* byte = cpu_quiet_read_byte(next)) {
            const uint8_t value = *byte;
            cpu_fetch_end(next, value, flags, 2);
            return value;
        }
    }
    return cpu_insn_begin_read(pc, opcode, flags);
}

// cpu_insn_begin_known_inline(pc, opcode, value, flags), then, unless an
// interrupt is due, cpu_read_cycle(address, read_flags): a zero-page read.
// The byte read, or -1: service the interrupt.
CPU_CYCLE_INLINE int cpu_insn_begin_known_read_inline(uint16_t pc, uint8_t opcode, uint8_t value, unsigned flags,
                                                      uint16_t address, unsigned read_flags) {
    if (cpu_fetch_in_quiet_run(pc, 3) && !bus_read_watched(uint16_t(pc + 1))) [[likely]] {
        if (const uint8_t* byte = cpu_quiet_read_byte(address)) {
            const uint8_t read = *byte;
            cpu_poll(flags);
            cpu_fetch_end(address, read, read_flags, 3);
            return read;
        }
    }
    return cpu_insn_begin_known_read(pc, opcode, value, flags, address, read_flags);
}

// cpu_insn_begin_known2_inline(...), then, unless an interrupt is due,
// cpu_read_cycle(address, read_flags): an absolute read.
CPU_CYCLE_INLINE int cpu_insn_begin_known2_read_inline(uint16_t pc, uint8_t opcode, uint8_t value1, unsigned flags1,
                                                       uint8_t value2, unsigned flags2, uint16_t address,
                                                       unsigned read_flags) {
    if (cpu_fetch_in_quiet_run(pc, 4) && !bus_read_watched(uint16_t(pc + 1)) && !bus_read_watched(uint16_t(pc + 2)))
        [[likely]] {
        if (const uint8_t* byte = cpu_quiet_read_byte(address)) {
            const uint8_t read = *byte;
            cpu_poll(flags1);
            cpu_poll(flags2);
            cpu_fetch_end(address, read, read_flags, 4);
            return read;
        }
    }
    return cpu_insn_begin_known2_read(pc, opcode, value1, flags1, value2, flags2, address, read_flags);
}

// A branch with a known offset: cpu_insn_begin_known_inline with the
// operand's poll, then when taken the read of the byte after it. A loop that
// waits on a flag spends its time here and in the read before it.
CPU_CYCLE_INLINE bool cpu_insn_begin_branch_inline(uint16_t pc, uint8_t opcode, uint8_t offset, bool taken,
                                                   unsigned taken_flags) {
    const uint16_t next = uint16_t(pc + 1);
    if (cpu_fetch_in_quiet_run(pc, taken ? 3 : 2) && !bus_read_watched(next)) [[likely]] {
        if (!taken) {
            cpu_fetch_end(next, offset, CPU_POLL | CPU_LAST, 2);
            return false;
        }
        const uint16_t after = uint16_t(pc + 2);
        if (const uint8_t* byte = cpu_quiet_read_byte(after)) {
            cpu_poll(CPU_POLL);
            cpu_fetch_end(after, *byte, taken_flags, 3);
            return false;
        }
    }
    return cpu_insn_begin_branch(pc, opcode, offset, taken, taken_flags);
}
#endif
