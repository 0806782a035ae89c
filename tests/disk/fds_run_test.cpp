// The test game through the program's command line: headless runs with
// scripted input and disk events, disk saves across runs, the automation,
// the drive profiles, write protection, the Mesen IPS exchange and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One program run's outcome: the exit code, or -1 when the process did not exit normally, plus
// everything it wrote to stdout and stderr.
struct run_result {
    int code;
    std::string out, err;
};

// Built test files are looked up by name in FDS_BIN_DIR, a folder the build defines.
std::string bin(const char* name) { return std::string(FDS_BIN_DIR) + "/" + name; }

// Reads the whole file in binary mode; a missing or unreadable file gives an empty string, since
// the stream yields no characters.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> bytes_of(const std::string& path) {
    const std::string s = slurp(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Each instance owns a fresh folder under /tmp made by mkdtemp and removes it with all its
// contents when it goes out of scope, so files from one test or loop pass never reach another.
struct fixture_dir {
    fs::path path;
    fixture_dir() {
        char tmpl[] = "/tmp/fds_run_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~fixture_dir() { fs::remove_all(path); }
    // Joins a name onto the folder: d / "mem.txt" gives "<folder>/mem.txt".
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name) << text;
        return (path / name).string();
    }

    // Runs the emulator through the shell with the given arguments, sends both streams to files in
    // this folder and reads them back after the process ends. TARVOLINE_FDS_HLE is removed from
    // the environment so that a value set where the tests run can't reach the program; the HLE
    // test switches its features on by option.
    run_result run(const std::string& args) const {
        const std::string out = *this / "stdout.txt", err = *this / "stderr.txt";
        const std::string cmd = "env -u TARVOLINE_FDS_HLE " + std::string(TARVOLINE_FDS_EXE) + " " + args + " >" +
                                out + " 2>" + err;
        const int status = std::system(cmd.c_str());
        // WEXITSTATUS has meaning only when WIFEXITED holds; a run ended by a signal is reported
        // as -1, which no test accepts.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The memory dump's rows by label and offset: "ram 0300: 00 A5 ...".
struct memory_dump {
    // Bytes by row label, where a vector index equals the offset in the dump.
    std::map<std::string, std::vector<uint8_t>> areas;
    // Each line gives a label, then an offset ending in ':'; lines whose second word lacks the
    // colon are skipped. The area is resized to the offset and the row's hex bytes appended, so
    // rows must come in ascending order: after a row ending at 0x0008, a row "ram 0010:"
    // zero-fills 8..15, while a row starting below the area's current end cuts it back first.
    explicit memory_dump(const std::string& path) {
        std::istringstream in(slurp(path));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream row(line);
            std::string label, offset;
            row >> label >> offset;
            if (offset.empty() || offset.back() != ':') continue;
            std::vector<uint8_t>& area = areas[label];
            area.resize(std::stoul(offset, nullptr, 16));
            std::string byte;
            while (row >> byte) area.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
        }
    }
    // at() throws when the dump has no "ram" area or ends before address a, so a short dump fails
    // the test.
    uint8_t ram(uint16_t a) const { return areas.at("ram").at(a); }
    // The wram area starts at CPU address 0x6000, so a read at 0x6F00 starts at index 0xF00 and
    // takes n bytes; the dump must reach that far.
    std::vector<uint8_t> wram(uint16_t address, size_t n) const {
        const auto& w = areas.at("wram");
        return std::vector<uint8_t>(w.begin() + (address - 0x6000), w.begin() + (address - 0x6000) + long(n));
    }
};

const std::string GAME = bin("fds_game.fds");
// RAM addresses of the test game's state as the tests read them: RUNNING holds 0xA5 once the game
// has booted, SEEN_COUNTER is the counter read back from the disk, SAVES_DONE and LOADS_DONE count
// finished writes and loads.
constexpr uint16_t SEEN_COUNTER = 0x0300, RUNNING = 0x0301, SAVES_DONE = 0x0303, LOADS_DONE = 0x0305;

// Two script lines: the buttons are pressed at at and released with "-" five later, so press("A",
// 60) gives "60 A\n65 -\n".
std::string press(const char* buttons, int at) {
    return std::to_string(at) + " " + buttons + "\n" + std::to_string(at + 5) + " -\n";
}

}  // namespace

