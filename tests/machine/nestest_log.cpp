// The automated nestest run: reference-log parsing and the line-by-line check.
#include "tests/machine/nestest_log.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine_state.h"

// Reads the file in binary mode; a missing or unreadable file gives an empty vector, which callers
// catch with their size or emptiness checks.
std::vector<uint8_t> nestest_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "C000  4C F5 C5  JMP $C5F5    A:00 X:00 Y:00 P:24 SP:FD PPU:  0, 21 CYC:7"
std::vector<nestest_line> nestest_parse_log(const std::string& text) {
    std::vector<nestest_line> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Skips blank lines and the lone '\r' that CRLF endings leave; other lines may keep a
        // trailing '\r', which the scans below never reach.
        if (line.empty() || line == "\r") continue;
        // Fields are found by their labels rather than by column, because the disassembly text
        // between them varies in width.
        const size_t regs = line.find("A:");
        const size_t cyc = line.find("CYC:");
        unsigned pc, a, x, y, p, sp;
        unsigned long long cycle;
        // One malformed line discards the whole log: returning {} makes the caller's emptiness
        // check fail instead of comparing against a partial log.
        if (regs == std::string::npos || cyc == std::string::npos ||
            std::sscanf(line.c_str(), "%4x", &pc) != 1 ||
            std::sscanf(line.c_str() + regs, "A:%2x X:%2x Y:%2x P:%2x SP:%2x", &a, &x, &y, &p, &sp) != 5 ||
            std::sscanf(line.c_str() + cyc, "CYC:%llu", &cycle) != 1)
            return {};
        out.push_back({uint16_t(pc), uint8_t(a), uint8_t(x), uint8_t(y), uint8_t(p), uint8_t(sp), cycle});
    }
    return out;
}

std::string nestest_run(const std::vector<nestest_line>& log, uint64_t (*cycles)()) {
    for (size_t n = 0; n < log.size(); ++n) {
        const nestest_line& want = log[n];
        const nestest_line got = {cpu.pc, cpu.a, cpu.x, cpu.y, cpu_get_p(), cpu.s, cycles()};
        // Only the log's P is masked: 0xCF clears bits 4 and 5, so P:24 becomes 0x04. The CPU's
        // value is compared unmasked, so it matches only when cpu_get_p returns those two bits
        // clear.
        if (got.pc != want.pc || got.a != want.a || got.x != want.x || got.y != want.y ||
            got.p != (want.p & 0xCF) || got.sp != want.sp || got.cycle != want.cycle) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "log line %zu: want %04X A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%llu, "
                          "got %04X A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%llu",
                          n + 1, want.pc, want.a, want.x, want.y, want.p & 0xCF, want.sp,
                          (unsigned long long)want.cycle, got.pc, got.a, got.x, got.y, got.p, got.sp,
                          (unsigned long long)got.cycle);
            // Stops at the first difference; the text gives the 1-based line number and the log's
            // P already masked.
            return text;
        }
        // The state is compared before each step, so the instruction on the last line runs but its
        // outcome is never checked.
        cpu_step();
    }
    return "";
}
