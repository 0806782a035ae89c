// Battery regions and battery-save files, with failures injected into the
// atomic replacement at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file_replace.h"
#include "runner/cyc/machine/bandai_eeprom.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/rom_image.h"
#include "runner/cyc/runner/battery.h"
#include "tests/machine/i2c_master.h"
#include "tests/support/test_dir.h"

namespace {

std::string temp_dir() { return test_scratch_dir("runner_battery"); }

std::string read_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    // The marker "(missing)" lets tests compare a removed file like any other content.
    if (!f) return "(missing)";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    return names;
}

// A cartridge block with 8 KB of battery PRG RAM behind 8 KB of volatile RAM.
void nrom_with_nvram() {
    // The whole global cart is reset first so nothing set by an earlier test carries over.
    cart = cart_state{};
    cart.mapper = 0;
    // The volatile 8 KB come first in prg_ram; SizesByBoard shows the battery region starting at
    // prg_ram + 8192.
    cart.header.prg_ram_size = 8192;
    cart.header.prg_nvram_size = 8192;
    cart.header.battery = 1;
}

// Pairs one step of the replacement, named for the trace, with the function that swaps the
// matching entry of file_replace_sys to make that step fail.
struct injected {
    const char* step;
    void (*install)();
};

struct FileReplace : testing::Test {
    // Tests swap entries of the global file_replace_sys. Restoring the defaults here keeps a
    // failed assertion from leaving a broken write path for the next test.
    void TearDown() override { file_replace_sys = file_replace_default_ops(); }
};

TEST_F(FileReplace, WritesAndReplaces) {
    const std::string dir = temp_dir();
    const std::string target = dir + "/game.sav";
    write_file(target, "old");
    ASSERT_TRUE(file_replace_atomic(target.c_str(), "new bytes", 9));
    EXPECT_EQ(read_file(target), "new bytes");
    // A single entry shows the temporary was renamed onto the target rather than left beside it.
    EXPECT_EQ(folder_entries(dir).size(), 1u);
}

TEST_F(FileReplace, EveryInjectedFailureKeepsThePreviousFileAndNoTemporary) {
    const injected failures[] = {
        {"create", [] { file_replace_sys.open_exclusive = [](const char*) { errno = EACCES; return -1; }; }},
        {"short write", [] { file_replace_sys.write = [](int, const void*, size_t) -> ssize_t { return 0; }; }},
        {"write error", [] { file_replace_sys.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; }; }},
        {"half write then full disk",
         [] {
             // Writes half the bytes and then fails every later call, so a writer that loops on
             // short writes meets the full disk on its second call. first is static, so only the
             // very first call in the process writes.
             file_replace_sys.write = [](int fd, const void* data, size_t length) -> ssize_t {
                 static bool first = true;
                 if (first) {
                     first = false;
                     return ::write(fd, data, length / 2);
                 }
                 errno = ENOSPC;
                 return -1;
             };
         }},
        {"fsync", [] { file_replace_sys.fsync = [](int) { errno = EIO; return -1; }; }},
        {"close", [] { file_replace_sys.close = [](int fd) { ::close(fd); errno = EIO; return -1; }; }},
        {"rename", [] { file_replace_sys.rename = [](const char*, const char*) { errno = EXDEV; return -1; }; }},
    };
    for (const injected& f : failures) {
        SCOPED_TRACE(f.step);
        const std::string dir = temp_dir();
        const std::string target = dir + "/game.sav";
        write_file(target, "previous save");
        // Defaults go back before each install, so only the one named step fails.
        file_replace_sys = file_replace_default_ops();
        f.install();
        EXPECT_FALSE(file_replace_atomic(target.c_str(), "replacement that must not land", 30));
        // Restored before checking, so reading the file and listing the folder use the real calls.
        file_replace_sys = file_replace_default_ops();
        EXPECT_EQ(read_file(target), "previous save");
        // The folder must hold only the target: whatever step failed, the temporary is gone.
        EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"game.sav"});
    }
}

