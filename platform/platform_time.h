// platform_time.h - a monotonic clock and sleeping.
#pragma once

#include <cstdint>

uint64_t platform_ticks();           // monotonic counter
uint64_t platform_ticks_per_second();
double platform_seconds();           // monotonic seconds since an arbitrary start
void platform_sleep_ms(uint32_t ms);
