// Disk saves: the file, its refusals, the autosave timing, failed writes, and
// the Mesen IPS import and export (checked by an independent IPS applier).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "platform/platform_paths.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/rom_image.h"
#include "tests/machine/fds_test_disk.h"

namespace fs = std::filesystem;

namespace {

// temp_dir: a fresh /tmp directory, removed with its contents at scope exit; operator/ gives a
// file path inside it as a string.
struct temp_dir {
    fs::path path;
    temp_dir() {
        char tmpl[] = "/tmp/disk_save_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~temp_dir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// read_file: the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The image and its sides stay alive for the whole test: the save state keeps a pointer.
std::vector<uint8_t> g_image;

struct run_output {
    bool ok;
    std::string out, err;
};

// open_save: opens the disk save for g_image with the given save, import and export paths,
// capturing both streams so each test can compare what was printed.
run_output open_save(const char* save, const char* import = nullptr, const char* export_path = nullptr,
                     int32_t profile = 0) {
    fds_load_options o;
    fds_options_init(&o);
    o.profile = profile;
    // An image whose size is a whole number of QD sides is opened with the QD layout.
    o.qd_layout = g_image.size() % FDS_QD_SIDE_SIZE == 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = disk_save_open(save, import, export_path, g_image.data(), g_image.size(), &o);
    run_output r{ok, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

// load: copies the image into g_image before loading the drive from it, so the buffer the drive
// keeps outlives this call.
void load(const std::vector<uint8_t>& image, int32_t profile = 0) {
    g_image = image;
    test_load_drive(g_image, profile);
}

// side: a copy of the bytes side n currently holds in the drive.
std::vector<uint8_t> side(uint32_t n) {
    uint32_t len = 0;
    const uint8_t* s = fds_side_data(n, &len);
    return std::vector<uint8_t>(s, s + len);
}

// What the game would leave on the disk: the streams of a changed image.
std::vector<uint8_t> stream_of(const std::vector<uint8_t>& image, uint32_t n, int32_t profile = 0) {
    fds_image_layout l;
    fds_detect_image(image.data(), image.size(), 0, &l);
    std::vector<uint8_t> s(fds_build_side(&l, n, profile != 0, false, nullptr, 0));
    fds_build_side(&l, n, profile != 0, false, s.data(), s.size());
    return s;
}

// changed_sides: changes one file on each side, so both sides differ from the image.
std::vector<test_side> changed_sides() {
    auto sides = test_two_sides();
    sides[0].files[1].data = {0xA9, 0x02, 0x8D, 0x00, 0x03, 0x4C, 0x05, 0x60};
    sides[1].files[0].data = {9, 9, 9, 9, 9};
    return sides;
}

// change_disk: replaces only the listed sides with those of an image built from sides, as a game
// writing to those sides would leave them.
void change_disk(const std::vector<test_side>& sides, std::vector<uint32_t> which) {
    const auto image = test_fds_image(sides, true);
    for (uint32_t n : which) {
        const auto s = stream_of(image, n);
        ASSERT_TRUE(fds_replace_side(n, s.data(), uint32_t(s.size())));
    }
}

// put32: little-endian, so 0x12345678 at b[at] is stored as 78 56 34 12.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// fix_trailer: the last 4 bytes are the CRC32 of everything before them; refreshing them after an
// edit lets the check aimed at that edit, not the trailer, refuse the file.
void fix_trailer(std::vector<uint8_t>& f) { put32(f, f.size() - 4, crc32_chain(0, f.data(), f.size() - 4)); }

}  // namespace

// The save goes into a saves folder beside the program, which the call creates, named from the
// last component after either slash: "game.fds" takes the new extension in place of its own, and a
// name with none gets it appended.
TEST(DiskSave, SavePathBesideTheProgram) {
    char out[1024];
    ASSERT_TRUE(save_path_make("/x/y.z/game.fds", "fdssave", out, sizeof out));
    const std::string folder = platform_exe_dir() + "/saves";
    EXPECT_EQ(std::string(out), folder + "/game.fdssave");
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(save_path_make("C:\\games\\Disk Quest no Densetsu", "sav", out, sizeof out));
    EXPECT_EQ(std::string(out), folder + "/Disk Quest no Densetsu.sav");
    char small[8];
    EXPECT_FALSE(save_path_make("/x/game.fds", "fdssave", small, sizeof small));
}

TEST(DiskSave, WriteAndPutBack) {
    temp_dir d;
    const std::string save = d / "game.fdssave";
    load(test_fds_image(test_two_sides(), true));
    run_output r = open_save(save.c_str());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, "fds: no disk save yet at " + save + "; writes will be saved there\n");
    EXPECT_STREQ(disk_save_status(), "NO SAVE YET");

    EXPECT_TRUE(disk_save_write(DISK_SAVE_EXIT));  // nothing changed: nothing written
    EXPECT_FALSE(fs::exists(save));

    change_disk(changed_sides(), {1});
    const auto written = side(1);
    // The tick sets the frame the save reports, shown as f=7 in the log and F7 in the status.
    disk_save_tick(7);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(disk_save_write(DISK_SAVE_EXIT));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[cyc disk] f=7 saved 1 changed side to " + save + "\n");
    EXPECT_STREQ(disk_save_status(), "SAVED F7");
    const auto file = read_file(save);
    // One record: a 40-byte header, a 12-byte record header, the side's bytes, and the 4-byte
    // trailer counted in the 44.
    EXPECT_EQ(file.size(), 44 + 12 + written.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "TLFDSAV\x1A", 8));
    EXPECT_EQ(test_ring_events({"fds.save"}),
              std::vector<std::string>{"fds.save saved (exit) sides=1 bytes=" + std::to_string(file.size())});

    // A second run puts it back.
    load(test_fds_image(test_two_sides(), true));
    r = open_save(save.c_str());
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.out, "fds: disk save " + save + ": 1 changed side put back\n");
    EXPECT_EQ(side(1), written);
    EXPECT_STREQ(disk_save_status(), "SAVE LOADED");
    const disk_save_state* s = disk_save_info();
    EXPECT_EQ(s->loaded, 1);
    EXPECT_EQ(s->loaded_kind, 0u);
    EXPECT_EQ(s->loaded_sides, 1u);
    EXPECT_EQ(s->loaded_size, uint32_t(file.size()));
    EXPECT_TRUE(disk_save_write(DISK_SAVE_EXIT));  // what was put back counts as saved
    EXPECT_EQ(disk_save_info()->saves_written, 0u);
}

// With no path the changes stay only in the drive: the write succeeds but counts nothing and logs
// no event.
TEST(DiskSave, InMemoryOnlyWithoutAPath) {
    load(test_fds_image(test_two_sides(), true));
    ASSERT_TRUE(open_save(nullptr).ok);
    EXPECT_STREQ(disk_save_status(), "SAVING OFF");
    change_disk(changed_sides(), {0});
    EXPECT_TRUE(disk_save_write(DISK_SAVE_EXIT));
    EXPECT_EQ(disk_save_info()->saves_written, 0u);
    EXPECT_TRUE(test_ring_events({"fds.save"}).empty());
}

// The edits rely on the file's layout: version at byte 8, the image's fingerprint CRC32 at 12, the
// record count at 35, a reserved word at 36, records from 40; each record starts with its side
// number, padding at +2 and a 32-bit length at +4, with data from +12.
TEST(DiskSave, RefusedFilesStayAsTheyAre) {
    temp_dir d;
    const std::string save = d / "game.fdssave";
    load(test_fds_image(test_two_sides(), true));
    ASSERT_TRUE(open_save(save.c_str()).ok);
    change_disk(changed_sides(), {0, 1});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(disk_save_write(DISK_SAVE_EXIT));
    testing::internal::GetCapturedStdout();
    const auto good = read_file(save);
    const uint32_t len0 = uint32_t(side(0).size());
    // rec1: the 40-byte header, then side 0's 12-byte record header and its len0 bytes.
    const size_t rec1 = 40 + 12 + len0;  // the second record

    // edit: a copy of the good file with one change, its trailer refreshed unless asked not to.
    auto edit = [&good](auto change, bool trailer = true) {
        auto f = good;
        change(f);
        if (trailer) fix_trailer(f);
        return f;
    };
    // Changing a file on side 1 gives an image with another fingerprint.
    auto other_image = test_two_sides();
    other_image[1].files[0].data = {7, 7, 7, 7, 7};

    struct row {
        const char* name;
        std::vector<uint8_t> file;
        const char* why;
    } rows[] = {
        {"trailer off by one bit", edit([](auto& f) { f[f.size() - 1] ^= 0x10; }, false), "corrupt or truncated"},
        {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 43), "corrupt or truncated"},
        {"bad magic", edit([](auto& f) { f[0] = 'X'; }), "corrupt or truncated"},
        {"version 2", edit([](auto& f) { f[8] = 2; }), "written by a newer version"},
        {"version 0", edit([](auto& f) { f[8] = 0; }), "corrupt or truncated"},
        {"reserved word", edit([](auto& f) { f[36] = 1; }), "corrupt or truncated"},
        {"more records than sides", edit([](auto& f) { f[35] = 3; }), "corrupt or truncated"},
        {"records out of order", edit([&](auto& f) { f[40] = 1, f[rec1] = 0; }), "corrupt or truncated"},
        {"two records for one side", edit([&](auto& f) { f[rec1] = 0; }), "corrupt or truncated"},
        {"side past the sides", edit([&](auto& f) { f[rec1] = 2; }), "corrupt or truncated"},
        {"record data CRC", edit([&](auto& f) { f[rec1 + 12 + 5000] ^= 1; }), "corrupt or truncated"},
        {"record length 0", edit([&](auto& f) { put32(f, rec1 + 4, 0); }), "corrupt or truncated"},
        {"nonzero padding", edit([&](auto& f) { f[rec1 + 2] = 1; }), "corrupt or truncated"},
        {"bytes after the last record", edit([](auto& f) { f.insert(f.end() - 4, 0); }), "corrupt or truncated"},
        {"another image", edit([&](auto& f) {
             fds_image_layout l;
             const auto img = test_fds_image(other_image, true);
             fds_detect_image(img.data(), img.size(), 0, &l);
             disk_fingerprint fp;
             disk_identity(&l, &fp);
             // Writing that other image's fingerprint CRC at byte 12 makes a file that is sound in
             // itself but belongs to another image.
             put32(f, 12, fp.crc32);
         }),
         "made for a different disk image"},
    };
    // The launcher's look before PLAY: the same verdict in the same words, and nothing loaded or written.
    const auto image = test_fds_image(test_two_sides(), true);
    char reason[1200];
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(save, r.file);
        load(test_fds_image(test_two_sides(), true));
        const std::string why =
            "disk save " + save + " is " + r.why + "; not applied, left as it is (move it away to start from the image)";
        // disk_save_judge, the launcher's check, gives the same words that open_save prints, and
        // neither changes the file or the drive.
        EXPECT_FALSE(disk_save_judge(save.c_str(), image.data(), image.size(), false, reason, sizeof reason));
        EXPECT_EQ(reason, why);
        const run_output out = open_save(save.c_str());
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.err, why + "\n");
        EXPECT_EQ(read_file(save), r.file);
        // Generation 0 shows that no side of the loaded drive was replaced.
        EXPECT_EQ(fds_disk_generation(), 0u);
    }
    write_file(save, good);
    EXPECT_TRUE(disk_save_judge(save.c_str(), image.data(), image.size(), false, reason, sizeof reason));
    EXPECT_STREQ(reason, "");
    // A save that does not exist yet is accepted, with an empty reason.
    EXPECT_TRUE(disk_save_judge((d / "none.fdssave").c_str(), image.data(), image.size(), false, reason, sizeof reason))
        << "no save yet is no refusal";
    load(test_fds_image(test_two_sides(), true));
    EXPECT_TRUE(open_save(save.c_str()).ok);
}

