// libFuzzer targets for the disk-save readers: the input is handed to the
// disk game as its disk save (disk_save_fuzzer) or, built with FUZZ_IPS, as an
// IPS save to import (ips_fuzzer); what is put back is run for a frame.
// The seeds are a real disk save and a real export of a changed side.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/native/frame_runner.h"

namespace {

fds_load_options options() {
    fds_load_options o{};
    fds_options_init(&o);
    return o;
}

bool open_save(const char* save, const char* import) {
    const fds_load_options o = options();
    return disk_save_open(save, import, nullptr, fuzz_disk_image().data(), fuzz_disk_image().size(), &o);
}

// A disk save and an export of the game with a few bytes of side 0 changed.
void write_seeds() {
    const std::string save = "disk_save_fuzz_" + std::to_string(::getpid()) + ".fdssave";
    const std::string ips = "disk_save_fuzz_" + std::to_string(::getpid()) + ".ips";
    if (!state_start_disk() || !open_save(save.c_str(), nullptr)) std::abort();
    uint32_t length = 0;
    const uint8_t* side = fds_side_data(0, &length);
    std::vector<uint8_t> changed(side, side + length);
    for (size_t i = 200; i < changed.size() && i < 260; ++i) changed[i] ^= 0x5A;
    if (!fds_replace_side(0, changed.data(), length) || !disk_save_write(DISK_SAVE_EXIT) ||
        !disk_save_export_ips(ips.c_str()))
        std::abort();
    for (const std::string& path : {save, ips}) {
        const std::vector<uint8_t> bytes = state_read_file(path);
        fuzz_seed(path == save ? "real.fdssave" : "real.ips", bytes.data(), bytes.size());
        std::remove(path.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    write_seeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!state_start_disk()) std::abort();
    const char* path = fuzz_file_path(data, size);
#ifdef FUZZ_IPS
    constexpr bool ips = true;
#else
    constexpr bool ips = false;
#endif
    if (open_save(ips ? nullptr : path, ips ? path : nullptr)) run_frame();
    return 0;
}