TEST_F(FileReplace, StaleTemporariesTakeTheNextTryNumber) {
    const std::string dir = temp_dir();
    const std::string target = dir + "/game.sav";
    for (int i = 0; i < 3; ++i)
        write_file(target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(i), "stale");
    ASSERT_TRUE(file_replace_atomic(target.c_str(), "data", 4));
    EXPECT_EQ(read_file(target), "data");
    EXPECT_EQ(read_file(target + ".tmp-" + std::to_string(getpid()) + "-0"), "stale");  // never touched
    // After the rename, the try-3 name is free again. Filling 3 to 99 leaves all hundred try
    // numbers 0 to 99 taken.
    for (int i = 3; i < 100; ++i)
        write_file(target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(i), "stale");
    EXPECT_FALSE(file_replace_atomic(target.c_str(), "more", 4));  // a hundredth clash fails
    EXPECT_EQ(read_file(target), "data");
}

// What a writer killed mid-save left is removed at the next start; anything
// else, however similar its name, stays.
TEST_F(FileReplace, SweepRemovesOnlyOurTemporariesWhoseWriterIsGone) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);  // a process id that is surely gone
    // getppid names a process still running during the test, which gives temporaries whose writer
    // is alive.
    const std::string gone = std::to_string(child), alive = std::to_string(getppid());
    const std::string dir = temp_dir();
    const std::string target = dir + "/game.sav";
    // This process's own pid also counts as gone, so its try 7 is removed along with the two files
    // of the reaped child.
    const std::vector<std::string> stale = {
        "game.sav.tmp-" + gone + "-0", "game.sav.tmp-" + gone + "-99", "game.sav.tmp-" + std::to_string(getpid()) + "-7"};
    const std::vector<std::string> foreign = {
        "game.sav",                        // the save itself
        "game.sav.tmp-" + alive + "-0",    // its writer is still running
        "game.sav.tmp-" + gone + "-100",   // try numbers end at 99
        "game.sav.tmp-" + gone + "-0x",    "game.sav.tmp-" + gone, "game.sav.tmp-0-1", "game.sav.tmp-x-1",
        "game.sav.tmpfile",                "game.sav.tmp",  // the plain name only beside save states
        "other.sav.tmp-" + gone + "-0",    "game.sa.tmp-" + gone + "-0", "notes.txt",
    };
    for (const std::string& name : stale) write_file(dir + "/" + name, "stale");
    for (const std::string& name : foreign) write_file(dir + "/" + name, "keep");
    // Matching names that are a folder or a symlink are kept; the count of 3 below shows neither
    // is removed.
    ASSERT_EQ(mkdir((dir + "/game.sav.tmp-" + gone + "-1").c_str(), 0700), 0);  // a folder is never removed
    ASSERT_EQ(symlink("notes.txt", (dir + "/game.sav.tmp-" + gone + "-2").c_str()), 0);

    // The return value is the number of files removed: the child's tries 0 and 99 plus this
    // process's try 7.
    EXPECT_EQ(file_replace_sweep(target.c_str(), false), 3);
    std::vector<std::string> expected = foreign;
    expected.push_back("game.sav.tmp-" + gone + "-1");
    expected.push_back("game.sav.tmp-" + gone + "-2");
    std::vector<std::string> left = folder_entries(dir);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    for (const std::string& name : foreign) EXPECT_EQ(read_file(dir + "/" + name), "keep") << name;

    // Beside a save state the older plain name is ours too.
    EXPECT_EQ(file_replace_sweep(target.c_str(), true), 1);
    // Only the exact plain name goes; game.sav.tmpfile stays.
    EXPECT_EQ(read_file(dir + "/game.sav.tmp"), "(missing)");
    EXPECT_EQ(read_file(dir + "/game.sav.tmpfile"), "keep");
}

