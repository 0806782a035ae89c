// Colour emoji through FreeType and HarfBuzz: the sequence is shaped (so
// joined sequences, skin tones and flags become the font's single glyph),
// each glyph's colour bitmap is placed at its shaped position, and the result
// is scaled to the pixel size and turned into straight-alpha RGBA.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "launcher/services/emoji.h"

namespace {

// Holds one process-wide colour font. The FreeType library stays open across fonts, while face and
// font are opened and closed together. renderer is the value emoji_freetype_renderer hands out, so
// its address stays the same across calls.
struct freetype_emoji {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    std::string path;
    EmojiRenderer renderer{};
};

// The single instance. render ignores its user word and reads this directly, so only one colour
// font is open at a time.
freetype_emoji ft;

// Premultiplied BGRA canvas in the font's strike pixels.
struct canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

// Works in two passes over one HarfBuzz run. The first sums the advances to size the canvas. The
// second loads each shaped glyph's colour bitmap and composites it at its pen position. It fails
// if any glyph is missing or not BGRA, or if the run is empty or wider than 4 * EMOJI_BITMAP_MAX.
bool shape_and_draw(const char* utf8, size_t length, canvas* c) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, utf8, int(length), 0, int(length));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(ft.font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // Size metrics are 26.6 fixed point, so >> 6 gives whole strike pixels. The descender is
    // negative, so for example ascender 109 and descender -27 give a canvas 136 rows high.
    const int ascender = int(ft.face->size->metrics.ascender >> 6);
    const int line = int((ft.face->size->metrics.ascender - ft.face->size->metrics.descender) >> 6);
    bool ok = count > 0 && line > 0;
    // First pass: the width of the run in strike pixels.
    int pen = 0;
    for (unsigned i = 0; ok && i < count; ++i) {
        if (info[i].codepoint == 0) ok = false;  // the font has no glyph for part of it
        pen += pos[i].x_advance / 64;
    }
    if (ok && (pen <= 0 || pen > 4 * EMOJI_BITMAP_MAX)) ok = false;
    if (ok) {
        c->width = pen;
        c->height = line;
        c->bgra.assign(size_t(c->width) * size_t(c->height) * 4, 0);
        pen = 0;
        for (unsigned i = 0; ok && i < count; ++i) {
            if (FT_Load_Glyph(ft.face, info[i].codepoint, FT_LOAD_COLOR) != 0 ||
                ft.face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) {
                ok = false;
                break;
            }
            const FT_Bitmap& bm = ft.face->glyph->bitmap;
            const int left = pen + pos[i].x_offset / 64 + ft.face->glyph->bitmap_left;
            // HarfBuzz y offsets grow upward and bitmap_top is the baseline-to-top distance, so
            // the row is counted down from the ascender line, which is canvas row 0.
            const int top = ascender - pos[i].y_offset / 64 - ft.face->glyph->bitmap_top;
            for (unsigned y = 0; y < bm.rows; ++y) {
                const int cy = top + int(y);
                // Bitmap rows and columns that fall outside the canvas are clipped rather than
                // failing the render.
                if (cy < 0 || cy >= c->height) continue;
                const uint8_t* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
                for (unsigned x = 0; x < bm.width; ++x) {
                    const int cx = left + int(x);
                    if (cx < 0 || cx >= c->width) continue;
                    uint8_t* d = &c->bgra[(size_t(cy) * size_t(c->width) + size_t(cx)) * 4];
                    const uint8_t* s = src + x * 4;
                    // "Over" in premultiplied alpha.
                    for (int k = 0; k < 4; ++k) d[k] = uint8_t(s[k] + d[k] * (255 - s[3]) / 255);
                }
            }
            pen += pos[i].x_advance / 64;
        }
    }
    hb_buffer_destroy(buffer);
    return ok;
}

