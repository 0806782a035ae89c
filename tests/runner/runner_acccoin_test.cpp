// AccuracyCoin through the runner's own driver: every test named in
// acccoin_passing.txt must still pass, at each of the four CPU/PPU
// alignments (each one its own test process). The list only grows; set
// RUNNER_ACCCOIN_WRITE=<file> to write the tests that pass now (alignment 0).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runner/cyc/machine/machine.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/harness.h"
#include "runner/cyc/runner/runner_startup.h"
#include "tests/support/test_roms.h"

namespace {

// Used both by the skip check and to resolve the full path to the image.
constexpr const char* ACCCOIN = "accuracycoin/AccuracyCoin.nes";

// "Page title / row name" of every row the verbose report marks PASS.
std::set<std::string> passing_rows(const std::string& report) {
    std::set<std::string> rows;
    std::istringstream in(report);
    std::string line, title;
    while (std::getline(in, line)) {
        // A page heading sets the title for the rows below it; the title is everything after the
        // first ": " of that heading.
        if (line.rfind("Page ", 0) == 0) {
            title = line.substr(line.find(": ") + 2);
            continue;
        }
        if (line.rfind("  [PASS] ", 0) != 0) continue;
        std::string name = line.substr(9, line.rfind(" $") - 9);
        name.erase(name.find_last_not_of(' ') + 1);
        rows.insert(title + " / " + name);
    }
    return rows;
}

class AccuracyCoinAlign : public testing::TestWithParam<int> {};

TEST_P(AccuracyCoinAlign, ListedTestsStillPass) {
    SKIP_WITHOUT_TEST_ROM(ACCCOIN);
    std::string rom = test_rom_path(ACCCOIN);
    std::string align = std::to_string(GetParam());
    char* argv[] = {const_cast<char*>("tarvoline"), rom.data(), const_cast<char*>("--acccoin"),
                    const_cast<char*>("--align"), align.data()};
    static run_context ctx;
    run_options_defaults(&ctx.opts);
    ctx.program = "tarvoline";
    // -1 from both calls means the run goes on. The image path, the report mode and the alignment
    // come only from this argument list.
    ASSERT_EQ(runner_parse_args(5, argv, &ctx.opts), -1);
    ASSERT_EQ(runner_startup(&ctx), -1);

    acccoin_driver driver;
    acccoin_driver_reset(&driver);
    // Each frame the driver reads CPU RAM and returns the buttons for controller 0, and then the
    // frame runs with them. finished and timed_out are both set by the driver.
    while (!driver.finished) {
        machine_set_buttons(0, acccoin_driver_step(&driver, machine_cpu_ram()));
        run_frame();
    }
    EXPECT_FALSE(driver.timed_out);

    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    const size_t prg_size = ctx.header.prg_rom_size;
    // The report reads PRG ROM from the image just past the header, together with the result bytes
    // in CPU RAM. It writes into the in-memory stream, and true asks for the per-row lines that
    // passing_rows parses.
    acccoin_report(ctx.image + ctx.header.data_offset, prg_size, machine_cpu_ram(), f, true);
    std::fclose(f);
    const std::set<std::string> passing = passing_rows(std::string(text, size));
    std::free(text);

    const char* out = std::getenv("RUNNER_ACCCOIN_WRITE");
    // Only alignment 0 writes, so the four test processes never write the same file.
    if (out && GetParam() == 0) {
        std::ofstream list(out);
        list << "# AccuracyCoin tests that pass (page title / test name). CI fails when one stops passing.\n";
        for (const std::string& row : passing) list << row << "\n";
    }

    std::ifstream list(std::string(RUNNER_TEST_DIR) + "/acccoin_passing.txt");
    ASSERT_TRUE(list.good());
    std::string line;
    int listed = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        ++listed;
        // Only listed rows are checked. A row that passes but is not listed fails nothing, so the
        // list can only grow.
        EXPECT_TRUE(passing.count(line)) << "no longer passes: " << line;
    }
    // Guards against a list holding only comments, which would otherwise pass with nothing
    // checked.
    EXPECT_GT(listed, 0);
}

// The name generator turns the values 0 to 3 into the test names align0 to align3.
INSTANTIATE_TEST_SUITE_P(AccuracyCoin, AccuracyCoinAlign, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& p) { return "align" + std::to_string(p.param); });

}  // namespace
