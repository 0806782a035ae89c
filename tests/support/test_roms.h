// test_roms.h - the public test cartridges (TARVOLINE_TESTROMS, by default
// ../shared/testroms beside the checkout). A clone without them still builds
// and passes: a test that needs one is skipped and says which file is missing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline std::string test_rom_path(const char* relative) { return std::string(TARVOLINE_TESTROMS) + "/" + relative; }

// Skips the running test when the cartridge is not there.
#define SKIP_WITHOUT_TEST_ROM(relative)                                                                  \
    do {                                                                                                 \
        if (!std::filesystem::exists(test_rom_path(relative)))                                           \
            GTEST_SKIP() << "needs the public test cartridge " << test_rom_path(relative)                \
                         << " (set TARVOLINE_TESTROMS to the folder that holds them; see README.md)";    \
    } while (0)
