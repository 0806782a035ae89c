// Seed logs: what the capture records, the capture log's and the miss log's
// write, merge and rewrite round trips, and the malformed lines a merge skips.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/file_replace.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/runner_ramview.h"
#include "runner/cyc/native/seed_logs.h"
#include "tests/native/native_run.h"

namespace {

std::vector<std::string> lines_starting(const std::string& path, const std::string& prefix) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

// A fresh capture on a cartridge: CPU RAM has slots, $6000+ has none.
void fresh_capture() {
    capture_log_discard();
    cart.mapper = 0;
    ramview_reset();
    std::memset(hw.ram, 0xEA, sizeof hw.ram);
    capture_log_init();
    ASSERT_TRUE(capture_on);
}

void put(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) hw.ram[address++ & 0x7FF] = b;
}

TEST(CaptureLog, RepeatedInstructionIsOneVariantAndOneSnapshot) {
    scratch_dir d;
    fresh_capture();
    put(0x0400, {0xAD, 0x34, 0x12});  // LDA $1234
    for (int i = 0; i < 10; i++) capture_record_insn(0x0400);
    ASSERT_EQ(capture_log_write((d / "c.log").c_str(), "test"), 1);
    EXPECT_EQ(lines_starting(d / "c.log", "insn "), std::vector<std::string>{"insn 0400 AD3412 10"});
    const auto code = lines_starting(d / "c.log", "code ");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].substr(0, 5), "code ");
    EXPECT_TRUE(has(code[0], " 10 0400")) << code[0];
    const auto data = lines_starting(d / "c.log", "data ");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].size(), 5u + 2052u);
    EXPECT_EQ(data[0].substr(5, 6), "AD3412");
    EXPECT_FALSE(has(slurp(d / "c.log"), "captures dropped"));
    EXPECT_TRUE(has(slurp(d / "c.log"), "# Written by test --capture-log"));
}

TEST(CaptureLog, StackPageAndMirrorsAreNotRecorded) {
    scratch_dir d;
    fresh_capture();
    capture_record_insn(0x0150);
    capture_record_insn(0x0800);
    capture_record_insn(0x6000);  // no slot on a cartridge
    EXPECT_EQ(capture_log_write((d / "c.log").c_str(), "test"), 0);
    EXPECT_TRUE(lines_starting(d / "c.log", "code ").empty());
}

// LDA $0600 then LDA $0601 at one address: two variants, and the second
// matches the first one's snapshot on the opcode alone, as does a third.
TEST(CaptureLog, VaryingOperandsMatchSnapshotsByOpcode) {
    scratch_dir d;
    fresh_capture();
    for (uint8_t lo : {0x00, 0x01, 0x02}) {
        put(0x0300, {0xAD, lo, 0x06});
        capture_record_insn(0x0300);
    }
    EXPECT_EQ(capture_log_write((d / "c.log").c_str(), "test"), 3);
    const auto code = lines_starting(d / "c.log", "code ");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_TRUE(has(code[0], " 3 0300")) << code[0];
    capture_log_discard();
}

// An instruction at the last byte of a chunk is compared with bytes
// 1023-1025 of the snapshot, which belong to the next chunk.
TEST(CaptureLog, LastByteOfChunkUsesTheBytesAfterIt) {
    scratch_dir d;
    fresh_capture();
    put(0x03FF, {0x8D, 0x00, 0x02});  // STA $0200, operands in the next chunk
    capture_record_insn(0x03FF);
    capture_record_insn(0x03FF);
    ASSERT_EQ(capture_log_write((d / "c.log").c_str(), "test"), 1);
    const auto code = lines_starting(d / "c.log", "code ");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_TRUE(has(code[0], "code 0000 ")) << code[0];
    EXPECT_TRUE(has(code[0], " 2 03FF")) << code[0];
    EXPECT_EQ(lines_starting(d / "c.log", "data ")[0].substr(5 + 2 * 1023, 6), "8D0002");
}

