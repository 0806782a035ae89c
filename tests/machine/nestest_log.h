// nestest_log.h - the automated nestest run shared by the fake-bus and the
// whole-machine tests: parse the reference log, run the CPU from $C000 and
// compare every line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct nestest_line {
    uint16_t pc;
    uint8_t a, x, y, p, sp;
    uint64_t cycle;
};

// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> nestest_read_file(const std::string& path);

// Parses the reference log; empty when a line does not parse.
std::vector<nestest_line> nestest_parse_log(const std::string& text);

// With the CPU already reset and pc at $C000: before each instruction checks
// PC, A, X, Y, P (bits 4 and 5 ignored), SP and the cycle count, then steps.
// Returns the first difference as text, or "" when every line matched.
std::string nestest_run(const std::vector<nestest_line>& log, uint64_t (*cycles)());
