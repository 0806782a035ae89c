// Save states, hook sites, presentation shots, the frame log and the WAV
// output through the programs themselves: continuation after a load equals an
// uninterrupted run, interpreted and in translated builds; hook sites fire
// alike in translated code and in the interpreter; the byte outputs read back
// with independent Python readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
    int code;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct scratch_dir {
    fs::path path;
    scratch_dir() : path(test_scratch_dir("state_e2e")) {}
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    run_result run(const std::string& exe, const std::string& args) const {
        const std::string out = *this / "stdout.txt", err = *this / "stderr.txt";
        const std::string cmd = "env -u TARVOLINE_FDS_HLE " + exe + " " + args + " >" + out + " 2>" + err;
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }
};

// Hash lines keyed by their frame number.
std::vector<std::string> lines_from(const std::string& path, long first) {
    std::istringstream in(slurp(path));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (std::atol(line.c_str()) >= first) out.push_back(line);
    return out;
}

// The number right after `label` in `text`; 0 when it is missing.
unsigned long long number_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + label.size(), nullptr, 10);
}

// Every line of `text` that starts with `prefix`.
std::string lines_starting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) out += line + "\n";
    return out;
}

struct machine_case {
    const char* what;
    std::string exe, image;
    long save_after, frames;
    bool translated = false;  // the build carries a translated set
};

std::vector<machine_case> machines() {
    return {{"cartridge", TARVOLINE_EXE, RUNNER_BUSY_ROM, 40, 90},
            {"disk game", TARVOLINE_FDS_EXE, std::string(STATE_FDS_DIR) + "/fds_game.fds", 150, 260}};
}

// Translated builds: the hook-site cartridge (its plugin's hooks armed and its
// mod state in the file), AccuracyCoin (when the public test cartridges were
// there to build it) and the disk test game.
std::vector<machine_case> translated_machines() {
    return {{"hook cartridge, translated", HOOK_NATIVE_EXE, HOOK_NATIVE_ROM, 20, 60, true},
#ifdef ACCCOIN_NATIVE_EXE
            {"AccuracyCoin, translated", ACCCOIN_NATIVE_EXE, ACCCOIN_ROM, 40, 90, true},
#endif
            {"disk game, translated", DISK_NATIVE_EXE, std::string(STATE_FDS_DIR) + "/fds_game.fds", 150, 260, true}};
}

TEST(StateContinuation, EveryHashLineAfterTheLoadEqualsTheUninterruptedRun) {
    std::vector<machine_case> all = machines();
    for (const machine_case& m : translated_machines()) all.push_back(m);
    for (const machine_case& m : all) {
        for (const char* mode : {"", " --interp-only"}) {
            SCOPED_TRACE(std::string(m.what) + mode);
            scratch_dir d;
            const std::string state = d / "s.st", whole = d / "whole.txt", resumed = d / "resumed.txt";
            const std::string n = std::to_string(m.save_after), frames = std::to_string(m.frames);
            run_result r = d.run(m.exe, m.image + mode + " --frames " + frames + " --hash-out " + whole +
                                            " --save-state " + n + ":" + state);
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(has(r.out, "state: saved " + state + " after frame " + n + "\n")) << r.out;
            r = d.run(m.exe, m.image + mode + " --frames " + frames + " --hash-out " + resumed + " --load-state " + state);
            ASSERT_EQ(r.code, 0) << r.err;
            const std::string next = std::to_string(m.save_after + 1);
            EXPECT_TRUE(has(r.out, "state: loaded " + state + ", continuing at frame " + next + "\n")) << r.out;
            EXPECT_TRUE(has(r.out, "frames=" + frames + " ")) << r.out;
            if (m.translated && !*mode) {
                EXPECT_GT(number_after(r.out, "native_cycles="), 0u) << r.out;
            }
            const std::vector<std::string> expected = lines_from(whole, m.save_after + 1);
            ASSERT_EQ(expected.size(), size_t(m.frames - m.save_after - 1));
            EXPECT_EQ(lines_from(resumed, 0), expected);
        }
    }
}

