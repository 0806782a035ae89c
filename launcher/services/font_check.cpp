// Structural check of a TrueType or OpenType font, as far as the rasteriser's
// set-up and glyph lookup read it.
#include "launcher/services/font_check.h"

#include <cstring>

namespace {

// Reads the big-endian integers font tables store. Callers must have checked that the bytes lie
// inside the data.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct table {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// Records the reason when why is non-null and always returns false, so checks can write return
// fail(...).
bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// A Unicode subtable of cmap (what the rasteriser looks characters up in),
// with its declared length and, for the formats it walks, its arrays inside.
bool cmap_ok(const table& cmap, std::string* why) {
    // The header is a version and a record count (4 bytes), followed by 8-byte records of
    // platform, encoding and offset. For example, 3 records need 28 bytes.
    if (cmap.length < 4) return fail(why, "the cmap table is cut short");
    const uint32_t count = be16(cmap.data + 2);
    if (4 + 8ull * count > cmap.length) return fail(why, "the cmap table is cut short");
    bool unicode = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = cmap.data + 4 + 8 * i;
        const uint16_t platform = be16(rec), encoding = be16(rec + 2);
        // Only Unicode subtables are examined: platform 0, or Windows platform 3 with encoding 1
        // or 10. All others are skipped without any bounds check.
        if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
        const uint32_t offset = be32(rec + 4);
        // The + 8 keeps the format and length fields, read up to sub + 8, inside the table.
        if (uint64_t(offset) + 8 > cmap.length) return fail(why, "a cmap subtable lies outside the cmap table");
        const uint8_t* sub = cmap.data + offset;
        const uint16_t format = be16(sub);
        uint64_t length = 0;
        // Formats 0, 4 and 6 store a 16-bit length at offset 2; formats 12 and 13 store a 32-bit
        // length at offset 4.
        if (format == 0 || format == 4 || format == 6) length = be16(sub + 2);
        else if (format == 12 || format == 13) length = be32(sub + 4);
        else continue;  // the rasteriser finds no glyph in other formats, but reads nothing
        if (offset + length > cmap.length) return fail(why, "a cmap subtable lies outside the cmap table");
        // segCountX2 sits at offset 6. Four arrays of segCount 16-bit entries plus a 2-byte pad
        // follow a 14-byte header, giving 16 + 8 * segCount bytes. For example, segCountX2 20
        // needs 96 bytes.
        if (format == 4 && (length < 14 || 16 + 8ull * (be16(sub + 6) / 2) > length))
            return fail(why, "a cmap subtable is cut short");
        // A 6-byte header plus 256 one-byte glyph ids.
        if (format == 0 && length < 6 + 256) return fail(why, "a cmap subtable is cut short");
        // entryCount sits at offset 8, with 2 bytes per entry after a 10-byte header.
        if (format == 6 && (length < 10 || 10 + 2ull * be16(sub + 8) > length)) return fail(why, "a cmap subtable is cut short");
        // The group count sits at offset 12, with 12 bytes per group after a 16-byte header.
        if ((format == 12 || format == 13) && (length < 16 || 16 + 12ull * be32(sub + 12) > length))
            return fail(why, "a cmap subtable is cut short");
        // One good Unicode subtable is enough to pass, but any damaged Unicode subtable fails the
        // whole check.
        unicode = true;
    }
    return unicode ? true : fail(why, "no Unicode character map");
}

}  // namespace

