// cpu.cpp - the NMOS 6502 (no decimal mode): the interpreter and the cycle
// primitives that generated routines share with it.
//
// Every bus cycle is bus_begin_cycle, an optional interrupt poll, at most one
// access, bus_end_cycle. The poll sits after bus_begin_cycle so it sees the
// NMI and IRQ inputs sampled inside this cycle's ticks.
//
// Index
//   [SECTION] Host hooks and flag helpers
//   [SECTION] Bus cycles with compile-time poll flags
//   [SECTION] ALU operations
//   [SECTION] Addressing-mode patterns
//   [SECTION] Interrupts, JAM, power-on and reset
//   [SECTION] The interpreter
//   [SECTION] Primitives for generated code
#include "runner/cyc/machine/cpu.h"

#include <array>
#include <cstring>
#include <utility>

#include "runner/cyc/machine/bus.h"
#if !defined(TARVOLINE_CPU_FAKE_BUS)
#include "runner/cyc/machine/bus_cycle.h"
#endif
#include "runner/cyc/machine/cpu_poll.h"
#include "runner/cyc/machine/hook_flags.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/trace.h"

// Forces inlining, so that each opcode's function gets its own copy of the pattern and bus helpers
// it uses, with the flag arguments resolved at compile time.
#define CPU_INLINE [[gnu::always_inline]] inline

namespace {

// The stack lives in page one: stack_addr ORs S into this page, so S = $FD addresses $01FD.
constexpr uint16_t STACK_PAGE = 0x0100;
// The three vectors are two-byte little-endian pointers; cpu_interrupt reads the low byte at the
// vector and the high byte at vector + 1.
constexpr uint16_t VECTOR_NMI = 0xFFFA;
constexpr uint16_t VECTOR_RESET = 0xFFFC;
constexpr uint16_t VECTOR_IRQ = 0xFFFE;
constexpr uint8_t P_BREAK = 0x10;   // B: set in the byte pushed by BRK and PHP
constexpr uint8_t P_ALWAYS = 0x20;  // bit 5 reads as 1 whenever P is pushed
// The flag set for the last cycle of most instructions: it polls interrupts and tells cycle_end
// that the instruction ends here.
constexpr unsigned LAST_POLL = CPU_POLL | CPU_LAST;

//-----------------------------------------------------------------------------
// [SECTION] Host hooks and flag helpers
//-----------------------------------------------------------------------------

CPU_INLINE uint8_t hooked_read(uint16_t pc, uint16_t address, uint8_t value) {
    // Only internal RAM reaches the hook, folded to its 2 KB, so a read of $0823 is reported as
    // $0023; the hook's return value replaces the byte the bus gave.
    if (ram_read_hook != nullptr && address < 0x2000) [[unlikely]]
        return ram_read_hook(pc, address & 0x7FF, value);
    // With no hook, or for any address from $2000 up, the bus value passes through unchanged.
    return value;
}

// The hook may look at the machine: the bus state of the cycles done in place
// is stored before it runs.
template <class B>
CPU_INLINE uint8_t hooked_read(B& b, uint16_t pc, uint16_t address, uint8_t value) {
    // checked_bus::sync does nothing; inside_bus::sync writes the deferred cycle count and bus
    // state to hw before the hook can look at them.
    if (ram_read_hook != nullptr && address < 0x2000) [[unlikely]] {
        b.sync();
        return ram_read_hook(pc, address & 0x7FF, value);
    }
    return value;
}

// Z comes from a zero result and N from bit 7; for example, v = $80 gives N = 1 and Z = 0.
CPU_INLINE void set_nz(uint8_t v) {
    cpu.z = v == 0;
    cpu.n = v >> 7;
}

// Packs the six flag fields into P's bit positions, with bits 5 and 4 left 0; pushes OR in
// P_ALWAYS and, for BRK and PHP, P_BREAK. For example, N and C set give $81.
CPU_INLINE uint8_t packed_p() {
    return uint8_t(cpu.n << 7 | cpu.v << 6 | cpu.d << 3 | cpu.i << 2 | cpu.z << 1 | cpu.c);
}

// Any one of the three requests makes step_checked drop the fetched opcode and start the interrupt
// sequence, and makes inside_code_at refuse the in-place path.
CPU_INLINE bool interrupt_due() { return (cpu.reset_active | cpu.irq_pending | cpu.nmi_pending) != 0; }

//-----------------------------------------------------------------------------
// [SECTION] Bus cycles with compile-time poll flags
//-----------------------------------------------------------------------------

// A cycle's poll with its flags known at compile time.
template <unsigned F>
CPU_INLINE void poll() {
    // cpu_poll gets F as a constant, so each instantiation passes fixed flags.
    cpu_poll(F);
}

// The cycle itself: the bus's inline common cycle, or the three bus calls
// when the CPU's unit tests put a recording bus behind them.
#if defined(TARVOLINE_CPU_FAKE_BUS)
CPU_INLINE void cycle_begin(uint16_t address, uint8_t kind) { bus_begin_cycle(address, kind); }
CPU_INLINE uint8_t cycle_read(uint16_t address) { return bus_read(address); }
CPU_INLINE uint8_t cycle_known_read(uint16_t address, uint8_t value) { return bus_known_read(address, value); }
CPU_INLINE void cycle_write(uint16_t address, uint8_t value) { bus_write(address, value); }
CPU_INLINE void cycle_end(bool last) { bus_end_cycle(last); }
#else
// In the full build the CPU uses the inline cycle functions from bus_cycle.h.
CPU_INLINE void cycle_begin(uint16_t address, uint8_t kind) { bus_cycle_begin(address, kind); }
CPU_INLINE uint8_t cycle_read(uint16_t address) { return bus_cycle_read(address); }
CPU_INLINE uint8_t cycle_known_read(uint16_t address, uint8_t value) { return bus_cycle_known_read(address, value); }
CPU_INLINE void cycle_write(uint16_t address, uint8_t value) { bus_cycle_write(address, value); }
CPU_INLINE void cycle_end(bool last) { bus_cycle_end(last); }
#endif

// rd_cycle at the PPU's ports ($2000-$3FFF), where the cycle's read always
// goes to bus_read: the polls of $2002 read nothing else so often, and most
// inside a run end the cycle in place.
template <unsigned F = 0>
[[gnu::noinline]] uint8_t port_rd_cycle(uint16_t address) {
    // The order within every cycle is begin, poll, access, end, so the poll sees the lines sampled
    // during this cycle's ticks.
    cycle_begin(address, BUS_READ);
    poll<F>();
#if !defined(TARVOLINE_CPU_FAKE_BUS)
    // The mask matches $2002 and each of its mirrors every eight bytes up to $3FFF; for example,
    // $3FFA & $E007 gives $2002.
    if ((address & 0xE007) == 0x2002) {
        const int status = bus_cycle_quiet_status_read();
        // A non-negative status returns without cycle_end, because the quiet status read has
        // already ended the cycle; a negative result falls through to the ordinary read.
        if (status >= 0) return uint8_t(status);
    }
#endif
    // Every other port read, and any status read that could not be done quietly, goes through
    // bus_read rather than cycle_read.
    const uint8_t v = bus_read(address);
    // CPU_LAST is tested only here; it tells the bus whether this cycle ends the instruction.
    cycle_end((F & CPU_LAST) != 0);
    return v;
}

// One out-of-line function per flag set: the inline common cycle is then
// written out a few times, not at every cycle of every opcode.
template <unsigned F = 0>
[[gnu::noinline]] uint8_t memory_rd_cycle(uint16_t address) {
    // This is the generic read cycle for every address outside $2000-$3FFF.
    cycle_begin(address, BUS_READ);
    poll<F>();
    const uint8_t v = cycle_read(address);
    cycle_end((F & CPU_LAST) != 0);
    return v;
}

// The read cycle out of line: only a choice, so that neither way pays for
// the other's registers.
template <unsigned F = 0>
[[gnu::noinline]] uint8_t rd_cycle(uint16_t address) {
    // The test picks $2000-$3FFF. For example, $4016 & $E000 gives $4000, so that address goes to
    // memory_rd_cycle.
    if ((address & 0xE000) == 0x2000) return port_rd_cycle<F>(address);
    return memory_rd_cycle<F>(address);
}

// A write cycle: begin, poll, store, end, without the port special case that reads have.
template <unsigned F = 0>
[[gnu::noinline]] void wr_cycle(uint16_t address, uint8_t value) {
    cycle_begin(address, BUS_WRITE);
    // Only the CPU_POLL bit reaches a write's poll, and CPU_LAST goes to cycle_end; any other
    // flag, such as CPU_POLL_KEEP, is dropped on writes.
    poll<F & CPU_POLL>();
    cycle_write(address, value);
    cycle_end((F & CPU_LAST) != 0);
}

// A read whose value generated code knows (its own instruction bytes).
template <unsigned F = 0>
[[gnu::noinline]] uint8_t known_rd(uint16_t address, uint8_t value) {
    // cycle_known_read receives the byte the generated code already holds, in place of a fetched
    // byte.
    cycle_begin(address, BUS_READ);
    poll<F>();
    const uint8_t v = cycle_known_read(address, value);
    cycle_end((F & CPU_LAST) != 0);
    return v;
}

#if defined(TARVOLINE_CPU_FAKE_BUS)
// With the recording bus, every read takes the out-of-line cycle, so each access reaches the
// test's bus calls.
template <unsigned F = 0>
CPU_INLINE uint8_t rd(uint16_t address) { return rd_cycle<F>(address); }
template <unsigned F = 0>
CPU_INLINE void wr(uint16_t address, uint8_t value) { wr_cycle<F>(address, value); }
#else
// A cycle inside a quiet run that reads plain memory nobody watches, or
// stores to internal RAM no RAM view was made from, does in place exactly
// what the out-of-line cycle would: the cycle's bus state, the poll, the
// byte, the count. Anything else takes the out-of-line cycle.
CPU_INLINE const uint8_t* quiet_read_byte(uint16_t address) {
    // This returns null once the quiet run has ended at bus_quiet.end or tracing is on; either
    // case sends the cycle out of line.
    if (hw.cycles >= bus_quiet.end || trace_on) [[unlikely]]
        return nullptr;
    // Below $8000 a plain byte is enough. From $8000 up, the byte must also not be read-watched;
    // otherwise the read goes through the full cycle.
    const uint8_t* byte = bus_plain_byte(address);
    return byte && (address < 0x8000 || !bus_read_watched(address)) ? byte : nullptr;
}

// Stores what a full cycle's begin would leave for the next reader. Clearing dma_stolen means that
// an in-place cycle never reports a stolen cycle to sh_store.
CPU_INLINE void quiet_cycle_begin(uint16_t address, uint8_t reading, uint8_t opcode_fetch) {
    hw.cpu_addr = address;
    run_ctl.dma_stolen = 0;
    hw.cpu_reading = reading;
    machine_cfg.opcode_fetch = opcode_fetch;
}

// The byte is driven onto both the external and the internal data bus, and the cycle count
// advances by exactly one, as a full read cycle would.
CPU_INLINE uint8_t quiet_read_end(const uint8_t* byte) {
    const uint8_t v = *byte;
    hw.data_driven = 1;
    hw.data_bus = v;
    hw.internal_bus = v;
    hw.cycles += 1;
    return v;
}

template <unsigned F = 0>
CPU_INLINE uint8_t rd(uint16_t address) {
    // The in-place read still runs the poll with the same flags, so interrupt timing matches the
    // out-of-line cycle.
    if (const uint8_t* byte = quiet_read_byte(address)) [[likely]] {
        quiet_cycle_begin(address, 1, 0);
        poll<F>();
        return quiet_read_end(byte);
    }
    return rd_cycle<F>(address);
}

template <unsigned F = 0>
CPU_INLINE void wr(uint16_t address, uint8_t value) {
    // A write is done in place only inside the run, only to internal RAM, when neither isolated
    // nor traced, and never with MMC5 loaded, since that board's hook takes every CPU write.
    if (hw.cycles < bus_quiet.end && address < 0x2000 && !(run_ctl.isolated | trace_on) &&
        cart.mapper != CART_MAPPER_MMC5) [[likely]] {
        // The 2 KB mirror is folded here; for example, $1805 becomes slot $005.
        const uint32_t slot = address & 0x7FFu;
        // A slot flagged in code_byte_map has a RAM view made from it, so storing a new byte there
        // must go out of line. Storing the same byte changes nothing, so it may still be done in
        // place.
        if (!code_byte_map[slot] || hw.ram[slot] == value) [[likely]] {
            quiet_cycle_begin(address, 0, 0);
            poll<F & CPU_POLL>();
            // Stores the byte and leaves the bus state that a full write cycle would leave, then
            // counts the cycle.
            hw.ram[slot] = value;
            hw.data_bus = value;
            hw.internal_bus = value;
            hw.cycles += 1;
            return;
        }
    }
    // Any write that failed a test above goes through the full cycle.
    wr_cycle<F>(address, value);
}
#endif

// How an instruction's cycles after the fetch reach the bus. The patterns and
// the decode below are written once over this choice.
//
// checked_bus: every cycle tests for itself whether it can be done in place.
struct checked_bus {
    // Each access repeats the in-place test itself through rd and wr, so this struct stores
    // nothing between cycles.
    template <unsigned F>
    CPU_INLINE uint8_t read(uint16_t address) { return rd<F>(address); }
    template <unsigned F>
    CPU_INLINE void write(uint16_t address, uint8_t value) { wr<F>(address, value); }
    template <unsigned F>
    CPU_INLINE uint8_t operand(uint16_t pc, unsigned k) { return rd<F>(uint16_t(pc + k)); }
    // Every cycle has already stored its own state, so there is nothing to write back before a
    // hook or an interrupt sequence.
    CPU_INLINE void sync() {}
    // The value is whatever the last cycle left: an out-of-line cycle may set it, and an in-place
    // one clears it.
    CPU_INLINE uint8_t dma_stolen() const { return run_ctl.dma_stolen; }
};

#if !defined(TARVOLINE_CPU_FAKE_BUS)
// inside_bus: the whole instruction lies inside a quiet run, untraced and not
// isolated (cpu_step checks that once, for the longest instruction). Every
// cycle of plain memory then only counts, and what the bus shows after it is
// overwritten by the next cycle, so the count and the last cycle's bus state
// are kept here and stored once at the end. The first cycle that cannot be
// done in place (a register, a watched read, a store a RAM view must hear of)
// stores them first and goes out of line; the instruction's later cycles do
// too, as the run may have ended there. The operand bytes are read where the
// fetch found the opcode, without a second decode.
struct inside_bus {
    const uint8_t* code;  // the opcode and the two bytes after it
    // This count is added to hw.cycles only by sync or finish. For example, a fetch followed by
    // two operand bytes adds 3.
    uint32_t cycles;      // cycles done in place, the fetch included
    uint16_t address;     // the last of them
    uint8_t value;        // its byte
    uint8_t reading;      // it was a read
    bool inside;          // no cycle has gone out of line

