// The board IRQ counters, driven the way the bus drives them: cart_m2_clock
// once per CPU cycle while the board wants it, cart_ppu_addr_watch with the
// PPU address bus, register writes at chosen cycles. Each row names the
// cycle, counted from the set-up writes, at which the IRQ line rises.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/cyc/machine/board_irq.h"
#include "runner/cyc/machine/cart.h"
#include "tests/machine/board_harness.h"

namespace {

struct irq_event {
    int cycle;
    uint16_t address;
    uint8_t value;
    bool cpu_write;  // false: the PPU puts address on its bus
    // When call is set, it runs instead of both the CPU write and the PPU address.
    void (*call)() = nullptr;  // instead: a register entry point of a board not built yet
};
using script = std::vector<irq_event>;

constexpr int LINE = 114;     // CPU cycles per script scanline
constexpr int RISE_AT = 10;   // A12 rises this many cycles into each script scanline

// Background fetches from $0000, then a sprite fetch from $1000: one counted
// A12 rise per line, at RISE_AT + k * LINE.
script lines(int count) {
    script s;
    for (int k = 0; k < count; ++k) {
        s.push_back({k * LINE + 1, 0x0000, 0, false});
        s.push_back({k * LINE + RISE_AT, 0x1000, 0, false});
    }
    return s;
}

script operator+(script a, const script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

script cpu(int cycle, uint16_t address, uint8_t value) { return {{cycle, address, value, true}}; }

// Boards that are loaded for real get their power-on banking; the counters
// of boards not built yet are tried on a bare cartridge block.
void prepare(uint16_t mapper, uint8_t submapper) {
    // Loaded boards get real images; other mappers get a zeroed cart with eight banks and a reset,
    // enough for their IRQ entry points.
    if (cart_board_supported(mapper)) {
        // NTDEC 2722 exists only as 64 KB PRG with 8 KB CHR.
        const bool ntdec = mapper == 40;
        // Every other mapper uses 128 KB PRG and 128 KB CHR.
        ASSERT_TRUE(board_load({"irq", mapper, submapper, ntdec ? 64u : 128u, ntdec ? 8u : 128u, {}, {}}));
        return;
    }
    cart_buffer_free(cart.prg);
    cart_buffer_free(cart.chr);
    // Both buffers are freed before the memset, which overwrites their pointers.
    std::memset(&cart, 0, sizeof cart);
    cart.mapper = cart.header.mapper = mapper;
    cart.header.submapper = submapper;
    cart.prg_banks = cart.chr_banks = 8;
    cart_reset();
}

struct irq_case {
    const char* what;
    uint16_t mapper;
    void (*setup)();   // register writes in cycle 0
    script events;
    int rise;          // cycle at which the IRQ line rises; -1: not within limit
    int limit;
    void (*acknowledge)() = nullptr;  // must drop the line once it rose
};

// Always uses submapper 0. In each cycle t, M2 clocks before that cycle's events, and the line is
// sampled after them; the first t with the line high is returned, or -1 if it never rises within
// limit.
int run(const irq_case& c) {
    prepare(c.mapper, 0);
    // base is the cycle count left by the set-up writes, so row cycles count from there.
    hw.cycles = 1000;
    c.setup();
    const uint64_t base = hw.cycles;
    for (int t = 1; t <= c.limit; ++t) {
        hw.cycles = base + uint64_t(t);
        if (cart.needs_m2) cart_m2_clock();
        for (const irq_event& e : c.events) {
            if (e.cycle != t) continue;
            if (e.call)
                e.call();
            else if (e.cpu_write)
                cart_cpu_write(e.address, e.value);
            else
                cart_ppu_addr_watch(e.address);
        }
        if (cart_irq_line()) return t;
    }
    return -1;
}

void w(uint16_t address, uint8_t value) { cart_cpu_write(address, value); }

TEST(BoardIrq, RisesOnTheExactCycle) {
    // "MMC3 latch 3": the first rise reloads 3, and rises 2, 3 and 4 count it to 0, so the line
    // rises at RISE_AT + 3*LINE. In "mid-frame reloads", $C001 clears the counter after rise 2,
    // rise 3 reloads 4, and rise 7 reaches 0 at RISE_AT + 6*LINE. In the filter rows, a low
    // lasting one cycle ($0000 at RISE_AT+1, $1000 at RISE_AT+2) is ignored, but one lasting three
    // cycles counts. For TC0690, $FD inverted is latch 2, which reaches 0 at the third rise, 22
    // cycles before the line rises.
    const irq_case cases[] = {
        // MMC3 family: reload, then one step per counted rise.
        {"MMC3 latch 3", 4, [] { w(0xC000, 3), w(0xC001, 0), w(0xE001, 0); }, lines(8), RISE_AT + 3 * LINE, 8 * LINE,
         [] { w(0xE000, 0); }},
        {"MMC3 latch 0 asserts on every rise", 4, [] { w(0xC000, 0), w(0xC001, 0), w(0xE001, 0); }, lines(2), RISE_AT,
         LINE},
        {"MMC3 disabled never asserts", 4, [] { w(0xC000, 1), w(0xC001, 0); }, lines(6), -1, 6 * LINE},
        {"MMC3 rise after 1 cycle low is filtered", 4, [] { w(0xC000, 1), w(0xC001, 0), w(0xE001, 0); },
         lines(3) + script{{RISE_AT + 1, 0x0000, 0, false}, {RISE_AT + 2, 0x1000, 0, false}}, RISE_AT + LINE,
         3 * LINE},
        {"MMC3 rise after 3 cycles low counts", 4, [] { w(0xC000, 1), w(0xC001, 0), w(0xE001, 0); },
         lines(3) + script{{RISE_AT + 1, 0x0000, 0, false}, {RISE_AT + 4, 0x1000, 0, false}}, RISE_AT + 4, 3 * LINE},
        {"MMC3 $C001 mid-frame reloads at the next rise", 4, [] { w(0xC000, 3), w(0xC001, 0), w(0xE001, 0); },
         lines(10) + cpu(LINE + 50, 0xC000, 4) + cpu(LINE + 51, 0xC001, 0), RISE_AT + 6 * LINE, 10 * LINE},
        {"TxSROM counts like MMC3", 118, [] { w(0xC000, 1), w(0xC001, 0), w(0xE001, 0); }, lines(3), RISE_AT + LINE,
         3 * LINE},
        // TC0690: inverted latch, 22 cycles from zero to IRQ.
        {"TC0690 latch 2, delay 22", 48, [] { tc0690_irq_write(0xC000, 0xFD), tc0690_irq_write(0xC001, 0),
                                               tc0690_irq_write(0xC002, 0); },
         lines(4), RISE_AT + 2 * LINE + 22, 4 * LINE, [] { tc0690_irq_write(0xC003, 0); }},
        {"TC0690 disable during the delay cancels it", 48,
         [] { tc0690_irq_write(0xC000, 0xFD), tc0690_irq_write(0xC001, 0), tc0690_irq_write(0xC002, 0); },
         lines(3) + script{{RISE_AT + 2 * LINE + 10, 0, 0, false, [] { tc0690_irq_write(0xC003, 0); }}}, -1,
         3 * LINE},
        // RAMBO-1: latch | 1 on reload, 2 cycles of delay in A12 mode, 1 in cycle mode.
        {"RAMBO-1 latch 2 loads 3", 64, [] { w(0xC000, 2), w(0xC001, 0), w(0xE001, 0); }, lines(6),
         RISE_AT + 3 * LINE + 2, 6 * LINE, [] { w(0xE000, 0); }},
        {"RAMBO-1 latch 4 loads 5", 64, [] { w(0xC000, 4), w(0xC001, 0), w(0xE001, 0); }, lines(8),
         RISE_AT + 5 * LINE + 2, 8 * LINE},
        {"RAMBO-1 latch 0 loads 0", 64, [] { w(0xC000, 0), w(0xC001, 0), w(0xE001, 0); }, lines(2), RISE_AT + 2,
         LINE},
        {"RAMBO-1 cycle mode, every 4 cycles", 64, [] { w(0xC000, 2), w(0xC001, 1), w(0xE001, 0); }, {}, 17, 100},
        {"RAMBO-1 cycle mode ignores A12", 158, [] { w(0xC000, 0), w(0xC001, 1), w(0xE001, 0); }, lines(1), 5, 100},
        // Konami VRC: scanline prescaler 341/3, cycle mode, arming skip.
        {"VRC scanline mode, latch $FE", 21, [] { vrc_irq_latch(0xFE), vrc_irq_control(0x02); }, {}, 229, 400,
         [] { vrc_irq_acknowledge(); }},
        {"VRC cycle mode, latch $FD", 24, [] { vrc_irq_latch(0xFD), vrc_irq_control(0x06); }, {}, 4, 100},
        {"VRC4 latch from nibbles", 25, [] { vrc_irq_latch_nibble(false, 0xD), vrc_irq_latch_nibble(true, 0xF),
                                              vrc_irq_control(0x06); },
         {}, 4, 100},
        {"VRC3 16-bit", 73, [] {
             // Nibbles E, F, F, F go to $8000 through $B000, low nibble first, giving latch $FFFE;
             // in 8-bit mode the low byte $FE times the same.
             for (uint16_t a : {0x8000, 0x9000, 0xA000, 0xB000}) vrc3_irq_write(a, a == 0x8000 ? 0xE : 0xF);
             vrc3_irq_write(0xC000, 0x02);
         },
         {}, 3, 100, [] { vrc3_irq_write(0xD000, 0); }},
        {"VRC3 8-bit", 73, [] {
             for (uint16_t a : {0x8000, 0x9000, 0xA000, 0xB000}) vrc3_irq_write(a, a == 0x8000 ? 0xE : 0xF);
             vrc3_irq_write(0xC000, 0x06);
         },
         {}, 3, 100},
        // 16-bit cycle counters.
        {"FME-7 counter 0 asserts next cycle", 69, [] { fme7_irq_write(14, 0), fme7_irq_write(15, 0),
                                                         fme7_irq_write(13, 0x81); },
         {}, 1, 100, [] { fme7_irq_write(13, 0x81); }},
        {"FME-7 counter 5", 69, [] { fme7_irq_write(14, 5), fme7_irq_write(15, 0), fme7_irq_write(13, 0x81); }, {}, 6,
         100},
        {"FME-7 counting without IRQ enable", 69, [] { fme7_irq_write(14, 2), fme7_irq_write(13, 0x80); }, {}, -1,
         100},
        {"LZ93D50 latch 3", 16, [] { bandai_irq_write(0x800B, 3), bandai_irq_write(0x800C, 0),
                                      bandai_irq_write(0x800A, 1); },
         {}, 5, 100, [] { bandai_irq_write(0x800A, 0); }},
        {"FCG counter 2 written directly", 16, [] { bandai_irq_write(0x600B, 2), bandai_irq_write(0x600C, 0),
                                                     bandai_irq_write(0x600A, 1); },
         {}, 4, 100},
        {"Namco 163 from $7FFE", 19, [] { w(0x5000, 0xFE), w(0x5800, 0xFF); }, {}, 1, 100, [] { w(0x5000, 0); }},
        {"Namco 163 without bit 15", 19, [] { w(0x5000, 0xFE), w(0x5800, 0x7F); }, {}, -1, 100},
        {"SS88006 4-bit from $1230", 18, [] {
             // Nibbles 0, 3, 2, 1 at $E000 through $E003 form $1230, low nibble first.
             for (uint16_t a = 0xE000; a <= 0xE003; ++a) ss88006_irq_write(a, uint8_t(a == 0xE001 ? 3 : a == 0xE002 ? 2 : a == 0xE003 ? 1 : 0));
             // Control $09 selects the 4-bit width, so the low nibble 0 reaches the IRQ on the
             // first clock.
             ss88006_irq_write(0xF000, 0), ss88006_irq_write(0xF001, 0x09);
         },
         {}, 1, 100, [] { ss88006_irq_write(0xF001, 0); }},
        {"SS88006 16-bit from 2", 18, [] { ss88006_irq_write(0xE000, 2), ss88006_irq_write(0xF000, 0),
                                            ss88006_irq_write(0xF001, 0x01); },
         {}, 3, 100},
        {"H3001 from 3", 65, [] { h3001_irq_write(5, 0), h3001_irq_write(6, 3), h3001_irq_write(4, 0),
                                   h3001_irq_write(3, 0x80); },
         {}, 3, 100, [] { h3001_irq_write(3, 0x80); }},
        {"Sunsoft-3 from 2", 67, [] { sunsoft3_irq_write(0xC800, 0), sunsoft3_irq_write(0xC800, 2),
                                       sunsoft3_irq_write(0xD800, 0x10); },
         {}, 3, 100, [] { sunsoft3_irq_write(0x8000, 0); }},
        // The same counters reached through the boards' register decode.
        {"VRC4 21: latch nibbles at $F000/$F002, control $F004, acknowledge $F006", 21,
         [] { w(0xF000, 0xE), w(0xF002, 0xF), w(0xF004, 0x02); }, {}, 229, 400, [] { w(0xF006, 0); }},
        {"VRC4 25: cycle mode through A3/A2", 25, [] { w(0xF000, 0xD), w(0xF008, 0xF), w(0xF004, 0x06); }, {}, 4, 100,
         [] { w(0xF00C, 0); }},
        {"TC0690 48 through $C000-$C003", 48, [] { w(0xC000, 0xFD), w(0xC001, 0), w(0xC002, 0); }, lines(4),
         RISE_AT + 2 * LINE + 22, 4 * LINE, [] { w(0xC003, 0); }},
        {"TC0690: $E002 does not enable", 48, [] { w(0xC000, 0xFF), w(0xC001, 0), w(0xE002, 0); }, lines(3), -1,
         3 * LINE},
        {"H3001 through $9003-$9006", 65, [] { w(0x9005, 0), w(0x9006, 3), w(0x9004, 0), w(0x9003, 0x80); }, {}, 3, 100,
         [] { w(0x9003, 0x80); }},
        {"Sunsoft-3 through $C800/$D800, acknowledge $8000", 67,
         [] { w(0xC800, 0), w(0xCFFF, 2), w(0xD800, 0x10); }, {}, 3, 100, [] { w(0x87FF, 0); }},
        {"SS88006 through $E000-$F001", 18, [] { w(0xE000, 2), w(0xE001, 0), w(0xF000, 0), w(0xF001, 0x01); }, {}, 3,
         100, [] { w(0xF001, 0); }},
        {"VRC3 through $8000-$B000, control $C000, acknowledge $D000", 73,
         [] { w(0x8FFF, 0xD), w(0x9000, 0xF), w(0xA000, 0xF), w(0xB000, 0xF), w(0xC000, 0x02); }, {}, 4, 100,
         [] { w(0xDFFF, 0); }},
        {"VRC3: $E000 is no IRQ register", 73, [] { w(0x8000, 0xE), w(0x9000, 0xF), w(0xA000, 0xF), w(0xB000, 0xF),
                                                    w(0xE000, 0x02); },
         {}, -1, 100},
        {"VRC6b: latch $F000, control $F002, acknowledge $F001", 26, [] { w(0xF000, 0xFD), w(0xF002, 0x06); }, {},
         4, 100, [] { w(0xF001, 0); }},
        {"VRC7: latch $E008, control $F000, acknowledge $F010", 85, [] { w(0xE008, 0xFD), w(0xF000, 0x06); }, {}, 4,
         100, [] { w(0xF010, 0); }},
        {"FME-7 through commands 13-15", 69,
         [] { w(0x8000, 14), w(0xA000, 5), w(0x8000, 15), w(0xA000, 0), w(0x8000, 13), w(0xA000, 0x81); }, {}, 6,
         100, [] { w(0x8000, 13), w(0xA000, 0x81); }},
        {"LZ93D50 through $800B, $800C, $800A", 16, [] { w(0x800B, 3), w(0x800C, 0), w(0x800A, 1); }, {}, 5, 100,
         [] { w(0xFFFA, 0); }},
        {"FCG counter through $600B, $600C, $600A", 16, [] { w(0x600B, 2), w(0x600C, 0), w(0x600A, 1); }, {}, 4,
         100},
        {"NTDEC 2722 through $8000 and $A000", 40, [] { w(0x9FFF, 0), w(0xA000, 0); }, {}, 4097, 5000,
         [] { w(0x8000, 0); }},
        {"NTDEC 2722: a $8000 write stops and clears it", 40, [] { w(0x8000, 0), w(0xBFFF, 0); },
         cpu(4000, 0x8000, 0) + cpu(4001, 0xA000, 0), 4001 + 4097, 9000},
        {"NTDEC 2722 after 4096 cycles", 40, [] { ntdec2722_irq_write(0x8000, 0), ntdec2722_irq_write(0xA000, 0); },
         {}, 4097, 5000, [] { ntdec2722_irq_write(0x8000, 0); }},
    };
    for (const irq_case& c : cases) {
        EXPECT_EQ(run(c), c.rise) << c.what;
        // Acknowledgement is checked only for rows whose line actually rose.
        if (c.rise >= 0 && c.acknowledge) {
            c.acknowledge();
            EXPECT_FALSE(cart_irq_line()) << c.what << ": acknowledged";
        }
    }
}

// What the counters hold once the line has risen.
TEST(BoardIrq, CounterStateAfterTheIrq) {
    prepare(21, 0);
    hw.cycles = 10;
    vrc_irq_latch(0xFE);
    // Control bit 0 is what the acknowledge copies back into the enable.
    vrc_irq_control(0x03);
    // 229 cycles is the rise cycle of the latch-$FE scanline row.
    for (int t = 0; t < 229; ++t) hw.cycles++, cart_m2_clock();
    EXPECT_TRUE(cart_irq_line());
    EXPECT_EQ(cart.regs.irq_counter, 0xFE) << "VRC reloads the latch";
    vrc_irq_acknowledge();
    EXPECT_EQ(cart.regs.irq_enable, 1) << "acknowledge re-enables with control bit 0";

    prepare(19, 0);
    // $FE and $FF load $7FFE with bit 15 set; the counter reaches $7FFF and holds there instead of
    // wrapping.
    cart_cpu_write(0x5000, 0xFE);
    cart_cpu_write(0x5800, 0xFF);
    for (int t = 0; t < 5; ++t) hw.cycles++, cart_m2_clock();
    EXPECT_EQ(cart.regs.n163.irq_counter, 0xFFFF) << "Namco 163 stops at $7FFF";

    prepare(18, 0);
    // Width 4 from $F001 bit 3: the low nibble 0 wraps to $F, and $123 above it is unchanged.
    ss88006_irq_write(0xE001, 3), ss88006_irq_write(0xE002, 2), ss88006_irq_write(0xE003, 1);
    ss88006_irq_write(0xF000, 0), ss88006_irq_write(0xF001, 0x09);
    hw.cycles++, cart_m2_clock();
    EXPECT_EQ(cart.regs.ss88006.irq_counter, 0x123F) << "the bits above the width stay";

    prepare(73, 0);
    // Nibbles E, F, 1, 1 give $11FE.
    for (uint16_t a : {0x8000, 0x9000, 0xA000, 0xB000}) vrc3_irq_write(a, a == 0x8000 ? 0xE : a == 0x9000 ? 0xF : 1);
    vrc3_irq_write(0xC000, 0x06);  // counter $11FE
    // The latch changes to $22FE after the counter was loaded, so only its low byte can reach the
    // counter.
    vrc3_irq_write(0xA000, 2), vrc3_irq_write(0xB000, 2);  // latch $22FE
    for (int t = 0; t < 3; ++t) hw.cycles++, cart_m2_clock();
    EXPECT_TRUE(cart_irq_line());
    EXPECT_EQ(cart.regs.irq_counter16, 0x11FE) << "VRC3 8-bit mode reloads the low byte only";

    prepare(67, 0);
    // The first $C800 write is the high byte and the second the low byte, giving counter 0; one
    // clock wraps it to $FFFF and clears the enable.
    sunsoft3_irq_write(0xC800, 0), sunsoft3_irq_write(0xC800, 0), sunsoft3_irq_write(0xD800, 0x10);
    hw.cycles++, cart_m2_clock();
    EXPECT_EQ(cart.regs.irq_enable, 0) << "Sunsoft-3 stops after the IRQ";
    EXPECT_EQ(cart.regs.irq_counter16, 0xFFFF);
}

// The counters that need M2 are exactly the boards that ask for it.
TEST(BoardIrq, M2ReachesOnlyTheCountingBoards) {
    // MMC3 counts A12 edges only; RAMBO-1 watches both because of its cycle mode; Namco 163 counts
    // M2 only.
    prepare(4, 0);
    EXPECT_EQ(cart.needs_m2, 0);
    EXPECT_EQ(cart.watch_ppu_bus, 1);
    prepare(64, 0);
    EXPECT_EQ(cart.needs_m2, 1);
    EXPECT_EQ(cart.watch_ppu_bus, 1);
    prepare(19, 0);
    EXPECT_EQ(cart.needs_m2, 1);
    EXPECT_EQ(cart.watch_ppu_bus, 0);
}

}  // namespace
