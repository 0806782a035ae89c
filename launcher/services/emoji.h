// emoji.h - colour emoji in the launcher's Dear ImGui text. Each emoji
// sequence a page draws (a cluster: keycaps, flags, skin tones, joined
// sequences, tag flags) is rasterised once into an RGBA bitmap, becomes a
// custom glyph of the launcher font under a private code point, and the text
// is rewritten to use that code point. The packaged ImGui has 16-bit ImWchar,
// so the code points are U+E000 + the cache index (at most 1024 entries).
//
// Bitmaps come from a renderer: the colour emoji font through FreeType with
// HarfBuzz shaping (`emoji_freetype_renderer`), or, for two-letter region
// flags, a flag sheet image when one is loaded. Without a working renderer
// emoji keep their bytes and the merged monochrome fonts draw them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImVec4;

constexpr uint32_t EMOJI_FIRST_CODEPOINT = 0xE000;  // private use area, within 16-bit ImWchar
constexpr int EMOJI_CACHE_MAX = 1024;
constexpr size_t EMOJI_BYTES_BUDGET = 8u << 20;  // bitmap bytes the cache may hold
constexpr int EMOJI_BITMAP_MAX = 1024;           // pixels per side

struct EmojiImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // straight-alpha RGBA, rows top to bottom
};
void emoji_image_free(EmojiImage* image);

struct EmojiGlyph {
    std::string text;  // the sequence as UTF-8 (the cache key)
    uint32_t codepoint = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool ready = false;
    int32_t rect_id = -1;
};

// A rasteriser of emoji sequences, reached through a user word.
struct EmojiRenderer {
    const char* name;
    bool (*render)(void* user, const char* utf8, size_t length, int pixel_size, EmojiImage* out);
    void* user;
};

// [SECTION] UTF-8 and clusters
// Decodes one code point; length 0 for empty input, U+FFFD with length 1 for a bad byte.
uint32_t utf8_next_codepoint(const char* text, size_t length, size_t* consumed);
int utf8_put_codepoint(uint32_t codepoint, char out[4]);
bool emoji_is_presentation(uint32_t cp);
bool emoji_is_text_default(uint32_t cp);
// Length in bytes of the emoji element at the start of text, 0 when none.
size_t emoji_match(const char* text, size_t length);
// The next cluster at or after start: its offset and length; false when none.
bool emoji_next_cluster(const char* text, size_t length, size_t start, size_t* offset, size_t* cluster_length);
// A text of exactly two regional indicators gives their letters.
bool flag_pair_letters(const char* text, size_t length, char* first, char* second);

// [SECTION] Renderers and the flag sheet
// The colour emoji font through FreeType and HarfBuzz; null when the font
// cannot be opened or holds no colour glyphs.
const EmojiRenderer* emoji_freetype_renderer(const char* font_path);
// Replaces the colour backend (null: none). The probe runs on the next query.
void emoji_set_renderer(const EmojiRenderer* renderer);
bool emoji_backend_available();
const char* emoji_backend_name();  // the renderer's name, or "none"
bool flag_sheet_load(const char* path);
bool emoji_flag_available(char first, char second);
bool flag_sheet_render(char first, char second, int pixel_height, EmojiImage* out);
bool emoji_render(const char* text, size_t length, int pixel_size, EmojiImage* out);

// [SECTION] The glyph cache and text rewriting
// The private code point of a sequence, rendering it on first sight; 0 when
// it has no glyph (before the first font build, cache full, render failed).
uint32_t emoji_glyph_for(const char* sequence, size_t length);
// Writes text with each cluster that has a glyph replaced by its code point;
// always terminated, never past capacity.
void emoji_sanitize_text(const char* text, char* out, size_t capacity);
// The reverse: cache code points become their sequences again.
void emoji_restore_text(const char* text, char* out, size_t capacity);
// [SECTION] Text fields
// The text as a text field edits it: like emoji_sanitize_text, and every
// emoji cluster or character above U+FFFF that has no glyph gets a private
// code point too, since 16-bit ImWchar would turn it into U+FFFD.
void emoji_field_text(const char* text, char* out, size_t capacity);
// A text field (InputTextWithHint when hint is set) over buf, which holds the
// UTF-8 the player typed. ImGui edits a copy in emoji_field_text's form; buf
// gets the real text back after every edit, and an edit whose real text
// would not fit size is refused. Returns what ImGui returns.
bool emoji_text_field(const char* id, const char* hint, char* buf, size_t size, int flags = 0);
// Text the player typed that ImGui's 16-bit input would lose: the text field
// being edited inserts it at its cursor in the next frame (else it is dropped).
void emoji_field_type(const char* utf8);
bool emoji_field_typing_pending();
// Passes a text event to emoji_field_type when ImGui's 16-bit input would
// lose its text, or when earlier such text still waits (to keep the order).
// True when taken: the caller does not hand the event to ImGui.
bool emoji_field_take_text_event(const union SDL_Event* event);
// True once a new glyph asks for the fonts to be rebuilt.
bool emoji_rebuild_requested();
void emoji_clear_rebuild_request();
bool emoji_sheet_loaded();
const std::vector<EmojiGlyph>& emoji_glyphs();
// Sets the pixel size and adds every ready glyph to font as a custom glyph.
void emoji_atlas_prepare(ImFont* font, float font_size);
// Forgets every glyph, the sheet and the backend (tests start clean).
void emoji_reset();

// [SECTION] Fonts and style
struct LauncherFontPaths {
    const char* ui;        // Latin UI font; empty or unreadable: ImGui's built-in font
    const char* japanese;  // merged into the UI font when present
    const char* symbols;
    const char* mono_emoji;  // unused: its ranges lie beyond 16-bit ImWchar
};
// Rebuilds the font atlas (UI font, merged fonts, emoji glyphs) at the
// theme's base font size and UI scale, copies the emoji bitmaps into the
// atlas, asks the back-end to recreate its font texture and sets the style
// from the theme's 17 colours and 11 metrics.
void launcher_fonts_build(const ImVec4* theme_colors, const float* theme_metrics, float ui_scale,
                          const LauncherFontPaths& paths, void (*recreate_font_texture)());
// The atlas part of launcher_fonts_build, for any ImGui context: clears the
// atlas, adds the UI font (or ImGui's built-in one) at size with the Japanese
// and symbols fonts merged for the given ranges, adds the emoji glyphs at that
// size, builds it and copies their bitmaps in. Returns the font.
ImFont* launcher_fonts_atlas_build(ImFontAtlas* atlas, const LauncherFontPaths& paths, float size, float density,
                                   const unsigned short* japanese_ranges, const unsigned short* symbol_ranges);
// Adds the UI font at path (Latin-1 and punctuation) to atlas when the file is
// there and passes font_data_check; a bad one is skipped with a line on
// stderr. Null when nothing was added: the caller keeps ImGui's built-in font.
ImFont* launcher_ui_font_add(ImFontAtlas* atlas, const char* path, float size, float density);
// `wanted` (the symbols font shipped beside the program) when readable, else
// a system font that can stand in for it, else "". Merged under the UI font it
// gives ImGui's built-in font, which stops at Latin-1, the dashes, ellipses
// and marks the pages use instead of drawing them as "?".
const char* launcher_font_path(const char* wanted);
// The text cut at the end with "…" (whole UTF-8 sequences) until it fits
// width in the current ImGui font.
std::string text_fit_end(const char* text, float width);
// Text from outside (package and feature names, descriptions, option labels)
// with its emoji turned into their colour glyphs, ready to draw.
std::string shown_text(const char* text);