// Each of the three layouts must boot the same game: the drive reports 2 sides and the BIOS,
// RUNNING is set by frame 89, and the loaded data match the built files byte for byte: main at
// 0x6000, vectors at 0xDFFA, the save file at 0x6F00 and the first 32 bytes of CHR RAM.
TEST(FdsRun, BootsFromEveryLayout) {
    fixture_dir d;
    for (const char* image : {"fds_game.fds", "fds_game_raw.fds", "fds_game.qd"}) {
        SCOPED_TRACE(image);
        // The same mem.txt in the shared folder is rewritten by each layout's run.
        const std::string mem = d / "mem.txt";
        const run_result r = d.run(bin(image) + " --frames 90 --mem-frame 89 --mem-out " + mem);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(has(r.out, "fds: " + bin(image) + ", 2 sides, BIOS " + FDS_BIOS_BIN + " (CRC32 ")) << r.out;
        EXPECT_TRUE(has(r.out, "), drive loaded\n")) << r.out;
        const memory_dump m(mem);
        EXPECT_EQ(m.ram(RUNNING), 0xA5);
        const auto main_file = bytes_of(bin("fds_game.main"));
        EXPECT_EQ(m.wram(0x6000, main_file.size()), main_file);
        EXPECT_EQ(m.wram(0xDFFA, 6), bytes_of(bin("fds_game.vec")));
        EXPECT_EQ(m.wram(0x6F00, 16), bytes_of(bin("fds_game.save")));
        const auto chr = m.areas.at("chr_ram");
        EXPECT_EQ(std::vector<uint8_t>(chr.begin(), chr.begin() + 32), bytes_of(bin("fds_game.chr")));
    }
}

// A scripted A press makes the game write; the disk save appears and a second
// run puts it back, so the game reads its own counter. Under every profile.
TEST(FdsRun, SaveAcrossRunsUnderEachProfile) {
    // Each profile gets its own folder, so a save from one profile's run is never read by the
    // next.
    for (const char* profile : {"mesen", "mesen2", "hardware"}) {
        SCOPED_TRACE(profile);
        fixture_dir d;
        const std::string save = d / "game.fdssave", input = d.write("a.txt", press("A", 60));
        const std::string common = GAME + " --fds-profile " + profile + " --save-file " + save;
        // The A press at 60 makes the game write; 300 frames leave time for the write to finish
        // before exit writes the save.
        run_result r = d.run(common + " --frames 300 --input " + input);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(has(r.out, " saved 1 changed side to " + save + "\n")) << r.out;
        EXPECT_TRUE(has(r.out, "fds: side 0 in the drive at exit, ")) << r.out;
        EXPECT_TRUE(has(r.out, " disk bytes written, 1 disk save written to " + save + ", ")) << r.out;
        ASSERT_TRUE(fs::exists(save));

        // The second run has no input, so anything the game shows comes from the save put back at
        // start.
        const std::string mem = d / "mem.txt", ring = d / "ring.txt";
        r = d.run(common + " --frames 90 --mem-frame 89 --mem-out " + mem + " --ring-out " + ring);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(has(r.out, "fds: disk save " + save + ": 1 changed side put back\n")) << r.out;
        // The counter at 1 shows the game read the change that the first run saved.
        EXPECT_EQ(memory_dump(mem).ram(SEEN_COUNTER), 1);
        // The load event in the ring reports the save's size, taken here from the file on disk.
        EXPECT_TRUE(has(slurp(ring), " fds.load save-file sides=1 bytes=" + std::to_string(fs::file_size(save))));
        // Nothing changed in the second run, so the save is not written again.
        EXPECT_TRUE(has(r.out, ", 0 disk saves written to " + save + ", ")) << r.out;
    }
}

