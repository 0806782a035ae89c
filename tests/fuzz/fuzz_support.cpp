/*
 * Helpers shared by the fuzz targets: the current input becomes a readable file path through one
 * reused in-memory file, seeds are written only when FUZZ_SEED_DIR names a folder, and the BIOS
 * and disk image are read once from STATE_FDS_DIR and kept for the rest of the process.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/runner/state/state_fixture.h"

// The memfd is made on the first call only; each call truncates and rewrites it, so the one
// returned path always holds just the latest input, and an empty input gives an empty file.
const char* fuzz_file_path(const uint8_t* data, size_t size) {
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd < 0) std::abort();
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    if (::ftruncate(fd, 0) != 0 || (size && ::pwrite(fd, data, size, 0) != ssize_t(size))) std::abort();
    return path;
}

void fuzz_seed(const std::string& name, const void* data, size_t size) {
    const char* folder = std::getenv("FUZZ_SEED_DIR");
    if (!folder) return;
    if (FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

const std::vector<uint8_t>& fuzz_bios() {
    static const std::vector<uint8_t> bios = state_read_file(std::string(STATE_FDS_DIR) + "/fds_bios.bin");
    return bios;
}

const std::vector<uint8_t>& fuzz_disk_image() {
    static const std::vector<uint8_t> image = state_read_file(std::string(STATE_FDS_DIR) + "/fds_game.fds");
    return image;
}
