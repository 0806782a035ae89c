// A test plugin for the hook_native cartridge, linked as plugins are: a static
// library whose only way in is its static initialisers. They register and
// enable three hook callbacks and a mod state; nothing refers to this file by
// symbol. At exit it prints, per site, how often its callback ran and the
// last frame it ran in, and a hash over every call's site, PC, frame and CPU
// cycle, so native and interpreted runs can be compared call by call; and the
// same for the RAM read hook it installs.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/mod_state.h"

namespace {

constexpr uint16_t CALLBACK_MARK = 0x0324;  // a byte the bump callback changes in CPU RAM

struct site_log {
    const char* name;
    uint16_t pc;
    uint64_t calls;
    int64_t last_frame;
};
site_log sites[] = {{"test.bump", 0x8000, 0, -1}, {"test.skip", 0x8008, 0, -1}, {"test.ram-bump", 0x0400, 0, -1}};

uint32_t call_hash = 0x811C9DC5u;
uint32_t skip_calls;  // travels in save states: every other skip call is handled

void note(int site, uint16_t pc) {
    sites[site].calls += 1;
    sites[site].last_frame = frame_counter;
    const uint64_t words[4] = {uint64_t(site), pc, frame_counter, machine_cycles()};
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    for (size_t i = 0; i < sizeof words; ++i) call_hash = (call_hash ^ bytes[i]) * 0x01000193u;
}

int32_t on_bump(uint16_t pc) {
    note(0, pc);
    hw.ram[CALLBACK_MARK] = uint8_t(hw.ram[CALLBACK_MARK] + 3);
    return 0;
}

int32_t on_skip(uint16_t pc) {
    note(1, pc);
    return (skip_calls++ & 1) ? 1 : 0;
}

int32_t on_ram_bump(uint16_t pc) {
    note(2, pc);
    return 0;
}

// The host's RAM read hook: every read-class instruction's read of CPU RAM,
// native or interpreted, counted and hashed by instruction, offset and value.
uint64_t ram_reads;
uint32_t ram_read_hash = 0x811C9DC5u;

uint8_t on_ram_read(uint16_t pc, uint16_t offset, uint8_t value) {
    ram_reads += 1;
    const uint8_t bytes[5] = {uint8_t(pc), uint8_t(pc >> 8), uint8_t(offset), uint8_t(offset >> 8), value};
    for (uint8_t b : bytes) ram_read_hash = (ram_read_hash ^ b) * 0x01000193u;
    return value;
}

int32_t save_calls(void* destination, size_t capacity) {
    if (capacity >= sizeof skip_calls) std::memcpy(destination, &skip_calls, sizeof skip_calls);
    return int32_t(sizeof skip_calls);
}

bool load_calls(const void* data, size_t length) {
    if (!data) {
        skip_calls = 0;
        return true;
    }
    if (length != sizeof skip_calls) return false;
    std::memcpy(&skip_calls, data, sizeof skip_calls);
    return true;
}

void report() {
    for (const site_log& s : sites)
        std::printf("test plugin: %s $%04X %" PRIu64 " calls, last in frame %" PRId64 "\n", s.name, s.pc, s.calls,
                    s.last_frame);
    std::printf("test plugin: call hash %08X\n", call_hash);
    std::printf("test plugin: RAM reads %" PRIu64 ", hash %08X\n", ram_reads, ram_read_hash);
}

const bool registered = [] {
    bool ok = hook_register("test.bump", 0x8000, on_bump) && hook_register("test.skip", 0x8008, on_skip) &&
              hook_register("test.ram-bump", 0x0400, on_ram_bump);
    ok = ok && hook_enable("test.bump", 1) && hook_enable("test.skip", 1) && hook_enable("test.ram-bump", 1);
    ok = ok && mod_state_register("test.plugin.skip-calls", save_calls, load_calls);
    if (!ok) std::fprintf(stderr, "test plugin: registration refused\n");
    ram_read_hook = on_ram_read;
    std::atexit(report);
    return ok;
}();

}  // namespace