    // The opcode fetch was read in place by the caller and counts as the first cycle, but hw is
    // not touched until sync or finish stores the deferred state.
    CPU_INLINE inside_bus(uint16_t pc, const uint8_t* code_)
        : code(code_), cycles(1), address(pc), value(code_[0]), reading(1), inside(true) {}

    // The run's lines stay put. No interrupt was due at the fetch, so while
    // neither line is up a poll would only write the zeros already there.
    template <unsigned F>
    CPU_INLINE void poll_lines() {
        // Write cycles pass F masked to CPU_POLL, so their CPU_POLL_KEEP never triggers a poll
        // here.
        if constexpr ((F & (CPU_POLL | CPU_POLL_KEEP)) != 0) {
            // cpu_poll is skipped while both nmi_edge and irq_line are clear. When either is up,
            // the real poll runs with the same flags.
            if ((cpu.nmi_edge | hw.irq_line) != 0) [[unlikely]]
                cpu_poll(F);
        }
    }

    // What the cycles in place would have left on the bus, had each stored it.
    CPU_INLINE void sync() {
        // Because inside is cleared here, this runs at most once: later cycles go out of line and
        // store their own state, and finish then does nothing.
        if (!inside) return;
        inside = false;
        hw.cpu_addr = address;
        run_ctl.dma_stolen = 0;
        hw.cpu_reading = reading;
        // opcode_fetch stays set only when the fetch was the last in-place cycle, as when BRK or a
        // JAM syncs right after its fetch.
        machine_cfg.opcode_fetch = cycles == 1 ? 1 : 0;
        hw.data_driven = 1;
        hw.data_bus = value;
        hw.internal_bus = value;
        // Adds all deferred cycles at once, so hw.cycles is exact before the out-of-line cycle or
        // hook that follows.
        hw.cycles += cycles;
    }

    // In-place cycles never report a stolen cycle. After sync, the value comes from the cycles
    // that went out of line.
    CPU_INLINE uint8_t dma_stolen() const { return inside ? 0 : run_ctl.dma_stolen; }

    template <unsigned F>
    CPU_INLINE uint8_t read(uint16_t address_) {
        // The test matches quiet_read_byte's without the run-end check, since cpu_step has already
        // made sure the whole instruction fits in the run.
        if (inside) [[likely]] {
            const uint8_t* byte = bus_plain_byte(address_);
            if (byte && (address_ < 0x8000 || !bus_read_watched(address_))) [[likely]] {
                poll_lines<F>();
                cycles += 1;
                address = address_;
                value = *byte;
                reading = 1;
                return value;
            }
            // The deferred state is stored before the first out-of-line cycle, so the bus sees the
            // right count and address sequence.
            sync();
        }
        return rd_cycle<F>(address_);
    }

    template <unsigned F>
    CPU_INLINE void write(uint16_t address_, uint8_t value_) {
        if (inside) [[likely]] {
            uint8_t* byte = nullptr;
            uint32_t slot = 0;
            // Internal RAM is one of two in-place write targets; the mirror is folded to its 2 KB
            // slot.
            if (address_ < 0x2000) {
                slot = address_ & 0x7FFu;
                byte = &hw.ram[slot];
            } else if (cart.mapper == CART_MAPPER_FDS && address_ >= CART_FDS_RAM_FIRST &&
                       address_ <= CART_FDS_RAM_LAST) {
                // Disk System RAM slots follow the 2 KB of CPU RAM; for example, $7234 becomes
                // slot $1A34 and prg_ram index $1234.
                slot = address_ - CART_FDS_RAM_SLOT_BASE;
                byte = &cart.prg_ram[address_ - CART_FDS_RAM_FIRST];
            }
            // As with wr, MMC5 must see every write, and a slot with a RAM view made from it takes
            // only an unchanged byte in place.
            if (byte && cart.mapper != CART_MAPPER_MMC5 && (!code_byte_map[slot] || *byte == value_)) [[likely]] {
                poll_lines<F & CPU_POLL>();
                *byte = value_;
                cycles += 1;
                address = address_;
                value = value_;
                reading = 0;
                return;
            }
            // Any other target, such as a register, ROM or a RAM-view slot being changed, ends the
            // in-place run here.
            sync();
        }
        wr_cycle<F>(address_, value_);
    }

    // A byte of the instruction's own, read where the fetch found the opcode.
    template <unsigned F>
    CPU_INLINE uint8_t operand(uint16_t pc, unsigned k) {
        // inside_code_at made sure the opcode and the two bytes after it lie in one plain block,
        // so code[1] and code[2] are the bytes at pc + 1 and pc + 2.
        if (inside) [[likely]] {
            poll_lines<F>();
            cycles += 1;
            address = uint16_t(pc + k);
            value = code[k];
            reading = 1;
            return value;
        }
        // After sync, the operand becomes a real read cycle, since the run may have ended before
        // it.
        return rd_cycle<F>(uint16_t(pc + k));
    }

