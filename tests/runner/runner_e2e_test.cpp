// The program end to end: start-up refusals, reproducible outputs, the trace
// against an independent checker, screenshots against an independent decoder,
// and battery saves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "runner/cyc/machine/palette.h"
#include "tests/support/test_dir.h"

namespace {

struct run_result {
    int rc;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "(missing)";
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One literal (TARVOLINE_EXE is one too): GCC 12's LTO link misreads a chain
// of operator+ on a temporary as overflowing its short-string buffer.
const std::string USAGE_LINE = "usage: " TARVOLINE_EXE " [<rom.nes | disk.fds>]";

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

struct RunnerE2E : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = test_scratch_dir("runner_e2e");
    }

    run_result run(const std::string& exe, const std::string& args) {
        const std::string cmd = exe + " " + args + " >" + dir + "/stdout 2>" + dir + "/stderr";
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/stdout"), slurp(dir + "/stderr")};
    }
    run_result tarvoline(const std::string& args) { return run(TARVOLINE_EXE, args); }
    std::string path(const std::string& name) { return dir + "/" + name; }
    std::string rom() { return RUNNER_BUSY_ROM; }
};

TEST_F(RunnerE2E, StartUpRefusals) {
    spit(path("junk.nes"), "this is not a cartridge");
    spit(path("empty.nes"), "");
    // An NES 2.0 header naming mapper 4095, with its 16 KB of PRG ROM.
    spit(path("mapper.nes"), std::string("NES\x1a\x01\x00\xF0\xF8\x0F\x00\x00\x00\x00\x00\x00\x00", 16) +
                                 std::string(16384, '\0'));
    spit(path("short.sav"), std::string(100, '\0'));
    spit(path("far.txt"), "4294967356 DISK_EJECT\n");
    spit(path("far_zapper.txt"), "4294967356 10 10 1\n");
    struct refusal {
        std::string args;
        std::string message;
    } cases[] = {
        {path("none.nes") + " --headless", "cannot load " + path("none.nes") + ": No such file or directory\n"},
        {path("empty.nes") + " --headless", "cannot load " + path("empty.nes") + ": empty file\n"},
        {path("junk.nes") + " --headless",
         "cannot load " + path("junk.nes") + ": neither a cartridge image (iNES, NES 2.0) nor a Disk System image "
         "(.fds, .qd)\n"},
        {path("mapper.nes") + " --headless",
         "cannot load " + path("mapper.nes") + ": its board (mapper 4095, submapper 0) is not supported, or its ROM "
         "sizes do not fit it\n"},
        {rom() + " --headless --align 4", "--align: 0..3 for this region\n"},
        {rom() + " --headless --align -1", "--align: 0..3 for this region\n"},
        {rom() + " --headless --extra-scanlines 5", "--extra-scanlines requires an MMC3 cartridge\n"},
        {rom() + " --headless --save-file " + path("short.sav"),
         "invalid save " + path("short.sav") + ": expected exactly 8192 bytes\n"},
        {rom() + " --headless --save-file " + rom(), "save files must be different from the ROM image\n"},
        {rom() + " --headless --save-file " + path("a.sav") + " --datach-save-file " + path("a.sav"),
         "cartridge and Datach saves must use different files\n"},
        {rom() + " --headless --zapper-input " + path("z.txt"), "--zapper-input needs a Zapper port\n"},
        {rom() + " --headless --input " + path("missing.txt"), "cannot read " + path("missing.txt") + "\n"},
        // Files that are not regular files, read nowhere past their check.
        {dir + " --headless", "cannot load " + dir + ": not a regular file\n"},
        {"/dev/zero --headless", "cannot load /dev/zero: not a regular file\n"},
        {rom() + " --headless --load-state " + dir,
         "--load-state " + dir + ": cannot read the save state file: not a regular file\n"},
        {rom() + " --headless --input /dev/zero", "cannot read /dev/zero: not a regular file\n"},
        {rom() + " --headless --input " + dir, "cannot read " + dir + ": not a regular file\n"},
        {rom() + " --headless --zapper-port 1 --zapper-input /dev/zero",
         "cannot read Zapper input /dev/zero: not a regular file\n"},
        {rom() + " --headless --miss-log /dev/zero", "cannot read /dev/zero: not a regular file; not rewritten\n"},
        {rom() + " --headless --capture-log " + dir, "cannot read " + dir + ": not a regular file; not rewritten\n"},
        // Frame numbers beyond 32 bits are refused, not wrapped onto an early frame.
        {rom() + " --headless --input " + path("far.txt"),
         path("far.txt") + ": frame number above 2147483647: 4294967356 DISK_EJECT\n"},
        {rom() + " --headless --zapper-port 1 --zapper-input " + path("far_zapper.txt"),
         path("far_zapper.txt") + ": Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n"},
        {rom() + " --headless --barcode 4901234567894",
         "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.args);
        const run_result r = tarvoline(c.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("mode="), std::string::npos);  // no frame ran
    }
}

// A build that names no image for mods reads no mods folder, headless as in
// the window: --mods-root is noted and the game runs.
TEST_F(RunnerE2E, ModsRootInABuildWithoutAModTargetIsNotRead) {
    const run_result r = tarvoline(rom() + " --headless --frames 2 --mods-root " + path("mods"));
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("[Mods] this build names no image for mods; " + path("mods") + " is not read\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("mods")));
}

TEST_F(RunnerE2E, MissingImagePrintsTheUsage) {
    const run_result r = tarvoline("--headless --frames 1");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err.rfind(USAGE_LINE, 0), 0u);
}

TEST_F(RunnerE2E, HelpPrintsTheUsageAndSucceeds) {
    for (const char* arg : {"--help", "-h", "game.nes --help"}) {
        SCOPED_TRACE(arg);
        const run_result r = tarvoline(arg);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out.rfind(USAGE_LINE, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("[--launcher]"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(RunnerE2E, SameFileIsDecidedOnResolvedPaths) {
    // The image named through ".." and a different letter case is still the image.
    std::system(("cp " + rom() + " " + path("game.nes")).c_str());
    const run_result r =
        tarvoline(path("game.nes") + " --headless --frames 1 --save-file " + dir + "/sub/../GAME.NES");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "save files must be different from the ROM image\n");
}

TEST_F(RunnerE2E, NamedBuildChecksTheImagesIdentity) {
    const std::string image = slurp(rom());
    std::string other_prg = image;
    other_prg[16 + 0x10] ^= 0x01;
    std::string other_header = image;
    other_header[12] = char(0x02);  // timing: multiple regions
    spit(path("prg.nes"), other_prg);
    spit(path("hdr.nes"), other_header);

    run_result r = run(TARVOLINE_NAMED_EXE, rom() + " --headless --frames 2");
    EXPECT_EQ(r.rc, 0) << r.err;
    r = run(TARVOLINE_NAMED_EXE, path("hdr.nes") + " --headless --frames 2");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "Cartridge metadata differs from the compiled program; regenerate native code\n");
    r = run(TARVOLINE_NAMED_EXE, path("prg.nes") + " --headless --frames 2");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err.rfind("PRG ROM does not match the ROM 'testgame' was recompiled from (hash ", 0), 0u) << r.err;
    // The default build carries no game name and checks nothing.
    EXPECT_EQ(tarvoline(path("prg.nes") + " --headless --frames 2").rc, 0);
}

TEST_F(RunnerE2E, TwoRunsWriteIdenticalOutputs) {
    auto outputs = [&](const std::string& tag) {
        const run_result r = tarvoline(rom() + " --headless --frames 20 --hash-out " + path(tag + ".hash") +
                                       " --state-frame 12 --state-out " + path(tag + ".state") +
                                       " --mem-frame 15 --mem-out " + path(tag + ".mem"));
        EXPECT_EQ(r.rc, 0) << r.err;
        return std::vector<std::string>{slurp(path(tag + ".hash")), slurp(path(tag + ".state")),
                                        slurp(path(tag + ".mem"))};
    };
    const std::vector<std::string> first = outputs("a");
    const std::vector<std::string> second = outputs("b");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::count(first[0].begin(), first[0].end(), '\n'), 20);
    EXPECT_EQ(first[0].rfind("0 trace=", 0), 0u);
    EXPECT_EQ(first[1].rfind("hw.tick ", 0), 0u);
    EXPECT_NE(first[2].find("\nframe 239:"), std::string::npos);
    // A different input changes the machine, so the hashes are not blind.
    spit(path("press.txt"), "5 A\n");
    tarvoline(rom() + " --headless --frames 20 --input " + path("press.txt") + " --hash-out " + path("c.hash"));
    EXPECT_NE(slurp(path("c.hash")), first[0]);
}

TEST_F(RunnerE2E, TraceLinesRecomputeToTheHashLine) {
    const run_result r = tarvoline(rom() + " --headless --frames 6 --hash-out " + path("h.txt") +
                                   " --trace-frame 4 --trace-out " + path("t.txt"));
    ASSERT_EQ(r.rc, 0) << r.err;
    const run_result check = run(PYTHON_EXE, std::string(RUNNER_TEST_DIR) + "/check_trace.py " + path("h.txt") +
                                                 " " + path("t.txt") + " 4");
    EXPECT_EQ(check.rc, 0) << check.out << check.err;
    // The checker is not blind: the wrong frame does not fold to it.
    EXPECT_NE(run(PYTHON_EXE, std::string(RUNNER_TEST_DIR) + "/check_trace.py " + path("h.txt") + " " +
                                  path("t.txt") + " 5")
                  .rc,
              0);
}

TEST_F(RunnerE2E, ScreenshotsPassPngcheckAndDecodeToThePicture) {
    const run_result r = tarvoline(rom() + " --headless --frames 30 --shot-every 10 --screenshot " +
                                   path("shot.png") + " --mem-frame 29 --mem-out " + path("mem.txt"));
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char* name : {"shot.png", "shot_00000.png", "shot_00010.png", "shot_00020.png"})
        EXPECT_EQ(run(PNGCHECK_EXE, "-q " + path(name)).rc, 0) << name;
    EXPECT_EQ(slurp(path("shot_00030.png")), "(missing)");
    ASSERT_EQ(run(PYTHON_EXE, std::string(RUNNER_TEST_DIR) + "/png_to_rgb.py " + path("shot.png") + " " +
                                  path("shot.rgb"))
                  .rc,
              0);
    const std::string rgb = slurp(path("shot.rgb"));
    ASSERT_EQ(rgb.size(), 256u * 240u * 3u);
    ppu_build_palette();
    std::istringstream mem(slurp(path("mem.txt")));
    std::string line;
    int rows = 0, colours_seen = 0;
    uint32_t first_colour = 0;
    while (std::getline(mem, line)) {
        if (line.rfind("frame ", 0) != 0) continue;
        const int y = std::atoi(line.c_str() + 6);
        std::istringstream pixels(line.substr(line.find(':') + 1));
        for (int x = 0; x < 256; ++x) {
            unsigned index = 0;
            pixels >> std::hex >> index;
            const uint32_t want = rgb_palette[index & 0x1FF] & 0xFFFFFF;
            const size_t at = (size_t(y) * 256 + x) * 3;
            const uint32_t got = uint32_t(uint8_t(rgb[at])) << 16 | uint32_t(uint8_t(rgb[at + 1])) << 8 |
                                 uint8_t(rgb[at + 2]);
            ASSERT_EQ(got, want) << "pixel " << x << "," << y;
            if (y == 0 && x == 0) first_colour = got;
            colours_seen += got != first_colour;
        }
        ++rows;
    }
    EXPECT_EQ(rows, 240);
    EXPECT_GT(colours_seen, 1000);  // the fixture draws a busy picture
}

