// libFuzzer target for the archive reader: any byte string is read as an
// archive and, when its directory passes, extracted into a scratch folder of
// the build tree that is emptied after each input. A crash, a sanitizer report
// or a file outside the folder is a finding.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive_fixtures.h"
#include "mod_manager/zip_reader.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("ARCHIVE_FUZZ_SCRATCH");
    if (!dir) std::abort();
    scratch = fs::path(dir);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    if (const char* seeds = std::getenv("ARCHIVE_FUZZ_SEED_DIR")) {
        ZipItem manifest{"manifest.toml", bytes_of("id = \"a\"\nversion = \"1\"\n")};
        ZipItem folder{"assets/"};
        ZipItem packed{"assets/tile.chr", bytes(600, 0x5A), 8};
        write_bytes(fs::path(seeds) / "package.zip", zip_build({{manifest, folder, packed}}));
        ZipLayout commented{{manifest}};
        commented.comment = bytes_of("a comment");
        write_bytes(fs::path(seeds) / "comment.zip", zip_build(commented));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<ZipEntry> entries;
    const std::span<const uint8_t> archive(data, size);
    if (!zip_read_directory(archive, entries, nullptr)) return 0;
    const fs::path dest = scratch / "stage";
    zip_extract_all(archive, entries, dest, nullptr);
    // Only the destination may appear in the scratch folder.
    for (const auto& e : fs::directory_iterator(scratch))
        if (e.path() != dest) std::abort();
    fs::remove_all(dest);
    return 0;
}