// Writing twice to the same path merges: every count doubles, nothing is
// duplicated, volatile bytes included.
TEST(CaptureLog, RunningTwiceDoublesEveryCount) {
    scratch_dir d;
    const std::string path = d / "c.log";
    for (int run = 0; run < 2; run++) {
        fresh_capture();
        put(0x0200, {0xA9, 0x05});  // LDA #$05
        put(0x0202, {0xE8});        // INX
        for (int i = 0; i < 3; i++) {
            capture_record_insn(0x0200);
            capture_record_insn(0x0202);
        }
        ramview_capture_volatile(0x6123, 0x42, 0xCAFEF00D, 2);
        ASSERT_EQ(capture_log_write(path.c_str(), "test"), 2);
    }
    EXPECT_EQ(lines_starting(path, "insn "), (std::vector<std::string>{"insn 0200 A905 6", "insn 0202 E8 6"}));
    const auto code = lines_starting(path, "code ");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_TRUE(has(code[0], " 12 0200,0202")) << code[0];
    EXPECT_EQ(lines_starting(path, "volatile "), std::vector<std::string>{"volatile 6123 42 CAFEF00D 4"});
    capture_log_discard();
}

TEST(CaptureLog, MalformedLinesAreSkipped) {
    scratch_dir d;
    const std::string good_data = "data " + std::string(2052, '0');
    const std::string short_data = "data " + std::string(2051, '0');
    const std::string old = "# a comment\n"
                            "insn 0200 A9 3\n"
                            "insn 0201 ZZ 3\n"            // not hexadecimal
                            "insn 0202 A 3\n"             // one character
                            "insn 0900 EA 3\n"            // a mirror: no slot
                            "insn 0203 EA\n"              // no count
                            "volatile 0300 142 00000001 1\n"  // value above $FF
                            "volatile 0301 07 00000002 5\n"
                            "code 0000 00000000 4 0010\n" + short_data + "\n"  // 2051 characters: lost
                            "code 0000 00000000 4 0020\n"  // directly followed by a record: kept
                            "insn 0204 E8 9\n"
                            "code 0000 00000000 4 0030\n" + good_data + "\n"
                            "code 0400 00000000 1 0410,0800\n" + good_data + "\n"  // a PC outside the chunk is skipped
                            "code 0000 00000000 4 0040\n";  // the end of the file: dropped
    fresh_capture();
    ASSERT_EQ(capture_log_write(d.write("c.log", old).c_str(), "test"), 2);
    const std::string path = d / "c.log";
    EXPECT_EQ(lines_starting(path, "insn "), (std::vector<std::string>{"insn 0200 A9 3", "insn 0204 E8 9"}));
    EXPECT_EQ(lines_starting(path, "volatile "), std::vector<std::string>{"volatile 0301 07 00000002 5"});
    const auto code = lines_starting(path, "code ");
    ASSERT_EQ(code.size(), 2u);
    EXPECT_TRUE(has(code[0], "code 0000 ") && has(code[0], " 4 0030")) << code[0];
    EXPECT_TRUE(has(code[1], "code 0400 ") && has(code[1], " 1 0410")) << code[1];
    capture_log_discard();
}

TEST(CaptureLog, ReadLineDropsCarriageReturnsAndKeepsAPartialLastLine) {
    scratch_dir d;
    FILE* f = std::fopen(d.write("l.txt", "one\r\n\ntwo").c_str(), "r");
    std::vector<std::string> got;
    while (char* line = capture_log_read_line(f)) {
        got.push_back(line);
        std::free(line);
    }
    std::fclose(f);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "", "two"}));
}

TEST(CaptureLog, OffOrUnwritableReportsFailure) {
    capture_log_discard();
    EXPECT_EQ(capture_log_write("/tmp/never_written.log", "test"), -1);
    fresh_capture();
    EXPECT_EQ(capture_log_write("/nonexistent-folder/c.log", "test"), -1);
    capture_log_discard();
}

// A 32 KB cartridge: 8 chunks mapped in order at $8000-$FFFF.
void cartridge_32k() {
    cart.prg_size = 32768;
    cart.prg_banks = 8;
    for (uint32_t w = 0; w < 8; w++) cart.prg_off[w] = w << 12;
    static bool allocated = false;
    if (!allocated) {
        ASSERT_TRUE(miss_counters_allocate());
        allocated = true;
    }
    std::memset(miss_counters.rom_starts, 0, miss_counter_count() * sizeof(uint32_t));
    std::memset(miss_counters.ram_starts, 0, 65536 * sizeof(uint32_t));
    std::memset(miss_counters.opcode_sets, 0, 65536 * 32);
}