TEST_F(RunnerE2E, BatterySaveIsWrittenAtExitAndLoadedNextTime) {
    spit(path("input.txt"), "# press A from frame 10\n10 1:A\n");
    run_result r = tarvoline(rom() + " --headless --frames 40 --input " + path("input.txt") + " --save-file " +
                             path("game.sav"));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("input: 1 steps, 0 disk events from " + path("input.txt") + "\n"), std::string::npos);
    std::string save = slurp(path("game.sav"));
    ASSERT_EQ(save.size(), 8192u);
    EXPECT_EQ(uint8_t(save[1]), 0x80);  // the last buttons the program read
    EXPECT_EQ(uint8_t(save[2]), 0xA5);
    const uint8_t frames_first = uint8_t(save[0]);
    EXPECT_GE(frames_first, 30);  // the program counts NMIs after its warm-up
    EXPECT_LE(frames_first, 40);

    // Loaded at start-up and stored again at exit: a run of no frames keeps it byte for byte.
    save[100] = 0x77;
    spit(path("game.sav"), save);
    ASSERT_EQ(tarvoline(rom() + " --headless --frames 0 --save-file " + path("game.sav")).rc, 0);
    EXPECT_EQ(slurp(path("game.sav")), save);
    // Nothing in the folder but the save: no temporary was left.
    EXPECT_EQ(run("ls", "-A " + dir + " | grep -c tmp").out, "0\n");

    // --ring-out to an unwritable path still fails the run, but the battery
    // save of those frames is written first.
    r = tarvoline(rom() + " --headless --frames 5 --save-file " + path("game.sav") + " --ring-out " +
                  path("no/such/dir/ring.txt"));
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "cannot write " + path("no/such/dir/ring.txt") + "\n");
    const std::string after = slurp(path("game.sav"));
    ASSERT_EQ(after.size(), 8192u);
    EXPECT_NE(after, save);                // the five frames ran into the save
    EXPECT_EQ(uint8_t(after[100]), 0x77);  // what was loaded went back out
}

