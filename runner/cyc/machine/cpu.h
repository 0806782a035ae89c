// cpu.h - the 6502 core: the interpreter and the cycle primitives that
// generated routines use to perform exactly the interpreter's bus cycles.
#pragma once

#include <cstdint>

// Poll flags of the cycle primitives. In use: 0, 1, 4, 5, 6.
enum : unsigned {
    CPU_POLL = 1,       // full interrupt poll in this cycle
    CPU_POLL_KEEP = 2,  // poll that keeps an IRQ already pending (taken branch across a page)
    CPU_LAST = 4,       // instruction's last cycle (marks the bus trace)
};

// Host hooks; null unless installed. The read hook changes only what a
// read-class instruction sees of a CPU RAM byte (offset = address & $7FF).
using cpu_ram_read_hook_fn = uint8_t (*)(uint16_t pc, uint16_t offset, uint8_t value);
using cpu_return_hook_fn = void (*)();
extern cpu_ram_read_hook_fn ram_read_hook;
extern cpu_return_hook_fn return_hook;

void cpu_step();                       // one instruction, or the interrupt/reset sequence at pc
void cpu_step_reference();             // cpu_step with every cycle testing the quiet run for itself
void cpu_interrupt(bool is_brk);       // interrupt sequence after its opcode-fetch cycle
void cpu_jam();                        // JAM bus pattern after the fetch, then jammed = 1
void cpu_jammed_cycle();               // one halted cycle: read $FFFF, no poll
void cpu_set_nmi_line(uint8_t level);  // sampled by the master clock; rising level sets nmi_edge
void cpu_power_on();                   // clear cpu_regs, arm the reset
void cpu_reset();                      // one no-access cycle, then the reset sequence

uint8_t cpu_read_cycle(uint16_t address, unsigned flags);
void cpu_write_cycle(uint16_t address, uint8_t value, unsigned flags);
uint8_t cpu_known_read_cycle(uint16_t address, uint8_t value, unsigned flags);
bool cpu_insn_begin(uint16_t pc, uint8_t opcode);  // true: service an interrupt instead
bool cpu_hook_site_exit(uint16_t pc);              // true: leave native code for the site's hooks
// cpu_insn_begin, then unless it returns true the read of the byte after the
// opcode: cpu_known_read_cycle (true: service an interrupt instead), or
// cpu_read_cycle (the byte, or -1: service an interrupt instead).
bool cpu_insn_begin_known(uint16_t pc, uint8_t opcode, uint8_t value, unsigned flags);
int cpu_insn_begin_read(uint16_t pc, uint8_t opcode, unsigned flags);
// cpu_insn_begin_known, then unless it returns true cpu_known_read_cycle(pc + 2, value2, flags2).
bool cpu_insn_begin_known2(uint16_t pc, uint8_t opcode, uint8_t value1, unsigned flags1, uint8_t value2,
                           unsigned flags2);
// cpu_insn_begin_known (with value2 and flags2, cpu_insn_begin_known2), then
// unless it returns true cpu_read_cycle(address, read_flags): an instruction
// whose operand bytes give the address it reads. The byte, or -1: service an
// interrupt instead.
int cpu_insn_begin_known_read(uint16_t pc, uint8_t opcode, uint8_t value, unsigned flags, uint16_t address,
                              unsigned read_flags);
int cpu_insn_begin_known2_read(uint16_t pc, uint8_t opcode, uint8_t value1, unsigned flags1, uint8_t value2,
                               unsigned flags2, uint16_t address, unsigned read_flags);
// A branch with a known offset: cpu_insn_begin_known with the operand's poll
// (full, and the last cycle when not taken), then when taken the read of the
// byte after the branch with taken_flags. True: service an interrupt instead.
bool cpu_insn_begin_branch(uint16_t pc, uint8_t opcode, uint8_t offset, bool taken, unsigned taken_flags);

void cpu_adc(uint8_t value);
void cpu_sbc(uint8_t value);
void cpu_set_p(uint8_t packed);    // bits 4 and 5 ignored
uint8_t cpu_get_p();               // packed with bits 4 and 5 clear (trace form)
uint8_t cpu_apply_ram_read_hook(uint16_t pc, uint16_t address, uint8_t value);
