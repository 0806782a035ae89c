// Bus-cycle transcripts of one instruction (or sequence) per row: every
// cycle's kind, address, data, the poll made in it and the last-cycle mark.
// Format: "O" opcode fetch, "R" read, "W" write, "N" no access; "p" full
// poll, "k" keeping poll, "L" last cycle.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/fake_bus.h"

namespace {

// Selects what the test does once the registers are set: one cpu_step, one step with irq_pending
// set, one step with an NMI edge and pending flag set, cpu_power_on followed by cpu_reset, or a
// single cpu_jammed_cycle.
enum class action { step, irq, nmi, power_on_reset, jammed_cycle };

// One row of the table: the starting memory and registers, the action to run, and the exact
// transcript expected. Unset fields default to A, X, Y and P zero, S $FD and PC $0200.
struct transcript_case {
    const char* name;
    // Loaded at pc by fake_bus_load_hex after the pokes, so a code byte overwrites a poke at the
    // same address. Rows whose action fetches no opcode give no bytes.
    const char* code;              // hex bytes placed at pc
    // Applied after kVectors, so a row could override a vector byte.
    const char* memory = "";       // "addr=byte ..." pokes
    // With S at $FD the first push lands on $01FD, as the PHA and JSR rows show. P goes in through
    // cpu_set_p, not as a plain field.
    uint8_t a = 0, x = 0, y = 0, s = 0xFD, p = 0;
    uint16_t pc = 0x0200;
    action act = action::step;
    // Compared as one whole string with the transcript of the bus log, so every cycle, its data
    // byte and its flag suffix must match exactly.
    const char* cycles;
    // A signed 32-bit field holds every 16-bit PC and also the -1 sentinel; the test casts it back
    // to uint16_t before comparing.
    int32_t pc_after = -1;         // checked when not -1
};

// The vectors every row sees: NMI $A000, reset $8000, IRQ/BRK $9000.
constexpr const char* kVectors = "FFFA=00 FFFB=A0 FFFC=00 FFFD=80 FFFE=00 FFFF=90";

// Indexed rows show the carry rule. For "LDA abs,X with carry", $12F0 plus X $20 gives $1310. The
// fourth cycle reads $1210 (low byte added, high byte not yet bumped), then $1310. For "(zp),Y
// with pointer wrap", the pointer at $FF takes its high byte from $0000. $12F8 plus Y $10 gives
// $1308, read after a dummy read at $1208.
const transcript_case kCases[] = {
    // Implied, accumulator, immediate
    {.name = "CLI implied", .code = "58", .cycles = "O 0200 58, R 0201 00 pL", .pc_after = 0x0201},
    {.name = "ASL A", .code = "0A", .cycles = "O 0200 0A, R 0201 00 pL"},
    {.name = "LDA imm", .code = "A9 05", .cycles = "O 0200 A9, R 0201 05 pL", .pc_after = 0x0202},
    // Reads
    {.name = "LDA zp", .code = "A5 10", .memory = "0010=42",
     .cycles = "O 0200 A5, R 0201 10, R 0010 42 pL"},
    {.name = "LDA zp,X wraps in page 0", .code = "B5 F0", .memory = "0010=42 0110=99", .x = 0x20,
     .cycles = "O 0200 B5, R 0201 F0, R 00F0 00, R 0010 42 pL"},
    {.name = "LDX zp,Y", .code = "B6 10", .memory = "0015=33", .y = 5,
     .cycles = "O 0200 B6, R 0201 10, R 0010 00, R 0015 33 pL"},
    {.name = "LDA abs", .code = "AD 34 12", .memory = "1234=77",
     .cycles = "O 0200 AD, R 0201 34, R 0202 12, R 1234 77 pL", .pc_after = 0x0203},
    {.name = "LDA abs,X without carry has no dummy read", .code = "BD 10 12", .memory = "1215=09", .x = 5,
     .cycles = "O 0200 BD, R 0201 10, R 0202 12, R 1215 09 pL"},
    {.name = "LDA abs,X with carry dummy-reads the wrong page", .code = "BD F0 12", .memory = "1210=11 1310=88",
     .x = 0x20, .cycles = "O 0200 BD, R 0201 F0, R 0202 12, R 1210 11, R 1310 88 pL"},
    {.name = "LDA abs,Y with carry", .code = "B9 FF 12", .memory = "1300=05", .y = 1,
     .cycles = "O 0200 B9, R 0201 FF, R 0202 12, R 1200 00, R 1300 05 pL"},
    {.name = "LDA (zp,X) pointer wraps in page 0", .code = "A1 F0", .memory = "00FF=34 0000=12 1234=56",
     .x = 0x0F, .cycles = "O 0200 A1, R 0201 F0, R 00F0 00, R 00FF 34, R 0000 12, R 1234 56 pL"},
    {.name = "LDA (zp),Y without carry", .code = "B1 10", .memory = "0010=34 0011=12 1236=9A", .y = 2,
     .cycles = "O 0200 B1, R 0201 10, R 0010 34, R 0011 12, R 1236 9A pL"},
    {.name = "LDA (zp),Y with carry and pointer wrap", .code = "B1 FF", .memory = "00FF=F8 0000=12 1308=AB",
     .y = 0x10, .cycles = "O 0200 B1, R 0201 FF, R 00FF F8, R 0000 12, R 1208 00, R 1308 AB pL"},
    {.name = "BIT abs", .code = "2C 34 12", .memory = "1234=C0",
     .cycles = "O 0200 2C, R 0201 34, R 0202 12, R 1234 C0 pL"},
    {.name = "NOP abs,X (unofficial) reads like LDA", .code = "1C F0 12", .x = 0x20,
     .cycles = "O 0200 1C, R 0201 F0, R 0202 12, R 1210 00, R 1310 00 pL"},
    {.name = "NOP imm (unofficial)", .code = "89 77", .cycles = "O 0200 89, R 0201 77 pL"},
    {.name = "NOP zp,X (unofficial)", .code = "34 10", .x = 1,
     .cycles = "O 0200 34, R 0201 10, R 0010 00, R 0011 00 pL"},
    {.name = "LAX (zp),Y (unofficial)", .code = "B3 10", .memory = "0010=FF 0011=12 1300=5A", .y = 1,
     .cycles = "O 0200 B3, R 0201 10, R 0010 FF, R 0011 12, R 1200 00, R 1300 5A pL"},
    // Writes
    {.name = "STA zp", .code = "85 10", .a = 0x55, .cycles = "O 0200 85, R 0201 10, W 0010 55 pL"},
    {.name = "STA zp,X wraps in page 0", .code = "95 F0", .a = 0x55, .x = 0x20,
     .cycles = "O 0200 95, R 0201 F0, R 00F0 00, W 0010 55 pL"},
    {.name = "STX zp,Y", .code = "96 10", .x = 0x66, .y = 1,
     .cycles = "O 0200 96, R 0201 10, R 0010 00, W 0011 66 pL"},
    {.name = "STA abs", .code = "8D 34 12", .a = 0x55,
     .cycles = "O 0200 8D, R 0201 34, R 0202 12, W 1234 55 pL"},
    {.name = "STA abs,X without carry still dummy-reads", .code = "9D 10 12", .a = 0x55, .x = 5,
     .cycles = "O 0200 9D, R 0201 10, R 0202 12, R 1215 00, W 1215 55 pL"},
    {.name = "STA abs,Y with carry", .code = "99 F0 12", .a = 0x55, .y = 0x20,
     .cycles = "O 0200 99, R 0201 F0, R 0202 12, R 1210 00, W 1310 55 pL"},
    {.name = "STA (zp,X)", .code = "81 10", .memory = "0014=34 0015=12", .a = 0x55, .x = 4,
     .cycles = "O 0200 81, R 0201 10, R 0010 00, R 0014 34, R 0015 12, W 1234 55 pL"},
    {.name = "STA (zp),Y without carry still dummy-reads", .code = "91 10", .memory = "0010=34 0011=12",
     .a = 0x55, .y = 2, .cycles = "O 0200 91, R 0201 10, R 0010 34, R 0011 12, R 1236 00, W 1236 55 pL"},
    {.name = "SAX zp,Y (unofficial)", .code = "97 10", .a = 0xF0, .x = 0x3C, .y = 1,
     .cycles = "O 0200 97, R 0201 10, R 0010 00, W 0011 30 pL"},
    {.name = "SHA abs,Y across a page", .code = "9F F0 12", .a = 0xFF, .x = 0x00, .y = 0x20,
     .cycles = "O 0200 9F, R 0201 F0, R 0202 12, R 1210 00, W 0010 11 pL"},
    // Read-modify-write
    {.name = "INC zp", .code = "E6 10", .memory = "0010=41",
     .cycles = "O 0200 E6, R 0201 10, R 0010 41, W 0010 41, W 0010 42 pL"},
    {.name = "ASL zp,X", .code = "16 F0", .memory = "0010=81", .x = 0x20,
     .cycles = "O 0200 16, R 0201 F0, R 00F0 00, R 0010 81, W 0010 81, W 0010 02 pL"},
    {.name = "INC abs writes old then new", .code = "EE 34 12", .memory = "1234=FF",
     .cycles = "O 0200 EE, R 0201 34, R 0202 12, R 1234 FF, W 1234 FF, W 1234 00 pL"},
    {.name = "ROL abs,X without carry still dummy-reads", .code = "3E 10 12", .memory = "1211=40", .x = 1,
     .cycles = "O 0200 3E, R 0201 10, R 0202 12, R 1211 40, R 1211 40, W 1211 40, W 1211 80 pL"},
    {.name = "DEC abs,X with carry", .code = "DE F0 12", .memory = "1310=10", .x = 0x20,
     .cycles = "O 0200 DE, R 0201 F0, R 0202 12, R 1210 00, R 1310 10, W 1310 10, W 1310 0F pL"},
    {.name = "SLO abs,Y (unofficial)", .code = "1B F0 12", .memory = "1310=01", .y = 0x20,
     .cycles = "O 0200 1B, R 0201 F0, R 0202 12, R 1210 00, R 1310 01, W 1310 01, W 1310 02 pL"},
    {.name = "DCP (zp,X) (unofficial)", .code = "C3 10", .memory = "0012=34 0013=12 1234=05", .x = 2,
     .cycles = "O 0200 C3, R 0201 10, R 0010 00, R 0012 34, R 0013 12, R 1234 05, W 1234 05, W 1234 04 pL"},
    {.name = "ISC (zp),Y with carry (unofficial)", .code = "F3 10", .memory = "0010=F8 0011=12 1308=07",
     .y = 0x10,
     .cycles = "O 0200 F3, R 0201 10, R 0010 F8, R 0011 12, R 1208 00, R 1308 07, W 1308 07, W 1308 08 pL"},
    // Stack
    {.name = "PHA", .code = "48", .a = 0x55, .cycles = "O 0200 48, R 0201 00, W 01FD 55 pL"},
    {.name = "PHP pushes bits 4 and 5 set", .code = "08", .p = 0x01,
     .cycles = "O 0200 08, R 0201 00, W 01FD 31 pL"},
    {.name = "PLA", .code = "68", .memory = "01FD=80", .s = 0xFC,
     .cycles = "O 0200 68, R 0201 00, R 01FC 00, R 01FD 80 pL"},
    {.name = "PLP", .code = "28", .memory = "01FD=FF", .s = 0xFC,
     .cycles = "O 0200 28, R 0201 00, R 01FC 00, R 01FD FF pL"},
    {.name = "JSR", .code = "20 34 12", .pc = 0x0280,
     .cycles = "O 0280 20, R 0281 34, R 01FD 00, W 01FD 02, W 01FC 82, R 0282 12 pL", .pc_after = 0x1234},
    {.name = "RTS", .code = "60", .memory = "01FC=33 01FD=12", .s = 0xFB,
     .cycles = "O 0200 60, R 0201 00, R 01FB 00, R 01FC 33, R 01FD 12, R 1233 00 pL", .pc_after = 0x1234},
    {.name = "RTI", .code = "40", .memory = "01FB=C3 01FC=34 01FD=12", .s = 0xFA,
     .cycles = "O 0200 40, R 0201 00, R 01FA 00, R 01FB C3, R 01FC 34, R 01FD 12 pL", .pc_after = 0x1234},
    // Jumps and branches
    {.name = "JMP abs", .code = "4C 34 12", .cycles = "O 0200 4C, R 0201 34, R 0202 12 pL", .pc_after = 0x1234},
    {.name = "JMP (ind) takes the high byte from the same page", .code = "6C FF 10",
     .memory = "10FF=34 1000=12 1100=99",
     .cycles = "O 0200 6C, R 0201 FF, R 0202 10, R 10FF 34, R 1000 12 pL", .pc_after = 0x1234},
    {.name = "branch not taken", .code = "D0 10", .p = 0x02, .cycles = "O 0200 D0, R 0201 10 pL",
     .pc_after = 0x0202},
    {.name = "branch taken in the same page", .code = "D0 10",
     .cycles = "O 0200 D0, R 0201 10 p, R 0202 00 L", .pc_after = 0x0212},
    {.name = "branch taken forward across a page", .code = "D0 10", .pc = 0x02F0,
     .cycles = "O 02F0 D0, R 02F1 10 p, R 02F2 00, R 0202 00 kL", .pc_after = 0x0302},
    {.name = "branch taken backward across a page", .code = "D0 F0", .pc = 0x0300,
     .cycles = "O 0300 D0, R 0301 F0 p, R 0302 00, R 03F2 00 kL", .pc_after = 0x02F2},
    // Interrupts, reset, JAM
    {.name = "BRK pushes PC+2 and P with B", .code = "00", .pc = 0x0280,
     .cycles = "O 0280 00, R 0281 00, W 01FD 02, W 01FC 82, W 01FB 30 p, R FFFE 00, R FFFF 90 L",
     .pc_after = 0x9000},
    {.name = "IRQ pushes the interrupted PC and P without B", .code = "EA", .p = 0x08, .pc = 0x0280,
     .act = action::irq,
     .cycles = "O 0280 EA, R 0280 EA, W 01FD 02, W 01FC 80, W 01FB 28 p, R FFFE 00, R FFFF 90 L",
     .pc_after = 0x9000},
    {.name = "NMI", .code = "EA", .pc = 0x0280, .act = action::nmi,
     .cycles = "O 0280 EA, R 0280 EA, W 01FD 02, W 01FC 80, W 01FB 20 p, R FFFA 00, R FFFB A0 L",
     .pc_after = 0xA000},
    {.name = "reset after power-on reads instead of pushing", .code = "", .act = action::power_on_reset,
     .cycles = "N 0000, R 0000 00, R 0100 00, R 01FF 00, R 01FE 00 p, R FFFC 00, R FFFD 80 L",
     .pc_after = 0x8000},
    {.name = "JAM", .code = "02",
     .cycles = "O 0200 02, R 0201 00, R FFFF 90, R FFFE 00, R FFFE 00", .pc_after = 0x0200},
    {.name = "halted CPU cycle", .code = "", .act = action::jammed_cycle, .cycles = "R FFFF 90"},
};

// Keeps test names and failure messages readable.
void PrintTo(const transcript_case& t, std::ostream* os) { *os << t.name; }

// Carries no state of its own. The CPU and the fake bus are globals, so each test resets and
// rebuilds them from the row.
class CpuTranscript : public ::testing::TestWithParam<transcript_case> {};

// Order matters: the bus is reset first, then the vectors, then the row's pokes, then the code.
// Registers are set before the action, and the log is compared after it.
TEST_P(CpuTranscript, MatchesThePattern) {
    const transcript_case& t = GetParam();
    fake_bus_reset();
    fake_bus_poke(kVectors);
    fake_bus_poke(t.memory);
    fake_bus_load_hex(t.pc, t.code);
    // Registers are written directly into the global cpu, so whatever the previous row left behind
    // is overwritten before the action.
    cpu.pc = t.pc;
    cpu.a = t.a;
    cpu.x = t.x;
    cpu.y = t.y;
    cpu.s = t.s;
    cpu_set_p(t.p);
    switch (t.act) {
        case action::step: cpu_step(); break;
        case action::irq:
            // With irq_pending set, the step services the interrupt instead of the opcode. The
            // transcript shows the opcode fetch at $0280, a second read of $0280, and the pushed
            // PC still $0280.
            cpu.irq_pending = 1;
            cpu_step();
            break;
        case action::nmi:
            // Both the edge and the pending flag are set, so the step takes the NMI path; its
            // transcript reads the vector at $FFFA.
            cpu.nmi_edge = 1;
            cpu.nmi_pending = 1;
            cpu_step();
            break;
        case action::power_on_reset:
            // Power-on comes before reset. The expected transcript then shows three stack reads
            // ($0100, $01FF, $01FE) where an interrupt would write.
            cpu_power_on();
            cpu_reset();
            break;
        case action::jammed_cycle: cpu_jammed_cycle(); break;
    }
    // The whole cycle log of the action becomes one string, so an extra or missing cycle fails
    // here.
    EXPECT_EQ(fake_bus_transcript(fake_bus.log), t.cycles);
    // Skipped when the row kept -1, for example for ASL A and the halted-cycle row.
    if (t.pc_after >= 0) {
        EXPECT_EQ(cpu.pc, uint16_t(t.pc_after));
    }
}

// Builds the gtest parameter name by mapping every non-alphanumeric character to '_', e.g. "LDA
// zp,X wraps in page 0" becomes "LDA_zp_X_wraps_in_page_0". Names must stay distinct after this
// mapping. The uint8_t cast keeps isalnum defined for bytes above 127.
std::string case_name(const ::testing::TestParamInfo<transcript_case>& info) {
    std::string out;
    for (const char* c = info.param.name; *c; ++c) out += std::isalnum(uint8_t(*c)) ? *c : '_';
    return out;
}

// Runs MatchesThePattern once for every row of kCases, named by case_name.
INSTANTIATE_TEST_SUITE_P(Patterns, CpuTranscript, ::testing::ValuesIn(kCases), case_name);

// The primitives of generated code make the cycles the interpreter makes.
struct primitive_case {
    // Shown by SCOPED_TRACE when a row fails.
    const char* name;
    // Calls exactly one primitive; the bus log must then hold only the cycles that primitive
    // makes.
    void (*run)();
    // Same format as the transcript rows; lowercase "r" and "o" mark a known read and an
    // instruction begin.
    const char* cycles;
};

// Each row checks how one primitive's flags map to suffixes: CPU_POLL gives "p", CPU_POLL_KEEP
// gives "k", CPU_LAST gives "L". A write drops "k". The known read logs the value passed in (99),
// not memory's 77.
const primitive_case kPrimitives[] = {
    {"read, no flags", [] { cpu_read_cycle(0x1234, 0); }, "R 1234 77"},
    {"read, full poll", [] { cpu_read_cycle(0x1234, CPU_POLL); }, "R 1234 77 p"},
    {"read, last with poll", [] { cpu_read_cycle(0x1234, CPU_POLL | CPU_LAST); }, "R 1234 77 pL"},
    {"read, last only", [] { cpu_read_cycle(0x1234, CPU_LAST); }, "R 1234 77 L"},
    {"read, keeping poll, last", [] { cpu_read_cycle(0x1234, CPU_POLL_KEEP | CPU_LAST); }, "R 1234 77 kL"},
    {"write, last with poll", [] { cpu_write_cycle(0x0010, 0x55, CPU_POLL | CPU_LAST); }, "W 0010 55 pL"},
    {"write ignores the keeping poll", [] { cpu_write_cycle(0x0010, 0x55, CPU_POLL_KEEP); }, "W 0010 55"},
    {"known read", [] { cpu_known_read_cycle(0x1234, 0x99, CPU_POLL | CPU_LAST); }, "r 1234 99 pL"},
    {"instruction begin", [] { cpu_insn_begin(0x0200, 0xA9); }, "o 0200 A9"},
};

// One plain test loops over the rows instead of a parameterized suite; SCOPED_TRACE tags each
// failure with the row name.
TEST(CpuPrimitives, CyclesAndPolls) {
    for (const primitive_case& t : kPrimitives) {
        SCOPED_TRACE(t.name);
        fake_bus_reset();
        // Set after the reset, so each plain read returns $77 from $1234.
        fake_bus.mem[0x1234] = 0x77;
        t.run();
        // Compares this row's log only, because the bus was reset at the top of the loop.
        EXPECT_EQ(fake_bus_transcript(fake_bus.log), t.cycles);
    }
}

}  // namespace