// The drive options combine, except that the fixed CRC bytes of
// --fds-crc mesen fail a drive that checks CRCs, so such an .fds image never
// boots; a .qd image keeps its own CRCs.
TEST(FdsRun, DriveOptionCombinations) {
    struct combination {
        const char* image;
        const char* options;
        bool boots;
    } rows[] = {
        {"fds_game.fds", "--fds-profile hardware --fds-crc mesen", false},
        {"fds_game.fds", "--fds-crc-check --fds-crc mesen --fds-write-at mesen", false},
        {"fds_game.qd", "--fds-profile hardware --fds-crc mesen", true},
        {"fds_game.fds", "--fds-profile hardware --fds-write-at mesen", true},
        {"fds_game.fds", "--fds-profile hardware --fds-crc-check --fds-write-at mesen", true},
        {"fds_game.fds", "--fds-profile mesen2 --fds-crc mesen --fds-write-at mesen", true},
    };
    // Each row gets its own folder, so a save from a booting row can't make a later row's check
    // pass.
    for (const combination& c : rows) {
        SCOPED_TRACE(std::string(c.image) + " " + c.options);
        fixture_dir d;
        const std::string save = d / "game.fdssave", mem = d / "mem.txt", input = d.write("a.txt", press("A", 60));
        const run_result r = d.run(bin(c.image) + " " + c.options + " --save-file " + save + " --frames 300 --input " +
                                   input + " --mem-frame 299 --mem-out " + mem);
        ASSERT_EQ(r.code, 0) << r.err;
        // Booting is judged by RUNNING at frame 299, and a save file exists only when the game
        // booted and wrote, so both checks follow the same flag.
        EXPECT_EQ(memory_dump(mem).ram(RUNNING) == 0xA5, c.boots);
        EXPECT_EQ(fs::exists(save), c.boots);
    }
}

// The game finishes its write (SAVES_DONE is 1) but the drive counts 0 bytes written; with no
// --save-file, the exit line also says nothing went to a file.
TEST(FdsRun, WriteProtectedDiskIsNotWritten) {
    fixture_dir d;
    const std::string input = d.write("a.txt", press("A", 60)), mem = d / "mem.txt";
    const run_result r = d.run(GAME + " --fds-write-protect --frames 300 --input " + input + " --mem-frame 299 --mem-out " + mem);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(memory_dump(mem).ram(SAVES_DONE), 1) << "the game went through its write";
    EXPECT_TRUE(has(r.out, "fds: side 0 in the drive at exit, 0 disk bytes written, 0 disk saves written (no "
                           "--save-file: in memory only), "))
        << r.out;
}

// START at 60 starts the game's disk change; side 0 is ejected at 80 and side 1 inserted at 110,
// after which the game loads from the second side: LOADS_DONE is 1 and wram 0x7000 matches the
// side B file.
TEST(FdsRun, ScriptedEjectAndInsert) {
    fixture_dir d;
    const std::string input = d.write("start.txt", press("START", 60)), mem = d / "mem.txt", ring = d / "ring.txt";
    const run_result r = d.run(GAME + " --fds-event 80:eject --fds-event 110:insert=1B --frames 300 --input " + input +
                               " --mem-frame 299 --mem-out " + mem + " --ring-out " + ring);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "[cyc disk] f=80 eject\n[cyc disk] f=110 insert side 1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "fds: side 1 in the drive at exit, 0 disk bytes written, ")) << r.out;
    const std::string events = slurp(ring);
    EXPECT_TRUE(has(events, " fds.side ejected\n")) << events.substr(0, 2000);
    EXPECT_TRUE(has(events, " fds.side side 1 inserted\n"));
    const memory_dump m(mem);
    EXPECT_EQ(m.ram(LOADS_DONE), 1);
    EXPECT_EQ(m.wram(0x7000, 16), bytes_of(bin("fds_game.sideb")));
}

