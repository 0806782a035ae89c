// The event ring's memory, in a process of its own: the ring is allocated
// once per process, so only a fresh one shows how its pages come to be used.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/cyc/machine/event_ring.h"

namespace {

long rss_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, "VmRSS:", 6)) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

}  // namespace

// The ring takes its whole memory when it is made: a long run that fills it
// one record a frame (the demo does, for hours) does not grow the process.
TEST(EventRingMemory, WholeRingIsResidentFromTheFirstRecord) {
    event_ring_reset();
    event_record(EV_FDS_WRITE, 0x4024, 0);
    const long made = rss_kb();
    ASSERT_GT(made, 0);
    for (uint32_t i = 1; i < EVENT_RING_CAPACITY; ++i) {
        frame_counter = i;
        event_record(EV_FDS_WRITE, 0x4024, i);
    }
    const long filled = rss_kb();
    EXPECT_LT(filled - made, 1024) << "the ring grew the process by " << filled - made << " kB as it filled";
    EXPECT_EQ(event_ring_count(), EVENT_RING_CAPACITY);
}
