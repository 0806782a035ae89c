// libFuzzer targets for the disk-save readers: the input is handed to the
// disk game as its disk save (disk_save_fuzzer) or, built with FUZZ_IPS, as an
// IPS save to import (ips_fuzzer); what is put back is run for a frame.
// The seeds are a real disk save and a real export of a changed side.
// A disk save carries CRC-32s (each record's, and the trailer's over the whole
// file) that random changes almost never keep right, so an input whose first
// byte is 'F' has the rest's checksums fixed up before it is read: the fuzzer
// gets past them to the parser behind them. Other inputs are read as they are.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/rom_image.h"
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

constexpr size_t TRAILER = 4;

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Each record's CRC-32 and the trailer's made right, walking the records as
// the reader does; a record that does not fit ends the walk.
std::vector<uint8_t> fix_checksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> f(data, data + size);
    if (size < DISK_SAVE_HEADER + TRAILER) return f;
    const size_t trailer = size - TRAILER;
    size_t at = DISK_SAVE_HEADER;
    for (uint32_t i = 0; i < f[35] && trailer - at >= DISK_SAVE_RECORD_HEADER; ++i) {
        uint8_t* r = f.data() + at;
        const uint32_t len = get32(r + 4);
        if (len > trailer - at - DISK_SAVE_RECORD_HEADER) break;
        put32(r + 8, crc32_chain(0, r + DISK_SAVE_RECORD_HEADER, len));
        at += DISK_SAVE_RECORD_HEADER + len;
    }
    put32(f.data() + trailer, crc32_chain(0, f.data(), trailer));
    return f;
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
        if (path == save) {
            std::vector<uint8_t> fixed = {'F'};
            fixed.insert(fixed.end(), bytes.begin(), bytes.end());
            fuzz_seed("real-fixed.fdssave", fixed.data(), fixed.size());
        }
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
#ifdef FUZZ_IPS
    constexpr bool ips = true;
#else
    constexpr bool ips = false;
#endif
    std::vector<uint8_t> fixed;
    if (!ips && size > 0 && data[0] == 'F') {
        fixed = fix_checksums(data + 1, size - 1);
        data = fixed.data();
        size = fixed.size();
    }
    const char* path = fuzz_file_path(data, size);
    // The launcher's look before PLAY says what the start then finds; only
    // putting the sides back, which the look cannot try, may refuse a save it took.
    char reason[1200];
    const bool judged =
        !ips && disk_save_judge(path, fuzz_disk_image().data(), fuzz_disk_image().size(), false, reason, sizeof reason);
    const bool opened = open_save(ips ? nullptr : path, ips ? path : nullptr);
    if (!ips && opened != judged && (opened || !std::strstr(disk_save_open_error(), "could not be put back")))
        std::abort();
    if (opened) run_frame();
    return 0;
}
