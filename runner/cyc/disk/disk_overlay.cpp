// disk_overlay.cpp - the disk status texts and the overlay box drawn with a
// built-in 3x5 font (digits, capital letters and a few signs).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runner/cyc/disk/disk_action.h"

namespace {

// A character's position here selects its glyph in k_font_glyphs, so the two tables must stay in
// the same order.
const char k_font_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:/()=+!?,'";

// One glyph per character above: five rows from the top, each an octal digit
// (4 the left column, 2 the middle, 1 the right).
const char* const k_font_glyphs[] = {
    "75557", "26227", "71747", "71717", "55711", "74717", "74757", "71111", "75757", "75717",  // digits
    "25755", "65656", "34443", "65556", "74647", "74644", "34553", "55755", "72227", "11152", "55655", "44447",
    "57755", "65555", "25552", "65644", "25563", "65655", "34216", "72222", "55557", "55552", "55775", "55255",
    "55222", "71247",                                                                          // letters
    "00700", "00002", "02020", "11244", "12221", "42224", "07070", "02720", "22202", "71302", "00024", "22000",
};
// The sizeof count includes the string's terminating zero, hence the minus one.
static_assert(sizeof k_font_glyphs / sizeof k_font_glyphs[0] == sizeof k_font_chars - 1, "one glyph per character");

// Lowercase folds to uppercase. The '\0' test is needed because strchr finds the terminator, which
// would index one past the glyph table. Space and unknown characters draw nothing, but the caller
// still advances past them.
const char* glyph_for(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == ' ' || c == '\0') return nullptr;
    const char* at = std::strchr(k_font_chars, c);
    return at ? k_font_glyphs[at - k_font_chars] : nullptr;
}

// Alpha byte ORed onto the RGB colours. RULE_COLOUR already carries it.
constexpr uint32_t OPAQUE = 0xFF000000u;
// The dark colour the box background is blended toward.
constexpr uint32_t TINT = 0x181820;
constexpr uint32_t RULE_COLOUR = 0xFFFFD25Au;
constexpr uint32_t TITLE_COLOUR = 0xFFD25A;
constexpr uint32_t TEXT_COLOUR = 0xE6E6E6;
// The title, when given, uses one of the eight lines, and lines beyond the limit are dropped. Text
// longer than MAX_LINE_CHARS is cut when stored, but the box width still uses the full length
// before it is clamped to the frame.
constexpr int MAX_LINES = 8;
constexpr size_t MAX_LINE_CHARS = 95;

// Appends one part while the buffer has room; the text is cut at its end.
void append(char* out, size_t capacity, const char* part) {
    // Does nothing when the buffer is already full. Otherwise snprintf cuts the part to fit and
    // keeps the zero terminator.
    const size_t len = std::strlen(out);
    if (len + 1 >= capacity) return;
    std::snprintf(out + len, capacity - len, "%s", part);
}

}  // namespace

// Sides are numbered from 0, two per disk, so side 3 gives "DISK 2 SIDE B". Any negative side
// gives "NO DISK".
void disk_side_label(char* out, size_t capacity, int32_t side) {
    if (side < 0) std::snprintf(out, capacity, "NO DISK");
    else std::snprintf(out, capacity, "DISK %d SIDE %c", side / 2 + 1, 'A' + side % 2);
}

// line1 is the headline. line2 is a body whose parts are joined by '\n', the form overlay_draw_box
// splits into lines. A zero capacity skips that line. Waiting for a write takes precedence over a
// pending swap, which takes precedence over an empty drive.
void disk_status_text(const disk_action_view* view, const char* button_name, char* line1, size_t cap1, char* line2,
                      size_t cap2) {
    char current[24], pending[24], target[24], part[96];
    disk_side_label(current, sizeof current, view->current_side);
    disk_side_label(pending, sizeof pending, view->pending_side);
    disk_side_label(target, sizeof target, view->target_side);
    const bool empty = view->current_side < 0;

    if (cap1) {
        if (view->waiting) std::snprintf(line1, cap1, "%s", current);
        else if (view->pending) std::snprintf(line1, cap1, "SWAPPING TO %s", pending);
        else if (empty) std::snprintf(line1, cap1, "DRIVE EMPTY");
        else std::snprintf(line1, cap1, "%s", current);
    }
    if (!cap2) return;
    line2[0] = '\0';
    if (view->waiting) std::snprintf(part, sizeof part, "WAITING FOR THE DISK WRITE\nTHEN SWAPPING TO %s", pending);
    else if (view->pending) std::snprintf(part, sizeof part, "DRIVE EMPTY");
    else if (empty) std::snprintf(part, sizeof part, "NO DISK IN THE DRIVE");
    else std::snprintf(part, sizeof part, "MOTOR %s", view->motor_on ? "ON" : "OFF");
    append(line2, cap2, part);
    if (view->save_text) {
        std::snprintf(part, sizeof part, "\nSAVE: %s", view->save_text);
        append(line2, cap2, part);
    }
    const char* button = button_name && *button_name ? button_name : "DISK";
    // With one side, a disk in the drive and no swap pending, the button puts the same side back
    // in, so the hint reads "DISK AGAIN: REINSERT DISK 1 SIDE A".
    if (view->side_count > 1 || empty || view->pending) std::snprintf(part, sizeof part, "\n%s AGAIN: %s", button, target);
    else std::snprintf(part, sizeof part, "\n%s AGAIN: REINSERT %s", button, target);
    append(line2, cap2, part);
}