TEST(BatteryRegions, SizesByBoard) {
    // 8 KB of NVRAM gives region 0 its 8192 bytes, and this board has no region 1.
    nrom_with_nvram();
    EXPECT_EQ(machine_battery_size(0), 8192u);
    EXPECT_EQ(machine_battery_size(1), 0u);
    EXPECT_EQ(cart_battery_region(0).data[0], cart.prg_ram + 8192);

    cart.header.prg_nvram_size = 0;  // battery flag without NVRAM size
    EXPECT_EQ(machine_battery_size(0), 0u);

    // These mappers add their own bytes after the NVRAM: 8192 + 1024 for mapper 5 and 8192 + 128
    // for mapper 19.
    cart.mapper = 5;
    cart.header.prg_nvram_size = 8192;
    EXPECT_EQ(machine_battery_size(0), 8192u + 1024u);
    cart.mapper = 19;
    EXPECT_EQ(machine_battery_size(0), 8192u + 128u);

    cart = cart_state{};
    // With mapper 157 the sizes come from the two EEPROMs alone, and crossed: region 0 takes
    // eeprom[1] (128 bytes) and region 1 takes eeprom[0] (256).
    cart.mapper = 157;
    cart.eeprom[0].size = 256;
    cart.eeprom[1].size = 128;
    EXPECT_EQ(machine_battery_size(0), 128u);
    EXPECT_EQ(machine_battery_size(1), 256u);
    EXPECT_EQ(machine_battery_size(2), 0u);
}

TEST(BatteryRegions, ReadAndWriteNeedTheExactSize) {
    nrom_with_nvram();
    std::vector<uint8_t> buf(8192, 0x5A);
    // A buffer one byte short is refused, and not one byte is copied.
    EXPECT_FALSE(machine_battery_write(0, buf.data(), 8191));
    EXPECT_EQ(cart.prg_ram[8192], 0);
    EXPECT_TRUE(machine_battery_write(0, buf.data(), 8192));
    EXPECT_EQ(cart.prg_ram[8192], 0x5A);
    EXPECT_EQ(cart.prg_ram[0], 0);  // volatile RAM untouched
}

