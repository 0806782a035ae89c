// libFuzzer target for the archive reader: any byte string is read as an
// archive and, when its directory passes, extracted into a scratch folder of
// the build tree that is emptied after each input. A crash, a sanitizer report
// or a file outside the folder is a finding.
// Each entry carries a CRC-32 of its data that random changes almost never keep
// right, so an input whose first byte is 'F' has the rest's directory CRCs set
// to what the entries decode to before it is read: the fuzzer gets past them to
// the extraction behind them. Other inputs are read as they are.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive_fixtures.h"
#include "mod_manager/deflate_decoder.h"
#include "mod_manager/mod_rom.h"
#include "mod_manager/zip_reader.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;

uint32_t get32(const bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t get16(const bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

// The central directory's CRC-32s made right, entry by entry; an entry whose
// data cannot be found or decoded keeps its CRC.
bytes fix_checksums(const uint8_t* data, size_t size) {
    bytes f(data, data + size);
    std::vector<ZipEntry> entries;
    if (!zip_read_directory(f, entries, nullptr)) return f;
    // The directory passed: its end record is the last one in the comment
    // window, and its records follow each other from the offset it gives.
    size_t end = f.size() - 22;
    while (get32(f, end) != 0x06054b50) --end;
    size_t at = get32(f, end + 16);
    for (const ZipEntry& e : entries) {
        const size_t local = e.local_header_offset;
        if (local + 30 <= f.size() && get32(f, local) == 0x04034b50) {
            const uint64_t payload = local + 30 + get16(f, local + 26) + get16(f, local + 28);
            bytes out;
            bool ok = payload + e.compressed_size <= f.size();
            if (ok && e.method == 8) ok = deflate_decode(f.data() + payload, e.compressed_size, e.uncompressed_size, out);
            else if (ok) out.assign(f.begin() + long(payload), f.begin() + long(payload + e.compressed_size));
            if (ok) {
                const uint32_t crc = mod_crc32(out.data(), out.size());
                for (int i = 0; i < 4; ++i) f[at + 16 + i] = uint8_t(crc >> (8 * i));
            }
        }
        at += 46 + get16(f, at + 28) + get16(f, at + 30) + get16(f, at + 32);
    }
    return f;
}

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
        const bytes package = zip_build({{manifest, folder, packed}});
        write_bytes(fs::path(seeds) / "package.zip", package);
        bytes fixed = {'F'};
        fixed.insert(fixed.end(), package.begin(), package.end());
        write_bytes(fs::path(seeds) / "package-fixed.zip", fixed);
        ZipLayout commented{{manifest}};
        commented.comment = bytes_of("a comment");
        write_bytes(fs::path(seeds) / "comment.zip", zip_build(commented));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bytes fixed;
    if (size > 0 && data[0] == 'F') {
        fixed = fix_checksums(data + 1, size - 1);
        data = fixed.data();
        size = fixed.size();
    }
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
