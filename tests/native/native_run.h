// native_run.h - running a built program in a scratch folder and reading the
// files it writes, for the end-to-end native tests.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>

struct run_result {
    int code;
    std::string out, err;
};

struct scratch_dir {
    std::filesystem::path path;
    scratch_dir();
    ~scratch_dir();
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::string write(const std::string& name, const std::string& text) const;
    run_result run(const std::string& exe, const std::string& args) const;
};

std::string slurp(const std::string& path);
bool has(const std::string& text, const std::string& part);
// The (chunk, address) pairs of a miss log's "4k:" lines.
std::set<std::pair<unsigned, unsigned>> miss_log_starts(const std::string& path);