TEST(DiskSave, UnreadableFileFails) {
    temp_dir d;
    load(test_fds_image(test_two_sides(), true));
    const std::string folder = d / "a-folder";
    fs::create_directory(folder);
    const run_output r = open_save(folder.c_str());
    EXPECT_FALSE(r.ok);
    // Only the prefix is compared, since the rest comes from the system's error text.
    EXPECT_EQ(r.err.rfind("cannot read disk save " + folder + ": ", 0), 0u) << r.err;
    const auto image = test_fds_image(test_two_sides(), true);
    char reason[1200];
    EXPECT_FALSE(disk_save_judge(folder.c_str(), image.data(), image.size(), false, reason, sizeof reason));
    EXPECT_EQ(std::string(reason) + "\n", r.err);
}

// A changed side is written on the 60th tick in a row with the motor stopped: ticks 100 to 159.
TEST(DiskSave, IdleAndTimeoutTiming) {
    temp_dir d;
    const std::string save = d / "game.fdssave";
    load(test_fds_image(test_two_sides(), true));
    ASSERT_TRUE(open_save(save.c_str()).ok);
    testing::internal::CaptureStdout();
    change_disk(changed_sides(), {0});
    disk_save_tick(100);
    EXPECT_STREQ(disk_save_status(), "UNSAVED");
    for (long f = 101; f < 159; ++f) disk_save_tick(f);
    EXPECT_FALSE(fs::exists(save));
    disk_save_tick(159);  // the 60th frame with the motor stopped
    EXPECT_TRUE(fs::exists(save));
    // Nothing changes after that save, so further idle ticks write nothing.
    for (long f = 160; f < 400; ++f) disk_save_tick(f);
    EXPECT_EQ(disk_save_info()->saves_written, 1u);

    // With the motor running the write waits for the timeout.
    cart.regs.fds.motor_on = 1;
    // The running motor is for the inserted side, side 0, so the change to side 1 cannot be
    // written on idle.
    ASSERT_EQ(fds_inserted_side(), 0);
    change_disk(changed_sides(), {1});
    for (long f = 1000; f < 4599; ++f) disk_save_tick(f);
    EXPECT_EQ(disk_save_info()->saves_written, 1u);
    // The write comes at frame 4600, 3600 ticks after the first at 1000, and is logged as a
    // timeout.
    disk_save_tick(4600);
    EXPECT_EQ(disk_save_info()->saves_written, 2u);
    cart.regs.fds.motor_on = 0;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[cyc disk] f=159 saved 1 changed side to"), std::string::npos) << log;
    EXPECT_NE(log.find("[cyc disk] f=4600 saved 2 changed sides to"), std::string::npos) << log;
    EXPECT_EQ(test_ring_events({"fds.save"}).size(), 2u);
    EXPECT_EQ(test_ring_events({"fds.save"})[1].substr(0, 28), "fds.save saved (timeout) sid");
}

