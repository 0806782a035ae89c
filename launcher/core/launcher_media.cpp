// Mod feature filters and the blank memory card.
#include "launcher/core/launcher_media.h"

#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_files.h"
#include "mod_manager/mod_host_ops.h"

// 1 only for a restricted feature under a table with restrict_flags set; a null feature or a null
// table gives 0.
int mod_feature_bulk_locked(const ModHostOps* table, const ModFeatureInfo* feature) {
    return feature && feature->restricted && table && table->restrict_flags ? 1 : 0;
}

namespace {

// Unrestricted features always count, even disabled ones; restricted ones count only when enabled
// and restrict_flags is not in force.
bool counts_in_match(const ModHostOps* table, const ModFeatureInfo& f) {
    if (!f.restricted) return true;
    return (!table || !table->restrict_flags) && f.enabled;
}

}  // namespace

int mod_feature_in_match(const ModHostOps* table, const ModFeatureInfo* feature) {
    return feature && counts_in_match(table, *feature) ? 1 : 0;
}

int mod_count_match_features(const ModHostOps* table) {
    if (!table || !table->feature_count || !table->get_feature) return 0;
    const int32_t n = table->feature_count(table->user);
    int count = 0;
    for (int32_t i = 0; i < n; ++i) {
        ModFeatureInfo f;
        // Zeroed so that fields get_feature leaves unwritten read as zero.
        std::memset(&f, 0, sizeof f);
        if (table->get_feature(table->user, i, &f) && counts_in_match(table, f)) ++count;
    }
    return count;
}

int mod_lobby_entry_present(const ModHostOps* table, const char* package_id) {
    // Present (1) unless restricting applies and every feature carrying this package id is
    // restricted; a package id that matches nothing also counts as present.
    if (!table || !table->feature_count || !table->get_feature || !package_id || !table->restrict_flags) return 1;
    const int32_t n = table->feature_count(table->user);
    bool restricted_seen = false;
    for (int32_t i = 0; i < n; ++i) {
        ModFeatureInfo f;
        std::memset(&f, 0, sizeof f);
        if (!table->get_feature(table->user, i, &f) || std::strcmp(f.package_id, package_id) != 0) continue;
        if (!f.restricted) return 1;
        restricted_seen = true;
    }
    return restricted_seen ? 0 : 1;
}

uint8_t memcard_checksum(const uint8_t* frame) {
    uint8_t c = 0;
    // A header frame holding only 'M' and 'C' gives 0x4D ^ 0x43 = 0x0E.
    for (size_t i = 0; i < MEMCARD_FRAME - 1; ++i) c ^= frame[i];
    return c;
}

void memcard_format_blank(uint8_t* image) {
    std::memset(image, 0, 128);
    // Frames 64 to 1023 keep this 0xFF fill; the frames before them are rewritten below.
    std::memset(image + 128, 0xFF, MEMCARD_SIZE - 128);
    image[0] = 'M';
    image[1] = 'C';
    image[127] = memcard_checksum(image);
    for (int f = 1; f <= 35; ++f) {
        uint8_t* frame = image + f * MEMCARD_FRAME;
        std::memset(frame, 0, MEMCARD_FRAME);
        if (f <= 15) {
            frame[0] = 0xA0;   // a free directory entry
        } else {
            std::memset(frame, 0xFF, 4);   // an unused broken-sector entry
        }
        frame[8] = frame[9] = 0xFF;
        // A free entry's checksum is 0xA0 ^ 0xFF ^ 0xFF = 0xA0; the other kind's six 0xFF bytes
        // cancel to 0.
        frame[127] = memcard_checksum(frame);
    }
    std::memset(image + 36 * MEMCARD_FRAME, 0, 27 * MEMCARD_FRAME);
    // Frame 63 copies the finished frame 0, checksum included.
    std::memcpy(image + 63 * MEMCARD_FRAME, image, MEMCARD_FRAME);
}

int memcard_write_blank(const char* path) {
    if (!path || !path[0]) return -1;
    // Returns -1 on a null or empty path or a failed allocation; the buffer is freed whether or
    // not the write succeeds.
    uint8_t* image = static_cast<uint8_t*>(std::malloc(MEMCARD_SIZE));
    if (!image) return -1;
    memcard_format_blank(image);
    // Replaced in one step: a failed write never leaves half a card where a card was.
    const bool ok = launcher_replace_file(path, image, MEMCARD_SIZE);
    std::free(image);
    return ok ? 0 : -1;
}