// A Namco 163 board of submapper 1 keeps its save in the chip's 128 bytes of
// internal RAM: the save loaded at start-up must survive power-on and reach
// the file again at exit, run after run.
TEST_F(RunnerE2E, Namco163InternalRamSaveSurvivesTwoRuns) {
    std::string image = {'N', 'E', 'S', 0x1A, 2, 1, 0x30, 0x18, 0x10, 0, 0, 0, 0, 0, 0, 0};  // 19.1, no battery bit
    std::string prg(32768, char(0xEA));
    const char loop[] = {char(0x4C), char(0x00), char(0xE0)};  // $E000: JMP $E000
    prg.replace(0x6000, 3, loop, 3);
    for (int v = 0x7FFA; v < 0x8000; v += 2) prg[size_t(v)] = 0x00, prg[size_t(v) + 1] = char(0xE0);
    image += prg + std::string(8192, '\0');
    spit(path("n163.nes"), image);

    // Game data below $40; the channel registers above stay silent (all zero)
    // so the sound unit, which writes its phases back there, leaves them alone.
    std::string save(128, '\0');
    for (size_t i = 0; i < 0x40; ++i) save[i] = char(i * 7 + 1);
    spit(path("n163.sav"), save);
    for (int run_number = 1; run_number <= 2; ++run_number) {
        const run_result r = tarvoline(path("n163.nes") + " --headless --frames 3 --save-file " + path("n163.sav"));
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(slurp(path("n163.sav")), save) << "after run " << run_number;
    }
}