// One cartridge per board family: a run resumed from a save state writes the
// same hash lines and the same --state-out dump as the uninterrupted run.
TEST(StateContinuation, BoardFamiliesResumeIdentically) {
    const std::string dir = BOARD_ROM_DIR;
    struct board_case {
        machine_case m;
        const char* dump_line = nullptr;  // a register line the dump must carry
        // The file carries the VRC7's registers but not its FM core, whose
        // phases and envelopes start afresh on a load: only the CPU, memory
        // and the chip's registers can continue identically there.
        bool fm_core_restarts = false;
    };
    const board_case boards[] = {
        {{"MMC1", TARVOLINE_EXE, dir + "/boards_mmc1_banks.nes", 7, 30}},
        {{"MMC1, translated", BOARD_MMC1_NATIVE_EXE, dir + "/boards_mmc1_banks.nes", 7, 30, true}},
        {{"MMC1 512 KB, translated", BOARD_OUTER_NATIVE_EXE, dir + "/boards_mmc1_outer.nes", 15, 30, true}},
        {{"MMC3", TARVOLINE_EXE, dir + "/boards_mmc3_split.nes", 7, 30}},
        {{"MMC3, translated", BOARD_MMC3_NATIVE_EXE, dir + "/boards_mmc3_split.nes", 7, 30, true}},
        {{"MMC5", TARVOLINE_EXE, dir + "/boards_mmc5_split.nes", 7, 30}, "cart.mmc5.irq line=160 enable=1"},
        {{"MMC5, translated", BOARD_MMC5_NATIVE_EXE, dir + "/boards_mmc5_split.nes", 7, 30, true}},
        {{"MMC2", TARVOLINE_EXE, dir + "/boards_exercise_mmc2.nes", 7, 30}},
        {{"Namco 118", TARVOLINE_EXE, dir + "/boards_exercise_namco118.nes", 7, 30}},
        {{"RAMBO-1", TARVOLINE_EXE, dir + "/boards_exercise_rambo1.nes", 7, 30}},
        {{"Namco 163", TARVOLINE_EXE, dir + "/boards_exercise_namco163.nes", 7, 30}},
        {{"VRC4", TARVOLINE_EXE, dir + "/boards_exercise_vrc4.nes", 7, 30}},
        {{"Sunsoft-3", TARVOLINE_EXE, dir + "/boards_exercise_sunsoft3.nes", 7, 30}},
        {{"Irem H3001", TARVOLINE_EXE, dir + "/boards_exercise_h3001.nes", 7, 30}},
        {{"Taito TC0690", TARVOLINE_EXE, dir + "/boards_exercise_tc0690.nes", 7, 30}},
        {{"VRC3", TARVOLINE_EXE, dir + "/boards_exercise_vrc3.nes", 7, 30}},
        {{"NTDEC 2722", TARVOLINE_EXE, dir + "/boards_exercise_ntdec2722.nes", 7, 30}},
        {{"VRC6 sound", TARVOLINE_EXE, dir + "/boards_tone_vrc6.nes", 7, 30}, "cart.vrc6.ch0 7F FD 80"},
        {{"VRC6 sound, translated", BOARD_VRC6_NATIVE_EXE, dir + "/boards_tone_vrc6.nes", 7, 30, true}},
        {{"VRC7 sound", TARVOLINE_EXE, dir + "/boards_tone_vrc7.nes", 7, 30}, "cart.vrc7.reg10 22", true},
        {{"Sunsoft 5B sound", TARVOLINE_EXE, dir + "/boards_tone_5b.nes", 7, 30}, "cart.5b.reg8 0C"},
        {{"Namco 163 sound", TARVOLINE_EXE, dir + "/boards_tone_n163.nes", 7, 30}},
        {{"Jaleco SS88006", TARVOLINE_EXE, dir + "/boards_exercise_ss88006.nes", 7, 30}, "cart.ss88006.irq_ctrl 1"},
    };
    for (const board_case& b : boards) {
        const machine_case& m = b.m;
        SCOPED_TRACE(m.what);
        scratch_dir d;
        const std::string state = d / "s.st";
        const std::string n = std::to_string(m.save_after), frames = std::to_string(m.frames);
        const std::string dump_at = " --state-frame " + std::to_string(m.frames - 3);
        run_result r = d.run(m.exe, m.image + " --frames " + frames + " --hash-out " + (d / "whole.txt") + dump_at +
                                        " --state-out " + (d / "whole.dump") + " --save-state " + n + ":" + state);
        ASSERT_EQ(r.code, 0) << r.err;
        r = d.run(m.exe, m.image + " --frames " + frames + " --hash-out " + (d / "resumed.txt") + dump_at +
                             " --state-out " + (d / "resumed.dump") + " --load-state " + state);
        ASSERT_EQ(r.code, 0) << r.err;
        if (m.translated) {
            EXPECT_GT(number_after(r.out, "native_cycles="), 0u) << r.out;
        }
        const std::string dump = slurp(d / "whole.dump");
        EXPECT_NE(dump.find("cart.prg_off[0]"), std::string::npos);
        if (b.fm_core_restarts) {
            auto without_hw = [](std::vector<std::string> lines) {
                for (std::string& line : lines) line = line.substr(0, line.find(" hw="));
                return lines;
            };
            EXPECT_EQ(without_hw(lines_from(d / "resumed.txt", 0)),
                      without_hw(lines_from(d / "whole.txt", m.save_after + 1)));
            EXPECT_EQ(lines_starting(slurp(d / "resumed.dump"), "cart.vrc7.reg"),
                      lines_starting(dump, "cart.vrc7.reg"));
        } else {
            EXPECT_EQ(lines_from(d / "resumed.txt", 0), lines_from(d / "whole.txt", m.save_after + 1));
            EXPECT_TRUE(dump == slurp(d / "resumed.dump")) << "the --state-out dumps differ";
        }
        if (b.dump_line) {
            EXPECT_NE(dump.find(b.dump_line), std::string::npos) << b.dump_line;
        }
    }
}