    // The end of the instruction: the stores of its last cycle in place.
    CPU_INLINE void finish() {
        // This differs from sync only in clearing opcode_fetch. Every opcode that does not sync at
        // once (BRK and JAM do) runs at least one cycle after the fetch, so the last cycle here is
        // never the fetch.
        if (!inside) return;
        hw.cpu_addr = address;
        run_ctl.dma_stolen = 0;
        hw.cpu_reading = reading;
        machine_cfg.opcode_fetch = 0;
        hw.data_driven = 1;
        hw.data_bus = value;
        hw.internal_bus = value;
        hw.cycles += cycles;
    }
};
#endif

// The template keyword is required because read is a member template of the dependent type B.
template <unsigned F = 0, class B>
CPU_INLINE uint8_t rd(B& b, uint16_t address) {
    return b.template read<F>(address);
}

template <unsigned F = 0, class B>
CPU_INLINE void wr(B& b, uint16_t address, uint8_t value) {
    b.template write<F>(address, value);
}

// The byte k after the opcode at pc.
template <unsigned F = 0, class B>
CPU_INLINE uint8_t operand(B& b, uint16_t pc, unsigned k) {
    return b.template operand<F>(pc, k);
}

// For example, S = $FF gives $01FF; S wraps within page one because it is eight bits.
CPU_INLINE uint16_t stack_addr() { return uint16_t(STACK_PAGE | cpu.s); }

//-----------------------------------------------------------------------------
// [SECTION] ALU operations
//-----------------------------------------------------------------------------

CPU_INLINE void adc(uint8_t value) {
    // Binary addition only; D is stored but never read here. Example: A = $80, value = $80, C = 0
    // gives a sum of $100, so C = 1, the result is $00 and V = 1 (two negatives gave a positive).
    const unsigned sum = unsigned(cpu.a) + value + cpu.c;
    const uint8_t r = uint8_t(sum);
    cpu.c = sum > 0xFF;
    cpu.v = ((~(cpu.a ^ value) & (cpu.a ^ r)) >> 7) & 1;
    cpu.a = r;
    set_nz(r);
}

CPU_INLINE void sbc(uint8_t value) {
    // The borrow is 1 - C. Example: A = $00, value = $01, C = 1 gives diff = -1, so C = 0 and the
    // result is $FF; V = 0 because A and the value share the sign bit.
    const int32_t diff = int32_t(cpu.a) - int32_t(value) - int32_t(1 - cpu.c);
    const uint8_t r = uint8_t(diff);
    cpu.c = diff >= 0;
    cpu.v = (((cpu.a ^ value) & (cpu.a ^ r)) >> 7) & 1;
    cpu.a = r;
    set_nz(r);
}

// C means reg >= value. Example: reg = $10 and value = $20 give C = 0, Z = 0 and a difference of
// $F0, so N = 1.
CPU_INLINE void compare(uint8_t reg, uint8_t value) {
    cpu.c = reg >= value;
    cpu.z = reg == value;
    cpu.n = uint8_t(reg - value) >> 7;
}

// Read operations: take the operand.
using read_op = void (*)(uint8_t);
CPU_INLINE void op_lda(uint8_t v) { cpu.a = v; set_nz(v); }
CPU_INLINE void op_ldx(uint8_t v) { cpu.x = v; set_nz(v); }
CPU_INLINE void op_ldy(uint8_t v) { cpu.y = v; set_nz(v); }
// LAX loads the same byte into A and X.
CPU_INLINE void op_lax(uint8_t v) { cpu.a = cpu.x = v; set_nz(v); }
CPU_INLINE void op_ora(uint8_t v) { cpu.a |= v; set_nz(cpu.a); }
CPU_INLINE void op_and(uint8_t v) { cpu.a &= v; set_nz(cpu.a); }
CPU_INLINE void op_eor(uint8_t v) { cpu.a ^= v; set_nz(cpu.a); }
CPU_INLINE void op_adc(uint8_t v) { adc(v); }
CPU_INLINE void op_sbc(uint8_t v) { sbc(v); }
CPU_INLINE void op_cmp(uint8_t v) { compare(cpu.a, v); }
CPU_INLINE void op_cpx(uint8_t v) { compare(cpu.x, v); }
CPU_INLINE void op_cpy(uint8_t v) { compare(cpu.y, v); }
CPU_INLINE void op_nop(uint8_t) {}
// Z is tested on A AND v, but V and N are copied from bits 6 and 5... rather, from bits 6 and 7 of
// the memory byte, not of the result.
CPU_INLINE void op_bit(uint8_t v) {
    cpu.z = (cpu.a & v) == 0;
    cpu.v = (v >> 6) & 1;
    cpu.n = v >> 7;
}
// S AND the byte goes into A, X and S alike.
CPU_INLINE void op_las(uint8_t v) {
    const uint8_t t = cpu.s & v;
    cpu.a = cpu.x = cpu.s = t;
    set_nz(t);
}
// After the AND, C copies N, that is, bit 7 of the result.
CPU_INLINE void op_anc(uint8_t v) {
    cpu.a &= v;
    set_nz(cpu.a);
    cpu.c = cpu.n;
}
// An AND followed by a one-bit right shift of the result; C gets the bit shifted out.
CPU_INLINE void op_alr(uint8_t v) {
    const uint8_t t = cpu.a & v;
    cpu.c = t & 1;
    cpu.a = t >> 1;
    set_nz(cpu.a);
}
// The rotated result takes the old C into bit 7. C then comes from result bit 6, and V is bit 6
// XOR bit 5. Example: A AND v = $FF with C = 0 gives A = $7F, C = 1 and V = 0.
CPU_INLINE void op_arr(uint8_t v) {
    const uint8_t old_c = cpu.c;
    cpu.a = uint8_t((cpu.a & v) >> 1 | old_c << 7);
    cpu.z = cpu.a == 0;
    cpu.n = old_c;
    cpu.c = (cpu.a >> 6) & 1;
    cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;
}
// ANE and LXA: this chip lets no "magic constant" of the old A leak in.
CPU_INLINE void op_ane(uint8_t v) { cpu.a = cpu.x & v; set_nz(cpu.a); }
CPU_INLINE void op_lxa(uint8_t v) { cpu.a = cpu.x = v; set_nz(v); }
// X gets (A AND X) minus the byte, with no borrow in and V untouched. Example: A AND X = $05 and v
// = $06 give X = $FF and C = 0.
CPU_INLINE void op_axs(uint8_t v) {
    const uint8_t t = cpu.a & cpu.x;
    cpu.c = t >= v;
    cpu.x = uint8_t(t - v);
    set_nz(cpu.x);
}

// Write operations: give the byte to store.
using write_op = uint8_t (*)();
CPU_INLINE uint8_t op_sta() { return cpu.a; }
CPU_INLINE uint8_t op_stx() { return cpu.x; }
CPU_INLINE uint8_t op_sty() { return cpu.y; }
// SAX stores A AND X and changes no flag.
CPU_INLINE uint8_t op_sax() { return cpu.a & cpu.x; }

// Read-modify-write operations: old value in, new value out.
using rmw_op = uint8_t (*)(uint8_t);
CPU_INLINE uint8_t op_asl(uint8_t v) {
    cpu.c = v >> 7;
    const uint8_t r = uint8_t(v << 1);
    set_nz(r);
    return r;
}
CPU_INLINE uint8_t op_lsr(uint8_t v) {
    cpu.c = v & 1;
    const uint8_t r = v >> 1;
    set_nz(r);
    return r;
}
// r is built before C is overwritten, because the old carry enters bit 0.
CPU_INLINE uint8_t op_rol(uint8_t v) {
    const uint8_t r = uint8_t(v << 1 | cpu.c);
    cpu.c = v >> 7;
    set_nz(r);
    return r;
}
// r is built before C is overwritten, because the old carry enters bit 7.
CPU_INLINE uint8_t op_ror(uint8_t v) {
    const uint8_t r = uint8_t(v >> 1 | cpu.c << 7);
    cpu.c = v & 1;
    set_nz(r);
    return r;
}
CPU_INLINE uint8_t op_inc(uint8_t v) { const uint8_t r = uint8_t(v + 1); set_nz(r); return r; }
CPU_INLINE uint8_t op_dec(uint8_t v) { const uint8_t r = uint8_t(v - 1); set_nz(r); return r; }
// Each combined op stores the shifted or stepped byte and also feeds it to the accumulator op.
// RRA's addition uses the carry that the rotate just produced.
CPU_INLINE uint8_t op_slo(uint8_t v) { const uint8_t r = op_asl(v); op_ora(r); return r; }
CPU_INLINE uint8_t op_rla(uint8_t v) { const uint8_t r = op_rol(v); op_and(r); return r; }
CPU_INLINE uint8_t op_sre(uint8_t v) { const uint8_t r = op_lsr(v); op_eor(r); return r; }
CPU_INLINE uint8_t op_rra(uint8_t v) { const uint8_t r = op_ror(v); adc(r); return r; }
// DCP compares A with the decremented byte; ISC subtracts the incremented byte.
CPU_INLINE uint8_t op_dcp(uint8_t v) { const uint8_t r = uint8_t(v - 1); compare(cpu.a, r); return r; }
CPU_INLINE uint8_t op_isc(uint8_t v) { const uint8_t r = uint8_t(v + 1); sbc(r); return r; }

// Implied operations.
using implied_op = void (*)();
CPU_INLINE void op_clc() { cpu.c = 0; }
CPU_INLINE void op_sec() { cpu.c = 1; }
CPU_INLINE void op_cli() { cpu.i = 0; }
CPU_INLINE void op_sei() { cpu.i = 1; }
CPU_INLINE void op_clv() { cpu.v = 0; }
CPU_INLINE void op_cld() { cpu.d = 0; }
CPU_INLINE void op_sed() { cpu.d = 1; }
CPU_INLINE void op_tax() { cpu.x = cpu.a; set_nz(cpu.x); }
CPU_INLINE void op_tay() { cpu.y = cpu.a; set_nz(cpu.y); }
CPU_INLINE void op_txa() { cpu.a = cpu.x; set_nz(cpu.a); }
CPU_INLINE void op_tya() { cpu.a = cpu.y; set_nz(cpu.a); }
CPU_INLINE void op_tsx() { cpu.x = cpu.s; set_nz(cpu.x); }
// TXS sets no flag, unlike TSX.
CPU_INLINE void op_txs() { cpu.s = cpu.x; }
CPU_INLINE void op_inx() { set_nz(++cpu.x); }
CPU_INLINE void op_iny() { set_nz(++cpu.y); }
CPU_INLINE void op_dex() { set_nz(--cpu.x); }
CPU_INLINE void op_dey() { set_nz(--cpu.y); }
CPU_INLINE void op_nop_implied() {}
CPU_INLINE void op_asl_a() { cpu.a = op_asl(cpu.a); }
CPU_INLINE void op_lsr_a() { cpu.a = op_lsr(cpu.a); }
CPU_INLINE void op_rol_a() { cpu.a = op_rol(cpu.a); }
CPU_INLINE void op_ror_a() { cpu.a = op_ror(cpu.a); }

//-----------------------------------------------------------------------------
// [SECTION] Addressing-mode patterns
//-----------------------------------------------------------------------------
// Each pattern performs the cycles after the opcode fetch and leaves cpu.pc
// on the next instruction. Only the final operand read of a read instruction
// goes through the RAM read hook.

CPU_INLINE uint16_t word(uint8_t hi, uint8_t lo) { return uint16_t(hi << 8 | lo); }

// The dummy read of pc + 1 is the last cycle and carries the poll. cpu.pc moves by one only, so
// that byte is fetched again as the next opcode.
template <implied_op Op, class B>
CPU_INLINE void implied(B& b, uint16_t pc) {
    operand<LAST_POLL>(b, pc, 1);
    Op();
    cpu.pc = uint16_t(pc + 1);
}

// The immediate byte is read in the last cycle, with its poll, and Op runs after it.
template <read_op Op, class B>
CPU_INLINE void read_imm(B& b, uint16_t pc) {
    Op(operand<LAST_POLL>(b, pc, 1));
    cpu.pc = uint16_t(pc + 2);
}

// Only this final read is passed through hooked_read, so hooks see operand values but not pointer
// or dummy reads.
template <read_op Op, class B>
CPU_INLINE void read_at(B& b, uint16_t pc, uint16_t ea) {
    Op(hooked_read(b, pc, ea, rd<LAST_POLL>(b, ea)));
}

template <read_op Op, class B>
CPU_INLINE void read_zp(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    read_at<Op>(b, pc, zp);
    cpu.pc = uint16_t(pc + 2);
}

template <read_op Op, class B>
CPU_INLINE void read_zp_indexed(B& b, uint16_t pc, uint8_t index) {
    const uint8_t zp = operand(b, pc, 1);
    // A dummy read at the unindexed address takes a cycle. The index then wraps inside page zero;
    // for example, $F0 + X = $20 reads $10.
    rd(b, zp);
    read_at<Op>(b, pc, uint8_t(zp + index));
    cpu.pc = uint16_t(pc + 2);
}

template <read_op Op, class B>
CPU_INLINE void read_abs(B& b, uint16_t pc) {
    const uint8_t lo = operand(b, pc, 1);
    const uint8_t hi = operand(b, pc, 2);
    read_at<Op>(b, pc, word(hi, lo));
    cpu.pc = uint16_t(pc + 3);
}

template <read_op Op, class B>
CPU_INLINE void read_abs_indexed(B& b, uint16_t pc, uint8_t index) {
    const uint8_t lo = operand(b, pc, 1);
    const uint8_t hi = operand(b, pc, 2);
    const uint16_t ea = uint16_t(word(hi, lo) + index);
    // The extra cycle happens only on a page crossing, at the wrapped low byte under the old high
    // byte. Example: $12F0 + Y = $20 reads $1210, then $1310.
    if (lo + index > 0xFF) rd(b, word(hi, uint8_t(ea)));
    read_at<Op>(b, pc, ea);
    cpu.pc = uint16_t(pc + 3);
}

template <read_op Op, class B>
CPU_INLINE void read_ind_x(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    rd(b, zp);
    // Both pointer bytes wrap inside page zero, so a pointer at $FF takes its high byte from $00.
    const uint8_t ptr = uint8_t(zp + cpu.x);
    const uint8_t lo = rd(b, ptr);
    const uint8_t hi = rd(b, uint8_t(ptr + 1));
    read_at<Op>(b, pc, word(hi, lo));
    cpu.pc = uint16_t(pc + 2);
}

template <read_op Op, class B>
CPU_INLINE void read_ind_y(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    const uint8_t lo = rd(b, zp);
    const uint8_t hi = rd(b, uint8_t(zp + 1));
    const uint16_t ea = uint16_t(word(hi, lo) + cpu.y);
    // ea - $100 is the sum before the carry reaches the high byte. For example, a pointer of $12F0
    // with Y = $20 reads $1210 first, then $1310.
    if (lo + cpu.y > 0xFF) rd(b, uint16_t(ea - 0x100));
    read_at<Op>(b, pc, ea);
    cpu.pc = uint16_t(pc + 2);
}

template <write_op Op, class B>
CPU_INLINE void write_zp(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    // The last cycle is the write itself, so the stored byte comes from Op at that cycle.
    wr<LAST_POLL>(b, zp, Op());
    cpu.pc = uint16_t(pc + 2);
}

template <write_op Op, class B>
CPU_INLINE void write_zp_indexed(B& b, uint16_t pc, uint8_t index) {
    const uint8_t zp = operand(b, pc, 1);
    rd(b, zp);
    wr<LAST_POLL>(b, uint8_t(zp + index), Op());
    cpu.pc = uint16_t(pc + 2);
}

template <write_op Op, class B>
CPU_INLINE void write_abs(B& b, uint16_t pc) {
    const uint8_t lo = operand(b, pc, 1);
    const uint8_t hi = operand(b, pc, 2);
    wr<LAST_POLL>(b, word(hi, lo), Op());
    cpu.pc = uint16_t(pc + 3);
}

template <write_op Op, class B>
CPU_INLINE void write_abs_indexed(B& b, uint16_t pc, uint8_t index) {
    const uint8_t lo = operand(b, pc, 1);
    const uint8_t hi = operand(b, pc, 2);
    const uint16_t ea = uint16_t(word(hi, lo) + index);
    // Indexed writes always spend the cycle at the uncarried address, crossing or not.
    rd(b, word(hi, uint8_t(ea)));
    wr<LAST_POLL>(b, ea, Op());
    cpu.pc = uint16_t(pc + 3);
}

template <write_op Op, class B>
CPU_INLINE void write_ind_x(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    rd(b, zp);
    const uint8_t ptr = uint8_t(zp + cpu.x);
    const uint8_t lo = rd(b, ptr);
    const uint8_t hi = rd(b, uint8_t(ptr + 1));
    wr<LAST_POLL>(b, word(hi, lo), Op());
    cpu.pc = uint16_t(pc + 2);
}

template <write_op Op, class B>
CPU_INLINE void write_ind_y(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    const uint8_t lo = rd(b, zp);
    const uint8_t hi = rd(b, uint8_t(zp + 1));
    const uint16_t ea = uint16_t(word(hi, lo) + cpu.y);
    // As with the other indexed writes, the uncarried address is read whether or not the page is
    // crossed.
    rd(b, word(hi, uint8_t(ea)));
    wr<LAST_POLL>(b, ea, Op());
    cpu.pc = uint16_t(pc + 2);
}

// The chip writes the old value back while it computes the new one.
template <rmw_op Op, class B>
CPU_INLINE void modify_at(B& b, uint16_t ea) {
    const uint8_t old = rd(b, ea);
    // Both writes are real bus cycles, so the device at ea receives the old byte and then the new
    // one. Only the final write polls and ends the instruction.
    wr(b, ea, old);
    wr<LAST_POLL>(b, ea, Op(old));
}

template <rmw_op Op, class B>
CPU_INLINE void modify_zp(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    modify_at<Op>(b, zp);
    cpu.pc = uint16_t(pc + 2);
}

template <rmw_op Op, class B>
CPU_INLINE void modify_zp_x(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    rd(b, zp);
    // Only X indexes a zero-page read-modify-write, and the sum wraps in page zero.
    modify_at<Op>(b, uint8_t(zp + cpu.x));
    cpu.pc = uint16_t(pc + 2);
}

template <rmw_op Op, class B>
CPU_INLINE void modify_abs(B& b, uint16_t pc) {
    const uint8_t lo = operand(b, pc, 1);
    const uint8_t hi = operand(b, pc, 2);
    modify_at<Op>(b, word(hi, lo));
    cpu.pc = uint16_t(pc + 3);
}

template <rmw_op Op, class B>
CPU_INLINE void modify_abs_indexed(B& b, uint16_t pc, uint8_t index) {
    const uint8_t lo = operand(b, pc, 1);
    const uint8_t hi = operand(b, pc, 2);
    const uint16_t ea = uint16_t(word(hi, lo) + index);
    // Like indexed writes, this always reads the uncarried address first.
    rd(b, word(hi, uint8_t(ea)));
    modify_at<Op>(b, ea);
    cpu.pc = uint16_t(pc + 3);
}

template <rmw_op Op, class B>
CPU_INLINE void modify_ind_x(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    rd(b, zp);
    const uint8_t ptr = uint8_t(zp + cpu.x);
    const uint8_t lo = rd(b, ptr);
    const uint8_t hi = rd(b, uint8_t(ptr + 1));
    modify_at<Op>(b, word(hi, lo));
    cpu.pc = uint16_t(pc + 2);
}

template <rmw_op Op, class B>
CPU_INLINE void modify_ind_y(B& b, uint16_t pc) {
    const uint8_t zp = operand(b, pc, 1);
    const uint8_t lo = rd(b, zp);
    const uint8_t hi = rd(b, uint8_t(zp + 1));
    const uint16_t ea = uint16_t(word(hi, lo) + cpu.y);
    rd(b, word(hi, uint8_t(ea)));
    modify_at<Op>(b, ea);
    cpu.pc = uint16_t(pc + 2);
}

// SHA/SHX/SHY/TAS: the value is ANDed with the base's high byte + 1, and a
// page crossing corrupts the written address's high byte the same way. DMA
// landing on the dummy read takes the masking away.
template <class B>
CPU_INLINE void sh_store(B& b, uint16_t base, uint8_t index, uint8_t value, uint8_t address_mask) {
    // Example: base = $12F0 and index = $20 give ea = $1310 after a dummy read of $1210. The
    // written byte is ANDed with h = $13, and on the crossing the written high byte becomes $13
    // AND address_mask.
    uint16_t ea = uint16_t(base + index);
    rd(b, word(uint8_t(base >> 8), uint8_t(ea)));
    // A DMA that took the dummy read turns h into $FF, so the value is stored unmasked; the
    // address mask still applies on a crossing.
    const uint8_t h = b.dma_stolen() != 0 ? 0xFF : uint8_t((base >> 8) + 1);
    // The high byte is replaced only when the index carried into it; without a crossing, ea is
    // stored as summed.
    if ((ea ^ base) & 0xFF00) ea = word(uint8_t((ea >> 8) & address_mask), uint8_t(ea));
    wr<LAST_POLL>(b, ea, value & h);
}

template <class B>
CPU_INLINE uint16_t abs_operand(B& b, uint16_t pc) {
    // The low byte comes first, as the operand bytes are fetched in order.
    const uint8_t lo = operand(b, pc, 1);
    const uint8_t hi = operand(b, pc, 2);
    return word(hi, lo);
}

CPU_INLINE uint8_t sha_value() { return cpu.a & (cpu.x | 0xF5); }

template <class B>
CPU_INLINE void branch(B& b, uint16_t pc, bool taken) {
    // next is the address after the two-byte branch; a taken branch counts its offset from there.
    const uint16_t next = uint16_t(pc + 2);
    // Not taken: two cycles, and the operand read is the last cycle with its poll.
    if (!taken) {
        operand<LAST_POLL>(b, pc, 1);
        cpu.pc = next;
        return;
    }
    // The signed offset is taken from next. For example, pc = $C000 with offset $FE gives target
    // $C000, a branch to itself.
    const int8_t offset = int8_t(operand<CPU_POLL>(b, pc, 1));
    const uint16_t target = uint16_t(next + offset);
    // A taken branch within the page takes three cycles. Crossing a page takes four, with the
    // extra read at the target's low byte under next's high byte: pc = $10FD with offset 3 reads
    // $1002 before going to $1102.
    if (((target ^ next) & 0xFF00) == 0) {
        // No poll here: an interrupt arriving now waits one more instruction.
        operand<CPU_LAST>(b, pc, 2);
    } else {
        operand(b, pc, 2);
        // The crossing cycle carries CPU_POLL_KEEP rather than CPU_POLL, together with CPU_LAST.
        rd<CPU_LAST | CPU_POLL_KEEP>(b, word(uint8_t(next >> 8), uint8_t(target)));
    }
    cpu.pc = target;
}

template <class B>
CPU_INLINE void push_cycle_last(B& b, uint8_t value) {
    // The push writes at S and then decrements, so S points at the next free byte: S = $FD writes
    // $01FD and leaves $FC.
    wr<LAST_POLL>(b, stack_addr(), value);
    --cpu.s;
}

// Pull: dummy read of the current top, then the byte above it.
template <class B>
CPU_INLINE uint8_t pull_last(B& b, uint16_t pc) {
    operand(b, pc, 1);
    rd(b, stack_addr());
    ++cpu.s;
    return rd<LAST_POLL>(b, stack_addr());
}

}  // namespace

