// Native benchmark: each translated program runs twice as a child process,
// natively and with --interp-only, and the frame rates are printed side by
// side. The machine state of the two runs is the same (the native tests prove
// it), so the figures compare the cost of the same frames.
#include "tools/bench/bench_native.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform_time.h"

namespace {

struct native_work {
    const char* label;
    const char* exe;      // in the native build folder
    std::string args;     // the image and options, paths relative to the build folder
    long frames;
};

// CPU seconds of the command's processes (the shell's share is negligible).
double run_seconds(const std::string& command) {
    const double begin = platform_children_cpu_seconds();
    const int status = std::system(command.c_str());
    if (status != 0) return -1;
    return platform_children_cpu_seconds() - begin;
}

}  // namespace

void bench_native(const char* native_bin_dir) {
    const std::string dir = native_bin_dir;
    const native_work works[] = {
        {"accuracycoin", "tarvoline_acccoin",
         std::string(TARVOLINE_TESTROMS) + "/accuracycoin/AccuracyCoin.nes --acccoin --frames 4138", 4138},
        {"disk-program", "tarvoline_disk_native", dir + "/native_disk.fds --no-save --frames 3000", 3000},
        {"disk-test-game", "tarvoline_disk_native", dir + "/../machine/fds_game.fds --no-save --frames 3000", 3000},
    };
    for (const native_work& w : works) {
        if (access((dir + "/" + w.exe).c_str(), X_OK) != 0) {
            std::printf("native %-16s skipped: %s was not built (it needs the public test cartridges)\n", w.label, w.exe);
            continue;
        }
        const std::string base = "env -u TARVOLINE_FDS_HLE " + dir + "/" + w.exe + " " + w.args;
        const double native = run_seconds(base + " > /dev/null 2>&1");
        const double interp = run_seconds(base + " --interp-only > /dev/null 2>&1");
        if (native <= 0 || interp <= 0) {
            std::fprintf(stderr, "bench_native: %s did not run\n", w.label);
            continue;
        }
        const double native_fps = double(w.frames) / native, interp_fps = double(w.frames) / interp;
        std::printf("native %-16s %8.1f frames/s native  %8.1f frames/s interpreted  %5.2fx  (%ld frames, headless)\n",
                    w.label, native_fps, interp_fps, native_fps / interp_fps, w.frames);
    }
}