TEST_F(RunnerE2E, ZeroFramesAndTheReport) {
    const run_result r = tarvoline(rom() + " --frames 0");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "ppu: implementation=LLE (build-fixed)\nmode=native frames=0 cycles=0 native_cycles=0 (0.0%)\n");
    const run_result interp = tarvoline(rom() + " --frames 3 --interp-only");
    EXPECT_NE(interp.out.find("\nmode=interp-only frames=3 cycles="), std::string::npos);
    EXPECT_EQ(interp.out.find("interpreted:"), std::string::npos);
    const run_result native = tarvoline(rom() + " --frames 3");
    EXPECT_NE(native.out.find("  interpreted: ROM "), std::string::npos);
}

TEST_F(RunnerE2E, AMissingSaveStateEndsTheRunBeforeTheFirstFrame) {
    const run_result r = tarvoline(rom() + " --headless --load-state " + path("a.st"));
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "--load-state " + path("a.st") + ": no save state there\n");
}

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST_F(RunnerE2E, WavHeaderCountsTheSamples) {
    run_result r = tarvoline(rom() + " --frames 0 --wav-out " + path("zero.wav"));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("audio: 48000 Hz, "), std::string::npos);
    const std::string empty = slurp(path("zero.wav"));
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(empty.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(empty, 4), 36u);
    EXPECT_EQ(le32(empty, 40), 0u);

    r = tarvoline(rom() + " --frames 60 --console nes --wav-out " + path("a.wav"));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("audio: 48000 Hz, nes output stage\n"), std::string::npos) << r.out;
    const std::string wav = slurp(path("a.wav"));
    const uint32_t data = le32(wav, 40);
    EXPECT_EQ(wav.size(), 44u + data);
    EXPECT_EQ(le32(wav, 4), 36u + data);
    // 60 frames at 48000 Hz is about one second of samples.
    EXPECT_NEAR(double(data / 2), 48000.0 * 60 / 60.0988, 200.0);
}

