// Helpers of the launcher service tests: whole-file reads and writes, golden files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_dir.h"

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

#ifdef TARVOLINE_GOLDEN
inline std::string golden(const char* name) { return slurp(std::string(TARVOLINE_GOLDEN) + "/" + name); }
#endif
