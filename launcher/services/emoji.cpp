// Colour emoji: clusters, the glyph cache, text rewriting and the flag sheet.
//
// Index
// [SECTION] UTF-8 and code point classes
// [SECTION] Elements and clusters
// [SECTION] Flag sheet
// [SECTION] Backend and rendering
// [SECTION] Glyph cache and text rewriting
// [SECTION] Text fields
// [SECTION] Atlas
#include "launcher/services/emoji.h"

#include <SDL.h>
#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_read.h"
#include "platform/imgui/imgui_compat.h"

// [SECTION] UTF-8 and code point classes

namespace {

// Finds emoji clusters in UTF-8 text and renders each to an RGBA bitmap, through the chosen
// renderer or, for two-letter flags, a 26 by 26 flag sheet. The bitmaps are cached as glyphs on
// private code points numbered from EMOJI_FIRST_CODEPOINT. Text is rewritten so each cached
// cluster becomes its code point, and restored through cache.entries, whose order is fixed until
// emoji_reset. emoji_atlas_prepare must set the pixel size before any glyph is handed out, and it
// registers ready glyphs as atlas rectangles. A newly rendered glyph raises the rebuild flag until
// emoji_clear_rebuild_request.
struct cp_range {
    uint32_t first, last;
};

// emoji_match accepts these code points as an element with or without a following VS16. Ranges are
// inclusive and scanned one by one.
constexpr cp_range PRESENTATION[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// These code points count as an emoji only when VS16 follows them. emoji_match checks this table
// before PRESENTATION, so a code point listed in both would still need VS16.
constexpr cp_range TEXT_DEFAULT[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// These are variation selector 16, combining keycap, zero width joiner and cancel tag: the markers
// emoji_match and emoji_next_cluster look for after a base.
constexpr uint32_t VS16 = 0xFE0F;
constexpr uint32_t KEYCAP = 0x20E3;
constexpr uint32_t ZWJ = 0x200D;
constexpr uint32_t CANCEL_TAG = 0xE007F;

template <size_t N>
bool in_ranges(const cp_range (&ranges)[N], uint32_t cp) {
    for (const cp_range& r : ranges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

// The regional indicators run A to Z over these 26 code points, so cp - 0x1F1E6 is the letter
// index used by flag_pair_letters.
bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Tag characters. emoji_match keeps a run of them only when CANCEL_TAG closes it.
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

// The code point at text[pos], or 0 (with length 0) at the end.
uint32_t peek(const char* text, size_t length, size_t pos, size_t* n) {
    // Probing past the end is allowed, and 0 matches none of the classes above, so callers can
    // test the next code point without their own bounds check.
    if (pos >= length) {
        *n = 0;
        return 0;
    }
    return utf8_next_codepoint(text + pos, length - pos, n);
}

}  // namespace

// Every malformed case consumes exactly one byte and yields U+FFFD, so loops always advance; only
// null or empty input reports 0 consumed. Example: "\xE2\x82" with length 2 needs 3 bytes, so it
// gives U+FFFD with consumed 1.
uint32_t utf8_next_codepoint(const char* text, size_t length, size_t* consumed) {
    if (!text || length == 0) {
        *consumed = 0;
        return 0;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    if (s[0] < 0x80) {
        *consumed = 1;
        return s[0];
    }
    size_t n = 0;
    uint32_t cp = 0;
    if ((s[0] & 0xE0) == 0xC0) {
        n = 2;
        cp = s[0] & 0x1F;
    } else if ((s[0] & 0xF0) == 0xE0) {
        n = 3;
        cp = s[0] & 0x0F;
    } else if ((s[0] & 0xF8) == 0xF0) {
        n = 4;
        cp = s[0] & 0x07;
    }
    if (n == 0 || length < n) {
        *consumed = 1;
        return 0xFFFD;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *consumed = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters:
    // an overlong private-use code point would otherwise read as one of ours.
    static constexpr uint32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: C0 80 decodes to 0, which is below SHORTEST[2] = 0x80, so it is rejected.
    if (cp < SHORTEST[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *consumed = 1;
        return 0xFFFD;
    }
    *consumed = n;
    return cp;
}

// Writes 1 to 4 bytes with no terminator and returns the count, choosing the length only from the
// value. Example: U+E000 becomes EE 80 80, 3 bytes.
int utf8_put_codepoint(uint32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

bool emoji_is_presentation(uint32_t cp) { return in_ranges(PRESENTATION, cp); }
bool emoji_is_text_default(uint32_t cp) { return in_ranges(TEXT_DEFAULT, cp); }

// [SECTION] Elements and clusters

size_t emoji_match(const char* text, size_t length) {
    // Returns the byte length of one element at the start of text, without ZWJ joins, or 0 when
    // there is none. A keycap base needs an optional VS16 and then KEYCAP: "1", VS16, KEYCAP is 1
    // + 3 + 3 = 7 bytes, while a bare "1" gives 0.
    size_t n0 = 0, n = 0;
    const uint32_t cp0 = peek(text, length, 0, &n0);
    if (n0 == 0) return 0;
    size_t pos = n0;
    if (is_keycap_base(cp0)) {
        uint32_t cp = peek(text, length, pos, &n);
        if (cp == VS16) {
            pos += n;
            cp = peek(text, length, pos, &n);
        }
        return cp == KEYCAP ? pos + n : 0;
    }
    // A lone regional indicator is an element of its own (4 bytes). A following one makes a pair
    // (8 bytes).
    if (is_regional(cp0)) {
        const uint32_t cp = peek(text, length, pos, &n);
        return is_regional(cp) ? pos + n : pos;
    }
    const bool modifier_first = is_skin_tone(cp0);
    // Text-default code points need VS16 and may take one skin tone after it. Without VS16 they
    // stay text and give 0.
    if (emoji_is_text_default(cp0)) {
        if (peek(text, length, pos, &n) != VS16) return 0;
        pos += n;
        if (is_skin_tone(peek(text, length, pos, &n))) pos += n;
        return pos;
    }
    // A skin tone may stand alone as an element, but it does not take a second one.
    if (!emoji_is_presentation(cp0) && !modifier_first) return 0;
    if (peek(text, length, pos, &n) == VS16) pos += n;
    if (!modifier_first && is_skin_tone(peek(text, length, pos, &n))) pos += n;
    // A run of tag characters is kept only when CANCEL_TAG ends it. Otherwise the element ends
    // before the run.
    size_t tags = pos;
    while (is_tag(peek(text, length, tags, &n))) tags += n;
    if (tags > pos && peek(text, length, tags, &n) == CANCEL_TAG) pos = tags + n;
    return pos;
}

bool emoji_next_cluster(const char* text, size_t length, size_t start, size_t* offset, size_t* cluster_length) {
    // Skips non-emoji code points one at a time from start. It then extends the first element over
    // each ZWJ that is followed by another element; a ZWJ with nothing matching after it stays
    // outside the cluster. offset is absolute in text, and false means no emoji lies between start
    // and the end.
    size_t pos = start, n = 0;
    while (pos < length) {
        const size_t element = emoji_match(text + pos, length - pos);
        if (element == 0) {
            peek(text, length, pos, &n);
            pos += n;
            continue;
        }
        size_t end = pos + element;
        while (peek(text, length, end, &n) == ZWJ) {
            const size_t next = emoji_match(text + end + n, length - end - n);
            if (next == 0) break;
            end += n + next;
        }
        *offset = pos;
        *cluster_length = end - pos;
        return true;
    }
    return false;
}

bool flag_pair_letters(const char* text, size_t length, char* first, char* second) {
    // Accepts exactly two 4-byte regional indicators, 8 bytes in all. Example: U+1F1EB U+1F1F7
    // gives 'F' and 'R'.
    if (length != 8) return false;
    size_t n1 = 0, n2 = 0;
    const uint32_t a = utf8_next_codepoint(text, length, &n1);
    if (n1 != 4) return false;
    const uint32_t b = utf8_next_codepoint(text + 4, 4, &n2);
    if (n2 != 4 || !is_regional(a) || !is_regional(b)) return false;
    *first = char('A' + (a - 0x1F1E6));
    *second = char('A' + (b - 0x1F1E6));
    return true;
}

// [SECTION] Flag sheet

namespace {

// The sheet is 26 by 26 cells. The row is the first letter and the column the second, as
// flag_sheet_render reads it.
constexpr int FLAG_GRID = 26;

struct flag_sheet {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, cell_width = 0, cell_height = 0;
    // present[r][c] is true when that cell has any pixel with non-zero alpha. loaded stays false
    // until a sheet passes every check.
    bool present[FLAG_GRID][FLAG_GRID] = {};
    bool loaded = false;
};
flag_sheet sheet;

// Either case maps to 0..25. Anything else gives -1, which emoji_flag_available refuses.
int letter_index(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

// Only PNG data is decoded, and only when its size fits an int for stb_image. The image must be a
// whole multiple of 26 in both directions; for example, 1300 by 1040 gives 50 by 40 cells. Every
// failure returns before sheet is touched, so a sheet loaded earlier stays in use.
bool flag_sheet_load(const char* path) {
    size_t size = 0;
    file_read_result why{};
    uint8_t* bytes = file_read_whole(path, FILE_CAP_IMAGE, &size, &why);
    if (!bytes) return false;
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = nullptr;
    if (size >= sizeof PNG_SIGNATURE && std::memcmp(bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0 &&
        size <= size_t(INT32_MAX))
        rgba = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
    std::free(bytes);
    if (!rgba) return false;
    if (w < FLAG_GRID || h < FLAG_GRID || w % FLAG_GRID || h % FLAG_GRID) {
        stbi_image_free(rgba);
        return false;
    }
    sheet = flag_sheet{};
    sheet.pixels.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
    stbi_image_free(rgba);
    sheet.width = w;
    sheet.height = h;
    sheet.cell_width = w / FLAG_GRID;
    sheet.cell_height = h / FLAG_GRID;
    // Each cell is scanned only until its first non-transparent pixel.
    for (int r = 0; r < FLAG_GRID; ++r)
        for (int c = 0; c < FLAG_GRID; ++c) {
            bool any = false;
            for (int y = 0; y < sheet.cell_height && !any; ++y) {
                const uint8_t* row = &sheet.pixels[(size_t(r * sheet.cell_height + y) * size_t(w) +
                                                    size_t(c * sheet.cell_width)) * 4];
                for (int x = 0; x < sheet.cell_width && !any; ++x) any = row[x * 4 + 3] != 0;
            }
            sheet.present[r][c] = any;
        }
    sheet.loaded = true;
    return true;
}

// Returns false before a sheet loads, for non-letters, and for cells that are fully transparent.
bool emoji_flag_available(char first, char second) {
    const int r = letter_index(first), c = letter_index(second);
    return sheet.loaded && r >= 0 && c >= 0 && sheet.present[r][c];
}

// The output is pixel_height tall, and its width keeps the cell's aspect ratio: 50 by 40 cells at
// 16 pixels give lround(16 * 50 / 40) = 20. Each output pixel averages the source box that span
// assigns to it.
bool flag_sheet_render(char first, char second, int pixel_height, EmojiImage* out) {
    if (!emoji_flag_available(first, second) || pixel_height <= 0) return false;
    const int cw = sheet.cell_width, ch = sheet.cell_height;
    const int h = pixel_height;
    const int w = int(std::lround(double(h) * cw / ch));
    if (w <= 0 || w > EMOJI_BITMAP_MAX || h > EMOJI_BITMAP_MAX) return false;
    const int cell_x = letter_index(second) * cw, cell_y = letter_index(first) * ch;
    out->width = w;
    out->height = h;
    out->pixels.assign(size_t(w) * size_t(h) * 4, 0);
    // [from, to) is the share of source pixels for output i, and it covers at least one pixel even
    // when enlarging. Example: source 40, dest 16 and i = 1 give 2 to 5.
    auto span = [](int i, int source, int dest, int* from, int* to) {
        *from = int(int64_t(i) * source / dest);
        *to = std::min(std::max(int(int64_t(i + 1) * source / dest), *from + 1), source);
    };
    for (int y = 0; y < h; ++y) {
        int y0, y1;
        span(y, ch, h, &y0, &y1);
        for (int x = 0; x < w; ++x) {
            int x0, x1;
            span(x, cw, w, &x0, &x1);
            double sum_a = 0, sum[3] = {0, 0, 0};
            int n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &sheet.pixels[(size_t(cell_y + sy) * size_t(sheet.width) + size_t(cell_x + sx)) * 4];
                    const double a = p[3] / 255.0;
                    for (int k = 0; k < 3; ++k) sum[k] += p[k] * a;
                    sum_a += a;
                    ++n;
                }
            uint8_t* o = &out->pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Fully transparent boxes stay zero. Otherwise the colour is the alpha-weighted mean
            // and the alpha is the plain mean: an opaque red pixel beside a transparent one gives
            // red at alpha 128.
            if (n == 0 || sum_a == 0) continue;
            for (int k = 0; k < 3; ++k) o[k] = uint8_t(sum[k] / sum_a + 0.5);
            o[3] = uint8_t(sum_a / n * 255 + 0.5);
        }
    }
    return true;
}

// [SECTION] Backend and rendering

namespace {

// Used only when emoji_set_renderer has not been called.
constexpr const char* DEFAULT_EMOJI_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

const EmojiRenderer* renderer;
bool renderer_chosen;  // emoji_set_renderer was called (null included)
// probe fills available once per renderer choice. emoji_set_renderer clears probed, so the next
// query tests again.
bool probed, available;

void probe() {
    if (probed) return;
    probed = true;
    // The backend counts as available only if a renderer exists and draws one known emoji at 16
    // pixels. A null renderer, whether chosen or returned, leaves it unavailable.
    if (!renderer_chosen) renderer = emoji_freetype_renderer(DEFAULT_EMOJI_FONT);
    EmojiImage image;
    available = renderer && renderer->render(renderer->user, "\xF0\x9F\x98\x80", 4, 16, &image);  // U+1F600
}

}  // namespace

// Resets width, height and pixels to those of a default EmojiImage.
void emoji_image_free(EmojiImage* image) { *image = EmojiImage{}; }

// Passing null also stops the default font renderer from being tried, since renderer_chosen stays
// set until emoji_reset.
void emoji_set_renderer(const EmojiRenderer* r) {
    renderer = r;
    renderer_chosen = true;
    probed = false;
}

bool emoji_backend_available() {
    probe();
    return available;
}

const char* emoji_backend_name() { return emoji_backend_available() ? renderer->name : "none"; }

// Two-letter flags that the sheet holds go to the sheet even when a renderer exists. Other text,
// and flags the sheet lacks, go to the renderer. The renderer's result must lie within
// EMOJI_BITMAP_MAX and carry exactly width * height RGBA bytes.
bool emoji_render(const char* text, size_t length, int pixel_size, EmojiImage* out) {
    if (!text || length == 0 || pixel_size <= 0) return false;
    char a = 0, b = 0;
    if (flag_pair_letters(text, length, &a, &b) && emoji_flag_available(a, b))
        return flag_sheet_render(a, b, pixel_size, out);
    if (!emoji_backend_available()) return false;
    if (!renderer->render(renderer->user, text, length, pixel_size, out)) return false;
    return out->width > 0 && out->height > 0 && out->width <= EMOJI_BITMAP_MAX && out->height <= EMOJI_BITMAP_MAX &&
           out->pixels.size() == size_t(out->width) * size_t(out->height) * 4;
}

// [SECTION] Glyph cache and text rewriting

namespace {

// Entry i always holds code point EMOJI_FIRST_CODEPOINT + i, because entries are only ever
// appended. index maps a cluster's bytes to its entry, and total_bytes counts rendered pixels
// against EMOJI_BYTES_BUDGET. rebuild records that a new glyph needs an atlas rectangle.
struct glyph_cache {
    std::vector<EmojiGlyph> entries;
    std::unordered_map<std::string, size_t> index;
    int pixel_size = 0;
    size_t total_bytes = 0;
    bool rebuild = false;
};
glyph_cache cache;

// The entry is cleared first, so a failed render leaves it not ready with no pixels.
bool render_entry(EmojiGlyph& g) {
    EmojiImage image;
    g.ready = false;
    g.pixels.clear();
    g.width = g.height = 0;
    if (!emoji_render(g.text.data(), g.text.size(), cache.pixel_size, &image)) return false;
    g.width = image.width;
    g.height = image.height;
    g.pixels = std::move(image.pixels);
    g.ready = true;
    cache.total_bytes += g.pixels.size();
    return true;
}

// Appends bytes if they fit with the terminating zero.
bool put(char* out, size_t capacity, size_t* used, const char* bytes, size_t n) {
    // The + 1 keeps room for the zero the caller writes at out[*used].
    if (*used + n + 1 > capacity) return false;
    std::memcpy(out + *used, bytes, n);
    *used += n;
    return true;
}

}  // namespace

bool emoji_rebuild_requested() { return cache.rebuild; }
const std::vector<EmojiGlyph>& emoji_glyphs() { return cache.entries; }

uint32_t emoji_glyph_for(const char* sequence, size_t length) {
    // Nothing is rendered until emoji_atlas_prepare has set a pixel size. A known sequence answers
    // from its entry. A new sequence gets an entry whether or not it renders, so a failed cluster
    // is not retried until the size changes. A full cache or spent budget returns 0 without adding
    // an entry.
    if (cache.pixel_size == 0 || !sequence || length == 0) return 0;
    const std::string key(sequence, length);
    if (auto it = cache.index.find(key); it != cache.index.end()) {
        const EmojiGlyph& g = cache.entries[it->second];
        return g.ready ? g.codepoint : 0;
    }
    if (cache.entries.size() >= EMOJI_CACHE_MAX || cache.total_bytes >= EMOJI_BYTES_BUDGET) return 0;
    EmojiGlyph g;
    g.text = key;
    g.codepoint = EMOJI_FIRST_CODEPOINT + uint32_t(cache.entries.size());
    // Only a successful render asks for an atlas rebuild. The glyph has no rectangle until the
    // next emoji_atlas_prepare.
    if (render_entry(g)) cache.rebuild = true;
    cache.index.emplace(key, cache.entries.size());
    cache.entries.push_back(std::move(g));
    return cache.entries.back().ready ? cache.entries.back().codepoint : 0;
}

namespace {

// The private code point of a sequence with a glyph or without one (a field
// keeps what it cannot draw); 0 when the cache is full.
uint32_t codepoint_reserved(const char* sequence, size_t length) {
    // Unlike emoji_glyph_for, this reserves an entry even when no pixel size is set or the byte
    // budget is spent. Only EMOJI_CACHE_MAX stops it.
    if (const uint32_t cp = emoji_glyph_for(sequence, length)) return cp;
    const std::string key(sequence, length);
    if (auto it = cache.index.find(key); it != cache.index.end()) return cache.entries[it->second].codepoint;
    if (cache.entries.size() >= EMOJI_CACHE_MAX) return 0;
    EmojiGlyph g;
    g.text = key;
    g.codepoint = EMOJI_FIRST_CODEPOINT + uint32_t(cache.entries.size());
    cache.index.emplace(key, cache.entries.size());
    cache.entries.push_back(std::move(g));
    return cache.entries.back().codepoint;
}

// Decides whether a cluster without a glyph must still be replaced, since a field holds only code
// points up to U+FFFF.
bool has_wide_codepoint(const char* text, size_t length) {
    for (size_t pos = 0, n = 0; pos < length; pos += n)
        if (utf8_next_codepoint(text + pos, length - pos, &n) > 0xFFFF) return true;
    return false;
}

// The text as a field edits it: emoji clusters and characters above U+FFFF
// as private code points, everything else as it was. Never longer than text.
std::string field_text(const char* text) {
    std::string out;
    const size_t length = std::strlen(text);
    size_t pos = 0, offset = 0, cluster = 0, n = 0;
    const auto put_codepoint = [&](uint32_t cp) {
        char bytes[4];
        out.append(bytes, size_t(utf8_put_codepoint(cp, bytes)));
    };
    // Plain runs are copied, except single code points above U+FFFF, which get a reserved code
    // point. A cluster then gets its glyph code point, or a reserved one if it holds such a code
    // point; otherwise it is copied unchanged.
    while (pos < length) {
        const bool found = emoji_next_cluster(text, length, pos, &offset, &cluster);
        const size_t plain_end = found ? offset : length;
        for (; pos < plain_end; pos += n) {
            const uint32_t cp = utf8_next_codepoint(text + pos, plain_end - pos, &n);
            // codepoint_reserved returns 0 only when the cache is full, and the character is then
            // copied as it was.
            const uint32_t reserved = cp > 0xFFFF ? codepoint_reserved(text + pos, n) : 0;
            if (reserved) put_codepoint(reserved);
            else out.append(text + pos, n);
        }
        if (!found) break;
        uint32_t cp = emoji_glyph_for(text + offset, cluster);
        if (!cp && has_wide_codepoint(text + offset, cluster)) cp = codepoint_reserved(text + offset, cluster);
        if (cp) put_codepoint(cp);
        else out.append(text + offset, cluster);
        pos = offset + cluster;
    }
    return out;
}

// The text a field's copy stands for.
std::string field_restored(const char* text) {
    // Every code point inside the cache's range is replaced by its entry's bytes, whether or not
    // the entry has a glyph.
    std::string out;
    const size_t length = std::strlen(text);
    for (size_t pos = 0, n = 0; pos < length; pos += n) {
        const uint32_t cp = utf8_next_codepoint(text + pos, length - pos, &n);
        if (cp >= EMOJI_FIRST_CODEPOINT && cp < EMOJI_FIRST_CODEPOINT + cache.entries.size())
            out += cache.entries[cp - EMOJI_FIRST_CODEPOINT].text;
        else
            out.append(text + pos, n);
    }
    return out;
}

}  // namespace

// The mapped text is cut at capacity - 1 bytes without regard to code point boundaries, then
// terminated.
void emoji_field_text(const char* text, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    const std::string mapped = field_text(text ? text : "");
    const size_t n = std::min(mapped.size(), capacity - 1);
    std::memcpy(out, mapped.data(), n);
    out[n] = '\0';
}

// Unlike emoji_field_text, this copies clusters without a glyph unchanged and reserves nothing.
// Copying stops at the first piece that does not fit.
void emoji_sanitize_text(const char* text, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = '\0';
    if (!text) return;
    const size_t length = std::strlen(text);
    size_t pos = 0, used = 0, offset = 0, cluster = 0;
    while (pos < length) {
        const bool found = emoji_next_cluster(text, length, pos, &offset, &cluster);
        const size_t plain_end = found ? offset : length;
        // Plain text is cut at the capacity, between code points or not.
        const size_t plain = std::min(plain_end - pos, capacity - 1 - used);
        std::memcpy(out + used, text + pos, plain);
        used += plain;
        if (plain < plain_end - pos || !found) break;
        const uint32_t cp = emoji_glyph_for(text + offset, cluster);
        if (cp) {
            char bytes[4];
            // A glyph code point is written whole or not at all.
            if (!put(out, capacity, &used, bytes, size_t(utf8_put_codepoint(cp, bytes)))) break;
        } else {
            // A cluster that does not fit is copied up to the capacity, and the output ends there.
            const size_t n = std::min(cluster, capacity - 1 - used);
            std::memcpy(out + used, text + offset, n);
            used += n;
            if (n < cluster) break;
        }
        pos = offset + cluster;
    }
    out[used] = '\0';
}

// Each code point, or the cluster it stands for, is written whole or not at all, so the output
// never ends inside one.
void emoji_restore_text(const char* text, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = '\0';
    if (!text) return;
    const size_t length = std::strlen(text);
    size_t pos = 0, used = 0, n = 0;
    while (pos < length) {
        const uint32_t cp = utf8_next_codepoint(text + pos, length - pos, &n);
        const bool ours = cp >= EMOJI_FIRST_CODEPOINT && cp < EMOJI_FIRST_CODEPOINT + cache.entries.size();
        const bool fits = ours ? put(out, capacity, &used, cache.entries[cp - EMOJI_FIRST_CODEPOINT].text.data(),
                                     cache.entries[cp - EMOJI_FIRST_CODEPOINT].text.size())
                               : put(out, capacity, &used, text + pos, n);
        if (!fits) break;
        pos += n;
    }
    out[used] = '\0';
}

// [SECTION] Text fields

namespace {

// Steps back over continuation bytes to the lead byte of the code point before pos. A pos of 0
// stays 0.
size_t utf8_previous_start(const char* text, size_t pos) {
    while (pos > 0 && (uint8_t(text[--pos]) & 0xC0) == 0x80) {
    }
    return pos;
}

// Typed text waiting for the field being edited, and the frame it came before.
std::string typing;
int typing_frame;

// Inserts what fits of text at the cursor, in place of the selection.
void field_insert(ImGuiInputTextCallbackData* data, const std::string& text) {
    if (data->HasSelection()) {
        const int from = std::min(data->SelectionStart, data->SelectionEnd), to = std::max(data->SelectionStart, data->SelectionEnd);
        data->DeleteChars(from, to - from);
        data->CursorPos = from;
    }
    for (size_t pos = 0, n = 0; pos < text.size(); pos += n) {
        utf8_next_codepoint(text.data() + pos, text.size() - pos, &n);
        // Stops at the first code point that would leave no room for the terminator, and drops
        // everything after it.
        if (data->BufTextLen + int(n) >= data->BufSize) break;
        data->InsertChars(data->CursorPos, text.data() + pos, text.data() + pos + n);
    }
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
}

// Keeps the field's copy in its mapped form (a cluster typed in pieces
// becomes one code point) and the text it stands for within the model's
// buffer: what does not fit is taken out before the cursor, as ImGui refuses
// characters past a full buffer.
int field_callback(ImGuiInputTextCallbackData* data) {
    // Typed text is inserted at the latest in the frame after emoji_field_type, and older text is
    // dropped. Both events then fall through to the remapping below.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        if (typing.empty()) return 0;
        if (typing_frame >= ImGui::GetFrameCount() - 1) field_insert(data, field_text(typing.c_str()));
        typing.clear();
    } else if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) {
        return 0;
    }
    // UserData points at the caller's buffer size from emoji_text_field. That size limits the
    // restored text, not the field's mapped copy.
    const size_t capacity = *static_cast<const size_t*>(data->UserData);
    // Restoring and then mapping again merges pieces typed separately into one code point. The
    // field is rewritten only when the result differs and fits. The cursor then moves to the
    // mapped length of the text before it.
    const std::string mapped = field_text(field_restored(data->Buf).c_str());
    if (mapped != data->Buf && mapped.size() + 1 <= size_t(data->BufSize)) {
        const int cursor = std::clamp(data->CursorPos, 0, data->BufTextLen);
        const size_t mapped_cursor = field_text(field_restored(std::string(data->Buf, size_t(cursor)).c_str()).c_str()).size();
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, mapped.c_str());
        data->CursorPos = data->SelectionStart = data->SelectionEnd = int(std::min(mapped_cursor, mapped.size()));
    }
    // Removes one code point at a time, before the cursor or from the end when the cursor is at 0.
    // It stops once the restored text and its zero fit capacity.
    while (data->BufTextLen > 0 && field_restored(data->Buf).size() + 1 > capacity) {
        const size_t end = data->CursorPos > 0 ? size_t(data->CursorPos) : size_t(data->BufTextLen);
        const size_t start = utf8_previous_start(data->Buf, end);
        data->DeleteChars(int(start), int(end - start));
        data->CursorPos = data->SelectionStart = data->SelectionEnd = int(start);
    }
    return 0;
}

}  // namespace

// Text arriving in the same frame as pending text is appended. Otherwise it replaces whatever was
// left.
void emoji_field_type(const char* utf8) {
    if (!emoji_field_typing_pending()) typing.clear();
    typing += utf8 ? utf8 : "";
    typing_frame = ImGui::GetFrameCount();
}

// Text is pending only within the frame that typed it, though field_callback still accepts it one
// frame later.
bool emoji_field_typing_pending() { return !typing.empty() && typing_frame >= ImGui::GetFrameCount(); }

// An SDL_TEXTINPUT event is taken when typed text is already pending this frame, or when
// imgui_compat reports its text lost by 16-bit handling. A true return means the text went to
// typing.
bool emoji_field_take_text_event(const SDL_Event* event) {
    if (event->type != SDL_TEXTINPUT || !(emoji_field_typing_pending() || imgui_compat::sdl2_text_lost_by_16_bit(event)))
        return false;
    emoji_field_type(event->text.text);
    return true;
}

bool emoji_text_field(const char* id, const char* hint, char* buf, size_t size, int flags) {
    if (!buf || size == 0) return false;
    static std::vector<char> shown;
    // One shared buffer holds the mapped copy for whichever field is being drawn, and it is
    // rebuilt from buf on every call.
    shown.assign(size, '\0');
    emoji_field_text(buf, shown.data(), size);
    size_t capacity = size;
    const ImGuiInputTextFlags all = flags | ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
    const bool result = hint ? ImGui::InputTextWithHint(id, hint, shown.data(), size, all, field_callback, &capacity)
                             : ImGui::InputText(id, shown.data(), size, all, field_callback, &capacity);
    // buf changes only when the restored text differs and fits with its terminator, so a result
    // that is too long leaves buf as it was.
    const std::string typed = field_restored(shown.data());
    if (typed != buf && typed.size() < size) std::memcpy(buf, typed.c_str(), typed.size() + 1);
    return result;
}

// [SECTION] Atlas

void emoji_atlas_prepare(ImFont* font, float font_size) {
    // A changed pixel size re-renders every entry in order until the byte budget is spent, and
    // later entries stay not ready.
    const int pixel_size = int(std::lround(font_size));
    if (pixel_size != cache.pixel_size) {
        cache.pixel_size = pixel_size;
        cache.total_bytes = 0;
        for (EmojiGlyph& g : cache.entries) {
            g.ready = false;
            g.pixels.clear();
            g.width = g.height = 0;
            if (cache.total_bytes < EMOJI_BYTES_BUDGET) render_entry(g);
        }
    }
    // Rectangles are cleared on every call, so a glyph not registered in this call keeps rect_id
    // -1.
    for (EmojiGlyph& g : cache.entries) g.rect_id = -1;
    if (!font) return;
    // A font joins its atlas only when the atlas is built; before that it is the context's.
    ImFontAtlas* atlas = font->ContainerAtlas ? font->ContainerAtlas : ImGui::GetIO().Fonts;
    for (EmojiGlyph& g : cache.entries) {
        if (!g.ready) continue;
        // Each glyph advances its width plus one pixel and is centred vertically on font_size: a
        // 20-pixel bitmap at font size 16 gets a y offset of -2.
        g.rect_id = atlas->AddCustomRectFontGlyph(font, ImWchar(g.codepoint), g.width, g.height, float(g.width + 1),
                                                  ImVec2(0, (font_size - float(g.height)) / 2));
    }
}

void emoji_clear_rebuild_request() { cache.rebuild = false; }

bool emoji_sheet_loaded() { return sheet.loaded; }

// Also drops the renderer choice, so the next probe falls back to the default font renderer again.
void emoji_reset() {
    cache = glyph_cache{};
    sheet = flag_sheet{};
    renderer = nullptr;
    renderer_chosen = false;
    probed = available = false;
    typing.clear();
}
