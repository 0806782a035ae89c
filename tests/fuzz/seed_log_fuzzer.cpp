// libFuzzer target for the seed-log readers: the input is merged as a capture
// log into fresh capture tables and as a miss log into the counters of a
// loaded cartridge.
#include <cstdlib>

#include "fuzz_support.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/seed_logs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!state_start_cartridge(FUZZ_CARTRIDGE) || !miss_counters_allocate()) std::abort();
    std::string data(2052, '0');
    data[0] = 'A', data[1] = '9';
    const std::string capture = "# capture\ninsn 0300 A9 12\ninsn 6000 AD0060 3\ncode 0000 1234ABCD 2 0000,0002\ndata " +
                                data + "\nvolatile 0300 12 00000000 4\n";
    const char miss[] = "# miss\n4k:01:8123 5\n00:C000 2\nE000 7\n";
    fuzz_seed("capture", capture.data(), capture.size());
    fuzz_seed("miss", miss, sizeof miss - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_file_path(data, size);
    capture_log_init();
    capture_log_merge(path);
    capture_log_discard();
    miss_log_merge(path);
    return 0;
}
