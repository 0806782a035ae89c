// Native benchmark: each translated program runs as a child process,
// natively and with --interp-only, with audio output off and on (--wav-out),
// and the frame rates are printed side by side. The machine state of the two
// runs is the same (the native tests prove it), so the figures compare the
// cost of the same frames. Each way runs twice, alternating, and keeps its
// faster run: other work on a shared host only ever slows a run down.
#include "tools/bench/bench_native.h"

#include <unistd.h>

#include <algorithm>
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

constexpr int kRounds = 2;

// Best CPU seconds of the command natively and interpreted; false when a run failed.
bool best_seconds(const std::string& command, double* native, double* interp) {
    *native = *interp = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double n = run_seconds(command + " > /dev/null 2>&1");
        const double i = run_seconds(command + " --interp-only > /dev/null 2>&1");
        if (n <= 0 || i <= 0) return false;
        *native = std::min(*native, n);
        *interp = std::min(*interp, i);
    }
    return true;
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
        const std::string wav = dir + "/bench_native_audio.wav";
        for (bool audio : {false, true}) {
            double native = 0, interp = 0;
            const bool ran = best_seconds(audio ? base + " --wav-out " + wav : base, &native, &interp);
            if (audio) std::remove(wav.c_str());
            if (!ran) {
                std::fprintf(stderr, "bench_native: %s did not run\n", w.label);
                break;
            }
            const double native_fps = double(w.frames) / native, interp_fps = double(w.frames) / interp;
            std::printf("native %-16s audio %-3s %8.1f frames/s native  %8.1f frames/s interpreted  %5.2fx  "
                        "(%ld frames, headless)\n",
                        w.label, audio ? "on" : "off", native_fps, interp_fps, native_fps / interp_fps, w.frames);
        }
    }
}
