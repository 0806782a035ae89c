// mod_test_files.h - a scratch folder inside the test build tree, removed when
// the test ends, and small file writers for manifests and packages.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class ModScratch {
public:
    ModScratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // The pid keeps a case apart from the same case in the program's whole run.
        root_ = std::filesystem::path(TARVOLINE_TEST_BIN) / "scratch" / (name + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~ModScratch() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ModScratch(const ModScratch&) = delete;
    ModScratch& operator=(const ModScratch&) = delete;

    const std::filesystem::path& root() const { return root_; }

    std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string read(const std::filesystem::path& relative) const {
        std::ifstream file(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

private:
    std::filesystem::path root_;
};