// These are null until set by code outside this file. hooked_read applies ram_read_hook, and
// return_hook runs after every RTS.
cpu_ram_read_hook_fn ram_read_hook;
cpu_return_hook_fn return_hook;

//-----------------------------------------------------------------------------
// [SECTION] Interrupts, JAM, power-on and reset
//-----------------------------------------------------------------------------

void cpu_interrupt(bool is_brk) {
    // cpu.pc still holds the address of the dropped opcode, or of BRK itself, since neither path
    // has advanced it.
    const uint16_t pc = cpu.pc;
    // BRK reads its padding byte at pc + 1. A hardware interrupt reads pc again and returns to
    // that same address, because the fetched opcode was discarded.
    rd(is_brk ? uint16_t(pc + 1) : pc);
    const uint16_t ret = is_brk ? uint16_t(pc + 2) : pc;
    // For example, from cpu_power_on S = $00: the reads hit $0100, $01FF and $01FE, and S ends at
    // $FD.
    if (cpu.reset_active) {
        // Reset runs the push cycles as reads: S moves, memory is left alone.
        rd(stack_addr());
        --cpu.s;
        rd(stack_addr());
        --cpu.s;
        // The poll sits on the third stack cycle. Only a request seen here can redirect the vector
        // fetch below.
        rd<CPU_POLL>(stack_addr());
        --cpu.s;
    } else {
        wr(stack_addr(), uint8_t(ret >> 8));
        --cpu.s;
        wr(stack_addr(), uint8_t(ret));
        --cpu.s;
        // The pushed P always has bit 5 set, and B set only for BRK. For example, N and C with BRK
        // push $B1.
        wr<CPU_POLL>(stack_addr(), uint8_t(packed_p() | P_ALWAYS | (is_brk ? P_BREAK : 0)));
        --cpu.s;
    }
    // An NMI seen by the poll above hijacks BRK, IRQ and reset alike.
    uint16_t vector;
    // nmi_edge is cleared together with the switch to the NMI vector, so one edge is served once.
    if (cpu.nmi_pending) {
        vector = VECTOR_NMI;
        cpu.nmi_edge = 0;
    } else {
        vector = cpu.reset_active ? VECTOR_RESET : VECTOR_IRQ;
    }
    // Reading the vector takes two cycles, with the high byte as the last cycle and no poll.
    const uint8_t lo = rd(vector);
    const uint8_t hi = rd<CPU_LAST>(uint16_t(vector + 1));
    // All three requests are cleared together, whichever vector was taken.
    cpu.nmi_pending = 0;
    cpu.irq_pending = 0;
    cpu.reset_active = 0;
    cpu.pc = word(hi, lo);
    cpu.i = 1;
}

