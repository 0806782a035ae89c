// Scripted disk events, input script and Zapper script.
#include "runner/cyc/runner/runner_scripts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_read.h"
#include "runner/cyc/machine/machine.h"

// Kept sorted by frame at all times by disk_events_insert. The capacity is private to this file.
disk_event* disk_events;
int disk_event_count;

namespace {

int disk_event_capacity;

// Steps are kept in file order. next is the index of the first step not yet applied. loaded is set
// only after a read that succeeded.
struct input_script_rec {
    input_step* steps;
    int count, capacity, next;
    bool loaded;
};
input_script_rec input_script;

// next works as in the input script: steps before it have already been aimed.
struct zapper_script_rec {
    zapper_step* steps;
    int count, capacity, next;
};
zapper_script_rec zapper_script;

struct button_word {
    const char* name;
    uint8_t bit;
};
// The bits match input_step.buttons. Words are matched without regard to case.
const button_word button_words[] = {
    {"A", 0x80}, {"B", 0x40}, {"SELECT", 0x20}, {"START", 0x10},
    {"UP", 0x08}, {"DOWN", 0x04}, {"LEFT", 0x02}, {"RIGHT", 0x01},
};

struct disk_word {
    const char* short_name;
    const char* long_name;
    uint8_t kind;
};
// A command matches either its short or its long name. kind is the letter stored in the event.
const disk_word disk_words[] = {
    {"eject", "DISK_EJECT", 'E'},
    {"insert", "DISK_INSERT", 'I'},
    {"select", "DISK_SELECT", 'S'},
    {"action", "DISK_ACTION", 'A'},
};

// Grows to twice the capacity, or to first when the capacity is 0, and never below needed.
// Capacity 16 with needed 17 gives 32; capacity 0 with first 64 gives 64. When realloc fails, the
// array and the capacity are left unchanged.
template <class T>
bool grow(T** array, int* capacity, int needed, int first) {
    if (needed <= *capacity) return true;
    const int next = std::max(*capacity ? *capacity * 2 : first, needed);
    void* grown = std::realloc(*array, sizeof(T) * size_t(next));
    if (!grown) return false;
    *array = static_cast<T*>(grown);
    *capacity = next;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A script's frame number: decimal digits up to INT32_MAX, so a larger one is
// refused rather than wrapped onto an early frame.
bool read_frame(char** p, int32_t* frame) {
    int64_t value = 0;
    char* q = *p;
    if (*q < '0' || *q > '9') return false;
    for (; *q >= '0' && *q <= '9'; ++q) {
        value = value * 10 + (*q - '0');
        // Checked on each digit, so value stays at most INT32_MAX before the next multiply by 10,
        // which keeps it far inside int64. On failure *p is not moved.
        if (value > INT32_MAX) return false;
    }
    *p = q;
    *frame = int32_t(value);
    return true;
}

FILE* open_script(const char* path, const char* what) {
    file_read_result read;
    FILE* file = file_open_regular(path, "r", FILE_CAP_SCRIPT, &read);
    // what is a prefix put in front of the path. The reason is added after ": " only when it is
    // not empty.
    if (!file) std::fprintf(stderr, "cannot read %s%s%s%s\n", what, path, read.reason[0] ? ": " : "", read.reason);
    return file;
}

}  // namespace

// Accepts three forms. Digit plus letter: "2B" gives (2-1)*2+1 = 3. A lone A or B gives 0 or 1.
// Plain decimal up to 255: "12" is not a letter form, so it falls through to 12. "10A" fails the
// first form and then the digit loop, giving -1.
int disk_side_parse(const char* text) {
    if (!text || !text[0]) return -1;
    if (text[0] >= '1' && text[0] <= '9' && text[1] && text[2] == 0) {
        const char letter = text[1];
        if (letter == 'A' || letter == 'a') return (text[0] - '1') * 2;
        if (letter == 'B' || letter == 'b') return (text[0] - '1') * 2 + 1;
    }
    if (!std::strcmp(text, "A") || !std::strcmp(text, "a")) return 0;
    if (!std::strcmp(text, "B") || !std::strcmp(text, "b")) return 1;
    int value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value > 255) return -1;
    }
    return value;
}

