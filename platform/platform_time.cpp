// Monotonic time and sleeping on Linux.
#include "platform/platform_time.h"

#include <errno.h>
#include <time.h>

uint64_t platform_ticks() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t platform_ticks_per_second() { return 1000000000ull; }

double platform_seconds() { return static_cast<double>(platform_ticks()) / 1e9; }

void platform_sleep_ms(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
