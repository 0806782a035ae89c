/*
 * Helpers for the native tests: scratch_dir makes a temporary folder that is deleted with the
 * object, and run executes a program inside it, capturing its output. slurp reads whole files, and
 * miss_log_starts collects (chunk, address) pairs from miss logs.
 */
#include "tests/native/native_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

scratch_dir::scratch_dir() {
    char tmpl[] = "/tmp/native_run_XXXXXX";
    path = mkdtemp(tmpl);
}

scratch_dir::~scratch_dir() { std::filesystem::remove_all(path); }

std::string scratch_dir::write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name) << text;
    return (path / name).string();
}

run_result scratch_dir::run(const std::string& exe, const std::string& args) const {
    const std::string out = *this / "stdout.txt", err = *this / "stderr.txt";
    // The cd makes relative output names in args land in the folder; TARVOLINE_FDS_HLE is removed
    // from the child's environment.
    const std::string cmd = "cd " + path.string() + " && env -u TARVOLINE_FDS_HLE " + exe + " " + args + " >" + out +
                            " 2>" + err;
    const int status = std::system(cmd.c_str());
    // The exit code, or -1 when the program did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::set<std::pair<unsigned, unsigned>> miss_log_starts(const std::string& path) {
    std::set<std::pair<unsigned, unsigned>> starts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned chunk = 0, address = 0;
        // Lines that do not match "4k:<hex>:<hex>" are skipped; the set keeps each pair only once.
        if (std::sscanf(line.c_str(), "4k:%x:%x", &chunk, &address) == 2) starts.insert({chunk, address});
    }
    return starts;
}