// When a side's bytes return to those of the image it is dropped from the save: after side 0 is
// restored, the file holds one record (byte 35), for side 1 (byte 40).
TEST(DiskSave, RestoredBytesDropTheSide) {
    temp_dir d;
    const std::string save = d / "game.fdssave";
    load(test_fds_image(test_two_sides(), true));
    ASSERT_TRUE(open_save(save.c_str()).ok);
    testing::internal::CaptureStdout();
    change_disk(changed_sides(), {0, 1});
    disk_save_write(DISK_SAVE_EJECT);
    change_disk(test_two_sides(), {0});  // side 0 written back as it was
    disk_save_write(DISK_SAVE_EJECT);
    testing::internal::GetCapturedStdout();
    const auto file = read_file(save);
    EXPECT_EQ(file[35], 1);
    EXPECT_EQ(file[40], 1);
}

// A failed replacement keeps the previous file and is retried after the next
// idle period.
TEST(DiskSave, FailedWriteKeepsThePreviousFileAndIsReportedOnce) {
    temp_dir d;
    const std::string save = d / "game.fdssave";
    const std::string ips = d / "game.ips";
    load(test_fds_image(test_two_sides(), true));
    ASSERT_TRUE(open_save(save.c_str(), nullptr, ips.c_str()).ok);
    testing::internal::CaptureStdout();
    change_disk(changed_sides(), {0});
    ASSERT_TRUE(disk_save_write(DISK_SAVE_EJECT));
    const auto before = read_file(save);

    change_disk(changed_sides(), {1});
    // disk_full fails every write with ENOSPC; put into file_replace_sys, it makes both the save
    // and the IPS export fail.
    struct disk_full {
        static ssize_t write(int, const void*, size_t) {
            errno = ENOSPC;
            return -1;
        }
    };
    file_replace_sys.write = disk_full::write;
    testing::internal::CaptureStderr();
    disk_save_tick(500);
    EXPECT_FALSE(disk_save_write(DISK_SAVE_EJECT));
    EXPECT_STREQ(disk_save_status(), "SAVE FAILED F500");
    EXPECT_EQ(test_ring_events({"fds.save"}).back().substr(0, 24), "fds.save FAILED (eject) ");
    // The idle retry and the exit fail the same way: each is counted, the message is printed once.
    for (long f = 501; f <= 560; ++f) disk_save_tick(f);
    EXPECT_FALSE(disk_save_write(DISK_SAVE_EXIT));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot write disk save " + save + "; previous file retained\ncannot write " + ips + "\n");
    // Three failures: the eject, the idle retry at tick 560, and the exit; the message above was
    // printed once for all of them.
    EXPECT_EQ(disk_save_info()->save_failures, 3u);
    EXPECT_EQ(read_file(save), before);
    // The two entries are the save and the IPS from the first, successful eject.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator{}), 2);  // no temporary left

    // With writes restored, the pending change is saved on the next full idle period, ticks 561 to
    // 620, not sooner.
    file_replace_sys = file_replace_default_ops();
    for (long f = 561; f < 620; ++f) disk_save_tick(f);
    EXPECT_EQ(read_file(save), before);
    disk_save_tick(620);
    EXPECT_NE(read_file(save), before);

    // After a success, a new failure is reported again.
    change_disk(test_two_sides(), {1});
    file_replace_sys.write = disk_full::write;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(disk_save_write(DISK_SAVE_EJECT));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot write disk save " + save + "; previous file retained\ncannot write " + ips + "\n");
    file_replace_sys = file_replace_default_ops();
    // The captured stdout is read to end the capture begun before the failures.
    testing::internal::GetCapturedStdout();
}