// Checks run in order: header, table directory, required tables, head, maxp, hhea and hmtx, then
// outlines (glyf with loca, or CFF), then cmap. The first failure stops the check and gives its
// reason.
bool font_data_check(const uint8_t* data, size_t size, std::string* why) {
    if (size == 0) return fail(why, "the file is empty");
    if (size < 12) return fail(why, "not a TrueType or OpenType font");
    const uint32_t version = be32(data);
    if (version != 0x00010000 && version != 0x74727565 /* true */ && version != 0x4F54544F /* OTTO */)
        return fail(why, "not a TrueType or OpenType font");
    const uint32_t count = be16(data + 4);
    if (count == 0) return fail(why, "the font has no tables");
    // A 12-byte header is followed by one 16-byte record per table: tag, checksum, offset and
    // length.
    if (12 + 16ull * count > size) return fail(why, "the file is cut short (table directory)");
    table head, hhea, hmtx, maxp, cmap, loca, glyf, cff;
    const struct {
        const char* tag;
        table* slot;
    } wanted[] = {{"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx}, {"maxp", &maxp},
                  {"cmap", &cmap}, {"loca", &loca}, {"glyf", &glyf}, {"CFF ", &cff}};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = data + 12 + 16 * i;
        const uint32_t offset = be32(rec + 8), length = be32(rec + 12);
        // Every record is bounds-checked, including tables not looked for. When a tag appears
        // twice, the later record wins.
        if (uint64_t(offset) + length > size)
            return fail(why, "the file is cut short (table '" + std::string(reinterpret_cast<const char*>(rec), 4) + "')");
        for (const auto& w : wanted)
            if (std::memcmp(rec, w.tag, 4) == 0) *w.slot = table{data + offset, length};
    }
    for (const auto& w : wanted) {
        // loca, glyf and CFF are optional at this point and are checked below.
        if (w.slot == &loca || w.slot == &glyf || w.slot == &cff) continue;
        if (!w.slot->data) return fail(why, std::string("the font has no '") + w.tag + "' table");
    }
    // The length of 54 covers indexToLocFormat at offset 50. The magic number sits at offset 12.
    if (head.length < 54 || be32(head.data + 12) != 0x5F0F3CF5) return fail(why, "the head table is damaged");
    if (maxp.length < 6 || be16(maxp.data + 4) == 0) return fail(why, "the maxp table is damaged");
    const uint32_t glyphs = be16(maxp.data + 4);
    if (hhea.length < 36) return fail(why, "the hhea table is damaged");
    // numberOfHMetrics sits at offset 34 of hhea, and each long metric takes 4 bytes in hmtx.
    const uint32_t metrics = be16(hhea.data + 34);
    if (metrics == 0 || 4ull * metrics > hmtx.length) return fail(why, "the hmtx table is cut short");
    if (glyf.data) {
        const int long_offsets = be16(head.data + 50);
        // indexToLocFormat 0 means short offsets and 1 means long; any other value is refused.
        if (!loca.data || long_offsets > 1) return fail(why, "the loca table is missing or damaged");
        const uint32_t step = long_offsets ? 4 : 2;
        // loca holds glyphs + 1 entries, the last one ending the final glyph. For example, 100
        // glyphs in short format need 202 bytes.
        if (uint64_t(glyphs + 1) * step > loca.length) return fail(why, "the loca table is cut short");
        for (uint32_t g = 0; g <= glyphs; ++g) {
            // Short entries store the offset halved, hence the doubling.
            const uint64_t at = long_offsets ? be32(loca.data + 4 * g) : 2ull * be16(loca.data + 2 * g);
            if (at > glyf.length) return fail(why, "a glyph lies outside the glyf table");
        }
    } else if (!cff.data) {
        return fail(why, "the font has no outlines (glyf or CFF table)");
    }
    return cmap_ok(cmap, why);
}

// Gives line height in ems as (ascender - descender) / unitsPerEm, for example (1900 + 500) / 2048
// ≈ 1.17. Unlike font_data_check it skips bad records, and it returns 0 when head or hhea is
// unusable.
float font_data_line_ems(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const uint8_t *head = nullptr, *hhea = nullptr;
    // Stops before any directory record that would run past size.
    for (uint32_t i = 0, count = be16(data + 4); i < count && 12 + 16ull * (i + 1) <= size; ++i) {
        const uint8_t* rec = data + 12 + 16 * i;
        const uint32_t offset = be32(rec + 8), length = be32(rec + 12);
        if (uint64_t(offset) + length > size) continue;
        if (!std::memcmp(rec, "head", 4) && length >= 54) head = data + offset;
        if (!std::memcmp(rec, "hhea", 4) && length >= 36) hhea = data + offset;
    }
    if (!head || !hhea) return 0;
    // unitsPerEm sits at offset 18 of head. The hhea ascender and descender are signed values at
    // offsets 4 and 6.
    const int units = be16(head + 18);
    const int lines = int16_t(be16(hhea + 4)) - int16_t(be16(hhea + 6));
    return units > 0 && lines > 0 ? float(lines) / float(units) : 0;
}