// Box-filters the canvas to the pixel height and converts it to straight RGBA.
void scale_to(const canvas& c, int pixel_size, EmojiImage* out) {
    const int h = pixel_size;
    // Keeps the canvas aspect ratio at the requested height, with at least 1 column. A 136x136
    // canvas at 32 pixels gives 32 columns; a 272x136 canvas gives 64.
    const int w = std::max(1, int(std::lround(double(c.width) * h / c.height)));
    out->width = w;
    out->height = h;
    out->pixels.assign(size_t(w) * size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y) {
        // Each output row averages canvas rows y0 up to y1, and covers at least one row even when
        // enlarging. From 136 rows down to 32, row 0 averages canvas rows 0 to 3.
        const int y0 = y * c.height / h, y1 = std::max((y + 1) * c.height / h, y0 + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * c.width / w, x1 = std::max((x + 1) * c.width / w, x0 + 1);
            uint32_t sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int sy = y0; sy < y1 && sy < c.height; ++sy)
                for (int sx = x0; sx < x1 && sx < c.width; ++sx, ++n) {
                    const uint8_t* p = &c.bgra[(size_t(sy) * size_t(c.width) + size_t(sx)) * 4];
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
                }
            // With no source pixels the output pixel stays transparent, as assigned above.
            if (n == 0) continue;
            // The canvas is BGRA, so index 0 is blue and index 2 is red. They are written back in
            // RGBA order below.
            uint32_t b = sum[0] / n, g = sum[1] / n, r = sum[2] / n;
            const uint32_t a = sum[3] / n;
            // Undoes premultiplication by dividing colour by alpha, clamped to 255. For example,
            // red 64 at alpha 128 becomes 127. Alpha 0 and 255 need no change.
            if (a > 0 && a < 255) {
                r = std::min<uint32_t>(255, r * 255 / a);
                g = std::min<uint32_t>(255, g * 255 / a);
                b = std::min<uint32_t>(255, b * 255 / a);
            }
            uint8_t* o = &out->pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            o[0] = uint8_t(r);
            o[1] = uint8_t(g);
            o[2] = uint8_t(b);
            o[3] = uint8_t(a);
        }
    }
}

// Rejects sizes above EMOJI_BITMAP_MAX up front. The final width check is still needed because a
// wide sequence can exceed the limit even when its height does not.
bool render(void*, const char* utf8, size_t length, int pixel_size, EmojiImage* out) {
    if (!ft.font || !utf8 || length == 0 || pixel_size <= 0 || pixel_size > EMOJI_BITMAP_MAX) return false;
    canvas c;
    if (!shape_and_draw(utf8, length, &c)) return false;
    scale_to(c, pixel_size, out);
    return out->width <= EMOJI_BITMAP_MAX;
}

// Releases only the face and its shaping font and keeps the FreeType library. Clearing path makes
// the next emoji_freetype_renderer call open the font again.
void close_font() {
    if (ft.font) hb_font_destroy(ft.font);
    if (ft.face) FT_Done_Face(ft.face);
    ft.font = nullptr;
    ft.face = nullptr;
    ft.path.clear();
}

}  // namespace

// Returns the same renderer when this path is already open. Otherwise the old font is closed
// first, so after a failed open an earlier renderer pointer finds ft.font null and every render
// returns false.
const EmojiRenderer* emoji_freetype_renderer(const char* font_path) {
    if (!font_path || !*font_path) return nullptr;
    if (ft.font && ft.path == font_path) return &ft.renderer;
    close_font();
    if (!ft.library && FT_Init_FreeType(&ft.library) != 0) return nullptr;
    if (FT_New_Face(ft.library, font_path, 0, &ft.face) != 0) {
        ft.face = nullptr;
        return nullptr;
    }
    // Colour emoji fonts carry bitmap strikes; take the first (the largest in practice).
    if (!FT_HAS_COLOR(ft.face) || ft.face->num_fixed_sizes < 1 || FT_Select_Size(ft.face, 0) != 0) {
        close_font();
        return nullptr;
    }
    // The shaping font wraps the face, so its scale follows the strike selected just above.
    ft.font = hb_ft_font_create_referenced(ft.face);
    ft.path = font_path;
    // The user word is null because render reads the ft global.
    ft.renderer = {"freetype", render, nullptr};
    return &ft.renderer;
}
