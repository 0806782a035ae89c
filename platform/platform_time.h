// platform_time.h - a monotonic clock, CPU time and sleeping.
#pragma once

#include <cstdint>

uint64_t platform_ticks();           // monotonic counter
uint64_t platform_ticks_per_second();
double platform_seconds();           // monotonic seconds since an arbitrary start
void platform_sleep_ms(uint32_t ms);
void platform_sleep_until(uint64_t ticks);  // until platform_ticks() reaches ticks; returns at once when it has

// CPU seconds (user + system) used so far by this process, and by its
// children that have been waited for; benchmarks time by these so that a
// busy machine does not slow the figures.
double platform_cpu_seconds();
double platform_children_cpu_seconds();
