// libFuzzer target for the BIOS readers: the input is both the BIOS file and
// its side file, checked without an expected CRC so that the side file's keys
// are read, then searched for the disk-ID anchor the side file names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "runner/cyc/disk/disk_bios.h"
#include "runner/cyc/disk/disk_hle.h"

namespace {

// In the fuzz build folder, rewritten by every run.
const std::string bios_path = "bios_fuzz.rom";
const std::string side_path = "bios_fuzz.toml";

void put(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The anchor is looked up in the machine's memory, as at start-up.
    if (!state_start_disk()) std::abort();
    fuzz_seed("bios", fuzz_bios().data(), fuzz_bios().size());
    const char side[] = "crc32 = \"0x12345678\"\nsize = 8192\nhle_id_check = 0xE1F8\nhle_id_pointer = \"0xE201\"\n";
    fuzz_seed("side", side, sizeof side - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    put(bios_path, data, size);
    put(side_path, data, size);
    bios_check check;
    bios_check_file(bios_path.c_str(), 0, true, &check);
    std::free(check.image);
    hle_read_anchor(bios_path.c_str(), check.crc32);
    bios_check_file(fuzz_file_path(data, size), 0, false, &check);
    return 0;
}
