/*
 * Tests the platform layer: finding the executable's folder, folding paths and deciding whether
 * two names reach one file, reading whole files only when they are regular and within a size cap,
 * the tick clock and sleep, and atomic replacement that keeps a file's mode. Most tests build
 * their files, folders, links or a FIFO under a scratch folder from test_scratch_dir and check
 * each helper against what the filesystem reports. One test changes the working folder and sets it
 * back before its final check.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/platform_paths.h"
#include "platform/platform_time.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

TEST(PlatformPaths, ExeDirHoldsTheRunningTest) {
    std::string dir = platform_exe_dir();
    ASSERT_FALSE(dir.empty());
    // The test binary is named platform_test, so the reported folder must hold it.
    EXPECT_TRUE(fs::exists(fs::path(dir) / "platform_test"));
}

TEST(PlatformPaths, FullPathFoldsDotsAndNeedsNoFile) {
    const fs::path tmp = test_scratch_dir("paths");
    fs::create_directories(tmp / "a");
    // The root is canonicalised so that a linked temporary folder does not make the expected and
    // returned paths differ.
    std::string root = fs::canonical(tmp).string();
    // The cases cover "." and ".." segments, repeated slashes, a ".." under a folder that does not
    // exist, and a trailing slash that is dropped.
    struct Case { std::string in, want; } cases[] = {
        {root + "/a/../a/./new.sav", root + "/a/new.sav"},
        {root + "//a///new.sav", root + "/a/new.sav"},
        {root + "/missing/dir/../x.fds", root + "/missing/x.fds"},
        {root + "/a/", root + "/a"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(platform_full_path(c.in, &out)) << c.in;
        EXPECT_EQ(out, c.want) << c.in;
    }
    std::string empty;
    // An empty path is rejected instead of resolving to the working folder.
    EXPECT_FALSE(platform_full_path("", &empty));
}

TEST(PlatformPaths, RelativePathsResolveAgainstTheWorkingFolder) {
    const fs::path tmp = test_scratch_dir("paths_rel");
    fs::create_directories(tmp);
    fs::path old = fs::current_path();
    fs::current_path(tmp);
    std::string out;
    ASSERT_TRUE(platform_full_path("game.fds", &out));
    fs::current_path(old);
    // The result is compared with the canonical scratch folder, since resolution goes through the
    // real working folder.
    EXPECT_EQ(out, fs::canonical(tmp).string() + "/game.fds");
}

TEST(PlatformPaths, SameFileThroughLinksAndLetterCase) {
    const fs::path tmp = test_scratch_dir("same");
    fs::create_directories(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    const std::string r = (tmp / "real").string(), l = (tmp / "link").string();
    EXPECT_TRUE(platform_same_file(r + "/game.fds", l + "/game.fds"));  // the save need not exist yet
    // Names differing only in letter case are expected to count as one file.
    EXPECT_TRUE(platform_same_file(r + "/Game.FDS", r + "/game.fds"));
    EXPECT_FALSE(platform_same_file(r + "/game.fds", r + "/game.sav"));
    std::ofstream(r + "/config.ini") << "x";
    // A hard link gives a second name with no shared folder, so only file identity can match the
    // two.
    fs::create_hard_link(r + "/config.ini", tmp / "other.ini");   // another name, the same file
    EXPECT_TRUE(platform_same_file(r + "/config.ini", (tmp / "other.ini").string()));
}

TEST(FileRead, OnlyRegularFilesWithinTheCapAndNothingWaitsOnAPipe) {
    const fs::path tmp = test_scratch_dir("file_read");
    std::ofstream(tmp / "ten") << "0123456789";
    fs::create_directory(tmp / "folder");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    struct row {
        std::string path;
        file_read_status status;
    };
    const row rows[] = {
        {(tmp / "ten").string(), FILE_READ_OK},
        {(tmp / "missing").string(), FILE_READ_MISSING},
        {(tmp / "folder").string(), FILE_READ_NOT_REGULAR},
        {(tmp / "fifo").string(), FILE_READ_NOT_REGULAR},   // no writer: a blocking open would never return
        {"/dev/zero", FILE_READ_NOT_REGULAR},
    };
    alarm(20);   // a reader stuck in open ends the test instead of hanging it
    for (const row& r : rows) {
        size_t size = 0;
        file_read_result result;
        uint8_t* bytes = file_read_whole(r.path.c_str(), 64, &size, &result);
        EXPECT_EQ(result.status, r.status) << r.path;
        EXPECT_EQ(bytes != nullptr, r.status == FILE_READ_OK) << r.path;
        if (bytes) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "0123456789");
        }
        std::free(bytes);
    }
    size_t size = 0;
    file_read_result result;
    // A cap of 9 below the 10-byte file yields null with FILE_READ_TOO_LARGE.
    EXPECT_EQ(file_read_whole((tmp / "ten").c_str(), 9, &size, &result), nullptr);
    EXPECT_EQ(result.status, FILE_READ_TOO_LARGE);
    // file_open_regular applies the same regular-file and size checks but hands back an open
    // stream.
    FILE* file = file_open_regular((tmp / "ten").c_str(), "r", 64, &result);
    ASSERT_NE(file, nullptr);
    char line[16] = "";
    EXPECT_NE(std::fgets(line, sizeof line, file), nullptr);   // reads block as usual once open
    EXPECT_STREQ(line, "0123456789");
    std::fclose(file);
    // Cancelling the alarm keeps it from firing during later tests.
    alarm(0);
}

TEST(PlatformTime, ClockIsMonotonicAndSleepWaits) {
    uint64_t t0 = platform_ticks();
    platform_sleep_ms(20);
    uint64_t t1 = platform_ticks();
    // Twenty milliseconds in ticks, multiplied before dividing so slow clocks do not round to
    // zero: at 1,000,000 ticks per second the gap must be at least 20,000.
    EXPECT_GE(t1 - t0, 20 * platform_ticks_per_second() / 1000);
    EXPECT_GT(platform_seconds(), 0.0);
}

TEST(FileReplace, ReplacedFileKeepsItsMode) {
    const fs::path tmp = test_scratch_dir("replace_mode");
    const struct {
        int before;   // -1: no file yet
        int after;
    } cases[] = {{0644, 0644}, {0640, 0640}, {0600, 0600}, {0755, 0755}, {-1, 0600}};
    for (const auto& c : cases) {
        // The name carries the starting mode in decimal: 0644 gives "f420" and the no-file case
        // gives "f-1", so every case has its own file.
        const std::string path = (tmp / ("f" + std::to_string(c.before))).string();
        // Removing first keeps a file from an earlier run from supplying a mode.
        fs::remove(path);
        if (c.before >= 0) {
            ASSERT_TRUE(file_replace_atomic(path.c_str(), "old", 3));
            ASSERT_EQ(::chmod(path.c_str(), mode_t(c.before)), 0);
        }
        ASSERT_TRUE(file_replace_atomic(path.c_str(), "new", 3));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits.
        EXPECT_EQ(int(st.st_mode & 07777), c.after) << std::oct << c.before;
    }
}
