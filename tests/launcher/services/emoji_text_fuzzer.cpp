// libFuzzer target: clusters, sanitising and restoring of text that other
// players send, with a renderer that draws every sequence.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/services/emoji.h"

namespace {

bool draw_square(void*, const char*, size_t, int size, EmojiImage* out) {
    out->width = out->height = size;
    out->pixels.assign(size_t(size) * size_t(size) * 4, 255);
    return true;
}

const EmojiRenderer square{"square", draw_square, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        emoji_set_renderer(&square);
        emoji_atlas_prepare(nullptr, 4);
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    char sanitized[256], restored[512];
    emoji_sanitize_text(text.c_str(), sanitized, sizeof sanitized);
    if (std::strlen(sanitized) >= sizeof sanitized) __builtin_trap();
    emoji_restore_text(sanitized, restored, sizeof restored);
    // A field's copy is never longer than the text and gives the text back
    // (text without private-use characters of its own).
    std::string field(text.size() + 1, '\0');
    emoji_field_text(text.c_str(), field.data(), field.size());
    if (std::strlen(field.c_str()) > std::strlen(text.c_str())) __builtin_trap();
    if (text.find('\xEE') == std::string::npos) {
        std::string back(text.size() + 1, '\0');
        emoji_restore_text(field.c_str(), back.data(), back.size());
        if (std::strcmp(back.c_str(), text.c_str()) != 0) __builtin_trap();
    }
    size_t offset = 0, length = 0, pos = 0;
    while (emoji_next_cluster(text.data(), text.size(), pos, &offset, &length)) {
        if (length == 0 || offset + length > text.size()) __builtin_trap();
        pos = offset + length;
    }
    return 0;
}
