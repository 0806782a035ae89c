// Translated sets against the interpreter: the same program run natively and
// with --interp-only must write byte-identical hash lines on every frame, and
// the native run's miss log must show no ROM start in translated code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "tests/native/native_run.h"

namespace {

// The number right after the first `label`, or right before it with
// `before`; 0 when the label is missing.
unsigned long long number_at(const std::string& out, const std::string& label, bool before = false) {
    const size_t at = out.find(label);
    if (at == std::string::npos) return 0;
    size_t begin = at + label.size(), end = begin;
    if (before) {
        end = at;
        begin = at;
        while (begin > 0 && std::isdigit(static_cast<unsigned char>(out[begin - 1]))) begin--;
    } else {
        while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) end++;
    }
    return begin == end ? 0 : std::stoull(out.substr(begin, end - begin));
}

std::string line_from(const std::string& out, const std::string& start) {
    const size_t at = out.find(start);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

struct native_pair {
    run_result native, interp;
    std::string native_hash, interp_hash;
    // Without the hash lines the trace is off and cycles run in quiet runs:
    // the state and memory dumps after the last frame.
    std::string native_dumps, interp_dumps;
};

// One run each way with the same arguments, traced for the hash lines, then
// once more each way untraced; the native run also writes its miss log and
// its view list into the scratch folder.
native_pair run_both(const scratch_dir& d, const std::string& exe, const std::string& args) {
    native_pair p;
    p.native = d.run(exe, args + " --hash-out native.hash --miss-log native_miss.log --ram-view-list views.txt");
    p.interp = d.run(exe, args + " --interp-only --hash-out interp.hash");
    p.native_hash = slurp(d / "native.hash");
    p.interp_hash = slurp(d / "interp.hash");
    const long frames = long(std::count(p.native_hash.begin(), p.native_hash.end(), '\n'));
    const std::string last = std::to_string(frames - 1);
    const auto dumps = [&](const std::string& way) {
        return " --state-frame " + last + " --state-out " + way + ".state --mem-frame " + last + " --mem-out " + way +
               ".mem";
    };
    d.run(exe, args + dumps("native"));
    d.run(exe, args + " --interp-only" + dumps("interp"));
    p.native_dumps = slurp(d / "native.state") + slurp(d / "native.mem");
    p.interp_dumps = slurp(d / "interp.state") + slurp(d / "interp.mem");
    return p;
}

void expect_equal(const native_pair& p) {
    EXPECT_EQ(p.native.code, 0) << p.native.err;
    EXPECT_EQ(p.interp.code, 0) << p.interp.err;
    ASSERT_FALSE(p.native_hash.empty());
    EXPECT_TRUE(p.native_hash == p.interp_hash) << "hash lines differ";
    if (p.native_hash != p.interp_hash) {
        // Name the first frame that differs.
        size_t at = 0;
        while (at < p.native_hash.size() && at < p.interp_hash.size() && p.native_hash[at] == p.interp_hash[at]) at++;
        const size_t line_start = p.native_hash.rfind('\n', at);
        ADD_FAILURE() << "first difference near: "
                      << p.native_hash.substr(line_start == std::string::npos ? 0 : line_start + 1, 160) << "\nvs\n"
                      << p.interp_hash.substr(line_start == std::string::npos ? 0 : line_start + 1, 160);
    }
    ASSERT_FALSE(p.native_dumps.empty());
    EXPECT_TRUE(p.native_dumps == p.interp_dumps) << "untraced state or memory differs after the last frame";
    EXPECT_GT(number_at(p.native.out, "native_cycles="), 0u) << p.native.out;
    EXPECT_EQ(number_at(p.interp.out, "native_cycles="), 0u) << p.interp.out;
}

// Every ROM start of the seed run was translated, whatever its PRG chunk, so
// none of them may reach the interpreter again.
void expect_no_translated_misses(const scratch_dir& d, const std::string& seed_miss_log) {
    const auto seeded = miss_log_starts(seed_miss_log);
    const auto missed = miss_log_starts(d / "native_miss.log");
    EXPECT_FALSE(seeded.empty());
    for (const auto& start : seeded)
        EXPECT_EQ(missed.count(start), 0u) << "interpreted at " << std::hex << start.first << ":" << start.second;
}

TEST(NativeDiff, AccuracyCoinWholeProgram) {
#if !defined(ACCCOIN_EXE) && defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build does not translate AccuracyCoin; the Release build runs this";
#elif !defined(ACCCOIN_EXE)
    GTEST_SKIP() << "needs the public test cartridge " << ACCCOIN_ROM
                 << " at configure time, for its translated build (set TARVOLINE_TESTROMS; see README.md)";
#else
    scratch_dir d;
    const native_pair p = run_both(d, ACCCOIN_EXE, std::string(ACCCOIN_ROM) + " --acccoin");
    expect_equal(p);
    const std::string native_result = line_from(p.native.out, "AccuracyCoin: ");
    ASSERT_FALSE(native_result.empty()) << p.native.out;
    EXPECT_EQ(native_result, line_from(p.interp.out, "AccuracyCoin: "));
    EXPECT_TRUE(has(native_result, "141/141 passed")) << native_result;
    expect_no_translated_misses(d, ACCCOIN_SEED_MISS_LOG);
    // Its RAM code ran as views that validated.
    EXPECT_GT(number_at(line_from(p.native.out, "  ram views: "), " validated", true),
              0u)
        << p.native.out;
    EXPECT_TRUE(has(slurp(d / "views.txt"), " valid\n"));
#endif
}

}  // namespace