TEST(BatterySaves, LoadRefusesWrongSizesAndAcceptsAMissingFile) {
    nrom_with_nvram();
    const std::string dir = temp_dir();
    const std::string path = dir + "/b.sav";
    // Both a missing file and no path at all leave memory as it is and count as success.
    EXPECT_TRUE(battery_save_load(path.c_str(), 0));  // missing: fresh memory
    EXPECT_TRUE(battery_save_load(nullptr, 0));
    write_file(path, std::string(8193, '\x11'));
    testing::internal::CaptureStderr();
    // 8193 bytes are refused with a message, and the battery bytes stay zero.
    EXPECT_FALSE(battery_save_load(path.c_str(), 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid save " + path + ": expected exactly 8192 bytes\n");
    EXPECT_EQ(cart.prg_ram[8192], 0);
    write_file(path, std::string(8192, '\x22'));
    EXPECT_TRUE(battery_save_load(path.c_str(), 0));
    // Checks the last of the 8192 battery bytes, at prg_ram offset 16383.
    EXPECT_EQ(cart.prg_ram[8192 + 8191], 0x22);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(battery_save_load(path.c_str(), 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "save region 1 has no nonvolatile storage\n");
}

TEST(BatterySaves, StoreFailureKeepsThePreviousFile) {
    nrom_with_nvram();
    const std::string dir = temp_dir();
    const std::string path = dir + "/b.sav";
    write_file(path, "old");
    // Only fsync fails, after the temporary already holds all the bytes; the target must still
    // keep its old content.
    file_replace_sys.fsync = [](int) { errno = EIO; return -1; };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(battery_save_store(path.c_str(), 0));
    // A plain TEST has no TearDown, so the default ops are restored by hand before the second
    // store.
    file_replace_sys = file_replace_default_ops();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write save " + path + "; previous file retained\n");
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"b.sav"});
    // With the real calls back, the store writes the whole 8192-byte region.
    EXPECT_TRUE(battery_save_store(path.c_str(), 0));
    EXPECT_EQ(read_file(path).size(), 8192u);
}


// At exit a region that cannot be stored costs only itself: the other region
// is still written and each failure has its own line.
TEST(BatterySaves, ExitStoresEachRegionWhateverBecameOfTheOther) {
    cart = cart_state{};
    cart.mapper = 157;   // region 0 the cartridge's EEPROM, region 1 the Datach unit's
    cart.eeprom[0].size = 256;
    cart.eeprom[1].size = 128;
    const std::string dir = temp_dir();
    // A path inside a folder that does not exist, so storing to it fails while the other path can
    // succeed.
    const std::string unwritable = dir + "/no-such-folder/x.sav";
    const struct {
        std::string paths[2];
        int stored_region;
        uint64_t stored_size;
    } cases[] = {
        {{unwritable, dir + "/unit.sav"}, 1, 256},
        {{dir + "/cart.sav", unwritable}, 0, 128},
    };
    for (const auto& c : cases) {
        const char* paths[2] = {c.paths[0].c_str(), c.paths[1].c_str()};
        testing::internal::CaptureStderr();
        // Returns false when any region fails, but the other region is still written.
        EXPECT_FALSE(battery_saves_store(paths));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write save " + unwritable + "; previous file retained\n");
        EXPECT_EQ(read_file(c.paths[c.stored_region]).size(), c.stored_size) << c.paths[c.stored_region];
    }
    const char* none[2] = {nullptr, nullptr};
    // A null path skips its region, so storing with no paths at all counts as success.
    EXPECT_TRUE(battery_saves_store(none));
    cart = cart_state{};
    // Removes the scratch folder together with the saves written into it.
    std::system(("rm -rf " + dir).c_str());
}

// What a game writes into the Datach's two EEPROMs over their shared lines
// comes back after a save, a fresh load of the image and a reload.
TEST(BatterySaves, DatachEepromsWrittenByTheGameSurviveSaveAndReload) {
    cart = cart_state{};
    cart.mapper = 157;
    eeprom_reset(&cart.eeprom[0], 256);
    eeprom_reset(&cart.eeprom[1], 128);
    // Commits any write each EEPROM has pending, at the time its write cycle ends, so the bytes
    // are in place before the next transaction and before the save.
    auto settle = [](uint64_t now) {
        eeprom_commit_write(&cart.eeprom[0], now + EEPROM_WRITE_CYCLES);
        eeprom_commit_write(&cart.eeprom[1], now + EEPROM_WRITE_CYCLES);
    };
    // The unit's master sends a start, then 0xA0, 0x80 and the data 0x4D, then a stop.
    i2c_master unit = datach_master(true);
    unit.start();
    ASSERT_TRUE(unit.write_byte(0xA0));
    ASSERT_TRUE(unit.write_byte(0x80));
    ASSERT_TRUE(unit.write_byte(0x4D));
    unit.stop();
    settle(unit.now);
    i2c_master game = datach_master(false);
    // The game's master starts at the unit's time, so both transactions lie on one timeline.
    game.now = unit.now;
    game.start();
    // 0x21 shifted left leaves the low bit 0, the write bit, and 0xB7 follows as the data.
    ASSERT_TRUE(game.write_byte(0x21 << 1));
    ASSERT_TRUE(game.write_byte(0xB7));
    game.stop();
    settle(game.now);

    const std::string dir = temp_dir();
    const std::string cart_path = dir + "/cart.sav", unit_path = dir + "/unit.sav";
    const char* paths[2] = {cart_path.c_str(), unit_path.c_str()};
    ASSERT_TRUE(battery_saves_store(paths));
    // The unit's write went to region 1's 256-byte file and the game's to region 0's 128-byte
    // file.
    EXPECT_EQ(read_file(unit_path).size(), 256u);
    EXPECT_EQ(read_file(cart_path).size(), 128u);

    eeprom_reset(&cart.eeprom[0], 256);  // as a fresh load of the image leaves them
    eeprom_reset(&cart.eeprom[1], 128);
    ASSERT_TRUE(battery_save_load(cart_path.c_str(), 0));
    ASSERT_TRUE(battery_save_load(unit_path.c_str(), 1));
    unit = datach_master(true);
    unit.start();
    ASSERT_TRUE(unit.write_byte(0xA0));
    ASSERT_TRUE(unit.write_byte(0x80));
    // A repeated start with 0xA1, the read form of 0xA0, reads back from the position that 0xA0
    // 0x80 set just before.
    unit.start();
    ASSERT_TRUE(unit.write_byte(0xA1));
    EXPECT_EQ(unit.read_byte(false), 0x4D);
    unit.stop();
    game = datach_master(false);
    game.now = unit.now;
    game.start();
    // The same first byte with the read bit set; the byte read must be the 0xB7 written before the
    // save.
    ASSERT_TRUE(game.write_byte(0x21 << 1 | 1));
    EXPECT_EQ(game.read_byte(false), 0xB7);
    game.stop();

    cart = cart_state{};
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
