// Runner benchmark: the headless program loop, timed in CPU seconds from the
// command line to the end-of-run report.
#include "tools/bench/bench_runner.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform_time.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "runner/cyc/runner/runner_startup.h"

namespace {

// NTSC frames per second; a result divided by it gives the real-time factor. For example, 300
// frames/s is about 4.99x.
constexpr double kNtscFramesPerSecond = 60.0988;
constexpr const char* kBusyFrames = "3000";

// Args are taken by value so each a.data() gives a writable char* that stays valid until
// runner_main returns. The program name goes first, as argv[0].
void bench_run(const char* label, std::vector<std::string> args) {
    args.insert(args.begin(), "tarvoline");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // Pending bench output is written out before the runner starts, so it comes out ahead of
    // anything the runner prints.
    std::fflush(stdout);
    const double begin = platform_cpu_seconds();
    const int rc = runner_main(int(argv.size()), argv.data());
    const double seconds = platform_cpu_seconds() - begin;
    // Only return code 2 counts as a failed start; any other code is still timed and reported.
    if (rc == 2) {
        std::fprintf(stderr, "bench_runner: %s did not start\n", label);
        return;
    }
    // The frame count comes from frame_counter after the run. A zero time prints 0 instead of
    // dividing by zero.
    const double fps = seconds > 0 ? double(frame_counter) / seconds : 0;
    std::printf("runner %-16s %8.1f frames/s  %6.2fx real time  (%u frames in %.3f CPU s, headless, rendering on)\n",
                label, fps, fps / kNtscFramesPerSecond, frame_counter, seconds);
}

// An input script of disk events whose frames run backwards, the order that
// costs most when each event is slotted into the list on its own.
void bench_disk_script(int events) {
    // mkstemp replaces the XXXXXX in place, so the path must be a writable array.
    char path[] = "/tmp/tarvoline_bench_disk_XXXXXX";
    const int fd = mkstemp(path);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!file) {
        std::fprintf(stderr, "bench_runner: cannot write a script in /tmp\n");
        return;
    }
    // Frames run from events down to 1, with sides cycling 3,2,1,0. For 20000 events the first
    // line is "20000 DISK_INSERT 0".
    for (int i = events; i > 0; --i) std::fprintf(file, "%d DISK_INSERT %d\n", i, i % 4);
    std::fclose(file);
    input_script_free();
    const double begin = platform_cpu_seconds();
    const bool ok = input_script_read(path);
    const double seconds = platform_cpu_seconds() - begin;
    unlink(path);
    // The count is read before the free that follows.
    const int listed = disk_event_count;
    input_script_free();
    if (!ok || listed != events) {
        std::fprintf(stderr, "bench_runner: the disk script of %d events did not read\n", events);
        return;
    }
    std::printf("runner %-16s %8.3f CPU s for %d disk events, frames running backwards\n", "disk script", seconds, events);
}

}  // namespace

void bench_runner(const char* asm_bin_dir) {
    const std::string acccoin = std::string(TARVOLINE_TESTROMS) + "/accuracycoin/AccuracyCoin.nes";
    // An unreadable AccuracyCoin prints a skip line on stdout rather than an error.
    if (access(acccoin.c_str(), R_OK) == 0)
        bench_run("accuracycoin", {acccoin, "--headless", "--acccoin"});
    else
        std::printf("runner %-16s skipped: cannot read %s (TARVOLINE_TESTROMS)\n", "accuracycoin", acccoin.c_str());
    bench_run("busy-ca65", {std::string(asm_bin_dir) + "/runner_busy.nes", "--headless", "--frames", kBusyFrames});
    for (int events : {20000, 40000, 80000}) bench_disk_script(events);
}