// A Bandai LZ93D50 cartridge of ours reads byte 0 of its 24C02 through the
// $800D register, adds one and writes it back: the chip's contents reach the
// save file at exit (after its write delay) and come back the next run.
TEST_F(RunnerE2E, BandaiEepromSaveGoesThroughTheRegisterAndTheFile) {
    const std::string args = std::string(BANDAI_SAVE_ROM) + " --headless --frames 10 --save-file " + path("fcg.sav");
    std::string expected(256, char(0xFF));
    for (int run_number = 1; run_number <= 3; ++run_number) {
        const run_result r = tarvoline(args);
        ASSERT_EQ(r.rc, 0) << r.err;
        expected[0] = char(run_number - 1);  // the erased $FF plus one, then one more each run
        EXPECT_EQ(slurp(path("fcg.sav")), expected) << "after run " << run_number;
    }
}

// EAN-13 modules from the symbology's tables, 1 for a bar: left digits in the
// odd (L) or even (G) set by the first digit's parity pattern, right digits
// in the R set (L complemented); G is R reversed.
std::string ean13_modules(const std::string& digits) {
    static const char* const odd[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                        "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char* const parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                           "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    auto right = [](int d) {
        std::string s = odd[d];
        for (char& c : s) c = c == '0' ? '1' : '0';
        return s;
    };
    auto even = [&](int d) {
        const std::string s = right(d);
        return std::string(s.rbegin(), s.rend());
    };
    std::string m = "101";
    for (int i = 1; i <= 6; ++i) m += parity[digits[0] - '0'][i - 1] == 'L' ? odd[digits[i] - '0'] : even(digits[i] - '0');
    m += "01010";
    for (int i = 7; i <= 12; ++i) m += right(digits[i] - '0');
    return m + "101";
}

// A Datach cartridge of ours times the reader's bit in loop passes of 16 CPU
// cycles and keeps the run lengths in RAM; the frame log shows that RAM.
// The barcode given on the command line must come back, module by module,
// from the bars and spaces the cartridge saw.
TEST_F(RunnerE2E, DatachCartridgeReadsTheBarcodeOfTheCommandLine) {
    const std::string digits = "4901234567894";
    constexpr int MODULE_CYCLES = 500, PASS_CYCLES = 16, SATURATED = 255;
    const run_result r = tarvoline(std::string(DATACH_BARCODE_ROM) + " --headless --frames 30 --barcode " + digits +
                                   " --barcode-frame 5 --barcode-module-cycles " + std::to_string(MODULE_CYCLES) +
                                   " --frame-log " + path("f.bin") + " --frame-log-frames 29:29");
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string log = slurp(path("f.bin"));
    constexpr size_t RAM_AT = 12 + 36 + 32 + 256;  // file header, record header, palette, OAM
    ASSERT_GE(log.size(), RAM_AT + 2048);
    const std::string ram = log.substr(RAM_AT, 2048);
    const int count = uint8_t(ram[0]);
    std::vector<int> runs;
    for (int i = 0; i < count; ++i) runs.push_back(uint8_t(ram[0x200 + size_t(i)]));

    // Each symbol follows the 33 leading spaces (a saturated run) and starts with a bar.
    const std::string expected = ean13_modules(digits);
    int symbols = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        if (runs[i] != SATURATED || runs[i + 1] == SATURATED) continue;
        std::string modules;
        char bar = '1';
        for (size_t k = i + 1; k < runs.size() && runs[k] != SATURATED; ++k, bar = bar == '1' ? '0' : '1')
            modules += std::string(size_t(std::lround(runs[k] * double(PASS_CYCLES) / MODULE_CYCLES)), bar);
        EXPECT_EQ(modules, expected);
        ++symbols;
    }
    EXPECT_GE(symbols, 1) << "runs seen: " << count;
}