TEST(MissLog, ThreeLineFormsMergeAndRewrite) {
    scratch_dir d;
    cartridge_32k();
    miss_counters.rom_starts[(1u << 15) | 0x1000] = 5;  // chunk 1, $9000
    const std::string path = d.write("m.log", "# old\n"
                                              "4k:01:9000 2\n"
                                              "4k:07:F000\n"    // no count: 1
                                              "1:A010 3\n"      // 8 KB bank 1, $A010: chunk 2
                                              "9:8000 3\n"      // bank beyond the PRG: skipped
                                              "C123 7\n"        // address only: the chunk mapped now (4)
                                              "4k:08:8000 1\n"  // chunk beyond the PRG: skipped
                                              "7000 4\n");      // not PRG ROM: skipped
    testing::internal::CaptureStdout();
    miss_log_write(path.c_str(), "test");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "miss-log: 1 ROM addresses started an instruction on the interpreter this run -> " + path + "\n");
    EXPECT_EQ(lines_starting(path, "4k:"),
              (std::vector<std::string>{"4k:01:9000 7", "4k:02:A010 3", "4k:04:C123 7", "4k:07:F000 1"}));
    EXPECT_TRUE(has(slurp(path), "# Written by test --miss-log (merged across runs).\n"));
}

// A full disk mid-write, or an old log that is a folder, keeps the records of
// earlier runs as they were and is reported as a failure.
TEST(SeedLogs, AFailedWriteOrARefusedOldLogKeepsTheEarlierRecords) {
    scratch_dir d;
    cartridge_32k();
    miss_counters.rom_starts[(1u << 15) | 0x1000] = 5;
    fresh_capture();
    put(0x0300, {0xA9, 0x12});
    ramview_capture_insn(0x0300, &hw.ram[0x300], 2, 1);
    const std::string old_miss = "# earlier runs\n4k:01:9000 2\n";
    const std::string old_capture = "insn 0310 E8 4\n";
    const std::string miss = d.write("m.log", old_miss), capture = d.write("c.log", old_capture);
    file_replace_sys.write = [](int fd, const void* data, size_t length) -> ssize_t {
        if (length > 16) return ::write(fd, data, 16);  // part of the file, then the disk is full
        errno = ENOSPC;
        return -1;
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(miss_log_write(miss.c_str(), "test"), -1);
    EXPECT_EQ(capture_log_write(capture.c_str(), "test"), -1);
    file_replace_sys = file_replace_default_ops();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(miss), old_miss);
    EXPECT_EQ(slurp(capture), old_capture);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), std::filesystem::directory_iterator{}), 2);

    const std::string folder = d / "a-folder";
    std::filesystem::create_directory(folder);
    testing::internal::CaptureStderr();
    EXPECT_EQ(miss_log_write(folder.c_str(), "test"), -2);
    EXPECT_EQ(capture_log_write(folder.c_str(), "test"), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot read " + folder + ": not a regular file; not rewritten\n" +
                                                          "cannot read " + folder + ": not a regular file; not rewritten\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    capture_log_discard();
}

TEST(MissLog, RamSectionCountsOpcodesThisRunOnly) {
    scratch_dir d;
    cartridge_32k();
    miss_counters.ram_starts[0x0300] = 4;
    miss_counters.opcode_sets[0x0300 * 32 + (0xA9 >> 3)] |= 1 << (0xA9 & 7);
    miss_counters.ram_starts[0x6010] = 2;
    miss_counters.opcode_sets[0x6010 * 32 + (0xE8 >> 3)] |= 1 << (0xE8 & 7);
    miss_counters.opcode_sets[0x6010 * 32 + (0xCA >> 3)] |= 1 << (0xCA & 7);
    const std::string path = d / "m.log";
    testing::internal::CaptureStdout();
    miss_log_write(path.c_str(), "test");
    miss_log_write(path.c_str(), "test");  // the merge skips the comment section: no doubling
    testing::internal::GetCapturedStdout();
    const std::string text = slurp(path);
    EXPECT_TRUE(has(text, "# 2 RAM addresses also started an instruction this run (not seedable).\n")) << text;
    EXPECT_TRUE(has(text, "# 0300 4 1\n# 6010 2 2\n# 1 addresses with one opcode, 1 with several\n")) << text;
    EXPECT_TRUE(lines_starting(path, "4k:").empty());
}

}  // namespace
