// test_dir.h - scratch folders for tests, inside the test's own build folder
// (TARVOLINE_TEST_BIN) so that a run leaves nothing outside the build tree.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A fresh, empty folder "<build folder>/scratch/<prefix>_<pid>_<n>". Every
// folder made this way is removed with its contents when the process exits.
inline std::string test_scratch_dir(const char* prefix) {
    struct made_folders {
        std::vector<std::filesystem::path> paths;
        ~made_folders() {
            std::error_code ec;
            for (const std::filesystem::path& p : paths) std::filesystem::remove_all(p, ec);
        }
    };
    static made_folders made;
    static int serial;
    const std::filesystem::path path = std::filesystem::path(TARVOLINE_TEST_BIN) / "scratch" /
                                       (std::string(prefix) + "_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path);
    made.paths.push_back(path);
    return path.string();
}
