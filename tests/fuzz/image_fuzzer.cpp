// libFuzzer target for the image readers: any bytes are probed as a
// cartridge, else as a disk image with the stand-in BIOS; what loads is
// powered on and run for a frame. The disk-or-cartridge test of the launcher
// reads the same bytes from a file.
#include <cstdlib>

#include "fuzz_support.h"
#include "runner/cyc/disk/disk_bios.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/rom_image.h"
#include "runner/cyc/native/frame_runner.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::vector<uint8_t> cartridge = state_read_file(FUZZ_CARTRIDGE);
    if (cartridge.empty() || fuzz_disk_image().empty() || fuzz_bios().size() != 8192) std::abort();
    fuzz_seed("cartridge.nes", cartridge.data(), cartridge.size());
    fuzz_seed("disk.fds", fuzz_disk_image().data(), fuzz_disk_image().size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rom_header_info header;
    bool loaded;
    if (rom_probe_cartridge(data, size, &header)) {
        loaded = machine_load_cartridge(data, size);
    } else {
        fds_load_options options{};
        fds_options_init(&options);
        loaded = machine_load_fds(fuzz_bios().data(), fuzz_bios().size(), data, size, &options);
    }
    if (loaded) {
        machine_power_on(0);
        dispatch_power_on();
        run_frame();
    }
    image_is_disk(fuzz_file_path(data, size));
    return 0;
}
