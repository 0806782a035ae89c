// Monotonic time, CPU time and sleeping on Linux.
#include "platform/platform_time.h"

#include <errno.h>
#include <sys/resource.h>
#include <time.h>

// Joins the seconds and nanoseconds of CLOCK_MONOTONIC into one nanosecond count, which is why
// ticks per second is fixed at 10^9; 2 s and 500 ns give 2000000500.
uint64_t platform_ticks() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t platform_ticks_per_second() { return 1000000000ull; }

double platform_seconds() { return static_cast<double>(platform_ticks()) / 1e9; }

void platform_sleep_ms(uint32_t ms) {
    // Splits the milliseconds into whole seconds and the remaining nanoseconds, so 1500 ms becomes
    // 1 s and 500000000 ns.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep writes the time still left back into ts, so
    // the loop waits only for the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void platform_sleep_until(uint64_t ticks) {
    // An absolute deadline: a wake-up that comes late does not push the next one back.
    const timespec ts{static_cast<time_t>(ticks / 1000000000ull), static_cast<long>(ticks % 1000000000ull)};
    // clock_nanosleep returns the error number itself instead of setting errno. Because the
    // deadline is absolute, a retry needs no time-left bookkeeping.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

namespace {

// Adds the user and system parts for the chosen target; the microsecond fields are summed before
// the division, so 700000 and 600000 µs add 1.3 s.
double rusage_seconds(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

double platform_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double platform_children_cpu_seconds() { return rusage_seconds(RUSAGE_CHILDREN); }
