// Save states, presentation shots, the frame log and the WAV output through
// the program itself: continuation after a load equals an uninterrupted run,
// and the byte outputs read back with independent Python readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exit code of the child, or -1 when it did not exit normally, and the text it wrote to stdout and
// stderr.
struct run_result {
    int code;
    std::string out, err;
};

// A missing file reads as an empty string, so text checks fail instead of throwing.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// mkdtemp gives each case or loop pass its own folder under /tmp; the destructor removes it with
// everything inside.
struct scratch_dir {
    fs::path path;
    scratch_dir() {
        char tmpl[] = "/tmp/state_e2e_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~scratch_dir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    run_result run(const std::string& exe, const std::string& args) const {
        const std::string out = *this / "stdout.txt", err = *this / "stderr.txt";
        // The shell redirects both streams to files in the scratch folder, and env -u removes that
        // one variable from the child's environment whatever the caller has set.
        const std::string cmd = "env -u TARVOLINE_FDS_HLE " + exe + " " + args + " >" + out + " 2>" + err;
        const int status = std::system(cmd.c_str());
        // WIFEXITED guards WEXITSTATUS: a child ended by a signal reports -1, which no test
        // expects.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }
};

// Hash lines keyed by their frame number.
std::vector<std::string> lines_from(const std::string& path, long first) {
    // atol parses each line's leading frame number; lines at or after first are kept in file
    // order, and a line without a leading number parses as 0, so it is kept only when first is 0.
    std::istringstream in(slurp(path));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (std::atol(line.c_str()) >= first) out.push_back(line);
    return out;
}

// save_after is the frame after which the first run saves; frames is the total both runs execute.
struct machine_case {
    const char* what;
    std::string exe, image;
    long save_after, frames;
};

std::vector<machine_case> machines() {
    return {{"cartridge", TARVOLINE_EXE, RUNNER_BUSY_ROM, 40, 90},
            {"disk game", TARVOLINE_FDS_EXE, std::string(STATE_FDS_DIR) + "/fds_game.fds", 150, 260}};
}

TEST(StateContinuation, EveryHashLineAfterTheLoadEqualsTheUninterruptedRun) {
    for (const machine_case& m : machines()) {
        // Two modes for each of two machines, four run pairs, each in its own scratch folder.
        for (const char* mode : {"", " --interp-only"}) {
            SCOPED_TRACE(std::string(m.what) + mode);
            scratch_dir d;
            const std::string state = d / "s.st", whole = d / "whole.txt", resumed = d / "resumed.txt";
            const std::string n = std::to_string(m.save_after), frames = std::to_string(m.frames);
            run_result r = d.run(m.exe, m.image + mode + " --frames " + frames + " --hash-out " + whole +
                                            " --save-state " + n + ":" + state);
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(has(r.out, "state: saved " + state + " after frame " + n + "\n")) << r.out;
            // The second run loads the state and runs to the same total, so its hash lines should
            // be exactly the frames after save_after.
            r = d.run(m.exe, m.image + mode + " --frames " + frames + " --hash-out " + resumed + " --load-state " + state);
            ASSERT_EQ(r.code, 0) << r.err;
            const std::string next = std::to_string(m.save_after + 1);
            EXPECT_TRUE(has(r.out, "state: loaded " + state + ", continuing at frame " + next + "\n")) << r.out;
            EXPECT_TRUE(has(r.out, "frames=" + frames + " ")) << r.out;
            // For the cartridge, saving after frame 40 of 90 leaves frames 41..89: 90 - 40 - 1 =
            // 49 lines, which holds when frames are numbered from 0.
            const std::vector<std::string> expected = lines_from(whole, m.save_after + 1);
            ASSERT_EQ(expected.size(), size_t(m.frames - m.save_after - 1));
            // Every resumed line must match, so the resumed run writes no line for frames up to
            // save_after.
            EXPECT_EQ(lines_from(resumed, 0), expected);
        }
    }
}

TEST(StateRefusals, LoadAndSaveFailuresNameTheFileAndEndWithCode2) {
    scratch_dir d;
    const std::string disk_state = d / "disk.st";
    const machine_case disk = machines()[1];
    // A disk-program state saved after frame 2 gives the cartridge program a file of the wrong
    // kind.
    ASSERT_EQ(d.run(disk.exe, disk.image + " --frames 5 --save-state 2:" + disk_state).code, 0);

    // A path with no file must exit with code 2 and name the path on stderr.
    run_result r = d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 5 --load-state " + (d / "none.st"));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--load-state " + (d / "none.st") + ": no save state there\n");
    r = d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 5 --load-state " + disk_state);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--load-state " + disk_state + ": save state of another program\n");

    const std::string unwritable = d / "missing/folder/s.st";
    const std::string hashes = d / "h.txt";
    // The save after frame 3 targets a folder that does not exist; with frames numbered from 0,
    // frames 0 to 3 give the four hash lines counted below.
    r = d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 20 --hash-out " + hashes +
                                 " --save-state 3:" + unwritable);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--save-state " + unwritable + ": cannot write the save state file\n");
    EXPECT_EQ(lines_from(hashes, 0).size(), 4u);  // frames after the failed save do not run
}

// Command line for the Python reader script in the test folder; the mode word and its arguments
// are appended.
std::string python(const std::string& args) {
    return std::string(PYTHON_EXE) + " " + STATE_TEST_DIR + "/read_outputs.py " + args;
}

TEST(ByteOutputs, FrameLogAndWavReadBackWithIndependentReaders) {
    for (const machine_case& m : machines()) {
        SCOPED_TRACE(m.what);
        scratch_dir d;
        const std::string log = d / "frames.bin", wav = d / "audio.wav", state = d / "s.st";
        // The frame log covers frames 10 to 20, the WAV all 30 frames, and the state is taken
        // after frame 15; the reader gets the log range plus that state and frame.
        const run_result r = d.run(m.exe, m.image + " --frames 30 --frame-log " + log +
                                              " --frame-log-frames 10:20 --wav-out " + wav + " --save-state 15:" + state);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(std::system(python("framelog " + log + " 10 20 " + state + " 15").c_str()), 0);
        EXPECT_EQ(std::system(python("wav " + wav + " 30").c_str()), 0);
    }
    scratch_dir d;
    const std::string wav = d / "empty.wav";
    // With zero frames the WAV still exists at 44 bytes, the size of a canonical RIFF/WAVE header
    // with no samples.
    ASSERT_EQ(d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 0 --wav-out " + wav).code, 0);
    EXPECT_EQ(fs::file_size(wav), 44u);
    EXPECT_EQ(std::system(python("wav " + wav + " 0").c_str()), 0);
}

TEST(PresentOut, NumberedAndFinalShotsAndTheReportLine) {
    scratch_dir d;
    const std::string shot = d / "p.png";
    // Saving every 5 frames over 6 frames gives numbered shots 0 and 5 plus the final shot under
    // the given name.
    const run_result r = d.run(TARVOLINE_EXE, std::string(RUNNER_BUSY_ROM) + " --frames 6 --present-out " + shot +
                                                   " --present-every 5 --present-size 3840x1080");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(d / "p_00000.png"));
    EXPECT_TRUE(fs::exists(d / "p_00005.png"));
    EXPECT_TRUE(fs::exists(shot));
    // Although 3840x1080 was asked, the report must show the stock 256 width with nothing composed
    // or pillarboxed.
    EXPECT_TRUE(has(r.out, "present: width 256 (stock), 0 composed, 0 pillarboxed, ")) << r.out;
}

}  // namespace
