// Saves under kill -9: the program is killed again and again while it writes
// each kind of save and around that moment. Every kill must leave the previous or
// the new file whole, and the next start must clear the temporaries that
// killed writers left.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Kills per save kind; even-numbered ones wait for a temporary, odd ones for a point in time.
constexpr int KILLS_PER_KIND = 20;

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A missing file reads as "(missing)", which the test rules out after a clean run.
    if (!f) return "(missing)";
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Splits the command on whitespace without quoting, so no path in it may hold a space; argv[0]
// must be a path, as execv does no PATH search.
pid_t spawn(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Flushed first so the child doesn't inherit and print the parent's buffered output.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        // The child never sees TARVOLINE_FDS_HLE, whatever the test's environment holds.
        unsetenv("TARVOLINE_FDS_HLE");
        execv(argv[0], argv.data());
        // _exit, not exit, if exec fails, so the forked copy runs none of the test process's exit
        // handlers.
        _exit(127);
    }
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal, as every killed run is, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns once the nth file with ".tmp" in its name was created in the
// watched folder, or when the time is up.
void wait_for_temporary(int watch, int nth, double limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(limit_ms);
    // Aligned so each event header read from the buffer is aligned.
    alignas(inotify_event) char buffer[4096];
    for (int seen = 0; seen < nth;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{watch, POLLIN, 0};
        // Gives up once the deadline has passed or poll times out or fails.
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return;
        const ssize_t n = read(watch, buffer, sizeof buffer);
        // Events vary in length: a header plus len bytes of name; an event with zero len has no
        // name.
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len && std::strstr(e->name, ".tmp")) seen += 1;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

struct save_kind {
    const char* name;
    std::string command;               // "{dir}" stands for the scratch folder
    std::vector<std::string> targets;  // the files it saves, in the scratch folder
    std::string previous;              // their content before the run; empty: what a first run wrote
};

void PrintTo(const save_kind& kind, std::ostream* out) { *out << kind.name; }

struct KillDuringSave : testing::TestWithParam<save_kind> {
    fs::path dir;
    void SetUp() override {
        // One folder per process and kind, so concurrent runs of the suite don't share files.
        dir = fs::path(TARVOLINE_TEST_BIN) / ("kill_" + std::to_string(getpid()) + "_" + GetParam().name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string command() const {
        std::string c = GetParam().command;
        // Replaces every {dir}; 5 is its length.
        for (size_t at; (at = c.find("{dir}")) != std::string::npos;) c.replace(at, 5, dir.string());
        return c;
    }
    std::vector<std::string> contents() const {
        std::vector<std::string> out;
        for (const std::string& t : GetParam().targets) out.push_back(slurp((dir / t).string()));
        return out;
    }
    void put(const std::vector<std::string>& contents) const {
        for (size_t i = 0; i < contents.size(); ++i) spit((dir / GetParam().targets[i]).string(), contents[i]);
    }
    int temporaries() const {
        int n = 0;
        // Any entry with .tmp anywhere in its name counts.
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".tmp") != std::string::npos;
        return n;
    }
};

TEST_P(KillDuringSave, LeavesThePreviousOrTheNewFileAndTheNextStartClearsTemporaries) {
    const save_kind& kind = GetParam();
    // Only the disk kind's command reads this, through --input.
    spit((dir / "press_a.txt").string(), "60 A\n65 -\n");
    std::vector<std::string> previous(kind.targets.size(), kind.previous);
    if (kind.previous.empty()) {
        ASSERT_EQ(finish(spawn(command())), 0);
        previous = contents();
    }
    put(previous);
    const auto start = std::chrono::steady_clock::now();
    // A clean, timed run from the previous content; what it writes is the new content each kill
    // may leave.
    ASSERT_EQ(finish(spawn(command())), 0);
    const double run_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> next = contents();
    for (size_t i = 0; i < next.size(); ++i) ASSERT_NE(next[i], "(missing)") << kind.targets[i];

    // Every other kill lands the moment a save's temporary appears (mid-write,
    // taking each save in turn); the rest are swept over the run's last third.
    int caught_writing = 0;
    for (int k = 0; k < KILLS_PER_KIND; ++k) {
        put(previous);
        const int before = temporaries();
        // A fresh watch per kill, so only this run's creations count toward the nth temporary.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
        const pid_t pid = spawn(command());
        if (k % 2 == 0) {
            // Cycles over the targets: with two, k = 0 waits for the first temporary, k = 2 for
            // the second, k = 4 for the first again; the limit is three clean runs plus a second.
            wait_for_temporary(watch, 1 + (k / 2) % int(kind.targets.size()), 3 * run_ms + 1000);
        } else {
            // From 0.7175 of the clean run's time at k = 1 to 1.0325 at k = 19, so the last kills
            // land just after a clean run would have finished.
            const double when = run_ms * (0.7 + 0.35 * k / KILLS_PER_KIND);
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(when));
        }
        // SIGKILL can't be caught, so the program gets no chance to tidy up its writes.
        kill(pid, SIGKILL);
        finish(pid);
        close(watch);
        // A kill counts as caught mid-write when it left more temporaries than the folder had
        // before.
        caught_writing += temporaries() > before;
        const std::vector<std::string> now = contents();
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_TRUE(now[i] == previous[i] || now[i] == next[i]) << kind.targets[i] << " after kill " << k;
    }
    std::printf("%s: %d of %d kills left a temporary (a run takes %.0f ms)\n", kind.name, caught_writing,
                KILLS_PER_KIND, run_ms);

    // A last clean start must write the same files and remove every temporary, including those the
    // kills left.
    put(previous);
    ASSERT_EQ(finish(spawn(command())), 0);
    EXPECT_EQ(contents(), next);
    EXPECT_EQ(temporaries(), 0);
}

const std::string ROM = RUNNER_BUSY_ROM;
const std::string DISK = std::string(FDS_TEST_BIN) + "/fds_game.fds";

// Each kind's name is its test name; battery and state start from set content, the logs and disk
// saves from a first run's output.
INSTANTIATE_TEST_SUITE_P(
    EachSave, KillDuringSave,
    testing::Values(
        save_kind{"battery", TARVOLINE_EXE " " + ROM + " --frames 30 --save-file {dir}/game.sav", {"game.sav"},
                  std::string(8192, 'Z')},
        save_kind{"state", TARVOLINE_EXE " " + ROM + " --frames 30 --save-state 25:{dir}/game.st", {"game.st"},
                  "an earlier state"},
        save_kind{"seed_logs", TARVOLINE_EXE " " + ROM + " --interp-only --frames 30 --miss-log {dir}/miss.log "
                                                       "--capture-log {dir}/capture.log",
                  {"miss.log", "capture.log"}, ""},
        save_kind{"disk", TARVOLINE_FDS_EXE " " + DISK + " --frames 160 --input {dir}/press_a.txt --save-file "
                                                         "{dir}/game.fdssave --fds-export-ips {dir}/game.ips",
                  {"game.fdssave", "game.ips"}, ""}),
    [](const testing::TestParamInfo<save_kind>& kind) { return std::string(kind.param.name); });

}  // namespace
