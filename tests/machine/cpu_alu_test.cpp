// Instruction results: arithmetic without decimal mode, flags, and the
// unofficial opcodes, including the SH* stores' address and value rules.
#include <gtest/gtest.h>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/fake_bus.h"

namespace {

// P is packed with bits 4 and 5 clear: N V - - D I Z C.
constexpr uint8_t C = 0x01, Z = 0x02, I = 0x04, D = 0x08, V = 0x40, N = 0x80;

struct alu_case {
    const char* name;
    const char* code;         // at $0200
    const char* memory;
    uint8_t a, x, y, p;       // before; S is $FD
    uint8_t a_out, x_out, p_out;
    // A zero address means no memory check, so no case can check $0000.
    uint16_t check_address = 0;  // when nonzero, the byte expected there afterwards
    uint8_t check_value = 0;
    // Defaults to the $FD that every case starts S at.
    uint8_t s_out = 0xFD;
};

// Worked: SBC $F0 from $50 with carry set gives $60 and a borrow, so C clears. ARR #$80 on A = $80
// with C clear rotates to $40, so C takes bit 6 (1) and V takes bit 6 xor bit 5 (1). AXS #$10 sets
// X = ($F0 AND $3F) - $10 = $20 with no borrow, so C is set.
const alu_case kCases[] = {
    // ADC / SBC never use decimal arithmetic
    {"ADC with d=1 stays binary", "69 09", "", 0x01, 0, 0, D, 0x0A, 0, D},
    {"ADC signed overflow", "69 50", "", 0x50, 0, 0, 0, 0xA0, 0, V | N},
    {"ADC carry out and zero", "69 01", "", 0xFF, 0, 0, 0, 0x00, 0, C | Z},
    {"ADC carry in overflows", "69 00", "", 0x7F, 0, 0, C, 0x80, 0, V | N},
    {"SBC borrow, no overflow", "E9 F0", "", 0x50, 0, 0, C, 0x60, 0, 0},
    {"SBC signed overflow", "E9 B0", "", 0x50, 0, 0, C, 0xA0, 0, V | N},
    {"SBC with d=1 stays binary", "E9 01", "", 0x10, 0, 0, C | D, 0x0F, 0, C | D},
    {"SBC with carry clear borrows one more", "E9 01", "", 0x00, 0, 0, 0, 0xFE, 0, N},
    {"SBC $EB is SBC", "EB 01", "", 0x10, 0, 0, C, 0x0F, 0, C},
    // Compare and BIT
    {"CMP less", "C9 41", "", 0x40, 0, 0, 0, 0x40, 0, N},
    {"CMP equal", "C9 40", "", 0x40, 0, 0, 0, 0x40, 0, Z | C},
    {"CPX greater", "E0 10", "", 0, 0x80, 0, 0, 0, 0x80, C},
    {"BIT copies bits 7 and 6, Z from A AND m", "24 10", "0010=C0", 0x0F, 0, 0, 0, 0x0F, 0, N | V | Z},
    // Transfers
    {"TXS sets no flags", "9A", "", 0, 0x00, 0, 0, 0, 0x00, 0, 0, 0, 0x00},
    {"TSX sets N and Z", "BA", "", 0, 0, 0, 0, 0, 0xFD, N},
    // Shifts through the carry
    {"ROR A takes the carry in", "6A", "", 0x01, 0, 0, C, 0x80, 0, N | C},
    {"ROL zp writes back", "26 10", "0010=80", 0, 0, 0, 0, 0, 0, Z | C, 0x0010, 0x00},
    // Unofficial immediates
    {"ANC copies N into C", "0B 80", "", 0xFF, 0, 0, 0, 0x80, 0, N | C},
    {"ALR", "4B 03", "", 0xFF, 0, 0, 0, 0x01, 0, C},
    {"ARR: N from the old carry, C bit 6, V bit 6 xor 5", "6B FF", "", 0xFF, 0, 0, C, 0xFF, 0, N | C},
    {"ARR sets C and V from bit 6 alone", "6B 80", "", 0x80, 0, 0, 0, 0x40, 0, C | V},
    {"ARR sets V from bit 5 alone", "6B 40", "", 0x40, 0, 0, 0, 0x20, 0, V},
    {"ANE #$FF gives A = X", "8B FF", "", 0x00, 0x3C, 0, 0, 0x3C, 0x3C, 0},
    {"ANE ignores the old A", "8B 0F", "", 0xFF, 0x3C, 0, 0, 0x0C, 0x3C, 0},
    {"LXA #$5A whatever A was", "AB 5A", "", 0xFF, 0x00, 0, 0, 0x5A, 0x5A, 0},
    {"AXS without borrow", "CB 10", "", 0xF0, 0x3F, 0, 0, 0xF0, 0x20, C},
    {"AXS with borrow", "CB 40", "", 0xF0, 0x3F, 0, 0, 0xF0, 0xF0, N},
    {"AXS equal", "CB 30", "", 0xF0, 0x3F, 0, 0, 0xF0, 0x00, Z | C},
    // Unofficial read-modify-write
    {"SLO", "07 10", "0010=81", 0x01, 0, 0, 0, 0x03, 0, C, 0x0010, 0x02},
    {"RLA", "27 10", "0010=81", 0xFF, 0, 0, C, 0x03, 0, C, 0x0010, 0x03},
    {"SRE", "47 10", "0010=81", 0xFF, 0, 0, 0, 0xBF, 0, N | C, 0x0010, 0x40},
    {"RRA adds with the carry shifted out", "67 10", "0010=03", 0x10, 0, 0, 0, 0x12, 0, 0, 0x0010, 0x01},
    {"DCP compares with the decremented byte", "C7 10", "0010=41", 0x40, 0, 0, 0, 0x40, 0, Z | C, 0x0010, 0x40},
    {"ISC subtracts the incremented byte", "E7 10", "0010=0F", 0x20, 0, 0, C, 0x10, 0, C, 0x0010, 0x10},
    {"LAX zp", "A7 10", "0010=80", 0, 0, 0, 0, 0x80, 0x80, N},
    {"SAX stores A AND X", "87 10", "", 0xF0, 0x3C, 0, 0, 0xF0, 0x3C, 0, 0x0010, 0x30},
    {"LAS: A = X = S = S AND m", "BB 00 12", "1200=3C", 0, 0, 0, 0, 0x3C, 0x3C, 0, 0, 0, 0x3C},
    // Flags through the stack
    {"PLP $FF sets every flag but B and bit 5", "28", "01FE=FF", 0, 0, 0, 0, 0, 0, N | V | D | I | Z | C, 0,
     0, 0xFE},
};

// Each case starts from a reset fake bus with code at $0200, applies its pokes and registers, and
// runs exactly one instruction.
TEST(CpuAlu, Results) {
    for (const alu_case& t : kCases) {
        SCOPED_TRACE(t.name);
        fake_bus_reset();
        fake_bus_load_hex(0x0200, t.code);
        fake_bus_poke(t.memory);
        cpu.pc = 0x0200;
        cpu.a = t.a;
        cpu.x = t.x;
        cpu.y = t.y;
        cpu.s = 0xFD;
        cpu_set_p(t.p);
        cpu_step();
        EXPECT_EQ(cpu.a, t.a_out);
        EXPECT_EQ(cpu.x, t.x_out);
        EXPECT_EQ(cpu_get_p(), t.p_out);
        EXPECT_EQ(cpu.s, t.s_out);
        // A case with check_address 0 only checks the registers.
        if (t.check_address) {
            EXPECT_EQ(fake_bus.mem[t.check_address], t.check_value);
        }
    }
}

TEST(CpuAlu, SetPIgnoresBits4And5) {
    fake_bus_reset();
    // Bits 4 and 5 are dropped on the way in, so $30 reads back as 0.
    cpu_set_p(0x30);
    EXPECT_EQ(cpu_get_p(), 0);
}

// SH* stores: value AND (high byte of base + 1); a page crossing ANDs the
// written address's high byte with X (Y for SHY); DMA during the dummy read
// lifts the mask.
struct sh_case {
    const char* name;
    const char* code;   // at $0200; (zp),Y reads its pointer from $0010
    const char* memory;
    uint8_t a, x, y;
    int64_t dma_cycle;  // cycle index of the dummy read, or -1
    uint16_t address;   // where the store lands
    uint8_t value;
    uint8_t s_out = 0xFD;
};

// Worked SHA ($12F0),Y with Y = $20: the target $1310 crosses a page, and the value is $FF AND
// ($00 OR $F5) AND $13 = $11. The high byte $13 AND X ($00) puts the store at $0010. TAS sets S =
// $F0 AND $3F = $30 and stores $30 AND $13 = $10.
const sh_case kShCases[] = {
    {"SHA abs,Y across a page", "9F F0 12", "", 0xFF, 0x00, 0x20, -1, 0x0010, 0x11},
    {"SHA abs,Y in the page", "9F 00 12", "", 0xFF, 0xFF, 0x20, -1, 0x1220, 0x13},
    {"SHA value is A AND (X OR $F5)", "9F 00 7E", "", 0x0F, 0x00, 0x01, -1, 0x7E01, 0x05},
    {"SHA (zp),Y across a page", "93 10", "0010=F0 0011=12", 0xFF, 0x0F, 0x20, -1, 0x0310, 0x13},
    {"SHY abs,X in the page: Y AND (high + 1)", "9C 00 12", "", 0, 0, 0xFF, -1, 0x1200, 0x13},
    {"SHY abs,X across a page masks with Y", "9C F0 12", "", 0, 0x20, 0x0F, -1, 0x0310, 0x03},
    {"SHX abs,Y across a page masks with X", "9E F0 12", "", 0, 0x0F, 0x20, -1, 0x0310, 0x03},
    {"SHX with DMA on the dummy read stores X whole", "9E 00 12", "", 0, 0xFF, 0x01, 3, 0x1201, 0xFF},
    {"SHY with DMA on the dummy read stores Y whole", "9C F0 12", "", 0, 0x20, 0xFF, 3, 0x1310, 0xFF},
    {"SHX with DMA before the dummy read keeps the mask", "9E 00 12", "", 0, 0xFF, 0x01, 2, 0x1201, 0x13},
    {"TAS sets S = A AND X", "9B 00 12", "", 0xF0, 0x3F, 0x01, -1, 0x1201, 0x10, 0x30},
};

TEST(CpuAlu, ShStores) {
    for (const sh_case& t : kShCases) {
        SCOPED_TRACE(t.name);
        fake_bus_reset();
        fake_bus_load_hex(0x0200, t.code);
        fake_bus_poke(t.memory);
        cpu.pc = 0x0200;
        cpu.a = t.a;
        cpu.x = t.x;
        cpu.y = t.y;
        cpu.s = 0xFD;
        // -1 means no DMA lands during the instruction.
        fake_bus.dma_cycle = t.dma_cycle;
        cpu_step();
        // The store must be the instruction's final bus cycle. The assert stops the case before
        // back() is called on an empty log.
        ASSERT_FALSE(fake_bus.log.empty());
        const fake_bus_cycle& last = fake_bus.log.back();
        EXPECT_EQ(last.kind, 'W');
        EXPECT_EQ(last.address, t.address);
        EXPECT_EQ(last.data, t.value);
        EXPECT_EQ(cpu.s, t.s_out);
    }
}

}  // namespace