// Four read cycles, then the jammed flag. From then on each call to cpu_jammed_cycle costs one
// read of $FFFF.
void cpu_jam() {
    rd(uint16_t(cpu.pc + 1));
    rd(0xFFFF);
    rd(0xFFFE);
    rd(0xFFFE);
    cpu.jammed = 1;
}

void cpu_jammed_cycle() { rd(0xFFFF); }

// Only a rising edge, from 0 to nonzero, sets nmi_edge; holding the line high sets nothing again.
void cpu_set_nmi_line(uint8_t level) {
    if (level != 0 && cpu.nmi_line == 0) cpu.nmi_edge = 1;
    cpu.nmi_line = level;
}

void cpu_power_on() {
    // Zeroing leaves every register, S and pc at 0. reset_active then makes the first interrupt
    // sequence the read-only reset.
    std::memset(&cpu, 0, sizeof cpu);
    cpu.reset_active = 1;
    cpu.reset_pending = 1;
}

void cpu_reset() {
    cpu.reset_pending = 0;
    // One cycle with no bus access comes before the six cycles of cpu_interrupt, seven in all.
    bus_begin_cycle(0, BUS_NO_ACCESS);
    bus_end_cycle(false);
    // The read-only stack cycles and the reset vector depend on reset_active being set, as
    // cpu_power_on leaves it.
    cpu_interrupt(false);
}

//-----------------------------------------------------------------------------
// [SECTION] The interpreter
//-----------------------------------------------------------------------------

namespace {

// The opcode fetch as a cycle of its own.
[[gnu::noinline]] uint8_t fetch_cycle(uint16_t pc) {
    // The fetch cycle has no poll. The trace line is written before the read, with the registers
    // as the previous instruction left them.
    cycle_begin(pc, BUS_OPCODE);
    if (trace_on) [[unlikely]]
        trace_instruction(pc, cpu.a, cpu.x, cpu.y, cpu.s, packed_p());
    const uint8_t opcode = cycle_read(pc);
    cycle_end(false);
    return opcode;
}

// The fetch in place where rd<> would read in place.
CPU_INLINE uint8_t fetch(uint16_t pc) {
#if !defined(TARVOLINE_CPU_FAKE_BUS)
    // Same tests as rd, but the cycle is marked as an opcode fetch and nothing is polled.
    if (const uint8_t* byte = quiet_read_byte(pc)) [[likely]] {
        quiet_cycle_begin(pc, 1, 1);
        return quiet_read_end(byte);
    }
#endif
    return fetch_cycle(pc);
}

}  // namespace