// Each character advances 4 * scale pixels (three columns and a gap), even when it has no glyph.
// Pixels outside the frame are skipped. Returns the x after the last character, so calls can
// continue a line.
int overlay_draw_text(uint32_t* pixels, int width, int height, int x, int y, int scale, uint32_t colour,
                      const char* text) {
    for (const char* p = text; *p; ++p, x += 4 * scale) {
        const char* glyph = glyph_for(*p);
        if (!glyph) continue;
        for (int row = 0; row < 5; ++row) {
            const int bits = glyph[row] - '0';
            for (int col = 0; col < 3; ++col) {
                // 4 >> col selects the left, middle and right bits in turn. '7' lights all three
                // columns, and '2' lights only the middle one.
                if (!(bits & (4 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + col * scale + dx, py = y + row * scale + dy;
                        if (px >= 0 && px < width && py >= 0 && py < height) pixels[py * width + px] = colour | OPAQUE;
                    }
            }
        }
    }
    return x;
}

void overlay_draw_box(uint32_t* pixels, int width, int height, const char* title, const char* body) {
    char lines[MAX_LINES][MAX_LINE_CHARS + 1];
    size_t lengths[MAX_LINES];
    int count = 0;
    const bool has_title = title && *title;
    auto add_line = [&](const char* start, size_t len) {
        if (count >= MAX_LINES) return;
        lengths[count] = len;
        std::snprintf(lines[count], sizeof lines[count], "%.*s", int(len < MAX_LINE_CHARS ? len : MAX_LINE_CHARS), start);
        ++count;
    };
    if (has_title) add_line(title, std::strlen(title));
    for (const char* p = body; p && *p && count < MAX_LINES;) {
        const char* end = std::strchr(p, '\n');
        add_line(p, end ? size_t(end - p) : std::strlen(p));
        if (!end) break;
        p = end + 1;
    }
    if (count == 0) return;

    size_t longest = 0;
    for (int i = 0; i < count; ++i) longest = lengths[i] > longest ? lengths[i] : longest;
    // Uses the uncut line lengths, then clamps to the frame width less 4, and to 0 on frames
    // narrower than that.
    int box_w = int(4 * longest + 7);
    if (box_w > width - 4) box_w = width - 4;
    if (box_w < 0) box_w = 0;
    const int left = (width - box_w) / 2;
    const int top = 6;
    int box_h = 8 * count + 5;
    // On a frame too short for every line, the box stops at the frame's bottom. Text and the
    // bottom rule below it are clipped or skipped.
    if (height < 8 * count + 11) box_h = height - 6;

    for (int y = top; y < top + box_h && y < height; ++y)
        for (int x = left; x < left + box_w; ++x) {
            uint32_t& p = pixels[y * width + x];
            uint32_t out = OPAQUE;
            // Per channel, out = (old * 27 + tint * 228) / 255, so the background keeps about a
            // tenth of what was there. For example, old 255 and tint 0x18 give 49.
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t old = (p >> shift) & 0xFF, tint = (TINT >> shift) & 0xFF;
                out |= ((old * 27 + tint * 228) / 255) << shift;
            }
            p = out;
        }
    for (const int rule : {top, 8 * count + 10})
        if (rule >= 0 && rule < height)
            for (int x = left; x < left + box_w; ++x) pixels[rule * width + x] = RULE_COLOUR;
    for (int j = 0; j < count; ++j)
        overlay_draw_text(pixels, width, height, left + 4, 8 * j + 10, 1,
                          has_title && j == 0 ? TITLE_COLOUR : TEXT_COLOUR, lines[j]);
}
