// fake_bus.cpp - flat-memory bus and trace stand-ins for CPU unit tests.
//
// Poll probing: a poll happens between bus_begin_cycle and the data access,
// and leaves no trace unless an input is active. With probing on, every
// cycle plants a canary in that window: nmi_edge = 1, nmi_pending = 0,
// irq_pending = 1, irq_line = 0. A poll of either kind raises nmi_pending;
// a full poll also recomputes irq_pending to 0, a keeping poll leaves it 1.
// The saved values are put back at the access, which is exact as long as
// the inputs are quiet (tests of interrupt behaviour switch probing off).
#include "tests/machine/fake_bus.h"

#include <cstdio>
#include <cstring>

#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/trace.h"

fake_bus_state fake_bus;
uint8_t trace_on;

namespace {

fake_bus_cycle current;
struct {
    uint8_t nmi_edge, nmi_pending, irq_pending, irq_line;
    bool armed;
} canary;

void canary_plant() {
    canary = {cpu.nmi_edge, cpu.nmi_pending, cpu.irq_pending, hw.irq_line, true};
    cpu.nmi_edge = 1;
    cpu.nmi_pending = 0;
    cpu.irq_pending = 1;
    hw.irq_line = 0;
}

// Reads the canary and restores the real state.
void canary_collect() {
    if (!canary.armed) return;
    canary.armed = false;
    if (cpu.nmi_pending) current.flags |= cpu.irq_pending ? 2 : 1;
    cpu.nmi_edge = canary.nmi_edge;
    cpu.nmi_pending = canary.nmi_pending;
    cpu.irq_pending = canary.irq_pending;
    hw.irq_line = canary.irq_line;
}

}  // namespace

void fake_bus_reset() {
    std::memset(fake_bus.mem, 0, sizeof fake_bus.mem);
    fake_bus.log.clear();
    fake_bus.traces.clear();
    fake_bus.record = true;
    fake_bus.probe_polls = true;
    fake_bus.inputs = nullptr;
    fake_bus.dma_cycle = -1;
    fake_bus.cycles = 0;
    std::memset(&cpu, 0, sizeof cpu);
    std::memset(&hw, 0, sizeof hw);
    std::memset(&run_ctl, 0, sizeof run_ctl);
    canary.armed = false;
    trace_on = 0;
}

void fake_bus_load(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) fake_bus.mem[address++] = b;
}

void fake_bus_load_hex(uint16_t address, const char* hex) {
    unsigned v;
    int used;
    while (std::sscanf(hex, " %2x%n", &v, &used) == 1) {
        fake_bus.mem[address++] = uint8_t(v);
        hex += used;
    }
}

void fake_bus_poke(const char* pokes) {
    unsigned address, value;
    int used;
    while (std::sscanf(pokes, " %x=%x%n", &address, &value, &used) == 2) {
        fake_bus.mem[address & 0xFFFF] = uint8_t(value);
        pokes += used;
    }
}

std::string fake_bus_transcript(const std::vector<fake_bus_cycle>& cycles) {
    std::string out;
    char buf[32];
    for (const fake_bus_cycle& c : cycles) {
        if (!out.empty()) out += ", ";
        if (c.kind == 'N')
            std::snprintf(buf, sizeof buf, "N %04X", c.address);
        else
            std::snprintf(buf, sizeof buf, "%c %04X %02X", c.kind, c.address, c.data);
        out += buf;
        if (c.flags) {
            out += ' ';
            if (c.flags & 1) out += 'p';
            if (c.flags & 2) out += 'k';
            if (c.flags & 4) out += 'L';
        }
    }
    return out;
}

//-----------------------------------------------------------------------------
// bus.h
//-----------------------------------------------------------------------------

void bus_begin_cycle(uint16_t address, uint8_t kind) {
    static constexpr char kind_letter[4] = {'N', 'R', 'W', 'O'};
    current = {kind_letter[kind & 3], address, 0, 0};
    hw.cpu_addr = address;
    hw.cpu_reading = kind == BUS_READ || kind == BUS_OPCODE;
    run_ctl.dma_stolen = int64_t(fake_bus.cycles) == fake_bus.dma_cycle ? 1 : 0;
    if (fake_bus.inputs) fake_bus.inputs(fake_bus.cycles);
    if (fake_bus.probe_polls) canary_plant();
}

void bus_end_cycle(bool last) {
    canary_collect();
    if (last) current.flags |= 4;
    if (fake_bus.record) fake_bus.log.push_back(current);
    ++fake_bus.cycles;
}

uint8_t bus_read(uint16_t address) {
    canary_collect();
    current.data = fake_bus.mem[address];
    hw.data_bus = current.data;
    return current.data;
}

uint8_t bus_known_read(uint16_t address, uint8_t value) {
    canary_collect();
    (void)address;
    current.kind = char(current.kind | 0x20);  // lower case: the data phase was known
    current.data = value;
    hw.data_bus = value;
    return value;
}

void bus_write(uint16_t address, uint8_t value) {
    canary_collect();
    current.data = value;
    fake_bus.mem[address] = value;
    hw.data_bus = value;
}

//-----------------------------------------------------------------------------
// trace.h
//-----------------------------------------------------------------------------

void trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    fake_bus.traces.push_back({pc, a, x, y, s, p});
}
void trace_latch_access(uint16_t, uint8_t, bool) {}
void trace_end_cycle(bool, uint8_t) {}