TEST_F(RunnerE2E, FrameLogRecordsWalkByTheirSizes) {
    const run_result r = tarvoline(rom() + " --frames 12 --frame-log " + path("f.bin") + " --frame-log-frames 3:5");
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string log = slurp(path("f.bin"));
    ASSERT_EQ(log.substr(0, 8), "CYCFRAME");
    EXPECT_EQ(le32(log, 8), 2u);
    std::vector<uint32_t> frames;
    size_t at = 12;
    while (at + 36 <= log.size()) {
        frames.push_back(le32(log, at));
        EXPECT_EQ(le32(log, at + 12), 2048u);
        EXPECT_EQ(le32(log, at + 20), 8192u);  // the fixture's battery PRG RAM
        EXPECT_EQ(le32(log, at + 24), 0u);     // CHR ROM, no CHR RAM
        EXPECT_EQ(le32(log, at + 32), 0u);     // no Disk System sound
        size_t body = 32 + 256;
        for (int w = 3; w < 9; ++w) body += le32(log, at + 4 * w);
        at += 36 + body;
    }
    EXPECT_EQ(at, log.size());
    EXPECT_EQ(frames, (std::vector<uint32_t>{3, 4, 5}));

    // At scanline 240 ("mesen") the same frames are logged from inside the frame.
    ASSERT_EQ(tarvoline(rom() + " --frames 12 --frame-log " + path("m.bin") +
                        " --frame-log-at mesen --frame-log-frames 3:5")
                  .rc,
              0);
    const std::string mesen = slurp(path("m.bin"));
    EXPECT_EQ(mesen.size(), log.size());
    EXPECT_NE(mesen, log);
    EXPECT_EQ(le32(mesen, 12), 3u);

    const run_result bad = tarvoline(rom() + " --frames 1 --frame-log " + path("no/dir/f.bin"));
    EXPECT_EQ(bad.rc, 2);
    EXPECT_EQ(bad.err, "cannot write " + path("no/dir/f.bin") + "\n");
}

}  // namespace