namespace {

// The instruction after its opcode fetch, its cycles through b.
template <unsigned Opcode, class B>
CPU_INLINE void execute(B& b, uint16_t pc) {
    // BRK syncs first because cpu_interrupt runs its cycles through the global rd and wr, not
    // through b.
    if constexpr (Opcode == 0x00) {
        b.sync();
        cpu_interrupt(true);
    } else if constexpr (Opcode == 0x01) {
        read_ind_x<op_ora>(b, pc);
    } else if constexpr (Opcode == 0x03) {
        modify_ind_x<op_slo>(b, pc);
    } else if constexpr (Opcode == 0x04) {
        read_zp<op_nop>(b, pc);
    } else if constexpr (Opcode == 0x05) {
        read_zp<op_ora>(b, pc);
    } else if constexpr (Opcode == 0x06) {
        modify_zp<op_asl>(b, pc);
    } else if constexpr (Opcode == 0x07) {
        modify_zp<op_slo>(b, pc);
    } else if constexpr (Opcode == 0x08) {
        // PHP pushes P with both bit 5 and B set.
        operand(b, pc, 1);
        push_cycle_last(b, uint8_t(packed_p() | P_ALWAYS | P_BREAK));
        cpu.pc = uint16_t(pc + 1);
    } else if constexpr (Opcode == 0x09) {
        read_imm<op_ora>(b, pc);
    } else if constexpr (Opcode == 0x0A) {
        implied<op_asl_a>(b, pc);
    } else if constexpr (Opcode == 0x0B) {
        read_imm<op_anc>(b, pc);
    } else if constexpr (Opcode == 0x0C) {
        read_abs<op_nop>(b, pc);
    } else if constexpr (Opcode == 0x0D) {
        read_abs<op_ora>(b, pc);
    } else if constexpr (Opcode == 0x0E) {
        modify_abs<op_asl>(b, pc);
    } else if constexpr (Opcode == 0x0F) {
        modify_abs<op_slo>(b, pc);
    } else if constexpr (Opcode == 0x10) {
        branch(b, pc, cpu.n == 0);
    } else if constexpr (Opcode == 0x11) {
        read_ind_y<op_ora>(b, pc);
    } else if constexpr (Opcode == 0x13) {
        modify_ind_y<op_slo>(b, pc);
    } else if constexpr (Opcode == 0x14) {
        read_zp_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x15) {
        read_zp_indexed<op_ora>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x16) {
        modify_zp_x<op_asl>(b, pc);
    } else if constexpr (Opcode == 0x17) {
        modify_zp_x<op_slo>(b, pc);
    } else if constexpr (Opcode == 0x18) {
        implied<op_clc>(b, pc);
    } else if constexpr (Opcode == 0x19) {
        read_abs_indexed<op_ora>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x1A) {
        implied<op_nop_implied>(b, pc);
    } else if constexpr (Opcode == 0x1B) {
        modify_abs_indexed<op_slo>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x1C) {
        read_abs_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x1D) {
        read_abs_indexed<op_ora>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x1E) {
        modify_abs_indexed<op_asl>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x1F) {
        modify_abs_indexed<op_slo>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x20) {
        // JSR pushes pc + 2, the address of its own last byte, high byte first; at $C000 it pushes
        // $C0, then $02. RTS adds 1 to reach $C003.
        const uint8_t lo = operand(b, pc, 1);
        rd(b, stack_addr());
        const uint16_t ret = uint16_t(pc + 2);
        wr(b, stack_addr(), uint8_t(ret >> 8));
        --cpu.s;
        wr(b, stack_addr(), uint8_t(ret));
        --cpu.s;
        // The target's high byte is read last, after the pushes, so it comes straight from memory
        // at pc + 2.
        const uint8_t hi = operand<LAST_POLL>(b, pc, 2);
        cpu.pc = word(hi, lo);
    } else if constexpr (Opcode == 0x21) {
        read_ind_x<op_and>(b, pc);
    } else if constexpr (Opcode == 0x23) {
        modify_ind_x<op_rla>(b, pc);
    } else if constexpr (Opcode == 0x24) {
        read_zp<op_bit>(b, pc);
    } else if constexpr (Opcode == 0x25) {
        read_zp<op_and>(b, pc);
    } else if constexpr (Opcode == 0x26) {
        modify_zp<op_rol>(b, pc);
    } else if constexpr (Opcode == 0x27) {
        modify_zp<op_rla>(b, pc);
    } else if constexpr (Opcode == 0x28) {
        cpu_set_p(pull_last(b, pc)); cpu.pc = uint16_t(pc + 1);
    } else if constexpr (Opcode == 0x29) {
        read_imm<op_and>(b, pc);
    } else if constexpr (Opcode == 0x2A) {
        implied<op_rol_a>(b, pc);
    } else if constexpr (Opcode == 0x2B) {
        read_imm<op_anc>(b, pc);
    } else if constexpr (Opcode == 0x2C) {
        read_abs<op_bit>(b, pc);
    } else if constexpr (Opcode == 0x2D) {
        read_abs<op_and>(b, pc);
    } else if constexpr (Opcode == 0x2E) {
        modify_abs<op_rol>(b, pc);
    } else if constexpr (Opcode == 0x2F) {
        modify_abs<op_rla>(b, pc);
    } else if constexpr (Opcode == 0x30) {
        branch(b, pc, cpu.n != 0);
    } else if constexpr (Opcode == 0x31) {
        read_ind_y<op_and>(b, pc);
    } else if constexpr (Opcode == 0x33) {
        modify_ind_y<op_rla>(b, pc);
    } else if constexpr (Opcode == 0x34) {
        read_zp_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x35) {
        read_zp_indexed<op_and>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x36) {
        modify_zp_x<op_rol>(b, pc);
    } else if constexpr (Opcode == 0x37) {
        modify_zp_x<op_rla>(b, pc);
    } else if constexpr (Opcode == 0x38) {
        implied<op_sec>(b, pc);
    } else if constexpr (Opcode == 0x39) {
        read_abs_indexed<op_and>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x3A) {
        implied<op_nop_implied>(b, pc);
    } else if constexpr (Opcode == 0x3B) {
        modify_abs_indexed<op_rla>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x3C) {
        read_abs_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x3D) {
        read_abs_indexed<op_and>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x3E) {
        modify_abs_indexed<op_rol>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x3F) {
        modify_abs_indexed<op_rla>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x40) {
        // RTI pulls P, then the low and high bytes of pc, and uses the address as pulled, without
        // RTS's + 1.
        operand(b, pc, 1);
        rd(b, stack_addr());
        ++cpu.s;
        // The pulled I is in place before the last-cycle poll.
        cpu_set_p(rd(b, stack_addr()));
        ++cpu.s;
        const uint8_t lo = rd(b, stack_addr());
        ++cpu.s;
        const uint8_t hi = rd<LAST_POLL>(b, stack_addr());
        cpu.pc = word(hi, lo);
    } else if constexpr (Opcode == 0x41) {
        read_ind_x<op_eor>(b, pc);
    } else if constexpr (Opcode == 0x43) {
        modify_ind_x<op_sre>(b, pc);
    } else if constexpr (Opcode == 0x44) {
        read_zp<op_nop>(b, pc);
    } else if constexpr (Opcode == 0x45) {
        read_zp<op_eor>(b, pc);
    } else if constexpr (Opcode == 0x46) {
        modify_zp<op_lsr>(b, pc);
    } else if constexpr (Opcode == 0x47) {
        modify_zp<op_sre>(b, pc);
    } else if constexpr (Opcode == 0x48) {
        operand(b, pc, 1);
        push_cycle_last(b, cpu.a);
        cpu.pc = uint16_t(pc + 1);
    } else if constexpr (Opcode == 0x49) {
        read_imm<op_eor>(b, pc);
    } else if constexpr (Opcode == 0x4A) {
        implied<op_lsr_a>(b, pc);
    } else if constexpr (Opcode == 0x4B) {
        read_imm<op_alr>(b, pc);
    } else if constexpr (Opcode == 0x4C) {
        // JMP takes three cycles, and the high byte's read is the last.
        const uint8_t lo = operand(b, pc, 1);
        const uint8_t hi = operand<LAST_POLL>(b, pc, 2);
        cpu.pc = word(hi, lo);
    } else if constexpr (Opcode == 0x4D) {
        read_abs<op_eor>(b, pc);
    } else if constexpr (Opcode == 0x4E) {
        modify_abs<op_lsr>(b, pc);
    } else if constexpr (Opcode == 0x4F) {
        modify_abs<op_sre>(b, pc);
    } else if constexpr (Opcode == 0x50) {
        branch(b, pc, cpu.v == 0);
    } else if constexpr (Opcode == 0x51) {
        read_ind_y<op_eor>(b, pc);
    } else if constexpr (Opcode == 0x53) {
        modify_ind_y<op_sre>(b, pc);
    } else if constexpr (Opcode == 0x54) {
        read_zp_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x55) {
        read_zp_indexed<op_eor>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x56) {
        modify_zp_x<op_lsr>(b, pc);
    } else if constexpr (Opcode == 0x57) {
        modify_zp_x<op_sre>(b, pc);
    } else if constexpr (Opcode == 0x58) {
        implied<op_cli>(b, pc);
    } else if constexpr (Opcode == 0x59) {
        read_abs_indexed<op_eor>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x5A) {
        implied<op_nop_implied>(b, pc);
    } else if constexpr (Opcode == 0x5B) {
        modify_abs_indexed<op_sre>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x5C) {
        read_abs_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x5D) {
        read_abs_indexed<op_eor>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x5E) {
        modify_abs_indexed<op_lsr>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x5F) {
        modify_abs_indexed<op_sre>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x60) {
        operand(b, pc, 1);
        // After the dummy reads, the pulled address is read once more as the last cycle, and pc is
        // set one past it.
        rd(b, stack_addr());
        ++cpu.s;
        const uint8_t lo = rd(b, stack_addr());
        ++cpu.s;
        const uint8_t hi = rd(b, stack_addr());
        const uint16_t ret = word(hi, lo);
        rd<LAST_POLL>(b, ret);
        cpu.pc = uint16_t(ret + 1);
        // The bus state is synced so the hook sees it after the RTS, with cpu.pc already on the
        // return address.
        if (return_hook != nullptr) {
            b.sync();
            return_hook();
        }
    } else if constexpr (Opcode == 0x61) {
        read_ind_x<op_adc>(b, pc);
    } else if constexpr (Opcode == 0x63) {
        modify_ind_x<op_rra>(b, pc);
    } else if constexpr (Opcode == 0x64) {
        read_zp<op_nop>(b, pc);
    } else if constexpr (Opcode == 0x65) {
        read_zp<op_adc>(b, pc);
    } else if constexpr (Opcode == 0x66) {
        modify_zp<op_ror>(b, pc);
    } else if constexpr (Opcode == 0x67) {
        modify_zp<op_rra>(b, pc);
    } else if constexpr (Opcode == 0x68) {
        const uint8_t v = pull_last(b, pc);
        cpu.a = v;
        set_nz(v);
        cpu.pc = uint16_t(pc + 1);
    } else if constexpr (Opcode == 0x69) {
        read_imm<op_adc>(b, pc);
    } else if constexpr (Opcode == 0x6A) {
        implied<op_ror_a>(b, pc);
    } else if constexpr (Opcode == 0x6B) {
        read_imm<op_arr>(b, pc);
    } else if constexpr (Opcode == 0x6C) {
        // For example, a pointer of $02FF takes its low byte from $02FF and its high byte from
        // $0200.
        const uint8_t lo = operand(b, pc, 1);
        const uint8_t hi = operand(b, pc, 2);
        // The pointer's high byte never carries into the next page.
        const uint8_t target_lo = rd(b, word(hi, lo));
        const uint8_t target_hi = rd<LAST_POLL>(b, word(hi, uint8_t(lo + 1)));
        cpu.pc = word(target_hi, target_lo);
    } else if constexpr (Opcode == 0x6D) {
        read_abs<op_adc>(b, pc);
    } else if constexpr (Opcode == 0x6E) {
        modify_abs<op_ror>(b, pc);
    } else if constexpr (Opcode == 0x6F) {
        modify_abs<op_rra>(b, pc);
    } else if constexpr (Opcode == 0x70) {
        branch(b, pc, cpu.v != 0);
    } else if constexpr (Opcode == 0x71) {
        read_ind_y<op_adc>(b, pc);
    } else if constexpr (Opcode == 0x73) {
        modify_ind_y<op_rra>(b, pc);
    } else if constexpr (Opcode == 0x74) {
        read_zp_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x75) {
        read_zp_indexed<op_adc>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x76) {
        modify_zp_x<op_ror>(b, pc);
    } else if constexpr (Opcode == 0x77) {
        modify_zp_x<op_rra>(b, pc);
    } else if constexpr (Opcode == 0x78) {
        implied<op_sei>(b, pc);
    } else if constexpr (Opcode == 0x79) {
        read_abs_indexed<op_adc>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x7A) {
        implied<op_nop_implied>(b, pc);
    } else if constexpr (Opcode == 0x7B) {
        modify_abs_indexed<op_rra>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x7C) {
        read_abs_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x7D) {
        read_abs_indexed<op_adc>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x7E) {
        modify_abs_indexed<op_ror>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x7F) {
        modify_abs_indexed<op_rra>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x80) {
        read_imm<op_nop>(b, pc);
    } else if constexpr (Opcode == 0x81) {
        write_ind_x<op_sta>(b, pc);
    } else if constexpr (Opcode == 0x82) {
        read_imm<op_nop>(b, pc);
    } else if constexpr (Opcode == 0x83) {
        write_ind_x<op_sax>(b, pc);
    } else if constexpr (Opcode == 0x84) {
        write_zp<op_sty>(b, pc);
    } else if constexpr (Opcode == 0x85) {
        write_zp<op_sta>(b, pc);
    } else if constexpr (Opcode == 0x86) {
        write_zp<op_stx>(b, pc);
    } else if constexpr (Opcode == 0x87) {
        write_zp<op_sax>(b, pc);
    } else if constexpr (Opcode == 0x88) {
        implied<op_dey>(b, pc);
    } else if constexpr (Opcode == 0x89) {
        read_imm<op_nop>(b, pc);
    } else if constexpr (Opcode == 0x8A) {
        implied<op_txa>(b, pc);
    } else if constexpr (Opcode == 0x8B) {
        read_imm<op_ane>(b, pc);
    } else if constexpr (Opcode == 0x8C) {
        write_abs<op_sty>(b, pc);
    } else if constexpr (Opcode == 0x8D) {
        write_abs<op_sta>(b, pc);
    } else if constexpr (Opcode == 0x8E) {
        write_abs<op_stx>(b, pc);
    } else if constexpr (Opcode == 0x8F) {
        write_abs<op_sax>(b, pc);
    } else if constexpr (Opcode == 0x90) {
        branch(b, pc, cpu.c == 0);
    } else if constexpr (Opcode == 0x91) {
        write_ind_y<op_sta>(b, pc);
    } else if constexpr (Opcode == 0x93) {
        // SHA (zp),Y: the pointer is read from page zero, then sh_store does the indexed dummy
        // read and the masked store.
        const uint8_t zp = operand(b, pc, 1);
        const uint8_t lo = rd(b, zp);
        const uint8_t hi = rd(b, uint8_t(zp + 1));
        sh_store(b, word(hi, lo), cpu.y, sha_value(), cpu.x);
        cpu.pc = uint16_t(pc + 2);
    } else if constexpr (Opcode == 0x94) {
        write_zp_indexed<op_sty>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x95) {
        write_zp_indexed<op_sta>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x96) {
        write_zp_indexed<op_stx>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x97) {
        write_zp_indexed<op_sax>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x98) {
        implied<op_tya>(b, pc);
    } else if constexpr (Opcode == 0x99) {
        write_abs_indexed<op_sta>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0x9A) {
        implied<op_txs>(b, pc);
    } else if constexpr (Opcode == 0x9B) {
        // TAS stores like SHA abs,Y, then sets S to A AND X.
        sh_store(b, abs_operand(b, pc), cpu.y, sha_value(), cpu.x);
        cpu.s = cpu.a & cpu.x;
        cpu.pc = uint16_t(pc + 3);
    } else if constexpr (Opcode == 0x9C) {
        // SHY stores Y at abs + X, and Y also masks the high byte on a crossing.
        sh_store(b, abs_operand(b, pc), cpu.x, cpu.y, cpu.y);
        cpu.pc = uint16_t(pc + 3);
    } else if constexpr (Opcode == 0x9D) {
        write_abs_indexed<op_sta>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0x9E) {
        // SHX stores X at abs + Y, and X also masks the high byte on a crossing.
        sh_store(b, abs_operand(b, pc), cpu.y, cpu.x, cpu.x);
        cpu.pc = uint16_t(pc + 3);
    } else if constexpr (Opcode == 0x9F) {
        sh_store(b, abs_operand(b, pc), cpu.y, sha_value(), cpu.x);
        cpu.pc = uint16_t(pc + 3);
    } else if constexpr (Opcode == 0xA0) {
        read_imm<op_ldy>(b, pc);
    } else if constexpr (Opcode == 0xA1) {
        read_ind_x<op_lda>(b, pc);
    } else if constexpr (Opcode == 0xA2) {
        read_imm<op_ldx>(b, pc);
    } else if constexpr (Opcode == 0xA3) {
        read_ind_x<op_lax>(b, pc);
    } else if constexpr (Opcode == 0xA4) {
        read_zp<op_ldy>(b, pc);
    } else if constexpr (Opcode == 0xA5) {
        read_zp<op_lda>(b, pc);
    } else if constexpr (Opcode == 0xA6) {
        read_zp<op_ldx>(b, pc);
    } else if constexpr (Opcode == 0xA7) {
        read_zp<op_lax>(b, pc);
    } else if constexpr (Opcode == 0xA8) {
        implied<op_tay>(b, pc);
    } else if constexpr (Opcode == 0xA9) {
        read_imm<op_lda>(b, pc);
    } else if constexpr (Opcode == 0xAA) {
        implied<op_tax>(b, pc);
    } else if constexpr (Opcode == 0xAB) {
        read_imm<op_lxa>(b, pc);
    } else if constexpr (Opcode == 0xAC) {
        read_abs<op_ldy>(b, pc);
    } else if constexpr (Opcode == 0xAD) {
        read_abs<op_lda>(b, pc);
    } else if constexpr (Opcode == 0xAE) {
        read_abs<op_ldx>(b, pc);
    } else if constexpr (Opcode == 0xAF) {
        read_abs<op_lax>(b, pc);
    } else if constexpr (Opcode == 0xB0) {
        branch(b, pc, cpu.c != 0);
    } else if constexpr (Opcode == 0xB1) {
        read_ind_y<op_lda>(b, pc);
    } else if constexpr (Opcode == 0xB3) {
        read_ind_y<op_lax>(b, pc);
    } else if constexpr (Opcode == 0xB4) {
        read_zp_indexed<op_ldy>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xB5) {
        read_zp_indexed<op_lda>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xB6) {
        read_zp_indexed<op_ldx>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xB7) {
        read_zp_indexed<op_lax>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xB8) {
        implied<op_clv>(b, pc);
    } else if constexpr (Opcode == 0xB9) {
        read_abs_indexed<op_lda>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xBA) {
        implied<op_tsx>(b, pc);
    } else if constexpr (Opcode == 0xBB) {
        read_abs_indexed<op_las>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xBC) {
        read_abs_indexed<op_ldy>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xBD) {
        read_abs_indexed<op_lda>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xBE) {
        read_abs_indexed<op_ldx>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xBF) {
        read_abs_indexed<op_lax>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xC0) {
        read_imm<op_cpy>(b, pc);
    } else if constexpr (Opcode == 0xC1) {
        read_ind_x<op_cmp>(b, pc);
    } else if constexpr (Opcode == 0xC2) {
        read_imm<op_nop>(b, pc);
    } else if constexpr (Opcode == 0xC3) {
        modify_ind_x<op_dcp>(b, pc);
    } else if constexpr (Opcode == 0xC4) {
        read_zp<op_cpy>(b, pc);
    } else if constexpr (Opcode == 0xC5) {
        read_zp<op_cmp>(b, pc);
    } else if constexpr (Opcode == 0xC6) {
        modify_zp<op_dec>(b, pc);
    } else if constexpr (Opcode == 0xC7) {
        modify_zp<op_dcp>(b, pc);
    } else if constexpr (Opcode == 0xC8) {
        implied<op_iny>(b, pc);
    } else if constexpr (Opcode == 0xC9) {
        read_imm<op_cmp>(b, pc);
    } else if constexpr (Opcode == 0xCA) {
        implied<op_dex>(b, pc);
    } else if constexpr (Opcode == 0xCB) {
        read_imm<op_axs>(b, pc);
    } else if constexpr (Opcode == 0xCC) {
        read_abs<op_cpy>(b, pc);
    } else if constexpr (Opcode == 0xCD) {
        read_abs<op_cmp>(b, pc);
    } else if constexpr (Opcode == 0xCE) {
        modify_abs<op_dec>(b, pc);
    } else if constexpr (Opcode == 0xCF) {
        modify_abs<op_dcp>(b, pc);
    } else if constexpr (Opcode == 0xD0) {
        branch(b, pc, cpu.z == 0);
    } else if constexpr (Opcode == 0xD1) {
        read_ind_y<op_cmp>(b, pc);
    } else if constexpr (Opcode == 0xD3) {
        modify_ind_y<op_dcp>(b, pc);
    } else if constexpr (Opcode == 0xD4) {
        read_zp_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xD5) {
        read_zp_indexed<op_cmp>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xD6) {
        modify_zp_x<op_dec>(b, pc);
    } else if constexpr (Opcode == 0xD7) {
        modify_zp_x<op_dcp>(b, pc);
    } else if constexpr (Opcode == 0xD8) {
        implied<op_cld>(b, pc);
    } else if constexpr (Opcode == 0xD9) {
        read_abs_indexed<op_cmp>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xDA) {
        implied<op_nop_implied>(b, pc);
    } else if constexpr (Opcode == 0xDB) {
        modify_abs_indexed<op_dcp>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xDC) {
        read_abs_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xDD) {
        read_abs_indexed<op_cmp>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xDE) {
        modify_abs_indexed<op_dec>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xDF) {
        modify_abs_indexed<op_dcp>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xE0) {
        read_imm<op_cpx>(b, pc);
    } else if constexpr (Opcode == 0xE1) {
        read_ind_x<op_sbc>(b, pc);
    } else if constexpr (Opcode == 0xE2) {
        read_imm<op_nop>(b, pc);
    } else if constexpr (Opcode == 0xE3) {
        modify_ind_x<op_isc>(b, pc);
    } else if constexpr (Opcode == 0xE4) {
        read_zp<op_cpx>(b, pc);
    } else if constexpr (Opcode == 0xE5) {
        read_zp<op_sbc>(b, pc);
    } else if constexpr (Opcode == 0xE6) {
        modify_zp<op_inc>(b, pc);
    } else if constexpr (Opcode == 0xE7) {
        modify_zp<op_isc>(b, pc);
    } else if constexpr (Opcode == 0xE8) {
        implied<op_inx>(b, pc);
    } else if constexpr (Opcode == 0xE9) {
        read_imm<op_sbc>(b, pc);
    } else if constexpr (Opcode == 0xEA) {
        implied<op_nop_implied>(b, pc);
    } else if constexpr (Opcode == 0xEB) {
        read_imm<op_sbc>(b, pc);
    } else if constexpr (Opcode == 0xEC) {
        read_abs<op_cpx>(b, pc);
    } else if constexpr (Opcode == 0xED) {
        read_abs<op_sbc>(b, pc);
    } else if constexpr (Opcode == 0xEE) {
        modify_abs<op_inc>(b, pc);
    } else if constexpr (Opcode == 0xEF) {
        modify_abs<op_isc>(b, pc);
    } else if constexpr (Opcode == 0xF0) {
        branch(b, pc, cpu.z != 0);
    } else if constexpr (Opcode == 0xF1) {
        read_ind_y<op_sbc>(b, pc);
    } else if constexpr (Opcode == 0xF3) {
        modify_ind_y<op_isc>(b, pc);
    } else if constexpr (Opcode == 0xF4) {
        read_zp_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xF5) {
        read_zp_indexed<op_sbc>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xF6) {
        modify_zp_x<op_inc>(b, pc);
    } else if constexpr (Opcode == 0xF7) {
        modify_zp_x<op_isc>(b, pc);
    } else if constexpr (Opcode == 0xF8) {
        implied<op_sed>(b, pc);
    } else if constexpr (Opcode == 0xF9) {
        read_abs_indexed<op_sbc>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xFA) {
        implied<op_nop_implied>(b, pc);
    } else if constexpr (Opcode == 0xFB) {
        modify_abs_indexed<op_isc>(b, pc, cpu.y);
    } else if constexpr (Opcode == 0xFC) {
        read_abs_indexed<op_nop>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xFD) {
        read_abs_indexed<op_sbc>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xFE) {
        modify_abs_indexed<op_inc>(b, pc, cpu.x);
    } else if constexpr (Opcode == 0xFF) {
        modify_abs_indexed<op_isc>(b, pc, cpu.x);
    } else {
        // JAM: 02 12 22 32 42 52 62 72 92 B2 D2 F2
        b.sync();
        // cpu_jam runs through the global cycles, so b is synced first.
        cpu_jam();
    }
}

// One function per opcode and way: each keeps only its own cycles in
// registers, and the decode is one indexed call.
using checked_fn = void (*)(uint16_t pc);

// Each opcode gets its own out-of-line function, so checked_ops[opcode] calls straight into that
// opcode's cycles.
template <unsigned Opcode>
[[gnu::noinline]] void checked_op(uint16_t pc) {
    checked_bus b;
    execute<Opcode>(b, pc);
}

// The pack expands in order, so element i is checked_op<i>.
template <unsigned... Opcodes>
constexpr std::array<checked_fn, 256> checked_table(std::integer_sequence<unsigned, Opcodes...>) {
    return {{&checked_op<Opcodes>...}};
}

// Built at compile time for all 256 opcodes, including the JAM ones.
constexpr std::array<checked_fn, 256> checked_ops = checked_table(std::make_integer_sequence<unsigned, 256>{});

#if !defined(TARVOLINE_CPU_FAKE_BUS)
// finish stores the last in-place cycle. If any cycle went out of line, sync has already stored
// the state and finish does nothing.
template <unsigned Opcode>
[[gnu::noinline]] void inside_op(uint16_t pc, const uint8_t* code) {
    inside_bus b(pc, code);
    execute<Opcode>(b, pc);
    b.finish();
}

using inside_fn = void (*)(uint16_t pc, const uint8_t* code);

template <unsigned... Opcodes>
constexpr std::array<inside_fn, 256> inside_table(std::integer_sequence<unsigned, Opcodes...>) {
    return {{&inside_op<Opcodes>...}};
}

constexpr std::array<inside_fn, 256> inside_ops = inside_table(std::make_integer_sequence<unsigned, 256>{});

// The most cycles each opcode can take, the fetch included: with a page
// crossed and a branch taken. JAM counts the cycles of its bus pattern.
constexpr uint8_t longest_cycles[256] = {
    // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 5, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0
    4, 6, 5, 8, 4, 4, 6, 6, 2, 5, 2, 7, 5, 5, 7, 7,  // 1
    6, 6, 5, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2
    4, 6, 5, 8, 4, 4, 6, 6, 2, 5, 2, 7, 5, 5, 7, 7,  // 3
    6, 6, 5, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4
    4, 6, 5, 8, 4, 4, 6, 6, 2, 5, 2, 7, 5, 5, 7, 7,  // 5
    6, 6, 5, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6
    4, 6, 5, 8, 4, 4, 6, 6, 2, 5, 2, 7, 5, 5, 7, 7,  // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8
    4, 6, 5, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A
    4, 6, 5, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C
    4, 6, 5, 8, 4, 4, 6, 6, 2, 5, 2, 7, 5, 5, 7, 7,  // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E
    4, 6, 5, 8, 4, 4, 6, 6, 2, 5, 2, 7, 5, 5, 7, 7,  // F
};

// The longest of them all (a read-modify-write through a pointer).
constexpr uint64_t LONGEST_INSTRUCTION = 8;

// Where the instruction's code may be read in place: no cycle is traced or
// isolated, no interrupt is due (a fetch in place polls nothing, so what is
// due after it is due before), and the opcode and the two bytes after it lie
// in one 2 KB block of plain memory nobody watches (RAM's mirror, half a PRG
// bank, the Disk System's RAM), so its operands are read where the opcode
// is. Null otherwise.
CPU_INLINE const uint8_t* inside_code_at(uint16_t pc) {
    // A fetch in place polls nothing, so any request already due must take step_checked's
    // interrupt path.
    if ((trace_on | run_ctl.isolated) || interrupt_due()) return nullptr;
    // This rejects a pc whose two operand bytes would leave its 2 KB block; for example, $07FE
    // would need $0800. $07FD, with bytes $07FD-$07FF, passes.
    if ((pc & 0x7FF) > 0x7FD) return nullptr;
    // From $8000 up, each of the three bytes must be unwatched, since in-place operand reads skip
    // the bus.
    if (pc >= 0x8000 &&
        (bus_read_watched(pc) || bus_read_watched(uint16_t(pc + 1)) || bus_read_watched(uint16_t(pc + 2))))
        return nullptr;
    // A null here means no plain byte maps pc, so the instruction runs checked.
    return bus_plain_byte(pc);
}

// The opcode byte when the whole instruction may run inside the quiet run:
// the code may be read in place and every cycle the longest instruction
// could take falls in the run. Null otherwise.
CPU_INLINE const uint8_t* inside_code(uint16_t pc) {
    // The longest instruction must fit: with hw.cycles = 100, an end of 107 refuses, since 108 >
    // 107, while an end of 108 accepts.
    if (hw.cycles + LONGEST_INSTRUCTION > bus_quiet.end) return nullptr;
    return inside_code_at(pc);
}

// The same near the run's end, where the instruction must fit by the most
// cycles its own opcode can take: most of those that start there end in the
// run and go through whole too.
CPU_INLINE const uint8_t* inside_code_near_end(uint16_t pc) {
    const uint64_t cycles = hw.cycles;
    if (cycles >= bus_quiet.end) return nullptr;
    const uint8_t* code = inside_code_at(pc);
    // The test uses this opcode's own worst case. For example, with 100 cycles done and the end at
    // 103, LDA # (longest 2) still runs inside.
    if (code == nullptr || cycles + longest_cycles[*code] > bus_quiet.end) return nullptr;
    return code;
}
#endif

// The instruction, or the interrupt sequence, cycle by cycle.
[[gnu::noinline]] void step_checked(uint16_t pc) {
    // The fetch is done first. When an interrupt is due, the opcode is discarded and cpu.pc stays
    // on it, so the handler returns to the same instruction.
    const uint8_t opcode = fetch(pc);
    if (interrupt_due()) {
        cpu_interrupt(false);
        return;
    }
    checked_ops[opcode](pc);
}

#if !defined(TARVOLINE_CPU_FAKE_BUS)
// An instruction too near the run's end for the longest one to fit.
[[gnu::noinline]] void step_near_end(uint16_t pc) {
    // If the opcode's worst case does not fit, or the code cannot be read in place, the
    // cycle-by-cycle path takes over.
    if (const uint8_t* code = inside_code_near_end(pc)) {
        inside_ops[*code](pc, code);
        return;
    }
    step_checked(pc);
}
#endif

}  // namespace

