// AccuracyCoin drivers on small hand-made page tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runner/cyc/runner/harness.h"

namespace {

// A 32 KB PRG image with a page table at $8100; the pages follow the table,
// whose first pointer therefore gives the page count.
struct page_builder {
    std::vector<uint8_t> prg = std::vector<uint8_t>(0x8000, 0);
    // Where the next byte goes; it starts past the pointer table, e.g. two pages put it at $8104,
    // so the first pointer equals 0x8100 + 2 * page count.
    uint16_t next;
    std::vector<uint16_t> pages;

    explicit page_builder(int page_count = 0) : next(uint16_t(0x8100 + 2 * page_count)) {}

    void put(uint16_t address, uint8_t b) { prg[address - 0x8000] = b; }
    void text(const std::string& s) {
        for (char c : s) put(next++, uint8_t(c));
        put(next++, 0xFF);
    }
    // A page is its title, then per row the name, the result address low byte first and two
    // untouched bytes, then one more $FF after the last row.
    void page(const std::string& title, const std::vector<std::pair<std::string, uint16_t>>& rows) {
        pages.push_back(next);
        text(title);
        for (const auto& [name, result] : rows) {
            text(name);
            put(next++, uint8_t(result));
            put(next++, uint8_t(result >> 8));
            next += 2;
        }
        put(next++, 0xFF);
    }
    // Writes each page's start into the table at $8100, low byte first; the number of page() calls
    // must match the constructor's count or the table and the pages overlap or leave a gap.
    void finish() {
        for (size_t i = 0; i < pages.size(); ++i) {
            put(uint16_t(0x8100 + 2 * i), uint8_t(pages[i]));
            put(uint16_t(0x8101 + 2 * i), uint8_t(pages[i] >> 8));
        }
    }
};

std::string report(const page_builder& b, const uint8_t* ram, bool verbose, acccoin_result* out) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    *out = acccoin_report(b.prg.data(), b.prg.size(), ram, f, verbose);
    // Closed before reading: open_memstream sets text and size on flush or close, and the buffer
    // is then the caller's to free.
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

TEST(RunnerHarness, ReportClassifiesEveryRow) {
    page_builder b(2);
    // HIDDEN's result address lies below $0400; the expected total of 5 of the six rows and its
    // absence from the verbose text show it is left out.
    b.page("CPU", {{"ADC", 0x0400}, {"SBC", 0x0401}, {"JMP", 0x0402}, {"NOP", 0x0403}, {"HIDDEN", 0x0305}});
    b.page("PPU", {{"VBL", 0x0404}});
    b.finish();
    uint8_t ram[2048] = {};
    ram[0x400] = 0x01;       // pass
    // 12 << 2 is $30, so the byte is $32; the expected text shows its upper six bits, 12, as error
    // C.
    ram[0x401] = 0x02 | 12 << 2;  // fail, error C
    ram[0x402] = 0xFF;       // skipped
    ram[0x403] = 0x00;       // not run
    ram[0x404] = 0x01 | 3 << 2;   // pass with code 3
    acccoin_result r;
    // Without verbose, only failed and not-run rows are listed; passes and skips show only in the
    // summary's counts.
    EXPECT_EQ(report(b, ram, false, &r),
              "  [FAIL] SBC                          $401=32 (error C)\n"
              "  [----] NOP                          $403=00\n"
              "AccuracyCoin: 2/5 passed, 1 failed, 1 skipped, 1 not run\n");
    EXPECT_EQ(r.total, 5);
    const std::string verbose = report(b, ram, true, &r);
    EXPECT_NE(verbose.find("Page 1: CPU\n  [PASS] ADC"), std::string::npos);
    EXPECT_NE(verbose.find("Page 2: PPU\n  [PASS] VBL                          $404=0D (code 3)\n"), std::string::npos);
    EXPECT_EQ(verbose.find("HIDDEN"), std::string::npos);
}

TEST(RunnerHarness, NoPagesAndLongNames) {
    page_builder empty;
    // The first pointer points at $8100, the table itself, which makes zero pages.
    empty.put(0x8100, 0x00);
    empty.put(0x8101, 0x81);  // first pointer $8100: no pages
    uint8_t ram[2048] = {};
    acccoin_result r;
    EXPECT_EQ(report(empty, ram, true, &r), "AccuracyCoin: 0/0 passed, 0 failed, 0 skipped, 0 not run\n");

    page_builder b(1);
    // The expected line shows the 120 N's cut to 95.
    b.page("T", {{std::string(120, 'N') + "\x01", 0x0400}});
    b.finish();
    const std::string out = report(b, ram, false, &r);
    EXPECT_NE(out.find("[----] " + std::string(95, 'N') + " $400=00"), std::string::npos);
}

TEST(RunnerHarness, ScansStopAtTheEndOfTheRom) {
    page_builder b;
    // First pointer $8102 gives one page, starting at $8102, with no $FF after it, so every scan
    // can only stop at the buffer's end.
    std::fill(b.prg.begin(), b.prg.end(), 0x41);  // no terminator anywhere
    b.put(0x8100, 0x02);
    b.put(0x8101, 0x81);
    b.put(0x8102, 0x00);
    b.put(0x8103, 0x82);
    uint8_t ram[2048] = {};
    acccoin_result r;
    report(b, ram, false, &r);  // must return
    EXPECT_LE(r.total, int(b.prg.size()));
    EXPECT_EQ(spam_find_row(b.prg.data(), b.prg.size(), 0, 5000000), 0);
}

TEST(RunnerHarness, SpamFindsRowsAndCountsResults) {
    page_builder b(2);
    b.page("P0", {{"R0", 0x0410}});
    b.page("P1", {{"R0", 0x0420}, {"R1", 0x0421}});
    b.finish();
    // Page then row, both from 0: page 1 row 1 is R1's $0421; a missing row or page gives 0.
    EXPECT_EQ(spam_find_row(b.prg.data(), b.prg.size(), 1, 1), 0x0421);
    EXPECT_EQ(spam_find_row(b.prg.data(), b.prg.size(), 1, 2), 0);
    EXPECT_EQ(spam_find_row(b.prg.data(), b.prg.size(), 5, 0), 0);

    spam_state zero, one;
    // The setups differ in one argument only and must agree on random; both take page 1's rows 0
    // and 1.
    spam_setup(&zero, b.prg.data(), b.prg.size(), 1, 0, 0, true);
    spam_setup(&one, b.prg.data(), b.prg.size(), 1, 0, 1, true);
    EXPECT_EQ(zero.random, one.random);
    EXPECT_EQ(zero.address_a, 0x0420);
    EXPECT_EQ(zero.address_b, 0x0421);

    uint8_t ram[2048] = {};
    // Between the two calls both bytes leave 3; only $0421's move to 1 counts, as one passing
    // result.
    zero.step = 4;
    ram[0x420] = 3;
    ram[0x421] = 3;
    spam_step(&zero, ram, nullptr);
    ram[0x420] = 0;  // 3 -> 0: not a result
    ram[0x421] = 1;  // 3 -> pass
    spam_step(&zero, ram, nullptr);
    EXPECT_EQ(zero.results, 1);
    EXPECT_EQ(zero.passed, 1);
}

TEST(RunnerHarness, AccCoinDriverPressesStartThenWaitsForTheRun) {
    acccoin_driver d;
    acccoin_driver_reset(&d);
    uint8_t ram[2048] = {};
    ram[0xEC] = 10;
    int frame = 0;
    // $EC is already 10, yet the driver sends no buttons for 31 frames before it reaches step 1.
    for (; frame < 31; ++frame) EXPECT_EQ(acccoin_driver_step(&d, ram), 0);
    EXPECT_EQ(d.step, 1);
    int starts = 0;
    while (d.step == 1) starts += acccoin_driver_step(&d, ram) == 0x10;
    EXPECT_EQ(starts, 4);
    ram[0x35] = 1;
    acccoin_driver_step(&d, ram);
    EXPECT_EQ(d.step, 3);
    ram[0x35] = 0;
    // Sixty frames with $35 back at 0 bring step 4; 121 more finish without a time-out.
    for (int i = 0; i < 60; ++i) acccoin_driver_step(&d, ram);
    EXPECT_EQ(d.step, 4);
    for (int i = 0; i < 121; ++i) acccoin_driver_step(&d, ram);
    EXPECT_TRUE(d.finished);
    EXPECT_FALSE(d.timed_out);
}

TEST(RunnerHarness, AccCoinDriverTimesOutWithoutAMenu) {
    acccoin_driver d;
    acccoin_driver_reset(&d);
    uint8_t ram[2048] = {};
    // $EC never reaches 10, so 3601 frames end in a time-out.
    for (int i = 0; i < 3601; ++i) acccoin_driver_step(&d, ram);
    EXPECT_TRUE(d.finished);
    EXPECT_TRUE(d.timed_out);
}

// A menu that is ready ($EC reaches 10) but never starts the run ($35 stays 0):
// the driver gives up after ten Start presses instead of pressing for ever.
TEST(RunnerHarness, AccCoinDriverGivesUpWhenStartNeverBeginsTheRun) {
    acccoin_driver d;
    acccoin_driver_reset(&d);
    uint8_t ram[2048] = {};
    ram[0xEC] = 10;
    int frames = 0, starts = 0;
    for (; frames < 100000 && !d.finished; ++frames) starts += acccoin_driver_step(&d, ram) == 0x10;
    EXPECT_TRUE(d.finished && d.timed_out && d.never_started);
    EXPECT_EQ(starts, 10 * 4);
    // 31 waiting frames, plus at most 4 presses and 122 frames per round.
    EXPECT_LT(frames, 31 + 10 * (4 + 122));
}

}  // namespace