// The hook cartridge's three sites (two in ROM routines, one in a RAM view)
// under its plugin's callbacks: one changes CPU RAM, one handles every other
// call, and the RAM site's bytes change at frame 32, after which it must
// never fire. Native and interpreted runs make the same calls at the same
// frames and cycles and end in the same machine on every frame.
TEST(HookSitesTranslated, SameCallsAndMachineNativeAndInterpreted) {
    scratch_dir d;
    const std::string args = std::string(HOOK_NATIVE_ROM) + " --frames 60 --hash-out ";
    const run_result native = d.run(HOOK_NATIVE_EXE, args + (d / "native.hash"));
    const run_result interp = d.run(HOOK_NATIVE_EXE, args + (d / "interp.hash") + " --interp-only");
    ASSERT_EQ(native.code, 0) << native.err;
    ASSERT_EQ(interp.code, 0) << interp.err;
    EXPECT_EQ(native.err.find("test plugin"), std::string::npos) << native.err;

    const std::string native_hash = slurp(d / "native.hash");
    ASSERT_EQ(lines_from(d / "native.hash", 0).size(), 60u);
    EXPECT_TRUE(native_hash == slurp(d / "interp.hash")) << "hash lines differ";
    const std::string calls = lines_starting(native.out, "test plugin: ");
    EXPECT_EQ(calls, lines_starting(interp.out, "test plugin: "));
    const std::string totals = lines_starting(native.out, "mod hooks: ");
    EXPECT_EQ(totals, lines_starting(interp.out, "mod hooks: "));

    EXPECT_GT(number_after(native.out, "native_cycles="), 0u) << native.out;
    EXPECT_GT(number_after(native.out, "RAM views "), 0u) << native.out;
    // "mod hooks: 3 sites, RUNS callbacks run, HANDLED handled, MISMATCHES content mismatches"
    EXPECT_GT(number_after(totals, "sites, "), 0u) << totals;
    EXPECT_GT(number_after(totals, "callbacks run, "), 0u) << totals;
    EXPECT_GT(number_after(totals, " handled, "), 0u) << totals;
    EXPECT_TRUE(has(calls, "test.bump $8000 ")) << calls;
    EXPECT_TRUE(has(calls, " calls, last in frame 59\ntest plugin: test.skip $8008 ")) << calls;
    EXPECT_GT(number_after(calls, "test.ram-bump $0400 "), 0u) << calls;
    // The loop's frame check reads RAM natively: the host's read hook saw it.
    EXPECT_GT(number_after(calls, "test plugin: RAM reads "), 0u) << calls;
    const unsigned long long ram_last = number_after(calls, "test.ram-bump $0400 " +
        std::to_string(number_after(calls, "test.ram-bump $0400 ")) + " calls, last in frame ");
    EXPECT_GE(ram_last, 30u) << calls;  // it fired until its bytes changed, and never after
    EXPECT_LE(ram_last, 34u) << calls;

    // The sites were left through the translated code's own checks.
    const std::string set = slurp(HOOK_NATIVE_SET);
    for (const char* site : {"0x8000", "0x8008", "0x0400"})
        EXPECT_TRUE(has(set, std::string("if (cpu_hook_site_exit(") + site + "))")) << site;
}

