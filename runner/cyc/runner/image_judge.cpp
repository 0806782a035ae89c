// image_judge.cpp - the checks every game file passes before it starts, for
// start-up and for the launcher alike.
#include "runner/cyc/runner/image_judge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_read.h"
#include "runner/cyc/machine/rom_image.h"

namespace {

// Copies the text, cut short to the reason buffer if needed. It returns IMAGE_REFUSED so callers
// can return the result directly.
int refuse(image_verdict* out, const char* text) {
    out->kind = IMAGE_REFUSED;
    std::snprintf(out->reason, sizeof out->reason, "%s", text);
    return IMAGE_REFUSED;
}

}  // namespace

// Only the last dot counts, so "a.qd.fds" is not .qd. Mixed case such as ".Qd" is not accepted
// either. A null path gives false.
bool image_qd_layout(const char* path) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    return dot && (std::strcmp(dot, ".qd") == 0 || std::strcmp(dot, ".QD") == 0);
}

int image_judge_bytes(const char* path, const uint8_t* image, size_t size, image_verdict* out) {
    *out = image_verdict{};
    // The cartridge probe runs first. Disk detection is tried only when the bytes are not a
    // cartridge.
    if (size == 0) return refuse(out, "empty file");
    if (rom_probe_cartridge(image, size, &out->header)) {
        if (!rom_cartridge_loadable(&out->header)) {
            char text[sizeof out->reason];
            std::snprintf(text, sizeof text,
                          "its board (mapper %u, submapper %u) is not supported, or its ROM sizes do not fit it",
                          unsigned(out->header.mapper), unsigned(out->header.submapper));
            return refuse(out, text);
        }
        out->kind = IMAGE_CARTRIDGE;
        return out->kind;
    }
    if (!fds_detect_image(image, size, image_qd_layout(path) ? uint32_t(FDS_KIND_QD) : 0u, &out->layout))
        return refuse(out, "neither a cartridge image (iNES, NES 2.0) nor a Disk System image (.fds, .qd)");
    // A disk cut short would run with sides of zeros and save them back so.
    if (out->layout.size_flags & 1) {
        const fds_image_layout& l = out->layout;
        char text[sizeof out->reason];
        std::snprintf(text, sizeof text, "the disk image is cut short (%llu bytes; its %u side%s take %llu)",
                      (unsigned long long)size, l.side_count, l.side_count == 1 ? "" : "s",
                      (unsigned long long)(l.header_len + uint64_t(l.side_count) * l.side_size));
        return refuse(out, text);
    }
    out->kind = IMAGE_DISK;
    return out->kind;
}

int image_judge_file(const char* path, image_verdict* out) {
    *out = image_verdict{};
    size_t size = 0;
    file_read_result read;
    uint8_t* image = file_read_whole(path, FILE_CAP_IMAGE, &size, &read);
    if (!image) return refuse(out, file_read_why(&read));
    const int kind = image_judge_bytes(path, image, size, out);
    // layout.data points into the buffer freed on the next line. Clearing it first leaves the
    // verdict with no pointer to freed bytes.
    out->layout.data = nullptr;   // the bytes go now
    std::free(image);
    return kind;
}