// Two disk-action events five frames apart: the first only peeks at side 0, the second ejects it
// and starts a swap to side 1, which is inserted 30 frames later at 105 with no insert event
// given. The four lines must appear consecutively in this order.
TEST(FdsRun, DiskButtonThroughTheController) {
    fixture_dir d;
    const std::string input = d.write("start.txt", press("START", 60)), mem = d / "mem.txt";
    const run_result r = d.run(GAME + " --fds-event 70:action --fds-event 75:action --frames 300 --input " + input +
                               " --mem-frame 299 --mem-out " + mem);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "[cyc disk] f=70 disk action: peek (side 0, target -1)\n"
                           "[cyc disk] f=75 eject side 0 (disk action)\n"
                           "[cyc disk] f=75 disk action: swap (side -1, target 1)\n"
                           "[cyc disk] f=105 insert side 1 (disk action)\n"))
        << r.out;
    EXPECT_EQ(memory_dump(mem).ram(LOADS_DONE), 1);
}

// With both features on, the program changes sides by itself: of 3 disk-ID requests one leads to a
// swap to side 1, the ring shows the swap and the later keep, and loads are logged as spans.
TEST(FdsRun, AutoSwapAndFastLoad) {
    fixture_dir d;
    const std::string input = d.write("start.txt", press("START", 60)), mem = d / "mem.txt", ring = d / "ring.txt";
    const run_result r = d.run(GAME + " --fds-hle auto-swap,fast-load --frames 300 --input " + input +
                               " --mem-frame 299 --mem-out " + mem + " --ring-out " + ring);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "fds hle: auto-swap on (cli), fast-load on (cli)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "fds hle: HLE SWAP FAST; 3 disk-ID requests seen, 1 auto swap, ")) << r.out;
    const std::string events = slurp(ring);
    EXPECT_TRUE(has(events, " fds.hle swap side=1 matches=2\n"));
    EXPECT_TRUE(has(events, " fds.side ejected (hle)\n"));
    EXPECT_TRUE(has(events, " fds.side side 1 inserted (hle)\n"));
    EXPECT_TRUE(has(events, " fds.hle keep side=1 matches=2\n"));
    EXPECT_TRUE(has(events, " fds.span first=")) << "loads are reported as spans";
    EXPECT_EQ(memory_dump(mem).ram(LOADS_DONE), 1);
}

// fds_tone.fds has one side, so auto-swap is refused, yet the run still exits 0 with HLE off.
TEST(FdsRun, AutoSwapRefusedOnAOneSidedDisk) {
    fixture_dir d;
    const run_result r = d.run(bin("fds_tone.fds") + " --fds-hle auto-swap --frames 5");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "fds hle: auto-swap REFUSED (cli): the image has one side, fast-load off (default)\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "fds hle: HLE OFF (NO SWAP); ")) << r.out;
}

