// libFuzzer target of the patch readers. The first byte picks the split
// between source and patch; with its top bit set, a "BPS1" patch gets its
// source and patch checksums mended so the action decoder is reached.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/core/launcher_hash.h"
#include "launcher/core/launcher_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t split = size > 1 ? (data[0] & 0x7F) % size : 0;
    const uint8_t* source = data + 1;
    const size_t source_size = split > size - 1 ? size - 1 : split;
    std::vector<uint8_t> patch(data + 1 + source_size, data + size);
    if ((data[0] & 0x80) && patch.size() > 18 && !std::memcmp(patch.data(), "BPS1", 4)) {
        const size_t footer = patch.size() - 12;
        const uint32_t s = crc32_compute(source, source_size);
        std::memcpy(&patch[footer], &s, 4);   // little-endian host
        const uint32_t p = crc32_compute(patch.data(), patch.size() - 4);
        std::memcpy(&patch[patch.size() - 4], &p, 4);
    }
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (patch_apply(source_size ? source : nullptr, source_size, patch.data(), patch.size(), &out, &out_size)) {
        if (out_size) out[out_size - 1] ^= 1;   // the whole output must be ours to touch
        std::free(out);
    }
    return 0;
}