namespace {

// A disk command's event, or false when the word or its side is bad.
bool disk_event_make(int32_t frame, const char* word, const char* argument, disk_event* event) {
    uint8_t kind = 0;
    for (const disk_word& w : disk_words)
        if (!std::strcmp(word, w.short_name) || !std::strcmp(word, w.long_name)) kind = w.kind;
    if (!kind) return false;
    const bool has_argument = argument && argument[0];
    int32_t side = -1;
    // The disk button refuses a side. Eject and insert take an optional side. Select must have
    // one.
    if (kind == 'A') {
        if (has_argument) return false;
    } else if (has_argument) {
        side = disk_side_parse(argument);
        if (side < 0) return false;
    } else if (kind == 'S') {
        return false;
    }
    *event = {frame, kind, side};
    return true;
}

// Adds events in the order given, each after every listed event of a frame
// not greater than its own: the batch is sorted stably by frame and merged
// behind the equal frames already listed, so a script whose frames run
// backwards costs n log n instead of a shift per event.
bool disk_events_insert(const disk_event* batch, int count) {
    if (count <= 0) return true;
    if (!grow(&disk_events, &disk_event_capacity, disk_event_count + count, 16)) return false;
    disk_event* const begin = disk_events;
    disk_event* const middle = begin + disk_event_count;
    // The batch is copied behind the current list. Sorting it stably and merging stably keeps
    // older entries ahead of new ones on equal frames. Example: list 5,10 with batch 10,3 sorts to
    // 3,10 and merges to 3,5,10(old),10(new).
    std::copy_n(batch, count, middle);
    const auto by_frame = [](const disk_event& a, const disk_event& b) { return a.frame < b.frame; };
    std::stable_sort(middle, middle + count, by_frame);
    std::inplace_merge(begin, middle, middle + count, by_frame);
    disk_event_count += count;
    return true;
}

}  // namespace

bool disk_event_add(int32_t frame, const char* word, const char* argument) {
    disk_event event;
    return disk_event_make(frame, word, argument, &event) && disk_events_insert(&event, 1);
}

bool disk_event_parse_option(const char* value) {
    char buffer[64];
    // Values longer than 63 characters are cut off before they are parsed.
    std::snprintf(buffer, sizeof buffer, "%s", value);
    char* colon = std::strchr(buffer, ':');
    // A missing frame before the colon is refused. Example: "120:insert=1B" gives frame 120, word
    // "insert" and side "1B", which parses to 0.
    if (!colon || colon == buffer) return false;
    *colon = 0;
    long frame = 0;
    for (const char* p = buffer; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        frame = frame * 10 + (*p - '0');
        if (frame > INT32_MAX) return false;
    }
    char* word = colon + 1;
    char* side = std::strchr(word, '=');
    // With no '=' the side stays null, and disk_event_make then treats the command as having no
    // argument.
    if (side) *side++ = 0;
    return disk_event_add(int32_t(frame), word, side);
}

bool input_script_read(const char* path) {
    FILE* file = open_script(path, "");
    if (!file) return false;
    // The script's disk events join the list at the end, in one merge; those
    // read before a failure join it as well, as they would one at a time.
    disk_event* script_events = nullptr;
    int script_event_count = 0, script_event_capacity = 0;
    const auto finish = [&](bool ok) {
        std::fclose(file);
        const bool added = disk_events_insert(script_events, script_event_count);
        std::free(script_events);
        if (!added) std::fprintf(stderr, "%s: out of memory for its disk events\n", path);
        return added && ok;
    };
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        char* p = line;
        while (is_blank(*p)) ++p;
        if (*p == 0 || *p == '\n' || *p == '\r' || *p == '#') continue;
        // A line that does not begin with a frame number is skipped silently, not refused.
        if (*p < '0' || *p > '9') continue;
        int32_t frame = 0;
        if (!read_frame(&p, &frame)) {
            std::fprintf(stderr, "%s: frame number above %d: %s", path, INT32_MAX, line);
            return finish(false);
        }
        while (is_blank(*p)) ++p;
        if (!std::strncmp(p, "DISK_", 5)) {
            char word[32] = "", argument[32] = "";
            // Each word is limited to 31 characters so it fits its 32-byte buffer. Anything past
            // the second word is ignored.
            std::sscanf(p, "%31s %31s", word, argument);
            disk_event event;
            if (!disk_event_make(frame, word, argument, &event)) {
                std::fprintf(stderr, "%s: bad disk command: %s", path, p);
                return finish(false);
            }
            if (!grow(&script_events, &script_event_capacity, script_event_count + 1, 16)) {
                std::fprintf(stderr, "%s: out of memory for its disk events\n", path);
                return finish(false);
            }
            script_events[script_event_count++] = event;
            continue;
        }
        uint8_t pad = 0;
        // An optional "1:".."4:" prefix chooses pad 0..3. Without it the step is for pad 0.
        if (p[0] >= '1' && p[0] <= '4' && p[1] == ':') {
            pad = uint8_t(p[0] - '1');
            p += 2;
        }
        uint8_t buttons = 0;
        // A '-' gives a step with no buttons, which releases the pad. Unknown tokens are ignored.
        if (*p != '-') {
            char* save = nullptr;
            // '+' is a separator too, so "120 2:A+RIGHT" gives frame 120, pad 1 and buttons 0x81.
            for (char* tok = strtok_r(p, " \t+\r\n", &save); tok; tok = strtok_r(nullptr, " \t+\r\n", &save))
                for (const button_word& b : button_words)
                    if (!strcasecmp(tok, b.name)) buttons |= b.bit;
        }
        // Running out of memory here returns false with no message of its own. finish still merges
        // the disk events read so far.
        if (!grow(&input_script.steps, &input_script.capacity, input_script.count + 1, 64)) return finish(false);
        input_script.steps[input_script.count++] = {frame, pad, buttons};
    }
    if (!finish(true)) return false;
    input_script.loaded = true;
    // disk_event_count is the whole list, including events added earlier with disk_event_add or
    // --fds-event, not only this script's.
    std::printf("input: %d steps, %d disk events from %s\n", input_script.count, disk_event_count, path);
    return true;
}

