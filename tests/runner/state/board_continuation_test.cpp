// Cartridge boards through the program: one cartridge per board family
// switches banks from its NMI while rendering. A run resumed from a save
// state gives the same hash lines and the same state dump as the run that
// never stopped, interpreted and dispatched alike, and the dump shows the
// registers the cartridge last wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs the program with `args`, its output into `dir`/out.txt; the exit code.
int run_in(const std::string& dir, const std::string& args) {
    const std::string cmd = std::string(TARVOLINE_EXE) + " " + args + " >" + dir + "/out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_from(const std::string& text, long first_frame) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (std::atol(line.c_str()) >= first_frame) out.push_back(line);
    return out;
}

struct board_cartridge {
    const char* family;
    const char* rom;
    std::vector<std::string> dump_lines;  // what the last switch (A = 10) left in the registers
};

constexpr long SAVE_AFTER = 40, FRAMES = 90;

TEST(BoardContinuation, ResumedRunEqualsTheUninterruptedOne) {
    const board_cartridge cartridges[] = {
        {"latch board (CNROM, bus conflicts)", BOARDS_CNROM_ROM, {"cart.latch 02", "cart.chr_off[0] 004000"}},
        {"register board (VRC1)", BOARDS_VRC1_ROM,
         {"cart.ctrl 07", "cart.chr0 0A", "cart.chr1 0F", "cart.mirroring 00", "cart.prg_off[0] 004000",
          "cart.chr_off[0] 002000", "cart.chr_off[4] 007000"}},
        {"PPU-watching board (Oeka Kids)", BOARDS_OEKA_ROM, {"cart.latch 04", "cart.chr_off[0] 004000", "cart.chr_off[4] 007000"}},
    };
    for (const board_cartridge& c : cartridges) {
        for (const char* mode : {"", " --interp-only"}) {
            SCOPED_TRACE(std::string(c.family) + mode);
            const std::string d = test_scratch_dir("board_continuation");
            const std::string common = std::string(c.rom) + mode + " --frames " + std::to_string(FRAMES) +
                                       " --state-frame " + std::to_string(FRAMES - 1);
            const std::string state = d + "/s.st";
            ASSERT_EQ(run_in(d, common + " --hash-out " + d + "/whole.txt" + " --state-out " + d + "/whole_state.txt" +
                            " --save-state " + std::to_string(SAVE_AFTER) + ":" + state),
                      0)
                << slurp(d + "/out.txt");
            ASSERT_EQ(run_in(d, common + " --hash-out " + d + "/resumed.txt" + " --state-out " + d + "/resumed_state.txt" +
                            " --load-state " + state),
                      0)
                << slurp(d + "/out.txt");

            const std::vector<std::string> whole = lines_from(slurp(d + "/whole.txt"), SAVE_AFTER + 1);
            ASSERT_EQ(whole.size(), size_t(FRAMES - SAVE_AFTER - 1));
            EXPECT_EQ(lines_from(slurp(d + "/resumed.txt"), 0), whole);

            const std::string dump = slurp(d + "/whole_state.txt");
            ASSERT_FALSE(dump.empty());
            EXPECT_EQ(slurp(d + "/resumed_state.txt"), dump);
            for (const std::string& line : c.dump_lines) EXPECT_NE(dump.find(line + "\n"), std::string::npos) << line;
        }
    }
}

}  // namespace
