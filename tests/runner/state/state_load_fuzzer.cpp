// libFuzzer target for the save-state loader: any byte string is applied to
// a running cartridge machine; an accepted one is run for a frame, then the
// real state is put back. A crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/mod_state.h"
#include "runner/cyc/runner/save_state.h"
#include "state_fixture.h"

namespace {

const host_section_ops runner_host = {host_state_save, host_state_load};
std::vector<uint8_t> real_state;

int32_t save_word(void* out, size_t capacity) {
    if (capacity < 4) return -1;
    static const uint8_t word[4] = {5, 0, 0, 0};
    std::memcpy(out, word, 4);
    return 4;
}
bool word_fits(const void* data, size_t length) {
    return length == 0 || (length == 4 && static_cast<const uint8_t*>(data)[0] == 5);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!state_start_cartridge(RUNNER_BUSY_ROM)) std::abort();
    state_set_host_section(&runner_host);
    mod_state_register("fuzz.word", save_word, word_fits);
    mod_state_set_check("fuzz.word", word_fits);
    for (int i = 0; i < 10; ++i) run_frame();
    real_state = state_capture();
    if (const char* seeds = std::getenv("STATE_FUZZ_SEED_DIR")) {
        const std::string path = std::string(seeds) + "/real.st";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(real_state.data(), 1, real_state.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char error[256];
    if (state_apply(data, size, error, sizeof error)) {
        run_frame();
        if (!state_apply(real_state.data(), real_state.size(), error, sizeof error)) std::abort();
    }
    return 0;
}