// The export is a patch in Mesen's layout; an independent applier turns the
// image into the plain layout with the game's new SAVE file, and importing
// it in a later run gives the game its counter back.
TEST(FdsRun, IpsExportAndImport) {
    fixture_dir d;
    const std::string ips = d / "game.ips", input = d.write("a.txt", press("A", 60));
    run_result r = d.run(GAME + " --fds-export-ips " + ips + " --frames 300 --input " + input);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(ips));

    // The expected image: the same files with the SAVE file's counter at 1.
    const fs::path files = d.path / "files";
    fs::create_directory(files);
    for (const char* f : {"fds_game.main", "fds_game.vec", "fds_game.chr", "fds_game.sideb"})
        fs::copy_file(bin(f), files / f);
    auto save = bytes_of(bin("fds_game.save"));
    // Index 4 of the 16-byte SAVE file is the counter the game's A-press write sets to 1.
    save[4] = 1;
    std::ofstream(files / "fds_game.save", std::ios::binary).write(reinterpret_cast<const char*>(save.data()), 16);
    const std::string expected = d / "expected.fds", patched = d / "patched.fds";
    // The expected plain-layout image is built by the repository's image tool from the disk list
    // and the copied files.
    const std::string make = std::string(PYTHON_EXE) + " " + TARVOLINE_SOURCE_TOOLS + "/fds_image.py " +
                             TARVOLINE_FDS_DISK_LIST + " --bin-dir " + files.string() + " --fds " + expected;
    ASSERT_EQ(std::system(make.c_str()), 0);
    // A separate applier patches the original image with the export; the result must equal the
    // built image byte for byte.
    const std::string apply = std::string(PYTHON_EXE) + " " + FDS_FIXTURES + "/ips_apply.py " + GAME + " " + ips + " " + patched;
    ASSERT_EQ(std::system(apply.c_str()), 0);
    EXPECT_EQ(bytes_of(patched), bytes_of(expected));

    const std::string mem = d / "mem.txt";
    // The import puts the patched side back, so the game reads counter 1 as after a disk save.
    r = d.run(GAME + " --fds-import-ips " + ips + " --frames 90 --mem-frame 89 --mem-out " + mem);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "fds: Mesen save " + ips + ": 1 side from it\n")) << r.out;
    EXPECT_EQ(memory_dump(mem).ram(SEEN_COUNTER), 1);
}

// A real save is made first so rows can refer to it; each refusal must exit with code 2, print its
// message on stderr and leave that save's bytes unchanged.
TEST(FdsRun, Refusals) {
    fixture_dir d;
    const std::string save = d / "game.fdssave";
    ASSERT_EQ(d.run(GAME + " --save-file " + save + " --frames 300 --input " + d.write("a.txt", press("A", 60))).code, 0);
    ASSERT_TRUE(fs::exists(save));
    std::string corrupt = slurp(save);
    // Flipping the lowest bit of the last byte leaves the size intact, so the refusal comes from
    // the content check.
    corrupt[corrupt.size() - 1] ^= 1;
    const std::string corrupt_path = d.write("corrupt.fdssave", corrupt);
    // An IPS patch with its header and end marker but no records; the row is refused for the .qd
    // image.
    const std::string ips = d.write("x.ips", "PATCHEOF");
    // 8192 bytes of 'x', the size that the expected message reports.
    const std::string wrong_bios = d.write("wrong.rom", std::string(8192, 'x'));

    struct row {
        const char* name;
        std::string args;
        std::string err;
    } rows[] = {
        {"QD with an IPS import", bin("fds_game.qd") + " --fds-import-ips " + ips,
         "--fds-export-ips / --fds-import-ips: Mesen 0.9.9 has no .qd saves\n"},
        {"a save of another image", bin("fds_tone.fds") + " --save-file " + save,
         "disk save " + save + " is made for a different disk image; not applied, left as it is (move it away to "
                               "start from the image)\n"},
        {"a corrupt save", GAME + " --save-file " + corrupt_path,
         "disk save " + corrupt_path + " is corrupt or truncated; not applied, left as it is (move it away to start "
                                       "from the image)\n"},
        {"the image as the save", GAME + " --save-file " + GAME,
         GAME + " is the disk image; saves never write the image\n"},
        {"another BIOS", GAME + " --fds-bios " + wrong_bios, wrong_bios + " (--fds-bios) is not the FDS BIOS: 8192 bytes"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Taken per row so that each refusal is checked for not writing the save.
        const std::string before = slurp(save);
        const run_result out = d.run(r.args + " --frames 5");
        EXPECT_EQ(out.code, 2);
        EXPECT_TRUE(has(out.err, r.err)) << out.err;
        EXPECT_EQ(slurp(save), before);
    }
}