// Out of line even where the link could inline it: one call per instruction,
// which the benchmark counts.
[[gnu::noinline]] void cpu_step() {
    const uint16_t pc = cpu.pc;
#if !defined(TARVOLINE_CPU_FAKE_BUS)
    // Most instructions take this path: the whole instruction runs with its state deferred, and
    // only the table lookup is paid.
    if (const uint8_t* code = inside_code(pc)) [[likely]] {
        inside_ops[*code](pc, code);
        return;
    }
    step_near_end(pc);
#else
    step_checked(pc);
#endif
}

// Always runs every cycle through step_checked, skipping both in-place instruction paths.
void cpu_step_reference() { step_checked(cpu.pc); }

//-----------------------------------------------------------------------------
// [SECTION] Primitives for generated code
//-----------------------------------------------------------------------------

uint8_t cpu_read_cycle(uint16_t address, unsigned flags) {
    // The common flag sets go to compile-time instantiations with their in-place paths. Any other
    // combination, such as CPU_POLL_KEEP alone, takes the generic cycle below, which has no port
    // special case.
    switch (flags & (CPU_POLL | CPU_POLL_KEEP | CPU_LAST)) {
        case 0: return rd<0>(address);
        case CPU_POLL: return rd<CPU_POLL>(address);
        case CPU_LAST: return rd<CPU_LAST>(address);
        case CPU_POLL | CPU_LAST: return rd<CPU_POLL | CPU_LAST>(address);
        case CPU_POLL_KEEP | CPU_LAST: return rd<CPU_POLL_KEEP | CPU_LAST>(address);
        default: break;
    }
    cycle_begin(address, BUS_READ);
    cpu_poll(flags);
    const uint8_t v = cycle_read(address);
    cycle_end((flags & CPU_LAST) != 0);
    return v;
}