namespace {

// The Disk System: the stand-in BIOS runs as ROM routines, the programs'
// code as RAM views. The disk program patches an operand, an opcode and a
// jump target every frame and loads overlays over code that ran as a view,
// so views are invalidated by stores and revalidated; the test game saves,
// asks for side B and loads it by auto-swap.
struct disk_case {
    const char* name;
    std::string args;
};

TEST(NativeDiff, DiskSystemProgramsWithChangingCode) {
    const disk_case cases[] = {
        {"native_disk", std::string(NATIVE_DISK)},
        {"fds_game", std::string(FDS_GAME) + " --input " + FDS_GAME_INPUT + " --fds-hle auto-swap"},
    };
    for (const disk_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d;
        const native_pair p = run_both(d, DISK_EXE, c.args + " --no-save --frames " DISK_FRAMES);
        expect_equal(p);
        expect_no_translated_misses(d, DISK_SEED_MISS_LOG);
        EXPECT_GT(number_at(line_from(p.native.out, "  ram views: "), " validated", true),
                  0u)
            << p.native.out;
        EXPECT_GT(number_at(p.native.out, "RAM views "), 0u) << p.native.out;
        if (std::string(c.name) == "native_disk") {
            EXPECT_GT(number_at(p.native.out, " invalidated by stores", true), 0u) << p.native.out;
            EXPECT_GT(number_at(p.native.out, " block exits after code stores", true), 0u) << p.native.out;
        }
    }
}

// Bank-switching boards: code runs from PRG banks that the program switches
// under itself, an IRQ from the board's counter splits the picture (MMC3 and
// MMC5, whose counter follows the PPU's fetches), and on a
// 512 KB MMC1 the outer bank follows the PPU, where translated code made for
// one outer bank must not run.
TEST(NativeDiff, BankSwitchingCartridges) {
    struct board_case {
        const char* name;
        const char* exe;
        const char* rom;
        const char* seed_miss_log;  // null: seeded starts may be interpreted again
    };
    const board_case cases[] = {
        {"MMC3 split", BOARD_MMC3_EXE, BOARD_MMC3_ROM, BOARD_MMC3_SEED_MISS_LOG},
        {"MMC1 banks", BOARD_MMC1_EXE, BOARD_MMC1_ROM, BOARD_MMC1_SEED_MISS_LOG},
        // VRC6 register writes and the chip's sound from translated code.
        {"VRC6 tone", BOARD_VRC6_EXE, BOARD_VRC6_ROM, BOARD_VRC6_SEED_MISS_LOG},
        {"MMC5 split", BOARD_MMC5_EXE, BOARD_MMC5_ROM, BOARD_MMC5_SEED_MISS_LOG},
        // While the outer bank follows the PPU, the loop's translated code is
        // refused and the interpreter runs it.
        {"MMC1 outer bank from the PPU", BOARD_OUTER_EXE, BOARD_OUTER_ROM, nullptr},
    };
    for (const board_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir d;
        const native_pair p = run_both(d, c.exe, std::string(c.rom) + " --frames " BOARD_FRAMES);
        expect_equal(p);
        if (c.seed_miss_log) expect_no_translated_misses(d, c.seed_miss_log);
    }
}

}  // namespace

namespace {

// The random corpus: twelve programs, each selected by the direction bits
// held from the first frame; together they run every opcode natively.
TEST(NativeDiff, RandomCorpusEveryOpcode) {
    const char* bits[] = {"RIGHT", "LEFT", "DOWN", "UP"};
    for (int k = 0; k < 12; k++) {
        SCOPED_TRACE("program " + std::to_string(k));
        scratch_dir d;
        std::string line = "0 ";
        for (int i = 0; i < 4; i++) {
            if (!(k >> i & 1)) continue;
            if (line.size() > 2) line += '+';
            line.append(bits[i]);
        }
        if (line.size() == 2) line += '-';
        line += '\n';
        const std::string input = d.write("input.txt", line);
        const native_pair p =
            run_both(d, CORPUS_EXE, std::string(CORPUS_ROM) + " --frames " CORPUS_FRAMES " --input " + input);
        expect_equal(p);
        expect_no_translated_misses(d, CORPUS_SEED_MISS_LOG);
    }
    // Every opcode, unofficial ones and the twelve JAMs included, was compiled
    // from what the programs ran.
    const std::string set = slurp(CORPUS_SET_CPP);
    std::set<unsigned> opcodes;
    // The opcode fetch, inline or not: "cpu_insn_begin...(0xPPPP, 0xOO".
    const std::string fetch = "cpu_insn_begin";
    for (size_t at = set.find(fetch); at != std::string::npos; at = set.find(fetch, at + 1)) {
        const size_t pc = set.find("(0x", at);
        opcodes.insert(unsigned(std::stoul(set.substr(pc + 11, 2), nullptr, 16)));
    }
    std::string missing;
    for (unsigned op = 0; op < 256; op++) {
        if (opcodes.count(op)) continue;
        missing += ' ';
        missing.append(std::to_string(op));
    }
    EXPECT_EQ(opcodes.size(), 256u) << "missing:" << missing;
}

}  // namespace
