// Runner benchmark: the headless program loop, timed in CPU seconds from the
// command line to the end-of-run report.
#include "tools/bench/bench_runner.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform_time.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/runner_startup.h"

namespace {

constexpr double kNtscFramesPerSecond = 60.0988;
constexpr const char* kBusyFrames = "3000";

void bench_run(const char* label, std::vector<std::string> args) {
    args.insert(args.begin(), "tarvoline");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::fflush(stdout);
    const double begin = platform_cpu_seconds();
    const int rc = runner_main(int(argv.size()), argv.data());
    const double seconds = platform_cpu_seconds() - begin;
    if (rc == 2) {
        std::fprintf(stderr, "bench_runner: %s did not start\n", label);
        return;
    }
    const double fps = seconds > 0 ? double(frame_counter) / seconds : 0;
    std::printf("runner %-16s %8.1f frames/s  %6.2fx real time  (%u frames in %.3f CPU s, headless, rendering on)\n",
                label, fps, fps / kNtscFramesPerSecond, frame_counter, seconds);
}

}  // namespace

void bench_runner(const char* asm_bin_dir) {
    const std::string acccoin = std::string(TARVOLINE_TESTROMS) + "/accuracycoin/AccuracyCoin.nes";
    if (access(acccoin.c_str(), R_OK) == 0)
        bench_run("accuracycoin", {acccoin, "--headless", "--acccoin"});
    else
        std::printf("runner %-16s skipped: cannot read %s (TARVOLINE_TESTROMS)\n", "accuracycoin", acccoin.c_str());
    bench_run("busy-ca65", {std::string(asm_bin_dir) + "/runner_busy.nes", "--headless", "--frames", kBusyFrames});
}