// Steps are applied in file order, not sorted. A step listed after one with a later frame waits
// until that later frame is due. Pads that no step names keep their previous bytes.
void input_script_apply(int32_t frame, uint8_t pads[4]) {
    while (input_script.next < input_script.count && input_script.steps[input_script.next].frame <= frame) {
        const input_step& step = input_script.steps[input_script.next++];
        pads[step.pad] = step.buttons;
    }
}

bool input_script_loaded() { return input_script.loaded; }

uint8_t input_frame_pads[4];

void input_pads_record(const uint8_t* pads, int count) {
    // A null pads pointer, or a count below 4, leaves the missing controllers at 0.
    for (int i = 0; i < 4; ++i) input_frame_pads[i] = pads && i < count ? pads[i] : 0;
}

// Clears next and loaded as well, so a new read starts from the first step. This also drops disk
// events that came from options.
void input_script_free() {
    std::free(input_script.steps);
    input_script = {};
    std::free(disk_events);
    disk_events = nullptr;
    disk_event_count = 0;
    disk_event_capacity = 0;
}

bool zapper_script_read(const char* path) {
    FILE* file = open_script(path, "Zapper input ");
    if (!file) return false;
    char line[256];
    long previous = 0;
    bool ok = true;
    // The first bad line stops the read. Steps accepted before it stay in the list, and the
    // function still returns false.
    while (ok && std::fgets(line, sizeof line, file)) {
        if (char* hash = std::strchr(line, '#')) *hash = 0;
        const char* p = line;
        while (is_blank(*p) || *p == '\r' || *p == '\n') ++p;
        if (*p == 0) continue;
        long f = 0, x = 0, y = 0, t = 0;
        int used = 0;
        char extra = 0;
        // Each line must hold exactly four numbers and nothing else. The frame must be
        // 0..INT32_MAX and not below the previous line's frame, and the trigger must be 0 or 1.
        // Any failure, including a failed grow, turns ok false.
        ok = std::sscanf(p, "%ld %ld %ld %ld%n", &f, &x, &y, &t, &used) == 4 &&
             std::sscanf(p + used, " %c", &extra) != 1 && f >= 0 && f <= INT32_MAX && f >= previous && (t == 0 || t == 1) &&
             grow(&zapper_script.steps, &zapper_script.capacity, zapper_script.count + 1, 64);
        if (ok) zapper_script.steps[zapper_script.count++] = {int32_t(f), int32_t(x), int32_t(y), int32_t(t)};
        previous = f;
    }
    std::fclose(file);
    if (!ok) std::fprintf(stderr, "%s: Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n", path);
    return ok;
}

// Several steps due in one frame are each aimed in order, so the last one decides the final aim
// and trigger.
void zapper_script_apply(int32_t frame) {
    while (zapper_script.next < zapper_script.count && zapper_script.steps[zapper_script.next].frame <= frame) {
        const zapper_step& s = zapper_script.steps[zapper_script.next++];
        machine_zapper_aim(unsigned(s.x), unsigned(s.y), s.trigger != 0);
    }
}

// Steps before frame are passed over without being aimed. Steps at frame itself stay for
// zapper_script_apply.
void zapper_script_skip_before(int32_t frame) {
    while (zapper_script.next < zapper_script.count && zapper_script.steps[zapper_script.next].frame < frame)
        zapper_script.next += 1;
}

void zapper_script_free() {
    std::free(zapper_script.steps);
    zapper_script = {};
}
