// libFuzzer target for the DEFLATE decoder, differential against zlib: the
// first three bytes declare the size, the rest is the stream. The output must
// never pass the declared size; a stream zlib's raw inflate decodes to exactly
// that size the decoder must accept too, with the same bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive_fixtures.h"
#include "mod_manager/deflate_decoder.h"

namespace {

constexpr size_t declared_mask = 0xFFFFF;  // up to 1 MiB keeps each run quick

void write_seed(const std::string& dir, const std::string& name, const bytes& data) {
    const size_t size = data.size() & declared_mask;
    bytes seed = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16)};
    const bytes stream = zlib_deflate_raw(data, name == "stored" ? 0 : 9);
    seed.insert(seed.end(), stream.begin(), stream.end());
    write_bytes(std::filesystem::path(dir) / name, seed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("ARCHIVE_FUZZ_SEED_DIR")) {
        bytes text;
        for (int i = 0; i < 3000; ++i) text.push_back(uint8_t("manifest feature toml "[i % 22]));
        bytes mixed = text;
        for (int i = 0; i < 2000; ++i) mixed.push_back(uint8_t(i * 7919 >> 3));
        write_seed(seeds, "stored", text);
        write_seed(seeds, "text", text);
        write_seed(seeds, "mixed", mixed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t declared = (data[0] | data[1] << 8 | data[2] << 16) & declared_mask;
    bytes out;
    const bool ok = deflate_decode(data + 3, size - 3, declared, out);
    if (out.size() > declared || (ok && out.size() != declared)) std::abort();
    const ZlibResult oracle = zlib_inflate_raw(data + 3, size - 3, declared);
    if (oracle.stream_end && oracle.out.size() == declared && (!ok || oracle.out != out)) std::abort();
    return 0;
}
