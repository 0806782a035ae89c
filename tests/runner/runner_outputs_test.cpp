// Diagnostic outputs: the hash step, trace lines, hex rows, field dumps,
// screenshot names and the fingerprints' conditional terms.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/trace.h"
#include "runner/cyc/runner/diagnostics.h"
#include "runner/cyc/runner/screenshot.h"
#include "runner/cyc/runner/state_dump.h"

namespace {

// Collects what a writer prints to a FILE*.
template <class Writer>
std::string capture(Writer writer) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    writer(f);
    // Closed before the buffer is read: open_memstream sets text and size on flush or close.
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

TEST(RunnerTrace, HashCombineOfZeroIsTheGoldenRatio) { EXPECT_EQ(hash_combine(0, 0), 0x9E3779B97F4A7C15ull); }

TEST(RunnerTrace, LinesLatchTheFirstAccessAndShareTheInstructionsCycle) {
    trace_hash = 0;
    // The lines below run from cycle 40 to 45: each trace_end_cycle prints one line and advances
    // trace_cycle, which ends at 46.
    trace_cycle = 40;
    const std::string out = capture([](FILE* f) {
        trace_file = f;
        // The INSN line takes the current cycle without advancing it, so it and the first access
        // both show 40.
        trace_instruction(0xC000, 1, 2, 3, 0xFD, 0x24);
        trace_latch_access(0xC000, 0xA9, false);
        trace_latch_access(0x2002, 0x80, false);  // a second access in the cycle is not latched
        // The second argument is the printed db= value; a true first argument adds done, except in
        // a DMA cycle.
        trace_end_cycle(false, 0xA9);
        trace_latch_access(0x0200, 0x55, true);
        trace_end_cycle(true, 0x55);
        // With nothing latched the line shows -, address 0000 and data 00.
        trace_end_cycle(false, 0x55);  // nothing latched
        // After trace_mark_dma(0) a latched read prints as lower-case r and a cycle without access
        // as M; after trace_mark_dma(1) the $4016 read prints as H with its address alone.
        trace_mark_dma(0);
        trace_latch_access(0x0300, 0x11, false);
        trace_end_cycle(true, 0x11);  // DMA's own read: lower case, never "done"
        trace_mark_dma(0);
        trace_end_cycle(false, 0x11);  // DMA cycle without access
        trace_mark_dma(1);
        trace_latch_access(0x4016, 0x40, false);
        trace_end_cycle(false, 0x40);
        trace_file = nullptr;
    });
    EXPECT_EQ(out,
              "40 INSN PC=C000 A=01 X=02 Y=03 S=FD P=24\n"
              "40 R C000 A9 db=A9\n"
              "41 W 0200 55 db=55 done\n"
              "42 - 0000 00 db=55\n"
              "43 r 0300 11 db=11\n"
              "44 M 0000 00 db=11\n"
              "45 H (4016)\n");
    EXPECT_EQ(trace_cycle, 46u);
    // trace_hash started at 0 and has taken in the lines.
    EXPECT_NE(trace_hash, 0u);
}

TEST(RunnerTrace, HashDoesNotDependOnTheFile) {
    auto run = [](FILE* f) {
        trace_hash = 7;
        trace_file = f;
        trace_instruction(0x8000, 0, 0, 0, 0xFF, 0);
        trace_latch_access(0x8000, 0xEA, false);
        trace_end_cycle(true, 0xEA);
        trace_file = nullptr;
        return trace_hash;
    };
    const uint64_t silent = run(nullptr);
    uint64_t written = 0;
    capture([&](FILE* f) { written = run(f); });
    // The hash is updated the same whether or not a file gets the lines.
    EXPECT_EQ(silent, written);
}

TEST(RunnerDiagnostics, HexRowsAreLabelledAndMasked) {
    uint8_t data[34];
    for (int i = 0; i < 34; ++i) data[i] = uint8_t(0xC0 + i);
    // Bytes $C0 to $E1 masked with $3F print as 00 to 21, 32 per row, each row labelled with its
    // offset; a zero length prints nothing.
    EXPECT_EQ(capture([&](FILE* f) { diag_hex_rows(f, "pal", data, 34, 0x3F); }),
              "pal 0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D "
              "1E 1F\npal 0020: 20 21\n");
    EXPECT_EQ(capture([&](FILE* f) { diag_hex_rows(f, "x", data, 0, 0xFF); }), "");
}

TEST(RunnerDiagnostics, FieldDumpSpacesEvery32Bytes) {
    struct block {
        uint16_t pair;
        uint8_t wide[33];
    } b{};
    b.pair = 0x0102;
    for (int i = 0; i < 33; ++i) b.wide[i] = uint8_t(i);
    // Each row is a name, its offset in the block and its size in bytes.
    const state_field rows[] = {{"pair", offsetof(block, pair), 2}, {"wide", offsetof(block, wide), 33}};
    // Bytes print in memory order, so 0x0102 stored low byte first shows as 0201, and the 33-byte
    // field breaks with a space after 32 bytes.
    EXPECT_EQ(capture([&](FILE* f) { state_fields_dump(f, "t.", &b, rows, 2); }),
              "t.pair 0201\n"
              "t.wide 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F 20\n");
}

// The APU table lists its DMC output fields out of memory order; dumps and
// fingerprints follow the table.
TEST(RunnerDiagnostics, ApuTableOrdersTheDmcOutputFields) {
    std::vector<std::string> names;
    for (int r = 0; r < apu_state_field_count; ++r) names.push_back(apu_state_fields[r].name);
    const auto first = std::find(names.begin(), names.end(), "dmc_buffer");
    ASSERT_NE(first, names.end());
    const std::vector<std::string> want = {"dmc_buffer", "dmc_shifter", "dmc_have_buffer",
                                           "dmc_out_silent", "dmc_bits", "dmc_silent"};
    // The six DMC fields follow dmc_buffer in this order, whatever their order in the struct.
    EXPECT_EQ(std::vector<std::string>(first, first + 6), want);
}

TEST(RunnerScreenshot, NumberedNames) {
    // The frame number goes in as _00042 before the extension; a name without one gets .png, a dot
    // in a folder name is not an extension, and a backslash also separates folders.
    const std::pair<const char*, const char*> cases[] = {
        {"shot.png", "shot_00042.png"},
        {"out/frame", "out/frame_00042.png"},
        {"a.b/shot", "a.b/shot_00042.png"},
        {"dir\\pic.bmp", "dir\\pic_00042.bmp"},
    };
    for (const auto& [path, expected] : cases) {
        char name[256];
        screenshot_name(name, sizeof name, path, 42);
        EXPECT_STREQ(name, expected);
    }
}

TEST(RunnerFingerprints, ZapperAndRegionTermsOnlyWhenInUse) {
    zapper = {};
    region = {};
    const uint64_t base = machine_hash_state();
    // With port 0 the aim and light fields leave the hash unchanged.
    zapper.aim_x = 17;  // stale aim without a port is not hashed
    zapper.light_until = 99;
    EXPECT_EQ(machine_hash_state(), base);
    zapper.port = 1;
    EXPECT_NE(machine_hash_state(), base);
    // Cleared so the region checks below start from the zeroed base.
    zapper = {};
    // A zero region prints no region lines; once set, they follow hw.irq_line.
    EXPECT_EQ(capture(machine_dump_state).find("region."), std::string::npos);
    region.pal = 1;
    region.phase = 3;
    EXPECT_NE(machine_hash_state(), base);
    const std::string dump = capture(machine_dump_state);
    EXPECT_NE(dump.find("hw.irq_line 00\nregion.pal 1\nregion.phase 3\n"), std::string::npos);
    region = {};
}

TEST(RunnerFingerprints, StateDumpHasEveryTableRow) {
    const std::string dump = capture(machine_dump_state);
    // rfind at 0 checks that the dump starts with hw.tick.
    EXPECT_EQ(dump.rfind("hw.tick ", 0), 0u);
    EXPECT_NE(dump.find("\nppu.scanline "), std::string::npos);
    EXPECT_NE(dump.find("\nppu.color "), std::string::npos);
    EXPECT_NE(dump.find("\napu.put "), std::string::npos);
    EXPECT_NE(dump.find("\napu.buttons "), std::string::npos);
    EXPECT_NE(dump.find("\ncart.latch "), std::string::npos);
    EXPECT_EQ(apu_state_field_count, 49);
}

// The Disk System's sound lines follow the drive's, once, before the lines
// every cartridge prints.
TEST(RunnerFingerprints, DiskSystemDumpHasTheSoundLinesOnce) {
    // Only the mapper is set; the cart is reset right after the capture so later tests see a
    // default cart.
    cart = cart_state{};
    cart.mapper = CART_MAPPER_FDS;
    const std::string dump = capture(machine_dump_state);
    cart = cart_state{};
    size_t count = 0;
    // Counts each fds.vol line, searching on from one past each match.
    for (size_t at = dump.find("\nfds.vol "); at != std::string::npos; at = dump.find("\nfds.vol ", at + 1)) ++count;
    EXPECT_EQ(count, 1u) << dump;
    // Expected order: drive lines before fds.vol, and the sound's fds.mod_table before
    // cart.prg_off[0].
    const size_t drive = dump.find("\nfds.disk_writes "), sound = dump.find("\nfds.mod_table "),
                 always = dump.find("\ncart.prg_off[0] ");
    ASSERT_NE(drive, std::string::npos);
    EXPECT_LT(drive, dump.find("\nfds.vol "));
    EXPECT_LT(sound, always);
    EXPECT_NE(always, std::string::npos);
}

}  // namespace