TEST(StateRefusals, LoadAndSaveFailuresNameTheFileAndEndWithCode2) {
    scratch_dir d;
    const std::string disk_state = d / "disk.st";
    const machine_case disk = machines()[1];
    ASSERT_EQ(d.run(disk.exe, disk.image + " --frames 5 --save-state 2:" + disk_state).code, 0);

    run_result r = d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 5 --load-state " + (d / "none.st"));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--load-state " + (d / "none.st") + ": no save state there\n");
    r = d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 5 --load-state " + disk_state);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--load-state " + disk_state + ": save state of another program\n");

    const std::string unwritable = d / "missing/folder/s.st";
    const std::string hashes = d / "h.txt";
    r = d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 20 --hash-out " + hashes +
                                 " --save-state 3:" + unwritable);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--save-state " + unwritable + ": cannot write the save state file\n");
    EXPECT_EQ(lines_from(hashes, 0).size(), 4u);  // frames after the failed save do not run
}

std::string python(const std::string& args) {
    return std::string(PYTHON_EXE) + " " + STATE_TEST_DIR + "/read_outputs.py " + args;
}

TEST(ByteOutputs, FrameLogAndWavReadBackWithIndependentReaders) {
    for (const machine_case& m : machines()) {
        SCOPED_TRACE(m.what);
        scratch_dir d;
        const std::string log = d / "frames.bin", wav = d / "audio.wav", state = d / "s.st";
        const run_result r = d.run(m.exe, m.image + " --frames 30 --frame-log " + log +
                                              " --frame-log-frames 10:20 --wav-out " + wav + " --save-state 15:" + state);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(std::system(python("framelog " + log + " 10 20 " + state + " 15").c_str()), 0);
        EXPECT_EQ(std::system(python("wav " + wav + " 30").c_str()), 0);
    }
    scratch_dir d;
    const std::string wav = d / "empty.wav";
    ASSERT_EQ(d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 0 --wav-out " + wav).code, 0);
    EXPECT_EQ(fs::file_size(wav), 44u);
    EXPECT_EQ(std::system(python("wav " + wav + " 0").c_str()), 0);
}

TEST(PresentOut, NumberedAndFinalShotsAndTheReportLine) {
    scratch_dir d;
    const std::string shot = d / "p.png";
    const run_result r = d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 6 --present-out " + shot +
                                                   " --present-every 5 --present-size 3840x1080");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(d / "p_00000.png"));
    EXPECT_TRUE(fs::exists(d / "p_00005.png"));
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(has(r.out, "present: width 256 (stock), 0 composed, 0 pillarboxed, ")) << r.out;
}

}  // namespace