namespace {

// A one-side .fds image: the disk info block and a file-count block of 0 files.
std::string tiny_disk() {
    std::string image = std::string("FDS\x1A", 4) + char(1) + std::string(11, '\0');
    std::string side = std::string(1, '\x01') + "*NINTENDO-HVC*" + std::string(41, '\0');
    side += std::string("\x02\x00", 2);
    side.resize(65500, '\0');
    return image + side;
}

struct RunnerDiskE2E : RunnerE2E {
    std::string disk;
    void SetUp() override {
        RunnerE2E::SetUp();
        disk = path("game.fds");
        spit(disk, tiny_disk());
    }
    run_result disk_build(const std::string& args) { return run(TARVOLINE_DISK_EXE, args); }
};

TEST_F(RunnerDiskE2E, DiskStartUpRefusals) {
    spit(path("zero.rom"), std::string(8192, '\0'));
    spit(path("long.rom"), slurp(RUNNER_BIOS) + "x");
    const std::string hint =
        "give --fds-bios FILE, or build with game.toml [fds] bios (the window reads [FDS] Bios in its config.ini; "
        "headless runs do not)";
    struct refusal {
        std::string args;
        std::string message;
    } cases[] = {
        {disk + " --headless --acccoin", "--acccoin/--spam need a cartridge\n"},
        {disk + " --headless --spam 1 2", "--acccoin/--spam need a cartridge\n"},
        {disk + " --headless",
         disk + " needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, " + hint + ".\n"},
        {disk + " --headless --fds-bios " + path("none.rom"),
         "Cannot read --fds-bios " + path("none.rom") + ": No such file or directory.\n"},
        {disk + " --headless --fds-bios /dev/zero", "Cannot read --fds-bios /dev/zero: not a regular file.\n"},
        {disk + " --headless --fds-bios " + dir, "Cannot read --fds-bios " + dir + ": not a regular file.\n"},
        {disk + " --headless --fds-bios " + path("zero.rom"),
         path("zero.rom") + " (--fds-bios) is not the FDS BIOS: 8192 bytes, CRC32 "},
        {disk + " --headless --fds-bios " + path("long.rom"),
         path("long.rom") + " (--fds-bios) is not the FDS BIOS: 8193 bytes; expected 8192 bytes, CRC32 "},
        {disk + " --headless --region pal --fds-bios " + std::string(RUNNER_BIOS), "PAL timing is not supported for FDS\n"},
        {disk + " --headless --fds-bios " + std::string(RUNNER_BIOS) + " --save-file " + dir + "/GAME.FDS",
         dir + "/GAME.FDS is the disk image; saves never write the image\n"},
        {disk + " --headless --fds-bios " + std::string(RUNNER_BIOS) + " --fds-export-ips " + disk,
         disk + " is the disk image; saves never write the image\n"},
        {disk + " --headless --fds-bios " + std::string(RUNNER_BIOS) + " --save-file " + path("a.sav") +
             " --fds-export-ips " + path("a.sav"),
         "the disk save and --fds-export-ips must be different files\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.args);
        const run_result r = disk_build(c.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out.find("mode="), std::string::npos);
    }
    // The default build expects the real BIOS, so the stand-in is refused there.
    const run_result real = tarvoline(disk + " --headless --fds-bios " + std::string(RUNNER_BIOS));
    EXPECT_EQ(real.rc, 2);
    EXPECT_NE(real.err.find("; expected 8192 bytes, CRC32 5E607DCF.\nTo use the right file, give --fds-bios the RAM "
                            "Adapter BIOS.\n"),
              std::string::npos)
        << real.err;
}

TEST_F(RunnerDiskE2E, DiskRunsAndReportsTheDrive) {
    auto hashes = [&](const std::string& tag) {
        const run_result r = disk_build(disk + " --frames 10 --fds-bios " + std::string(RUNNER_BIOS) +
                                        " --hash-out " + path(tag + ".hash") + " --state-frame 9 --state-out " +
                                        path(tag + ".state"));
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(r.out.find("fds: " + disk + ", 1 side, BIOS " + std::string(RUNNER_BIOS) + " (CRC32 "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("), drive loaded\n"), std::string::npos);
        EXPECT_NE(r.out.find("\nfds: side 0 in the drive at exit, 0 disk bytes written, 0 disk saves written (no "
                             "--save-file: in memory only), "),
                  std::string::npos)
            << r.out;
        return slurp(path(tag + ".hash")) + slurp(path(tag + ".state"));
    };
    const std::string first = hashes("a");
    EXPECT_EQ(first, hashes("b"));
    EXPECT_NE(first.find("\nfds.side 0\n"), std::string::npos);
    const run_result empty =
        disk_build(disk + " --frames 1 --fds-boot-disk none --fds-bios " + std::string(RUNNER_BIOS));
    EXPECT_NE(empty.out.find("), drive empty\n"), std::string::npos) << empty.out;
    EXPECT_NE(empty.out.find("\nfds hle: "), std::string::npos) << empty.out;
    EXPECT_NE(empty.out.find(" (unpaced); run "), std::string::npos) << empty.out;

    // With a disk-save file the exit line names it; the stand-in BIOS never writes the disk.
    const run_result saved = disk_build(disk + " --frames 3 --fds-bios " + std::string(RUNNER_BIOS) +
                                        " --save-file " + path("game.fdssave") + " --fds-event 1:eject");
    EXPECT_EQ(saved.rc, 0) << saved.err;
    EXPECT_NE(saved.out.find("[cyc disk] f=1 eject\n"), std::string::npos) << saved.out;
    EXPECT_NE(saved.out.find("fds: side -1 in the drive at exit, 0 disk bytes written, 0 disk saves written to " +
                             path("game.fdssave") + ", "),
              std::string::npos)
        << saved.out;
}

}  // namespace
