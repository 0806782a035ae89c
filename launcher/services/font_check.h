// font_check.h - a font file is checked before Dear ImGui gets it: its
// rasteriser trusts every offset in the file and aborts (or reads past the
// buffer) on an empty, cut-short or foreign file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when data is a TrueType or OpenType (CFF) font whose table directory,
// the tables the rasteriser reads before any glyph (head, hhea, hmtx, maxp,
// cmap with a Unicode subtable, loca/glyf or CFF) and the glyph offsets all lie
// inside the data. Otherwise false with the reason in *why.
bool font_data_check(const uint8_t* data, size_t size, std::string* why);

// The font's line height (hhea ascender - descender) in ems, by which ImGui's
// rasteriser scales it to a size; 0 when the font has no such tables. For
// data that passed font_data_check.
float font_data_line_ems(const uint8_t* data, size_t size);
