// Bus and instruction trace.
#include "runner/cyc/machine/trace.h"

#include <cinttypes>

uint8_t trace_on;
FILE* trace_file;
uint64_t trace_hash;
uint32_t trace_cycle;

namespace {

// Holds only the first bus access of the current cycle. Later accesses in that cycle are ignored
// until trace_end_cycle clears it.
struct trace_latch_rec {
    uint8_t latched;
    uint8_t write;
    uint8_t value;
    uint16_t address;
};
struct trace_dma_rec {
    uint8_t marked;
    uint8_t kind;
};

trace_latch_rec latch;
trace_dma_rec dma_mark;

}  // namespace

// Bit 48 marks an instruction record. Bus-cycle records put their letter in bits 40-47 and set bit
// 48 only for a finished CPU cycle. The status byte is folded in as a second step.
void trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    const uint64_t packed = 1ull << 48 | uint64_t(pc) << 32 | uint64_t(a) << 24 | uint64_t(x) << 16 |
                            uint64_t(y) << 8 | s;
    trace_hash = hash_combine(hash_combine(trace_hash, packed), p);
    if (trace_file)
        std::fprintf(trace_file, "%u INSN PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X\n", trace_cycle, pc, a, x, y,
                     s, p);
}

void trace_latch_access(uint16_t address, uint8_t value, bool write) {
    if (latch.latched) return;
    latch = {1, uint8_t(write ? 1 : 0), value, address};
}

void trace_mark_dma(uint8_t kind) { dma_mark = {1, kind}; }

void trace_end_cycle(bool last, uint8_t data_bus) {
    const uint16_t address = latch.latched ? latch.address : 0;
    const uint8_t value = latch.latched ? latch.value : 0;
    // A re-read cycle folds a fixed constant, so the address reaches the text line but never the
    // hash.
    if (dma_mark.marked && dma_mark.kind != 0) {
        // The DMA engine re-read the CPU's own address (halt or dummy cycle).
        trace_hash = hash_combine(trace_hash, 0x0002000000000000ull);
        if (trace_file) std::fprintf(trace_file, "%u H (%04X)\n", trace_cycle, address);
    } else {
        char letter = !latch.latched ? '-' : latch.write ? 'W' : 'R';
        // Adding 32 turns 'W' and 'R' into 'w' and 'r', and turns '-' (45) into 'M' (77).
        if (dma_mark.marked) letter = char(letter + 32);  // w, r, or M for a DMA cycle without access
        uint64_t packed = uint64_t(uint8_t(letter)) << 40 | uint64_t(address) << 16 | uint64_t(value) << 8 | data_bus;
        if (!dma_mark.marked) packed |= uint64_t(last ? 1 : 0) << 48;
        trace_hash = hash_combine(trace_hash, packed);
        if (trace_file)
            std::fprintf(trace_file, "%u %c %04X %02X db=%02X%s\n", trace_cycle, letter, address, value, data_bus,
                         !dma_mark.marked && last ? " done" : "");
    }
    // The per-cycle latch and DMA mark are cleared, so the next cycle records its own first
    // access.
    trace_cycle += 1;
    latch = {};
    dma_mark = {};
}
