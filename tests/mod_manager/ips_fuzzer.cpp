// libFuzzer target for the HD pack's IPS patcher: the first two bytes give the
// ROM size, the third the lowest offset a record may touch, the rest is the
// patch. The ROM must never change size, and a refused patch must say why.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "mod_manager/hd_pack.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("ARCHIVE_FUZZ_SEED_DIR")) {
        const bytes seed = {0x00, 0x40, 0x10, 'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x14, 0x00, 0x02, 0xAA, 0xBB,
                            0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x03, 0xCC, 'E', 'O', 'F', 0x00, 0x00, 0x40};
        write_bytes(std::filesystem::path(seeds) / "records.ips", seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    std::vector<uint8_t> rom(size_t(data[0]) << 8 | data[1], 0x5A);
    const size_t rom_size = rom.size();
    const std::vector<uint8_t> patch(data + 3, data + size);
    std::string error;
    if (!hdpack_apply_ips(patch, rom, data[2], &error) && error.empty()) std::abort();
    if (rom.size() != rom_size) std::abort();
    return 0;
}