namespace {

// Applies a patch with the independent applier and returns the result.
std::vector<uint8_t> apply_ips(const temp_dir& d, const std::vector<uint8_t>& source, const std::string& patch) {
    const std::string src = d / "source.bin", out = d / "patched.bin";
    write_file(src, source);
    // The Python applier runs through std::system; a nonzero exit status fails the check.
    const std::string cmd = std::string(PYTHON_EXE) + " " + FDS_FIXTURES + "/ips_apply.py " + src + " " + patch + " " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_file(out);
}

}  // namespace

// For images with and without a header, the exported patch applied to the original image must give
// exactly the image built from the changed sides.
TEST(DiskSaveIps, ExportMatchesThePlainLayout) {
    for (bool header : {true, false}) {
        SCOPED_TRACE(header);
        temp_dir d;
        const std::string ips = d / "game.ips";
        load(test_fds_image(test_two_sides(), header));
        ASSERT_TRUE(open_save(nullptr, nullptr, ips.c_str()).ok);
        change_disk(changed_sides(), {0, 1});
        ASSERT_TRUE(disk_save_write(DISK_SAVE_EXIT));
        EXPECT_EQ(apply_ips(d, g_image, ips), test_fds_image(changed_sides(), header));
    }
}

TEST(DiskSaveIps, EqualRunBecomesAFillRecord) {
    temp_dir d;
    const std::string ips = d / "game.ips";
    load(test_fds_image(test_two_sides(), true));
    ASSERT_TRUE(open_save(nullptr, nullptr, ips.c_str()).ok);
    // The first file grows to 300 bytes of one value: its size field changes,
    // and its data becomes one run.
    auto sides = test_two_sides();
    sides[0].files[0].data.assign(300, 0x77);
    change_disk(sides, {0});
    ASSERT_TRUE(disk_save_write(DISK_SAVE_EXIT));
    const auto patch = read_file(ips);
    const auto expect = test_fds_image(sides, true);
    EXPECT_EQ(apply_ips(d, g_image, ips), expect);
    // Somewhere in the patch: a fill record of 300 bytes of 0x77.
    const uint8_t fill[] = {0x00, 0x00, 0x01, 0x2C, 0x77};
    EXPECT_NE(std::search(patch.begin(), patch.end(), fill, fill + 5), patch.end());
    // The patch ends with the IPS EOF marker.
    EXPECT_EQ(std::string(patch.end() - 3, patch.end()), "EOF");
}

