// Widescreen benchmark: the enhancement's program runs the stand-in game as a
// child process, without the enhancement and composed at two widths; the
// figures are CPU time of the child, so the difference is the enhancement's
// per-frame cost (cache upkeep, residents in isolated calls, composition).
#include "tools/bench/bench_widescreen.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform_time.h"

namespace {

constexpr long FRAMES = 3000;

double run_seconds(const std::string& command) {
    const double begin = platform_children_cpu_seconds();
    if (std::system(command.c_str()) != 0) return -1;
    return platform_children_cpu_seconds() - begin;
}

}  // namespace

void bench_widescreen(const char* ws_bin_dir) {
    const std::string dir = ws_bin_dir, exe = dir + "/tarvoline_ws";
    if (access(exe.c_str(), X_OK) != 0) {
        std::printf("widescreen skipped: %s was not built\n", exe.c_str());
        return;
    }
    const std::string base = "env -u TARVOLINE_FDS_HLE " + exe + " " + dir + "/ws_game.fds --no-save --frames " +
                             std::to_string(FRAMES) + " ";
    const struct {
        const char* label;
        const char* args;
    } runs[] = {{"off", ""},
                {"16:9", "--widescreen 16:9 --widescreen-log /dev/null"},
                {"32:9", "--widescreen 32:9 --widescreen-log /dev/null"}};
    double off = 0;
    for (const auto& r : runs) {
        const double seconds = run_seconds(base + r.args + " > /dev/null 2>&1");
        if (seconds <= 0) {
            std::fprintf(stderr, "bench_widescreen: the %s run did not run\n", r.label);
            return;
        }
        if (!off) off = seconds;
        std::printf("widescreen %-5s %8.1f frames/s  %+7.3f ms per frame against off  (%ld frames, headless)\n", r.label,
                    double(FRAMES) / seconds, (seconds - off) * 1000.0 / double(FRAMES), FRAMES);
    }
}