void cpu_write_cycle(uint16_t address, uint8_t value, unsigned flags) {
    // Only CPU_POLL and CPU_LAST choose the case here, so CPU_LAST alone takes the generic cycle.
    switch (flags & (CPU_POLL | CPU_LAST)) {
        case 0: wr<0>(address, value); return;
        case CPU_POLL: wr<CPU_POLL>(address, value); return;
        case CPU_POLL | CPU_LAST: wr<CPU_POLL | CPU_LAST>(address, value); return;
        default: break;
    }
    cycle_begin(address, BUS_WRITE);
    cpu_poll(flags & CPU_POLL);
    cycle_write(address, value);
    cycle_end((flags & CPU_LAST) != 0);
}

uint8_t cpu_known_read_cycle(uint16_t address, uint8_t value, unsigned flags) {
    // CPU_POLL_KEEP | CPU_LAST has no instantiation here and falls through to the generic cycle.
    switch (flags & (CPU_POLL | CPU_POLL_KEEP | CPU_LAST)) {
        case 0: return known_rd<0>(address, value);
        case CPU_POLL: return known_rd<CPU_POLL>(address, value);
        case CPU_LAST: return known_rd<CPU_LAST>(address, value);
        case CPU_POLL | CPU_LAST: return known_rd<CPU_POLL | CPU_LAST>(address, value);
        default: break;
    }
    cycle_begin(address, BUS_READ);
    cpu_poll(flags);
    const uint8_t v = cycle_known_read(address, value);
    cycle_end((flags & CPU_LAST) != 0);
    return v;
}

// This is the opcode fetch for generated code that already knows the opcode. true tells the caller
// an interrupt is due, and no further cycle is run here.
bool cpu_insn_begin(uint16_t pc, uint8_t opcode) {
    cycle_begin(pc, BUS_OPCODE);
    if (trace_on) [[unlikely]]
        trace_instruction(pc, cpu.a, cpu.x, cpu.y, cpu.s, packed_p());
    cycle_known_read(pc, opcode);
    cycle_end(false);
    return interrupt_due();
}

// Each chained begin stops at the first true, so no operand cycle follows a due interrupt.
bool cpu_insn_begin_known(uint16_t pc, uint8_t opcode, uint8_t value, unsigned flags) {
    if (cpu_insn_begin(pc, opcode)) return true;
    cpu_known_read_cycle(uint16_t(pc + 1), value, flags);
    return false;
}

bool cpu_insn_begin_known2(uint16_t pc, uint8_t opcode, uint8_t value1, unsigned flags1, uint8_t value2,
                           unsigned flags2) {
    if (cpu_insn_begin_known(pc, opcode, value1, flags1)) return true;
    cpu_known_read_cycle(uint16_t(pc + 2), value2, flags2);
    return false;
}

// This returns the byte read (0-255) or -1 when an interrupt is due, so an int carries both.
int cpu_insn_begin_read(uint16_t pc, uint8_t opcode, unsigned flags) {
    if (cpu_insn_begin(pc, opcode)) return -1;
    return cpu_read_cycle(uint16_t(pc + 1), flags);
}

int cpu_insn_begin_known_read(uint16_t pc, uint8_t opcode, uint8_t value, unsigned flags, uint16_t address,
                              unsigned read_flags) {
    if (cpu_insn_begin_known(pc, opcode, value, flags)) return -1;
    return cpu_read_cycle(address, read_flags);
}

int cpu_insn_begin_known2_read(uint16_t pc, uint8_t opcode, uint8_t value1, unsigned flags1, uint8_t value2,
                               unsigned flags2, uint16_t address, unsigned read_flags) {
    if (cpu_insn_begin_known2(pc, opcode, value1, flags1, value2, flags2)) return -1;
    return cpu_read_cycle(address, read_flags);
}

// The offset cycle always polls and is last only when the branch is not taken. A taken branch adds
// the pc + 2 read with taken_flags; any further cycle is left to the caller.
bool cpu_insn_begin_branch(uint16_t pc, uint8_t opcode, uint8_t offset, bool taken, unsigned taken_flags) {
    if (cpu_insn_begin_known(pc, opcode, offset, taken ? CPU_POLL : CPU_POLL | CPU_LAST)) return true;
    if (taken) cpu_read_cycle(uint16_t(pc + 2), taken_flags);
    return false;
}

// The exit is taken only while hooks are armed and no interrupt is due. A pc matching
// hook_site_handled is let through once and consumes the mark (-1 matches no pc), so the next
// arrival exits again.
bool cpu_hook_site_exit(uint16_t pc) {
    if (!hooks_armed) return false;
    if (interrupt_due()) return false;
    if (int32_t(pc) == hook_site_handled) {
        hook_site_handled = -1;
        return false;
    }
    hook_exit = 1;
    return true;
}

void cpu_adc(uint8_t value) { adc(value); }
void cpu_sbc(uint8_t value) { sbc(value); }

// Bits 5 and 4 have no field and are dropped; packed_p gives them back as 0.
void cpu_set_p(uint8_t packed) {
    cpu.c = packed & 1;
    cpu.z = (packed >> 1) & 1;
    cpu.i = (packed >> 2) & 1;
    cpu.d = (packed >> 3) & 1;
    cpu.v = (packed >> 6) & 1;
    cpu.n = packed >> 7;
}

uint8_t cpu_get_p() { return packed_p(); }

// This is the same hook rule the interpreter applies to final operand reads, for callers outside
// this file.
uint8_t cpu_apply_ram_read_hook(uint16_t pc, uint16_t address, uint8_t value) {
    return hooked_read(pc, address, value);
}