// A patch exported in one run is imported in the next, which also has a save path: the side is put
// back, loaded_kind is 1, and the side stays unsaved so that the next write creates the save file.
TEST(DiskSaveIps, ImportRoundTrip) {
    temp_dir d;
    const std::string ips = d / "game.ips", save = d / "game.fdssave";
    load(test_fds_image(test_two_sides(), true));
    ASSERT_TRUE(open_save(nullptr, nullptr, ips.c_str()).ok);
    change_disk(changed_sides(), {1});
    ASSERT_TRUE(disk_save_write(DISK_SAVE_EXIT));
    const auto expected = side(1);

    load(test_fds_image(test_two_sides(), true));
    const run_output r = open_save(save.c_str(), ips.c_str());
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.out, "fds: no disk save yet at " + save + "; writes will be saved there\nfds: Mesen save " + ips +
                         ": 1 side from it (written to the disk save at the next save)\n");
    EXPECT_EQ(side(1), expected);
    EXPECT_STREQ(disk_save_status(), "MESEN SAVE LOADED");
    EXPECT_EQ(disk_save_info()->loaded_kind, 1u);
    // The imported side is unsaved until the next save.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(disk_save_write(DISK_SAVE_EXIT));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(save));
}

// The QD and ragged rows are refused on the image before the patch counts, since they share the
// grow patch with a row refused on the patch; ragged is the .fds image plus one byte, 131017
// bytes.
TEST(DiskSaveIps, Refusals) {
    temp_dir d;
    const std::string ips = d / "bad.ips";
    const auto fds = test_fds_image(test_two_sides(), true);
    const auto qd = test_qd_image(test_two_sides());
    auto ragged = fds;
    ragged.push_back(0);
    // A patch that makes the header announce a third side.
    std::vector<uint8_t> grow = {'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x04, 0x00, 0x01, 0x03};
    grow.insert(grow.end(), {'E', 'O', 'F'});
    std::vector<uint8_t> no_eof = {'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x10, 0x00, 0x01, 0x55};
    std::vector<uint8_t> past_end = {'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x10, 0x00, 0x09, 0x55, 'E', 'O', 'F'};
    std::vector<uint8_t> truncating = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F', 0x00, 0x00, 0x10};

    struct row {
        const char* name;
        const std::vector<uint8_t>* image;
        std::vector<uint8_t> patch;
        std::string err;
    } rows[] = {
        {"QD image", &qd, grow, "--fds-export-ips / --fds-import-ips: Mesen 0.9.9 has no .qd saves\n"},
        {"not whole sides", &ragged, grow,
         "--fds-export-ips / --fds-import-ips: the image is not a whole number of sides (131017 bytes)\n"},
        {"side count changes", &fds, grow, ips + " is not a Mesen disk save for this image\n"},
        {"no EOF", &fds, no_eof, ips + " is not a Mesen disk save for this image\n"},
        {"record past the end", &fds, past_end, ips + " is not a Mesen disk save for this image\n"},
        {"truncated below the patch", &fds, truncating, ips + " is not a Mesen disk save for this image\n"},
        {"not a patch", &fds, {'N', 'O', 'P', 'E', '!', 'E', 'O', 'F'}, ips + " is not a Mesen disk save for this image\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(ips, r.patch);
        load(*r.image);
        const run_output out = open_save(nullptr, ips.c_str());
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.err, r.err);
    }
    // A patch file that does not exist fails the open with its own message.
    const std::string missing = d / "missing.ips";
    load(fds);
    const run_output out = open_save(nullptr, missing.c_str());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.err, "cannot read " + missing + "\n");
}
